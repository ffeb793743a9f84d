/*
 * Drives the UserLogOn dialog through Qt Test to check its starting controls, the version label,
 * when Accept is enabled, what ShowForm returns and keeps, and when a remembered log-on is
 * refused. Controls are found by object name through the helpers in the anonymous namespace, so
 * renaming a widget in the dialog breaks these lookups. Each test that needs the dialog open hands
 * a callback to ModalHelper, calls ShowForm, then checks helper.ran() so that a callback that
 * never ran cannot pass silently. Results are captured into locals inside the callback and
 * compared only after ShowForm has returned.
 */
#include "core/gui/userlogon.h"

#include "modalhelper.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Looks up a child widget by type and object name; findChild searches recursively and yields
// nullptr when no child matches both, so callers that dereference the result rely on the control
// existing.
template <typename T> T *control(QWidget *dialog, const QString &name)
{
    return dialog->findChild<T *>(name);
}

QLineEdit *nameBox(QWidget *d)
{
    return control<QLineEdit>(d, u"UserNameBox"_s);
}

QLineEdit *passwordBox(QWidget *d)
{
    return control<QLineEdit>(d, u"UserPasswordBox"_s);
}

QPushButton *acceptButton(QWidget *d)
{
    return control<QPushButton>(d, u"AcceptButton"_s);
}

} // namespace

class TestUserLogOn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void testOpensWithDefaults();
    void testVersion_data();
    void testVersion();
    void testAcceptEnabled_data();
    void testAcceptEnabled();
    void testShowForm_data();
    void testShowForm();
    void testCancel_data();
    void testCancel();
    void testCannotRemember_data();
    void testCannotRemember();
};

void TestUserLogOn::cleanup()
{
    // Clears the version that testVersion rows set, so it cannot leak into later rows or test
    // functions.
    QCoreApplication::setApplicationVersion(QString());
}

void TestUserLogOn::testOpensWithDefaults()
{
    QWidget owner;
    // Passing owner lets the test confirm that the constructor makes it the parent widget.
    UserLogOn dialog(&owner);
    QCOMPARE(dialog.windowTitle(), u"User Log On"_s);
    QCOMPARE(dialog.parentWidget(), &owner);
    QVERIFY(nameBox(&dialog));
    QVERIFY(passwordBox(&dialog));
    QCOMPARE(control<QLabel>(&dialog, u"lblUserName"_s)->text(), u"User Name (case sensitive)"_s);
    QCOMPARE(control<QLabel>(&dialog, u"lblPassword"_s)->text(), u"Password (case sensitive)"_s);
    QCOMPARE(control<QLabel>(&dialog, u"lblProduct"_s)->text(), u"Showpulse"_s);
    QCOMPARE(control<QCheckBox>(&dialog, u"AutoLogOn"_s)->text(),
        u"Remember password and automatically log on "_s);
    QCOMPARE(acceptButton(&dialog)->text(), u"Accept"_s);
    // Accept is the default button, so Return in a box triggers it, and it starts disabled because
    // both boxes are empty.
    QVERIFY(acceptButton(&dialog)->isDefault());
    QVERIFY(!acceptButton(&dialog)->isEnabled());
    QCOMPARE(control<QPushButton>(&dialog, u"CancelButton"_s)->text(), u"Cancel"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"Help"_s)->text(), u"Help"_s);

    // Every character of the password shows as an asterisk.
    passwordBox(&dialog)->setText(u"s3cret"_s);
    QCOMPARE(passwordBox(&dialog)->displayText(), u"******"_s);
}

void TestUserLogOn::testVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("shown");
    QTest::newRow("major and minor") << u"0.1"_s << u"Version 0.1.0"_s;
    QTest::newRow("all three") << u"2.4.11"_s << u"Version 2.4.11"_s;
    QTest::newRow("more than three") << u"2.4.11.7"_s << u"Version 2.4.11"_s;
}

void TestUserLogOn::testVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, shown);
    // Set before the dialog is built, because the label is checked straight after construction
    // without ShowForm.
    QCoreApplication::setApplicationVersion(version);
    UserLogOn dialog(nullptr);
    QCOMPARE(control<QLabel>(&dialog, u"lblVersion"_s)->text(), shown);
}

void TestUserLogOn::testAcceptEnabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("both empty") << QString() << QString() << false;
    QTest::newRow("no password") << u"manager"_s << QString() << false;
    QTest::newRow("no name") << QString() << u"s3cret"_s << false;
    // Text made only of blanks or tabs in either box keeps Accept disabled, while blanks around
    // real text still enable it.
    QTest::newRow("name of blanks") << u"   "_s << u"s3cret"_s << false;
    QTest::newRow("password of blanks") << u"manager"_s << u" \t "_s << false;
    QTest::newRow("both given") << u"manager"_s << u"s3cret"_s << true;
    QTest::newRow("blanks around both") << u" manager "_s << u" s3cret"_s << true;
}

// Accept follows every change of either box, typed key by key.
void TestUserLogOn::testAcceptEnabled()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, enabled);

    UserLogOn dialog(nullptr);
    // Seeded with the opposite of the expected state so the comparison fails if the callback never
    // records a value; enabledAfterClearing starts true for the same reason.
    bool enabledAtEnd = !enabled;
    bool enabledAfterClearing = true;
    ModalHelper<UserLogOn> helper([&](UserLogOn *d) {
        QTest::keyClicks(nameBox(d), name);
        QTest::keyClicks(passwordBox(d), password);
        enabledAtEnd = acceptButton(d)->isEnabled();
        // Clearing the password must disable Accept again, which shows the state is recomputed on
        // each change and not latched once enabled.
        passwordBox(d)->clear();
        enabledAfterClearing = acceptButton(d)->isEnabled();
        // reject closes the modal dialog, which is what makes ShowForm return false here.
        d->reject();
    });
    QVERIFY(!dialog.ShowForm(QString(), false));
    QVERIFY(helper.ran());
    QCOMPARE(enabledAtEnd, enabled);
    QVERIFY(!enabledAfterClearing);
}

void TestUserLogOn::testShowForm_data()
{
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<bool>("givenAuto");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<bool>("clickAuto");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("autoLogOn");

    // The name given to ShowForm is shown and returned unchanged, blanks included; clickAuto
    // toggles the given check state, so true plus a click yields false; byEnter presses Return in
    // the password box instead of clicking Accept.
    QTest::newRow("stored name, password typed")
        << u"manager"_s << false << u"s3cret"_s << false << false << u"manager"_s << false;
    QTest::newRow("blanks kept as typed")
        << u"  booth "_s << true << u" reel "_s << false << false << u"  booth "_s << true;
    QTest::newRow("automatic log-on turned off")
        << u"manager"_s << true << u"s3cret"_s << true << false << u"manager"_s << false;
    QTest::newRow("automatic log-on turned on, Enter accepts")
        << u"manager"_s << false << u"s3cret"_s << true << true << u"manager"_s << true;
}

void TestUserLogOn::testShowForm()
{
    QFETCH(QString, givenName);
    QFETCH(bool, givenAuto);
    QFETCH(QString, typedPassword);
    QFETCH(bool, clickAuto);
    QFETCH(bool, byEnter);
    QFETCH(QString, name);
    QFETCH(bool, autoLogOn);

    UserLogOn dialog(nullptr);
    QString shownName;
    // Seeded with non-empty text and the opposite check state so the later checks prove the
    // callback read an empty password box and the given state.
    QString shownPassword = u"unset"_s;
    bool shownAuto = !givenAuto;
    bool passwordFocused = false;
    ModalHelper<UserLogOn> helper([&](UserLogOn *d) {
        shownName = nameBox(d)->text();
        shownPassword = passwordBox(d)->text();
        shownAuto = control<QCheckBox>(d, u"AutoLogOn"_s)->isChecked();
        // A known name leaves only the password to type.
        passwordFocused = QApplication::focusWidget() == passwordBox(d);
        QTest::keyClicks(passwordBox(d), typedPassword);
        if (clickAuto)
            QTest::mouseClick(control<QCheckBox>(d, u"AutoLogOn"_s), Qt::LeftButton);
        if (byEnter)
            QTest::keyClick(passwordBox(d), Qt::Key_Return);
        else
            QTest::mouseClick(acceptButton(d), Qt::LeftButton);
    });
    // Accepting by either route makes ShowForm return true; the getters are read after it returns,
    // so they must keep their values once the dialog has closed.
    QVERIFY(dialog.ShowForm(givenName, givenAuto));
    QVERIFY(helper.ran());
    QCOMPARE(shownName, givenName);
    QVERIFY(shownPassword.isEmpty());
    QCOMPARE(shownAuto, givenAuto);
    QVERIFY(passwordFocused);
    QCOMPARE(dialog.GetUserName(), name);
    QCOMPARE(dialog.GetUserPassword(), typedPassword);
    QCOMPARE(dialog.GetAutoLogOn(), autoLogOn);
}

void TestUserLogOn::testCancel_data()
{
    // Rows come from addDismissalRows and supply the int column how, which testCancel fetches and
    // passes to dismissDialog.
    addDismissalRows();
}

void TestUserLogOn::testCancel()
{
    QFETCH(int, how);
    UserLogOn dialog(nullptr);
    // Both boxes are filled so Accept would be enabled, showing that the dismissal alone makes
    // ShowForm return false, even with automatic log-on given as true.
    ModalHelper<UserLogOn> helper([how](UserLogOn *d) {
        nameBox(d)->setText(u"manager"_s);
        passwordBox(d)->setText(u"s3cret"_s);
        dismissDialog(d, how, control<QPushButton>(d, u"CancelButton"_s));
    });
    QVERIFY(!dialog.ShowForm(u"manager"_s, true));
    QVERIFY(helper.ran());
}

void TestUserLogOn::testCannotRemember_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("accepted");

    // Rows pair letters outside ASCII in the name or password with remember on; those are refused,
    // while the same name without remembering, or ASCII letters with remembering, are accepted.
    QTest::newRow("accented name remembered") << u"Jos\u00e9"_s << u"reel"_s << true << false;
    QTest::newRow("sharp s in the password remembered")
        << u"admin"_s << u"Gr\u00fc\u00dfe"_s << true << false;
    QTest::newRow("accented name, not remembered") << u"Jos\u00e9"_s << u"reel"_s << false << true;
    QTest::newRow("plain letters remembered") << u"Jose"_s << u"reel"_s << true << true;
}

void TestUserLogOn::testCannotRemember()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(bool, accepted);

    // Scripted mode is switched on before the dialog exists, and the messages raised during
    // ShowForm are read back through Messages::shown() afterwards.
    Messages::setScripted(true);
    UserLogOn dialog(nullptr);
    bool stayed = false;
    ModalHelper<UserLogOn> helper([&](UserLogOn *d) {
        // Typed as a keyboard with these letters would.
        nameBox(d)->setText(name);
        passwordBox(d)->setText(password);
        control<QCheckBox>(d, u"AutoLogOn"_s)->setChecked(remember);
        QTest::mouseClick(acceptButton(d), Qt::LeftButton);
        // A refused Accept leaves the dialog open, so visibility after the click tells refusal
        // from acceptance; Cancel then closes it so that ShowForm can return.
        stayed = d->isVisible();
        if (stayed)
            QTest::mouseClick(control<QPushButton>(d, u"CancelButton"_s), Qt::LeftButton);
    });
    QCOMPARE(dialog.ShowForm(QString(), false), accepted);
    QVERIFY(helper.ran());
    QCOMPARE(stayed, !accepted);
    // The refusal says why and how to go on; nothing is taken from the box.
    QCOMPARE(Messages::shown().size(), accepted ? 0 : 1);
    if (!accepted) {
        QVERIFY(Messages::shown().first().text.contains(u"cannot be remembered"_s));
        QVERIFY(dialog.GetUserName().isEmpty());
    }
    Messages::resetScript();
}

// QTEST_MAIN builds the QApplication that the widgets need and runs the private slots in
// declaration order, each _data slot feeding the test of the same name.
QTEST_MAIN(TestUserLogOn)
#include "tst_userlogon.moc"
