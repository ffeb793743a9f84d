#include "core/logonsettings.h"

#include "core/settingsfile.h"
#include "core/valuetext.h"

namespace LogOnSettings {

namespace {

QString refusal(const QString &value, bool remembered, const QString &empty)
{
    if (ValueText::trimBlanks(value).isEmpty())
        return empty;
    // A remembered value the settings file cannot hold would come back empty, and every later
    // automatic log-on would fail without a word.
    if (remembered && !SettingsFile::CanHold(value, true))
        return QStringLiteral("The user name or the password has characters that cannot be "
                              "remembered.\r\nClear \"Remember password and automatically log "
                              "on\" to log on without remembering them.");
    return {};
}

} // namespace

QString UserNameRefusal(const QString &userName, bool remembered)
{
    return refusal(userName, remembered, QStringLiteral("A user name must be entered"));
}

QString PasswordRefusal(const QString &password, bool remembered)
{
    return refusal(password, remembered, QStringLiteral("A password must be entered"));
}

} // namespace LogOnSettings
