#include "core/gui/logon.h"

#include "core/gui/userlogon.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "router/routersession.h"
#include "ui/messages.h"

#include <QPointer>
#include <QWidget>

namespace {

// Stores a credential scrambled. The log-on box refuses to remember one the settings cannot hold;
// without remembering, such a value is stored empty rather than leaving an earlier user's behind.
void storeCredential(SettingsFile &settings, const QString &key, const QString &value)
{
    if (!settings.SetFileValue(key, value, true))
        settings.SetFileValue(key, QString(), true);
}

} // namespace

bool LogOnWithDialog(QWidget *owner, ServerConnection &router)
{
    SettingsFile &settings = SettingsFile::instance();
    const QPointer<QWidget> window(owner);
    QString userName = settings.GetFileValue(SettingsKeys::UserName);
    bool retry = true;
    bool loggedOn = false;
    while (retry && !loggedOn) {
        UserLogOn dialog(window);
        retry = dialog.ShowForm(
            userName, settings.GetFileValue(SettingsKeys::AutoLogOn) == QStringLiteral("True"));
        if (retry) {
            // The name as typed comes back after a rejection; the stored form loses the blanks
            // around it.
            userName = dialog.GetUserName();
            storeCredential(settings, SettingsKeys::UserName, dialog.GetUserName());
            storeCredential(settings, SettingsKeys::UserPassword, dialog.GetUserPassword());
            settings.SetFileValue(SettingsKeys::AutoLogOn,
                dialog.GetAutoLogOn() ? QStringLiteral("True") : QStringLiteral("False"));

            Progress &progress = Progress::current();
            progress.Display(QStringLiteral("Verifying User Log On Name and Password"));
            // Sent as typed: the stored copies may differ (surrounding blanks, characters the
            // settings file cannot scramble).
            const ResponseData answer
                = router.RegisterUser(dialog.GetUserName(), dialog.GetUserPassword());
            progress.Close();

            if (answer.ErrorCode() != 0)
                Messages::warning(window,
                    QStringLiteral("User Log on rejected. ") + QStringLiteral("\r\n")
                        + answer.ErrorText());
            else if (RouterSession::GrantsLogOnAccess(router))
                loggedOn = true;
            else
                Messages::warning(window, QStringLiteral("User name or password invalid"));
        }
        if (window)
            window->repaint();
    }
    return loggedOn;
}
