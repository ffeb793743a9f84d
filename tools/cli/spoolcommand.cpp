#include "clicommand.h"
#include "core/programfolder.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/gui/headlessprinting.h"
#include "delivery/mailconnection.h"
#include "delivery/processschedulesandspooler.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "reports/reportformat.h"
#include "router/routersession.h"

#include <chrono>

namespace {

const QString kName = QStringLiteral("spool");
constexpr int kDefaultTimeoutSeconds = 60;
constexpr int kDefaultRequestTimeoutSeconds = 120;
// As long as the program's sending window waits for a mail server's answer.
constexpr int kDefaultMailTimeoutSeconds = 60;
constexpr int kMailConnectSeconds = 15;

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

const QCommandLineOption kMailTimeout(QStringLiteral("mail-timeout"),
    QStringLiteral("How long to wait for each answer of the mail server, in seconds (default %1).")
        .arg(kDefaultMailTimeoutSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultMailTimeoutSeconds));

// One line for an entry: which report, where it went, and what became of it.
QString deliveryLine(const ProcessSchedulesAndSpooler::Delivery &delivery)
{
    const QString date = delivery.reportDate.isValid()
        ? ReportFormat::LongDate(ReportSpooler::LabelDate(delivery.reportDate))
        : QStringLiteral("no date");
    const QString target
        = delivery.target.isEmpty() ? QStringLiteral("a recipient that is gone") : delivery.target;
    QString line = QStringLiteral("%1 (%2) to %3: ").arg(delivery.reportName, date, target);
    if (delivery.delivered)
        return line + QStringLiteral("delivered");
    // Status texts keep their line breaks for the program's error window; one line here.
    QString status = delivery.status;
    status.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    line += QStringLiteral("failed: ") + status.simplified();
    if (delivery.disabled)
        return line + QStringLiteral(" (switched off; Send Now in the program tries it again)");
    return line
        + QStringLiteral(" (next attempt %1)").arg(Schedules::ListDateText(delivery.nextAttempt));
}

// How many spool entries are due now; -1 when the spool cannot be read.
qsizetype dueEntryCount()
{
    const auto due = ReportSpooler::DueEntries(Clock::currentDateTime());
    return due ? due->size() : -1;
}

int runSpool(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const auto mailTimeout = secondsOption(parser, kMailTimeout);
    if (!mailTimeout)
        return cliError(
            streams, kName, QStringLiteral("--mail-timeout takes 1 to 86400 seconds."), ExitUsage);
    int code = ExitSuccess;
    const auto work
        = openRouterWork(parser, kTimeout, kRequestTimeout, folder, kName, streams, &code);
    if (!work)
        return code;
    ProgramFolder &programFolder = work->programFolder;
    ServerConnection &router = work->session.Router();

    MailConnection mail(SettingsFile::instance());
    const int mailSeconds = int(mailTimeout->count());
    mail.setTimeouts(std::min(kMailConnectSeconds, mailSeconds), mailSeconds);
    HeadlessPrinting printing;
    ProcessSchedulesAndSpooler pass(router, programFolder.path());
    pass.setMailDelivery(&mail);
    pass.setReportPrinting(&printing);
    pass.setLockWait(work->timeout);
    // Each outcome is told as it happens: a long pass shows its progress.
    QObject::connect(&pass, &ProcessSchedulesAndSpooler::entryFinished, &pass,
        [&streams](const ProcessSchedulesAndSpooler::Delivery &delivery) {
            streams.out << deliveryLine(delivery) << '\n';
            streams.out.flush();
        });
    const ProcessSchedulesAndSpooler::Result result = pass.Run();
    router.CloseConnection();

    QString saveError;
    if (!programFolder.saveChangedSettings(&saveError))
        cliError(streams, kName, saveError, ExitFailure);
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
    if (!result.syncFailure.isEmpty())
        streams.err << "The event log could not be synchronized first; the reports carry a note "
                       "saying why: "
                    << result.syncFailure << '\n';
    for (const QString &text : result.failures)
        streams.err << "showpulse-cli spool: " << text << '\n';
    if (result.spoolerOn && result.dueEntries == 0)
        streams.err << "No report was due.\n";
    streams.err.flush();
    return complete ? ExitSuccess : ExitFailure;
}

} // namespace

CliCommand spoolCommand()
{
    return { kName, QString(),
        QStringLiteral("Runs one scheduler and spooler pass: spools the due schedules and "
                       "delivers the due reports."),
        QStringLiteral("Does what the program does on each tick of its timer, once, for sites "
                       "that deliver reports from cron: connects to the router and logs on with "
                       "the stored user (under its own client ID), spools the schedules that "
                       "fell due (one period per run), synchronises the event log when reports "
                       "are due, and then prints, saves or mails each due report. Printing uses "
                       "the default printer; mail uses the e-mail settings and never dials up. "
                       "One line per report goes to standard output: delivered, or failed with "
                       "the reason and the time of the next attempt. A report that fails is "
                       "tried again later (1, 2, 4 ... minutes, at most a day apart) and switched "
                       "off after 20 failures. Both stages run only while the settings switch "
                       "them on (ScheduleDisable and SpoolerDisable stored as 1, the program's "
                       "boxes clear). It waits while the program delivers from the same folder. "
                       "The exit status is 0 when every due report was delivered, 1 when one was "
                       "not (or the spooler is switched off while reports wait), 3, 4 or 5 as for "
                       "sync when the router failed."),
        { kTimeout, kRequestTimeout, kMailTimeout }, runSpool, true };
}
