/*
 * Implements the headless sync command. It opens a router session through openRouterWork, counting
 * the local events first, then synchronises the event log under the program folder's lock. After
 * that it closes the connection, saves changed settings and reports how many events arrived. The
 * exit status comes from the first failure in that order: the synchronisation's request status,
 * then the settings save, then the final count. When a chain database is configured, a fully
 * successful run ends with a push, and the push's result becomes the exit status.
 */
#include "clicommand.h"
#include "core/chainsettings.h"
#include "core/programfolder.h"

#include "chain/chainpush.h"
#include "core/database.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "events/eventlog.h"
#include "router/routersession.h"

#include <chrono>

namespace {

const QString kName = QStringLiteral("sync");
constexpr int kDefaultTimeoutSeconds = 60;
// The driver may take its time over a large batch; the program's waiting window lets the user
// wait as long as they like, so the headless default is generous.
constexpr int kDefaultRequestTimeoutSeconds = 120;

// The default is given as the option's value text, so the parser always yields a number, and the
// help text shows the same figure.
const QCommandLineOption kTimeout(QStringLiteral("timeout"),
    QStringLiteral("How long to wait for the connection to the router, in seconds (default %1).")
        .arg(kDefaultTimeoutSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultTimeoutSeconds));
const QCommandLineOption kRequestTimeout(QStringLiteral("request-timeout"),
    QStringLiteral("How long to wait for each answer of the router or the driver, in seconds "
                   "(default %1).")
        .arg(kDefaultRequestTimeoutSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultRequestTimeoutSeconds));

// The number of events in the local database; false, with SQLite's reason in \a error, when it
// cannot be counted (a failed count is no empty table).
bool localEventCount(qint64 *count, QString *error)
{
    Database &database = Database::instance();
    // count(*) yields one row even for an empty table, so a null query or no row at all means the
    // read failed, not that there are zero events.
    const auto rows = database.openQuery(QStringLiteral("select count(*) as Qty from EventLog"));
    if (!rows || rows->eof()) {
        *error = QStringLiteral("The database %1 cannot be read: %2.")
                     .arg(database.fileName(), database.lastError());
        return false;
    }
    *count = rows->value(QStringLiteral("Qty")).toLongLong();
    return true;
}

int runSync(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    int code = ExitSuccess;
    qint64 before = 0;
    // The lambda fills before, the baseline for the new-event count printed below. When no work
    // comes back, code already holds the exit status and the command stops.
    const auto work = openRouterWork(parser, kTimeout, kRequestTimeout, folder, kName, streams,
        &code, [&before](QString *error) { return localEventCount(&before, error); });
    if (!work)
        return code;
    ProgramFolder &programFolder = work->programFolder;
    ServerConnection &router = work->session.Router();

    QString error;
    // The program on this folder may be writing: wait for it as long as for the router.
    if (!EventLog::SyncEventLogLocked(router, programFolder.path(), work->timeout)) {
        error = QStringLiteral("Could not syncronize event log.\n") + EventLog::GetLastFailure();
        // exitForRequest picks the status from the router's last request; the error text is held
        // back until the connection is closed and settings are saved.
        code = exitForRequest(router);
    }
    // Closed on success and on failure alike, before anything else is reported.
    router.CloseConnection();

    QString saveError;
    // Settings are saved even after a failed sync. A sync failure still takes precedence over a
    // save failure in the exit status.
    const bool saved = programFolder.saveChangedSettings(&saveError);
    if (code != ExitSuccess)
        return cliError(streams, kName, error, code);
    if (!saved)
        return cliError(streams, kName, saveError, ExitFailure);
    qint64 after = 0;
    // A failed recount is an error even though the synchronisation itself succeeded.
    if (!localEventCount(&after, &error))
        return cliError(streams, kName, error, ExitFailure);
    // With 1200 events counted before and 1250 now, this prints 50 new events, 1250 in the local
    // database.
    streams.out << "Event log synchronized: " << (after - before) << " new events, " << after
                << " in the local database.\n";
    // The push runs only after every earlier step succeeded, and its return value is the command's
    // exit status.
    if (ChainSettings::Configured(SettingsFile::instance()))
        return pushToChain(programFolder, kName, streams);
    return ExitSuccess;
}

} // namespace

CliCommand syncCommand()
{
    return { kName, QString(),
        QStringLiteral("Copies the driver's new events and its operators into the local "
                       "database."),
        QStringLiteral("Connects to the router named in the settings (RouterIP) as the program "
                       "does, logs on with the stored user name and password, copies the "
                       "operators and the new events of the stored driver (TarvikDriverID) into "
                       "the local database and updates the show statistics. A progress line is "
                       "shown when standard error is a terminal. It registers at the router "
                       "under its own client ID, so the program on the same folder stays "
                       "connected, and waits while the program writes to the database. On "
                       "failure the reason (the connection's text, the log-on's or the "
                       "synchronisation's) goes to standard error; the exit status is 3 when "
                       "the router or the driver did not answer in time, 4 when they refused, 5 "
                       "when the connection was lost, 1 for anything else. When a chain database is "
                       "set, the new data is pushed there afterwards, as the push command does; "
                       "a failed push leaves the synchronisation done and exits with 7."),
        { kTimeout, kRequestTimeout }, runSync };
}
