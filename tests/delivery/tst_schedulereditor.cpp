/*
 * Tests the schedule editor dialog against a fresh report database that `init` fills with three
 * address-book entries, Anna, Ben and Cleo, in that order. A `TestClock` fixes the current time
 * wherever default dates matter. Modal runs go through `ShowForm`, with a `ModalHelper` lambda
 * that checks and drives the open dialog; other tests call `UpdateForm`, show the editor and click
 * it directly. Message boxes are scripted, so each question takes a queued answer and is recorded
 * in `Messages::shown()`. Results are read back from the `Schedules` and `Recipients` tables with
 * the helpers below.
 */
#include "delivery/gui/schedulereditor.h"

#include "core/database.h"
#include "core/datetext.h"
#include "delivery/addressbook.h"
#include "delivery/gui/addresslist.h"
#include "delivery/gui/editphoneentry.h"
#include "delivery/schedules.h"
#include "modalhelper.h"
#include "reportfixture.h"
#include "screenshots.h"
#include "testclock.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

// Builds a wall-clock time through `DateText::wallClock`, the same way the code under test does;
// hour and minute default to midnight, so `at(2005, 9, 28, 10)` is 10:00 on 28 September 2005.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateText::wallClock(QDate(year, month, day), QTime(hour, minute));
}

// Looks up a named descendant of the given type; `findChild` gives null when the name or type does
// not match, and callers use the result unchecked, so the names must match the dialog's object
// names.
template <typename T> T *child(const QWidget *dialog, const QString &name)
{
    return dialog->findChild<T *>(name);
}

QListWidget *list(const QWidget *dialog, const QString &name)
{
    return child<QListWidget>(dialog, name);
}

QPushButton *button(const QWidget *dialog, const QString &name)
{
    return child<QPushButton>(dialog, name);
}

QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// Reads each item's `Qt::UserRole` value, where the lists keep the report code or the address-book
// id; the tests compare it with 1 to 4 or with the ids from `init`.
QList<qint64> codes(const QListWidget *list)
{
    QList<qint64> result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->data(Qt::UserRole).toLongLong();
    return result;
}

// Selects exactly the entries of \a list with the texts \a chosen.
void select(QListWidget *list, const QStringList &chosen)
{
    // Clearing first keeps an earlier selection out of the result; every row whose text is listed
    // gets selected, so two entries with equal text are both picked.
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i) {
        if (chosen.contains(list->item(i)->text())) {
            // `Select` adds the row to the selection instead of replacing it, which lets several
            // rows end up selected.
            list->setCurrentItem(list->item(i), QItemSelectionModel::Select);
        }
    }
}

void doubleClick(QListWidget *list, int row)
{
    // Clicks at the centre of the item's rectangle in viewport coordinates, since mouse events go
    // to the viewport, not the list itself.
    const QRect rect = list->visualItemRect(list->item(row));
    // The single click makes the row current before the double-click, as a real user's first click
    // would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A drop on \a target of a drag that left the list named \a source; true when it was taken.
bool drop(QListWidget *target, const QString &source)
{
    // The payload carries only the name of the list the drag left, under `AddressList::MimeType`;
    // which rows move comes from the current selection of that list.
    QMimeData data;
    data.setData(AddressList::MimeType, source.toUtf8());
    const QPoint point = target->viewport()->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target->viewport(), &enter);
    // A refused enter ends the drag, as Qt would send no drop after it.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target->viewport(), &dropped);
    // Counts as taken only when the drop is accepted with a copy action; an accepted drop with any
    // other action returns false.
    return dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
}

QList<qint64> storedRecipients(qint64 schedule)
{
    QList<qint64> result;
    // Ordering by `UniqueID` gives the order the rows were inserted, which is how the tests check
    // that recipients keep their list order.
    const auto rows = OpenQuery(
        u"select EmailAddressRef from Recipients where ScheduleRef = ? order by UniqueID"_s,
        { schedule });
    // A failed query gives a null result, and the loop then yields an empty list.
    for (; rows && !rows->eof(); rows->moveNext())
        result << rows->value(u"EmailAddressRef"_s).toLongLong();
    return result;
}

QVariant field(qint64 id, const QString &name)
{
    const auto row = OpenQuery(u"select * from Schedules where UniqueID = ?"_s, { id });
    // An id with no row gives an invalid `QVariant`, so `toInt()` reads 0 and `toString()` reads
    // empty.
    return row && !row->eof() ? row->value(name) : QVariant();
}

} // namespace

// Each test slot gets a fresh database from `init`; the three ids are the address-book rows added
// there, used to check list codes and stored recipients.
class TestSchedulerEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void testOpensWithDefaults();
    void testDefaultDates_data();
    void testDefaultDates();
    void testSaveNewSchedule();
    void testEditStoredSchedule();
    void testAcceptRules();
    void testSaveWithoutTarget_data();
    void testSaveWithoutTarget();
    void testSameTextEntriesMoveTogether();
    void testDragAndDrop();
    void testAddressBook();
    void testSaveRefusedForDeletedEntry();
    void testScheduleWithoutRow();

private:
    std::unique_ptr<ReportFixture> m_fixture;
    qint64 m_anna = 0;
    qint64 m_ben = 0;
    qint64 m_cleo = 0;
};

void TestSchedulerEditor::initTestCase()
{
    // Fixes the locale to US English, so dates and texts that depend on the locale compare the
    // same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestSchedulerEditor::init()
{
    // Scripting the message boxes before anything opens means no question blocks the test; answers
    // come from `setNextAnswer` and texts are recorded.
    Messages::setScripted(true);
    m_fixture = std::make_unique<ReportFixture>();
    QVERIFY(m_fixture->isReady());
    AddressBook book;
    m_anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    m_ben = book.Add(u"Ben"_s, u"ben@site.example"_s);
    m_cleo = book.Add(u"Cleo"_s, u"cleo@site.example"_s);
}

void TestSchedulerEditor::cleanup()
{
    // Dropping the fixture discards this test's database; resetting the script empties the
    // recorded messages, so every count of `Messages::shown()` starts at zero.
    m_fixture.reset();
    Messages::resetScript();
}

// Opens the editor for a new schedule, checks every caption and default, then cancels; with the
// clock on Wednesday 28 September, the daily report's default date is the next day.
void TestSchedulerEditor::testOpensWithDefaults()
{
    // A Wednesday.
    TestClock clock(at(2005, 9, 28, 10));
    SchedulerEditor editor(nullptr);
    // Starts true so that the later check proves `ShowForm` actually returned false.
    bool saved = true;
    ModalHelper<SchedulerEditor> helper([](SchedulerEditor *shown) {
        QCOMPARE(shown->windowTitle(), u"Report Scheduler Editor"_s);
        QCOMPARE(
            child<QGroupBox>(shown, u"fmReports"_s)->title(), u" Select Report and Schedule"_s);
        QCOMPARE(child<QGroupBox>(shown, u"fmDate"_s)->title(), u"Next Run Date"_s);
        QCOMPARE(child<QGroupBox>(shown, u"fmTime"_s)->title(), u"Time"_s);
        QCOMPARE(child<QGroupBox>(shown, u"fmRecipients"_s)->title(),
            u"Select Recipients for this Report"_s);
        QCOMPARE(child<QLabel>(shown, u"lblAddress"_s)->text(), u"Address"_s);
        QCOMPARE(child<QLabel>(shown, u"lblRecipients"_s)->text(), u"Recipients:"_s);
        const QList<QPair<QString, QString>> buttons { { u"cmdAddSelected"_s, u">"_s },
            { u"cmdAddAll"_s, u">>"_s }, { u"cmdRemoveSelected"_s, u"<"_s },
            { u"cmdRemoveAll"_s, u"<<"_s }, { u"cmdNewRecipient"_s, u"New "_s },
            { u"cmdEdit"_s, u"Edit"_s }, { u"cmdDeleteRecipient"_s, u"Delete"_s },
            { u"Accept"_s, u"Accept"_s }, { u"Cancel"_s, u"Cancel"_s } };
        for (const auto &[name, text] : buttons)
            QCOMPARE(button(shown, name)->text(), text);
        QCOMPARE(child<QCheckBox>(shown, u"chkPrintReport"_s)->text(), u"Send Report to Printer"_s);
        QCOMPARE(
            child<QCheckBox>(shown, u"chkSaveReport"_s)->text(), u"Save Report to Harddrive"_s);
        QVERIFY(!child<QCheckBox>(shown, u"chkPrintReport"_s)->isChecked());
        QVERIFY(!child<QCheckBox>(shown, u"chkSaveReport"_s)->isChecked());
        QVERIFY(button(shown, u"Accept"_s)->isEnabled());

        const QListWidget *reports = list(shown, u"lstReports"_s);
        QCOMPARE(texts(reports),
            (QStringList { u"Daily Summary Report"_s, u"Weekly Summary Report"_s,
                u"Monthly Summary Report"_s, u"Quarterly Summary Report"_s }));
        // The report codes run 1 to 4 while the rows run 0 to 3, so row 0 is code 1, the daily
        // report, which is selected on opening.
        QCOMPARE(codes(reports), (QList<qint64> { 1, 2, 3, 4 }));
        QCOMPARE(reports->currentRow(), 0);
        QCOMPARE(child<QDateEdit>(shown, u"dtDate"_s)->date(), QDate(2005, 9, 29));
        QCOMPARE(child<QTimeEdit>(shown, u"dtTime"_s)->displayFormat(), u"hh:mm:ss AP"_s);
        QCOMPARE(texts(list(shown, u"lstAddress"_s)),
            (QStringList { u"Anna (anna@site.example)"_s, u"Ben (ben@site.example)"_s,
                u"Cleo (cleo@site.example)"_s }));
        // A new schedule starts with every address-book entry on the left and no recipients.
        QVERIFY(texts(list(shown, u"lstRecipients"_s)).isEmpty());
        // Reject acts as Cancel: `ShowForm` returns false and no schedule row is written.
        shown->reject();
    });
    saved = editor.ShowForm(0);
    QVERIFY(helper.ran());
    QVERIFY(!saved);
    QCOMPARE(OpenQuery(u"select * from Schedules"_s)->recordCount(), 0);
}

// `row` is the report list row: 0 daily, 1 weekly, 2 monthly, 3 quarterly. Weekly gives the next
// Monday or today when it is a Monday; at 10:00 on 1 April the quarter has begun, so quarterly
// gives 1 July.
void TestSchedulerEditor::testDefaultDates_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("row");
    QTest::addColumn<QDate>("date");
    QTest::newRow("weekly on a Wednesday: the coming Monday")
        << at(2005, 9, 28, 10) << 1 << QDate(2005, 10, 3);
    QTest::newRow("weekly on a Monday: today") << at(2005, 10, 3, 10) << 1 << QDate(2005, 10, 3);
    QTest::newRow("monthly: the first of next month")
        << at(2005, 9, 28, 10) << 2 << QDate(2005, 10, 1);
    QTest::newRow("quarterly on 15 May") << at(2005, 5, 15, 10) << 3 << QDate(2005, 7, 1);
    QTest::newRow("quarterly at 10:00 on 1 April") << at(2005, 4, 1, 10) << 3 << QDate(2005, 7, 1);
    QTest::newRow("daily again: tomorrow") << at(2005, 12, 31, 10) << 0 << QDate(2006, 1, 1);
}

// Choosing a report, by click or with the keyboard, sets its default date.
void TestSchedulerEditor::testDefaultDates()
{
    QFETCH(QDateTime, now);
    QFETCH(int, row);
    QFETCH(QDate, date);
    TestClock clock(now);
    SchedulerEditor editor(nullptr);
    QVERIFY(editor.UpdateForm(0));
    editor.show();
    QListWidget *reports = list(&editor, u"lstReports"_s);
    auto *dateBox = child<QDateEdit>(&editor, u"dtDate"_s);
    // A date far from every expected one proves the click set the date rather than leaving an
    // earlier value.
    dateBox->setDate(QDate(2000, 1, 1));
    QTest::mouseClick(reports->viewport(), Qt::LeftButton, {},
        reports->visualItemRect(reports->item(row)).center());
    QCOMPARE(dateBox->date(), date);
    // With the keyboard, down and back up.
    reports->setFocus();
    dateBox->setDate(QDate(2000, 1, 1));
    // Moves away and back so the current row changes twice; the last row cannot go down, so row 3
    // goes up first and every other row goes down first.
    QTest::keyClick(reports, row < 3 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(reports, row < 3 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(reports->currentRow(), row);
    QCOMPARE(dateBox->date(), date);
}

// Fills in a weekly schedule for Ben and Cleo with the printer ticked and accepts it, then reads
// the stored row; row 1 is stored as report type 2.
void TestSchedulerEditor::testSaveNewSchedule()
{
    TestClock clock(at(2005, 2, 20, 10));
    SchedulerEditor editor(nullptr);
    ModalHelper<SchedulerEditor> helper([this](SchedulerEditor *shown) {
        list(shown, u"lstReports"_s)->setCurrentRow(1);
        child<QDateEdit>(shown, u"dtDate"_s)->setDate(QDate(2005, 3, 3));
        child<QTimeEdit>(shown, u"dtTime"_s)->setTime(QTime(14, 30));
        QListWidget *address = list(shown, u"lstAddress"_s);
        // Chosen in the order Cleo then Ben, yet the recipients come out Ben then Cleo, so moved
        // entries keep their address-list order, not the selection order.
        select(address, { u"Cleo (cleo@site.example)"_s, u"Ben (ben@site.example)"_s });
        button(shown, u"cmdAddSelected"_s)->click();
        QCOMPARE(texts(address), QStringList { u"Anna (anna@site.example)"_s });
        QCOMPARE(codes(list(shown, u"lstRecipients"_s)), (QList<qint64> { m_ben, m_cleo }));
        child<QCheckBox>(shown, u"chkPrintReport"_s)->setChecked(true);
        Screenshots::save(shown, u"schedule-editor"_s);
        button(shown, u"Accept"_s)->click();
    });
    QVERIFY(editor.ShowForm(0));
    QVERIFY(helper.ran());
    const qint64 id = editor.ScheduleId();
    QVERIFY(id > 0);
    QCOMPARE(field(id, u"Name"_s).toString(), u"Weekly Summary Report"_s);
    QCOMPARE(field(id, u"ReportType"_s).toInt(), 2);
    // `NextSendDate` joins the chosen date and time, while `StartDate` and `Time` keep each part
    // on its own.
    QCOMPARE(field(id, u"NextSendDate"_s).toDateTime(), at(2005, 3, 3, 14, 30));
    QCOMPARE(field(id, u"StartDate"_s).toDateTime().date(), QDate(2005, 3, 3));
    QCOMPARE(field(id, u"Time"_s).toDateTime().time(), QTime(14, 30));
    QCOMPARE(field(id, u"Disable"_s).toInt(), 0);
    QCOMPARE(field(id, u"SendToPrinter"_s).toInt(), 1);
    QCOMPARE(field(id, u"SaveToHD"_s).toInt(), 0);
    QCOMPARE(storedRecipients(id), (QList<qint64> { m_ben, m_cleo }));
}

// Opens a stored, disabled monthly schedule twice, first cancelling and then accepting the same
// edits, so the first pass must leave the row exactly as stored for the second to find it.
void TestSchedulerEditor::testEditStoredSchedule()
{
    TestClock clock(at(2005, 2, 20, 10));
    Schedules::Schedule stored;
    stored.reportType = 3;
    stored.startDate = QDate(2005, 3, 31);
    stored.time = QTime(6, 15, 20);
    stored.saveToFile = true;
    stored.recipients = { m_cleo, m_anna };
    QVERIFY(Schedules::SaveSchedule(stored));
    // Disabled so the accepted pass can show that saving switches the schedule back on.
    QVERIFY(Schedules::SetScheduleDisabled(stored.id, true));

    // Cancel keeps the row as it is.
    for (const bool accept : { false, true }) {
        SchedulerEditor editor(nullptr);
        ModalHelper<SchedulerEditor> helper([&](SchedulerEditor *shown) {
            // Report type 3 shows as row 2, since rows are counted from 0.
            QCOMPARE(list(shown, u"lstReports"_s)->currentRow(), 2);
            QCOMPARE(child<QDateEdit>(shown, u"dtDate"_s)->date(), QDate(2005, 3, 31));
            QCOMPARE(child<QTimeEdit>(shown, u"dtTime"_s)->time(), QTime(6, 15, 20));
            QVERIFY(child<QCheckBox>(shown, u"chkSaveReport"_s)->isChecked());
            QVERIFY(!child<QCheckBox>(shown, u"chkPrintReport"_s)->isChecked());
            QListWidget *recipients = list(shown, u"lstRecipients"_s);
            QCOMPARE(codes(recipients), (QList<qint64> { m_cleo, m_anna }));
            // The address list holds only entries that are not already recipients.
            QCOMPARE(
                texts(list(shown, u"lstAddress"_s)), QStringList { u"Ben (ben@site.example)"_s });
            // Removing all appends the recipients after Ben in their recipient order, Cleo then
            // Anna, without sorting.
            button(shown, u"cmdRemoveAll"_s)->click();
            QListWidget *address = list(shown, u"lstAddress"_s);
            QCOMPARE(texts(address),
                (QStringList { u"Ben (ben@site.example)"_s, u"Cleo (cleo@site.example)"_s,
                    u"Anna (anna@site.example)"_s }));
            // Row 2 is now Anna; a double-click moves that single entry to the recipients.
            doubleClick(address, 2);
            QCOMPARE(texts(recipients), QStringList { u"Anna (anna@site.example)"_s });
            button(shown, accept ? u"Accept"_s : u"Cancel"_s)->click();
        });
        // `ShowForm` returns true only when the dialog was accepted.
        QCOMPARE(editor.ShowForm(stored.id), accept);
        QVERIFY(helper.ran());
        const QList<qint64> expected
            = accept ? QList<qint64> { m_anna } : QList<qint64> { m_cleo, m_anna };
        QCOMPARE(storedRecipients(stored.id), expected);
        QCOMPARE(field(stored.id, u"Disable"_s).toInt(), accept ? 0 : 1);
    }
    // Both passes worked on the one stored row; neither added a schedule.
    QCOMPARE(OpenQuery(u"select * from Schedules"_s)->recordCount(), 1);
}

// Accept is on while the schedule has a delivery target; the rules of the moves and the boxes.
void TestSchedulerEditor::testAcceptRules()
{
    // Accept starts on even with no target; only after a move or a change of a box does it follow
    // the rule: on while there is a recipient or a ticked box.
    SchedulerEditor editor(nullptr);
    QVERIFY(editor.UpdateForm(0));
    editor.show();
    QPushButton *accept = button(&editor, u"Accept"_s);
    QListWidget *address = list(&editor, u"lstAddress"_s);
    QListWidget *recipients = list(&editor, u"lstRecipients"_s);
    auto *print = child<QCheckBox>(&editor, u"chkPrintReport"_s);
    auto *save = child<QCheckBox>(&editor, u"chkSaveReport"_s);
    QVERIFY(accept->isEnabled());

    select(address, { u"Ben (ben@site.example)"_s });
    button(&editor, u"cmdAddSelected"_s)->click();
    QVERIFY(accept->isEnabled());
    select(recipients, { u"Ben (ben@site.example)"_s });
    button(&editor, u"cmdRemoveSelected"_s)->click();
    QVERIFY(recipients->count() == 0);
    // Removing the last recipient with no box ticked leaves no target, so Accept turns off.
    QVERIFY(!accept->isEnabled());

    save->setChecked(true);
    QVERIFY(accept->isEnabled());
    print->setChecked(true);
    save->setChecked(false);
    // Unticking one box while the other is still ticked keeps a target.
    QVERIFY(accept->isEnabled()); // the printer is still a target
    print->setChecked(false);
    QVERIFY(!accept->isEnabled());

    button(&editor, u"cmdAddAll"_s)->click();
    QCOMPARE(recipients->count(), 3);
    QCOMPARE(address->count(), 0);
    QVERIFY(accept->isEnabled());
    // ">>" with nothing left to add leaves a list that has recipients: still on.
    button(&editor, u"cmdAddAll"_s)->click();
    QVERIFY(accept->isEnabled());
    // A double-click on a recipient moves it back, leaving two recipients and Accept on.
    doubleClick(recipients, 0);
    QCOMPARE(recipients->count(), 2);
    QVERIFY(accept->isEnabled());
    button(&editor, u"cmdRemoveAll"_s)->click();
    QVERIFY(!accept->isEnabled());
    // A double-click on the address list adds a recipient, which turns Accept on again.
    doubleClick(address, 0);
    QVERIFY(accept->isEnabled());
    doubleClick(recipients, 0);
    QVERIFY(!accept->isEnabled());
    // "<<" with a box ticked leaves Accept as it is.
    save->setChecked(true);
    button(&editor, u"cmdAddAll"_s)->click();
    button(&editor, u"cmdRemoveAll"_s)->click();
    QVERIFY(accept->isEnabled());
}

// `answer` is used only if the no-target question is asked; rows with a target queue No, so a
// question there would make the save fail and show in `saved`.
void TestSchedulerEditor::testSaveWithoutTarget_data()
{
    QTest::addColumn<QString>("target"); // "recipient", "printer", "file" or "none"
    QTest::addColumn<int>("answer"); // to the question, when it is asked
    QTest::addColumn<bool>("saved");
    QTest::newRow("no target, saved anyway") << u"none"_s << int(QMessageBox::Yes) << true;
    QTest::newRow("no target, back to the editor") << u"none"_s << int(QMessageBox::No) << false;
    QTest::newRow("a recipient: no question") << u"recipient"_s << int(QMessageBox::No) << true;
    QTest::newRow("the printer: no question") << u"printer"_s << int(QMessageBox::No) << true;
    QTest::newRow("a file: no question") << u"file"_s << int(QMessageBox::No) << true;
}

// Accept is on for a schedule without a target, which is saved only when the user confirms.
void TestSchedulerEditor::testSaveWithoutTarget()
{
    QFETCH(QString, target);
    QFETCH(int, answer);
    QFETCH(bool, saved);
    SchedulerEditor editor(nullptr);
    bool stayedOpen = false;
    ModalHelper<SchedulerEditor> helper([&](SchedulerEditor *shown) {
        if (target == u"recipient"_s)
            doubleClick(list(shown, u"lstAddress"_s), 0);
        // Both boxes are set every time, so only the named target is present.
        child<QCheckBox>(shown, u"chkPrintReport"_s)->setChecked(target == u"printer"_s);
        child<QCheckBox>(shown, u"chkSaveReport"_s)->setChecked(target == u"file"_s);
        QVERIFY(button(shown, u"Accept"_s)->isEnabled());
        // The answer is queued before Accept, so the question, if asked, takes it at once instead
        // of blocking.
        Messages::setNextAnswer(QMessageBox::StandardButton(answer));
        button(shown, u"Accept"_s)->click();
        // After Accept the dialog stays open only when the save was declined; rejecting it lets
        // `ShowForm` return.
        stayedOpen = shown->isVisible();
        if (stayedOpen)
            shown->reject();
    });
    QCOMPARE(editor.ShowForm(0), saved);
    QVERIFY(helper.ran());
    QCOMPARE(stayedOpen, !saved);
    // Only the "none" case asks, and it asks exactly once.
    const QStringList asked = target == u"none"_s
        ? QStringList { u"This schedule has no recipient, printer or file. Save it anyway?"_s }
        : QStringList();
    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts << box.text;
    QCOMPARE(texts, asked);
    QCOMPARE(OpenQuery(u"select * from Schedules"_s)->recordCount(), saved ? 1 : 0);
}

// A second entry with Anna's name and address gives two rows with the same text: selecting or
// removing either one moves both, and both ids are stored.
void TestSchedulerEditor::testSameTextEntriesMoveTogether()
{
    const qint64 twin = AddressBook().Add(u"Anna"_s, u"anna@site.example"_s);
    SchedulerEditor editor(nullptr);
    QVERIFY(editor.UpdateForm(0));
    editor.show();
    QListWidget *address = list(&editor, u"lstAddress"_s);
    QListWidget *recipients = list(&editor, u"lstRecipients"_s);
    // Four entries now: Anna, Ben, Cleo and the twin.
    QCOMPARE(address->count(), 4);

    address->setCurrentRow(0);
    button(&editor, u"cmdAddSelected"_s)->click();
    QCOMPARE(codes(recipients), (QList<qint64> { m_anna, twin }));
    QCOMPARE(texts(address),
        (QStringList { u"Ben (ben@site.example)"_s, u"Cleo (cleo@site.example)"_s }));
    recipients->setCurrentRow(1);
    // Removing only the twin's row takes Anna back with it.
    button(&editor, u"cmdRemoveSelected"_s)->click();
    QCOMPARE(recipients->count(), 0);
    QCOMPARE(address->count(), 4);
    // Row 3 is one of the two Anna rows at the end of the list; double-clicking it moves both
    // again, in id order.
    doubleClick(address, 3);
    QCOMPARE(codes(recipients), (QList<qint64> { m_anna, twin }));

    // Saved directly on the shown editor, without going through Accept.
    editor.SaveSchedule();
    QCOMPARE(storedRecipients(editor.ScheduleId()), (QList<qint64> { m_anna, twin }));
}

// Drives drops with the `drop` helper: a drop is taken only from the other list, it moves the
// current selection, and a drag names its list in its data.
void TestSchedulerEditor::testDragAndDrop()
{
    SchedulerEditor editor(nullptr);
    QVERIFY(editor.UpdateForm(0));
    editor.show();
    QListWidget *address = list(&editor, u"lstAddress"_s);
    QListWidget *recipients = list(&editor, u"lstRecipients"_s);
    QPushButton *accept = button(&editor, u"Accept"_s);

    address->setCurrentRow(1);
    // Row 1, Ben, is current in the address list, so the drop moves him to the recipients.
    QVERIFY(drop(recipients, u"lstAddress"_s));
    QCOMPARE(texts(recipients), QStringList { u"Ben (ben@site.example)"_s });
    QCOMPARE(address->count(), 2);
    // A drop on the list the drag came from does nothing.
    address->setCurrentRow(0);
    // Both drops name their own target as the source, so each is refused and nothing moves.
    QVERIFY(!drop(address, u"lstAddress"_s));
    QVERIFY(!drop(recipients, u"lstRecipients"_s));
    QCOMPARE(address->count(), 2);
    QCOMPARE(recipients->count(), 1);
    // Dragged back, the last recipient leaves no target.
    recipients->setCurrentRow(0);
    // Ben was the only recipient; dragging him back leaves no recipient and no box ticked, so
    // Accept turns off.
    QVERIFY(drop(address, u"lstRecipients"_s));
    QCOMPARE(recipients->count(), 0);
    QCOMPARE(address->count(), 3);
    QVERIFY(!accept->isEnabled());
    // What a drag carries names the list it left.
    address->setCurrentRow(0);
    // Asks the list model for the data of a real drag, the form that `drop` builds by hand.
    const std::unique_ptr<QMimeData> data(
        address->model()->mimeData(address->selectionModel()->selectedIndexes()));
    QCOMPARE(data->data(AddressList::MimeType), QByteArray("lstAddress"));
}

// Adds, renames and deletes address-book entries from the editor; a deletion also removes the
// entry from every stored schedule, and none of this is undone by Cancel.
void TestSchedulerEditor::testAddressBook()
{
    // Another schedule names Cleo.
    Schedules::Schedule other;
    other.startDate = QDate(2005, 3, 1);
    other.time = QTime(3, 0);
    other.recipients = { m_cleo, m_ben };
    QVERIFY(Schedules::SaveSchedule(other));

    SchedulerEditor editor(nullptr);
    QVERIFY(editor.UpdateForm(0));
    editor.show();
    QListWidget *address = list(&editor, u"lstAddress"_s);

    // New opens the entry form empty; the accepted entry is appended at the end of the address
    // list.
    ModalHelper<EditPhoneEntry> added([](EditPhoneEntry *shown) {
        QCOMPARE(child<QLineEdit>(shown, u"DisplayName"_s)->text(), QString());
        QCOMPARE(child<QLineEdit>(shown, u"emailAddress"_s)->text(), QString());
        child<QLineEdit>(shown, u"DisplayName"_s)->setText(u"Dora"_s);
        child<QLineEdit>(shown, u"emailAddress"_s)->setText(u"dora@site.example"_s);
        button(shown, u"AcceptButton"_s)->click();
    });
    button(&editor, u"cmdNewRecipient"_s)->click();
    QVERIFY(added.ran());
    QCOMPARE(texts(address).last(), u"Dora (dora@site.example)"_s);

    address->setCurrentRow(1);
    // Edit opens the form filled from the current row, here Ben, and the new name shows in the
    // list.
    ModalHelper<EditPhoneEntry> edited([](EditPhoneEntry *shown) {
        QCOMPARE(child<QLineEdit>(shown, u"DisplayName"_s)->text(), u"Ben"_s);
        QCOMPARE(child<QLineEdit>(shown, u"emailAddress"_s)->text(), u"ben@site.example"_s);
        child<QLineEdit>(shown, u"DisplayName"_s)->setText(u"Benjamin"_s);
        button(shown, u"AcceptButton"_s)->click();
    });
    button(&editor, u"cmdEdit"_s)->click();
    QVERIFY(edited.ran());
    QCOMPARE(texts(address)[1], u"Benjamin (ben@site.example)"_s);

    address->setCurrentRow(2);
    // No keeps Cleo, so the list still has four entries; the next click asks again and Yes deletes
    // her.
    Messages::setNextAnswer(QMessageBox::No);
    button(&editor, u"cmdDeleteRecipient"_s)->click();
    QCOMPARE(address->count(), 4);
    Messages::setNextAnswer(QMessageBox::Yes);
    button(&editor, u"cmdDeleteRecipient"_s)->click();
    // Two questions were recorded, one per click, and the first names the entry being deleted.
    QCOMPARE(Messages::shown().size(), 2);
    QCOMPARE(Messages::shown().first().text, u"Do you wish to delete Cleo (cleo@site.example)?"_s);
    QCOMPARE(texts(address),
        (QStringList { u"Anna (anna@site.example)"_s, u"Benjamin (ben@site.example)"_s,
            u"Dora (dora@site.example)"_s }));
    // Every schedule loses the deleted entry; the changes stay after Cancel.
    QCOMPARE(storedRecipients(other.id), QList<qint64> { m_ben });
    // Rejecting the non-modal editor only closes it; the address book still has the three entries
    // left after the deletion.
    editor.reject();
    QList<AddressBook::Entry> entries;
    QVERIFY(AddressBook().List(&entries));
    QCOMPARE(entries.size(), 3);

    // Deleting every entry leaves the list empty.
    for (int i = 0; i < 3; ++i) {
        address->setCurrentRow(0);
        Messages::setNextAnswer(QMessageBox::Yes);
        button(&editor, u"cmdDeleteRecipient"_s)->click();
    }
    QCOMPARE(address->count(), 0);
    // With the list empty, Delete and Edit show no message, so the count stays at five.
    button(&editor, u"cmdDeleteRecipient"_s)->click();
    button(&editor, u"cmdEdit"_s)->click();
    QCOMPARE(Messages::shown().size(), 5);
}

// An address-book entry deleted behind the editor's back is refused, and nothing is stored.
void TestSchedulerEditor::testSaveRefusedForDeletedEntry()
{
    SchedulerEditor editor(nullptr);
    ModalHelper<SchedulerEditor> helper([this](SchedulerEditor *shown) {
        doubleClick(list(shown, u"lstAddress"_s), 0);
        // Anna is deleted after she was moved to the recipients, so the editor holds an id with no
        // address-book row.
        QVERIFY(AddressBook().Delete(m_anna));
        button(shown, u"Accept"_s)->click();
        // The refused save shows one message and keeps the dialog open.
        QVERIFY(shown->isVisible());
        QCOMPARE(Messages::shown().size(), 1);
        QVERIFY2(Messages::shown().first().text.contains(u"deleted from the address book"_s),
            qPrintable(Messages::shown().first().text));
        shown->reject();
    });
    QVERIFY(!editor.ShowForm(0));
    QVERIFY(helper.ran());
    // Neither table gets a row, so the refusal stores nothing at all.
    QCOMPARE(OpenQuery(u"select * from Schedules"_s)->recordCount(), 0);
    QCOMPARE(OpenQuery(u"select * from Recipients"_s)->recordCount(), 0);
}

// Opens an id that has no stored schedule: the editor shows the defaults of a new one and saves
// under a fresh id.
void TestSchedulerEditor::testScheduleWithoutRow()
{
    TestClock clock(at(2005, 9, 28, 10));
    SchedulerEditor editor(nullptr);
    ModalHelper<SchedulerEditor> helper([](SchedulerEditor *shown) {
        QCOMPARE(list(shown, u"lstReports"_s)->currentRow(), 0);
        QCOMPARE(child<QDateEdit>(shown, u"dtDate"_s)->date(), QDate(2005, 9, 29));
        QCOMPARE(list(shown, u"lstRecipients"_s)->count(), 0);
        QCOMPARE(list(shown, u"lstAddress"_s)->count(), 3);
        // Saved without a target when the user says so.
        Messages::setNextAnswer(QMessageBox::Yes);
        button(shown, u"Accept"_s)->click();
    });
    QVERIFY(editor.ShowForm(57));
    QVERIFY(helper.ran());
    QVERIFY(editor.ScheduleId() != 57);
    QCOMPARE(field(editor.ScheduleId(), u"Name"_s).toString(), u"Daily Summary Report"_s);
    QCOMPARE(field(editor.ScheduleId(), u"NextSendDate"_s).toDateTime().date(), QDate(2005, 9, 29));
}

QTEST_MAIN(TestSchedulerEditor)
#include "tst_schedulereditor.moc"
