/*
 * End-to-end tests of the command-line tool. Each test builds a program folder in one of three
 * ways: the report fixture, running init, or prepareSpoolFolder. It runs the tool as a child
 * process through runCli or startCli, then checks the exit code, both output streams, the settings
 * file, and database values read back through scalar(). Routers come from sitesim serving a driver
 * database generated once in initTestCase on a private loopback address. Mail goes to the test
 * SMTP server. For refusals, a FolderContent snapshot from before the run must equal the one taken
 * after.
 */
#include "reportfixture.h"
#include "sitesimprocess.h"

#include "clirun.h"
#include "damagedfiles.h"
#include "privateloopback.h"
#include "smtpserverprocess.h"

#include "core/database.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/addressbook.h"
#include "delivery/emailsettings.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "reports/htmlreports.h"
#include "reports/reportformat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Latin-1 keeps every byte as one character, so a report file compares exactly with the tool's
// output decoded the same way. A missing file gives an empty string.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The settings file of \a folder as the program would read it.
SettingsFile settingsIn(const QString &folder)
{
    // A SettingsFile of its own, not SettingsFile::instance(), so reading a folder back leaves the
    // shared instance untouched. prepareReportFolder fills that shared instance.
    SettingsFile settings;
    settings.LoadSettingsFile(folder + QStringLiteral("/Showpulse.dat"));
    return settings;
}

// The first column of the first row of \a sql on the database file \a path; -1 on failure.
qint64 scalar(const QString &path, const QString &sql)
{
    // Every call opens the file anew. The value therefore reflects what the child processes wrote,
    // not a cached state.
    Database database;
    if (!database.open(path))
        return -1;
    const auto rows = database.openQuery(sql);
    // A count query always yields one row, so -1 from one of them means the open or the query
    // failed.
    if (!rows || rows->eof() || rows->fieldNames().isEmpty())
        return -1;
    // The first field is read by its name, so callers may alias it freely. "as n" and "as m" are
    // only labels.
    return rows->value(rows->fieldNames().constFirst()).toLongLong();
}

// Standard error of the child on a pseudo-terminal, for what it shows only there.
class Terminal
{
public:
    // Only standard error is pointed at this terminal, so tests can check output the tool writes
    // only when it sees a terminal.
    Terminal()
    {
        // O_NOCTTY keeps the test process from taking the new terminal as its controlling
        // terminal.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // Any failure in setting up leaves m_slavePath empty. The test checks that before it uses
        // the terminal.
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const char *name = ptsname(m_master);
        if (!name)
            return;
        m_slavePath = QString::fromLocal8Bit(name);
        // Non-blocking, so readAll() stops at the end of what is buffered instead of waiting for
        // more.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        if (m_master >= 0)
            close(m_master);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    QString slavePath() const { return m_slavePath; }

    // Everything written to the terminal so far.
    QByteArray readAll()
    {
        QByteArray bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            // read() returns -1 once the buffer is drained, or an error once the child's side is
            // gone. Either way the loop ends.
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

private:
    // -1 means no terminal was opened; the destructor closes only a real descriptor.
    int m_master = -1;
    QString m_slavePath;
};

} // namespace

// Each private slot is one scenario. A slot ending in _data supplies the rows that the slot of the
// same name runs once each.
class TestShowpulseCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testFolderThatCannotBeOpened_data();
    void testFolderThatCannotBeOpened();
    void testReport_data();
    void testReport();
    void testReportUsageErrors_data();
    void testReportUsageErrors();
    void testReportFileThatCannotBeWritten();
    void testReportOnUnreadableDatabase_data();
    void testReportOnUnreadableDatabase();
    void testCheckAndDamagedDatabase();
    void testReadOnlyOrFullFolder_data();
    void testReadOnlyOrFullFolder();
    void testParallelReports();
    void testInitAfterCrashDuringCreation();
    void testInitKeepsFileThatIsNoDatabase();
    void testProgressLineOnTerminalOnly();
    void testInitThenReport();
    void testInitRefusals_data();
    void testInitRefusals();
    void testInitPasswordFromStandardInput();
    void testSync();
    void testSyncFailures_data();
    void testSyncFailures();
    void testSyncSlowDriver_data();
    void testSyncSlowDriver();
    void testSyncWaitsForFolderLock();
    void testMaintain_data();
    void testMaintain();
    void testMaintainKilledAtRandomMoments();
    void testSpool();
    void testSpoolKilledDeliversAgain();
    void testSpoolReadOnlyFolder();
    void testInitMailAndScheduleAdd();
    void testScheduleCommands();
    void testSpoolEntryCommands_data();
    void testSpoolEntryCommands();
    void testSpoolStuckEntries();
    void testSpoolCatchesUp();
    void testOverlappingRuns();
    void testWritersBesideCompaction();
    void testSettings_data();
    void testSettings();
    void testSettingsListAndNewDriver();
    void testInitMailCaFileAndPlainLogon();
    void testMailTest_data();
    void testMailTest();

private:
    // A fixture folder with a few shows around March 2026, its settings file written.
    bool prepareReportFolder(ReportFixture &fixture);
    // A program folder made by init for the router on this machine.
    static CliRun initFolder(const QString &folder, const QString &password, const QString &driver,
        const QString &router = QStringLiteral("localhost"));
    // A folder made by init for \a router, its spooler switched on and mail going to
    // \a mailServer, with a daily schedule an hour overdue: saved to a file and mailed to
    // Anna, and printed when \a printer. The entry's report date goes to \a due.
    static bool prepareSpoolFolder(const QString &folder, const QString &router,
        const QString &mailServer, bool printer, QDateTime *due);

    // Holds the driver databases for the whole run. driver.db is made in initTestCase;
    // old-driver.db is made by the first slow-driver row that needs it.
    QTemporaryDir m_siteDir;
    // The driver database that most router tests serve through sitesim.
    QString m_driverDatabase;
};

void TestShowpulseCli::initTestCase()
{
    // Report titles and lists contain English weekday and month names, such as "Tuesday, March 10,
    // 2026". The expected strings need this locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // A small site whose days all lie within the 30 days a first synchronisation looks back.
    QVERIFY(m_siteDir.isValid());
    // Generated for 2 houses over 4 days with seed 5. Sync tests compare their copies against this
    // file.
    m_driverDatabase = m_siteDir.filePath(QStringLiteral("driver.db"));
    QString output;
    QCOMPARE(
        runSitesim({ QStringLiteral("generate"), QStringLiteral("--db"), m_driverDatabase,
                       QStringLiteral("--houses"), QStringLiteral("2"), QStringLiteral("--days"),
                       QStringLiteral("4"), QStringLiteral("--seed"), QStringLiteral("5") },
            &output),
        0);
}

bool TestShowpulseCli::prepareReportFolder(ReportFixture &fixture)
{
    // A fixture that could not set up its database leaves nothing to fill.
    if (!fixture.isReady())
        return false;
    bool ok = true;
    // Pre-increments give IDs 101 and 102 to 27 February, up to 109 and 110 for 2 April. The show
    // summary goes to the evening show, the second ID of each day.
    int showId = 100;
    for (const QDate &day : { QDate(2026, 2, 27), QDate(2026, 3, 9), QDate(2026, 3, 10),
             QDate(2026, 3, 31), QDate(2026, 4, 2) }) {
        // The && chain stops at the first failed insert. Later days are skipped and ok stays
        // false.
        ok = ok && fixture.addShow(++showId, 1, QDateTime(day, QTime(14, 0)), 7200, 0)
            && fixture.addShow(++showId, 2, QDateTime(day, QTime(19, 30)), 7000, 420)
            && fixture.addDailySummary(day, 2, 1, 0, 420)
            && fixture.addShowSummary(showId, 2, day, true, 420, false, 10);
    }
    // The database path and site name go into the shared settings and are saved as the folder's
    // settings file. The tool reads that file to find the database and to title its reports.
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(
        SettingsKeys::DatabaseFileName, fixture.folder() + QStringLiteral("/Showpulse.mdb"));
    settings.SetFileValue(SettingsKeys::LocationName, QStringLiteral("Cine Nord"));
    settings.SetFileValue(SettingsKeys::LocationCity, QStringLiteral("Lund"));
    return ok && settings.SaveSettingsFile(fixture.folder() + QStringLiteral("/Showpulse.dat"));
}

void TestShowpulseCli::testFolderThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");

    // Every setup runs once for report and once for sync. Each row name starts with the command,
    // so "report missing folder" and "sync missing folder" are told apart.
    for (const QString &command : { QStringLiteral("report"), QStringLiteral("sync") }) {
        const auto row = [&command](const char *name) {
            return &QTest::newRow(qPrintable(command + u' ' + QLatin1StringView(name)));
        };
        *row("missing folder") << command << QStringLiteral("none")
                               << QStringLiteral("does not exist");
        *row("no settings file") << command << QStringLiteral("empty")
                                 << QStringLiteral("no settings file Showpulse.dat");
        *row("database named is missing")
            << command << QStringLiteral("named") << QStringLiteral("other.mdb named by the");
        *row("default database is missing")
            << command << QStringLiteral("unnamed") << QStringLiteral("Showpulse.mdb named by the");
        *row("database is no database")
            << command << QStringLiteral("garbage") << QStringLiteral("cannot be opened");
        // As a creation cut short left it: no database, however well it opens.
        *row("database file is empty") << command << QStringLiteral("empty database")
                                       << QStringLiteral("lacks the tables EMailAddress");
        *row("settings file is no settings file")
            << command << QStringLiteral("damaged settings")
            << QStringLiteral("Showpulse.dat cannot be read: it is not a settings file");
    }
}

void TestShowpulseCli::testFolderThatCannotBeOpened()
{
    QFETCH(QString, command);
    QFETCH(QString, setup);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // "none" points at a subfolder that is never created. Every other setup uses the temporary
    // folder itself.
    const QString folder = setup == u"none" ? dir.filePath(QStringLiteral("absent")) : dir.path();
    SettingsFile settings;
    // The settings name other.mdb, which is never created. The expected message names that file,
    // not the default one.
    if (setup == u"named")
        settings.SetFileValue(
            SettingsKeys::DatabaseFileName, dir.filePath(QStringLiteral("other.mdb")));
    // "garbage" writes 4096 'x' bytes under the default database name. "empty database" writes a
    // zero-length file there.
    if (setup == u"garbage" || setup == u"empty database") {
        QFile garbage(dir.filePath(QStringLiteral("Showpulse.mdb")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The byte count chooses between the two cases: 4096 for garbage, 0 for the empty
        // database.
        garbage.write(QByteArray(setup == u"garbage" ? 4096 : 0, 'x'));
    }
    settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("localhost"));
    if (setup == u"damaged settings") {
        QFile damaged(dir.filePath(QStringLiteral("Showpulse.dat")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Ten bytes of binary data in place of a settings file. The tool must refuse to read them
        // as settings.
        damaged.write(QByteArray("\x13\x8f\0\xd2\x01\xfe\x9c\r\n\x7f", 10));
    } else if (setup != u"none" && setup != u"empty") {
        QVERIFY(settings.SaveSettingsFile(dir.filePath(QStringLiteral("Showpulse.dat"))));
    }
    // Taken after every file is in place, so the comparison covers exactly what the run might
    // change.
    const QMap<QString, QByteArray> before = FolderContent(dir.path());

    QStringList arguments { QStringLiteral("--folder"), folder, command };
    // report needs a type and sync takes none, so only report gets "daily".
    if (command == u"report")
        arguments << QStringLiteral("daily");
    const CliRun run = runCli(arguments);
    // A folder that cannot be used ends with exit code 1, its reason on standard error, and
    // nothing on standard output.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // Nothing is set up in a folder that was not one, and nothing there is changed.
    QCOMPARE(FolderContent(dir.path()), before);
    // The missing folder must not be created by the refused run.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("absent"))));
}

void TestShowpulseCli::testReport_data()
{
    QTest::addColumn<QString>("type");
    // The report's number as the main window uses it. The same code reaches
    // HTMLReports::GenerateReport for the expected page.
    QTest::addColumn<int>("code");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("title");

    QTest::newRow("daily") << QStringLiteral("daily") << 1 << QDate(2026, 3, 10) << QString()
                           << QStringLiteral("Daily Summary Report for Tuesday, March 10, 2026");
    // 14 March 2026 is a Saturday, so the weekly report covers Sunday 8 March to that day.
    QTest::newRow("weekly with a note")
        << QStringLiteral("weekly") << 2 << QDate(2026, 3, 14)
        << QStringLiteral("Router was down\nDriver restarted")
        << QStringLiteral("Weekly Report for Sunday, March 8, 2026 - Saturday, March 14, 2026");
    QTest::newRow("monthly at the end of the month")
        << QStringLiteral("monthly") << 3 << QDate(2026, 3, 31) << QString()
        << QStringLiteral("Monthly Report - March, 2026");
    // A date in the first days of April gives the March report, as the row's title shows.
    QTest::newRow("monthly in the first week reports the month before")
        << QStringLiteral("monthly") << 3 << QDate(2026, 4, 2) << QString()
        << QStringLiteral("Monthly Report - March, 2026");
    QTest::newRow("quarterly") << QStringLiteral("quarterly") << 4 << QDate(2026, 3, 31)
                               << QString()
                               << QStringLiteral("Quarterly Report - 1st Quarter, 2026");
}

void TestShowpulseCli::testReport()
{
    QFETCH(QString, type);
    QFETCH(int, code);
    QFETCH(QDate, date);
    QFETCH(QString, note);
    QFETCH(QString, title);

    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    QStringList arguments { QStringLiteral("--folder"), fixture.folder(), QStringLiteral("report"),
        type, QStringLiteral("--date"), date.toString(Qt::ISODate) };
    if (!note.isEmpty())
        arguments << QStringLiteral("--note") << note;

    // The same arguments run twice, to standard output and to a file, so both ways of writing can
    // be compared.
    const CliRun toStdout = runCli(arguments);
    QCOMPARE(toStdout.exitCode, 0);
    // No progress line when standard error is no terminal.
    QCOMPARE(toStdout.err, QString());

    // The file name contains a space, so the path has to survive argument handling as one
    // argument.
    const QString outFile
        = fixture.folder() + QStringLiteral("/out ") + type + QStringLiteral(".htm");
    const CliRun toFile = runCli(arguments + QStringList { QStringLiteral("--out"), outFile });
    QCOMPARE(toFile.exitCode, 0);
    // With --out, the page goes only to the file.
    QVERIFY(toFile.out.isEmpty());
    // The page written to the file equals the bytes written to standard output.
    QCOMPARE(QString::fromLatin1(toStdout.out), fileText(outFile));

    // The page the main window's Generate Report gives for that date in the same folder.
    const QString expected = HTMLReports::GenerateReport(
        code, QDateTime(date, QTime(23, 59)), QString(note).replace(u'\n', QStringLiteral("\r\n")));
    // The file holds the page followed by a CRLF. The note's newlines became CRLF in the expected
    // call, so the page matches the window's output for the same note.
    QCOMPARE(fileText(outFile), expected + QStringLiteral("\r\n"));
    // On failure, the first 800 characters of the page are shown to reveal the wrong title.
    QVERIFY2(expected.contains(title), qPrintable(expected.left(800)));
    QVERIFY(expected.contains(QStringLiteral("Cine Nord")));
    // The two lines of the note appear as separate entries in the page, joined by the page's line
    // break.
    if (!note.isEmpty())
        QVERIFY(expected.contains(QStringLiteral("Router was down<BR>*&nbsp&nbsp&nbspDriver")));
}

void TestShowpulseCli::testReportUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // A missing type is a usage error, like every row here.
    QTest::newRow("no type") << QStringList {} << QStringLiteral("name a report type");
    QTest::newRow("unknown type") << QStringList { QStringLiteral("yearly") }
                                  << QStringLiteral("unknown report type yearly");
    // The numeric codes the window uses are not accepted as report types.
    QTest::newRow("type code") << QStringList { QStringLiteral("1") }
                               << QStringLiteral("unknown report type 1");
    QTest::newRow("two types") << QStringList { QStringLiteral("daily"), QStringLiteral("weekly") }
                               << QStringLiteral("unexpected argument weekly");
    // 30 February is refused even though it has the right form.
    QTest::newRow("impossible date") << QStringList { QStringLiteral("daily"),
        QStringLiteral("--date"), QStringLiteral("2026-02-30") }
                                     << QStringLiteral("--date takes a date as YYYY-MM-DD");
    QTest::newRow("other date form") << QStringList { QStringLiteral("daily"),
        QStringLiteral("--date"), QStringLiteral("3/10/2026") }
                                     << QStringLiteral("--date takes a date as YYYY-MM-DD");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("daily"),
        QStringLiteral("--pdf") } << QStringLiteral("Unknown option 'pdf'");
    // An empty value after --out counts as no file name.
    QTest::newRow("empty output name")
        << QStringList { QStringLiteral("daily"), QStringLiteral("--out"), QString() }
        << QStringLiteral("--out needs a file name");
}

void TestShowpulseCli::testReportUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    const CliRun run = runCli(
        QStringList { QStringLiteral("--folder"), fixture.folder(), QStringLiteral("report") }
        + arguments);
    // Usage errors exit with 2, apart from the 1 of a folder or file that cannot be used.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void TestShowpulseCli::testReportFileThatCannotBeWritten()
{
    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    // The parent folder does not exist, so the file cannot be created.
    const QString outFile = fixture.folder() + QStringLiteral("/no such folder/report.htm");
    const CliRun run = runCli({ QStringLiteral("--folder"), fixture.folder(),
        QStringLiteral("report"), QStringLiteral("daily"), QStringLiteral("--out"), outFile });
    QCOMPARE(run.exitCode, 1);
    // The message names the full path of the file that failed.
    QVERIFY2(run.err.contains(outFile + QStringLiteral(" cannot be written")), qPrintable(run.err));
}

void TestShowpulseCli::testProgressLineOnTerminalOnly()
{
    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    Terminal terminal;
    // Without a pseudo-terminal the test cannot observe the progress line, so it fails with that
    // reason.
    QVERIFY2(!terminal.slavePath().isEmpty(), "No pseudo-terminal can be opened here");

    QProcess process;
    // Only standard error goes to the terminal. The report itself goes to a file through --out.
    process.setStandardErrorFile(terminal.slavePath());
    startCli(process,
        { QStringLiteral("--folder"), fixture.folder(), QStringLiteral("report"),
            QStringLiteral("weekly"), QStringLiteral("--date"), QStringLiteral("2026-03-14"),
            QStringLiteral("--out"), fixture.folder() + QStringLiteral("/weekly.htm") });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    // The bytes stay buffered at the master after the child exits, so they can be read once it has
    // finished.
    const QByteArray shown = terminal.readAll();
    // The percentage is right-aligned in three places: "  5%" and "100%" take the same width.
    QVERIFY2(shown.contains("Creating Weekly Report   5%"), shown.constData());
    QVERIFY2(shown.contains("Creating Weekly Report 100%"), shown.constData());
    // The line is cleared at the end, leaving the terminal as it was.
    QVERIFY2(shown.endsWith("\r\x1b[K"), shown.constData());
}

void TestShowpulseCli::testInitThenReport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither site nor site/program exists yet. init has to create both levels.
    const QString folder = dir.filePath(QStringLiteral("site/program"));
    const QStringList init { QStringLiteral("--folder"), folder, QStringLiteral("init"),
        QStringLiteral("--router"), QStringLiteral("router.local"), QStringLiteral("--client"),
        QStringLiteral("Office"), QStringLiteral("--user"), QStringLiteral("Night Manager"),
        QStringLiteral("--password"), QStringLiteral("s3cret*"), QStringLiteral("--driver"),
        QStringLiteral("1-3"), QStringLiteral("--driver-name"), QStringLiteral("Tarvik Driver"),
        QStringLiteral("--location"), QStringLiteral("Cine Nord") };
    // The date is taken before init, because the run may cross midnight and the stored compaction
    // time may follow either day.
    const QDate firstDay = QDate::currentDate();
    const CliRun run = runCli(init);
    QCOMPARE(run.exitCode, 0);
    // init says on standard output that the folder is ready.
    QVERIFY2(run.out.contains("ready"), run.out.constData());

    const QString databasePath = folder + QStringLiteral("/Showpulse.mdb");
    const SettingsFile settings = settingsIn(folder);
    const QList<QPair<QString, QString>> expected {
        { SettingsKeys::DatabaseFileName, databasePath },
        { SettingsKeys::DatabaseVersion, QStringLiteral("1") },
        { SettingsKeys::DeleteDays, QStringLiteral("30") },
        { SettingsKeys::RouterIP, QStringLiteral("router.local") },
        { SettingsKeys::ClientName, QStringLiteral("Office") },
        { SettingsKeys::UserName, QStringLiteral("Night Manager") },
        { SettingsKeys::UserPassword, QStringLiteral("s3cret*") },
        { SettingsKeys::AutoLogOn, QStringLiteral("True") },
        { SettingsKeys::TarvikDriverID, QStringLiteral("1-3") },
        { SettingsKeys::TarvikDriverName, QStringLiteral("Tarvik Driver") },
        { SettingsKeys::LocationName, QStringLiteral("Cine Nord") },
    };
    // Each value init was given, and each default it sets, is read back from the saved file.
    for (const auto &[key, value] : expected)
        QCOMPARE(settings.GetFileValue(key), value);
    // The secrets are not readable in the file.
    QVERIFY(settings.content().contains(QStringLiteral("*UserPassword*#")));
    // The password in clear must not appear anywhere in the raw file content.
    QVERIFY(!settings.content().contains(QStringLiteral("s3cret")));
    // Compaction is due tomorrow at 06:00 (the day may turn while the test runs).
    const QString packTime = settings.GetFileValue(SettingsKeys::DatabasePackTime);
    // Either the day after the test started or the day after now is accepted. A test that crosses
    // midnight passes with either.
    QVERIFY2(packTime == firstDay.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 06:00:00")
            || packTime
                == QDate::currentDate().addDays(1).toString(Qt::ISODate)
                    + QStringLiteral(" 06:00:00"),
        qPrintable(packTime));
    // A new database comes with 70 event codes.
    QCOMPARE(scalar(databasePath, QStringLiteral("select count(*) as n from EventCodes")), 70);

    // A date with no data still gives a titled daily report from a freshly made database.
    const CliRun report = runCli({ QStringLiteral("--folder"), folder, QStringLiteral("report"),
        QStringLiteral("daily"), QStringLiteral("--date"), QStringLiteral("2026-06-01") });
    QCOMPARE(report.exitCode, 0);
    QVERIFY(report.out.contains("Daily Summary Report for Monday, June 1, 2026"));
    QVERIFY(report.out.contains("Cine Nord"));

    // A second init leaves the folder alone; --force starts the settings over and keeps the data.
    const CliRun again = runCli(init);
    // Without --force, an existing settings file makes init refuse with exit code 1.
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(
        again.err.contains(QStringLiteral("already has a settings file")), qPrintable(again.err));
    {
        Database database;
        QVERIFY(database.open(databasePath));
        // A marker event, Evid 41, that the forced init must keep.
        QVERIFY(database.executeStatement(
            QStringLiteral("insert into EventLog (Evid, EventTime) values (?, ?)"),
            { 41, QDateTime(QDate(2026, 6, 1), QTime(12, 0)) }));
    }
    // --router given again after the first one takes effect, so the forced run stores
    // router2.local.
    const CliRun forced = runCli(init
        + QStringList { QStringLiteral("--force"), QStringLiteral("--router"),
            QStringLiteral("router2.local") });
    QCOMPARE(forced.exitCode, 0);
    // The forced run reports that it used the existing database, not a new one.
    QVERIFY2(forced.out.contains("existing database"), forced.out.constData());
    QCOMPARE(
        settingsIn(folder).GetFileValue(SettingsKeys::RouterIP), QStringLiteral("router2.local"));
    // The marker is still the newest event, and the event codes are still 70 and not doubled.
    QCOMPARE(scalar(databasePath, QStringLiteral("select max(Evid) as m from EventLog")), 41);
    QCOMPARE(scalar(databasePath, QStringLiteral("select count(*) as n from EventCodes")), 70);
}

void TestShowpulseCli::testInitRefusals_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // A router of one blank counts as missing. That is a usage error with exit code 2.
    QTest::newRow("router missing") << QStringList { QStringLiteral("--router"),
        QStringLiteral(" ") } << 2 << QStringLiteral("--router is required");
    QTest::newRow("driver missing") << QStringList { QStringLiteral("--driver"), QString() } << 2
                                    << QStringLiteral("--driver is required");
    // A CRLF followed by a key name would put a second line into the settings file. The value is
    // refused with exit code 1.
    QTest::newRow("line break in a name")
        << QStringList { QStringLiteral("--client"), QStringLiteral("Office\r\nRouterIP") } << 1
        << QStringLiteral("--client: the settings file cannot hold this value");
    // The euro sign lies outside Latin-1, which the settings file cannot hold.
    QTest::newRow("password outside Latin-1")
        << QStringList { QStringLiteral("--password"), QStringLiteral("pässwörd\u20ac") } << 1
        << QStringLiteral("--password: the settings file cannot hold this value");
    QTest::newRow("stray argument")
        << QStringList { QStringLiteral("now") } << 2 << QStringLiteral("unexpected argument now");

    // The mail settings are checked as the e-mail Setup dialog checks them, with its reasons.
    const QStringList from { u"--mail-from"_s, u"reports@site.example"_s };
    // A valid --mail-from is added to each mail row, so only the option under test is at fault.
    QTest::newRow("mail server without a dot")
        << QStringList { u"--mail-server"_s, u"localhost:2525"_s } + from << 1
        << u"--mail-server: The SMTP server needs a full name with a dot"_s;
    QTest::newRow("mail server as a URL")
        << QStringList { u"--mail-server"_s, u"smtp://mail.site.example"_s } + from << 1
        << u"--mail-server: The SMTP server must be a host name or address"_s;
    QTest::newRow("mail sender with a name")
        << QStringList { u"--mail-server"_s, u"mail.site.example"_s, u"--mail-from"_s,
               u"Cine Nord <reports@site.example>"_s }
        << 1 << u"--mail-from: The sender e-mail address must be a plain address"_s;
    QTest::newRow("CA file missing") << QStringList {
        u"--mail-server"_s, u"mail.site.example"_s, u"--mail-ca-file"_s, u"no-such-folder/ca.pem"_s
    } + from << 1 << u"--mail-ca-file: The CA file no-such-folder/ca.pem does not exist"_s;
    // Options that need --mail-server are usage errors without it, so they exit with 2.
    QTest::newRow("CA file without a mail server") << QStringList { u"--mail-ca-file"_s,
        u"ca.pem"_s } << 2 << u"--mail-ca-file goes with --mail-server"_s;
    QTest::newRow("plain log-on without a mail server")
        << QStringList { u"--mail-allow-plain-logon"_s } << 2
        << u"--mail-allow-plain-logon goes with --mail-server"_s;
}

void TestShowpulseCli::testInitRefusals()
{
    QFETCH(QStringList, change);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A complete, valid init. Each row adds one change at the end.
    QStringList arguments { QStringLiteral("--folder"), dir.path(), QStringLiteral("init"),
        QStringLiteral("--router"), QStringLiteral("localhost"), QStringLiteral("--client"),
        QStringLiteral("Office"), QStringLiteral("--user"), QStringLiteral("admin"),
        QStringLiteral("--password"), QStringLiteral("admin"), QStringLiteral("--driver"),
        QStringLiteral("1-3") };
    // A later value of an option wins over the earlier one.
    const CliRun run = runCli(arguments + change);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Every refusal happens before anything is written: the folder stays empty.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestShowpulseCli::testInitPasswordFromStandardInput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // "-" reads the password from standard input. Only the first line is taken, so "second line"
    // never reaches the settings.
    const CliRun run
        = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("init"),
                     QStringLiteral("--router"), QStringLiteral("localhost"),
                     QStringLiteral("--client"), QStringLiteral("Office"), QStringLiteral("--user"),
                     QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("-"),
                     QStringLiteral("--driver"), QStringLiteral("1-3") },
            "from stdin\nsecond line\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(settingsIn(dir.path()).GetFileValue(SettingsKeys::UserPassword),
        QStringLiteral("from stdin"));
}

void TestShowpulseCli::testReportOnUnreadableDatabase_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");

    QTest::newRow("summary field gone")
        << QStringLiteral("column") << QStringLiteral("no such column: ShowCount");
    QTest::newRow("damaged pages")
        << QStringLiteral("pages") << QStringLiteral("database disk image is malformed");
}

void TestShowpulseCli::testReportOnUnreadableDatabase()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);

    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    // The column is renamed through the fixture's own connection, before it is closed.
    if (damage == u"column")
        QVERIFY(ExecuteStatement(
            QStringLiteral("ALTER TABLE DailySummary RENAME COLUMN ShowCount TO Shows")));
    // Closed before any damage, so the pages are changed in a file that nothing has open.
    Database::instance().close();
    if (damage == u"pages")
        QVERIFY(DamageDatabasePages(fixture.folder() + QStringLiteral("/Showpulse.mdb"), 3));
    // The snapshot is taken after the damage, so only changes made by the report run count.
    const QMap<QString, QByteArray> before = FolderContent(fixture.folder());

    // A table that cannot be read is no day without shows.
    const QString outFile = fixture.folder() + QStringLiteral("/out/daily.htm");
    // The output folder exists, so a failure must come from the database and not from writing the
    // file.
    QVERIFY(QDir(fixture.folder()).mkdir(QStringLiteral("out")));
    const CliRun run = runCli({ QStringLiteral("--folder"), fixture.folder(),
        QStringLiteral("report"), QStringLiteral("daily"), QStringLiteral("--date"),
        QStringLiteral("2026-03-10"), QStringLiteral("--out"), outFile });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Showpulse.mdb cannot be read: ") + message),
        qPrintable(run.err));
    // No partial report is left where the output should have gone.
    QVERIFY(!QFileInfo::exists(outFile));
    QCOMPARE(FolderContent(fixture.folder()), before);
}

void TestShowpulseCli::testCheckAndDamagedDatabase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A fresh database from init is at least three pages long; otherwise DamageDatabasePages would
    // fail here.
    QCOMPARE(initFolder(dir.path(), QStringLiteral("admin"), QStringLiteral("1-3")).exitCode, 0);
    const QStringList check { QStringLiteral("--folder"), dir.path(), QStringLiteral("check") };
    const CliRun sound = runCli(check);
    QCOMPARE(sound.exitCode, 0);
    // On an undamaged database, check exits with 0 and reports success on standard output.
    QVERIFY2(sound.out.contains("passed the integrity check"), sound.out.constData());

    const QString database = dir.filePath(QStringLiteral("Showpulse.mdb"));
    QVERIFY(DamageDatabasePages(database, 3));
    const CliRun damaged = runCli(check);
    QCOMPARE(damaged.exitCode, 1);
    // The message names the database path and ends in a newline, after which the check's findings
    // are listed.
    QVERIFY2(damaged.err.contains(database + QStringLiteral(" failed the integrity check:\n")),
        qPrintable(damaged.err));
    QVERIFY(damaged.out.isEmpty());

    // Sync names the damage instead of counting nothing; it fails before it asks the router.
    const CliRun sync = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("sync") });
    // sync fails with code 1 and the damage message, not a count of zero new events.
    QCOMPARE(sync.exitCode, 1);
    QVERIFY2(sync.err.contains(QStringLiteral("cannot be read: database disk image is malformed")),
        qPrintable(sync.err));
    QVERIFY(sync.out.isEmpty());
}

void TestShowpulseCli::testReadOnlyOrFullFolder_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("full disk") << false;
}

void TestShowpulseCli::testReadOnlyOrFullFolder()
{
    QFETCH(bool, readOnly);

    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    // On the full disk the program has the database open beside the run, as it has while it
    // runs: SQLite then needs no new file to read it.
    if (readOnly)
        Database::instance().close();
    const QStringList report { QStringLiteral("--folder"), fixture.folder(),
        QStringLiteral("report"), QStringLiteral("daily"), QStringLiteral("--date"),
        QStringLiteral("2026-03-10") };
    // The output on an unrestricted folder is the reference the restricted run must reproduce.
    const CliRun expected = runCli(report);
    QCOMPARE(expected.exitCode, 0);
    // Taken after the reference run, so files that run created are part of the comparison.
    const QMap<QString, QByteArray> before = FolderContent(fixture.folder());

    std::function<void()> childSetup;
    if (readOnly) {
        QString error;
        QVERIFY2(MakeFolderReadOnly(fixture.folder(), &error), qPrintable(error));
    } else {
        // The full-disk row limits the child's file size through fileSizeLimit and leaves the
        // folder writable.
        childSetup = fileSizeLimit(16, false);
    }
    // The guard restores the folder even when a later QVERIFY returns early, so the temporary
    // folder can still be removed.
    const auto writable = qScopeGuard([&] {
        if (readOnly)
            MakeFolderWritable(fixture.folder());
    });

    // Reading needs no write access.
    const CliRun run = runCli(report, {}, childSetup);
    // The exit code is checked with the child's standard error as the message.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, expected.out);
    // The report run wrote nothing in the folder, not even working files.
    QCOMPARE(FolderContent(fixture.folder()), before);

    // What must write says why it cannot.
    if (readOnly) {
        // Only the read-only row runs sync. It has to refuse and say the folder is read-only.
        const CliRun sync
            = runCli({ QStringLiteral("--folder"), fixture.folder(), QStringLiteral("sync") });
        QCOMPARE(sync.exitCode, 1);
        QVERIFY2(sync.err.contains(QStringLiteral("is read-only")), qPrintable(sync.err));
        // The refused sync changed nothing either.
        QCOMPARE(FolderContent(fixture.folder()), before);
    }
}

void TestShowpulseCli::testParallelReports()
{
    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    // Closed so the child runs are the only users of the database file.
    Database::instance().close();
    const QStringList report { QStringLiteral("--folder"), fixture.folder(),
        QStringLiteral("report"), QStringLiteral("weekly"), QStringLiteral("--date"),
        QStringLiteral("2026-03-14") };

    // Runs that read one folder's settings at the same moment.
    for (int round = 0; round < 3; ++round) {
        // 3 rounds of 8 runs started at once: 24 runs that must all succeed.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 8; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            startCli(*runs.back(), report);
        }
        for (const auto &process : runs) {
            QVERIFY(process->waitForFinished(60000));
            // Each run must exit normally with 0; otherwise its standard error is shown.
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                process->readAllStandardError().constData());
        }
    }
}

void TestShowpulseCli::testInitAfterCrashDuringCreation()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList init { QStringLiteral("--folder"), dir.path(), QStringLiteral("init"),
        QStringLiteral("--router"), QStringLiteral("localhost"), QStringLiteral("--client"),
        QStringLiteral("Test"), QStringLiteral("--user"), QStringLiteral("admin"),
        QStringLiteral("--password"), QStringLiteral("admin"), QStringLiteral("--driver"),
        QStringLiteral("1-3") };
    // The process dies while it writes the new database's tables.
    const CliRun crashed = runCli(init, {}, fileSizeLimit(16384, true));
    // The run must have ended abnormally, leaving no file under the database's name. A
    // half-written database would block the next init.
    QCOMPARE(crashed.exitCode, -1);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Showpulse.mdb"))));

    // The second init has to make a new database from scratch.
    const CliRun again = runCli(init);
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains("new database"), again.out.constData());
    // The new database is complete: all 70 event codes are there.
    QCOMPARE(scalar(dir.filePath(QStringLiteral("Showpulse.mdb")),
                 QStringLiteral("select count(*) as n from EventCodes")),
        70);
}

void TestShowpulseCli::testInitKeepsFileThatIsNoDatabase()
{
    // As an older creation cut short left it: an empty file under the database's name.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile empty(dir.filePath(QStringLiteral("Showpulse.mdb")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    // init refuses to use or replace an existing file that is not a database.
    const CliRun run = initFolder(dir.path(), QStringLiteral("admin"), QStringLiteral("1-3"));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(
        run.err.contains(QStringLiteral("lacks the tables EMailAddress")), qPrintable(run.err));
    // The message tells the user to move the file away first.
    QVERIFY2(run.err.contains(QStringLiteral("move it away first")), qPrintable(run.err));
    // The folder still holds only the empty file: no settings file was written and the file was
    // left untouched.
    QCOMPARE(FolderContent(dir.path()),
        (QMap<QString, QByteArray> { { QStringLiteral("Showpulse.mdb"), QByteArray() } }));
}

CliRun TestShowpulseCli::initFolder(
    const QString &folder, const QString &password, const QString &driver, const QString &router)
{
    // A complete init with the client "Test" and the user "admin". Only the password, the driver
    // and the router vary.
    return runCli({ QStringLiteral("--folder"), folder, QStringLiteral("init"),
        QStringLiteral("--router"), router, QStringLiteral("--client"), QStringLiteral("Test"),
        QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--password"), password,
        QStringLiteral("--driver"), driver });
}

// The program walks the ports from 2357 on and takes the first router it finds: the test's
// router gets a loopback address of its own, where it is the first and no other program
// listens.
// Further arguments go to "sitesim serve" as they stand.
#define START_ROUTER(sitesim, database, address, ...)                                              \
    do {                                                                                           \
        QString pickError;                                                                         \
        (address) = PickPrivateLoopback(&pickError);                                               \
        QVERIFY2(!(address).isNull(), qPrintable(pickError));                                      \
        QVERIFY2((sitesim).start(QStringList { QStringLiteral("--db"), (database),                 \
                                     QStringLiteral("--address"), (address).toString() }           \
                     + QStringList { __VA_ARGS__ }),                                               \
            qPrintable((sitesim).error()));                                                        \
    } while (false)

void TestShowpulseCli::testSync()
{
    SitesimProcess sitesim;
    QHostAddress address;
    // The router serves the shared driver database on an address of this test's own.
    START_ROUTER(sitesim, m_driverDatabase, address);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder's router setting is the picked address, so sync finds this test's router.
    QCOMPARE(
        initFolder(dir.path(), QStringLiteral("admin"), QStringLiteral("1-3"), address.toString())
            .exitCode,
        0);
    const QString local = dir.filePath(QStringLiteral("Showpulse.mdb"));

    const CliRun first = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("sync") });
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // A successful sync writes nothing to standard error, because standard error is not a terminal
    // here.
    QCOMPARE(first.err, QString());

    // A first run starts after the first event of the last 30 days: every later one is copied.
    const qint64 driverEvents
        = scalar(m_driverDatabase, QStringLiteral("select count(*) as n from eventlog"));
    // More than 100 events make the count comparison meaningful.
    QVERIFY(driverEvents > 100);
    // The first event in the window is only the starting point and is not copied. A driver with
    // 500 events gives 499 local ones.
    QCOMPARE(scalar(local, QStringLiteral("select count(*) as n from EventLog")), driverEvents - 1);
    // The newest driver event is among those copied.
    QCOMPARE(scalar(local, QStringLiteral("select max(Evid) as m from EventLog")),
        scalar(m_driverDatabase, QStringLiteral("select max(uniqueid) as m from eventlog")));
    QCOMPARE(scalar(local, QStringLiteral("select count(*) as n from Operators")),
        scalar(m_driverDatabase, QStringLiteral("select count(*) as n from operators")));
    QVERIFY(scalar(local, QStringLiteral("select count(*) as n from DailySummary")) > 0);
    // The summary line names the count, for example "499 new events".
    QVERIFY2(first.out.contains(QByteArray::number(driverEvents - 1).append(" new events")),
        first.out.constData());
    // Its own client ID: the program on the same folder keeps its own.
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("showpulse-cliSock.dat"))));
    // The tool keeps its client ID in a file of its own, and leaves the program's file uncreated.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ShowpulseSock.dat"))));

    // Nothing new: nothing is copied twice.
    const CliRun second
        = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("sync") });
    QCOMPARE(second.exitCode, 0);
    // A second sync with nothing new copies nothing and leaves the count unchanged.
    QVERIFY2(second.out.contains(" 0 new events"), second.out.constData());
    QCOMPARE(scalar(local, QStringLiteral("select count(*) as n from EventLog")), driverEvents - 1);
}

void TestShowpulseCli::testSyncFailures_data()
{
    QTest::addColumn<bool>("router");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("exitCode");

    // A wrong password fails the router's log-on check with exit code 4.
    QTest::newRow("wrong password") << true << QStringLiteral("wrong") << QStringLiteral("1-3")
                                    << QStringList { QStringLiteral("User Log on rejected."),
                                           QStringLiteral("Invalid Password") }
                                    << 4;
    // A driver ID the router does not know fails both the event-log and the operator step, also
    // with 4.
    QTest::newRow("no such driver")
        << true << QStringLiteral("admin") << QStringLiteral("7-7")
        << QStringList { QStringLiteral("Could not syncronize event log."),
               QStringLiteral("Could not synchronize Operators: ") }
        << 4;
    // An empty driver here means init gets 1-3 and the ID is cleared afterwards. init itself
    // requires a driver.
    QTest::newRow("no driver chosen")
        << true << QStringLiteral("admin") << QString()
        << QStringList { QStringLiteral("Tarvik Driver has not been selected.") } << 1;
    // With no router listening, sync exits with 1.
    QTest::newRow("no router") << false << QStringLiteral("admin") << QStringLiteral("1-3")
                               << QStringList { QStringLiteral(
                                      "Router not found on selected host") }
                               << 1;
}

void TestShowpulseCli::testSyncFailures()
{
    QFETCH(bool, router);
    QFETCH(QString, password);
    QFETCH(QString, driver);
    QFETCH(QStringList, messages);
    QFETCH(int, exitCode);

    SitesimProcess sitesim;
    QHostAddress address;
    // The macro uses QVERIFY, so its braces keep it as one statement inside the if.
    if (router) {
        START_ROUTER(sitesim, m_driverDatabase, address);
    } else {
        // Every port of the walk is free there: nothing answers.
        QString error;
        // An address with every port free, where nothing answers.
        address = PickPrivateLoopback(&error);
        QVERIFY2(!address.isNull(), qPrintable(error));
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // init requires a driver, so 1-3 stands in while the row's driver is empty.
    QCOMPARE(initFolder(dir.path(), password, driver.isEmpty() ? QStringLiteral("1-3") : driver,
                 address.toString())
                 .exitCode,
        0);
    // The stored driver ID is cleared, leaving a folder whose driver was never chosen.
    if (driver.isEmpty()) {
        // As a program folder whose driver was never chosen.
        SettingsFile settings = settingsIn(dir.path());
        settings.SetFileValue(SettingsKeys::TarvikDriverID, QString());
        QVERIFY(settings.SaveSettingsFile(dir.filePath(QStringLiteral("Showpulse.dat"))));
    }

    const CliRun run = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("sync") });
    // Each row's messages must all appear, and nothing may be counted on standard output.
    QCOMPARE(run.exitCode, exitCode);
    for (const QString &message : messages)
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // No failure copies any event into the local database.
    QCOMPARE(scalar(dir.filePath(QStringLiteral("Showpulse.mdb")),
                 QStringLiteral("select count(*) as n from EventLog")),
        0);
}

void TestShowpulseCli::testSyncSlowDriver_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // The default waits for a driver 7 s late and succeeds.
    QTest::newRow("default waits for a driver 7 s late") << QStringList() << 0 << QString();
    // A 3 s time-out runs out before the 7 s delay, with its own exit code, 3.
    QTest::newRow("shorter request time-out") << QStringList { QStringLiteral("--request-timeout"),
        QStringLiteral("3") } << 3 << QStringLiteral("Request Timeout.  No Response");
}

// A driver that takes longer than the program's 5 seconds is waited for; a time-out that does
// run out is named as such, with its own exit code.
void TestShowpulseCli::testSyncSlowDriver()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Shows long past the 30 days a first synchronisation looks back keep the requests few.
    const QString driver = m_siteDir.filePath(QStringLiteral("old-driver.db"));
    QString output;
    // Made once and reused by the second row, in the shared folder of initTestCase.
    if (!QFileInfo::exists(driver)) {
        QCOMPARE(runSitesim({ QStringLiteral("generate"), QStringLiteral("--db"), driver,
                                QStringLiteral("--houses"), QStringLiteral("1"),
                                QStringLiteral("--days"), QStringLiteral("1"),
                                QStringLiteral("--end"), QStringLiteral("2020-01-15") },
                     &output),
            0);
    }
    SitesimProcess sitesim;
    QHostAddress address;
    // sitesim serve delays each answer by 7000 ms.
    START_ROUTER(sitesim, driver, address, QStringLiteral("--delay-ms"), QStringLiteral("7000"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(
        initFolder(dir.path(), QStringLiteral("admin"), QStringLiteral("1-3"), address.toString())
            .exitCode,
        0);
    const CliRun run = runCli(
        QStringList { QStringLiteral("--folder"), dir.path(), QStringLiteral("sync") } + options);
    // The exit code is checked with standard error as the message.
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    if (!message.isEmpty())
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

// Only one process writes a folder's database at a time: a sync waits while another holds the
// folder, then gives up naming who holds it. A lock left by a process that died is taken over.
void TestShowpulseCli::testSyncWaitsForFolderLock()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(
        initFolder(dir.path(), QStringLiteral("admin"), QStringLiteral("1-3"), address.toString())
            .exitCode,
        0);

    {
        // The lock is held by this test process, so the message has to name it.
        FolderLock held(dir.path());
        QString error;
        // A timeout of 0 ms takes the lock at once or fails.
        QVERIFY(held.acquire(0ms, &error));
        // sync waits 2 s for the lock, then gives up.
        const CliRun run = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("sync"),
            QStringLiteral("--timeout"), QStringLiteral("2") });
        QCOMPARE(run.exitCode, 1);
        // The holder is named by program and process ID: this test binary and its own PID.
        QVERIFY2(run.err.contains(QStringLiteral("The program folder is busy: "
                                                 "tst_showpulsecli (process %1")
                                      .arg(QCoreApplication::applicationPid())),
            qPrintable(run.err));
        // While the lock was held nothing was copied.
        QCOMPARE(scalar(dir.filePath(QStringLiteral("Showpulse.mdb")),
                     QStringLiteral("select count(*) as n from EventLog")),
            0);
    }

    // The lock file of a process that has ended.
    QProcess ended;
    // "true" ends at once, so its PID belongs to no running process once it has finished.
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted(10000));
    const qint64 deadPid = ended.processId();
    QVERIFY(ended.waitForFinished(10000));
    QFile stale(dir.filePath(FolderLock::fileName()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // A lock file as a holder would write it: PID, program name and host name, one per line.
    stale.write(QByteArray::number(deadPid) + "\nshowpulse-cli\n"
        + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    const CliRun run = runCli({ QStringLiteral("--folder"), dir.path(), QStringLiteral("sync"),
        QStringLiteral("--timeout"), QStringLiteral("5") });
    // A lock whose process is gone is taken over, and the sync succeeds.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The lock file is gone after the run.
    QVERIFY(!QFileInfo::exists(dir.filePath(FolderLock::fileName())));
}

void TestShowpulseCli::testMaintain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Without a fault, maintain purges old events and compacts the database.
    QTest::newRow("purge and compaction") << QString() << 0 << u"was compacted"_s;
    // A held lock with timeout 0 fails at once with exit code 1.
    QTest::newRow("folder busy") << u"busy"_s << 1 << u"is busy"_s;
    // A read-only folder fails with 1 and says why.
    QTest::newRow("read-only folder") << u"read-only"_s << 1 << u"is read-only"_s;
}

void TestShowpulseCli::testMaintain()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    ReportFixture fixture;
    QVERIFY(prepareReportFolder(fixture));
    // Counted back from the newest event's day, 2 April, whatever today is.
    SettingsFile::instance().SetFileValue(SettingsKeys::DeleteDays, u"1"_s);
    // The shorter retention goes to the folder's file, where maintain reads it.
    QVERIFY(SettingsFile::instance().SaveSettingsFile(fixture.folder() + u"/Showpulse.dat"_s));
    // Closed so maintain and scalar() are the only users of the file.
    Database::instance().close();
    const QString database = fixture.folder() + u"/Showpulse.mdb"_s;
    const QString count = u"select count(*) from eventlog"_s;
    // The count before, to compare with when the run is refused.
    const qint64 before = scalar(database, count);
    const qint64 newest = scalar(database, u"select max(evid) from eventlog"_s);
    // The statistics have counted every day but the last two, which keep their events.
    const qint64 toCount = scalar(
        database, u"select count(*) from eventlog where eventtime >= '2026-04-01 00:00:00'"_s);
    // Some events are older and some newer than 1 April, so a purge removes some and keeps some.
    QVERIFY(toCount > 0 && toCount < before);

    // Created for every row but acquired only for "busy". An unacquired lock holds nothing.
    FolderLock held(fixture.folder());
    // The guard runs for every row, even those that never restricted the folder.
    const auto writable = qScopeGuard([&] { MakeFolderWritable(fixture.folder()); });
    if (fault == u"busy") {
        QString error;
        QVERIFY(held.acquire(0ms, &error));
    } else if (fault == u"read-only") {
        QString error;
        QVERIFY2(MakeFolderReadOnly(fixture.folder(), &error), qPrintable(error));
    }

    // --timeout 0 makes a busy folder fail at once instead of waiting.
    const CliRun run
        = runCli({ u"--folder"_s, fixture.folder(), u"maintain"_s, u"--timeout"_s, u"0"_s });
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // maintain writes its outcome to standard error only.
    QVERIFY(run.out.isEmpty());
    // Restored before the check and the counts below read the database.
    MakeFolderWritable(fixture.folder());

    const CliRun check = runCli({ u"--folder"_s, fixture.folder(), u"check"_s });
    QVERIFY2(check.exitCode == 0, qPrintable(check.err));
    // Only a successful run purges. Then exactly the events from 1 April on remain; otherwise all
    // of them remain.
    QCOMPARE(scalar(database, count), exitCode == 0 ? toCount : before);
    // The newest event survives in every row.
    QCOMPARE(scalar(database, u"select max(evid) from eventlog"_s), newest);
    // No compaction copy is left behind in any row.
    QVERIFY(!QFileInfo::exists(fixture.folder() + u"/Temp.mdb"_s));
}

void TestShowpulseCli::testMaintainKilledAtRandomMoments()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Big enough that a compaction takes a while to kill it in.
    QVERIFY(ExecuteStatement(u"BEGIN"_s));
    // The first show starts at 10:00 on 1 March. Show n starts n minutes later.
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
    // 4000 shows one minute apart. Their devices cycle 2, 3, 4, 5, 6, 1 as show runs 1, 2, … 6.
    for (int show = 1; show <= 4000; ++show)
        QVERIFY(fixture.addShow(show, 1 + show % 6, start.addSecs(show * 60), 7200, 420));
    // All 4000 inserts are committed together.
    QVERIFY(ExecuteStatement(u"COMMIT"_s));
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::DatabaseFileName, fixture.folder() + u"/Showpulse.mdb"_s);
    // A retention of 0 keeps every event, so even a completed maintain leaves the count unchanged.
    settings.SetFileValue(SettingsKeys::DeleteDays, u"0"_s);
    QVERIFY(settings.SaveSettingsFile(fixture.folder() + u"/Showpulse.dat"_s));
    // Closed so only the child runs and the checks below use the file.
    Database::instance().close();
    const QString database = fixture.folder() + u"/Showpulse.mdb"_s;
    const QString count = u"select count(*) from eventlog"_s;
    // The count every killed round has to leave intact.
    const qint64 rows = scalar(database, count);
    QVERIFY(rows > 0);

    // A whole run takes some tens of milliseconds: the kills fall into every step of it.
    QRandomGenerator random(15);
    const QStringList maintain { u"--folder"_s, fixture.folder(), u"maintain"_s };
    // 20 rounds with seed 15 give the same waits on every test run.
    for (int round = 0; round < 20; ++round) {
        QProcess process;
        startCli(process, maintain);
        QVERIFY(process.waitForStarted(10000));
        // 1 to 59 ms, since bounded() excludes its upper end.
        QTest::qWait(random.bounded(1, 60));
        // A run that already finished is not killed. Its result is checked the same way.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            QVERIFY(process.waitForFinished(10000));
        }

        QStringList findings;
        {
            // A connection of its own, opened and ended within the block before scalar() opens
            // another.
            Database reopened;
            QVERIFY2(reopened.open(database), qPrintable(reopened.lastError()));
            // The integrity check's findings are shown on failure.
            QVERIFY2(reopened.checkIntegrity(&findings), qPrintable(findings.join(u'\n')));
        }
        // Every round leaves every event, whatever step the kill interrupted.
        QCOMPARE(scalar(database, count), rows);
    }
    // A copy left by a killed run does not stand in the way of the next one.
    const CliRun run = runCli(maintain);
    // A full run after the kills succeeds.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(scalar(database, count), rows);
    // No copy is left by either the killed runs or the final run.
    QVERIFY(!QFileInfo::exists(fixture.folder() + u"/Temp.mdb"_s));
}

bool TestShowpulseCli::prepareSpoolFolder(const QString &folder, const QString &router,
    const QString &mailServer, bool printer, QDateTime *due)
{
    // init with the given router and the standard log-on.
    if (initFolder(folder, u"admin"_s, u"1-3"_s, router).exitCode != 0)
        return false;
    SettingsFile settings = settingsIn(folder);
    // Here 1 switches the scheduler on, as the settings test's messages confirm. SpoolerDisable 1
    // switches the spooler on.
    settings.SetFileValue(SettingsKeys::ScheduleDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::SpoolerDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::LocationName, u"Cine Nord"_s);
    settings.SetFileValue(SettingsKeys::emailServer, mailServer);
    settings.SetFileValue(SettingsKeys::emailFromAddress, u"reports@cine-nord.example"_s);
    // No log-on at the mail server.
    settings.SetFileValue(SettingsKeys::emailAuthType, u"None"_s);
    if (!settings.SaveSettingsFile(folder + u"/Showpulse.dat"_s))
        return false;

    Database &database = Database::instance();
    // The shared instance is opened because the AddressBook and Schedules calls below take no
    // database argument.
    if (!database.open(folder + u"/Showpulse.mdb"_s))
        return false;
    // Closed again on every return path, so the folder's child runs find no connection left open.
    const auto closed = qScopeGuard([&database] { database.close(); });
    const QDateTime now = QDateTime::currentDateTime();
    Schedules::Schedule schedule;
    schedule.reportType = 1;
    // Start date and time are one hour ago, so the schedule is due at the first spool run.
    schedule.startDate = now.addSecs(-3600).date();
    schedule.time = now.addSecs(-3600).time();
    // setHMS keeps whole seconds and drops the milliseconds, so the due time that *due reports has
    // no fraction.
    schedule.time.setHMS(schedule.time.hour(), schedule.time.minute(), schedule.time.second());
    schedule.saveToFile = true;
    schedule.sendToPrinter = printer;
    // Add() returns the new address's ID. One that is not positive fails the preparation below.
    schedule.recipients = { AddressBook().Add(u"Anna"_s, u"anna@site.example"_s) };
    *due = DateText::wallClock(schedule.startDate, schedule.time);
    // The && stops at a failed address, so no schedule is saved for it.
    return schedule.recipients.first() > 0 && Schedules::SaveSchedule(schedule);
}

void TestShowpulseCli::testSpool()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"mail"_s));
    SmtpServerProcess smtp;
    // The server stores messages in the "mail" subfolder, apart from the program folder.
    QVERIFY2(smtp.start(dir.filePath(u"mail"_s)), qPrintable(smtp.error()));
    QDateTime due;
    const QString folder = dir.filePath(u"program"_s);
    QVERIFY(QDir().mkpath(folder));
    // printer is true, so the schedule also prints and that delivery fails without a printer.
    QVERIFY(prepareSpoolFolder(
        folder, address.toString(), u"127.0.0.1:%1"_s.arg(smtp.port()), true, &due));
    // The report is labelled with the date 15 hours before the due time. Due at 10:00 on 5 March
    // gives 19:00 on 4 March, so March 4.
    const QString label = ReportFormat::LongDate(due.addSecs(-15 * 3600).date());
    const QStringList spool { u"--folder"_s, folder, u"spool"_s };
    const QStringList list { u"--folder"_s, folder, u"schedules"_s };

    const CliRun before = runCli(list);
    // Listing works before anything has been spooled.
    QVERIFY2(before.exitCode == 0, qPrintable(before.err));
    const QString listed = QString::fromUtf8(before.out);
    QVERIFY2(listed.startsWith(u"Schedules\nID  Schedule Name  "_s), qPrintable(listed));
    QVERIFY2(listed.contains(u"Daily Summary Report  "_s + ReportFormat::LongDate(due.date())),
        qPrintable(listed));
    // The recipient's row carries two Yes columns after the address.
    static const QRegularExpression row(u"  Anna +anna@site\\.example +Yes +Yes\n"_s);
    QVERIFY2(listed.contains(row), qPrintable(listed));
    // The list ends with an empty spool section.
    QVERIFY2(
        listed.endsWith(u"Reports waiting to be e-mailed/printed\n(none)\n"_s), qPrintable(listed));

    // The schedule is spooled and delivered in one run; the print fails without a printer.
    const CliRun run = runCli(spool);
    // The failed print makes the run exit with 1, even though the other deliveries succeed.
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    // One line per delivery: printer, file and mail.
    QCOMPARE(lines.size(), 3);
    const QString entry = u"Daily Summary Report (%1) to "_s.arg(label);
    // The printer line comes first and says why it failed.
    QVERIFY2(lines[0].startsWith(entry
                 + u"Send to Printer: failed: Report did not print: no "
                   "printer is installed"_s),
        qPrintable(lines[0]));
    // The failed print is given a next attempt, not dropped.
    QVERIFY2(lines[0].contains(u"(next attempt "_s), qPrintable(lines[0]));
    QCOMPARE(lines[1], entry + u"Save to File: delivered"_s);
    QCOMPARE(lines[2], entry + u"Anna (anna@site.example): delivered"_s);
    // The count of spooled schedules goes to standard error.
    QVERIFY2(run.err.contains(u"Spooled 1 due schedule."_s), qPrintable(run.err));
    // Without a screen or a runtime folder (as under cron) nothing but the outcome is said.
    QVERIFY2(!run.err.contains(u"QStandardPaths"_s), qPrintable(run.err));
    // The saved file is named for the label's date as yyyy_MM_dd.
    const QString saved = folder + u"/Daily Summary Report"_s
        + due.addSecs(-15 * 3600).date().toString(u"yyyy_MM_dd"_s) + u".htm"_s;
    QVERIFY2(QFileInfo::exists(saved), qPrintable(saved));
    // Exactly one message reached the server.
    QCOMPARE(smtp.messageCount(), 1);
    QCOMPARE(
        smtp.message(1)[u"subject"_s].toString(), u"Cine Nord - Daily Summary Report - "_s + label);

    // The failed print waits for its next attempt, and the list says why.
    const CliRun after = runCli(list);
    const QString waiting = QString::fromUtf8(after.out);
    // The waiting print shows one attempt made.
    QVERIFY2(waiting.contains(u"Send to Printer  1  "_s), qPrintable(waiting));
    QVERIFY2(waiting.contains(u"no printer is installed"_s), qPrintable(waiting));
    const CliRun again = runCli(spool);
    // The second run has nothing due: the print's next attempt lies ahead, so exit code 0 and no
    // output.
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY(again.out.isEmpty());
    QVERIFY2(again.err.contains(u"No report was due."_s), qPrintable(again.err));

    // Switched off, nothing is spooled or delivered, and waiting reports fail the run.
    SettingsFile settings = settingsIn(folder);
    // 0 switches the scheduler off, and an empty SpoolerDisable switches the spooler off too, as
    // the messages below expect.
    settings.SetFileValue(SettingsKeys::ScheduleDisable, u"0"_s);
    settings.SetFileValue(SettingsKeys::SpoolerDisable, QString());
    QVERIFY(settings.SaveSettingsFile(folder + u"/Showpulse.dat"_s));
    {
        Database database;
        QVERIFY(database.open(folder + u"/Showpulse.mdb"_s));
        // Every waiting entry becomes due, so the switched-off run finds due reports it cannot
        // send.
        QVERIFY(database.executeStatement(
            u"update ReportSpooler set NextSendTime = '2000-01-01 00:00:00'"_s));
    }
    const CliRun off = runCli(spool);
    // Due reports waiting behind switched-off parts fail the run.
    QCOMPARE(off.exitCode, 1);
    QVERIFY(off.out.isEmpty());
    QVERIFY2(off.err.contains(u"the scheduler is switched off"_s), qPrintable(off.err));
    QVERIFY2(off.err.contains(u"the report spooler is switched off"_s), qPrintable(off.err));
    QVERIFY2(off.err.contains(u"1 due reports wait"_s), qPrintable(off.err));
}

// A run killed while it mails leaves that entry in the spool; the next run delivers it.
void TestShowpulseCli::testSpoolKilledDeliversAgain()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"stalled"_s));
    // A mail server that takes the message in and never acknowledges it.
    SmtpServerProcess stalled;
    // --stall-data makes the server accept the message and never acknowledge it.
    QVERIFY2(stalled.start(dir.filePath(u"stalled"_s), { u"--stall-data"_s }),
        qPrintable(stalled.error()));
    QDateTime due;
    const QString folder = dir.filePath(u"program"_s);
    QVERIFY(QDir().mkpath(folder));
    // Without a printer the entry has two deliveries: the file first, then the mail that stalls.
    QVERIFY(prepareSpoolFolder(
        folder, address.toString(), u"127.0.0.1:%1"_s.arg(stalled.port()), false, &due));
    const QString database = folder + u"/Showpulse.mdb"_s;

    QProcess process;
    startCli(process, { u"--folder"_s, folder, u"spool"_s });
    QVERIFY(process.waitForStarted(10000));
    QByteArray out;
    // Output is collected until the file is delivered or the run ends, at most 30 s.
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += process.readAllStandardOutput();
            return out.contains("Save to File: delivered")
                || process.state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY2(out.contains("Save to File: delivered"), out.constData());
    // The half-second gives the run time to reach the stalled mail exchange before the kill.
    QTest::qWait(500);
    process.kill();
    QVERIFY(process.waitForFinished(10000));
    // The spool entry is still there, and the kill does not count as an attempt.
    QCOMPARE(scalar(database, u"select count(*) from ReportSpooler"_s), 1);
    QVERIFY2(scalar(database, u"select AttemptsMade from ReportSpooler"_s) == 0, out.constData());
    // The stalled server never stored the message.
    QCOMPARE(stalled.messageCount(), 0);

    QVERIFY(QDir(dir.path()).mkdir(u"mail"_s));
    SmtpServerProcess smtp;
    // A second server that accepts normally; the settings are pointed at it next.
    QVERIFY2(smtp.start(dir.filePath(u"mail"_s)), qPrintable(smtp.error()));
    SettingsFile settings = settingsIn(folder);
    settings.SetFileValue(SettingsKeys::emailServer, u"127.0.0.1:%1"_s.arg(smtp.port()));
    QVERIFY(settings.SaveSettingsFile(folder + u"/Showpulse.dat"_s));
    const CliRun run = runCli({ u"--folder"_s, folder, u"spool"_s });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Only the mail is left to deliver, and the run ends with it.
    QVERIFY2(run.out.endsWith("Anna (anna@site.example): delivered\n"), run.out.constData());
    QCOMPARE(smtp.messageCount(), 1);
    // After delivery the spool is empty.
    QCOMPARE(scalar(database, u"select count(*) from ReportSpooler"_s), 0);
}

void TestShowpulseCli::testSpoolReadOnlyFolder()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime due;
    // Port 25 on loopback is never contacted: the run is refused before it mails.
    QVERIFY(prepareSpoolFolder(dir.path(), address.toString(), u"127.0.0.1:25"_s, false, &due));
    const QMap<QString, QByteArray> before = FolderContent(dir.path());
    QString error;
    // The folder is made read-only after the snapshot.
    QVERIFY2(MakeFolderReadOnly(dir.path(), &error), qPrintable(error));
    const auto writable = qScopeGuard([&] { MakeFolderWritable(dir.path()); });

    const CliRun run = runCli({ u"--folder"_s, dir.path(), u"spool"_s });
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    // Either message is accepted, depending on whether the lock or the database is refused first.
    QVERIFY2(run.err.contains(u"read-only"_s) || run.err.contains(u"cannot be locked"_s),
        qPrintable(run.err));
    // The refused spool run changed nothing.
    QCOMPARE(FolderContent(dir.path()), before);
    // Reading the lists needs no write access.
    const CliRun list = runCli({ u"--folder"_s, dir.path(), u"schedules"_s });
    // The read-only list still succeeds and shows the schedule.
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    QVERIFY(list.out.contains("Daily Summary Report"));
}

// A headless site set up for delivery: the mail settings and switches from init, a schedule
// from the command line.
void TestShowpulseCli::testInitMailAndScheduleAdd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList init { u"--folder"_s, dir.path(), u"init"_s, u"--router"_s, u"localhost"_s,
        u"--client"_s, u"Test"_s, u"--user"_s, u"admin"_s, u"--password"_s, u"admin"_s,
        u"--driver"_s, u"1-3"_s, u"--location"_s, u"Cine Nord"_s };
    // A mail server without --mail-from is a usage error, 2.
    const CliRun half = runCli(init + QStringList { u"--mail-server"_s, u"mail.site.example"_s });
    QCOMPARE(half.exitCode, 2);
    // "nobody" is not an address, so it fails the check with 1.
    const CliRun bad = runCli(init
        + QStringList {
            u"--mail-server"_s, u"mail.site.example"_s, u"--mail-from"_s, u"nobody"_s });
    QCOMPARE(bad.exitCode, 1);
    // Neither refusal left a settings file.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"Showpulse.dat"_s)));

    // --deliver switches the scheduler and the spooler on.
    const CliRun run = runCli(init
        + QStringList { u"--mail-server"_s, u"mail.site.example:2525"_s, u"--mail-from"_s,
            u"reports@site.example"_s, u"--deliver"_s });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const SettingsFile settings = settingsIn(dir.path());
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailServer), u"mail.site.example:2525"_s);
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailFromAddress), u"reports@site.example"_s);
    // The sender's name defaults to the site name given with --location.
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailFromName), u"Cine Nord"_s);
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailAuthType), u"None"_s);
    // Both switches read 1, which means running.
    QCOMPARE(settings.GetFileValue(SettingsKeys::ScheduleDisable), u"1"_s);
    QCOMPARE(settings.GetFileValue(SettingsKeys::SpoolerDisable), u"1"_s);

    const QStringList schedules { u"--folder"_s, dir.path(), u"schedules"_s };
    // Each refused addition: its arguments, its exit code and part of its message.
    const struct
    {
        QStringList arguments;
        int exitCode;
        QString message;
    } refused[] = {
        { { u"--add"_s, u"hourly"_s, u"--start"_s, u"2026-03-01 03:00"_s }, 2, u"report type"_s },
        { { u"--add"_s, u"daily"_s }, 2, u"--start"_s },
        { { u"--add"_s, u"daily"_s, u"--start"_s, u"tomorrow"_s }, 2, u"--start"_s },
        { { u"--file"_s }, 2, u"goes with --add"_s },
        { { u"--add"_s, u"daily"_s, u"--start"_s, u"2026-03-01 03:00"_s, u"--allow-backlog"_s,
              u"--recipient"_s, u"Anna anna@site.example"_s },
            1, u"NAME <ADDRESS>"_s },
        { { u"--add"_s, u"daily"_s, u"--start"_s, u"2026-03-01 03:00"_s, u"--allow-backlog"_s,
              u"--recipient"_s, u"Anna <anna at site>"_s },
            1, u"usable address"_s },
        // A list in one option would be stored as one odd recipient and mail only the last.
        { { u"--add"_s, u"daily"_s, u"--start"_s, u"2026-03-01 03:00"_s, u"--allow-backlog"_s,
              u"--recipient"_s, u"Dan <dan@x.example>, Eve <eve@x.example>"_s },
            1, u"one address"_s },
        { { u"--add"_s, u"daily"_s, u"--start"_s, u"2026-03-01 03:00"_s, u"--allow-backlog"_s }, 2,
            u"somewhere to deliver"_s },
        // More than a month of daily reports to catch up, or a start in year 1.
        { { u"--add"_s, u"daily"_s, u"--start"_s, u"2001-01-01 06:00"_s, u"--file"_s }, 2,
            u"more than 31 periods back"_s },
        { { u"--add"_s, u"monthly"_s, u"--start"_s, u"0001-01-01 06:00"_s, u"--file"_s }, 2,
            u"--allow-backlog"_s },
        { { u"--allow-backlog"_s }, 2, u"goes with --add"_s },
    };
    // Every refused addition is tried on the same folder.
    for (const auto &entry : refused) {
        const CliRun rejected = runCli(schedules + entry.arguments);
        QVERIFY2(rejected.exitCode == entry.exitCode, qPrintable(rejected.err));
        QVERIFY2(rejected.err.contains(entry.message), qPrintable(rejected.err));
    }
    const QString database = dir.filePath(u"Showpulse.mdb"_s);
    // None of the refusals stored a schedule.
    QCOMPARE(scalar(database, u"select count(*) from Schedules"_s), 0);

    // The same addition twice, to show that address entries are reused across schedules.
    for (int round = 0; round < 2; ++round) {
        // The same address twice, in other letter case, is one recipient.
        const CliRun added = runCli(schedules
            + QStringList { u"--add"_s, u"weekly"_s, u"--start"_s, u"2026-03-02 06:30"_s,
                u"--allow-backlog"_s, u"--file"_s, u"--recipient"_s, u"Anna <anna@site.example>"_s,
                u"--recipient"_s, u"Front office <office@site.example>"_s, u"--recipient"_s,
                u"Anna <Anna@Site.example>"_s });
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
        // The two rounds get IDs 1 and 2, each with a first run on Monday, 2 March 2026.
        const QByteArray line = "Added schedule " + QByteArray::number(round + 1)
            + ": Weekly Summary Report, first run Monday, March 2, 2026";
        QVERIFY2(added.out.startsWith(line), added.out.constData());
        QVERIFY(added.out.contains("Weekly Summary Report"));
    }
    // The address book gets each entry once.
    QCOMPARE(scalar(database, u"select count(*) from Schedules"_s), 2);
    // The addresses that differ only in letter case count as one, and the second round reuses the
    // first round's entries: 2 addresses in all.
    QCOMPARE(scalar(database, u"select count(*) from EMailAddress"_s), 2);
    // 2 recipients per schedule, 4 recipient rows.
    QCOMPARE(scalar(database, u"select count(*) from Recipients"_s), 4);
    // Both schedules save to disk, are switched on, and have the start as their next send date.
    QCOMPARE(scalar(database,
                 u"select count(*) from Schedules where SaveToHD = 1 and Disable = 0 "
                 "and NextSendDate = '2026-03-02 06:30:00'"_s),
        2);
}

// What the Schedule page's schedule buttons do, from the command line.
void TestShowpulseCli::testScheduleCommands()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(initFolder(dir.path(), u"admin"_s, u"1-3"_s).exitCode == 0);
    const QString database = dir.filePath(u"Showpulse.mdb"_s);
    const QStringList schedules { u"--folder"_s, dir.path(), u"schedules"_s };
    // Two days ahead, so the schedule is not due by itself during the test.
    const QString start = QDateTime::currentDateTime().addDays(2).toString(u"yyyy-MM-dd 06:00"_s);
    const CliRun added = runCli(
        schedules + QStringList { u"--add"_s, u"daily"_s, u"--start"_s, start, u"--file"_s });
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    // After adding, the schedule list follows, with the new schedule as ID 1.
    QVERIFY2(added.out.contains("\nID  Schedule Name"), added.out.constData());
    QVERIFY2(added.out.contains("\n1   Daily Summary Report"), added.out.constData());

    // Steps run in order and build on each other's state. "--run 7" expects the one entry that
    // "--run 1" spooled.
    const struct
    {
        QStringList arguments;
        int exitCode;
        QString says;
        QString check; // SQL whose first value must be 1 afterwards
    } steps[] = {
        { { u"--disable"_s, u"1"_s }, 0, u"Switched off schedule 1 (Daily Summary Report)."_s,
            u"select Disable = 1 from Schedules"_s },
        { { u"--enable"_s, u"1"_s }, 0, u"Switched on schedule 1"_s,
            u"select Disable = 0 from Schedules"_s },
        { { u"--run"_s, u"1"_s }, 0, u"Spooled schedule 1"_s,
            u"select count(*) = 1 from ReportSpooler where EMailAddressRef = -2"_s },
        { { u"--run"_s, u"7"_s }, 1, u"There is no schedule 7."_s,
            u"select count(*) = 1 from ReportSpooler"_s },
        { { u"--run"_s, u"one"_s }, 2, u"takes the ID of a schedule"_s,
            u"select count(*) = 1 from ReportSpooler"_s },
        { { u"--run"_s, u"1"_s, u"--disable"_s, u"1"_s }, 2, u"do not go together"_s,
            u"select count(*) = 1 from ReportSpooler"_s },
        { { u"--yes"_s }, 2, u"--yes goes with --delete"_s,
            u"select count(*) = 1 from Schedules"_s },
        { { u"--delete"_s, u"1"_s }, 2,
            u"Are you sure you wish to delete schedule 'Daily Summary Report'?"_s,
            u"select count(*) = 1 from Schedules"_s },
        { { u"--delete"_s, u"1"_s, u"--yes"_s }, 0, u"Deleted schedule 1"_s,
            u"select count(*) = 0 from Schedules"_s },
    };
    // Each step's exit code, message and database check are verified before the next step.
    for (const auto &step : steps) {
        const CliRun run = runCli(schedules + step.arguments);
        const QString said = QString::fromUtf8(run.out) + run.err;
        QVERIFY2(run.exitCode == step.exitCode, qPrintable(said));
        // Standard output and error are searched together, since steps report on either.
        QVERIFY2(said.contains(step.says), qPrintable(said));
        // The check query must yield 1 after the step.
        QVERIFY2(scalar(database, step.check) == 1, qPrintable(step.check));
    }
}

void TestShowpulseCli::testSpoolEntryCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("check"); // SQL on entry 1 whose first value must be 1 afterwards

    // %1 is filled with a condition on entry 1. The query yields 1 when the condition holds.
    const QString entry = u"select %1 from ReportSpooler where UniqueID = 1"_s;
    // Listing changes nothing: entry 1 stays switched off with 20 attempts.
    QTest::newRow("list") << QStringList { u"--list"_s } << 0 << u"ID  Report Name           Date"_s
                          << entry.arg(u"Disable = 1 and AttemptsMade = 20"_s);
    // --send-now switches entry 1 back on and resets its attempts.
    QTest::newRow("send now") << QStringList { u"--send-now"_s, u"1"_s } << 0
                              << u"Due now (the next spool run delivers it): entry 1"_s
                              << entry.arg(u"Disable = 0 and AttemptsMade = 0"_s);
    QTest::newRow("enable") << QStringList { u"--enable"_s, u"1"_s } << 0 << u"Due now"_s
                            << entry.arg(u"Disable = 0 and AttemptsMade = 0"_s);
    // Entry 2 starts switched on; --disable sets its flag to 1.
    QTest::newRow("disable") << QStringList { u"--disable"_s, u"2"_s } << 0
                             << u"Switched off: entry 2"_s
                             << u"select Disable from ReportSpooler where UniqueID = 2"_s;
    // Without --yes the delete asks and exits with 2. Entry 1 still exists.
    QTest::newRow("delete asks for --yes")
        << QStringList { u"--delete"_s, u"1"_s } << 2 << u"Are you sure you want to delete"_s
        << entry.arg(u"count(*)"_s);
    QTest::newRow("delete") << QStringList { u"--delete"_s, u"1"_s, u"--yes"_s } << 0
                            << u"Deleted: entry 1"_s
                            << u"select count(*) = 0 from ReportSpooler where UniqueID = 1"_s;
    // Exit code 1 for an entry that does not exist. Entry 1 keeps its flag of 1.
    QTest::newRow("no such entry") << QStringList { u"--send-now"_s, u"9"_s } << 1
                                   << u"There is no spool entry 9."_s << entry.arg(u"Disable"_s);
    // -1 is not accepted as an ID: usage error, 2.
    QTest::newRow("no ID") << QStringList { u"--disable"_s, u"-1"_s } << 2
                           << u"takes the ID of a spool entry"_s << entry.arg(u"Disable"_s);
    QTest::newRow("two at once") << QStringList { u"--list"_s, u"--send-now"_s, u"1"_s } << 2
                                 << u"do not go together"_s << entry.arg(u"Disable"_s);
    QTest::newRow("--yes alone") << QStringList { u"--yes"_s } << 2 << u"--yes goes with --delete"_s
                                 << entry.arg(u"Disable"_s);
}

// What the Schedule page's spool buttons do, from the command line, without the router.
void TestShowpulseCli::testSpoolEntryCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, check);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime due;
    // The router address is never contacted, since spool entry commands need no router.
    QVERIFY(prepareSpoolFolder(dir.path(), u"localhost"_s, u"127.0.0.1:25"_s, false, &due));
    {
        Database database;
        QVERIFY(database.open(dir.filePath(u"Showpulse.mdb"_s)));
        // Two entries: one switched off after its last attempt, and one pending. The checks
        // address them as UniqueID 1 and 2.
        QVERIFY(database.executeStatement(
            u"insert into ReportSpooler (Date, EMailAddressRef, ReportType, ReportName, Status, "
            "Disable, AttemptsMade, NextSendTime) values (?, -2, 1, 'Daily Summary Report', ?, "
            "1, 20, ?), (?, 1, 1, 'Daily Summary Report', 'Pending', 0, 0, ?)"_s,
            { due, ReportSpooler::DisabledStatus(u"Refused"_s, ReportSpooler::MaxAttemptsText), due,
                due, due }));
    }
    // The row's arguments follow the spool command.
    const CliRun run = runCli(QStringList { u"--folder"_s, dir.path(), u"spool"_s } + arguments);
    const QString said = QString::fromUtf8(run.out) + run.err;
    QVERIFY2(run.exitCode == exitCode, qPrintable(said));
    QVERIFY2(said.contains(says), qPrintable(said));
    // The entry check is run against the database after the command.
    QVERIFY2(scalar(dir.filePath(u"Showpulse.mdb"_s), check) == 1, qPrintable(check));
}

// Reports the program switched off are told on every run, with exit code 6 while the run's own
// work succeeded, until someone acts; what the user switched off is no concern of cron's.
void TestShowpulseCli::testSpoolStuckEntries()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime due;
    QVERIFY(prepareSpoolFolder(dir.path(), address.toString(), u"127.0.0.1:25"_s, false, &due));
    const QString database = dir.filePath(u"Showpulse.mdb"_s);
    {
        Database db;
        QVERIFY(db.open(database));
        // A report type no version of the program knows; a line break in Anna's name.
        QVERIFY(db.executeStatement(u"update Schedules set ReportType = 9"_s));
        // A CR LF pair inside the name. Each stuck line must stay one line whatever the name
        // holds.
        QVERIFY(db.executeStatement(
            u"update EMailAddress set Name = 'Anna' || char(13) || char(10) || 'Berg'"_s));
        // An entry switched off by the user, which must not be reported as stuck.
        QVERIFY(db.executeStatement(
            u"insert into ReportSpooler (Date, EMailAddressRef, ReportType, ReportName, Status, "
            "Disable, AttemptsMade, NextSendTime) values (?, -2, 1, 'Night report', 'Pending', 1, "
            "0, ?)"_s,
            { due, due }));
    }
    const QStringList spool { u"--folder"_s, dir.path(), u"spool"_s };
    // Two runs in a row report the same entries, since nothing has been done about them.
    for (int run = 0; run < 2; ++run) {
        const CliRun result = runCli(spool);
        // Exit code 6: the run's own work succeeded while reports sit switched off.
        QVERIFY2(result.exitCode == 6, qPrintable(result.err));
        const QString out = QString::fromUtf8(result.out);
        // The two entries of the schedule, switched off at spooling; not the user's entry 1.
        QCOMPARE(out.count(u"Stuck, entry "_s), 2);
        // One line each, whatever the names hold.
        for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith(u"Stuck, entry "_s), qPrintable(out));
        // The name's line break is shown as " / ".
        QVERIFY2(out.contains(u"to Anna / Berg (anna@site.example)"_s), qPrintable(out));
        QVERIFY2(out.contains(u"Stuck, entry 2: Daily Summary Report ("_s), qPrintable(out));
        QVERIFY2(out.contains(u"The report type 9 is unknown"_s), qPrintable(out));
        QVERIFY2(out.contains(ReportSpooler::NeverDeliverableText), qPrintable(out));
        QVERIFY2(!out.contains(u"Night report"_s), qPrintable(out));
        QVERIFY2(result.err.contains(u"2 reports were switched off by the program"_s),
            qPrintable(result.err));
    }
    // The schedule itself was switched off at spooling.
    QCOMPARE(scalar(database, u"select Disable from Schedules"_s), 1);

    // Tried again, they fail at once and are switched off again; deleted, nothing is stuck.
    QCOMPARE(runCli(spool + QStringList { u"--send-now"_s, u"2"_s }).exitCode, 0);
    // The retried entry fails again and is switched off again, so the run still exits with 6.
    const CliRun again = runCli(spool);
    QVERIFY2(again.exitCode == 6, qPrintable(again.err));
    QVERIFY2(again.out.contains("failed: The report type 9 is unknown"), again.out.constData());
    QVERIFY2(again.out.contains("(switched off; spool --send-now 2 tries it again)"),
        again.out.constData());
    // Deleting both stuck entries leaves nothing stuck.
    for (const QString &id : { u"2"_s, u"3"_s })
        QCOMPARE(runCli(spool + QStringList { u"--delete"_s, id, u"--yes"_s }).exitCode, 0);
    // With nothing stuck, the run exits with 0.
    const CliRun clear = runCli(spool);
    QVERIFY2(clear.exitCode == 0, qPrintable(clear.err));
    QVERIFY(!clear.out.contains("Stuck"));

    // A run that fails itself says so with its own code, stuck entries or not.
    {
        Database db;
        QVERIFY(db.open(database));
        // Two more entries, IDs 4 and 5 after the earlier three. The run fails on them itself.
        QVERIFY(db.executeStatement(
            u"insert into ReportSpooler (Date, EMailAddressRef, ReportType, ReportName, Status, "
            "Disable, AttemptsMade, NextSendTime) values (?, -1, 1, 'Daily', 'Pending', 0, 0, ?), "
            "(?, -2, 7, 'Daily', 'Pending', 0, 0, ?)"_s,
            { due, due, due, due }));
    }
    const CliRun failed = runCli(spool);
    // The run's own failure code 1 takes precedence over the 6 of stuck entries, and the stuck
    // entry is still listed.
    QVERIFY2(failed.exitCode == 1, qPrintable(failed.err));
    QVERIFY2(failed.out.contains("Stuck, entry 5"), failed.out.constData());
}

// Run from cron after days off, one run delivers every missed period.
void TestShowpulseCli::testSpoolCatchesUp()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime due;
    QVERIFY(prepareSpoolFolder(dir.path(), address.toString(), u"127.0.0.1:25"_s, false, &due));
    const QString database = dir.filePath(u"Showpulse.mdb"_s);
    {
        Database db;
        QVERIFY(db.open(database));
        // Without recipients, only the file delivery is left per period.
        QVERIFY(db.executeStatement(u"delete from Recipients"_s));
        // The next send date 33 days before the due time leaves 34 daily periods behind.
        QVERIFY(
            db.executeStatement(u"update Schedules set NextSendDate = ?"_s, { due.addDays(-33) }));
    }
    const QStringList spool { u"--folder"_s, dir.path(), u"spool"_s };
    const CliRun first = runCli(spool);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // One run delivers at most 31 periods and warns that more are behind.
    QCOMPARE(first.out.count("Save to File: delivered"), 31);
    QVERIFY2(first.err.contains(u"Spooled 31 due schedules."_s), qPrintable(first.err));
    QVERIFY2(first.err.contains(u"is more than 31 periods behind"_s), qPrintable(first.err));
    const CliRun second = runCli(spool);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    // The second run delivers the remaining 3 and gives no warning.
    QCOMPARE(second.out.count("Save to File: delivered"), 3);
    QVERIFY2(!second.err.contains(u"periods behind"_s), qPrintable(second.err));
    // 31 + 3 = 34 saved reports in all.
    QCOMPARE(QDir(dir.path()).entryList({ u"Daily Summary Report*.htm"_s }).size(), 34);
    // A third run finds nothing due.
    QCOMPARE(runCli(spool).out.count("delivered"), 0);
}

// Runs on one folder at once queue at the folder instead of throwing each other off the router:
// every one succeeds, and no report says the synchronisation failed.
void TestShowpulseCli::testOverlappingRuns()
{
    SitesimProcess sitesim;
    QHostAddress address;
    START_ROUTER(sitesim, m_driverDatabase, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDateTime due;
    QVERIFY(prepareSpoolFolder(dir.path(), address.toString(), u"127.0.0.1:25"_s, false, &due));
    {
        Database db;
        QVERIFY(db.open(dir.filePath(u"Showpulse.mdb"_s)));
        // Without recipients, each round's spool only saves a file.
        QVERIFY(db.executeStatement(u"delete from Recipients"_s));
    }
    const QStringList folder { u"--folder"_s, dir.path() };
    for (int round = 0; round < 4; ++round) {
        // --run spools the schedule, so the spool run has work that overlaps the sync.
        QVERIFY(runCli(folder + QStringList { u"schedules"_s, u"--run"_s, u"1"_s }).exitCode == 0);
        QProcess sync;
        QProcess spool;
        // sync and spool start together on the same folder.
        startCli(sync, folder + QStringList { u"sync"_s });
        startCli(spool, folder + QStringList { u"spool"_s });
        for (QProcess *process : { &sync, &spool }) {
            // Both runs must end with 0 within 120 s.
            QVERIFY(process->waitForFinished(120000));
            QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
        }
        // The saved report is named for yesterday's date.
        const QString saved = dir.filePath(u"Daily Summary Report"_s
            + QDate::currentDate().addDays(-1).toString(u"yyyy_MM_dd"_s) + u".htm"_s);
        const QString page = fileText(saved);
        QVERIFY2(!page.isEmpty(), qPrintable(saved));
        // The report must not say that synchronising the event log failed.
        QVERIFY2(!page.contains(u"Sychronizing Event Log database failed"_s), qPrintable(page));
        // Removed so the next round's file is checked fresh.
        QVERIFY(QFile::remove(saved));
    }
}

// Writers of every kind beside a loop of compactions in another process: nothing reported done is
// lost, and no UniqueID is handed out twice.
void TestShowpulseCli::testWritersBesideCompaction()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(initFolder(dir.path(), u"admin"_s, u"1-3"_s).exitCode == 0);
    // The loop below stops once this file exists.
    const QString stop = dir.filePath(u"stop"_s);
    QProcess compactions;
    // The same environment the tool gets in the other runs.
    compactions.setProcessEnvironment(cliEnvironment());
    // In the shell script $0 is the tool, $1 the folder and $2 the stop file. maintain runs with a
    // 5 s lock time-out until the stop file appears.
    compactions.start(u"sh"_s,
        { u"-c"_s, u"while [ ! -e \"$2\" ]; do \"$0\" --folder \"$1\" maintain --timeout 5; done"_s,
            cliExecutable(), dir.path(), stop });
    QVERIFY(compactions.waitForStarted(10000));
    // The guard creates the stop file and waits for the loop, even when a QVERIFY returns early.
    const auto stopped = qScopeGuard([&] {
        QFile(stop).open(QIODevice::WriteOnly);
        compactions.waitForFinished(60000);
    });

    const QString start = QDateTime::currentDateTime().addDays(2).toString(u"yyyy-MM-dd 06:00"_s);
    QList<qint64> schedules;
    QList<qint64> entries;
    // Opens the folder's database the way the program does, into the shared instance.
    ProgramFolder folder(dir.path());
    static const QRegularExpression added(u"^Added schedule (\\d+):"_s);
    // 30 rounds, each adding one schedule through the tool and one address in this process.
    for (int round = 0; round < 30; ++round) {
        // The command line's schedule editor.
        const CliRun run = runCli({ u"--folder"_s, dir.path(), u"schedules"_s, u"--add"_s,
            u"daily"_s, u"--start"_s, start, u"--file"_s });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const auto match = added.match(QString::fromUtf8(run.out));
        QVERIFY2(match.hasMatch(), run.out.constData());
        // The new schedule's ID comes from the tool's "Added schedule N:" line.
        schedules.append(match.captured(1).toLongLong());
        // The program's address book, opening the database as the program does.
        QString error;
        QVERIFY2(folder.open(&error), qPrintable(error));
        const qint64 entry
            = AddressBook().Add(u"Entry %1"_s.arg(round), u"e%1@site.example"_s.arg(round));
        // A failed add shows the shared database's last error.
        QVERIFY2(entry > 0, qPrintable(Database::instance().lastError()));
        entries.append(entry);
        // Closed each round, so the shared connection is open only while the address is added.
        Database::instance().close();
    }
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(compactions.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(compactions.readAllStandardError());
    // At least one compaction ran beside the writers.
    QVERIFY2(said.contains(u"was compacted"_s), qPrintable(said));

    const QString database = dir.filePath(u"Showpulse.mdb"_s);
    // No schedule ID and no address ID was handed out twice.
    QCOMPARE(QSet<qint64>(schedules.cbegin(), schedules.cend()).size(), schedules.size());
    QCOMPARE(QSet<qint64>(entries.cbegin(), entries.cend()).size(), entries.size());
    // Every schedule and every address reported as added is still in the database.
    QCOMPARE(scalar(database, u"select count(*) from Schedules"_s), qint64(schedules.size()));
    QCOMPARE(scalar(database, u"select count(*) from EMailAddress"_s), qint64(entries.size()));
    // The newest schedule holds the highest ID, so compaction did not reset the counter.
    QCOMPARE(scalar(database, u"select max(UniqueID) from Schedules"_s), schedules.last());
}

void TestShowpulseCli::testSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // part of standard error; none when empty
    QTest::addColumn<QString>("output"); // standard output
    QTest::addColumn<QString>("stored"); // set: the value read back

    // Builds "set KEY VALUE".
    const auto set = [](const QString &key, const QString &value) {
        return QStringList { u"set"_s, key, value };
    };
    // Accepted: exit code 0, nothing on either stream, and the value read back as stored.
    const auto accepted = [&set](const char *name, const QString &key, const QString &value,
                              const QString &stored) {
        QTest::newRow(name) << set(key, value) << 0 << QString() << QString() << stored;
    };
    // Refused: exit code 1 and a message that starts with the key.
    const auto refused = [&set](const char *name, const QString &key, const QString &value,
                             const QString &message) {
        QTest::newRow(name) << set(key, value) << 1 << key + u": "_s + message << QString()
                            << QString();
    };
    // Misused: exit code 2 with the usage message.
    const auto misused
        = [](const char *name, const QStringList &arguments, const QString &message) {
              QTest::newRow(name) << arguments << 2 << message << QString() << QString();
          };
    // Read: "get KEY" with the given standard output.
    const auto read = [](const char *name, const QString &key, const QString &output) {
        QTest::newRow(name) << QStringList { u"get"_s, key } << 0 << QString() << output
                            << QString();
    };
    // The suffix shared by every value the settings file could mistake for a key.
    const QString cannotHold = u" cannot be kept in the settings file: it must not contain text "
                               "between two asterisks (*) or characters outside the Latin-1 set"_s;

    // Leading and trailing blanks, a tab included, are trimmed off the router.
    accepted("router location trimmed", u"RouterIP"_s, u"  booth-pc\t"_s, u"booth-pc"_s);
    accepted("client name", u"ClientName"_s, u"Riverside Six"_s, u"Riverside Six"_s);
    accepted("user name, blanks kept", u"UserName"_s, u"Night Manager"_s, u"Night Manager"_s);
    accepted("password", u"UserPassword"_s, u"n3w*pass"_s, u"n3w*pass"_s);
    accepted("automatic log-on off", u"AutoLogOn"_s, u"False"_s, u"False"_s);
    accepted("driver name", u"TarvikDriverName"_s, u"Booth driver"_s, u"Booth driver"_s);
    accepted("same driver again", u"TarvikDriverID"_s, u"1-3"_s, u"1-3"_s);
    accepted("database file trimmed", u"DatabaseFileName"_s, u" /data/cinema.mdb "_s,
        u"/data/cinema.mdb"_s);
    accepted("days without blanks", u"DeleteDays"_s, u" 14 "_s, u"14"_s);
    // "4:30 PM" is stored as tomorrow at 16:30:00. The test replaces "tomorrow" with the date.
    accepted("maintenance tomorrow at that time", u"DatabasePackTime"_s, u"4:30 PM"_s,
        u"tomorrow 16:30:00"_s);
    accepted("scheduler runs", u"ScheduleDisable"_s, u"1"_s, u"1"_s);
    accepted("spooler switched off", u"SpoolerDisable"_s, u"0"_s, u"0"_s);
    accepted("site name kept as typed", u"LocationName"_s, u" Cine Nord "_s, u" Cine Nord "_s);
    // "15:30" is stored as "3:30 PM".
    accepted("report time as the dialog writes it", u"ReportTime"_s, u"15:30"_s, u"3:30 PM"_s);
    accepted("logo", u"LocationLogo"_s, u"/srv/site/logo.gif"_s, u"/srv/site/logo.gif"_s);
    // The e-mail keys, checked together as the e-mail setup window checks them.
    accepted("mail server", u"emailServer"_s, u"mail.cine-nord.example:587"_s,
        u"mail.cine-nord.example:587"_s);
    accepted("log-on without encryption allowed", u"emailAllowPlainLogon"_s, u"True"_s, u"True"_s);
    accepted("SMTP AUTH", u"emailAuthType"_s, u"SMTP"_s, u"SMTP"_s);
    refused("mail server without a dot", u"emailServer"_s, u"localhost"_s,
        u"The SMTP server needs a full name with a dot"_s);
    // Log-on kinds are matched case-sensitively, so "smtp" is refused.
    refused(
        "log-on kind unknown", u"emailAuthType"_s, u"smtp"_s, u"emailAuthType takes None, POP3"_s);
    refused("flag that is no flag", u"Use ISP"_s, u"yes"_s, u"Use ISP takes True or False"_s);
    refused("CA file that is not there", u"emailCAFile"_s, u"/nonexistent/ca.pem"_s,
        u"The CA file /nonexistent/ca.pem does not exist or cannot be read"_s);
    // -- ends option parsing, so "-5" is taken as the value.
    QTest::newRow("value after --") << QStringList { u"set"_s, u"DeleteDays"_s, u"--"_s, u"-5"_s }
                                    << 0 << QString() << QString() << u"-5"_s;

    refused("router location of blanks", u"RouterIP"_s, u"   "_s,
        u"A server location must be entered"_s);
    refused("client name of blanks", u"ClientName"_s, u" "_s, u"A client name must be entered"_s);
    refused("colon in the client name", u"ClientName"_s, u"Cinema: North"_s,
        u"A client name must not contain a colon or characters outside the Latin-1 set"_s);
    refused("client name read as a key", u"ClientName"_s, u"North *1* South"_s,
        u"The client name"_s + cannotHold);
    refused("router location read as a key", u"RouterIP"_s, u"host*RouterIP*"_s,
        u"The server location"_s + cannotHold);
    refused("user name of blanks", u"UserName"_s, u"  "_s, u"A user name must be entered"_s);
    refused("password of blanks", u"UserPassword"_s, QString(), u"A password must be entered"_s);
    refused("password that cannot be scrambled", u"UserPassword"_s, u"p\u00e4ssw\u00f6rd"_s,
        u"The user name or the password has characters that cannot be remembered."_s);
    refused("automatic log-on of another word", u"AutoLogOn"_s, u"yes"_s,
        u"AutoLogOn takes True (log on with the stored user name and password) or False (ask "
        "for them at each start)."_s);
    refused("driver name outside Latin-1", u"TarvikDriverName"_s, u"Driver \u0141\u00f3d\u017a"_s,
        u"The ID or name of the selected Tarvik driver cannot be stored in the settings."_s);
    // Another driver needs --delete-events, because changing drivers deletes the event data.
    refused("another driver without --delete-events", u"TarvikDriverID"_s, u"2-3"_s,
        u"another driver deletes all event data in the local database; --delete-events goes "
        "ahead."_s);
    refused("database file read as a key", u"DatabaseFileName"_s, u"/data/*x*.mdb"_s,
        u"The database filename"_s + cannotHold);
    // The letter O in place of a zero.
    refused("slip in the days", u"DeleteDays"_s, u"3O"_s,
        u"The days must be a whole number (0 keeps every event)"_s);
    refused("fraction of days", u"DeleteDays"_s, u"7.5"_s,
        u"The days must be a whole number (0 keeps every event)"_s);
    refused("maintenance at no time", u"DatabasePackTime"_s, u"soon"_s,
        u"DatabasePackTime takes a time of day, such as 3:00 AM or 15:30."_s);
    refused("scheduler switch of another word", u"ScheduleDisable"_s, u"on"_s,
        u"ScheduleDisable takes 1 (the scheduler runs) or 0 (the scheduler is switched off)."_s);
    refused("spooler switch as a flag", u"SpoolerDisable"_s, u"True"_s,
        u"SpoolerDisable takes 1 (the report spooler runs) or 0 (the report spooler is switched "
        "off)."_s);
    refused("city read as a key", u"LocationCity"_s, u"Lund *x* y"_s, u"The city"_s + cannotHold);
    refused("logo read as a key", u"LocationLogo"_s, u"/srv/*x*.gif"_s,
        u"The logo's file name"_s + cannotHold);
    refused("report time of no time", u"ReportTime"_s, u"25:00"_s,
        u"ReportTime takes a time of day, such as 3:00 AM or 15:30."_s);
    refused("database version", u"DatabaseVersion"_s, u"2"_s,
        u"the program keeps this key for itself: it records the layout of the local database"_s);
    refused("window geometry", u"Width"_s, u"9000"_s,
        u"the program keeps this key for itself: it records the main window's place"_s);

    // The message lists the known keys, starting in this order.
    misused("unknown key", set(u"Colour"_s, u"red"_s),
        u"unknown key Colour. Known keys: RouterIP, ClientName, UserName, UserPassword, "
        "AutoLogOn, TarvikDriverID"_s);
    // A key differing only in case gets a suggestion.
    misused("key in another case", set(u"routerip"_s, u"x"_s),
        u"unknown key routerip; keys are matched case-sensitively: did you mean RouterIP?"_s);
    misused("no action", {}, u"name get or set"_s);
    misused("unknown action", { u"put"_s }, u"unknown action put; use get or set."_s);
    misused("set without a key", { u"set"_s }, u"set needs a KEY and a VALUE."_s);
    misused("set without a value", { u"set"_s, u"RouterIP"_s }, u"set RouterIP needs a VALUE."_s);
    misused("set with one more", { u"set"_s, u"RouterIP"_s, u"a"_s, u"b"_s },
        u"unexpected argument b."_s);
    misused("get with one more", { u"get"_s, u"RouterIP"_s, u"x"_s }, u"unexpected argument x."_s);
    misused("--delete-events with another key",
        { u"set"_s, u"RouterIP"_s, u"x"_s, u"--delete-events"_s },
        u"--delete-events goes with set TarvikDriverID."_s);

    read("plain value", u"ClientName"_s, u"Test\n"_s);
    read("scrambled value in clear", u"UserPassword"_s, u"s3cret\n"_s);
    read("the program's own key", u"DatabaseVersion"_s, u"1\n"_s);
    // A key with no value prints an empty line.
    read("absent key", u"LocationFax"_s, u"\n"_s);
}

// Each row on a folder made by init, as a site sets one up.
void TestShowpulseCli::testSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, output);
    QFETCH(QString, stored);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The password "s3cret" is what the clear-text read row expects.
    QCOMPARE(initFolder(dir.path(), u"s3cret"_s, u"1-3"_s).exitCode, 0);
    // The snapshot is taken before the settings command runs.
    const QMap<QString, QByteArray> before = FolderContent(dir.path());
    const QDate today = QDate::currentDate();

    const QStringList settings { u"--folder"_s, dir.path(), u"settings"_s };
    const CliRun run = runCli(settings + arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QCOMPARE(QString::fromUtf8(run.out), output);
    // Successful rows write nothing to standard error.
    if (message.isEmpty())
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    else
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Refused, misused or read-only rows leave the folder unchanged and end here.
    if (stored.isEmpty()) {
        // Refused, misused or only read: the folder is as it was.
        QCOMPARE(FolderContent(dir.path()), before);
        return;
    }

    // The maintenance day is tomorrow; the day may turn while the test runs.
    QStringList expected { stored };
    // A value depending on tomorrow accepts either date in case the day turns during the test.
    if (stored.startsWith(u"tomorrow"_s)) {
        expected = { QString(stored).replace(u"tomorrow"_s, today.addDays(1).toString(Qt::ISODate)),
            QString(stored).replace(
                u"tomorrow"_s, QDate::currentDate().addDays(1).toString(Qt::ISODate)) };
    }
    // For every set row the key is the second argument.
    const QString &key = arguments.at(1);
    const CliRun got = runCli(settings + QStringList { u"get"_s, key });
    QCOMPARE(got.exitCode, 0);
    // get prints the value followed by a newline.
    QVERIFY2(got.out.endsWith('\n') && expected.contains(QString::fromUtf8(got.out.chopped(1))),
        got.out.constData());
    const SettingsFile file = settingsIn(dir.path());
    QVERIFY(expected.contains(file.GetFileValue(key)));
    // User names and passwords stay scrambled in the file; every other value is plain.
    const bool secret = key == u"UserName" || key == u"UserPassword";
    // Scrambled keys appear in the file as "*KEY*#", and only the user name and password are
    // scrambled.
    QCOMPARE(file.content().contains(u'*' + key + u"*#"_s), secret);
    // The typed value must not appear in clear in the raw file.
    if (secret)
        QVERIFY(!fileText(dir.filePath(u"Showpulse.dat"_s)).contains(stored));
}

void TestShowpulseCli::testSettingsListAndNewDriver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList settings { u"--folder"_s, dir.path(), u"settings"_s };

    // Nothing is set up where there is no program folder.
    const CliRun none = runCli(settings + QStringList { u"set"_s, u"ClientName"_s, u"x"_s });
    // Without a settings file, set exits with 1 and creates nothing.
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.err.contains(u"no settings file Showpulse.dat"_s), qPrintable(none.err));
    QVERIFY(QDir(dir.path()).isEmpty());

    QCOMPARE(initFolder(dir.path(), u"s3cret"_s, u"1-3"_s).exitCode, 0);
    SettingsFile edited = settingsIn(dir.path());
    // The user name is cleared so the list shows it as not set.
    edited.SetFileValue(SettingsKeys::UserName, QString(), true);
    QVERIFY(edited.SaveSettingsFile(dir.filePath(u"Showpulse.dat"_s)));
    // get without a key lists every key.
    const CliRun list = runCli(settings + QStringList { u"get"_s });
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    const QString listed = QString::fromUtf8(list.out);
    // Each key, then its value in a column of its own.
    for (const auto &[key, value] :
        { std::pair { u"ClientName"_s, u"Test"_s }, { u"UserName"_s, u"(not set)"_s },
            { u"UserPassword"_s, u"(set)"_s }, { u"TarvikDriverID"_s, u"1-3"_s },
            { u"DeleteDays"_s, u"30"_s }, { u"LocationFax"_s, QString() },
            { u"ReportTime"_s, QString() }, { u"emailUserPassword"_s, u"(not set)"_s } }) {
        // A key at the start of a line, then blanks and its value. A key with an empty value
        // stands alone before the newline.
        const QRegularExpression line(u"(^|\\n)"_s + QRegularExpression::escape(key)
            + (value.isEmpty() ? QString() : u" +"_s + QRegularExpression::escape(value))
            + u"\\n"_s);
        QVERIFY2(listed.contains(line), qPrintable(key + u'\n' + listed));
    }
    // The list starts with RouterIP.
    QVERIFY2(listed.startsWith(u"RouterIP "_s), qPrintable(listed));
    // The password is shown only as "(set)", never in clear.
    QVERIFY2(!listed.contains(u"s3cret"_s), qPrintable(listed));

    // Another driver's events must not be mixed with the copied ones: they go, with their
    // statistics, before the new driver is stored.
    const QString database = dir.filePath(u"Showpulse.mdb"_s);
    {
        Database opened;
        QVERIFY(opened.open(database));
        // An event and a daily summary row that the driver change must delete.
        QVERIFY(opened.executeStatement(u"insert into EventLog (Evid, EventTime) values (?, ?)"_s,
            { 41, QDateTime(QDate(2026, 6, 1), QTime(12, 0)) }));
        QVERIFY(opened.executeStatement(
            u"insert into DailySummary (Date, ShowCount) values ('2026-06-01 00:00:00', 2)"_s));
    }
    // Changing driver with --delete-events goes ahead.
    const CliRun changed = runCli(
        settings + QStringList { u"set"_s, u"TarvikDriverID"_s, u"2-3"_s, u"--delete-events"_s });
    QVERIFY2(changed.exitCode == 0, qPrintable(changed.err));
    QVERIFY2(changed.err.contains(u"Deleted the events of the earlier Tarvik driver"_s),
        qPrintable(changed.err));
    QCOMPARE(settingsIn(dir.path()).GetFileValue(SettingsKeys::TarvikDriverID), u"2-3"_s);
    // The events and their statistics are both gone.
    QCOMPARE(scalar(database, u"select count(*) from EventLog"_s), 0);
    QCOMPARE(scalar(database, u"select count(*) from DailySummary"_s), 0);
    // The folder lock taken for the deletion is released afterwards.
    QVERIFY(!QFileInfo::exists(dir.filePath(FolderLock::fileName())));

    // With no driver chosen there is nothing to lose, and nothing to confirm.
    SettingsFile unset = settingsIn(dir.path());
    unset.SetFileValue(SettingsKeys::TarvikDriverID, QString());
    QVERIFY(unset.SaveSettingsFile(dir.filePath(u"Showpulse.dat"_s)));
    // With no driver stored there is nothing to delete, so the change needs no --delete-events.
    const CliRun first = runCli(settings + QStringList { u"set"_s, u"TarvikDriverID"_s, u"5-3"_s });
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    QCOMPARE(settingsIn(dir.path()).GetFileValue(SettingsKeys::TarvikDriverID), u"5-3"_s);
}

namespace {

// init's required options for a folder, and the site name mail goes out under.
QStringList initArguments(const QString &folder)
{
    // The site name from --location is the name mail goes out under.
    return { u"--folder"_s, folder, u"init"_s, u"--router"_s, u"localhost"_s, u"--client"_s,
        u"Test"_s, u"--user"_s, u"admin"_s, u"--password"_s, u"admin"_s, u"--driver"_s, u"1-3"_s,
        u"--location"_s, u"Cine Nord"_s };
}

} // namespace

void TestShowpulseCli::testInitMailCaFileAndPlainLogon()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(u"program"_s);
    const QString caFile = dir.filePath(u"site-ca.pem"_s);
    // An empty file is enough: init only requires that the CA file exists.
    QFile ca(caFile);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.close();
    const QStringList mail { u"--mail-server"_s, u"mail.site.example:587"_s, u"--mail-from"_s,
        u"reports@site.example"_s };

    // Both options are given with a mail server, as they require.
    const CliRun run = runCli(initArguments(folder) + mail
        + QStringList { u"--mail-ca-file"_s, caFile, u"--mail-allow-plain-logon"_s });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    SettingsFile settings = settingsIn(folder);
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailCAFile), caFile);
    // The CA path and the plain log-on switch are stored.
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailAllowPlainLogon), u"True"_s);

    // Without them the system's certificates serve and a log-on goes out encrypted only.
    const CliRun plain = runCli(initArguments(folder) + mail + QStringList { u"--force"_s });
    // A forced init without them starts the settings over.
    QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
    settings = settingsIn(folder);
    // The CA file is cleared and plain log-on reverts to False.
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailCAFile), QString());
    QCOMPARE(settings.GetFileValue(SettingsKeys::emailAllowPlainLogon), u"False"_s);
}

void TestShowpulseCli::testMailTest_data()
{
    QTest::addColumn<QStringList>("server"); // the test server's switches
    QTest::addColumn<QString>("logOn"); // "", "allowed in the clear" or "encrypted only"
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // on standard output when sent, else on standard error
    // The server requires this user and password.
    const QStringList withLogOn { u"--user"_s, u"mailer"_s, u"--password"_s, u"S3cret Pass!"_s };
    QTest::newRow("sent") << QStringList() << QString() << u"anna@site.example"_s << 0
                          << u"Sent a test message to anna@site.example."_s;
    QTest::newRow("sent with a log-on")
        << withLogOn << u"allowed in the clear"_s << u"anna@site.example"_s << 0
        << u"Sent a test message to anna@site.example."_s;
    // A server that asks for a log-on without encryption, with plain log-on not allowed: the
    // password is not sent and the run fails with 1.
    QTest::newRow("log-on refused without encryption")
        << withLogOn << u"encrypted only"_s << u"anna@site.example"_s << 1
        << u"the password was not sent"_s;
    // The server refuses this recipient, so the run fails with 1.
    QTest::newRow("recipient refused")
        << QStringList { u"--refuse-rcpt"_s, u"anna@site.example"_s } << QString()
        << u"anna@site.example"_s << 1 << u"refused the recipient anna@site.example"_s;
    // A name with angle brackets is not a plain address: usage error, 2.
    QTest::newRow("not an address") << QStringList() << QString() << u"Anna <anna@site.example>"_s
                                    << 2 << u"is not a plain e-mail address"_s;
}

void TestShowpulseCli::testMailTest()
{
    QFETCH(QStringList, server);
    QFETCH(QString, logOn);
    QFETCH(QString, address);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"mail"_s));
    SmtpServerProcess smtp;
    // The server starts with the row's switches.
    QVERIFY2(smtp.start(dir.filePath(u"mail"_s), server), qPrintable(smtp.error()));
    const QString folder = dir.filePath(u"program"_s);
    const CliRun init = runCli(initArguments(folder)
        + QStringList { u"--mail-server"_s, u"127.0.0.1:%1"_s.arg(smtp.port()), u"--mail-from"_s,
            u"reports@site.example"_s });
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    const QString password = u"S3cret Pass!"_s;
    // Rows with a log-on write the SMTP log-on into the settings directly.
    if (!logOn.isEmpty()) {
        SettingsFile settings = settingsIn(folder);
        EmailSettings mail = EmailSettings::Read(settings);
        mail.authType = EmailSettings::AuthType::SMTP;
        mail.userName = u"mailer"_s;
        mail.password = password;
        // Only "allowed in the clear" permits a log-on without encryption.
        mail.allowPlainLogon = logOn == u"allowed in the clear"_s;
        QVERIFY(mail.Write(settings));
        QVERIFY(settings.SaveSettingsFile(folder + u"/Showpulse.dat"_s));
    }

    // Sends one test message to the row's address.
    const CliRun run = runCli({ u"--folder"_s, folder, u"mail-test"_s, address });
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(run.exitCode == exitCode, qPrintable(out + run.err));
    // Success is reported on standard output, failure on standard error.
    QVERIFY2((exitCode == 0 ? out : run.err).contains(says), qPrintable(out + run.err));
    // A message is stored only when the run succeeded.
    QCOMPARE(smtp.messageCount(), exitCode == 0 ? 1 : 0);
    // An address that is not plain is refused before any exchange with the server.
    if (exitCode == 2)
        return;
    // The conversation is shown, the password in none of its forms.
    QVERIFY2(out.contains(u"C: MAIL FROM:<reports@site.example>"_s) || logOn == u"encrypted only"_s,
        qPrintable(out));
    // Each form of the password in the list must be absent from both streams.
    const QByteArray secret = password.toUtf8();
    for (const QByteArray &hidden :
        { secret, secret.toBase64(), QByteArray("\0mailer\0" + secret).toBase64() }) {
        QVERIFY2(!run.out.contains(hidden), hidden.constData());
        QVERIFY2(!run.err.contains(QString::fromUtf8(hidden)), hidden.constData());
    }
    // The stored message went to the given address, with the site name in the subject.
    if (exitCode == 0) {
        const QJsonObject message = smtp.message(1);
        QCOMPARE(message[u"to"_s][0][u"address"_s].toString(), address);
        QCOMPARE(message[u"subject"_s].toString(), u"Cine Nord - test message"_s);
    }
}

// A GUI-less application runs the tests, as they need no windows.
QTEST_GUILESS_MAIN(TestShowpulseCli)
#include "tst_showpulsecli.moc"
