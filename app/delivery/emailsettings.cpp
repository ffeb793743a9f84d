/*
 * Moves the e-mail settings between the settings file and an EmailSettings value, and judges
 * whether they may be used. Read takes each key's stored text, mapping the auth type through
 * authTypeFromText and turning each flag on only for "True". Write checks every trimmed value with
 * SettingsFile::CanHold before it stores any of them. incompleteness holds the checks that the
 * dialog's Accept button follows. refusal adds the checks the sender would fail at send time, and
 * returns each answer as a sentence for the user, with the key at fault written to the caller's
 * string.
 */
#include "delivery/emailsettings.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/smtpsender.h"

#include <QFileInfo>
#include <QList>

using namespace Qt::StringLiterals;

namespace {

// These are the only texts the flags are stored as, and Read compares them exactly, so a stored
// "true" or "1" reads as off.
const QString kTrue = u"True"_s;
const QString kFalse = u"False"_s;

const QString kPlainAddress
    = u"The sender e-mail address must be a plain address such as name@example.com, without a "
      "name, blanks, angle brackets or accented letters."_s;

// Blanks alone count as empty, so a field of spaces does not satisfy a required log-on or dial-up
// field.
bool filled(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// \a reason, with \a field named in \a key.
QString refuse(QString *key, const QString &field, const QString &reason)
{
    // The key is optional: isAcceptable passes null because it only needs to know whether there is
    // a reason.
    if (key)
        *key = field;
    return reason;
}

} // namespace

EmailSettings EmailSettings::Read(const SettingsFile &settings)
{
    using namespace SettingsKeys;
    EmailSettings s;
    s.server = settings.GetFileValue(emailServer);
    s.fromName = settings.GetFileValue(emailFromName);
    s.fromAddress = settings.GetFileValue(emailFromAddress);
    s.authType = authTypeFromText(settings.GetFileValue(emailAuthType));
    s.pop3Server = settings.GetFileValue(POP3Server);
    s.userName = settings.GetFileValue(emailUserName);
    s.password = settings.GetFileValue(emailUserPassword);
    s.useIsp = settings.GetFileValue(UseISP) == kTrue;
    s.isp = settings.GetFileValue(ISP);
    s.ispLogOnName = settings.GetFileValue(ISPLogOnName);
    s.ispPassword = settings.GetFileValue(ISPPassword);
    s.allowPlainLogon = settings.GetFileValue(emailAllowPlainLogon) == kTrue;
    s.caFile = settings.GetFileValue(emailCAFile);
    return s;
}

bool EmailSettings::Write(SettingsFile &settings, QString *refused) const
{
    using namespace SettingsKeys;
    // scrambled is passed to both CanHold and SetFileValue, so each value is checked in the same
    // form in which it will be stored.
    struct Entry
    {
        const QString &key;
        QString value;
        bool scrambled;
    };
    const QList<Entry> entries {
        { emailServer, server.trimmed(), false },
        { emailFromName, fromName.trimmed(), false },
        { emailFromAddress, fromAddress.trimmed(), false },
        { POP3Server, pop3Server.trimmed(), false },
        { emailUserName, userName.trimmed(), true },
        { emailUserPassword, password.trimmed(), true },
        { emailAuthType, authTypeText(authType), false },
        { UseISP, useIsp ? kTrue : kFalse, false },
        { ISP, isp.trimmed(), false },
        { ISPLogOnName, ispLogOnName.trimmed(), true },
        { ISPPassword, ispPassword.trimmed(), true },
        { emailAllowPlainLogon, allowPlainLogon ? kTrue : kFalse, false },
        { emailCAFile, caFile.trimmed(), false },
    };
    // All or nothing: a half-written set would dial with one account and log on with another.
    for (const Entry &entry : entries) {
        // The first value that cannot be held stops the write before anything is stored, and its
        // key goes to refused.
        if (!SettingsFile::CanHold(entry.value, entry.scrambled)) {
            if (refused)
                *refused = entry.key;
            return false;
        }
    }
    for (const Entry &entry : entries)
        settings.SetFileValue(entry.key, entry.value, entry.scrambled);
    return true;
}

QString EmailSettings::authTypeText(AuthType type)
{
    switch (type) {
    case AuthType::None:
        return u"None"_s;
    case AuthType::POP3:
        return u"POP3"_s;
    case AuthType::SMTP:
        return u"SMTP"_s;
    case AuthType::Other:
        // Other has no text of its own. Write therefore stores an empty text for it, and that text
        // matches none of the three words in authTypeFromText, so it reads back as Other.
        break;
    }
    return {};
}

EmailSettings::AuthType EmailSettings::authTypeFromText(const QString &text)
{
    // Matches against authTypeText itself, so the written and read words cannot drift apart. The
    // match is exact, so "pop3" reads as Other.
    for (const AuthType type : { AuthType::None, AuthType::POP3, AuthType::SMTP }) {
        if (text == authTypeText(type))
            return type;
    }
    return AuthType::Other;
}

bool EmailSettings::isAcceptable() const
{
    return incompleteness(nullptr).isEmpty();
}

QString EmailSettings::incompleteness(QString *key) const
{
    using namespace SettingsKeys;
    // Only a dot is checked here: "localhost" is refused while "mail." passes this step, and the
    // host's form is left to SmtpSender::isValidServer in refusal.
    if (!server.contains(u'.'))
        return refuse(key, emailServer,
            u"The SMTP server needs a full name with a dot, such as mail.example.com, or an "
            "address such as 127.0.0.1; a name without a dot, such as \"localhost\", is not "
            "taken."_s);
    if (!fromAddress.contains(u'.') || !fromAddress.contains(u'@'))
        return refuse(key, emailFromAddress, kPlainAddress);
    // Checked only when dialling up, so leftover dial-up fields never block a LAN setup.
    if (useIsp && !(filled(isp) && filled(ispLogOnName) && filled(ispPassword)))
        return refuse(key, ISP,
            u"Dialling up needs the dial-up provider, its log-on name and its password."_s);
    if (authType == AuthType::POP3 && !pop3Server.contains(u'.'))
        return refuse(key, POP3Server,
            u"The POP3 server needs a full name with a dot, such as pop.example.com, or an "
            "address such as 127.0.0.1."_s);
    // None and Other need no log-on; only POP3 and SMTP require both a name and a password.
    if ((authType == AuthType::POP3 || authType == AuthType::SMTP)
        && !(filled(userName) && filled(password)))
        return refuse(key, emailUserName,
            u"Logging on to the mail server needs a log-on name and password."_s);
    return {};
}

QString EmailSettings::refusal(QString *key) const
{
    using namespace SettingsKeys;
    // The completeness rules come first, so the user sees the simpler reason before the stricter
    // host, address and file checks.
    const QString incomplete = incompleteness(key);
    if (!incomplete.isEmpty())
        return incomplete;
    // What the sender would refuse at every send is refused here, where it can be mended.
    if (!SmtpSender::isValidServer(server))
        return refuse(key, emailServer,
            u"The SMTP server must be a host name or address, optionally followed by a colon "
            "and the port, such as mail.example.com:587."_s);
    if (authType == AuthType::POP3 && !SmtpSender::isValidServer(pop3Server))
        return refuse(key, POP3Server,
            u"The POP3 server must be a host name or address, optionally followed by a colon "
            "and the port, such as mail.example.com:110."_s);
    if (!SmtpSender::isValidAddress(fromAddress.trimmed()))
        return refuse(key, emailFromAddress, kPlainAddress);
    // An empty CA file skips the check. A directory, a missing file or an unreadable file is
    // refused, with its trimmed path in the message.
    const QFileInfo ca(caFile.trimmed());
    if (filled(caFile) && !(ca.isFile() && ca.isReadable()))
        return refuse(key, emailCAFile,
            u"The CA file %1 does not exist or cannot be read; name a PEM file of the "
            "certificates that vouch for the mail server, or leave it empty to use the "
            "system's."_s.arg(caFile.trimmed()));
    return {};
}
