/*
 * Runs the e-mail settings dialog over a SettingsFile. The constructor fills the dial-up list from
 * the dial-up control's phone book, and wires the options and boxes to rules that enable fields
 * and the Accept button. Display loads the stored EmailSettings into the controls and runs the
 * dialog modally, and values() reads the controls back into an EmailSettings. Accepting checks
 * isAcceptable, then refusal, moving focus to the field at fault, then Write. Only after a full
 * write does it call the save callback.
 */
#include "delivery/gui/emailsetupform.h"
#include "ui_emailsetupform.h"

#include "controlfactory.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "phonlet.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace {

// The plain name of a settings key in a message.
QString fieldName(const QString &key)
{
    using namespace SettingsKeys;
    // Keys without an entry here, such as emailAuthType, are shown as the key text itself.
    static const QHash<QString, QString> names {
        { emailServer, u"SMTP Server"_s },
        { emailFromName, u"Sender Name"_s },
        { emailFromAddress, u"Sender e-mail Address"_s },
        { POP3Server, u"POP3 Server"_s },
        { emailUserName, u"Log On Name"_s },
        { emailUserPassword, u"Log On Password"_s },
        { ISP, u"Dial Up Provider"_s },
        { ISPLogOnName, u"Dial Up Log On Name"_s },
        { ISPPassword, u"Dial Up Log On Password"_s },
        { emailCAFile, u"CA file"_s },
    };
    return names.value(key, key);
}

} // namespace

emailSetupForm::emailSetupForm(
    QWidget *owner, SettingsFile &settings, std::function<bool()> saveSettings)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::emailSetupForm>())
    , m_settings(settings)
    , m_saveSettings(std::move(saveSettings))
{
    m_ui->setupUi(this);

    // The dial-up entries come from the dial-up control's phone book.
    registerPhonlet();
    // When the control cannot be made or is not a Phonlet, the list is left as the form built it,
    // and a stored provider may then match nothing.
    if (auto *dialUp
        = qobject_cast<Phonlet *>(ControlFactory::create(u"Phonletctrl.Phonlet"_s, this))) {
        dialUp->hide();
        const Phonebook phonebook = dialUp->GetPhonebook();
        m_ui->ISP->clear();
        // Phone book members are numbered from 1 to Count(), and each member's number is kept as
        // its item's data.
        for (qint32 i = 1; i <= phonebook.Count(); ++i)
            m_ui->ISP->addItem(phonebook.Member(i), i);
        // The control is needed only for its phone book, so it is deleted as soon as the list is
        // filled.
        delete dialUp;
    }

    for (QRadioButton *option : { m_ui->ConnectLAN, m_ui->ConnectISP })
        connect(option, &QRadioButton::clicked, this, &emailSetupForm::applyConnectionRule);
    for (QRadioButton *option : { m_ui->AuthNone, m_ui->AuthPOP3, m_ui->AuthSMTP })
        connect(option, &QRadioButton::clicked, this, &emailSetupForm::applyAuthenticationRule);
    for (QLineEdit *box : { m_ui->SMTPServer, m_ui->SenderName, m_ui->Senderemail, m_ui->POP3Server,
             m_ui->UserName, m_ui->UserPassword, m_ui->ISPName, m_ui->ISPPassword })
        connect(box, &QLineEdit::textChanged, this, &emailSetupForm::checkValidity);
    connect(
        m_ui->BrowseCAFile, &QPushButton::clicked, this, &emailSetupForm::onBrowseCAFileClicked);
    connect(m_ui->ISP, &QComboBox::currentIndexChanged, this, &emailSetupForm::checkValidity);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &emailSetupForm::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &emailSetupForm::reject);
    // Run once so the fields and the Accept button match the form's initial option states before
    // Display loads any values.
    applyConnectionRule();
    applyAuthenticationRule();
}

emailSetupForm::~emailSetupForm() = default;

bool emailSetupForm::Display()
{
    const EmailSettings stored = EmailSettings::Read(m_settings);
    m_ui->SMTPServer->setText(stored.server);
    m_ui->SenderName->setText(stored.fromName);
    m_ui->Senderemail->setText(stored.fromAddress);
    m_ui->POP3Server->setText(stored.pop3Server);
    m_ui->UserName->setText(stored.userName);
    m_ui->UserPassword->setText(stored.password);
    m_ui->AllowPlainLogon->setChecked(stored.allowPlainLogon);
    m_ui->CAFile->setText(stored.caFile);
    switch (stored.authType) {
    case EmailSettings::AuthType::None:
        m_ui->AuthNone->setChecked(true);
        break;
    case EmailSettings::AuthType::POP3:
        m_ui->AuthPOP3->setChecked(true);
        break;
    case EmailSettings::AuthType::SMTP:
        m_ui->AuthSMTP->setChecked(true);
        break;
    case EmailSettings::AuthType::Other:
        break;
    }
    // findText gives -1 for a provider that is no longer in the phone book, which leaves no
    // selection. The empty currentText then makes isAcceptable fail while dialling up.
    m_ui->ISP->setCurrentIndex(m_ui->ISP->findText(stored.isp, Qt::MatchExactly));
    m_ui->ISPName->setText(stored.ispLogOnName);
    m_ui->ISPPassword->setText(stored.ispPassword);
    // ConnectLAN is never set here, so a false useIsp keeps whichever connection button the form
    // already had checked.
    if (stored.useIsp)
        m_ui->ConnectISP->setChecked(true);
    // Reapplied because setChecked does not emit clicked, and clicked is the only signal the two
    // rules listen to.
    applyConnectionRule();
    applyAuthenticationRule();
    m_accepted = false;
    exec();
    return m_accepted;
}

EmailSettings emailSetupForm::values() const
{
    EmailSettings s;
    s.server = m_ui->SMTPServer->text();
    s.fromName = m_ui->SenderName->text();
    s.fromAddress = m_ui->Senderemail->text();
    // With neither log-on button checked, as after a stored Other, the value reads as None.
    s.authType = m_ui->AuthPOP3->isChecked() ? EmailSettings::AuthType::POP3
        : m_ui->AuthSMTP->isChecked()        ? EmailSettings::AuthType::SMTP
                                             : EmailSettings::AuthType::None;
    s.pop3Server = m_ui->POP3Server->text();
    s.userName = m_ui->UserName->text();
    s.password = m_ui->UserPassword->text();
    // Dialling up means anything but LAN checked, the same test applyConnectionRule uses.
    s.useIsp = !m_ui->ConnectLAN->isChecked();
    s.isp = m_ui->ISP->currentText();
    s.ispLogOnName = m_ui->ISPName->text();
    s.ispPassword = m_ui->ISPPassword->text();
    s.allowPlainLogon = m_ui->AllowPlainLogon->isChecked();
    s.caFile = m_ui->CAFile->text();
    return s;
}

void emailSetupForm::setFieldEnabled(QWidget *field, bool enabled)
{
    field->setEnabled(enabled);
    const QPalette standard = QApplication::palette();
    // Disabled fields get the button colour as their background. It is set in all three colour
    // groups so the colour holds whether the window is active or inactive and whether the field is
    // enabled or disabled.
    const QColor back = enabled ? standard.color(QPalette::Base) : standard.color(QPalette::Button);
    QPalette palette = field->palette();
    for (const QPalette::ColorGroup group :
        { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Base, back);
        // A drop-down list paints its face in the button colour.
        if (qobject_cast<QComboBox *>(field))
            palette.setColor(group, QPalette::Button, back);
    }
    field->setPalette(palette);
}

void emailSetupForm::applyConnectionRule()
{
    const bool dialUp = !m_ui->ConnectLAN->isChecked();
    for (QWidget *field : { static_cast<QWidget *>(m_ui->ISP),
             static_cast<QWidget *>(m_ui->ISPName), static_cast<QWidget *>(m_ui->ISPPassword) })
        setFieldEnabled(field, dialUp);
    checkValidity();
}

void emailSetupForm::applyAuthenticationRule()
{
    const bool pop3 = m_ui->AuthPOP3->isChecked();
    const bool logOn = pop3 || m_ui->AuthSMTP->isChecked();
    setFieldEnabled(m_ui->POP3Server, pop3);
    setFieldEnabled(m_ui->UserName, logOn);
    setFieldEnabled(m_ui->UserPassword, logOn);
    m_ui->AllowPlainLogon->setEnabled(logOn);
    checkValidity();
}

void emailSetupForm::checkValidity()
{
    // Builds the whole EmailSettings on every change, so the button follows exactly the rule that
    // onAcceptClicked checks first.
    m_ui->AcceptButton->setEnabled(values().isAcceptable());
}

void emailSetupForm::onBrowseCAFileClicked()
{
    const QString chosen = FileDialogs::ShowOpenFileDialog(this, m_ui->CAFile->text(),
        u"Certificates (PEM)|*.pem;*.crt|All Files|*||"_s, u"Select CA File"_s);
    if (!chosen.isEmpty())
        m_ui->CAFile->setText(chosen);
}

void emailSetupForm::onAcceptClicked()
{
    const EmailSettings chosen = values();
    // Repeats the button's rule, so nothing is stored when the values are incomplete.
    if (!chosen.isAcceptable())
        return;
    QString key;
    const QString refusal = chosen.refusal(&key);
    if (!refusal.isEmpty()) {
        Messages::warning(this, refusal);
        using namespace SettingsKeys;
        const QHash<QString, QWidget *> fields { { emailServer, m_ui->SMTPServer },
            { POP3Server, m_ui->POP3Server }, { emailFromAddress, m_ui->Senderemail },
            { emailCAFile, m_ui->CAFile } };
        // refusal's own checks name only these four keys. Any other key gives a null widget, and
        // focus stays where it was.
        if (QWidget *field = fields.value(key))
            field->setFocus();
        return;
    }
    QString refused;
    // Write stores nothing when it refuses, so the file never holds a mix of old and new values.
    if (!chosen.Write(m_settings, &refused)) {
        Messages::warning(this,
            u"The %1 cannot be kept in the settings file: it holds text between two asterisks "
            "(*) or a character the file cannot store."_s.arg(fieldName(refused)));
        return;
    }
    // Called only after every value was written. A null callback leaves the settings set in memory
    // without this call.
    if (m_saveSettings)
        m_saveSettings();
    m_accepted = true;
    accept();
}
