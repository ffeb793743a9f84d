/*
 * Copies one site's new local data into the chain database over a single connection. Push checks
 * the site code, the driver and the schema, reads the driver and event mark the chain database
 * holds for the site, then sends the local events above that mark in batches of PushBatchEvents,
 * each batch in its own transaction that also moves the mark. Mover does the sending for every
 * table: it streams a RowScan's rows through COPY into a temporary incoming table, then inserts
 * them into the central table with the conflict handling its Mirror asks for. A last transaction
 * sends the site's details, its operators and event codes, and the summaries of the days that
 * differ. PushDatabase opens both databases and runs Push, and RecordPushedMark stores the
 * committed mark in the settings.
 */
#include "chain/chainpush.h"

#include "chain/chainconnection.h"
#include "chain/chainschema.h"
#include "core/chainsettings.h"
#include "core/database.h"
#include "core/rowscan.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <span>

namespace Chain {

namespace {

// How appendValue writes a local value into a COPY line: a Text value is always escaped and kept,
// while an Integer, Timestamp or Date value that fails its check goes as \N, COPY's null.
enum class Kind { Integer, Text, Timestamp, Date };

// One local column; its central name is the same name in lower case.
struct Column
{
    const char *local;
    Kind kind;
};

// A local table as the chain database mirrors it: the same columns in lower case after `site`
// (and `driver` for the events), keyed by `key`.
struct Mirror
{
    // The local table; its lower-case name is the central table, and with the prefix incoming_ it
    // names the session's temporary table.
    const char *table;
    std::span<const Column> columns;
    // The central conflict target; Mover also splits it on ", " to find the columns that an update
    // must not assign.
    const char *key;
    // Rows already there are left alone (events) or brought up to date (everything else).
    bool update;
};

// The order here is the order of the local SELECT list (localColumns), of the values on each COPY
// line and of rows.utf8(i), so Evid must stay first: Push's event filter reads the event number
// from column 0.
constexpr Column kEventColumns[] = { { "Evid", Kind::Integer }, { "ShowID", Kind::Integer },
    { "NetID", Kind::Integer }, { "RecVer", Kind::Integer }, { "DevType", Kind::Integer },
    { "EvCode", Kind::Integer }, { "CodeName", Kind::Text }, { "Flag1", Kind::Integer },
    { "Flag2", Kind::Integer }, { "Seq", Kind::Integer }, { "Fut", Kind::Integer },
    { "Down", Kind::Integer }, { "iLoop", Kind::Integer }, { "Prog", Kind::Integer },
    { "Cue", Kind::Integer }, { "Stat", Kind::Integer }, { "P1", Kind::Integer },
    { "P2", Kind::Integer }, { "P3", Kind::Integer }, { "P4", Kind::Integer },
    { "P5", Kind::Integer }, { "P6", Kind::Integer }, { "P7", Kind::Integer },
    { "P8", Kind::Integer }, { "EventTime", Kind::Timestamp }, { "LogTime", Kind::Timestamp },
    { "LocID", Kind::Text } };
constexpr Column kOperatorColumns[] = { { "ID", Kind::Integer }, { "ProName", Kind::Text },
    { "ProID", Kind::Integer }, { "StartDate", Kind::Timestamp }, { "EndDate", Kind::Timestamp } };
constexpr Column kCodeColumns[]
    = { { "CodeID", Kind::Integer }, { "IndexNu", Kind::Integer }, { "EventText", Kind::Text } };
constexpr Column kDailyColumns[] = { { "Date", Kind::Date }, { "ShowCount", Kind::Integer },
    { "MajorProblem", Kind::Integer }, { "MinorProblem", Kind::Integer },
    { "DownTime", Kind::Integer }, { "LastShowID", Kind::Integer },
    { "NonMajorDownTime", Kind::Integer } };
constexpr Column kShowColumns[] = { { "Date", Kind::Date }, { "NetID", Kind::Integer },
    { "ShowID", Kind::Integer }, { "Critical", Kind::Integer }, { "Down", Kind::Integer },
    { "UserCodeEntered", Kind::Integer }, { "Problem", Kind::Integer } };

// centralColumns and linePrefix recognise the events by this object's address to add the driver
// column, so they must be given kEvents itself and not a copy of it.
const Mirror kEvents { "EventLog", kEventColumns, "site, driver, evid", false };
const Mirror kOperators { "Operators", kOperatorColumns, "site, id", true };
const Mirror kCodes { "EventCodes", kCodeColumns, "site, codeid, indexnu", true };
const Mirror kDaily { "DailySummary", kDailyColumns, "site, date", true };
const Mirror kShows { "ShowSummary", kShowColumns, "site, date, netid, showid", true };

// A COPY buffer is sent on once it holds this much.
constexpr qsizetype kCopyChunk = 1 << 20;

// The names are ASCII constants, so Latin-1 reads them exactly.
QString lower(const char *name)
{
    return QString::fromLatin1(name).toLower();
}

// The local column names as written, for the SELECT lists of the local queries.
QString localColumns(const Mirror &mirror)
{
    QStringList names;
    for (const Column &column : mirror.columns)
        names.append(QString::fromLatin1(column.local));
    return names.join(QStringLiteral(", "));
}

// The central columns COPY fills, in the order the lines carry them.
QStringList centralColumns(const Mirror &mirror)
{
    // The site comes first, then the driver for events, the same order in which linePrefix writes
    // them.
    QStringList names { QStringLiteral("site") };
    if (&mirror == &kEvents)
        names.append(QStringLiteral("driver"));
    for (const Column &column : mirror.columns)
        names.append(lower(column.local));
    return names;
}

// Accepts an optional leading minus followed only by digits, at most 19 characters in all: "-12"
// passes, while "", "-", "+3", "1.5" and the 20-character "12345678901234567890" fail and go as
// null.
bool isWholeNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 19)
        return false;
    // A lone "-" leaves i equal to the size and is refused.
    qsizetype i = text.front() == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// The stored date text "yyyy-mm-dd hh:mm:ss"; anything else (a value the program cannot read
// either) goes as no value rather than failing the whole batch.
bool isDateText(QByteArrayView text)
{
    // Each '0' in the pattern stands for any digit; every other character must match exactly, so
    // "yyyy-mm-dd hh:mm:ss" with digits passes and "yyyy-mm-ddThh:mm:ss" fails.
    static constexpr char kPattern[] = "0000-00-00 00:00:00";
    if (text.size() != 19)
        return false;
    for (qsizetype i = 0; i < 19; ++i) {
        const bool digit = kPattern[i] == '0';
        if (digit ? (text[i] < '0' || text[i] > '9') : text[i] != kPattern[i])
            return false;
    }
    // A year of "0000", the all-zero date text included, is taken as no date.
    return text.first(4) != "0000";
}

void appendValue(QByteArray &line, Kind kind, QByteArrayView text)
{
    switch (kind) {
    case Kind::Integer:
        line += isWholeNumber(text) ? text : QByteArrayView("\\N");
        break;
    case Kind::Text:
        appendCopyText(line, text);
        break;
    case Kind::Timestamp:
        line += isDateText(text) ? text : QByteArrayView("\\N");
        break;
    case Kind::Date:
        // A Date keeps only the first 10 characters "yyyy-mm-dd" of the date text.
        line += isDateText(text) ? text.first(10) : QByteArrayView("\\N");
        break;
    }
}

// The first columns of every line of a table: the site, and the driver for events.
QByteArray linePrefix(const Mirror &mirror, const PushSite &site)
{
    // Built once per move and copied in front of each line; the site code and the driver are
    // escaped like any text, and each is followed by a tab.
    QByteArray prefix;
    appendCopyText(prefix, site.code.toUtf8());
    prefix += '\t';
    if (&mirror == &kEvents) {
        appendCopyText(prefix, site.driver.toUtf8());
        prefix += '\t';
    }
    return prefix;
}

// Whether rows moved into a central table may be there already.
enum class Held { Maybe, None };

// Sends the rows of \a rows (the mirror's local columns in order) into the session's incoming
// table for \a mirror, and moves them into the central table. The caller holds the transaction.
// \a sent counts the rows; \a filter (if any) skips rows. Rows the central table holds already
// are skipped (or, for the mirrors that update, brought up to date) unless \a held says the
// caller has made sure there are none.
class Mover
{
public:
    // Keeps references only: the connection, the local database and the site must outlive the
    // Mover.
    Mover(Connection &chain, Database &local, const PushSite &site)
        : m_chain(chain)
        , m_local(local)
        , m_site(site)
    {
    }

    bool move(const Mirror &mirror, RowScan &rows, qint64 *sent, QString *error,
        const std::function<bool(const RowScan &)> &filter = {}, Held held = Held::Maybe)
    {
        // For example "EventLog" gives the temporary table incoming_eventlog and the central table
        // eventlog.
        const QString incoming = QStringLiteral("incoming_") + lower(mirror.table);
        const QString table = lower(mirror.table);
        const QStringList columns = centralColumns(mirror);
        // The temporary table is created once per Mover; LIKE gives it the central table's
        // columns, so one column list fits both, and ON COMMIT DELETE ROWS empties it at every
        // commit, so each batch starts with no rows in it.
        if (!m_prepared.contains(incoming)) {
            if (!m_chain.run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (LIKE %2) ON "
                                            "COMMIT DELETE ROWS")
                                 .arg(incoming, table)))
                return fail(error);
            m_prepared.insert(incoming);
        }
        const QByteArray prefix = linePrefix(mirror, m_site);
        bool failed = false;
        *sent = 0;
        // The filler adds whole lines until the buffer holds at least kCopyChunk bytes and then
        // answers More; the size is checked before each row, so one line can carry the buffer past
        // the limit (1,048,500 bytes plus a 200-byte line makes 1,048,700). The end of the rows
        // answers Done, or Failed when the scan failed.
        const bool copied = m_chain.copyIn(
            QStringLiteral("COPY %1 (%2) FROM STDIN").arg(incoming, columns.join(u',')),
            [&](QByteArray &buffer) {
                while (buffer.size() < kCopyChunk) {
                    if (!rows.next()) {
                        failed = rows.failed();
                        return failed ? Connection::Fill::Failed : Connection::Fill::Done;
                    }
                    // Rows the filter skips are neither sent nor counted in sent.
                    if (filter && !filter(rows))
                        continue;
                    buffer += prefix;
                    for (int i = 0; i < int(mirror.columns.size()); ++i) {
                        if (i > 0)
                            buffer += '\t';
                        appendValue(buffer, mirror.columns[i].kind, rows.utf8(i));
                    }
                    buffer += '\n';
                    ++*sent;
                }
                return Connection::Fill::More;
            },
            QStringLiteral("the local database could not be read"));
        // A failed scan also makes copyIn return false, so this is checked first to report the
        // local database's reason rather than the server's.
        if (failed) {
            *error = QStringLiteral("The local database could not be read: %1")
                         .arg(m_local.lastError());
            return false;
        }
        if (!copied)
            return fail(error);

        // The conflict check costs a speculative insertion per row, about as much as the rest of
        // the insert together.
        QString conflict = held == Held::None
            ? QString()
            : QStringLiteral(" ON CONFLICT (%1) DO NOTHING").arg(QString::fromLatin1(mirror.key));
        QString select = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), incoming);
        if (mirror.update) {
            QStringList assignments;
            // For DailySummary the key "site, date" gives site and date, and every other column is
            // assigned from excluded, for example showcount = excluded.showcount.
            const QStringList keys = QString::fromLatin1(mirror.key).split(QStringLiteral(", "));
            for (const QString &column : columns) {
                if (!keys.contains(column))
                    assignments.append(column + QStringLiteral(" = excluded.") + column);
            }
            conflict = QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
                           .arg(QString::fromLatin1(mirror.key), assignments.join(u','));
            // One row per key: a statement may not update a row twice.
            select = QStringLiteral("SELECT DISTINCT ON (%1) %2 FROM %3")
                         .arg(QString::fromLatin1(mirror.key), columns.join(u','), incoming);
        }
        // Moves the whole batch from the incoming table into the central table in one statement,
        // inside the caller's transaction.
        if (!m_chain.run(QStringLiteral("INSERT INTO %1 (%2) ").arg(table, columns.join(u','))
                + select + conflict))
            return fail(error);
        return true;
    }

private:
    bool fail(QString *error)
    {
        *error = m_chain.lastError();
        return false;
    }

    Connection &m_chain;
    Database &m_local;
    const PushSite &m_site;
    // The incoming tables this Mover has already created.
    QSet<QString> m_prepared;
};

QString localError(Database &local)
{
    return QStringLiteral("The local database could not be read: %1").arg(local.lastError());
}

// The number of local events above \a mark; -1 when they cannot be counted.
qint64 eventsAbove(Database &local, qint64 mark)
{
    const auto rows = local.openQuery(
        QStringLiteral("SELECT count(*) AS Qty FROM EventLog WHERE Evid > ?"), { mark });
    return rows && !rows->eof() ? rows->value(QStringLiteral("Qty")).toLongLong() : -1;
}

// The days whose local daily summary the chain database lacks or holds otherwise.
bool changedDays(Database &local, Connection &chain, const PushSite &site, QSet<QByteArray> *days,
    QString *error)
{
    const Result central = chain.query(
        QStringLiteral("SELECT date, showcount, majorproblem, minorproblem, downtime, "
                       "lastshowid, nonmajordowntime FROM dailysummary WHERE site = $1"),
        { site.code.toUtf8() });
    if (!central.ok()) {
        *error = chain.lastError();
        return false;
    }
    QHash<QByteArray, QByteArray> held;
    for (int row = 0; row < central.rows(); ++row) {
        QByteArray line;
        // Column 0 is the date, which serves as the key and is left out of the line.
        for (int column = 1; column < central.columns(); ++column)
            line += (central.isNull(row, column) ? QByteArray("\\N")
                                                 : central.text(row, column).toUtf8())
                + '\t';
        held.insert(central.text(row, 0).toUtf8(), line);
    }
    RowScan rows(local, QStringLiteral("SELECT ") + localColumns(kDaily)
            + QStringLiteral(" FROM DailySummary"));
    if (!rows.start())
        return false;
    while (rows.next()) {
        const QByteArrayView date = rows.utf8(0);
        // Local rows with an unreadable date are skipped and never count as changed.
        if (!isDateText(date))
            continue;
        QByteArray line;
        for (int column = 1; column < int(kDaily.columns.size()); ++column) {
            QByteArray value;
            appendValue(value, Kind::Integer, rows.utf8(column));
            line += value + '\t';
        }
        // Local days are keyed by their first 10 characters, "yyyy-mm-dd", and matched against the
        // central date's text.
        const QByteArray day = date.first(10).toByteArray();
        if (held.value(day) != line)
            days->insert(day);
    }
    if (rows.failed()) {
        *error = localError(local);
        return false;
    }
    return true;
}

// Runs inside the caller's transaction: the site row, then the whole operators and event-code
// tables, then the daily and show summaries of the changed days only; any failure leaves the
// caller to roll back.
bool pushDetails(Database &local, Connection &chain, Mover &mover, const PushSite &site,
    PushResult *result, QString *error)
{
    const LocationSettings::LocationDetails &l = site.location;
    QList<QByteArray> values { site.code.toUtf8() };
    for (const QString *detail : { &l.name, &l.address, &l.city, &l.state, &l.country, &l.zip,
             &l.phone, &l.ext, &l.fax, &l.contact, &l.parent })
        values.append(detail->toUtf8());
    // $1 is the site code and $2 to $12 follow the order of the details above; lastpush takes the
    // transaction's time.
    if (!chain.run(QStringLiteral("UPDATE site SET name = $2, address = $3, city = $4, state = $5, "
                                  "country = $6, zip = $7, phone = $8, ext = $9, fax = $10, "
                                  "contact = $11, parent = $12, lastpush = now() "
                                  "WHERE site = $1"),
            values)) {
        *error = chain.lastError();
        return false;
    }

    // The counts of these tables are not reported; only result->days is.
    qint64 sent = 0;
    for (const Mirror *mirror : { &kOperators, &kCodes }) {
        RowScan rows(local,
            QStringLiteral("SELECT %1 FROM %2")
                .arg(localColumns(*mirror), QString::fromLatin1(mirror->table)));
        if (!rows.start()) {
            *error = localError(local);
            return false;
        }
        if (!mover.move(*mirror, rows, &sent, error))
            return false;
    }

    QSet<QByteArray> days;
    if (!changedDays(local, chain, site, &days, error))
        return false;
    result->days = days.size();
    if (days.isEmpty())
        return true;
    // Byte order of "yyyy-mm-dd" texts is date order, so this finds the earliest changed day; the
    // local query then starts there and the filter drops the unchanged days after it, for example
    // days {d3, d1} read from d1 on and skip d2.
    QByteArray first = *days.cbegin();
    for (const QByteArray &day : days)
        first = std::min(first, day);
    const auto changed = [&days](const RowScan &row) {
        // Compares at most the first 10 characters, so a shorter date text does not go past its
        // end.
        return days.contains(row.utf8(0).first(std::min<qsizetype>(10, row.utf8(0).size()))
                .toByteArray());
    };
    for (const Mirror *mirror : { &kDaily, &kShows }) {
        RowScan rows(local,
            QStringLiteral("SELECT %1 FROM %2 WHERE Date >= ?")
                .arg(localColumns(*mirror), QString::fromLatin1(mirror->table)));
        if (!rows.start({ QString(QString::fromLatin1(first) + QStringLiteral(" 00:00:00")) })) {
            *error = localError(local);
            return false;
        }
        if (!mover.move(*mirror, rows, &sent, error, changed))
            return false;
    }
    return true;
}

} // namespace

// The site code, the driver ID and the location details are read from the settings file.
PushSite PushSite::fromSettings(const SettingsFile &settings)
{
    return { settings.GetFileValue(SettingsKeys::ChainSiteCode),
        settings.GetFileValue(SettingsKeys::TarvikDriverID), LocationSettings::Load(settings) };
}

// The steps run in a fixed order: refusals first, then the site row, the event count, the event
// batches, and the details last. A batch is committed before its result fields change, so result
// only ever holds committed work.
bool Push(Database &local, Connection &chain, const PushSite &site,
    const std::function<void(qint64 done, qint64 total)> &progress, PushResult *result,
    QString *error)
{
    *result = PushResult();
    const QString refusal = ChainSettings::SiteCodeRefusal(site.code);
    if (!refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    if (site.driver.isEmpty()) {
        *error = QStringLiteral("No Tarvik driver is chosen: there is nothing to push yet.");
        return false;
    }
    const QString schema = SchemaRefusal(chain);
    if (!schema.isEmpty()) {
        *error = schema;
        return false;
    }
    // No row means the chain database shows no such site to this role, which the message below
    // explains.
    const Result held = chain.query(
        QStringLiteral("SELECT driver, pushedevid FROM site WHERE site = $1"), { site.code.toUtf8() });
    if (!held.ok()) {
        *error = chain.lastError();
        return false;
    }
    if (held.rows() == 0) {
        *error = QStringLiteral("The chain database has no site %1 that the log-on %2 may push "
                                "to: head office adds it with showpulse-cli chain add-site %1, "
                                "and the site logs on as the role of that name.")
                     .arg(site.code, chain.user());
        return false;
    }
    // Another driver numbers its events anew: its mark starts from the beginning.
    qint64 mark = held.text(0, 0) == site.driver ? held.number(0, 1) : 0;
    // The driver and mark are recorded only when they were read for this driver, so
    // RecordPushedMark can keep the central mark even when no batch commits.
    if (held.text(0, 0) == site.driver) {
        result->driver = site.driver;
        result->mark = mark;
    }

    const qint64 total = eventsAbove(local, mark);
    if (total < 0) {
        *error = localError(local);
        return false;
    }
    Mover mover(chain, local, site);
    // Each batch holds at most PushBatchEvents events in Evid order above the current mark; the
    // scan restarts with the new mark at every pass.
    RowScan rows(local,
        QStringLiteral("SELECT %1 FROM EventLog WHERE Evid > ? ORDER BY Evid LIMIT %2")
            .arg(localColumns(kEvents))
            .arg(PushBatchEvents));
    // Rolls back and gives false for the caller to return; the ROLLBACK's own result is not
    // checked.
    const auto rollback = [&] {
        chain.run(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (progress)
        progress(0, total);
    // Stops when the counted total is sent, or at the break below when a batch finds no events.
    while (result->events < total) {
        if (!rows.start({ mark })) {
            *error = localError(local);
            return false;
        }
        if (!chain.run(QStringLiteral("BEGIN"))) {
            *error = chain.lastError();
            return false;
        }
        // The site's row stays locked until the commit, so no other push of the site adds events
        // meanwhile. Every event of the batch lies above the mark; when the chain database holds
        // none of the site's events of this driver above it (it does after the driver was
        // changed back, or when another push moved the mark meanwhile), none of the batch can be
        // there already.
        const Result locked
            = chain.query(QStringLiteral("SELECT 1 FROM site WHERE site = $1 FOR UPDATE"),
                { site.code.toUtf8() });
        const Result above = chain.query(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM eventlog WHERE site = $1 AND driver = $2 "
                           "AND evid > $3)"),
            { site.code.toUtf8(), site.driver.toUtf8(), QByteArray::number(mark) });
        if (!locked.ok() || !above.ok()) {
            *error = chain.lastError();
            return rollback();
        }
        // The chain database answers "f" when no event of this site and driver lies above the
        // mark; only then is the per-row conflict check left out.
        const Held held = above.text(0, 0) == QLatin1String("f") ? Held::None : Held::Maybe;
        qint64 sent = 0;
        qint64 last = mark;
        // The filter passes every row and remembers its Evid; since the rows come in Evid order,
        // last ends as the batch's highest event number.
        if (!mover.move(
                kEvents, rows, &sent, error,
                [&last](const RowScan &row) {
                    last = row.value(0).toLongLong();
                    return true;
                },
                held))
            return rollback();
        if (sent == 0) {
            chain.run(QStringLiteral("ROLLBACK"));
            break; // fewer events than counted: others were purged meanwhile
        }
        // The mark moves in the same transaction as the events it covers, so a push cut off
        // between batches resumes exactly after the last committed batch.
        if (!chain.run(
                QStringLiteral("UPDATE site SET driver = $2, pushedevid = $3 WHERE site = $1"),
                { site.code.toUtf8(), site.driver.toUtf8(), QByteArray::number(last) })
            || !chain.run(QStringLiteral("COMMIT"))) {
            *error = chain.lastError();
            return rollback();
        }
        mark = last;
        result->driver = site.driver;
        result->mark = mark;
        result->events += sent;
        if (progress)
            progress(result->events, total);
    }

    // The details go in one transaction of their own, after all the event batches have been
    // committed.
    if (!chain.run(QStringLiteral("BEGIN"))) {
        *error = chain.lastError();
        return false;
    }
    if (!pushDetails(local, chain, mover, site, result, error))
        return rollback();
    if (!chain.run(QStringLiteral("COMMIT"))) {
        *error = chain.lastError();
        return rollback();
    }
    return true;
}

// The chain database is opened first, so an unreachable server is reported before the local file
// is touched; both close when the function returns.
bool PushDatabase(const QString &databasePath, const QString &address, const PushSite &site,
    const std::function<void(qint64 done, qint64 total)> &progress, PushResult *result,
    QString *error)
{
    *result = PushResult();
    Connection chain;
    if (!chain.open(address)) {
        *error = QStringLiteral("The chain database cannot be reached: %1").arg(chain.lastError());
        return false;
    }
    Database local;
    if (!local.open(databasePath, Database::Access::ReadOnly, { QStringLiteral("EventLog") })) {
        *error = QStringLiteral("The database %1 cannot be opened: %2")
                     .arg(databasePath, local.lastError());
        return false;
    }
    return Push(local, chain, site, progress, result, error);
}

// Does nothing when no mark was read or committed, so an earlier stored mark is kept.
void RecordPushedMark(const PushResult &result, SettingsFile &settings)
{
    if (result.driver.isEmpty())
        return;
    settings.SetFileValue(SettingsKeys::ChainPushedDriver, result.driver);
    settings.SetFileValue(SettingsKeys::ChainPushedEvid, QString::number(result.mark));
}

} // namespace Chain
