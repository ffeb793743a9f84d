#include "core/databasemaintenance.h"

#include "core/clock.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/statusline.h"
#include "core/valuetext.h"
#include "events/dailystats.h"
#include "events/eventlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace DatabaseMaintenance {

namespace {

// The main timer tries the lock once; a busy folder is tried again on a later tick.
constexpr std::chrono::milliseconds kTimerLockWait { 0 };
// A copy that another writer overtook is made again this often before the compaction gives up
// for the day.
constexpr int kCompactionAttempts = 3;

// Forces what was written to \a path (a file or a folder) to the disk.
bool syncToDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes room for the copy of \a target: an old one goes, and a file must be creatable there. A
// read-only database or folder refuses before the program's database is closed.
bool prepareTemp(const QString &target, const QString &temp, QString *error)
{
    if (!QFileInfo(target).isWritable()) {
        *error = QStringLiteral("The database %1 is read-only or missing; it was not compacted.")
                     .arg(target);
        return false;
    }
    if (QFileInfo::exists(temp) && !QFile::remove(temp)) {
        *error = QStringLiteral("The old compaction copy %1 cannot be deleted.").arg(temp);
        return false;
    }
    QFile probe(temp);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("The compaction copy %1 cannot be written: %2.")
                     .arg(temp, probe.errorString());
        return false;
    }
    probe.close();
    probe.remove();
    return true;
}

// Compacts \a target into \a temp and puts the copy in its place by one rename, so that either
// the old or the new file is there whole, whatever happens meanwhile.
bool compactAndReplace(const QString &target, const QString &temp, QString *error, bool *overtaken)
{
    QString cause;
    if (!Database::compact(target, temp, &cause, overtaken)) {
        *error = QStringLiteral("The database %1 could not be compacted: %2.").arg(target, cause);
        return false;
    }
    const auto discard = [&](const QString &why) {
        QFile::remove(temp);
        *error = why;
        return false;
    };
    // A log still beside the file belongs to the old one and would be read into the new one.
    if (QFileInfo::exists(target + QStringLiteral("-wal")))
        return discard(QStringLiteral("The database %1 is in use by another program; it was not "
                                      "compacted.")
                           .arg(target));
    QFile::setPermissions(temp, QFile::permissions(target));
    if (!syncToDisk(temp))
        return discard(
            QStringLiteral("The compacted copy %1 could not be written to the disk.").arg(temp));
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData())
        != 0)
        return discard(QStringLiteral("The compacted copy cannot replace %1: %2.")
                           .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    syncToDisk(QFileInfo(target).absolutePath());
    return true;
}

} // namespace

QDateTime NextPackTime(const QDateTime &packTime, const QDateTime &now)
{
    return DateText::wallClock(now.date().addDays(1), packTime.time());
}

QString CompactionCopyPath(const QString &programFolder, const QString &databasePath)
{
    const QFileInfo database(databasePath);
    if (database.absolutePath() == QFileInfo(programFolder).absoluteFilePath())
        return QDir(programFolder).filePath(TempFileName);
    return database.dir().filePath(
        database.completeBaseName() + QStringLiteral(".Temp.") + database.suffix());
}

std::optional<int> RetentionDays(const QString &deleteDays)
{
    const QString text = ValueText::trimBlanks(deleteDays).toString();
    if (text.isEmpty())
        return 0;
    bool whole = false;
    const int days = text.toInt(&whole);
    if (!whole)
        return std::nullopt;
    return days;
}

QString DeleteDaysText(const QString &deleteDays)
{
    return QString::number(ValueText::numericValue(deleteDays), 'g', 15);
}

QString SetDatabaseFileName(const QString &fileName, SettingsFile &settings)
{
    const QString kept = fileName.trimmed();
    if (!SettingsFile::CanHold(kept))
        return SettingsFile::CannotHoldText(QStringLiteral("database filename"));
    settings.SetFileValue(SettingsKeys::DatabaseFileName, kept);
    return {};
}

QString SetDeleteDays(const QString &days, SettingsFile &settings)
{
    // A slip such as "3O" must not read as 3 days and delete a month of events.
    bool whole = false;
    ValueText::trimBlanks(days).toString().toInt(&whole);
    if (!whole)
        return QStringLiteral("The days must be a whole number (0 keeps every event)");
    settings.SetFileValue(SettingsKeys::DeleteDays, DeleteDaysText(days));
    return {};
}

void SetPackTime(const QTime &time, SettingsFile &settings)
{
    settings.SetFileValue(SettingsKeys::DatabasePackTime,
        DateText::toText(DateText::wallClock(Clock::currentDate().addDays(1), time)));
}

bool PurgeEventLog(Database &database, int days, qint64 *deleted, QString *error,
    std::optional<qint64> keepAbove)
{
    *deleted = 0;
    if (days <= 0)
        return true;
    const auto fail = [&](const QString &reason) {
        *error = reason.isEmpty() ? database.lastError() : reason;
        return false;
    };
    const QDateTime newestEvent = EventLog::NewestEventTime(database);
    if (!newestEvent.isValid())
        return true; // no events, or none with a time that can be read: nothing to judge by
    // The wall clock alone does not decide: a year ahead, it would delete what was copied last.
    const QDate base = std::min(Clock::currentDate(), newestEvent.date());
    QDateTime cutoff = DateText::wallClock(base.addDays(-qint64(days)));
    // Days the statistics have still to count keep their events.
    const QDateTime counted = DailyStats::FirstEventToCount(database);
    if (!counted.isValid())
        return fail(database.lastError().isEmpty()
                ? QStringLiteral("the day the show statistics have counted up to cannot be read "
                                 "from DailySummary")
                : QString());
    cutoff = std::min(cutoff, counted);
    // Events not yet in the chain database stay until a push has taken them.
    if (!database.executeStatement(QStringLiteral("DELETE FROM eventlog WHERE eventtime < ? "
                                                  "AND evid < (SELECT max(evid) FROM eventlog) "
                                                  "AND evid <= ?"),
            { cutoff, keepAbove.value_or(std::numeric_limits<qint64>::max()) }))
        return fail({});
    const auto changes = database.openQuery(QStringLiteral("SELECT changes() AS Qty"));
    if (changes && !changes->eof())
        *deleted = changes->value(QStringLiteral("Qty")).toLongLong();
    return true;
}

std::optional<qint64> PushedMark(const SettingsFile &settings)
{
    if (settings.GetFileValue(SettingsKeys::ChainDatabase).trimmed().isEmpty())
        return std::nullopt;
    // A mark of another driver's numbering says nothing of the events held now.
    if (settings.GetFileValue(SettingsKeys::ChainPushedDriver)
        != settings.GetFileValue(SettingsKeys::TarvikDriverID))
        return 0;
    bool ok = false;
    const qint64 mark = settings.GetFileValue(SettingsKeys::ChainPushedEvid).toLongLong(&ok);
    return ok && mark > 0 ? mark : 0;
}

PackResult PackDatabase(ProgramFolder &folder, std::chrono::milliseconds lockWait)
{
    PackResult result;
    Database &database = Database::instance();
    QStringList failures;

    FolderLock lock(folder.path());
    QString error;
    if (!lock.acquire(lockWait, &error)) {
        result.busy = true;
        result.databaseOpen = database.isOpen();
        result.failure = error;
        return result;
    }

    const QString deleteDays = SettingsFile::instance().GetFileValue(SettingsKeys::DeleteDays);
    const std::optional<int> days = RetentionDays(deleteDays);
    if (!days) {
        result.purged = -1;
        failures.append(QStringLiteral("No events were deleted: DeleteDays \"%1\" in the "
                                       "settings is no whole number of days.")
                            .arg(deleteDays));
    } else if (!PurgeEventLog(database, *days, &result.purged, &error,
                   PushedMark(SettingsFile::instance()))) {
        result.purged = -1;
        failures.append(QStringLiteral("The old events could not be deleted: %1.").arg(error));
    }

    const QString previous = database.fileName();
    const QString target = folder.databasePath();
    const QString temp = CompactionCopyPath(folder.path(), target);
    for (int attempt = 1; attempt <= kCompactionAttempts && !result.packed; ++attempt) {
        if (!prepareTemp(target, temp, &error))
            break;
        database.close();
        bool overtaken = false;
        result.packed = compactAndReplace(target, temp, &error, &overtaken);
        // Only a copy overtaken by another writer is worth making again.
        if (!overtaken)
            break;
    }
    if (!result.packed)
        failures.append(error);

    result.databaseOpen = database.isOpen();
    if (!result.databaseOpen) {
        // The file the settings name; the one that was open when that cannot be opened.
        result.databaseOpen = folder.openDatabase(&error)
            || (!previous.isEmpty()
                && database.open(previous, Database::Access::ReadWrite, ProgramTableNames()));
        if (!result.databaseOpen)
            failures.append(error);
    }
    result.failure = failures.join(u' ');
    return result;
}

bool CheckPackTime(ProgramFolder &folder, PackResult *result)
{
    SettingsFile &settings = SettingsFile::instance();
    const QDateTime packTime = ParseDateTime(settings.GetFileValue(SettingsKeys::DatabasePackTime));
    const QDateTime now = Clock::currentDateTime();
    if (now <= packTime)
        return false;

    StatusLine &status = StatusLine::current();
    status.SetStatus(QStringLiteral("Packing Database"));
    *result = PackDatabase(folder, kTimerLockWait);
    if (!result->busy) {
        settings.SetFileValue(
            SettingsKeys::DatabasePackTime, DateText::toText(NextPackTime(packTime, now)));
        QString error;
        folder.saveSettings(&error);
    }
    status.RestoreStatus();
    return true;
}

} // namespace DatabaseMaintenance
