/*
 * Builds the HTML of the daily summary report from the EventLog, DailySummary, Operators and
 * EventCodes tables. DailyReport assembles the page. LocationSummary totals the day, month and
 * cumulative figures. PresentationSummary builds a ShowDisplayRecord for each show of the 24 hours
 * before the report end and keeps them in m_records. ShowDetails then prints the problem shows
 * among them, so it relies on PresentationSummary having run first. Per-show queries use RowScan
 * statements that are created once and started again for each show.
 */
#include "reports/dailyreport.h"

#include "core/database.h"
#include "core/rowscan.h"
#include "events/dailystats.h"
#include "events/eventconstants.h"
#include "reports/htmlreports.h"
#include "reports/reportformat.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

using EventConstants::FormatDuration;
using ReportFormat::cell;
using ReportFormat::HtmlText;
using ReportFormat::kFont;
using ReportFormat::kFontEnd;
using ReportFormat::sectionTable;

namespace HTMLReports {

namespace {

using namespace EventCodes;

// Flag1 bits of which any one makes an event worth a detail row.
constexpr int kResumeCueEndStartFlags = ResumeFlag | CueFlag | ShowEndFlag | ShowStartFlag;

// A house row holds a label cell followed by up to this many show cells; shorter rows are padded
// to it.
constexpr int kShowCellsPerRow = 8;

int intValue(const Recordset &row, const QString &field)
{
    return row.value(field).toInt();
}

QString showCell(const ShowDisplayRecord &show)
{
    // Only the first of Manual, Clock and Timed found in the start type adds a suffix, checked in
    // that order.
    QString text = ReportFormat::MediumTime(show.StartTime.time());
    if (show.StartType.contains(QLatin1String("Manual")))
        text += QStringLiteral(" (m)");
    else if (show.StartType.contains(QLatin1String("Clock")))
        text += QStringLiteral(" (c)");
    else if (show.StartType.contains(QLatin1String("Timed")))
        text += QStringLiteral(" (t)");

    // A problem show gets a background by display class and a link to its detail section. Two
    // asterisks mark class 2 and one marks any other class.
    if (!show.isProblem())
        return cell(QStringLiteral(" WIDTH = 90 ALIGN = 'RIGHT'"), text);
    const bool visible = show.DisplayClass == 2;
    return cell(QStringLiteral(" WIDTH = 90 ALIGN = 'RIGHT' BGCOLOR = ")
            + (visible ? VisibleProblemColor : HiddenProblemColor),
        QStringLiteral("<B><A HREF = '#") + QString::number(show.ShowID)
            + QStringLiteral("'><FONT COLOR = '#0000ff'>") + text + QStringLiteral("</FONT></A>")
            + (visible ? QStringLiteral("**") : QStringLiteral("*")) + QStringLiteral("</B>"));
}

QString paddedHouseRowEnd(int cells)
{
    QString html;
    // Example: after 3 show cells, the loop adds 5 blank cells. At 8 or more cells it adds none.
    for (; cells < kShowCellsPerRow; ++cells)
        html += QStringLiteral("<TD width = 90><FONT = 'Arial' SIZE = '1'>&nbsp;</TD>");
    return html + QStringLiteral("</TR>") + CRLF;
}

QString eventRowColor(int code, int displayClass)
{
    // Stop and fault rows take the show's problem colour. User code rows always take the hidden
    // problem colour.
    if (isStopOrFault(code))
        return displayClass == 2 ? VisibleProblemColor : HiddenProblemColor;
    if (code == UserCode)
        return HiddenProblemColor;
    return RowBackColor;
}

// The columns eventRows() reads, in the order of its statement.
enum EventColumn : int { EvCode, Flag1, Flag2, Cue, Down, P1, EventTime = P1 + 8 };

// Automatic cue 0 events, and learned cues numbered 0, are left out. Any other event is shown when
// Flag2 has the running bit, Flag1 has any of the four bits, or the event is a user code.
bool isDetailShown(const RowScan &row)
{
    const int code = row.intValue(EvCode);
    const int cue = row.intValue(Cue);
    if (code == CueAutomatic0 || (code == CueLearned && cue == 0))
        return false;
    return (row.intValue(Flag2) & Running) != 0
        || (row.intValue(Flag1) & kResumeCueEndStartFlags) != 0 || code == UserCode;
}

// The rows of the show's events; \a rows is the statement showEventRows() prepares, run again
// for each show.
QString eventRows(const ShowDisplayRecord &show, RowScan &rows)
{
    // When the statement cannot start, the section keeps only its headings and totals.
    if (!rows.start({ show.ShowID }))
        return {};
    // Down times print as growth within this show, whether or not its start event was logged.
    EventConstants::ResetLastDownValue();
    QString html;
    while (rows.next()) {
        if (!isDetailShown(rows))
            continue;
        const int code = rows.intValue(EvCode);
        const int cue = rows.intValue(Cue);
        const QDateTime time = rows.dateValue(EventTime).toDateTime();
        // A film cue numbered 0 gets its own name instead of the generic event name.
        const QString name = code == CueFilm && cue == 0 ? QStringLiteral("Cue - Film Sync Cue")
                                                         : EventConstants::EventName(code);
        int p[8];
        // P1 to P8 are consecutive columns of the statement, starting at index P1.
        for (int i = 0; i < 8; ++i)
            p[i] = rows.intValue(P1 + i);
        QString detail = HtmlText(EventConstants::EventDetailText(
            code, rows.intValue(Down), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], time));
        // Carriage returns become line breaks only after the HTML escaping, so the inserted tags
        // are not escaped themselves.
        detail.replace(QChar(13), QLatin1String("<br>"));

        const bool userCode = code == UserCode;
        // User code rows leave the cue and elapsed cells blank. Elapsed time is the number of
        // seconds from the show start to the event.
        html += QStringLiteral("<TR BGCOLOR = ") + eventRowColor(code, show.DisplayClass) + u'>'
            + cell(QStringLiteral(" COLSPAN = 3"), HtmlText(name))
            + cell(QStringLiteral(" ALIGN = 'CENTER'"),
                userCode ? QStringLiteral(" ") : QString::number(cue))
            + cell(
                QStringLiteral(" WIDTH = 75 ALIGN = 'RIGHT'"), ReportFormat::LongTime(time.time()))
            + cell(QStringLiteral(" WIDTH = 75 ALIGN = 'CENTER'"),
                userCode ? QStringLiteral(" ") : FormatDuration(show.StartTime.secsTo(time)))
            + cell(QStringLiteral(" COLSPAN = 3"),
                detail.isEmpty() ? QStringLiteral("&nbsp;") : detail)
            + QStringLiteral("</TR>") + CRLF;
    }
    return html;
}

QString detailTimeText(const QDateTime &time)
{
    // An invalid time, such as the end of a show without an end event, prints as empty.
    return time.isValid()
        ? ReportFormat::Formatted(time, QStringLiteral("hh:mm:ss AP, dddd, MMMM, dd, yyyy"))
        : QString();
}

QString showDetail(const ShowDisplayRecord &show, RowScan &eventStatement)
{
    const QString house = QString::number(show.NetID);
    const QString emptyCell = cell({}, QStringLiteral("&nbsp;"));
    // This anchor, named by the show ID, is the target of the link that showCell writes.
    QString html = QStringLiteral("<A NAME = ") + QString::number(show.ShowID) + u'>'
        + QStringLiteral("<H5>House # <FONT COLOR='#ff0000'>") + house
        + QStringLiteral("</FONT><br></H5>") + CRLF;
    html += QStringLiteral("<TABLE WIDTH = 720 BGCOLOR = ") + SectionBackColor + u'>' + CRLF;
    html += QStringLiteral("<TR>") + cell(QStringLiteral(" WIDTH = 70"), u"House: " + house)
        + cell(QStringLiteral(" WIDTH = 75"), u"Show No: " + QString::number(show.ShowID))
        + cell(QStringLiteral(" WIDTH = 70"), u"Program No: " + QString::number(show.Prog))
        + cell(QStringLiteral(" WIDTH = 70"), HtmlText(show.StartType))
        + cell(QStringLiteral(" WIDTH = 80"), show.LearnMode)
        + cell(QStringLiteral(" WIDTH = 70"), u"Sync Loop " + QString::number(show.iLoop))
        + emptyCell + emptyCell + emptyCell + QStringLiteral("</TR>") + CRLF;
    html += QStringLiteral("<TR>")
        + cell(QStringLiteral(" COLSPAN = 3"), QStringLiteral("Start Time: "))
        + cell(QStringLiteral(" COLSPAN = 6"), detailTimeText(show.StartTime))
        + QStringLiteral("</TR>") + CRLF;
    html += QStringLiteral("<TR>")
        + cell(QStringLiteral(" COLSPAN = 3"), QStringLiteral("End Time:"))
        + cell(QStringLiteral(" COLSPAN = 6"), detailTimeText(show.EndTime))
        + QStringLiteral("</TR>") + CRLF;
    // The heading names the columns in the order the event rows fill them.
    html += QStringLiteral("<TR BGCOLOR = '#fffc77'>")
        + cell(QStringLiteral(" COLSPAN = 3"), QStringLiteral("<U>Event</U>"))
        + cell(QStringLiteral(" ALIGN = 'CENTER'"), QStringLiteral("<U>Cue</U>"))
        + cell(QStringLiteral(" WIDTH = 75 ALIGN = 'RIGHT'"), QStringLiteral("<U>Time</U>"))
        + cell(
            QStringLiteral(" WIDTH = 75 ALIGN = 'CENTER'"), QStringLiteral("<U>Elasped Time</U>"))
        + cell(QStringLiteral(" COLSPAN = 3"), QStringLiteral("<U>Parameters</U>"))
        + QStringLiteral("</TR>") + CRLF;
    // The event rows go between the column heading and the totals.
    html += eventRows(show, eventStatement);
    html += QStringLiteral("<TR>")
        + cell(QStringLiteral(" COLSPAN = 3"), QStringLiteral("<B>Total Show Length: </B>"))
        + cell(QStringLiteral(" COLSPAN = 6"), show.RunningTime) + QStringLiteral("</TR>") + CRLF;
    html += QStringLiteral("<TR>")
        + cell(QStringLiteral(" COLSPAN = 3"), QStringLiteral("<B>Total Down Time: </B>"))
        + cell(QStringLiteral(" COLSPAN = 6"),
            QStringLiteral("<FONT COLOR = '#ff0000'>") + FormatDuration(show.Down) + kFontEnd)
        + QStringLiteral("</TR>") + CRLF;
    if (!show.Explanation.isEmpty()) {
        html += QStringLiteral("<TR>")
            + cell(QStringLiteral(" COLSPAN = 9"),
                QStringLiteral("<B>") + show.Explanation + QStringLiteral("</B>"))
            + QStringLiteral("</TR>") + CRLF;
    }
    // A show with no user code event gets a highlighted line saying so.
    if (!show.UserCode) {
        html += QStringLiteral("<TR>")
            + cell(QStringLiteral(" COLSPAN = 3 BGCOLOR = ") + HiddenProblemColor,
                QStringLiteral("**Unknown Problem - No User Code Entered**"))
            + cell(QStringLiteral(" COLSPAN = 6"), QStringLiteral("&nbsp;"))
            + QStringLiteral("</TR>") + CRLF;
    }
    // Each section ends with a link back to the Top anchor.
    return html + QStringLiteral("</TABLE><P></P><A HREF='#Top'>Top</A>") + CRLF;
}

// One event of a show as the show's analysis reads it.
struct ShowEvent
{
    int code = 0;
    QDateTime time;
    int down = 0;
    int iLoop = 0;
    int prog = 0;
    int flag2 = 0;
};

// The statement eventRows() runs for each show.
std::unique_ptr<RowScan> showEventRows()
{
    return std::make_unique<RowScan>(Database::instance(),
        QStringLiteral("select EvCode, Flag1, Flag2, Cue, Down, P1, P2, P3, P4, P5, P6, P7, P8, "
                       "EventTime from EventLog where ShowID = ? order by Evid"));
}

// The statement buildShowDisplayRecord() runs for each show.
std::unique_ptr<RowScan> showRecordRows()
{
    return std::make_unique<RowScan>(Database::instance(),
        QStringLiteral("select EvCode, EventTime, Down, iLoop, Prog, Flag2 from EventLog "
                       "where ShowID = ? order by Evid"));
}

// BuildShowDisplayRecord() with the statement of showRecordRows(), run again for each show.
ShowDisplayRecord buildShowDisplayRecord(int showId, int netId, RowScan &rows)
{
    ShowDisplayRecord show;
    show.ShowID = showId;
    show.NetID = netId;
    // "***" stays the start type when the show has no events or no start event.
    show.StartType = QStringLiteral("***");

    QList<ShowEvent> events;
    // When the statement cannot start, events stays empty and the record keeps only the IDs and
    // the placeholder.
    if (rows.start({ showId })) {
        while (rows.next()) {
            events.append({ rows.intValue(0), rows.dateValue(1).toDateTime(), rows.intValue(2),
                rows.intValue(3), rows.intValue(4), rows.intValue(5) });
        }
    }
    if (events.isEmpty())
        return show;

    // Gives the index of the first event with this code, or -1 when there is none.
    const auto firstOf = [&events](int code) -> qsizetype {
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (events.at(i).code == code)
                return i;
        }
        return -1;
    };

    show.UserCode = firstOf(UserCode) >= 0;
    // A manual start is looked for first, then a timed one, then a clock start.
    qsizetype start = -1;
    for (const int code : { StartManual, StartTimed, StartClock }) {
        start = firstOf(code);
        if (start >= 0) {
            show.StartType = EventConstants::EventName(code);
            break;
        }
    }
    // Without a start event the show is timed from its first event, not from the zero date.
    const qsizetype from = std::max<qsizetype>(start, 0);
    show.StartTime = events.at(from).time;

    const qsizetype end = firstOf(EndOfShow);
    // The learning mode is read from the end event. A show without one uses its start event, or
    // its first event when there is no start.
    const ShowEvent &modeEvent = events.at(end >= 0 ? end : from);
    show.LearnMode = (modeEvent.flag2 & LearnMode) != 0 ? QStringLiteral("Learning Mode")
                                                        : QStringLiteral("Learned Mode");
    // Without an end event, the end time, down time, loop, program and running time stay unset and
    // no explanation is worked out.
    if (end < 0)
        return show;
    const ShowEvent &endEvent = events.at(end);
    show.EndTime = endEvent.time;
    show.Down = endEvent.down;
    show.iLoop = endEvent.iLoop;
    show.Prog = endEvent.prog;
    // Running time leaves out the down time. For example, start 20:00:00, end 22:00:00 and down
    // 300 give 7200 - 300 = 6900 s.
    show.RunningTime = FormatDuration(show.StartTime.secsTo(show.EndTime) - show.Down);
    if (!show.isProblem())
        return show;

    // t0: the last event at zero down time before the down time reached its total; t1: the
    // first event at the total.
    QDateTime t0 = show.StartTime;
    QDateTime t1 = show.EndTime;
    // The scan begins at the start event. Example: with down values 0, 0, 120, 300 and a total of
    // 300, t0 is the second event's time and t1 the fourth's.
    for (qsizetype i = from; i < events.size(); ++i) {
        if (events.at(i).down == show.Down) {
            t1 = events.at(i).time;
            break;
        }
        if (events.at(i).down == 0)
            t0 = events.at(i).time;
    }
    // ShowExplanation tests a short show, then down time at the end, then a start delay; the first
    // that holds gives the text.
    const QString explanation = ShowExplanation(show.StartTime, show.EndTime, show.Down, t0, t1);
    if (!explanation.isEmpty())
        show.Explanation = QStringLiteral("* ") + explanation;
    // The statistics count a start delay of LargestStartDelay (300 s) or more as a major
    // problem; this marks one as seen only above it. At exactly 300 s the two rules differ, as
    // they always have: the stored counts and the pages depend on both.
    const bool visible = (show.Explanation.isEmpty() && show.Down > 0)
        || (show.Down > DailyStats::LargestStartDelay
            && show.Explanation.contains(QLatin1String("delay")));
    show.DisplayClass = visible ? 2 : 1;
    return show;
}

// What the operator list holds for an operator number: how many operators had it, and the
// first one's name.
struct OperatorNames
{
    int count = 0;
    QString first;
};

// Nothing when the list cannot be read.
std::optional<OperatorNames> operatorNames(int number)
{
    const auto rows = OpenQuery(
        QStringLiteral("select ProName from Operators where ProID = ? order by UniqueID"),
        { number });
    if (!rows)
        return std::nullopt;
    // An empty result gives count 0 and an empty name.
    return OperatorNames { rows->recordCount(),
        rows->eof() ? QString() : rows->value(QStringLiteral("ProName")).toString() };
}

QString operatorName(int number, const QDateTime &time, const std::optional<OperatorNames> &names)
{
    // An unreadable list or an unknown number prints as "Unknown ", with the trailing blank.
    if (!names || names->count == 0)
        return QStringLiteral("Unknown ");
    if (names->count == 1)
        return names->first;
    // A reused operator number: the operator whose period holds the time.
    return EventConstants::LookupOperatorName(number, time);
}

// Nothing when the codes cannot be read.
std::optional<QString> maintenanceText(int code)
{
    // CodeID 5 is the last of the user code lists. When a number is stored twice, the earliest row
    // is used.
    const auto rows = OpenQuery(QStringLiteral("select EventText from EventCodes where CodeID = 5 "
                                               "and IndexNu = ? order by UniqueID"),
        { code });
    if (!rows)
        return std::nullopt;
    // An empty text means the code is not in the list, which is different from an unreadable
    // table.
    return rows->eof() ? QString() : rows->value(QStringLiteral("EventText")).toString();
}

} // namespace

ShowDisplayRecord BuildShowDisplayRecord(int showId, int netId)
{
    // Each call prepares its own statement. The report loops instead share one statement through
    // buildShowDisplayRecord.
    return buildShowDisplayRecord(showId, netId, *showRecordRows());
}

QString ShowExplanation(const QDateTime &start, const QDateTime &end, int down, const QDateTime &t0,
    const QDateTime &t1)
{
    // Example for the third test: start 20:00:00, t1 20:05:10 and down 300 give 310 - 300 = 10 s.
    // The show is then reported as a delay if 10 s is within StartDownTolerance.
    if (start.secsTo(end) - down < DailyStats::LeastRealShow)
        return QStringLiteral(
            "This was probably not a real show based on it's length, but may be tied to the next "
            "show.");
    if (t0.secsTo(end) - down <= DailyStats::EndDownTolerance)
        return QStringLiteral(
            "This may not have been a real problem. All the down time came at the end of the "
            "show.");
    if (start.secsTo(t1) - down <= DailyStats::StartDownTolerance)
        return QStringLiteral(
                   "This problem occured at the beginning of the show resulting in a show delay "
                   "of ")
            + EventConstants::FormatDurationWords(down) + u'.';
    return {};
}

QString MaintenancePerformed(const QDateTime &start, const QDateTime &end)
{
    QString html = QStringLiteral("<H5>Maintenance Performed:</H5>")
        + sectionTable(720,
            { { QStringLiteral(" WIDTH = 40"), QStringLiteral("Date") },
                { QStringLiteral(" WIDTH = 60 ALIGN = 'CENTER'"), QStringLiteral("House #") },
                { QStringLiteral(" WIDTH = 175"), QStringLiteral("Performed by") },
                { QStringLiteral(" WIDTH = 300"), QStringLiteral("Description") } });

    // Equipment code 0 is "nothing was serviced" and a negative one "nothing entered".
    const auto rows = OpenQuery(
        QStringLiteral("select EventTime, NetID, P1, P6 from EventLog where EventTime >= ? and "
                       "EventTime <= ? and EvCode = ? and P6 > 0 order by EventTime"),
        { start, end, UserCode });
    // The same operators and codes come up again and again: each is looked up once.
    QHash<int, OperatorNames> operators;
    // A failed lookup is not cached, so it is tried again on the next row with the same number or
    // code.
    QHash<int, QString> texts;
    // A query that cannot be read leaves only the header row of the table.
    for (; rows && !rows->eof(); rows->moveNext()) {
        const QDateTime time = rows->value(QStringLiteral("EventTime")).toDateTime();
        const int number = intValue(*rows, QStringLiteral("P1"));
        auto knownOperator = operators.constFind(number);
        if (knownOperator == operators.cend()) {
            if (const std::optional<OperatorNames> names = operatorNames(number))
                knownOperator = operators.insert(number, *names);
        }
        const int code = intValue(*rows, QStringLiteral("P6"));
        auto knownText = texts.constFind(code);
        if (knownText == texts.cend()) {
            if (const std::optional<QString> text = maintenanceText(code))
                knownText = texts.insert(code, *text);
        }
        // An operator missing from the cache is passed as nothing and prints as "Unknown ".
        html += QStringLiteral("<TR BGCOLOR = ") + RowBackColor + u'>'
            + cell({}, ReportFormat::Formatted(time, QStringLiteral("ddd, MMM dd, yyyy, hh:mm AP")))
            + cell(QStringLiteral(" ALIGN = 'CENTER'"),
                QStringLiteral("<B>") + QString::number(intValue(*rows, QStringLiteral("NetID")))
                    + QStringLiteral("</B>"))
            + cell({},
                HtmlText(operatorName(number, time,
                    knownOperator == operators.cend() ? std::nullopt
                                                      : std::optional(*knownOperator))))
            + cell({}, HtmlText(knownText == texts.cend() ? QString() : *knownText))
            + QStringLiteral("</TR>") + CRLF;
    }
    return html + QStringLiteral("</TABLE>") + CRLF;
}

QString MaintenanceOperatorName(int number, const QDateTime &time)
{
    // Looks the operator up afresh, without the cache MaintenancePerformed uses.
    return operatorName(number, time, operatorNames(number));
}

QString MaintenanceText(int code)
{
    // An unreadable table gives the same empty text as an unknown code.
    return maintenanceText(code).value_or(QString());
}

QString DailySummaryReport::LocationSummary(const QDate &day)
{
    ReportFormat::DayTotals current;
    ReportFormat::DayTotals month;
    // The month window runs from one month before the day through the day itself, and its rows are
    // ordered by date.
    if (const auto rows = OpenQuery(
            QStringLiteral("select Date, ShowCount, MajorProblem, MinorProblem, DownTime from "
                           "DailySummary where Date <= ? and Date >= ? order by Date"),
            { day, day.addMonths(-1) })) {
        for (; !rows->eof(); rows->moveNext())
            month.add(*rows);
        // The last row counts as the current day only when it is dated exactly the day. Otherwise
        // the current totals stay zero.
        if (rows->recordCount() > 0) {
            rows->moveLast();
            if (rows->value(QStringLiteral("Date")).toDateTime().date() == day)
                current.add(*rows);
        }
    }
    // The cumulative figures sum every row up to and including the day.
    const ReportFormat::DayTotals cumulative
        = ReportFormat::SumDailySummary(QStringLiteral("Date <= ?"), { day });

    const QString centred = QStringLiteral(" ALIGN = 'CENTER'");
    const auto heading = [&centred](const QString &attributes, const QString &text) -> QString {
        return cell(attributes + centred, QStringLiteral("<B>") + text + QStringLiteral("</B>"));
    };
    QString html = QStringLiteral("<H3><U>Location Summary: </U></H3>")
        + QStringLiteral("<TABLE BORDER = 1 WIDTH = 720 BGCOLOR = ") + SectionBackColor + u'>'
        + CRLF;
    html += QStringLiteral("<TR>")
        + heading(QStringLiteral(" COLSPAN = 6 BGCOLOR = ") + VisibleProblemColor,
            QStringLiteral("Customer Interruptions"))
        + heading(QStringLiteral(" COLSPAN = 3 BGCOLOR = ") + HiddenProblemColor,
            QStringLiteral("Non Presentation Faults"))
        + QStringLiteral("</TR>") + CRLF;
    html += QStringLiteral("<TR>")
        + heading(QStringLiteral(" COLSPAN = 3"), QStringLiteral("Avg. Prob Shows / Shows Shown"))
        + heading(QStringLiteral(" COLSPAN = 3"), QStringLiteral("Avg. Down Time / Prob Show"))
        + heading(QStringLiteral(" COLSPAN = 3"), QStringLiteral("Avg. Prob Shows / Shows Shown"))
        + QStringLiteral("</TR>") + CRLF;
    html += QStringLiteral("<TR>");
    // Three groups, matching the three headings of the row above.
    for (int group = 0; group < 3; ++group) {
        html += heading({}, QStringLiteral("Current")) + heading({}, QStringLiteral("Month"))
            + heading({}, QStringLiteral("Cumulative"));
    }
    html += QStringLiteral("</TR>") + CRLF;

    // Fewer than ten shows make no meaningful ratio for the day.
    const QStringList values
        = { current.shows < 10 ? QStringLiteral("N/A") : current.interruptions(),
              month.interruptions(), cumulative.interruptions(), current.averageDown(),
              month.averageDown(), cumulative.averageDown(), current.faults(), month.faults(),
              cumulative.faults() };
    html += QStringLiteral("<TR BGCOLOR = ") + RowBackColor + u'>';
    for (const QString &value : values)
        html += cell(centred, value);
    return html + QStringLiteral("</TR>") + CRLF + QStringLiteral("</TABLE>") + CRLF;
}

QString DailySummaryReport::PresentationSummary(const QDateTime &reportEnd)
{
    m_records.clear();
    m_showDetailsWanted = false;
    // The 24 hours ending at reportEnd, computed here instead of taken from the report period.
    const QDateTime start = reportEnd.addDays(-1);

    QString html = QStringLiteral("<H3><U>Presentation Summary: </U></H3>")
        + QStringLiteral("<TABLE BORDER = '0'><TR><TD WIDTH = 25 BGCOLOR = ") + HiddenProblemColor
        + QStringLiteral("> * </TD><TD>") + kFont
        + QStringLiteral(" = Shows that had a problem that most likely was not visible to the "
                         "audience.")
        + kFontEnd + QStringLiteral("</TD></TR>") + CRLF
        + QStringLiteral("<TR><TD WIDTH = 25 BGCOLOR = ") + VisibleProblemColor
        + QStringLiteral("> ** </TD><TD>") + kFont
        + QStringLiteral(" = Shows that had a problem that most likely interfered with the "
                         "presentation.")
        + kFontEnd + QStringLiteral("</TD></TR></TABLE>") + CRLF;

    // Events outside any show (show number 0) make no show of the day.
    const auto shows = OpenQuery(
        QStringLiteral("select distinct ShowID, NetID from EventLog where EventTime >= ? and "
                       "EventTime <= ? and ShowID <> 0 order by NetID, ShowID"),
        { start, reportEnd });
    // With no shows, only the legend and a notice are returned. m_records stays empty and no
    // details are wanted.
    if (!shows || shows->eof()) {
        return html
            + QStringLiteral("<P SIZE = 2><I>**No records are available for this date.**</I></P>")
            + CRLF;
    }

    html += QStringLiteral("<P></P><TABLE BORDER = '0' cellspacing = '0' WIDTH = 720 BGCOLOR = ")
        + SectionBackColor + u'>' + CRLF + QStringLiteral("<TR>")
        + cell(QStringLiteral(" nowrap"), QStringLiteral("<B>Shows Times by House</B>"))
        + cell(QStringLiteral(" COLSPAN = 8"),
            QStringLiteral("Clock Start-(c), Manual Start-(m), Timed Start-(t)"))
        + QStringLiteral("</TR>") + CRLF;

    const std::unique_ptr<RowScan> records = showRecordRows();
    int visibleCount = 0;
    int hiddenCount = 0;
    int house = 0;
    // The shows come ordered by NetID, so each house's shows arrive together. A new row starts
    // when NetID changes.
    int cellsInRow = -1; // no house row open
    for (; !shows->eof(); shows->moveNext()) {
        const int netId = intValue(*shows, QStringLiteral("NetID"));
        if (cellsInRow < 0 || netId != house) {
            if (cellsInRow >= 0)
                html += paddedHouseRowEnd(cellsInRow);
            house = netId;
            cellsInRow = 0;
            html += QStringLiteral("<TR BGCOLOR = ") + RowBackColor + u'>'
                + cell(QStringLiteral(" nowrap"), u"House # " + QString::number(netId));
        }
        const ShowDisplayRecord show
            = buildShowDisplayRecord(intValue(*shows, QStringLiteral("ShowID")), netId, *records);
        html += showCell(show);
        // A house with more than eight shows carries on in the same row, and padding then adds
        // nothing.
        ++cellsInRow;
        if (show.isProblem()) {
            m_showDetailsWanted = true;
            ++(show.DisplayClass == 2 ? visibleCount : hiddenCount);
        }
        // Every show is kept, but ShowDetails prints only the problem shows.
        m_records.append(show);
    }
    html += paddedHouseRowEnd(cellsInRow) + QStringLiteral("</TABLE>") + CRLF;
    return html + QStringLiteral("<P>") + kFont
        + QStringLiteral("Shows with visible interruptions: ") + QString::number(visibleCount)
        + QStringLiteral("     Shows with non-presentation faults: ") + QString::number(hiddenCount)
        + kFontEnd + QStringLiteral("</P>") + CRLF;
}

QString DailySummaryReport::ShowDetails() const
{
    QString html = QStringLiteral("<P><H3><U>Show Details:</U></P>") + CRLF;
    // One statement serves all the shows, and eventRows starts it again for each one.
    const std::unique_ptr<RowScan> events = showEventRows();
    for (const ShowDisplayRecord &show : m_records) {
        if (show.isProblem())
            html += showDetail(show, *events);
    }
    return html;
}

QString DailyReport(const QDateTime &reportEnd, const QString &note)
{
    ReportPage page(
        QStringLiteral("Generating Daily Summary Report"), { 5, 10, 15, 40, 70, 90, 95, 100 });
    // The location and maintenance sections use this period, while PresentationSummary counts 24
    // hours back from reportEnd.
    const ReportPeriod period = Period(DailyReportType, reportEnd);
    DailySummaryReport report;
    page.add(PageHead(QStringLiteral(" "), ReportMeta(DailyReportType, reportEnd)));
    page.add(LocationHeader());
    page.append(TitleLine(DailyReportType, reportEnd));
    page.add(Warnings(note, period.start, period.end));
    page.add(report.LocationSummary(period.start.date()));
    // PresentationSummary must run before ShowDetailsWanted and ShowDetails, because it fills
    // m_records and sets the flag.
    page.add(report.PresentationSummary(reportEnd));
    page.add(MaintenancePerformed(period.start, period.end));
    page.add(report.ShowDetailsWanted() ? report.ShowDetails() : QString());
    page.append(ReportFooter());
    page.add(PageTail());
    return page.text();
}

} // namespace HTMLReports
