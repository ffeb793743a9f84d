#include "events/dailystats.h"

#include "core/clock.h"
#include "core/datetext.h"
#include "core/progress.h"
#include "core/rowscan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

namespace DailyStats {

namespace {

using namespace EventCodes;

// Seconds of the zero date on the scale of SQLite's strftime('%s'): a time that cannot be read
// counts as the zero date, as everywhere else in the program.
constexpr qint64 kZeroDateSeconds = -25569LL * 86400;

// Shows whose counts are written together, in one transaction.
constexpr int kShowsPerBatch = 1000;
// The progress window is updated at most this often; it repaints on every new message.
constexpr qint64 kProgressIntervalMs = 100;

// One event of a show, as the analysis needs it. Times are wall-clock seconds, so lengths are
// what the unit's clock showed, also across a change to or from summer time.
struct ShowEvent
{
    int code = 0;
    int down = 0;
    int p2 = 0;
    int netId = 0;
    qint64 seconds = kZeroDateSeconds;
    // The event's time as stored, in ShowEvents::times.
    qsizetype timeAt = 0;
    qsizetype timeLength = 0;
};

// The events of one show in the order the units logged them, and their stored times one after
// another: only the start's time is ever read as a date, so no row pays for a conversion.
struct ShowEvents
{
    QList<ShowEvent> events;
    QByteArray times;

    void clear()
    {
        events.clear();
        times.clear();
    }
    QString timeText(const ShowEvent &event) const
    {
        return QString::fromUtf8(times.constData() + event.timeAt, event.timeLength);
    }
};

QString startTypeName(int code)
{
    switch (code) {
    case StartManual:
        return QStringLiteral("Start - Manual");
    case StartTimed:
        return QStringLiteral("Start - Timed");
    default:
        return QStringLiteral("Start - Clock");
    }
}

bool isStoppingCode(int code)
{
    return std::find(StoppingCodes.begin(), StoppingCodes.end(), code) != StoppingCodes.end();
}

// The columns every reading of show events selects, in this order.
const QString kShowEventColumns = QStringLiteral("showid, evcode, down, p2, netid, eventtime ");

// The seconds of the program's own date text ("yyyy-MM-dd HH:mm:ss") as SQLite's
// strftime('%s') counts them, computed the way SQLite computes them (days past the end of a
// month run into the next one); nothing for any other text, which is left to SQLite.
std::optional<qint64> dateTextSeconds(QByteArrayView text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    bool digits = true;
    const auto number = [&](int at, int length) {
        int value = 0;
        for (int i = at; i < at + length; ++i) {
            digits = digits && text[i] >= '0' && text[i] <= '9';
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    int year = number(0, 4);
    int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!digits || year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 24
        || minute > 59 || second > 59)
        return std::nullopt;
    if (month <= 2) {
        --year;
        month += 12;
    }
    const int a = year / 100;
    const int b = 2 - a + a / 4;
    const int x1 = 36525 * (year + 4716) / 100;
    const int x2 = 306001 * (month + 1) / 10000;
    const auto julianMs = qint64((x1 + x2 + day + b - 1524.5) * 86400000) + hour * qint64(3600000)
        + minute * qint64(60000) + second * qint64(1000);
    return julianMs / 1000 - qint64(21086676) * 10000;
}

// Reads the rows of show events into ShowEvents.
class ShowEventReader
{
public:
    explicit ShowEventReader(Database &database)
        : m_database(database)
    {
    }

    // Adds the current row of \a rows (selected with kShowEventColumns) to \a show; false when
    // the database failed.
    bool add(const RowScan &rows, ShowEvents &show)
    {
        ShowEvent event;
        event.code = rows.intValue(1);
        event.down = rows.intValue(2);
        event.p2 = rows.intValue(3);
        event.netId = rows.intValue(4);
        const QByteArrayView time = rows.utf8(5);
        event.timeAt = show.times.size();
        event.timeLength = time.size();
        show.times.append(time);
        if (const std::optional<qint64> own = dateTextSeconds(time)) {
            event.seconds = *own;
        } else {
            // Whatever else the column holds, SQLite reads as it always has.
            if (!m_seconds) {
                m_seconds = std::make_unique<RowScan>(
                    m_database, QStringLiteral("SELECT CAST(strftime('%s', ?) AS INTEGER)"));
            }
            if (!m_seconds->start({ rows.value(5) }) || !m_seconds->next())
                return false;
            const QVariant seconds = m_seconds->value(0);
            if (!seconds.isNull())
                event.seconds = seconds.toLongLong();
            m_seconds->start();
        }
        show.events.append(event);
        return true;
    }

private:
    Database &m_database;
    std::unique_ptr<RowScan> m_seconds;
};

// The events of show \a showId; nothing when the database failed.
std::optional<ShowEvents> readShowEvents(Database &database, int showId)
{
    RowScan rows(database,
        QStringLiteral("SELECT ") + kShowEventColumns
            + QStringLiteral("FROM eventlog WHERE showid = ? ORDER BY evid"));
    if (!rows.start({ showId }))
        return std::nullopt;
    ShowEventReader reader(database);
    ShowEvents show;
    while (rows.next()) {
        if (!reader.add(rows, show))
            return std::nullopt;
    }
    if (rows.failed())
        return std::nullopt;
    return show;
}

ShowAnalysis analyse(int showId, const ShowEvents &show)
{
    const QList<ShowEvent> &events = show.events;
    ShowAnalysis a;
    a.ShowID = showId;

    // The latest start; user codes after it belong to this show.
    qsizetype start = events.size() - 1;
    for (; start >= 0 && !isShowStart(events.at(start).code); --start) {
        if (events.at(start).code == UserCode)
            a.UserCodeEntered = true;
    }
    if (start < 0) {
        a.UserCodeEntered = false;
        return a;
    }
    const ShowEvent &first = events.at(start);
    a.StartType = startTypeName(first.code);
    a.StartTime = DateText::fromText(show.timeText(first));
    if (!a.StartTime.isValid())
        a.StartTime = DateText::zeroDate();
    a.ShowDate = ShowDay(a.StartTime);
    a.NetID = first.netId;

    // Everything below is looked for from the start on: events of an earlier start under the
    // same show number are not part of this show.
    const auto from = events.cbegin() + start;
    const auto endOfShow
        = std::find_if(from, events.cend(), [](const ShowEvent &e) { return e.code == EndOfShow; });
    if (endOfShow == events.cend())
        return a;
    const ShowEvent &last = *endOfShow;
    // A negative counter is no down time; it must not take seconds off the day.
    a.Down = std::max(0, last.down);
    if (a.Down < LeastDownTime || a.Down >= UnanalysedDownTime)
        return a;

    if (last.seconds - first.seconds - a.Down < LeastRealShow) {
        a.ProblemClass = MinorProblem;
        return a;
    }

    // t0: the last moment without down time; t1: when the down time reached its total.
    qint64 t0 = first.seconds;
    qint64 t1 = last.seconds;
    for (auto it = from; it <= endOfShow; ++it) {
        if (it->down == a.Down) {
            t1 = it->seconds;
            break;
        }
        if (it->down == 0)
            t0 = it->seconds;
    }

    a.ProblemClass = MajorProblem;
    if (last.seconds - t0 - a.Down <= EndDownTolerance) {
        a.ProblemClass = MinorProblem;
        return a;
    }
    if (t1 - first.seconds - a.Down <= StartDownTolerance && a.Down < LargestStartDelay) {
        a.ProblemClass = MinorProblem;
        return a;
    }

    if (!a.UserCodeEntered) {
        const double threshold = ProblemSearchThreshold * a.Down;
        auto found = std::find_if(
            from, events.cend(), [threshold](const ShowEvent &e) { return e.down > threshold; });
        for (auto it = found; it != events.cend(); --it) {
            if (isStoppingCode(it->code)) {
                a.Problem = QString::number(it->code);
                break;
            }
            if (it == from)
                break;
        }
    } else {
        const auto userCode = std::find_if(
            from, events.cend(), [](const ShowEvent &e) { return e.code == UserCode; });
        if (userCode != events.cend() && userCode->p2 != 0)
            a.Problem = QString::number(userCode->p2);
    }
    return a;
}

struct DayRow
{
    int showCount = 0;
    int majorProblem = 0;
    int minorProblem = 0;
    int downTime = 0;
    int nonMajorDownTime = 0;
    int lastShowId = 0;
    bool stored = false; // a row for the day is in the table
    bool changed = false; // holds counts the table does not have yet
};

struct SummaryRow
{
    qint64 uniqueId = 0;
    QDate date;
};

// One run of UpdateShowStatistics.
class StatisticsRun
{
public:
    explicit StatisticsRun(Database &database)
        : m_database(database)
    {
    }

    UpdateResult run(Progress &progress);
    /// The earliest event time the next run reads; invalid when the summaries cannot be read.
    QDateTime readsFrom() { return findPeriod() ? m_lastKept.addDays(1) : QDateTime(); }

private:
    bool findPeriod();
    bool loadShowSummaries();
    std::optional<ShowAnalysis> analysisOf(int showId);
    bool analyseNextShows();
    void count(const ShowAnalysis &a);
    bool save();

    Database &m_database;
    // Summary rows from this date on are replaced; invalid when the table was empty.
    QDateTime m_replaceFrom;
    // The last day whose summary is kept; only later show days are counted.
    QDateTime m_lastKept;
    QMap<QDate, DayRow> m_days;
    QHash<int, QList<SummaryRow>> m_summaries;
    QList<ShowAnalysis> m_newProblems;
    QList<QPair<qint64, ShowAnalysis>> m_changedProblems;

    // The shows to count in number order, and how many of them are analysed; the analyses not
    // counted yet. Shows are counted in the order they started but read a few hundred at a time
    // in number order, which is one pass over the event log's index instead of one query a show.
    QList<int> m_toAnalyse;
    qsizetype m_analysed = 0;
    QHash<int, ShowAnalysis> m_analyses;
};

// Shows whose events are read with one statement.
constexpr int kShowsPerRead = 500;

bool StatisticsRun::findPeriod()
{
    const QString latest = QStringLiteral("SELECT max(date) AS Date FROM dailysummary");
    const std::unique_ptr<Recordset> last = m_database.openQuery(latest);
    if (!last || last->eof())
        return false;
    const QVariant lastDate = last->value(QStringLiteral("Date"));
    QVariant kept;
    if (!lastDate.isNull()) {
        // A date the program cannot read would decide what is deleted: refuse it.
        if (lastDate.typeId() != QMetaType::QDateTime)
            return false;
        m_replaceFrom = lastDate.toDateTime();
        const std::unique_ptr<Recordset> before
            = m_database.openQuery(latest + QStringLiteral(" WHERE date < ?"), { m_replaceFrom });
        if (!before || before->eof())
            return false;
        kept = before->value(QStringLiteral("Date"));
        if (!kept.isNull() && kept.typeId() != QMetaType::QDateTime)
            return false;
    }
    m_lastKept = kept.isNull() ? DateText::wallClock(QDate(Clock::currentDate().year(), 1, 1))
                               : kept.toDateTime();
    return true;
}

bool StatisticsRun::loadShowSummaries()
{
    const std::unique_ptr<Recordset> rows
        = m_database.openQuery(QStringLiteral("SELECT uniqueid, showid, date FROM showsummary"));
    if (!rows)
        return false;
    for (; !rows->eof(); rows->moveNext()) {
        m_summaries[rows->value(QStringLiteral("showid")).toInt()].append(
            { rows->value(QStringLiteral("uniqueid")).toLongLong(),
                rows->value(QStringLiteral("date")).toDateTime().date() });
    }
    return true;
}

// The analysis of show \a showId, one of m_toAnalyse; nothing when its events cannot be read.
std::optional<ShowAnalysis> StatisticsRun::analysisOf(int showId)
{
    while (!m_analyses.contains(showId) && m_analysed < m_toAnalyse.size()) {
        if (!analyseNextShows())
            return std::nullopt;
    }
    return m_analyses.take(showId);
}

// Reads the events of the next kShowsPerRead shows of m_toAnalyse and analyses them.
bool StatisticsRun::analyseNextShows()
{
    // Prepared for each read, not kept: events run between shows, and a statement kept open
    // would tie the database's connection.
    const QList<int> shows = m_toAnalyse.mid(m_analysed, kShowsPerRead);
    QVariantList values;
    values.reserve(shows.size());
    for (const int showId : shows)
        values.append(showId);
    RowScan rows(m_database,
        QStringLiteral("SELECT ") + kShowEventColumns
            + QStringLiteral("FROM eventlog WHERE showid IN (")
            + QStringLiteral("?, ").repeated(shows.size() - 1) + QStringLiteral("?) ")
            + QStringLiteral("ORDER BY showid, evid"));
    if (!rows.start(values))
        return false;

    // Rows come show by show; each show is analysed when the next one begins.
    ShowEventReader reader(m_database);
    ShowEvents show;
    int current = 0;
    const auto finish = [&] {
        if (!show.events.isEmpty())
            m_analyses.insert(current, analyse(current, show));
        show.clear();
    };
    while (rows.next()) {
        const int showId = rows.intValue(0);
        if (showId != current || show.events.isEmpty()) {
            finish();
            current = showId;
        }
        if (!reader.add(rows, show))
            return false;
    }
    if (rows.failed())
        return false;
    finish();
    // A show whose events went meanwhile is one without a start.
    for (const int showId : shows) {
        if (!m_analyses.contains(showId))
            m_analyses.insert(showId, analyse(showId, ShowEvents()));
    }
    m_analysed += shows.size();
    return true;
}

void StatisticsRun::count(const ShowAnalysis &a)
{
    DayRow &day = m_days[a.ShowDate];
    ++day.showCount;
    const bool counted = a.Down < UnanalysedDownTime;
    if (a.ProblemClass == MajorProblem) {
        ++day.majorProblem;
        if (counted)
            day.downTime += a.Down;
    } else if (counted) {
        day.nonMajorDownTime += a.Down;
    }
    if (a.ProblemClass == MinorProblem)
        ++day.minorProblem;
    day.lastShowId = a.ShowID;
    day.changed = true;

    if (a.ProblemClass != MinorProblem && a.ProblemClass != MajorProblem)
        return;
    QList<SummaryRow> &existing = m_summaries[a.ShowID];
    if (existing.isEmpty()) {
        m_newProblems.append(a);
        existing.append({ 0, a.ShowDate });
        return;
    }
    // The same show, counted again because its day is rebuilt, gets its row brought up to date
    // (a user code may have come in since). A row of another show under the same number stays.
    for (const SummaryRow &row : std::as_const(existing)) {
        if (row.uniqueId != 0 && row.date == a.ShowDate) {
            m_changedProblems.append({ row.uniqueId, a });
            return;
        }
    }
}

bool StatisticsRun::save()
{
    if (!m_database.transaction())
        return false;
    auto rollback = qScopeGuard([this] { m_database.rollback(); });

    if (m_replaceFrom.isValid()) {
        if (!m_database.executeStatement(
                QStringLiteral("DELETE FROM dailysummary WHERE date >= ?"), { m_replaceFrom }))
            return false;
    }
    for (auto it = m_days.cbegin(); it != m_days.cend(); ++it) {
        const DayRow &day = it.value();
        if (!day.changed)
            continue;
        const QVariantList values { day.showCount, day.majorProblem, day.minorProblem, day.downTime,
            day.lastShowId, day.nonMajorDownTime, it.key() };
        const QString sql = day.stored
            ? QStringLiteral("UPDATE dailysummary SET showcount = ?, majorproblem = ?, "
                             "minorproblem = ?, downtime = ?, lastshowid = ?, "
                             "nonmajordowntime = ? WHERE date = ?")
            : QStringLiteral("INSERT INTO dailysummary (showcount, majorproblem, minorproblem, "
                             "downtime, lastshowid, nonmajordowntime, date) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)");
        if (!m_database.executeStatement(sql, values))
            return false;
    }
    const auto summaryValues = [](const ShowAnalysis &a) {
        return QVariantList { a.ShowDate, a.NetID, a.ShowID, a.ProblemClass == MajorProblem, a.Down,
            a.UserCodeEntered, a.Problem.toInt() };
    };
    for (const ShowAnalysis &a : std::as_const(m_newProblems)) {
        if (!m_database.executeStatement(
                QStringLiteral("INSERT INTO showsummary (date, netid, showid, critical, down, "
                               "usercodeentered, problem) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                summaryValues(a)))
            return false;
    }
    for (const auto &[uniqueId, a] : std::as_const(m_changedProblems)) {
        if (!m_database.executeStatement(
                QStringLiteral("UPDATE showsummary SET date = ?, netid = ?, showid = ?, "
                               "critical = ?, down = ?, usercodeentered = ?, problem = ? "
                               "WHERE uniqueid = ?"),
                summaryValues(a) << uniqueId))
            return false;
    }
    if (!m_database.commit())
        return false;
    rollback.dismiss();

    m_replaceFrom = QDateTime();
    for (DayRow &day : m_days) {
        day.stored = day.stored || day.changed;
        day.changed = false;
    }
    m_newProblems.clear();
    m_changedProblems.clear();
    return true;
}

UpdateResult StatisticsRun::run(Progress &progress)
{
    if (!findPeriod() || !loadShowSummaries())
        return UpdateResult::Failed;

    // Shows in the order they started, so that an interrupted run leaves every day complete
    // but the last one, which the next run rebuilds.
    RowScan startOrder(m_database,
        QStringLiteral("SELECT showid FROM eventlog WHERE evcode IN (?, ?, ?) AND showid <> 0 "
                       "AND eventtime >= ? GROUP BY showid ORDER BY max(eventtime), showid"));
    if (!startOrder.start({ StartManual, StartTimed, StartClock, m_lastKept.addDays(1) }))
        return UpdateResult::Failed;
    QList<int> shows;
    while (startOrder.next())
        shows.append(startOrder.intValue(0));
    if (startOrder.failed())
        return UpdateResult::Failed;
    m_toAnalyse = shows;
    std::sort(m_toAnalyse.begin(), m_toAnalyse.end());
    m_toAnalyse.erase(std::unique(m_toAnalyse.begin(), m_toAnalyse.end()), m_toAnalyse.end());

    const int total = int(shows.size());
    const QDate lastKeptDay = m_lastKept.date();
    QElapsedTimer sinceProgress;
    int unsaved = 0;
    for (int position = 0; position < total; ++position) {
        const int showId = shows.at(position);
        const std::optional<ShowAnalysis> analysis = analysisOf(showId);
        if (!analysis) {
            save();
            return UpdateResult::Failed;
        }
        const ShowAnalysis &a = *analysis;
        // A show that started after midnight but before the day shift belongs to the last kept
        // day, which has counted it already.
        if (!a.StartType.trimmed().isEmpty() && a.ShowDate > lastKeptDay) {
            count(a);
            ++unsaved;
        }

        if (!sinceProgress.isValid() || sinceProgress.elapsed() >= kProgressIntervalMs) {
            progress.SetMessage(QStringLiteral("Updating Show Statistics\r\n")
                + QString::number(position) + QStringLiteral(" complete of ")
                + QString::number(total));
            progress.SetProgress(qRound(double(position) / total * 100));
            sinceProgress.start();
        }
        QCoreApplication::processEvents();
        if (progress.Cancelled())
            return save() ? UpdateResult::Cancelled : UpdateResult::Failed;
        if (unsaved >= kShowsPerBatch) {
            if (!save())
                return UpdateResult::Failed;
            unsaved = 0;
        }
    }
    return save() ? UpdateResult::Completed : UpdateResult::Failed;
}

} // namespace

QDate ShowDay(const QDateTime &startTime)
{
    if (!startTime.isValid())
        return QDate();
    const QDate date = startTime.date();
    return startTime.time() < QTime(ShowDayShiftHours, 0) ? date.addDays(-1) : date;
}

ShowAnalysis AnalyseShow(int showId, Database &database)
{
    const std::optional<ShowEvents> events = readShowEvents(database, showId);
    if (!events) {
        ShowAnalysis a;
        a.ShowID = showId;
        return a;
    }
    return analyse(showId, *events);
}

UpdateResult UpdateShowStatistics(Database &database)
{
    // Pending events run between shows; a second run started from one of them is refused.
    static bool running = false;
    if (running)
        return UpdateResult::Failed;
    running = true;
    Progress &progress = Progress::current();
    const UpdateResult result = StatisticsRun(database).run(progress);
    progress.Close();
    running = false;
    return result;
}

QDateTime FirstEventToCount(Database &database)
{
    return StatisticsRun(database).readsFrom();
}

QString ProblemCodeText(int code, Database &database)
{
    if (code <= 0)
        return QString();
    const std::unique_ptr<Recordset> rows = database.openQuery(
        QStringLiteral("SELECT eventtext FROM eventcodes WHERE codeid = 1 AND indexnu = ?"),
        { code });
    if (!rows || rows->eof())
        return QString();
    return rows->value(QStringLiteral("eventtext")).toString();
}

} // namespace DailyStats
