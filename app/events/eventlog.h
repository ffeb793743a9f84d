#pragma once

#include "core/database.h"
#include "core/settingsfile.h"

#include <QDateTime>
#include <QString>

#include <chrono>

class ServerConnection;
class TCPIPRecordSet;

/// \brief Copies the Tarvik driver's operators and event log into the local database, and keeps
/// the outcome of the last run for the main window.
///
/// Events come in batches of 100 after the highest local `EVID`. Whole batches are stored, up to
/// 5000 events in one transaction, so an interrupted run never leaves part of a batch behind and
/// the next run goes on after the last stored event; the driver is asked for the next batch while
/// one is stored. Runs report through Progress::current() and StatusLine::current().
namespace EventLog {

/// Events asked of the driver at a time.
inline constexpr int BatchSize = 100;
/// A first run starts with the events of this many days before now.
inline constexpr int FirstRunDays = 30;

/// Why nothing can be asked of the driver when none was chosen.
inline const QString NoDriverSelected = QStringLiteral("Tarvik Driver has not been selected.");

/// Why an answer of the driver about \a what ("operators", "events") lacks fields of \a expected,
/// such as "The Tarvik driver's operators came without the field name."; empty when it has them
/// all or has no rows, as an empty answer may come without its fields.
QString MissingFields(const TCPIPRecordSet &rows, const QString &what, const QStringList &expected);

/// Adds or updates the local `Operators` rows from the driver's operator list, all in one
/// transaction; operators are never deleted. False when the driver's list cannot be read or the
/// rows cannot be stored (nothing is changed then); \a reason, when given, is set to why when the
/// list lacks fields that are copied.
bool SyncOperators(ServerConnection &router, const QString &driverID,
    Database &database = Database::instance(), QString *reason = nullptr);

/// One complete synchronisation: the operators, then every new driver event, then the show
/// statistics. True when it reached the end of the driver's event log; otherwise
/// GetLastFailure() says why.
bool SyncEventLog(ServerConnection &router, Database &database = Database::instance(),
    const SettingsFile &settings = SettingsFile::instance());

/// SyncEventLog() under the lock of \a programFolder (FolderLock), waiting up to \a lockWait while
/// another process writes there.
bool SyncEventLogLocked(
    ServerConnection &router, const QString &programFolder, std::chrono::milliseconds lockWait);

/// Deletes the copied events and the statistics made of them, all three tables or none, as
/// before another driver is chosen; the progress window tells which table is being emptied and
/// stays open on success. False, with nothing deleted and the window closed, on failure.
bool DeleteDriverData(Database &database = Database::instance());

/// The time of the newest event copied from the site; invalid when there is none. The router
/// tells no time: this is the site's own witness of what the clock should read.
QDateTime NewestEventTime(Database &database = Database::instance());

/// Why the last run failed; empty after a run that reached the end.
QString GetLastFailure();

/// When the last complete run ended; invalid before the first one.
QDateTime GetLastSyncTime();
/// How many new events the last complete run copied.
qint64 GetLastNewEvents();

} // namespace EventLog
