// A long live run of the whole program: its start-up and main window (offscreen) on a program
// folder set up as a site would set one up, against `sitesim serve --live` as the site and a local
// mail server that receives a daily schedule's report, which is also saved to a file. The
// program's clock follows the site's, so a week of site activity (synchronisations with their
// show statistics, spooler passes, the daily compaction) passes in minutes.
//
// Prints per simulated day what was done, the database's size and the process's memory; at the
// end whether memory stayed flat after warm-up, whether the database passes SQLite's integrity
// check, whether every driver event was copied and whether each day's reports went out. Exit
// status 0 only when every check passed.
//
//   soak_live [days [speed]] [--houses N] [--sync-minutes M] [--keep]
//
// days: simulated days (default 7); speed: site seconds per wall-clock second (default 400);
// --houses: houses of the generated site (default 12); --sync-minutes: how often, in site
// minutes, the run picks Get Events as a user would (default 60); --keep: keep the work folder.
#include "core/clock.h"
#include "core/database.h"
#include "shell/mainform.h"
#include "shell/programmain.h"
#include "shell/startup.h"
#include "delivery/processschedulesandspooler.h"
#include "driverdatabase.h"
#include "eventgenerator.h"
#include "events/eventlog.h"
#include "privateloopback.h"
#include "router/routersession.h"
#include "router/serverconnection.h"
#include "sitesimprocess.h"
#include "smtpserverprocess.h"
#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultDays = 7;
constexpr double kDefaultSpeed = 400;
constexpr int kDefaultHouses = 12;
constexpr int kDefaultSyncMinutes = 60;
// A little more history than the program keeps (30 days), so the daily purge has work.
constexpr int kHistoryDays = 35;
constexpr quint64 kSeed = 19;
// When the daily schedule runs, in site time.
const QTime kScheduleTime(7, 0);
// Each run of the schedule delivers to its file and to its one recipient.
constexpr int kTargetsPerRun = 2;
// How often the run reads the site's clock and looks for its own work, in wall milliseconds.
constexpr int kPollMs = 50;
// How long the program may take to find the site's router again after it restarted.
constexpr int kReconnectWaitMs = 180000;
// Memory counts as flat when the last day is at most this much above day 2 ...
constexpr double kFlatMegabytes = 4;
// ... or this share of day 2.
constexpr double kFlatShare = 0.05;

const QString kSiteTimeLine = QStringLiteral("live: site time ");

struct Options
{
    int days = kDefaultDays;
    double speed = kDefaultSpeed;
    int houses = kDefaultHouses;
    int syncMinutes = kDefaultSyncMinutes;
    bool keep = false;
};

bool parseOptions(int argc, char *argv[], Options *options)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool ok = true;
        if (arg == QLatin1String("--keep")) {
            options->keep = true;
        } else if ((arg == QLatin1String("--houses") || arg == QLatin1String("--sync-minutes"))
            && i + 1 < argc) {
            const int value = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (arg == QLatin1String("--houses"))
                options->houses = value;
            else
                options->syncMinutes = value;
            ok = ok && value >= 1 && value <= (arg == QLatin1String("--houses") ? 99 : 1440);
        } else if (positional == 0) {
            options->days = arg.toInt(&ok);
            ok = ok && options->days >= 1 && options->days <= 366;
            ++positional;
        } else if (positional == 1) {
            options->speed = arg.toDouble(&ok);
            ok = ok && options->speed >= 1 && options->speed <= 100000;
            ++positional;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                "usage: soak_live [days (1-366) [speed (1-100000)]] [--houses 1-99] "
                "[--sync-minutes M] [--keep]\n");
            return false;
        }
    }
    return true;
}

/// The program's clock kept with the site's: sitesim says where site time stands at its start and
/// after each quiet stretch it skips; in between site time runs at the live speed.
class SiteClock : public Clock
{
public:
    explicit SiteClock(double speed)
        : m_speed(speed)
    {
        m_wall.start();
    }

    void setSiteTime(const QDateTime &site)
    {
        m_site = site;
        m_wallAtSite = m_wall.elapsed();
    }
    bool isSet() const { return m_site.isValid(); }

protected:
    QDateTime now() const override
    {
        const auto ran = static_cast<qint64>(double(m_wall.elapsed() - m_wallAtSite) * m_speed);
        const QDateTime t = m_site.addMSecs(ran);
        // Whole seconds, as the system clock gives the program.
        return t.addMSecs(-t.time().msec());
    }

private:
    double m_speed;
    QElapsedTimer m_wall;
    QDateTime m_site;
    qint64 m_wallAtSite = 0;
};

struct Memory
{
    double rssMb = 0;
    double hwmMb = 0;
};

Memory readMemory()
{
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double mb = parts.at(1).toDouble() / 1024.0;
        if (parts.first() == "VmRSS:")
            memory.rssMb = mb;
        else if (parts.first() == "VmHWM:")
            memory.hwmMb = mb;
    }
    return memory;
}

// The database file with its write-ahead log.
qint64 databaseBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// The file's identity: a compaction puts a new file in its place.
quint64 fileIdentity(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint64(info.st_ino);
}

/// What the local database holds, read through a connection of its own.
struct LocalCounts
{
    bool ok = false;
    QString error;
    qint64 events = 0;
    qint64 minEvent = 0;
    qint64 maxEvent = 0;
    qint64 shows = 0;
};

qint64 number(const std::unique_ptr<Recordset> &rows, const char *name)
{
    return rows->value(QString::fromLatin1(name)).toLongLong();
}

LocalCounts readLocal(const QString &path, qint64 eventsAfter = 0, qint64 *newEvents = nullptr)
{
    LocalCounts counts;
    Database db;
    if (!db.open(path, Database::Access::ReadOnly)) {
        counts.error = db.lastError();
        return counts;
    }
    const std::unique_ptr<Recordset> events
        = db.openQuery(QStringLiteral("SELECT count(*) AS n, min(Evid) AS lo, max(Evid) AS hi, "
                                      "sum(Evid > ?) AS fresh FROM EventLog"),
            { eventsAfter });
    // The statistics count a day's shows as they end and may count a day again from its start.
    const std::unique_ptr<Recordset> shows
        = db.openQuery(QStringLiteral("SELECT sum(ShowCount) AS n FROM DailySummary"));
    if (!events || !shows || events->eof() || shows->eof()) {
        counts.error = db.lastError();
        return counts;
    }
    counts.ok = true;
    counts.events = number(events, "n");
    counts.minEvent = number(events, "lo");
    counts.maxEvent = number(events, "hi");
    counts.shows = number(shows, "n");
    if (newEvents)
        *newEvents = number(events, "fresh");
    return counts;
}

/// One simulated day's figures.
struct Day
{
    QDate date;
    qint64 events = 0;
    qint64 shows = 0;
    int syncs = 0;
    int syncFailures = 0;
    int delivered = 0;
    int failed = 0;
    int compactions = 0;
    qint64 databaseBytes = 0;
    Memory memory;
};

class SoakRun
{
public:
    explicit SoakRun(const Options &options)
        : m_options(options)
        , m_clock(options.speed)
    {
    }

    int exitStatus() const { return m_exitStatus; }

    // Everything a site has before the program starts: the driver with its history, the mail
    // server, and the program folder set up with showpulse-cli.
    bool prepare(const QString &programFolder);
    void started(Startup &startup);

private:
    bool runCli(const QStringList &arguments);
    void readSiteClock();
    void poll();
    // Whether the program is at rest: no modal window, no main-timer tick under way, none of the
    // run's own work in progress. Only then does the run act, as a user could.
    bool programIdle() const;
    void synchronise();
    void closeDay();
    void printDay(const Day &day) const;
    void finish();
    void finalChecks();

    Options m_options;
    SiteClock m_clock;
    QString m_work;
    QString m_programFolder;
    QString m_siteDb;
    QString m_mailFolder;
    QHostAddress m_address;
    std::unique_ptr<SmtpServerProcess> m_smtp;
    std::unique_ptr<SitesimProcess> m_site;
    qsizetype m_siteOutputRead = 0;
    Startup *m_startup = nullptr;
    QTimer m_poll;
    QElapsedTimer m_wall;

    QDateTime m_start;
    QDateTime m_end;
    QDateTime m_nextSync;
    bool m_busy = false;
    bool m_finishing = false;
    int m_exitStatus = 1;

    Day m_day;
    std::vector<Day> m_days;
    qint64 m_lastEvent = 0;
    qint64 m_showsCounted = 0;
    quint64 m_databaseIdentity = 0;
    QStringList m_problems;
    QStringList m_failedDeliveries;
    int m_syncs = 0;
};

bool SoakRun::runCli(const QStringList &arguments)
{
    QProcess cli;
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(QStringLiteral(SHOWPULSE_CLI_EXECUTABLE),
        QStringList { QStringLiteral("--folder"), m_programFolder } + arguments);
    const bool ran = cli.waitForFinished(120000) && cli.exitStatus() == QProcess::NormalExit
        && cli.exitCode() == 0;
    if (!ran)
        std::fprintf(stderr, "soak: showpulse-cli %s failed: %s\n",
            qPrintable(arguments.join(u' ')), cli.readAll().constData());
    return ran;
}

bool SoakRun::prepare(const QString &programFolder)
{
    m_programFolder = programFolder;
    m_work = QFileInfo(programFolder).absolutePath();
    m_siteDb = m_work + QStringLiteral("/site.db");
    m_mailFolder = m_work + QStringLiteral("/mail");
    // Boxes are answered and recorded: offscreen nobody could click them, and each is a finding.
    Messages::setScripted(true);

    QString error;
    m_address = PickPrivateLoopback(&error);
    if (m_address.isNull()) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(error));
        return false;
    }

    // The site's history ends yesterday: its clock starts early today, which is where the
    // program's first-run settings expect it (the first compaction tomorrow morning).
    {
        DriverDatabase driver;
        GeneratorOptions site;
        site.houses = m_options.houses;
        site.days = kHistoryDays;
        site.endDate = QDate::currentDate().addDays(-1);
        site.seed = kSeed;
        EventGenerator generator(site);
        if (!driver.create(m_siteDb) || !generator.writeDatabase(driver)) {
            std::fprintf(stderr, "soak: the site cannot be made: %s %s\n",
                qPrintable(driver.lastError()), qPrintable(generator.errorString()));
            return false;
        }
    }

    QDir().mkpath(m_mailFolder);
    m_smtp = std::make_unique<SmtpServerProcess>();
    if (!m_smtp->start(m_mailFolder)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(m_smtp->error()));
        return false;
    }
    m_site = std::make_unique<SitesimProcess>();
    if (!m_site->start({ QStringLiteral("--db"), m_siteDb, QStringLiteral("--address"),
            m_address.toString(), QStringLiteral("--live"), QStringLiteral("--live-speed"),
            QString::number(m_options.speed), QStringLiteral("--seed"), QString::number(kSeed) })) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(m_site->error()));
        return false;
    }
    if (!m_site->waitForOutput(kSiteTimeLine, 10000)) {
        std::fprintf(
            stderr, "soak: sitesim did not say its site time: %s\n", qPrintable(m_site->output()));
        return false;
    }
    readSiteClock();
    Clock::setInstance(&m_clock);
    m_start = Clock::currentDateTime();
    m_end = QDateTime(m_start.date().addDays(m_options.days), QTime(0, 0));

    if (!runCli({ QStringLiteral("init"), QStringLiteral("--router"), m_address.toString(),
            QStringLiteral("--client"), QStringLiteral("Soak"), QStringLiteral("--user"),
            QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("admin"),
            QStringLiteral("--driver"), QStringLiteral("1-3"), QStringLiteral("--driver-name"),
            QStringLiteral("Tarvik Driver"), QStringLiteral("--location"),
            QStringLiteral("Soak Cinema"), QStringLiteral("--mail-server"),
            QStringLiteral("127.0.0.1:%1").arg(m_smtp->port()), QStringLiteral("--mail-from"),
            QStringLiteral("reports@soak-cinema.example"), QStringLiteral("--deliver") })
        || !runCli({ QStringLiteral("schedules"), QStringLiteral("--add"), QStringLiteral("daily"),
            QStringLiteral("--start"),
            QDateTime(m_start.date(), kScheduleTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
            QStringLiteral("--file"), QStringLiteral("--recipient"),
            QStringLiteral("Soak Manager <manager@soak-cinema.example>") }))
        return false;

    std::printf("soak: %d days at %g site seconds per second, %d houses (%d days of history), "
                "site from %s, Get Events every %d site minutes\n",
        m_options.days, m_options.speed, m_options.houses, kHistoryDays,
        qPrintable(m_start.toString(Qt::ISODate)), m_options.syncMinutes);
    std::printf("soak: work folder %s\n", qPrintable(QDir::toNativeSeparators(m_work)));
    std::fflush(stdout);
    return true;
}

void SoakRun::readSiteClock()
{
    static const QRegularExpression line(
        QStringLiteral("^live: site time (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)$"),
        QRegularExpression::MultilineOption);
    const QString output = m_site->output();
    QRegularExpressionMatchIterator it = line.globalMatch(output, m_siteOutputRead);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        m_clock.setSiteTime(
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        m_siteOutputRead = match.capturedEnd();
    }
}

void SoakRun::started(Startup &startup)
{
    m_startup = &startup;
    m_wall.start();
    m_day.date = m_start.date();
    m_nextSync = m_start;
    m_databaseIdentity = fileIdentity(Database::instance().fileName());
    MainForm *form = startup.mainForm();
    QObject::connect(&form->Spooler(), &ProcessSchedulesAndSpooler::entryFinished, form,
        [this](const ProcessSchedulesAndSpooler::Delivery &delivery) {
            if (delivery.delivered) {
                ++m_day.delivered;
                return;
            }
            ++m_day.failed;
            m_failedDeliveries << QStringLiteral("%1 %2 to %3: %4")
                                      .arg(Clock::currentDateTime().toString(Qt::ISODate),
                                          delivery.reportName, delivery.target, delivery.status);
        });
    m_poll.setInterval(kPollMs);
    QObject::connect(&m_poll, &QTimer::timeout, form, [this] { poll(); });
    m_poll.start();
    std::printf("\n%-5s %-10s %8s %6s %5s %9s %6s %11s %8s %8s %8s\n", "day", "date", "events",
        "shows", "syncs", "delivered", "failed", "compactions", "db MB", "RSS MB", "HWM MB");
    std::fflush(stdout);
}

bool SoakRun::programIdle() const
{
    return !m_busy && !QApplication::activeModalWidget()
        && m_startup->session().MainTimer().isActive();
}

void SoakRun::poll()
{
    if (m_site)
        readSiteClock();
    if (m_finishing || !programIdle())
        return;
    const QDateTime now = Clock::currentDateTime();
    const QString path = Database::instance().fileName();
    if (const quint64 identity = fileIdentity(path); identity != 0) {
        if (m_databaseIdentity != 0 && identity != m_databaseIdentity)
            ++m_day.compactions;
        m_databaseIdentity = identity;
    }
    if (now >= m_end) {
        finish();
        return;
    }
    if (now.date() != m_day.date) {
        closeDay();
        m_day = Day();
        m_day.date = now.date();
    }
    if (now >= m_nextSync) {
        synchronise();
        m_nextSync = Clock::currentDateTime().addSecs(qint64(m_options.syncMinutes) * 60);
    }
}

void SoakRun::synchronise()
{
    // Events > Get Events, as a user picks it.
    QAction *getEvents
        = m_startup->mainForm()->findChild<QAction *>(QStringLiteral("GetTarvikEvents"));
    if (!getEvents) {
        m_problems << QStringLiteral("The main window has no Get Events command.");
        return;
    }
    m_busy = true;
    getEvents->trigger();
    m_busy = false;
    ++m_day.syncs;
    ++m_syncs;
    if (const QString failure = EventLog::GetLastFailure(); !failure.isEmpty()) {
        ++m_day.syncFailures;
        m_problems << QStringLiteral("%1 synchronisation failed: %2")
                          .arg(Clock::currentDateTime().toString(Qt::ISODate), failure);
    }
}

void SoakRun::closeDay()
{
    const QString path = Database::instance().fileName();
    m_busy = true;
    const LocalCounts counts = readLocal(path, m_lastEvent, &m_day.events);
    m_busy = false;
    if (!counts.ok) {
        m_problems << QStringLiteral("The figures of %1 could not be read: %2")
                          .arg(m_day.date.toString(Qt::ISODate), counts.error);
    } else {
        m_lastEvent = qMax(m_lastEvent, counts.maxEvent);
        m_day.shows = counts.shows - m_showsCounted;
        m_showsCounted = counts.shows;
    }
    m_day.databaseBytes = databaseBytes(path);
    m_day.memory = readMemory();
    m_days.push_back(m_day);
    printDay(m_day);
}

void SoakRun::printDay(const Day &day) const
{
    std::printf("%-5d %-10s %8lld %6lld %5d %9d %6d %11d %8.1f %8.1f %8.1f\n", int(m_days.size()),
        qPrintable(day.date.toString(Qt::ISODate)), static_cast<long long>(day.events),
        static_cast<long long>(day.shows), day.syncs, day.delivered, day.failed, day.compactions,
        double(day.databaseBytes) / (1024.0 * 1024.0), day.memory.rssMb, day.memory.hwmMb);
    std::fflush(stdout);
}

void SoakRun::finish()
{
    m_finishing = true;
    closeDay();
    std::printf("\nsoak: %d simulated days in %.1f wall minutes\n", int(m_days.size()),
        double(m_wall.elapsed()) / 60000.0);

    // The site stops adding events: the same driver without the live feed, where the program
    // finds it again by itself. One more Get Events then has to copy everything there is.
    m_site.reset();
    m_site = std::make_unique<SitesimProcess>();
    if (!m_site->start({ QStringLiteral("--db"), m_siteDb, QStringLiteral("--address"),
            m_address.toString() })) {
        m_problems << QStringLiteral("The site could not be restarted: ") + m_site->error();
        finalChecks();
        return;
    }
    std::printf("soak: the live feed stopped; waiting for the program to reconnect\n");
    std::fflush(stdout);
    auto *wait = new QTimer(m_startup->mainForm());
    auto *waited = new QElapsedTimer;
    waited->start();
    wait->setInterval(200);
    QObject::connect(wait, &QTimer::timeout, m_startup->mainForm(), [this, wait, waited] {
        ServerConnection &router = m_startup->session().Router();
        const bool back = router.Connected() && !router.GetUserName().isEmpty();
        if (!back && waited->elapsed() < kReconnectWaitMs)
            return;
        if (back && !programIdle())
            return;
        wait->stop();
        wait->deleteLater();
        const qint64 seconds = waited->elapsed() / 1000;
        delete waited;
        if (!back) {
            m_problems << QStringLiteral("The program did not reconnect within %1 s.")
                              .arg(kReconnectWaitMs / 1000);
        } else {
            std::printf("soak: reconnected after %lld s; the last Get Events\n",
                static_cast<long long>(seconds));
            std::fflush(stdout);
            synchronise();
        }
        finalChecks();
    });
    wait->start();
}

void SoakRun::finalChecks()
{
    const QString path = Database::instance().fileName();
    // The program ends as a user closes it.
    m_startup->mainForm()->close();
    bool passed = m_problems.isEmpty();

    std::printf("\n== checks\n");
    Database db;
    QStringList findings;
    const bool whole = db.open(path, Database::Access::ReadOnly) && db.checkIntegrity(&findings);
    db.close();
    std::printf("integrity_check: %s\n",
        qPrintable(whole ? findings.join(u' ')
                         : QStringLiteral("FAILED: ") + findings.join(QStringLiteral("; "))));
    passed = passed && whole;

    const LocalCounts local = readLocal(path);
    qint64 driverCount = -1;
    qint64 driverMax = -1;
    {
        DriverDatabase driver;
        if (driver.open(m_siteDb)) {
            QSqlQuery q(driver.connection());
            q.prepare(
                QStringLiteral("SELECT count(*), max(uniqueid) FROM eventlog WHERE uniqueid >= ?"));
            q.addBindValue(local.minEvent);
            if (q.exec() && q.next()) {
                driverCount = q.value(0).toLongLong();
                driverMax = q.value(1).toLongLong();
            }
        }
    }
    const bool copied = local.ok && local.events == driverCount && local.maxEvent == driverMax;
    std::printf("events: local %lld (uniqueid %lld..%lld), driver %lld from uniqueid %lld (max "
                "%lld): %s\n",
        static_cast<long long>(local.events), static_cast<long long>(local.minEvent),
        static_cast<long long>(local.maxEvent), static_cast<long long>(driverCount),
        static_cast<long long>(local.minEvent), static_cast<long long>(driverMax),
        copied ? "equal" : "DIFFERENT");
    passed = passed && copied;

    // Every day whose schedule time the run passed delivered to both targets.
    int delivered = 0;
    int compactions = 0;
    QStringList shortDays;
    for (const Day &day : m_days) {
        delivered += day.delivered;
        compactions += day.compactions;
        const bool scheduled = QDateTime(day.date, kScheduleTime) >= m_start
            && QDateTime(day.date, kScheduleTime) < m_end;
        if (scheduled && day.delivered < kTargetsPerRun)
            shortDays << day.date.toString(Qt::ISODate);
    }
    const int mails = m_smtp ? m_smtp->messageCount() : 0;
    const int saved
        = int(QDir(m_programFolder)
                  .entryList({ QStringLiteral("Daily Summary Report*.htm") }, QDir::Files)
                  .size());
    std::printf("reports: %d spooler entries delivered, %d failed; %d mails received, %d reports "
                "saved; days short of %d deliveries: %s\n",
        delivered, int(m_failedDeliveries.size()), mails, saved, kTargetsPerRun,
        shortDays.isEmpty() ? "none" : qPrintable(shortDays.join(u' ')));
    passed = passed && shortDays.isEmpty() && m_failedDeliveries.isEmpty();
    std::printf("compactions: %d; synchronisations: %d\n", compactions, m_syncs);

    // Memory after warm-up: the last day against day 2.
    if (m_days.size() >= 3) {
        const double warm = m_days[1].memory.rssMb;
        const double last = m_days.back().memory.rssMb;
        double highest = 0;
        for (size_t i = 1; i < m_days.size(); ++i)
            highest = qMax(highest, m_days[i].memory.rssMb);
        const bool flat = last - warm <= qMax(kFlatMegabytes, warm * kFlatShare);
        std::printf("memory: RSS day 2 %.1f MB, last day %.1f MB (%+.1f MB), highest after day 1 "
                    "%.1f MB, HWM %.1f MB: %s\n",
            warm, last, last - warm, highest, m_days.back().memory.hwmMb,
            flat ? "flat after warm-up" : "GROWING");
        passed = passed && flat;
    } else {
        std::printf("memory: too few days to judge (RSS %.1f MB, HWM %.1f MB)\n",
            m_days.back().memory.rssMb, m_days.back().memory.hwmMb);
    }

    const QList<Messages::Shown> boxes = Messages::shown();
    for (const Messages::Shown &box : boxes)
        m_problems << QStringLiteral("message box: ") + box.text;
    for (const QString &failure : std::as_const(m_failedDeliveries))
        m_problems << QStringLiteral("delivery failed: ") + failure;
    passed = passed && boxes.isEmpty();
    for (const QString &problem : std::as_const(m_problems))
        std::printf("problem: %s\n", qPrintable(problem));
    std::printf("soak: %s\n", passed ? "PASSED" : "FAILED");
    std::fflush(stdout);

    m_exitStatus = passed ? 0 : 1;
    m_poll.stop();
    m_site.reset();
    m_smtp.reset();
    QCoreApplication::exit(m_exitStatus);
}

// The offscreen platform says for every window it shows that it cannot do what only a screen
// does; the rest goes out as usual.
QtMessageHandler s_defaultHandler = nullptr;

void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    s_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    if (!parseOptions(argc, argv, &options))
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    s_defaultHandler = qInstallMessageHandler(filterMessages);

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "soak: no work folder: %s\n", qPrintable(work.errorString()));
        return 1;
    }
    work.setAutoRemove(!options.keep);
    const QByteArray folder = QFile::encodeName(work.path() + QStringLiteral("/program"));
    char folderOption[] = "--folder";
    std::vector<char *> args { argv[0], folderOption, const_cast<char *>(folder.constData()) };
    int count = int(args.size());
    args.push_back(nullptr);

    SoakRun run(options);
    ProgramMain::Hooks hooks;
    hooks.beforeStart = [&run](const QString &programFolder) { return run.prepare(programFolder); };
    hooks.started = [&run](Startup &startup) { run.started(startup); };
    const int status = ProgramMain::run(count, args.data(), hooks);
    Clock::setInstance(nullptr);
    return status != 0 ? status : run.exitStatus();
}
