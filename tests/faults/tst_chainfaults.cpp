#include "faultsite.h"

#include "chain/chainconnection.h"
#include "chain/chainschema.h"
#include "chainsite.h"
#include "core/database.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "eventgenerator.h"
#include "postgresprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// Pushes to the chain database cut off by kills and by the server going down, and the push after
// each synchronisation; after each: the chain database holds exactly the site's local events up
// to its mark, and the next push completes it.
class TestChainFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killsDuringPush();
    void serverStopsDuringPush();
    void syncPushesAfterwards();

private:
    // A program folder of site \a code with a generated log, pushing to the private server.
    bool makeFolder(const QString &code, QString *error);
    QStringList folderArguments(const QStringList &arguments) const;
    // Forgets what the chain database holds of \a code, as if the site had never pushed.
    bool resetSite(const QString &code);
    qint64 localEvents() const;

    PostgresProcess m_server;
    Chain::Connection m_owner;
    QTemporaryDir m_dir;
    QString m_folder;
    // How long one whole push of the folder takes here.
    qint64 m_pushMs = 0;
};

void TestChainFaults::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_owner.open(m_server.address()), qPrintable(m_owner.lastError()));
    QString done;
    QVERIFY2(Chain::InitSchema(m_owner, &done, &error), qPrintable(error));
    for (const QString &code : { u"kill-3"_s, u"sync-4"_s })
        QVERIFY2(Chain::AddSite(m_owner, code, &error), qPrintable(error));
    QVERIFY2(makeFolder(u"kill-3"_s, &error), qPrintable(error));

    QElapsedTimer timer;
    timer.start();
    const CliRun whole = runCli(folderArguments({ u"push"_s }));
    m_pushMs = timer.elapsed();
    QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
    QCOMPARE(ChainEventCount(m_owner, u"kill-3"_s), localEvents());
    QVERIFY(resetSite(u"kill-3"_s));
}

bool TestChainFaults::makeFolder(const QString &code, QString *error)
{
    m_folder = m_dir.filePath(u"program"_s);
    const CliRun init = runCli({ u"--folder"_s, m_folder, u"init"_s, u"--router"_s,
        u"127.0.0.1"_s, u"--client"_s, u"Test"_s, u"--user"_s, u"admin"_s, u"--password"_s,
        u"admin"_s, u"--driver"_s, u"1-3"_s, u"--location"_s, u"Cine Kill"_s, u"--site-code"_s,
        code, u"--chain"_s, m_server.address(code) });
    if (init.exitCode != 0) {
        *error = u"init failed: "_s + init.err;
        return false;
    }
    // A site of some months: several batches to cut into.
    const QString database = m_folder + u"/Showpulse.mdb"_s;
    QFile::remove(database);
    GeneratorOptions options;
    options.houses = 12;
    options.days = 80;
    options.seed = 5;
    return MakeSiteDatabase(database, options, error);
}

QStringList TestChainFaults::folderArguments(const QStringList &arguments) const
{
    return QStringList { u"--folder"_s, m_folder } + arguments;
}

bool TestChainFaults::resetSite(const QString &code)
{
    return m_owner.run(u"DELETE FROM eventlog WHERE site = $1"_s, { code.toUtf8() })
        && m_owner.run(u"UPDATE site SET pushedevid = 0, driver = NULL WHERE site = $1"_s,
            { code.toUtf8() });
}

qint64 TestChainFaults::localEvents() const
{
    return FaultChecks::scalar(m_folder + u"/Showpulse.mdb"_s, u"SELECT count(*) FROM EventLog"_s);
}

void TestChainFaults::killsDuringPush()
{
    const QString code = u"kill-3"_s;
    const QString database = m_folder + u"/Showpulse.mdb"_s;
    const qint64 events = localEvents();
    QVERIFY2(events > 2 * 50000, qPrintable(QString::number(events)));
    const int kills = FaultChecks::killCount();
    int midway = 0;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess push;
        startCli(push, folderArguments({ u"push"_s }));
        QVERIFY(push.waitForStarted(10000));
        QThread::msleep(QRandomGenerator::global()->bounded(m_pushMs + 1));
        push.kill();
        QVERIFY(push.waitForFinished(10000));

        const QString checks = ChainAfterChecks(m_owner, database, code);
        QVERIFY2(checks.isEmpty(), qPrintable(u"after kill %1: "_s.arg(kill + 1) + checks));
        const qint64 held = ChainEventCount(m_owner, code);
        if (held > 0 && held < events)
            ++midway;
        // A push that finished before its kill leaves nothing to cut: start over.
        if (held == events)
            QVERIFY(resetSite(code));
    }
    qInfo("%d kills, %d of them between the first and the last batch", kills, midway);
    QVERIFY2(midway > 0, "no kill landed within a push");

    const CliRun last = runCli(folderArguments({ u"push"_s }));
    QVERIFY2(last.exitCode == 0, qPrintable(last.err));
    QCOMPARE(ChainEventCount(m_owner, code), events);
    QVERIFY(ChainAfterChecks(m_owner, database, code).isEmpty());
    // The local copy of the mark, which the purge goes by, never runs ahead of the chain's.
    SettingsFile settings;
    QString error;
    QVERIFY2(settings.LoadSettingsFile(m_folder + u"/Showpulse.dat"_s, &error), qPrintable(error));
    QCOMPARE(settings.GetFileValue(SettingsKeys::ChainPushedEvid).toLongLong(),
        FaultChecks::scalar(database, u"SELECT max(Evid) FROM EventLog"_s));
}

void TestChainFaults::serverStopsDuringPush()
{
    const QString code = u"kill-3"_s;
    const QString database = m_folder + u"/Showpulse.mdb"_s;
    QVERIFY(resetSite(code));
    QProcess push;
    startCli(push, folderArguments({ u"push"_s }));
    QVERIFY(push.waitForStarted(10000));
    QThread::msleep(m_pushMs / 2);
    QString error;
    QVERIFY2(m_server.stop(u"immediate"_s, &error), qPrintable(error));
    QVERIFY(push.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(push.readAllStandardError());
    // Had the push finished before the server went, there was nothing to cut.
    if (push.exitCode() != 0) {
        QCOMPARE(push.exitCode(), 7);
        QVERIFY2(err.contains(u"The push to the chain database failed"_s), qPrintable(err));
    }

    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY(m_owner.open(m_server.address()));
    QVERIFY2(ChainAfterChecks(m_owner, database, code).isEmpty(),
        qPrintable(ChainAfterChecks(m_owner, database, code)));
    const CliRun next = runCli(folderArguments({ u"push"_s }));
    QVERIFY2(next.exitCode == 0, qPrintable(next.err));
    QCOMPARE(ChainEventCount(m_owner, code), localEvents());
}

void TestChainFaults::syncPushesAfterwards()
{
    QTemporaryDir driverDir;
    const QString driver = driverDir.filePath(u"driver.db"_s);
    QString error;
    QVERIFY2(FaultSite::generateDriver(driver, &error), qPrintable(error));
    FaultSite site;
    QVERIFY2(site.prepare(driver, &error), qPrintable(error));
    QVERIFY2(site.startRouter({}, &error), qPrintable(error));

    // A chain database nobody answers at: the synchronisation is done all the same.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString nowhere = u"host=127.0.0.1 port=%1 user=sync-4 dbname=chain"_s.arg(
        probe.serverPort());
    probe.close();
    for (const auto &[key, value] : { std::pair { u"ChainSiteCode"_s, u"sync-4"_s },
             std::pair { u"ChainDatabase"_s, nowhere } }) {
        const CliRun set = site.run(u"settings"_s, { u"set"_s, key, value });
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    }
    const CliRun unpushed = site.run(u"sync"_s);
    QCOMPARE(unpushed.exitCode, 7);
    QVERIFY2(unpushed.err.contains(u"The push to the chain database failed"_s),
        qPrintable(unpushed.err));
    QVERIFY2(site.afterChecks(true).isEmpty(), qPrintable(site.afterChecks(true)));

    // Once it answers, the next synchronisation pushes everything the site has.
    const CliRun set
        = site.run(u"settings"_s, { u"set"_s, u"ChainDatabase"_s, m_server.address(u"sync-4"_s) });
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    const CliRun pushed = site.run(u"sync"_s);
    QVERIFY2(pushed.exitCode == 0, qPrintable(pushed.err));
    QVERIFY2(pushed.err.contains(u"Pushed "_s), qPrintable(pushed.err));
    QCOMPARE(ChainEventCount(m_owner, u"sync-4"_s),
        FaultChecks::scalar(site.database(), u"SELECT count(*) FROM EventLog"_s));
    QVERIFY(ChainAfterChecks(m_owner, site.database(), u"sync-4"_s).isEmpty());
}

QTEST_GUILESS_MAIN(TestChainFaults)
#include "tst_chainfaults.moc"
