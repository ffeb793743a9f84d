/*
 * Builds the frame that every HTML report page shares and sends each report type to its own
 * generator. A request time becomes a report end through ReportEnd(), and Period() and TitleLine()
 * derive the covered span and heading from it. The page parts are PageHead, LocationHeader, the
 * title, Warnings, ReportFooter and PageTail. ReportPage ties page building to the global progress
 * window: construction shows it, each add() moves it one step, and destruction closes it.
 * ReportMeta() writes META tags that ReadStatedReport() later parses back out of a saved page.
 */
#include "reports/htmlreports.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/datetext.h"
#include "core/locationsettings.h"
#include "core/progress.h"
#include "core/scratchcopy.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "reports/dailyreport.h"
#include "reports/periodicreports.h"
#include "reports/reportformat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

using ReportFormat::HtmlText;

namespace HTMLReports {

namespace {

// Every title line sits between these two horizontal rules.
const QString kTitleStart = QStringLiteral("<HR><FONT FACE = 'Arial' SIZE = 2>");
const QString kTitleEnd = QStringLiteral("<br><HR>");

// Steps back seven days before taking the month, so an end early in a month names the month
// before. For example, an end on 3 March goes to 24 February, giving 1 February at the end's time
// of day.
QDateTime monthStart(const QDateTime &reportEnd)
{
    const QDate day = reportEnd.addDays(-7).date();
    return DateText::wallClock(QDate(day.year(), day.month(), 1), reportEnd.time());
}

// Uses the same seven-day step, and (m-1)/3*3+1 maps a month to the first month of its quarter.
// For example, 5 January goes to 29 December, and (12-1)/3*3+1 = 10 gives 1 October of the
// previous year.
QDateTime quarterStart(const QDateTime &reportEnd)
{
    const QDate day = reportEnd.addDays(-7).date();
    return DateText::wallClock(
        QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1), reportEnd.time());
}

// Only checks that a matching row exists, hence "limit 1"; a query that yields no result object
// counts as no event. The values bind to the ? placeholders in order.
bool anyEvent(const QString &condition, const QVariantList &values)
{
    const auto rows = OpenQuery(
        QStringLiteral("select UniqueID from EventLog where ") + condition + u" limit 1", values);
    return rows && !rows->eof();
}

// The five progress steps match the five add() calls. The null report end makes TitleLine() fall
// to its default branch, which names the bad code.
QString invalidTypeReport(int type)
{
    ReportPage page(
        QStringLiteral("Generating Invalid Report Type Error Report"), { 20, 40, 60, 80, 100 });
    page.add(PageHead(QStringLiteral(" ")));
    page.add(LocationHeader());
    page.add(TitleLine(type, {}));
    page.add(ReportFooter());
    page.add(PageTail());
    return page.text();
}

} // namespace

QTime ReportTime()
{
    return LocationSettings::ReportTime();
}

// A request at 14:59 on 10 May ends at 10 May's report time, while one at 15:00 ends at 11 May's.
QDateTime ReportEnd(const QDateTime &requestTime)
{
    const QDate day = requestTime.date();
    const QTime reportTime = ReportTime();
    if (requestTime.time() < QTime(15, 0))
        return DateText::wallClock(day, reportTime);
    return DateText::wallClock(day.addDays(1), reportTime);
}

// Daily and weekly periods end exactly at reportEnd. Monthly and quarterly periods run a whole
// calendar month or quarter from their start, so their end need not equal reportEnd. An unknown
// code gives two null date-times.
ReportPeriod Period(int type, const QDateTime &reportEnd)
{
    switch (type) {
    case DailyReportType:
        return { reportEnd.addDays(-1), reportEnd };
    case WeeklyReportType:
        return { reportEnd.addDays(-7), reportEnd };
    case MonthlyReportType: {
        const QDateTime start = monthStart(reportEnd);
        return { start, start.addMonths(1) };
    }
    case QuarterlyReportType: {
        const QDateTime start = quarterStart(reportEnd);
        return { start, start.addMonths(3) };
    }
    default:
        return {};
    }
}

// Daily and weekly titles name reportEnd minus one day as the last day, because the period ends at
// the report time of the following day.
QString TitleLine(int type, const QDateTime &reportEnd)
{
    switch (type) {
    case DailyReportType:
        return ReportTitle(
            QStringLiteral("Daily Summary Report for "), reportEnd.addDays(-1).date());
    case WeeklyReportType:
        return ReportTitle(QStringLiteral("Weekly Report for ")
                + ReportFormat::LongDate(reportEnd.addDays(-7).date()) + QStringLiteral(" - "),
            reportEnd.addDays(-1).date());
    case MonthlyReportType:
        return kTitleStart + QStringLiteral("Monthly Report - ")
            + ReportFormat::Formatted(monthStart(reportEnd).date(), QStringLiteral("MMMM, yyyy"))
            + kTitleEnd + CRLF;
    case QuarterlyReportType: {
        static const QString ordinals[]
            = { QStringLiteral("1st Quarter, "), QStringLiteral("2nd Quarter, "),
                  QStringLiteral("3rd Quarter, "), QStringLiteral("4th Quarter, ") };
        // The quarter's own year: a fourth quarter reported in early January is last year's.
        const QDate start = quarterStart(reportEnd).date();
        // The start month is always 1, 4, 7 or 10, so the index is 0 to 3.
        return kTitleStart + QStringLiteral("Quarterly Report - ")
            + ordinals[(start.month() - 1) / 3] + QString::number(start.year()) + kTitleEnd + CRLF;
    }
    default:
        // There is no period for an unknown code, so the current date fills the title.
        return ReportTitle(QStringLiteral("Invalid Report Type Error Report: Report Type = ")
                + QString::number(type) + QStringLiteral(" - "),
            Clock::currentDate());
    }
}

QString GenerateReport(int type, const QDateTime &requestTime, const QString &note)
{
    switch (type) {
    case DailyReportType:
        return DailyReport(ReportEnd(requestTime), note);
    case WeeklyReportType:
        return WeeklyReport(ReportEnd(requestTime), note);
    case MonthlyReportType:
        return MonthlyReport(ReportEnd(requestTime), note);
    case QuarterlyReportType:
        return QuarterlyReport(ReportEnd(requestTime), note);
    default:
        return invalidTypeReport(type);
    }
}

// The error is cleared before generating so that a stale error from earlier work cannot fail this
// page. The page is stored in html even when false is returned.
bool GenerateCheckedReport(
    int type, const QDateTime &requestTime, const QString &note, QString *html, QString *error)
{
    Database &database = Database::instance();
    database.clearLastError();
    *html = GenerateReport(type, requestTime, note);
    if (database.lastError().isEmpty())
        return true;
    *error = QStringLiteral("The database %1 cannot be read: %2.")
                 .arg(database.fileName(), database.lastError());
    return false;
}

QString ReportMeta(int type, const QDateTime &reportEnd)
{
    // ReportDate is the last covered day in ISO form (yyyy-MM-dd), and these single-quoted
    // attributes are the exact shape ReadStatedReport() matches.
    return QStringLiteral("<META NAME='ReportType' CONTENT='%1'><META NAME='ReportDate' "
                          "CONTENT='%2'>")
        .arg(type)
        .arg(reportEnd.addDays(-1).date().toString(Qt::ISODate));
}

StatedReport ReadStatedReport(const QString &html)
{
    // The name is inserted into the pattern as it stands; a missing tag yields an empty capture.
    const auto content = [&html](const QString &name) {
        const QRegularExpression meta(
            QStringLiteral("<META\\s+NAME\\s*=\\s*'%1'\\s+CONTENT\\s*=\\s*'([^']*)'").arg(name),
            QRegularExpression::CaseInsensitiveOption);
        return meta.match(html).captured(1);
    };
    StatedReport stated;
    // An empty or non-numeric capture converts to 0, and any value outside 1 to 4 leaves the type
    // at 0.
    const int type = content(QStringLiteral("ReportType")).toInt();
    if (type >= DailyReportType && type <= QuarterlyReportType)
        stated.type = type;
    stated.lastDay = QDate::fromString(content(QStringLiteral("ReportDate")), Qt::ISODate);
    return stated;
}

QString PageHead(const QString &title, const QString &meta)
{
    return QStringLiteral("<html><head><title>") + HtmlText(title) + QStringLiteral("</title>")
        + meta + QStringLiteral("</head><body BGCOLOR=") + PageBackColor + u'>' + CRLF;
}

QString PageTail()
{
    return QStringLiteral("</body></html>") + CRLF;
}

QString LocationHeader()
{
    const SettingsFile &settings = SettingsFile::instance();
    const auto setting = [&settings](const QString &key) -> QString {
        return HtmlText(settings.GetFileValue(key));
    };

    // A blank city drops the whole city, state and zip part, so no lone ", " is printed.
    const QString city = settings.GetFileValue(SettingsKeys::LocationCity).trimmed().isEmpty()
        ? QString()
        : setting(SettingsKeys::LocationCity) + QStringLiteral(", ")
            + setting(SettingsKeys::LocationState) + u' ' + setting(SettingsKeys::LocationZip);
    const QString lines = setting(SettingsKeys::LocationName) + QStringLiteral("<br>")
        + setting(SettingsKeys::LocationAddress) + QStringLiteral("<br>") + city
        + QStringLiteral("<br>") + setting(SettingsKeys::LocationPhone);
    const QString parent = setting(SettingsKeys::LocationParent);

    const QString logo = settings.GetFileValue(SettingsKeys::LocationLogo);
    // Without a logo setting, the page uses a 500-wide table with two columns; with one, it uses a
    // 720-wide table with a third, right-aligned logo column.
    if (logo.isEmpty()) {
        return QStringLiteral("<A NAME = 'Top'><TABLE WIDTH = 500><TR><TD><H1><I>") + parent
            + QStringLiteral("</I></H1></TD><TD WIDTH = 260><center>") + lines
            + QStringLiteral("</center></TD></TR></TABLE>");
    }
    QString html = QStringLiteral("<A NAME = 'Top'><TABLE WIDTH = 720><TR><TD WIDTH = 240><H1><I>")
        + parent + QStringLiteral("</I></H1></TD><TD WIDTH = 240><center>") + lines
        + QStringLiteral("</center></TD><TD WIDTH = 240 ALIGN = 'RIGHT'>");
    // The file's existence is checked when the page is built; the page then refers to the path as
    // given.
    if (QFileInfo(logo).isFile())
        html += QStringLiteral("<IMG SRC=\"") + HtmlText(logo) + QStringLiteral("\">");
    else
        html += QStringLiteral("<font size='-1'>Logo Not Found</font>");
    return html + QStringLiteral("</TD></TR></TABLE>");
}

QString ReportTitle(const QString &text, const QDate &date)
{
    return kTitleStart + text + ReportFormat::LongDate(date) + kTitleEnd + CRLF;
}

QString NoteSection(const QString &text)
{
    const QString bullet = QStringLiteral("<BR>*&nbsp&nbsp&nbsp");
    // The text is escaped first, and only then is each CR LF turned into a new starred line; a
    // bare LF does not start a new line.
    QString lines = HtmlText(text);
    lines.replace(CRLF, bullet);
    return QStringLiteral("<BR><B><FONT COLOR = '#FF0000'>Note: Report data may not be completely "
                          "accurate due to the following problem(s).</FONT></B>")
        + bullet + lines + QStringLiteral("<BR><BR>") + CRLF;
}

QString DataRangeWarning(const QDateTime &start, const QDateTime &end)
{
    // The log must hold events on both sides of the period, within a year of its start.
    const bool startCovered = anyEvent(
        QStringLiteral("EventTime < ? and EventTime > ?"), { start, start.addYears(-1) });
    // Counts events after the period's end but before one year past its start.
    const bool endCovered
        = anyEvent(QStringLiteral("EventTime > ? and EventTime < ?"), { end, start.addYears(1) });
    const QString sentence = QStringLiteral(
        "Selected date range extends beyond the available data in the Event Log database for ");
    if (!startCovered && !endCovered)
        return sentence + QStringLiteral("both the start date and end date.");
    if (!startCovered)
        return sentence + QStringLiteral("the start date.");
    if (!endCovered)
        return sentence + QStringLiteral("the end date.");
    return {};
}

QString Warnings(const QString &note, const QDateTime &start, const QDateTime &end)
{
    const QString warning = DataRangeWarning(start, end);
    // The note comes first, and CR LF separates it from the warning so each shows as its own
    // starred line.
    if (!note.isEmpty() && !warning.isEmpty())
        return NoteSection(note + CRLF + warning);
    if (!note.isEmpty())
        return NoteSection(note);
    if (!warning.isEmpty())
        return NoteSection(warning);
    return {};
}

QString ReportFooter()
{
    return QStringLiteral("<P></P><P></P><HR><CENTER><I><FONT SIZE=1 COLOR='#000088'>"
                          "Report generated by Showpulse");
}

bool WriteTextFile(const QString &path, const QString &text, QString *error)
{
    // QSaveFile writes to a temporary file, and commit() replaces the target. If either step
    // fails, the target is left as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // Characters outside Latin-1 do not survive toLatin1().
        file.write((text + CRLF).toLatin1());
        if (file.commit())
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

QString ReadTextFile(const QString &path, const QString &programFolder)
{
    QByteArray bytes;
    QString error;
    // The reason for a failure is dropped, so an unreadable file and an empty one both return an
    // empty string.
    return ReadThroughScratchCopy(path, programFolder, &bytes, &error) ? QString::fromLatin1(bytes)
                                                                       : QString();
}

// The steps are the bar positions, in order, that successive add() calls move to.
ReportPage::ReportPage(const QString &caption, QList<int> steps)
    : m_steps(std::move(steps))
{
    Progress::current().Display(caption);
}

ReportPage::~ReportPage()
{
    Progress::current().Close();
}

void ReportPage::append(const QString &html)
{
    m_html += html;
}

void ReportPage::add(const QString &html)
{
    m_html += html;
    // Once the steps run out, further add() calls still append but leave the bar where it is.
    if (m_nextStep < m_steps.size())
        Progress::current().SetProgress(m_steps.at(m_nextStep++));
}

QString ReportPage::text() const
{
    // m_html keeps the raw text, and the conversion runs again on each call.
    return ReportFormat::Latin1Safe(m_html);
}

} // namespace HTMLReports
