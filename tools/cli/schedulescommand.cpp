/*
 * Implements the schedules command, which always ends by printing the schedule list and the
 * spooler list as text tables. Before that it may make one change: --add for a new schedule, or
 * --run, --disable, --enable or --delete for an existing one, with singleAction allowing only one.
 * The options of --add are checked by checkAdd before the folder is opened, and they are refused
 * when --add is absent. The folder is opened read-write only for a change, and the change then
 * runs under a FolderLock taken through lockForChange. recipientEntry, distinctRecipients and
 * pastPeriods serve --add alone, turning recipient texts into address-book IDs and measuring how
 * many past periods a start would catch up.
 */
#include "clicommand.h"
#include "core/programfolder.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/datetext.h"
#include "delivery/addressbook.h"
#include "delivery/processschedulesandspooler.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "delivery/smtpsender.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kName = QStringLiteral("schedules");

// The value is a report type name, resolved by ReportTypeNamed in both checkAdd and addSchedule.
const QCommandLineOption kAdd(QStringLiteral("add"),
    QStringLiteral("Adds a schedule for this report (%1), as the program's schedule editor "
                   "does, before the lists are shown.")
        .arg(ReportTypeList),
    QStringLiteral("report"));
// The value is read with QDateTime::fromString in the form "yyyy-MM-dd HH:mm", in checkAdd and
// again in addSchedule.
const QCommandLineOption kStart(QStringLiteral("start"),
    QStringLiteral("With --add: the first run, as YYYY-MM-DD HH:MM (the site's clock); later "
                   "runs follow one day, week, month or quarter apart."),
    QStringLiteral("date time"));
const QCommandLineOption kFile(QStringLiteral("file"),
    QStringLiteral("With --add: each run also saves the report in the program folder."));
const QCommandLineOption kPrinter(
    QStringLiteral("printer"), QStringLiteral("With --add: each run also prints the report."));
// The option can repeat; parser.values returns each occurrence, and distinctRecipients drops
// repeated addresses.
const QCommandLineOption kRecipient(QStringLiteral("recipient"),
    QStringLiteral("With --add: each run mails the report to \"NAME <ADDRESS>\", one address "
                   "each time the option is given; the address book gets the entry when it lacks "
                   "it. The same address given twice is stored once."),
    QStringLiteral("name and address"));
// The limit in the help text is the same CatchUpLimit that checkAdd compares against.
const QCommandLineOption kBacklog(QStringLiteral("allow-backlog"),
    QStringLiteral("With --add: accept a first run so far back that more than %1 past periods "
                   "would be caught up (each spool run catches up %1 of them).")
        .arg(ProcessSchedulesAndSpooler::CatchUpLimit));
// The ID is read through idOption in changeSchedule, as for the other three actions.
const QCommandLineOption kRun(QStringLiteral("run"),
    QStringLiteral("Spools the schedule with this ID now, dated today, as the program's Run "
                   "Schedule does; its next time to run stays as it is."),
    QStringLiteral("id"));
const QCommandLineOption kDisable(QStringLiteral("disable"),
    QStringLiteral("Switches the schedule with this ID off, as Disable Sched does."),
    QStringLiteral("id"));
const QCommandLineOption kEnable(QStringLiteral("enable"),
    QStringLiteral("Switches the schedule with this ID on again, as Enable Sched does; a next "
                   "time to run that has passed falls due at the next spool run."),
    QStringLiteral("id"));
const QCommandLineOption kDelete(QStringLiteral("delete"),
    QStringLiteral("Deletes the schedule with this ID, as Delete Schedule does; needs --yes."),
    QStringLiteral("id"));
// The default is text because the value is parsed by secondsOption, whose failure message gives 1
// to 86400.
const QCommandLineOption kTimeout(QStringLiteral("timeout"),
    QStringLiteral("How long a change waits while another process works on the folder, in "
                   "seconds (default 60)."),
    QStringLiteral("seconds"), QStringLiteral("60"));

// The options that change one schedule, each naming it by its ID.
const QList<const QCommandLineOption *> kActions { &kRun, &kDisable, &kEnable, &kDelete };

// The address-book entry for "Name <address>", added when the book lacks it; 0, with the reason
// in \a error, when the text names no usable address.
qint64 recipientEntry(const QString &text, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^\\s*([^<>@]*?)\\s*<([^<>]*)>\\s*$"));
    // "Dan <dan@x.example>, Eve <eve@x.example>" would pass for one odd name and Eve alone.
    if (text.count(u'@') > 1 || text.count(u'<') > 1) {
        *error = QStringLiteral("--recipient takes one address; give --recipient once for each "
                                "of \"%1\".")
                     .arg(text);
        // 0 is the failure value, since the caller tests the returned ID against 0.
        return 0;
    }
    const QRegularExpressionMatch match = form.match(text);
    const QString name = match.captured(1);
    const QString address = match.captured(2).trimmed();
    if (!match.hasMatch() || name.isEmpty() || !SmtpSender::isValidAddress(address)) {
        *error = QStringLiteral("--recipient takes \"NAME <ADDRESS>\" with a usable address, "
                                "not \"%1\".")
                     .arg(text);
        return 0;
    }
    // The address book is read only after the text has passed every check.
    AddressBook book;
    QList<AddressBook::Entry> entries;
    if (!book.List(&entries)) {
        *error = QStringLiteral("The address book cannot be read: %1")
                     .arg(Database::instance().lastError());
        return 0;
    }
    // An entry is reused only when both its name and its address match exactly, letter case
    // included; "dan" instead of "Dan" adds a second entry.
    for (const AddressBook::Entry &entry : std::as_const(entries)) {
        if (entry.name == name && entry.address == address)
            return entry.id;
    }
    // Add returns 0 when it fails, which is returned as is with the database's reason left in
    // error.
    const qint64 id = book.Add(name, address);
    if (id == 0)
        *error = QStringLiteral("The address book cannot be written: %1")
                     .arg(Database::instance().lastError());
    return id;
}

// The addresses of the --recipient options, each once (letter case aside).
QStringList distinctRecipients(const QCommandLineParser &parser)
{
    // The pattern is not anchored, so the first bracketed part of the text serves as the key.
    static const QRegularExpression address(QStringLiteral("<([^<>]*)>"));
    QStringList kept;
    QSet<QString> seen;
    for (const QString &recipient : parser.values(kRecipient)) {
        const QString key = address.match(recipient).captured(1).trimmed().toLower();
        // A text with no brackets gives an empty key and is always kept, so recipientEntry reports
        // it instead of it being dropped here.
        if (key.isEmpty() || !seen.contains(key))
            kept.append(recipient);
        seen.insert(key);
    }
    return kept;
}

// How many past periods a schedule of \a type starting at \a start would catch up at \a now,
// counted up to one past \a limit.
int pastPeriods(int type, const QDateTime &start, const QDateTime &now, int limit)
{
    int periods = 0;
    // The count stops at an invalid date, at reaching now, or once it passes limit, so it never
    // exceeds limit + 1; with limit 3 and a daily start ten days back it returns 4.
    for (QDateTime date = start; date.isValid() && date < now && periods <= limit; ++periods)
        date = Schedules::AdvanceSendDate(type, date);
    return periods;
}

// Adds the schedule the options describe; an exit code.
int addSchedule(const QCommandLineParser &parser, CliStreams &streams)
{
    Schedules::Schedule schedule;
    // checkAdd has already rejected an unknown type, so the type here is never 0.
    schedule.reportType = ReportTypeNamed(parser.value(kAdd));
    schedule.name = Schedules::ReportKindName(schedule.reportType);
    schedule.saveToFile = parser.isSet(kFile);
    schedule.sendToPrinter = parser.isSet(kPrinter);
    // The text is parsed as in checkAdd, which has already rejected an invalid start.
    const QDateTime start
        = QDateTime::fromString(parser.value(kStart), QStringLiteral("yyyy-MM-dd HH:mm"));
    schedule.startDate = start.date();
    schedule.time = start.time();
    QString error;
    // Each recipient becomes an address-book ID before anything is saved; the first bad one ends
    // the command without a schedule, though entries added for earlier recipients remain in the
    // book.
    for (const QString &recipient : distinctRecipients(parser)) {
        const qint64 id = recipientEntry(recipient, &error);
        if (id == 0)
            return cliError(streams, kName, error, ExitFailure);
        schedule.recipients.append(id);
    }
    if (!Schedules::SaveSchedule(schedule, &error))
        return cliError(streams, kName, error, ExitFailure);
    // The ID printed is read from schedule after SaveSchedule, and the blank line sets the message
    // apart from the lists printed next.
    streams.out << "Added schedule " << schedule.id << ": " << schedule.name << ", first run "
                << Schedules::ListDateText(DateText::wallClock(start.date(), start.time()))
                << ".\n\n";
    return ExitSuccess;
}

// Checks the options of --add before anything is opened; an exit code.
int checkAdd(const QCommandLineParser &parser, CliStreams &streams)
{
    // The checks run before the folder is opened, so mistakes in the arguments never wait for the
    // lock.
    const int type = ReportTypeNamed(parser.value(kAdd));
    if (type == 0)
        return cliError(streams, kName,
            QStringLiteral("--add takes a report type: %1.").arg(ReportTypeList), ExitUsage);
    const QDateTime start
        = QDateTime::fromString(parser.value(kStart), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!start.isValid())
        return cliError(
            streams, kName, QStringLiteral("--add needs --start YYYY-MM-DD HH:MM."), ExitUsage);
    // At least one delivery is required: a file, a printer or a recipient.
    if (!parser.isSet(kFile) && !parser.isSet(kPrinter) && !parser.isSet(kRecipient))
        return cliError(streams, kName,
            QStringLiteral("A schedule needs somewhere to deliver: --file, --printer or "
                           "--recipient."),
            ExitUsage);
    const int limit = ProcessSchedulesAndSpooler::CatchUpLimit;
    const QDateTime clock = Clock::currentDateTime();
    // Both now and the start are passed through DateText::wallClock, so pastPeriods compares them
    // in the same form.
    const QDateTime now = DateText::wallClock(clock.date(), clock.time());
    // With --allow-backlog the count is skipped entirely, whatever the start.
    if (!parser.isSet(kBacklog)
        && pastPeriods(type, DateText::wallClock(start.date(), start.time()), now, limit) > limit)
        return cliError(streams, kName,
            QStringLiteral("--start %1 lies more than %2 periods back: the next spool runs would "
                           "catch up every one of them. Give a later start, or --allow-backlog "
                           "if those reports are wanted.")
                .arg(parser.value(kStart))
                .arg(limit),
            ExitUsage);
    return ExitSuccess;
}

// --run, --disable, --enable or --delete on one schedule; an exit code.
int changeSchedule(
    const QCommandLineParser &parser, const QCommandLineOption &action, CliStreams &streams)
{
    // An empty result means the option's value was not usable as an ID.
    const auto id = idOption(parser, action);
    if (!id)
        return cliError(streams, kName,
            QStringLiteral("--%1 takes the ID of a schedule, as schedules lists it.")
                .arg(action.names().constFirst()),
            ExitUsage);
    QString error;
    const auto schedule = Schedules::LoadSchedule(*id, &error);
    // An empty result with an empty error means the ID names no schedule, while a non-empty error
    // is the reason the read failed.
    if (!schedule)
        return cliError(streams, kName,
            error.isEmpty() ? QStringLiteral("There is no schedule %1.").arg(*id) : error,
            ExitFailure);
    // The name shown in messages is the ID followed by the stored name, as in "7 (NAME)".
    const QString name = QStringLiteral("%1 (%2)").arg(*id).arg(schedule->name);
    // The action is compared by address, since it is one of the option objects in kActions.
    if (&action == &kRun) {
        if (!Schedules::RunSchedule(*id, &error))
            return cliError(streams, kName,
                QStringLiteral("The schedule could not be run: ") + error, ExitFailure);
        streams.out << "Spooled schedule " << name
                    << " for today; the next spool run delivers it.\n\n";
        return ExitSuccess;
    }
    if (&action == &kDelete) {
        // Without --yes nothing is deleted and the command exits with ExitUsage after naming the
        // schedule.
        if (!parser.isSet(YesOption))
            return cliError(streams, kName,
                QStringLiteral("Are you sure you wish to delete schedule '%1'? It is deleted only "
                               "with --yes.")
                    .arg(schedule->name),
                ExitUsage);
        if (!Schedules::DeleteSchedule(*id))
            return cliError(streams, kName,
                QStringLiteral("The schedule could not be deleted: ")
                    + Database::instance().lastError(),
                ExitFailure);
        streams.out << "Deleted schedule " << name << ".\n\n";
        return ExitSuccess;
    }
    // Only --disable and --enable remain here; enable passes false.
    const bool disable = &action == &kDisable;
    if (!Schedules::SetScheduleDisabled(*id, disable))
        return cliError(streams, kName,
            QStringLiteral("The schedule could not be changed: ")
                + Database::instance().lastError(),
            ExitFailure);
    streams.out << (disable ? "Switched off schedule " : "Switched on schedule ") << name
                << ".\n\n";
    return ExitSuccess;
}

int runSchedules(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const bool adding = parser.isSet(kAdd);
    // action starts as &kAdd when adding and is handed to singleAction; after the check, a
    // non-null action means a change is to be made before listing.
    const QCommandLineOption *action = adding ? &kAdd : nullptr;
    if (!singleAction(parser, kActions, &kDelete, &action, kName, streams))
        return ExitUsage;
    if (adding) {
        if (const int code = checkAdd(parser, streams); code != ExitSuccess)
            return code;
    } else {
        // Each of these options configures --add, so any of them without --add is a usage error.
        for (const QCommandLineOption *option :
            { &kStart, &kFile, &kPrinter, &kRecipient, &kBacklog }) {
            if (parser.isSet(*option))
                return cliError(streams, kName,
                    QStringLiteral("--%1 goes with --add.").arg(option->names().constFirst()),
                    ExitUsage);
        }
    }
    const auto timeout = secondsOption(parser, kTimeout);
    if (!timeout)
        return cliError(
            streams, kName, QStringLiteral("--timeout takes 1 to 86400 seconds."), ExitUsage);

    // Listing only reads: it works in a read-only folder.
    ProgramFolder programFolder(folder);
    programFolder.setLockWait(*timeout);
    QString error;
    // Read-write access is asked for only when a change follows; a plain listing opens the folder
    // read-only.
    if (!programFolder.open(
            &error, action ? Database::Access::ReadWrite : Database::Access::ReadOnly))
        return cliError(streams, kName, error, ExitFailure);
    if (action) {
        // The lock is scoped to this block and spans only the change, not the listing.
        FolderLock lock(programFolder.path());
        if (!lockForChange(lock, *timeout, kName, streams))
            return ExitFailure;
        const int code
            = adding ? addSchedule(parser, streams) : changeSchedule(parser, *action, streams);
        // A failed change returns before any list is printed.
        if (code != ExitSuccess)
            return code;
    }
    // Both lists are read after any change, so the output shows its result.
    const auto schedules = Schedules::ScheduleListRows(&error);
    if (!schedules)
        return cliError(streams, kName, error, ExitFailure);
    const auto spool = ReportSpooler::SpoolerListRows(&error);
    if (!spool)
        return cliError(streams, kName, error, ExitFailure);

    streams.out << "Schedules\n";
    // An empty list prints "(none)" instead of a table.
    streams.out << (schedules->isEmpty() ? QStringLiteral("(none)\n")
                                         : textTable(Schedules::ScheduleColumns(), *schedules));
    streams.out << "\nReports waiting to be e-mailed/printed\n";
    streams.out << (spool->isEmpty() ? QStringLiteral("(none)\n")
                                     : textTable(ReportSpooler::SpoolerColumns(), *spool));
    return ExitSuccess;
}

} // namespace

CliCommand schedulesCommand()
{
    // The option list also carries YesOption, which changeSchedule requires for --delete.
    return { kName, QString(),
        QStringLiteral("Lists the report schedules and the reports waiting in the spooler, or adds "
                       "a schedule."),
        QStringLiteral("Shows the two lists of the program's Schedule page as text, each row "
                       "led by its ID: the schedules (name, next time to run, recipients, file "
                       "and printer, switched off) and the reports waiting to be e-mailed, "
                       "printed or saved (date, recipient, attempts, next attempt, switched off, "
                       "and the last failure). Listing only reads: it works in a read-only "
                       "folder. With --add it first adds a schedule, as the program's schedule "
                       "editor saves one; with --run, --disable, --enable or --delete it first "
                       "does what the Schedule page's button of that name does to one schedule. "
                       "Changes wait while another process works on the folder."),
        { kAdd, kStart, kFile, kPrinter, kRecipient, kBacklog, kRun, kDisable, kEnable, kDelete,
            YesOption, kTimeout },
        runSchedules };
}
