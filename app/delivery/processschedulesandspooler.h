#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class MailDelivery;
class ReportPrinting;
class ServerConnection;
namespace ReportSpooler {
struct Entry;
}

/// \brief The unattended delivery of reports: a pass turns the schedules that fell due into
/// spool entries, then works off the due spool entries one at a time, generating each report and
/// printing it, saving it to a file in the program folder or mailing it.
///
/// The program runs a pass on each connected tick of the main timer, showpulse-cli once. A pass
/// holds the program folder's lock, so the program and showpulse-cli never deliver at once.
/// Printing and mail go through the installed ReportPrinting and MailDelivery. Every write is
/// committed entry by entry, and an entry is deleted only after its delivery succeeded: a pass
/// that is killed delivers its current entry again next time, and loses nothing.
///
/// The two stages run only while the settings switch them on (ScheduleDisable and
/// SpoolerDisable stored as "1"; absent counts as off).
class ProcessSchedulesAndSpooler : public QObject
{
    Q_OBJECT

public:
    /// What became of one spool entry in a pass.
    struct Delivery
    {
        qint64 id = 0;
        QString reportName;
        QDateTime reportDate;
        /// How the target shows in the spool list.
        QString target;
        bool delivered = false;
        /// The stored status after a failure.
        QString status;
        /// After a failure: when it is tried again (unless switched off).
        QDateTime nextAttempt;
        bool disabled = false;
        /// No attempt could ever deliver it: switched off at once, to wait for someone to act.
        bool impossible = false;
    };

    /// What a pass did.
    struct Result
    {
        /// False when the router was not connected or a pass already ran this second.
        bool ran = false;
        /// The folder was locked by another process (nothing was done) or could not be locked.
        bool locked = false;
        QString lockFailure;
        bool schedulerOn = false;
        bool spoolerOn = false;
        /// Schedule runs spooled by the scheduler stage (a schedule catching up counts once per
        /// period).
        int schedulesSpooled = 0;
        /// Schedules still due after spooling as many periods as the catch-up limit allows.
        QList<qint64> catchUpLimited;
        /// Schedules whose next run lies more than a day after the newest copied event: held
        /// until newer events are copied (the clock may run ahead).
        QList<qint64> held;
        /// The newest copied event when runs were held.
        QDateTime newestEvent;
        /// The time of the pass before, when the clock has gone back more than an hour since.
        QDateTime clockWentBackFrom;
        /// Due spool entries the spooler stage found (before delivering any).
        int dueEntries = 0;
        QList<Delivery> deliveries;
        /// Why the event log could not be synchronised first; empty when it was, or when no
        /// entry was due.
        QString syncFailure;
        /// The user cancelled mail: the pass stopped and the spooler was switched off.
        bool cancelled = false;
        /// Database failures that stopped a stage.
        QStringList failures;

        /// Every due entry was delivered, or switched off because no attempt could deliver it,
        /// and nothing else failed.
        bool allDelivered() const;
    };

    /// \a router is the connection a pass needs up and synchronises through; \a programFolder
    /// holds the lock, Print.htm and the saved reports.
    ProcessSchedulesAndSpooler(
        ServerConnection &router, const QString &programFolder, QObject *parent = nullptr);
    ~ProcessSchedulesAndSpooler() override;

    /// Installs how mail is sent and how reports are printed (not owned; nullptr: such entries
    /// fail with a text that says so).
    void setMailDelivery(MailDelivery *mail) { m_mail = mail; }
    void setReportPrinting(ReportPrinting *printing) { m_printing = printing; }
    /// How long a pass waits while another process holds the folder lock (none by default: the
    /// next tick tries again).
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    /// How many missed periods of one schedule a pass spools: 1 by default, so that a program
    /// ticking every few seconds catches up one period per tick; a command run from cron spools
    /// up to CatchUpLimit at once.
    void setCatchUpLimit(int periods) { m_catchUpLimit = std::max(periods, 1); }

    /// The main timer's entry: one pass, unless the router is not connected or a pass already
    /// started in this clock second.
    Result Run();

    /// The most missed periods of one schedule a run from the command line spools.
    static constexpr int CatchUpLimit = 31;

    /// What a pass says about held runs and a clock gone back; empty when there is nothing to say.
    static QStringList ClockNotes(const Result &result);

    /// The text of the note a report carries when the event log could not be synchronised.
    static QString SyncFailedNote(const QString &reason);

Q_SIGNALS:
    /// The scheduler changed the schedules and the spool: refill both lists.
    void schedulesChanged();
    /// An entry was delivered or failed: refill the spool list.
    void spoolerChanged();
    /// The user cancelled mail: the pass stopped and SpoolerDisable is now stored as off.
    void spoolerSwitchedOff();
    /// One entry's outcome, as it happens.
    void entryFinished(const ProcessSchedulesAndSpooler::Delivery &delivery);

private:
    struct Pass;

    void runScheduler(Result &result);
    void runSpooler(Result &result);
    enum class Outcome { Delivered, Failed, Impossible };
    // Generates (or reuses) the entry's report and delivers it; on failure \a failure says why,
    // and Impossible says no later attempt can do better.
    Outcome deliver(Pass &pass, const ReportSpooler::Entry &entry, QString *failure);

    ServerConnection &m_router;
    QString m_programFolder;
    MailDelivery *m_mail = nullptr;
    ReportPrinting *m_printing = nullptr;
    std::chrono::milliseconds m_lockWait { 0 };
    int m_catchUpLimit = 1;
    QDateTime m_lastRun;
    bool m_running = false;
};
