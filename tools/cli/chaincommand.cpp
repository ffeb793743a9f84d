/*
 * Defines the command-line interface's "chain" command, which works on the shared chain database
 * rather than on a program folder. runChain checks the positional arguments, the --chain address
 * and the options before opening any connection. It then dispatches to init, add-site or the chain
 * report. Bad input ends through usage() with ExitUsage, and database failures end through
 * cliError with ExitFailure. chainCommand bundles the name, synopsis, help text and options with
 * runChain as the handler.
 */
#include "clicommand.h"
#include "core/chainsettings.h"

#include "chain/chainconnection.h"
#include "chain/chainreport.h"
#include "chain/chainschema.h"
#include "core/clock.h"

namespace {

const QString kName = QStringLiteral("chain");

// Required by every action; ChainSettings::AddressRefusal screens its value before use.
const QCommandLineOption kChain(QStringLiteral("chain"),
    QStringLiteral("The chain database: a libpq address such as "
                   "postgresql://USER@HOST:PORT/DBNAME or \"host=... dbname=...\" (libpq's "
                   "options and environment apply; the password comes from ~/.pgpass)."),
    QStringLiteral("address"));
const QCommandLineOption kDate(QStringLiteral("date"),
    QStringLiteral("report: the end date of the report, as for the report command (default: "
                   "today)."),
    QStringLiteral("yyyy-mm-dd"));
const QCommandLineOption kOut(QStringLiteral("out"),
    QStringLiteral("report: write the page to this file, created or replaced (default: standard "
                   "output)."),
    QStringLiteral("file"));

// Every input error goes through here, so all of them exit with ExitUsage.
int usage(CliStreams &streams, const QString &text)
{
    return cliError(streams, kName, text, ExitUsage);
}

int runInit(Chain::Connection &chain, CliStreams &streams)
{
    QString done;
    QString error;
    // InitSchema reports what it did in done, or why it failed in error.
    if (!Chain::InitSchema(chain, &done, &error))
        return cliError(streams, kName, error, ExitFailure);
    streams.out << done << '\n';
    return ExitSuccess;
}

int runAddSite(Chain::Connection &chain, const QString &code, CliStreams &streams)
{
    QString error;
    if (!Chain::AddSite(chain, code, &error))
        return cliError(streams, kName, error, ExitFailure);
    // The site's login role carries the same name as its code.
    streams.out << "Site " << code << " is in the chain database; it logs on as the role " << code
                << " (set its password with PostgreSQL's own tools, such as psql's \\password "
                << code << ").\n";
    return ExitSuccess;
}

// The unnamed second parameter is unused by this command.
int runChain(const QCommandLineParser &parser, const QString &, CliStreams &streams)
{
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    // init takes no operand, add-site and report take one, and any other action gets -1. For
    // example "report weekly extra" has 3 arguments against 2 and is refused as "unexpected
    // argument extra."; a bare "report" gets "report needs a report type."
    const qsizetype expected = action == QLatin1String("init") ? 1
        : action == QLatin1String("add-site") || action == QLatin1String("report") ? 2
                                                                                    : -1;
    if (expected < 0)
        return usage(streams, QStringLiteral("name what to do: init, add-site CODE or report TYPE."));
    if (positional.size() != expected)
        return usage(streams,
            positional.size() < expected
                ? QStringLiteral("%1 needs %2.").arg(action,
                    action == QLatin1String("report") ? QStringLiteral("a report type")
                                                      : QStringLiteral("a site code"))
                : QStringLiteral("unexpected argument %1.").arg(positional.at(expected)));
    // All checks come before any connection, so bad input never reaches the database.
    if (!parser.isSet(kChain))
        return usage(streams, QStringLiteral("--chain names the chain database."));
    const QString refusal = ChainSettings::AddressRefusal(parser.value(kChain));
    if (!refusal.isEmpty())
        return usage(streams, refusal);
    // --date and --out are refused with init and add-site instead of being ignored.
    if (action != QLatin1String("report") && (parser.isSet(kDate) || parser.isSet(kOut)))
        return usage(streams, QStringLiteral("--date and --out belong to chain report."));

    int type = 0;
    // Today is the default end date; type 0 stands for no report type.
    QDate date = Clock::currentDate();
    if (action == QLatin1String("report")) {
        // A 0 here means the name is unknown, as the check below treats it.
        type = ReportTypeNamed(positional.at(1));
        if (type == 0)
            return usage(streams,
                QStringLiteral("unknown report type %1; use %2.").arg(positional.at(1), ReportTypeList));
        if (parser.isSet(kDate)) {
            date = ReadDateOption(parser.value(kDate));
            if (!date.isValid())
                return usage(streams,
                    QStringLiteral("--date takes a date as YYYY-MM-DD, not %1.")
                        .arg(parser.value(kDate)));
        }
        // An explicit empty --out is refused; without --out the value is empty, which the option's
        // help gives as standard output.
        if (parser.isSet(kOut) && parser.value(kOut).isEmpty())
            return usage(streams, QStringLiteral("--out needs a file name."));
    } else if (action == QLatin1String("add-site")) {
        const QString codeRefusal = ChainSettings::SiteCodeRefusal(positional.at(1));
        if (!codeRefusal.isEmpty())
            return usage(streams, codeRefusal);
    }

    Chain::Connection chain;
    // Any failure to connect is reported with the connection's own error text.
    if (!chain.open(parser.value(kChain)))
        return cliError(streams, kName,
            QStringLiteral("The chain database cannot be reached: %1").arg(chain.lastError()),
            ExitFailure);
    if (action == QLatin1String("init"))
        return runInit(chain, streams);
    if (action == QLatin1String("add-site"))
        return runAddSite(chain, positional.at(1), streams);
    // Only report is left here; an empty page means the report failed, with the reason in error.
    QString error;
    const QString html = Chain::ChainReport(chain, type, date, &error);
    if (html.isEmpty())
        return cliError(streams, kName, error, ExitFailure);
    return writeReportPage(html, parser.value(kOut), kName, streams);
}

} // namespace

CliCommand chainCommand()
{
    // Synopsis, one-line summary, full help, the three options and runChain as the handler.
    return { kName, QStringLiteral("init|add-site CODE|report daily|weekly|monthly|quarterly"),
        QStringLiteral("Head office's work on the chain database: its tables, its sites, the "
                       "chain report."),
        QStringLiteral("Works on the chain database --chain names, not on a program folder. "
                       "init creates the tables (or upgrades an older schema) and the roles "
                       "showpulse_site and showpulse_report; run it as the database's owner. "
                       "add-site CODE adds a site and its login role CODE, which may read, add "
                       "and update only that site's rows; set the role's password with "
                       "PostgreSQL's tools. report writes the chain summary of the sites the "
                       "log-on may read (a member of showpulse_report, or the owner, reads "
                       "every site): sites ranked by presentation interruptions, the houses with "
                       "the most, the most frequent problem types and the sites whose last push "
                       "is older than 24 hours, all from the pushed summaries. Examples:\n"
                       "  showpulse-cli chain init --chain postgresql://admin@chain.example.com/showpulse\n"
                       "  showpulse-cli chain add-site paris-01 --chain postgresql://admin@chain.example.com/showpulse\n"
                       "  showpulse-cli chain report weekly --chain postgresql://hq@chain.example.com/showpulse --out week.htm"),
        { kChain, kDate, kOut }, runChain };
}
