#pragma once

#include "core/waittimer.h"
#include "delivery/deliverychannels.h"
#include "delivery/smtpsender.h"

#include <QList>
#include <QObject>
#include <QString>

#include <deque>

class SettingsFile;

/// The texts of a sending run, shared by the sending window and the headless sender.
namespace MailTexts {
inline const QString InvalidServer
    = QStringLiteral("Could send e-mail. Invalid e-mail SMTP server URL");
inline const QString Unreachable = QStringLiteral(
    "Error: Could not connect to e-mail server. This could be caused by an invalid SMTP server "
    "name or this computer is not connected to the Internet and no dial up connection is "
    "specified");
inline const QString DialUpFailed = QStringLiteral("Dial up connection failed");
inline const QString Cancelled = QStringLiteral("Cancelled");
inline const QString NoAnswer = QStringLiteral("The e-mail server did not answer in time");
inline const QString Connecting
    = QStringLiteral("Attempting to connect to server through LAN/WAN...");
inline const QString Cancelling = QStringLiteral("Cancelling");
inline const QString DialInitializing = QStringLiteral("Initializing Dial Up Connection...");
inline const QString DialEstablishing = QStringLiteral("Establishing Dial Up Connection...");
inline const QString Sent = QStringLiteral("e-mail Sent");
inline const QString SendError = QStringLiteral("Error sending e-mail.");
inline const QString ViewDetails
    = QStringLiteral("Do you want to view the SMTP transaction details?");
} // namespace MailTexts

/// One entry of a To or copy list.
struct MailRecipient
{
    QString name;
    QString address;
};

/// \brief One sending run: the connection procedure (reachability test, SMTP connection, the
/// dial-up fallback), the message roles, sending with bounded waits, and the error text and
/// transaction log that explain a failure.
///
/// Used as it is, it is the headless MailDelivery (showpulse-cli): nothing is shown and nothing
/// is dialled. The sending window drives one and adds what a person sees through Window.
///
/// Every operation runs on the user-interface thread and returns when its work has ended; the
/// waits run the event loop, so the sender's events, a dial-up's progress and a Cancel are
/// handled meanwhile. Each wait is bounded: 5 seconds for the reachability test, and for the
/// server the sender's own time-outs, restarted by every sign of progress.
class MailConnection : public QObject, public MailDelivery
{
    Q_OBJECT

public:
    /// What a sending window adds to a run.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// A run starts: show the window with its first texts.
        virtual void showWindow() = 0;
        /// The settings name no usable mail server (the text is MailTexts::InvalidServer).
        virtual void invalidServer(const QString &text) = 0;
        /// Dials \a entry and waits for the line, in the run's WaitTimer; true when connected.
        virtual bool DoDialUpConnection(
            const QString &entry, const QString &userName, const QString &password)
            = 0;
        /// Hangs up a line that is up or being dialled.
        virtual void hangUp() = 0;
    };

    /// \a settings (not owned) is read at each ConnectToInternet().
    explicit MailConnection(SettingsFile &settings, QObject *parent = nullptr);
    ~MailConnection() override;

    /// Installs the window side (not owned); nullptr: headless.
    void setWindow(Window *window) { m_window = window; }

    /// Starts a fresh run: Cancelled() false, ErrorText() empty, the window shown, sender and
    /// reply address set, recipients, copies and attachments emptied.
    bool InitializeConnection(const QString &fromName, const QString &fromAddress);
    /// Connects to \a server ("host" or "host:port"), closing any earlier connection first.
    bool Connect(const QString &server);
    /// Dials through the window; without one there is no dial-up and the result is false.
    bool DoDialUpConnection(const QString &entry, const QString &userName, const QString &password);
    void SetPOP3Authentication(
        const QString &pop3Server, const QString &userName, const QString &password);
    void SetSMTPAuthentication(const QString &userName, const QString &password);
    /// Appends to the two copy lists (";"-separated, names in the order of the addresses).
    void AddCopyRecipientInfo(const QString &name, const QString &address);
    /// Closes the mail server connection, when there is one.
    void Disconnect();
    /// Ends a running wait at once, stops the sender's work and marks the run cancelled.
    void Cancel();
    QString GetActivityLog() const { return m_activityLog; }
    /// Adds a line to ErrorText(), such as the dial-up's reason for a failure.
    void addError(const QString &text);
    bool mailServerConnected() const { return m_connected; }

    // MailDelivery
    bool ConnectToInternet() override;
    void AddAttachment(const QString &path) override;
    void SetRecipientInfo(const QString &name, const QString &address) override;
    void SetContent(const QString &subject, const QString &body, bool asHtml) override;
    bool Send() override;
    bool Cancelled() const override { return m_cancelled; }
    /// Why the connection or the last Send() failed; each Send() starts it afresh.
    QString ErrorText() const override { return m_errorText; }
    /// Disconnects from the mail server and hangs up a dial-up line.
    void Close() override;

    /// The interactive send: connects, attaches the site's logo (logoAttachment(); the sender
    /// puts it inside the page where the page shows it), and sends \a subject and \a body as
    /// HTML to each of \a to in turn, every message with all of \a copies; stops at the first
    /// failure. True when every message was sent.
    bool SendToRecipients(const QString &subject, const QString &body,
        const QList<MailRecipient> &to, const QList<MailRecipient> &copies);
    /// The logo every mailed report carries: the setting LocationLogo when it names an existing
    /// file, else empty.
    static QString logoAttachment(const SettingsFile &settings);

    /// The run's one wait, which the window's dial-up wait uses too.
    WaitTimer &waitTimer() { return m_wait; }
    SmtpSender &sender() { return m_sender; }
    /// The longest wait for the server without a sign of progress: connecting, then each answer.
    void setTimeouts(int connectSeconds, int responseSeconds);

Q_SIGNALS:
    void Status(const QString &text);
    void Progress(int percent);

private:
    enum class Request { Connect, Send };
    struct Outstanding
    {
        Request request;
        bool stale; // its wait has ended; its outcome is of no interest any more
    };

    // Tests within 5 seconds whether the mail server accepts TCP connections.
    bool reachable();
    // Starts \a request on the sender and waits for its outcome; false when none came.
    bool runRequest(Request request);
    bool handleCancelled();

    void onLogActivity(const QString &text);
    void onProgress(int percent);
    void onSendSuccesful();
    void onSendFailed(const QString &explanation);
    void onConnectFinished(bool connected);

    SettingsFile &m_settings;
    Window *m_window = nullptr;
    SmtpSender m_sender;
    WaitTimer m_wait;
    QString m_errorText;
    QString m_activityLog;
    bool m_connected = false;
    bool m_sendFailure = false;
    bool m_cancelled = false;
    bool m_lastConnectResult = false;
    int m_waitSeconds = 65;
    // The sender's requests whose outcome has not arrived yet, oldest first.
    std::deque<Outstanding> m_outstanding;
};
