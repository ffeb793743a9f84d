/*
 * Qt widget tests for the EditUserCode dialog, which edits a user code's name and number. init
 * puts Messages into scripted mode so refusal messages can be read back through Messages::shown(),
 * and cleanup resets it so one test's messages never reach the next. Each test hands ModalHelper a
 * callback that runs while ShowForm's modal loop is open; the callback must close the dialog
 * itself, by accepting or rejecting, so that ShowForm returns. ShowForm's result then tells an
 * accepted form (true) from a dismissed one (false). The controls are found by object name.
 */
#include "events/gui/editusercode.h"

#include "ui/messages.h"

#include "modalhelper.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Looks a child up by object name and ends the whole run with qFatal when it is missing. A renamed
// control therefore fails loudly instead of leading to a null dereference.
template <typename T> T *control(QWidget *dialog, const QString &name)
{
    T *found = dialog->findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

} // namespace

class TestEditUserCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpensWithSpecifiedDefaults();
    void testAcceptKeepsTrimmedTexts();
    void testRefusals_data();
    void testRefusals();
    void testCancel_data();
    void testCancel();
};

void TestEditUserCode::init()
{
    Messages::setScripted(true);
}

void TestEditUserCode::cleanup()
{
    Messages::resetScript();
}

void TestEditUserCode::testOpensWithSpecifiedDefaults()
{
    QWidget owner;
    EditUserCode dialog(&owner);
    QCOMPARE(dialog.windowTitle(), u"Add/Edit User Code"_s);
    QCOMPARE(dialog.parentWidget(), &owner);
    QCOMPARE(control<QLabel>(&dialog, u"Label1"_s)->text(), u"User Code Name"_s);
    QCOMPARE(control<QLabel>(&dialog, u"Label2"_s)->text(), u"User Code Number"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"AcceptButton"_s)->text(), u"Accept"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"CancelButton"_s)->text(), u"Cancel"_s);

    QString name;
    QString number;
    bool acceptEnabled = true;
    bool enabledAfterTyping = false;
    // Reads the fields as ShowForm filled them and records that Accept starts disabled. It then
    // types one digit to check that an edit enables Accept, and rejects so that ShowForm returns
    // false.
    ModalHelper<EditUserCode> helper([&](EditUserCode *d) {
        name = control<QLineEdit>(d, u"CodeName"_s)->text();
        number = control<QLineEdit>(d, u"CodeNumber"_s)->text();
        acceptEnabled = control<QPushButton>(d, u"AcceptButton"_s)->isEnabled();
        QTest::keyClick(control<QLineEdit>(d, u"CodeNumber"_s), Qt::Key_5);
        enabledAfterTyping = control<QPushButton>(d, u"AcceptButton"_s)->isEnabled();
        d->reject();
    });
    // Both texts are passed with padding; the fields are expected to show them trimmed.
    QVERIFY(!dialog.ShowForm(u"     Film break  "_s, u" 101 "_s));
    QVERIFY(helper.ran());
    QCOMPARE(name, u"Film break"_s);
    QCOMPARE(number, u"101"_s);
    // Nothing to accept before a change.
    QVERIFY(!acceptEnabled);
    QVERIFY(enabledAfterTyping);
}

void TestEditUserCode::testAcceptKeepsTrimmedTexts()
{
    EditUserCode dialog(nullptr);
    ModalHelper<EditUserCode> helper([&](EditUserCode *d) {
        control<QLineEdit>(d, u"CodeName"_s)->setText(u"  Lamp out  "_s);
        // 32766 is the largest number the dialog takes, as the refusal rows show, so this value
        // must pass.
        control<QLineEdit>(d, u"CodeNumber"_s)->setText(u" 32766 "_s);
        QTest::mouseClick(control<QPushButton>(d, u"AcceptButton"_s), Qt::LeftButton);
    });
    QVERIFY(dialog.ShowForm(QString(), u"1"_s));
    QVERIFY(helper.ran());
    QCOMPARE(dialog.GetName(), u"Lamp out"_s);
    QCOMPARE(dialog.GetNumber(), u"32766"_s);
    // Valid input closes the dialog without showing any message.
    QVERIFY(Messages::shown().isEmpty());
}

void TestEditUserCode::testRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");

    // Each row breaks exactly one rule, so exactly one message is expected. A name of only blanks
    // counts as no name, and a blank number counts as not a number.
    const QString badNumber = u"The User Code Number must be a whole number from 0 to 32766."_s;
    QTest::newRow("no name") << u"   "_s << u"5"_s << u"A User Code Name must be entered."_s;
    QTest::newRow("above 32766") << u"Lamp"_s << u"32767"_s << badNumber;
    QTest::newRow("negative") << u"Lamp"_s << u"-100"_s << badNumber;
    QTest::newRow("not a number") << u"Lamp"_s << u"one"_s << badNumber;
    QTest::newRow("no number") << u"Lamp"_s << u" "_s << badNumber;
}

void TestEditUserCode::testRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, message);
    EditUserCode dialog(nullptr);
    bool openAfterRefusal = false;
    ModalHelper<EditUserCode> helper([&](EditUserCode *d) {
        control<QLineEdit>(d, u"CodeName"_s)->setText(name);
        control<QLineEdit>(d, u"CodeNumber"_s)->setText(number);
        QTest::mouseClick(control<QPushButton>(d, u"AcceptButton"_s), Qt::LeftButton);
        // A refused Accept leaves the dialog open, so the callback still has to reject it for
        // ShowForm to return.
        openAfterRefusal = d->isVisible();
        d->reject();
    });
    QVERIFY(!dialog.ShowForm(u"Old"_s, u"1"_s));
    QVERIFY(helper.ran());
    QVERIFY(openAfterRefusal);
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().text, message);
}

void TestEditUserCode::testCancel_data()
{
    // addDismissalRows from modalhelper.h fills the int column how, which dismissDialog reads to
    // choose the way the dialog is closed.
    addDismissalRows();
}

void TestEditUserCode::testCancel()
{
    QFETCH(int, how);
    EditUserCode dialog(nullptr);
    ModalHelper<EditUserCode> helper([&](EditUserCode *d) {
        control<QLineEdit>(d, u"CodeName"_s)->setText(u"Changed"_s);
        // The name is edited before dismissing, to show that a dismissal makes ShowForm return
        // false and shows no message.
        dismissDialog(d, how, control<QPushButton>(d, u"CancelButton"_s));
    });
    QVERIFY(!dialog.ShowForm(u"Lamp"_s, u"1"_s));
    QVERIFY(helper.ran());
    QVERIFY(Messages::shown().isEmpty());
}

QTEST_MAIN(TestEditUserCode)
#include "tst_editusercode.moc"
