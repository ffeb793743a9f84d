/*
 * Edits one delivery schedule: a report type chosen from lstReports, a start date and time, the
 * print and save boxes, and recipients moved from the address list lstAddress into lstRecipients.
 * Each item keeps a code under kCodeRole, either a report type or an entry id. Entries are moved
 * by text, and removeTextsOf keeps lstAddress free of any text that lstRecipients holds. ShowForm
 * loads the schedule through UpdateForm and runs the dialog modally, and Accept saves through
 * Schedules::SaveSchedule. Additions and ticks enable Accept, while removals disable it only when
 * no recipient, print or save target remains.
 */
#include "delivery/gui/schedulereditor.h"
#include "ui_schedulereditor.h"

#include "core/clock.h"
#include "delivery/addressbook.h"
#include "delivery/gui/editphoneentry.h"
#include "delivery/schedules.h"
#include "ui/messages.h"

namespace {

// The item code of an entry: a report type, or an address-book entry's UniqueID.
constexpr int kCodeRole = Qt::UserRole;

// Returns the value stored under kCodeRole, converted to qint64.
qint64 code(const QListWidgetItem *item)
{
    return item->data(kCodeRole).toLongLong();
}

QListWidgetItem *entry(const QString &text, qint64 itemCode)
{
    auto *item = new QListWidgetItem(text);
    item->setData(kCodeRole, itemCode);
    return item;
}

// Matches whole item texts only.
bool holdsText(const QListWidget *list, const QString &text)
{
    return !list->findItems(text, Qt::MatchExactly).isEmpty();
}

// Removes every entry of \a list whose text stands in \a other.
void removeTextsOf(QListWidget *list, const QListWidget *other)
{
    // Runs backwards because takeItem shifts the later rows; the item taken out is deleted here.
    for (int i = list->count() - 1; i >= 0; --i) {
        if (holdsText(other, list->item(i)->text()))
            delete list->takeItem(i);
    }
}

QList<QListWidgetItem *> allEntries(const QListWidget *list)
{
    QList<QListWidgetItem *> entries;
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->item(i));
    return entries;
}

} // namespace

// InitForm runs after the signals are connected, so the setCurrentRow(0) call it makes already
// sets the default date through currentRowChanged.
SchedulerEditor::SchedulerEditor(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::SchedulerEditor>())
{
    m_ui->setupUi(this);
    connect(m_ui->lstReports, &QListWidget::currentRowChanged, this,
        &SchedulerEditor::applyDefaultDate);
    // itemClicked also resets the date when the user clicks the report that is already current,
    // where currentRowChanged does not fire.
    connect(m_ui->lstReports, &QListWidget::itemClicked, this, &SchedulerEditor::applyDefaultDate);
    connect(m_ui->cmdAddSelected, &QPushButton::clicked, this, &SchedulerEditor::onAddSelected);
    connect(m_ui->cmdAddAll, &QPushButton::clicked, this, &SchedulerEditor::onAddAll);
    connect(
        m_ui->cmdRemoveSelected, &QPushButton::clicked, this, &SchedulerEditor::onRemoveSelected);
    connect(m_ui->cmdRemoveAll, &QPushButton::clicked, this, &SchedulerEditor::onRemoveAll);
    // Moving an entry into the recipients enables Accept; moving one out applies the removal rule.
    connect(m_ui->lstAddress, &QListWidget::itemDoubleClicked, this, [this] {
        moveCurrent(m_ui->lstAddress);
        m_ui->Accept->setEnabled(true);
    });
    connect(m_ui->lstRecipients, &QListWidget::itemDoubleClicked, this, [this] {
        moveCurrent(m_ui->lstRecipients);
        updateAcceptAfterRemoval();
    });
    // A drop carries the object name of its source list, and onDropped ignores any drop that did
    // not come from the opposite list.
    connect(m_ui->lstAddress, &AddressList::droppedFrom, this,
        [this](const QString &source) { onDropped(m_ui->lstAddress, source); });
    connect(m_ui->lstRecipients, &AddressList::droppedFrom, this,
        [this](const QString &source) { onDropped(m_ui->lstRecipients, source); });
    connect(m_ui->chkPrintReport, &QCheckBox::toggled, this, &SchedulerEditor::onTargetBoxToggled);
    connect(m_ui->chkSaveReport, &QCheckBox::toggled, this, &SchedulerEditor::onTargetBoxToggled);
    connect(m_ui->cmdNewRecipient, &QPushButton::clicked, this, &SchedulerEditor::onNewRecipient);
    connect(m_ui->cmdEdit, &QPushButton::clicked, this, &SchedulerEditor::onEditRecipient);
    connect(
        m_ui->cmdDeleteRecipient, &QPushButton::clicked, this, &SchedulerEditor::onDeleteRecipient);
    connect(m_ui->Accept, &QPushButton::clicked, this, &SchedulerEditor::onAcceptClicked);
    connect(m_ui->Cancel, &QPushButton::clicked, this, &SchedulerEditor::reject);
    InitForm();
}

SchedulerEditor::~SchedulerEditor() = default;

void SchedulerEditor::InitForm()
{
    // Each report item carries its report type, which SaveSchedule stores and applyDefaultDate
    // uses.
    for (const Schedules::ReportKind &kind : Schedules::ReportKinds())
        m_ui->lstReports->addItem(entry(kind.name, kind.type));
    m_ui->lstReports->setCurrentRow(0);
    FillAddressList();
}

bool SchedulerEditor::ShowForm(qint64 ScheduleId)
{
    // m_saved is reset for each call and is set only by onAcceptClicked after a successful save.
    m_scheduleId = ScheduleId;
    m_saved = false;
    applyDefaultDate();
    if (!UpdateForm(ScheduleId))
        return false;
    exec();
    return m_saved;
}

bool SchedulerEditor::UpdateForm(qint64 ScheduleId)
{
    applyDefaultDate();
    QString error;
    const std::optional<Schedules::Schedule> schedule = Schedules::LoadSchedule(ScheduleId, &error);
    // A schedule that cannot be read opens as a new one.
    if (!schedule && !error.isEmpty())
        return true;
    // Reached with a loaded schedule, or with none and no error, in which case the form opens as a
    // new schedule. In both cases recipients from an earlier showing are dropped.
    m_ui->lstRecipients->clear();
    if (schedule) {
        // The report is chosen by matching its type code; if nothing matches, the current row
        // stays. A valid stored start date then overrides the default date.
        for (int row = 0; row < m_ui->lstReports->count(); ++row) {
            if (code(m_ui->lstReports->item(row)) == schedule->reportType)
                m_ui->lstReports->setCurrentRow(row);
        }
        applyDefaultDate();
        if (schedule->startDate.isValid())
            m_ui->dtDate->setDate(schedule->startDate);
        if (schedule->time.isValid())
            m_ui->dtTime->setTime(schedule->time);
        m_ui->chkPrintReport->setChecked(schedule->sendToPrinter);
        m_ui->chkSaveReport->setChecked(schedule->saveToFile);
        // Recipient ids with no item in lstAddress are skipped. The text comes from the address
        // list, so recipients read "name (address)".
        for (const qint64 address : schedule->recipients) {
            for (int i = 0; i < m_ui->lstAddress->count(); ++i) {
                const QListWidgetItem *item = m_ui->lstAddress->item(i);
                if (code(item) == address) {
                    m_ui->lstRecipients->addItem(entry(item->text(), address));
                    break;
                }
            }
        }
    }
    removeTextsOf(m_ui->lstAddress, m_ui->lstRecipients);
    m_ui->Accept->setEnabled(true);
    return true;
}

// The list is cleared even when List fails, which leaves it empty. Items read "name (address)",
// and recipients already chosen are removed so that no entry appears in both lists.
void SchedulerEditor::FillAddressList()
{
    QList<AddressBook::Entry> entries;
    const bool read = AddressBook().List(&entries);
    m_ui->lstAddress->clear();
    if (!read)
        return;
    for (const AddressBook::Entry &book : std::as_const(entries))
        m_ui->lstAddress->addItem(
            entry(book.name + QStringLiteral(" (") + book.address + u')', book.id));
    removeTextsOf(m_ui->lstAddress, m_ui->lstRecipients);
}

// Does nothing when no report is current; otherwise the date comes from the report type and the
// current clock.
void SchedulerEditor::applyDefaultDate()
{
    const QListWidgetItem *report = m_ui->lstReports->currentItem();
    if (report)
        m_ui->dtDate->setDate(
            Schedules::DefaultRunDate(int(code(report)), Clock::currentDateTime()));
}

void SchedulerEditor::moveEntries(
    QListWidget *from, QListWidget *to, const QList<QListWidgetItem *> &entries)
{
    // The texts are collected first because removeTextsOf deletes items that \a entries may point
    // to.
    QStringList texts;
    for (const QListWidgetItem *item : entries)
        texts.append(item->text());
    // Entries are matched by their text: two of the same name and address go together.
    for (int i = 0; i < from->count(); ++i) {
        const QListWidgetItem *item = from->item(i);
        if (texts.contains(item->text()))
            to->addItem(entry(item->text(), code(item)));
    }
    removeTextsOf(from, to);
}

void SchedulerEditor::moveCurrent(QListWidget *from)
{
    // The destination is always the other list: lstAddress sends to lstRecipients, and
    // lstRecipients sends back to lstAddress.
    QListWidget *to = from == m_ui->lstAddress ? m_ui->lstRecipients : m_ui->lstAddress;
    if (QListWidgetItem *current = from->currentItem())
        moveEntries(from, to, { current });
}

void SchedulerEditor::onAddSelected()
{
    moveEntries(m_ui->lstAddress, m_ui->lstRecipients, m_ui->lstAddress->selectedItems());
    m_ui->Accept->setEnabled(true);
}

void SchedulerEditor::onAddAll()
{
    moveEntries(m_ui->lstAddress, m_ui->lstRecipients, allEntries(m_ui->lstAddress));
    // Accept is enabled only if there is at least one recipient after the move.
    m_ui->Accept->setEnabled(m_ui->lstRecipients->count() > 0);
}

void SchedulerEditor::onRemoveSelected()
{
    moveEntries(m_ui->lstRecipients, m_ui->lstAddress, m_ui->lstRecipients->selectedItems());
    updateAcceptAfterRemoval();
}

void SchedulerEditor::onRemoveAll()
{
    moveEntries(m_ui->lstRecipients, m_ui->lstAddress, allEntries(m_ui->lstRecipients));
    updateAcceptAfterRemoval();
}

void SchedulerEditor::onDropped(QListWidget *target, const QString &source)
{
    // \a source must name the opposite list; when it does, that list's current item is moved into
    // \a target.
    QListWidget *from = target == m_ui->lstAddress ? m_ui->lstRecipients : m_ui->lstAddress;
    if (from->objectName() != source)
        return;
    moveCurrent(from);
    if (from == m_ui->lstAddress)
        m_ui->Accept->setEnabled(true);
    else
        updateAcceptAfterRemoval();
}

bool SchedulerEditor::hasTarget() const
{
    return m_ui->lstRecipients->count() > 0 || m_ui->chkPrintReport->isChecked()
        || m_ui->chkSaveReport->isChecked();
}

// Only ever disables Accept; enabling is left to additions and ticked boxes.
void SchedulerEditor::updateAcceptAfterRemoval()
{
    if (!hasTarget())
        m_ui->Accept->setEnabled(false);
}

void SchedulerEditor::onTargetBoxToggled(bool ticked)
{
    if (ticked)
        m_ui->Accept->setEnabled(true);
    else
        updateAcceptAfterRemoval();
}

void SchedulerEditor::onNewRecipient()
{
    EditPhoneEntry dialog(this);
    if (!dialog.Display(QString(), QString()))
        return;
    // Add returns 0 on failure. The list is refilled in either case.
    if (AddressBook().Add(dialog.GetDisplayName(), dialog.GetemailAddress()) == 0)
        Messages::warning(this, QStringLiteral("The address-book entry could not be added."));
    FillAddressList();
}

void SchedulerEditor::onEditRecipient()
{
    const QListWidgetItem *current = m_ui->lstAddress->currentItem();
    if (!current)
        return;
    AddressBook book;
    AddressBook::Entry stored;
    // The stored entry is looked up by code, so the dialog shows the saved name and address rather
    // than the list text.
    if (!book.Find(code(current), &stored)) {
        // Deleted meanwhile: the list shows what is left.
        FillAddressList();
        return;
    }
    EditPhoneEntry dialog(this);
    if (!dialog.Display(stored.name, stored.address))
        return;
    if (!book.Edit(stored.id, dialog.GetDisplayName(), dialog.GetemailAddress()))
        Messages::warning(this, QStringLiteral("The address-book entry could not be changed."));
    FillAddressList();
}

void SchedulerEditor::onDeleteRecipient()
{
    const QListWidgetItem *current = m_ui->lstAddress->currentItem();
    if (!current)
        return;
    // The question quotes the item's "name (address)" text.
    if (Messages::question(this,
            QStringLiteral("Do you wish to delete ") + current->text() + QStringLiteral("?"),
            Messages::YesNo)
        != QMessageBox::Yes)
        return;
    // Every schedule loses the entry as a recipient along with it.
    if (!AddressBook().Delete(code(current)))
        Messages::warning(this, QStringLiteral("The address-book entry could not be deleted."));
    FillAddressList();
}

bool SchedulerEditor::SaveSchedule()
{
    const QListWidgetItem *report = m_ui->lstReports->currentItem();
    // With no current report, the schedule is not saved and no message is shown.
    if (!report)
        return false;
    Schedules::Schedule schedule;
    schedule.id = m_scheduleId;
    schedule.reportType = int(code(report));
    schedule.name = report->text();
    schedule.startDate = m_ui->dtDate->date();
    const QTime time = m_ui->dtTime->time();
    // Rebuilding the time from hour, minute and second drops any milliseconds.
    schedule.time = QTime(time.hour(), time.minute(), time.second());
    schedule.saveToFile = m_ui->chkSaveReport->isChecked();
    schedule.sendToPrinter = m_ui->chkPrintReport->isChecked();
    for (int i = 0; i < m_ui->lstRecipients->count(); ++i)
        schedule.recipients.append(code(m_ui->lstRecipients->item(i)));
    QString error;
    if (!Schedules::SaveSchedule(schedule, &error)) {
        // The dialog stays open with what the user chose, and says why.
        Messages::warning(this, QStringLiteral("The schedule could not be saved. ") + error);
        return false;
    }
    // m_scheduleId takes schedule.id after the save, so a later save from this dialog uses that
    // id.
    m_scheduleId = schedule.id;
    return true;
}

void SchedulerEditor::onAcceptClicked()
{
    // Accept stays usable without a target (the editor's rule), but such a schedule delivers
    // nothing: the user confirms it.
    if (!hasTarget()
        && Messages::question(this,
               QStringLiteral("This schedule has no recipient, printer or file. Save it anyway?"),
               Messages::YesNo)
            != QMessageBox::Yes)
        return;
    // A failed save has already shown its warning, and the dialog stays open.
    if (!SaveSchedule())
        return;
    // m_saved is set before accept() so that ShowForm returns true once exec() ends.
    m_saved = true;
    accept();
}
