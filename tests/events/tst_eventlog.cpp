/*
 * Tests the run that copies operators and events from the driver into the local event log. Each
 * test builds a SyncSite: a driver database loaded with events and operators, served by a
 * DriverService behind a RouterServer on a loopback address, plus a new local database with the
 * driver chosen in the settings. START_SITE then listens and connects before
 * EventLog::SyncEventLog or SyncOperators runs. The site records every SQL statement sent to the
 * driver and can answer any of them in the driver's place, which is how driver errors and
 * malformed recordsets are injected. A TestClock holds the current time at kNow, so the 30-day
 * start and the last sync time are predictable.
 */
#include "core/database.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/statusline.h"
#include "driverdatabase.h"
#include "driverservice.h"
#include "eventencoder.h"
#include "eventgenerator.h"
#include "events/eventlog.h"
#include "privateloopback.h"
#include "router/serverconnection.h"
#include "router/serverconnectionheader.h"
#include "router/tcpiprecordset.h"
#include "routerserver.h"
#include "testclock.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

// Lets LocalAnswer be used as a QTest data column.
Q_DECLARE_METATYPE(LocalAnswer)

namespace {

// Every local event column, in one line per row.
const QString kEventLine = u"SELECT Evid || ' ' || ShowID || ' ' || NetID || ' ' || RecVer || ' ' "
                           "|| DevType || ' ' || EvCode || ' [' || CodeName || '] ' || Flag1 || ' "
                           "' || Flag2 || ' ' || Seq || ' ' || Fut || ' ' || Down || ' ' || iLoop "
                           "|| ' ' || Prog || ' ' || Cue || ' ' || Stat || ' ' || P1 || ' ' || P2 "
                           "|| ' ' || P3 || ' ' || P4 || ' ' || P5 || ' ' || P6 || ' ' || P7 || ' "
                           "' || P8 || ' ' || EventTime || ' ' || LogTime AS line FROM EventLog "
                           "ORDER BY Evid"_s;

// The fixed now given to TestClock; first runs cut off at 30 days before it.
const QDateTime kNow(QDate(2025, 6, 15), QTime(12, 0));
// The same identity is written to the settings and registered as the router's local client.
const QString kDriverId = u"1-3"_s;

// A full record of event 39 at \a time.
EventRecord record(const QDateTime &time)
{
    // Field values are distinct and non-zero wherever possible, so any field decoded from the
    // wrong place shows up in the compared line.
    EventRecord r;
    r.RecVer = 2;
    r.DevType = 1;
    r.EvCode = 39;
    r.CodeName = u"CUE LRN"_s;
    r.Flag1 = 65;
    r.Flag2 = 10;
    r.Seq = 7;
    r.EventTime = time;
    r.Fut = 0;
    r.Down = 12;
    r.iLoop = 1;
    r.Prog = 4;
    r.Cue = 9;
    r.Stat = 1;
    r.P1 = 1;
    r.P2 = 2;
    r.P3 = 3;
    r.P4 = 4;
    r.P5 = 5;
    r.P6 = 6;
    r.P7 = 7;
    // 258 does not fit in one byte, so the value also checks the field's upper byte.
    r.P8 = 258;
    return r;
}

DriverEvent driverEvent(qint64 id, const QDateTime &time, QByteArray data = {})
{
    DriverEvent e;
    e.uniqueId = id;
    e.machId = 2;
    e.showId = 40;
    // A null data means the encoded full record. A non-null data, even an empty one, is sent as
    // given, which is how truncated and altered records are tested.
    e.eventData = data.isNull() ? EventEncoder::encode(record(time)) : data;
    e.eventTime = SiteTime::fromDateTime(time);
    // The log time is one second after the event time, which is where the ' 20:15:31' ending of
    // testEventColumns comes from.
    e.logTime = SiteTime::fromDateTime(time.addSecs(1));
    return e;
}

// \a count events, one a minute, starting \a daysBack days before now.
QList<DriverEvent> driverEvents(int count, int daysBack = 40)
{
    QList<DriverEvent> events;
    // Ids run from 1 to count, with event i placed i minutes after the start. With the default of
    // 40 days, every event lies before the 30-day cut-off, so a first run copies all of them.
    for (int i = 1; i <= count; ++i)
        events.append(driverEvent(i, kNow.addDays(-daysBack).addSecs(60 * i)));
    return events;
}

// A recordset answer: fields "name:type,..." and rows "a,b;c,d".
LocalAnswer recordsetAnswer(const QString &fields, const QString &rows)
{
    // Each field is name:type, and the type part goes to AddField as an integer. Rows split on ';'
    // with empty parts skipped, so an empty rows text gives no records. Values split on ',' and
    // keep their spaces, so ' 1' arrives as ' 1'.
    TCPIPRecordSet set;
    QStringList names;
    for (const QString &field : fields.split(u',')) {
        names.append(field.section(u':', 0, 0));
        set.AddField(names.last(), field.section(u':', 1).toInt());
    }
    for (const QString &row : rows.split(u';', Qt::SkipEmptyParts)) {
        set.Add();
        const QStringList values = row.split(u',');
        for (int i = 0; i < values.size(); ++i)
            set.AbsRecord(set.RecordCount(), names.at(i), values.at(i));
    }
    // Error number 0 and no message: a successful answer that carries the recordset as text.
    return { 0, QString(), set.toDataText() };
}

// Records what a run shows in the progress window.
class RecordingProgress : public Progress
{
public:
    // Registers itself as the current progress window for its lifetime; tests create it on the
    // stack after START_SITE.
    RecordingProgress() { Progress::setCurrent(this); }
    ~RecordingProgress() override { Progress::setCurrent(nullptr); }

    void Display(const QString &message, bool) override { displayed.append(message); }
    void SetMessage(const QString &message, bool) override
    {
        messages.append(message);
        // onMessage runs inside SetMessage, so it sees the local database as it stands when that
        // message is set.
        if (onMessage)
            onMessage(message);
    }
    void SetProgress(int value) override { values.append(value); }
    // Never cancelled, so every run goes on to its end or to its first failure.
    bool Cancelled() const override { return false; }
    // Counted rather than flagged, since one run may close the window more than once.
    void Close() override { ++closed; }

    QStringList displayed;
    QStringList messages;
    QList<int> values;
    int closed = 0;
    std::function<void(const QString &)> onMessage;
};

class RecordingStatusLine : public StatusLine
{
public:
    // Becomes the current status line until destroyed; calls are recorded as 'set <text>' or
    // 'restore'.
    RecordingStatusLine() { StatusLine::setCurrent(this); }
    ~RecordingStatusLine() override { StatusLine::setCurrent(nullptr); }

    void SetStatus(const QString &text) override { calls.append(u"set "_s + text); }
    void RestoreStatus() override { calls.append(u"restore"_s); }

    QStringList calls;
};

// A site for one test: the driver with its database behind a router on the first free port of
// the walk, and a program folder with a new local database and the driver selected. A test may
// replace the driver's answer to any statement.
class SyncSite
{
public:
    // m_clock is declared first, so kNow is in effect before any other member is built.
    SyncSite()
        : m_clock(kNow)
    {
        const QString local = m_dir.filePath(u"Showpulse.mdb"_s);
        // The chain stops at the first step that fails and leaves m_ready false; START_SITE checks
        // it.
        m_ready = m_dir.isValid() && m_driver.create(m_dir.filePath(u"driver.db"_s))
            && CreateNewDatabase(local) && m_db.open(local) && EnsureIndexes(m_db);
        m_settings.SetFileValue(SettingsKeys::TarvikDriverID, kDriverId);
    }

    bool isReady() const { return m_ready; }
    QString folder() const { return m_dir.path(); }
    DriverDatabase &driver() { return m_driver; }
    Database &db() { return m_db; }
    SettingsFile &settings() { return m_settings; }
    RouterServer &router() { return m_router; }
    ServerConnection &connection() { return *m_connection; }

    // The first failing call ends the load with false, and finishLoad is then not called.
    bool load(const QList<DriverEvent> &events, const QList<DriverOperator> &operators = {})
    {
        if (!m_driver.beginLoad())
            return false;
        for (const DriverEvent &event : events) {
            if (!m_driver.addEvent(event))
                return false;
        }
        for (const DriverOperator &op : operators) {
            if (!m_driver.addOperator(op))
                return false;
        }
        return m_driver.finishLoad();
    }

    // Starts the router on the first port of the walk of a loopback address of its own; false,
    // with the reason in listenError, when it cannot.
    bool listen()
    {
        m_address = PickPrivateLoopback(&listenError);
        if (m_address.isNull())
            return false;
        m_service = std::make_unique<DriverService>(m_driver);
        LocalClient client = m_service->localClient(kDriverId, u"Tarvik Driver"_s);
        // Every statement to the driver passes through here. Item 1 of the header data is the SQL,
        // which is recorded before replaceAnswer may answer in the driver's place.
        client.answer = [this](const QString &function, const QString &data) {
            const QString sql = ServerConnectionHeader::GetItem(data, 1);
            statements.append(sql);
            if (replaceAnswer) {
                if (const std::optional<LocalAnswer> answer = replaceAnswer(sql))
                    return *answer;
            }
            return m_service->answer(function, data);
        };
        if (!m_router.addLocalClient(client)) {
            listenError = u"The driver cannot be added to the router."_s;
            return false;
        }
        // The router listens on the first port of the walk, on the address just picked.
        if (!m_router.listen(m_address, quint16(ServerConnection::FirstPort))) {
            listenError = u"The router cannot listen on %1."_s.arg(m_address.toString());
            return false;
        }
        return true;
    }

    bool connect()
    {
        // Each call builds a new connection and destroys the old one, so connecting again after a
        // lost connection starts over.
        m_connection = std::make_unique<ServerConnection>(m_dir.path());
        m_connection->SetType(2, u"Halden"_s);
        // Connect only starts the connection. qWaitFor runs the event loop for up to 10 seconds
        // until it reports connected.
        return m_connection->Connect(m_address.toString(), u"Showpulse"_s)
            && QTest::qWaitFor([this] { return m_connection->Connected(); }, 10000);
    }

    bool sync() { return EventLog::SyncEventLog(*m_connection, m_db, m_settings); }

    QStringList lines(const QString &sql)
    {
        QStringList result;
        // A failing query yields the single line 'query failed', so the comparison fails with a
        // readable value.
        const auto rows = m_db.openQuery(sql);
        if (!rows)
            return { u"query failed"_s };
        for (; !rows->eof(); rows->moveNext())
            result.append(rows->value(u"line"_s).toString());
        return result;
    }

    QStringList evids() { return lines(u"SELECT Evid AS line FROM EventLog ORDER BY Evid"_s); }

    // Statements the driver was asked, in order.
    QStringList statements;
    QString listenError;
    // Returns the answer to give instead of the driver's, or nothing to let the driver answer.
    std::function<std::optional<LocalAnswer>(const QString &sql)> replaceAnswer;

private:
    // Built before and destroyed after every other member, so the whole site runs at kNow.
    TestClock m_clock;
    QTemporaryDir m_dir;
    QHostAddress m_address;
    DriverDatabase m_driver;
    std::unique_ptr<DriverService> m_service;
    RouterServer m_router { RouterIdentity() };
    Database m_db;
    SettingsFile m_settings;
    // Null until connect() has run; connection() must not be called before that.
    std::unique_ptr<ServerConnection> m_connection;
    bool m_ready = false;
};

// Stops the test at the first step that fails, printing listenError when listening fails. QVERIFY
// returns from the calling function, so the macro works only inside a void test function.
#define START_SITE(site)                                                                           \
    QVERIFY((site).isReady());                                                                     \
    QVERIFY2((site).listen(), qPrintable((site).listenError));                                     \
    QVERIFY((site).connect())

// Decimal texts from first to last; empty when last is below first.
QStringList numbers(int first, int last)
{
    QStringList list;
    for (int n = first; n <= last; ++n)
        list.append(QString::number(n));
    return list;
}

} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testEventColumns_data();
    void testEventColumns();
    void testFirstRunStart_data();
    void testFirstRunStart();
    void testBatchesAndProgress();
    void testOperatorEndDate_data();
    void testOperatorEndDate();
    void testOperatorListRefused_data();
    void testOperatorListRefused();
    void testNoDriverSelected();
    void testDriverError_data();
    void testDriverError();
    void testUnusableBatch_data();
    void testUnusableBatch();
    void testConnectionLostIsResumed();
    void testFailedBatchLeavesNoPart();
    void testGeneratedSiteMatchesItsTruth();
};

void TestEventLog::initTestCase()
{
    // US English, so dates in statements and messages take the month/day/year form the expected
    // texts use.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestEventLog::testEventColumns_data()
{
    // Each row gives the event data and the full line of local columns expected once it is synced.
    // Evid, ShowID and NetID come from the driver event (1, 40 and machine 2); the rest is decoded
    // from the data.
    QTest::addColumn<QByteArray>("eventData");
    QTest::addColumn<QString>("line");

    const QDateTime time(QDate(2025, 5, 1), QTime(20, 15, 30));
    const QByteArray full = EventEncoder::encode(record(time));
    const QString logged = u" 2025-05-01 20:15:31"_s;
    QTest::newRow("whole record")
        << full
        << u"1 40 2 2 1 39 [CUE LRN ] 65 10 7 0 12 1 4 9 1 1 2 3 4 5 6 7 258 2025-05-01 20:15:30"_s
            + logged;
    // Cut to 20 characters, every field from Fut on is missing. The missing byte fields read -1,
    // the word fields 0, and the event time falls back to the zero date.
    QTest::newRow("20 characters: bytes from Fut on -1, words 0, no event time")
        << full.left(20)
        << u"1 40 2 2 1 39 [CUE LRN ] 65 10 7 -1 0 -1 -1 -1 -1 0 0 0 0 0 0 0 0 1899-12-30 00:00:00"_s
            + logged;
    QTest::newRow("14 characters: the name is whole")
        << full.left(14)
        << u"1 40 2 2 1 39 [CUE LRN ] 0 0 0 -1 0 -1 -1 -1 -1 0 0 0 0 0 0 0 0 1899-12-30 00:00:00"_s
            + logged;
    // With 13 characters the name would be partial, so it is left empty instead.
    QTest::newRow("13 characters: no name")
        << full.left(13)
        << u"1 40 2 2 1 39 [] 0 0 0 -1 0 -1 -1 -1 -1 0 0 0 0 0 0 0 0 1899-12-30 00:00:00"_s
            + logged;
    // Empty data: RecVer and DevType read -1 as well, and EvCode reads 0.
    QTest::newRow("empty")
        << QByteArray("")
        << u"1 40 2 -1 -1 0 [] 0 0 0 -1 0 -1 -1 -1 -1 0 0 0 0 0 0 0 0 1899-12-30 00:00:00"_s
            + logged;
    QByteArray badDate = full;
    // The layout offsets count from 1, hence the -1. An impossible month only makes the event time
    // fall back; every other field still decodes.
    badDate[EventRecordLayout::Month - 1] = 13;
    QTest::newRow("month 13")
        << badDate
        << u"1 40 2 2 1 39 [CUE LRN ] 65 10 7 0 12 1 4 9 1 1 2 3 4 5 6 7 258 1899-12-30 00:00:00"_s
            + logged;
    QByteArray high = full;
    // Down is read as a word, high byte first: 0xFF * 256 + 12, the low byte left from Down = 12,
    // gives 65292. Cue set to 0xC8 reads 200, so bytes are taken unsigned.
    high[EventRecordLayout::Down - 1] = char(0xFF);
    high[EventRecordLayout::Cue - 1] = char(0xC8);
    QTest::newRow("bytes above 127")
        << high
        << u"1 40 2 2 1 39 [CUE LRN ] 65 10 7 0 65292 1 4 200 1 1 2 3 4 5 6 7 258 2025-05-01 20:15:30"_s
            + logged;
}

void TestEventLog::testEventColumns()
{
    QFETCH(QByteArray, eventData);
    QFETCH(QString, line);

    SyncSite site;
    QVERIFY(
        site.load({ driverEvent(1, QDateTime(QDate(2025, 5, 1), QTime(20, 15, 30)), eventData) }));
    START_SITE(site);
    QVERIFY2(site.sync(), qPrintable(EventLog::GetLastFailure()));
    QCOMPARE(site.lines(kEventLine), QStringList { line });
}

void TestEventLog::testFirstRunStart_data()
{
    // minutesBack gives each event's age, with ids 1, 2 and so on in order; copied lists the Evids
    // the first run must store.
    QTest::addColumn<QList<int>>("minutesBack");
    QTest::addColumn<QStringList>("copied");

    const int day = 24 * 60;
    // Every event is before the cut-off, so the start is 0 and all events are copied.
    QTest::newRow("all older than 30 days: everything")
        << QList<int> { 40 * day, 35 * day, 30 * day + 1 } << numbers(1, 3);
    // Event 2 is the first one at or after the cut-off. Only ids above it, 3 and 4, are copied, so
    // the first recent event itself is passed over.
    QTest::newRow("recent events: after the first one since the cut-off")
        << QList<int> { 40 * day, 20 * day, 10 * day, 60 } << numbers(3, 4);
    // An event exactly 30 days back counts as at the cut-off, so event 2 is the start and only 3
    // is copied.
    QTest::newRow("an event right at the cut-off is the start")
        << QList<int> { 31 * day, 30 * day, 5 * day } << numbers(3, 3);
    QTest::newRow("only recent events: the first is passed over")
        << QList<int> { 29 * day, 28 * day } << numbers(2, 2);
    // The start is the newest id, so nothing lies above it and nothing is copied.
    QTest::newRow("the newest event is first since the cut-off")
        << QList<int> { 40 * day, 60 } << QStringList();
}

void TestEventLog::testFirstRunStart()
{
    QFETCH(QList<int>, minutesBack);
    QFETCH(QStringList, copied);

    SyncSite site;
    QList<DriverEvent> events;
    for (const int minutes : minutesBack)
        events.append(driverEvent(events.size() + 1, kNow.addSecs(-60 * minutes)));
    QVERIFY(site.load(events));
    START_SITE(site);
    QVERIFY2(site.sync(), qPrintable(EventLog::GetLastFailure()));
    QCOMPARE(site.evids(), copied);
    // Statement 1, after the operators query, looks for the first event at or after 30 days before
    // kNow, with the date written between # signs.
    QCOMPARE(site.statements.value(1),
        u"select top 1 uniqueid from eventlog where eventtime >= #5/16/2025 12:00:00# "
        "order by uniqueid"_s);
}

void TestEventLog::testBatchesAndProgress()
{
    SyncSite site;
    QVERIFY(site.load(driverEvents(250)));
    START_SITE(site);

    // What another connection sees at each row tells where the transactions end.
    Database observer;
    QVERIFY(observer.open(site.db().fileName()));
    QStringList committed;
    RecordingProgress progress;
    progress.onMessage = [&](const QString &message) {
        // Only the per-event messages, which start this way, are recorded; the opening 'Received 0
        // of ?' message starts differently.
        if (!message.startsWith(u"Sychronizing"_s))
            return;
        const auto rows = observer.openQuery(u"SELECT count(*) AS n FROM EventLog"_s);
        committed.append(
            message.section(u' ', 5, 5) + u':' + (rows ? rows->value(u"n"_s).toString() : u"?"_s));
    };
    RecordingStatusLine status;

    QVERIFY2(site.sync(), qPrintable(EventLog::GetLastFailure()));

    // Operators, then the 30-day start, then the count above the start, then batches of 100 above
    // the last id received, until a batch above 250 comes back empty.
    QCOMPARE(site.statements,
        QStringList({ u"select * from operators"_s,
            u"select top 1 uniqueid from eventlog where eventtime >= #5/16/2025 12:00:00# "
            "order by uniqueid"_s,
            u"select count(*) as Qty from eventlog where uniqueid >  0"_s,
            u"select top 100 * from eventlog where uniqueid >  0 order by uniqueid"_s,
            u"select top 100 * from eventlog where uniqueid >  100 order by uniqueid"_s,
            u"select top 100 * from eventlog where uniqueid >  200 order by uniqueid"_s,
            u"select top 100 * from eventlog where uniqueid >  250 order by uniqueid"_s }));
    QCOMPARE(site.evids(), numbers(1, 250));

    // Only whole batches ever reach the database, and never ahead of what was received.
    QCOMPARE(committed.size(), 250);
    for (int n = 1; n <= 250; ++n) {
        QCOMPARE(committed.at(n - 1).section(u':', 0, 0), QString::number(n));
        const int stored = committed.at(n - 1).section(u':', 1, 1).toInt();
        // At message n the observer sees a multiple of BatchSize below n. For n = 150 that is 0 or
        // 100, never 150.
        QVERIFY2(stored % EventLog::BatchSize == 0 && stored < n, qPrintable(committed.at(n - 1)));
    }

    QCOMPARE(progress.displayed, QStringList { u"Synchronizing Operator Information"_s });
    QCOMPARE(progress.messages.value(0),
        u"Synchronizing Event Log Database... \r\nReceived 0 of ? new events."_s);
    QCOMPARE(progress.messages.value(1),
        u"Sychronizing Event Log Database... \r\nReceived 1 of 250 new events."_s);
    QCOMPARE(progress.messages.value(250),
        u"Sychronizing Event Log Database... \r\nReceived 250 of 250 new events."_s);
    // Progress values are percentages of the 250 events, from 0 to 100.
    QCOMPARE(progress.values.value(0), 0);
    QCOMPARE(progress.values.value(99), 40);
    QCOMPARE(progress.values.value(249), 100);
    QVERIFY(progress.closed >= 1);
    QCOMPARE(
        status.calls, QStringList({ u"set Synchronizing Event Log Database"_s, u"restore"_s }));
    QCOMPARE(EventLog::GetLastFailure(), QString());
    // A complete run sets the last sync time to the clock's now.
    QCOMPARE(EventLog::GetLastSyncTime(), kNow);

    // Nothing new: only the count and one empty batch after the last event held.
    site.statements.clear();
    QVERIFY(site.sync());
    QCOMPARE(site.statements,
        QStringList({ u"select * from operators"_s,
            u"select count(*) as Qty from eventlog where uniqueid >  250"_s,
            u"select top 100 * from eventlog where uniqueid >  250 order by uniqueid"_s }));
    QCOMPARE(site.evids().size(), 250);
}

void TestEventLog::testOperatorEndDate_data()
{
    QTest::addColumn<QString>("driverEnd");
    QTest::addColumn<QString>("localEnd");
    QTest::addColumn<QString>("expectedEnd");

    QTest::newRow("no end date keeps the local one")
        << QString() << u"2025-01-31 18:00:00"_s << u"2025-01-31 18:00:00"_s;
    QTest::newRow("end date 0 keeps the local one")
        << u"1899-12-30 00:00:00"_s << u"2025-01-31 18:00:00"_s << u"2025-01-31 18:00:00"_s;
    QTest::newRow("an end date replaces the local one")
        << u"2025-03-01 18:00:00"_s << u"2025-01-31 18:00:00"_s << u"2025-03-01 18:00:00"_s;
    QTest::newRow("new operator with an end date")
        << u"2025-03-01 18:00:00"_s << QString() << u"2025-03-01 18:00:00"_s;
    QTest::newRow("new operator still working") << QString() << QString() << u"none"_s;
}

void TestEventLog::testOperatorEndDate()
{
    QFETCH(QString, driverEnd);
    QFETCH(QString, localEnd);
    QFETCH(QString, expectedEnd);

    SyncSite site;
    // Unique id 3 and number 12. The name holds a quote, which must come through intact; the end
    // date comes from the data row.
    DriverOperator op { 3, 12, u"Ann O'Hara"_s, SiteTime::fromText(u"2024-01-02 09:00:00"),
        SiteTime::fromText(driverEnd) };
    QVERIFY(site.load({}, { op }));
    if (!localEnd.isEmpty()) {
        // A local row with the same ID 3 but an older name and number, which the sync must update.
        QVERIFY(site.db().executeStatement(u"INSERT INTO Operators (ID, ProName, ProID, StartDate, "
                                           "EndDate) VALUES (3, 'Old', 5, NULL, ?)"_s,
            { localEnd }));
    }
    // Operators the driver no longer lists stay.
    QVERIFY(site.db().executeStatement(
        u"INSERT INTO Operators (ID, ProName, ProID) VALUES (99, 'Gone', 8)"_s));
    START_SITE(site);

    QVERIFY(EventLog::SyncOperators(site.connection(), kDriverId, site.db()));
    // Row 3 takes the driver's name, number and start date; row 99 stays as it was.
    QCOMPARE(site.lines(u"SELECT ID || ' ' || ProName || ' ' || ProID || ' ' || "
                        "coalesce(StartDate, 'none') || ' ' || coalesce(EndDate, 'none') AS line "
                        "FROM Operators ORDER BY ID"_s),
        QStringList(
            { u"3 Ann O'Hara 12 2024-01-02 09:00:00 "_s + expectedEnd, u"99 Gone 8 none none"_s }));
}

void TestEventLog::testOperatorListRefused_data()
{
    QTest::addColumn<LocalAnswer>("answer");
    QTest::addColumn<QString>("failure");

    const QString failed = u"Could not synchronize Operators"_s;
    // The fields of a well-formed operators recordset, with the type each is declared with.
    const QString fields = u"uniqueid:4,id:4,name:10,startdate:8,enddate:8"_s;
    // The driver's own reason is named too.
    QTest::newRow("driver error") << LocalAnswer { 2002, u"Command Error"_s, QString() }
                                  << failed + u": Command Error"_s;
    // A row whose uniqueid is no number fails the whole list, and no further reason is appended.
    QTest::newRow("second row without a number")
        << recordsetAnswer(fields, u" 1, 4,Bo,,;x, 5,Cy,,"_s) << failed;
    QTest::newRow("no uniqueid field")
        << recordsetAnswer(u"id:4,name:10,startdate:8,enddate:8"_s, u" 4,Bo,,"_s)
        << failed + u": The Tarvik driver's operators came without the field uniqueid."_s;
    QTest::newRow("no names and dates") << recordsetAnswer(u"uniqueid:4,id:4"_s, u" 1, 4"_s)
                                        << failed
            + u": The Tarvik driver's operators came without the fields name, startdate, "
              "enddate."_s;
}

void TestEventLog::testOperatorListRefused()
{
    QFETCH(LocalAnswer, answer);
    QFETCH(QString, failure);

    SyncSite site;
    QVERIFY(site.load(driverEvents(5)));
    QVERIFY(site.db().executeStatement(
        u"INSERT INTO Operators (ID, ProName, ProID) VALUES (1, 'Al', 3)"_s));
    // Only the operators query is answered with the row's answer; every other statement reaches
    // the driver.
    site.replaceAnswer = [answer](const QString &sql) -> std::optional<LocalAnswer> {
        if (sql.contains(u"operators"_s))
            return answer;
        return std::nullopt;
    };
    START_SITE(site);
    RecordingProgress progress;
    RecordingStatusLine status;

    QVERIFY(!site.sync());
    QCOMPARE(EventLog::GetLastFailure(), failure);
    // All or nothing, and no events asked for.
    QCOMPARE(site.lines(u"SELECT ID || ' ' || ProName || ' ' || ProID AS line FROM Operators"_s),
        QStringList { u"1 Al 3"_s });
    // Only the operators statement was sent before the run stopped.
    QCOMPARE(site.statements.size(), 1);
    // The status line was set and restored, and the progress window closed once.
    QCOMPARE(status.calls.size(), 2);
    QCOMPARE(progress.closed, 1);
}

void TestEventLog::testNoDriverSelected()
{
    SyncSite site;
    QVERIFY(site.load(driverEvents(5)));
    // An empty driver id means no driver is selected: the run fails before sending anything, and
    // it touches neither the status line nor the progress window.
    site.settings().SetFileValue(SettingsKeys::TarvikDriverID, QString());
    START_SITE(site);
    RecordingProgress progress;
    RecordingStatusLine status;

    QVERIFY(!site.sync());
    QCOMPARE(EventLog::GetLastFailure(), u"Tarvik Driver has not been selected."_s);
    QVERIFY(site.statements.isEmpty());
    QVERIFY(status.calls.isEmpty());
    QVERIFY(progress.displayed.isEmpty());
}

void TestEventLog::testDriverError_data()
{
    // failing is a piece of SQL to answer with an error, and kept is what stays stored. A failure
    // before the third batch keeps nothing; a failure at the third batch keeps the first two
    // batches, ids 1 to 200.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("30-day start") << u"select top 1"_s << QStringList();
    QTest::newRow("count") << u"select count"_s << QStringList();
    // The two spaces after '>' match the driver statements, and ' order' makes only the batch
    // query match, not the count.
    QTest::newRow("first batch") << u"uniqueid >  0 order"_s << QStringList();
    QTest::newRow("third batch") << u"uniqueid >  200 order"_s << numbers(1, 200);
}

void TestEventLog::testDriverError()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, kept);

    SyncSite site;
    QVERIFY(site.load(driverEvents(250)));
    site.replaceAnswer = [failing](const QString &sql) -> std::optional<LocalAnswer> {
        if (sql.contains(failing))
            return LocalAnswer { 9001, u"Internal Tarvik Driver Database Error!!!"_s, QString() };
        return std::nullopt;
    };
    START_SITE(site);
    RecordingProgress progress;
    RecordingStatusLine status;
    // Read before the run, to show that a failed run leaves the last sync time alone.
    const QDateTime lastComplete = EventLog::GetLastSyncTime();

    QVERIFY(!site.sync());
    QCOMPARE(EventLog::GetLastFailure(), u"Internal Tarvik Driver Database Error!!!"_s);
    QCOMPARE(site.evids(), kept);
    QCOMPARE(
        status.calls, QStringList({ u"set Synchronizing Event Log Database"_s, u"restore"_s }));
    // The events kept are counted by a statistics run, which closes the window as well.
    QCOMPARE(progress.closed, kept.isEmpty() ? 1 : 2);
    QCOMPARE(EventLog::GetLastSyncTime(), lastComplete);
    // No daily summary is written by a failed run.
    QVERIFY(site.lines(u"SELECT Date AS line FROM DailySummary"_s).isEmpty());
}

void TestEventLog::testUnusableBatch_data()
{
    QTest::addColumn<LocalAnswer>("batch");
    QTest::addColumn<bool>("completes");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("stored");

    // The line for a row whose values are all empty: Evid, ShowID and NetID 0, then the fields
    // decoded from empty data, then two zero dates.
    const QString zero = u"0 0 0 -1 -1 0 [] 0 0 0 -1 0 -1 -1 -1 -1 0 0 0 0 0 0 0 0 "
                         "1899-12-30 00:00:00 1899-12-30 00:00:00"_s;
    const QString fields = u"uniqueid:4,logtime:8,showid:4,machid:4,eventdata:10"_s;
    QTest::newRow("no uniqueid field")
        << recordsetAnswer(u"machid:4,showid:4,logtime:8,eventdata:10"_s, u" 1, 2,,; 1, 3,,"_s)
        << false << u"The Tarvik driver's events came without the field uniqueid."_s
        << QStringList();
    QTest::newRow("no event data")
        << recordsetAnswer(u"uniqueid:4,logtime:8,showid:4,machid:4"_s, u" 7,, 9, 3"_s) << false
        << u"The Tarvik driver's events came without the field eventdata."_s << QStringList();
    QTest::newRow("only uniqueid")
        << recordsetAnswer(u"uniqueid:4"_s, u" 7"_s) << false
        << u"The Tarvik driver's events came without the fields machid, showid, logtime, "
           "eventdata."_s
        << QStringList();
    // Ids must rise within a batch: 3 after 5 fails the batch.
    QTest::newRow("numbers not ascending")
        << recordsetAnswer(fields, u" 5,,,,; 3,,,,"_s) << false
        << u"The Tarvik driver sent event number ' 3' where one above 5 was due."_s
        << QStringList();
    // An id must be above the last one stored, which is 0 before any event is stored.
    QTest::newRow("number at the watermark")
        << recordsetAnswer(fields, u" 0,,,,"_s) << false
        << u"The Tarvik driver sent event number ' 0' where one above 0 was due."_s
        << QStringList();
    QTest::newRow("number that is no number")
        << recordsetAnswer(fields, u" 1,,,,;x,,,,"_s) << false
        << u"The Tarvik driver sent event number 'x' where one above 1 was due."_s << QStringList();
    // 2147483648 is one above the largest signed 32-bit value, so it is refused as an Evid.
    QTest::newRow("number too large for EVID")
        << recordsetAnswer(fields, u" 2147483648,,,,"_s) << false
        << u"The Tarvik driver sent event number ' 2147483648' where one above 0 was due."_s
        << QStringList();
    QTest::newRow("empty values: defaults") << recordsetAnswer(fields, u" 7,,,,"_s) << true
                                            << QString() << QStringList { u"7 "_s + zero.mid(2) };
    QTest::newRow("dates that do not parse")
        << recordsetAnswer(fields, u" 7,13/45/2025 9:00:00, 9, 3,"_s) << true << QString()
        << QStringList { u"7 9 3 "_s + zero.mid(6) };
}

void TestEventLog::testUnusableBatch()
{
    QFETCH(LocalAnswer, batch);
    QFETCH(bool, completes);
    QFETCH(QString, failure);
    QFETCH(QStringList, stored);

    SyncSite site;
    // The first batch is replaced; the driver's empty log ends a run that gets past it.
    site.replaceAnswer = [batch](const QString &sql) -> std::optional<LocalAnswer> {
        if (sql.contains(u"uniqueid >  0 order"_s))
            return batch;
        return std::nullopt;
    };
    START_SITE(site);

    // A batch the run can use lets it go on to the driver's empty log, so the run completes.
    QCOMPARE(site.sync(), completes);
    QCOMPARE(EventLog::GetLastFailure(), failure);
    QCOMPARE(site.lines(kEventLine), stored);
}

void TestEventLog::testConnectionLostIsResumed()
{
    SyncSite site;
    QVERIFY(site.load(driverEvents(250)));
    START_SITE(site);

    // Operators, 30-day start, count and the first batch are answered; the second batch is not.
    FaultOptions faults;
    // The router drops the connection after four answers.
    faults.dropAfter = 4;
    site.router().setFaults(faults);
    QVERIFY(!site.sync());
    QVERIFY(!EventLog::GetLastFailure().isEmpty());
    // A lost connection reports the connection's own error description.
    QCOMPARE(EventLog::GetLastFailure(), site.connection().GetLastErrorDescription());
    QCOMPARE(site.evids(), numbers(1, 100));

    site.router().setFaults(FaultOptions());
    // A new connection replaces the lost one; the stored events stay.
    QVERIFY(site.connect());
    site.statements.clear();
    QVERIFY2(site.sync(), qPrintable(EventLog::GetLastFailure()));
    // Statement 1, after the operators, is the count above 100: with events already held, the run
    // resumes from the last stored id and does not ask for the 30-day start again.
    QCOMPARE(
        site.statements.value(1), u"select count(*) as Qty from eventlog where uniqueid >  100"_s);
    QCOMPARE(site.evids(), numbers(1, 250));
}

void TestEventLog::testFailedBatchLeavesNoPart()
{
    SyncSite site;
    QVERIFY(site.load(driverEvents(250)));
    // The local database refuses event 150, in the middle of the second batch.
    QVERIFY(
        site.db().executeStatement(u"CREATE TRIGGER refuse BEFORE INSERT ON EventLog "
                                   "WHEN NEW.Evid = 150 BEGIN SELECT RAISE(ABORT, 'no'); END"_s));
    START_SITE(site);

    // The batches received so far are stored together: the refused event takes them all along,
    // and the next run asks for them again.
    QVERIFY(!site.sync());
    // The local database's own reason comes along.
    QCOMPARE(EventLog::GetLastFailure(),
        u"Could not store the events in the local event log.\nThe local database reports: no"_s);
    QVERIFY(site.evids().isEmpty());

    QVERIFY(site.db().executeStatement(u"DROP TRIGGER refuse"_s));
    // With the trigger gone, the same run stores every event.
    QVERIFY2(site.sync(), qPrintable(EventLog::GetLastFailure()));
    QCOMPARE(site.evids(), numbers(1, 250));
}

void TestEventLog::testGeneratedSiteMatchesItsTruth()
{
    SyncSite site;
    QVERIFY(site.isReady());
    GeneratorOptions options;
    options.houses = 3;
    options.days = 14;
    options.seed = 11;
    // All of it more than 30 days back, so the first run copies everything.
    options.endDate = kNow.date().addDays(-35);
    EventGenerator generator(options);
    QVERIFY2(generator.writeDatabase(site.driver()), qPrintable(generator.errorString()));
    START_SITE(site);

    QVERIFY2(site.sync(), qPrintable(EventLog::GetLastFailure()));
    // Every generated event is stored exactly once: the row count, the distinct Evid count and the
    // generator's count all agree.
    QCOMPARE(site.lines(u"SELECT count(*) || ' ' || count(DISTINCT Evid) AS line FROM EventLog"_s),
        QStringList { u"%1 %1"_s.arg(generator.counts().events) });

    // Per show day: ShowCount MajorProblem MinorProblem DownTime NonMajorDownTime.
    QMap<QDate, QList<int>> days;
    QStringList problemShows;
    for (const ShowTruth &show : generator.shows()) {
        QList<int> &day = days[show.showDay];
        day.resize(5);
        // Down times of 3600 seconds or more count as 0 in the summary, so a show down for 4000
        // seconds adds nothing.
        const int counted = show.down < 3600 ? show.down : 0;
        ++day[0];
        day[1] += show.expectedClass == 2;
        day[2] += show.expectedClass == 1;
        // Class 2 shows add to DownTime, and every other class, 0 included, adds to
        // NonMajorDownTime.
        day[show.expectedClass == 2 ? 3 : 4] += counted;
        if (show.expectedClass > 0) {
            // Only classes above 0 get a show summary. Critical and UserCodeEntered are written as
            // -1 for true and 0 for false.
            problemShows.append(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(show.showId)
                                    .arg(show.house)
                                    .arg(show.showDay.toString(Qt::ISODate))
                                    .arg(show.expectedClass == 2 ? -1 : 0)
                                    .arg(show.down)
                                    .arg(show.userCode ? -1 : 0)
                                    .arg(show.expectedProblem));
        }
    }
    QStringList expectedDays;
    // QMap iterates in date order, which matches ORDER BY Date.
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        QStringList line { it.key().toString(Qt::ISODate) };
        for (const int value : it.value())
            line.append(QString::number(value));
        expectedDays.append(line.join(u' '));
    }
    // Sorted by show id as a number, which matches ORDER BY ShowID.
    std::sort(problemShows.begin(), problemShows.end(), [](const QString &a, const QString &b) {
        return a.section(u' ', 0, 0).toInt() < b.section(u' ', 0, 0).toInt();
    });

    QCOMPARE(site.lines(u"SELECT substr(Date, 1, 10) || ' ' || ShowCount || ' ' || MajorProblem || "
                        "' ' || MinorProblem || ' ' || DownTime || ' ' || NonMajorDownTime AS line "
                        "FROM DailySummary ORDER BY Date"_s),
        expectedDays);
    QCOMPARE(site.lines(u"SELECT ShowID || ' ' || NetID || ' ' || substr(Date, 1, 10) || ' ' || "
                        "Critical || ' ' || Down || ' ' || UserCodeEntered || ' ' || Problem AS "
                        "line FROM ShowSummary ORDER BY ShowID"_s),
        problemShows);
    QCOMPARE(site.lines(u"SELECT count(*) AS line FROM Operators"_s),
        QStringList { QString::number(generator.operators().size()) });
}

// No widgets are used, so no GUI application is needed; the event loop still runs for the network.
QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
