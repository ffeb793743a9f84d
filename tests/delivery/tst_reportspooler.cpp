/*
 * Tests ReportSpooler: the retry delay after a failure, how failures are recorded and when an
 * entry is switched off, which entries are due or stuck, Send Now and re-enabling, report file
 * names, and the rows of the spooler list. Helper functions insert ReportSpooler rows directly
 * with SQL and collect the ids that DueEntries returns. Each test that uses the database first
 * builds a ReportFixture and checks isReady. TestClock fixes the current time, so retry times can
 * be traced to the second.
 */
#include "delivery/reportspooler.h"

#include "core/database.h"
#include "core/datetext.h"
#include "delivery/addressbook.h"
#include "reportfixture.h"
#include "testclock.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a wall-clock date-time through DateText. Hour and minute default to midnight.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateText::wallClock(QDate(year, month, day), QTime(hour, minute));
}

// Inserts a row of report type 1, named Daily Summary Report, for the given EMailAddressRef and
// returns its UniqueID, or 0 if the insert fails. The largest UniqueID is the new row's id because
// the tests insert rows one at a time.
qint64 addEntry(qint64 target, const QDateTime &date, const QDateTime &next, int disable = 0,
    const QString &status = u"Pending"_s, int attempts = 0)
{
    if (!ExecuteStatement(u"insert into ReportSpooler (Date, EMailAddressRef, ReportType, "
                          "ReportName, Status, Disable, AttemptsMade, NextSendTime) "
                          "values (?, ?, 1, 'Daily Summary Report', ?, ?, ?, ?)"_s,
            { date, target, status, disable, attempts, next }))
        return 0;
    return OpenQuery(u"select max(UniqueID) as Qty from ReportSpooler"_s)
        ->value(u"Qty"_s)
        .toLongLong();
}

// Returns the ids in the order DueEntries gives them, or an empty list when DueEntries gives no
// result.
QList<qint64> dueIds(const QDateTime &now)
{
    QList<qint64> ids;
    const auto due = ReportSpooler::DueEntries(now);
    if (due) {
        for (const ReportSpooler::Entry &entry : *due)
            ids.append(entry.id);
    }
    return ids;
}

} // namespace

class TestReportSpooler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testRetryTime_data();
    void testRetryTime();
    void testTwentyFailures();
    void testStatusCutTo255();
    void testDueEntries();
    void testStuckEntries_data();
    void testStuckEntries();
    void testSendNowAndEnable();
    void testReportFileName_data();
    void testReportFileName();
    void testSpoolerList();
};

void TestReportSpooler::initTestCase()
{
    // Fixes the default locale so the English day and month names and the AM/PM dates expected in
    // testSpoolerList do not depend on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The delay doubles with each failure: n earlier attempts give 2^n minutes, so 10 gives 1024. From
// 11 on it is held at 1440 (one day), since 2^11 = 2048 would exceed it. A huge count stays at a
// day, and a negative count gives the first delay, 1 minute.
void TestReportSpooler::testRetryTime_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("minutes");
    QTest::newRow("first failure") << 0 << 1;
    QTest::newRow("second") << 1 << 2;
    QTest::newRow("third") << 2 << 4;
    QTest::newRow("eleventh") << 10 << 1024;
    QTest::newRow("twelfth: a day") << 11 << 1440;
    QTest::newRow("twentieth") << 19 << 1440;
    QTest::newRow("a count far beyond") << 4000 << 1440;
    QTest::newRow("a negative count") << -3 << 1;
}

void TestReportSpooler::testRetryTime()
{
    QFETCH(int, attempts);
    QFETCH(int, minutes);
    const QDateTime now = at(2005, 9, 29, 4);
    QCOMPARE(ReportSpooler::RetryTime(now, attempts), now.addSecs(minutes * 60));
}

// Attempts about 0, 1, 3, 7, 15 ... minutes after spooling, switched off after the twentieth.
void TestReportSpooler::testTwentyFailures()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDateTime spooled = at(2005, 9, 29, 4);
    TestClock clock(spooled);
    // NextSendTime equals the spooling time, so the entry is due at once.
    const qint64 id = addEntry(5, spooled, spooled);
    QList<qint64> startedAfter;
    for (int failure = 1; failure <= 20; ++failure) {
        // Each attempt starts one second after the entry became due. For example, the first
        // failure at 1 s sets the next time to 61 s and the second attempt starts at 62 s, or
        // minute 1. The extra seconds add up to 20 at most, so whole minutes are unaffected.
        clock.advanceSeconds(1);
        QCOMPARE(dueIds(clock.currentDateTime()), QList<qint64> { id });
        startedAfter.append(spooled.secsTo(clock.currentDateTime()) / 60);
        const auto entry = ReportSpooler::ReadEntry(id);
        QVERIFY(entry);
        ReportSpooler::Failure stored;
        QVERIFY(ReportSpooler::RecordFailure(
            *entry, u"Error: Could not connect"_s, clock.currentDateTime(), &stored));
        QCOMPARE(stored.attemptsMade, failure);
        // Only the twentieth failure switches the entry off.
        QCOMPARE(stored.disabled, failure == 20);
        // Not due again until the delay is over.
        QVERIFY(dueIds(stored.nextSendTime.addSecs(-1)).isEmpty());
        clock.set(stored.nextSendTime);
    }
    // The starts are 2^k - 1 minutes: 0, then 0 + 1, 1 + 2, 3 + 4, 7 + 8 and 15 + 16.
    QCOMPARE(startedAfter.mid(0, 6), (QList<qint64> { 0, 1, 3, 7, 15, 31 }));
    // Indexes 12 to 19 are attempts 13 to 20. Each follows a failure recorded with 11 or more
    // earlier attempts, so the gap is one day.
    for (int i = 12; i < 20; ++i)
        QCOMPARE(startedAfter[i] - startedAfter[i - 1], 1440);
    const auto entry = ReportSpooler::ReadEntry(id);
    QVERIFY(entry);
    QVERIFY(entry->disabled);
    QCOMPARE(entry->attemptsMade, 20);
    // The last error is kept, followed by CRLF and the maximum-attempts line.
    QCOMPARE(entry->status,
        u"Error: Could not connect\r\nMaximum number of attempts reached. Report Disabled"_s);
    // A switched-off entry is never due again, even days after its NextSendTime.
    clock.advanceSeconds(3 * 86400);
    QVERIFY(dueIds(clock.currentDateTime()).isEmpty());
}

void TestReportSpooler::testStatusCutTo255()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDateTime now = at(2005, 9, 29, 4);
    // The text is 260 characters. The last ten are distinct digits, so the cut at 255 is visible.
    const QString text = QString(250, u'x') + u"0123456789"_s;
    ReportSpooler::Failure stored;
    const qint64 first = addEntry(5, now, now);
    QVERIFY(ReportSpooler::RecordFailure(*ReportSpooler::ReadEntry(first), text, now, &stored));
    QCOMPARE(stored.status, text.left(255));
    QCOMPARE(ReportSpooler::ReadEntry(first)->status, text.left(255));

    // The last attempt's text is cut before the line that says the entry was switched off.
    const qint64 id = addEntry(5, now, now, 0, u"Pending"_s, 19);
    QVERIFY(ReportSpooler::RecordFailure(*ReportSpooler::ReadEntry(id), text, now, &stored));
    const QString marker = u"\r\n"_s + ReportSpooler::MaxAttemptsText;
    // The error text is shortened by the marker's length before the marker is added, so the whole
    // status is still 255 characters.
    QCOMPARE(stored.status, text.left(255 - marker.size()) + marker);
    QCOMPARE(ReportSpooler::ReadEntry(id)->status, stored.status);
    QVERIFY(ReportSpooler::ReadEntry(id)->disabled);

    // A count written by hand far beyond the limit does not run over.
    const qint64 far = addEntry(5, now, now, 0, u"Pending"_s, 2147483647);
    QVERIFY(
        ReportSpooler::RecordFailure(*ReportSpooler::ReadEntry(far), u"failed"_s, now, &stored));
    QVERIFY(stored.disabled);
    // A positive count shows the increment did not wrap past the int range.
    QVERIFY(stored.attemptsMade > 0);
    QVERIFY(ReportSpooler::ReadEntry(far)->disabled);

    // An entry the user switched off while it was being tried stays off.
    const qint64 other = addEntry(5, now, now);
    // The entry is read before the user switches it off. RecordFailure then works on a copy whose
    // disabled flag is false, yet the stored row keeps the user's setting.
    const auto entry = ReportSpooler::ReadEntry(other);
    QVERIFY(ReportSpooler::SetReportDisabled(other, true));
    QVERIFY(ReportSpooler::RecordFailure(*entry, u"failed"_s, now, &stored));
    QVERIFY(!stored.disabled);
    QVERIFY(ReportSpooler::ReadEntry(other)->disabled);
}

void TestReportSpooler::testStuckEntries_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stuck");

    // The words in each case are steps, applied in order by testStuckEntries.
    QTest::newRow("pending") << u"pending"_s << false;
    QTest::newRow("failed, waiting for the next attempt") << u"failed"_s << false;
    QTest::newRow("switched off by the user") << u"user"_s << false;
    QTest::newRow("switched off by the user after a failure") << u"failed user"_s << false;
    QTest::newRow("after the 20th attempt") << u"twenty"_s << true;
    QTest::newRow("no attempt can deliver it") << u"never"_s << true;
    QTest::newRow("stuck, then Send Now") << u"never sendnow"_s << false;
    QTest::newRow("spooled switched off: unknown report type") << u"spooled"_s << true;
}

// Only what the program switched off waits for someone to act; what the user switched off does
// not.
void TestReportSpooler::testStuckEntries()
{
    QFETCH(QString, how);
    QFETCH(bool, stuck);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDateTime now = at(2005, 9, 29, 4);
    TestClock clock(now);
    qint64 id = 0;
    // Spools a schedule of report type 9 that was due yesterday. The fresh fixture holds no other
    // spooler row, so the spooled entry gets id 1.
    if (how == u"spooled"_s) {
        QVERIFY(ExecuteStatement(u"insert into Schedules (Name, ReportType, NextSendDate, "
                                 "SaveToHD, SendToPrinter, Disable) values ('Yearly', 9, ?, -1, "
                                 "0, 0)"_s,
            { now.addDays(-1) }));
        QVERIFY(Schedules::SpoolSchedule(1, QDateTime()));
        id = 1;
    } else {
        // A "twenty" case starts at 19 attempts, so one more failure reaches the limit.
        id = addEntry(5, now, now, 0, u"Pending"_s, how.startsWith(u"twenty"_s) ? 19 : 0);
    }
    // No Failure result is needed here, so nullptr is passed. Retry::Later keeps the entry
    // retrying until the limit, while Retry::Never marks it as one that no attempt can deliver.
    const auto fail = [&](ReportSpooler::Retry retry) {
        QVERIFY(ReportSpooler::RecordFailure(
            *ReportSpooler::ReadEntry(id), u"Refused"_s, now, nullptr, retry));
    };
    for (const QString &step : how.split(u' ')) {
        if (step == u"failed"_s || step == u"twenty"_s)
            fail(ReportSpooler::Retry::Later);
        else if (step == u"never"_s)
            fail(ReportSpooler::Retry::Never);
        else if (step == u"user"_s)
            QVERIFY(ReportSpooler::SetReportDisabled(id, true));
        else if (step == u"sendnow"_s)
            QVERIFY(ReportSpooler::SendNow(id));
    }
    const auto entry = ReportSpooler::ReadEntry(id);
    QVERIFY(entry);
    // IsStuck on one entry and the StuckEntries list must agree. The fixture has no other rows, so
    // the list holds 0 or 1 entries.
    QCOMPARE(ReportSpooler::IsStuck(*entry), stuck);
    const auto listed = ReportSpooler::StuckEntries();
    QVERIFY(listed);
    QCOMPARE(listed->size(), stuck ? 1 : 0);
}

void TestReportSpooler::testDueEntries()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDateTime now = at(2005, 9, 29, 4);
    // The entries have NextSendTime one second before now, equal to now, one second after,
    // switched off a minute ago, and unset. Due now are the earlier, equal and unset ones, in id
    // order. One second later the future one joins, but the switched-off one never does.
    const qint64 past = addEntry(-1, now, now.addSecs(-1));
    const qint64 spooledNow = addEntry(-1, now, now);
    addEntry(-1, now, now.addSecs(1));
    addEntry(-2, now, now.addSecs(-60), 1);
    const qint64 unset = addEntry(-2, now, QDateTime());
    QCOMPARE(dueIds(now), (QList<qint64> { past, spooledNow, unset }));
    QCOMPARE(dueIds(now.addSecs(1)).size(), 4);

    // A Date that cannot be parsed leaves date invalid and keeps the raw text in storedDate, so
    // CannotMakeReport can quote it.
    QVERIFY(
        ExecuteStatement(u"update ReportSpooler set Date = 'soon' where UniqueID = ?"_s, { past }));
    const auto entry = ReportSpooler::ReadEntry(past);
    QVERIFY(!entry->date.isValid());
    QCOMPARE(entry->storedDate, u"soon"_s);
    QVERIFY(ReportSpooler::CannotMakeReport(1, entry->date, entry->storedDate)
                .contains(u"\"soon\" cannot be read"_s));
    // An empty result means the report can be made. Type 4 with a valid date passes, and type 0 is
    // refused as unknown.
    QCOMPARE(ReportSpooler::CannotMakeReport(4, now, QString()), QString());
    QVERIFY(ReportSpooler::CannotMakeReport(0, now, QString()).contains(u"type 0 is unknown"_s));
}

void TestReportSpooler::testSendNowAndEnable()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDateTime spooled = at(2005, 9, 29, 4);
    // The clock is nine days after spooling, while NextSendTime is ten days after. Resetting must
    // pull the entries forward to the current time.
    TestClock clock(spooled.addDays(9));
    const QString status
        = u"Error: refused\r\nMaximum number of attempts reached. Report Disabled"_s;
    // Two entries were switched off after 20 attempts; a third is still enabled with 13 attempts.
    const qint64 first = addEntry(7, spooled, spooled.addDays(10), 1, status, 20);
    const qint64 second = addEntry(7, spooled, spooled.addDays(10), 1, status, 20);
    const qint64 waiting = addEntry(7, spooled, spooled.addDays(10), 0, u"Error"_s, 13);

    // SendNow and re-enabling both clear the attempt count, enable the entry and set NextSendTime
    // to the clock's time.
    QVERIFY(ReportSpooler::SendNow(first));
    QVERIFY(ReportSpooler::SetReportDisabled(second, false));
    QVERIFY(ReportSpooler::SendNow(waiting));
    for (const qint64 id : { first, second, waiting }) {
        const auto entry = ReportSpooler::ReadEntry(id);
        QVERIFY(!entry->disabled);
        QCOMPARE(entry->attemptsMade, 0);
        QCOMPARE(entry->nextSendTime, clock.currentDateTime());
    }
    // The old status stays visible until the next attempt.
    QCOMPARE(ReportSpooler::ReadEntry(first)->status, status);
    // One second later all three are due, in id order.
    clock.advanceSeconds(1);
    QCOMPARE(dueIds(clock.currentDateTime()), (QList<qint64> { first, second, waiting }));

    // Switching an entry off removes it from the due list, and deleting removes the row itself.
    QVERIFY(ReportSpooler::SetReportDisabled(second, true));
    QCOMPARE(dueIds(clock.currentDateTime()), (QList<qint64> { first, waiting }));
    QVERIFY(ReportSpooler::DeleteReport(first));
    QVERIFY(!ReportSpooler::ReadEntry(first));
    QCOMPARE(dueIds(clock.currentDateTime()), QList<qint64> { waiting });
}

void TestReportSpooler::testReportFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("file"); // empty: refused

    // A report dated in the morning or at midnight is named for the previous day, one dated in the
    // afternoon for the same day. The name is followed directly by yyyy_MM_dd and .htm.
    QTest::newRow("report time of the morning: the day before")
        << u"Daily Summary Report"_s << at(2005, 9, 29, 3)
        << u"Daily Summary Report2005_09_28.htm"_s;
    QTest::newRow("run by hand: midnight, the day before")
        << u"Daily Summary Report"_s << at(2005, 9, 29) << u"Daily Summary Report2005_09_28.htm"_s;
    QTest::newRow("afternoon: the same day") << u"Weekly Summary Report"_s << at(2005, 9, 29, 15)
                                             << u"Weekly Summary Report2005_09_29.htm"_s;
    // Slashes, backslashes, colons, line breaks and 260-character names are refused. ".." alone is
    // accepted, because the date and extension follow it.
    QTest::newRow("slash") << u"../../etc/passwd"_s << at(2005, 9, 29, 3) << QString();
    QTest::newRow("backslash") << u"..\\Report"_s << at(2005, 9, 29, 3) << QString();
    QTest::newRow("colon") << u"Report: daily"_s << at(2005, 9, 29, 3) << QString();
    QTest::newRow("CR LF") << u"Daily\r\nReport"_s << at(2005, 9, 29, 3) << QString();
    QTest::newRow("too long") << QString(260, u'r') << at(2005, 9, 29, 3) << QString();
    QTest::newRow("dots only") << u".."_s << at(2005, 9, 29, 3) << u"..2005_09_28.htm"_s;
}

void TestReportSpooler::testReportFileName()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, date);
    QFETCH(QString, file);
    QString error;
    QCOMPARE(ReportSpooler::ReportFileName(name, date, &error), file);
    // An error is set exactly when no name is returned. It must be a single line saying the report
    // was not saved.
    QCOMPARE(error.isEmpty(), !file.isEmpty());
    if (!file.isEmpty())
        return;
    QVERIFY2(error.contains(u"the report was not saved"_s), qPrintable(error));
    QVERIFY2(!error.contains(u'\n'), qPrintable(error));
}

void TestReportSpooler::testSpoolerList()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // anna + 1 matches no address book entry, so that row shows an empty recipient.
    const qint64 anna = AddressBook().Add(u"Anna"_s, u"anna@site.example"_s);
    const QDateTime date = at(2005, 9, 29, 3);
    // PrintTarget and FileTarget are EMailAddressRef values shown as "Send to Printer" and "Save
    // to File" instead of an address.
    const qint64 print = addEntry(ReportSpooler::PrintTarget, date, at(2005, 9, 29, 15, 30));
    const qint64 file = addEntry(ReportSpooler::FileTarget, date, date, 1, u"disk full"_s, 20);
    const qint64 mail = addEntry(anna, date, date, 0, u"Pending"_s, 3);
    const qint64 gone = addEntry(anna + 1, date, date);

    QCOMPARE(ReportSpooler::SpoolerColumns(),
        (QStringList { u"Report Name"_s, u"Date"_s, u"Recipient"_s, u"Attempts Made"_s,
            u"Next Send Time"_s, u"Disabled"_s, u"Status"_s }));
    const auto rows = ReportSpooler::SpoolerListRows();
    QVERIFY(rows);
    QCOMPARE(rows->size(), 4);
    const QString shown = u"Thursday, September 29, 2005 - 3:00 AM"_s;
    // Rows come in insertion order, and each key is the entry id followed by "a". The Disabled
    // cell is empty for an enabled entry and "Yes" for a switched-off one.
    QCOMPARE(rows->at(0).key, u"%1a"_s.arg(print));
    QCOMPARE(rows->at(0).cells,
        (QStringList { u"Daily Summary Report"_s, shown, u"Send to Printer"_s, u"0"_s,
            u"Thursday, September 29, 2005 - 3:30 PM"_s, QString(), u"Pending"_s }));
    QCOMPARE(rows->at(1).key, u"%1a"_s.arg(file));
    QCOMPARE(rows->at(1).cells,
        (QStringList { u"Daily Summary Report"_s, shown, u"Save to File"_s, u"20"_s, shown,
            u"Yes"_s, u"disk full"_s }));
    QCOMPARE(rows->at(2).key, u"%1a"_s.arg(mail));
    // A mail recipient is shown as name followed by the address in parentheses.
    QCOMPARE(rows->at(2).cells.mid(2, 2), (QStringList { u"Anna (anna@site.example)"_s, u"3"_s }));
    QCOMPARE(rows->at(3).key, u"%1a"_s.arg(gone));
    QCOMPARE(rows->at(3).cells.at(2), QString());
}

QTEST_GUILESS_MAIN(TestReportSpooler)
#include "tst_reportspooler.moc"
