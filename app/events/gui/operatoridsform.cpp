/*
 * Lets the user view, add and remove the operators held by the driver whose ID is read from the
 * settings when ShowForm runs. Every request goes through the router by way of DriverOperators.
 * The tree shows each operator's name in column 0 and its ID text in column 1. ShowForm must run
 * before Add or Remove can be used, because it sets m_driverID and enables Add only once the list
 * has arrived. Add and Remove change the tree only after the driver answers with error code 0, so
 * the tree keeps matching the driver's list as last seen.
 */
#include "events/gui/operatoridsform.h"
#include "ui_operatoridsform.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/valuetext.h"
#include "events/driveroperators.h"
#include "events/gui/operatorinfoform.h"
#include "ui/messages.h"

OperatorIDsForm::OperatorIDsForm(ServerConnection &router, QWidget *owner)
    : QDialog(owner)
    , m_router(router)
    , m_ui(std::make_unique<Ui::OperatorIDsForm>())
{
    m_ui->setupUi(this);
    // Column 0 holds the names. Column 1 holds the ID text, which Add and Remove read back through
    // IDValue.
    m_ui->Operators->setColumnWidth(0, 200);
    connect(m_ui->AddButton, &QPushButton::clicked, this, &OperatorIDsForm::onAddClicked);
    connect(m_ui->RemoveButton, &QPushButton::clicked, this, &OperatorIDsForm::onRemoveClicked);
    connect(m_ui->DoneButton, &QPushButton::clicked, this, &OperatorIDsForm::accept);
    // Remove is enabled only while a row is selected, and every change of selection re-evaluates
    // it.
    connect(m_ui->Operators, &QTreeWidget::itemSelectionChanged, this,
        &OperatorIDsForm::updateRemoveButton);
}

OperatorIDsForm::~OperatorIDsForm() = default;

bool OperatorIDsForm::ShowForm()
{
    // The driver stays fixed for as long as the window is open; a change in the settings affects
    // only the next ShowForm.
    m_driverID = SettingsFile::instance().GetFileValue(SettingsKeys::TarvikDriverID);
    m_ui->Operators->clear();
    m_ui->AddButton->setEnabled(false);
    // Both buttons stay off until the list has arrived; on failure the window is never shown, so
    // they cannot be clicked.
    m_ui->RemoveButton->setEnabled(false);

    QString error;
    const std::optional<QList<DriverOperators::Operator>> operators
        = DriverOperators::GetCurrentOperators(m_router, m_driverID, &error);
    if (!operators) {
        Messages::warning(
            parentWidget(), QStringLiteral("Could not get Operator ID information.\r\n") + error);
        return false;
    }
    for (const DriverOperators::Operator &op : *operators)
        new QTreeWidgetItem(m_ui->Operators, { op.name, op.id });
    m_ui->AddButton->setEnabled(true);
    updateRemoveButton();
    // Modal call. ShowForm returns true once the window closes, however it was closed.
    exec();
    return true;
}

void OperatorIDsForm::updateRemoveButton()
{
    m_ui->RemoveButton->setEnabled(!m_ui->Operators->selectedItems().isEmpty());
}

void OperatorIDsForm::onAddClicked()
{
    QTreeWidget *list = m_ui->Operators;
    QList<qint64> ids;
    // The IDs are collected from the displayed text, so that a new ID can be checked against every
    // operator shown.
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        ids.append(DriverOperators::IDValue(list->topLevelItem(row)->text(1)));

    QString name;
    // The first suggestion is derived from the IDs shown. Later rounds of the loop start from what
    // the user last entered.
    qint32 id = DriverOperators::ProposeID(ids);
    // The dialog opens again, with the user's last entries, until the ID is unused. Cancelling it
    // abandons the add without sending any request.
    for (;;) {
        OperatorInfoForm dialog(this);
        if (!dialog.ShowForm(name, id))
            return;
        name = dialog.GetName();
        id = dialog.GetID();
        if (!ids.contains(id))
            break;
        Messages::warning(this,
            QStringLiteral("An operator with the selected ID already exists.\r\n"
                           "Please use a different ID or remove the other operator."));
    }

    const ResponseData answer = DriverOperators::SaveOperator(m_router, m_driverID, name, id);
    if (answer.ErrorCode() != 0) {
        Messages::warning(
            this, QStringLiteral("Could not Save operator.\r\n") + answer.ErrorText());
    } else {
        // The ID is written in the text form ValueText::messageNumber gives, which IDValue reads
        // back on the next Add or Remove.
        new QTreeWidgetItem(list, { name, ValueText::messageNumber(id) });
    }
    updateRemoveButton();
}

void OperatorIDsForm::onRemoveClicked()
{
    QTreeWidget *list = m_ui->Operators;
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected row is sent for removal on each click.
    const QString idText = selected.constFirst()->text(1);
    const ResponseData answer = DriverOperators::DeleteOperator(m_router, m_driverID, idText);
    if (answer.ErrorCode() != 0) {
        Messages::warning(
            this, QStringLiteral("Could not Remove operator.\r\n") + answer.ErrorText());
    } else {
        // Every row whose ID text reads as the number RemovedID derives is deleted. The loop walks
        // backwards so that takeTopLevelItem does not shift rows that have not been checked yet.
        const qint64 removed = DriverOperators::RemovedID(answer, idText);
        for (int row = list->topLevelItemCount() - 1; row >= 0; --row) {
            if (DriverOperators::IDValue(list->topLevelItem(row)->text(1)) == removed)
                delete list->takeTopLevelItem(row);
        }
        // The list would select the next operator; a second Remove must not take that one.
        list->clearSelection();
    }
    updateRemoveButton();
}
