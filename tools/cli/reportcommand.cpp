/*
 * Implements the report command, which writes one daily, weekly, monthly or quarterly report page.
 * It reads the report type, --date, --note and --out, and rejects bad arguments with ExitUsage
 * before the folder is touched. It then opens the folder read-only and turns the note's lines into
 * CR LF lines. It asks HTMLReports::GenerateCheckedReport for the page at 23:59 of the chosen
 * date. The finished page and its exit code come from writeReportPage.
 */
#include "clicommand.h"
#include "core/programfolder.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/datetext.h"
#include "reports/htmlreports.h"


namespace {

const QString kName = QStringLiteral("report");

// ReadDateOption parses the value; when the option is absent the date is the current date from
// Clock.
const QCommandLineOption kDate(QStringLiteral("date"),
    QStringLiteral("The end date of the report, as the main window's date box gives it (default: "
                   "today). The report is asked for at 23:59 of that day, so it ends at the report "
                   "time of the next morning: daily covers that day, weekly the seven days up to "
                   "it, monthly and quarterly the month or quarter that held the day a week "
                   "before."),
    QStringLiteral("yyyy-mm-dd"));
// The note passes through unchanged apart from its line breaks, which runReport converts to CR LF.
const QCommandLineOption kNote(QStringLiteral("note"),
    QStringLiteral("A warning printed at the top of the report; each line becomes a starred "
                   "line."),
    QStringLiteral("text"));
const QCommandLineOption kOut(QStringLiteral("out"),
    QStringLiteral("Write the page to this file, created or replaced (default: standard "
                   "output)."),
    QStringLiteral("file"));

int runReport(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const QStringList positional = parser.positionalArguments();
    // A missing type lists the accepted names from ReportTypeList.
    if (positional.isEmpty())
        return cliError(streams, kName,
            QStringLiteral("name a report type: %1.").arg(ReportTypeList), ExitUsage);
    if (positional.size() > 1)
        return cliError(streams, kName,
            QStringLiteral("unexpected argument %1.").arg(positional.at(1)), ExitUsage);
    const int type = ReportTypeNamed(positional.constFirst());
    // ReportTypeNamed returns 0 for any name it does not know.
    if (type == 0)
        return cliError(streams, kName,
            QStringLiteral("unknown report type %1; use %2.")
                .arg(positional.constFirst(), ReportTypeList),
            ExitUsage);

    QDate date = Clock::currentDate();
    if (parser.isSet(kDate)) {
        date = ReadDateOption(parser.value(kDate));
        // ReadDateOption gives an invalid date for text it cannot read, which is then reported
        // with the text as given.
        if (!date.isValid())
            return cliError(streams, kName,
                QStringLiteral("--date takes a date as YYYY-MM-DD, not %1.")
                    .arg(parser.value(kDate)),
                ExitUsage);
    }
    const QString outPath = parser.value(kOut);
    // An absent --out leaves outPath empty and passes it on; only an explicitly empty value is
    // refused.
    if (parser.isSet(kOut) && outPath.isEmpty())
        return cliError(streams, kName, QStringLiteral("--out needs a file name."), ExitUsage);

    // A report only reads: it works in a read-only or full folder and writes no settings.
    ProgramFolder programFolder(folder);
    QString error;
    if (!programFolder.open(&error, Database::Access::ReadOnly))
        return cliError(streams, kName, error, ExitFailure);

    // Lines of a note are CR LF apart in the program; a shell gives plain line feeds.
    QString note = parser.value(kNote);
    // Converting to LF first keeps existing CR LF pairs from being doubled: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc".
    note.replace(HTMLReports::CRLF, QStringLiteral("\n")).replace(u'\n', HTMLReports::CRLF);
    QString html;
    // The report moment is 23:59 of the chosen date, built through DateText::wallClock.
    if (!HTMLReports::GenerateCheckedReport(
            type, DateText::wallClock(date, QTime(23, 59)), note, &html, &error))
        return cliError(streams, kName, error, ExitFailure);
    // writeReportPage's result is returned as the command's exit code.
    return writeReportPage(html, outPath, kName, streams);
}

} // namespace

CliCommand reportCommand()
{
    // The second field is the positional usage text, listing the four report types ReportTypeNamed
    // accepts.
    return { kName, QStringLiteral("daily|weekly|monthly|quarterly"),
        QStringLiteral("Writes a daily, weekly, monthly or quarterly report."),
        QStringLiteral("Generates a report from the local database, as the main window's Generate "
                       "Report button does, without synchronising first (run sync before). The "
                       "page is written as 8-bit Latin-1 HTML, like the program's report files. "
                       "It only reads the folder and writes no settings; a table that cannot be "
                       "read fails the report with the database's reason."),
        { kDate, kNote, kOut }, runReport };
}
