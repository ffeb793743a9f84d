/*
 * Tests the daily statistics routines (ShowDay, AnalyseShow, UpdateShowStatistics and
 * ProblemCodeText) against small event logs written into a fresh database. StatsFixture creates
 * that database and writes EventLog rows, either from short text scripts or from a two-hour show
 * template. It then reads DailySummary and ShowSummary back as space-separated lines, so a whole
 * table can be compared with one QStringList. RecordingProgress makes itself the current Progress
 * while it lives, records what a run reports and can cancel it or call back at each question.
 * Every test builds its own fixture, and most fix the time with a TestClock before running an
 * update.
 */
#include "core/database.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/progress.h"
#include "eventgenerator.h"
#include "events/dailystats.h"
#include "localtimezone.h"
#include "siteeventlog.h"
#include "testclock.h"

#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace DailyStats;

namespace {

// A new program database in a temporary folder with the default user codes.
class StatsFixture
{
public:
    // m_ready is true only when the folder, the new database, the open and the default user codes
    // all succeed; the && chain stops at the first failure, and every test checks isReady() before
    // writing anything.
    StatsFixture()
    {
        // The database file lives in the temporary folder, which QTemporaryDir removes when the
        // fixture is destroyed.
        const QString file = m_dir.filePath(u"Showpulse.mdb"_s);
        m_ready = m_dir.isValid() && CreateNewDatabase(file) && m_db.open(file)
            && AddDefaultUserCodes(m_db);
    }

    bool isReady() const { return m_ready; }
    Database &db() { return m_db; }

    // Evid comes from a per-fixture counter starting at 1, so rows get rising Evid values in the
    // order they are written. NetID defaults to 1 and P2 to 0. Returns false if the insert fails.
    bool addEvent(int showId, int code, const QDateTime &time, int down, int p2 = 0, int netId = 1)
    {
        return m_db.executeStatement(u"INSERT INTO EventLog (Evid, ShowID, NetID, EvCode, Down, "
                                     "P2, EventTime) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
            { ++m_evid, showId, netId, code, down, p2, time });
    }

    // Events of one show on \a date, written "HH:mm:ss code down [p2]; ...".
    bool addScript(int showId, QDate date, const QString &script, int netId = 1)
    {
        // Items are separated by ';' with empty items skipped, and each item is split on single
        // spaces after simplified(). For example "22:03:00 47 0 201" gives code 47, down 0 and p2
        // 201, while a missing fourth field reads as 0. The first bad item returns false, but the
        // items before it stay written.
        for (const QString &item : script.split(u';', Qt::SkipEmptyParts)) {
            const QStringList parts = item.simplified().split(u' ');
            const QTime time = QTime::fromString(parts.value(0), u"HH:mm:ss"_s);
            // An item with fewer than three fields or a time that does not parse as HH:mm:ss is
            // rejected.
            if (parts.size() < 3 || !time.isValid()
                || !addEvent(showId, parts.at(1).toInt(), QDateTime(date, time),
                    parts.at(2).toInt(), parts.value(3).toInt(), netId))
                return false;
        }
        return true;
    }

    // A two-hour show starting at \a start; \a down seconds of a manual stop an hour in.
    bool addShow(int showId, const QDateTime &start, int down = 0, int netId = 1)
    {
        // For a 14:00 start with down 300 this writes 3 at 14:00, 39 at 14:10, 7 at 15:00, 8 at
        // 15:05 carrying 300, and 4 at 16:05 carrying 300. Without down time, only the 3, the 39
        // and the 4 at 16:00 are written. The end is pushed back by the down time.
        bool ok = addEvent(showId, 3, start, 0, 0, netId)
            && addEvent(showId, 39, start.addSecs(600), 0, 0, netId);
        if (down > 0) {
            ok = ok && addEvent(showId, 7, start.addSecs(3600), 0, 0, netId)
                && addEvent(showId, 8, start.addSecs(3600 + down), down, 0, netId);
        }
        return ok && addEvent(showId, 4, start.addSecs(7200 + down), down, 0, netId);
    }

    // Seeds a DailySummary row with the given count and down time and zeros elsewhere, so tests
    // can check whether an existing day is kept or rebuilt.
    bool addDay(QDate date, int showCount, int downTime)
    {
        return m_db.executeStatement(u"INSERT INTO DailySummary (Date, ShowCount, MajorProblem, "
                                     "MinorProblem, DownTime, LastShowID, NonMajorDownTime) "
                                     "VALUES (?, ?, 0, 0, ?, 0, 0)"_s,
            { date, showCount, downTime });
    }

    // "date ShowCount MajorProblem MinorProblem DownTime NonMajorDownTime LastShowID" per day.
    QStringList days()
    {
        // substr(Date, 1, 10) keeps only the date part, so the lines read the same whatever time
        // text the stored date carries.
        return rows(u"SELECT substr(Date, 1, 10) || ' ' || ShowCount || ' ' || MajorProblem || "
                    "' ' || MinorProblem || ' ' || DownTime || ' ' || NonMajorDownTime || ' ' || "
                    "LastShowID AS line FROM DailySummary ORDER BY Date"_s);
    }

    // "ShowID NetID date Critical Down UserCodeEntered Problem" per problem show.
    QStringList summaries()
    {
        // Ordering by ShowID and then UniqueID keeps several rows for one ShowID in the order they
        // were inserted.
        return rows(u"SELECT ShowID || ' ' || NetID || ' ' || substr(Date, 1, 10) || ' ' || "
                    "Critical || ' ' || Down || ' ' || UserCodeEntered || ' ' || Problem AS line "
                    "FROM ShowSummary ORDER BY ShowID, UniqueID"_s);
    }

private:
    // A failed query gives the single line "query failed" instead of an empty list, so a
    // comparison with expected rows fails visibly.
    QStringList rows(const QString &sql)
    {
        QStringList lines;
        const auto result = m_db.openQuery(sql);
        if (!result)
            return { u"query failed"_s };
        for (; !result->eof(); result->moveNext())
            lines.append(result->value(u"line"_s).toString());
        return lines;
    }

    QTemporaryDir m_dir;
    Database m_db;
    bool m_ready = false;
    // Last Evid written; addEvent increments it before use.
    int m_evid = 0;
};

// Records what a statistics run shows and cancels when told to.
class RecordingProgress : public Progress
{
public:
    // Only one current Progress is set at a time; the destructor clears it, so a RecordingProgress
    // in an inner block stops receiving reports when the block ends.
    RecordingProgress() { Progress::setCurrent(this); }
    ~RecordingProgress() override { Progress::setCurrent(nullptr); }

    void Display(const QString &, bool) override { }
    void SetMessage(const QString &message, bool) override { messages.append(message); }
    void SetProgress(int value) override { values.append(value); }
    // Each call counts as one question, and onAsked runs before the answer, so a callback can act
    // in the middle of a run. With cancelAt 11 the first ten answers are false and the eleventh
    // and later are true.
    bool Cancelled() const override
    {
        ++asked;
        if (onAsked)
            onAsked();
        return cancelAt > 0 && asked >= cancelAt;
    }
    void Close() override { ++closes; }

    int cancelAt = 0; // Cancelled() is true from this question on; 0 never
    std::function<void()> onAsked;
    // mutable because Cancelled() is const but must count its calls.
    mutable int asked = 0;
    QStringList messages;
    QList<int> values;
    int closes = 0;
};

// The day most scripted shows are written on.
const QDate kDay(2026, 3, 10);

} // namespace

class TestDailyStats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testShowDay_data();
    void testShowDay();
    void testAnalyseShow_data();
    void testAnalyseShow();
    void testDaySummary();
    void testStartsOnSecondOfJanuary();
    void testRebuildsOnlyTheLastDay();
    void testRepeatedShowIdKeepsItsSummary();
    void testRebuiltShowGetsLaterUserCode();
    void testCancelKeepsSavedRowsAndNextRunRepairs();
    void testRefusals();
    void testDateColumnsOfOtherTools_data();
    void testDateColumnsOfOtherTools();
    void testStoredTimesReadAsSQLiteReadsThem_data();
    void testStoredTimesReadAsSQLiteReadsThem();
    void testShowsAcrossSummerTime();
    void testProblemCodeText_data();
    void testProblemCodeText();
    void testGeneratedSiteMatchesItsTruth();
};

// The show day changes at 06:00: a start before 06:00 belongs to the previous calendar day,
// including across the turn of the year.
void TestDailyStats::testShowDay_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDate>("showDay");
    QTest::newRow("05:59:59") << QDateTime(kDay, QTime(5, 59, 59)) << kDay.addDays(-1);
    QTest::newRow("06:00:00") << QDateTime(kDay, QTime(6, 0)) << kDay;
    QTest::newRow("midnight") << QDateTime(kDay, QTime(0, 0)) << kDay.addDays(-1);
    QTest::newRow("23:59:59") << QDateTime(kDay, QTime(23, 59, 59)) << kDay;
    QTest::newRow("1 January, 01:00")
        << QDateTime(QDate(2026, 1, 1), QTime(1, 0)) << QDate(2025, 12, 31);
}

// Checks that AnalyseShow's StartTime and ShowDate agree with the free function ShowDay for the
// same start.
void TestDailyStats::testShowDay()
{
    QFETCH(QDateTime, start);
    QFETCH(QDate, showDay);
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addShow(12, start));
    const ShowAnalysis a = AnalyseShow(12, f.db());
    QCOMPARE(a.StartTime, start);
    QCOMPARE(a.ShowDate, showDay);
    QCOMPARE(ShowDay(start), showDay);
}

// Each row is a script for show 7 and the expected StartType, Down, ProblemClass, UserCodeEntered
// and Problem. The rows show code 3 as a clock start, 1 as a manual start and 2 as a timed start.
void TestDailyStats::testAnalyseShow_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("startType");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("problemClass");
    QTest::addColumn<bool>("userCode");
    QTest::addColumn<QString>("problem");

    QTest::newRow("down 2 at the end")
        << u"20:00:00 3 0; 20:00:05 44 0; 21:39:58 7 0; 21:40:00 4 2"_s << u"Start - Clock"_s << 2
        << 0 << false << QString();
    QTest::newRow("too short for a real show")
        << u"20:00:00 1 0; 20:10:00 7 0; 20:11:00 8 60; 20:15:00 4 60"_s << u"Start - Manual"_s
        << 60 << 1 << false << QString();
    QTest::newRow("down only in the last two minutes")
        << u"20:00:00 2 0; 20:30:00 39 0; 21:38:00 7 0; 21:39:00 25 60; 21:40:00 4 120"_s
        << u"Start - Timed"_s << 120 << 1 << false << QString();
    // A 200 s start delay is class 1, while the 300 s row below is class 2 with problem "10", the
    // code that opened the delay.
    QTest::newRow("start delay of 200")
        << u"20:00:00 3 0; 20:00:03 10 0; 20:03:23 8 200; 20:30:00 39 200; 22:00:00 4 200"_s
        << u"Start - Clock"_s << 200 << 1 << false << QString();
    QTest::newRow("start delay of 300 is major")
        << u"20:00:00 3 0; 20:00:03 10 0; 20:05:03 8 300; 20:30:00 39 300; 22:00:00 4 300"_s
        << u"Start - Clock"_s << 300 << 2 << false << u"10"_s;
    QTest::newRow("manual stop mid-show")
        << u"20:00:00 3 0; 21:00:00 7 0; 21:05:00 8 300; 22:00:00 4 300"_s << u"Start - Clock"_s
        << 300 << 2 << false << u"7"_s;
    // Code 11 leaves the down time and class as in the previous row, but no problem code is named.
    QTest::newRow("film motion is no stopping code")
        << u"20:00:00 3 0; 21:00:00 11 0; 21:05:00 8 300; 22:00:00 4 300"_s << u"Start - Clock"_s
        << 300 << 2 << false << QString();
    // Code 10 accounts for 60 s and code 16 for the next 600 s (660 - 60), so the larger share
    // picks problem "16".
    QTest::newRow("nearest stop before the bulk of the down time")
        << u"20:00:00 3 0; 20:30:00 10 0; 20:31:00 8 60; 21:00:00 16 60; 21:10:00 8 660; "
           "22:00:00 4 660"_s
        << u"Start - Clock"_s << 660 << 2 << false << u"16"_s;
    QTest::newRow("user code without a problem")
        << u"20:00:00 3 0; 21:00:00 7 0; 21:05:00 8 300; 22:00:00 4 300; 22:03:00 47 0 0"_s
        << u"Start - Clock"_s << 300 << 2 << true << QString();
    QTest::newRow("user code with problem 201")
        << u"20:00:00 3 0; 21:00:00 7 0; 21:05:00 8 300; 22:00:00 4 300; 22:03:00 47 0 201"_s
        << u"Start - Clock"_s << 300 << 2 << true << u"201"_s;
    // Down time of 3600 s is still reported, but the class stays 0.
    QTest::newRow("an hour down is not analysed")
        << u"20:00:00 3 0; 20:30:00 16 0; 21:30:00 8 3600; 23:00:00 4 3600"_s << u"Start - Clock"_s
        << 3600 << 0 << false << QString();
    QTest::newRow("no End of Show") << u"20:00:00 3 0; 20:30:00 39 0; 21:00:00 7 0"_s
                                    << u"Start - Clock"_s << 0 << 0 << false << QString();
    // Without a start event, StartType stays empty and nothing is classified, even though an end
    // with 300 s exists.
    QTest::newRow("no start") << u"20:30:00 39 0; 21:00:00 7 0; 22:00:00 4 300"_s << QString() << 0
                              << 0 << false << QString();
    // A counter that went negative is no down time.
    QTest::newRow("negative down")
        << u"20:00:00 3 0; 22:00:00 4 -50"_s << u"Start - Clock"_s << 0 << 0 << false << QString();
    // The show is the latest start; an "End of Show" and a user code of an earlier start under
    // the same number are not its own.
    QTest::newRow("restarted show")
        << u"19:00:00 1 0; 19:05:00 4 0; 19:06:00 47 0 100; 20:00:00 3 0; 21:00:00 7 0; "
           "21:05:00 8 300; 22:00:00 4 300"_s
        << u"Start - Clock"_s << 300 << 2 << false << u"7"_s;
}

// Show 7 is written on net 4 beside an unrelated show 8 with its own manual stop, so show 8's
// events must not leak into show 7. NetID and ShowDate are only checked when a start was found.
void TestDailyStats::testAnalyseShow()
{
    QFETCH(QString, events);
    QFETCH(QString, startType);
    QFETCH(int, down);
    QFETCH(int, problemClass);
    QFETCH(bool, userCode);
    QFETCH(QString, problem);
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addScript(7, kDay, events, 4));
    QVERIFY(f.addScript(8, kDay, u"20:00:00 3 0; 21:00:00 7 0; 21:05:00 8 300; 22:00:00 4 300"_s));

    const ShowAnalysis a = AnalyseShow(7, f.db());
    QCOMPARE(a.ShowID, 7);
    QCOMPARE(a.StartType, startType);
    QCOMPARE(a.Down, down);
    QCOMPARE(a.ProblemClass, problemClass);
    QCOMPARE(a.UserCodeEntered, userCode);
    QCOMPARE(a.Problem, problem);
    if (!startType.isEmpty()) {
        QCOMPARE(a.NetID, 4);
        QCOMPARE(a.ShowDate, kDay);
    }
}

// Expected day: 5 shows counted, 1 major (show 3), 1 minor (show 2), 300 s major down time, and 62
// s other down time (2 from show 1 plus 60 from show 2). Show 4's 3600 s is not added, and
// LastShowID is 5. Summary rows exist only for the two problem shows.
void TestDailyStats::testDaySummary()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    RecordingProgress progress;
    QVERIFY(f.addScript(1, kDay, u"10:00:00 3 0; 11:39:58 7 0; 11:40:00 4 2"_s)); // class 0
    QVERIFY(f.addScript(2, kDay, u"12:00:00 1 0; 12:14:00 8 60; 12:15:00 4 60"_s, 2)); // 1
    QVERIFY(f.addShow(3, QDateTime(kDay, QTime(14, 0)), 300, 3)); // class 2
    QVERIFY(f.addShow(4, QDateTime(kDay, QTime(17, 0)), 3600)); // not analysed
    QVERIFY(f.addScript(5, kDay, u"20:00:00 3 0; 21:00:00 39 0"_s)); // no end
    QVERIFY(f.addScript(6, kDay, u"22:00:00 39 0; 23:00:00 4 30"_s)); // no start
    // ShowID 0 at 09:00 lies before every show and must change no figure.
    QVERIFY(f.addEvent(0, 3, QDateTime(kDay, QTime(9, 0)), 0)); // outside any show

    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.days(), QStringList { u"2026-03-10 5 1 1 300 62 5"_s });
    QCOMPARE(f.summaries(),
        QStringList({ u"2 2 2026-03-10 0 60 0 0"_s, u"3 3 2026-03-10 -1 300 0 7"_s }));
    // The first message reports five shows to do, Cancelled() is asked five times, and Close() is
    // called once.
    QCOMPARE(progress.messages.value(0), u"Updating Show Statistics\r\n0 complete of 5"_s);
    QCOMPARE(progress.values.value(0), 0);
    QCOMPARE(progress.asked, 5);
    QCOMPARE(progress.closes, 1);
}

// With an empty DailySummary, only show days from 2 January are counted. Shows 1 and 2 fall on 31
// December and 1 January. Show 3 at 00:30 on 2 January also falls on 1 January. Shows 4 and 5
// (01:00 on 3 January) make two shows on 2 January, the last being 5.
void TestDailyStats::testStartsOnSecondOfJanuary()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addShow(1, QDateTime(QDate(2025, 12, 31), QTime(20, 0))));
    QVERIFY(f.addShow(2, QDateTime(QDate(2026, 1, 1), QTime(20, 0))));
    // Show day 1 January, which an empty summary does not cover.
    QVERIFY(f.addShow(3, QDateTime(QDate(2026, 1, 2), QTime(0, 30))));
    QVERIFY(f.addShow(4, QDateTime(QDate(2026, 1, 2), QTime(6, 0))));
    QVERIFY(f.addShow(5, QDateTime(QDate(2026, 1, 3), QTime(1, 0))));

    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.days(), QStringList { u"2026-01-02 2 0 0 0 0 5"_s });
}

// Of the seeded days, 1 March is kept as stored (99 shows, 9 s) and 2 March, the last stored day,
// is rebuilt. 2 March then holds show 3 (400 s, major) and show 4 (02:00 on 3 March), and show 5
// alone falls on 3 March.
void TestDailyStats::testRebuildsOnlyTheLastDay()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addDay(QDate(2026, 3, 1), 99, 9));
    QVERIFY(f.addDay(QDate(2026, 3, 2), 99, 9));
    QVERIFY(f.addShow(1, QDateTime(QDate(2026, 3, 1), QTime(20, 0))));
    // Early in the morning of the first day read, but of the kept day: not counted twice.
    QVERIFY(f.addShow(2, QDateTime(QDate(2026, 3, 2), QTime(3, 0))));
    QVERIFY(f.addShow(3, QDateTime(QDate(2026, 3, 2), QTime(14, 0)), 400));
    QVERIFY(f.addShow(4, QDateTime(QDate(2026, 3, 3), QTime(2, 0))));
    QVERIFY(f.addShow(5, QDateTime(QDate(2026, 3, 3), QTime(14, 0))));

    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    const QStringList expected { u"2026-03-01 99 0 0 9 0 0"_s, u"2026-03-02 2 1 0 400 0 4"_s,
        u"2026-03-03 1 0 0 0 0 5"_s };
    QCOMPARE(f.days(), expected);

    // Nothing new: the same figures again, and no second summary row for show 3.
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.days(), expected);
    QCOMPARE(f.summaries(), QStringList { u"3 1 2026-03-02 -1 400 0 7"_s });
}

// An older ShowSummary row for ShowID 5 stays unchanged and no second row is added, although the
// new show 5 still counts as a major problem in its day.
void TestDailyStats::testRepeatedShowIdKeepsItsSummary()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.db().executeStatement(u"INSERT INTO ShowSummary (ShowID, NetID, Date, Critical, "
                                    "Down, UserCodeEntered, Problem) VALUES (5, 2, ?, 0, 40, -1, "
                                    "100)"_s,
        { QDate(2025, 6, 1) }));
    QVERIFY(f.addShow(5, QDateTime(kDay, QTime(14, 0)), 300));

    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.days(), QStringList { u"2026-03-10 1 1 0 300 0 5"_s });
    QCOMPARE(f.summaries(), QStringList { u"5 2 2025-06-01 0 40 -1 100"_s });
}

// After the first run the row has UserCodeEntered 0 and problem 7. The code 47 event with p2 201
// written later makes the second run update that same row to -1 and 201, while the day totals stay
// the same.
void TestDailyStats::testRebuiltShowGetsLaterUserCode()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addShow(5, QDateTime(kDay, QTime(14, 0)), 300));
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.summaries(), QStringList { u"5 1 2026-03-10 -1 300 0 7"_s });

    // The projectionist's code arrives with the next synchronisation.
    QVERIFY(f.addEvent(5, 47, QDateTime(kDay, QTime(16, 10)), 300, 201));
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.days(), QStringList { u"2026-03-10 1 1 0 300 0 5"_s });
    QCOMPARE(f.summaries(), QStringList { u"5 1 2026-03-10 -1 300 -1 201"_s });
}

// Twenty-four shows: house 1 is numbered 901 up and house 2 is numbered 101 up, starting half an
// hour later. Slot 2 in each house stops for 300 s, which gives two majors and 600 s of down time
// per day.
void TestDailyStats::testCancelKeepsSavedRowsAndNextRunRepairs()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    // Two houses, three days, four shows a day each; the second house's show numbers are the
    // lower ones, so number order is not time order. The 18:00 shows stop for 300 s.
    for (int day = 0; day < 3; ++day) {
        for (int slot = 0; slot < 4; ++slot) {
            const int down = slot == 2 ? 300 : 0;
            const QDateTime start(kDay.addDays(day), QTime(12 + 3 * slot, 0));
            QVERIFY(f.addShow(901 + 4 * day + slot, start, down, 1));
            QVERIFY(f.addShow(101 + 4 * day + slot, start.addSecs(1800), down, 2));
        }
    }

    {
        RecordingProgress progress;
        // The eleventh question cancels, and the run must still close the progress once and keep
        // every reported value within 0 to 100.
        progress.cancelAt = 11;
        QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Cancelled);
        QCOMPARE(progress.closes, 1);
        QCOMPARE(progress.messages.value(0), u"Updating Show Statistics\r\n0 complete of 24"_s);
        for (const int value : std::as_const(progress.values))
            QVERIFY2(value >= 0 && value <= 100, qPrintable(QString::number(value)));
    }
    // The eleven shows counted before the cancel are saved: the first day and three of the next.
    QCOMPARE(
        f.days(), QStringList({ u"2026-03-10 8 2 0 600 0 104"_s, u"2026-03-11 3 0 0 0 0 906"_s }));
    QCOMPARE(f.summaries().size(), 2);

    // A second run completes 11 March with its eight shows (last 108), adds 12 March and writes
    // the missing summary rows without repeating the saved ones.
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(f.days(),
        QStringList({ u"2026-03-10 8 2 0 600 0 104"_s, u"2026-03-11 8 2 0 600 0 108"_s,
            u"2026-03-12 8 2 0 600 0 112"_s }));
    QCOMPARE(f.summaries(),
        QStringList({ u"103 2 2026-03-10 -1 300 0 7"_s, u"107 2 2026-03-11 -1 300 0 7"_s,
            u"111 2 2026-03-12 -1 300 0 7"_s, u"903 1 2026-03-10 -1 300 0 7"_s,
            u"907 1 2026-03-11 -1 300 0 7"_s, u"911 1 2026-03-12 -1 300 0 7"_s }));
}

// Three ways a run fails: a nested run, an unreadable stored date and a database that was never
// opened.
void TestDailyStats::testRefusals()
{
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addShow(1, QDateTime(kDay, QTime(14, 0))));

    // A run started while one is going on (from the events it lets run) is turned away.
    RecordingProgress progress;
    UpdateResult inner = UpdateResult::Completed;
    // The callback starts a second run from inside Cancelled(), while the outer run is still
    // going.
    progress.onAsked = [&] { inner = UpdateShowStatistics(f.db()); };
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(inner, UpdateResult::Failed);
    QCOMPARE(progress.closes, 1);
    // Cleared so the later runs in this test do not start nested runs.
    progress.onAsked = nullptr;

    // A summary date the program cannot read decides nothing: no row is deleted or added.
    QVERIFY(f.db().executeStatement(
        u"INSERT INTO DailySummary (Date, ShowCount) VALUES ('not a date', 1)"_s));
    const QStringList before = f.days();
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Failed);
    QCOMPARE(f.days(), before);
    // Close() is called on the failing run too, making two in all.
    QCOMPARE(progress.closes, 2);

    // No database at all.
    Database closed;
    // On a closed Database the run fails and AnalyseShow returns an empty StartType.
    QCOMPARE(UpdateShowStatistics(closed), UpdateResult::Failed);
    QCOMPARE(AnalyseShow(1, closed).StartType, QString());
}

// Each row names a declared type to use in place of DATETEXT.
void TestDailyStats::testDateColumnsOfOtherTools_data()
{
    QTest::addColumn<QString>("declaration");
    QTest::newRow("DATETIME") << u"DATETIME"_s;
    QTest::newRow("DATE") << u"DATE"_s;
    QTest::newRow("TIMESTAMP") << u"TIMESTAMP"_s;
}

// A database whose tables another SQLite tool made, declaring the date columns its own way.
void TestDailyStats::testDateColumnsOfOtherTools()
{
    // Each table is rebuilt with its DATETEXT columns declared as the given type and its other
    // columns keeping their types. UniqueID is excluded from the column list and declared again
    // first as an autoincrement key.
    QFETCH(QString, declaration);
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    for (const QString &table : { u"EventLog"_s, u"DailySummary"_s, u"ShowSummary"_s }) {
        const auto columns = f.db().openQuery(
            u"SELECT name, type FROM pragma_table_info(?) WHERE name <> 'UniqueID'"_s, { table });
        QVERIFY(columns);
        QStringList definitions { u"UniqueID INTEGER PRIMARY KEY AUTOINCREMENT"_s };
        for (; !columns->eof(); columns->moveNext()) {
            const QString type = columns->value(u"type"_s).toString();
            definitions.append(columns->value(u"name"_s).toString() + u' '
                + (type == u"DATETEXT"_s ? declaration : type));
        }
        QVERIFY(f.db().executeStatement(u"DROP TABLE "_s + table));
        QVERIFY(f.db().executeStatement(
            u"CREATE TABLE "_s + table + u" ("_s + definitions.join(u", "_s) + u')'));
    }
    RecordingProgress progress;

    // Two runs on consecutive days; the second must read back the dates the first one wrote
    // through those columns and add only 11 March.
    QVERIFY(f.addShow(1, QDateTime(kDay, QTime(14, 0)), 300));
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    // The next run starts from the dates the first one stored.
    QVERIFY(f.addShow(2, QDateTime(kDay.addDays(1), QTime(14, 0)), 300));
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(
        f.days(), QStringList({ u"2026-03-10 1 1 0 300 0 1"_s, u"2026-03-11 1 1 0 300 0 2"_s }));
    QCOMPARE(f.summaries(),
        QStringList({ u"1 1 2026-03-10 -1 300 0 7"_s, u"2 1 2026-03-11 -1 300 0 7"_s }));
}

// Shows are timed by the site's clock: one that starts in the hour spring skips is counted on its
// day, and one that runs through the hour autumn repeats is as long as its clock says.
void TestDailyStats::testStoredTimesReadAsSQLiteReadsThem_data()
{
    // Each row gives the day the show is written on, the raw value stored as the end time, and the
    // expected class.
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QVariant>("endTime");
    QTest::addColumn<int>("problemClass");

    // A show started at 20:00 with 300 s down time from 20:10 on: a major problem when its end
    // reads as a time well after that, a minor one when it reads as one before the start or none.
    const QDate march10(2026, 3, 10);
    QTest::newRow("own date text") << march10 << QVariant(u"2026-03-10 21:40:00"_s) << 2;
    QTest::newRow("T between date and time") << march10 << QVariant(u"2026-03-10T21:40:00"_s) << 2;
    QTest::newRow("milliseconds") << march10 << QVariant(u"2026-03-10 21:40:00.000"_s) << 2;
    QTest::newRow("no seconds") << march10 << QVariant(u"2026-03-10 21:40"_s) << 2;
    QTest::newRow("blank after") << march10 << QVariant(u"2026-03-10 21:40:00 "_s) << 2;
    QTest::newRow("UTC") << march10 << QVariant(u"2026-03-10 21:40:00Z"_s) << 2;
    // Two hours ahead of UTC: 19:40 in SQLite's reading, before the start.
    QTest::newRow("zone offset") << march10 << QVariant(u"2026-03-10 21:40:00+02:00"_s) << 1;
    // Stored as a REAL and not as text; the test body checks it against SQLite's julianday for
    // 21:40.
    QTest::newRow("Julian day number") << march10 << QVariant(2461110.402777778) << 2;
    QTest::newRow("hour 24") << march10 << QVariant(u"2026-03-10 24:00:00"_s) << 2;
    // SQLite runs days past the end of a month into the next one: 31 February is 3 March.
    QTest::newRow("31 February") << QDate(2026, 3, 3) << QVariant(u"2026-02-31 21:40:00"_s) << 2;
    // The rows from here on hold end times that SQLite cannot read, so they are classed as if no
    // end were found.
    QTest::newRow("day 32") << march10 << QVariant(u"2026-03-32 21:40:00"_s) << 1;
    QTest::newRow("minute 60") << march10 << QVariant(u"2026-03-10 21:60:00"_s) << 1;
    QTest::newRow("year 0") << march10 << QVariant(u"0000-03-10 21:40:00"_s) << 1;
    QTest::newRow("not a time") << march10 << QVariant(u"soon"_s) << 1;
    QTest::newRow("none") << march10 << QVariant() << 1;
}

// Lengths come from the stored times as SQLite reads them, whatever wrote them.
void TestDailyStats::testStoredTimesReadAsSQLiteReadsThem()
{
    QFETCH(QDate, day);
    QFETCH(QVariant, endTime);
    QFETCH(int, problemClass);
    StatsFixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.addScript(7, day, u"20:00:00 1 0; 20:10:00 7 0; 20:15:00 8 300; 21:40:00 4 300"_s));
    QVERIFY(f.db().executeStatement(
        u"UPDATE EventLog SET EventTime = ? WHERE ShowID = 7 AND EvCode = 4"_s, { endTime }));
    // The Julian day number is SQLite's own for 21:40.
    const auto check = f.db().openQuery(
        u"SELECT julianday('2026-03-10 21:40:00') - ? AS difference"_s, { 2461110.402777778 });
    QVERIFY(check && qAbs(check->value(u"difference"_s).toDouble()) < 1e-8);

    QCOMPARE(AnalyseShow(7, f.db()).ProblemClass, problemClass);
    // A run reads the times as one show does.
    TestClock clock(QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    const QString date = day.toString(Qt::ISODate);
    QCOMPARE(f.summaries(),
        QStringList { problemClass == 2 ? u"7 1 %1 -1 300 0 7"_s.arg(date)
                                        : u"7 1 %1 0 300 0 0"_s.arg(date) });
}

void TestDailyStats::testShowsAcrossSummerTime()
{
    // Sets the local zone to Europe/Berlin and checks its summer offset of 2 hours before any show
    // is written.
    LocalTimeZone zone("Europe/Berlin");
    QCOMPARE(LocalTimeZone::offsetHours(QDate(2026, 7, 1), QTime(12, 0)), 2);
    TestClock clock(DateText::wallClock(QDate(2026, 11, 1), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    RecordingProgress progress;
    const QDate spring(2026, 3, 29);
    const QDate autumn(2026, 10, 25);
    QVERIFY(f.addShow(1, DateText::wallClock(spring, QTime(2, 30)), 300));
    // The 02:40 event is followed by one at 02:10, as a clock does when it repeats the autumn
    // hour. The show still runs from 01:00 to 03:00 with 300 s down time.
    QVERIFY(f.addScript(2, autumn,
        u"01:00:00 3 0; 01:30:00 7 0; 01:35:00 8 300; 02:40:00 39 300; 02:10:00 39 300; "
        "03:00:00 4 300"_s));

    const ShowAnalysis a = AnalyseShow(1, f.db());
    QCOMPARE(a.StartTime, DateText::wallClock(spring, QTime(2, 30)));
    // 02:30 on 29 March does not exist on the wall clock; the show still lands on 28 March because
    // it starts before 06:00.
    QCOMPARE(a.ShowDate, spring.addDays(-1));
    QCOMPARE(a.ProblemClass, 2);

    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);
    QCOMPARE(
        f.days(), QStringList({ u"2026-03-28 1 1 0 300 0 1"_s, u"2026-10-24 1 1 0 300 0 2"_s }));
}

// Code 201 must give the problem-list text. Codes 0, negative and unknown all give an empty
// string.
void TestDailyStats::testProblemCodeText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("problem list, not the presentation list") << 201 << u"Extra cue(s) on film"_s;
    QTest::newRow("401") << 401 << u"Xenon failure"_s;
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("negative") << -401 << QString();
    QTest::newRow("no such code") << 999 << QString();
}

void TestDailyStats::testProblemCodeText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    StatsFixture f;
    QVERIFY(f.isReady());
    QCOMPARE(ProblemCodeText(code, f.db()), text);
}

// A generated site of 4 houses over 28 days ending 31 March is loaded into the database, and the
// stored figures must match the generator's own record of each show.
void TestDailyStats::testGeneratedSiteMatchesItsTruth()
{
    TestClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    StatsFixture f;
    QVERIFY(f.isReady());
    GeneratorOptions options;
    options.houses = 4;
    options.days = 28;
    options.seed = 7;
    options.endDate = QDate(2026, 3, 31);
    EventGenerator generator(options);
    QString error;
    QVERIFY2(LoadSiteEventLog(generator, f.db(), &error), qPrintable(error));

    QCOMPARE(UpdateShowStatistics(f.db()), UpdateResult::Completed);

    QMap<QDate, QList<int>> expectedDays;
    QStringList expectedSummaries;
    QList<ShowTruth> shows = generator.shows();
    // Sorting by showId matches the ShowSummary ordering by ShowID.
    std::sort(shows.begin(), shows.end(),
        [](const ShowTruth &a, const ShowTruth &b) { return a.showId < b.showId; });
    for (const ShowTruth &show : std::as_const(shows)) {
        // Per day the list holds: show count, majors, minors, down time of counted majors, and
        // down time of other counted shows. These are the same five figures that days() prints
        // after the date.
        QList<int> &day = expectedDays[show.showDay];
        day.resize(5);
        // A show with down time at or above UnanalysedDownTime still counts as a show but adds no
        // down time.
        const bool counted = show.down < UnanalysedDownTime;
        ++day[0];
        day[1] += show.expectedClass == 2;
        day[2] += show.expectedClass == 1;
        day[3] += show.expectedClass == 2 && counted ? show.down : 0;
        day[4] += show.expectedClass != 2 && counted ? show.down : 0;
        if (show.expectedClass > 0) {
            expectedSummaries.append(QStringList { QString::number(show.showId),
                QString::number(show.house), show.showDay.toString(Qt::ISODate),
                show.expectedClass == 2 ? u"-1"_s : u"0"_s, QString::number(show.down),
                show.userCode ? u"-1"_s : u"0"_s, QString::number(show.expectedProblem) }
                                         .join(u' '));
        }
    }
    QStringList expectedDayLines;
    // QMap iterates its dates in ascending order, matching days() ordering by Date.
    for (auto it = expectedDays.cbegin(); it != expectedDays.cend(); ++it) {
        QStringList line { it.key().toString(Qt::ISODate) };
        for (const int value : it.value())
            line.append(QString::number(value));
        expectedDayLines.append(line.join(u' '));
    }
    // LastShowID depends on the order shows were counted in; it is left out here.
    QStringList dayLines = f.days();
    for (QString &line : dayLines)
        line = line.section(u' ', 0, 5);
    QCOMPARE(dayLines, expectedDayLines);
    QCOMPARE(f.summaries(), expectedSummaries);
}

// Runs the slots without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDailyStats)
#include "tst_dailystats.moc"
