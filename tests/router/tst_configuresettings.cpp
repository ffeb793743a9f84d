/*
 * Tests the ConfigureSettings dialog: its labels and defaults, the values it shows, and how
 * Accept, Enter and cancelling end ShowForm. Each interaction runs inside a ModalHelper callback
 * while ShowForm has the dialog open, and helper.ran() confirms that the callback ran. Messages
 * are scripted, so refusals are read back from Messages::shown() and compared by text and buttons.
 * init and cleanup switch the script on and clear it around every test, so recorded messages never
 * carry over.
 */
#include "router/gui/configuresettings.h"
#include "ui/messages.h"

#include "modalhelper.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestConfigureSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpensWithDefaults();
    void testShowsGivenValues_data();
    void testShowsGivenValues();
    void testAccept_data();
    void testAccept();
    void testCancel_data();
    void testCancel();

private:
    // Finds a child widget by object name and, when it is missing, logs that name before returning
    // null, so a failure points at the control.
    template <typename T> static T *control(QWidget *dialog, const QString &name)
    {
        T *found = dialog->findChild<T *>(name);
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }
};

void TestConfigureSettings::init()
{
    Messages::setScripted(true);
}

void TestConfigureSettings::cleanup()
{
    Messages::resetScript();
}

void TestConfigureSettings::testOpensWithDefaults()
{
    QMainWindow owner;
    ConfigureSettings dialog(&owner);
    QCOMPARE(dialog.windowTitle(), u"Connection Settings"_s);
    QCOMPARE(dialog.parentWidget(), &owner);
    const QList<QPair<QString, QString>> labels {
        { u"Label1"_s, u"Location of Router"_s },
        { u"Label2"_s, u"Computer Name Example: 'Server Computer'"_s },
        { u"Label3"_s, u"Internet Example: 'cinema.example.com'"_s },
        { u"Label4"_s, u"IP Address Example: '192.168.1.20'"_s },
        { u"Label5"_s, u"Theatre Location Name"_s },
    };
    for (const auto &[name, text] : labels) {
        QLabel *label = control<QLabel>(&dialog, name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
    }
    // With no values given, the location defaults to "localhost" and the client name is empty.
    QCOMPARE(control<QLineEdit>(&dialog, u"ServerHostBox"_s)->text(), u"localhost"_s);
    QVERIFY(control<QLineEdit>(&dialog, u"ClientNameBox"_s)->text().isEmpty());
    QPushButton *accept = control<QPushButton>(&dialog, u"AcceptButton"_s);
    QCOMPARE(accept->text(), u"Accept"_s);
    // Being the default button is what lets Enter in a line edit accept, as the "Enter accepts"
    // row relies on.
    QVERIFY(accept->isDefault());
    QCOMPARE(control<QPushButton>(&dialog, u"CancelButton"_s)->text(), u"Cancel"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"Help"_s)->text(), u"Help"_s);
}

void TestConfigureSettings::testShowsGivenValues_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("shownLocation");

    QTest::newRow("stored values") << u"booth-pc"_s << u"Riverside"_s << u"booth-pc"_s;
    // A null location is replaced by "localhost"; a null client stays empty.
    QTest::newRow("no stored location") << QString() << u"Riverside"_s << u"localhost"_s;
    // Blanks are shown untrimmed; trimming happens only on Accept.
    QTest::newRow("blanks are a location") << u"  "_s << QString() << u"  "_s;
}

void TestConfigureSettings::testShowsGivenValues()
{
    QFETCH(QString, location);
    QFETCH(QString, client);
    QFETCH(QString, shownLocation);

    ConfigureSettings dialog(nullptr);
    QString shownHost;
    QString shownClient;
    ModalHelper<ConfigureSettings> helper([&](ConfigureSettings *d) {
        shownHost = control<QLineEdit>(d, u"ServerHostBox"_s)->text();
        shownClient = control<QLineEdit>(d, u"ClientNameBox"_s)->text();
        // Rejecting makes ShowForm return false, which the next check expects.
        d->reject();
    });
    QVERIFY(!dialog.ShowForm(location, client));
    QVERIFY(helper.ran());
    QCOMPARE(shownHost, shownLocation);
    QCOMPARE(shownClient, client);
}

void TestConfigureSettings::testAccept_data()
{
    QTest::addColumn<QString>("typedLocation");
    QTest::addColumn<QString>("typedClient");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("byEnter");

    // Leading and trailing whitespace, including tabs, is trimmed from both values.
    QTest::newRow("values stored trimmed") << u"  10.1.2.3 "_s << u" Riverside Six\t"_s << QString()
                                           << u"10.1.2.3"_s << u"Riverside Six"_s << false;
    QTest::newRow("inner blanks kept") << u"booth pc"_s << u"River  side"_s << QString()
                                       << u"booth pc"_s << u"River  side"_s << false;
    QTest::newRow("location of blanks")
        << u"   "_s << u"Riverside"_s << u"A server location must be entered"_s << QString()
        << QString() << false;
    // The location is checked before the client, so only the location message appears.
    QTest::newRow("no location, no client")
        << QString() << QString() << u"A server location must be entered"_s << QString()
        << QString() << false;
    QTest::newRow("client of blanks")
        << u"localhost"_s << u"  "_s << u"A client name must be entered"_s << QString() << QString()
        << false;
    QTest::newRow("colon would break every message header")
        << u"localhost"_s << u"Cinema: North"_s
        << u"A client name must not contain a colon or characters outside the Latin-1 set"_s
        << QString() << QString() << false;
    // The ł and ź here are outside Latin-1; ó is inside it.
    QTest::newRow("character outside Latin-1")
        << u"localhost"_s << u"Kino \u0141\u00f3d\u017a"_s
        << u"A client name must not contain a colon or characters outside the Latin-1 set"_s
        << QString() << QString() << false;
    // A pair of asterisks with text between them is refused even in the middle of the name.
    QTest::newRow("client name the settings file would read as a key")
        << u"localhost"_s << u"North *1* South"_s
        << u"The client name cannot be kept in the settings file: it must not contain text "
           "between two asterisks (*) or characters outside the Latin-1 set"_s
        << QString() << QString() << false;
    QTest::newRow("location the settings file would read as a key")
        << u"host*RouterIP*"_s << u"Riverside"_s
        << u"The server location cannot be kept in the settings file: it must not contain "
           "text between two asterisks (*) or characters outside the Latin-1 set"_s
        << QString() << QString() << false;
    QTest::newRow("Enter accepts")
        << u"booth-pc"_s << u"Riverside"_s << QString() << u"booth-pc"_s << u"Riverside"_s << true;
}

// A refused value keeps the dialog open with the user's text; the user then gives up.
void TestConfigureSettings::testAccept()
{
    QFETCH(QString, typedLocation);
    QFETCH(QString, typedClient);
    QFETCH(QString, message);
    QFETCH(QString, location);
    QFETCH(QString, client);
    QFETCH(bool, byEnter);

    ConfigureSettings dialog(nullptr);
    bool stayedOpen = false;
    QString keptLocation;
    ModalHelper<ConfigureSettings> helper([&](ConfigureSettings *d) {
        control<QLineEdit>(d, u"ServerHostBox"_s)->setText(typedLocation);
        control<QLineEdit>(d, u"ClientNameBox"_s)->setText(typedClient);
        if (byEnter)
            QTest::keyClick(control<QLineEdit>(d, u"ClientNameBox"_s), Qt::Key_Return);
        else
            QTest::mouseClick(control<QPushButton>(d, u"AcceptButton"_s), Qt::LeftButton);
        // A refusal leaves the dialog visible with the typed text. It is then cancelled, so
        // ShowForm returns false instead of the test waiting on it.
        stayedOpen = d->isVisible();
        keptLocation = control<QLineEdit>(d, u"ServerHostBox"_s)->text();
        if (stayedOpen)
            QTest::mouseClick(control<QPushButton>(d, u"CancelButton"_s), Qt::LeftButton);
    });
    // The start values are replaced by the typed ones.
    const bool accepted = dialog.ShowForm(u"old-host"_s, u"Old Name"_s);
    QVERIFY(helper.ran());

    const QList<Messages::Shown> shown = Messages::shown();
    if (message.isEmpty()) {
        QVERIFY(accepted);
        QVERIFY(!stayedOpen);
        QVERIFY(shown.isEmpty());
        // On success the stored values are the trimmed ones.
        QCOMPARE(dialog.RouterLocation(), location);
        QCOMPARE(dialog.ClientName(), client);
    } else {
        QVERIFY(!accepted);
        QVERIFY(stayedOpen);
        QCOMPARE(keptLocation, typedLocation);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, message);
        QCOMPARE(shown.first().buttons, Messages::OkOnly);
    }
}

void TestConfigureSettings::testCancel_data()
{
    // One row per way of dismissing the dialog, each carried out by dismissDialog.
    addDismissalRows();
}

void TestConfigureSettings::testCancel()
{
    QFETCH(int, how);
    ConfigureSettings dialog(nullptr);
    ModalHelper<ConfigureSettings> helper([how](ConfigureSettings *d) {
        // The edit made before dismissing must not make ShowForm return true or raise any message.
        control<QLineEdit>(d, u"ServerHostBox"_s)->setText(u"elsewhere"_s);
        dismissDialog(d, how, control<QPushButton>(d, u"CancelButton"_s));
    });
    QVERIFY(!dialog.ShowForm(u"booth-pc"_s, u"Riverside"_s));
    QVERIFY(helper.ran());
    QVERIFY(Messages::shown().isEmpty());
}

QTEST_MAIN(TestConfigureSettings)
#include "tst_configuresettings.moc"
