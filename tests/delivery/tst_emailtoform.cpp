/*
 * Drives the Send Report dialog end to end on a fresh database. Each test builds a temporary
 * database holding three address-book entries and opens the dialog over a shown main window. It
 * then clicks grid rows and buttons and checks the three grids, the button states, the recorded
 * message boxes, the stored address book and, for sending, what a local SMTP server process
 * received. init must run before open(), because Display reads the address book through the open
 * shared database. Messages is switched to scripted mode so each test can read back every box's
 * text and buttons and preset answers with setNextAnswer.
 */
#include "core/database.h"
#include "core/databaseschema.h"
#include "core/settingsfile.h"
#include "delivery/addressbook.h"
#include "delivery/emailsettings.h"
#include "delivery/gui/editphoneentry.h"
#include "delivery/gui/emailtoform.h"
#include "delivery/gui/sendingemail.h"
#include "gridfixture.h"
#include "listviewex.h"
#include "modalhelper.h"
#include "screenshots.h"
#include "smtpserverprocess.h"
#include "ui/messages.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Finds a dialog button by object name; findChild returns null when no child has that name.
QPushButton *button(emailToForm &form, const char *name)
{
    return form.findChild<QPushButton *>(QLatin1String(name));
}

// Finds one of the three grids (PhoneBook, ToList, CCList) by object name, null if absent.
ListviewEx *grid(emailToForm &form, const char *name)
{
    return form.findChild<ListviewEx *>(QLatin1String(name));
}

// "key name address" of every row.
QStringList rows(ListviewEx *list)
{
    QStringList result;
    // Rows and cells are 1-based, so the loop runs from 1 to Count() inclusive; cell 1 is the Name
    // column and cell 2 the e-mail column, as opensWithSpecifiedDefaults checks.
    for (int i = 1; i <= list->Rows()->Count(); ++i) {
        const ListRow *row = list->Rows()->Item(i);
        result << row->Key() + u' ' + row->Cell(1)->Text() + u' ' + row->Cell(2)->Text();
    }
    return result;
}

// A click on \a row, or a double click, whose first press selects the row as a person's does.
void clickRow(ListviewEx *list, int row, bool twice = false)
{
    // The mouse events go to the grid's display widget, so the centre of column 1 in the row is
    // first mapped onto that widget.
    const QPoint at = GridFixture::onDisplay(*list, GridFixture::cellPoint(*list, row, 1));
    QTest::mouseClick(GridFixture::display(*list), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(GridFixture::display(*list), Qt::LeftButton, {}, at);
}

// Texts of every box shown since the script was last reset, in the order shown.
QStringList shownTexts()
{
    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts << box.text;
    return texts;
}

// The exact note given when a To entry is added while copies exist; the double space after the
// first sentence is part of the expected text.
const QString kCopyWarning = u"You have entries in the 'Copy' list.  The entries in the 'Copy' "
                             "list will receive a copy for each entry in the 'To' list"_s;

} // namespace

class TestEmailToForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void opensWithSpecifiedDefaults();
    void emptyAddressBook();
    void unreadableAddressBookKeepsItClosed();
    void addingToLists();
    void copyWarningOnlyOnce();
    void doubleClickShortcuts();
    void editUpdatesBookAndBothLists();
    void deleteRemovesEverywhere();
    void addEntry();
    void sendsToEveryToEntry();
    void sendButtonOffWhileSending();

private:
    // Opens the dialog on the address book, shown.
    std::unique_ptr<emailToForm> open();
    // The schedules' recipient lines, as "schedule:entry".
    QStringList recipients();

    // Holds the database file and the mail folder; recreated in each init so every test starts
    // from a new database.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Parent the dialog must report as its parentWidget; destroyed in cleanup.
    std::unique_ptr<QMainWindow> m_owner;
    // Handed to every dialog; reset in init so e-mail settings written by one test do not reach
    // the next.
    SettingsFile m_settings;
    // Ids of the three entries added in init, in insertion order, which is also the order the
    // PhoneBook grid lists them.
    qint64 m_ann = 0;
    qint64 m_bob = 0;
    qint64 m_cyd = 0;
};

void TestEmailToForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The sending tests tell the SMTP server process to store what it receives in this folder.
    QVERIFY(QDir(m_dir->path()).mkdir(u"mail"_s));
    const QString file = m_dir->filePath(u"Showpulse.mdb"_s);
    // The new file must exist with its tables, including EMailAddress and Recipients that the
    // tests query, before the shared Database opens it.
    QVERIFY(CreateNewDatabase(file));
    QVERIFY(Database::instance().open(file));
    AddressBook book;
    m_ann = book.Add(u"Ann Archer"_s, u"ann@site.example"_s);
    // A name with a comma and quotes, so the tests show it survives the grid, the edit dialog and
    // the To header unchanged.
    m_bob = book.Add(u"Bob, \"Projection\""_s, u"bob@site.example"_s);
    m_cyd = book.Add(u"Cyd Øster"_s, u"cyd@site.example"_s);
    // A zero id is taken as a failed insert.
    QVERIFY(m_ann && m_bob && m_cyd);
    m_settings = SettingsFile();
    m_owner = std::make_unique<QMainWindow>();
    m_owner->show();
    Messages::setScripted(true);
}

void TestEmailToForm::cleanup()
{
    m_owner.reset();
    // Closing lets the next init open a new file in a new temporary folder.
    Database::instance().close();
    Messages::resetScript();
}

std::unique_ptr<emailToForm> TestEmailToForm::open()
{
    auto form = std::make_unique<emailToForm>(m_owner.get(), m_settings);
    // A fixed size keeps cell positions, and so the points clickRow computes, the same from run to
    // run.
    form->resize(760, 480);
    // Display loads the address book and shows the dialog with this subject and HTML body; it
    // returns false and leaves the dialog hidden when the book cannot be read, as
    // unreadableAddressBookKeepsItClosed shows.
    if (!form->Display(u"Nord - Daily Summary Report - Sunday, March 1, 2026"_s,
            u"<html><body><p>Report</p></body></html>"_s))
        return nullptr;
    // Waiting until the window is exposed makes sure the grids are laid out before any click is
    // computed from their geometry.
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

QStringList TestEmailToForm::recipients()
{
    QStringList lines;
    // Ordering by UniqueID gives the lines in insertion order, a stable list to compare.
    const auto query = OpenQuery(u"select * from Recipients order by UniqueID"_s);
    for (query->moveFirst(); !query->eof(); query->moveNext())
        lines << query->value(u"ScheduleRef"_s).toString() + u':'
                + query->value(u"EmailAddressRef"_s).toString();
    return lines;
}

void TestEmailToForm::opensWithSpecifiedDefaults()
{
    const auto form = open();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), u"Send Report"_s);
    QVERIFY(!form->isModal());
    QCOMPARE(form->parentWidget(), m_owner.get());
    // All three grids share the same two columns and the same look.
    for (const char *name : { "PhoneBook", "ToList", "CCList" }) {
        ListviewEx *list = grid(*form, name);
        QVERIFY2(list, name);
        QCOMPARE(list->Columns()->Count(), 2);
        QCOMPARE(list->Columns()->Item(1)->Name(), u"Name"_s);
        QCOMPARE(list->Columns()->Item(2)->Name(), u"e-mail"_s);
        QVERIFY(list->FullRowSelect());
        QCOMPARE(list->FontSize(), 8.25);
        QCOMPARE(list->GridLineIncrement(), 1);
        QCOMPARE(list->ForeColor(), SystemColor(8));
    }
    // Each row key is the entry id followed by "a", and rows appear in the order the entries were
    // added.
    QCOMPARE(rows(grid(*form, "PhoneBook")),
        QStringList({ QString::number(m_ann) + u"a Ann Archer ann@site.example"_s,
            QString::number(m_bob) + u"a Bob, \"Projection\" bob@site.example"_s,
            QString::number(m_cyd) + u"a Cyd Øster cyd@site.example"_s }));
    QCOMPARE(button(*form, "AddToList")->text(), u">>>"_s);
    QCOMPARE(button(*form, "RemoveToList")->text(), u"<<<"_s);
    QCOMPARE(button(*form, "CancelButton")->text(), u"Close"_s);
    // The lists start empty: nothing to remove or send.
    QVERIFY(!button(*form, "RemoveToList")->isEnabled());
    QVERIFY(!button(*form, "RemoveCopy")->isEnabled());
    QVERIFY(!button(*form, "SendButton")->isEnabled());
    // A new entry can be added even while both lists are empty.
    QVERIFY(button(*form, "AddEntry")->isEnabled());
    QVERIFY(button(*form, "CancelButton")->isEnabled());
}

void TestEmailToForm::emptyAddressBook()
{
    // Emptying the table before opening leaves the PhoneBook grid with no rows.
    QVERIFY(ExecuteStatement(u"delete from EMailAddress"_s));
    const auto form = open();
    QVERIFY(form);
    // With nothing to pick, every button that needs a selected entry or a non-empty list starts
    // disabled.
    for (const char *name : { "EditEntry", "DeleteEntry", "AddToList", "AddCopy", "RemoveToList",
             "RemoveCopy", "SendButton" })
        QVERIFY2(!button(*form, name)->isEnabled(), name);
    QVERIFY(button(*form, "AddEntry")->isEnabled());
    // Pressing Delete without an entry only turns Edit and Delete off.
    button(*form, "DeleteEntry")->setEnabled(true);
    button(*form, "DeleteEntry")->click();
    QVERIFY(!button(*form, "DeleteEntry")->isEnabled());
    QCOMPARE(Messages::shown().size(), 0);
}

void TestEmailToForm::unreadableAddressBookKeepsItClosed()
{
    // Closing the database before the dialog exists makes the address-book read inside Display
    // fail.
    Database::instance().close();
    emailToForm form(m_owner.get(), m_settings);
    QVERIFY(!form.Display(u"S"_s, u"B"_s));
    QVERIFY(!form.isVisible());
    // The failure raises no message box.
    QCOMPARE(Messages::shown().size(), 0);
}

void TestEmailToForm::addingToLists()
{
    const auto form = open();
    QVERIFY(form);
    ListviewEx *book = grid(*form, "PhoneBook");
    // Row 2 is Bob; selecting him is what enables AddToList.
    clickRow(book, 2);
    QVERIFY(button(*form, "AddToList")->isEnabled());
    button(*form, "AddToList")->click();
    QCOMPARE(rows(grid(*form, "ToList")),
        QStringList { QString::number(m_bob) + u"a Bob, \"Projection\" bob@site.example"_s });
    QVERIFY(button(*form, "SendButton")->isEnabled());

    // The same entry twice: refused with a note, one row stays.
    button(*form, "AddToList")->click();
    QCOMPARE(grid(*form, "ToList")->Rows()->Count(), 1);
    QCOMPARE(shownTexts(), QStringList { u"Phone Entry already in list"_s });
    // The duplicate note offers only an OK button.
    QCOMPARE(Messages::shown().first().buttons, Messages::OkOnly);

    // The same entry may be a copy recipient too.
    button(*form, "AddCopy")->click();
    // Bob is still selected from before, so he went into the copies first; adding Cyd makes two
    // copies, Cyd second.
    clickRow(book, 3);
    button(*form, "AddCopy")->click();
    // The getters count from 1, like the grid rows.
    QCOMPARE(form->GetToCCQty(), 2);
    QCOMPARE(form->GetToCCName(2), u"Cyd Øster"_s);
    QCOMPARE(form->GetToCCemail(2), u"cyd@site.example"_s);
    QCOMPARE(form->GetToListQty(), 1);
    QCOMPARE(form->GetToListName(1), u"Bob, \"Projection\""_s);
    QCOMPARE(form->GetToListemail(1), u"bob@site.example"_s);

    // Removing takes the selected row.
    ListviewEx *copies = grid(*form, "CCList");
    // Row 1 of the copies is Bob, so removing it leaves only Cyd.
    clickRow(copies, 1);
    QVERIFY(button(*form, "RemoveCopy")->isEnabled());
    button(*form, "RemoveCopy")->click();
    QCOMPARE(
        rows(copies), QStringList { QString::number(m_cyd) + u"a Cyd Øster cyd@site.example"_s });
    clickRow(grid(*form, "ToList"), 1);
    button(*form, "RemoveToList")->click();
    QCOMPARE(form->GetToListQty(), 0);
    // An empty To list turns Send off again even though a copy remains.
    QVERIFY(!button(*form, "SendButton")->isEnabled());
    QVERIFY(!button(*form, "RemoveToList")->isEnabled());
}

void TestEmailToForm::copyWarningOnlyOnce()
{
    const auto form = open();
    QVERIFY(form);
    ListviewEx *book = grid(*form, "PhoneBook");
    // No copies yet: no warning.
    clickRow(book, 1);
    button(*form, "AddToList")->click();
    QCOMPARE(Messages::shown().size(), 0);
    clickRow(book, 2);
    button(*form, "AddCopy")->click();
    clickRow(book, 3);
    // Cyd is added to To while Bob is a copy, which brings up the warning.
    button(*form, "AddToList")->click();
    // The second click on the same entry yields only the duplicate note, so the warning appears
    // exactly once in the shown texts.
    button(*form, "AddToList")->click(); // already there
    QCOMPARE(shownTexts(), QStringList({ kCopyWarning, u"Phone Entry already in list"_s }));
    QCOMPARE(form->GetToListQty(), 2);
}

void TestEmailToForm::doubleClickShortcuts()
{
    const auto form = open();
    QVERIFY(form);
    ListviewEx *book = grid(*form, "PhoneBook");
    clickRow(book, 1, true); // To is empty: goes there
    clickRow(book, 2, true); // then to the copies
    QCOMPARE(form->GetToListQty(), 1);
    QCOMPARE(form->GetToListName(1), u"Ann Archer"_s);
    QCOMPARE(form->GetToCCQty(), 1);
    QCOMPARE(form->GetToCCName(1), u"Bob, \"Projection\""_s);
    // Double-clicking a row in the copies or the To grid removes it from that list.
    clickRow(grid(*form, "CCList"), 1, true);
    QCOMPARE(form->GetToCCQty(), 0);
    clickRow(grid(*form, "ToList"), 1, true);
    QCOMPARE(form->GetToListQty(), 0);
}

void TestEmailToForm::editUpdatesBookAndBothLists()
{
    const auto form = open();
    QVERIFY(form);
    ListviewEx *book = grid(*form, "PhoneBook");
    // Ann and Bob go to To and Bob also to the copies, so one edit must reach three grids.
    clickRow(book, 1);
    button(*form, "AddToList")->click();
    clickRow(book, 2);
    button(*form, "AddToList")->click();
    clickRow(book, 2);
    button(*form, "AddCopy")->click();

    // The callback runs on the EditPhoneEntry dialog that the Edit button opens: it checks the
    // dialog was filled from the selected entry, changes name and address, then accepts.
    ModalHelper<EditPhoneEntry> edit([](EditPhoneEntry *dialog) {
        QCOMPARE(
            dialog->findChild<QLineEdit *>(u"DisplayName"_s)->text(), u"Bob, \"Projection\""_s);
        dialog->findChild<QLineEdit *>(u"DisplayName"_s)->setText(u"Bob Booth"_s);
        dialog->findChild<QLineEdit *>(u"emailAddress"_s)->setText(u"booth@site.example"_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"AcceptButton"_s), Qt::LeftButton);
    });
    // Bob is selected again right before Edit so the dialog opens on his entry.
    clickRow(book, 2);
    button(*form, "EditEntry")->click();
    // ran() confirms the dialog really appeared; otherwise the checks inside the callback would
    // never have run.
    QVERIFY(edit.ran());

    // The key still carries Bob's id, so the edit changed his entry in place rather than adding
    // one.
    const QString bob = QString::number(m_bob) + u"a Bob Booth booth@site.example"_s;
    QCOMPARE(rows(book).at(1), bob);
    QCOMPARE(rows(grid(*form, "ToList")),
        QStringList({ QString::number(m_ann) + u"a Ann Archer ann@site.example"_s, bob }));
    QCOMPARE(rows(grid(*form, "CCList")), QStringList { bob });
    // The change is written to the database, not only to the grids.
    AddressBook::Entry stored;
    QVERIFY(AddressBook().Find(m_bob, &stored));
    QCOMPARE(stored.name, u"Bob Booth"_s);
    QCOMPARE(stored.address, u"booth@site.example"_s);
}

void TestEmailToForm::deleteRemovesEverywhere()
{
    // Two schedules list Bob and one lists Ann, so deleting Bob must remove two Recipients rows
    // and keep Ann's.
    for (const auto &[schedule, entry] :
        QList<std::pair<int, qint64>> { { 1, m_bob }, { 1, m_ann }, { 2, m_bob } })
        QVERIFY(ExecuteStatement(
            u"insert into Recipients (ScheduleRef, EmailAddressRef) values (?, ?)"_s,
            { schedule, entry }));
    const auto form = open();
    QVERIFY(form);
    ListviewEx *book = grid(*form, "PhoneBook");
    // Bob ends up in To and in the copies, Ann only in the copies.
    clickRow(book, 2);
    button(*form, "AddToList")->click();
    button(*form, "AddCopy")->click();
    clickRow(book, 1);
    button(*form, "AddCopy")->click();

    // No and Cancel keep it.
    Messages::setNextAnswer(QMessageBox::No);
    clickRow(book, 2);
    button(*form, "DeleteEntry")->click();
    // With No the book keeps all three rows, and the confirmation offered Yes, No and Cancel.
    QCOMPARE(book->Rows()->Count(), 3);
    QCOMPARE(
        Messages::shown().last().text, u"Are you sure you want to delete the selected entry?"_s);
    QCOMPARE(Messages::shown().last().buttons, Messages::YesNoCancel);

    // Bob is still selected, so Yes now deletes him.
    Messages::setNextAnswer(QMessageBox::Yes);
    button(*form, "DeleteEntry")->click();
    QCOMPARE(rows(book),
        QStringList({ QString::number(m_ann) + u"a Ann Archer ann@site.example"_s,
            QString::number(m_cyd) + u"a Cyd Øster cyd@site.example"_s }));
    // Bob is gone from To, from the copies and from the schedules' recipient lines; only schedule
    // 1's line for Ann remains.
    QCOMPARE(form->GetToListQty(), 0);
    QCOMPARE(rows(grid(*form, "CCList")),
        QStringList { QString::number(m_ann) + u"a Ann Archer ann@site.example"_s });
    QCOMPARE(recipients(), QStringList { u"1:"_s + QString::number(m_ann) });
    // With To empty, Send is off.
    QVERIFY(!button(*form, "SendButton")->isEnabled());
}

void TestEmailToForm::addEntry()
{
    const auto form = open();
    QVERIFY(form);
    ModalHelper<EditPhoneEntry> edit([](EditPhoneEntry *dialog) {
        // A new entry opens the dialog with an empty name.
        QCOMPARE(dialog->findChild<QLineEdit *>(u"DisplayName"_s)->text(), QString());
        dialog->findChild<QLineEdit *>(u"DisplayName"_s)->setText(u"Dee Night"_s);
        dialog->findChild<QLineEdit *>(u"emailAddress"_s)->setText(u"dee@site.example"_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"AcceptButton"_s), Qt::LeftButton);
    });
    button(*form, "AddEntry")->click();
    QVERIFY(edit.ran());
    ListviewEx *book = grid(*form, "PhoneBook");
    QCOMPARE(book->Rows()->Count(), 4);
    // section(' ', 1) drops the key, whose id is not known in advance.
    QCOMPARE(rows(book).last().section(u' ', 1), u"Dee Night dee@site.example"_s);
    QList<AddressBook::Entry> entries;
    QVERIFY(AddressBook().List(&entries));
    QCOMPARE(entries.last().name, u"Dee Night"_s);
    // The new row's key comes from the stored id through RowKey, like the others.
    QCOMPARE(AddressBook::RowKey(entries.last().id), book->Rows()->Item(4)->Key());
}

void TestEmailToForm::sendsToEveryToEntry()
{
    // A local SMTP server process keeps what it receives under the mail folder and returns each
    // message as JSON.
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    // The dialog reads its server from m_settings, so these are written before open().
    EmailSettings settings;
    settings.server = u"127.0.0.1:"_s + QString::number(smtp.port());
    settings.fromName = u"Site Reports"_s;
    settings.fromAddress = u"reports@site.example"_s;
    settings.authType = EmailSettings::AuthType::None;
    QVERIFY(settings.Write(m_settings));

    const auto form = open();
    QVERIFY(form);
    ListviewEx *book = grid(*form, "PhoneBook");
    clickRow(book, 1);
    button(*form, "AddToList")->click();
    clickRow(book, 2);
    button(*form, "AddToList")->click();
    clickRow(book, 3);
    button(*form, "AddCopy")->click();
    // Captured with two To entries and one copy, before sending.
    Screenshots::save(form.get(), u"send-report"_s);

    // The click returns only after the run, which is why the result box and the stored messages
    // can be checked straight after: two To entries give two messages, each with Cyd as the only
    // copy.
    button(*form, "SendButton")->click();
    QCOMPARE(shownTexts(), QStringList { u"e-mail Sent"_s });
    QCOMPARE(smtp.messageCount(), 2);
    for (int n = 1; n <= 2; ++n) {
        const QJsonObject message = smtp.message(n);
        QCOMPARE(message[u"subject"_s].toString(),
            u"Nord - Daily Summary Report - Sunday, March 1, 2026"_s);
        QCOMPARE(message[u"cc"_s].toArray().size(), 1);
        QCOMPARE(message[u"cc"_s][0][u"address"_s].toString(), u"cyd@site.example"_s);
    }
    // Message 2 goes to Bob, second in the To list, with his comma and quotes kept in the display
    // name.
    QCOMPARE(smtp.message(2)[u"to"_s][0][u"name"_s].toString(), u"Bob, \"Projection\""_s);
    // The dialog stays for another send; the sending window closes.
    QVERIFY(form->isVisible());
    QVERIFY(form->sendingWindow());
    // The sending window hides on its own shortly after success; up to two seconds are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!form->sendingWindow()->isVisible(), 2000);
}

void TestEmailToForm::sendButtonOffWhileSending()
{
    // The server takes the message in and never says it has it: the send runs until Cancel.
    SmtpServerProcess smtp;
    QVERIFY2(
        smtp.start(m_dir->filePath(u"mail"_s), { u"--stall-data"_s }), qPrintable(smtp.error()));
    EmailSettings settings;
    settings.server = u"127.0.0.1:"_s + QString::number(smtp.port());
    settings.fromAddress = u"reports@site.example"_s;
    settings.authType = EmailSettings::AuthType::None;
    QVERIFY(settings.Write(m_settings));

    const auto form = open();
    QVERIFY(form);
    clickRow(grid(*form, "PhoneBook"), 1);
    button(*form, "AddToList")->click();
    QPushButton *send = button(*form, "SendButton");
    QVERIFY(send->isEnabled());

    // Once the message is on its way: a second Send, then Cancel.
    bool offWhileSending = false;
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, this, [&] {
        Sendingemail *window = form->sendingWindow();
        // Acts only once the sending window reports the message stage, so Cancel lands in a send
        // already under way.
        if (!window || !window->statusText().startsWith(u"Sending message"_s))
            return;
        // Stopped first so the lambda acts only once.
        poll.stop();
        offWhileSending = !send->isEnabled();
        // A mouse click on a disabled button emits nothing, which the single report below
        // confirms.
        QTest::mouseClick(send, Qt::LeftButton);
        window->findChild<QPushButton *>(u"CancelButton"_s)->click();
        cancelled = true;
    });
    poll.start();
    send->click();
    QVERIFY(cancelled);
    QVERIFY(offWhileSending);
    // One send, one report of it, with the run's own reason.
    const QStringList texts = shownTexts();
    // Exactly one report: the second click started no second send.
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(u"Cancelled"_s), qPrintable(texts.first()));
    QVERIFY(!texts.first().contains(u"Could not connect"_s));
    // Send is enabled again once the run has ended.
    QVERIFY(send->isEnabled());
}

// QTEST_MAIN creates the GUI application the dialogs need.
QTEST_MAIN(TestEmailToForm)
#include "tst_emailtoform.moc"
