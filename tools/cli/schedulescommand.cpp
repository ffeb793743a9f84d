#include "clicommand.h"
#include "core/programfolder.h"

#include "core/database.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"

namespace {

const QString kName = QStringLiteral("schedules");

// A text table: the header, then the rows, each column as wide as its widest text.
QString table(const QStringList &columns, const QList<Schedules::ListRow> &rows)
{
    QList<qsizetype> widths;
    for (const QString &column : columns)
        widths.append(column.size());
    QList<QStringList> lines;
    for (const Schedules::ListRow &row : rows) {
        QStringList cells;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Status texts keep their line breaks for the program's window; one line here.
            QString cell = row.cells.value(i);
            cell.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
            cell = cell.simplified();
            widths[i] = std::max(widths[i], cell.size());
            cells.append(cell);
        }
        lines.append(cells);
    }
    const auto format = [&widths](const QStringList &cells) -> QString {
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i)
            line += i + 1 < cells.size() ? cells[i].leftJustified(widths[i] + 2) : cells[i];
        return line.trimmed() + u'\n';
    };
    QString text = format(columns);
    for (const QStringList &cells : std::as_const(lines))
        text += format(cells);
    return text;
}

int runSchedules(const QCommandLineParser &, const QString &folder, CliStreams &streams)
{
    ProgramFolder programFolder(folder);
    QString error;
    if (!programFolder.open(&error, Database::Access::ReadOnly))
        return cliError(streams, kName, error, ExitFailure);
    const auto schedules = Schedules::ScheduleListRows(&error);
    if (!schedules)
        return cliError(streams, kName, error, ExitFailure);
    const auto spool = ReportSpooler::SpoolerListRows(&error);
    if (!spool)
        return cliError(streams, kName, error, ExitFailure);

    streams.out << "Schedules\n";
    streams.out << (schedules->isEmpty() ? QStringLiteral("(none)\n")
                                         : table(Schedules::ScheduleColumns(), *schedules));
    streams.out << "\nReports waiting to be e-mailed/printed\n";
    streams.out << (spool->isEmpty() ? QStringLiteral("(none)\n")
                                     : table(ReportSpooler::SpoolerColumns(), *spool));
    return ExitSuccess;
}

} // namespace

CliCommand schedulesCommand()
{
    return { kName, QString(),
        QStringLiteral("Lists the report schedules and the reports waiting in the spooler."),
        QStringLiteral("Shows the two lists of the program's Schedule page as text: the "
                       "schedules (name, next time to run, recipients, file and printer, "
                       "switched off) and the reports waiting to be e-mailed, printed or saved "
                       "(date, recipient, attempts, next attempt, switched off, and the last "
                       "failure). It only reads: it works in a read-only folder."),
        {}, runSchedules };
}
