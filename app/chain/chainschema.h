#pragma once

#include <QString>

namespace Chain {

class Connection;

/// The schema version this program reads and writes.
constexpr int SchemaVersion = 1;

/// The role every site's login role is a member of: it reads, inserts and updates the rows of its
/// own site only, and deletes nothing.
inline const QString SiteRole = QStringLiteral("showpulse_site");
/// The role head office's reporting log-ons are members of: it reads every site's rows.
inline const QString ReportRole = QStringLiteral("showpulse_report");

/// Creates the schema in an empty database, or brings an older one up to SchemaVersion, in one
/// transaction; also makes the two group roles. \a done says what it did. False with the reason
/// in \a error; a database of a newer schema is left alone.
bool InitSchema(Connection &database, QString *done, QString *error);

/// Why this program cannot use the chain database's schema (none there, or a newer one); empty
/// when it can.
QString SchemaRefusal(Connection &database);

/// Adds site \a code: its row, and its login role (named after the code, a member of SiteRole,
/// with no password: the administrator sets one with PostgreSQL's own tools). A role or a row
/// that is there already is kept. False with the reason in \a error.
bool AddSite(Connection &database, const QString &code, QString *error);

} // namespace Chain
