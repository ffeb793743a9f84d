/*
 * Implements the push command, which opens only the folder's settings, refuses when no chain
 * database is configured, and hands over to pushToChain. pushToChain sits outside the anonymous
 * namespace and takes the calling command's name for its error messages. It runs the push with a
 * progress line and records the pushed mark from whatever was committed. It then saves the changed
 * settings and only after that reports the outcome. A failed push returns ExitPushFailed even when
 * saving also failed; a failed save after a successful push returns ExitFailure.
 */
#include "clicommand.h"
#include "core/chainsettings.h"
#include "core/programfolder.h"

#include "chain/chainpush.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"

namespace {

const QString kName = QStringLiteral("push");

// The command takes no options, so the parser is not read.
int runPush(const QCommandLineParser &, const QString &folder, CliStreams &streams)
{
    ProgramFolder programFolder(folder);
    QString error;
    if (!programFolder.openSettings(&error))
        return cliError(streams, kName, error, ExitFailure);
    // The configuration is checked before any progress line or connection is started.
    if (!ChainSettings::Configured(SettingsFile::instance()))
        return cliError(streams, kName,
            QStringLiteral("No chain database is set (ChainDatabase): set one with showpulse-cli "
                           "init --site-code CODE --chain ADDRESS, or in Location Info."),
            ExitFailure);
    return pushToChain(programFolder, kName, streams);
}

} // namespace

int pushToChain(ProgramFolder &programFolder, const QString &command, CliStreams &streams)
{
    SettingsFile &settings = SettingsFile::instance();
    Progress &progress = Progress::current();
    // The progress line is opened here and closed once PushDatabase returns, whatever its result.
    progress.Display(QStringLiteral("Pushing events to the chain database"));
    Chain::PushResult result;
    QString error;
    // The local database path, the ChainDatabase address and the site details from the settings
    // are all read at this point.
    const bool pushed = Chain::PushDatabase(programFolder.databasePath(),
        settings.GetFileValue(SettingsKeys::ChainDatabase), Chain::PushSite::fromSettings(settings),
        [&progress](qint64 done, qint64 total) {
            // The check guards against dividing by zero; done 25000 of total 100000 shows 25.
            if (total > 0)
                progress.SetProgress(int(done * 100 / total));
        },
        &result, &error);
    // The progress line is closed before any message goes to standard error.
    progress.Close();
    // What was committed counts, also when a later batch failed.
    Chain::RecordPushedMark(result, settings);
    QString saveError;
    // Saving happens before pushed is tested, so a mark recorded from a partly committed push is
    // stored even when the push failed.
    const bool saved = programFolder.saveChangedSettings(&saveError);
    // A push failure takes precedence: any saveError is then not reported.
    if (!pushed)
        return cliError(streams, command,
            QStringLiteral("The push to the chain database failed (it is tried again on the next "
                           "run): %1")
                .arg(error),
            ExitPushFailed);
    // The wording depends on the day count, for example "summaries of 1 day" and "summaries of 3
    // days".
    streams.err << "Pushed " << result.events << " events and the summaries of " << result.days
                << (result.days == 1 ? " day" : " days") << " to the chain database.\n";
    // When only the save failed, the success line is printed first and the command then exits 1
    // with the save's reason.
    if (!saved)
        return cliError(streams, command, saveError, ExitFailure);
    return ExitSuccess;
}

CliCommand pushCommand()
{
    return { kName, QString(),
        QStringLiteral("Pushes the site's new events and statistics to the chain database."),
        QStringLiteral("Sends what the chain database (ChainDatabase, a libpq address such as "
                       "postgresql://SITE@chain.example.com/showpulse) lacks of this site "
                       "(ChainSiteCode): the events after its high-water mark there, in batches "
                       "of 50000 each committed with the mark, then the operators, the user-code "
                       "lists, the daily and show summaries of every changed day and the "
                       "location details. A push cut off anywhere loses nothing and duplicates "
                       "nothing: the next one resumes. sync and spool push by themselves after a "
                       "successful synchronisation. The password comes from ~/.pgpass (or "
                       "PGPASSFILE), never from the settings; a server that is not on this "
                       "machine is reached over TLS only unless the address sets sslmode. A "
                       "progress line is shown when standard error is a terminal. The exit "
                       "status is 7 when the push failed, 1 when the folder cannot be read."),
        {}, runPush };
}
