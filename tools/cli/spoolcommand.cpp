/*
 * Runs one scheduler and spooler pass from the command line or, with one of the spool options,
 * changes a single spool entry without the router. runSpool sends any run with a management option
 * or --yes to manageSpool. Otherwise it opens the router work and gives a
 * ProcessSchedulesAndSpooler mail delivery, headless printing, the lock wait and the catch-up
 * limit. A line is printed as each entryFinished signal arrives. After the pass it saves the
 * changed settings, reports on standard error, lists stuck entries, and pushes to the chain
 * database only when the pass moved the last sync time.
 */
#include "clicommand.h"
#include "core/chainsettings.h"
#include "core/programfolder.h"

#include "chain/chainpush.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/gui/headlessprinting.h"
#include "delivery/mailconnection.h"
#include "delivery/processschedulesandspooler.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "events/eventlog.h"
#include "reports/reportformat.h"
#include "router/routersession.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

const QString kName = QStringLiteral("spool");
// Used both for reaching the router and for waiting on the folder lock, unlike
// kDefaultRequestTimeoutSeconds, which bounds each answer during synchronisation.
constexpr int kDefaultTimeoutSeconds = 60;
constexpr int kDefaultRequestTimeoutSeconds = 120;

// One value serves two waits: openRouterWork takes it for the connection, and manageSpool and the
// pass take it as the lock wait.
const QCommandLineOption kTimeout(QStringLiteral("timeout"),
    QStringLiteral("How long to wait for the connection to the router, and while the program "
                   "delivers from the same folder, in seconds (default %1).")
        .arg(kDefaultTimeoutSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultTimeoutSeconds));
const QCommandLineOption kRequestTimeout(QStringLiteral("request-timeout"),
    QStringLiteral("How long to wait for each answer of the router or the driver while the event "
                   "log is synchronised, in seconds (default %1).")
        .arg(kDefaultRequestTimeoutSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultRequestTimeoutSeconds));

// Listing opens the database read-only and takes no folder lock, so it can run beside a delivering
// program.
const QCommandLineOption kList(QStringLiteral("list"),
    QStringLiteral("Lists the reports waiting in the spool with their IDs, attempts, next attempt "
                   "and status, and does nothing else (reading only)."));
// Shares its outcome text with --enable; both leave the delivery to the next spool run.
const QCommandLineOption kSendNow(QStringLiteral("send-now"),
    QStringLiteral("Switches the spool entry with this ID on and makes it due now with no "
                   "attempts counted, as the program's Send Now does; the next run delivers it."),
    QStringLiteral("id"));
const QCommandLineOption kDisable(QStringLiteral("disable"),
    QStringLiteral("Switches the spool entry with this ID off, as Disable Report does."),
    QStringLiteral("id"));
const QCommandLineOption kEnable(QStringLiteral("enable"),
    QStringLiteral("Switches the spool entry with this ID on again, due now, as Enable Report "
                   "does."),
    QStringLiteral("id"));
// Without --yes the entry is still looked up and named in the refusal, so the user sees what would
// be deleted.
const QCommandLineOption kDelete(QStringLiteral("delete"),
    QStringLiteral("Deletes the spool entry with this ID, as Delete Report does; needs --yes."),
    QStringLiteral("id"));

// Status texts keep their line breaks for the program's error window, and a name in the address
// book may hold one: one line here, so that every entry is one line.
QString oneLine(QString text)
{
    // The "\r\n" pairs are replaced before simplified(), which would otherwise fold them into one
    // space; "Timeout\r\nretry" becomes "Timeout / retry", while a lone "\n" becomes a space.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" / ")).simplified();
}

// The date and target of an entry as the lines say them.
QString entryText(const QString &reportName, const QDateTime &reportDate, const QString &target)
{
    // An entry whose report date is invalid reads "no date" instead of a formatted label.
    const QString date = reportDate.isValid()
        ? ReportFormat::LongDate(ReportSpooler::LabelDate(reportDate))
        : QStringLiteral("no date");
    // An empty target means the recipient was removed, so the line still names where the report
    // was meant to go.
    return oneLine(QStringLiteral("%1 (%2) to %3")
                       .arg(reportName, date,
                           target.isEmpty() ? QStringLiteral("a recipient that is gone") : target));
}

// One line for an entry: which report, where it went, and what became of it.
QString deliveryLine(const ProcessSchedulesAndSpooler::Delivery &delivery)
{
    QString line = entryText(delivery.reportName, delivery.reportDate, delivery.target) + u": "_s;
    // Delivered entries end here; only failed ones carry a status and a next step.
    if (delivery.delivered)
        return line + QStringLiteral("delivered");
    line += QStringLiteral("failed: ") + oneLine(delivery.status);
    // A switched-off entry has no next attempt, so the line gives the --send-now command with its
    // ID instead.
    if (delivery.disabled)
        return line
            + QStringLiteral(" (switched off; spool --send-now %1 tries it again)")
                  .arg(delivery.id);
    return line
        + QStringLiteral(" (next attempt %1)").arg(Schedules::ListDateText(delivery.nextAttempt));
}

// How many spool entries are due now; -1 when the spool cannot be read.
qsizetype dueEntryCount()
{
    const auto due = ReportSpooler::DueEntries(Clock::currentDateTime());
    // A failed read of the due entries is reported as -1, which runSpool prints as "some".
    return due ? due->size() : -1;
}

// Says which entries the program switched off and why; false when the spool cannot be read.
bool reportStuck(CliStreams &streams, qsizetype *count)
{
    // The error is printed here, but the failure code of cliError is dropped; the caller only
    // learns false and then treats the run as incomplete.
    QString error;
    const auto stuck = ReportSpooler::StuckEntries(&error);
    if (!stuck) {
        cliError(streams, kName, error, ExitFailure);
        return false;
    }
    // Each stuck entry goes to standard output, like the delivery lines, while the advice that
    // follows goes to standard error.
    for (const ReportSpooler::Entry &entry : *stuck)
        streams.out << "Stuck, entry " << entry.id << ": "
                    << entryText(
                           entry.reportName, entry.date, ReportSpooler::TargetText(entry.target))
                    << ": " << oneLine(entry.status) << '\n';
    if (!stuck->isEmpty())
        streams.err << "showpulse-cli spool: " << stuck->size() << " report"
                    << (stuck->size() == 1 ? " was" : "s were")
                    << " switched off by the program and wait for someone to act: mend the "
                       "cause, then spool --send-now ID delivers it again, or spool --delete ID "
                       "--yes drops it.\n";
    *count = stuck->size();
    return true;
}

// The lines about schedules that are further behind than one run catches up.
void reportCatchUp(const QList<qint64> &limited, CliStreams &streams)
{
    for (const qint64 id : limited) {
        // A schedule that cannot be loaded is still reported by its ID, with "?" for its name.
        const auto schedule = Schedules::LoadSchedule(id);
        streams.err << "Schedule " << id << " ("
                    << (schedule ? schedule->name : QStringLiteral("?")) << ") is more than "
                    << ProcessSchedulesAndSpooler::CatchUpLimit
                    << " periods behind: this run spooled "
                    << ProcessSchedulesAndSpooler::CatchUpLimit
                    << " of them; the next run goes on.\n";
    }
}

// --list, --send-now, --disable, --enable and --delete: the Schedule page's spool buttons.
int manageSpool(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const QCommandLineOption *action = nullptr;
    if (!singleAction(parser, { &kList, &kSendNow, &kDisable, &kEnable, &kDelete }, &kDelete,
            &action, kName, streams))
        return ExitUsage;
    // Read even for --list, so a bad --timeout is a usage error before anything is opened.
    const auto timeout = secondsOption(parser, kTimeout);
    if (!timeout)
        return cliError(
            streams, kName, QStringLiteral("--timeout takes 1 to 86400 seconds."), ExitUsage);
    // Only the entry actions carry an ID; --list leaves id empty and never dereferences it.
    std::optional<qint64> id;
    if (action != &kList) {
        id = idOption(parser, *action);
        if (!id)
            return cliError(streams, kName,
                QStringLiteral("--%1 takes the ID of a spool entry, as spool --list shows it.")
                    .arg(action->names().constFirst()),
                ExitUsage);
    }

    ProgramFolder programFolder(folder);
    programFolder.setLockWait(*timeout);
    QString error;
    const bool listing = action == &kList;
    // Listing asks for read-only access, and every other action needs read-write.
    if (!programFolder.open(
            &error, listing ? Database::Access::ReadOnly : Database::Access::ReadWrite))
        return cliError(streams, kName, error, ExitFailure);
    if (listing) {
        const auto rows = ReportSpooler::SpoolerListRows(&error);
        if (!rows)
            return cliError(streams, kName, error, ExitFailure);
        streams.out << (rows->isEmpty() ? QStringLiteral("(none)\n")
                                        : textTable(ReportSpooler::SpoolerColumns(), *rows));
        return ExitSuccess;
    }

    // The lock is held before the entry is read, so the entry found is the one that is then
    // changed.
    FolderLock lock(programFolder.path());
    if (!lockForChange(lock, *timeout, kName, streams))
        return ExitFailure;
    const auto entry = ReportSpooler::ReadEntry(*id);
    if (!entry)
        return cliError(
            streams, kName, QStringLiteral("There is no spool entry %1.").arg(*id), ExitFailure);
    const QString what
        = entryText(entry->reportName, entry->date, ReportSpooler::TargetText(entry->target));
    bool done = false;
    QString outcome;
    if (action == &kDelete) {
        // A missing --yes is a usage error, returned before anything is deleted.
        if (!parser.isSet(YesOption))
            return cliError(streams, kName,
                QStringLiteral("Are you sure you want to delete the selected report? %1 is "
                               "deleted only with --yes.")
                    .arg(what),
                ExitUsage);
        done = ReportSpooler::DeleteReport(*id);
        outcome = QStringLiteral("Deleted");
    } else if (action == &kDisable) {
        done = ReportSpooler::SetReportDisabled(*id, true);
        outcome = QStringLiteral("Switched off");
    } else {
        // Enable and Send Now both make the entry due now; Send Now also clears its attempt count,
        // as the option's help says.
        done = action == &kEnable ? ReportSpooler::SetReportDisabled(*id, false)
                                  : ReportSpooler::SendNow(*id);
        outcome = QStringLiteral("Due now (the next spool run delivers it)");
    }
    // The reason comes from the database's last error, since the spooler calls return only success
    // or failure.
    if (!done)
        return cliError(streams, kName,
            QStringLiteral("The report could not be %1: %2")
                .arg(action == &kDelete ? QStringLiteral("deleted") : QStringLiteral("changed"),
                    Database::instance().lastError()),
            ExitFailure);
    streams.out << outcome << ": entry " << *id << ", " << what << ".\n";
    return ExitSuccess;
}

int runSpool(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    // --yes alone also leads to manageSpool, whose single-action check then decides what it means.
    for (const QCommandLineOption *option :
        { &kList, &kSendNow, &kDisable, &kEnable, &kDelete, &YesOption }) {
        if (parser.isSet(*option))
            return manageSpool(parser, folder, streams);
    }
    const auto mailTimeout = mailTimeouts(parser);
    if (!mailTimeout)
        return cliError(
            streams, kName, QStringLiteral("--mail-timeout takes 1 to 86400 seconds."), ExitUsage);
    int code = ExitSuccess;
    // On failure openRouterWork puts the exit code into code, which is why code is returned
    // untouched.
    const auto work
        = openRouterWork(parser, kTimeout, kRequestTimeout, folder, kName, streams, &code);
    if (!work)
        return code;
    ProgramFolder &programFolder = work->programFolder;
    ServerConnection &router = work->session.Router();

    MailConnection mail(SettingsFile::instance());
    mail.setTimeouts(mailTimeout->first, mailTimeout->second);
    HeadlessPrinting printing;
    ProcessSchedulesAndSpooler pass(router, programFolder.path());
    pass.setMailDelivery(&mail);
    pass.setReportPrinting(&printing);
    // The pass waits for the folder lock as long as the router connection was allowed to take.
    pass.setLockWait(work->timeout);
    // Run from cron, one run delivers what is due, however long the program folder was idle.
    pass.setCatchUpLimit(ProcessSchedulesAndSpooler::CatchUpLimit);
    // Each outcome is told as it happens: a long pass shows its progress.
    QObject::connect(&pass, &ProcessSchedulesAndSpooler::entryFinished, &pass,
        [&streams](const ProcessSchedulesAndSpooler::Delivery &delivery) {
            streams.out << deliveryLine(delivery) << '\n';
            streams.out.flush();
        });
    // Read before the pass so that a change afterwards shows the pass synchronised successfully.
    const QDateTime syncedBefore = EventLog::GetLastSyncTime();
    const ProcessSchedulesAndSpooler::Result result = pass.Run();
    // A synchronisation of the pass that succeeded is followed by a push, as after sync.
    const bool synchronised = EventLog::GetLastSyncTime() != syncedBefore;
    // Closed before saving and reporting, so the router session ends even when later steps fail.
    router.CloseConnection();

    QString saveError;
    // A save failure is printed but does not stop the report; it only makes the run incomplete.
    if (!programFolder.saveChangedSettings(&saveError))
        cliError(streams, kName, saveError, ExitFailure);
    // Settings are saved before this check, so a pass that never started still keeps what changed.
    if (!result.ran)
        return cliError(streams, kName,
            QStringLiteral("The connection to the router was lost before the pass could start."),
            ExitConnectionLost);
    if (result.locked)
        return cliError(streams, kName, result.lockFailure, ExitFailure);

    bool complete = result.allDelivered() && saveError.isEmpty();
    if (!result.schedulerOn)
        streams.err << "showpulse-cli spool: the scheduler is switched off (ScheduleDisable is not "
                       "1 in the settings): no schedule was spooled.\n";
    if (!result.spoolerOn) {
        // A disabled spooler with waiting reports fails the run; with 3 due entries the line ends
        // "and 3 due reports wait" and the exit is ExitFailure, and an unreadable spool (-1) fails
        // it too.
        const qsizetype waiting = dueEntryCount();
        streams.err << "showpulse-cli spool: the report spooler is switched off (SpoolerDisable "
                       "is not 1 in the settings): nothing was delivered";
        if (waiting != 0)
            streams.err << ", and "
                        << (waiting < 0 ? QStringLiteral("some") : QString::number(waiting))
                        << " due reports wait";
        streams.err << ".\n";
        complete = complete && waiting == 0;
    }
    if (result.schedulesSpooled > 0)
        streams.err << "Spooled " << result.schedulesSpooled << " due schedule"
                    << (result.schedulesSpooled == 1 ? "" : "s") << ".\n";
    reportCatchUp(result.catchUpLimited, streams);
    for (const QString &note : ProcessSchedulesAndSpooler::ClockNotes(result))
        streams.err << "showpulse-cli spool: " << note << '\n';
    if (!result.syncFailure.isEmpty())
        streams.err << "The event log could not be synchronized first; the reports carry a note "
                       "saying why: "
                    << result.syncFailure << '\n';
    for (const QString &text : result.failures)
        streams.err << "showpulse-cli spool: " << text << '\n';
    // Only meaningful while the spooler ran; a disabled spooler has its own line above.
    if (result.spoolerOn && result.dueEntries == 0)
        streams.err << "No report was due.\n";
    qsizetype stuck = 0;
    // reportStuck is called first so the stuck list is printed even when the run is already
    // incomplete.
    complete = reportStuck(streams, &stuck) && complete;
    // Flushed so the pass's output appears before anything the push writes.
    streams.out.flush();
    streams.err.flush();
    // The push follows only a synchronisation this pass made and only when a chain database is
    // configured; otherwise it counts as success.
    const int pushed = synchronised && ChainSettings::Configured(SettingsFile::instance())
        ? pushToChain(programFolder, kName, streams)
        : ExitSuccess;
    // Precedence of exit codes: undelivered reports, then stuck entries, then the push result.
    if (!complete)
        return ExitFailure;
    if (stuck > 0)
        return ExitStuck;
    return pushed;
}

} // namespace

// The help text states the exit codes that runSpool returns, so a change to those returns must be
// matched here.
CliCommand spoolCommand()
{
    return { kName, QString(),
        QStringLiteral("Runs one scheduler and spooler pass: spools the due schedules and "
                       "delivers the due reports."),
        QStringLiteral("Does what the program does on each tick of its timer, for sites that "
                       "deliver reports from cron: connects to the router and logs on with the "
                       "stored user (under its own client ID), spools the schedules that fell "
                       "due, synchronises the event log when reports are due, and then prints, "
                       "saves or mails each due report. One run catches up every period a "
                       "schedule missed, up to 31 per schedule (a line says when it stopped "
                       "there; the next run goes on). Printing uses the default printer; mail "
                       "uses the e-mail settings and never dials up. One line per report goes to "
                       "standard output: delivered, or failed with the reason and the time of "
                       "the next attempt. A report that fails is tried again later (1, 2, 4 ... "
                       "minutes, at most a day apart) and switched off after 20 failures; one "
                       "that no attempt can deliver (a report type that is unknown, a name that "
                       "is no file name, an address no mail server takes) is switched off at "
                       "once. Every run then lists the reports the program switched off, one "
                       "\"Stuck\" line each, until someone acts. Both stages run only while "
                       "the settings switch them on (ScheduleDisable and SpoolerDisable stored "
                       "as 1, the program's boxes clear). Runs on one folder, and the program's "
                       "deliveries, take turns. With --list, --send-now, --disable, --enable or "
                       "--delete it does what the program's Schedule page does to one spool "
                       "entry instead, without the router. Exit status: 0 when every due report "
                       "was delivered; 6 when that holds but stuck reports wait; 7 when that holds but "
                       "the push to the chain database after the pass's synchronisation failed "
                       "(a chain database is set); 1 when a report "
                       "was not delivered (or the spooler is switched off while reports wait); "
                       "3, 4 or 5 as for sync when the router failed; 2 for a usage error."),
        { kTimeout, kRequestTimeout, MailTimeoutOption, kList, kSendNow, kDisable, kEnable, kDelete,
            YesOption },
        runSpool, true };
}
