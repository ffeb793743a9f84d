/*
 * Tests the operator ID list window against a site simulator process. Each test writes a fresh
 * driver database, starts the simulator on a private loopback address and connects a router
 * connection to it. It then opens the window modally and scripts clicks inside it. OperatorAnswers
 * answers, in turn, the operator info dialogs that Add opens from within the list window. Results
 * are checked three ways: the rows the list shows, the message boxes Messages records in scripted
 * mode, and the driver's own operator list, read again through DriverOperators after the window
 * has closed.
 */
#include "events/gui/operatoridsform.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "events/driveroperators.h"
#include "events/gui/operatorinfoform.h"
#include "router/serverconnection.h"
#include "ui/messages.h"

#include "driverdatabase.h"
#include "driverservice.h"
#include "modalhelper.h"
#include "privateloopback.h"
#include "sitesimprocess.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Finds a child widget by type and object name. A missing control aborts the whole run through
// qFatal instead of failing one check, so a renamed control shows up at once.
template <typename T> T *control(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// Sends a real left click, so the button's clicked signal fires as it would for a user.
void click(QWidget *dialog, const QString &button)
{
    QTest::mouseClick(control<QPushButton>(dialog, button), Qt::LeftButton);
}

// The list as "name|ID" lines.
QStringList rows(QWidget *form)
{
    // The ID column is read as displayed, without trimming, so expectations must include the
    // driver's padding.
    const auto *list = control<QTreeWidget>(form, u"Operators"_s);
    QStringList lines;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        lines.append(list->topLevelItem(row)->text(0) + u'|' + list->topLevelItem(row)->text(1));
    return lines;
}

// Makes the first row with a matching name column the current item, which drives the form's
// enabling of Remove the same way a selection by the user would.
void select(QWidget *form, const QString &name)
{
    auto *list = control<QTreeWidget>(form, u"Operators"_s);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(0) == name) {
            list->setCurrentItem(list->topLevelItem(row));
            return;
        }
    }
    // An unknown name aborts the run rather than leaving the earlier selection in place.
    qFatal("no operator %s", qPrintable(name));
}

// Texts of the boxes Messages recorded while scripted, in the order they were listed, without any
// box having been displayed.
QStringList shownTexts()
{
    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts.append(box.text);
    return texts;
}

// Answers the operator dialogs that open, one entry (name, ID text) after the other; an empty
// name cancels. Records what each was opened with.
class OperatorAnswers
{
public:
    // Arms the handler for the first dialog at once, so the object must exist before the click
    // that opens that dialog.
    explicit OperatorAnswers(QList<QPair<QString, QString>> answers)
        : m_answers(std::move(answers))
    {
        next();
    }

    // One "name|ID" entry per dialog, holding the field texts it opened with, before the answer
    // was typed.
    QStringList opened;

private:
    // Takes the front answer and arms a helper for the next dialog. Once the answers run out, no
    // helper is armed for any further dialog.
    void next()
    {
        if (m_answers.isEmpty())
            return;
        const QPair<QString, QString> answer = m_answers.takeFirst();
        m_helper = std::make_unique<ModalHelper<OperatorInfoForm>>(
            [this, answer](OperatorInfoForm *dialog) {
                opened.append(control<QLineEdit>(dialog, u"NameText"_s)->text() + u'|'
                    + control<QLineEdit>(dialog, u"IDText"_s)->text());
                // The next dialog may open while this one closes.
                next();
                // A cancel clicks Cancel without touching the fields.
                if (answer.first.isEmpty()) {
                    click(dialog, u"CancelButton"_s);
                    return;
                }
                control<QLineEdit>(dialog, u"NameText"_s)->setText(answer.first);
                control<QLineEdit>(dialog, u"IDText"_s)->setText(answer.second);
                click(dialog, u"AcceptButton"_s);
            });
        // Every helper is kept in m_old until the OperatorAnswers object goes away, so earlier
        // helpers stay alive even when next() runs from inside one of their callbacks.
        m_old.push_back(std::move(m_helper));
    }

    // Answers not yet used, front first.
    QList<QPair<QString, QString>> m_answers;
    // Holds only the newest helper, and only until it is moved into m_old.
    std::unique_ptr<ModalHelper<OperatorInfoForm>> m_helper;
    std::vector<std::unique_ptr<ModalHelper<OperatorInfoForm>>> m_old;
};

} // namespace

class TestOperatorIDsForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void testOpensWithTheCurrentOperators();
    void testAdd();
    void testDuplicateID();
    void testSaveRefusedByDriver();
    void testRemove();
    void testRemoveRefusedByDriver();
    void testListUnavailable_data();
    void testListUnavailable();

private:
    // Shows the window over the site, runs \a act in it and checks that it ran.
    void runForm(const std::function<void(OperatorIDsForm *)> &act);
    // The driver's operators still at the site, as "ID|name" in ID order.
    QStringList driverOperators();

    // Holds the driver database files of every run. It is created once in initTestCase and
    // outlives each simulator.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SitesimProcess> m_sitesim;
    // Chosen once and reused by each simulator started in init.
    QString m_address;
    // Numbers the driver files, e.g. driver-1.db then driver-2.db, so no test reads rows written
    // by an earlier one.
    int m_runs = 0;
    std::unique_ptr<ServerConnection> m_router;
};

// A null address fails the whole case, with the reason from PickPrivateLoopback as the message.
void TestOperatorIDsForm::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QString error;
    const QHostAddress address = PickPrivateLoopback(&error);
    QVERIFY2(!address.isNull(), qPrintable(error));
    m_address = address.toString();
}

void TestOperatorIDsForm::init()
{
    // In scripted mode, message boxes are recorded instead of blocking. cleanup clears the record
    // again.
    Messages::setScripted(true);
    // A driver with four operators at the site and one who left.
    const QString driverFile = m_dir->filePath(u"driver-%1.db"_s.arg(++m_runs));
    {
        // The scope ends the database object's life before the simulator is started on the same
        // file.
        DriverDatabase driver;
        QVERIFY2(driver.create(driverFile), qPrintable(driver.lastError()));
        QVERIFY(driver.beginLoad());
        const SiteTime start(QDate(2025, 1, 6), 9 * 3600);
        // uniqueId is a running row key, separate from the operator ID users see. The IDs are
        // inserted out of order (5, 1, 3, 2), so any sorting the list shows comes from the code
        // under test.
        int uniqueId = 0;
        for (const auto &[id, name] : QList<QPair<int, QString>> {
                 { 5, u"Dee"_s }, { 1, u"Ann"_s }, { 3, u"Cy"_s }, { 2, u"Bob"_s } })
            QVERIFY(driver.addOperator({ ++uniqueId, id, name, start, SiteTime() }));
        // This operator has an end time and so has left the site. The form treats ID 4 as free:
        // testAdd expects it to be proposed.
        QVERIFY(driver.addOperator(
            { ++uniqueId, 4, u"Old"_s, start, SiteTime(QDate(2025, 6, 1), 12 * 3600) }));
        QVERIFY2(driver.finishLoad(), qPrintable(driver.lastError()));
    }
    m_sitesim = std::make_unique<SitesimProcess>();
    QVERIFY2(m_sitesim->start({ u"--db"_s, driverFile, u"--address"_s, m_address }),
        qPrintable(m_sitesim->error()));

    // Resetting the settings singleton keeps the driver ID from an earlier row or test from
    // leaking in. The form then reads the driver ID it asks for from this setting.
    SettingsFile::instance() = SettingsFile();
    SettingsFile::instance().SetFileValue(
        SettingsKeys::TarvikDriverID, DriverService::DefaultId.toString());
    m_router = std::make_unique<ServerConnection>(m_dir->path());
    m_router->SetType(2, u"Halden"_s);
    m_router->AddObject(u"Log On Access"_s, 1);
    QVERIFY(m_router->Connect(m_address, u"Booth Showpulse"_s));
    // The connection completes asynchronously. After 15 seconds of waiting, the simulator's output
    // becomes the failure text.
    QVERIFY2(QTest::qWaitFor([this] { return m_router->Connected(); }, 15000),
        qPrintable(m_sitesim->output()));
}

void TestOperatorIDsForm::cleanup()
{
    // The router connection is dropped before the simulator process.
    Messages::resetScript();
    SettingsFile::instance() = SettingsFile();
    m_router.reset();
    m_sitesim.reset();
}

// The helper is armed before ShowForm, which blocks while the window is shown. Because the window
// must be hidden afterwards, act has to close it, as the tests do by clicking Done.
void TestOperatorIDsForm::runForm(const std::function<void(OperatorIDsForm *)> &act)
{
    QWidget owner;
    OperatorIDsForm form(*m_router, &owner);
    ModalHelper<OperatorIDsForm> helper(act, 15000);
    QVERIFY(form.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(!form.isVisible());
}

// Reads straight from the driver through the router, independent of the form. IDs are trimmed, so
// a padded " 4" compares as "4". A failed read yields one line holding the error, which then
// appears in the QCOMPARE output.
QStringList TestOperatorIDsForm::driverOperators()
{
    QString error;
    const std::optional<QList<DriverOperators::Operator>> operators
        = DriverOperators::GetCurrentOperators(
            *m_router, DriverService::DefaultId.toString(), &error);
    if (!operators)
        return { u"<failed: "_s + error + u'>' };
    QStringList lines;
    for (const DriverOperators::Operator &op : *operators)
        lines.append(op.id.trimmed() + u'|' + op.name);
    return lines;
}

void TestOperatorIDsForm::testOpensWithTheCurrentOperators()
{
    QWidget owner;
    OperatorIDsForm form(*m_router, &owner);
    // These fixed texts are checked before the window is shown.
    QCOMPARE(form.windowTitle(), u"Operator IDs"_s);
    QCOMPARE(form.parentWidget(), &owner);
    QCOMPARE(control<QGroupBox>(&form, u"Frame1"_s)->title(), u"Operators"_s);
    const auto *list = control<QTreeWidget>(&form, u"Operators"_s);
    QCOMPARE(list->headerItem()->text(0), u"Name"_s);
    QCOMPARE(list->headerItem()->text(1), u"ID"_s);
    QCOMPARE(control<QPushButton>(&form, u"AddButton"_s)->text(), u"Add"_s);
    QCOMPARE(control<QPushButton>(&form, u"RemoveButton"_s)->text(), u"Remove"_s);
    QCOMPARE(control<QPushButton>(&form, u"DoneButton"_s)->text(), u"Done"_s);

    QStringList shown;
    // The flags start at the opposite of what is expected, so the checks fail if the callback
    // never assigns them.
    bool addEnabled = false;
    bool removeEnabled = true;
    bool removeAfterSelection = false;
    ModalHelper<OperatorIDsForm> helper(
        [&](OperatorIDsForm *f) {
            shown = rows(f);
            addEnabled = control<QPushButton>(f, u"AddButton"_s)->isEnabled();
            removeEnabled = control<QPushButton>(f, u"RemoveButton"_s)->isEnabled();
            select(f, u"Cy"_s);
            removeAfterSelection = control<QPushButton>(f, u"RemoveButton"_s)->isEnabled();
            click(f, u"DoneButton"_s);
        },
        15000);
    QVERIFY(form.ShowForm());
    QVERIFY(helper.ran());
    // In ID order, the one who left not among them; IDs as the driver writes them.
    QCOMPARE(shown, QStringList({ u"Ann| 1"_s, u"Bob| 2"_s, u"Cy| 3"_s, u"Dee| 5"_s }));
    // Add is usable at once, but Remove only after a row becomes current.
    QVERIFY(addEnabled);
    QVERIFY(!removeEnabled);
    QVERIFY(removeAfterSelection);
    // Loading the list shows no message box.
    QVERIFY(Messages::shown().isEmpty());
}

void TestOperatorIDsForm::testAdd()
{
    QStringList opened;
    QStringList after;
    runForm([&](OperatorIDsForm *f) {
        // Created inside the callback, so the answer is armed while the list window is open and is
        // gone once Done is clicked.
        OperatorAnswers answers({ { u"Eve Long"_s, u"4"_s } });
        click(f, u"AddButton"_s);
        opened = answers.opened;
        after = rows(f);
        click(f, u"DoneButton"_s);
    });
    // The gap after 3 is proposed.
    QCOMPARE(opened, QStringList { u"|4"_s });
    // The new row is appended at the end of the list rather than sorted in, and its ID shows with
    // the same padding as the loaded ones. The driver, by contrast, returns its list in ID order.
    QCOMPARE(after,
        QStringList({ u"Ann| 1"_s, u"Bob| 2"_s, u"Cy| 3"_s, u"Dee| 5"_s, u"Eve Long| 4"_s }));
    QVERIFY(Messages::shown().isEmpty());
    QCOMPARE(driverOperators(),
        QStringList({ u"1|Ann"_s, u"2|Bob"_s, u"3|Cy"_s, u"4|Eve Long"_s, u"5|Dee"_s }));
}

void TestOperatorIDsForm::testDuplicateID()
{
    // The line break inside the text is CR LF.
    const QString duplicate = u"An operator with the selected ID already exists.\r\n"
                              "Please use a different ID or remove the other operator."_s;
    QStringList opened;
    QStringList afterFirst;
    QStringList openedSecond;
    QStringList afterSecond;
    runForm([&](OperatorIDsForm *f) {
        {
            // Reopened with what was typed; a free ID then goes through.
            OperatorAnswers answers({ { u"Fay"_s, u" 02 "_s }, { u"Fay"_s, u"6"_s } });
            click(f, u"AddButton"_s);
            opened = answers.opened;
            afterFirst = rows(f);
        }
        {
            // Cancel after the message: nothing is sent.
            OperatorAnswers answers({ { u"Gus"_s, u"5"_s }, { QString(), QString() } });
            click(f, u"AddButton"_s);
            openedSecond = answers.opened;
            afterSecond = rows(f);
        }
        click(f, u"DoneButton"_s);
    });
    // Both dialogs first open with the proposal "|4". The reopened one shows "Fay|2": the typed "
    // 02 " was read as the number 2 and written back without blanks or the leading zero.
    QCOMPARE(opened, QStringList({ u"|4"_s, u"Fay|2"_s }));
    QCOMPARE(afterFirst.constLast(), u"Fay| 6"_s);
    // ID 5 is taken, so the dialog reopens with what was typed, and cancelling it ends the add.
    QCOMPARE(openedSecond, QStringList({ u"|4"_s, u"Gus|5"_s }));
    QCOMPARE(afterSecond, afterFirst);
    // One message per refused ID. The cancel shows none.
    QCOMPARE(shownTexts(), QStringList({ duplicate, duplicate }));
    QCOMPARE(driverOperators(),
        QStringList({ u"1|Ann"_s, u"2|Bob"_s, u"3|Cy"_s, u"5|Dee"_s, u"6|Fay"_s }));
}

void TestOperatorIDsForm::testSaveRefusedByDriver()
{
    QStringList after;
    runForm([&](OperatorIDsForm *f) {
        // Another program gives ID 4 away while the list is open.
        const ResponseData other = DriverOperators::SaveOperator(
            *m_router, DriverService::DefaultId.toString(), u"Hal"_s, 4);
        // The save is sent past the form, so the form's list still shows ID 4 as free and the
        // duplicate is caught only by the driver.
        QCOMPARE(other.ErrorCode(), 0);
        OperatorAnswers answers({ { u"Ivy"_s, u"4"_s } });
        click(f, u"AddButton"_s);
        after = rows(f);
        click(f, u"DoneButton"_s);
    });
    const QStringList texts = shownTexts();
    QCOMPARE(texts.size(), 1);
    // The driver's reason is appended to a fixed first line.
    QCOMPARE(
        texts.constFirst(), u"Could not Save operator.\r\nAn operator with ID 4 already exists"_s);
    // After the refused save, no row is added and the one saved elsewhere is not loaded either.
    QCOMPARE(after, QStringList({ u"Ann| 1"_s, u"Bob| 2"_s, u"Cy| 3"_s, u"Dee| 5"_s }));
    QCOMPARE(driverOperators(),
        QStringList({ u"1|Ann"_s, u"2|Bob"_s, u"3|Cy"_s, u"4|Hal"_s, u"5|Dee"_s }));
}

void TestOperatorIDsForm::testRemove()
{
    QStringList after;
    bool removeEnabled = true;
    runForm([&](OperatorIDsForm *f) {
        select(f, u"Bob"_s);
        click(f, u"RemoveButton"_s);
        after = rows(f);
        removeEnabled = control<QPushButton>(f, u"RemoveButton"_s)->isEnabled();
        click(f, u"DoneButton"_s);
    });
    QCOMPARE(after, QStringList({ u"Ann| 1"_s, u"Cy| 3"_s, u"Dee| 5"_s }));
    // With the current row removed there is no selection left, so Remove is disabled again.
    QVERIFY(!removeEnabled);
    QVERIFY(Messages::shown().isEmpty());
    QCOMPARE(driverOperators(), QStringList({ u"1|Ann"_s, u"3|Cy"_s, u"5|Dee"_s }));
}

void TestOperatorIDsForm::testRemoveRefusedByDriver()
{
    QStringList after;
    runForm([&](OperatorIDsForm *f) {
        // Another program removes Bob while the list is open.
        const ResponseData other = DriverOperators::DeleteOperator(
            *m_router, DriverService::DefaultId.toString(), u" 2"_s);
        // The delete is sent with the padded ID " 2", the way the driver writes it.
        QCOMPARE(other.ErrorCode(), 0);
        select(f, u"Bob"_s);
        click(f, u"RemoveButton"_s);
        after = rows(f);
        click(f, u"DoneButton"_s);
    });
    // Only the driver can report the missing operator, since the form still lists it.
    QCOMPARE(shownTexts(),
        QStringList { u"Could not Remove operator.\r\nThere is no operator with ID 2"_s });
    // The row stays.
    QCOMPARE(after, QStringList({ u"Ann| 1"_s, u"Bob| 2"_s, u"Cy| 3"_s, u"Dee| 5"_s }));
}

void TestOperatorIDsForm::testListUnavailable_data()
{
    // Each row gives the driver ID setting, whether the connection stays open, and the reason
    // expected after the fixed first line of the message.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no connection") << DriverService::DefaultId.toString() << false
                                   << u"Cannot send request.  Not connected to Router!"_s;
    // A driver ID that no client at the router has.
    QTest::newRow("driver not at the router") << u"77-7"_s << true << u"Client not found"_s;
    // An empty setting means no driver is chosen.
    QTest::newRow("no driver chosen")
        << QString() << true << u"Tarvik Driver has not been selected."_s;
}

void TestOperatorIDsForm::testListUnavailable()
{
    QFETCH(QString, driver);
    QFETCH(bool, connected);
    QFETCH(QString, reason);
    SettingsFile::instance().SetFileValue(SettingsKeys::TarvikDriverID, driver);
    // The connection is closed before the form exists, so reading the list fails at its first
    // request.
    if (!connected)
        m_router->CloseConnection();
    QWidget owner;
    OperatorIDsForm form(*m_router, &owner);
    // ShowForm returns false without showing the window when the list cannot be read, and reports
    // the reason in exactly one message.
    QVERIFY(!form.ShowForm());
    QVERIFY(!form.isVisible());
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().text, u"Could not get Operator ID information.\r\n"_s + reason);
}

QTEST_MAIN(TestOperatorIDsForm)
#include "tst_operatoridsform.moc"
