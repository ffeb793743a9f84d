/*
 * Tests the schedule functions in `Schedules`: next and default run dates computed from a date
 * alone, and, against a fresh report database per test, saving, loading, listing, disabling and
 * deleting schedules and spooling them. Spooling is driven as a scheduler pass would do it:
 * `DueSchedules` for the current `TestClock` time, then `SpoolSchedule` for each id returned, and
 * the rows it writes to `ReportSpooler` are read back as text by `spool`. Report types here are 1
 * daily, 2 weekly, 3 monthly and 4 quarterly.
 */
#include "delivery/schedules.h"

#include "core/database.h"
#include "core/datetext.h"
#include "delivery/addressbook.h"
#include "delivery/reportspooler.h"
#include "reportfixture.h"
#include "testclock.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Same wall-clock builder as the code under test uses; hour and minute default to midnight.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateText::wallClock(QDate(year, month, day), QTime(hour, minute));
}

// A schedule row as the editor would have stored it.
qint64 addSchedule(int type, const QDateTime &next, bool printer, bool file,
    const QList<qint64> &recipients = {}, const QString &name = {})
{
    Schedules::Schedule schedule;
    schedule.reportType = type;
    schedule.name = name;
    schedule.startDate = next.date();
    schedule.time = next.time();
    schedule.sendToPrinter = printer;
    schedule.saveToFile = file;
    schedule.recipients = recipients;
    QString error;
    if (!Schedules::SaveSchedule(schedule, &error))
        qWarning("%s", qPrintable(error));
    return schedule.id;
}

QVariant field(const QString &table, qint64 id, const QString &name)
{
    // The table name is joined into the SQL text, so only fixed names from these tests are passed.
    const auto row = OpenQuery(u"select * from "_s + table + u" where UniqueID = ?"_s, { id });
    return row && !row->eof() ? row->value(name) : QVariant();
}

// Every spool entry as "target date status disable attempts", in spooling order.
QStringList spool()
{
    QStringList lines;
    const auto rows = OpenQuery(u"select * from ReportSpooler order by UniqueID"_s);
    for (; rows && !rows->eof(); rows->moveNext()) {
        const QVariant date = rows->value(u"Date"_s);
        lines << u"%1 %2 %3 %4 %5"_s.arg(rows->value(u"EMailAddressRef"_s).toString(),
            date.typeId() == QMetaType::QDateTime ? DateText::toText(date.toDateTime()) : u"-"_s,
            rows->value(u"Status"_s).toString(), rows->value(u"Disable"_s).toString(),
            rows->value(u"AttemptsMade"_s).toString());
    }
    return lines;
}

} // namespace

class TestSchedules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testAdvanceSendDate_data();
    void testAdvanceSendDate();
    void testDefaultRunDate_data();
    void testDefaultRunDate();
    void testSpoolScheduleTargetsInOrder();
    void testScheduleBehindIsCaughtUpOnePeriodAPass();
    void testRunScheduleDatesToday();
    void testSchedulesThatCannotRun_data();
    void testSchedulesThatCannotRun();
    void testScheduleList();
    void testSaveAndLoad();
    void testSaveRefusals();
    void testDeleteAndDisable();
};

void TestSchedules::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// A monthly or quarterly date past the end of the target month is clamped to its last day: 31
// January goes to 28 February, or 29 in 2024, and 30 November goes to 28 February. An unknown type
// gives a null `QDateTime`.
void TestSchedules::testAdvanceSendDate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::newRow("daily") << 1 << at(2005, 9, 28, 3) << at(2005, 9, 29, 3);
    QTest::newRow("daily over the year's end") << 1 << at(2005, 12, 31, 3) << at(2006, 1, 1, 3);
    QTest::newRow("weekly") << 2 << at(2005, 9, 26, 6) << at(2005, 10, 3, 6);
    QTest::newRow("monthly on 31 January") << 3 << at(2005, 1, 31, 6) << at(2005, 2, 28, 6);
    QTest::newRow("monthly on 31 January, leap year")
        << 3 << at(2024, 1, 31, 6) << at(2024, 2, 29, 6);
    QTest::newRow("monthly on 31 March") << 3 << at(2005, 3, 31, 6) << at(2005, 4, 30, 6);
    QTest::newRow("quarterly on 30 November") << 4 << at(2005, 11, 30, 6) << at(2006, 2, 28, 6);
    QTest::newRow("quarterly") << 4 << at(2005, 7, 1, 6) << at(2005, 10, 1, 6);
    QTest::newRow("no report type") << 7 << at(2005, 7, 1, 6) << QDateTime();
}

void TestSchedules::testAdvanceSendDate()
{
    QFETCH(int, type);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QCOMPARE(Schedules::AdvanceSendDate(type, from), to);
}

// Daily gives tomorrow; weekly the next Monday, or today on a Monday; monthly the first of next
// month; quarterly the next quarter start, except at midnight on a quarter's first day, which
// gives that same day.
void TestSchedules::testDefaultRunDate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDate>("date");
    // 28 September 2005 is a Wednesday.
    QTest::newRow("daily on a Wednesday") << 1 << at(2005, 9, 28, 15) << QDate(2005, 9, 29);
    QTest::newRow("weekly on a Wednesday") << 2 << at(2005, 9, 28, 15) << QDate(2005, 10, 3);
    QTest::newRow("weekly on a Monday") << 2 << at(2005, 10, 3, 15) << QDate(2005, 10, 3);
    QTest::newRow("weekly on a Sunday") << 2 << at(2005, 10, 2, 15) << QDate(2005, 10, 3);
    QTest::newRow("monthly") << 3 << at(2005, 5, 15, 9) << QDate(2005, 6, 1);
    QTest::newRow("monthly in December") << 3 << at(2005, 12, 31, 9) << QDate(2006, 1, 1);
    QTest::newRow("quarterly on 15 May") << 4 << at(2005, 5, 15, 9) << QDate(2005, 7, 1);
    QTest::newRow("quarterly at 10:00 on 1 April") << 4 << at(2005, 4, 1, 10) << QDate(2005, 7, 1);
    QTest::newRow("quarterly at midnight on 1 April") << 4 << at(2005, 4, 1) << QDate(2005, 4, 1);
    QTest::newRow("quarterly late in the year") << 4 << at(2005, 12, 31, 23) << QDate(2006, 1, 1);
}

void TestSchedules::testDefaultRunDate()
{
    QFETCH(int, type);
    QFETCH(QDateTime, now);
    QFETCH(QDate, date);
    QCOMPARE(Schedules::DefaultRunDate(type, now), date);
}

// The clock stands at 04:10 and the daily schedule was due at 03:00 the same day, so it is due and
// spools one entry per target.
void TestSchedules::testSpoolScheduleTargetsInOrder()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    TestClock clock(at(2005, 9, 29, 4, 10));
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 ben = book.Add(u"Ben"_s, u"ben@site.example"_s);
    const qint64 cleo = book.Add(u"Cleo"_s, u"cleo@site.example"_s);
    const qint64 id = addSchedule(1, at(2005, 9, 29, 3), true, true, { cleo, anna, ben });
    QVERIFY(id > 0);

    const auto due = Schedules::DueSchedules(clock.currentDateTime());
    QVERIFY(due);
    QCOMPARE(*due, QList<qint64> { id });
    QVERIFY(Schedules::SpoolSchedule(id, QDateTime()));
    const QString date = u"2005-09-29 03:00:00"_s;
    // The printer entry comes first, then the file entry, then the recipients in stored order,
    // Cleo, Anna, Ben; each is dated at the scheduled 03:00, not at the clock time.
    QCOMPARE(spool(),
        (QStringList { u"-1 %1 Pending 0 0"_s.arg(date), u"-2 %1 Pending 0 0"_s.arg(date),
            u"%1 %2 Pending 0 0"_s.arg(cleo).arg(date), u"%1 %2 Pending 0 0"_s.arg(anna).arg(date),
            u"%1 %2 Pending 0 0"_s.arg(ben).arg(date) }));
    const auto rows = OpenQuery(u"select * from ReportSpooler"_s);
    for (; !rows->eof(); rows->moveNext()) {
        QCOMPARE(rows->value(u"ReportType"_s).toInt(), 1);
        QCOMPARE(rows->value(u"ReportName"_s).toString(), u"Daily Summary Report"_s);
        // `NextSendTime` holds the clock time of the spool run, which differs from the scheduled
        // `Date`.
        QCOMPARE(rows->value(u"NextSendTime"_s).toDateTime(), clock.currentDateTime());
    }
    // Spooling moves the next date one day on, to 30 September at 03:00, so the schedule is no
    // longer due.
    QCOMPARE(field(u"Schedules"_s, id, u"NextSendDate"_s).toDateTime(), at(2005, 9, 30, 3));
    QCOMPARE(Schedules::DueSchedules(clock.currentDateTime())->size(), 0);

    // A schedule that is gone spools nothing.
    QVERIFY(Schedules::SpoolSchedule(id + 100, QDateTime()));
    QCOMPARE(spool().size(), 5);
}

// Daily was due at 06:00 on 29 September and the clock starts at 05:00 on 2 October: each pass
// spools one day, 29, 30 September and 1 October, and the fourth finds 2 October 06:00 still
// ahead.
void TestSchedules::testScheduleBehindIsCaughtUpOnePeriodAPass()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    TestClock clock(at(2005, 10, 2, 5));
    const qint64 daily = addSchedule(1, at(2005, 9, 29, 6), false, true);
    const qint64 monthly = addSchedule(3, at(2005, 1, 31, 6), false, true);
    // The disabled monthly schedule is never due, however old its date.
    QVERIFY(Schedules::SetScheduleDisabled(monthly, true));

    QStringList dates;
    for (int pass = 0; pass < 4; ++pass) {
        const auto due = Schedules::DueSchedules(clock.currentDateTime());
        QVERIFY(due);
        for (const qint64 id : *due)
            QVERIFY(Schedules::SpoolSchedule(id, QDateTime()));
        // Ten seconds per pass keeps all four passes well before 06:00.
        clock.advanceSeconds(10);
    }
    QCOMPARE(spool(),
        (QStringList { u"-2 2005-09-29 06:00:00 Pending 0 0"_s,
            u"-2 2005-09-30 06:00:00 Pending 0 0"_s, u"-2 2005-10-01 06:00:00 Pending 0 0"_s }));
    QCOMPARE(field(u"Schedules"_s, daily, u"NextSendDate"_s).toDateTime(), at(2005, 10, 2, 6));

    // Switched on again, a schedule whose date passed long ago falls due at once; a monthly one
    // on the 31st moves to the end of February.
    QVERIFY(Schedules::SetScheduleDisabled(monthly, false));
    // Once switched on again, the January date makes it due at once.
    QCOMPARE(*Schedules::DueSchedules(clock.currentDateTime()), QList<qint64> { monthly });
    QVERIFY(Schedules::SpoolSchedule(monthly, QDateTime()));
    // One spool moves it only one period, from 31 January to 28 February, not up to the clock.
    QCOMPARE(field(u"Schedules"_s, monthly, u"NextSendDate"_s).toDateTime(), at(2005, 2, 28, 6));
}

// `RunSchedule` spools a schedule at once, whether or not it is due, dates its entries at midnight
// today and leaves its next run date as it was.
void TestSchedules::testRunScheduleDatesToday()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    TestClock clock(at(2005, 9, 29, 16, 45));
    const qint64 past = addSchedule(2, at(2005, 9, 26, 6), true, false);
    const qint64 future = addSchedule(2, at(2005, 10, 3, 6), false, true);
    QVERIFY(Schedules::RunSchedule(past));
    QVERIFY(Schedules::RunSchedule(future));
    // The past schedule has only the printer and the future one only the file, giving one `-1` and
    // one `-2` entry.
    QCOMPARE(spool(),
        (QStringList {
            u"-1 2005-09-29 00:00:00 Pending 0 0"_s, u"-2 2005-09-29 00:00:00 Pending 0 0"_s }));
    QCOMPARE(field(u"Schedules"_s, past, u"NextSendDate"_s).toDateTime(), at(2005, 9, 26, 6));
    QCOMPARE(field(u"Schedules"_s, future, u"NextSendDate"_s).toDateTime(), at(2005, 10, 3, 6));
    // Labelled with the day before, as the mail subject and file name show it.
    QCOMPARE(ReportSpooler::LabelDate(at(2005, 9, 29)), QDate(2005, 9, 28));
}

// Each row breaks the stored schedule with `setup` and gives the text its spool entries must show;
// the last row removes the recipient instead.
void TestSchedules::testSchedulesThatCannotRun_data()
{
    QTest::addColumn<QString>("setup"); // an SQL update of the schedule
    QTest::addColumn<QString>("status"); // what the entries start with
    QTest::addColumn<bool>("recipientGone");

    QTest::newRow("unreadable next run date")
        << u"update Schedules set NextSendDate = 'next Tuesday'"_s
        << u"The report date \"next Tuesday\" cannot be read"_s << false;
    QTest::newRow("no next run date") << u"update Schedules set NextSendDate = null"_s
                                      << u"The report date is missing"_s << false;
    QTest::newRow("unknown report type")
        << u"update Schedules set ReportType = 7"_s << u"The report type 7 is unknown"_s << false;
    QTest::newRow("recipient deleted from the address book")
        << u"delete from EMailAddress"_s << u"The recipient is no longer in the address book"_s
        << true;
}

// Spooled once with entries that say why, switched off, and never lost.
void TestSchedules::testSchedulesThatCannotRun()
{
    QFETCH(QString, setup);
    QFETCH(QString, status);
    QFETCH(bool, recipientGone);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    TestClock clock(at(2005, 10, 1, 9));
    const qint64 address = AddressBook().Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 id = addSchedule(1, at(2005, 10, 1, 6), true, false, { address });
    QVERIFY(ExecuteStatement(setup));

    for (int pass = 0; pass < 3; ++pass) {
        const auto due = Schedules::DueSchedules(clock.currentDateTime());
        QVERIFY(due);
        for (const qint64 schedule : *due)
            QVERIFY(Schedules::SpoolSchedule(schedule, QDateTime()));
        clock.advanceSeconds(10);
    }
    const QStringList entries = spool();
    QCOMPARE(entries.size(), 2);
    if (recipientGone) {
        // Only the missing recipient's entry is held back; the schedule goes on.
        QVERIFY2(
            entries[0].startsWith(u"-1 2005-10-01 06:00:00 Pending 0"_s), qPrintable(entries[0]));
        QVERIFY2(entries[1].contains(status), qPrintable(entries[1]));
        // The held-back entry ends with Disable 1 and no attempts made.
        QVERIFY2(entries[1].endsWith(u" 1 0"_s), qPrintable(entries[1]));
        QCOMPARE(field(u"Schedules"_s, id, u"Disable"_s).toInt(), 0);
        QCOMPARE(spool().size(), 2);
        return;
    }
    // A schedule that cannot run gets its reason and a switched-off note in every entry, and is
    // disabled, so later passes spool nothing more.
    for (const QString &entry : entries) {
        QVERIFY2(entry.contains(status), qPrintable(entry));
        QVERIFY2(entry.contains(u"The schedule was switched off"_s), qPrintable(entry));
        QVERIFY2(entry.endsWith(u" 1 0"_s), qPrintable(entry));
    }
    QCOMPARE(field(u"Schedules"_s, id, u"Disable"_s).toInt(), 1);
    // The schedule stays, and shows in the list.
    const auto list = Schedules::ScheduleListRows();
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    // The last column is "Disabled", which shows Yes for the switched-off schedule.
    QCOMPARE(list->first().cells.last(), u"Yes"_s);
}

// The list gives one row per schedule and recipient: the key is the schedule id and "a", followed
// by the recipient id when there is one, and rows after a schedule's first leave its own columns
// empty.
void TestSchedules::testScheduleList()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 ben = book.Add(u"Ben"_s, u"ben@site.example"_s);
    const qint64 weekly = addSchedule(2, at(2005, 10, 3, 6, 30), true, false, { ben, anna });
    const qint64 daily = addSchedule(1, at(2005, 9, 29, 15), false, true);
    QVERIFY(Schedules::SetScheduleDisabled(daily, true));
    // The same recipient twice lists once.
    QVERIFY(
        ExecuteStatement(u"insert into Recipients (EmailAddressRef, ScheduleRef) values (?, ?)"_s,
            { anna, weekly }));

    QCOMPARE(Schedules::ScheduleColumns(),
        (QStringList { u"Schedule Name"_s, u"Next Time to Run"_s, u"Recipient Name"_s,
            u"Recipient e-mail"_s, u"Save to File"_s, u"Send to Printer"_s, u"Disabled"_s }));
    const auto rows = Schedules::ScheduleListRows();
    QVERIFY(rows);
    QCOMPARE(rows->size(), 3);
    // The daily schedule has no recipient, so its key has nothing after the "a" and its recipient
    // cells are empty.
    QCOMPARE(rows->at(0).key, u"%1a"_s.arg(daily));
    QCOMPARE(rows->at(0).cells,
        (QStringList { u"Daily Summary Report"_s, u"Thursday, September 29, 2005 - 3:00 PM"_s,
            QString(), QString(), u"Yes"_s, QString(), u"Yes"_s }));
    QCOMPARE(rows->at(1).key, u"%1a%2"_s.arg(weekly).arg(ben));
    QCOMPARE(rows->at(1).cells,
        (QStringList { u"Weekly Summary Report"_s, u"Monday, October 3, 2005 - 6:30 AM"_s, u"Ben"_s,
            u"ben@site.example"_s, QString(), u"Yes"_s, QString() }));
    // Recipients follow their stored order, Ben then Anna.
    QCOMPARE(rows->at(2).key, u"%1a%2"_s.arg(weekly).arg(anna));
    QCOMPARE(rows->at(2).cells,
        (QStringList { QString(), QString(), u"Anna"_s, u"anna@site.example"_s, QString(),
            QString(), QString() }));
    // The schedule id is read back from a recipient row's key.
    QCOMPARE(AddressBook::IdFromRowKey(rows->at(2).key), weekly);
}

// Saves a schedule, saves it again with other values, and loads it back: a second save keeps the
// same row, switches it on and replaces its recipients.
void TestSchedules::testSaveAndLoad()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 ben = book.Add(u"Ben"_s, u"ben@site.example"_s);

    Schedules::Schedule schedule;
    schedule.reportType = 3;
    schedule.name = u"Monthly Summary Report"_s;
    schedule.startDate = QDate(2005, 3, 3);
    schedule.time = QTime(14, 30);
    schedule.saveToFile = true;
    schedule.recipients = { ben, anna };
    QVERIFY(Schedules::SaveSchedule(schedule));
    QVERIFY(schedule.id > 0);
    // The next run date is the start date joined with the time.
    QCOMPARE(
        field(u"Schedules"_s, schedule.id, u"NextSendDate"_s).toDateTime(), at(2005, 3, 3, 14, 30));

    // Saving again switches it on and replaces its recipients; the row stays the same.
    QVERIFY(Schedules::SetScheduleDisabled(schedule.id, true));
    const qint64 id = schedule.id;
    schedule.recipients = { anna };
    schedule.sendToPrinter = true;
    schedule.time = QTime(7, 5, 9);
    QVERIFY(Schedules::SaveSchedule(schedule));
    QCOMPARE(schedule.id, id);
    QCOMPARE(field(u"Schedules"_s, id, u"Disable"_s).toInt(), 0);
    QCOMPARE(
        field(u"Schedules"_s, id, u"NextSendDate"_s).toDateTime(), at(2005, 3, 3, 7, 5).addSecs(9));

    const auto loaded = Schedules::LoadSchedule(id);
    QVERIFY(loaded);
    QCOMPARE(loaded->reportType, 3);
    QCOMPARE(loaded->name, u"Monthly Summary Report"_s);
    QCOMPARE(loaded->startDate, QDate(2005, 3, 3));
    QCOMPARE(loaded->time, QTime(7, 5, 9));
    QVERIFY(loaded->saveToFile);
    QVERIFY(loaded->sendToPrinter);
    QVERIFY(!loaded->disabled);
    QCOMPARE(loaded->recipients, QList<qint64> { anna });
    // One `Recipients` row remains, so the first save's two rows were replaced, not added to.
    QCOMPARE(OpenQuery(u"select * from Recipients"_s)->recordCount(), 1);

    QString error;
    // A missing schedule gives an empty result with no error text, which tells it apart from a
    // failed query.
    QVERIFY(!Schedules::LoadSchedule(id + 1, &error));
    QCOMPARE(error, QString());
    // A schedule id without a row is saved as a new one.
    schedule.id = id + 50;
    QVERIFY(Schedules::SaveSchedule(schedule));
    QVERIFY(schedule.id != id + 50);
    QCOMPARE(OpenQuery(u"select * from Schedules"_s)->recordCount(), 2);
}

// Saves refused for a recipient missing from the address book or for an unknown report type; each
// refusal leaves the stored schedule unchanged.
void TestSchedules::testSaveRefusals()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 id = addSchedule(1, at(2005, 3, 3, 6), false, false, { anna });

    Schedules::Schedule schedule = *Schedules::LoadSchedule(id);
    // Only Anna is in the address book, so `anna + 1` names no entry.
    schedule.recipients = { anna, anna + 1 };
    schedule.saveToFile = true;
    QString error;
    QVERIFY(!Schedules::SaveSchedule(schedule, &error));
    QVERIFY2(error.contains(u"deleted from the address book"_s), qPrintable(error));
    // Nothing changed.
    QCOMPARE(Schedules::LoadSchedule(id)->recipients, QList<qint64> { anna });
    // The refused save changed no field, including the file box it tried to tick.
    QVERIFY(!Schedules::LoadSchedule(id)->saveToFile);

    schedule.recipients = { anna };
    schedule.reportType = 9;
    QVERIFY(!Schedules::SaveSchedule(schedule, &error));
    QVERIFY2(error.contains(u"report type 9"_s), qPrintable(error));
    QCOMPARE(Schedules::LoadSchedule(id)->reportType, 1);
}

// A disabled schedule is not due and keeps its next run date; switched on again it is due at once,
// and once deleted it is neither due nor listed.
void TestSchedules::testDeleteAndDisable()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    TestClock clock(at(2005, 10, 2, 9));
    const qint64 id = addSchedule(1, at(2005, 10, 1, 6), false, true);
    QVERIFY(Schedules::SetScheduleDisabled(id, true));
    QVERIFY(Schedules::DueSchedules(clock.currentDateTime())->isEmpty());
    QCOMPARE(field(u"Schedules"_s, id, u"NextSendDate"_s).toDateTime(), at(2005, 10, 1, 6));
    QVERIFY(Schedules::SetScheduleDisabled(id, false));
    QCOMPARE(*Schedules::DueSchedules(clock.currentDateTime()), QList<qint64> { id });
    QVERIFY(Schedules::DeleteSchedule(id));
    QVERIFY(Schedules::DueSchedules(clock.currentDateTime())->isEmpty());
    QVERIFY(Schedules::ScheduleListRows()->isEmpty());
}

QTEST_GUILESS_MAIN(TestSchedules)
#include "tst_schedules.moc"
