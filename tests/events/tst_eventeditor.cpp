/*
 * Drives the user-code editor through its modal ShowForm loop, with a fresh code database for each
 * test. It checks the six tab lists, the Add New, Edit and Delete buttons, the Exit and Cancel
 * Changes buttons, the save question on closing and the resize tags. Each test puts its actions in
 * a ModalHelper action that runs while the form is up. The action records what it sees into local
 * variables and then closes the form so that ShowForm returns; the comparisons happen afterwards.
 * Message boxes are scripted: an answer is queued with Messages::setNextAnswer before the action
 * that asks, and Messages::shown lists what was asked.
 */
#include "events/gui/eventeditor.h"

#include "core/database.h"
#include "events/gui/editusercode.h"
#include "ui/formresize.h"
#include "ui/messages.h"

#include "codetable.h"
#include "modalhelper.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// List 0 with one heading, list 1 with headings and a code under one, list 2 with a code.
const QStringList kCodes { u"0|0|Normal Show"_s, u"1|0|Lamp"_s, u"1|100|Film"_s,
    u"1|101|Film break"_s, u"1|200|Sound"_s, u"2|5|Scratch"_s };

// Exact texts the editor's questions must carry; they are compared against the text of the entries
// in Messages::shown.
const QString kCloseQuestion = u"Do you wish to save User Code changes before exiting this form?"_s;
const QString kDeleteQuestion = u"Are you sure that you wish to delete this record?"_s;

// Looks a child widget up by type and object name. It ends the whole run with qFatal instead of
// returning null, so callers dereference the result directly.
template <typename T> T *control(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// The rows of a list as "text|ID|bold" or "text|ID|normal".
QStringList rows(const QTreeWidget *list)
{
    // Column 0 is the shown text with any indent it has, and column 1 the number; the bold flag of
    // column 0 tells headings from codes.
    QStringList lines;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = list->topLevelItem(row);
        lines.append(item->text(0) + u'|' + item->text(1) + u'|'
            + (item->font(0).bold() ? u"bold"_s : u"normal"_s));
    }
    return lines;
}

// Finds the top-level row whose ID column equals id. It ends the run with qFatal when none
// matches, so it never returns null.
QTreeWidgetItem *rowWithId(QTreeWidget *list, const QString &id)
{
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(1) == id)
            return list->topLevelItem(row);
    }
    qFatal("no row %s", qPrintable(id));
}

// Sets both the current item and the selection, since Qt tracks the two separately and the
// editor's buttons are checked against the selection.
void select(QTreeWidget *list, const QString &id)
{
    QTreeWidgetItem *row = rowWithId(list, id);
    list->setCurrentItem(row);
    row->setSelected(true);
}

void click(QAbstractButton *button)
{
    // QTest clicks at the widget's centre by default, so the click goes through the button's
    // normal press and release handling.
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList shownTexts()
{
    // Texts of the message boxes recorded since the last reset, in the order they were shown.
    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts.append(box.text);
    return texts;
}

// Fills the code dialog when it opens and accepts it; keeps what it was shown with.
struct CodeDialogAnswer
{
    // The lambda captures this, so the object must stay where it is while the dialog can open: it
    // is built before the click that opens the dialog and is read after that click.
    CodeDialogAnswer(const QString &name, const QString &number)
        : helper([this, name, number](EditUserCode *dialog) {
            // The fields are read before they are overwritten, so these hold the editor's own
            // proposals, such as the number it suggests for a new code.
            shownName = control<QLineEdit>(dialog, u"CodeName"_s)->text();
            shownNumber = control<QLineEdit>(dialog, u"CodeNumber"_s)->text();
            control<QLineEdit>(dialog, u"CodeName"_s)->setText(name);
            control<QLineEdit>(dialog, u"CodeNumber"_s)->setText(number);
            // Accepting closes the modal code dialog, which lets the click that opened it return.
            click(control<QPushButton>(dialog, u"AcceptButton"_s));
        })
    {
    }

    // These stay empty when the dialog was never shown; callers check helper.ran() as well.
    QString shownName;
    QString shownNumber;
    // Declared last, so the strings the lambda writes are constructed before it and destroyed
    // after it.
    ModalHelper<EditUserCode> helper;
};

} // namespace

// Each slot runs between init and cleanup, so every test sees a database that holds exactly
// kCodes, and an empty record of shown messages.
class TestEventEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpensWithSpecifiedDefaults();
    void testDisplay();
    void testAddNew_data();
    void testAddNew();
    void testHeadingEditedToCode();
    void testDeleteThenCancelChanges();
    void testDeleteAnsweredNo();
    void testCloseQuestion_data();
    void testCloseQuestion();
    void testFailedStoreKeepsEditorOpen();
    void testButtonsFollowSelection();
    void testLayout();
    void testUnreadableCodes();

private:
    // Shows the editor, runs \a act in it and checks that it ran.
    void runEditor(const std::function<void(EventEditor *)> &act);

    // Holds the database file for one test; cleanup releases it only after the database has been
    // closed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEventEditor::init()
{
    // Questions take queued answers and are recorded instead of waiting for a user, which would
    // block inside the modal loop.
    Messages::setScripted(true);
    m_dir = std::make_unique<QTemporaryDir>();
    QString error;
    // A failed open stops the test and prints the reason the helper reports.
    QVERIFY2(
        OpenCodeDatabase(m_dir->filePath(u"Showpulse.mdb"_s), kCodes, &error), qPrintable(error));
}

void TestEventEditor::cleanup()
{
    // The order matters: the script is cleared, then the database is closed, then the folder
    // holding its file is removed.
    Messages::resetScript();
    Database::instance().close();
    m_dir.reset();
}

void TestEventEditor::runEditor(const std::function<void(EventEditor *)> &act)
{
    // The editor gets a parent as it would in the program; both live on the stack, so the editor
    // is destroyed when this returns.
    QWidget owner;
    EventEditor editor(&owner);
    ModalHelper<EventEditor> helper(act);
    // ShowForm returns only once the form closes, so act has to close the form itself, by a
    // button, reject or close.
    QVERIFY(editor.ShowForm());
    QVERIFY(helper.ran());
    // Whichever way act closed the form, it must be hidden by the time ShowForm has returned.
    QVERIFY(!editor.isVisible());
}

void TestEventEditor::testOpensWithSpecifiedDefaults()
{
    QWidget owner;
    EventEditor editor(&owner);
    QCOMPARE(editor.windowTitle(), u"User Code Editor"_s);
    QCOMPARE(editor.parentWidget(), &owner);
    // List i's widgets carry the suffix i in their object names, and they must be the same objects
    // that the accessors such as lvEventCodes(i) return.
    auto *tabs = control<QTabWidget>(&editor, u"SSTab"_s);
    const QStringList captions { u"Presentation Code"_s, u"Problem Code"_s, u"Damage Code"_s,
        u"Film Code"_s, u"Test Code"_s, u"Equipment Code"_s };
    QCOMPARE(tabs->count(), captions.size());
    for (int list = 0; list < tabs->count(); ++list) {
        QCOMPARE(tabs->tabText(list), captions.at(list));
        const QString index = QString::number(list);
        auto *codes = control<QTreeWidget>(&editor, u"lvEventCodes_"_s + index);
        QCOMPARE(codes, editor.lvEventCodes(list));
        QCOMPARE(codes->columnCount(), 2);
        QCOMPARE(codes->headerItem()->text(0), captions.at(list));
        QCOMPARE(codes->headerItem()->text(1), u"ID"_s);
        QCOMPARE(control<QPushButton>(&editor, u"cmdNew_"_s + index)->text(), u"&Add New"_s);
        QCOMPARE(control<QPushButton>(&editor, u"cmdEditText_"_s + index)->text(), u"Edit"_s);
        QCOMPARE(control<QPushButton>(&editor, u"cmdDelete_"_s + index)->text(), u"Delete"_s);
    }
    QCOMPARE(control<QPushButton>(&editor, u"cmdOK"_s)->text(), u"&Exit"_s);
    QCOMPARE(control<QPushButton>(&editor, u"cmdCancel"_s)->text(), u"&Cancel Changes"_s);
    // FormResize reads these tags from the widget property; the test pins their exact text.
    QCOMPARE(tabs->property(FormResize::tagProperty).toString(), u"holdbottom holdright"_s);
    for (const QString &name : { u"cmdOK"_s, u"cmdCancel"_s }) {
        QCOMPARE(control<QPushButton>(&editor, name)->property(FormResize::tagProperty).toString(),
            u"holdbottom holdright novertsize nohorzsize"_s);
    }

    // Nothing changed: Exit closes without a question and stores nothing.
    const QStringList ids = StoredCodeIds();
    // The helper must exist before ShowForm is called, since ShowForm does not return until the
    // form has closed.
    ModalHelper<EventEditor> helper(
        [](EventEditor *e) { click(control<QPushButton>(e, u"cmdOK"_s)); });
    QVERIFY(editor.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(Messages::shown().isEmpty());
    QCOMPARE(StoredCodeIds(), ids);
}

void TestEventEditor::testDisplay()
{
    QList<QStringList> lists;
    runEditor([&](EventEditor *e) {
        // Every list is read while the form is up; reject then closes it without a question, as
        // nothing was changed.
        for (int list = 0; list < UserCodeLists::ListCount; ++list)
            lists.append(rows(e->lvEventCodes(list)));
        e->reject();
    });
    QCOMPARE(lists.size(), 6);
    QCOMPARE(lists.at(0), QStringList { u"Normal Show|0|bold"_s });
    // Numbers that are multiples of 100 (0, 100, 200) show bold and without indent as headings.
    // Others, such as 101 and 5, show in normal type behind five spaces. Rows follow the number
    // order.
    QCOMPARE(lists.at(1),
        QStringList({ u"Lamp|0|bold"_s, u"Film|100|bold"_s, u"     Film break|101|normal"_s,
            u"Sound|200|bold"_s }));
    QCOMPARE(lists.at(2), QStringList { u"     Scratch|5|normal"_s });
    // Lists 3 to 5 have no codes in kCodes.
    for (int list = 3; list < 6; ++list)
        QVERIFY(lists.at(list).isEmpty());
}

// proposal is the number the dialog should open with, and number the one typed into it. An empty
// list proposes 1. List 4 with 0, 100, 101 and 102 proposes 103, one above the highest. List 1,
// whose highest is 200, proposes 201, and the typed 300 is a multiple of 100, so it becomes a bold
// heading.
void TestEventEditor::testAddNew_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("proposal");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("row");

    QTest::newRow("empty list") << 3 << QStringList {} << u"1"_s << u"1"_s
                                << u"     Splice|1|normal"_s;
    QTest::newRow("after the highest")
        << 4 << QStringList { u"4|0|A"_s, u"4|100|B"_s, u"4|101|C"_s, u"4|102|D"_s } << u"103"_s
        << u"103"_s << u"     Splice|103|normal"_s;
    QTest::newRow("a heading") << 1 << QStringList {} << u"201"_s << u"300"_s
                               << u"Splice|300|bold"_s;
}

void TestEventEditor::testAddNew()
{
    QFETCH(int, list);
    QFETCH(QStringList, codes);
    QFETCH(QString, proposal);
    QFETCH(QString, number);
    QFETCH(QString, row);
    // Extra rows go straight into the table before the editor loads, in the
    // CodeID|IndexNu|EventText form that kCodes uses.
    for (const QString &code : codes) {
        const QStringList parts = code.split(u'|');
        QVERIFY(ExecuteStatement(u"INSERT INTO EventCodes (CodeID, IndexNu, EventText) "
                                 "VALUES (?, ?, ?)"_s,
            { parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2) }));
    }
    const QStringList before = StoredCodes();

    bool codeDialogShown = false;
    QString shownName;
    QString shownNumber;
    QStringList after;
    QString exitText;
    runEditor([&](EventEditor *e) {
        // The Add New button lives on the list's tab, so that tab is made current before the
        // button is clicked.
        control<QTabWidget>(e, u"SSTab"_s)->setCurrentIndex(list);
        // The name is typed with spaces around it; the row and the stored text show it trimmed to
        // Splice.
        CodeDialogAnswer answer(u"  Splice "_s, number);
        click(e->cmdNew(list));
        codeDialogShown = answer.helper.ran();
        shownName = answer.shownName;
        shownNumber = answer.shownNumber;
        after = rows(e->lvEventCodes(list));
        exitText = control<QPushButton>(e, u"cmdOK"_s)->text();
        click(control<QPushButton>(e, u"cmdOK"_s));
    });
    QVERIFY(codeDialogShown);
    // A new code opens with an empty name.
    QCOMPARE(shownName, QString());
    QCOMPARE(shownNumber, proposal);
    QCOMPARE(after.constLast(), row);
    // Any change turns Exit into Save and Exit, and clicking it then stores without a question.
    QCOMPARE(exitText, u"&Save and Exit"_s);
    QVERIFY(Messages::shown().isEmpty());
    // Stored with the rest, without the indent.
    const QStringList stored = StoredCodes();
    QCOMPARE(stored.size(), before.size() + 1);
    // Stored as list|number|text.
    QVERIFY(stored.contains(QString::number(list) + u'|' + number + u"|Splice"_s));
}

void TestEventEditor::testHeadingEditedToCode()
{
    QStringList asHeading;
    QStringList asCode;
    bool editShown = false;
    QString shownName;
    QString shownNumber;
    runEditor([&](EventEditor *e) {
        QTreeWidget *list = e->lvEventCodes(1);
        control<QTabWidget>(e, u"SSTab"_s)->setCurrentIndex(1);
        {
            CodeDialogAnswer answer(u"Projector"_s, u"300"_s);
            click(e->cmdNew(1));
        }
        asHeading = rows(list);
        select(list, u"300"_s);
        CodeDialogAnswer edit(u"Projector"_s, u"301"_s);
        // A double-click edits as the Edit button does.
        QTreeWidgetItem *row = rowWithId(list, u"300"_s);
        // Pending events are processed so the list lays out and the new row has a rectangle to
        // click at.
        QCoreApplication::processEvents();
        const QPoint place = list->visualItemRect(row).center();
        // A single click and then a double-click at the row's centre, as a user's double-click
        // arrives.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place);
        editShown = edit.helper.ran();
        shownName = edit.shownName;
        shownNumber = edit.shownNumber;
        // Renumbered from 300 to 301, the row loses its heading style and gains the indent.
        asCode = rows(list);
        click(control<QPushButton>(e, u"cmdOK"_s));
    });
    QCOMPARE(asHeading.constLast(), u"Projector|300|bold"_s);
    QVERIFY(editShown);
    QCOMPARE(shownName, u"Projector"_s);
    QCOMPARE(shownNumber, u"300"_s);
    QCOMPARE(asCode.constLast(), u"     Projector|301|normal"_s);
    // Only the final number is stored: the heading number 300 never reaches the table.
    QCOMPARE(StoredCodes(),
        QStringList({ u"0|0|Normal Show"_s, u"1|0|Lamp"_s, u"1|100|Film"_s, u"1|101|Film break"_s,
            u"1|200|Sound"_s, u"1|301|Projector"_s, u"2|5|Scratch"_s }));
}

void TestEventEditor::testDeleteThenCancelChanges()
{
    const QStringList ids = StoredCodeIds();
    QStringList afterDelete;
    bool deleteEnabled = true;
    QString exitAfterDelete;
    QStringList afterCancel;
    QString exitAfterCancel;
    runEditor([&](EventEditor *e) {
        QTreeWidget *list = e->lvEventCodes(1);
        select(list, u"101"_s);
        // The answer to the delete question is queued before the click that asks it.
        Messages::setNextAnswer(QMessageBox::Yes);
        click(e->cmdDelete(1));
        afterDelete = rows(list);
        deleteEnabled = e->cmdDelete(1)->isEnabled();
        exitAfterDelete = control<QPushButton>(e, u"cmdOK"_s)->text();
        // Cancel Changes puts back the rows as stored, including 101, and returns the caption to
        // Exit.
        click(control<QPushButton>(e, u"cmdCancel"_s));
        afterCancel = rows(list);
        exitAfterCancel = control<QPushButton>(e, u"cmdOK"_s)->text();
        // Nothing is left to ask about.
        e->close();
    });
    QCOMPARE(
        afterDelete, QStringList({ u"Lamp|0|bold"_s, u"Film|100|bold"_s, u"Sound|200|bold"_s }));
    // Nothing is selected after the deletion.
    QVERIFY(!deleteEnabled);
    QCOMPARE(exitAfterDelete, u"&Save and Exit"_s);
    QCOMPARE(afterCancel.size(), 4);
    QCOMPARE(afterCancel.at(2), u"     Film break|101|normal"_s);
    QCOMPARE(exitAfterCancel, u"&Exit"_s);
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().text, kDeleteQuestion);
    QCOMPARE(shown.constFirst().title, u"Confirm Delete.."_s);
    QCOMPARE(shown.constFirst().buttons, Messages::YesNo);
    // The table is untouched, because the deletion was only held in the form.
    QCOMPARE(StoredCodeIds(), ids);
}

void TestEventEditor::testDeleteAnsweredNo()
{
    const QStringList ids = StoredCodeIds();
    QStringList afterNo;
    QString exitText;
    runEditor([&](EventEditor *e) {
        select(e->lvEventCodes(2), u"5"_s);
        // No keeps the row but, as below, still marks the form as changed.
        Messages::setNextAnswer(QMessageBox::No);
        click(e->cmdDelete(2));
        afterNo = rows(e->lvEventCodes(2));
        exitText = control<QPushButton>(e, u"cmdOK"_s)->text();
        click(control<QPushButton>(e, u"cmdOK"_s));
    });
    QCOMPARE(afterNo, QStringList { u"     Scratch|5|normal"_s });
    // The button offers to save, but closes without storing anything.
    QCOMPARE(exitText, u"&Save and Exit"_s);
    QCOMPARE(shownTexts(), QStringList { kDeleteQuestion });
    QCOMPARE(StoredCodeIds(), ids);
}

// Two ways of closing, the Esc key and the window's close, each combined with both answers to the
// save question.
void TestEventEditor::testCloseQuestion_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("save");
    QTest::newRow("Esc, Yes") << true << true;
    QTest::newRow("Esc, No") << true << false;
    QTest::newRow("close box, Yes") << false << true;
    QTest::newRow("close box, No") << false << false;
}

void TestEventEditor::testCloseQuestion()
{
    QFETCH(bool, escape);
    QFETCH(bool, save);
    const QStringList before = StoredCodes();
    runEditor([&](EventEditor *e) {
        // Deleting the only row of list 0 makes a change, so closing asks whether to save. The
        // second queued answer is the one the save question takes.
        select(e->lvEventCodes(0), u"0"_s);
        Messages::setNextAnswer(QMessageBox::Yes);
        click(e->cmdDelete(0));
        Messages::setNextAnswer(save ? QMessageBox::Yes : QMessageBox::No);
        if (escape)
            QTest::keyClick(e, Qt::Key_Escape);
        else
            e->close();
    });
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).text, kCloseQuestion);
    QCOMPARE(shown.at(1).title, u"Save changes.."_s);
    QCOMPARE(shown.at(1).buttons, Messages::YesNo);
    // Yes stores the deletion, which drops the first stored code, list 0's only one; No leaves the
    // table as it was.
    QCOMPARE(StoredCodes(), save ? before.mid(1) : before);
}

void TestEventEditor::testFailedStoreKeepsEditorOpen()
{
    const QStringList before = StoredCodes();
    // Storing code 200 is made to fail, so saving the deletion of list 1's row 0 cannot complete.
    QVERIFY(FailStoringCode(200));
    bool openAfterFailure = false;
    QStringList rowsAfterFailure;
    runEditor([&](EventEditor *e) {
        select(e->lvEventCodes(1), u"0"_s);
        Messages::setNextAnswer(QMessageBox::Yes);
        click(e->cmdDelete(1));
        // Save and Exit reports the failure and leaves the form open, still holding the deletion,
        // with three rows in list 1.
        click(control<QPushButton>(e, u"cmdOK"_s));
        openAfterFailure = e->isVisible();
        rowsAfterFailure = rows(e->lvEventCodes(1));
        // Asked again on closing, the user gives the changes up.
        Messages::setNextAnswer(QMessageBox::No);
        e->close();
    });
    QVERIFY(openAfterFailure);
    QCOMPARE(rowsAfterFailure.size(), 3);
    const QStringList texts = shownTexts();
    // The delete question, the store failure and the close question, in that order.
    QCOMPARE(texts.size(), 3);
    QVERIFY2(
        texts.at(1).startsWith(u"The user codes could not be stored: "_s), qPrintable(texts.at(1)));
    QCOMPARE(texts.at(2), kCloseQuestion);
    QCOMPARE(StoredCodes(), before);
}

void TestEventEditor::testButtonsFollowSelection()
{
    QList<QList<bool>> states;
    // Records Edit's enabled state for lists 0 to 2. Delete must always match Edit, and Add New is
    // enabled in every state.
    const auto record = [&](EventEditor *e) {
        QList<bool> state;
        for (int list = 0; list < 3; ++list) {
            state.append(e->cmdEditText(list)->isEnabled());
            QCOMPARE(e->cmdDelete(list)->isEnabled(), e->cmdEditText(list)->isEnabled());
            QVERIFY(e->cmdNew(list)->isEnabled());
        }
        states.append(state);
    };
    runEditor([&](EventEditor *e) {
        record(e);
        select(e->lvEventCodes(1), u"100"_s);
        record(e);
        // Each list keeps its own selection: selecting in list 0 leaves list 1 selected, so both
        // lists enable their buttons.
        select(e->lvEventCodes(0), u"0"_s);
        control<QTabWidget>(e, u"SSTab"_s)->setCurrentIndex(0);
        record(e);
        e->lvEventCodes(1)->clearSelection();
        record(e);
        e->reject();
    });
    // The states in order: nothing selected; list 1 selected; lists 0 and 1; then only list 0,
    // after list 1 is cleared.
    QCOMPARE(states,
        QList<QList<bool>>({ { false, false, false }, { false, true, false }, { true, true, false },
            { true, false, false } }));
}

void TestEventEditor::testLayout()
{
    QSize smallest;
    QList<int> margins;
    double px = 0;
    double py = 0;
    runEditor([&](EventEditor *e) {
        // Twips per pixel on this screen, used to turn the form's twip sizes into pixels.
        px = FormResize::twipsPerPixelX(e);
        py = FormResize::twipsPerPixelY(e);
        // Never smaller than 8100 x 4725 twips.
        e->resize(100, 100);
        QCoreApplication::processEvents();
        // frameGeometry includes the window frame, so the minimum applies to the outer size.
        smallest = e->frameGeometry().size();
        e->resize(900, 700);
        QCoreApplication::processEvents();
        for (int list = 0; list < UserCodeLists::ListCount; ++list) {
            QTreeWidget *codes = e->lvEventCodes(list);
            // Lists on hidden tabs are laid out when shown.
            control<QTabWidget>(e, u"SSTab"_s)->setCurrentIndex(list);
            QCoreApplication::processEvents();
            // The margin is what the two columns leave of the list's width, checked once the
            // list's tab has been shown.
            margins.append(codes->width() - codes->columnWidth(0) - codes->columnWidth(1));
        }
        e->reject();
    });
    // At 15 twips per pixel, for example, this is 540 x 315 pixels.
    QCOMPARE(smallest, QSize(qRound(8100 / px), qRound(4725 / py)));
    // Beside the ID column the text column leaves 360 twips.
    for (const int margin : std::as_const(margins))
        QCOMPARE(margin, qRound(360 / px));
}

void TestEventEditor::testUnreadableCodes()
{
    // Without the EventCodes table the codes cannot be loaded: ShowForm returns false without a
    // ModalHelper ever being needed, and one message tells why.
    QVERIFY(ExecuteStatement(u"DROP TABLE EventCodes"_s));
    QWidget owner;
    EventEditor editor(&owner);
    QVERIFY(!editor.ShowForm());
    const QStringList texts = shownTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.constFirst().startsWith(u"The user codes could not be read: "_s),
        qPrintable(texts.constFirst()));
}

// A full QApplication, because the tests create widgets.
QTEST_MAIN(TestEventEditor)
#include "tst_eventeditor.moc"
