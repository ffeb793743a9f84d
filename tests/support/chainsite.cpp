/*
 * Builds a generated site's local test database and checks a chain database against it.
 * MakeSiteDatabase goes create, open, load generated events, update statistics, insert one
 * operator, and stops at the first failing step with the reason in error. ChainAfterChecks reads
 * the site's high-water mark and event counts from the chain side in one grouped query, then
 * counts the local EventLog rows at or below that mark and compares the two. ChainEventCount is a
 * plain count of the site's chain events.
 */
#include "chainsite.h"

#include "chain/chainconnection.h"
#include "core/database.h"
#include "core/databaseschema.h"
#include "events/dailystats.h"
#include "eventgenerator.h"
#include "siteeventlog.h"

bool MakeSiteDatabase(const QString &path, const GeneratorOptions &options, QString *error)
{
    // A failure here has no open Database to ask for lastError, so the message names only the
    // path.
    if (!CreateNewDatabase(path)) {
        *error = QStringLiteral("%1 cannot be created").arg(path);
        return false;
    }
    Database database;
    if (!database.open(path)) {
        *error = database.lastError();
        return false;
    }
    EventGenerator generator(options);
    if (!LoadSiteEventLog(generator, database, error))
        return false;
    // Because of the short-circuit, the operator row (whose name holds double quotes, an
    // apostrophe and a tab) is inserted only when the statistics update completes.
    if (DailyStats::UpdateShowStatistics(database) != DailyStats::UpdateResult::Completed
        || !database.executeStatement(
            QStringLiteral("INSERT INTO Operators (ID, ProName, ProID) VALUES (1, ?, 7)"),
            { QStringLiteral("Ann \"Tab\"\tO'Neil") })) {
        *error = QStringLiteral("The statistics or the operator failed: ") + database.lastError();
        return false;
    }
    return true;
}

qint64 ChainEventCount(Chain::Connection &owner, const QString &site)
{
    const Chain::Result rows = owner.query(
        QStringLiteral("SELECT count(*) FROM eventlog WHERE site = $1"), { site.toUtf8() });
    // -1 keeps a failed query apart from a site that has zero events.
    return rows.ok() ? rows.number(0, 0) : -1;
}

QString ChainAfterChecks(Chain::Connection &owner, const QString &localDatabase, const QString &site)
{
    // The LEFT JOIN keeps the site row when it has no events, giving count 0 and a coalesced max
    // of 0. An unknown site gives no row, which the rows() check reports as unreadable.
    const Chain::Result central = owner.query(
        QStringLiteral("SELECT s.pushedevid, count(e.evid), coalesce(max(e.evid), 0), "
                       "count(DISTINCT e.evid) FROM site s LEFT JOIN eventlog e ON e.site = s.site "
                       "WHERE s.site = $1 GROUP BY s.pushedevid"),
        { site.toUtf8() });
    if (!central.ok() || central.rows() != 1)
        return QStringLiteral("the chain database cannot be read: ") + owner.lastError();
    const qint64 mark = central.number(0, 0);
    const qint64 events = central.number(0, 1);
    // With mark 40, a highest evid of 42 fails here, while 40 or less passes.
    if (central.number(0, 2) > mark)
        return QStringLiteral("events above the mark %1 are in the chain database").arg(mark);
    // A distinct count below the plain count, such as 4 against 5, means some evid is stored
    // twice.
    if (central.number(0, 3) != events)
        return QStringLiteral("duplicate events in the chain database");

    Database local;
    if (!local.open(localDatabase, Database::Access::ReadOnly))
        return QStringLiteral("the local database cannot be read: ") + local.lastError();
    // With mark 40 and 38 chain events, the local database must hold exactly 38 rows with Evid up
    // to 40.
    const auto rows = local.openQuery(
        QStringLiteral("SELECT count(*) AS Qty FROM EventLog WHERE Evid <= ?"), { mark });
    if (!rows || rows->eof())
        return QStringLiteral("the local events cannot be counted: ") + local.lastError();
    const qint64 expected = rows->value(QStringLiteral("Qty")).toLongLong();
    if (expected != events)
        return QStringLiteral("the chain database holds %1 events up to the mark %2, the local "
                              "database %3")
            .arg(events)
            .arg(mark)
            .arg(expected);
    return {};
}
