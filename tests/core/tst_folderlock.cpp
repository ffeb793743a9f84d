#include "core/folderlock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TestFolderLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testLeftBehind_data();
    void testLeftBehind();
    void testNestsWithinProcess();
};

void TestFolderLock::testLeftBehind_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("takenOver");

    // A holder killed between creating the file and naming itself in it.
    QTest::newRow("empty, old") << QByteArray() << 60 << true;
    QTest::newRow("empty, just made") << QByteArray() << 0 << false;
    QTest::newRow("garbled, old") << QByteArray("\xff\xfe not a lock\n") << 60 << true;
    // A live holder keeps its lock however old the file is.
    QTest::newRow("this process, old") << QByteArray::number(QCoreApplication::applicationPid())
            + "\ntst_folderlock\n" + QSysInfo::machineHostName().toUtf8()
            + "\n" << 60 << false;
}

void TestFolderLock::testLeftBehind()
{
    QFETCH(QByteArray, content);
    QFETCH(int, ageSeconds);
    QFETCH(bool, takenOver);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(FolderLock::fileName()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush()); // or closing would date the file now
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    file.close();

    FolderLock lock(dir.path());
    QString error;
    QCOMPARE(lock.acquire(300ms, &error), takenOver);
    QCOMPARE(lock.isLocked(), takenOver);
    if (!takenOver)
        QVERIFY2(error.startsWith(u"The program folder is busy: "), qPrintable(error));
}

// A command holds the folder for all its work; what it calls takes the lock again at once, and the
// file goes only with the outer lock. The program's own pieces of work take turns instead.
void TestFolderLock::testNestsWithinProcess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(FolderLock::fileName());
    QString error;
    {
        FolderLock outer(dir.path());
        QVERIFY2(outer.acquire(0ms, &error, FolderLock::Nested::GoAhead), qPrintable(error));
        {
            FolderLock inner(dir.path());
            QVERIFY2(inner.acquire(0ms, &error), qPrintable(error));
            QVERIFY(inner.isLocked());
        }
        QVERIFY(QFile::exists(path));
        QVERIFY(outer.isLocked());
    }
    QVERIFY(!QFile::exists(path));

    FolderLock first(dir.path());
    QVERIFY2(first.acquire(0ms, &error), qPrintable(error));
    FolderLock second(dir.path());
    QVERIFY(!second.acquire(100ms, &error));
    QVERIFY2(error.startsWith(u"The program folder is busy: "), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFolderLock)
#include "tst_folderlock.moc"
