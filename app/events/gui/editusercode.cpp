/*
 * A modal form for one user code's name and number. ShowForm fills the fields and shows the form,
 * and onAcceptClicked checks the entries. Only a checked pair is kept in m_name and m_number for
 * GetName and GetNumber. ShowForm returns m_accepted, which only an accepted check sets.
 */
#include "events/gui/editusercode.h"
#include "ui_editusercode.h"

#include "events/usercodelists.h"
#include "ui/messages.h"

EditUserCode::EditUserCode(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::EditUserCode>())
{
    m_ui->setupUi(this);
    // Either field changing enables Accept. ShowForm disables it again after filling the fields,
    // because setText also fires textChanged.
    const auto enableAccept = [this] { m_ui->AcceptButton->setEnabled(true); };
    connect(m_ui->CodeName, &QLineEdit::textChanged, this, enableAccept);
    connect(m_ui->CodeNumber, &QLineEdit::textChanged, this, enableAccept);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &EditUserCode::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &EditUserCode::reject);
}

EditUserCode::~EditUserCode() = default;

bool EditUserCode::ShowForm(const QString &name, const QString &number)
{
    m_ui->CodeName->setText(name.trimmed());
    m_ui->CodeNumber->setText(number.trimmed());
    // Reset on each showing, so a dialog reused after an accept does not report a later cancel as
    // accepted.
    m_accepted = false;
    // Nothing to accept until something was changed.
    m_ui->AcceptButton->setEnabled(false);
    m_ui->CodeName->setFocus();
    exec();
    return m_accepted;
}

void EditUserCode::onAcceptClicked()
{
    const QString name = m_ui->CodeName->text().trimmed();
    const QString number = m_ui->CodeNumber->text().trimmed();
    if (name.isEmpty()) {
        Messages::warning(this, QStringLiteral("A User Code Name must be entered."));
        m_ui->CodeName->setFocus();
        return;
    }
    // Text is no number, and the proposal for the next code counts in 16 bits.
    int value = 0;
    QString refusal;
    if (!UserCodeLists::ReadNumber(number, &value, &refusal)) {
        Messages::warning(this, refusal);
        m_ui->CodeNumber->setFocus();
        m_ui->CodeNumber->selectAll();
        return;
    }
    m_name = name;
    m_number = number;
    m_accepted = true;
    accept();
}
