/*
 * Runs one unattended delivery pass. Run refuses a pass when one is already running, when the
 * router is down, or when less than a second has passed since the last one. It then reads the two
 * stage switches, takes the program folder lock and records the pass time. After that it runs the
 * scheduler stage, which turns due schedules into spool entries, and then the spooler stage, which
 * delivers due entries one at a time through deliver. Every call that can run events is followed
 * by a QPointer check, and when the object is gone each method returns without touching members.
 * Result collects what each stage did.
 */
#include "delivery/processschedulesandspooler.h"

#include "core/clock.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/statusline.h"
#include "core/valuetext.h"
#include "delivery/addressbook.h"
#include "delivery/deliverychannels.h"
#include "delivery/mailconnection.h"
#include "delivery/reportmail.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "delivery/smtpsender.h"
#include "events/eventlog.h"
#include "reports/htmlreports.h"
#include "router/serverconnection.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>

namespace {

// Each print delivery overwrites this file in the program folder, and its path is then handed to
// the printer.
const QString kPrintFileName = QStringLiteral("Print.htm");
const QString kPrintTimedOut = QStringLiteral("Report did not print.  Print request timed out.");
const QString kNoPrinting
    = QStringLiteral("Reports cannot be printed here: no printing is set up.");
const QString kNoMail = QStringLiteral("E-mail cannot be sent here: no mail delivery is set up.");

// Used as fallbacks when the mail object reports a failure with an empty error text.
const QString kNotConnected = QStringLiteral("The mail server could not be reached.");
const QString kNotSent = QStringLiteral("The message was not sent.");
// A clock set back this far since the last pass is said once.
constexpr qint64 kClockBackSeconds = 3600;

// Lets a component's empty ErrorText fall back to a fixed message, so a failure recorded on the
// spool always carries some text.
QString orElse(const QString &text, const QString &otherwise)
{
    return text.isEmpty() ? otherwise : text;
}

// A stage runs while its switch is stored as a number other than 0; absent reads as 0.
bool switchedOn(const QString &key)
{
    return ValueText::numericValue(SettingsFile::instance().GetFileValue(key)) != 0;
}

} // namespace

// The state of one spooler stage: the mail connection and the report generated last.
struct ProcessSchedulesAndSpooler::Pass
{
    // Report note text: the sync failure note when the event log could not be synchronised,
    // otherwise empty.
    QString note;
    // True when any due entry has a positive target, that is, an address book reference; only then
    // is a connection opened.
    bool mailUsed = false;
    // Set by the single connection attempt of the pass; while false, every mail entry fails with
    // mailError and is retried later.
    bool mailConnected = false;
    QString mailError;

    // haveReport, reportType and reportDate are the cache key for html: the report generated last
    // is reused while the next entry asks for the same type and date.
    bool haveReport = false;
    int reportType = 0;
    QDateTime reportDate;
    QString html;
};

// Impossible entries count as done because RecordFailure has already switched them off. A pass
// with no deliveries and no failures also counts as all delivered, since all_of is true on an
// empty list.
bool ProcessSchedulesAndSpooler::Result::allDelivered() const
{
    if (locked || cancelled || !failures.isEmpty())
        return false;
    return std::all_of(deliveries.cbegin(), deliveries.cend(),
        [](const Delivery &delivery) { return delivery.delivered || delivery.impossible; });
}

ProcessSchedulesAndSpooler::ProcessSchedulesAndSpooler(
    ServerConnection &router, const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_router(router)
    , m_programFolder(programFolder)
{
}

ProcessSchedulesAndSpooler::~ProcessSchedulesAndSpooler() = default;

QString ProcessSchedulesAndSpooler::SyncFailedNote(const QString &reason)
{
    return QStringLiteral("Sychronizing Event Log database failed because: ") + reason;
}

ProcessSchedulesAndSpooler::Result ProcessSchedulesAndSpooler::Run()
{
    Result result;
    // Deliveries wait with events running; a second pass must not start inside the first.
    if (m_running || !m_router.Connected())
        return result;
    const QDateTime now = Clock::currentDateTime();
    // secsTo truncates to whole seconds, so a pass at 10:00:00.9 after one at 10:00:00.2 gives 0
    // and is refused with ran false. A clock set back gives a negative value, which does not block
    // the pass.
    if (m_lastRun.isValid() && m_lastRun.secsTo(now) == 0)
        return result;
    // Stored before the switch and lock checks, so a pass that finds both stages off or the folder
    // locked still counts for the one-second guard.
    m_lastRun = now;
    result.ran = true;
    // switchedOn reads any nonzero value as on, so a nonzero ScheduleDisable lets the scheduler
    // run and a nonzero SpoolerDisable lets the spooler run.
    result.schedulerOn = switchedOn(SettingsKeys::ScheduleDisable);
    result.spoolerOn = switchedOn(SettingsKeys::SpoolerDisable);
    if (!result.schedulerOn && !result.spoolerOn)
        return result;

    FolderLock lock(m_programFolder);
    // On failure m_running was never set, so the next tick simply tries again.
    if (!lock.acquire(m_lockWait, &result.lockFailure)) {
        result.locked = true;
        return result;
    }
    m_running = true;
    // Said once: the pass time kept now is the new clock's.
    QDateTime previousPass;
    // secsTo is positive when the previous pass lies after the current wall clock. For example, a
    // previous pass at 12:00 and now at 10:30 give 5400 > 3600, so 12:00 is reported.
    if (Schedules::RecordPassTime(now, &previousPass) && previousPass.isValid()
        && DateText::wallClock(now.date(), now.time()).secsTo(previousPass) > kClockBackSeconds)
        result.clockWentBackFrom = previousPass;
    const QPointer<ProcessSchedulesAndSpooler> self(this);
    if (result.schedulerOn)
        runScheduler(result);
    if (self && result.spoolerOn)
        runSpooler(result);
    // Members can only be reset while the object still exists; the scheduler and spooler can run
    // events that delete it.
    if (self)
        m_running = false;
    return result;
}

void ProcessSchedulesAndSpooler::runScheduler(Result &result)
{
    // Taken once, so every catch-up round asks about the same moment.
    const QDateTime now = Clock::currentDateTime();
    // Counts spooled periods per schedule in this pass; an id not yet spooled reads as 0.
    QHash<qint64, int> periods; // spooled in this pass, per schedule
    QSet<qint64> failed; // not tried again in this pass: the failure would only repeat
    bool announced = false;
    bool synchronised = false;
    StatusLine &status = StatusLine::current();
    const QPointer<ProcessSchedulesAndSpooler> self(this);
    // Each round repeats the due query. The loop ends when the query fails, or when nothing is
    // left under the cap and the single permitted sync has been used or nothing is held.
    for (;;) {
        QString error;
        // Cleared before every query, so held and catchUpLimited describe only the last round.
        result.held.clear();
        const auto due = Schedules::DueSchedules(now, &error, &result.held);
        if (!due) {
            result.failures.append(error);
            break;
        }
        QList<qint64> next;
        result.catchUpLimited.clear();
        for (const qint64 id : *due) {
            if (failed.contains(id))
                continue;
            // With the default limit of 1, the first round spools a schedule and the second finds
            // its count at 1, not below 1, so it goes to catchUpLimited. A limit of 31 allows up
            // to 31 periods.
            if (periods.value(id) < m_catchUpLimit)
                next.append(id);
            else
                result.catchUpLimited.append(id);
        }
        // Synchronises at most once per pass and only when nothing else can be spooled; the
        // continue repeats the query against the newer events.
        if (next.isEmpty() && !result.held.isEmpty() && !synchronised) {
            // The events copied last may be old: newer ones may release what is held.
            synchronised = true;
            EventLog::SyncEventLog(m_router);
            if (!self)
                return;
            continue;
        }
        if (next.isEmpty())
            break;
        if (!announced) {
            status.SetStatus(QStringLiteral("Running Scheduled Reports"));
            announced = true;
        }
        for (const qint64 id : std::as_const(next)) {
            if (Schedules::SpoolSchedule(id, QDateTime(), &error)) {
                ++periods[id];
                ++result.schedulesSpooled;
            } else {
                // A failed id is skipped in later rounds and is not listed in catchUpLimited.
                failed.insert(id);
                result.failures.append(error);
            }
        }
    }
    // Looked up only when runs are held; ClockNotes quotes it.
    if (!result.held.isEmpty())
        result.newestEvent = EventLog::NewestEventTime();
    // announced is set only once some id was tried, so the signal and the status restore happen
    // only then, even if every attempt failed.
    if (!announced)
        return;
    Q_EMIT schedulesChanged();
    status.RestoreStatus();
}

// Adds one note for a clock gone back and one per held schedule. Each schedule is loaded by id for
// its name, and one that cannot be loaded shows an empty name.
QStringList ProcessSchedulesAndSpooler::ClockNotes(const Result &result)
{
    QStringList notes;
    if (result.clockWentBackFrom.isValid())
        notes.append(QStringLiteral("The clock has gone back more than an hour since the last pass "
                                    "(%1); check the computer's time.")
                         .arg(Schedules::ListDateText(result.clockWentBackFrom)));
    for (const qint64 id : result.held) {
        const auto schedule = Schedules::LoadSchedule(id);
        notes.append(QStringLiteral("Schedule %1 (%2) is held: its next run lies more than a day "
                                    "after the newest event copied from the site (%3). It runs "
                                    "once newer events are copied; if it should run now, check "
                                    "the computer's clock.")
                         .arg(id)
                         .arg(schedule ? schedule->name : QString())
                         .arg(Schedules::ListDateText(result.newestEvent)));
    }
    return notes;
}

void ProcessSchedulesAndSpooler::runSpooler(Result &result)
{
    QString error;
    const auto due = ReportSpooler::DueEntries(Clock::currentDateTime(), &error);
    if (!due) {
        result.failures.append(error);
        return;
    }
    // Returns before the sync, which leaves syncFailure empty when nothing is due.
    if (due->isEmpty())
        return;
    // Counted before delivery, so it includes entries that are later skipped as deleted or
    // switched off.
    result.dueEntries = int(due->size());
    const QPointer<ProcessSchedulesAndSpooler> self(this);

    Pass pass;
    // A failed sync does not stop delivery: each generated report carries the note instead.
    if (!EventLog::SyncEventLog(m_router)) {
        result.syncFailure = EventLog::GetLastFailure();
        pass.note = SyncFailedNote(result.syncFailure);
    }
    if (!self)
        return;
    StatusLine &status = StatusLine::current();
    status.SetStatus(QStringLiteral("Printing, Saving, e-mailing reports"));

    // One connection and one logo attachment serve every mail of the pass.
    pass.mailUsed = std::any_of(due->cbegin(), due->cend(),
        [](const ReportSpooler::Entry &entry) { return entry.target > 0; });
    if (pass.mailUsed) {
        // The logo is attached once to the shared mail object rather than once per message; the
        // attachment is made even when connecting failed.
        if (m_mail) {
            pass.mailConnected = m_mail->ConnectToInternet();
            if (!pass.mailConnected)
                pass.mailError = orElse(m_mail->ErrorText(), kNotConnected);
            const QString logo = MailConnection::logoAttachment(SettingsFile::instance());
            if (!logo.isEmpty())
                m_mail->AddAttachment(logo);
        } else {
            // With no mail object installed, every mail entry of the pass fails with this text.
            pass.mailError = kNoMail;
        }
    }

    for (const ReportSpooler::Entry &listed : *due) {
        if (!self)
            return;
        // Events ran while the entries before were delivered: the user may have deleted or
        // switched off this one meanwhile.
        const std::optional<ReportSpooler::Entry> entry = ReportSpooler::ReadEntry(listed.id);
        // A vanished or switched-off entry is skipped and produces no Delivery record.
        if (!entry || entry->disabled)
            continue;

        Delivery delivery;
        delivery.id = entry->id;
        delivery.reportName = entry->reportName;
        delivery.reportDate = entry->date;
        delivery.target = ReportSpooler::TargetText(entry->target);
        QString failure;
        const Outcome outcome = deliver(pass, *entry, &failure);
        if (!self)
            return;
        delivery.delivered = outcome == Outcome::Delivered;
        delivery.impossible = outcome == Outcome::Impossible;
        if (delivery.delivered) {
            // Deleted only now: a pass cut short delivers the entry again rather than never.
            if (!ReportSpooler::RemoveDelivered(entry->id))
                result.failures.append(
                    QStringLiteral("A delivered report could not be taken off the spool and "
                                   "will be delivered again: %1")
                        .arg(Database::instance().lastError()));
        } else {
            // Impossible outcomes ask for Retry::Never, so RecordFailure switches the entry off at
            // once; Failed ones get a later attempt time.
            ReportSpooler::Failure stored;
            const auto retry = outcome == Outcome::Impossible ? ReportSpooler::Retry::Never
                                                              : ReportSpooler::Retry::Later;
            if (!ReportSpooler::RecordFailure(
                    *entry, failure, Clock::currentDateTime(), &stored, retry))
                result.failures.append(QStringLiteral("A failed attempt could not be recorded: %1")
                                           .arg(Database::instance().lastError()));
            // RecordFailure fills stored even when its update fails, so these fields show what was
            // meant to be stored.
            delivery.status = stored.status;
            delivery.nextAttempt = stored.nextSendTime;
            delivery.disabled = stored.disabled;
        }
        result.deliveries.append(delivery);
        // Emitted after each entry so the list refreshes live; the handlers may run events, hence
        // the check that follows.
        Q_EMIT spoolerChanged();
        Q_EMIT entryFinished(delivery);
        if (!self)
            return;
        // Checked after each entry, so the entry that was cancelled has already been recorded.
        if (pass.mailUsed && m_mail && m_mail->Cancelled()) {
            // Nothing more goes out until the user switches the spooler on again.
            result.cancelled = true;
            // Storing "0" makes switchedOn read the stage as off, so later passes skip the spooler
            // until the value is set nonzero again.
            SettingsFile::instance().SetFileValue(
                SettingsKeys::SpoolerDisable, QStringLiteral("0"));
            Q_EMIT spoolerSwitchedOff();
            break;
        }
    }
    if (!self)
        return;
    // Closed whenever mail was used, including after a failed connect.
    if (pass.mailUsed && m_mail)
        m_mail->Close();
    status.RestoreStatus();
}

// Cheap checks come first, before any report is generated. An unusable report, an unknown target,
// a bad file name or a malformed address return Impossible. No connection or a missing recipient
// returns Failed and is retried.
ProcessSchedulesAndSpooler::Outcome ProcessSchedulesAndSpooler::deliver(
    Pass &pass, const ReportSpooler::Entry &entry, QString *failure)
{
    const QString unusable
        = ReportSpooler::CannotMakeReport(entry.reportType, entry.date, entry.storedDate);
    if (!unusable.isEmpty()) {
        *failure = unusable;
        return Outcome::Impossible;
    }
    // A positive target is an address book reference; the two named targets are the only other
    // accepted values.
    const bool known = entry.target > 0 || entry.target == ReportSpooler::PrintTarget
        || entry.target == ReportSpooler::FileTarget;
    if (!known) {
        *failure = QStringLiteral("The delivery target %1 is unknown.").arg(entry.target);
        return Outcome::Impossible;
    }
    QString fileName;
    if (entry.target == ReportSpooler::FileTarget) {
        // ReportFileName writes the reason into failure itself.
        fileName = ReportSpooler::ReportFileName(entry.reportName, entry.date, failure);
        if (fileName.isEmpty())
            return Outcome::Impossible;
    }
    AddressBook::Entry recipient;
    if (entry.target > 0) {
        const bool found = AddressBook().Find(entry.target, &recipient);
        // Runs before the connection check, so a malformed address is switched off even while mail
        // is down. A recipient that is not found skips this check.
        if (found && !SmtpSender::isValidAddress(recipient.address.trimmed())) {
            *failure = QStringLiteral("The address \"%1\" of %2 is no e-mail address a mail "
                                      "server takes; mend it in the address book.")
                           .arg(recipient.address, recipient.name);
            return Outcome::Impossible;
        }
        if (!pass.mailConnected) {
            *failure = pass.mailError;
            return Outcome::Failed;
        }
        if (!found) {
            *failure = ReportSpooler::MissingRecipientText(entry.target);
            return Outcome::Failed;
        }
    }

    // Entries of one schedule run are adjacent and share their report.
    if (!pass.haveReport || pass.reportType != entry.reportType || pass.reportDate != entry.date) {
        // Cleared first, so that a failed generation is never reused under the old key.
        pass.haveReport = false;
        QString error;
        if (!HTMLReports::GenerateCheckedReport(
                entry.reportType, entry.date, pass.note, &pass.html, &error)) {
            *failure = error;
            return Outcome::Failed;
        }
        pass.haveReport = true;
        pass.reportType = entry.reportType;
        pass.reportDate = entry.date;
    }

    const QDir folder(m_programFolder);
    QString error;
    if (entry.target == ReportSpooler::PrintTarget) {
        const QString path = folder.filePath(kPrintFileName);
        if (!HTMLReports::WriteTextFile(path, pass.html, &error)) {
            *failure = QStringLiteral("The report could not be written to %1 for printing: %2")
                           .arg(path, error);
            return Outcome::Failed;
        }
        if (!m_printing) {
            *failure = kNoPrinting;
            return Outcome::Failed;
        }
        if (m_printing->PrintReport(
                path, QStringLiteral("Printing Report ...\r\n") + entry.reportName))
            return Outcome::Delivered;
        *failure = orElse(m_printing->ErrorText(), kPrintTimedOut);
        return Outcome::Failed;
    }

    if (entry.target == ReportSpooler::FileTarget) {
        const QString path = folder.filePath(fileName);
        if (!HTMLReports::WriteTextFile(path, pass.html, &error)) {
            *failure = QStringLiteral("The report could not be saved as %1: %2").arg(path, error);
            return Outcome::Failed;
        }
        return Outcome::Delivered;
    }

    // Reaching this line means a positive target, a found recipient and mailConnected, which can
    // only be true when m_mail is set.
    m_mail->SetRecipientInfo(recipient.name, recipient.address);
    // The subject day is LabelDate of the report time, not the report time's own date.
    m_mail->SetContent(ReportMail::Subject(entry.reportName, ReportSpooler::LabelDate(entry.date)),
        pass.html, true);
    if (m_mail->Send())
        return Outcome::Delivered;
    *failure = orElse(m_mail->ErrorText(), kNotSent);
    return Outcome::Failed;
}
