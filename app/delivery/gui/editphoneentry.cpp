/*
 * Edits one address-book entry in a modal dialog. Display fills the boxes and runs exec(). The
 * Accept button is enabled only while the address holds a dot and an "@". Accepting checks the
 * trimmed address with SmtpSender::isValidAddress, and only then stores the trimmed name and
 * address for the getters.
 */
#include "delivery/gui/editphoneentry.h"
#include "ui_editphoneentry.h"

#include "delivery/smtpsender.h"
#include "ui/messages.h"

EditPhoneEntry::EditPhoneEntry(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::EditPhoneEntry>())
{
    m_ui->setupUi(this);
    connect(m_ui->emailAddress, &QLineEdit::textChanged, this, &EditPhoneEntry::onAddressChanged);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &EditPhoneEntry::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &EditPhoneEntry::reject);
}

EditPhoneEntry::~EditPhoneEntry() = default;

bool EditPhoneEntry::Display(const QString &name, const QString &address)
{
    // Reset before exec(), so closing or cancelling returns false even after an earlier run of the
    // same dialog was accepted.
    m_accepted = false;
    m_ui->DisplayName->setText(name);
    m_ui->emailAddress->setText(address);
    // Sets the Accept button for the address just shown, without relying on a textChanged signal
    // from setText.
    onAddressChanged();
    m_ui->DisplayName->setFocus();
    exec();
    return m_accepted;
}

void EditPhoneEntry::onAddressChanged()
{
    const QString address = m_ui->emailAddress->text();
    m_ui->AcceptButton->setEnabled(address.contains(u'.') && address.contains(u'@'));
}

void EditPhoneEntry::onAcceptClicked()
{
    const QString address = m_ui->emailAddress->text().trimmed();
    // The server would refuse it at every send; here the user can mend it.
    if (!SmtpSender::isValidAddress(address)) {
        Messages::warning(this,
            QStringLiteral("The e-mail address must be a plain address such as "
                           "name@example.com, without a name, blanks, angle brackets or "
                           "accented letters."));
        m_ui->emailAddress->setFocus();
        return;
    }
    // The name may be empty after trimming; only the address is checked.
    m_name = m_ui->DisplayName->text().trimmed();
    m_address = address;
    m_accepted = true;
    accept();
}
