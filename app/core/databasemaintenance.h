#pragma once

#include "core/database.h"

#include <QDateTime>
#include <QString>
#include <QTime>

#include <chrono>
#include <optional>

class ProgramFolder;
class SettingsFile;

/// \brief The daily maintenance of the local database: the event log trimmed to the retention
/// period and the file compacted. The program runs it from the main timer, showpulse-cli from
/// cron; both hold the program folder's lock for it.
namespace DatabaseMaintenance {

/// The compaction copy's name in the program folder.
inline const QString TempFileName = QStringLiteral("Temp.mdb");

/// Where the compaction copy of the database at \a databasePath is made: Temp.mdb when the
/// database lies in \a programFolder, else beside the database under a name taken from its own
/// ("Site.mdb" gives "Site.Temp.mdb"), so that the rename never crosses file systems.
QString CompactionCopyPath(const QString &programFolder, const QString &databasePath);

/// The maintenance time after a run at \a now that was due at \a packTime: tomorrow (the day
/// after \a now) at \a packTime's time of day, however many days were missed.
QDateTime NextPackTime(const QDateTime &packTime, const QDateTime &now);

/// The retention in days that a DeleteDays text asks for; 0 or less (and no text at all) keeps
/// every event. Nothing for text that is not a whole number: a slip such as "3O" must not read
/// as 3 days.
std::optional<int> RetentionDays(const QString &deleteDays);

/// DeleteDays text as the database settings window shows and stores it: its number, no blanks.
QString DeleteDaysText(const QString &deleteDays);

/// The database settings window's rules, each storing one value into \a settings as the window
/// does on Accept. They return why the value was refused, storing nothing; empty when stored.
/// The database file's name, kept without the blanks around it.
QString SetDatabaseFileName(const QString &fileName, SettingsFile &settings);
/// Days of events to keep: a whole number; 0 keeps every event.
QString SetDeleteDays(const QString &days, SettingsFile &settings);
/// The daily maintenance time of day: DatabasePackTime becomes tomorrow at \a time.
void SetPackTime(const QTime &time, SettingsFile &settings);

/// Deletes the events more than \a days days older than today's midnight, or than the newest
/// event's day when that is earlier: a clock that runs ahead never deletes events the driver
/// may no longer hold. Events the next show statistics still count and the newest event (the
/// synchronisation goes on after its number) are always kept. \a deleted gets the number of rows
/// removed. Events above \a keepAbove (an event number), when given, are kept too: those not yet
/// pushed to the chain database. False, with the reason in \a error, when the purge failed;
/// nothing is deleted then.
bool PurgeEventLog(Database &database, int days, qint64 *deleted, QString *error,
    std::optional<qint64> keepAbove = std::nullopt);

/// While \a settings name a chain database: the event number up to which the site's events are
/// in it, as the last push recorded (0 when none of the current driver's are); nothing without
/// a chain database.
std::optional<qint64> PushedMark(const SettingsFile &settings);

/// What PackDatabase did.
struct PackResult
{
    /// The compacted copy replaced the database file.
    bool packed = false;
    /// The program's database is open again afterwards (also when nothing was packed).
    bool databaseOpen = false;
    /// The folder lock was held by someone else: nothing was done; try again later.
    bool busy = false;
    /// Events removed by the purge; -1 when it failed.
    qint64 purged = 0;
    /// Why the purge, the compaction or the reopening failed; empty when all went well.
    QString failure;
};

/// Takes the folder lock (waiting up to \a lockWait), purges the event log by the settings'
/// DeleteDays, and compacts the database file the settings name through Temp.mdb in the folder,
/// which then takes its place in one rename. Whatever fails, the database file is left whole and
/// the program's database is opened again.
PackResult PackDatabase(ProgramFolder &folder, std::chrono::milliseconds lockWait);

/// The main timer's daily check: when DatabasePackTime has passed, runs PackDatabase with the
/// status line saying so and stores the next time (unless the folder was busy, which is tried
/// again on a later tick). True when it ran, with the outcome in \a result.
bool CheckPackTime(ProgramFolder &folder, PackResult *result);

} // namespace DatabaseMaintenance
