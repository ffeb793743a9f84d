/*
 * Tests the database maintenance routines: working out the next daily pack time, the periodic
 * check that starts a pack, the purge of old EventLog rows followed by compaction, where the
 * compaction copy goes, and how each compaction failure is reported. Each test builds a
 * ReportFixture folder with a database, writes its settings into the shared SettingsFile instance
 * through nameDatabase, wraps the folder in a ProgramFolder and fixes the time with TestClock
 * before calling DatabaseMaintenance. The PackResult that comes back is checked field by field,
 * and the database is then read through OpenQuery or reopened alone for an integrity check.
 * RecordingStatusLine makes itself the current StatusLine for its lifetime, so the texts shown
 * during a pack can be compared.
 */
#include "core/databasemaintenance.h"

#include "core/database.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/statusline.h"

#include "damagedfiles.h"
#include "reportfixture.h"
#include "testclock.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a wall-clock time through DateText::wallClock; hour and minute default to 0, so at(2026,
// 3, 11) is midnight.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateText::wallClock(QDate(year, month, day), QTime(hour, minute));
}

// The number of EventLog rows of the program's database; -1 when it cannot be read.
qint64 eventCount()
{
    const auto rows = OpenQuery(u"SELECT count(*) AS Qty FROM eventlog"_s);
    // -1 tells a failed query (no recordset or no row) apart from an empty table, which counts 0.
    return rows && !rows->eof() ? rows->value(u"Qty"_s).toLongLong() : -1;
}

// Whether the database file \a path opens on its own and passes SQLite's integrity check.
bool fileIsWhole(const QString &path, QStringList *findings)
{
    // A separate Database object, not the shared instance, so the file is opened on its own; when
    // it cannot be opened, the open error is the only finding.
    Database database;
    if (!database.open(path)) {
        *findings = QStringList { database.lastError() };
        return false;
    }
    return database.checkIntegrity(findings);
}

// Records what the core shows on the status line.
class RecordingStatusLine final : public StatusLine
{
public:
    // The destructor sets the current status line back to null, so this object must live as long
    // as the calls whose status it records.
    RecordingStatusLine() { StatusLine::setCurrent(this); }
    ~RecordingStatusLine() override { StatusLine::setCurrent(nullptr); }
    void SetStatus(const QString &text) override { calls.append(text); }
    // Restoring is recorded as the marker "(restored)", so the order of sets and restores can be
    // compared as one list.
    void RestoreStatus() override { calls.append(u"(restored)"_s); }
    QStringList calls;
};

} // namespace

class TestDatabaseMaintenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testNextPackTime_data();
    void testNextPackTime();
    void testCheckPackTime();
    void testCheckPackTimeWaitsForBusyFolder();
    void testPurgeAndCompact_data();
    void testPurgeAndCompact();
    void testUnreadableSummaryDate();
    void testCompactionCopyPath_data();
    void testCompactionCopyPath();
    void testCompactionFailure_data();
    void testCompactionFailure();

private:
    // Settings of \a fixture's folder naming its database, with \a deleteDays.
    static void nameDatabase(const ReportFixture &fixture, const QString &deleteDays);
};

// The database path is the fixture folder plus a fixed file name; deleteDays stays text so that
// malformed values reach the purge unchanged.
void TestDatabaseMaintenance::nameDatabase(const ReportFixture &fixture, const QString &deleteDays)
{
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::DatabaseFileName, fixture.folder() + u"/Showpulse.mdb"_s);
    settings.SetFileValue(SettingsKeys::DeleteDays, deleteDays);
}

void TestDatabaseMaintenance::testNextPackTime_data()
{
    QTest::addColumn<QDateTime>("packTime");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("next");

    // Pack time 03:00 on the 10th has passed by 10:00, so the next is 03:00 on the 11th.
    QTest::newRow("03:00, started at 10:00")
        << at(2026, 3, 10, 3) << at(2026, 3, 10, 10) << at(2026, 3, 11, 3);
    // Every row expects the day after now's date at the pack time's time of day, so a pack time
    // days old still gives the 11th and not a catch-up date.
    QTest::newRow("several days missed gives tomorrow")
        << at(2026, 3, 5, 3) << at(2026, 3, 10, 10) << at(2026, 3, 11, 3);
    // By the same rule, 23:30 checked at 00:05 on the 11th gives the 12th at 23:30, not 23:30
    // later that same day.
    QTest::newRow("late pack time run after midnight")
        << at(2026, 3, 10, 23, 30) << at(2026, 3, 11, 0, 5) << at(2026, 3, 12, 23, 30);
    QTest::newRow("across the year's end")
        << at(2026, 12, 31, 6) << at(2026, 12, 31, 6, 1) << at(2027, 1, 1, 6);
    // Unreadable text parses to the zero date; the expected value shows its time of day counts as
    // midnight, giving 00:00 on the 11th.
    QTest::newRow("unreadable time: tomorrow at midnight")
        << ParseDateTime(u"not a date"_s) << at(2026, 3, 10, 10) << at(2026, 3, 11);
}

void TestDatabaseMaintenance::testNextPackTime()
{
    QFETCH(QDateTime, packTime);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, next);
    // Both times are passed in, so no clock is involved.
    QCOMPARE(DatabaseMaintenance::NextPackTime(packTime, now), next);
}

void TestDatabaseMaintenance::testCheckPackTime()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    nameDatabase(fixture, u"30"_s);
    SettingsFile::instance().SetFileValue(SettingsKeys::DatabasePackTime, u"2026-03-10 03:00:00"_s);
    ProgramFolder folder(fixture.folder());
    // One minute before the stored 03:00, so the first check is not due.
    TestClock clock(at(2026, 3, 10, 2, 59));
    RecordingStatusLine status;
    DatabaseMaintenance::PackResult result;

    // Not yet due.
    QVERIFY(!DatabaseMaintenance::CheckPackTime(folder, &result));
    // Nothing is shown when the check is not due.
    QVERIFY(status.calls.isEmpty());

    clock.set(at(2026, 3, 10, 10));
    // Returns true once the stored time has passed and a pack was attempted.
    QVERIFY(DatabaseMaintenance::CheckPackTime(folder, &result));
    QVERIFY2(result.packed && result.databaseOpen, qPrintable(result.failure));
    QCOMPARE(status.calls, QStringList({ u"Packing Database"_s, u"(restored)"_s }));
    // Stored, and written to the settings file.
    SettingsFile saved;
    // A fresh SettingsFile loaded from disk shows the new time was written out, not only held in
    // memory.
    QVERIFY(saved.LoadSettingsFile(folder.settingsFilePath()));
    QCOMPARE(saved.GetFileValue(SettingsKeys::DatabasePackTime), u"2026-03-11 03:00:00"_s);

    // Once a day only.
    clock.set(at(2026, 3, 10, 10, 1));
    // The stored time is now 11 March 03:00, so a check one minute later is not due.
    QVERIFY(!DatabaseMaintenance::CheckPackTime(folder, &result));
}

void TestDatabaseMaintenance::testCheckPackTimeWaitsForBusyFolder()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    nameDatabase(fixture, u"30"_s);
    SettingsFile::instance().SetFileValue(SettingsKeys::DatabasePackTime, u"2026-03-10 03:00:00"_s);
    ProgramFolder folder(fixture.folder());
    TestClock clock(at(2026, 3, 10, 10));

    // A synchronisation holds the folder: the database stays as it is, and the next tick tries
    // again.
    FolderLock other(fixture.folder());
    QString error;
    // A zero wait means acquire either gets the lock at once or fails.
    QVERIFY2(other.acquire(std::chrono::milliseconds(0), &error), qPrintable(error));
    DatabaseMaintenance::PackResult result;
    // The check still reports true because the pack was due; busy explains why nothing was packed.
    QVERIFY(DatabaseMaintenance::CheckPackTime(folder, &result));
    QVERIFY(result.busy);
    QVERIFY(!result.packed);
    QVERIFY(Database::instance().isOpen());
    // The stored pack time is left as it was, which is what makes the next check try again.
    QCOMPARE(SettingsFile::instance().GetFileValue(SettingsKeys::DatabasePackTime),
        u"2026-03-10 03:00:00"_s);
}

void TestDatabaseMaintenance::testPurgeAndCompact_data()
{
    QTest::addColumn<QString>("deleteDays");
    QTest::addColumn<QList<QDate>>("showDays");
    QTest::addColumn<QList<QDate>>("summaryDays");
    QTest::addColumn<qint64>("eventsLeft");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("says"); // part of the failure text; empty for none

    // Today is 20 March 2026; each show has two events. With all four days summarised the
    // statistics read again from 16 March on.
    const QList<QDate> shows { QDate(2026, 2, 1), QDate(2026, 3, 1), QDate(2026, 3, 15),
        QDate(2026, 3, 19) };
    const QDateTime today = at(2026, 3, 20, 12);
    // 30 days back from the newest event (19 March) drops only the 1 February show: 8 − 2 = 6
    // events left.
    QTest::newRow("30 days") << u"30"_s << shows << shows << qint64(6) << today << QString();
    // 10 days back from 19 March drops the 1 February and 1 March shows: 8 − 4 = 4.
    QTest::newRow("10 days") << u"10"_s << shows << shows << qint64(4) << today << QString();
    QTest::newRow("1 day keeps what the statistics still count")
        << u"1"_s << shows << shows << qint64(2) << today << QString();
    // Zero, negative and empty DeleteDays all purge nothing and report no failure.
    QTest::newRow("0 keeps all") << u"0"_s << shows << shows << qint64(8) << today << QString();
    QTest::newRow("negative keeps all")
        << u"-5"_s << shows << shows << qint64(8) << today << QString();
    QTest::newRow("empty keeps all")
        << QString() << shows << shows << qint64(8) << today << QString();
    // A slip must not read as a number of days; the purge says why it deleted nothing.
    QTest::newRow("not a number keeps all")
        << u"thirty"_s << shows << shows << qint64(8) << today << u"no whole number"_s;
    // The letter O after 3 must not be read as 3 by taking the leading digits; the failure quotes
    // the value as written.
    QTest::newRow("3O is no 3") << u"3O"_s << shows << shows << qint64(8) << today
                                << u"DeleteDays \"3O\""_s;
    // A clock a year ahead counts back from the newest event, not from its own today.
    QTest::newRow("clock a year ahead")
        << u"30"_s << shows << shows << qint64(6) << at(2027, 3, 20, 12) << QString();
    QTest::newRow("clock a year ahead, 10 days")
        << u"10"_s << shows << shows << qint64(4) << at(2027, 3, 20, 12) << QString();
    // The newest event is 1 February, so 30 days back from it deletes nothing, even though a later
    // summary exists.
    QTest::newRow("a site closed for weeks keeps the month before its last event")
        << u"30"_s << QList<QDate> { QDate(2026, 2, 1) }
        << QList<QDate> { QDate(2026, 2, 1), QDate(2026, 3, 19) } << qint64(2) << today
        << QString();
    // Without summaries only the 2025 show goes; the 1 February show, which 30 days alone would
    // drop, stays.
    QTest::newRow("nothing summarised keeps this year's events")
        << u"30"_s << QList<QDate> { QDate(2025, 12, 1), QDate(2026, 2, 1), QDate(2026, 3, 19) }
        << QList<QDate>() << qint64(4) << today << QString();
}

void TestDatabaseMaintenance::testPurgeAndCompact()
{
    QFETCH(QString, deleteDays);
    QFETCH(QList<QDate>, showDays);
    QFETCH(QList<QDate>, summaryDays);
    QFETCH(qint64, eventsLeft);
    QFETCH(QDateTime, now);
    QFETCH(QString, says);

    TestClock clock(now);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    int showId = 0;
    for (const QDate &day : showDays)
        QVERIFY(fixture.addShow(++showId, 1, at(day.year(), day.month(), day.day(), 14), 7200, 0));
    for (const QDate &day : summaryDays)
        QVERIFY(fixture.addDailySummary(day, 1, 0, 0, 0));
    // The newest event id is taken before packing; it must still be there afterwards in every row.
    const auto newest = OpenQuery(u"SELECT max(evid) AS Evid FROM eventlog"_s);
    QVERIFY(newest && !newest->eof());
    const qint64 newestEvid = newest->value(u"Evid"_s).toLongLong();
    nameDatabase(fixture, deleteDays);
    ProgramFolder folder(fixture.folder());

    const DatabaseMaintenance::PackResult result
        = DatabaseMaintenance::PackDatabase(folder, std::chrono::milliseconds(0));
    QVERIFY2(result.packed, qPrintable(result.failure));
    QVERIFY(result.databaseOpen);
    QVERIFY(Database::instance().isOpen());
    QCOMPARE(eventCount(), eventsLeft);
    if (says.isEmpty()) {
        QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
        // purged is the number deleted: two per show minus those left, e.g. 8 − 6 = 2 for 30 days.
        QCOMPARE(result.purged, qint64(showDays.size() * 2) - eventsLeft);
    } else {
        QVERIFY2(result.failure.contains(says), qPrintable(result.failure));
        // -1 marks that no purge ran, while the pack itself still succeeded.
        QCOMPARE(result.purged, qint64(-1));
    }
    const auto kept = OpenQuery(u"SELECT evid FROM eventlog WHERE evid = ?"_s, { newestEvid });
    QVERIFY(kept && !kept->eof());
    // No compaction copy is left behind.
    QVERIFY(!QFileInfo::exists(fixture.folder() + u"/Temp.mdb"_s));
    QStringList findings;
    // The packed file opens alone and passes the integrity check.
    QVERIFY2(fileIsWhole(folder.databasePath(), &findings), qPrintable(findings.join(u'\n')));
}

void TestDatabaseMaintenance::testUnreadableSummaryDate()
{
    TestClock clock(at(2026, 3, 20, 12));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    QVERIFY(fixture.addShow(1, 1, at(2026, 2, 1, 14), 7200, 0));
    QVERIFY(fixture.addDailySummary(QDate(2026, 2, 1), 1, 0, 0, 0));
    // Written straight by SQL so the column holds text that cannot be read as a date.
    QVERIFY(ExecuteStatement(u"UPDATE dailysummary SET date = 'soon'"_s));
    nameDatabase(fixture, u"30"_s);
    ProgramFolder folder(fixture.folder());
    const DatabaseMaintenance::PackResult result
        = DatabaseMaintenance::PackDatabase(folder, std::chrono::milliseconds(0));
    // An unreadable summary date stops the purge, and both events stay.
    QCOMPARE(result.purged, qint64(-1));
    // The reason is never empty.
    QVERIFY2(!result.failure.contains(u": ."_s), qPrintable(result.failure));
    QVERIFY2(result.failure.contains(u"cannot be read"_s), qPrintable(result.failure));
    QCOMPARE(eventCount(), qint64(2));
}

void TestDatabaseMaintenance::testCompactionCopyPath_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("copy");

    // In the program folder the copy is Temp.mdb; elsewhere it is the database name with .Temp
    // inserted before the last extension, in the database's own folder.
    QTest::newRow("in the program folder") << u"/site/Showpulse.mdb"_s << u"/site/Temp.mdb"_s;
    QTest::newRow("on another disk") << u"/data/Showpulse.mdb"_s << u"/data/Showpulse.Temp.mdb"_s;
    QTest::newRow("a name of the user's")
        << u"/site/db/Cine Nord.v2.mdb"_s << u"/site/db/Cine Nord.v2.Temp.mdb"_s;
}

// The copy is made beside the database, so that its rename never crosses file systems.
void TestDatabaseMaintenance::testCompactionCopyPath()
{
    QFETCH(QString, database);
    QFETCH(QString, copy);
    // The first argument is the program folder, which decides whether the short Temp.mdb name is
    // used.
    QCOMPARE(DatabaseMaintenance::CompactionCopyPath(u"/site"_s, database), copy);
}

void TestDatabaseMaintenance::testCompactionFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    // Each fault below maps to the text its failure message must contain.
    QTest::newRow("read-only folder") << u"read-only"_s << u"cannot be written"_s;
    QTest::newRow("no space for the copy") << u"full"_s << u"could not be compacted"_s;
    QTest::newRow("database in use elsewhere") << u"in use"_s << u"in use by another program"_s;
    QTest::newRow("old copy cannot be deleted") << u"old copy"_s << u"cannot be deleted"_s;
    QTest::newRow("database file locked") << u"locked"_s << u"is read-only"_s;
}

void TestDatabaseMaintenance::testCompactionFailure()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Large enough that its copy does not fit under the file-size limit below.
    QVERIFY(ExecuteStatement(u"BEGIN"_s));
    for (int show = 1; show <= 3000; ++show)
        QVERIFY(
            fixture.addShow(show, 1 + show % 6, at(2026, 3, 1, 14).addSecs(show * 60), 7200, 0));
    QVERIFY(ExecuteStatement(u"COMMIT"_s));
    // A TRUNCATE checkpoint moves the write-ahead log into the main file and empties the log, so
    // the file's size reflects all rows.
    QVERIFY(ExecuteStatement(u"PRAGMA wal_checkpoint(TRUNCATE)"_s));
    const qint64 events = eventCount();
    // DeleteDays 0 purges nothing, so only the compaction step can fail.
    nameDatabase(fixture, u"0"_s);
    ProgramFolder folder(fixture.folder());
    const QString path = folder.databasePath();
    const QString temp = fixture.folder() + u"/Temp.mdb"_s;

    Database reader;
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The current soft limit is kept so it can be put back.
    const rlim_t fileSizeLimit = limit.rlim_cur;
    // Runs through the scope guard on an early return from a failed check, and explicitly before
    // the final integrity check, so each fault is lifted before the file is read alone.
    const auto undoFault = [&] {
        MakeFolderWritable(fixture.folder());
        MakeFileWritable(path);
        limit.rlim_cur = fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        reader.close();
    };
    const auto restore = qScopeGuard(undoFault);
    if (fault == u"read-only") {
        QString error;
        QVERIFY2(MakeFolderReadOnly(fixture.folder(), &error), qPrintable(error));
    } else if (fault == u"full") {
        // Files may grow no further, as on a full disk; SQLite's shared-memory file still fits.
        QVERIFY(QFileInfo(path).size() > 200 * 1024);
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB is below the database's checked 200 KiB, so its copy cannot be written.
        limit.rlim_cur = 64 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    } else if (fault == u"in use") {
        // A second open connection to the same file, held until undoFault closes it.
        QVERIFY(reader.open(path));
    } else if (fault == u"locked") {
        QString error;
        QVERIFY2(MakeFileReadOnly(path, &error), qPrintable(error));
    } else {
        // A non-empty directory at the copy's path, which cannot be removed like an old file.
        QVERIFY(QDir().mkpath(temp + u"/keep"_s));
    }

    const DatabaseMaintenance::PackResult result
        = DatabaseMaintenance::PackDatabase(folder, std::chrono::milliseconds(0));
    QVERIFY(!result.packed);
    QVERIFY2(result.failure.contains(reason), qPrintable(result.failure));
    // The program goes on with its database, every row there.
    QVERIFY(result.databaseOpen);
    QVERIFY(Database::instance().isOpen());
    QCOMPARE(eventCount(), events);
    // Also holds in the old-copy case, where that path is a directory.
    QCOMPARE(QFileInfo(temp).isFile(), false);

    undoFault();
    // The shared instance is closed so the integrity check opens the file on its own.
    Database::instance().close();
    QStringList findings;
    QVERIFY2(fileIsWhole(path, &findings), qPrintable(findings.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestDatabaseMaintenance)
#include "tst_databasemaintenance.moc"
