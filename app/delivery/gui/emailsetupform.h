#pragma once

#include "delivery/emailsettings.h"

#include <QDialog>

#include <functional>
#include <memory>

class QWidget;
class SettingsFile;

namespace Ui {
class emailSetupForm;
}

/// \brief "e-mail Settings": the mail server, the sender, how to log on to the server and
/// whether to dial up first.
class emailSetupForm : public QDialog
{
    Q_OBJECT

public:
    /// \a settings (not owned) are loaded by Display() and written by Accept; \a saveSettings
    /// then writes the settings file.
    emailSetupForm(QWidget *owner, SettingsFile &settings, std::function<bool()> saveSettings);
    ~emailSetupForm() override;

    /// Loads the settings into the controls and shows the dialog modally; true when the user
    /// accepted and the settings were stored.
    bool Display();

    /// The values as the controls hold them now.
    EmailSettings values() const;

private:
    void applyConnectionRule();
    void applyAuthenticationRule();
    void checkValidity();
    void onBrowseCAFileClicked();
    void onAcceptClicked();
    // Enabled with the window background, or disabled with the button face.
    static void setFieldEnabled(QWidget *field, bool enabled);

    std::unique_ptr<Ui::emailSetupForm> m_ui;
    SettingsFile &m_settings;
    std::function<bool()> m_saveSettings;
    bool m_accepted = false;
};
