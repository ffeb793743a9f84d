#include "clicommand.h"
#include "core/programfolder.h"

#include "core/database.h"
#include "core/datetext.h"
#include "delivery/addressbook.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "delivery/smtpsender.h"

#include <QRegularExpression>

namespace {

const QString kName = QStringLiteral("schedules");

const QCommandLineOption kAdd(QStringLiteral("add"),
    QStringLiteral("Adds a schedule for this report (%1), as the program's schedule editor "
                   "does, before the lists are shown.")
        .arg(ReportTypeList),
    QStringLiteral("report"));
const QCommandLineOption kStart(QStringLiteral("start"),
    QStringLiteral("With --add: the first run, as YYYY-MM-DD HH:MM (the site's clock); later "
                   "runs follow one day, week, month or quarter apart."),
    QStringLiteral("date time"));
const QCommandLineOption kFile(QStringLiteral("file"),
    QStringLiteral("With --add: each run also saves the report in the program folder."));
const QCommandLineOption kPrinter(
    QStringLiteral("printer"), QStringLiteral("With --add: each run also prints the report."));
const QCommandLineOption kRecipient(QStringLiteral("recipient"),
    QStringLiteral("With --add: each run mails the report to \"NAME <ADDRESS>\"; the address "
                   "book gets the entry when it lacks it. May be given more than once."),
    QStringLiteral("name and address"));

// The address-book entry for "Name <address>", added when the book lacks it; 0, with the reason
// in \a error, when the text names no usable address.
qint64 recipientEntry(const QString &text, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(.*?)\\s*<([^<>]*)>\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    const QString name = match.captured(1);
    const QString address = match.captured(2).trimmed();
    if (!match.hasMatch() || name.isEmpty() || !SmtpSender::isValidAddress(address)) {
        *error = QStringLiteral("--recipient takes \"NAME <ADDRESS>\" with a usable address, "
                                "not \"%1\".")
                     .arg(text);
        return 0;
    }
    AddressBook book;
    QList<AddressBook::Entry> entries;
    if (!book.List(&entries)) {
        *error = QStringLiteral("The address book cannot be read: %1")
                     .arg(Database::instance().lastError());
        return 0;
    }
    for (const AddressBook::Entry &entry : std::as_const(entries)) {
        if (entry.name == name && entry.address == address)
            return entry.id;
    }
    const qint64 id = book.Add(name, address);
    if (id == 0)
        *error = QStringLiteral("The address book cannot be written: %1")
                     .arg(Database::instance().lastError());
    return id;
}

// Adds the schedule the options describe; an exit code.
int addSchedule(const QCommandLineParser &parser, CliStreams &streams)
{
    Schedules::Schedule schedule;
    schedule.reportType = ReportTypeNamed(parser.value(kAdd));
    schedule.name = Schedules::ReportKindName(schedule.reportType);
    schedule.saveToFile = parser.isSet(kFile);
    schedule.sendToPrinter = parser.isSet(kPrinter);
    const QDateTime start
        = QDateTime::fromString(parser.value(kStart), QStringLiteral("yyyy-MM-dd HH:mm"));
    schedule.startDate = start.date();
    schedule.time = start.time();
    QString error;
    for (const QString &recipient : parser.values(kRecipient)) {
        const qint64 id = recipientEntry(recipient, &error);
        if (id == 0)
            return cliError(streams, kName, error, ExitFailure);
        schedule.recipients.append(id);
    }
    if (!Schedules::SaveSchedule(schedule, &error))
        return cliError(streams, kName, error, ExitFailure);
    streams.out << "Added schedule " << schedule.id << ": " << schedule.name << ", first run "
                << Schedules::ListDateText(DateText::wallClock(start.date(), start.time()))
                << ".\n\n";
    return ExitSuccess;
}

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

int runSchedules(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const bool adding = parser.isSet(kAdd);
    if (adding) {
        if (ReportTypeNamed(parser.value(kAdd)) == 0)
            return cliError(streams, kName,
                QStringLiteral("--add takes a report type: %1.").arg(ReportTypeList), ExitUsage);
        if (!QDateTime::fromString(parser.value(kStart), QStringLiteral("yyyy-MM-dd HH:mm"))
                 .isValid())
            return cliError(
                streams, kName, QStringLiteral("--add needs --start YYYY-MM-DD HH:MM."), ExitUsage);
    } else {
        for (const QCommandLineOption *option : { &kStart, &kFile, &kPrinter, &kRecipient }) {
            if (parser.isSet(*option))
                return cliError(streams, kName,
                    QStringLiteral("--%1 goes with --add.").arg(option->names().constFirst()),
                    ExitUsage);
        }
    }

    // Listing only reads: it works in a read-only folder.
    ProgramFolder programFolder(folder);
    QString error;
    if (!programFolder.open(
            &error, adding ? Database::Access::ReadWrite : Database::Access::ReadOnly))
        return cliError(streams, kName, error, ExitFailure);
    if (adding) {
        if (const int code = addSchedule(parser, streams); code != ExitSuccess)
            return code;
    }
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
        QStringLiteral("Lists the report schedules and the reports waiting in the spooler, or adds "
                       "a schedule."),
        QStringLiteral("Shows the two lists of the program's Schedule page as text: the "
                       "schedules (name, next time to run, recipients, file and printer, "
                       "switched off) and the reports waiting to be e-mailed, printed or saved "
                       "(date, recipient, attempts, next attempt, switched off, and the last "
                       "failure). Listing only reads: it works in a read-only folder. With --add "
                       "it first adds a schedule, as the program's schedule editor saves one."),
        { kAdd, kStart, kFile, kPrinter, kRecipient }, runSchedules };
}
