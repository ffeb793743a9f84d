#include "events/eventlog.h"

#include "core/bulkinsert.h"
#include "core/clock.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/progress.h"
#include "core/settingskeys.h"
#include "core/statusline.h"
#include "core/valuetext.h"
#include "events/dailystats.h"
#include "events/eventrecord.h"
#include "router/serverconnection.h"
#include "router/tcpiprecordset.h"

#include <QPointer>
#include <QScopeGuard>

#include <cmath>
#include <limits>
#include <optional>

namespace EventLog {

namespace {

const QString kStatusText = QStringLiteral("Synchronizing Event Log Database");
const QString kOperatorsMessage = QStringLiteral("Synchronizing Operator Information");

const QString kOperatorsFailed = QStringLiteral("Could not synchronize Operators");
const QString kAlreadyRunning = QStringLiteral("The event log is being synchronized already.");
const QString kRouterGone = QStringLiteral("The connection to the router was closed.");
const QString kRequestFailed = QStringLiteral("The Tarvik driver's answer was error %1.");
const QString kMissingField = QStringLiteral("The Tarvik driver's %1 came without the field %2.");
const QString kMissingFields = QStringLiteral("The Tarvik driver's %1 came without the fields %2.");
const QString kBadEventNumber
    = QStringLiteral("The Tarvik driver sent event number '%1' where one above %2 was due.");
const QString kLocalReadFailed = QStringLiteral("Could not read the local event log.");
const QString kLocalStoreFailed
    = QStringLiteral("Could not store the events in the local event log.");
const QString kStatisticsFailed = QStringLiteral("Could not update the show statistics.");

const QString kUniqueId = QStringLiteral("uniqueid");
// The driver's columns that are copied; an answer with rows must have every one of them.
const QStringList kEventFields = { kUniqueId, QStringLiteral("machid"), QStringLiteral("showid"),
    QStringLiteral("logtime"), QStringLiteral("eventdata") };
const QStringList kOperatorFields = { kUniqueId, QStringLiteral("id"), QStringLiteral("name"),
    QStringLiteral("startdate"), QStringLiteral("enddate") };

QString s_lastFailure;
QDateTime s_lastSyncTime;
qint64 s_lastNewEvents = 0;
bool s_running = false;

// A driver record number: a whole number that fits the local 32-bit `EVID` and `ID` fields.
std::optional<qint64> recordNumber(QStringView text)
{
    if (!ValueText::isNumber(text))
        return std::nullopt;
    const double value = ValueText::numericValue(text);
    if (value < 0 || value > std::numeric_limits<qint32>::max() || value != std::trunc(value))
        return std::nullopt;
    return static_cast<qint64>(value);
}

// A date column of the driver: null when blank, the zero date when it does not parse.
QVariant dateValue(TCPIPRecordSet &rows, int row, const QString &field)
{
    const QString text = rows.AsString(row, field);
    if (ValueText::trimBlanks(text).isEmpty())
        return QVariant();
    return ValueText::dateTimeValue(text);
}

bool storeOperator(TCPIPRecordSet &rows, int row, Database &database)
{
    const std::optional<qint64> id = recordNumber(rows.AsString(row, kUniqueId));
    if (!id)
        return false;
    const std::unique_ptr<Recordset> local
        = database.openQuery(QStringLiteral("SELECT * FROM operators WHERE id = ?"), { *id });
    if (!local || !(local->eof() ? local->addNew() : local->edit()))
        return false;
    // A null or zero end date leaves the local one as it was.
    const QVariant endDate = dateValue(rows, row, QStringLiteral("enddate"));
    if (!endDate.isNull() && endDate.toDateTime() != DateText::zeroDate()
        && !local->setValue(QStringLiteral("EndDate"), endDate))
        return false;
    return local->setValue(
               QStringLiteral("StartDate"), dateValue(rows, row, QStringLiteral("startdate")))
        && local->setValue(QStringLiteral("ProID"),
            ValueText::int32Value(rows.AsString(row, QStringLiteral("id"))))
        && local->setValue(QStringLiteral("ProName"), rows.AsString(row, QStringLiteral("name")))
        && local->setValue(QStringLiteral("ID"), *id) && local->update();
}

// The local columns of an event, in the order addEvent() binds them.
const QStringList kEventColumns = { QStringLiteral("Evid"), QStringLiteral("ShowID"),
    QStringLiteral("NetID"), QStringLiteral("LogTime"), QStringLiteral("CodeName"),
    QStringLiteral("EventTime"), QStringLiteral("RecVer"), QStringLiteral("DevType"),
    QStringLiteral("EvCode"), QStringLiteral("Flag1"), QStringLiteral("Flag2"),
    QStringLiteral("Seq"), QStringLiteral("Fut"), QStringLiteral("Down"), QStringLiteral("iLoop"),
    QStringLiteral("Prog"), QStringLiteral("Cue"), QStringLiteral("Stat"), QStringLiteral("P1"),
    QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"), QStringLiteral("P5"),
    QStringLiteral("P6"), QStringLiteral("P7"), QStringLiteral("P8") };

// Binds a date as the program's date text; an invalid one as none.
void bindDate(BulkInsert &insert, int index, const QDate &date, const QTime &time)
{
    char text[DateText::TextCapacity];
    if (const int length = DateText::writeText(date, time, text))
        insert.bindUtf8(index, QByteArrayView(text, length));
    else
        insert.bindNull(index);
}

// Where the copied fields are in a batch, found once for all its rows.
struct EventFields
{
    explicit EventFields(const TCPIPRecordSet &batch)
        : uniqueId(batch.FieldIndex(kUniqueId))
        , showId(batch.FieldIndex(QStringLiteral("showid")))
        , machId(batch.FieldIndex(QStringLiteral("machid")))
        , logTime(batch.FieldIndex(QStringLiteral("logtime")))
        , eventData(batch.FieldIndex(QStringLiteral("eventdata")))
    {
    }

    int uniqueId;
    int showId;
    int machId;
    int logTime;
    int eventData;
};

// Adds driver row \a row with event number \a evid through \a insert.
bool addEvent(BulkInsert &insert, const TCPIPRecordSet &batch, const EventFields &fields, int row,
    qint64 evid)
{
    const EventRecord r = EventRecord::decodeText(batch.TextAt(row, fields.eventData));
    insert.bind(0, evid);
    insert.bind(1, ValueText::int32Value(batch.TextAt(row, fields.showId)));
    insert.bind(2, ValueText::int32Value(batch.TextAt(row, fields.machId)));
    // A log time that is not a date is the zero date.
    QDate logDate = DateText::zeroDate().date();
    QTime logTime(0, 0);
    ValueText::dateTimeParts(batch.TextAt(row, fields.logTime), &logDate, &logTime);
    bindDate(insert, 3, logDate, logTime);
    // A record too short for the name has an empty one, not none.
    insert.bind(4, QStringView(r.CodeName));
    bindDate(insert, 5, r.EventTime.date(), r.EventTime.time());
    const int decoded[] = { r.RecVer, r.DevType, r.EvCode, r.Flag1, r.Flag2, r.Seq, r.Fut, r.Down,
        r.iLoop, r.Prog, r.Cue, r.Stat, r.P1, r.P2, r.P3, r.P4, r.P5, r.P6, r.P7, r.P8 };
    int index = 6;
    for (const int value : decoded)
        insert.bind(index++, value);
    return insert.exec();
}

// One run of SyncEventLog after the operators: fills m_failure when it returns false.
//
// Whole batches are kept until StoreRows events have come and then stored in one transaction,
// which writes each index page once instead of once a batch. To let the driver work while this
// program stores, each batch that does not complete a group is inserted into the group's open
// transaction as soon as it has come, after the request for the next batch has gone out: the
// wire carries the same requests in the same order, only sooner. While rows wait uncommitted no
// event may run (it could write into the transaction), so the next answer is then awaited on the
// connection alone. When it is late, or an early insert fails, the early inserts are rolled back
// and the run goes on storing whole groups at their end, as it would without them: what is
// stored, and when a failure shows, is the same either way.
class EventCopy
{
public:
    EventCopy(ServerConnection &router, const QString &driverID, Database &database)
        : m_router(&router)
        , m_driverID(driverID)
        , m_database(database)
    {
    }
    ~EventCopy();

    bool run();
    QString failure() const { return m_failure; }
    /// Events received in this run (stored, unless storing them failed).
    qint64 received() const { return m_received; }

private:
    struct PendingBatch
    {
        TCPIPRecordSet rows;
        QList<qint64> numbers;
    };

    std::optional<TCPIPRecordSet> query(const QString &sql);
    QString batchQuery() const;
    bool readWatermark();
    bool findFirstRunStart();
    bool countNewEvents();
    bool takeBatch(TCPIPRecordSet &batch);
    bool insertBatch(const PendingBatch &batch);
    void insertEarly();
    void dropEarlyInserts();
    bool storePending();
    bool fail(const QString &text);
    void showReceived(const QString &greeting, const QString &total);

    QPointer<ServerConnection> m_router;
    QString m_driverID;
    Database &m_database;
    QString m_failure;
    // The last driver event received; the next batch starts after it.
    qint64 m_watermark = 0;
    qint64 m_total = 1;
    qint64 m_received = 0;
    // Whole batches received but not stored yet, with their event numbers.
    std::vector<PendingBatch> m_pending;
    qsizetype m_pendingRows = 0;
    static constexpr int StoreRows = 5000;
    // The insert of the open transaction, and how many of the pending batches it holds.
    std::unique_ptr<BulkInsert> m_insert;
    std::size_t m_insertedBatches = 0;
    // Whether batches are inserted as they come: given up for the run when they fail, or when
    // answers come late again and again (a driver that is slow or cannot answer meanwhile).
    bool m_insertEarly = true;
    int m_lateAnswers = 0;
    static constexpr int LateAnswersTolerated = 3;
    // How long the next answer is awaited on the connection alone while rows wait uncommitted.
    static constexpr std::chrono::milliseconds QuietWait { 50 };
};

EventCopy::~EventCopy()
{
    // A run that ends early leaves no request behind to hold the connection.
    if (m_router)
        m_router->AbandonPrefetch();
    dropEarlyInserts();
}

bool EventCopy::fail(const QString &text)
{
    m_failure = text;
    return false;
}

std::optional<TCPIPRecordSet> EventCopy::query(const QString &sql)
{
    if (!m_router) {
        fail(kRouterGone);
        return std::nullopt;
    }
    std::optional<TCPIPRecordSet> rows = m_router->GetRecordset(m_driverID, sql);
    // Events run while the request waits; the connection may have been destroyed meanwhile.
    if (!m_router) {
        fail(kRouterGone);
        return std::nullopt;
    }
    if (!rows) {
        const QString text = m_router->GetLastErrorDescription();
        fail(text.isEmpty() ? kRequestFailed.arg(m_router->GetLastErrorCode()) : text);
    }
    return rows;
}

void EventCopy::showReceived(const QString &greeting, const QString &total)
{
    Progress::current().SetMessage(greeting + QStringLiteral("\r\nReceived ")
        + QString::number(m_received) + QStringLiteral(" of ") + total
        + QStringLiteral(" new events."));
}

bool EventCopy::readWatermark()
{
    const std::unique_ptr<Recordset> last
        = m_database.openQuery(QStringLiteral("SELECT MAX(evid) AS EventID FROM eventlog"));
    if (!last || last->eof())
        return fail(kLocalReadFailed);
    m_watermark = last->value(QStringLiteral("eventid")).toLongLong();
    return true;
}

bool EventCopy::findFirstRunStart()
{
    // Ordered, so that "top 1" is the first event on or after the cut-off whatever the driver's
    // own row order.
    const QDateTime cutOff = Clock::currentDateTime().addDays(-FirstRunDays);
    std::optional<TCPIPRecordSet> start
        = query(QStringLiteral("select top 1 uniqueid from eventlog where eventtime >= #")
            + ValueText::dateText(cutOff) + QStringLiteral("# order by uniqueid"));
    if (!start)
        return false;
    if (start->RecordCount() == 0)
        return true;
    if (const QString missing = MissingFields(*start, QStringLiteral("events"), { kUniqueId });
        !missing.isEmpty())
        return fail(missing);
    const QString text = start->AsString(1, kUniqueId);
    const std::optional<qint64> first = recordNumber(text);
    if (!first)
        return fail(kBadEventNumber.arg(text, QString::number(m_watermark)));
    m_watermark = *first;
    return true;
}

bool EventCopy::countNewEvents()
{
    std::optional<TCPIPRecordSet> count
        = query(QStringLiteral("select count(*) as Qty from eventlog where uniqueid > ")
            + ValueText::messageNumber(m_watermark));
    if (!count)
        return false;
    if (const QString missing
        = MissingFields(*count, QStringLiteral("event count"), { QStringLiteral("qty") });
        !missing.isEmpty())
        return fail(missing);
    // The total only divides the progress.
    const qint64 total = count->RecordCount() > 0
        ? ValueText::int32Value(count->AsString(1, QStringLiteral("qty")))
        : 0;
    m_total = total > 0 ? total : 1;
    return true;
}

QString EventCopy::batchQuery() const
{
    return QStringLiteral("select top %1 * from eventlog where uniqueid > ").arg(BatchSize)
        + ValueText::messageNumber(m_watermark) + QStringLiteral(" order by uniqueid");
}

bool EventCopy::takeBatch(TCPIPRecordSet &batch)
{
    // Every row must take the watermark on, or the same batch would come back for ever; none may
    // be one already held.
    if (const QString missing = MissingFields(batch, QStringLiteral("events"), kEventFields);
        !missing.isEmpty())
        return fail(missing);
    QList<qint64> numbers;
    numbers.reserve(batch.RecordCount());
    qint64 last = m_watermark;
    const int uniqueId = batch.FieldIndex(kUniqueId);
    for (int row = 1; row <= batch.RecordCount(); ++row) {
        const QStringView text = batch.TextAt(row, uniqueId);
        const std::optional<qint64> number = recordNumber(text);
        if (!number || *number <= last)
            return fail(kBadEventNumber.arg(text.toString(), QString::number(last)));
        numbers.append(*number);
        last = *number;
    }

    const QString total = QString::number(m_total);
    for (int row = 1; row <= batch.RecordCount(); ++row) {
        ++m_received;
        showReceived(QStringLiteral("Sychronizing Event Log Database... "), total);
        Progress::current().SetProgress(static_cast<int>(
            std::min<qint64>(m_received * 100 / m_total, std::numeric_limits<int>::max())));
    }
    m_watermark = last;
    m_pendingRows += numbers.size();
    m_pending.push_back({ std::move(batch), std::move(numbers) });
    // A group is stored before the next request goes out, so that a failure to store it sends
    // nothing more, as always.
    if (m_pendingRows >= StoreRows)
        return storePending();
    if (m_insertEarly && m_router && m_router->PrefetchRecordset(m_driverID, batchQuery()))
        insertEarly();
    return true;
}

bool EventCopy::insertBatch(const PendingBatch &batch)
{
    const EventFields fields(batch.rows);
    for (int row = 1; row <= batch.rows.RecordCount(); ++row) {
        if (!addEvent(*m_insert, batch.rows, fields, row, batch.numbers.at(row - 1)))
            return false;
    }
    return true;
}

// Inserts the pending batches not yet in the open transaction, opening it when none is. A failure
// only gives early inserts up: the group is then stored at its end, and fails there if it must.
void EventCopy::insertEarly()
{
    if (!m_insert) {
        auto insert
            = std::make_unique<BulkInsert>(m_database, QStringLiteral("EventLog"), kEventColumns);
        if (!insert->isValid() || !m_database.transaction()) {
            m_insertEarly = false;
            return;
        }
        m_insert = std::move(insert);
    }
    for (; m_insertedBatches < m_pending.size(); ++m_insertedBatches) {
        if (!insertBatch(m_pending[m_insertedBatches])) {
            dropEarlyInserts();
            m_insertEarly = false;
            return;
        }
    }
}

void EventCopy::dropEarlyInserts()
{
    if (!m_insert)
        return;
    m_insert.reset();
    m_insertedBatches = 0;
    m_database.rollback();
}

// Stores the pending batches in one transaction: all of them or, on failure, none. No events
// are processed meanwhile, so nothing else writes into the transaction.
bool EventCopy::storePending()
{
    if (m_pending.empty())
        return true;
    if (!m_insert) {
        m_insert
            = std::make_unique<BulkInsert>(m_database, QStringLiteral("EventLog"), kEventColumns);
        if (!m_insert->isValid() || !m_database.transaction()) {
            m_insert.reset();
            return fail(kLocalStoreFailed);
        }
    }
    for (; m_insertedBatches < m_pending.size(); ++m_insertedBatches) {
        if (!insertBatch(m_pending[m_insertedBatches])) {
            dropEarlyInserts();
            return fail(kLocalStoreFailed);
        }
    }
    // The statement goes before the commit, which it would otherwise hold up.
    m_insert.reset();
    m_insertedBatches = 0;
    if (!m_database.commit()) {
        m_database.rollback();
        return fail(kLocalStoreFailed);
    }
    m_pending.clear();
    m_pendingRows = 0;
    return true;
}

bool EventCopy::run()
{
    showReceived(QStringLiteral("Synchronizing Event Log Database... "), QStringLiteral("?"));
    if (!readWatermark())
        return false;
    if (m_watermark == 0 && !findFirstRunStart())
        return false;
    if (!countNewEvents())
        return false;
    for (;;) {
        // Rows wait uncommitted: only the connection may run until the answer is in. A late
        // answer is awaited as usual, without them: the group is stored at its end.
        if (m_insert && (!m_router || !m_router->WaitForPrefetch(QuietWait))) {
            dropEarlyInserts();
            m_insertEarly = ++m_lateAnswers < LateAnswersTolerated;
        }
        std::optional<TCPIPRecordSet> batch = query(batchQuery());
        if (batch && batch->RecordCount() == 0)
            return storePending();
        if (!batch || !takeBatch(*batch)) {
            // The whole batches received before the failure are still kept; the failure stays
            // the reason given.
            const QString reason = m_failure;
            storePending();
            m_failure = reason;
            return false;
        }
    }
}

} // namespace

QString MissingFields(const TCPIPRecordSet &rows, const QString &what, const QStringList &expected)
{
    if (rows.RecordCount() == 0)
        return {};
    QStringList missing;
    for (const QString &field : expected) {
        if (rows.FieldIndex(field) == 0)
            missing.append(field);
    }
    if (missing.isEmpty())
        return {};
    return (missing.size() == 1 ? kMissingField : kMissingFields)
        .arg(what, missing.join(QStringLiteral(", ")));
}

bool SyncOperators(
    ServerConnection &router, const QString &driverID, Database &database, QString *reason)
{
    std::optional<TCPIPRecordSet> rows
        = router.GetRecordset(driverID, QStringLiteral("select * from operators"));
    if (!rows)
        return false;
    if (const QString missing = MissingFields(*rows, QStringLiteral("operators"), kOperatorFields);
        !missing.isEmpty()) {
        if (reason)
            *reason = missing;
        return false;
    }
    if (!database.transaction())
        return false;
    for (int row = 1; row <= rows->RecordCount(); ++row) {
        if (!storeOperator(*rows, row, database)) {
            database.rollback();
            return false;
        }
    }
    if (!database.commit()) {
        database.rollback();
        return false;
    }
    return true;
}

bool SyncEventLog(ServerConnection &router, Database &database, const SettingsFile &settings)
{
    // Events run while the driver is asked; a second run started from one of them is refused.
    if (s_running) {
        s_lastFailure = kAlreadyRunning;
        return false;
    }
    s_running = true;
    const auto notRunning = qScopeGuard([] { s_running = false; });

    s_lastFailure.clear();
    database.clearLastError();
    const QString driverID = settings.GetFileValue(SettingsKeys::TarvikDriverID);
    if (driverID.isEmpty()) {
        s_lastFailure = NoDriverSelected;
        return false;
    }

    StatusLine::current().SetStatus(kStatusText);
    Progress::current().Display(kOperatorsMessage);
    QPointer<ServerConnection> guard(&router);
    QString failure;
    QString operatorsReason;
    if (!SyncOperators(router, driverID, database, &operatorsReason)) {
        // Name the reason: the answer's own fault, or the router's when the request failed.
        if (operatorsReason.isEmpty() && guard && guard->GetLastErrorCode() != 0)
            operatorsReason = guard->GetLastErrorDescription();
        failure = operatorsReason.isEmpty()
            ? kOperatorsFailed
            : kOperatorsFailed + QStringLiteral(": ") + operatorsReason;
    } else if (!guard) {
        failure = kRouterGone;
    } else {
        EventCopy copy(router, driverID, database);
        if (!copy.run()) {
            failure = copy.failure();
            // The events stored before the failure are counted as well: the reports read the
            // summaries, which must not lag behind the log until some later sync succeeds. A
            // failure of the local database is left as the reason given.
            if (copy.received() > 0 && database.lastError().isEmpty())
                DailyStats::UpdateShowStatistics(database);
        } else if (DailyStats::UpdateShowStatistics(database) == DailyStats::UpdateResult::Failed) {
            failure = kStatisticsFailed;
        } else {
            s_lastSyncTime = Clock::currentDateTime();
            s_lastNewEvents = copy.received();
        }
    }
    // A fault of the local database is named, so that it is not taken for the driver's.
    if (!failure.isEmpty() && !database.lastError().isEmpty())
        failure += QStringLiteral("\nThe local database reports: ") + database.lastError();
    s_lastFailure = failure;
    StatusLine::current().RestoreStatus();
    Progress::current().Close();
    return failure.isEmpty();
}

bool SyncEventLogLocked(
    ServerConnection &router, const QString &programFolder, std::chrono::milliseconds lockWait)
{
    FolderLock lock(programFolder);
    QString error;
    if (!lock.acquire(lockWait, &error)) {
        s_lastFailure = error;
        return false;
    }
    return SyncEventLog(router);
}

QDateTime NewestEventTime(Database &database)
{
    // Named like the field, the maximum reads as a date.
    const auto newest
        = database.openQuery(QStringLiteral("SELECT max(eventtime) AS eventtime FROM eventlog"));
    return newest && !newest->eof() ? newest->value(QStringLiteral("eventtime")).toDateTime()
                                    : QDateTime();
}

bool DeleteDriverData(Database &database)
{
    // All three tables or none: a failure must not leave the old driver over half its data.
    Progress &progress = Progress::current();
    progress.Display(QStringLiteral("Deleting Event Log"), true);
    const bool began = database.transaction();
    bool ok = began && database.executeStatement(QStringLiteral("DELETE FROM EventLog"));
    if (ok) {
        progress.SetMessage(QStringLiteral("Deleting Show Summaries"), true);
        progress.SetProgress(50);
        ok = database.executeStatement(QStringLiteral("DELETE FROM ShowSummary"));
    }
    if (ok) {
        progress.SetMessage(QStringLiteral("Deletings Daily Summaries"), true);
        progress.SetProgress(80);
        ok = database.executeStatement(QStringLiteral("DELETE FROM DailySummary"));
    }
    ok = ok && database.commit();
    if (!ok) {
        if (began)
            database.rollback();
        progress.Close();
    }
    return ok;
}

QString GetLastFailure()
{
    return s_lastFailure;
}

QDateTime GetLastSyncTime()
{
    return s_lastSyncTime;
}

qint64 GetLastNewEvents()
{
    return s_lastNewEvents;
}

} // namespace EventLog
