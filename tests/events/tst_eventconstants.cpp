/*
 * Tests the EventConstants helpers: the event and flag name tables, the two duration formats,
 * EventDetailText's down-time reporting and parameter texts, and the database lookups of code
 * texts and operator names. initTestCase creates a fresh database in a temporary directory, adds
 * the default user codes and seeds operator rows, including a reused number and overlapping
 * periods. init resets the down value that EventDetailText remembers between calls, so each test's
 * sequence starts from zero. testWithoutDatabase closes the database, checks the fallback texts
 * and reopens the same file.
 */
#include "core/database.h"
#include "core/databaseschema.h"
#include "events/eventconstants.h"

#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <limits>
#include <memory>

using namespace EventConstants;

namespace {

// Ends each line that EventDetailText produces for a user code event.
const QString CR = QStringLiteral("\r");

// Builds a local date-time on the whole hour, with minutes and seconds zero.
QDateTime at(int year, int month, int day, int hour = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

} // namespace

class TestEventConstants : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void testEventNames_data();
    void testEventNames();
    void testFlagNames();

    void testFormatDuration_data();
    void testFormatDuration();
    void testFormatDurationWords_data();
    void testFormatDurationWords();

    void testDownTimeSequence_data();
    void testDownTimeSequence();
    void testParameterTexts_data();
    void testParameterTexts();

    void testLookupCodeText_data();
    void testLookupCodeText();
    void testLookupOperatorName_data();
    void testLookupOperatorName();
    void testUserCodeLines_data();
    void testUserCodeLines();
    void testWithoutDatabase();

private:
    bool addOperator(int proId, const QString &name, const QDateTime &start, const QDateTime &end);

    // Holds the database file for the whole run; QTemporaryDir removes the directory when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

bool TestEventConstants::addOperator(
    int proId, const QString &name, const QDateTime &start, const QDateTime &end)
{
    // The query with limit 0 returns no rows, only the operators columns, so addNew can append a
    // row to it.
    const auto rows = OpenQuery(QStringLiteral("select * from operators limit 0"));
    if (!rows || !rows->addNew())
        return false;
    bool ok = rows->setValue(QStringLiteral("ProID"), proId)
        && rows->setValue(QStringLiteral("ProName"), name);
    // An invalid date leaves its column unset, which gives an operator with no start or no end.
    // Any failed step makes the function return false, so initTestCase's QVERIFY stops the run.
    if (start.isValid())
        ok = ok && rows->setValue(QStringLiteral("StartDate"), start);
    if (end.isValid())
        ok = ok && rows->setValue(QStringLiteral("EndDate"), end);
    return ok && rows->update();
}

void TestEventConstants::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(DefaultDatabaseFileName);
    QVERIFY(CreateNewDatabase(file));
    QVERIFY(Database::instance().open(file));
    // The code-text expectations below, such as 204 giving "Film break", come from these default
    // codes.
    QVERIFY(AddDefaultUserCodes());

    QVERIFY(addOperator(7, QStringLiteral("Anna Berg"), {}, {}));
    // A name of only blanks must be reported as an invalid user ID, just like a missing row.
    QVERIFY(addOperator(8, QStringLiteral("   "), {}, {}));
    // Number 5 was given to one operator, then to another who is still there (no EndDate).
    QVERIFY(addOperator(5, QStringLiteral("Old Hand"), at(2025, 1, 1), at(2025, 6, 30)));
    QVERIFY(addOperator(5, QStringLiteral("New Hand"), at(2025, 6, 30), {}));
    // Overlapping periods: the later row wins.
    QVERIFY(addOperator(6, QStringLiteral("Year Long"), at(2025, 1, 1), at(2025, 12, 31)));
    QVERIFY(addOperator(6, QStringLiteral("Summer Relief"), at(2025, 6, 1), at(2025, 9, 1)));
}

void TestEventConstants::init()
{
    ResetLastDownValue();
}

void TestEventConstants::cleanupTestCase()
{
    Database::instance().close();
}

void TestEventConstants::testEventNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("0 is empty") << 0 << QString();
    QTest::newRow("first") << 1 << QStringLiteral("Start - Manual");
    // The misspelling is expected: the row pins the table's text exactly as it stands.
    QTest::newRow("spelt as the units do") << 30 << QStringLiteral("Maintenance Scheduel D");
    QTest::newRow("user code") << 47 << QStringLiteral("User Code");
    QTest::newRow("last") << 54 << QStringLiteral("Clock Set From Host - Forced From Host");
    QTest::newRow("above the table") << 55 << QStringLiteral("Unknown Event 55");
    QTest::newRow("negative") << -1 << QStringLiteral("Unknown Event -1");
    QTest::newRow("largest") << INT_MAX << QStringLiteral("Unknown Event 2147483647");
    QTest::newRow("smallest") << INT_MIN << QStringLiteral("Unknown Event -2147483648");
}

void TestEventConstants::testEventNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(EventName(code), name);
    // For codes inside the table, the definitions entry indexed by the code must carry the same
    // name that EventName returns.
    if (code >= 0 && code <= 54)
        QCOMPARE(EventDefinitions()[code].name, name);
}

void TestEventConstants::testFlagNames()
{
    const auto &names = EventFlagNames();
    // Names are indexed by bit number. An unnamed bit reads "Undefined H" followed by its mask in
    // eight hex digits, so bit 4 gives H00000010 and bit 26 gives H04000000.
    QCOMPARE(names[0], QStringLiteral("In Learn Mode"));
    QCOMPARE(names[3], QStringLiteral("Running"));
    QCOMPARE(names[4], QStringLiteral("Undefined H00000010"));
    QCOMPARE(names[15], QStringLiteral("Undefined H00008000"));
    QCOMPARE(names[16], QStringLiteral("Any Event"));
    QCOMPARE(names[17], QStringLiteral("Undefined H00020000"));
    QCOMPARE(names[26], QStringLiteral("Undefined H04000000"));
    QCOMPARE(names[31], QStringLiteral("Buffer Overflow - Lost Data"));
}

void TestEventConstants::testFormatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");

    // Below an hour the text is mm:ss; from 3600 on it is hh:mm:ss, and the hours are not capped
    // at two digits. For example, 3725 is 1 h 2 min 5 s, which gives 01:02:05. A negative value is
    // shown as a minus sign before its magnitude, so -65 gives -01:05.
    QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("00:59");
    QTest::newRow("307 s") << qint64(307) << QStringLiteral("05:07");
    QTest::newRow("just under an hour") << qint64(3599) << QStringLiteral("59:59");
    QTest::newRow("one hour") << qint64(3600) << QStringLiteral("01:00:00");
    QTest::newRow("3725 s") << qint64(3725) << QStringLiteral("01:02:05");
    QTest::newRow("ten hours") << qint64(36000) << QStringLiteral("10:00:00");
    QTest::newRow("hundred hours") << qint64(360000) << QStringLiteral("100:00:00");
    QTest::newRow("negative") << qint64(-65) << QStringLiteral("-01:05");
    // The smallest qint64 has no positive counterpart, so this row checks that its magnitude
    // 9223372036854775808 still splits correctly: 2562047788015215 h, 30 min and 8 s.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                              << QStringLiteral("-2562047788015215:30:08");
}

void TestEventConstants::testFormatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatDuration(seconds), text);
}

void TestEventConstants::testFormatDurationWords_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");

    // Hours and minutes are singular at 1 and left out when they are 0, as 3600 gives "1 hour, 0
    // seconds". Seconds are always shown and always plural.
    QTest::newRow("3661 s") << qint64(3661) << QStringLiteral("1 hour, 1 minute, 1 seconds");
    QTest::newRow("7320 s") << qint64(7320) << QStringLiteral("2 hours, 2 minutes, 0 seconds");
    QTest::newRow("5 s") << qint64(5) << QStringLiteral("5 seconds");
    QTest::newRow("61 s") << qint64(61) << QStringLiteral("1 minute, 1 seconds");
    QTest::newRow("one hour") << qint64(3600) << QStringLiteral("1 hour, 0 seconds");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 seconds");
}

void TestEventConstants::testFormatDurationWords()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatDurationWords(seconds), text);
}

void TestEventConstants::testDownTimeSequence_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<int>>("downs");
    QTest::addColumn<QStringList>("texts");

    // In this row, the 7 at 0 shows nothing and the 7 at 30 shows 00:30. The 8 at 30 shows
    // nothing, and the 4 at 95 shows 01:05, the difference from 30.
    QTest::newRow("one show") << QList<int> { 1, 7, 7, 8, 4 } << QList<int> { 0, 0, 30, 30, 95 }
                              << QStringList { {}, {}, QStringLiteral("Down time: 00:30"), {},
                                     QStringLiteral("Down time: 01:05") };
    QTest::newRow("each start resets")
        << QList<int> { 2, 7, 4, 3, 7 } << QList<int> { 0, 40, 40, 0, 10 }
        << QStringList { {}, QStringLiteral("Down time: 00:40"), {}, {},
               QStringLiteral("Down time: 00:10") };
    // After 90, a 4 at 30 reports the difference as a negative time, -01:00.
    QTest::newRow("counter going backwards")
        << QList<int> { 1, 7, 10, 4 } << QList<int> { 0, 90, 90, 30 }
        << QStringList { {}, QStringLiteral("Down time: 01:30"), {},
               QStringLiteral("Down time: -01:00") };
    // Events 17 and 35 show their parameters instead of a down time. The last 7 at 90 still
    // reports 01:00, measured from the 30 before them.
    QTest::newRow("parameter texts leave the down time alone")
        << QList<int> { 1, 7, 17, 35, 7 } << QList<int> { 0, 30, 60, 90, 90 }
        << QStringList { {}, QStringLiteral("Down time: 00:30"), QStringLiteral("Id: 3"),
               QStringLiteral("Date/Time: 3/3/3 03:03:03"), QStringLiteral("Down time: 01:00") };
    QTest::newRow("no down time below one second")
        << QList<int> { 7, 7 } << QList<int> { -5, 0 } << QStringList { {}, {} };
    // Codes outside the table still report: 99 at 20 gives 00:20, and -4 at 45 gives 00:25, the
    // difference from 20.
    QTest::newRow("codes outside the table")
        << QList<int> { 1, 99, -4 } << QList<int> { 0, 20, 45 }
        << QStringList { {}, QStringLiteral("Down time: 00:20"),
               QStringLiteral("Down time: 00:25") };
}

void TestEventConstants::testDownTimeSequence()
{
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, downs);
    QFETCH(QStringList, texts);

    for (qsizetype i = 0; i < codes.size(); ++i) {
        // All eight parameters are 3, which explains the "Id: 3" and "3/3/3 03:03:03" texts in the
        // rows above.
        const QString text
            = EventDetailText(codes[i], downs[i], 3, 3, 3, 3, 3, 3, 3, 3, at(2025, 3, 1));
        QVERIFY2(text == texts[i], qPrintable(QStringLiteral("event %1: \"%2\"").arg(i).arg(text)));
    }
}

void TestEventConstants::testParameterTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("down");
    QTest::addColumn<QList<int>>("parameters");
    QTest::addColumn<QString>("text");

    // The expected text shows the order of the parameters: p1 is the month, p2 the day, p0 the
    // year, then p3 to p5 the hour, minute and second. Here that gives 3/7/4 09:05:00, and p6 and
    // p7 do not appear.
    const QList<int> reset { 4, 3, 7, 9, 5, 0, 12, 34 };
    const QString resetText = QStringLiteral("Date/Time: 3/7/4 09:05:00");
    for (const int code : { 33, 34, 35, 36, 37, 38, 53, 54 })
        QTest::addRow("reset or clock set %d", code) << code << 30 << reset << resetText;
    // Code 52 carries the same parameters but yields no date: with down 0 it shows nothing, and
    // with 30 it shows a down time.
    QTest::newRow("clock set at keypad is no date") << 52 << 0 << reset << QString();
    QTest::newRow("clock set at keypad with down time")
        << 52 << 30 << reset << QStringLiteral("Down time: 00:30");
    QTest::newRow("full date") << 36 << 0 << QList<int> { 2026, 12, 31, 23, 59, 59, 0, 0 }
                               << QStringLiteral("Date/Time: 12/31/2026 23:59:59");
    // p0 is the program and p1 the step. Codes 17 to 19 print p0 as an Id, and codes 20 and 21
    // print p0 as a Sync Id, negative values included.
    QTest::newRow("program memory") << 14 << 30 << QList<int> { 12, 3, 0, 0, 0, 0, 0, 0 }
                                    << QStringLiteral("Program: 12 Step: 3");
    for (const int code : { 17, 18, 19 })
        QTest::addRow("received from %d", code)
            << code << 30 << QList<int> { 5, 0, 0, 0, 0, 0, 0, 0 } << QStringLiteral("Id: 5");
    for (const int code : { 20, 21 })
        QTest::addRow("sync %d", code) << code << 30 << QList<int> { -2, 0, 0, 0, 0, 0, 0, 0 }
                                       << QStringLiteral("Sync Id: -2");
}

void TestEventConstants::testParameterTexts()
{
    QFETCH(int, code);
    QFETCH(int, down);
    QFETCH(QList<int>, parameters);
    QFETCH(QString, text);

    const QList<int> &p = parameters;
    QCOMPARE(
        EventDetailText(code, down, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], at(2025, 3, 1)),
        text);
}

void TestEventConstants::testLookupCodeText_data()
{
    QTest::addColumn<int>("codeId");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    // The first argument picks the list: 1 is problems, 3 film and 0 presentation. An unknown
    // number and an unknown list both give "Invalid Code:" followed by the number.
    QTest::newRow("problem") << 1 << 204 << QStringLiteral("Film break");
    QTest::newRow("film code 0") << 3 << 0 << QStringLiteral("N/A");
    QTest::newRow("presentation") << 0 << 101 << QStringLiteral("Show canceled - No tickets sold");
    QTest::newRow("no such code") << 1 << 999 << QStringLiteral("Invalid Code:999");
    QTest::newRow("negative") << 2 << -1 << QStringLiteral("Invalid Code:-1");
    QTest::newRow("no such list") << 9 << 0 << QStringLiteral("Invalid Code:0");
}

void TestEventConstants::testLookupCodeText()
{
    QFETCH(int, codeId);
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(LookupCodeText(codeId, number), text);
}

void TestEventConstants::testLookupOperatorName_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("name");

    const QDateTime any = at(2025, 3, 1);
    QTest::newRow("single row") << 7 << any << QStringLiteral("Anna Berg");
    // A number with no row, or with a blank name, gives "Invalid User ID:" with the number. A
    // number that has rows but none covering the time gives an empty string instead.
    QTest::newRow("no row") << 12 << any << QStringLiteral("Invalid User ID: 12");
    QTest::newRow("blank name") << 8 << any << QStringLiteral("Invalid User ID: 8");
    // Number 5 has two rows: 2025-01-01 to 2025-06-30, then from 2025-06-30 with no end. Exactly
    // 2025-01-01 matches neither, so the start instant itself lies outside a period.
    QTest::newRow("reused, first holder") << 5 << at(2025, 3, 1) << QStringLiteral("Old Hand");
    QTest::newRow("reused, open-ended holder after the start")
        << 5 << at(2025, 8, 1) << QStringLiteral("New Hand");
    QTest::newRow("reused, open-ended holder years later")
        << 5 << at(2031, 1, 1) << QStringLiteral("New Hand");
    QTest::newRow("reused, on the start itself") << 5 << at(2025, 1, 1) << QString();
    QTest::newRow("reused, before anyone") << 5 << at(2024, 12, 31) << QString();
    // On 2025-07-01 both of operator 6's periods cover the time and the row added later is chosen.
    // On 2025-10-01 only the year-long row covers it.
    QTest::newRow("overlap, later row wins")
        << 6 << at(2025, 7, 1) << QStringLiteral("Summer Relief");
    QTest::newRow("overlap, only the first") << 6 << at(2025, 10, 1) << QStringLiteral("Year Long");
}

void TestEventConstants::testLookupOperatorName()
{
    QFETCH(int, number);
    QFETCH(QDateTime, time);
    QFETCH(QString, name);
    QCOMPARE(LookupOperatorName(number, time), name);
}

void TestEventConstants::testUserCodeLines_data()
{
    QTest::addColumn<QList<int>>("parameters");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    // 20:00 on 2025-03-01 falls in Old Hand's period for number 5.
    const QDateTime march = at(2025, 3, 1, 20);
    // The parameters are p0 operator, p1 problem, p2 damage, p3 film, p4 test, p5 equipment and p6
    // presentation, printed in that order. -1 means not entered; problem and damage 0 are also
    // skipped, while film 0 prints "N/A".
    QTest::newRow("only film 0") << QList<int> { -1, -1, -1, 0, -1, -1, -1, 0 } << march
                                 << QStringLiteral("Film: N/A") + CR;
    QTest::newRow("problem and damage 0 are not entered")
        << QList<int> { -1, 0, 0, 0, -1, -1, -1, 0 } << march << QStringLiteral("Film: N/A") + CR;
    QTest::newRow("nothing entered")
        << QList<int> { -1, -1, -1, -1, -1, -1, -1, -1 } << march << QString();
    QTest::newRow("every category in order")
        << QList<int> { 7, 204, 202, 0, 100, 402, 101, 0 } << march
        << QStringLiteral("Operator: Anna Berg") + CR + QStringLiteral("Problem: Film break") + CR
            + QStringLiteral("Damage: Film was broken") + CR + QStringLiteral("Film: N/A") + CR
            + QStringLiteral("Test: Test show") + CR
            + QStringLiteral("Equipment: Replaced xenon bulb") + CR
            + QStringLiteral("Presentation: Show canceled - No tickets sold") + CR;
    QTest::newRow("unknown operator") << QList<int> { 12, -1, -1, -1, -1, -1, -1, -1 } << march
                                      << QStringLiteral("Operator: Invalid User ID: 12") + CR;
    QTest::newRow("blank operator name") << QList<int> { 8, -1, -1, -1, -1, -1, -1, -1 } << march
                                         << QStringLiteral("Operator: Invalid User ID: 8") + CR;
    // Unlike problem and damage, an operator of 0 is still looked up, and it comes out as an
    // invalid ID.
    QTest::newRow("operator 0 is looked up") << QList<int> { 0, -1, -1, -1, -1, -1, -1,
        -1 } << march << QStringLiteral("Operator: Invalid User ID: 0") + CR;
    QTest::newRow("reused operator number by date")
        << QList<int> { 5, 999, -1, -1, -1, -1, -1, -1 } << march
        << QStringLiteral("Operator: Old Hand") + CR + QStringLiteral("Problem: Invalid Code:999")
            + CR;
}

void TestEventConstants::testUserCodeLines()
{
    QFETCH(QList<int>, parameters);
    QFETCH(QDateTime, time);
    QFETCH(QString, text);

    const QList<int> &p = parameters;
    // Sits between down times of a show without disturbing them.
    QCOMPARE(
        EventDetailText(7, 30, 0, 0, 0, 0, 0, 0, 0, 0, time), QStringLiteral("Down time: 00:30"));
    // The user code event is given a down of 45, yet the 8 that follows at 45 reports 00:15,
    // measured from the 7 at 30. The user code event therefore leaves the remembered down value as
    // it was.
    QCOMPARE(EventDetailText(47, 45, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], time), text);
    QCOMPARE(
        EventDetailText(8, 45, 0, 0, 0, 0, 0, 0, 0, 0, time), QStringLiteral("Down time: 00:15"));
}

void TestEventConstants::testWithoutDatabase()
{
    // The file name is kept so the same database can be reopened at the end, leaving the run as
    // initTestCase set it up.
    const QString file = Database::instance().fileName();
    Database::instance().close();

    QCOMPARE(
        LookupOperatorName(7, at(2025, 3, 1)), QStringLiteral("No Operators have been entered"));
    // Without a database, a code lookup gives an empty string rather than "Invalid Code:".
    QCOMPARE(LookupCodeText(3, 0), QString());
    // The code lines that cannot be looked up are left out; the report goes on.
    QCOMPARE(EventDetailText(47, 0, 7, 204, -1, 0, -1, -1, -1, 0, at(2025, 3, 1)),
        QStringLiteral("Operator: No Operators have been entered") + CR);

    QVERIFY(Database::instance().open(file));
}

// Only a core application is created, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestEventConstants)
#include "tst_eventconstants.moc"
