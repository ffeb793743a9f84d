#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/folderlock.h"
#include "core/programfolder.h"
#include "router/routersession.h"

namespace Schedules {
struct ListRow;
}

class ServerConnection;

/// Exit codes of showpulse-cli: beyond plain failure, what stopped the work with the router.
enum CliExit : int {
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2,
    ExitTimedOut = 3, ///< the router or the driver did not answer in time
    ExitRefused = 4, ///< the router or the driver refused (log-on, access, an error answer)
    ExitConnectionLost = 5, ///< the connection to the router was lost
    ExitStuck = 6, ///< the run's own work succeeded, but reports the program switched off wait
    ExitPushFailed = 7, ///< the push to the chain database failed (sync and spool: after their
                        ///< own work succeeded)
};

/// Where a command writes: standard output and standard error.
struct CliStreams
{
    QTextStream &out;
    QTextStream &err;
};

/// One command of showpulse-cli ("showpulse-cli [--folder DIR] <name> [arguments] [options]").
struct CliCommand
{
    QString name;
    QString arguments; ///< positional arguments for the usage line, e.g. "daily|weekly"
    QString brief; ///< one line for the list of commands
    QString description; ///< what it does, a few sentences for its help; indented lines (examples)
                         ///< are kept as they are
    QList<QCommandLineOption> options;
    /// Runs the command on the program folder \a folder with its parsed options; the result is
    /// the exit code.
    std::function<int(const QCommandLineParser &, const QString &folder, CliStreams &)> run;
    /// Lays out and prints pages: runs in an application with a (possibly offscreen) screen.
    bool printing = false;
};

/// "chain init|add-site|report": head office's commands on the chain database.
CliCommand chainCommand();
CliCommand checkCommand();
CliCommand initCommand();
/// "mail-test ADDRESS": a short message through the stored e-mail settings, with the
/// transaction log, to try the settings from a server.
CliCommand mailTestCommand();
CliCommand maintainCommand();
CliCommand pushCommand();
CliCommand reportCommand();
CliCommand schedulesCommand();
CliCommand settingsCommand();
CliCommand spoolCommand();
CliCommand syncCommand();

/// Reads the command line (program name first) and runs the command it names.
int runCli(const QStringList &arguments, const QList<CliCommand> &commands, CliStreams &streams);

/// The report types as the command line names them: "daily", "weekly", "monthly", "quarterly".
inline const QString ReportTypeList = QStringLiteral("daily, weekly, monthly or quarterly");
/// The report type code a command-line name stands for; 0 for none.
int ReportTypeNamed(const QString &name);

/// The date a --date option gives as YYYY-MM-DD; an invalid date for any other text.
QDate ReadDateOption(const QString &text);

/// Writes a report page to \a outPath, created or replaced, or to standard output (as 8-bit
/// Latin-1, the bytes of a report file) when it is empty. ExitSuccess, or ExitFailure with the
/// reason written as \a command's.
int writeReportPage(
    const QString &html, const QString &outPath, const QString &command, CliStreams &streams);

/// The name of the command the command line (program name first) asks for; empty when it names
/// none.
QString commandName(const QStringList &arguments);

/// Seconds from an option, or nothing when it is not a whole number from 1 to 86400.
std::optional<std::chrono::seconds> secondsOption(
    const QCommandLineParser &parser, const QCommandLineOption &option);

/// What `sync` and `spool` start their work with: the program folder open and a headless session
/// logged on at the router under the command line's own client identity, so that the program on
/// the same folder stays connected.
struct CliRouterWork
{
    explicit CliRouterWork(const QString &folder);

    ProgramFolder programFolder;
    /// Held from before the connection to the end: runs on one folder queue instead of
    /// throwing each other off the router under their one client ID.
    FolderLock lock;
    RouterSession session;
    /// The command's --timeout: for the connection and for the folder lock.
    std::chrono::seconds timeout {};
};

/// Reads \a timeoutOption and \a requestTimeoutOption (1 to 86400 seconds), opens the program
/// folder \a folder, runs \a beforeConnect (if any: false with its reason stops there), takes the
/// folder's lock (waiting up to the time-out while another process holds it) and logs on. On
/// failure writes the reason as \a command's and returns nothing, with the exit code in \a code.
std::unique_ptr<CliRouterWork> openRouterWork(const QCommandLineParser &parser,
    const QCommandLineOption &timeoutOption, const QCommandLineOption &requestTimeoutOption,
    const QString &folder, const QString &command, CliStreams &streams, int *code,
    const std::function<bool(QString *error)> &beforeConnect = {});

/// --mail-timeout, for the commands that send mail: how long each answer of the mail server is
/// waited for.
extern const QCommandLineOption MailTimeoutOption;

/// The mail server waits --mail-timeout asks for, in seconds (the connection at most 15 of them);
/// nothing when it is not a whole number from 1 to 86400.
std::optional<std::pair<int, int>> mailTimeouts(const QCommandLineParser &parser);

/// Pushes the site's new data from \a programFolder (its settings loaded) to the chain database
/// with a progress line, keeps the pushed mark in the settings and saves them. ExitSuccess, or
/// ExitPushFailed with the reason written as \a command's.
int pushToChain(ProgramFolder &programFolder, const QString &command, CliStreams &streams);

/// The exit code that names why a headless connect and log-on failed.
int exitForSessionFailure(RouterSession::Failure failure);

/// The exit code that names why the last request of \a router failed.
int exitForRequest(const ServerConnection &router);

/// A text table: the header, then the rows, each column as wide as its widest text; line breaks
/// in a cell become " / ", so that every row is one line. The rows' keys lead as an "ID" column
/// (the number they start with), shown on the first row of each.
QString textTable(const QStringList &columns, const QList<Schedules::ListRow> &rows);

/// The number an ID option holds; nothing when it is not a positive whole number.
std::optional<qint64> idOption(const QCommandLineParser &parser, const QCommandLineOption &option);

/// --yes, which a deleting option needs: nothing is asked in a terminal.
extern const QCommandLineOption YesOption;

/// Finds the one option of \a actions that the command line sets into \a action (nullptr for
/// none; one already in \a action counts as set first). False, with the usage error written as
/// \a command's, when two are set, or when --yes is given without \a deleting.
bool singleAction(const QCommandLineParser &parser,
    const QList<const QCommandLineOption *> &actions, const QCommandLineOption *deleting,
    const QCommandLineOption **action, const QString &command, CliStreams &streams);

/// Takes the folder's lock for a change of the database, waiting up to \a wait; on failure
/// writes the reason as \a command's and returns false.
bool lockForChange(
    FolderLock &lock, std::chrono::seconds wait, const QString &command, CliStreams &streams);

/// Writes "showpulse-cli <command>: <text>" to standard error and returns \a code.
int cliError(CliStreams &streams, const QString &command, const QString &text, int code);
