#include "delivery/emailsettings.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace {

const QString kTrue = u"True"_s;
const QString kFalse = u"False"_s;

bool filled(const QString &text)
{
    return !text.trimmed().isEmpty();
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
        break;
    }
    return {};
}

EmailSettings::AuthType EmailSettings::authTypeFromText(const QString &text)
{
    for (const AuthType type : { AuthType::None, AuthType::POP3, AuthType::SMTP }) {
        if (text == authTypeText(type))
            return type;
    }
    return AuthType::Other;
}

bool EmailSettings::isAcceptable() const
{
    if (!server.contains(u'.') || !fromAddress.contains(u'.') || !fromAddress.contains(u'@'))
        return false;
    if (useIsp && !(filled(isp) && filled(ispLogOnName) && filled(ispPassword)))
        return false;
    switch (authType) {
    case AuthType::POP3:
        return pop3Server.contains(u'.') && filled(userName) && filled(password);
    case AuthType::SMTP:
        return filled(userName) && filled(password);
    case AuthType::None:
    case AuthType::Other:
        break;
    }
    return true;
}
