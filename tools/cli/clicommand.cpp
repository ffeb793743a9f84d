/*
 * Provides the shared command-line machinery. runCli parses the global options, picks a CliCommand
 * by name, parses the rest again with that command's options and runs it on the chosen folder.
 * Help text is built from the command records by usageLine, descriptionHelp, optionHelp and
 * wrapped, laid out to kHelpWidth columns. The other functions are helpers the commands call:
 * option readers that turn bad values into std::nullopt, exit-code mapping for router failures,
 * openRouterWork for commands that log on at the router, a text-table formatter and
 * writeReportPage. Errors go through cliError, which returns the exit code so callers can return
 * it directly.
 */
#include "clicommand.h"

#include "core/programfolder.h"
#include "delivery/schedules.h"
#include "reports/htmlreports.h"
#include "router/serverconnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace {

// kProgram begins every error line and the version line. It also takes the place of the program
// name when the argument list is empty.
const QString kProgram = QStringLiteral("showpulse-cli");
// wrapped starts a new line before a word that would end past this column.
constexpr qsizetype kHelpWidth = 100;
// Option descriptions start at this column. A longer name part pushes its description to the next
// line, indented to this column.
constexpr qsizetype kOptionColumn = 28;

// kFolder is accepted before the command by the global parser and after it by the command's
// parser; runCli prefers the value given after the command.
const QCommandLineOption kFolder(QStringLiteral("folder"),
    QStringLiteral("The program folder: the folder holding Showpulse.dat (default: "
                   "~/.local/share/Showpulse when showpulse-cli is installed in the system's bin "
                   "folder, otherwise the folder of this executable)."),
    QStringLiteral("dir"));
const QCommandLineOption kHelp(
    { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Shows this help."));
const QCommandLineOption kVersion(QStringLiteral("version"), QStringLiteral("Shows the version."));

// \a text wrapped to the help width, every line after the first indented by \a indent.
QString wrapped(const QString &text, qsizetype indent, qsizetype firstColumn)
{
    QString result;
    // column is where the text starts on the current line, so the first line can continue after a
    // label already printed. optionHelp and overallHelp pass a firstColumn equal to the indent.
    qsizetype column = firstColumn;
    // Splitting with SkipEmptyParts collapses runs of blanks. Line breaks are not handled here;
    // descriptionHelp splits on them first.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // A line breaks only when something already stands on it past the indent, so an overlong
        // word gets a line to itself unsplit. Example: at column 95, a 5-letter word needs 95 + 1
        // + 5 = 101 > 100 columns, so it starts a new line at the indent.
        if (column > indent && column + 1 + word.size() > kHelpWidth) {
            result += u'\n' + QString(indent, u' ');
            column = indent;
        } else if (column > indent) {
            result += u' ';
            ++column;
        }
        result += word;
        column += word.size();
    }
    return result;
}

// Each option becomes "  -h, --help" plus " <value>" when it takes a value, then its description
// wrapped from kOptionColumn.
QString optionHelp(const QList<QCommandLineOption> &options)
{
    QString text;
    for (const QCommandLineOption &option : options) {
        QStringList names;
        for (const QString &name : option.names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString left = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += QStringLiteral(" <") + option.valueName() + u'>';
        left += u' ';
        // Example: "  --mail-server <host[:port]> " is 30 characters, which is not under 28. Its
        // description therefore starts on the next line after 28 blanks, while "  --folder <dir> "
        // (17) is padded to 28.
        if (left.size() < kOptionColumn)
            left = left.leftJustified(kOptionColumn);
        else
            left += u'\n' + QString(kOptionColumn, u' ');
        text += left + wrapped(option.description(), kOptionColumn, kOptionColumn) + u'\n';
    }
    return text;
}

// Example: the check command has no arguments and no options, so its line is "Usage: showpulse-cli
// [--folder DIR] check".
QString usageLine(const CliCommand &command)
{
    QString line = QStringLiteral("Usage: %1 [--folder DIR] %2").arg(kProgram, command.name);
    if (!command.arguments.isEmpty())
        line += u' ' + command.arguments;
    if (!command.options.isEmpty())
        line += QStringLiteral(" [options]");
    return line;
}

// The description's lines wrapped; indented ones, such as examples, stay as they are.
QString descriptionHelp(const QString &description)
{
    // Only lines that do not start with a blank are rewrapped; indented lines such as examples
    // keep their spacing, which wrapped would collapse.
    QStringList lines = description.split(u'\n');
    for (QString &line : lines) {
        if (!line.startsWith(u' '))
            line = wrapped(line, 0, 0);
    }
    return lines.join(u'\n');
}

QString commandHelp(const CliCommand &command)
{
    // A command's help is its usage line, its description and, when it has options, an Options
    // section.
    QString text = usageLine(command) + u'\n' + descriptionHelp(command.description) + u'\n';
    if (!command.options.isEmpty())
        text += QStringLiteral("\nOptions:\n") + optionHelp(command.options);
    return text;
}

// The overall help has the global options, a command list with briefs, the exit codes and then
// each command's full help.
QString overallHelp(const QList<CliCommand> &commands)
{
    QString text
        = QStringLiteral("Usage: %1 [--folder DIR] <command> [arguments] [options]\n").arg(kProgram)
        + wrapped(QStringLiteral("The headless companion of Showpulse for servers and scheduled "
                                 "jobs. It works on a program folder: the settings file "
                                 "Showpulse.dat and the database it names, exactly as the "
                                 "program keeps them; it never sets up a folder unasked."),
            0, 0)
        + QStringLiteral("\n\nGlobal options (also accepted after the command):\n")
        + optionHelp({ kFolder, kHelp, kVersion }) + QStringLiteral("\nCommands:\n");
    for (const CliCommand &command : commands) {
        const QString left = QStringLiteral("  ") + command.name;
        // "  " plus the name is padded to 12 columns so the briefs line up. Example: "  check" (7
        // characters) gets 5 blanks.
        text += left.leftJustified(12) + wrapped(command.brief, 12, 12) + u'\n';
    }
    text += u'\n'
        + wrapped(QStringLiteral("Exit codes: 0 success; 1 failure, with the reason on standard "
                                 "error; 2 usage error; 3 the router or the driver did not answer "
                                 "in time; 4 they refused (log-on, access, an error answer); 5 "
                                 "the connection to the router was lost; 6 (spool) the run's own "
                                 "work succeeded, but reports the program switched off wait for "
                                 "someone to act; 7 (push, and sync or spool with a chain "
                                 "database) the push to the chain database failed. A failure of "
                                 "the run itself wins over 6, and 6 over 7."),
            0, 0)
        + u'\n';
    // Every command's full help follows the summary, so --help alone prints all of it.
    for (const CliCommand &command : commands)
        text += u'\n' + commandHelp(command);
    return text;
}

} // namespace

// This is an exact, case-sensitive match over the four names. "Daily" or any unknown text gives 0.
int ReportTypeNamed(const QString &name)
{
    static const QList<QPair<QString, int>> types {
        { QStringLiteral("daily"), HTMLReports::DailyReportType },
        { QStringLiteral("weekly"), HTMLReports::WeeklyReportType },
        { QStringLiteral("monthly"), HTMLReports::MonthlyReportType },
        { QStringLiteral("quarterly"), HTMLReports::QuarterlyReportType },
    };
    for (const auto &[typeName, type] : types) {
        if (typeName == name)
            return type;
    }
    return 0;
}

// This parses only as far as the command, with the same modes as runCli, so the name is known
// before any command runs. A parse error or --help gives an empty name. --version is not among
// these options, so a line that uses it fails to parse here.
QString commandName(const QStringList &arguments)
{
    QCommandLineParser global;
    // ParseAsLongOptions lets "-folder" stand for "--folder". With ParseAsPositionalArguments,
    // everything after the first positional argument, options included, stays positional for the
    // command's own parser.
    global.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    global.addOptions({ kFolder, kHelp });
    if (!global.parse(arguments) || global.isSet(kHelp))
        return {};
    return global.positionalArguments().value(0);
}

std::optional<std::chrono::seconds> secondsOption(
    const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool ok = false;
    // toInt fails on empty text, fractions and trailing characters. An option that is not given
    // and has no default therefore gives nothing, as do "0" and "90000".
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < 1 || value > 86400)
        return std::nullopt;
    return std::chrono::seconds(value);
}

// Members are built in declaration order, so programFolder exists before lock and session take its
// path; the session uses the fixed client identity "showpulse-cli".
CliRouterWork::CliRouterWork(const QString &folder)
    : programFolder(folder)
    , lock(programFolder.path())
    , session(programFolder.path(), QStringLiteral("showpulse-cli"))
{
}

std::unique_ptr<CliRouterWork> openRouterWork(const QCommandLineParser &parser,
    const QCommandLineOption &timeoutOption, const QCommandLineOption &requestTimeoutOption,
    const QString &folder, const QString &command, CliStreams &streams, int *code,
    const std::function<bool(QString *error)> &beforeConnect)
{
    // fail writes the message, stores the exit code through code and yields nullptr, so each step
    // can simply return it.
    const auto fail = [&](const QString &text, int exitCode) {
        *code = cliError(streams, command, text, exitCode);
        return nullptr;
    };
    // Both time-outs are checked before the folder or its lock is touched, so a usage error leaves
    // the folder alone.
    const auto timeout = secondsOption(parser, timeoutOption);
    if (!timeout)
        return fail(QStringLiteral("--%1 takes 1 to 86400 seconds.")
                        .arg(timeoutOption.names().constFirst()),
            ExitUsage);
    const auto requestTimeout = secondsOption(parser, requestTimeoutOption);
    if (!requestTimeout)
        return fail(QStringLiteral("--%1 takes 1 to 86400 seconds.")
                        .arg(requestTimeoutOption.names().constFirst()),
            ExitUsage);

    auto work = std::make_unique<CliRouterWork>(folder);
    work->timeout = *timeout;
    // The folder's own lock wait uses the same --timeout as the connection.
    work->programFolder.setLockWait(*timeout);
    QString error;
    // The steps run in order: open the folder, take its lock, then run beforeConnect.
    // Short-circuiting means the first failure skips the rest, and each of these reports
    // ExitFailure with its reason.
    if (!work->programFolder.open(&error)
        || !work->lock.acquire(*timeout, &error, FolderLock::Nested::GoAhead)
        || (beforeConnect && !beforeConnect(&error)))
        return fail(error, ExitFailure);
    ServerConnection &router = work->session.Router();
    // Each request the session makes waits at most --request-timeout, separately from the
    // --timeout used for connecting.
    router.setRequestTimeout(*requestTimeout);
    RouterSession::Failure failure = RouterSession::Failure::None;
    // failure says why logging on failed, and exitForSessionFailure turns it into 3, 4 or 1. The
    // connection is closed before the work object is dropped.
    if (!work->session.open(*timeout, &error, &failure)) {
        router.CloseConnection();
        return fail(error, exitForSessionFailure(failure));
    }
    return work;
}

const QCommandLineOption MailTimeoutOption(QStringLiteral("mail-timeout"),
    QStringLiteral("How long to wait for each answer of the mail server, in seconds (default 60, "
                   "as the program's sending window waits)."),
    QStringLiteral("seconds"), QStringLiteral("60"));

// The pair is (connect seconds, answer seconds), and the connect wait is capped at 15. Example:
// the default 60 gives {15, 60}, while --mail-timeout 10 gives {10, 10}.
std::optional<std::pair<int, int>> mailTimeouts(const QCommandLineParser &parser)
{
    // The connection is made or refused quickly, unless nobody answers.
    constexpr int connectSeconds = 15;
    const auto seconds = secondsOption(parser, MailTimeoutOption);
    if (!seconds)
        return std::nullopt;
    const int answer = int(seconds->count());
    return std::pair { std::min(connectSeconds, answer), answer };
}

// Only TimedOut and Refused get codes of their own. None, InvalidSettings and Unreachable all end
// as ExitFailure.
int exitForSessionFailure(RouterSession::Failure failure)
{
    switch (failure) {
    case RouterSession::Failure::TimedOut:
        return ExitTimedOut;
    case RouterSession::Failure::Refused:
        return ExitRefused;
    case RouterSession::Failure::None:
    case RouterSession::Failure::InvalidSettings:
    case RouterSession::Failure::Unreachable:
        break;
    }
    return ExitFailure;
}

int exitForRequest(const ServerConnection &router)
{
    // An error code of 0 gives plain ExitFailure. A time-out gives 3 and a lost connection gives
    // 5; every other code counts as a refusal, 4.
    switch (router.GetLastErrorCode()) {
    case 0:
        return ExitFailure;
    case ServerConnection::ErrorTimeout:
        return ExitTimedOut;
    case ServerConnection::ErrorNotConnected:
        return ExitConnectionLost;
    default:
        return ExitRefused;
    }
}

QString textTable(const QStringList &columns, const QList<Schedules::ListRow> &rows)
{
    // Each column starts as wide as its header text, and the widths then grow to the widest cell.
    const QStringList header = QStringList { QStringLiteral("ID") } + columns;
    QList<qsizetype> widths;
    for (const QString &column : header)
        widths.append(column.size());
    QList<QStringList> lines;
    QString lastId;
    for (const Schedules::ListRow &row : rows) {
        // The ID is the key's text before its first 'a'. Example: "12a3" gives "12"; a key without
        // 'a' is used whole.
        const QString id = row.key.section(u'a', 0, 0);
        // Consecutive rows with the same ID show it only on the first of them. A repeat that is
        // not adjacent shows it again.
        QStringList cells { id == lastId ? QString() : id };
        lastId = id;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Status texts keep their line breaks for the program's window; one line here.
            QString cell = row.cells.value(i);
            // CR-LF pairs become " / ", then simplified() turns any remaining line breaks and runs
            // of blanks into single blanks.
            cell.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
            cells.append(cell.simplified());
        }
        for (qsizetype i = 0; i < header.size(); ++i)
            widths[i] = std::max(widths[i], cells[i].size());
        lines.append(cells);
    }
    const auto format = [&widths](const QStringList &cells) -> QString {
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i)
            line += i + 1 < cells.size() ? cells[i].leftJustified(widths[i] + 2) : cells[i];
        return line.trimmed() + u'\n';
    };
    QString text = format(header);
    for (const QStringList &cells : std::as_const(lines))
        text += format(cells);
    return text;
}

std::optional<qint64> idOption(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool ok = false;
    // toLongLong rejects empty and non-numeric text, and values of 0 or less give nothing as well.
    const qint64 id = parser.value(option).toLongLong(&ok);
    if (!ok || id < 1)
        return std::nullopt;
    return id;
}

// Whether --yes appears without the deleting option is checked in singleAction.
const QCommandLineOption YesOption(
    QStringLiteral("yes"), QStringLiteral("With --delete: yes, delete it (nothing is asked)."));

// action is read and written. The options are checked in the order of actions, and one already in
// *action counts as set first, so any further set option conflicts with it. Only a bool comes
// back, so the caller returns its own exit code.
bool singleAction(const QCommandLineParser &parser,
    const QList<const QCommandLineOption *> &actions, const QCommandLineOption *deleting,
    const QCommandLineOption **action, const QString &command, CliStreams &streams)
{
    for (const QCommandLineOption *option : actions) {
        if (!parser.isSet(*option))
            continue;
        if (*action) {
            // The error names the option found earlier first. cliError's code is not used here.
            cliError(streams, command,
                QStringLiteral("--%1 and --%2 do not go together.")
                    .arg((*action)->names().constFirst(), option->names().constFirst()),
                ExitUsage);
            return false;
        }
        *action = option;
    }
    // --yes is refused with no action or with another action. When deleting is nullptr and no
    // action is set, both are nullptr, so --yes passes.
    if (parser.isSet(YesOption) && *action != deleting) {
        cliError(streams, command, QStringLiteral("--yes goes with --delete."), ExitUsage);
        return false;
    }
    return true;
}

bool lockForChange(
    FolderLock &lock, std::chrono::seconds wait, const QString &command, CliStreams &streams)
{
    QString error;
    // The lock is taken without a Nested argument. On failure only the message is written, and the
    // caller decides what to return.
    if (lock.acquire(wait, &error))
        return true;
    cliError(streams, command, error, ExitFailure);
    return false;
}

int cliError(CliStreams &streams, const QString &command, const QString &text, int code)
{
    // Example lines: "showpulse-cli check: text", or "showpulse-cli: text" when no command is
    // named.
    streams.err << kProgram;
    if (!command.isEmpty())
        streams.err << ' ' << command;
    streams.err << ": " << text << '\n';
    // The stream is flushed at once so the message is not left in its buffer.
    streams.err.flush();
    return code;
}

int runCli(const QStringList &arguments, const QList<CliCommand> &commands, CliStreams &streams)
{
    QCommandLineParser global;
    global.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // What follows the command belongs to the command.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    global.addOptions({ kFolder, kHelp, kVersion });
    // An unknown option before the command fails here with ExitUsage; options after the command
    // are positional at this stage.
    if (!global.parse(arguments))
        return cliError(
            streams, {}, global.errorText() + QStringLiteral("; see --help."), ExitUsage);
    // --version is checked before help and before any command, so "--version check" only prints
    // the version.
    if (global.isSet(kVersion)) {
        streams.out << kProgram << ' ' << QCoreApplication::applicationVersion() << '\n';
        return ExitSuccess;
    }

    const QStringList positional = global.positionalArguments();
    const QString name = positional.value(0);
    // "help NAME" and "--help NAME" print that command's help. A second word that names no
    // command, or none at all, gives the overall help.
    if (global.isSet(kHelp) || name == QStringLiteral("help")) {
        for (const CliCommand &command : commands) {
            if (positional.value(1) == command.name) {
                streams.out << commandHelp(command);
                return ExitSuccess;
            }
        }
        streams.out << overallHelp(commands);
        return ExitSuccess;
    }
    if (name.isEmpty())
        return cliError(streams, {}, QStringLiteral("name a command; see --help."), ExitUsage);

    for (const CliCommand &command : commands) {
        if (command.name != name)
            continue;
        // A fresh parser per command keeps the default mode, so the command's options may come
        // after its positional arguments.
        QCommandLineParser parser;
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions(command.options);
        parser.addOptions({ kFolder, kHelp });
        // QCommandLineParser::parse skips the first element, so a program name is put in front and
        // the command name is dropped with mid(1).
        if (!parser.parse(QStringList { arguments.value(0, kProgram) } + positional.mid(1)))
            return cliError(streams, name, parser.errorText(), ExitUsage);
        if (parser.isSet(kHelp)) {
            streams.out << commandHelp(command);
            return ExitSuccess;
        }
        // A command whose arguments text is empty takes no positional arguments, and the first
        // extra one is named in the error.
        if (command.arguments.isEmpty() && !parser.positionalArguments().isEmpty())
            return cliError(streams, name,
                QStringLiteral("unexpected argument %1.")
                    .arg(parser.positionalArguments().constFirst()),
                ExitUsage);

        // The folder comes from --folder after the command, else --folder before it, else the
        // default path.
        QString folder = ProgramFolder::defaultPath();
        if (parser.isSet(kFolder))
            folder = parser.value(kFolder);
        else if (global.isSet(kFolder))
            folder = global.value(kFolder);
        // "--folder=" with no value, or an empty default path, is a usage error rather than a run
        // on an empty path.
        if (folder.isEmpty())
            return cliError(streams, name, QStringLiteral("--folder needs a folder."), ExitUsage);
        return command.run(parser, folder, streams);
    }
    return cliError(
        streams, {}, QStringLiteral("unknown command %1; see --help.").arg(name), ExitUsage);
}

QDate ReadDateOption(const QString &text)
{
    // The pattern requires exactly four, two and two digits, so forms with a time are refused.
    // "2024-02-30" passes the pattern, but fromString then yields an invalid date.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return {};
    return QDate::fromString(text, Qt::ISODate);
}

int writeReportPage(
    const QString &html, const QString &outPath, const QString &command, CliStreams &streams)
{
    // With a path given, HTMLReports::WriteTextFile writes the page and no bytes go to standard
    // output.
    if (!outPath.isEmpty()) {
        if (!HTMLReports::WriteTextFile(outPath, html))
            return cliError(
                streams, command, QStringLiteral("%1 cannot be written.").arg(outPath), ExitFailure);
        return ExitSuccess;
    }
    // The same bytes as a report file, so that redirecting the output gives that file.
    streams.out.flush();
    QFile out;
    // toLatin1 turns characters outside Latin-1 into '?'.
    const QByteArray bytes = (html + HTMLReports::CRLF).toLatin1();
    // A short write or a failed flush counts as failure as well as a failed open.
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
        return cliError(
            streams, command, QStringLiteral("The report cannot be written."), ExitFailure);
    return ExitSuccess;
}
