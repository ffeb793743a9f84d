/*
 * Builds and applies the chain database's PostgreSQL schema, and adds sites to it. upgradeSteps()
 * holds one list of statements per version step, and schemaVersion() reads the version from the
 * schemaversion table. InitSchema makes the two group roles, then runs the missing steps in one
 * transaction. SchemaRefusal accepts only a database at exactly SchemaVersion. AddSite creates a
 * login role named after the site code. The row-level security policies here let that role touch
 * only rows whose site equals current_user, so the role name and the site code must be the same
 * text.
 */
#include "chain/chainschema.h"

#include "chain/chainconnection.h"
#include "core/chainsettings.h"

#include <QStringList>

namespace Chain {

namespace {

// Enough partitions for the sites of one server, few enough that a small chain stays light; a
// distributed setup shards by the same key.
constexpr int kEventPartitions = 8;

// The tables a site pushes, each keyed by its site first.
const char *const kSiteTables[] = { "site", "eventlog", "operators", "eventcodes", "dailysummary",
    "showsummary" };

// Every statement that turns an empty database into version 1, in the order they must run. Tables
// come before indexes, partitions, policies and grants, and the version row comes last.
QStringList versionOneStatements()
{
    QStringList statements {
        QStringLiteral("CREATE TABLE schemaversion (version integer NOT NULL)"),
        QStringLiteral("CREATE TABLE site (site text PRIMARY KEY, name text, address text, "
                       "city text, state text, country text, zip text, phone text, ext text, "
                       "fax text, contact text, parent text, driver text, "
                       "pushedevid bigint NOT NULL DEFAULT 0, lastpush timestamptz)"),
        QStringLiteral("CREATE TABLE eventlog (site text NOT NULL, driver text NOT NULL, "
                       "evid bigint NOT NULL, showid bigint, netid bigint, recver bigint, "
                       "devtype bigint, evcode bigint, codename text, flag1 bigint, "
                       "flag2 bigint, seq bigint, fut bigint, down bigint, iloop bigint, "
                       "prog bigint, cue bigint, stat bigint, p1 bigint, p2 bigint, p3 bigint, "
                       "p4 bigint, p5 bigint, p6 bigint, p7 bigint, p8 bigint, "
                       "eventtime timestamp, logtime timestamp, locid text, "
                       "PRIMARY KEY (site, driver, evid)) PARTITION BY HASH (site)"),
        QStringLiteral("CREATE TABLE operators (site text NOT NULL, id bigint NOT NULL, "
                       "proname text, proid bigint, startdate timestamp, enddate timestamp, "
                       "PRIMARY KEY (site, id))"),
        QStringLiteral("CREATE TABLE eventcodes (site text NOT NULL, codeid bigint NOT NULL, "
                       "indexnu bigint NOT NULL, eventtext text, "
                       "PRIMARY KEY (site, codeid, indexnu))"),
        QStringLiteral("CREATE TABLE dailysummary (site text NOT NULL, date date NOT NULL, "
                       "showcount bigint, majorproblem bigint, minorproblem bigint, "
                       "downtime bigint, lastshowid bigint, nonmajordowntime bigint, "
                       "PRIMARY KEY (site, date))"),
        QStringLiteral("CREATE TABLE showsummary (site text NOT NULL, date date NOT NULL, "
                       "netid bigint NOT NULL, showid bigint NOT NULL, critical bigint, "
                       "down bigint, usercodeentered bigint, problem bigint, "
                       "PRIMARY KEY (site, date, netid, showid))"),
    };
    // The chain report reads one period of every site: without these it reads every summary
    // the chain has ever pushed.
    statements.append(QStringLiteral("CREATE INDEX dailysummary_date ON dailysummary (date)"));
    statements.append(QStringLiteral("CREATE INDEX showsummary_date ON showsummary (date)"));
    // eventlog is hash-partitioned on site, and each row lands in exactly one of these partitions.
    // For i = 3 the statement is "CREATE TABLE eventlog_3 PARTITION OF eventlog FOR VALUES WITH
    // (MODULUS 8, REMAINDER 3)". Together the remainders 0 to 7 cover every hash.
    for (int i = 0; i < kEventPartitions; ++i) {
        statements.append(QStringLiteral("CREATE TABLE eventlog_%1 PARTITION OF eventlog FOR "
                                         "VALUES WITH (MODULUS %2, REMAINDER %1)")
                              .arg(i)
                              .arg(kEventPartitions));
    }
    // Both roles may read the version, so SchemaRefusal works when connected as a site log-on or
    // as a reporting log-on.
    statements.append(
        QStringLiteral("GRANT SELECT ON schemaversion TO %1, %2").arg(SiteRole, ReportRole));
    for (const char *table : kSiteTables) {
        const QString name = QString::fromLatin1(table);
        // Both policies are attached only to their roles: own_site limits reads and writes to rows
        // whose site is the connected role's name, while every_site lets the report role read all
        // rows.
        statements.append(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(name));
        statements.append(QStringLiteral("CREATE POLICY own_site ON %1 TO %2 USING "
                                         "(site = current_user) WITH CHECK (site = current_user)")
                              .arg(name, SiteRole));
        statements.append(
            QStringLiteral("CREATE POLICY every_site ON %1 FOR SELECT TO %2 USING (true)")
                .arg(name, ReportRole));
        // A site adds its own row only through head office (add-site), and deletes nothing.
        statements.append(QStringLiteral("GRANT SELECT, %1UPDATE ON %2 TO %3")
                              .arg(name == QLatin1String("site") ? QString()
                                                                 : QStringLiteral("INSERT, "),
                                  name, SiteRole));
        statements.append(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(name, ReportRole));
    }
    // Step 0 records its own version, which is why InitSchema does not update the version after
    // step 0.
    statements.append(QStringLiteral("INSERT INTO schemaversion (version) VALUES (1)"));
    return statements;
}

// The steps from each version to the next; the first makes version 1 from nothing.
QList<QStringList> upgradeSteps()
{
    // Entry i upgrades version i to i + 1, so the list needs SchemaVersion entries; InitSchema
    // indexes it with steps.at(step).
    return { versionOneStatements() };
}

// The schema version of the database: 0 for none, -1 when it cannot be read (error set).
int schemaVersion(Connection &database, QString *error)
{
    // to_regclass yields NULL when no such table exists, so the query returns one boolean row in
    // either case.
    const Result table
        = database.query(QStringLiteral("SELECT to_regclass('schemaversion') IS NOT NULL"));
    if (!table.ok() || table.rows() != 1) {
        *error = database.lastError();
        return -1;
    }
    // PostgreSQL's text form of a true boolean is "t"; anything else means there is no
    // schemaversion table, which is reported as version 0.
    if (table.text(0, 0) != QLatin1String("t"))
        return 0;
    const Result version = database.query(QStringLiteral("SELECT max(version) FROM schemaversion"));
    if (!version.ok() || version.rows() != 1) {
        *error = database.lastError();
        return -1;
    }
    return int(version.number(0, 0));
}

QString newerSchema(int version)
{
    return QStringLiteral("The chain database has schema version %1, newer than the version %2 "
                          "this Showpulse knows: install a newer Showpulse.")
        .arg(version)
        .arg(SchemaVersion);
}

// pg_roles is checked first, so an existing role counts as success and CREATE ROLE is never issued
// for it. On failure the error comes from the query or the CREATE that failed.
bool createGroupRole(Connection &database, const QString &role, QString *error)
{
    const Result exists = database.query(
        QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), { role.toUtf8() });
    if (exists.ok() && exists.rows() > 0)
        return true;
    if (exists.ok() && database.run(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role)))
        return true;
    *error = database.lastError();
    return false;
}

} // namespace

bool InitSchema(Connection &database, QString *done, QString *error)
{
    // A version that cannot be read, or one newer than this program knows, stops the work before
    // any transaction starts.
    const int version = schemaVersion(database, error);
    if (version < 0)
        return false;
    if (version > SchemaVersion) {
        *error = newerSchema(version);
        return false;
    }
    if (version == SchemaVersion) {
        *done = QStringLiteral("The chain database is at schema version %1 already.")
                    .arg(SchemaVersion);
        return true;
    }
    if (!database.run(QStringLiteral("BEGIN"))) {
        *error = database.lastError();
        return false;
    }
    // The error is read before ROLLBACK runs, so the message reported is the failing statement's
    // and not the rollback's.
    const auto fail = [&] {
        *error = database.lastError();
        database.run(QStringLiteral("ROLLBACK"));
        return false;
    };
    // The roles come first because the policies and grants in the steps name them. They run inside
    // the same transaction as the steps.
    if (!createGroupRole(database, SiteRole, error) || !createGroupRole(database, ReportRole, error))
        return fail();
    const QList<QStringList> steps = upgradeSteps();
    // Only the steps from the current version up are run. Each step after the first ends by
    // setting the version to step + 1; from version 0 only step 0 runs, and it inserts version 1
    // itself.
    for (int step = version; step < SchemaVersion; ++step) {
        for (const QString &statement : steps.at(step)) {
            if (!database.run(statement))
                return fail();
        }
        if (step > 0
            && !database.run(QStringLiteral("UPDATE schemaversion SET version = $1"),
                { QByteArray::number(step + 1) }))
            return fail();
    }
    if (!database.run(QStringLiteral("COMMIT")))
        return fail();
    *done = version == 0
        ? QStringLiteral("Created the chain database's tables (schema version %1).")
              .arg(SchemaVersion)
        : QStringLiteral("Upgraded the chain database from schema version %1 to %2.")
              .arg(version)
              .arg(SchemaVersion);
    return true;
}

QString SchemaRefusal(Connection &database)
{
    QString error;
    // Unlike InitSchema, this also refuses an older schema. It returns empty only when the version
    // equals SchemaVersion.
    const int version = schemaVersion(database, &error);
    if (version < 0)
        return QStringLiteral("The chain database's schema version cannot be read: %1").arg(error);
    if (version == 0)
        return QStringLiteral("The chain database has no Showpulse tables: run showpulse-cli "
                              "chain init there first.");
    if (version > SchemaVersion)
        return newerSchema(version);
    if (version < SchemaVersion)
        return QStringLiteral("The chain database has the older schema version %1: run "
                              "showpulse-cli chain init to upgrade it.")
            .arg(version);
    return {};
}

bool AddSite(Connection &database, const QString &code, QString *error)
{
    // The code is checked before anything else because it becomes a role name and the value of the
    // site column.
    const QString refusal = ChainSettings::SiteCodeRefusal(code);
    if (!refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    const QString schema = SchemaRefusal(database);
    if (!schema.isEmpty()) {
        *error = schema;
        return false;
    }
    const auto fail = [&] {
        *error = database.lastError();
        database.run(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!database.run(QStringLiteral("BEGIN")))
        return fail();
    // pg_roles is searched by the raw code, while the role itself is named through
    // database.identifier(code).
    const Result exists = database.query(
        QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), { code.toUtf8() });
    if (!exists.ok())
        return fail();
    const QString role = database.identifier(code);
    // A new role is created as a login member of SiteRole. A role that already exists is kept and
    // given SiteRole membership by the GRANT on the next check.
    if (exists.rows() == 0
        && !database.run(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(role, SiteRole)))
        return fail();
    if (exists.rows() > 0 && !database.run(QStringLiteral("GRANT %1 TO %2").arg(SiteRole, role)))
        return fail();
    // ON CONFLICT DO NOTHING keeps an existing site row and the values already pushed into it.
    if (!database.run(QStringLiteral("INSERT INTO site (site) VALUES ($1) ON CONFLICT DO NOTHING"),
            { code.toUtf8() })
        || !database.run(QStringLiteral("COMMIT")))
        return fail();
    return true;
}

} // namespace Chain
