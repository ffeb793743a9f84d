// Times the chain database on a private PostgreSQL server (scripts/pg-private) started for the
// run in a temporary folder, on a free port, and stopped at the end:
//  - a site's push of its local database against a plain COPY of the same rows, read the same
//    way, into a table with no keys, no partitions and no row-level security; with the process's
//    peak memory before and after the push;
//  - the chain weekly report over many sites, with one month and with twelve months of pushed
//    data per site: it reads the pushed summaries only, so its time should not grow with the
//    events behind them.
//   bench_chain [--events N] [--sites N] [--months N] [--skip-year] [--skip-push]
//               [--repetitions N] [--jobs N]
// Defaults: 1 000 000 events pushed, 20 sites of 20 houses, 12 months (about 19 million events
// generated, filled, counted and pushed: about 6 minutes on 2 cores), 7 report runs, 2 sites
// filled at once in child processes while the parent pushes.
// The bench runs itself with --fill to fill one site's database in a child process, so that the
// parent's peak memory is the push's alone.
#include "chain/chainconnection.h"
#include "chain/chainpush.h"
#include "chain/chainreport.h"
#include "chain/chainschema.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/databaseschema.h"
#include "core/rowscan.h"
#include "eventgenerator.h"
#include "events/dailystats.h"
#include "events/eventrecord.h"
#include "reports/htmlreports.h"
#include "testclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

const QString kPgPrivate = QStringLiteral(SHOWPULSE_SOURCE_DIR "/scripts/pg-private");
// The driver every generated site copies from, as scripts/sitesim-demo serves it.
const QString kDriver = QStringLiteral("1-3");
// The sites' last show day; their logs end here, and the weekly report asks for the week of
// kReportDate.
const QDate kLastDay(2025, 12, 31);
const QDate kReportDate(2025, 12, 27);
// A generated house-day holds about 130 events.
constexpr int kEventsPerHouseDay = 120;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

QString number(double value, int decimals = 0)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

qint64 peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString megabytes(qint64 kib)
{
    return number(double(kib) / 1024.0, 1) + QStringLiteral(" MB");
}

// ---- Filling a site's local database (in a child process) ----

struct FillOptions
{
    QString file;
    int houses = 20;
    int days = 365;
    quint64 seed = 1;
    qint64 limit = 0; // stop after this many events; 0: every event of the days
    bool statistics = false;
};

bool sqliteRun(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void bindText(sqlite3_stmt *statement, int index, const QByteArray &text)
{
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Writes the generator's events and operators into the program database \a file as the
// synchronisation stores them, through SQLite's own interface in one transaction (the file is
// scratch: no journal, no syncing). Returns the number of events, -1 on a failure.
qint64 writeEvents(const FillOptions &options, EventGenerator &generator, QString *error)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    qint64 events = 0;
    const auto fail = [&](const QString &what) {
        *error = what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return qint64(-1);
    };
    if (sqlite3_open(options.file.toUtf8().constData(), &db) != SQLITE_OK)
        return fail(QStringLiteral("cannot open the database"));
    if (!sqliteRun(db, "PRAGMA journal_mode = OFF") || !sqliteRun(db, "PRAGMA synchronous = OFF")
        || !sqliteRun(db, "BEGIN"))
        return fail(QStringLiteral("cannot begin"));
    if (sqlite3_prepare_v2(db,
            "INSERT INTO EventLog (Evid, ShowID, NetID, RecVer, DevType, EvCode, CodeName, Flag1, "
            "Flag2, Seq, Fut, Down, iLoop, Prog, Cue, Stat, P1, P2, P3, P4, P5, P6, P7, P8, "
            "EventTime, LogTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?)",
            -1, &insert, nullptr)
        != SQLITE_OK)
        return fail(QStringLiteral("cannot prepare the insert"));
    bool stored = true;
    const bool generated = generator.generate([&](const DriverEvent &event) {
        if (options.limit > 0 && events >= options.limit)
            return false;
        const EventRecord r = EventRecord::decode(event.eventData);
        const qint64 numbers[]
            = { event.uniqueId, event.showId, event.machId, r.RecVer, r.DevType, r.EvCode };
        const qint64 more[] = { r.Flag1, r.Flag2, r.Seq, r.Fut, r.Down, r.iLoop, r.Prog, r.Cue,
            r.Stat, r.P1, r.P2, r.P3, r.P4, r.P5, r.P6, r.P7, r.P8 };
        int index = 1;
        for (const qint64 value : numbers)
            sqlite3_bind_int64(insert, index++, value);
        bindText(insert, index++, r.CodeName.toUtf8());
        for (const qint64 value : more)
            sqlite3_bind_int64(insert, index++, value);
        bindText(insert, index++, event.eventTime.toText().toUtf8());
        bindText(insert, index++, event.logTime.toText().toUtf8());
        stored = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        events += stored;
        return stored;
    });
    // A generation stopped at the limit is complete; one the database refused is not.
    if (!stored || (!generated && (options.limit == 0 || events < options.limit)))
        return fail(QStringLiteral("cannot store the events ") + generator.errorString());
    sqlite3_finalize(insert);
    insert = nullptr;

    if (sqlite3_prepare_v2(db,
            "INSERT INTO Operators (ID, ProName, ProID, StartDate, EndDate) VALUES (?, ?, ?, ?, ?)",
            -1, &insert, nullptr)
        != SQLITE_OK)
        return fail(QStringLiteral("cannot prepare the operators"));
    for (const DriverOperator &op : generator.operators()) {
        sqlite3_bind_int64(insert, 1, op.uniqueId);
        bindText(insert, 2, op.name.toUtf8());
        sqlite3_bind_int64(insert, 3, op.id);
        bindText(insert, 4, op.startDate.toText().toUtf8());
        if (op.endDate.isValid())
            bindText(insert, 5, op.endDate.toText().toUtf8());
        else
            sqlite3_bind_null(insert, 5);
        if (sqlite3_step(insert) != SQLITE_DONE || sqlite3_reset(insert) != SQLITE_OK)
            return fail(QStringLiteral("cannot store the operators"));
    }
    sqlite3_finalize(insert);
    insert = nullptr;
    if (!sqliteRun(db, "COMMIT"))
        return fail(QStringLiteral("cannot commit"));
    sqlite3_close(db);
    return events;
}

// The child's work: a new program database with the generated site, its indexes and default user
// codes, and (with statistics) its show statistics. Prints "EVENTS SHOWS SECONDS".
int fillSite(const FillOptions &options)
{
    QElapsedTimer timer;
    timer.start();
    GeneratorOptions generation;
    generation.houses = options.houses;
    generation.days = options.days;
    generation.seed = options.seed;
    generation.endDate = kLastDay;
    const QString problem = EventGenerator::validate(generation);
    if (!problem.isEmpty()) {
        out() << problem << Qt::endl;
        return 2;
    }
    QString error;
    EventGenerator generator(generation);
    if (!CreateNewDatabase(options.file)) {
        out() << "cannot create " << options.file << Qt::endl;
        return 1;
    }
    const qint64 events = writeEvents(options, generator, &error);
    if (events < 0) {
        out() << error << Qt::endl;
        return 1;
    }
    Database database;
    if (!database.open(options.file) || !EnsureIndexes(database)
        || !AddDefaultUserCodes(database)) {
        out() << "cannot prepare the database: " << database.lastError() << Qt::endl;
        return 1;
    }
    if (options.statistics) {
        // The show statistics count from 1 January of the clock's year: the clock stands at the
        // site's first day, so that they count every generated day.
        TestClock clock(QDateTime(generator.firstDay(), QTime(9, 0)));
        if (DailyStats::UpdateShowStatistics(database) != DailyStats::UpdateResult::Completed) {
            out() << "the show statistics failed: " << database.lastError() << Qt::endl;
            return 1;
        }
    }
    database.close();
    out() << events << ' ' << generator.shows().size() << ' ' << seconds(timer) << Qt::endl;
    return 0;
}

// A site's database being filled by a child process.
class SiteFill
{
public:
    SiteFill(const FillOptions &options)
        : m_options(options)
    {
        QStringList arguments { QStringLiteral("--fill"), options.file, QStringLiteral("--houses"),
            QString::number(options.houses), QStringLiteral("--days"),
            QString::number(options.days), QStringLiteral("--seed"), QString::number(options.seed),
            QStringLiteral("--limit"), QString::number(options.limit) };
        if (options.statistics)
            arguments.append(QStringLiteral("--statistics"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
    }

    const FillOptions &options() const { return m_options; }

    // Waits for the child; false with its words in \a error when it failed.
    bool wait(qint64 *events, qint64 *shows, double *secondsTaken, QString *error)
    {
        m_process.waitForFinished(-1);
        const QList<QByteArray> words = m_process.readAllStandardOutput().trimmed().split(' ');
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0
            || words.size() != 3) {
            *error = QStringLiteral("filling %1 failed: %2")
                         .arg(m_options.file, QString::fromUtf8(words.join(' ')));
            return false;
        }
        *events = words.at(0).toLongLong();
        *shows = words.at(1).toLongLong();
        *secondsTaken = words.at(2).toDouble();
        return true;
    }

private:
    FillOptions m_options;
    QProcess m_process;
};

// ---- The private server ----

int freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

class PrivateServer
{
public:
    ~PrivateServer() { stop(); }

    bool start(const QString &folder, QString *error)
    {
        m_folder = folder;
        m_port = freePort();
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(kPgPrivate, { QStringLiteral("start"), m_folder, QString::number(m_port) });
        if (m_port == 0 || !script.waitForFinished(120000) || script.exitCode() != 0) {
            *error = QStringLiteral("scripts/pg-private could not start a server: ")
                + QString::fromUtf8(script.readAll());
            return false;
        }
        m_running = true;
        return true;
    }

    void stop()
    {
        if (!m_running)
            return;
        QProcess::execute(kPgPrivate, { QStringLiteral("stop"), m_folder });
        m_running = false;
    }

    // The address of \a database for the log-on \a user, over the Unix socket (trusted).
    QString address(const QString &user, const QString &database) const
    {
        return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
            .arg(m_folder)
            .arg(m_port)
            .arg(user, database);
    }

private:
    QString m_folder;
    int m_port = 0;
    bool m_running = false;
};

bool openAs(Chain::Connection &connection, const PrivateServer &server, const QString &user,
    const QString &database)
{
    if (connection.open(server.address(user, database)))
        return true;
    out() << "cannot log on to " << database << " as " << user << ": " << connection.lastError()
          << Qt::endl;
    return false;
}

qint64 scalar(Chain::Connection &connection, const QString &sql)
{
    const Chain::Result result = connection.query(sql);
    return result.ok() && result.rows() == 1 ? result.number(0, 0) : -1;
}

// A new chain database \a name with its schema, the sites \a codes and a reporting log-on "hq".
bool prepareChain(const PrivateServer &server, const QString &name, const QStringList &codes)
{
    Chain::Connection owner;
    if (!openAs(owner, server, QStringLiteral("postgres"), QStringLiteral("postgres")))
        return false;
    if (name != QLatin1String("chain") && !owner.run(QStringLiteral("CREATE DATABASE ") + name)) {
        out() << "cannot create " << name << ": " << owner.lastError() << Qt::endl;
        return false;
    }
    if (!openAs(owner, server, QStringLiteral("postgres"), name))
        return false;
    QString done;
    QString error;
    if (!Chain::InitSchema(owner, &done, &error)) {
        out() << "chain init failed: " << error << Qt::endl;
        return false;
    }
    for (const QString &code : codes) {
        if (!Chain::AddSite(owner, code, &error)) {
            out() << "add-site " << code << " failed: " << error << Qt::endl;
            return false;
        }
    }
    if (scalar(owner, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = 'hq'")) == 0
        && !owner.run(QStringLiteral("CREATE ROLE hq LOGIN IN ROLE ") + Chain::ReportRole)) {
        out() << "cannot make the reporting log-on: " << owner.lastError() << Qt::endl;
        return false;
    }
    return true;
}

// Pushes the site database \a file as site \a code, logged on as the site's own role.
bool pushSite(const PrivateServer &server, const QString &database, const QString &code,
    const QString &file, Chain::PushResult *result, double *secondsTaken)
{
    Chain::Connection chain;
    if (!openAs(chain, server, code, database))
        return false;
    Database local;
    if (!local.open(file, Database::Access::ReadOnly, { QStringLiteral("EventLog") })) {
        out() << "cannot open " << file << ": " << local.lastError() << Qt::endl;
        return false;
    }
    Chain::PushSite site { code, kDriver, {} };
    site.location.name = QStringLiteral("Cinema ") + code;
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!Chain::Push(local, chain, site, {}, result, &error)) {
        out() << "the push of " << code << " failed: " << error << Qt::endl;
        return false;
    }
    *secondsTaken = seconds(timer);
    return true;
}

// The total size of the partitions of \a table (or of the table itself), with indexes and TOAST.
qint64 tableBytes(Chain::Connection &owner, const QString &table)
{
    return scalar(owner,
        QStringLiteral("SELECT coalesce((SELECT sum(pg_total_relation_size(inhrelid)) FROM "
                       "pg_inherits WHERE inhparent = '%1'::regclass), 0) "
                       "+ pg_total_relation_size('%1')")
            .arg(table));
}

// ---- The push against a plain COPY ----

// The plain COPY's lines: the same columns as the push reads, the text escaped for COPY, an empty
// value as none.
void appendCopyValue(QByteArray &line, QByteArrayView text, bool isText)
{
    if (!isText) {
        line += text.isEmpty() ? QByteArrayView("\\N") : text;
        return;
    }
    Chain::appendCopyText(line, text);
}

const char *const kEventColumns = "Evid, ShowID, NetID, RecVer, DevType, EvCode, CodeName, Flag1, "
                                  "Flag2, Seq, Fut, Down, iLoop, Prog, Cue, Stat, P1, P2, P3, P4, "
                                  "P5, P6, P7, P8, EventTime, LogTime, LocID";
// CodeName and LocID are text; the dates go as they are stored.
bool isTextColumn(int column)
{
    return column == 6 || column == 26;
}

// The COPY lines of every event of a local database, read as the push reads them: the same
// columns, in Evid order, in statements of the push's batch size.
class EventLines
{
public:
    explicit EventLines(Database &local)
        : m_rows(local,
            QStringLiteral("SELECT %1 FROM EventLog WHERE Evid > ? ORDER BY Evid LIMIT %2")
                .arg(QString::fromLatin1(kEventColumns))
                .arg(Chain::PushBatchEvents))
    {
    }

    qint64 rows() const { return m_read; }

    // Appends lines to \a buffer until it holds about 1 MB, as the push's COPY sends them.
    Chain::Connection::Fill fill(QByteArray &buffer)
    {
        while (buffer.size() < (1 << 20)) {
            if (!m_started) {
                if (!m_rows.start({ m_mark }))
                    return Chain::Connection::Fill::Failed;
                m_started = true;
                m_batch = 0;
            }
            if (!m_rows.next()) {
                if (m_rows.failed())
                    return Chain::Connection::Fill::Failed;
                m_started = false;
                if (m_batch == 0)
                    return Chain::Connection::Fill::Done;
                continue;
            }
            buffer += m_prefix;
            for (int column = 0; column < 27; ++column) {
                if (column > 0)
                    buffer += '\t';
                appendCopyValue(buffer, m_rows.utf8(column), isTextColumn(column));
            }
            buffer += '\n';
            m_mark = m_rows.value(0).toLongLong();
            ++m_batch;
            ++m_read;
        }
        return Chain::Connection::Fill::More;
    }

private:
    RowScan m_rows;
    const QByteArray m_prefix = QByteArray("plain\t") + kDriver.toUtf8() + '\t';
    qint64 m_mark = 0;
    qint64 m_batch = 0;
    qint64 m_read = 0;
    bool m_started = false;
};

// Reading and formatting alone: every line made and thrown away; the rows, -1 on a failure.
qint64 readOnly(Database &local)
{
    EventLines lines(local);
    QByteArray buffer;
    for (;;) {
        buffer.clear();
        switch (lines.fill(buffer)) {
        case Chain::Connection::Fill::More:
            break;
        case Chain::Connection::Fill::Done:
            return lines.rows();
        case Chain::Connection::Fill::Failed:
            return -1;
        }
    }
}

// The whole log in one COPY into a table of the event log's columns, without keys, partitions or
// row-level security; the seconds it took, negative on a failure.
double plainCopy(Chain::Connection &owner, Database &local, qint64 *rows)
{
    if (!owner.run(QStringLiteral("CREATE TABLE plain_eventlog (LIKE eventlog)"))) {
        out() << "cannot make the plain table: " << owner.lastError() << Qt::endl;
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    EventLines lines(local);
    const bool copied = owner.copyIn(
        QStringLiteral("COPY plain_eventlog (site, driver, evid, showid, netid, recver, devtype, "
                       "evcode, codename, flag1, flag2, seq, fut, down, iloop, prog, cue, stat, "
                       "p1, p2, p3, p4, p5, p6, p7, p8, eventtime, logtime, locid) FROM STDIN"),
        [&lines](QByteArray &buffer) { return lines.fill(buffer); });
    const double taken = seconds(timer);
    if (!copied) {
        out() << "the plain COPY failed: " << owner.lastError() << Qt::endl;
        return -1;
    }
    *rows = lines.rows();
    return taken;
}

bool pushAgainstCopy(const PrivateServer &server, const QString &folder, qint64 events)
{
    out() << "\n== Push against a plain COPY: " << number(double(events)) << " events" << Qt::endl;
    const QString code = QStringLiteral("push");
    if (!prepareChain(server, QStringLiteral("chain"), { code }))
        return false;

    FillOptions options;
    options.file = QDir(folder).filePath(QStringLiteral("push.mdb"));
    options.days = int(events / (20 * kEventsPerHouseDay)) + 2;
    options.limit = events;
    QElapsedTimer timer;
    timer.start();
    SiteFill fill(options);
    qint64 filled = 0;
    qint64 shows = 0;
    double fillSeconds = 0;
    QString error;
    if (!fill.wait(&filled, &shows, &fillSeconds, &error)) {
        out() << error << Qt::endl;
        return false;
    }
    out() << "local database: " << number(double(filled)) << " events of 20 houses ("
          << options.days << " days at most), filled in a child process in "
          << number(fillSeconds, 1) << " s, " << megabytes(QFileInfo(options.file).size() / 1024)
          << Qt::endl;

    Chain::Connection owner;
    if (!openAs(owner, server, QStringLiteral("postgres"), QStringLiteral("chain")))
        return false;
    Database local;
    if (!local.open(options.file, Database::Access::ReadOnly, { QStringLiteral("EventLog") })) {
        out() << "cannot open the local database: " << local.lastError() << Qt::endl;
        return false;
    }

    // Reading and formatting alone, once untimed so that every pass finds the file cached.
    readOnly(local);
    timer.restart();
    const qint64 readRows = readOnly(local);
    const double readSeconds = seconds(timer);

    owner.run(QStringLiteral("CHECKPOINT"));
    const qint64 before = peakMemoryKiB();
    Chain::PushResult result;
    double pushSeconds = 0;
    if (!pushSite(server, QStringLiteral("chain"), code, options.file, &result, &pushSeconds))
        return false;
    const qint64 after = peakMemoryKiB();

    owner.run(QStringLiteral("CHECKPOINT"));
    qint64 copiedRows = 0;
    const double copySeconds = plainCopy(owner, local, &copiedRows);
    if (copySeconds < 0)
        return false;

    const double pushRate = double(result.events) / pushSeconds;
    const double copyRate = double(copiedRows) / copySeconds;
    out() << "reading and formatting alone: " << number(double(readRows)) << " rows in "
          << number(readSeconds, 2) << " s, " << number(double(readRows) / readSeconds) << " rows/s"
          << Qt::endl;
    out() << "push (as role " << code << ", batches of " << number(Chain::PushBatchEvents)
          << "): " << number(double(result.events)) << " events in " << number(pushSeconds, 2)
          << " s, " << number(pushRate) << " rows/s; mark " << result.mark << Qt::endl;
    out() << "plain COPY (one statement, no keys, partitions or row-level security): "
          << number(double(copiedRows)) << " rows in " << number(copySeconds, 2) << " s, "
          << number(copyRate) << " rows/s" << Qt::endl;
    out() << "ratio push / COPY: " << number(pushRate / copyRate, 2) << " (goal >= 0.5)"
          << Qt::endl;
    out() << "peak memory (ru_maxrss): " << megabytes(before) << " before the push, "
          << megabytes(after) << " after (" << (after - before >= 0 ? "+" : "")
          << megabytes(after - before) << ")" << Qt::endl;

    const qint64 held = scalar(owner, QStringLiteral("SELECT count(*) FROM eventlog"));
    const qint64 eventBytes = tableBytes(owner, QStringLiteral("eventlog"));
    const qint64 plainBytes = tableBytes(owner, QStringLiteral("plain_eventlog"));
    out() << "storage: eventlog " << number(double(eventBytes) / double(held), 0)
          << " bytes per event with its key (" << number(double(held)) << " rows), the plain "
          << "table " << number(double(plainBytes) / double(copiedRows), 0) << " bytes per row"
          << Qt::endl;
    owner.run(QStringLiteral("DROP TABLE plain_eventlog"));
    local.close();
    QFile::remove(options.file);
    return true;
}

// ---- The chain report ----

struct ReportFigures
{
    qint64 events = 0;
    double medianMs = 0;
};

bool chainReport(const PrivateServer &server, const QString &folder, int sites, int months,
    int repetitions, int jobs, ReportFigures *figures)
{
    const int days = qRound(months * 365.0 / 12.0);
    const QString database = QStringLiteral("chain_%1m").arg(months);
    out() << "\n== Chain weekly report over " << sites << " sites of 20 houses, " << months
          << (months == 1 ? " month" : " months") << " (" << days << " days) each" << Qt::endl;
    // Roles belong to the server, not to a database: each run's sites have log-ons of their own.
    QStringList codes;
    for (int i = 1; i <= sites; ++i)
        codes.append(QStringLiteral("site%1-%2m").arg(i, 2, 10, QLatin1Char('0')).arg(months));
    if (!prepareChain(server, database, codes))
        return false;

    // Children fill and count the next sites while the parent pushes the one before.
    QElapsedTimer total;
    total.start();
    std::deque<std::unique_ptr<SiteFill>> fills;
    int next = 0;
    const auto startFills = [&] {
        while (next < sites && int(fills.size()) < jobs) {
            FillOptions options;
            options.file = QDir(folder).filePath(codes.at(next) + QStringLiteral(".mdb"));
            options.days = days;
            options.seed = quint64(next + 1);
            options.statistics = true;
            fills.push_back(std::make_unique<SiteFill>(options));
            ++next;
        }
    };
    double pushSeconds = 0;
    qint64 pushedEvents = 0;
    for (int i = 0; i < sites; ++i) {
        startFills();
        std::unique_ptr<SiteFill> fill = std::move(fills.front());
        fills.pop_front();
        qint64 events = 0;
        qint64 shows = 0;
        double fillSeconds = 0;
        QString error;
        if (!fill->wait(&events, &shows, &fillSeconds, &error)) {
            out() << error << Qt::endl;
            return false;
        }
        startFills();
        Chain::PushResult result;
        double taken = 0;
        if (!pushSite(server, database, codes.at(i), fill->options().file, &result, &taken))
            return false;
        QFile::remove(fill->options().file);
        pushSeconds += taken;
        pushedEvents += result.events;
        figures->events += events;
        out() << "  " << codes.at(i) << ": " << number(double(events)) << " events, "
              << number(double(shows)) << " shows, filled and counted in " << number(fillSeconds, 1)
              << " s; pushed " << number(double(result.events)) << " events and " << result.days
              << " days in " << number(taken, 1) << " s" << Qt::endl;
    }
    out() << "filled and pushed " << number(double(figures->events)) << " events in "
          << number(seconds(total), 0) << " s (pushes " << number(pushSeconds, 0) << " s, "
          << number(double(pushedEvents) / pushSeconds) << " rows/s)" << Qt::endl;

    Chain::Connection owner;
    if (!openAs(owner, server, QStringLiteral("postgres"), database))
        return false;
    // As autovacuum would have by the time head office reads.
    owner.run(QStringLiteral("ANALYZE"));
    const qint64 dailyRows = scalar(owner, QStringLiteral("SELECT count(*) FROM dailysummary"));
    const qint64 showRows = scalar(owner, QStringLiteral("SELECT count(*) FROM showsummary"));
    const qint64 eventRows = scalar(owner, QStringLiteral("SELECT count(*) FROM eventlog"));
    const qint64 eventBytes = tableBytes(owner, QStringLiteral("eventlog"));
    const qint64 summaryBytes = tableBytes(owner, QStringLiteral("dailysummary"))
        + tableBytes(owner, QStringLiteral("showsummary"));
    const qint64 databaseBytes
        = scalar(owner, QStringLiteral("SELECT pg_database_size(current_database())"));
    out() << "chain database: " << number(double(eventRows)) << " events, "
          << number(double(dailyRows)) << " daily and " << number(double(showRows))
          << " show summary rows; eventlog " << number(double(eventBytes) / double(eventRows))
          << " bytes per event with its key, summaries " << megabytes(summaryBytes / 1024)
          << ", whole database " << megabytes(databaseBytes / 1024) << " ("
          << number(double(databaseBytes) / double(eventRows)) << " bytes per event)" << Qt::endl;

    // Head office's log-on, a member of the reporting role, as the report is run.
    Chain::Connection hq;
    if (!openAs(hq, server, QStringLiteral("hq"), database))
        return false;
    QString error;
    const QString first
        = Chain::ChainReport(hq, HTMLReports::WeeklyReportType, kReportDate, &error);
    if (first.isEmpty()) {
        out() << "the chain report failed: " << error << Qt::endl;
        return false;
    }
    QList<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < repetitions; ++i) {
        timer.start();
        const QString page
            = Chain::ChainReport(hq, HTMLReports::WeeklyReportType, kReportDate, &error);
        times.append(double(timer.nsecsElapsed()) / 1e6);
        if (page != first) {
            out() << "the chain report changed between runs" << Qt::endl;
            return false;
        }
    }
    std::sort(times.begin(), times.end());
    figures->medianMs = times.at(times.size() / 2);
    const qsizetype ranked = first.count(QStringLiteral("Cinema site"));
    out() << "weekly report for " << kReportDate.toString(Qt::ISODate) << ": "
          << number(figures->medianMs, 1) << " ms (median of " << repetitions << ", from "
          << number(times.front(), 1) << " to " << number(times.back(), 1) << " ms), "
          << first.size() << " characters, " << ranked << " sites ranked" << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    Clock::settleLocalTimeZone();
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&args](const QString &name, qint64 fallback) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args.at(at + 1).toLongLong() : fallback;
    };

    if (args.contains(QStringLiteral("--fill"))) {
        FillOptions fill;
        fill.file = args.value(args.indexOf(QStringLiteral("--fill")) + 1);
        fill.houses = int(option(QStringLiteral("--houses"), 20));
        fill.days = int(option(QStringLiteral("--days"), 365));
        fill.seed = quint64(option(QStringLiteral("--seed"), 1));
        fill.limit = option(QStringLiteral("--limit"), 0);
        fill.statistics = args.contains(QStringLiteral("--statistics"));
        return fillSite(fill);
    }

    const qint64 events = option(QStringLiteral("--events"), 1000000);
    const int sites = int(option(QStringLiteral("--sites"), 20));
    const int months = int(option(QStringLiteral("--months"), 12));
    const int repetitions = int(std::max<qint64>(1, option(QStringLiteral("--repetitions"), 7)));
    const int jobs = int(std::max<qint64>(1, option(QStringLiteral("--jobs"), 2)));
    const bool skipYear = args.contains(QStringLiteral("--skip-year"));
    const bool skipPush = args.contains(QStringLiteral("--skip-push"));
    if (events < 1 || sites < 1 || months < 1) {
        out() << "--events, --sites and --months take whole numbers of 1 or more" << Qt::endl;
        return 2;
    }

    QTemporaryDir dir;
    // The server runs as "nobody" when the bench runs as root: it must reach its folder.
    if (!dir.isValid()
        || !QFile::setPermissions(dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther)) {
        out() << "cannot make a temporary folder" << Qt::endl;
        return 1;
    }
    PrivateServer server;
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!server.start(dir.filePath(QStringLiteral("pg")), &error)) {
        out() << error << Qt::endl;
        return 1;
    }
    out() << "private PostgreSQL started in " << number(seconds(timer), 1) << " s" << Qt::endl;

    bool ok = skipPush || pushAgainstCopy(server, dir.path(), events);
    ReportFigures month;
    ReportFigures year;
    ok = ok && chainReport(server, dir.path(), sites, 1, repetitions, jobs, &month);
    if (ok && !skipYear && months > 1) {
        ok = chainReport(server, dir.path(), sites, months, repetitions, jobs, &year);
        if (ok) {
            out() << "\nweekly chain report over " << sites
                  << " sites: " << number(month.medianMs, 1) << " ms with 1 month ("
                  << number(double(month.events)) << " events), " << number(year.medianMs, 1)
                  << " ms with " << months << " months (" << number(double(year.events))
                  << " events); goal < 200 ms" << Qt::endl;
        }
    }
    server.stop();
    return ok ? 0 : 1;
}
