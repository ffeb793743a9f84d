/*
 * Dispatches the sitesim command line: the first argument asks for overall help or the version, or
 * names a SitesimCommand. A command's remaining arguments go to a fresh QCommandLineParser that
 * the command fills with its own options. The same option setup builds both the parser and each
 * command's help text, so help lists exactly what parsing accepts. Exit codes are 0 for help and
 * version, the command's own result when it runs, and 2 for usage errors.
 */
#include "sitesimcli.h"

#include <QCoreApplication>

namespace {

const QString kProgram = QStringLiteral("sitesim");

void addCommandOptions(const SitesimCommand &command, QCommandLineParser &parser)
{
    // Single-dash words such as -port are read as long options rather than bundled letters. The
    // help option is added here, so every command accepts --help and -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    command.addOptions(parser);
}

QString commandHelp(const SitesimCommand &command)
{
    QCommandLineParser parser;
    addCommandOptions(command, parser);
    // The parser's own usage line knows nothing of commands; keep only its option list.
    const QString text = parser.helpText();
    const qsizetype options = text.indexOf(QStringLiteral("Options:"));
    // When the text has no "Options:" heading, only the usage line and the summary remain.
    return QStringLiteral("Usage: %1 %2 [options]\n%3\n\n")
               .arg(kProgram, command.name, command.summary)
        + (options >= 0 ? text.mid(options) : QString());
}

QString overallHelp(const QList<SitesimCommand> &commands)
{
    QString text
        = QStringLiteral("Usage: %1 <command> [options]\n"
                         "The site's router and driver, simulated for tests and demonstrations.\n\n"
                         "Commands:\n")
              .arg(kProgram);
    for (const SitesimCommand &c : commands)
        text += QStringLiteral("  %1  %2\n").arg(c.name.leftJustified(10), c.summary);
    text += QStringLiteral("\n%1 <command> --help describes one command; %1 --version shows "
                           "the version.\n")
                .arg(kProgram);
    for (const SitesimCommand &c : commands)
        text += QStringLiteral("\n") + commandHelp(c);
    return text;
}

} // namespace

int runSitesim(const QStringList &arguments, const QList<SitesimCommand> &commands,
    QTextStream &out, QTextStream &err)
{
    // Index 0 is the program path, so the command name is at index 1. value() gives an empty
    // string when no argument follows.
    const QString first = arguments.value(1);
    if (first == QStringLiteral("--help") || first == QStringLiteral("-h")
        || first == QStringLiteral("help")) {
        out << overallHelp(commands);
        return 0;
    }
    if (first == QStringLiteral("--version")) {
        out << kProgram << ' ' << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    // Giving no command at all is a usage error, so the help text goes to err with exit code 2.
    if (first.isEmpty()) {
        err << overallHelp(commands);
        return 2;
    }
    for (const SitesimCommand &command : commands) {
        if (command.name != first)
            continue;
        QCommandLineParser parser;
        addCommandOptions(command, parser);
        QStringList rest = arguments.mid(2);
        // parse() treats the first entry as the program name, so the program path, or sitesim when
        // it is absent, is put back before the options.
        rest.prepend(arguments.value(0, kProgram));
        if (!parser.parse(rest)) {
            err << kProgram << " " << command.name << ": " << parser.errorText() << "\n";
            return 2;
        }
        if (parser.isSet(QStringLiteral("help"))) {
            out << commandHelp(command);
            return 0;
        }
        // Commands take options only; any positional argument is rejected, and the message names
        // the first one.
        if (!parser.positionalArguments().isEmpty()) {
            err << kProgram << " " << command.name << ": unexpected argument "
                << parser.positionalArguments().constFirst() << "\n";
            return 2;
        }
        return command.run(parser, out, err);
    }
    // Reached only when no command name matches the first argument.
    err << kProgram << ": unknown command " << first << "; " << kProgram
        << " --help lists the commands.\n";
    return 2;
}
