/*
 * Runs the log-on dialog. ShowForm fills in the name, clears the password, sets the check box and
 * runs the dialog modally. While the user types, updateAcceptButton enables Accept only when both
 * fields pass LogOnSettings' checks made as if nothing were remembered. onAcceptClicked checks
 * again with the check box's real state, and it keeps the three values only when both checks pass.
 * The caller reads them through the getters after ShowForm returns true.
 */
#include "core/gui/userlogon.h"
#include "ui_userlogon.h"

#include "core/logonsettings.h"
#include "ui/messages.h"

#include <QCoreApplication>

namespace {

// "Version " and the program's major, minor and patch numbers; missing parts read 0.
QString versionText()
{
    // For example, the version "2.5" splits into "2" and "5". The missing third part is empty and
    // reads as 0, so the text is "Version 2.5.0". A part that is not a number, such as "3a", also
    // reads as 0.
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 3; ++i)
        numbers.append(QString::number(parts.value(i).toInt()));
    return QStringLiteral("Version ") + numbers.join(QLatin1Char('.'));
}

} // namespace

UserLogOn::UserLogOn(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::UserLogOn>())
{
    m_ui->setupUi(this);
    m_ui->lblVersion->setText(versionText());
    // Accept stays off until a check sees both fields filled in. ShowForm runs that check again
    // each time it opens the dialog.
    m_ui->AcceptButton->setEnabled(false);
    connect(m_ui->UserNameBox, &QLineEdit::textChanged, this, &UserLogOn::updateAcceptButton);
    connect(m_ui->UserPasswordBox, &QLineEdit::textChanged, this, &UserLogOn::updateAcceptButton);
    connect(m_ui->AutoLogOn, &QCheckBox::clicked, this, &UserLogOn::updateAcceptButton);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &UserLogOn::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &UserLogOn::reject);
}

UserLogOn::~UserLogOn() = default;

bool UserLogOn::ShowForm(const QString &userName, bool autoLogOn)
{
    m_ui->UserNameBox->setText(userName);
    m_ui->UserPasswordBox->clear();
    m_ui->AutoLogOn->setChecked(autoLogOn);
    // This is cleared so that an earlier Accept does not carry over. A cancel or close goes
    // through reject and leaves it false.
    m_accepted = false;
    updateAcceptButton();
    // A known name needs only its password.
    if (userName.isEmpty())
        m_ui->UserNameBox->setFocus();
    else
        m_ui->UserPasswordBox->setFocus();
    exec();
    return m_accepted;
}

void UserLogOn::updateAcceptButton()
{
    // Enabled while neither is blank; what remembering needs is said at Accept.
    m_ui->AcceptButton->setEnabled(
        LogOnSettings::UserNameRefusal(m_ui->UserNameBox->text(), false).isEmpty()
        && LogOnSettings::PasswordRefusal(m_ui->UserPasswordBox->text(), false).isEmpty());
}

void UserLogOn::onAcceptClicked()
{
    const QString userName = m_ui->UserNameBox->text();
    const QString password = m_ui->UserPasswordBox->text();
    const bool autoLogOn = m_ui->AutoLogOn->isChecked();
    // The name is checked first, so only one refusal is shown at a time. Characters the settings
    // file cannot keep are refused only while the automatic log-on box is checked.
    QString refusal = LogOnSettings::UserNameRefusal(userName, autoLogOn);
    if (refusal.isEmpty())
        refusal = LogOnSettings::PasswordRefusal(password, autoLogOn);
    if (!refusal.isEmpty()) {
        // The dialog stays open with what was typed, so the user can correct it.
        Messages::warning(this, refusal);
        return;
    }
    // The values are copied only here, so after a cancel the getters still return whatever the
    // last accepted run left.
    m_userName = userName;
    m_userPassword = password;
    m_autoLogOn = autoLogOn;
    m_accepted = true;
    accept();
}
