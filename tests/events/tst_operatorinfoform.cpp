/*
 * Tests the operator info dialog on its own. ShowForm fills the name and ID fields from its
 * arguments, runs the dialog modally and returns true only when valid input is accepted. After
 * that, GetName and GetID return what was entered. Each test arms a ModalHelper before ShowForm to
 * type and click inside the dialog. Messages in scripted mode records refusal boxes so the checks
 * can read them.
 */
#include "events/gui/operatorinfoform.h"

#include "ui/messages.h"

#include "modalhelper.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A missing control aborts the run through qFatal instead of failing one check.
template <typename T> T *control(QWidget *dialog, const QString &name)
{
    T *found = dialog->findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

void click(QWidget *dialog, const QString &button)
{
    QTest::mouseClick(control<QPushButton>(dialog, button), Qt::LeftButton);
}

} // namespace

class TestOperatorInfoForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpensWithSpecifiedDefaults();
    void testAcceptKeepsNameAsTyped();
    void testRefusals_data();
    void testRefusals();
    void testCancelForgetsEverything_data();
    void testCancelForgetsEverything();
};

void TestOperatorInfoForm::init()
{
    // Refusal boxes are recorded instead of blocking the test.
    Messages::setScripted(true);
}

void TestOperatorInfoForm::cleanup()
{
    Messages::resetScript();
}

// The fields are read and the dialog is rejected, so ShowForm returns false. The number 42 shows
// in the ID field as the text "42".
void TestOperatorInfoForm::testOpensWithSpecifiedDefaults()
{
    QWidget owner;
    OperatorInfoForm dialog(&owner);
    QCOMPARE(dialog.windowTitle(), u"Enter Operator Information"_s);
    QCOMPARE(dialog.parentWidget(), &owner);
    QCOMPARE(control<QGroupBox>(&dialog, u"Frame1"_s)->title(), u"Operator Information"_s);
    QCOMPARE(control<QLabel>(&dialog, u"Label1"_s)->text(), u"Name"_s);
    QCOMPARE(control<QLabel>(&dialog, u"Label2"_s)->text(), u"ID"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"AcceptButton"_s)->text(), u"Accept"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"CancelButton"_s)->text(), u"Cancel"_s);

    QString name;
    QString id;
    ModalHelper<OperatorInfoForm> helper([&](OperatorInfoForm *d) {
        name = control<QLineEdit>(d, u"NameText"_s)->text();
        id = control<QLineEdit>(d, u"IDText"_s)->text();
        d->reject();
    });
    QVERIFY(!dialog.ShowForm(u"Ann Smith"_s, 42));
    QVERIFY(helper.ran());
    QCOMPARE(name, u"Ann Smith"_s);
    QCOMPARE(id, u"42"_s);
}

// The name is kept as typed, inner and outer blanks included, while the blanks around the ID are
// dropped before parsing. 2147483647, the largest int, is still accepted.
void TestOperatorInfoForm::testAcceptKeepsNameAsTyped()
{
    OperatorInfoForm dialog(nullptr);
    ModalHelper<OperatorInfoForm> helper([&](OperatorInfoForm *d) {
        control<QLineEdit>(d, u"NameText"_s)->setText(u" Bob  Jones "_s);
        control<QLineEdit>(d, u"IDText"_s)->setText(u" 2147483647 "_s);
        click(d, u"AcceptButton"_s);
    });
    QVERIFY(dialog.ShowForm(QString(), 0));
    QVERIFY(helper.ran());
    QCOMPARE(dialog.GetName(), u" Bob  Jones "_s);
    QCOMPARE(dialog.GetID(), 2147483647);
    QVERIFY(Messages::shown().isEmpty());
}

// Each row has exactly one bad field, so exactly one message is expected. The name of only blanks
// counts as empty, and 2147483648 is one past the largest int.
void TestOperatorInfoForm::testRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("message");

    const QString badID = u"The operator ID must be a whole number from 0 to 2147483647."_s;
    QTest::newRow("no name") << u"  "_s << u"4"_s << u"An operator name must be entered."_s;
    QTest::newRow("name outside Latin-1")
        << u"\u0141ukasz"_s << u"4"_s
        << u"An operator name must not contain characters outside the Latin-1 set."_s;
    QTest::newRow("ID not a number") << u"Ann"_s << u"four"_s << badID;
    QTest::newRow("ID empty") << u"Ann"_s << QString() << badID;
    QTest::newRow("ID negative") << u"Ann"_s << u"-1"_s << badID;
    QTest::newRow("ID fraction") << u"Ann"_s << u"4.5"_s << badID;
    QTest::newRow("ID too large") << u"Ann"_s << u"2147483648"_s << badID;
}

void TestOperatorInfoForm::testRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(QString, message);
    OperatorInfoForm dialog(nullptr);
    bool openAfterRefusal = false;
    ModalHelper<OperatorInfoForm> helper([&](OperatorInfoForm *d) {
        control<QLineEdit>(d, u"NameText"_s)->setText(name);
        control<QLineEdit>(d, u"IDText"_s)->setText(id);
        click(d, u"AcceptButton"_s);
        // A refusal keeps the dialog open. The reject that follows ends the run, so ShowForm
        // returns false.
        openAfterRefusal = d->isVisible();
        d->reject();
    });
    QVERIFY(!dialog.ShowForm(u"Old"_s, 1));
    QVERIFY(helper.ran());
    QVERIFY(openAfterRefusal);
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().text, message);
}

void TestOperatorInfoForm::testCancelForgetsEverything_data()
{
    addDismissalRows();
}

// The first, accepted run leaves values in the dialog. Dismissing the second run in each way
// listed by the data must clear them to an empty name and 0, not keep the earlier ones or take the
// new defaults.
void TestOperatorInfoForm::testCancelForgetsEverything()
{
    QFETCH(int, how);
    OperatorInfoForm dialog(nullptr);
    ModalHelper<OperatorInfoForm> accept([&](OperatorInfoForm *d) { click(d, u"AcceptButton"_s); });
    QVERIFY(dialog.ShowForm(u"Ann"_s, 7));
    QVERIFY(accept.ran());
    ModalHelper<OperatorInfoForm> helper([&](OperatorInfoForm *d) {
        dismissDialog(d, how, control<QPushButton>(d, u"CancelButton"_s));
    });
    QVERIFY(!dialog.ShowForm(u"Bob"_s, 8));
    QVERIFY(helper.ran());
    QCOMPARE(dialog.GetName(), QString());
    QCOMPARE(dialog.GetID(), 0);
}

QTEST_MAIN(TestOperatorInfoForm)
#include "tst_operatorinfoform.moc"
