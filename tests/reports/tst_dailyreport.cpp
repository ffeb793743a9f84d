/*
 * Exercises the daily summary report against a database filled by ReportFixture: the location
 * statistics table, the per-house grid of show times with its problem classes, the per-show detail
 * tables, the maintenance list and the assembled page. Each test builds a fresh fixture, adds
 * shows, events, operators or daily summary rows, then calls DailySummaryReport,
 * MaintenancePerformed or GenerateReport and takes the HTML apart with between and cellTexts.
 * PresentationSummary has to run before records, ShowDetailsWanted or ShowDetails are read,
 * because those report on the shows that call collected. Times are built on one fixed Tuesday, so
 * the default period runs from its 3:00 AM to the next.
 */
#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "localtimezone.h"
#include "reportfixture.h"
#include "reports/dailyreport.h"
#include "reports/htmlreports.h"

#include <QLocale>
#include <QTest>

using namespace HTMLReports;
using namespace Qt::StringLiterals;

namespace {

// Fixed report day; kReportEnd is the 3:00 AM after it, the end of the period that covers this day
// under the default report time.
const QDate kDay(2026, 3, 10); // a Tuesday
const QDateTime kReportEnd(kDay.addDays(1), QTime(3, 0));

// Builds a time on kDay; any hour below 3 lies before the period that kReportEnd closes, later
// hours fall inside it.
QDateTime at(int hour, int minute = 0, int second = 0)
{
    return QDateTime(kDay, QTime(hour, minute, second));
}

} // namespace

class TestDailyReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testLocationSummary_data();
    void testLocationSummary();
    void testPresentationSummary();
    void testShowClasses_data();
    void testShowClasses();
    void testShowWithoutStartEvent();
    void testShowDetails();
    void testMaintenancePerformed();
    void testDailyPage();
    void testDayWithoutShows();
    void testSummerTimeChanges();
};

void TestDailyReport::initTestCase()
{
    // Pins the locale so day and month names, 12-hour times and percentages come out in the US
    // English form that the expected strings spell out.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestDailyReport::testLocationSummary_data()
{
    // Cells read today, month to date and year to date for three measures. With nine shows:
    // interruptions month (1+2)/(9+10) = 15.79% and year (1+2+4)/(9+10+20) = 17.95%; down time per
    // problem show 300/1 = 05:00, 400/3 s ≈ 02:13 and 800/7 s ≈ 01:54; faults 2/9 = 22.22%, 2/19 =
    // 10.53% and 6/39 = 15.38%. Today's own interruption share still reads N/A with nine shows.
    QTest::addColumn<int>("showsToday");
    QTest::addColumn<QStringList>("cells");

    // Today 1 interruption of 300 s and 2 faults; 1 March 2 interruptions of 100 s in 10 shows;
    // 15 January (before the month) 4 interruptions of 400 s and 4 faults in 20 shows.
    QTest::newRow("nine shows today")
        << 9
        << QStringList { u"N/A"_s, u"15.79%"_s, u"17.95%"_s, u"05:00"_s, u"02:13"_s, u"01:54"_s,
               u"22.22%"_s, u"10.53%"_s, u"15.38%"_s };
    // Ten shows are enough for today's own share: 1/10 = 10.00%, with month 3/20 = 15.00% and year
    // 7/40 = 17.50%.
    QTest::newRow("ten shows today")
        << 10
        << QStringList { u"10.00%"_s, u"15.00%"_s, u"17.50%"_s, u"05:00"_s, u"02:13"_s, u"01:54"_s,
               u"20.00%"_s, u"10.00%"_s, u"15.00%"_s };
    // Without a row for kDay the month holds only 1 March, 2/10 = 20.00% and 100/2 s = 00:50; the
    // year gives 500/6 s ≈ 01:23 and 4 faults in 30 shows = 13.33%.
    QTest::newRow("no row for today")
        << 0
        << QStringList { u"N/A"_s, u"20.00%"_s, u"20.00%"_s, u"00:00"_s, u"00:50"_s, u"01:23"_s,
               u"0.00%"_s, u"0.00%"_s, u"13.33%"_s };
}

void TestDailyReport::testLocationSummary()
{
    QFETCH(int, showsToday);
    QFETCH(QStringList, cells);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    QVERIFY(fixture.addDailySummary(QDate(2026, 1, 15), 20, 4, 4, 400));
    QVERIFY(fixture.addDailySummary(QDate(2026, 3, 1), 10, 2, 0, 100));
    if (showsToday > 0)
        QVERIFY(fixture.addDailySummary(kDay, showsToday, 1, 2, 300));
    // This day's 50 interruptions and 5000 s would change every figure above, so the expected
    // cells prove the totals stop at the report day.
    QVERIFY(fixture.addDailySummary(kDay.addDays(1), 50, 50, 0, 5000)); // after the report day

    DailySummaryReport report;
    const QString html = report.LocationSummary(kDay);
    QVERIFY(html.startsWith(u"<H3><U>Location Summary: </U></H3>"_s));
    // Only the highlighted row holds the figures, in the order of the cells column.
    QCOMPARE(cellTexts(between(html, u"<TR BGCOLOR = '#FFFAAA'>"_s, u"</TR>"_s)), cells);
    // The first five cells are the row labels; the same label text stands on two rows.
    QCOMPARE(cellTexts(html).mid(0, 5),
        (QStringList { u"Customer Interruptions"_s, u"Non Presentation Faults"_s,
            u"Avg. Prob Shows / Shows Shown"_s, u"Avg. Down Time / Prob Show"_s,
            u"Avg. Prob Shows / Shows Shown"_s }));
}

void TestDailyReport::testPresentationSummary()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // House 1: a clean show, 2 s of down time (no problem), 3 s mid-show (visible).
    QVERIFY(fixture.addShow(101, 1, at(14), 6000, 0));
    // 2 s of down time is too little to flag, so 4:00 PM carries no mark, while show 103's 3 s
    // turn its cell red with ** and a link to its detail anchor.
    QVERIFY(fixture.addShow(102, 1, at(16), 6000, 2));
    QVERIFY(fixture.addShow(103, 1, at(18), 6000, 3));
    // House 3: nine shows fill a row longer than eight cells; one is a timed start.
    for (int i = 0; i < 9; ++i)
        QVERIFY(fixture.addShow(301 + i, 3, at(12 + i), 1800, 0));
    QVERIFY(fixture.addEvent({ .showId = 310,
        .netId = 3,
        .code = 2,
        .time = at(23),
        .flag1 = ReportFixture::StartFlag }));
    // House 4 only logged a reset outside any show; shows of the day before are not listed.
    QVERIFY(fixture.addEvent({ .showId = 0, .netId = 4, .code = 35, .time = at(9) }));
    // House 2's only show starts at 1:00 AM, before the period, so house 2 gets no row.
    QVERIFY(fixture.addShow(99, 2, at(1), 6000, 500));

    DailySummaryReport report;
    const QString html = report.PresentationSummary(kReportEnd);
    QVERIFY(report.ShowDetailsWanted());
    // 3 shows of house 1, 9 of house 3 and show 310, known only from its start event; house 4's
    // showless reset adds none.
    QCOMPARE(report.records().size(), 13);

    // Filler cell that brings a short row up to eight show cells.
    const QString pad = u"<TD width = 90><FONT = 'Arial' SIZE = '1'>&nbsp;</TD>"_s;
    const QString house1 = between(html, u"House # 1"_s, u"</TR>"_s);
    // Prefixing <TD> makes the house label text the first cell, which mid(1) drops.
    QCOMPARE(cellTexts(u"<TD>"_s + house1).mid(1),
        (QStringList { u"2:00 PM (m)"_s, u"4:00 PM (m)"_s, u"6:00 PM (m)**"_s, u"&nbsp;"_s,
            u"&nbsp;"_s, u"&nbsp;"_s, u"&nbsp;"_s, u"&nbsp;"_s }));
    // 3 shows + 5 fillers = 8 cells.
    QCOMPARE(house1.count(pad), 5);
    QVERIFY(house1.contains(u"BGCOLOR = '#FF0000'><FONT FACE = 'Arial' SIZE = 1><B><A HREF = "
                            "'#103'><FONT COLOR = '#0000ff'>6:00 PM (m)</FONT></A>**</B>"_s));
    const QString house3 = between(html, u"House # 3"_s, u"</TR>"_s);
    // The label plus 10 show cells; a row longer than eight gets no fillers.
    QCOMPARE(cellTexts(u"<TD>"_s + house3).size(), 11);
    QVERIFY(house3.contains(u"11:00 PM (t)"_s));
    QVERIFY(!house3.contains(pad));
    QVERIFY(!html.contains(u"House # 4"_s));
    QVERIFY(!html.contains(u"House # 2"_s));
    // Only show 103 counts as visible; no show here has a non-presentation fault.
    QVERIFY(html.contains(
        u"Shows with visible interruptions: 1     Shows with non-presentation faults: 0"_s));
}

void TestDailyReport::testShowClasses_data()
{
    // Each row sets a show's length and down time in seconds, and stopAfter, the seconds into the
    // show where its stop is placed, then the class, explanation and grid mark the report should
    // give.
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("displayClass");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("mark");

    // Common start of the delay explanation; the duration is appended in minutes and seconds.
    const QString delay = u"* This problem occured at the beginning of the show resulting in a "
                          "show delay of "_s;
    // 2 s stays class 0 while 3 s mid-show is class 2, so the cut lies between them.
    QTest::newRow("2 seconds") << 6000 << 2 << 600 << 0 << QString() << QString();
    QTest::newRow("3 seconds mid-show") << 6000 << 3 << 600 << 2 << QString() << u"**"_s;
    // 200 s = 3 minutes, 20 seconds lost 2 s into the show is class 1 with the delay explained;
    // 400 s reaches class 2 yet keeps the explanation.
    QTest::newRow("200 s at the start")
        << 6000 << 200 << 2 << 1 << delay + u"3 minutes, 20 seconds."_s << u"*"_s;
    QTest::newRow("400 s at the start")
        << 6000 << 400 << 2 << 2 << delay + u"6 minutes, 40 seconds."_s << u"**"_s;
    // A 1200 s show is treated as probably not real, and its 60 s of down time only reach class 1.
    QTest::newRow("short show")
        << 1200 << 60 << 300 << 1
        << u"* This was probably not a real show based on it's length, but may be tied to the "
           "next show."_s
        << u"*"_s;
    // 120 s of down time starting 6000 - 121 = 5879 s in ends just before the show does, so it is
    // softened to class 1.
    QTest::newRow("down time at the end")
        << 6000 << 120 << 6000 - 121 << 1
        << u"* This may not have been a real problem. All the down time came at the end of the "
           "show."_s
        << u"*"_s;
    // An hour of down time in a 9000 s show is expected as class 0 with no mark or explanation.
    QTest::newRow("an hour") << 9000 << 3600 << 600 << 0 << QString() << QString();
}

void TestDailyReport::testShowClasses()
{
    QFETCH(int, length);
    QFETCH(int, down);
    QFETCH(int, stopAfter);
    QFETCH(int, displayClass);
    QFETCH(QString, explanation);
    QFETCH(QString, mark);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // House 2 show at 7:05 PM with the row's length, down time and stop offset.
    QVERIFY(fixture.addShow(7, 2, at(19, 5), length, down, stopAfter));

    DailySummaryReport report;
    const QString html = report.PresentationSummary(kReportEnd);
    QCOMPARE(report.records().size(), 1);
    const ShowDisplayRecord &show = report.records().first();
    QCOMPARE(show.DisplayClass, displayClass);
    QCOMPARE(show.Explanation, explanation);
    QCOMPARE(show.Down, down);
    // Details are wanted exactly when the single show got a non-zero class.
    QCOMPARE(report.ShowDetailsWanted(), displayClass != 0);
    QCOMPARE(
        cellTexts(between(html, u"House # 2"_s, u"</TR>"_s)).value(0), u"7:05 PM (m)"_s + mark);
    // Class 2 cells are red and class 1 orange; a class 0 show gets no right-aligned colored cell
    // of either kind.
    const QString cellColor = displayClass == 2 ? u"'#FF0000'"_s : u"'#FFC000'"_s;
    QCOMPARE(html.contains(u"ALIGN = 'RIGHT' BGCOLOR = "_s + cellColor), displayClass != 0);
}

void TestDailyReport::testShowWithoutStartEvent()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Show 5 has no start-flag event; its first event at 8:00 PM still supplies the start time.
    QVERIFY(fixture.addEvent({ .showId = 5,
        .netId = 1,
        .code = 9,
        .time = at(20),
        .flag2 = ReportFixture::RunningFlag }));
    QVERIFY(fixture.addEvent({ .showId = 5,
        .netId = 1,
        .code = 4,
        .time = at(21, 40),
        .down = 30,
        .flag1 = ReportFixture::EndFlag }));

    DailySummaryReport report;
    const QString html = report.PresentationSummary(kReportEnd);
    const ShowDisplayRecord &show = report.records().value(0);
    // *** stands as the start type, and the grid cell then has no (m) or (t) suffix, only the **
    // class mark.
    QCOMPARE(show.StartType, u"***"_s);
    QCOMPARE(show.StartTime, at(20));
    // 8:00 to 9:40 PM is 100 minutes, less 30 s of down time = 01:39:30.
    QCOMPARE(show.RunningTime, u"01:39:30"_s);
    QCOMPARE(cellTexts(between(html, u"House # 1"_s, u"</TR>"_s)).value(0), u"8:00 PM**"_s);
}

void TestDailyReport::testShowDetails()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // A name with markup characters, checked escaped in the user code row.
    QVERIFY(fixture.addOperator(7, u"Pat <Night> & Co"_s));
    using Event = ReportFixture::Event;
    const int running = ReportFixture::RunningFlag;
    // Show 55 as a sequence of logged events: start, four cue events, a flagless event, a fault, a
    // resume carrying 300 s down time and the end.
    const QList<Event> show = {
        { .showId = 55,
            .netId = 2,
            .code = 3,
            .time = at(19, 5),
            .flag1 = ReportFixture::StartFlag,
            .flag2 = running | 1,
            .iLoop = 4,
            .prog = 12 },
        { .showId = 55,
            .netId = 2,
            .code = 44,
            .time = at(19, 5, 1),
            .flag1 = ReportFixture::CueFlag,
            .flag2 = running },
        { .showId = 55,
            .netId = 2,
            .code = 42,
            .time = at(19, 6),
            .flag1 = ReportFixture::CueFlag,
            .flag2 = running },
        { .showId = 55,
            .netId = 2,
            .code = 39,
            .time = at(19, 7),
            .flag1 = ReportFixture::CueFlag,
            .flag2 = running },
        { .showId = 55,
            .netId = 2,
            .code = 39,
            .time = at(19, 8),
            .flag1 = ReportFixture::CueFlag,
            .flag2 = running,
            .cue = 5 },
        { .showId = 55, .netId = 2, .code = 9, .time = at(19, 9) },
        { .showId = 55, .netId = 2, .code = 11, .time = at(19, 30), .flag2 = running },
        { .showId = 55,
            .netId = 2,
            .code = 8,
            .time = at(19, 35),
            .down = 300,
            .flag1 = ReportFixture::ResumeFlag,
            .flag2 = running },
        { .showId = 55,
            .netId = 2,
            .code = 4,
            .time = at(21, 5),
            .down = 300,
            .flag1 = ReportFixture::EndFlag,
            .flag2 = 1,
            .iLoop = 4,
            .prog = 12 },
    };
    // Each event must be stored for the detail table to be complete.
    for (const Event &event : show)
        QVERIFY(fixture.addEvent(event));
    // Show 56: 200 s down 2 s in, the delayed-start case of testShowClasses, later given a user
    // code.
    QVERIFY(fixture.addShow(56, 2, at(13), 6000, 200, 2));

    DailySummaryReport report;
    report.PresentationSummary(kReportEnd);
    const QString html = report.ShowDetails();
    QVERIFY(html.startsWith(u"<P><H3><U>Show Details:</U></P>"_s));

    const QString details = between(html, u"<A NAME = 55>"_s, u"<A HREF='#Top'>Top</A>"_s);
    QVERIFY(details.contains(u"<H5>House # <FONT COLOR='#ff0000'>2</FONT><br>"_s));
    const QStringList cells = cellTexts(details);
    // The header cells carry house, show and program numbers from the start event, then start
    // type, mode and the sync loop.
    QCOMPARE(cells.mid(0, 6),
        (QStringList { u"House: 2"_s, u"Show No: 55"_s, u"Program No: 12"_s, u"Start - Clock"_s,
            u"Learning Mode"_s, u"Sync Loop 4"_s }));
    // Start and end stamps of show 55 in the long date form.
    QVERIFY(cells.contains(u"07:05:00 PM, Tuesday, March, 10, 2026"_s));
    QVERIFY(cells.contains(u"09:05:00 PM, Tuesday, March, 10, 2026"_s));
    // The heading names the columns in the order of the data cells.
    const QString heading = between(details, u"<TR BGCOLOR = '#fffc77'>"_s, u"</TR>"_s);
    QCOMPARE(cellTexts(heading),
        (QStringList { u"Event"_s, u"Cue"_s, u"Time"_s, u"Elasped Time"_s, u"Parameters"_s }));

    // Event rows: automatic cue 0, in-window cue 0 and events without flags are left out.
    QVERIFY(!details.contains(u"Cue - Automatic Cue 0"_s));
    // Code 39 is logged twice; only the event with cue 5 is listed.
    QCOMPARE(details.count(u"Cue - In Learned Window"_s), 1);
    // Neither the flagless 7:09 event nor the Ready To Run text appears.
    QVERIFY(!details.contains(u"Ready To Run"_s));
    // Film sync cue at 7:06 PM, 01:00 after the 7:05 start, with no parameters.
    QCOMPARE(cellTexts(between(details, u"Cue - Film Sync Cue"_s, u"</TR>"_s)),
        (QStringList { u"0"_s, u"7:06:00 PM"_s, u"01:00"_s, u"&nbsp;"_s }));
    // The fault row of show 55 is red, as a mid-show problem.
    const QString fault = between(details, u"<TR BGCOLOR = '#FF0000'>"_s, u"</TR>"_s);
    QCOMPARE(cellTexts(fault).value(0), u"Fault - Film Motion"_s);
    // The resume event's 300 s shows as 05:00 in the parameter cell.
    QCOMPARE(
        cellTexts(between(details, u"Show Resumed"_s, u"</TR>"_s)).value(3), u"Down time: 05:00"_s);
    QVERIFY(details.contains(u"Total Down Time: "_s));
    QVERIFY(details.contains(u"<FONT COLOR = '#ff0000'>05:00</FONT>"_s));
    // Running time: 7:05 to 9:05 PM is 120 minutes less 300 s = 01:55:00.
    QVERIFY(cells.contains(u"01:55:00"_s));
    // Show 55 has no user code event, so a row marks its problem as unknown.
    QVERIFY(details.contains(u"**Unknown Problem - No User Code Entered**"_s));

    // The delayed show has a user code: no unknown-problem row, its row orange with blank cue.
    QVERIFY(fixture.addEvent({ .showId = 56,
        .netId = 2,
        .code = 47,
        .time = at(14, 45),
        .flag1 = ReportFixture::UserCodeFlag,
        .p = { 7, 401, 0, -1, -1, -1, -1, 0 } }));
    // PresentationSummary runs again so the records include the user code just added; ShowDetails
    // reports on the latest run.
    report.PresentationSummary(kReportEnd);
    const QString delayed
        = between(report.ShowDetails(), u"<A NAME = 56>"_s, u"<A HREF='#Top'>Top</A>"_s);
    QVERIFY(!delayed.contains(u"Unknown Problem"_s));
    QVERIFY(delayed.contains(u"<TR BGCOLOR = '#FFC000'><TD COLSPAN = 3><FONT FACE = 'Arial' "
                             "SIZE = 1>User Code</FONT></TD>"_s));
    const QString userCodeRow = between(delayed, u"User Code</FONT>"_s, u"</TR>"_s);
    // Cue and elapsed cells are blank around the 2:45 PM time.
    QCOMPARE(cellTexts(userCodeRow).mid(0, 3), (QStringList { u" "_s, u"2:45:00 PM"_s, u" "_s }));
    QVERIFY(userCodeRow.contains(
        u">Operator: Pat &lt;Night&gt; &amp; Co<br>Problem: Xenon failure<br></FONT>"_s));
    // Its fault was most likely not seen: orange, and the delay is explained.
    QVERIFY(delayed.contains(u"<TR BGCOLOR = '#FFC000'><TD COLSPAN = 3><FONT FACE = 'Arial' "
                             "SIZE = 1>Fault - Film Presence/Tension"_s));
    // The same 200 s delay text as in testShowClasses, set in bold.
    QVERIFY(delayed.contains(u"<B>* This problem occured at the beginning of the show resulting "
                             "in a show delay of 3 minutes, 20 seconds.</B>"_s));
}

void TestDailyReport::testMaintenancePerformed()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // A name with a Latin-1 letter, a Greek letter and an apostrophe.
    QVERIFY(fixture.addOperator(3, u"Zo\u00eb \u03a9 O'Brien"_s));
    const QDateTime t2025(QDate(2025, 1, 1), QTime(0, 0));
    const QDateTime t2027(QDate(2027, 1, 1), QTime(0, 0));
    // Number 5 has two holders; the 2026 entry resolves to the one whose date range covers it.
    QVERIFY(fixture.addOperator(5, u"Former"_s, t2025.addYears(-2), t2025));
    QVERIFY(fixture.addOperator(5, u"Current"_s, t2025, t2027));
    // Number 6's current holder has no end date yet.
    QVERIFY(fixture.addOperator(6, u"Earlier"_s, t2025.addYears(-2), t2025));
    // No end date: the holder stays current from 2025 on.
    QVERIFY(fixture.addOperator(6, u"Holder"_s, t2025));
    // Logs a code 47 user-code event at the hour on kDay for a house; p[0] names the operator and
    // p[5] the equipment.
    const auto entry = [&fixture](int hour, int house, int who, int equipment) {
        return fixture.addEvent({ .netId = house,
            .code = 47,
            .time = at(hour),
            .flag1 = ReportFixture::UserCodeFlag,
            .p = { who, 0, 0, -1, -1, equipment, -1, 0 } });
    };
    QVERIFY(entry(10, 4, 5, 402));
    QVERIFY(entry(9, 2, 3, 401));
    // Unknown operator 99 and equipment 999 still give a row, with Unknown and an empty
    // description.
    QVERIFY(entry(11, 1, 99, 999));
    QVERIFY(entry(12, 1, 3, 0)); // nothing serviced
    QVERIFY(entry(13, 1, 3, -1)); // nothing entered
    // A code 46 event without UserCodeFlag, though naming 401, gets no row.
    QVERIFY(
        fixture.addEvent({ .netId = 1, .code = 46, .time = at(14), .p = { 3, 0, 0, 0, 0, 401 } }));
    QVERIFY(entry(2, 1, 3, 401)); // before the period
    QVERIFY(entry(15, 3, 6, 300));

    // Period from 3:00 AM on kDay to the next 3:00 AM, so the 2:00 entry is left out.
    const QString html = MaintenancePerformed(at(3), kReportEnd);
    QVERIFY(html.startsWith(u"<H5>Maintenance Performed:</H5>"_s));
    // Four rows: the entries at 9, 10, 11 and 15 o'clock.
    QCOMPARE(html.count(u"<TR BGCOLOR = '#FFFAAA'>"_s), 4);
    // Rows come in time order although the 10:00 entry was added before 9:00; the apostrophe
    // becomes &#39; while ë and Ω stay as text in the section.
    QCOMPARE(cellTexts(html),
        (QStringList { u"Date"_s, u"House #"_s, u"Performed by"_s, u"Description"_s,
            u"Tue, Mar 10, 2026, 09:00 AM"_s, u"2"_s, u"Zo\u00eb \u03a9 O&#39;Brien"_s,
            u"Rotated xenon bulb"_s, u"Tue, Mar 10, 2026, 10:00 AM"_s, u"4"_s, u"Current"_s,
            u"Replaced xenon bulb"_s, u"Tue, Mar 10, 2026, 11:00 AM"_s, u"1"_s, u"Unknown "_s,
            QString(), u"Tue, Mar 10, 2026, 03:00 PM"_s, u"3"_s, u"Holder"_s,
            u"Serviced projector"_s }));
    QVERIFY(html.endsWith(u"</TD></TR>\r\n</TABLE>\r\n"_s));

    // Stored as a page, the name outside Latin-1 becomes a character reference.
    const QString page = GenerateReport(DailyReportType, at(23, 59), {});
    // At 23:59 the page covers the same period, and Ω is written as its reference while ë, inside
    // Latin-1, stays.
    QVERIFY(page.contains(u"Zo\u00eb &#937; O&#39;Brien"_s));
}

void TestDailyReport::testDailyPage()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    QVERIFY(fixture.addShow(1, 1, at(14), 6000, 0));
    QVERIFY(fixture.addShow(2, 1, at(17), 6000, 45));
    // A showless event at 1:00 AM, before the period, so the log covers its start but not its end,
    // which gives the end-date warning.
    QVERIFY(fixture.addEvent({ .code = 9, .time = at(1) }));

    // 23:59 on kDay resolves to the period ending at 3:00 AM the next day.
    const QString page = GenerateReport(DailyReportType, at(23, 59), {});
    const QStringList order = { u"<body BGCOLOR='#FFFEEE'>"_s, u"<A NAME = 'Top'>"_s,
        u"Daily Summary Report for Tuesday, March 10, 2026"_s,
        u"Event Log database for the end date."_s, u"Location Summary: "_s,
        u"Presentation Summary: "_s, u"Maintenance Performed:"_s, u"Show Details:"_s,
        u"<A NAME = 2>"_s, u"COLOR='#000088'"_s, u"</body></html>\r\n"_s };
    // Each part must be found after the previous one; the last must end the page exactly.
    qsizetype position = 0;
    for (const QString &part : order) {
        const qsizetype found = page.indexOf(part, position);
        QVERIFY2(found >= 0, qPrintable(part));
        position = found + part.size();
    }
    QCOMPARE(position, page.size());
    // Show 1 had no down time and gets no detail anchor.
    QVERIFY(!page.contains(u"<A NAME = 1>"_s));
}

void TestDailyReport::testDayWithoutShows()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Shows two days on either side: nothing in the period, but events before and after it.
    QVERIFY(fixture.addShow(1, 1, at(14).addDays(-2), 6000, 45));
    QVERIFY(fixture.addShow(2, 1, at(14).addDays(2), 6000, 45));

    const QString page = GenerateReport(DailyReportType, at(23, 59), {});
    QVERIFY(page.contains(u"<P SIZE = 2><I>**No records are available for this date.**</I></P>"_s));
    QVERIFY(!page.contains(u"Shows Times by House"_s));
    QVERIFY(!page.contains(u"Show Details:"_s));
    // Events before and after the period keep the data-range note away.
    QVERIFY(!page.contains(u"Note:"_s)); // the log covers both ends
}

// On 29 March 2026 the site's clock skips from 02:00 to 03:00; on 25 October it shows 02:00 to
// 03:00 twice.
void TestDailyReport::testSummerTimeChanges()
{
    // Holds the local zone for the test; the July offset of 2 hours confirms it took effect.
    LocalTimeZone zone("Europe/Berlin");
    QCOMPARE(LocalTimeZone::offsetHours(QDate(2026, 7, 1), QTime(12, 0)), 2);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Report time 2:45 AM ends 28 March's period at 2:45 on 29 March, inside the skipped hour.
    QVERIFY(SettingsFile::instance().SetFileValue(SettingsKeys::ReportTime, u"2:45 AM"_s));

    // A report day that ends in the skipped hour, with a show that starts in it.
    const QDate spring(2026, 3, 28);
    QVERIFY(fixture.addShow(1, 1, DateText::wallClock(spring, QTime(20, 0)), 6000, 0));
    // Starts at 2:30 in the skipped hour yet must fall into the period and get details.
    QVERIFY(fixture.addShow(2, 1, DateText::wallClock(spring.addDays(1), QTime(2, 30)), 6000, 300));
    const QString page
        = GenerateReport(DailyReportType, DateText::wallClock(spring, QTime(23, 59)), {});
    QVERIFY(page.contains(u"Daily Summary Report for Saturday, March 28, 2026"_s));
    QVERIFY(!page.contains(u"No records are available"_s));
    QVERIFY(page.contains(u"<A NAME = 2>"_s));
    QVERIFY(page.contains(u"02:30:00 AM, Sunday, March, 29, 2026"_s));

    // A show whose stop and resume lie on either side of the clock going back: its events are
    // listed in the order they happened.
    const QDate autumn(2026, 10, 25);
    // Logs an event of show 3 at a wall-clock time on 25 October.
    const auto event = [&](int code, const QTime &time, int down, int flag1, int flag2) {
        return fixture.addEvent({ .showId = 3,
            .code = code,
            .time = DateText::wallClock(autumn, time),
            .down = down,
            .flag1 = flag1,
            .flag2 = flag2 });
    };
    const int running = ReportFixture::RunningFlag;
    QVERIFY(event(1, QTime(1, 0), 0, ReportFixture::StartFlag, running));
    // The stop at 2:40 comes before the change and the resume at 2:10 after it: 30 minutes apart
    // in real time, matching the 1800 s down time, though the wall-clock order is reversed.
    QVERIFY(event(7, QTime(2, 40), 0, 0, running));
    QVERIFY(event(8, QTime(2, 10), 1800, ReportFixture::ResumeFlag, running));
    QVERIFY(event(4, QTime(2, 44), 1800, ReportFixture::EndFlag, 0));
    DailySummaryReport report;
    // Period ending at 2:45 on 25 October.
    report.PresentationSummary(DateText::wallClock(autumn, QTime(2, 45)));
    const QString details
        = between(report.ShowDetails(), u"<A NAME = 3>"_s, u"<A HREF='#Top'>Top</A>"_s);
    const QStringList names { u"Start - Manual"_s, u"Stop - Manual"_s, u"Show Resumed"_s,
        u"End of Show"_s };
    QStringList listed;
    // Scans only the cells after the heading and keeps the four names in page order.
    for (const QString &cell : cellTexts(details.mid(details.indexOf(u"<U>Parameters</U>"_s)))) {
        if (names.contains(cell))
            listed.append(cell);
    }
    QCOMPARE(listed, names);
    // 1800 s shows as 30:00.
    QCOMPARE(
        cellTexts(between(details, u"Show Resumed"_s, u"</TR>"_s)).value(3), u"Down time: 30:00"_s);
}

QTEST_GUILESS_MAIN(TestDailyReport)
#include "tst_dailyreport.moc"
