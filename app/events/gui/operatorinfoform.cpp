/*
 * Collects an operator name and ID in a modal dialog and accepts them only after checks. ShowForm
 * fills the fields, onAcceptClicked validates them and stores them in m_name and m_id, and reject
 * clears them. GetName and GetID therefore hold entered values only when ShowForm returned true.
 */
#include "events/gui/operatorinfoform.h"
#include "ui_operatorinfoform.h"

#include "router/serverconnectionheader.h"
#include "ui/messages.h"

#include <limits>

OperatorInfoForm::OperatorInfoForm(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::OperatorInfoForm>())
{
    m_ui->setupUi(this);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &OperatorInfoForm::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &OperatorInfoForm::reject);
}

OperatorInfoForm::~OperatorInfoForm() = default;

bool OperatorInfoForm::ShowForm(const QString &name, qint32 id)
{
    // The flag is reset so that a reused dialog reports false unless the user accepts again.
    m_accepted = false;
    m_ui->NameText->setText(name);
    m_ui->IDText->setText(QString::number(id));
    m_ui->NameText->setFocus();
    exec();
    return m_accepted;
}

void OperatorInfoForm::onAcceptClicked()
{
    const QString name = m_ui->NameText->text();
    // A name made only of blanks is refused, but an accepted name is kept untrimmed.
    if (name.trimmed().isEmpty()) {
        Messages::warning(this, QStringLiteral("An operator name must be entered."));
        m_ui->NameText->setFocus();
        return;
    }
    // The name travels to the driver as an item of a message.
    if (!ServerConnectionHeader::isWireSafe(name)) {
        Messages::warning(this,
            QStringLiteral("An operator name must not contain characters outside the Latin-1 "
                           "set."));
        m_ui->NameText->setFocus();
        return;
    }
    // Keypads type whole numbers; text that is none must not turn into operator 0.
    bool whole = false;
    // The text is parsed as 64 bits so the range check catches values above qint32. For example,
    // "3000000000" parses but exceeds 2147483647 and is refused.
    const qint64 id = m_ui->IDText->text().trimmed().toLongLong(&whole);
    if (!whole || id < 0 || id > std::numeric_limits<qint32>::max()) {
        Messages::warning(this,
            QStringLiteral("The operator ID must be a whole number from 0 to %1.")
                .arg(std::numeric_limits<qint32>::max()));
        m_ui->IDText->setFocus();
        m_ui->IDText->selectAll();
        return;
    }
    m_name = name;
    m_id = static_cast<qint32>(id);
    m_accepted = true;
    accept();
}

void OperatorInfoForm::reject()
{
    // Clearing the values leaves no earlier entry behind for GetName or GetID.
    m_accepted = false;
    m_name.clear();
    m_id = 0;
    QDialog::reject();
}
