#pragma once

#include <QString>

class SettingsFile;

/// \brief The mail server, sender, log-on and dial-up settings, as the sending code reads them
/// and the e-mail settings dialog writes them. User names and passwords are kept scrambled.
struct EmailSettings
{
    /// How the mail server wants the sender to log on; Other for a stored text that is none of
    /// the three words (matched exactly, letter case included).
    enum class AuthType { None, POP3, SMTP, Other };

    QString server; // "host" or "host:port"
    QString fromName;
    QString fromAddress;
    AuthType authType = AuthType::Other;
    QString pop3Server;
    QString userName;
    QString password;
    bool useIsp = false; // dial up when the server cannot be reached or refuses
    QString isp; // the phone-book entry
    QString ispLogOnName;
    QString ispPassword;
    bool allowPlainLogon = false; // a log-on may go out without TLS
    QString caFile; // certificates that vouch for the servers; empty: the system's

    /// The settings as stored in \a settings; "Use ISP" and "emailAllowPlainLogon" are on only
    /// when they read "True".
    static EmailSettings Read(const SettingsFile &settings);
    /// Stores every value, trimmed, secrets scrambled. False, storing nothing, when a value
    /// cannot be kept in the settings file; \a refused then names its field.
    bool Write(SettingsFile &settings, QString *refused = nullptr) const;

    /// "None", "POP3", "SMTP"; empty for Other.
    static QString authTypeText(AuthType type);
    static AuthType authTypeFromText(const QString &text);

    /// Whether the values may be accepted: a server name with a dot, a sender address with a
    /// dot and an "@", the dial-up entry and its log-on filled when dialling up, and what the
    /// log-on method needs (POP3: a server with a dot, user and password; SMTP: user and
    /// password). Surrounding blanks do not count as content.
    bool isAcceptable() const;

    /// Why the values cannot be used, in a sentence for the user; empty when they can. Covers
    /// isAcceptable() and what the sender would refuse at every send: a server or POP3 server
    /// text that names no host, a sender address that is not a plain one, a CA file that is not
    /// there. \a key names the setting at fault.
    QString refusal(QString *key = nullptr) const;

private:
    // isAcceptable()'s rules, each with its reason.
    QString incompleteness(QString *key) const;
};
