/*
 * Checks the replaceable Clock and the DateText conversions between QDateTime and a fixed
 * year-month-day hour:minute:second text. A TestClock object overrides what Clock returns while it
 * lives, and the system clock is back once it is destroyed. Data-driven rows check toText and
 * fromText in both directions, the byte writer writeText into a buffer of TextCapacity characters,
 * refusal of text that is no date, and, with a LocalTimeZone object in scope, that readings inside
 * an hour a summer-time change skips or repeats survive a round trip unchanged.
 */
#include "core/clock.h"
#include "core/datetext.h"
#include "core/valuetext.h"
#include "localtimezone.h"
#include "testclock.h"

#include <QTest>

class TestClockAndDates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testClockIsReplaceable();
    void testDateTextRoundTrip_data();
    void testDateTextRoundTrip();
    void testDateTextWrittenAsBytes_data();
    void testDateTextWrittenAsBytes();
    void testUnreadableDateText();
    void testWallClockAcrossSummerTime_data();
    void testWallClockAcrossSummerTime();
};

void TestClockAndDates::testClockIsReplaceable()
{
    const QDateTime fixed(QDate(2026, 2, 28), QTime(23, 59, 59));
    {
        TestClock clock(fixed);
        QCOMPARE(Clock::currentDateTime(), fixed);
        // One second after the last second of the day moves the date to the next day, showing that
        // Clock::currentDate follows the test clock and not the system date.
        clock.advanceSeconds(1);
        QCOMPARE(Clock::currentDate(), QDate(2026, 3, 1));
    }
    // Back on the system clock once the test clock is gone.
    QVERIFY(qAbs(Clock::currentDateTime().secsTo(QDateTime::currentDateTime())) < 5);
}

void TestClockAndDates::testDateTextRoundTrip_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero date") << DateText::zeroDate() << QStringLiteral("1899-12-30 00:00:00");
    QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 29), QTime(6, 0, 0))
                              << QStringLiteral("2028-02-29 06:00:00");
    QTest::newRow("last second of a year") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))
                                           << QStringLiteral("2026-12-31 23:59:59");
}

void TestClockAndDates::testDateTextRoundTrip()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QCOMPARE(DateText::toText(value), text);
    QCOMPARE(DateText::fromText(text), value);
}

// The 8-bit form that goes straight into the database is toText(), also beyond four-digit years.
void TestClockAndDates::testDateTextWrittenAsBytes_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero date") << QDate(1899, 12, 30) << QTime(0, 0)
                               << QByteArray("1899-12-30 00:00:00");
    QTest::newRow("first year") << QDate(1, 1, 1) << QTime(0, 0, 1)
                                << QByteArray("0001-01-01 00:00:01");
    QTest::newRow("last four-digit second")
        << QDate(9999, 12, 31) << QTime(23, 59, 59) << QByteArray("9999-12-31 23:59:59");
    QTest::newRow("five-digit year")
        << QDate(12345, 6, 7) << QTime(8, 9, 10) << QByteArray("12345-06-07 08:09:10");
    QTest::newRow("year before Christ")
        << QDate(-44, 3, 15) << QTime(12, 0) << QByteArray("-044-03-15 12:00:00");
    QTest::newRow("invalid date") << QDate(2026, 2, 30) << QTime(0, 0) << QByteArray();
    QTest::newRow("invalid time") << QDate(2026, 2, 3) << QTime(24, 0) << QByteArray();
}

void TestClockAndDates::testDateTextWrittenAsBytes()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QByteArray, text);
    char written[DateText::TextCapacity];
    // The five-digit-year row writes 20 characters, so TextCapacity holds at least that many; for
    // an invalid date or time the rows expect no characters at all.
    const int length = DateText::writeText(date, time, written);
    QCOMPARE(QByteArray(written, length), text);
    // Only valid pairs also go through wallClock and toText, checking that the byte writer and the
    // QString writer agree.
    if (date.isValid() && time.isValid())
        QCOMPARE(DateText::toText(DateText::wallClock(date, time)), QString::fromLatin1(text));
}

void TestClockAndDates::testUnreadableDateText()
{
    QVERIFY(!DateText::fromText(QString()).isValid());
    QVERIFY(!DateText::fromText(QStringLiteral("12/11/2026")).isValid());
    // Month 13 fits the layout but is no date, so reading checks ranges as well as the pattern.
    QVERIFY(!DateText::fromText(QStringLiteral("2026-13-01 00:00:00")).isValid());
}

void TestClockAndDates::testWallClockAcrossSummerTime_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hourLater");

    // The site's clock skips 02:00 to 03:00 in spring and shows 02:00 to 03:00 twice in autumn.
    QTest::newRow("hour that spring skips")
        << QDate(2026, 3, 29) << QTime(2, 30) << QStringLiteral("2026-03-29 02:30:00")
        << QStringLiteral("2026-03-29 03:30:00");
    QTest::newRow("before the skipped hour")
        << QDate(2026, 3, 29) << QTime(1, 30) << QStringLiteral("2026-03-29 01:30:00")
        << QStringLiteral("2026-03-29 02:30:00");
    QTest::newRow("hour that autumn repeats")
        << QDate(2026, 10, 25) << QTime(2, 30) << QStringLiteral("2026-10-25 02:30:00")
        << QStringLiteral("2026-10-25 03:30:00");
}

// Clock readings are kept as read, whatever the zone the machine runs in.
void TestClockAndDates::testWallClockAcrossSummerTime()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QFETCH(QString, hourLater);
    LocalTimeZone zone("Europe/Berlin");
    // Confirms the zone is in effect, a summer offset of two hours, before any reading depends on
    // it.
    QCOMPARE(LocalTimeZone::offsetHours(QDate(2026, 7, 1), QTime(12, 0)), 2);

    // wallClock must give a valid value even for a time inside the hour the zone skips.
    const QDateTime reading = DateText::wallClock(date, time);
    QVERIFY(reading.isValid());
    QCOMPARE(DateText::toText(reading), text);
    const QDateTime read = DateText::fromText(text);
    QVERIFY(read.isValid());
    QCOMPARE(read.date(), date);
    QCOMPARE(read.time(), time);
    QCOMPARE(read, reading);
    // An hour added to a 02:30 reading in the skipped hour is expected to give 03:30, not 04:30,
    // and the same in the repeated hour, so the arithmetic ignores the zone's jumps.
    QCOMPARE(DateText::toText(read.addSecs(3600)), hourLater);
    // The driver's month/day/year form reads the same.
    QCOMPARE(ValueText::dateTimeValue(ValueText::dateText(reading)), reading);
}

QTEST_APPLESS_MAIN(TestClockAndDates)
#include "tst_clock.moc"
