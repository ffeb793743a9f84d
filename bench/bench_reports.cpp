// Times generating each report type on a generated site: by default one year of 20 houses.
//   bench_reports [--save DIR | --compare DIR] [houses] [days] [repetitions]
// --save writes a set of pages of every type (several dates each) into DIR; --compare makes the
// same pages and compares them byte for byte with those in DIR, so that a change to the report
// code can be checked against pages written before it.
#include "core/clock.h"
#include "core/database.h"
#include "core/databaseschema.h"
#include "eventgenerator.h"
#include "events/dailystats.h"
#include "events/eventrecord.h"
#include "reports/dailyreport.h"
#include "reports/htmlreports.h"
#include "reports/periodicreports.h"
#include "testclock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// The generated log ends on this day; the statistics clock and the report dates are placed around
// it.
const QDate kLastDay(2026, 3, 1);

// Copies the generated driver log into the program database as a synchronisation would, through
// a connection of its own so that a year of events goes in one prepared statement.
bool fillEventLog(const QString &file, EventGenerator &generator, QString *error)
{
    // The connection lives in the inner block, so the database and query objects are destroyed
    // before removeDatabase is called on this name.
    const QString name = QStringLiteral("bench_fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery insert(db);
        // Everything is inserted inside one transaction and committed at the end. The && chain
        // stops at the first failing step, and each later step is then skipped.
        ok = db.open() && db.transaction()
            && insert.prepare(QStringLiteral(
                "insert into EventLog (Evid, ShowID, NetID, RecVer, DevType, EvCode, CodeName, "
                "Flag1, Flag2, Seq, Fut, Down, iLoop, Prog, Cue, Stat, P1, P2, P3, P4, P5, P6, P7, "
                "P8, EventTime, LogTime) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // Called once for each generated event; the lambda returns whether its insert succeeded.
        ok = ok && generator.generate([&insert](const DriverEvent &event) {
            // Splits the event's raw data into the fields bound below.
            const EventRecord r = EventRecord::decode(event.eventData);
            // The 26 values are bound by position, so their order must match the 26 columns and 26
            // placeholders of the statement.
            const QVariantList values { event.uniqueId, event.showId, event.machId, r.RecVer,
                r.DevType, r.EvCode, r.CodeName, r.Flag1, r.Flag2, r.Seq, r.Fut, r.Down, r.iLoop,
                r.Prog, r.Cue, r.Stat, r.P1, r.P2, r.P3, r.P4, r.P5, r.P6, r.P7, r.P8,
                event.eventTime.toText(), event.logTime.toText() };
            for (int i = 0; i < values.size(); ++i)
                insert.bindValue(i, values.at(i));
            return insert.exec();
        });
        // Operators go into the same transaction, after the events.
        QSqlQuery operators(db);
        ok = ok
            && operators.prepare(QStringLiteral("insert into Operators (ID, ProName, ProID, "
                                                "StartDate, EndDate) values (?, ?, ?, ?, ?)"));
        for (const DriverOperator &op : generator.operators()) {
            operators.bindValue(0, op.uniqueId);
            operators.bindValue(1, op.name);
            operators.bindValue(2, op.id);
            operators.bindValue(3, op.startDate.toText());
            operators.bindValue(
                4, op.endDate.isValid() ? QVariant(op.endDate.toText()) : QVariant());
            // Once ok is false, the remaining operators are not executed.
            ok = ok && operators.exec();
        }
        ok = ok && db.commit();
        if (!ok)
            *error = db.lastError().text() + insert.lastError().text() + generator.errorString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Median time of \a repetitions runs of \a work, in milliseconds.
double medianMs(int repetitions, const std::function<qsizetype()> &work, qsizetype *size = nullptr)
{
    // Times are kept in nanoseconds and converted to milliseconds at the end; size receives what
    // the last run produced.
    QList<qint64> times;
    QElapsedTimer timer;
    for (int i = 0; i < repetitions; ++i) {
        timer.start();
        const qsizetype produced = work();
        times.append(timer.nsecsElapsed());
        if (size)
            *size = produced;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2) / 1e6;
}

// The pages --save and --compare handle: every type at dates inside the site's year, at its
// edges and beyond it.
struct PageCase
{
    int type;
    QDateTime request;
};

// Daily pages on an odd day of the month are requested at 23:59 and on an even day at 08:00: 3
// March 2025 gives 23:59, and 10 March gives 08:00.
QList<PageCase> pageCases()
{
    using namespace HTMLReports;
    QList<PageCase> cases;
    const QTime evening(23, 59);
    const QTime morning(8, 0);
    for (const QDate day : { QDate(2025, 3, 1), QDate(2025, 3, 3), QDate(2025, 3, 10),
             QDate(2025, 7, 4), QDate(2025, 11, 2), QDate(2026, 1, 1), QDate(2026, 2, 24),
             QDate(2026, 3, 1), QDate(2026, 3, 5) })
        cases.append({ DailyReportType, QDateTime(day, day.day() % 2 ? evening : morning) });
    for (const QDate day : { QDate(2025, 3, 8), QDate(2025, 8, 16), QDate(2025, 12, 31),
             QDate(2026, 2, 21), QDate(2026, 3, 7) })
        cases.append({ WeeklyReportType, QDateTime(day, evening) });
    for (const QDate day :
        { QDate(2025, 3, 5), QDate(2025, 10, 3), QDate(2026, 2, 5), QDate(2026, 3, 20) })
        cases.append({ MonthlyReportType, QDateTime(day, evening) });
    for (const QDate day :
        { QDate(2025, 4, 10), QDate(2025, 7, 10), QDate(2026, 1, 5), QDate(2026, 4, 2) })
        cases.append({ QuarterlyReportType, QDateTime(day, morning) });
    return cases;
}

QString pageFileName(const PageCase &c)
{
    // Indexed by the type number, so a type of 2 requested for 8 March 2025 at 23:59 gives
    // "weekly-2025-03-08-2359.htm".
    static const char *const names[] = { "", "daily", "weekly", "monthly", "quarterly" };
    return QString::fromLatin1(names[c.type]) + u'-'
        + c.request.toString(QStringLiteral("yyyy-MM-dd-HHmm")) + QStringLiteral(".htm");
}

// Writes (\a save) or compares the pages of pageCases() in \a folder; false when a page differs
// or a file cannot be read or written.
bool savedPages(const QString &folder, bool save, QTextStream &out)
{
    // Only saving creates the folder; a comparison needs its files to exist already.
    if (save && !QDir().mkpath(folder)) {
        out << "cannot create " << folder << "\n";
        return false;
    }
    int differing = 0;
    for (const PageCase &c : pageCases()) {
        const QByteArray page = HTMLReports::GenerateReport(c.type, c.request, {}).toUtf8();
        QFile file(QDir(folder).filePath(pageFileName(c)));
        if (save) {
            // A short write counts as a failure, just as a failed open does.
            if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size()) {
                out << "cannot write " << file.fileName() << "\n";
                return false;
            }
            // When saving, the comparison below is skipped.
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            out << "cannot read " << file.fileName() << "\n";
            return false;
        }
        const QByteArray saved = file.readAll();
        if (saved != page) {
            ++differing;
            // Counts the bytes the two pages share at the start; when one page is a prefix of the
            // other, "at" is the length of the shorter one.
            qsizetype at = 0;
            while (at < page.size() && at < saved.size() && page.at(at) == saved.at(at))
                ++at;
            out << "  DIFFERS: " << pageFileName(c) << " from byte " << at << "\n";
        }
    }
    out << (save ? "pages saved: " : "pages compared: ") << pageCases().size() << " in " << folder;
    if (!save)
        out << ", " << differing << " differ";
    out << "\n";
    // Saving leaves differing at 0, so it returns true once every page is written.
    return differing == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Clock::settleLocalTimeZone();
    QCoreApplication app(argc, argv);
    // A fixed locale keeps the number and date formatting the same from machine to machine, which
    // the byte-for-byte page comparison depends on.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QStringList args = QCoreApplication::arguments();
    QString pagesFolder;
    bool savePages = false;
    // Each option is found anywhere after the program name, provided a folder follows it, and both
    // are removed so that the positional arguments keep their places. If both options are given,
    // --compare is handled second and wins.
    for (const QString &option : { QStringLiteral("--save"), QStringLiteral("--compare") }) {
        const qsizetype at = args.indexOf(option);
        if (at > 0 && at + 1 < args.size()) {
            savePages = option == QStringLiteral("--save");
            pagesFolder = args.at(at + 1);
            args.remove(at, 2);
        }
    }
    GeneratorOptions options;
    options.houses = args.value(1, QStringLiteral("20")).toInt();
    options.days = args.value(2, QStringLiteral("365")).toInt();
    const int repetitions = std::max(1, args.value(3, QStringLiteral("5")).toInt());
    options.seed = 1;
    options.endDate = kLastDay;
    QTextStream out(stdout);
    const QString problem = EventGenerator::validate(options);
    if (!problem.isEmpty()) {
        out << problem << "\n";
        return 2;
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Showpulse.mdb"));
    QElapsedTimer timer;
    timer.start();
    QString error;
    EventGenerator generator(options);
    // The order matters: the schema is created first, then filled through the fill function's own
    // connection, then the program database is opened. Only fillEventLog sets error, so other
    // failures print no reason.
    if (!dir.isValid() || !CreateNewDatabase(file) || !fillEventLog(file, generator, &error)
        || !Database::instance().open(file) || !AddDefaultUserCodes()) {
        out << "cannot build the database: " << error << "\n";
        return 1;
    }
    out << "site: " << options.houses << " houses, " << options.days << " days, "
        << generator.counts().events << " events, " << generator.shows().size()
        << " shows, loaded in " << timer.elapsed() << " ms\n";

    {
        // The statistics run in the year the generated log begins, so that it summarises all of it.
        TestClock clock(QDateTime(kLastDay.addDays(1 - options.days), QTime(9, 0)));
        // With 365 days the clock reads 2 March 2025 at 09:00; the TestClock is in force only
        // until this block ends.
        timer.restart();
        if (DailyStats::UpdateShowStatistics() != DailyStats::UpdateResult::Completed) {
            out << "show statistics failed\n";
            return 1;
        }
        out << "show statistics: " << timer.elapsed() << " ms\n";
    }

    // Pages are handled after the statistics have been built, so they include the summaries.
    if (!pagesFolder.isEmpty() && !savedPages(pagesFolder, savePages, out))
        return 1;

    struct Case
    {
        const char *name;
        int type;
        QDateTime request;
    };
    const Case cases[] = {
        { "daily", HTMLReports::DailyReportType, QDateTime(QDate(2026, 2, 24), QTime(23, 59)) },
        { "weekly", HTMLReports::WeeklyReportType, QDateTime(QDate(2026, 2, 21), QTime(23, 59)) },
        { "monthly", HTMLReports::MonthlyReportType, QDateTime(QDate(2026, 2, 5), QTime(23, 59)) },
        { "quarterly", HTMLReports::QuarterlyReportType,
            QDateTime(QDate(2026, 1, 5), QTime(23, 59)) },
    };
    for (const Case &c : cases) {
        qsizetype size = 0;
        // The size reported is in characters of the last run's QString, while the digest is taken
        // over its UTF-8 bytes.
        const double ms = medianMs(
            repetitions, [&c] { return HTMLReports::GenerateReport(c.type, c.request, {}).size(); },
            &size);
        // The page is generated once more, untimed, for the digest; only the first 16 hex digits
        // are printed.
        const QByteArray digest = QCryptographicHash::hash(
            HTMLReports::GenerateReport(c.type, c.request, {}).toUtf8(), QCryptographicHash::Sha256)
                                      .toHex()
                                      .left(16);
        out << c.name << ": " << QString::number(ms, 'f', 1) << " ms (median of " << repetitions
            << "), " << size << " characters, SHA-256 " << digest << "...\n";
    }

    // Where the time goes, section by section (a week and a month of February 2026).
    using namespace HTMLReports;
    // The week runs from 15 to 22 February at 03:00, the month from 1 February to 1 March at
    // 03:00; WeeklySummary and ProblemsByDay are given 21 February.
    const QDateTime weekEnd(QDate(2026, 2, 22), QTime(3, 0));
    const QDateTime weekStart = weekEnd.addDays(-7);
    const QDateTime monthStart(QDate(2026, 2, 1), QTime(3, 0));
    const QDateTime monthEnd = monthStart.addMonths(1);
    const QDate day(2026, 2, 24);
    const std::pair<const char *, std::function<qsizetype()>> sections[] = {
        { "DataRangeWarning", [&] { return DataRangeWarning(monthStart, monthEnd).size(); } },
        { "LocationSummary", [&] { return DailySummaryReport().LocationSummary(day).size(); } },
        { "PresentationSummary",
            [&] {
                // The presentation summary for 24 February is requested at 03:00 on 25 February.
                return DailySummaryReport()
                    .PresentationSummary(QDateTime(day.addDays(1), QTime(3, 0)))
                    .size();
            } },
        { "MaintenancePerformed (month)",
            [&] { return MaintenancePerformed(monthStart, monthEnd).size(); } },
        { "WeeklySummary", [&] { return WeeklySummary(weekEnd.date().addDays(-1)).size(); } },
        { "ProblemsByDay", [&] { return ProblemsByDay(weekEnd.date().addDays(-1)).size(); } },
        { "ProblemsByHouse (week)", [&] { return ProblemsByHouse(weekStart, weekEnd).size(); } },
        { "ProblemsByHouse (month)", [&] { return ProblemsByHouse(monthStart, monthEnd).size(); } },
        { "InterruptionsByType (month)",
            [&] { return InterruptionsByType(monthStart, monthEnd).size(); } },
        { "ProblemsByMonth", [&] { return ProblemsByMonth(QDate(2026, 1, 1)).size(); } },
    };
    // Each section is timed as a median over the same number of repetitions as the full reports.
    for (const auto &[name, work] : sections)
        out << "  " << name << ": " << QString::number(medianMs(repetitions, work), 'f', 1)
            << " ms\n";
    return 0;
}
