/*
 * Checks ProgramFolder::defaultPathFor against a small tree in a temporary folder. An executable
 * folder that resolves to the installed bin folder gets the user's data folder under
 * XDG_DATA_HOME, and any other folder gets itself back. initTestCase builds the tree and the link
 * once for all rows.
 */
#include "core/programfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Where a run that names no program folder keeps its files, by where its executable lies.
class TestProgramFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testDefaultPath_data();
    void testDefaultPath();

private:
    QTemporaryDir m_root;
};

void TestProgramFolder::initTestCase()
{
    QVERIFY(m_root.isValid());
    // An installation under root/usr, reached also through a link as a merged /bin would be.
    QVERIFY(QDir().mkpath(m_root.filePath(u"usr/bin"_s)));
    QVERIFY(QDir().mkpath(m_root.filePath(u"usr/bin2"_s)));
    QVERIFY(QDir().mkpath(m_root.filePath(u"usr/lib"_s)));
    QVERIFY(QDir().mkpath(m_root.filePath(u"home/user/tools"_s)));
    QVERIFY(QDir().mkpath(m_root.filePath(u"build/app"_s)));
    QVERIFY(QFile::link(m_root.filePath(u"usr/bin"_s), m_root.filePath(u"bin"_s)));
    // Set before any call, so the data folder is looked up under the temporary tree and not the
    // real home; the folder itself is never created.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(u"home/user/.local/share"_s)));
}

void TestProgramFolder::testDefaultPath_data()
{
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("expected");

    const QString dataFolder = u"home/user/.local/share/Showpulse"_s;
    QTest::newRow("installed") << u"usr/bin"_s << dataFolder;
    QTest::newRow("installed, written with a slash") << u"usr/bin/"_s << dataFolder;
    QTest::newRow("installed, written with a detour") << u"usr/lib/../bin"_s << dataFolder;
    QTest::newRow("installed, through a link") << u"bin"_s << dataFolder;
    // Anywhere else the executable's own folder, as in a build tree.
    QTest::newRow("build tree") << u"build/app"_s << u"build/app"_s;
    QTest::newRow("a copy in the user's home") << u"home/user/tools"_s << u"home/user/tools"_s;
    QTest::newRow("a folder named like the bin folder") << u"usr/bin2"_s << u"usr/bin2"_s;
    // usr/bin/sub is never created, so the folder passed in need not exist.
    QTest::newRow("below the bin folder") << u"usr/bin/sub"_s << u"usr/bin/sub"_s;
}

void TestProgramFolder::testDefaultPath()
{
    QFETCH(QString, executableFolder);
    QFETCH(QString, expected);

    // The installed folder is given as its real path, so the link row gets the data folder only
    // because the executable folder is resolved through the link.
    const QString installed = m_root.filePath(u"usr/bin"_s);
    // Both sides go through cleanPath, so trailing slashes or doubled separators in the result do
    // not count.
    QCOMPARE(QDir::cleanPath(
                 ProgramFolder::defaultPathFor(m_root.filePath(executableFolder), installed)),
        QDir::cleanPath(m_root.filePath(expected)));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
