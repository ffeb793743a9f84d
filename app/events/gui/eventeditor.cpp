/*
 * Edits the user code lists, one tab per list, each with a tree of codes (text and ID columns) and
 * Add, Edit and Delete buttons. ShowForm loads the lists into the trees and runs the dialog. Every
 * edit changes only the trees and marks the form changed, and SaveEvents rebuilds the lists from
 * the tree rows and stores them. m_changed and the OK button's caption move together: Exit while
 * nothing is pending, Save and Exit after an edit. Cancel reloads the stored lists without
 * closing, while closing the window asks whether to save.
 */
#include "events/gui/eventeditor.h"
#include "ui_eventeditor.h"

#include "events/gui/editusercode.h"
#include "ui/messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Smallest outer size of the window, in twips.
constexpr int kMinWidth = 8100;
constexpr int kMinHeight = 4725;
// Room the text column leaves beside the ID column, in twips.
constexpr double kColumnMargin = 360;
// Width of the ID column, converted to pixels for each tree in addPage.
constexpr double kIdColumnTwips = 900;

const QString kExit = QStringLiteral("&Exit");
const QString kSaveAndExit = QStringLiteral("&Save and Exit");

} // namespace

EventEditor::EventEditor(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::EventEditor>())
{
    m_ui->setupUi(this);
    // Fills m_pages[list] for every list; updateButtons and every later loop over m_pages expect
    // each page to exist.
    for (int list = 0; list < UserCodeLists::ListCount; ++list)
        addPage(list);
    connect(m_ui->SSTab, &QTabWidget::currentChanged, this, &EventEditor::updateButtons);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &EventEditor::oncmdOKClicked);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &EventEditor::oncmdCancelClicked);
    // No tree has a selection yet, so this starts Edit and Delete disabled.
    updateButtons();
}

EventEditor::~EventEditor() = default;

void EventEditor::addPage(int list)
{
    const QString index = QString::number(list);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page_") + index);
    // The page's controls are reached by list index from here on; each handler below captures that
    // index.
    Page &controls = m_pages[list];

    QTreeWidget *codes = new QTreeWidget(page);
    codes->setObjectName(QStringLiteral("lvEventCodes_") + index);
    codes->setHeaderLabels({ UserCodeLists::ListCaption(list), QStringLiteral("ID") });
    codes->setRootIsDecorated(false);
    codes->setUniformRowHeights(true);
    codes->setAllColumnsShowFocus(true);
    codes->setSelectionMode(QAbstractItemView::SingleSelection);
    codes->header()->setStretchLastSection(false);
    codes->header()->setSectionsMovable(false);
    // Twips divided by twips per pixel give pixels: at 15 twips per pixel, 900 becomes 60.
    codes->setColumnWidth(1, qRound(kIdColumnTwips / FormResize::twipsPerPixelX(codes)));
    // Each resize of this tree reaches eventFilter, which refits the text column.
    codes->installEventFilter(this);
    controls.lvEventCodes = codes;

    const auto button = [&](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, page);
        b->setObjectName(name + u'_' + index);
        return b;
    };
    controls.cmdNew = button(QStringLiteral("cmdNew"), QStringLiteral("&Add New"));
    controls.cmdEditText = button(QStringLiteral("cmdEditText"), QStringLiteral("Edit"));
    controls.cmdDelete = button(QStringLiteral("cmdDelete"), QStringLiteral("Delete"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(controls.cmdNew);
    buttons->addWidget(controls.cmdEditText);
    buttons->addWidget(controls.cmdDelete);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(codes);
    layout->addLayout(buttons);
    m_ui->SSTab->addTab(page, UserCodeLists::ListCaption(list));

    connect(codes, &QTreeWidget::itemSelectionChanged, this, &EventEditor::updateButtons);
    connect(
        codes, &QTreeWidget::itemDoubleClicked, this, [this, list] { oncmdEditTextClicked(list); });
    connect(controls.cmdNew, &QPushButton::clicked, this, [this, list] { oncmdNewClicked(list); });
    connect(controls.cmdEditText, &QPushButton::clicked, this,
        [this, list] { oncmdEditTextClicked(list); });
    connect(controls.cmdDelete, &QPushButton::clicked, this,
        [this, list] { oncmdDeleteClicked(list); });
}

// False only when the lists could not be loaded, and then the dialog is not shown; otherwise true
// once it closes, whether or not anything was saved.
bool EventEditor::ShowForm()
{
    UserCodeLists codes;
    if (!codes.Load()) {
        // Editing lists that failed to load would store them over the codes kept.
        Messages::warning(parentWidget(), codes.lastError());
        return false;
    }
    InitlvEventCodes(codes);
    // A fresh load has nothing to save, so OK reads Exit.
    setChanged(false);
    exec();
    return true;
}

void EventEditor::InitlvEventCodes(const UserCodeLists &codes)
{
    for (int list = 0; list < UserCodeLists::ListCount; ++list) {
        QTreeWidget *view = m_pages[list].lvEventCodes;
        // Cleared first, so a reload from Cancel replaces the rows rather than adding to them.
        view->clear();
        for (const UserCodeLists::Code &code : codes[list])
            setRow(new QTreeWidgetItem(view), code.text, code.number);
    }
    updateButtons();
}

void EventEditor::setRow(QTreeWidgetItem *row, const QString &name, int number)
{
    // Column 0 shows the code's display text and column 1 its number; heading numbers get bold
    // text.
    const UserCodeLists::Code code { number, name };
    row->setText(0, UserCodeLists::DisplayText(code));
    row->setText(1, QString::number(number));
    QFont font = row->font(0);
    font.setBold(UserCodeLists::IsHeading(number));
    row->setFont(0, font);
}

bool EventEditor::SaveEvents()
{
    // Starts empty: the stored lists become exactly the rows on screen, in their order.
    UserCodeLists codes;
    for (int list = 0; list < UserCodeLists::ListCount; ++list) {
        const QTreeWidget *view = m_pages[list].lvEventCodes;
        for (int row = 0; row < view->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = view->topLevelItem(row);
            codes[list].append({ item->text(1).trimmed().toInt(), item->text(0).trimmed() });
        }
    }
    // On failure m_changed stays set, so OK and closing will still offer to save.
    if (!codes.SaveEvents()) {
        Messages::warning(this, codes.lastError());
        return false;
    }
    setChanged(false);
    return true;
}

void EventEditor::setChanged(bool changed)
{
    m_changed = changed;
    m_ui->cmdOK->setText(changed ? kSaveAndExit : kExit);
}

void EventEditor::updateButtons()
{
    // Edit and Delete act on the selected row, so each page enables them only while its tree has
    // one.
    for (const Page &page : m_pages) {
        const bool selected = !page.lvEventCodes->selectedItems().isEmpty();
        page.cmdEditText->setEnabled(selected);
        page.cmdDelete->setEnabled(selected);
    }
}

void EventEditor::oncmdNewClicked(int list)
{
    const QTreeWidget *view = m_pages[list].lvEventCodes;
    QList<UserCodeLists::Code> codes;
    // Only the numbers matter for the proposal, so the text is left empty.
    for (int row = 0; row < view->topLevelItemCount(); ++row)
        codes.append({ view->topLevelItem(row)->text(1).toInt(), QString() });
    const std::optional<int> proposal = UserCodeLists::ProposeNumber(codes);

    EditUserCode dialog(this);
    // Without a proposal the number field starts empty.
    if (!dialog.ShowForm(QString(), proposal ? QString::number(*proposal) : QString()))
        return;
    auto *row = new QTreeWidgetItem(m_pages[list].lvEventCodes);
    setRow(row, dialog.GetName(), dialog.GetNumber().toInt());
    m_pages[list].lvEventCodes->scrollToItem(row);
    setChanged(true);
}

void EventEditor::oncmdEditTextClicked(int list)
{
    const Page &page = m_pages[list];
    const QList<QTreeWidgetItem *> selected = page.lvEventCodes->selectedItems();
    // A double-click reaches here too, so this guard keeps it from editing when no row is
    // selected.
    if (!page.cmdEditText->isEnabled() || selected.isEmpty())
        return;
    QTreeWidgetItem *row = selected.constFirst();
    EditUserCode dialog(this);
    if (!dialog.ShowForm(row->text(0), row->text(1)))
        return;
    setRow(row, dialog.GetName(), dialog.GetNumber().toInt());
    setChanged(true);
}

void EventEditor::oncmdDeleteClicked(int list)
{
    // Asked before looking at the selection; a No or an empty selection deletes nothing.
    const QMessageBox::StandardButton answer = Messages::question(this,
        QStringLiteral("Are you sure that you wish to delete this record?"), Messages::YesNo,
        QMessageBox::NoButton, QStringLiteral("Confirm Delete.."));
    const QList<QTreeWidgetItem *> selected = m_pages[list].lvEventCodes->selectedItems();
    if (answer == QMessageBox::Yes && !selected.isEmpty()) {
        delete selected.constFirst();
        // The list would select the next code; a second Delete must not take that one.
        m_pages[list].lvEventCodes->clearSelection();
        // Set directly: the caption is set below whatever the answer.
        m_changed = true;
    }
    // The button offers to save whatever the answer; it stores only after a deletion.
    m_ui->cmdOK->setText(kSaveAndExit);
    updateButtons();
}

void EventEditor::oncmdOKClicked()
{
    // A failed save keeps the dialog open with its edits; with nothing changed, OK only closes.
    if (m_changed && !SaveEvents())
        return;
    accept();
}

void EventEditor::oncmdCancelClicked()
{
    // Discards the edits by reloading the stored lists; the dialog stays open.
    UserCodeLists codes;
    if (!codes.Load()) {
        // The edits on screen stay rather than an empty list that could be stored.
        Messages::warning(this, codes.lastError());
        return;
    }
    InitlvEventCodes(codes);
    setChanged(false);
}

// Escape and closing the window come here; answering No discards the edits and closes.
void EventEditor::reject()
{
    if (m_changed
        && Messages::question(this,
               QStringLiteral("Do you wish to save User Code changes before exiting this form?"),
               Messages::YesNo, QMessageBox::NoButton, QStringLiteral("Save changes.."))
            == QMessageBox::Yes
        && !SaveEvents()) {
        // Stays open, so the changes are not lost with the window.
        return;
    }
    QDialog::reject();
}

void EventEditor::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize::ResizeForm(this, kMinWidth, kMinHeight, m_layout);
}

bool EventEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        for (const Page &page : m_pages) {
            if (watched == page.lvEventCodes)
                fitTextColumn(page.lvEventCodes);
        }
    }
    // Resize events are only watched, never consumed; the base filter still decides.
    return QDialog::eventFilter(watched, event);
}

void EventEditor::fitTextColumn(QTreeWidget *list)
{
    // Column 0 takes the tree's width less the ID column's current width and the margin, never
    // below 0. At 15 twips per pixel, a 400-pixel tree gives 400 − 60 − 24 = 316.
    const int margin = qRound(kColumnMargin / FormResize::twipsPerPixelX(list));
    list->setColumnWidth(0, qMax(0, list->width() - list->columnWidth(1) - margin));
}
