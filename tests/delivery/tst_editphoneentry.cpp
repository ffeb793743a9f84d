/*
 * Drives the EditPhoneEntry dialog through its modal Display() call: each test gives a ModalHelper
 * a callback that acts on the dialog once it is shown, then checks what Display() returned and
 * what the getters hold afterwards. The tests cover the fixed captions, the rule that Accept is
 * enabled only when the address has both "@" and ".", trimming of the stored texts, that Cancel
 * keeps no address, and that addresses with a name, a list, a blank, an accented letter or a line
 * break are refused with one message while the dialog stays open. cleanup resets the scripted
 * Messages so no recorded box carries over to the next test.
 */
#include "delivery/gui/editphoneentry.h"
#include "modalhelper.h"
#include "ui/messages.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestEditPhoneEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Messages::resetScript(); }
    void opensWithSpecifiedDefaults();
    void acceptNeedsDotAndAt_data();
    void acceptNeedsDotAndAt();
    void acceptStoresTrimmedTexts();
    void cancelKeepsNothing();
    void refusesAddressTheServerWouldRefuse_data();
    void refusesAddressTheServerWouldRefuse();

private:
    // Looks a control up by the object name the dialog gives it; findChild returns null when no
    // child has that name.
    template <typename T> static T *child(QWidget *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
};

void TestEditPhoneEntry::opensWithSpecifiedDefaults()
{
    QMainWindow owner;
    EditPhoneEntry dialog(&owner);
    QCOMPARE(dialog.windowTitle(), u"Edit Phonebook Entry"_s);
    QVERIFY(child<QLineEdit>(&dialog, "DisplayName"));
    QVERIFY(child<QLineEdit>(&dialog, "emailAddress"));
    QCOMPARE(child<QPushButton>(&dialog, "AcceptButton")->text(), u"Accept"_s);
    // Accept starts disabled before any address has been given.
    QVERIFY(!child<QPushButton>(&dialog, "AcceptButton")->isEnabled());
    QCOMPARE(child<QPushButton>(&dialog, "CancelButton")->text(), u"Cancel"_s);

    // Display() fills both fields and judges the address it was given.
    ModalHelper<EditPhoneEntry> helper([](EditPhoneEntry *shown) {
        QCOMPARE(child<QLineEdit>(shown, "DisplayName")->text(), u"Front office"_s);
        QCOMPARE(child<QLineEdit>(shown, "emailAddress")->text(), u"office@site.example"_s);
        QVERIFY(child<QPushButton>(shown, "AcceptButton")->isEnabled());
        shown->reject();
    });
    // Display() returns false when the dialog is rejected and true when it is accepted, as the
    // other tests show.
    QVERIFY(!dialog.Display(u"Front office"_s, u"office@site.example"_s));
    QVERIFY(helper.ran());
}

void TestEditPhoneEntry::acceptNeedsDotAndAt_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("@ without dot") << u"office@localhost"_s << false;
    QTest::newRow("dot without @") << u"office.site.example"_s << false;
    QTest::newRow("both") << u"office@site.example"_s << true;
}

void TestEditPhoneEntry::acceptNeedsDotAndAt()
{
    QFETCH(QString, address);
    QFETCH(bool, enabled);
    QMainWindow owner;
    EditPhoneEntry dialog(&owner);
    ModalHelper<EditPhoneEntry> helper([&](EditPhoneEntry *shown) {
        QLineEdit *box = child<QLineEdit>(shown, "emailAddress");
        box->clear();
        QTest::keyClicks(box, address);
        // The name is not looked at.
        child<QLineEdit>(shown, "DisplayName")->clear();
        QCOMPARE(child<QPushButton>(shown, "AcceptButton")->isEnabled(), enabled);
        shown->reject();
    });
    // The starting address "x" is cleared inside the callback, so only the data row's address is
    // judged.
    dialog.Display(u"Name"_s, u"x"_s);
    QVERIFY(helper.ran());
}

void TestEditPhoneEntry::acceptStoresTrimmedTexts()
{
    QMainWindow owner;
    EditPhoneEntry dialog(&owner);
    ModalHelper<EditPhoneEntry> helper([](EditPhoneEntry *shown) {
        child<QLineEdit>(shown, "DisplayName")->setText(u"  Zoë, \"Night\" Manager "_s);
        child<QLineEdit>(shown, "emailAddress")->setText(u" zoe@site.example "_s);
        QTest::mouseClick(child<QPushButton>(shown, "AcceptButton"), Qt::LeftButton);
    });
    // Display() starts with both boxes blank; the callback fills them with spaces around, and the
    // getters return the texts trimmed, keeping the quotes, comma and accent.
    QVERIFY(dialog.Display(QString(), QString()));
    QVERIFY(helper.ran());
    QCOMPARE(dialog.GetDisplayName(), u"Zoë, \"Night\" Manager"_s);
    QCOMPARE(dialog.GetemailAddress(), u"zoe@site.example"_s);
}

void TestEditPhoneEntry::cancelKeepsNothing()
{
    QMainWindow owner;
    EditPhoneEntry dialog(&owner);
    ModalHelper<EditPhoneEntry> helper([](EditPhoneEntry *shown) {
        child<QLineEdit>(shown, "emailAddress")->setText(u"new@site.example"_s);
        QTest::mouseClick(child<QPushButton>(shown, "CancelButton"), Qt::LeftButton);
    });
    QVERIFY(!dialog.Display(u"Old"_s, u"old@site.example"_s));
    QVERIFY(helper.ran());
    // After Cancel the getter returns an empty string, neither the address passed to Display() nor
    // the one typed in.
    QCOMPARE(dialog.GetemailAddress(), QString());
}

void TestEditPhoneEntry::refusesAddressTheServerWouldRefuse_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("with a name") << u"Zoë <zoe@site.example>"_s;
    QTest::newRow("two addresses") << u"a@site.example, b@site.example"_s;
    QTest::newRow("blank inside") << u"zoe @site.example"_s;
    QTest::newRow("accented") << u"zoë@site.example"_s;
    // A CR LF followed by a header line could put a second header into a message if it were sent
    // unchanged.
    QTest::newRow("line break") << u"zoe@site.example\r\nBcc: x@y.example"_s;
}

void TestEditPhoneEntry::refusesAddressTheServerWouldRefuse()
{
    QFETCH(QString, address);
    // The refusal box is recorded in Messages::shown() so the test can read it back; cleanup calls
    // resetScript afterwards.
    Messages::setScripted(true);
    QMainWindow owner;
    EditPhoneEntry dialog(&owner);
    bool stayedOpen = false;
    ModalHelper<EditPhoneEntry> helper([&](EditPhoneEntry *shown) {
        QLineEdit *box = child<QLineEdit>(shown, "emailAddress");
        box->setText(address);
        QPushButton *acceptButton = child<QPushButton>(shown, "AcceptButton");
        // Each data row holds both "@" and ".", so Accept is enabled and the click reaches the
        // check that shows the message.
        if (acceptButton->isEnabled())
            QTest::mouseClick(acceptButton, Qt::LeftButton);
        // Read right after the click: a refused address must leave the dialog visible.
        stayedOpen = shown->isVisible();
        // A plain address lets the second click accept and close the dialog, so Display() returns
        // true.
        box->setText(u"zoe@site.example"_s);
        QTest::mouseClick(acceptButton, Qt::LeftButton);
    });
    QVERIFY(dialog.Display(u"Zoë"_s, QString()));
    QVERIFY(helper.ran());
    QVERIFY(stayedOpen);
    // Exactly one box, for the bad address; the good one shows none.
    QCOMPARE(Messages::shown().size(), 1);
    QVERIFY(Messages::shown().first().text.contains(u"plain address"_s));
    QCOMPARE(dialog.GetemailAddress(), u"zoe@site.example"_s);
}

QTEST_MAIN(TestEditPhoneEntry)
#include "tst_editphoneentry.moc"
