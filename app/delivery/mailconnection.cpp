/*
 * Runs one mail sending run on top of SmtpSender, turning its asynchronous signals into calls that
 * return when their work has ended. Each request to the sender, connect or send, is queued in
 * m_outstanding and waited for in the shared WaitTimer; the sender's answers pop the queue in
 * order and end the wait, while log lines and progress restart it. ConnectToInternet reads the
 * settings, tests reachability, connects and, when the settings allow, dials up through the Window
 * and connects again. Errors collect in m_errorText and the server conversation in m_activityLog;
 * a Cancel ends whichever wait is running.
 */
#include "delivery/mailconnection.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"

#include <QFileInfo>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

// The reachability test gives the mail server this long to accept a TCP connection.
constexpr int kReachableSeconds = 5;
// What the wait for the server adds to the sender's own time-outs, so that the sender's
// explanation arrives before the wait gives up.
constexpr int kWaitMarginSeconds = 5;
// These defaults give m_waitSeconds = max(15, 60) + 5 = 65.
constexpr int kDefaultConnectSeconds = 15;
constexpr int kDefaultResponseSeconds = 60;

} // namespace

MailConnection::MailConnection(SettingsFile &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    setTimeouts(kDefaultConnectSeconds, kDefaultResponseSeconds);
    // The handlers below pair each outcome with the oldest request in m_outstanding.
    connect(&m_sender, &SmtpSender::LogActivity, this, &MailConnection::onLogActivity);
    connect(&m_sender, &SmtpSender::Progress, this, &MailConnection::onProgress);
    connect(&m_sender, &SmtpSender::Status, this, &MailConnection::Status);
    connect(&m_sender, &SmtpSender::SendSuccesful, this, &MailConnection::onSendSuccesful);
    connect(&m_sender, &SmtpSender::SendFailed, this, &MailConnection::onSendFailed);
    connect(&m_sender, &SmtpSender::ConnectFinished, this, &MailConnection::onConnectFinished);
}

MailConnection::~MailConnection() = default;

void MailConnection::setTimeouts(int connectSeconds, int responseSeconds)
{
    m_sender.setTimeouts(connectSeconds, responseSeconds);
    // Example: connect 15 s and response 60 s give a 65 s wait, longer than either of the sender's
    // own time-outs.
    m_waitSeconds = qMax(connectSeconds, responseSeconds) + kWaitMarginSeconds;
}

bool MailConnection::InitializeConnection(const QString &fromName, const QString &fromAddress)
{
    // A run starts uncancelled with no error; recipient, copies and attachments are emptied so
    // nothing from an earlier message carries over.
    m_cancelled = false;
    m_errorText.clear();
    if (m_window)
        m_window->showWindow();
    m_sender.setFromAddress(fromAddress);
    m_sender.setFromName(fromName);
    m_sender.setReplyTo(fromAddress);
    m_sender.setRecipient(QString(), QString());
    m_sender.setCopyAddresses(QString());
    m_sender.setCopyNames(QString());
    m_sender.setAttachments(QString());
    m_sendFailure = false;
    return true;
}

bool MailConnection::ConnectToInternet()
{
    // The log starts empty for each ConnectToInternet; InitializeConnection alone leaves it as it
    // is.
    m_activityLog.clear();
    const EmailSettings settings = EmailSettings::Read(m_settings);
    if (!InitializeConnection(settings.fromName, settings.fromAddress))
        return false;
    // Other leaves the sender's authentication switches as they were set before.
    switch (settings.authType) {
    case EmailSettings::AuthType::None:
        m_sender.setPop3Authentication(false);
        m_sender.setSmtpAuthentication(false);
        break;
    case EmailSettings::AuthType::POP3:
        SetPOP3Authentication(settings.pop3Server, settings.userName, settings.password);
        break;
    case EmailSettings::AuthType::SMTP:
        SetSMTPAuthentication(settings.userName, settings.password);
        break;
    case EmailSettings::AuthType::Other:
        break;
    }
    m_sender.setAllowPlainLogon(settings.allowPlainLogon);
    m_sender.setCaCertificates(settings.caFile);

    Q_EMIT Status(MailTexts::Connecting);
    if (!m_sender.setServer(settings.server)) {
        // The window also says so at once; the text stays for the spooler's status column.
        m_errorText = MailTexts::InvalidServer;
        if (m_window)
            m_window->invalidServer(MailTexts::InvalidServer);
        return false;
    }
    // A cancel during the test returns at once, before any connection or dial.
    const bool reached = reachable();
    if (m_cancelled)
        return handleCancelled();

    // Outcomes: reached and connected gives true; reached, failed and no ISP gives false with
    // Connect's error; not reached and no ISP gives Unreachable; otherwise the dial-up is tried
    // and then the server again.
    if (reached) {
        if (Connect(settings.server))
            return true;
        if (m_cancelled)
            return handleCancelled();
        if (!settings.useIsp)
            return false;
    } else if (!settings.useIsp) {
        if (m_errorText.isEmpty())
            m_errorText = MailTexts::Unreachable;
        return false;
    }

    // Without a window DoDialUpConnection is false, so a headless run ends here with DialUpFailed
    // unless it was cancelled.
    if (!DoDialUpConnection(settings.isp, settings.ispLogOnName, settings.ispPassword)) {
        if (m_cancelled)
            return handleCancelled();
        addError(MailTexts::DialUpFailed);
        return false;
    }
    return Connect(settings.server);
}

bool MailConnection::reachable()
{
    QTcpSocket socket;
    connect(&socket, &QTcpSocket::connected, this, [this] { m_wait.EndSuccess(0); });
    // An error that arrives before the wait starts, or after it ended, must not end some other
    // wait; the state check below covers the first case.
    connect(&socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_wait.isWaiting())
            m_wait.EndFailed(0);
    });
    socket.connectToHost(m_sender.smtpHost(), quint16(m_sender.smtpPort()));
    // A host the socket refuses outright fails at once instead of after the whole wait.
    const bool reached
        = socket.state() != QAbstractSocket::UnconnectedState && m_wait.Wait(kReachableSeconds);
    socket.abort();
    return reached;
}

bool MailConnection::Connect(const QString &server)
{
    // Each attempt starts with no error text, so ErrorText reports only this connection's failure.
    m_errorText.clear();
    m_sender.setServer(QString());
    const bool hostAccepted = m_sender.setServer(server);
    // An earlier session is closed before the new one; m_connected stays false until the new one
    // is confirmed.
    m_sender.Disconnect();
    m_connected = false;
    if (!hostAccepted)
        return false;
    if (m_cancelled)
        return handleCancelled();
    // The result needs both an outcome within the wait and a ConnectFinished(true) for this
    // request.
    m_lastConnectResult = false;
    m_connected = runRequest(Request::Connect) && m_lastConnectResult;
    return m_connected;
}

bool MailConnection::DoDialUpConnection(
    const QString &entry, const QString &userName, const QString &password)
{
    return m_window && m_window->DoDialUpConnection(entry, userName, password);
}

void MailConnection::SetPOP3Authentication(
    const QString &pop3Server, const QString &userName, const QString &password)
{
    m_sender.setPop3Server(pop3Server);
    m_sender.setPop3Authentication(true);
    // POP3 and SMTP authentication exclude each other; each setter turns the other off.
    m_sender.setSmtpAuthentication(false);
    m_sender.setUserName(userName);
    m_sender.setPassword(password);
}

void MailConnection::SetSMTPAuthentication(const QString &userName, const QString &password)
{
    m_sender.setPop3Authentication(false);
    m_sender.setSmtpAuthentication(true);
    m_sender.setUserName(userName);
    m_sender.setPassword(password);
}

void MailConnection::SetRecipientInfo(const QString &name, const QString &address)
{
    // A new recipient starts with no copies, which SendToRecipients adds again for each message;
    // attachments are kept.
    m_sender.setRecipient(address, name);
    m_sender.setCopyAddresses(QString());
    m_sender.setCopyNames(QString());
}

namespace {

// Example: appended("a@x", "b@y") gives "a@x;b@y"; an empty list gives the value alone.
QString appended(const QString &list, const QString &value)
{
    return list.isEmpty() ? value : list + u';' + value;
}

} // namespace

void MailConnection::AddCopyRecipientInfo(const QString &name, const QString &address)
{
    const SmtpSettings &current = m_sender.settings();
    m_sender.setCopyAddresses(appended(current.copyAddresses, address));
    // A semicolon inside a name would split it in two and pair every later name with the wrong
    // address.
    m_sender.setCopyNames(appended(current.copyNames, QString(name).replace(u';', u',')));
}

void MailConnection::AddAttachment(const QString &path)
{
    // Attachments build up across messages until InitializeConnection empties them.
    m_sender.setAttachments(appended(m_sender.settings().attachments, path));
}

void MailConnection::SetContent(const QString &subject, const QString &body, bool asHtml)
{
    m_sender.setSubject(subject);
    m_sender.setBody(body);
    m_sender.setBodyIsHtml(asHtml);
}

bool MailConnection::Send()
{
    // Each message's failure is its own: the spooler files it with that recipient's entry.
    m_errorText.clear();
    // A run cancelled earlier sends nothing more and reports Cancelled.
    if (m_cancelled)
        return handleCancelled();
    m_sendFailure = false;
    // runRequest is true when any outcome arrived in time, a failure included; onSendFailed
    // records a failure in m_sendFailure.
    if (!runRequest(Request::Send))
        return false;
    return !m_sendFailure;
}

void MailConnection::Disconnect()
{
    if (!m_connected)
        return;
    m_sender.Disconnect();
    m_connected = false;
}

void MailConnection::Cancel()
{
    // The flag is set before the wait ends, so code returning from Wait sees the cancel and
    // reports Cancelled rather than NoAnswer.
    m_cancelled = true;
    if (m_wait.isWaiting())
        m_wait.EndFailed(0);
    m_sender.cancel();
}

void MailConnection::Close()
{
    Disconnect();
    if (m_window)
        m_window->hangUp();
}

bool MailConnection::SendToRecipients(const QString &subject, const QString &body,
    const QList<MailRecipient> &to, const QList<MailRecipient> &copies)
{
    // An empty To list returns false without connecting and leaves ErrorText as it was.
    if (to.isEmpty() || !ConnectToInternet())
        return false;
    // The logo is attached once; SetRecipientInfo keeps attachments, so the message to each
    // recipient carries it.
    const QString logo = logoAttachment(m_settings);
    if (!logo.isEmpty())
        AddAttachment(logo);
    SetContent(subject, body, true);
    for (const MailRecipient &recipient : to) {
        // SetRecipientInfo empties the copy lists, so the copies are added again for each
        // recipient.
        SetRecipientInfo(recipient.name, recipient.address);
        for (const MailRecipient &copy : copies)
            AddCopyRecipientInfo(copy.name, copy.address);
        if (!Send())
            return false;
    }
    return true;
}

QString MailConnection::logoAttachment(const SettingsFile &settings)
{
    const QString logo = settings.GetFileValue(SettingsKeys::LocationLogo);
    // An empty setting, or a path that is missing or not a regular file, gives an empty string.
    return !logo.isEmpty() && QFileInfo(logo).isFile() ? logo : QString();
}

void MailConnection::addError(const QString &text)
{
    // Example: "A" and then "B" give "A\r\nB".
    m_errorText = m_errorText.isEmpty() ? text : m_errorText + u"\r\n"_s + text;
}

bool MailConnection::handleCancelled()
{
    // Several layers can notice the same cancel; the check keeps a single Cancelled at the end,
    // and false is returned for callers to pass on.
    if (!m_errorText.endsWith(MailTexts::Cancelled))
        addError(MailTexts::Cancelled);
    return false;
}

bool MailConnection::runRequest(Request request)
{
    // The entry is queued before the request starts, so an outcome signalled during the call or
    // the wait finds it.
    m_outstanding.push_back({ request, false });
    if (request == Request::Connect)
        m_sender.Connect();
    else
        m_sender.Send();
    // Wait ends with success for any outcome, a failed send included; Send then looks at
    // m_sendFailure.
    if (m_wait.Wait(m_waitSeconds))
        return true;
    // No outcome: the request is given up, and whatever the sender still reports of it (or of
    // an older one) is not this run's concern.
    for (Outstanding &outstanding : m_outstanding)
        outstanding.stale = true;
    // Marked entries stay queued until the sender answers them, so later answers still pair with
    // later requests.
    m_sender.cancel();
    if (m_cancelled)
        handleCancelled();
    else
        addError(MailTexts::NoAnswer);
    return false;
}

void MailConnection::onLogActivity(const QString &text)
{
    m_activityLog += text;
    // Every line of the conversation shows the server is still at work.
    if (m_wait.isWaiting() && !m_outstanding.empty() && !m_outstanding.front().stale)
        m_wait.RestartTimer();
}

void MailConnection::onProgress(int percent)
{
    // Progress of an abandoned request must not extend the current wait.
    if (m_wait.isWaiting() && !m_outstanding.empty() && !m_outstanding.front().stale)
        m_wait.RestartTimer();
    Q_EMIT Progress(percent);
}

// The sender answers its requests in order: a Send with SendSuccesful or SendFailed, a Connect
// with ConnectFinished, after a SendFailed that explains a failure.

void MailConnection::onSendSuccesful()
{
    // An answer with no request waiting for it is ignored.
    if (m_outstanding.empty())
        return;
    const Outstanding done = m_outstanding.front();
    m_outstanding.pop_front();
    // The answer of an abandoned request only removes its entry.
    if (done.stale)
        return;
    m_sendFailure = false;
    m_wait.EndSuccess(0);
}

void MailConnection::onSendFailed(const QString &explanation)
{
    if (m_outstanding.empty())
        return;
    const Outstanding current = m_outstanding.front();
    // A failure while connecting only explains it: the Connect entry stays for the ConnectFinished
    // that follows, and the wait goes on.
    if (current.request == Request::Send)
        m_outstanding.pop_front();
    if (current.stale)
        return;
    m_sendFailure = true;
    addError(explanation);
    // Only a send's failure ends the wait here; Send then returns false through m_sendFailure.
    if (current.request == Request::Send)
        m_wait.EndSuccess(0);
}

void MailConnection::onConnectFinished(bool connected)
{
    if (m_outstanding.empty())
        return;
    const Outstanding done = m_outstanding.front();
    m_outstanding.pop_front();
    if (done.stale)
        return;
    // Connect reads this after the wait, so false makes it fail although the wait ended with
    // success.
    m_lastConnectResult = connected;
    m_wait.EndSuccess(0);
}
