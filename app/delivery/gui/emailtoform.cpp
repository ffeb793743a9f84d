/*
 * Builds three Tessel grids (address book, To and Copy) inside host widgets from the form, fills
 * the address-book grid from AddressBook, and copies entries between the grids, identifying each
 * row by the entry id held in its key. Button and grid signals drive the handlers, and each
 * handler that changes a list calls updatePhoneBookButtons or updateListButtons so that the
 * buttons follow the selection and the size of the To list. Address-book changes go through
 * m_book, refill the address-book grid, and carry renames and deletions into the To and Copy
 * grids. Send passes the subject, the body and both recipient lists to one Sendingemail window,
 * which is created on the first send and reused after that.
 */
#include "delivery/gui/emailtoform.h"
#include "ui_emailtoform.h"

#include "controlfactory.h"
#include "core/database.h"
#include "delivery/gui/editphoneentry.h"
#include "delivery/gui/sendingemail.h"
#include "listviewex.h"
#include "ui/messages.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The system colour of window text.
constexpr int kWindowText = 8;

// Shown by addSelectedTo when the selected entry's id already has a row in the target list.
const QString kAlreadyInList = u"Phone Entry already in list"_s;
// Shown by onAddToListClicked at most once per dialog, the first time a To entry is added while
// the Copy list has rows.
const QString kCopyWarning = u"You have entries in the 'Copy' list.  "_s
    + u"The entries in the 'Copy' list will receive a copy for each entry in the 'To' list"_s;
const QString kDeleteQuestion = u"Are you sure you want to delete the selected entry?"_s;

// The entry id is read back from the row key that addRow set with AddressBook::RowKey. A null row
// yields 0.
qint64 rowId(const ListRow *row)
{
    return row ? AddressBook::IdFromRowKey(row->Key()) : 0;
}

// The row of \a grid that stands for entry \a id, or nullptr.
ListRow *rowOf(const ListviewEx *grid, qint64 id)
{
    // Grid rows are numbered from 1 to Count(), and every loop over a grid in this file uses that
    // range.
    for (int i = 1; i <= grid->Rows()->Count(); ++i) {
        if (rowId(grid->Rows()->Item(i)) == id)
            return grid->Rows()->Item(i);
    }
    return nullptr;
}

// Returns an empty string when the grid has no row at \a index or the row has no cell at \a
// column, so the 1-based getters never fail.
QString cellText(const ListviewEx *grid, int index, int column)
{
    const ListRow *row = grid->Rows()->Item(index);
    return row && row->Cell(column) ? row->Cell(column)->Text() : QString();
}

// Produces one recipient per row, in grid order, taking the name from column 1 and the address
// from column 2 as createGrid defines them.
QList<MailRecipient> recipients(const ListviewEx *grid)
{
    QList<MailRecipient> list;
    for (int i = 1; i <= grid->Rows()->Count(); ++i)
        list.append({ cellText(grid, i, 1), cellText(grid, i, 2) });
    return list;
}

} // namespace

// setupUi runs first because the grids are placed into the host widgets it creates.
emailToForm::emailToForm(QWidget *owner, SettingsFile &settings)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::emailToForm>())
    , m_settings(settings)
{
    m_ui->setupUi(this);
    registerTessel();
    m_phoneBook = createGrid(m_ui->PhoneBookHost, u"PhoneBook"_s);
    m_toList = createGrid(m_ui->ToListHost, u"ToList"_s);
    m_ccList = createGrid(m_ui->CCListHost, u"CCList"_s);

    connect(m_ui->AddEntry, &QPushButton::clicked, this, &emailToForm::onAddEntryClicked);
    connect(m_ui->EditEntry, &QPushButton::clicked, this, &emailToForm::onEditEntryClicked);
    connect(m_ui->DeleteEntry, &QPushButton::clicked, this, &emailToForm::onDeleteEntryClicked);
    connect(m_ui->AddToList, &QPushButton::clicked, this, &emailToForm::onAddToListClicked);
    // Copy entries call addSelectedTo directly, so the warning in onAddToListClicked is never
    // shown for them.
    connect(m_ui->AddCopy, &QPushButton::clicked, this, [this] { addSelectedTo(m_ccList); });
    connect(m_ui->RemoveToList, &QPushButton::clicked, this, [this] { removeSelected(m_toList); });
    connect(m_ui->RemoveCopy, &QPushButton::clicked, this, [this] { removeSelected(m_ccList); });
    connect(m_ui->SendButton, &QPushButton::clicked, this, &emailToForm::onSendButtonClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &emailToForm::close);

    // Selection changes arrive as mouse and key events, so the buttons are re-evaluated after each
    // event.
    connect(m_phoneBook, &ListviewEx::MouseDown, this, &emailToForm::updatePhoneBookButtons);
    connect(m_phoneBook, &ListviewEx::KeyDown, this, &emailToForm::updatePhoneBookButtons);
    connect(m_phoneBook, &ListviewEx::DblClick, this, &emailToForm::onPhoneBookDblClick);
    for (ListviewEx *list : { m_toList, m_ccList }) {
        connect(list, &ListviewEx::MouseDown, this, &emailToForm::updateListButtons);
        connect(list, &ListviewEx::KeyDown, this, &emailToForm::updateListButtons);
    }
    // A double-click removes a row by clicking the Remove button, and only when that button is
    // enabled, which means a row is selected.
    connect(m_toList, &ListviewEx::DblClick, this, [this] {
        if (m_ui->RemoveToList->isEnabled())
            m_ui->RemoveToList->click();
    });
    connect(m_ccList, &ListviewEx::DblClick, this, [this] {
        if (m_ui->RemoveCopy->isEnabled())
            m_ui->RemoveCopy->click();
    });
}

emailToForm::~emailToForm() = default;

// The control factory creates the grid, and a margin-free layout makes it fill \a host. Column 1
// holds the name and column 2 the e-mail address; addRow, cellText and recipients all rely on this
// numbering.
ListviewEx *emailToForm::createGrid(QWidget *host, const QString &name)
{
    auto *grid = qobject_cast<ListviewEx *>(ControlFactory::create(u"Tessel.ListviewEx"_s, host));
    Q_ASSERT(grid);
    grid->setObjectName(name);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    grid->SetFullRowSelect(true);
    grid->SetForeColor(SystemColor(kWindowText));
    grid->SetFontSize(8.25);
    grid->SetGridLineIncrement(1);
    // Clearing first leaves exactly these two columns, whatever columns the control starts with.
    grid->Columns()->Clear();
    grid->Columns()->Add(0, QString(), u"Name"_s);
    grid->Columns()->Add(0, QString(), u"e-mail"_s);
    return grid;
}

// The subject and body are stored before the address book is read, so they are kept even when this
// returns false. show() returns at once and does not wait for the dialog to close.
bool emailToForm::Display(const QString &Subject, const QString &Body)
{
    m_subject = Subject;
    m_body = Body;
    if (!FillPhoneBook())
        return false;
    show();
    raise();
    return true;
}

// The rows are cleared before the address book is read, so a failed List leaves the grid empty and
// returns false. Afterwards the buttons are re-evaluated against whatever selection the refilled
// grid holds.
bool emailToForm::FillPhoneBook()
{
    m_phoneBook->Rows()->Clear();
    QList<AddressBook::Entry> entries;
    if (!m_book.List(&entries))
        return false;
    for (const AddressBook::Entry &entry : std::as_const(entries))
        addRow(m_phoneBook, entry);
    m_phoneBook->AutosizeColumns();
    updatePhoneBookButtons();
    return true;
}

void emailToForm::addRow(ListviewEx *grid, const AddressBook::Entry &entry)
{
    // When Add returns no row, the entry is skipped without any message.
    ListRow *row = grid->Rows()->Add(0, AddressBook::RowKey(entry.id));
    if (!row)
        return;
    row->Cell(1)->SetText(entry.name);
    row->Cell(2)->SetText(entry.address);
}

void emailToForm::updatePhoneBookButtons()
{
    // Edit, Delete, To and Copy all act on the selected address-book row, so all four depend on
    // one being selected.
    const bool selected = m_phoneBook->SelectedRow() != nullptr;
    m_ui->EditEntry->setEnabled(selected);
    m_ui->DeleteEntry->setEnabled(selected);
    m_ui->AddToList->setEnabled(selected);
    m_ui->AddCopy->setEnabled(selected);
}

void emailToForm::updateListButtons()
{
    m_ui->RemoveToList->setEnabled(m_toList->SelectedRow() != nullptr);
    m_ui->RemoveCopy->setEnabled(m_ccList->SelectedRow() != nullptr);
    // A second send while one runs would find the sending window busy and tell of a failure
    // that did not happen.
    m_ui->SendButton->setEnabled(!m_sendingNow && m_toList->Rows()->Count() > 0);
}

// The name and address are copied from the selected row's cells, not read again from the address
// book. For example, if entry 7 already has a row in \a target, the message is shown and nothing
// is added.
void emailToForm::addSelectedTo(ListviewEx *target)
{
    const ListRow *selected = m_phoneBook->SelectedRow();
    if (!selected)
        return;
    const qint64 id = rowId(selected);
    if (rowOf(target, id)) {
        Messages::information(this, kAlreadyInList);
        return;
    }
    addRow(target, { id, selected->Cell(1)->Text(), selected->Cell(2)->Text() });
    target->AutosizeColumns();
    updateListButtons();
}

void emailToForm::onAddToListClicked()
{
    if (m_ccList->Rows()->Count() > 0 && !m_copyWarningShown) {
        Messages::information(this, kCopyWarning);
        m_copyWarningShown = true;
    }
    addSelectedTo(m_toList);
}

void emailToForm::removeSelected(ListviewEx *list)
{
    // Only the To or Copy row is removed; the address book is left unchanged.
    if (const ListRow *selected = list->SelectedRow())
        list->Rows()->Remove(selected->Index());
    updateListButtons();
}

void emailToForm::onPhoneBookDblClick()
{
    // The first double-click goes to To; once To has at least one row, further double-clicks add
    // copies. Clicking the button applies its enabled state and, for To, the copy warning.
    QPushButton *button = m_toList->Rows()->Count() == 0 ? m_ui->AddToList : m_ui->AddCopy;
    if (button->isEnabled())
        button->click();
}

void emailToForm::reportFailure(const QString &what)
{
    // Appends the database's last error text, which describes the failed AddressBook call only
    // when this is called straight after it.
    Messages::warning(this, what + u" "_s + Database::instance().lastError());
}

void emailToForm::onAddEntryClicked()
{
    EditPhoneEntry entry(this);
    if (!entry.Display(QString(), QString()))
        return;
    // The grid is refilled even after a failed add. A new entry cannot already be in To or Copy,
    // so those grids are left alone.
    if (!m_book.Add(entry.GetDisplayName(), entry.GetemailAddress()))
        reportFailure(u"The entry could not be added to the address book."_s);
    FillPhoneBook();
}

void emailToForm::onEditEntryClicked()
{
    const ListRow *selected = m_phoneBook->SelectedRow();
    if (!selected)
        return;
    // The id is taken before the dialog opens and is used after FillPhoneBook has rebuilt the
    // rows.
    const qint64 id = rowId(selected);
    EditPhoneEntry entry(this);
    if (!entry.Display(selected->Cell(1)->Text(), selected->Cell(2)->Text()))
        return;
    const QString name = entry.GetDisplayName();
    const QString address = entry.GetemailAddress();
    if (!m_book.Edit(id, name, address)) {
        reportFailure(u"The entry could not be changed."_s);
        FillPhoneBook();
        return;
    }
    // After a successful edit, every To and Copy row with this id receives the new name and
    // address, so later sends use the changed address.
    FillPhoneBook();
    for (ListviewEx *list : { m_toList, m_ccList }) {
        for (int i = list->Rows()->Count(); i >= 1; --i) {
            ListRow *row = list->Rows()->Item(i);
            if (rowId(row) == id) {
                row->Cell(1)->SetText(name);
                row->Cell(2)->SetText(address);
            }
        }
    }
}

void emailToForm::onDeleteEntryClicked()
{
    const ListRow *selected = m_phoneBook->SelectedRow();
    if (!selected) {
        // With nothing selected, only Edit and Delete are disabled; To and Copy keep their state.
        m_ui->EditEntry->setEnabled(false);
        m_ui->DeleteEntry->setEnabled(false);
        return;
    }
    const qint64 id = rowId(selected);
    // Any answer other than Yes, including No, Cancel or closing the box, keeps the entry.
    if (Messages::question(this, kDeleteQuestion, Messages::YesNoCancel) != QMessageBox::Yes)
        return;
    if (!m_book.Delete(id)) {
        reportFailure(u"The entry could not be deleted."_s);
        FillPhoneBook();
        return;
    }
    // Rows for the deleted entry are dropped from To and Copy. The loop counts down so that
    // removing row i does not shift rows that are still to be checked.
    for (ListviewEx *list : { m_toList, m_ccList }) {
        for (int i = list->Rows()->Count(); i >= 1; --i) {
            if (rowId(list->Rows()->Item(i)) == id)
                list->Rows()->Remove(i);
        }
    }
    // Runs before the refill because Send depends on the To count, which may have fallen to zero.
    updateListButtons();
    FillPhoneBook();
}

void emailToForm::onSendButtonClicked()
{
    // The sending window is owned by this dialog, parented to the main window, and kept across
    // later sends.
    if (!m_sending)
        m_sending = std::make_unique<Sendingemail>(parentWidget(), m_settings);
    // With m_sendingNow set, updateListButtons keeps Send disabled for the whole SendReport call.
    // It is enabled again afterwards if To still has rows.
    m_sendingNow = true;
    updateListButtons();
    // Both lists are captured by recipients() at the moment of the call.
    m_sending->SendReport(this, m_subject, m_body, recipients(m_toList), recipients(m_ccList));
    m_sendingNow = false;
    updateListButtons();
}

// The To and Copy getters use 1-based indices, and an index out of range gives an empty string
// through cellText.
int emailToForm::GetToListQty() const
{
    return m_toList->Rows()->Count();
}

QString emailToForm::GetToListName(int Index) const
{
    return cellText(m_toList, Index, 1);
}

QString emailToForm::GetToListemail(int Index) const
{
    return cellText(m_toList, Index, 2);
}

int emailToForm::GetToCCQty() const
{
    return m_ccList->Rows()->Count();
}

QString emailToForm::GetToCCName(int Index) const
{
    return cellText(m_ccList, Index, 1);
}

QString emailToForm::GetToCCemail(int Index) const
{
    return cellText(m_ccList, Index, 2);
}
