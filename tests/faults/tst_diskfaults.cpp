#include "faultsite.h"

#include "damagedfiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

// The disk failing under the program: a folder it may not write, a disk that fills up, files
// that are not what they should be. Each run fails with a reason and keeps what was there; the
// fault removed, the next run succeeds.
class TestDiskFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testDiskFault_data();
    void testDiskFault();

private:
    QTemporaryDir m_driverDir;
    QString m_driver;
};

void TestDiskFaults::initTestCase()
{
    QVERIFY(m_driverDir.isValid());
    m_driver = m_driverDir.filePath(u"driver.db"_s);
    QString error;
    QVERIFY2(FaultSite::generateDriver(m_driver, &error), qPrintable(error));
}

void TestDiskFaults::testDiskFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("synced"); // the site holds the driver's events before the fault
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");

    QTest::newRow("sync into a read-only folder")
        << u"read-only"_s << false << u"sync"_s << u"is read-only"_s;
    QTest::newRow("compaction in a read-only folder")
        << u"read-only"_s << true << u"maintain"_s << u"is read-only"_s;
    QTest::newRow("disk full during the first sync")
        << u"full"_s << false << u"sync"_s << u"disk I/O error"_s;
    QTest::newRow("disk full during a compaction")
        << u"full"_s << true << u"maintain"_s << u"disk I/O error"_s;
    QTest::newRow("database replaced by garbage")
        << u"garbage database"_s << true << u"sync"_s << u"Showpulse.mdb cannot be opened"_s;
    QTest::newRow("database emptied")
        << u"empty database"_s << true << u"sync"_s << u"lacks the tables"_s;
    QTest::newRow("settings file truncated")
        << u"truncated settings"_s << true << u"sync"_s << u"it is not a settings file"_s;
    QTest::newRow("settings file binary")
        << u"binary settings"_s << true << u"sync"_s << u"it is not a settings file"_s;
}

void TestDiskFaults::testDiskFault()
{
    QFETCH(QString, fault);
    QFETCH(bool, synced);
    QFETCH(QString, command);
    QFETCH(QString, message);

    FaultSite site;
    QString error;
    QVERIFY2(site.prepare(m_driver, &error), qPrintable(error));
    QVERIFY2(site.startRouter({}, &error), qPrintable(error));
    if (synced) {
        const CliRun sync = site.run(u"sync"_s);
        QVERIFY2(sync.exitCode == 0, qPrintable(sync.err));
    }
    QStringList arguments;
    if (command == u"maintain")
        arguments = QStringList { u"--timeout"_s, u"0"_s };

    // The fault, and how it is removed again.
    std::function<void()> childSetup;
    std::function<void()> remove = [] {};
    const QString database = site.database();
    const QString settings = site.settingsFile();
    const QByteArray goodDatabase = FaultChecks::fileBytes(database);
    const QByteArray goodSettings = FaultChecks::fileBytes(settings);
    if (fault == u"read-only") {
        QVERIFY2(MakeFolderReadOnly(site.folder(), &error), qPrintable(error));
        remove = [&site] { MakeFolderWritable(site.folder()); };
    } else if (fault == u"full") {
        // Room for SQLite's shared memory file, but not for the events of a first sync in the
        // log, nor for half of the database in a compacted copy. A file that may not grow fails
        // its write as an I/O error, not as a full disk.
        childSetup
            = fileSizeLimit(std::max<rlim_t>(65536, rlim_t(QFileInfo(database).size()) / 2), false);
    } else if (fault.endsWith(u" database"_s)) {
        QByteArray garbage(fault == u"garbage database" ? 8192 : 0, Qt::Uninitialized);
        QRandomGenerator random(3);
        for (char &c : garbage)
            c = char(random.bounded(256));
        QVERIFY(FaultChecks::writeFile(database, garbage));
        remove = [database, goodDatabase] { FaultChecks::writeFile(database, goodDatabase); };
    } else if (fault.endsWith(u" settings"_s)) {
        // Cut inside a key, as a write cut short may leave it. (A cut between two lines, or in a
        // value, leaves a file that reads, short of what followed.)
        const qsizetype line = goodSettings.indexOf("\n*", goodSettings.size() / 2);
        QVERIFY(line > 0);
        QByteArray damaged = goodSettings.left(line + 3);
        if (fault == u"binary settings")
            damaged = QByteArray("\x13\x8f\0\xd2\x01\xfe\x9c\r\n\x7f", 10).repeated(40);
        QVERIFY(FaultChecks::writeFile(settings, damaged));
        remove = [settings, goodSettings] { FaultChecks::writeFile(settings, goodSettings); };
    }
    const auto removed = qScopeGuard([&] { MakeFolderWritable(site.folder()); });
    const QMap<QString, QByteArray> before = FolderContent(site.folder());

    const CliRun run = site.run(command, arguments, childSetup);
    QVERIFY2(run.exitCode == 1, qPrintable(u"exit %1: "_s.arg(run.exitCode) + run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A file that is not what it should be is left for whoever looks into it; nothing else is
    // lost either.
    if (fault != u"full")
        QCOMPARE(FolderContent(site.folder()).keys(), before.keys());
    for (const QString &name : before.keys()) {
        if (name != u"Showpulse.mdb" || fault != u"full")
            QVERIFY2(FaultChecks::fileBytes(site.folder() + u'/' + name) == before.value(name),
                qPrintable(name + u" was changed"_s));
    }
    QVERIFY(!QFileInfo::exists(site.folder() + u"/Temp.mdb"_s));

    remove();
    MakeFolderWritable(site.folder());
    if (!fault.endsWith(u" database"_s) && !fault.endsWith(u" settings"_s)) {
        const QString partial = site.afterChecks(synced);
        QVERIFY2(partial.isEmpty(), qPrintable(partial));
    }
    const CliRun again = site.run(command, arguments);
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    const CliRun sync = site.run(u"sync"_s);
    QVERIFY2(sync.exitCode == 0, qPrintable(sync.err));
    const QString complete = site.afterChecks(true);
    QVERIFY2(complete.isEmpty(), qPrintable(complete));
}

QTEST_GUILESS_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
