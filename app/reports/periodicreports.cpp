/*
 * Builds the HTML of the weekly, monthly and quarterly reports. Each report function hands
 * periodicReport a caption, a step list and a list of section builders. periodicReport places the
 * sections, called in list order, between the shared head, location header, title line, period
 * warnings, footer and tail. The sections read DailySummary, ShowSummary and EventLog. They either
 * gather BarChartItem lists and draw them with BarChart, three at a time through chartTriple, or
 * write tables through ReportFormat's cell and sectionTable. The date ranges each section gets are
 * derived from the report's end inside the report functions.
 */
#include "reports/periodicreports.h"

#include "core/database.h"
#include "core/rowscan.h"
#include "events/dailystats.h"
#include "events/eventconstants.h"
#include "reports/dailyreport.h"
#include "reports/htmlreports.h"
#include "reports/reportformat.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using EventConstants::FormatDuration;
using ReportFormat::cell;
using ReportFormat::HtmlText;
using ReportFormat::kFont;
using ReportFormat::kFontEnd;
using ReportFormat::sectionTable;

namespace HTMLReports {

namespace {

// A bar row has kBarCells columns after its label and value. A bar of kFullBarSteps scale steps or
// more fills all of them and prints a "+". The step is the largest value divided by 20 and
// rounded: a largest value of 100 gives step 5, so a value of 37 draws llround(7.4) = 7 cells
// followed by 14 blank ones.
constexpr int kBarCells = 21;
constexpr int kFullBarSteps = 20;
// Three charts of 240 fill the 720 width of the chartTriple table.
constexpr int kChartWidth = 240;

// Numbers written the way the chart markup has always carried them: after a blank.
QString spaced(qint64 number)
{
    return u' ' + QString::number(number);
}

// The three charts of a problems section side by side under their titles.
QString chartTriple(const QString &first, const QString &second, const QString &third)
{
    const auto title = [](const QString &text) -> QString {
        return QStringLiteral("<TD><H6><FONT FACE = 'Arial'>") + text
            + QStringLiteral("</FONT></H6></TD>");
    };
    const auto chart = [](const QString &html) -> QString {
        return QStringLiteral("<TD VALIGN = 'TOP'>") + html + QStringLiteral("</TD>");
    };
    // Titles and charts are placed by argument position: first goes under Presentation
    // Interruptions, second under Average Down Time and third under Non Presentation Faults, so
    // callers must pass them in that order.
    return QStringLiteral("<TABLE WIDTH = 720><TR BGCOLOR = ") + SectionBackColor + u'>'
        + title(QStringLiteral("Presentation Interruptions"))
        + title(QStringLiteral("Average Down Time"))
        + title(QStringLiteral("Non Presentation Faults")) + QStringLiteral("</TR>") + CRLF
        + QStringLiteral("<TR>") + chart(first) + chart(second) + chart(third)
        + QStringLiteral("</TR></TABLE>") + CRLF;
}

// Sections are std::function builders, so each one runs here, after the head, location header,
// title line and warnings are already on the page, and in list order. The page text is taken only
// after the footer and tail are added.
QString periodicReport(int type, const QString &caption, QList<int> steps,
    const QDateTime &reportEnd, const QString &note,
    const QList<std::function<QString()>> &sections)
{
    ReportPage page(caption, std::move(steps));
    // The period is used here only for the range that Warnings checks; the section builders get
    // their ranges from the calling report function.
    const ReportPeriod period = Period(type, reportEnd);
    page.add(PageHead(QStringLiteral(" "), ReportMeta(type, reportEnd)));
    page.add(LocationHeader());
    page.append(TitleLine(type, reportEnd));
    page.add(Warnings(note, period.start, period.end));
    for (const auto &section : sections)
        page.add(section());
    page.add(ReportFooter());
    page.add(PageTail());
    return page.text();
}

} // namespace

// Renders one table row per item, in item order, with the label, the value text and a bar whose
// length is item.value scaled against the largest value. valueText is shown as given, so a
// duration can be printed while value holds the number the bar is scaled by.
QString BarChart(int width, const QString &labelCaption, const QString &valueCaption,
    const QList<BarChartItem> &items)
{
    // largest starts at 0, so an empty list or only negative values still yield a step of 1. A
    // largest value of 10 gives llround(0.5) = 1. A largest value of 30 gives step 2, so its own
    // bar is 15 steps and not full.
    qint64 largest = 0;
    for (const BarChartItem &item : items)
        largest = std::max(largest, item.value);
    // Charts of small numbers draw one cell per unit rather than dividing by a zero step.
    const double scaleStep = std::max<double>(1.0, std::llround(double(largest) / kFullBarSteps));

    QString html = QStringLiteral("<P></P><TABLE border = '0' cellspacing = '0' WIDTH = ")
        + spaced(width) + QStringLiteral(" BGCOLOR = ") + RowBackColor
        + QStringLiteral("><TR ><TD  WIDTH = 21 BGCOLOR = ") + HeaderBackColor + u'>' + kFont
        + HtmlText(labelCaption) + QStringLiteral("</TD><TD  WIDTH = 15 BGCOLOR = ")
        + HeaderBackColor + u'>' + kFont + HtmlText(valueCaption) + QStringLiteral("</TD>");
    // One blank header cell per bar column, so the header spans the same 2 + 21 columns as every
    // item row.
    for (int i = 0; i < kBarCells; ++i) {
        html += QStringLiteral("<TD BGCOLOR = ") + HeaderBackColor
            + QStringLiteral("><font = 'Arial' size = '0'>&nbsp;</TD>");
    }
    html += QStringLiteral("</TR>");

    for (const BarChartItem &item : items) {
        // A zero value keeps its one minimum cell, but in the row colour, so no bar is seen.
        const QString color = item.value != 0 ? item.color : RowBackColor;
        // Negative values clamp to 0 steps.
        const qint64 steps = std::max<qint64>(0, std::llround(double(item.value) / scaleStep));
        const bool full = steps >= kFullBarSteps;
        // A bar too short for a whole cell still takes one, as browsers draw a span of 0.
        const qint64 barCells = full ? kBarCells : std::max<qint64>(steps, 1);
        html += QStringLiteral("<TR BGCOLOR = ") + RowBackColor
            + QStringLiteral("><TD nowrap WIDTH=60>") + kFont + HtmlText(item.label)
            + QStringLiteral("</TD>") + CRLF + QStringLiteral("<TD WIDTH = 30 ALIGN='CENTER'>")
            + kFont + HtmlText(item.valueText) + QStringLiteral("</TD>") + CRLF
            + QStringLiteral("<TD BGCOLOR = ") + color + QStringLiteral(" ALIGN = 'Right'")
            + QStringLiteral(" COLSPAN = ") + spaced(barCells) + u'>' + CRLF
            + QStringLiteral("<font face='Arial' size = '0'>")
            + (full ? QStringLiteral("+") : QStringLiteral("&nbsp;")) + QStringLiteral("</TD>");
        // A bar that does not fill the row is padded with blank cells up to 21, e.g. 7 bar cells
        // plus 14. barCells is at most 19 here because fewer than 20 steps is not full.
        if (!full) {
            html += QStringLiteral("<TD BGCOLOR = ") + RowBackColor + QStringLiteral(" COLSPAN = ")
                + QString::number(kBarCells - barCells)
                + QStringLiteral("><font face='Arial' size = '0'>&nbsp;</TD>") + CRLF;
        }
        html += QStringLiteral("</TR>");
    }
    return html + QStringLiteral("</TABLE>");
}

QString WeeklySummary(const QDate &lastDay)
{
    const QString range = QStringLiteral("Date >= ? and Date <= ?");
    // Both week ranges include both ends: lastDay-6 to lastDay is seven days and lastDay-13 to
    // lastDay-7 the seven before them. Cumulative has no lower bound.
    const ReportFormat::DayTotals columns[] = {
        ReportFormat::SumDailySummary(range, { lastDay.addDays(-6), lastDay }),
        ReportFormat::SumDailySummary(range, { lastDay.addDays(-13), lastDay.addDays(-7) }),
        ReportFormat::SumDailySummary(QStringLiteral("Date <= ?"), { lastDay }),
    };

    const QString centred = QStringLiteral(" ALIGN = 'CENTER'");
    QString html = QStringLiteral("<H5>Weekly Summary:</H5><P></P>")
        + QStringLiteral("<TABLE WIDTH = 720 BGCOLOR = ") + SectionBackColor + u'>' + CRLF
        + QStringLiteral("<TR>") + cell(QStringLiteral(" WIDTH = 80"), QStringLiteral("&nbsp;"));
    for (const QString &heading :
        { QStringLiteral("This Week"), QStringLiteral("Last Week"), QStringLiteral("Cumulative") })
        html += cell(centred, QStringLiteral("<B>") + heading + QStringLiteral("</B>"));
    html += QStringLiteral("</TR>") + CRLF;

    // Builds one labelled row, asking value for the text of each column in the order of the
    // columns array, which is also the order of the headings above.
    const auto row
        = [&](const QString &background, const QString &label,
              const std::function<QString(const ReportFormat::DayTotals &)> &value) -> QString {
        QString text = QStringLiteral("<TR BGCOLOR = ") + background + u'>' + cell({}, label);
        for (const ReportFormat::DayTotals &column : columns)
            text += cell(centred, value(column));
        return text + QStringLiteral("</TR>") + CRLF;
    };
    // Only the show count row uses the header colour; the percentage and downtime texts come from
    // DayTotals as it formats them.
    html += row(HeaderBackColor, QStringLiteral("Shows Shown"),
        [](const ReportFormat::DayTotals &t) { return QString::number(t.shows); });
    html += row(RowBackColor, QStringLiteral("Percentage of Shows with Presentation Interruptions"),
        [](const ReportFormat::DayTotals &t) { return t.interruptions(); });
    html += row(RowBackColor, QStringLiteral("Percentage of Shows with Non-Presentation Faults"),
        [](const ReportFormat::DayTotals &t) { return t.faults(); });
    html += row(RowBackColor,
        QStringLiteral("Avg Downtime for Shows with Presentation Interruptions"),
        [](const ReportFormat::DayTotals &t) { return t.averageDown(); });
    return html + QStringLiteral("</TABLE>") + CRLF;
}

// Draws three bar charts with one bar per DailySummary row of the seven days ending with lastDay,
// labelled with the weekday name in date order. A day without a row gets no bar, and a failed
// query leaves the charts with their headers only.
QString ProblemsByDay(const QDate &lastDay)
{
    QList<BarChartItem> interruptions;
    QList<BarChartItem> downTimes;
    QList<BarChartItem> faults;
    if (const auto rows = OpenQuery(
            QStringLiteral("select Date, MajorProblem, MinorProblem, DownTime from DailySummary "
                           "where Date >= ? and Date <= ? order by Date"),
            { lastDay.addDays(-6), lastDay })) {
        for (; !rows->eof(); rows->moveNext()) {
            const QString day = ReportFormat::Formatted(
                rows->value(QStringLiteral("Date")).toDateTime().date(), QStringLiteral("dddd"));
            const qint64 major = rows->value(QStringLiteral("MajorProblem")).toLongLong();
            const qint64 minor = rows->value(QStringLiteral("MinorProblem")).toLongLong();
            // The day's downtime per interruption, DownTime over MajorProblem as
            // ReportFormat::Average computes it. The bar is scaled by this number and labelled
            // with its FormatDuration text.
            const qint64 down = ReportFormat::Average(
                rows->value(QStringLiteral("DownTime")).toLongLong(), major);
            interruptions.append({ day, QString::number(major), major, VisibleProblemColor });
            downTimes.append({ day, FormatDuration(down), down, DownTimeColor });
            faults.append({ day, QString::number(minor), minor, HiddenProblemColor });
        }
    }
    const QString dayCaption = QStringLiteral("Day");
    return QStringLiteral("<H5>Problems by Day:</H5>") + CRLF
        + chartTriple(BarChart(kChartWidth, dayCaption, QStringLiteral("Count"), interruptions),
            BarChart(kChartWidth, dayCaption, QStringLiteral("Down"), downTimes),
            BarChart(kChartWidth, dayCaption, QStringLiteral("Count"), faults));
}

// Counts the period's ShowSummary rows per house. A row with nonzero Critical is an interruption
// and adds its Down to that house's downtime; any other row is a non-presentation fault. The
// EventLog houses are seeded only when the period has at least one ShowSummary row.
QString ProblemsByHouse(const QDateTime &start, const QDateTime &end)
{
    const QString heading = QStringLiteral("<H5>Problems by House:</H5>");
    // Show days are dates: the period's days are those from its start date to the day before
    // its end date.
    const auto rows = OpenQuery(
        QStringLiteral("select NetID, Critical, Down from ShowSummary where Date >= ? and "
                       "Date < ? order by NetID"),
        { start.date(), end.date() });
    // A failed query and an empty result give the same note, and no charts are drawn.
    if (!rows || rows->eof())
        return heading + QStringLiteral("<P><I>No records found for this time frame.</I></P>")
            + CRLF;

    struct HouseTotals
    {
        qint64 critical = 0;
        qint64 criticalDown = 0;
        qint64 other = 0;
    };
    // Every house of the site gets its rows, also one without any problem show. Houses are the
    // unit numbers that occur, never a range up to the largest one: a number is outside input.
    std::map<qint64, HouseTotals> totals;
    // Each number found from the one before it through the index, rather than by reading the
    // whole log: the same numbers "select distinct NetID ... where NetID is not null" finds.
    RowScan houses(Database::instance(),
        QStringLiteral("with recursive House(NetID) as (select min(NetID) from EventLog union all "
                       "select (select min(NetID) from EventLog where EventLog.NetID > "
                       "House.NetID) from House where House.NetID is not null) "
                       "select NetID from House where NetID is not null"));
    // When the house scan cannot start, only houses that have rows in ShowSummary appear.
    if (houses.start()) {
        while (houses.next())
            totals[houses.value(0).toLongLong()];
    }
    for (; !rows->eof(); rows->moveNext()) {
        HouseTotals &t = totals[rows->value(QStringLiteral("NetID")).toLongLong()];
        if (rows->value(QStringLiteral("Critical")).toLongLong() != 0) {
            ++t.critical;
            t.criticalDown += rows->value(QStringLiteral("Down")).toLongLong();
        } else {
            ++t.other;
        }
    }

    QList<BarChartItem> interruptions;
    QList<BarChartItem> downTimes;
    QList<BarChartItem> faults;
    // std::map iterates in ascending NetID, so bars run from the lowest house number up, in the
    // same order in all three charts.
    for (const auto &[house, t] : totals) {
        const QString label = QStringLiteral("House # ") + QString::number(house);
        // Two critical shows with Down 120 and 60 give critical 2 and criticalDown 180, which
        // Average turns into the bar value. A house with no critical show passes a count of 0 to
        // Average.
        const qint64 down = ReportFormat::Average(t.criticalDown, t.critical);
        interruptions.append(
            { label, QString::number(t.critical), t.critical, VisibleProblemColor });
        downTimes.append({ label, FormatDuration(down), down, DownTimeColor });
        faults.append({ label, QString::number(t.other), t.other, HiddenProblemColor });
    }
    const QString houseCaption = QStringLiteral("House");
    return heading + CRLF
        + chartTriple(BarChart(kChartWidth, houseCaption, QStringLiteral("Count"), interruptions),
            BarChart(kChartWidth, houseCaption, QStringLiteral("Down"), downTimes),
            BarChart(kChartWidth, houseCaption, QStringLiteral("Count"), faults));
}

// Lists the period's ShowSummary rows whose Problem is above 0 as one table row per distinct pair
// of UserCodeEntered and Problem, with the number of rows sharing it. The query's order by keeps
// equal pairs adjacent, so counting runs is enough.
QString InterruptionsByType(const QDateTime &start, const QDateTime &end)
{
    QString html = QStringLiteral("<H5>Show Interruptions by Type:</H5>")
        + sectionTable(300,
            { { QStringLiteral(" WIDTH = 250"), QStringLiteral("Problem Type") },
                { QStringLiteral(" WIDTH = 50 ALIGN = 'CENTER'"), QStringLiteral("Count") } });

    const auto rows = OpenQuery(
        QStringLiteral("select UserCodeEntered, Problem from ShowSummary where Date >= ? and "
                       "Date < ? and Problem > 0 order by UserCodeEntered, Problem"),
        { start.date(), end.date() });
    // A nonzero user code takes its name from DailyStats::ProblemCodeText and a zero one from the
    // event names. Two different nonzero codes with the same problem give two rows with the same
    // name.
    const auto addRow = [&html](qint64 userCode, int problem, int count) {
        QString name = userCode != 0 ? DailyStats::ProblemCodeText(problem)
                                     : EventConstants::EventName(problem);
        // A code the site's list has no text for is still a row someone can look up.
        if (name.trimmed().isEmpty())
            name = QStringLiteral("Problem code ") + QString::number(problem);
        html += QStringLiteral("<TR BGCOLOR = ") + RowBackColor + u'>' + cell({}, HtmlText(name))
            + cell(QStringLiteral(" ALIGN = 'CENTER'"), QString::number(count))
            + QStringLiteral("</TR>") + CRLF;
    };
    // One row per run of equal (UserCodeEntered, Problem).
    qint64 runUserCode = 0;
    int runProblem = 0;
    int runCount = 0;
    // A failed query leaves the table with its header only; it is still closed below.
    for (; rows && !rows->eof(); rows->moveNext()) {
        const qint64 userCode = rows->value(QStringLiteral("UserCodeEntered")).toLongLong();
        const int problem = rows->value(QStringLiteral("Problem")).toInt();
        // runCount > 0 keeps the first row from flushing an empty run. Rows (0,5), (0,5), (2,5)
        // give one row counting 2, then one counting 1.
        if (runCount > 0 && (userCode != runUserCode || problem != runProblem)) {
            addRow(runUserCode, runProblem, runCount);
            runCount = 0;
        }
        runUserCode = userCode;
        runProblem = problem;
        ++runCount;
    }
    // The last run has no following row to flush it.
    if (runCount > 0)
        addRow(runUserCode, runProblem, runCount);
    return html + QStringLiteral("</TABLE>") + CRLF;
}

// Draws one row for each of the three months starting with quarterStart's month, whatever its day.
// Each row sums DailySummary from that month's first day up to, but not including, the next
// month's first day.
QString ProblemsByMonth(const QDate &quarterStart)
{
    const QDate firstMonth(quarterStart.year(), quarterStart.month(), 1);
    QString html = QStringLiteral("<H5>Problems by Month:</H5><P></P>")
        + sectionTable(720,
            { { QStringLiteral(" WIDTH = 30"), QStringLiteral("Month") },
                { QStringLiteral(" WIDTH = 80"), QStringLiteral("Show Count") },
                { QStringLiteral(" WIDTH = 120"), QStringLiteral("Problem Shows(%)") },
                { QStringLiteral(" WIDTH = 120"), QStringLiteral("Avg Down Time") },
                { QStringLiteral(" WIDTH = 200"),
                    QStringLiteral("Non-Presentation Interruptions") } });
    for (int i = 0; i < 3; ++i) {
        const QDate month = firstMonth.addMonths(i);
        const ReportFormat::DayTotals t = ReportFormat::SumDailySummary(
            QStringLiteral("Date >= ? and Date < ?"), { month, month.addMonths(1) });
        // Avg Down Time shows N/A when the month had no major problem; the other cells are shown
        // as DayTotals gives them.
        html += QStringLiteral("<TR BGCOLOR = ") + RowBackColor + u'>'
            + cell({}, ReportFormat::Formatted(month, QStringLiteral("MMMM")))
            + cell({}, QString::number(t.shows)) + cell({}, t.interruptions())
            + cell({}, t.major == 0 ? QStringLiteral("N/A") : t.averageDown())
            + cell({}, t.faults()) + QStringLiteral("</TR>") + CRLF;
    }
    return html + QStringLiteral("</TABLE>") + CRLF;
}

// The week ends before reportEnd: lastDay is the day before it and start is seven days before it.
// So the ranges of ProblemsByHouse and InterruptionsByType (from start's date up to, but not
// including, reportEnd's date) cover the same seven days as lastDay-6 to lastDay. The lambdas
// capture these locals by reference, which holds because periodicReport calls them before it
// returns.
QString WeeklyReport(const QDateTime &reportEnd, const QString &note)
{
    const QDate lastDay = reportEnd.addDays(-1).date();
    const QDateTime start = reportEnd.addDays(-7);
    return periodicReport(WeeklyReportType, QStringLiteral("Creating Weekly Report"),
        { 5, 10, 15, 30, 45, 60, 75, 90, 95, 100 }, reportEnd, note,
        { [&] { return WeeklySummary(lastDay); }, [&] { return ProblemsByDay(lastDay); },
            [&] { return ProblemsByHouse(start, reportEnd); },
            [&] { return MaintenancePerformed(start, reportEnd); },
            [&] { return InterruptionsByType(start, reportEnd); } });
}

// Period is computed with the same type and end that periodicReport passes to it again, so the
// sections and the warnings come from the same arguments. Each report's step list has five entries
// more than its section list.
QString MonthlyReport(const QDateTime &reportEnd, const QString &note)
{
    const ReportPeriod p = Period(MonthlyReportType, reportEnd);
    return periodicReport(MonthlyReportType, QStringLiteral("Creating Monthly Report"),
        { 5, 10, 15, 40, 70, 90, 95, 100 }, reportEnd, note,
        { [&] { return ProblemsByHouse(p.start, p.end); },
            [&] { return MaintenancePerformed(p.start, p.end); },
            [&] { return InterruptionsByType(p.start, p.end); } });
}

// ProblemsByMonth takes the period's start date, so its three months begin with the month the
// quarter starts in.
QString QuarterlyReport(const QDateTime &reportEnd, const QString &note)
{
    const ReportPeriod p = Period(QuarterlyReportType, reportEnd);
    return periodicReport(QuarterlyReportType, QStringLiteral("Creating Quarter Report"),
        { 5, 10, 15, 30, 50, 70, 90, 95, 100 }, reportEnd, note,
        { [&] { return ProblemsByMonth(p.start.date()); },
            [&] { return ProblemsByHouse(p.start, p.end); },
            [&] { return MaintenancePerformed(p.start, p.end); },
            [&] { return InterruptionsByType(p.start, p.end); } });
}

} // namespace HTMLReports
