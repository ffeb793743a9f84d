/*
 * Tests FileDialogs: turning pipe-separated filter strings into Qt name filters, a scripted mode
 * that records each dialog instead of showing it, the remembered starting folder, and real
 * QFileDialog runs driven through ModalHelper. init clears the remembered folder before each test
 * and cleanup calls resetScript after it, so no test sees another's folder or script. Scripted
 * tests read back FileDialogs::shown() to see what each dialog would have displayed. Real-dialog
 * tests fill in, accept or reject the dialog from the helper's callback and compare the path that
 * comes back.
 */
#include "ui/filedialogs.h"

#include "modalhelper.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Pipe form of a filter: name|patterns pairs, ended by an empty pair, which gives the single Qt
// filter "HTML Reports (*.htm)".
const QString kReportFilter = QStringLiteral("HTML Reports *.htm|*.htm||");
}

class TestFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testNameFilters_data();
    void testNameFilters();
    void testScriptedDialogs();
    void testRemembersFolder();
    void testOpenDialog();
    void testSaveDialogSuffix_data();
    void testSaveDialogSuffix();
    void testCancelledDialog();

private:
    // One temporary directory serves every test function, because QTEST_MAIN builds a single test
    // object; tests use it as a real folder to start in and to save into.
    QTemporaryDir m_dir;
};

void TestFileDialogs::init()
{
    QVERIFY(m_dir.isValid());
    // With no folder remembered, the first dialog starts in the program's folder, as
    // testScriptedDialogs expects.
    FileDialogs::setFolder(QString());
}

void TestFileDialogs::cleanup()
{
    FileDialogs::resetScript();
}

void TestFileDialogs::testNameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("report filter")
        << kReportFilter << QStringList { QStringLiteral("HTML Reports (*.htm)") };
    // Semicolons between patterns become spaces inside the parentheses.
    QTest::newRow("two filters, several patterns")
        << QStringLiteral("Text|*.txt;*.log|All Files|*.*")
        << QStringList { QStringLiteral("Text (*.txt *.log)"), QStringLiteral("All Files (*.*)") };
    // A name that already shows its pattern in parentheses gets nothing appended.
    QTest::newRow("pattern in parentheses in the name")
        << QStringLiteral("Showpulse Database (*.mdb)|*.mdb||")
        << QStringList { QStringLiteral("Showpulse Database (*.mdb)") };
    QTest::newRow("no name") << QStringLiteral("|*.htm") << QStringList { QStringLiteral("*.htm") };
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("name without pattern") << QStringLiteral("HTML Reports") << QStringList();
    // Split on '|' this gives (Broken, "") and (HTML, *.htm); the pair with an empty pattern is
    // dropped and parsing goes on past it.
    QTest::newRow("pair without pattern skipped")
        << QStringLiteral("Broken||HTML|*.htm") << QStringList { QStringLiteral("HTML (*.htm)") };
}

void TestFileDialogs::testNameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(FileDialogs::nameFilters(filter), expected);
}

void TestFileDialogs::testScriptedDialogs()
{
    // In scripted mode no dialog appears; with no path queued, each call returns an empty string
    // as a cancel would.
    FileDialogs::setScripted(true);
    QCOMPARE(FileDialogs::ShowOpenFileDialog(nullptr, QString(), kReportFilter), QString());
    QCOMPARE(FileDialogs::ShowSaveFileDialog(nullptr, QStringLiteral("Weekly.htm"), kReportFilter),
        QString());

    const QList<FileDialogs::Shown> shown = FileDialogs::shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).title, QStringLiteral("Select File to Open"));
    QVERIFY(!shown.at(0).save);
    // The first dialog starts in the program's folder.
    QCOMPARE(shown.at(0).folder, QCoreApplication::applicationDirPath());
    QCOMPARE(shown.at(0).nameFilters, QStringList { QStringLiteral("HTML Reports (*.htm)") });
    QCOMPARE(shown.at(1).title, QStringLiteral("Select Name to save file"));
    QVERIFY(shown.at(1).save);
    QCOMPARE(shown.at(1).initialName, QStringLiteral("Weekly.htm"));
}

void TestFileDialogs::testRemembersFolder()
{
    const QString saved = m_dir.filePath(QStringLiteral("reports/Weekly.htm"));
    // Queued answers are used in order: the saved path, then an empty string that acts as a
    // cancel, then Report.htm in the directory root.
    FileDialogs::setNextPath(saved);
    FileDialogs::setNextPath(QString());
    FileDialogs::setNextPath(m_dir.filePath(QStringLiteral("Report.htm")));

    QCOMPARE(FileDialogs::ShowSaveFileDialog(nullptr, QString(), kReportFilter), saved);
    // Cancelling leaves the folder as it was.
    QCOMPARE(FileDialogs::ShowOpenFileDialog(nullptr, QString(), kReportFilter), QString());
    // Uses the third answer, which moves the remembered folder back to the directory root.
    FileDialogs::ShowOpenFileDialog(nullptr, QString(), kReportFilter);

    const QList<FileDialogs::Shown> shown = FileDialogs::shown();
    QCOMPARE(shown.size(), 3);
    // The second dialog starts in "reports", taken from the path the first save returned.
    QCOMPARE(shown.at(1).folder, m_dir.filePath(QStringLiteral("reports")));
    // The third dialog also starts in "reports", because the cancelled second one left the folder
    // unchanged.
    QCOMPARE(shown.at(2).folder, m_dir.filePath(QStringLiteral("reports")));
    QCOMPARE(FileDialogs::folder(), m_dir.path());
}

void TestFileDialogs::testOpenDialog()
{
    const QString report = m_dir.filePath(QStringLiteral("Report.htm"));
    // Creates an empty file so that the dialog has a real file to select.
    QFile file(report);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FileDialogs::setFolder(m_dir.path());

    QString title;
    QString folder;
    QStringList filters;
    // The callback gets the open dialog, records what it shows, selects the report and accepts as
    // if OK were pressed.
    ModalHelper<QFileDialog> helper([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->selectFile(report);
        static_cast<QDialog *>(dialog)->accept();
    });
    const QString chosen = FileDialogs::ShowOpenFileDialog(nullptr, QString(), kReportFilter);
    QVERIFY(helper.ran());
    QCOMPARE(chosen, report);
    QCOMPARE(title, QStringLiteral("Select File to Open"));
    QCOMPARE(folder, m_dir.path());
    QCOMPARE(filters, QStringList { QStringLiteral("HTML Reports (*.htm)") });
}

void TestFileDialogs::testSaveDialogSuffix_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no suffix: the filter's") << kReportFilter << u"March"_s << u"March.htm"_s;
    QTest::newRow("the filter's suffix") << kReportFilter << u"March.htm"_s << u"March.htm"_s;
    QTest::newRow("another suffix stays") << kReportFilter << u"March.txt"_s << u"March.txt"_s;
    // "*.*" names no particular suffix, so the typed name is returned as it is.
    QTest::newRow("a filter of any file adds none")
        << u"All Files|*.*||"_s << u"March"_s << u"March"_s;
}

// What the save dialog returns for a typed name; it opens with no name of its own.
void TestFileDialogs::testSaveDialogSuffix()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    FileDialogs::setFolder(m_dir.path());
    QString initial;
    ModalHelper<QFileDialog> helper([&](QFileDialog *dialog) {
        // "fileNameEdit" is the object name of the name field in Qt's own dialog; typing there
        // works as a user would.
        initial = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->text();
        dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(typed);
        static_cast<QDialog *>(dialog)->accept();
    });
    // The returned name is joined onto the starting folder, so the expected path is built from the
    // temporary directory.
    QCOMPARE(FileDialogs::ShowSaveFileDialog(nullptr, QString(), filter), m_dir.filePath(saved));
    QVERIFY(helper.ran());
    QCOMPARE(initial, QString());
}

void TestFileDialogs::testCancelledDialog()
{
    FileDialogs::setFolder(m_dir.path());
    // Rejecting the dialog works as pressing Cancel.
    ModalHelper<QFileDialog> helper([](QFileDialog *dialog) { dialog->reject(); });
    QCOMPARE(FileDialogs::ShowSaveFileDialog(nullptr, QString(), kReportFilter), QString());
    QVERIFY(helper.ran());
    // A cancelled save leaves the remembered folder unchanged.
    QCOMPARE(FileDialogs::folder(), m_dir.path());
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
