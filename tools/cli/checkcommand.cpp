/*
 * Implements the check command. runCheck opens the program folder with read-only database access
 * and then runs the integrity check of the Database singleton. A pass prints one line to standard
 * output; a failure sends every finding to standard error with ExitFailure.
 */
#include "clicommand.h"
#include "core/programfolder.h"

#include "core/database.h"

namespace {

const QString kName = QStringLiteral("check");

int runCheck(const QCommandLineParser &, const QString &folder, CliStreams &streams)
{
    ProgramFolder programFolder(folder);
    QString error;
    // A folder that cannot be opened stops the command before the database is touched, and
    // ProgramFolder's own error text is shown.
    if (!programFolder.open(&error, Database::Access::ReadOnly))
        return cliError(streams, kName, error, ExitFailure);

    Database &database = Database::instance();
    QStringList findings;
    // findings receives the faults one per entry; they are joined with line breaks under the
    // failure message.
    if (!database.checkIntegrity(&findings))
        return cliError(streams, kName,
            QStringLiteral("The database %1 failed the integrity check:\n%2")
                .arg(database.fileName(), findings.join(u'\n')),
            ExitFailure);
    streams.out << "The database " << database.fileName() << " passed the integrity check.\n";
    return ExitSuccess;
}

} // namespace

CliCommand checkCommand()
{
    return { kName, QString(), QStringLiteral("Checks the local database for damage."),
        QStringLiteral("Runs SQLite's integrity check on the database the settings name, reading "
                       "only. Prints that it passed, or fails with every fault the check "
                       "found (a damaged page, a row missing from an index) on standard error. "
                       "Copy a damaged database away before the program or sync writes to it "
                       "again."),
        {}, runCheck };
}
