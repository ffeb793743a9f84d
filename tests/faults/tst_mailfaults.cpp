#include "faultsite.h"

#include "smtpserverprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

// The mail server failing while showpulse-cli spool delivers a due report: the report is saved
// to its file, the mail waits in the spool for its next attempt and goes out once the fault is
// removed, never lost.
class TestMailFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testDeliveryUnderFault_data();
    void testDeliveryUnderFault();

private:
    QTemporaryDir m_driverDir;
    QString m_driver;
};

void TestMailFaults::initTestCase()
{
    QVERIFY(m_driverDir.isValid());
    m_driver = m_driverDir.filePath(u"driver.db"_s);
    QString error;
    QVERIFY2(FaultSite::generateDriver(m_driver, &error), qPrintable(error));
}

void TestMailFaults::testDeliveryUnderFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("switches"); // the server's
    QTest::addColumn<QString>("message"); // a pattern, in any case

    QTest::newRow("connection refused")
        << u"refused"_s << QStringList() << u"Could not connect to e-mail server"_s;
    QTest::newRow("server never answers")
        << u"silent"_s << QStringList { u"--silent"_s } << u"time(d)? ?out"_s;
    QTest::newRow("server killed mid-message")
        << u"killed"_s << QStringList { u"--stall-data"_s } << u"response reading failed"_s;
    for (const char *stage : { "greeting", "auth", "mail", "rcpt", "data", "message" }) {
        for (const char *code : { "421", "451", "554" }) {
            if (qstrcmp(code, "421") == 0 && qstrcmp(stage, "greeting") != 0)
                continue;
            QTest::addRow("%s answered %s", stage, code)
                << u"reply"_s
                << QStringList { u"--reply"_s, QString::fromLatin1(stage),
                       QString::fromLatin1(code) }
                << QString::fromLatin1(code);
        }
    }
}

void TestMailFaults::testDeliveryUnderFault()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, switches);
    QFETCH(QString, message);

    FaultSite site;
    QString error;
    QVERIFY2(site.prepare(m_driver, &error), qPrintable(error));
    QVERIFY2(site.startRouter({}, &error), qPrintable(error));
    QVERIFY(QDir(site.scratch()).mkpath(u"faulty"_s));
    SmtpServerProcess faulty;
    QString server;
    if (fault == u"refused") {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        server = u"127.0.0.1:%1"_s.arg(probe.serverPort());
    } else {
        // The log-on stage needs a server that asks for one.
        if (switches.contains(u"auth"_s))
            switches << u"--user"_s << u"reports"_s << u"--password"_s << u"secret"_s;
        QVERIFY2(faulty.start(site.scratch() + u"/faulty"_s, switches), qPrintable(faulty.error()));
        server = u"127.0.0.1:%1"_s.arg(faulty.port());
    }
    QVERIFY2(site.addDueSchedule(
                 server, switches.contains(u"auth"_s) ? u"reports"_s : QString(), &error),
        qPrintable(error));

    const QStringList spool { u"--mail-timeout"_s, u"3"_s };
    CliRun run;
    if (fault == u"killed") {
        QProcess process;
        startCli(process, site.arguments(u"spool"_s, spool));
        QVERIFY(process.waitForStarted(10000));
        // The message is on its way when the server dies: the saved file goes first.
        QVERIFY(QTest::qWaitFor(
            [&] {
                run.out += process.readAllStandardOutput();
                return run.out.contains("Save to File: delivered")
                    || process.state() == QProcess::NotRunning;
            },
            30000));
        QTest::qWait(500);
        faulty.kill();
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out += process.readAllStandardOutput();
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
    } else {
        run = site.run(u"spool"_s, spool);
    }
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(run.exitCode == 1, qPrintable(u"exit %1: "_s.arg(run.exitCode) + out + run.err));
    QVERIFY2(out.contains(u"Save to File: delivered"_s), qPrintable(out));
    const qsizetype failed = out.indexOf(u"Anna (anna@site.example): failed: "_s);
    QVERIFY2(failed >= 0, qPrintable(out));
    // A server that never greets runs out either time-out, the connection's or the answer's.
    const QRegularExpression reason(message, QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(out.indexOf(reason, failed) > failed, qPrintable(out));
    if (fault != u"refused")
        QCOMPARE(faulty.messageCount(), 0);
    // The mail waits for its next attempt; the schedule stays.
    QCOMPARE(FaultChecks::scalar(site.database(), u"select count(*) from ReportSpooler"_s), 1);
    QCOMPARE(FaultChecks::scalar(site.database(), u"select count(*) from Schedules"_s), 1);
    const QString partial = site.afterChecks(true);
    QVERIFY2(partial.isEmpty(), qPrintable(partial));

    // A sound server: the waiting mail goes out, once.
    QVERIFY(QDir(site.scratch()).mkpath(u"mail"_s));
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(site.scratch() + u"/mail"_s), qPrintable(smtp.error()));
    QVERIFY2(site.useMailServer(u"127.0.0.1:%1"_s.arg(smtp.port()), &error), qPrintable(error));
    const CliRun again = site.run(u"spool"_s, spool);
    QVERIFY2(again.exitCode == 0, qPrintable(QString::fromUtf8(again.out) + again.err));
    QVERIFY2(again.out.contains("Anna (anna@site.example): delivered"), again.out.constData());
    QCOMPARE(smtp.messageCount(), 1);
    QCOMPARE(FaultChecks::scalar(site.database(), u"select count(*) from ReportSpooler"_s), 0);
    QCOMPARE(FaultChecks::scalar(site.database(), u"select count(*) from Schedules"_s), 1);
    const QString complete = site.afterChecks(true);
    QVERIFY2(complete.isEmpty(), qPrintable(complete));
}

QTEST_GUILESS_MAIN(TestMailFaults)
#include "tst_mailfaults.moc"
