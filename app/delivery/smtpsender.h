#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class SmtpWorker;

/// What one connection or message needs; a copy travels to the worker thread with each request.
struct SmtpSettings
{
    QString fromAddress;
    QString fromName;
    QString replyTo;
    QString recipientAddress;
    QString recipientName;
    QString copyAddresses; // ";"-separated
    QString copyNames; // ";"-separated, in the order of copyAddresses
    QString attachments; // ";"-separated file paths
    QString subject;
    QString body;
    bool bodyIsHtml = true;

    QString smtpHost;
    int smtpPort = 25;
    bool implicitTls = false; // TLS from the first byte instead of STARTTLS
    QString pop3Host;
    int pop3Port = 110;
    bool pop3Authentication = false;
    bool smtpAuthentication = false;
    QString userName;
    QString password;
    bool allowPlainLogon = false; // a log-on may go out without TLS
    QString caCertificates; // empty: the system's store
    int connectTimeoutSeconds = 15;
    int responseTimeoutSeconds = 60;
};

/// \brief Sends mail through an SMTP server: plain, STARTTLS whenever offered (port 587 and
/// others) or implicit TLS (port 465), with SMTP authentication or POP3-before-SMTP.
///
/// A log-on (SMTP AUTH, or the POP3 one) goes out only over TLS, STARTTLS (STLS) or implicit,
/// unless setAllowPlainLogon() says otherwise; without TLS the connection fails and says why.
///
/// Set the roles, then Connect() and Send() once per recipient. The network work runs on a
/// thread of the sender's own; Connect(), Send() and Disconnect() return at once, requests run in
/// the order they were made, and every outcome arrives as a signal on the caller's thread.
/// Connect() ends in ConnectFinished(); a failed Connect() also raises SendFailed() with the
/// reason, so that one handler collects every explanation. Send() ends in SendSuccesful() or
/// SendFailed(). LogActivity() carries the SMTP transaction with credentials hidden.
///
/// Send() checks every address and reads every attachment first and sends nothing when one is
/// bad. Line breaks and other control characters in the subject and the names become blanks, so
/// no text can add a header of its own. An HTML body whose <img src> names an attachment's path
/// gets that picture inside the message (multipart/related, referenced by Content-ID) instead.
class SmtpSender : public QObject
{
    Q_OBJECT

public:
    explicit SmtpSender(QObject *parent = nullptr);
    ~SmtpSender() override;

    void setFromAddress(const QString &address) { m_settings.fromAddress = address; }
    void setFromName(const QString &name) { m_settings.fromName = name; }
    void setReplyTo(const QString &address) { m_settings.replyTo = address; }
    void setRecipient(const QString &address, const QString &name);
    void setCopyAddresses(const QString &list) { m_settings.copyAddresses = list; }
    void setCopyNames(const QString &list) { m_settings.copyNames = list; }
    void setAttachments(const QString &list) { m_settings.attachments = list; }
    void setSubject(const QString &subject) { m_settings.subject = subject; }
    void setBody(const QString &body) { m_settings.body = body; }
    void setBodyIsHtml(bool html) { m_settings.bodyIsHtml = html; }

    /// "host" or "host:port" ("[v6 address]:port" too); port 25 when none is given. A text that
    /// names no usable host leaves smtpHost() empty and returns false. Port 465 means implicit
    /// TLS.
    bool setServer(const QString &server);
    QString smtpHost() const { return m_settings.smtpHost; }
    int smtpPort() const { return m_settings.smtpPort; }
    /// TLS from the first byte on (set by setServer() for port 465), for a server on another port.
    void setImplicitTls(bool on) { m_settings.implicitTls = on; }
    bool implicitTls() const { return m_settings.implicitTls; }

    /// The POP3 server as setServer() takes it; port 110 when none is given, 995 is implicit TLS.
    bool setPop3Server(const QString &server);
    QString pop3Host() const { return m_settings.pop3Host; }
    void setPop3Authentication(bool on) { m_settings.pop3Authentication = on; }
    void setSmtpAuthentication(bool on) { m_settings.smtpAuthentication = on; }
    void setUserName(const QString &name) { m_settings.userName = name; }
    void setPassword(const QString &password) { m_settings.password = password; }
    /// Lets a log-on go out over a connection without TLS.
    void setAllowPlainLogon(bool allow) { m_settings.allowPlainLogon = allow; }
    /// Certificates to trust instead of the system's (a PEM file).
    void setCaCertificates(const QString &path) { m_settings.caCertificates = path; }
    /// Longest wait for the connection, and for each answer of the server or progress of a
    /// transfer.
    void setTimeouts(int connectSeconds, int responseSeconds);

    const SmtpSettings &settings() const { return m_settings; }

    /// Whether Send() takes \a address: a bare local@domain in printable ASCII, without a name,
    /// blanks or angle brackets.
    static bool isValidAddress(const QString &address);
    /// Whether setServer() and setPop3Server() take \a server.
    static bool isValidServer(const QString &server);

    /// Logs in to the POP3 server first when POP3 authentication is on, then opens the SMTP
    /// connection (greeting, STARTTLS, authentication) and keeps it for the following Send().
    void Connect();
    /// Closes the connection (QUIT).
    void Disconnect();
    /// Sends the message as it is set now to the recipient and the copy recipients.
    void Send();
    /// Ends the running request and any requested before; they fail with "Cancelled".
    void cancel();

Q_SIGNALS:
    void Progress(int percent);
    void Status(const QString &text);
    void SendSuccesful();
    void SendFailed(const QString &explanation);
    void LogActivity(const QString &text);
    void ConnectFinished(bool connected);

private:
    void post(void (SmtpWorker::*job)(const SmtpSettings &, quint64));

    SmtpSettings m_settings;
    QThread m_thread;
    SmtpWorker *m_worker = nullptr;
    quint64 m_lastRequest = 0;
    // Requests numbered up to this one are cancelled; shared with the worker.
    std::shared_ptr<std::atomic<quint64>> m_cancelledUpTo;
};
