#include "faultsite.h"

#include "smtpserverprocess.h"

#include "core/database.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The files of a program folder that make its state: copied aside once, put back before each
// run that must find the same work to do. SQLite's working files go with the database.
class FolderState
{
public:
    bool save(const QString &folder)
    {
        m_folder = folder;
        m_files.clear();
        for (const QString &name : { u"Showpulse.mdb"_s, u"Showpulse.dat"_s }) {
            QFile file(folder + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            m_files.insert(name, file.readAll());
        }
        return true;
    }
    bool restore() const
    {
        for (const QString &name : { u"Showpulse.mdb-wal"_s, u"Showpulse.mdb-shm"_s })
            QFile::remove(m_folder + u'/' + name);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (!FaultChecks::writeFile(m_folder + u'/' + it.key(), it.value()))
                return false;
        }
        return true;
    }

private:
    QString m_folder;
    QMap<QString, QByteArray> m_files;
};

// The settings init --force writes for \a location, read back: empty when they hold it whole.
QString settingsProblem(const QString &path, const QString &router, const QString &location)
{
    SettingsFile settings;
    QString error;
    if (!settings.LoadSettingsFile(path, &error))
        return u"the settings file does not read: "_s + error;
    const QList<QPair<QString, QString>> expected {
        { SettingsKeys::RouterIP, router },
        { SettingsKeys::UserName, u"admin"_s },
        { SettingsKeys::UserPassword, u"admin"_s },
        { SettingsKeys::TarvikDriverID, u"1-3"_s },
        { SettingsKeys::LocationName, location },
        { SettingsKeys::DeleteDays, u"30"_s },
    };
    for (const auto &[key, value] : expected) {
        if (settings.GetFileValue(key) != value)
            return u"%1 is \"%2\", not \"%3\""_s.arg(key, settings.GetFileValue(key), value);
    }
    return QString();
}

} // namespace

// showpulse-cli killed (SIGKILL) at random moments of its work, many times, each kill followed by
// a run that completes: nothing the kill interrupted may damage the database, lose or double an
// event, leave the summaries wrong, lose a waiting report or leave half a settings file.
class TestKillFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testKilledAtRandomMoments_data();
    void testKilledAtRandomMoments();

private:
    QTemporaryDir m_driverDir;
    QString m_driver;
};

void TestKillFaults::initTestCase()
{
    QVERIFY(m_driverDir.isValid());
    m_driver = m_driverDir.filePath(u"driver.db"_s);
    QString error;
    QVERIFY2(FaultSite::generateDriver(m_driver, &error), qPrintable(error));
}

void TestKillFaults::testKilledAtRandomMoments_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("first synchronisation") << u"sync"_s;
    QTest::newRow("statistics rebuild") << u"statistics"_s;
    QTest::newRow("compaction") << u"compaction"_s;
    QTest::newRow("spooler pass") << u"spool"_s;
    QTest::newRow("settings save") << u"settings"_s;
}

void TestKillFaults::testKilledAtRandomMoments()
{
    QFETCH(QString, kind);

    FaultSite site;
    QString error;
    QVERIFY2(site.prepare(m_driver, &error), qPrintable(error));
    QVERIFY2(site.startRouter({}, &error), qPrintable(error));
    const QString router = site.address().toString();
    if (kind != u"sync") {
        const CliRun sync = site.run(u"sync"_s);
        QVERIFY2(sync.exitCode == 0, qPrintable(sync.err));
    }

    SmtpServerProcess smtp;
    QString command = u"sync"_s;
    QStringList arguments;
    FolderState start;
    QString location = u"Cine Nord"_s;
    if (kind == u"statistics") {
        // Every event is in and no show counted: the sync's work is the count from scratch.
        Database database;
        QVERIFY(database.open(site.database()));
        QVERIFY(database.executeStatement(u"DELETE FROM DailySummary"_s));
        QVERIFY(database.executeStatement(u"DELETE FROM ShowSummary"_s));
    } else if (kind == u"compaction") {
        command = u"maintain"_s;
    } else if (kind == u"spool") {
        command = u"spool"_s;
        QVERIFY(QDir(site.scratch()).mkpath(u"mail"_s));
        QVERIFY2(smtp.start(site.scratch() + u"/mail"_s), qPrintable(smtp.error()));
        QVERIFY2(site.addDueSchedule(u"127.0.0.1:%1"_s.arg(smtp.port()), QString(), &error),
            qPrintable(error));
    } else if (kind == u"settings") {
        command = u"init"_s;
    }
    const auto initArguments = [&router](const QString &name) {
        return QStringList { u"--force"_s, u"--router"_s, router, u"--client"_s, u"Test"_s,
            u"--user"_s, u"admin"_s, u"--password"_s, u"admin"_s, u"--driver"_s, u"1-3"_s,
            u"--location"_s, name };
    };
    // The sync, the count and the spooler pass start each round from the same state; a
    // compaction and a settings save find the same work whatever the round before left.
    const bool restores = kind == u"sync" || kind == u"statistics" || kind == u"spool";
    QVERIFY(start.save(site.folder()));

    // Whole runs tell how long the work takes: the kills fall anywhere within the shortest, as
    // a machine busy with other work stretches a single run.
    qint64 duration = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        if (restores)
            QVERIFY(start.restore());
        QElapsedTimer timer;
        timer.start();
        const CliRun whole
            = site.run(command, kind == u"settings" ? initArguments(location) : arguments);
        duration = std::min(duration, timer.elapsed());
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
    }

    const int wanted = FaultChecks::killCount();
    int kills = 0;
    int finishedFirst = 0;
    int leftCopies = 0;
    int mailed = smtp.messageCount();
    QRandomGenerator random(quint32(qHash(kind)));
    while (kills < wanted) {
        QVERIFY2(finishedFirst < 10 * wanted, "the runs end before they can be killed");
        if (restores)
            QVERIFY(start.restore());
        const QString previous = location;
        if (kind == u"settings") {
            location = location == u"Cine Nord" ? u"Cine Nord Two"_s : u"Cine Nord"_s;
            arguments = initArguments(location);
        }
        const QByteArray oldSettings = FaultChecks::fileBytes(site.settingsFile());

        QProcess process;
        startCli(process, site.arguments(command, arguments));
        QVERIFY(process.waitForStarted(10000));
        QTest::qWait(int(random.bounded(qMax<qint64>(duration, 2))));
        if (process.state() == QProcess::NotRunning) {
            ++finishedFirst;
        } else {
            process.kill();
            ++kills;
        }
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));

        const QString killed = u"after kill %1: "_s.arg(kills);
        const QString integrity = FaultChecks::integrity(site.database());
        QVERIFY2(integrity.isEmpty(), qPrintable(killed + integrity));
        const QString events = FaultChecks::events(site.database(), m_driver, kind != u"sync");
        QVERIFY2(events.isEmpty(), qPrintable(killed + events));
        if (kind == u"settings" && FaultChecks::fileBytes(site.settingsFile()) != oldSettings) {
            const QString settings = settingsProblem(site.settingsFile(), router, location);
            QVERIFY2(settings.isEmpty(), qPrintable(killed + settings));
        } else if (kind == u"settings") {
            const QString settings = settingsProblem(site.settingsFile(), router, previous);
            QVERIFY2(settings.isEmpty(), qPrintable(killed + settings));
        }
        if (kind == u"spool") {
            // Delivered, or still waiting: the schedule spooled its report or is still due.
            const qint64 waiting
                = FaultChecks::scalar(site.database(), u"select count(*) from ReportSpooler"_s);
            const bool spooled = FaultChecks::scalar(site.database(),
                                     u"select count(*) from Schedules where NextSendDate > "
                                     "datetime('now', 'localtime')"_s)
                == 1;
            QVERIFY2(!spooled || waiting > 0 || smtp.messageCount() > mailed,
                qPrintable(killed + u"the spooled mail is gone"_s));
        }

        // The next run completes, and leaves the folder whole.
        const CliRun restart = site.run(command, arguments);
        QVERIFY2(restart.exitCode == 0, qPrintable(killed + restart.err));
        const QString complete = site.afterChecks(true);
        QVERIFY2(complete.isEmpty(), qPrintable(killed + complete));
        // Nothing a killed run began is left lying about, but for the scratch copy a file is
        // read through and the new settings file a save renames into place (a few hundred
        // bytes each; reads and saves clear them only once they are a minute old, as another
        // run may be using a fresh one): counted, not refused.
        QStringList litter = QDir(site.folder())
                                 .entryList(QDir::Files | QDir::Hidden)
                                 .filter(QRegularExpression(u"^(?!Showpulse\\.(mdb|dat)$|"
                                                            "showpulse-cliSock\\.dat$|"
                                                            "Daily Summary Report)"_s));
        const QStringList scratch = litter.filter(
            QRegularExpression(u"^(tempfile\\..*\\.tmp|Showpulse\\.dat\\.[A-Za-z0-9]{6})$"_s));
        for (const QString &name : scratch) {
            QFile::remove(site.folder() + u'/' + name);
            litter.removeOne(name);
            ++leftCopies;
        }
        QVERIFY2(litter.isEmpty(), qPrintable(killed + litter.join(u", "_s)));
        if (kind == u"spool") {
            QVERIFY2(smtp.messageCount() > mailed, qPrintable(killed + u"no mail went out"_s));
            mailed = smtp.messageCount();
            QCOMPARE(
                FaultChecks::scalar(site.database(), u"select count(*) from ReportSpooler"_s), 0);
            QCOMPARE(FaultChecks::scalar(site.database(), u"select count(*) from Schedules"_s), 1);
            const QStringList files = QDir(site.folder()).entryList({ u"Daily Summary*"_s });
            QVERIFY2(files.size() == 1, qPrintable(killed + files.join(u", "_s)));
            QVERIFY(QFile::remove(site.folder() + u'/' + files.constFirst()));
        }
        if (kind == u"settings") {
            const QString settings = settingsProblem(site.settingsFile(), router, location);
            QVERIFY2(settings.isEmpty(), qPrintable(killed + settings));
        }
    }
    qInfo("%s: %d kills at random moments of a run of about %lld ms, each followed by a run "
          "that completed (%d runs ended before their kill; %d copies left by kills)",
        qPrintable(kind), kills, duration, finishedFirst, leftCopies);
}

QTEST_GUILESS_MAIN(TestKillFaults)
#include "tst_killfaults.moc"
