/*
 * Tests the shared HTML report helpers: how a request time becomes a report end and period, page
 * titles, the frame of a generated page, the meta data a page states about its report, progress
 * steps, the data range and note warnings, the location header and the text file helpers.
 * SettingsFile::instance() is one shared object, so tests that depend on settings first assign it
 * a fresh SettingsFile. Tests that read the event log or generate pages use ReportFixture. Types 1
 * to 4 are daily, weekly, monthly and quarterly; 0, 7 and 9 are used for the invalid-type page.
 */
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "reportfixture.h"
#include "reports/htmlreports.h"
#include "testclock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>

using namespace HTMLReports;
using namespace Qt::StringLiterals;

namespace {

// Writes down what a report shows on the progress window.
class RecordingProgress : public Progress
{
public:
    // Installs itself as the current progress for its lifetime, so any report run meanwhile logs
    // into it.
    RecordingProgress() { Progress::setCurrent(this); }
    ~RecordingProgress() override { Progress::setCurrent(nullptr); }

    // Messages are logged with show or say, values bare and the close as close, so one joined
    // string gives the whole sequence.
    void Display(const QString &message, bool) override { log.append(u"show "_s + message); }
    void SetMessage(const QString &message, bool) override { log.append(u"say "_s + message); }
    void SetProgress(int value) override { log.append(QString::number(value)); }
    // Never cancels, so each report runs to its end.
    bool Cancelled() const override { return false; }
    void Close() override { log.append(u"close"_s); }

    QStringList log;
};

} // namespace

class TestHtmlReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testReportEnd_data();
    void testReportEnd();
    void testEmptyReportTimeIsStored();
    void testPeriodAndTitle_data();
    void testPeriodAndTitle();
    void testInvalidTypePage();
    void testPagesStateTheirReport_data();
    void testPagesStateTheirReport();
    void testReadStatedReport_data();
    void testReadStatedReport();
    void testProgress_data();
    void testProgress();
    void testDataRangeWarning_data();
    void testDataRangeWarning();
    void testNoteAndWarningTogether();
    void testLocationHeader_data();
    void testLocationHeader();
    void testLogo();
    void testSiteTextsAreEscaped();
    void testTextFiles();
};

void TestHtmlReports::initTestCase()
{
    // Pins the US English locale the expected titles and dates rely on.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestHtmlReports::testReportEnd_data()
{
    // reportTime is the stored setting, empty for the default; request is the asked time and end
    // the expected report end.
    QTest::addColumn<QString>("reportTime");
    QTest::addColumn<QDateTime>("request");
    QTest::addColumn<QDateTime>("end");

    const QDate day(2026, 3, 10);
    // With the default 3:00 AM, a request up to 14:59:59 ends at that morning's 3:00; from 15:00
    // on, at the next morning's.
    QTest::newRow("14:59 ends that morning")
        << u""_s << QDateTime(day, QTime(14, 59, 59)) << QDateTime(day, QTime(3, 0));
    QTest::newRow("15:00 ends next morning")
        << u""_s << QDateTime(day, QTime(15, 0)) << QDateTime(day.addDays(1), QTime(3, 0));
    QTest::newRow("main window 23:59")
        << u""_s << QDateTime(day, QTime(23, 59)) << QDateTime(day.addDays(1), QTime(3, 0));
    // A set report time replaces 3:00: 6:30 AM asked at 10:00 ends at 6:30 that day, 2:15 PM asked
    // at 16:00 ends at 14:15 the next day.
    QTest::newRow("set report time")
        << u"6:30 AM"_s << QDateTime(day, QTime(10, 0)) << QDateTime(day, QTime(6, 30));
    QTest::newRow("afternoon report time")
        << u"2:15 PM"_s << QDateTime(day, QTime(16, 0)) << QDateTime(day.addDays(1), QTime(14, 15));
    // 24-hour text is read as well; unreadable text falls back to 3:00 AM.
    QTest::newRow("24-hour text") << u"05:45"_s << QDateTime(day, QTime(1, 0))
                                  << QDateTime(day, QTime(5, 45));
    QTest::newRow("unreadable text is 3:00 AM")
        << u"early"_s << QDateTime(day, QTime(1, 0)) << QDateTime(day, QTime(3, 0));
}

void TestHtmlReports::testReportEnd()
{
    QFETCH(QString, reportTime);
    QFETCH(QDateTime, request);
    QFETCH(QDateTime, end);
    // Fresh settings each row so an earlier row's report time cannot leak in.
    SettingsFile::instance() = SettingsFile();
    SettingsFile::instance().SetFileValue(SettingsKeys::ReportTime, reportTime);
    QCOMPARE(ReportEnd(request), end);
}

void TestHtmlReports::testEmptyReportTimeIsStored()
{
    SettingsFile::instance() = SettingsFile();
    ReportEnd(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    // An empty report time gets the default written back in 12-hour form.
    QCOMPARE(SettingsFile::instance().GetFileValue(SettingsKeys::ReportTime), u"3:00 AM"_s);
}

void TestHtmlReports::testPeriodAndTitle_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("request");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("title");

    const QString open = u"<HR><FONT FACE = 'Arial' SIZE = 2>"_s;
    const QString close = u"<br><HR>\r\n"_s;
    // Expected bounds fall at 3:00 AM unless another hour is given.
    const auto at
        = [](int y, int m, int d, int h = 3) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };

    // Daily: 3:00 AM of the day to 3:00 AM of the next, named by its first day.
    QTest::newRow("daily") << 1 << QDateTime(QDate(2026, 3, 10), QTime(23, 59)) << at(2026, 3, 10)
                           << at(2026, 3, 11)
                           << open + u"Daily Summary Report for Tuesday, March 10, 2026"_s + close;
    // "Last Week" picked on Wednesday 11 March asks for Saturday 7 March.
    QTest::newRow("last week") << 2 << QDateTime(QDate(2026, 3, 7), QTime(23, 59)) << at(2026, 3, 1)
                               << at(2026, 3, 8)
                               << open
            + u"Weekly Report for Sunday, March 1, 2026 - Saturday, March 7, 2026"_s + close;
    // Asked on the 5th, the month just ended is reported; on the 8th, the current one. Weekly runs
    // Sunday 3:00 AM to the next Sunday 3:00 AM.
    QTest::newRow("monthly on the 5th reports the month before")
        << 3 << QDateTime(QDate(2026, 3, 5), QTime(23, 59)) << at(2026, 2, 1) << at(2026, 3, 1)
        << open + u"Monthly Report - February, 2026"_s + close;
    QTest::newRow("monthly on the 8th reports its own month")
        << 3 << QDateTime(QDate(2026, 3, 8), QTime(23, 59)) << at(2026, 3, 1) << at(2026, 4, 1)
        << open + u"Monthly Report - March, 2026"_s + close;
    // May lies in the second quarter, April to July.
    QTest::newRow("second quarter")
        << 4 << QDateTime(QDate(2026, 5, 20), QTime(23, 59)) << at(2026, 4, 1) << at(2026, 7, 1)
        << open + u"Quarterly Report - 2nd Quarter, 2026"_s + close;
    // In early January the previous year's fourth quarter is reported.
    QTest::newRow("fourth quarter asked for on 5 January")
        << 4 << QDateTime(QDate(2026, 1, 5), QTime(23, 59)) << at(2025, 10, 1) << at(2026, 1, 1)
        << open + u"Quarterly Report - 4th Quarter, 2025"_s + close;
    // At 9:00 on 1 January the report end is 3:00 that morning, which still selects October to
    // January.
    QTest::newRow("fourth quarter asked for on 1 January")
        << 4 << QDateTime(QDate(2026, 1, 1), QTime(9, 0)) << at(2025, 10, 1) << at(2026, 1, 1)
        << open + u"Quarterly Report - 4th Quarter, 2025"_s + close;
}

void TestHtmlReports::testPeriodAndTitle()
{
    QFETCH(int, type);
    QFETCH(QDateTime, request);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, title);
    SettingsFile::instance() = SettingsFile();
    const QDateTime reportEnd = ReportEnd(request);
    // Period and title both take the resolved end, not the raw request.
    QCOMPARE(Period(type, reportEnd), (ReportPeriod { start, end }));
    QCOMPARE(TitleLine(type, reportEnd), title);
}

void TestHtmlReports::testInvalidTypePage()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Freezes the current time at 9:30 on 10 March.
    TestClock clock(QDateTime(QDate(2026, 3, 10), QTime(9, 30)));

    // Only the frame: no warnings, even with a note, and no sections.
    const QString page = GenerateReport(7, QDateTime(QDate(2026, 3, 10), QTime(23, 59)), u"x"_s);
    // The whole page for type 7: empty location header, a title naming the type, two empty
    // paragraphs and the footer; the note x does not appear.
    QCOMPARE(page,
        u"<html><head><title> </title></head><body BGCOLOR='#FFFEEE'>\r\n"
        "<A NAME = 'Top'><TABLE WIDTH = 500><TR><TD><H1><I></I></H1></TD><TD WIDTH = 260>"
        "<center><br><br><br></center></TD></TR></TABLE>"
        "<HR><FONT FACE = 'Arial' SIZE = 2>Invalid Report Type Error Report: Report Type = 7 - "
        "Tuesday, March 10, 2026<br><HR>\r\n"
        "<P></P><P></P><HR><CENTER><I><FONT SIZE=1 COLOR='#000088'>Report generated by Showpulse"
        "</body></html>\r\n"_s);
}

void TestHtmlReports::testPagesStateTheirReport_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("request");
    QTest::addColumn<QDate>("lastDay");

    const QDate day(2026, 3, 10);
    // Asked for in the main window: the end date box's day.
    QTest::newRow("daily") << 1 << QDateTime(day, QTime(23, 59)) << day;
    // Asked at 23:59, each type states the request day as its last day.
    QTest::newRow("weekly") << 2 << QDateTime(day, QTime(23, 59)) << day;
    QTest::newRow("monthly") << 3 << QDateTime(day, QTime(23, 59)) << day;
    QTest::newRow("quarterly") << 4 << QDateTime(day, QTime(23, 59)) << day;
    // Spooled at the report time: the business day the spooler labels it with, the day before.
    QTest::newRow("spooled daily") << 1 << QDateTime(day, QTime(3, 0)) << day.addDays(-1);
}

void TestHtmlReports::testPagesStateTheirReport()
{
    QFETCH(int, type);
    QFETCH(QDateTime, request);
    QFETCH(QDate, lastDay);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Generates the page and reads its own meta data back; a daily asked at 3:00 ends that
    // morning, so it states the day before.
    const StatedReport stated = ReadStatedReport(GenerateReport(type, request, {}));
    QCOMPARE(stated.type, type);
    QCOMPARE(stated.lastDay, lastDay);
}

void TestHtmlReports::testReadStatedReport_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("type");
    QTest::addColumn<QDate>("lastDay");

    const QString tail = u"</head><body>Daily Summary Report for Saturday, December 12, 2026"_s;
    // ReportMeta with an end of 13 December 3:00 states 12 December, the day before the end.
    QTest::newRow("both") << PageHead(
                                 u" "_s, ReportMeta(2, QDateTime(QDate(2026, 12, 13), QTime(3, 0))))
            + tail << 2 << QDate(2026, 12, 12);
    // A head without meta data yields type 0 and an invalid date.
    QTest::newRow("a page that names nothing") << PageHead(u" "_s) + tail << 0 << QDate();
    // Type 7 is not accepted and reads as 0, while the ISO date is read.
    QTest::newRow("no report type")
        << u"<META NAME='ReportType' CONTENT='7'><META NAME='ReportDate' CONTENT='2026-12-12'>"_s
        << 0 << QDate(2026, 12, 12);
    // Lower case and spaces around = still give the type; the slashed date is not read.
    QTest::newRow("no date") << u"<meta name = 'ReportType' content = '3'>"
                                "<META NAME='ReportDate' CONTENT='12/12/2026'>"_s
                             << 3 << QDate();
}

// What a page read back from a file says of its report.
void TestHtmlReports::testReadStatedReport()
{
    QFETCH(QString, html);
    QFETCH(int, type);
    QFETCH(QDate, lastDay);
    const StatedReport stated = ReadStatedReport(html);
    QCOMPARE(stated.type, type);
    QCOMPARE(stated.lastDay, lastDay);
}

void TestHtmlReports::testProgress_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("steps");
    // Each report shows its title first; daily and monthly step through the same percentages,
    // weekly and quarterly through more.
    QTest::newRow("daily") << 1
                           << u"show Generating Daily Summary Report,5,10,15,40,70,90,95,100"_s;
    QTest::newRow("weekly") << 2 << u"show Creating Weekly Report,5,10,15,30,45,60,75,90,95,100"_s;
    QTest::newRow("monthly") << 3 << u"show Creating Monthly Report,5,10,15,40,70,90,95,100"_s;
    QTest::newRow("quarterly") << 4 << u"show Creating Quarter Report,5,10,15,30,50,70,90,95,100"_s;
    // Type 0 goes through five even steps of 20.
    QTest::newRow("invalid") << 0
                             << u"show Generating Invalid Report Type Error Report,20,40,60,80,"
                                "100"_s;
}

void TestHtmlReports::testProgress()
{
    QFETCH(int, type);
    QFETCH(QString, steps);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    RecordingProgress progress;
    GenerateReport(type, QDateTime(QDate(2026, 3, 10), QTime(23, 59)), {});
    // The window is closed after the last step in every case.
    QCOMPARE(progress.log.join(u','), steps + u",close"_s);
}

void TestHtmlReports::testDataRangeWarning_data()
{
    QTest::addColumn<QList<QDateTime>>("events");
    QTest::addColumn<QString>("warning");

    // Period from 1 March 3:00 to 8 March 3:00.
    const QString sentence
        = u"Selected date range extends beyond the available data in the Event Log database for "_s;
    const QDateTime start(QDate(2026, 3, 1), QTime(3, 0));
    const QDateTime before = start.addDays(-2);
    const QDateTime after = start.addDays(9);
    // One event before the start and one after the end cover both ends, so no warning.
    QTest::newRow("covered") << QList<QDateTime> { before, after } << QString();
    QTest::newRow("running period") << QList<QDateTime> { before } << sentence + u"the end date."_s;
    QTest::newRow("log starts later")
        << QList<QDateTime> { after } << sentence + u"the start date."_s;
    QTest::newRow("empty log") << QList<QDateTime> {}
                               << sentence + u"both the start date and end date."_s;
    // Events more than a year before or after do not count.
    QTest::newRow("only events more than a year away")
        << QList<QDateTime> { start.addYears(-1).addSecs(-1), start.addYears(1).addSecs(1) }
        << sentence + u"both the start date and end date."_s;
    // Events exactly at start and end do not count as coverage.
    QTest::newRow("events exactly at the bounds do not count") << QList<QDateTime> { start,
        start.addDays(7) } << sentence + u"both the start date and end date."_s;
}

void TestHtmlReports::testDataRangeWarning()
{
    QFETCH(QList<QDateTime>, events);
    QFETCH(QString, warning);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    for (const QDateTime &time : events)
        QVERIFY(fixture.addEvent({ .code = 9, .time = time }));
    const QDateTime start(QDate(2026, 3, 1), QTime(3, 0));
    QCOMPARE(DataRangeWarning(start, start.addDays(7)), warning);
}

void TestHtmlReports::testNoteAndWarningTogether()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDateTime start(QDate(2026, 3, 1), QTime(3, 0));
    // For a period of start to start plus one day, these two events lie before the start only, so
    // only the end is uncovered.
    QVERIFY(fixture.addEvent({ .code = 9, .time = start.addSecs(-60) }));
    QVERIFY(fixture.addEvent({ .code = 9, .time = start.addDays(-3) }));

    const QString head = u"<BR><B><FONT COLOR = '#FF0000'>Note: Report data may not be "
                         "completely accurate due to the following problem(s).</FONT></B>"_s;
    const QString bullet = u"<BR>*&nbsp&nbsp&nbsp"_s;
    const QString endWarning = u"Selected date range extends beyond the available data in the "
                               "Event Log database for the end date."_s;
    const QString note = u"Sychronizing Event Log database failed because: <timeout> & more"_s;
    // The note is escaped and comes before the range warning, each with its own bullet, and the
    // list ends with two breaks.
    QCOMPARE(Warnings(note, start, start.addDays(1)),
        head + bullet
            + u"Sychronizing Event Log database failed because: &lt;timeout&gt; &amp; more"_s
            + bullet + endWarning + u"<BR><BR>\r\n"_s);
    QCOMPARE(Warnings(QString(), start, start.addDays(1)),
        head + bullet + endWarning + u"<BR><BR>\r\n"_s);
    // For a period ending at start - 61 s, the events at start - 3 days and start - 60 s lie on
    // either side, so no range warning; the CRLF note splits into two bullets.
    QCOMPARE(Warnings(u"one\r\ntwo"_s, start.addDays(-1), start.addSecs(-61)),
        head + bullet + u"one"_s + bullet + u"two<BR><BR>\r\n"_s);
    // Without a note or a range problem the result is an empty string, not an empty heading.
    QCOMPARE(Warnings(QString(), start.addDays(-1), start.addSecs(-61)), QString());
}

void TestHtmlReports::testLocationHeader_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("cityLine");
    QTest::newRow("with city") << u"Springfield"_s << u"Springfield, OR 97477"_s;
    // A blank city drops the whole city, state and zip line, though state and zip are set.
    QTest::newRow("blank city") << u"   "_s << QString();
}

void TestHtmlReports::testLocationHeader()
{
    QFETCH(QString, city);
    QFETCH(QString, cityLine);
    SettingsFile &settings = SettingsFile::instance();
    settings = SettingsFile();
    settings.SetFileValue(SettingsKeys::LocationParent, u"Regal Pictures"_s);
    settings.SetFileValue(SettingsKeys::LocationName, u"Riverside 12"_s);
    settings.SetFileValue(SettingsKeys::LocationAddress, u"1 Main St"_s);
    settings.SetFileValue(SettingsKeys::LocationCity, city);
    settings.SetFileValue(SettingsKeys::LocationState, u"OR"_s);
    settings.SetFileValue(SettingsKeys::LocationZip, u"97477"_s);
    settings.SetFileValue(SettingsKeys::LocationPhone, u"555-0100"_s);
    // Parent in the title cell; name, address, city line and phone stacked in the centered cell.
    QCOMPARE(LocationHeader(),
        u"<A NAME = 'Top'><TABLE WIDTH = 500><TR><TD><H1><I>Regal Pictures</I></H1></TD>"
        "<TD WIDTH = 260><center>Riverside 12<br>1 Main St<br>"_s
            + cityLine + u"<br>555-0100</center></TD></TR></TABLE>"_s);
}

void TestHtmlReports::testLogo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsFile &settings = SettingsFile::instance();
    settings = SettingsFile();
    settings.SetFileValue(SettingsKeys::LocationName, u"Riverside 12"_s);
    // A quote in the file name must not end the attribute.
    const QString logo = dir.filePath(u"logo \"1\".gif"_s);
    settings.SetFileValue(SettingsKeys::LocationLogo, logo);

    // With a logo set the header widens to three columns of 240.
    const QString start = u"<A NAME = 'Top'><TABLE WIDTH = 720><TR><TD WIDTH = 240><H1><I>"
                          "</I></H1></TD><TD WIDTH = 240><center>Riverside 12<br><br><br>"
                          "</center></TD><TD WIDTH = 240 ALIGN = 'RIGHT'>"_s;
    // The file does not exist yet, so text stands in place of the image.
    QCOMPARE(
        LocationHeader(), start + u"<font size='-1'>Logo Not Found</font></TD></TR></TABLE>"_s);

    QFile file(logo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Writes a GIF signature so the file exists.
    file.write("GIF89a");
    file.close();
    // Quotes in the path are written as &quot; inside SRC.
    QCOMPARE(LocationHeader(),
        start + u"<IMG SRC=\""_s + QString(logo).replace(u"\""_s, u"&quot;"_s)
            + u"\"></TD></TR></TABLE>"_s);
}

void TestHtmlReports::testSiteTextsAreEscaped()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    SettingsFile &settings = SettingsFile::instance();
    // Settings from earlier tests are kept; only these two values matter here.
    settings.SetFileValue(SettingsKeys::LocationParent, u"Smith & Sons <b>"_s);
    settings.SetFileValue(SettingsKeys::LocationName, u"<script>alert(1)</script>"_s);

    // The page for invalid type 9 still renders the header, with both texts escaped.
    const QString page = GenerateReport(9, QDateTime(QDate(2026, 3, 10), QTime(9, 0)), {});
    QVERIFY(!page.contains(u"<script>"_s));
    QVERIFY(!page.contains(u"<b>"_s));
    QVERIFY(page.contains(u"<H1><I>Smith &amp; Sons &lt;b&gt;</I></H1>"_s));
    QVERIFY(page.contains(u"<center>&lt;script&gt;alert(1)&lt;/script&gt;<br>"_s));
}

void TestHtmlReports::testTextFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Report.htm"_s);
    const QString text = u"<html>caf\u00e9</html>"_s;

    QVERIFY(WriteTextFile(path, text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Written as Latin-1, é being byte 0xE9, with a CRLF appended.
    QCOMPARE(file.readAll(), QByteArray("<html>caf\xe9</html>\r\n"));
    file.close();

    // Replacing keeps nothing of the longer earlier content.
    QVERIFY(WriteTextFile(path, u"x"_s));
    // The file is truncated: only x and the appended CRLF come back, and after reading only
    // Report.htm remains in the folder.
    QCOMPARE(ReadTextFile(path, dir.path()), u"x\r\n"_s);
    // The scratch copy it was read through is gone.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"Report.htm"_s });

    // A missing file reads as empty.
    QCOMPARE(ReadTextFile(dir.filePath(u"missing.htm"_s), dir.path()), QString());
    // Writing into a missing folder fails.
    QVERIFY(!WriteTextFile(dir.filePath(u"no/such/folder/Report.htm"_s), text));
}

QTEST_GUILESS_MAIN(TestHtmlReports)
#include "tst_htmlreports.moc"
