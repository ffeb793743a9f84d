/*
 * Builds the HTML chain summary report for a daily, weekly, monthly or quarterly period from the
 * data the sites pushed. ChainReport works out the period from the chosen date, checks the schema
 * and runs three queries: per-site totals from dailysummary, the houses with the most critical
 * shows and the most frequent problem types from showsummary. All three queries run before any
 * section is added, so a failed read gives an error and no partial page. The site list feeds both
 * the ranked table and the list of sites not reporting. Dates go as ISO text parameters, and each
 * range is half-open: from the start date up to but not including the end date.
 */
#include "chain/chainreport.h"

#include "chain/chainconnection.h"
#include "chain/chainschema.h"
#include "core/datetext.h"
#include "events/eventconstants.h"
#include "reports/htmlreports.h"
#include "reports/reportformat.h"

#include <QDateTime>
#include <QMap>

#include <algorithm>

using namespace HTMLReports;
using ReportFormat::cell;
using ReportFormat::HtmlText;
using ReportFormat::sectionTable;

namespace Chain {

namespace {

// Rows of the houses and problem types sections.
constexpr int kTopRows = 10;

// Appended after a WIDTH attribute to centre a header or cell.
const QString kCentred = QStringLiteral(" ALIGN = 'CENTER'");

QString rowStart(const QString &color = RowBackColor)
{
    return QStringLiteral("<TR BGCOLOR = ") + color + u'>';
}

QString rowEnd()
{
    return QStringLiteral("</TR>") + CRLF;
}

// One site's totals over the period, its last push and whether it pushed within NotReportingHours.
struct SiteFigures
{
    QString code;
    QString name;
    ReportFormat::DayTotals totals;
    QDateTime lastPush;
    bool reporting = false;

    // Major problems per show, 0 when there were no shows: 3 major problems in 60 shows give 0.05.
    double interruptionRatio() const
    {
        return totals.shows > 0 ? double(totals.major) / double(totals.shows) : 0.0;
    }
};

QString lastPushText(const SiteFigures &site)
{
    // Shown in local time; a site that never pushed reads "Never".
    return site.lastPush.isValid()
        ? ReportFormat::Formatted(site.lastPush.toLocalTime(), QStringLiteral("ddd, MMM dd, yyyy, hh:mm AP"))
        : QStringLiteral("Never");
}

// Expects the sites already sorted by sitesOf; a site's rank is simply its position in that order.
QString sitesSection(const QList<SiteFigures> &sites)
{
    QString html = QStringLiteral("<H5>Sites by Presentation Interruptions:</H5>")
        + sectionTable(720,
            { { QStringLiteral(" WIDTH = 30"), QStringLiteral("Rank") },
                { QStringLiteral(" WIDTH = 170"), QStringLiteral("Site") },
                { QStringLiteral(" WIDTH = 60") + kCentred, QStringLiteral("Shows") },
                { QStringLiteral(" WIDTH = 120") + kCentred,
                    QStringLiteral("Presentation Interruptions") },
                { QStringLiteral(" WIDTH = 100") + kCentred, QStringLiteral("Avg Down Time") },
                { QStringLiteral(" WIDTH = 120") + kCentred,
                    QStringLiteral("Non Presentation Faults") },
                { QStringLiteral(" WIDTH = 120"), QStringLiteral("Last Push") } });
    int rank = 0;
    for (const SiteFigures &site : sites) {
        // Falls back to the code alone when the name is blank or only spaces.
        const QString name = site.name.trimmed().isEmpty()
            ? HtmlText(site.code)
            : HtmlText(site.code) + QStringLiteral(" - ") + HtmlText(site.name);
        // A site that is not reporting still has its row, with its last push in red.
        const QString push = site.reporting ? lastPushText(site)
                                            : QStringLiteral("<B><FONT COLOR = '#FF0000'>")
                + lastPushText(site) + QStringLiteral(" (not reporting)</FONT></B>");
        // The average down time shows N/A when the site had no major problems.
        html += rowStart() + cell({}, QString::number(++rank)) + cell({}, name)
            + cell(kCentred, QString::number(site.totals.shows))
            + cell(kCentred, site.totals.interruptions())
            + cell(kCentred,
                site.totals.major == 0 ? QStringLiteral("N/A") : site.totals.averageDown())
            + cell(kCentred, site.totals.faults()) + cell({}, push) + rowEnd();
    }
    return html + QStringLiteral("</TABLE>") + CRLF;
}

QString notReportingSection(const QList<SiteFigures> &sites)
{
    QString html = QStringLiteral("<H5>Sites Not Reporting:</H5>");
    QString rows;
    for (const SiteFigures &site : sites) {
        // Only the sites the query flagged as having pushed within NotReportingHours are left out
        // of this list.
        if (!site.reporting) {
            rows += rowStart() + cell({}, HtmlText(site.code)) + cell({}, HtmlText(site.name))
                + cell({}, lastPushText(site)) + rowEnd();
        }
    }
    if (rows.isEmpty())
        return html
            + QStringLiteral("<P><I>Every site has pushed its data within the last %1 hours.</I></P>")
                  .arg(NotReportingHours)
            + CRLF;
    return html
        + sectionTable(720,
            { { QStringLiteral(" WIDTH = 170"), QStringLiteral("Site") },
                { QStringLiteral(" WIDTH = 300"), QStringLiteral("Name") },
                { QStringLiteral(" WIDTH = 250"), QStringLiteral("Last Push") } })
        + rows + QStringLiteral("</TABLE>") + CRLF;
}

// The LEFT JOIN, with the date range in its ON clause rather than in a WHERE, keeps the sites that
// have no summaries in the period, and coalesce turns their sums into 0. The last push comes as
// epoch seconds, and $3 is NotReportingHours.
bool sitesOf(Connection &chain, const QDate &from, const QDate &to, QList<SiteFigures> *sites)
{
    const Result rows = chain.query(
        QStringLiteral("SELECT s.site, s.name, coalesce(sum(d.showcount), 0), "
                       "coalesce(sum(d.majorproblem), 0), coalesce(sum(d.minorproblem), 0), "
                       "coalesce(sum(d.downtime), 0), extract(epoch FROM s.lastpush)::bigint, "
                       "s.lastpush >= now() - make_interval(hours => $3) "
                       "FROM site s LEFT JOIN dailysummary d ON d.site = s.site "
                       "AND d.date >= $1 AND d.date < $2 GROUP BY s.site ORDER BY s.site"),
        { from.toString(Qt::ISODate).toUtf8(), to.toString(Qt::ISODate).toUtf8(),
            QByteArray::number(NotReportingHours) });
    if (!rows.ok())
        return false;
    for (int row = 0; row < rows.rows(); ++row) {
        SiteFigures site;
        site.code = rows.text(row, 0);
        site.name = rows.text(row, 1);
        site.totals.shows = rows.number(row, 2);
        site.totals.major = rows.number(row, 3);
        site.totals.minor = rows.number(row, 4);
        site.totals.downTime = rows.number(row, 5);
        if (!rows.isNull(row, 6))
            site.lastPush = QDateTime::fromSecsSinceEpoch(rows.number(row, 6));
        site.reporting = rows.text(row, 7) == QLatin1String("t");
        sites->append(site);
    }
    // Highest interruption ratio first, ties broken by more shows; being stable, the sort keeps
    // the site-code order of the query for sites equal on both.
    std::stable_sort(sites->begin(), sites->end(), [](const SiteFigures &a, const SiteFigures &b) {
        if (a.interruptionRatio() != b.interruptionRatio())
            return a.interruptionRatio() > b.interruptionRatio();
        return a.totals.shows > b.totals.shows;
    });
    return true;
}

// Counts each site's houses (netid) over their critical shows and keeps the kTopRows with the
// most, ties broken by total down time, then site and house.
bool housesSection(Connection &chain, const QList<QByteArray> &range, QString *html)
{
    const Result rows = chain.query(
        QStringLiteral("SELECT site, netid, count(*), sum(down) FROM showsummary "
                       "WHERE date >= $1 AND date < $2 AND critical <> 0 GROUP BY site, netid "
                       "ORDER BY count(*) DESC, sum(down) DESC, site, netid LIMIT %1")
            .arg(kTopRows),
        range);
    if (!rows.ok())
        return false;
    *html = QStringLiteral("<H5>Houses with the Most Interruptions:</H5>");
    if (rows.rows() == 0) {
        *html += QStringLiteral("<P><I>No records found for this time frame.</I></P>") + CRLF;
        return true;
    }
    *html += sectionTable(720,
        { { QStringLiteral(" WIDTH = 200"), QStringLiteral("Site") },
            { QStringLiteral(" WIDTH = 100") + kCentred, QStringLiteral("House #") },
            { QStringLiteral(" WIDTH = 150") + kCentred,
                QStringLiteral("Presentation Interruptions") },
            { QStringLiteral(" WIDTH = 150") + kCentred, QStringLiteral("Avg Down Time") } });
    for (int row = 0; row < rows.rows(); ++row) {
        const qint64 count = rows.number(row, 2);
        *html += rowStart() + cell({}, HtmlText(rows.text(row, 0)))
            + cell(kCentred, QString::number(rows.number(row, 1)))
            + cell(kCentred, QString::number(count))
            + cell(kCentred,
                EventConstants::FormatDuration(ReportFormat::Average(rows.number(row, 3), count)))
            + rowEnd();
    }
    *html += QStringLiteral("</TABLE>") + CRLF;
    return true;
}

// Merges the rows whose displayed names are equal into one problem type, adding their counts and
// joining their site lists without duplicates.
bool problemTypesSection(Connection &chain, const QList<QByteArray> &range, QString *html)
{
    // A problem entered at the unit is named by the site's own user-code list; one the program
    // found is named by its event.
    const Result rows = chain.query(
        QStringLiteral("SELECT s.usercodeentered <> 0, s.problem, c.eventtext, count(*), "
                       "array_agg(DISTINCT s.site) FROM showsummary s LEFT JOIN eventcodes c "
                       "ON c.site = s.site AND c.codeid = 1 AND c.indexnu = s.problem "
                       "WHERE s.date >= $1 AND s.date < $2 AND s.problem > 0 "
                       "GROUP BY 1, 2, 3"),
        range);
    if (!rows.ok())
        return false;
    struct TypeCount
    {
        qint64 count = 0;
        QStringList sites;
    };
    QMap<QString, TypeCount> types;
    for (int row = 0; row < rows.rows(); ++row) {
        const int problem = int(rows.number(row, 1));
        // Code 1 in a site's event codes is its user-code list, keyed by the problem number; a
        // blank name, as when the site has no matching entry, becomes "Problem code N".
        QString name = rows.text(row, 0) == QLatin1String("t") ? rows.text(row, 2)
                                                                : EventConstants::EventName(problem);
        if (name.trimmed().isEmpty())
            name = QStringLiteral("Problem code ") + QString::number(problem);
        TypeCount &type = types[name];
        type.count += rows.number(row, 3);
        QString sites = rows.text(row, 4);
        // PostgreSQL writes an array as text like {a,b}; dropping the braces leaves a
        // comma-separated list.
        sites = sites.mid(1, sites.size() - 2); // {a,b}
        for (const QString &site : sites.split(u',', Qt::SkipEmptyParts)) {
            if (!type.sites.contains(site))
                type.sites.append(site);
        }
    }
    // The map lists the names in alphabetical order, so the stable sort by count keeps that order
    // among equal counts.
    QList<std::pair<QString, TypeCount>> ranked;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        ranked.append({ it.key(), it.value() });
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const auto &a, const auto &b) { return a.second.count > b.second.count; });

    *html = QStringLiteral("<H5>Most Frequent Problem Types:</H5>")
        + sectionTable(720,
            { { QStringLiteral(" WIDTH = 400"), QStringLiteral("Problem Type") },
                { QStringLiteral(" WIDTH = 100") + kCentred, QStringLiteral("Count") },
                { QStringLiteral(" WIDTH = 100") + kCentred, QStringLiteral("Sites") } });
    for (qsizetype i = 0; i < std::min<qsizetype>(ranked.size(), kTopRows); ++i) {
        *html += rowStart() + cell({}, HtmlText(ranked.at(i).first))
            + cell(kCentred, QString::number(ranked.at(i).second.count))
            + cell(kCentred, QString::number(ranked.at(i).second.sites.size())) + rowEnd();
    }
    *html += QStringLiteral("</TABLE>") + CRLF;
    return true;
}

// Any type other than the first three is named Quarterly.
QString reportName(int type)
{
    switch (type) {
    case DailyReportType:
        return QStringLiteral("Daily");
    case WeeklyReportType:
        return QStringLiteral("Weekly");
    case MonthlyReportType:
        return QStringLiteral("Monthly");
    default:
        return QStringLiteral("Quarterly");
    }
}

} // namespace

QString ChainReport(Connection &chain, int type, const QDate &date, QString *error)
{
    // The period ends at the chosen date's 23:59; a type Period cannot handle gives an invalid
    // start, and the report is refused.
    const ReportPeriod period = Period(type, ReportEnd(DateText::wallClock(date, QTime(23, 59))));
    if (!period.start.isValid()) {
        *error = QStringLiteral("%1 is no report type.").arg(type);
        return {};
    }
    const QString schema = SchemaRefusal(chain);
    if (!schema.isEmpty()) {
        *error = schema;
        return {};
    }
    const QDate from = period.start.date();
    // to is the first day after the period, used as the exclusive end of the queries; the heading
    // shows the day before it.
    const QDate to = period.end.date();
    const QList<QByteArray> range { from.toString(Qt::ISODate).toUtf8(),
        to.toString(Qt::ISODate).toUtf8() };

    ReportPage page(QStringLiteral("Creating Chain Summary Report"), { 10, 40, 60, 80, 90, 100 });
    const QString title = QStringLiteral("Chain %1 Summary").arg(reportName(type));
    page.add(PageHead(title));
    page.add(QStringLiteral("<H3>") + title + QStringLiteral("</H3>") + CRLF
        + QStringLiteral("<HR><FONT FACE = 'Arial' SIZE = 2>")
        + ReportFormat::LongDate(from) + QStringLiteral(" - ")
        + ReportFormat::LongDate(to.addDays(-1)) + QStringLiteral("<br><HR>") + CRLF);
    QList<SiteFigures> sites;
    QString houses;
    QString problems;
    if (!sitesOf(chain, from, to, &sites) || !housesSection(chain, range, &houses)
        || !problemTypesSection(chain, range, &problems)) {
        *error = QStringLiteral("The chain database cannot be read: %1").arg(chain.lastError());
        return {};
    }
    page.add(sitesSection(sites));
    page.add(houses);
    page.add(problems);
    page.add(notReportingSection(sites));
    page.append(ReportFooter());
    page.add(PageTail());
    return page.text();
}

} // namespace Chain
