/*
 * Implements the mail-test command, which sends one test message using the folder's stored e-mail
 * settings. It first checks that exactly one plain address is given and that the mail timeouts are
 * in range. It then loads the folder's settings and stops if the stored e-mail settings give a
 * refusal. Next it connects, sends one HTML message only if the connection succeeded, and closes
 * the connection. The connection's activity log is printed on standard output on every path after
 * connecting, ahead of the outcome. Bad arguments exit with ExitUsage and every later failure
 * exits with ExitFailure.
 */
#include "clicommand.h"

#include "core/clock.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"
#include "delivery/mailconnection.h"
#include "delivery/smtpsender.h"

namespace {

// Serves as the command's name in the CliCommand and as the name cliError puts before each
// message.
const QString kName = QStringLiteral("mail-test");

// The sender's texts break lines with CR LF; a terminal wants LF.
QString lines(const QString &text)
{
    // The argument is const, so a copy is replaced; for example "250 OK\r\n" is printed as "250
    // OK\n".
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

int runMailTest(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const QStringList arguments = parser.positionalArguments();
    // No address, or more than one, is a usage error (exit 2), not a send failure.
    if (arguments.size() != 1)
        return cliError(streams, kName, QStringLiteral("name one address to send to."), ExitUsage);
    const QString address = arguments.constFirst().trimmed();
    if (!SmtpSender::isValidAddress(address))
        return cliError(streams, kName,
            QStringLiteral("%1 is not a plain e-mail address such as name@example.com.")
                .arg(address),
            ExitUsage);
    // An empty result means --mail-timeout was out of the 1 to 86400 range, and nothing has been
    // opened yet.
    const auto mailTimeout = mailTimeouts(parser);
    if (!mailTimeout)
        return cliError(
            streams, kName, QStringLiteral("--mail-timeout takes 1 to 86400 seconds."), ExitUsage);

    ProgramFolder programFolder(folder);
    QString error;
    // Only the settings are loaded here; the reason returned in error is passed on as is, with
    // exit 1.
    if (!programFolder.loadSettings(&error))
        return cliError(streams, kName, error, ExitFailure);
    SettingsFile &settings = SettingsFile::instance();
    // A non-empty refusal text from the stored e-mail settings stops the command before any
    // connection is tried.
    const QString refusal = EmailSettings::Read(settings).refusal();
    if (!refusal.isEmpty())
        return cliError(streams, kName,
            QStringLiteral("the e-mail settings are refused: ") + refusal, ExitFailure);

    MailConnection mail(settings);
    // Both values of the --mail-timeout pair go to the connection before it connects.
    mail.setTimeouts(mailTimeout->first, mailTimeout->second);
    const QString site = settings.GetFileValue(SettingsKeys::LocationName).trimmed();
    // A blank or all-space LocationName falls back to "Showpulse" in the subject and the body.
    const QString from = site.isEmpty() ? QStringLiteral("Showpulse") : site;
    // sent first records whether the connection succeeded, so a failed connect skips sending and
    // ends on the error path with the connection's ErrorText.
    bool sent = mail.ConnectToInternet();
    if (sent) {
        mail.SetContent(QStringLiteral("%1 - test message").arg(from),
            QStringLiteral("<html><body><p>This test message from %1 was sent by showpulse-cli "
                           "mail-test on %2 with the stored e-mail settings: reports can be "
                           "mailed.</p></body></html>")
                .arg(from.toHtmlEscaped(),
                    Clock::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
            true);
        // Only the address is given; the first argument is left empty.
        mail.SetRecipientInfo(QString(), address);
        sent = mail.Send();
    }
    // Close runs whether or not the connect and the send succeeded, before the log is printed.
    mail.Close();
    streams.out << lines(mail.GetActivityLog());
    // The log is flushed before any error text goes to standard error, so on a shared terminal the
    // conversation appears ahead of the reason.
    streams.out.flush();
    if (!sent)
        return cliError(streams, kName,
            QStringLiteral("the test message to %1 was not sent:\n%2")
                .arg(address, lines(mail.ErrorText())),
            ExitFailure);
    // Reached only when both the connect and the send succeeded.
    streams.out << "Sent a test message to " << address << ".\n";
    return ExitSuccess;
}

} // namespace

CliCommand mailTestCommand()
{
    // The only option is MailTimeoutOption, which mailTimeouts reads in runMailTest.
    return { kName, QStringLiteral("ADDRESS"),
        QStringLiteral("Mails a short test message with the stored e-mail settings."),
        QStringLiteral("Sends a short test message to ADDRESS as the program mails its reports: "
                       "with the program folder's e-mail settings (server, sender, log-on, CA "
                       "file), over the LAN, never dialling up. Prints the conversation with "
                       "the mail server (log-on exchanges and passwords hidden) on standard "
                       "output, then the outcome. The exit status is 0 when the message was "
                       "sent, 1 when it was not (the reason on standard error) and 2 for an "
                       "address that is not a plain one."),
        { MailTimeoutOption }, runMailTest };
}
