#include "faultsite.h"

#include "core/database.h"
#include "core/programfolder.h"
#include "events/eventlog.h"
#include "router/routersession.h"
#include "ui/serverwaitdialog.h"

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The router and the driver failing while showpulse-cli synchronises: each row puts one fault
// on a fresh site, runs a sync into it, then removes the fault and syncs again.
class TestRouterFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testSyncUnderFault_data();
    void testSyncUnderFault();
    void testLateAnswerShowsWaitingWindow();

private:
    QTemporaryDir m_driverDir;
    QString m_driver;
};

void TestRouterFaults::initTestCase()
{
    QVERIFY(m_driverDir.isValid());
    m_driver = m_driverDir.filePath(u"driver.db"_s);
    QString error;
    QVERIFY2(FaultSite::generateDriver(m_driver, &error), qPrintable(error));
}

void TestRouterFaults::testSyncUnderFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList shortWait { u"--request-timeout"_s, u"2"_s };
    // A first sync asks for the operators, where the copy starts and how many events follow,
    // then for batches of a hundred: the sixth answer is the third batch.
    QTest::newRow("router unreachable at start")
        << u"unreachable"_s << QStringList() << QStringList { u"--timeout"_s, u"2"_s } << 1
        << u"Router not found on selected host"_s;
    QTest::newRow("router restarted mid-sync")
        << u"restart"_s << QStringList { u"--delay-ms"_s, u"150"_s } << shortWait << 5
        << u"Connection with Halden Router lost"_s;
    QTest::newRow("driver never answers") << QString() << QStringList { u"--never-answer"_s }
                                          << shortWait << 3 << u"Request Timeout.  No Response"_s;
    QTest::newRow("answers with the wrong sequence")
        << QString() << QStringList { u"--wrong-sequence"_s } << shortWait << 3
        << u"Request Timeout.  No Response"_s;
    // What forms no message is passed over: the request waits for an answer in vain.
    QTest::newRow("answers with garbage") << QString() << QStringList { u"--garbage"_s }
                                          << shortWait << 3 << u"Request Timeout.  No Response"_s;
    QTest::newRow("an answer that never ends")
        << QString() << QStringList { u"--endless"_s } << shortWait << 5
        << u"the router sent a message larger than 8 MiB"_s;
    QTest::newRow("driver error on the third batch")
        << QString() << QStringList { u"--error-after"_s, u"5"_s } << shortWait << 4
        << u"Driver database error"_s;
    QTest::newRow("connection dropped after four answers")
        << QString() << QStringList { u"--drop-after"_s, u"4"_s } << shortWait << 5
        << u"Could not syncronize event log."_s;
    QTest::newRow("connection dropped after the first answer")
        << QString() << QStringList { u"--drop-after"_s, u"1"_s } << shortWait << 5
        << u"Could not syncronize event log."_s;
}

void TestRouterFaults::testSyncUnderFault()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, switches);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    FaultSite site;
    QString error;
    QVERIFY2(site.prepare(m_driver, &error), qPrintable(error));
    if (fault != u"unreachable")
        QVERIFY2(site.startRouter(switches, &error), qPrintable(error));

    CliRun run;
    if (fault == u"restart") {
        QProcess sync;
        startCli(sync, site.arguments(u"sync"_s, options));
        QVERIFY(sync.waitForStarted(10000));
        // A few batches are in when the router goes away and comes back (each answer takes
        // 150 ms, the whole copy some seconds).
        QTest::qWait(1000);
        QCOMPARE(sync.state(), QProcess::Running);
        QVERIFY2(site.startRouter({}, &error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return sync.state() == QProcess::NotRunning; }, 60000));
        run.exitCode = sync.exitStatus() == QProcess::NormalExit ? sync.exitCode() : -1;
        run.err = QString::fromLocal8Bit(sync.readAllStandardError());
    } else {
        run = site.run(u"sync"_s, options);
    }
    QVERIFY2(run.exitCode == exitCode, qPrintable(u"exit %1: "_s.arg(run.exitCode) + run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    const QString partial = site.afterChecks(false);
    QVERIFY2(partial.isEmpty(), qPrintable(partial));

    // The fault removed, the next run takes up where the failed one stopped.
    QVERIFY2(site.startRouter({}, &error), qPrintable(error));
    const CliRun next = site.run(u"sync"_s);
    QVERIFY2(next.exitCode == 0, qPrintable(next.err));
    const QString complete = site.afterChecks(true);
    QVERIFY2(complete.isEmpty(), qPrintable(complete));
}

// An answer six seconds late, past the connection's own five, in the program itself: the
// waiting window shows while the sync waits, and goes when the answer comes.
void TestRouterFaults::testLateAnswerShowsWaitingWindow()
{
    FaultSite site;
    QString error;
    QVERIFY2(site.prepare(m_driver, &error), qPrintable(error));
    QVERIFY2(site.startRouter({}, &error), qPrintable(error));
    QCOMPARE(site.run(u"sync"_s).exitCode, 0);
    // The newest events are left to copy: a batch and the empty one after it.
    {
        Database database;
        QVERIFY(database.open(site.database()));
        QVERIFY(database.executeStatement(
            u"delete from EventLog where Evid > (select max(Evid) - 60 from EventLog)"_s));
    }
    QVERIFY2(site.startRouter({ u"--delay-ms"_s, u"6000"_s }, &error), qPrintable(error));

    {
        ProgramFolder folder(site.folder());
        QVERIFY2(folder.open(&error), qPrintable(error));
        RouterSession session(site.folder(), u"tst_routerfaults"_s);
        QVERIFY2(session.open(20s, &error), qPrintable(error));
        ServerConnection &router = session.Router();
        QCOMPARE(router.requestTimeout(), ServerConnection::DefaultRequestTimeout);
        ServerWaitDialog dialog;
        router.setWaitingWindow(&dialog);
        int shown = 0;
        bool wasVisible = false;
        QString text;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (dialog.isVisible() && !wasVisible) {
                ++shown;
                if (const auto *label = dialog.findChild<QLabel *>())
                    text = label->text();
            }
            wasVisible = dialog.isVisible();
        });
        watcher.start();
        // A window that never shows must not leave the sync waiting forever.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &router, &ServerConnection::CloseConnection);
        guard.start(90000);
        const bool synced = EventLog::SyncEventLog(router);
        guard.stop();
        watcher.stop();
        QVERIFY2(synced, qPrintable(EventLog::GetLastFailure()));
        QVERIFY2(shown >= 1, "the waiting window never showed");
        QCOMPARE(text, u"No Response from Router\nPlease Wait..."_s);
        QVERIFY(!dialog.isVisible());
        router.setWaitingWindow(nullptr);
        router.CloseConnection();
        Database::instance().close();
    }
    const QString complete = site.afterChecks(true);
    QVERIFY2(complete.isEmpty(), qPrintable(complete));
}

QTEST_MAIN(TestRouterFaults)
#include "tst_routerfaults.moc"
