/*
 * Qt Test cases for ServerWaitDialog. The unit cases cover its default title and texts, non-modal
 * showing with the window fitted around the label, and Cancel calling the callback given to show()
 * once. They also check that closing or cancelling drops that callback. testLateRouterAnswer wires
 * the dialog to a real ServerConnection against a simulated site that answers late or never. Its
 * checks rely on timers firing while GetRecordset() waits, so that request must run the event
 * loop. The two static helpers find the dialog's children by object name and return null when a
 * child is absent.
 */
#include "ui/formresize.h"
#include "ui/serverwaitdialog.h"

#include "driverdatabase.h"
#include "driverservice.h"
#include "privateloopback.h"
#include "siteserver.h"

#include "modalhelper.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class TestServerWaitDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testOpensWithSpecifiedDefaults();
    void testShowsMessage();
    void testCancel_data();
    void testCancel();
    void testClosedByTheRequest();
    void testLateRouterAnswer_data();
    void testLateRouterAnswer();

private:
    static QLabel *label(ServerWaitDialog &d)
    {
        // Null when no child has this object name; testOpensWithSpecifiedDefaults verifies both
        // children exist before the other tests dereference them.
        return d.findChild<QLabel *>(QStringLiteral("Label1"));
    }
    static QPushButton *cancelButton(ServerWaitDialog &d)
    {
        return d.findChild<QPushButton *>(QStringLiteral("CancelButton"));
    }
};

// A freshly built dialog stays hidden, keeps the owner it was given as parent, and already carries
// its title, label and button texts.
void TestServerWaitDialog::testOpensWithSpecifiedDefaults()
{
    QMainWindow owner;
    ServerWaitDialog dialog(&owner);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Halden "));
    QVERIFY(label(dialog));
    QVERIFY(cancelButton(dialog));
    QCOMPARE(label(dialog)->text(), QStringLiteral("No Response From Server."));
    QCOMPARE(cancelButton(dialog)->text(), QStringLiteral("Cancel"));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.parentWidget(), &owner);
}

void TestServerWaitDialog::testShowsMessage()
{
    ServerWaitDialog dialog;
    // show() takes the text and the callback Cancel should run; the empty lambda is enough because
    // nothing presses Cancel here.
    dialog.show(QStringLiteral("No Response from Router\rPlease Wait..."), [] {});
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isModal());
    // The "\r" separator of the request text is expected as "\n" in the label.
    QCOMPARE(label(dialog)->text(), QStringLiteral("No Response from Router\nPlease Wait..."));

    // Sized to the label: 150 twips around it, the button below, all inside the window.
    const double px = FormResize::twipsPerPixelX(&dialog);
    const double py = FormResize::twipsPerPixelY(&dialog);
    // At 15 twips per pixel (96 DPI) the 150-twip margin is 10 pixels, so the label sits at (10,
    // 10) and the dialog is 20 pixels wider than the label.
    QCOMPARE(label(dialog)->pos(), QPoint(qRound(150 / px), qRound(150 / py)));
    QVERIFY(label(dialog)->width() >= label(dialog)->sizeHint().width());
    QCOMPARE(dialog.width(), label(dialog)->width() + 2 * qRound(150 / px));
    QVERIFY(label(dialog)->geometry().bottom() < cancelButton(dialog)->y());
    QVERIFY(dialog.rect().contains(cancelButton(dialog)->geometry()));
    // Allows one pixel because halving an odd dialog width rounds down.
    QVERIFY(qAbs(cancelButton(dialog)->geometry().center().x() - dialog.width() / 2) <= 1);

    // Each late request fits the window to its own text.
    const int width = dialog.width();
    // A second show() while the window is already visible must refit it to the longer text.
    dialog.show(
        QStringLiteral("No Response from Router while copying the event log\rPlease Wait..."),
        [] {});
    QVERIFY(dialog.width() > width);
    QCOMPARE(dialog.width(), label(dialog)->width() + 2 * qRound(150 / px));
}

void TestServerWaitDialog::testCancel_data()
{
    // Fills the int column "how" that testCancel fetches and hands to dismissDialog together with
    // the Cancel button.
    addDismissalRows();
}

void TestServerWaitDialog::testCancel()
{
    QFETCH(int, how);
    ServerWaitDialog dialog;
    int cancelled = 0;
    dialog.show(QStringLiteral("Waiting"), [&cancelled] { ++cancelled; });
    // Whichever way the row dismisses the dialog, the callback must run exactly once.
    dismissDialog(&dialog, how, cancelButton(dialog));
    QCOMPARE(cancelled, 1);
    QVERIFY(!dialog.isVisible());

    // A second press after the wait was given up reaches nobody.
    cancelButton(dialog)->click();
    QCOMPARE(cancelled, 1);
}

void TestServerWaitDialog::testClosedByTheRequest()
{
    ServerWaitDialog dialog;
    int cancelled = 0;
    dialog.show(QStringLiteral("Waiting"), [&cancelled] { ++cancelled; });
    // Closing from code, as the answered request does, must hide the window without calling the
    // callback and must forget it.
    dialog.close();
    QVERIFY(!dialog.isVisible());
    cancelButton(dialog)->click();
    QCOMPARE(cancelled, 0);

    // The next late request shows the window again with its own Cancel.
    dialog.show(QStringLiteral("Waiting again"), [&cancelled] { cancelled += 10; });
    QVERIFY(dialog.isVisible());
    cancelButton(dialog)->click();
    // 10 rather than 11: only the callback of the latest show() runs.
    QCOMPARE(cancelled, 10);
}

void TestServerWaitDialog::testLateRouterAnswer_data()
{
    // One row delays the answer past the request timeout; the other never answers and clicks
    // Cancel.
    QTest::addColumn<bool>("userCancels");
    QTest::newRow("answer arrives while the window shows") << false;
    QTest::newRow("user gives up") << true;
}

// The window with the real connection and the simulated site: a late answer shows it, the
// answer or Cancel ends it.
void TestServerWaitDialog::testLateRouterAnswer()
{
    QFETCH(bool, userCancels);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The block ends the DriverDatabase before SiteServer opens the same file.
        DriverDatabase driver;
        QVERIFY2(driver.create(dir.filePath(QStringLiteral("driver.db"))),
            qPrintable(driver.lastError()));
    }
    ServeOptions options;
    options.dbPath = dir.filePath(QStringLiteral("driver.db"));
    // 1500 ms is far past the 100 ms request timeout set below, so the window is shown before the
    // answer arrives.
    if (userCancels)
        options.faults.neverAnswer = true;
    else
        options.faults.delayMs = 1500;
    QString error;
    options.address = PickPrivateLoopback(&error);
    QVERIFY2(!options.address.isNull(), qPrintable(error));
    SiteServer site(options);
    QVERIFY2(site.start(&error),
        qPrintable(QStringLiteral("The simulated router cannot start: ") + error));

    ServerConnection connection(dir.path());
    connection.SetType(2, QStringLiteral("Halden"));
    connection.AddObject(QStringLiteral("Log On Access"), 1);
    QVERIFY(connection.Connect(options.address.toString(), QStringLiteral("Booth")));
    QTRY_VERIFY_WITH_TIMEOUT(connection.Connected(), 10000);
    QCOMPARE(
        connection.RegisterUser(QStringLiteral("admin"), QStringLiteral("admin")).ErrorCode(), 0);

    ServerWaitDialog dialog;
    // The test expects this dialog to appear once a request goes unanswered for longer than the
    // timeout.
    connection.setWaitingWindow(&dialog);
    connection.setRequestTimeout(100ms);

    QString shownText;
    QTimer watcher;
    watcher.setInterval(10);
    // Polls every 10 ms and records the first text it sees; the isEmpty() guard makes the cancel
    // row click only once.
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (dialog.isVisible() && shownText.isEmpty()) {
            shownText = label(dialog)->text();
            if (userCancels)
                QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
        }
    });
    watcher.start();
    // A window that never shows must not leave the request waiting forever.
    QTimer guard;
    guard.setSingleShot(true);
    // CloseConnection ends the wait after 15 s, so a broken test fails instead of hanging.
    connect(&guard, &QTimer::timeout, &connection, &ServerConnection::CloseConnection);
    guard.start(15000);

    // Blocks until the answer, Cancel or the guard; both timers fire during this call.
    const std::optional<TCPIPRecordSet> operators = connection.GetRecordset(
        DriverService::DefaultId.toString(), QStringLiteral("select * from operators"));
    guard.stop();
    watcher.stop();

    QCOMPARE(shownText, QStringLiteral("No Response from Router\nPlease Wait..."));
    QVERIFY(!dialog.isVisible());
    if (userCancels) {
        // Cancel yields no recordset and reports the request as timed out.
        QVERIFY(!operators);
        QCOMPARE(connection.GetLastErrorCode(), ServerConnection::ErrorTimeout);
    } else {
        QVERIFY2(operators, qPrintable(connection.GetLastErrorDescription()));
    }
    // Giving up one request must not drop the connection.
    QVERIFY(connection.Connected());
    // The dialog, the later local, is destroyed first; detaching it leaves the connection no
    // pointer to it.
    connection.setWaitingWindow(nullptr);
}

QTEST_MAIN(TestServerWaitDialog)
#include "tst_serverwaitdialog.moc"
