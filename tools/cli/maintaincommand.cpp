/*
 * Implements the maintain command, which deletes old events and compacts the database at once. It
 * validates --timeout and opens the program folder with that time as its lock wait. It then hands
 * the same time to DatabaseMaintenance::PackDatabase and closes the database before reporting
 * anything. All messages go to standard error. The exit status is 1 when packing failed, when the
 * database is not open afterwards, or when the purge count is negative, and 0 otherwise.
 */
#include "clicommand.h"
#include "core/programfolder.h"

#include "core/database.h"
#include "core/databasemaintenance.h"

#include <chrono>

namespace {

const QString kName = QStringLiteral("maintain");
// One constant feeds both the help text and the option's default value, so the two cannot
// disagree.
constexpr int kDefaultTimeoutSeconds = 60;

const QCommandLineOption kTimeout(QStringLiteral("timeout"),
    QStringLiteral("How long to wait while the program writes to the database, in seconds "
                   "(default %1).")
        .arg(kDefaultTimeoutSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultTimeoutSeconds));

int runMaintain(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    bool ok = false;
    // Text that is not a whole number leaves ok false; 0 is accepted here, unlike the range of the
    // mail timeout.
    const int timeout = parser.value(kTimeout).toInt(&ok);
    if (!ok || timeout < 0 || timeout > 86400)
        return cliError(
            streams, kName, QStringLiteral("--timeout takes 0 to 86400 seconds."), ExitUsage);

    ProgramFolder programFolder(folder);
    // The same number of seconds serves as the folder's lock wait here and as PackDatabase's wait
    // below.
    programFolder.setLockWait(std::chrono::seconds(timeout));
    QString error;
    if (!programFolder.open(&error))
        return cliError(streams, kName, error, ExitFailure);

    const DatabaseMaintenance::PackResult result
        = DatabaseMaintenance::PackDatabase(programFolder, std::chrono::seconds(timeout));
    // The database is closed before any result is reported, whatever PackDatabase returned.
    Database::instance().close();
    // A failure text is printed even when packing went on to succeed, so a failed purge still
    // shows its reason.
    if (!result.failure.isEmpty())
        streams.err << "showpulse-cli " << kName << ": " << result.failure << '\n';
    if (result.purged > 0)
        streams.err << "Deleted " << result.purged << " old events.\n";
    // Either flag being false means no compaction message, and the command exits 1.
    if (!result.packed || !result.databaseOpen)
        return ExitFailure;
    streams.err << "The database " << programFolder.databasePath() << " was compacted.\n";
    // A negative purged count marks a failed purge, so packed and open with purged -1 prints the
    // compaction line yet exits 1.
    return result.purged < 0 ? ExitFailure : ExitSuccess;
}

} // namespace

CliCommand maintainCommand()
{
    return { kName, QString(),
        QStringLiteral("Deletes old events and compacts the local database."),
        QStringLiteral("Does the program's daily database maintenance at once, for sites that "
                       "run it from cron: deletes the events older than the settings' DeleteDays "
                       "(none when it is 0 or less, and none, with a message, when it is no "
                       "whole number; counted back from the newest event's day when the clock "
                       "runs ahead of it; the newest event and the days the show statistics "
                       "have still to count are always kept), then compacts the database into "
                       "Temp.mdb in the program folder (or beside a database kept elsewhere, as "
                       "NAME.Temp.mdb), which replaces the database in one rename. A copy that "
                       "another program wrote to meanwhile is made again. It waits while the "
                       "program writes to the "
                       "database. Whatever fails, the database is left whole; the reason goes "
                       "to standard error and the exit status is 1. The next maintenance time "
                       "of the program (DatabasePackTime) is left as it is."),
        { kTimeout }, runMaintain };
}
