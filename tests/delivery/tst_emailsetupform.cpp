/*
 * Drives the modal emailSetupForm dialog over an in-memory SettingsFile, with the phone book,
 * message boxes and file dialogs scripted so that nothing waits for a user. run() builds the
 * dialog with a save callback that counts its calls, hands the shown dialog to a test's action
 * through ModalHelper, closes it if the action left it open, and returns what Display() gave. The
 * tests check captions and defaults, how stored settings load into the controls, which fields are
 * enabled and coloured for each authentication and connection choice, when Accept is enabled, that
 * accepting stores scrambled values and saves once, that cancelling stores nothing, and that
 * values EmailSettings would refuse keep the dialog open with one message each. init gives each
 * test fresh settings, a zero save count and scripted messages; cleanup resets both scripts.
 */
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"
#include "delivery/gui/emailsetupform.h"
#include "modalhelper.h"
#include "screenshots.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Two sections, one per dial-up entry; the dialog lists them in this order with data 1 and 2, as
// opensWithSpecifiedDefaults checks.
const char kPhoneBook[] = "[Office ISP]\nstates = 0 8192\n\n[Backup ISP]\nerror = 676\n";

template <typename T> T *child(QWidget *dialog, const char *name)
{
    // A missing control is reported by name before the caller uses the null result, so a renamed
    // widget shows up in the log.
    T *found = dialog->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no control %s", name);
    return found;
}

// The back colour a field shows.
QColor backColour(QWidget *field)
{
    // The Active Base colour is the fill of an edit field; fieldRules compares it with the
    // application palette to tell greyed fields from live ones.
    return field->palette().color(QPalette::Active, QPalette::Base);
}

// A change made to the open dialog before Accept is looked at.
using Edit = std::function<void(emailSetupForm *)>;

void setText(emailSetupForm *dialog, const char *box, const QString &text)
{
    QLineEdit *edit = child<QLineEdit>(dialog, box);
    edit->clear();
    // keyClicks emits textEdited as well as textChanged, as real typing would, so handlers tied to
    // either signal react and Accept is re-judged.
    QTest::keyClicks(edit, text);
}

void click(emailSetupForm *dialog, const char *option)
{
    // click() emits the same signals as a user's click, so the fields that depend on the choice
    // are updated.
    child<QRadioButton>(dialog, option)->click();
}

} // namespace

// Registers Edit so that validity_data can store a function in a QTest data column.
Q_DECLARE_METATYPE(Edit)

class TestEmailSetupForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup()
    {
        Messages::resetScript();
        FileDialogs::resetScript();
    }
    void opensWithSpecifiedDefaults();
    void displayLoadsSettings_data();
    void displayLoadsSettings();
    void fieldRules();
    void validity_data();
    void validity();
    void acceptStoresScrambledAndSaves();
    void cancelStoresNothing();
    void refusesWhatTheSenderWouldRefuse();

private:
    // Opens the dialog on m_settings, runs \a act on it, and returns Display()'s result.
    bool run(const std::function<void(emailSetupForm *)> &act);

    // Holds phonebook.txt for the whole run; the environment variable set in initTestCase points
    // at that file.
    QTemporaryDir m_phoneBookDir;
    // Reset to an empty SettingsFile in init; the dialog writes into it, and the tests read it
    // back after Display() returns.
    SettingsFile m_settings;
    // Counts calls of the save callback that run() hands to the dialog.
    int m_saves = 0;
};

void TestEmailSetupForm::initTestCase()
{
    QFile book(m_phoneBookDir.filePath(u"phonebook.txt"_s));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.write(kPhoneBook);
    book.close();
    // Set before any dialog is made, so each dialog fills its ISP list from kPhoneBook.
    qputenv("PHONLET_BACKEND", "script:" + book.fileName().toLocal8Bit());
}

void TestEmailSetupForm::init()
{
    m_settings = SettingsFile();
    m_saves = 0;
    Messages::setScripted(true);
}

bool TestEmailSetupForm::run(const std::function<void(emailSetupForm *)> &act)
{
    QMainWindow owner;
    // The callback counts a save and reports success, so accepting never fails at the save step.
    emailSetupForm dialog(&owner, m_settings, [this] {
        ++m_saves;
        return true;
    });
    ModalHelper<emailSetupForm> helper([&](emailSetupForm *shown) {
        act(shown);
        // A check that failed inside leaves the dialog open.
        if (shown->isVisible())
            shown->reject();
    });
    // The helper's action runs while Display() waits for the dialog to close.
    const bool accepted = dialog.Display();
    // If the dialog never appeared the action never ran and none of its checks took place; the
    // warning shows that in the log.
    if (!helper.ran())
        qWarning("the dialog did not open");
    return accepted;
}

void TestEmailSetupForm::opensWithSpecifiedDefaults()
{
    run([](emailSetupForm *dialog) {
        QCOMPARE(dialog->windowTitle(), u"e-mail Settings"_s);
        QVERIFY(dialog->isModal());
        QCOMPARE(child<QGroupBox>(dialog, "AuthFrame")->title(),
            u"Authentication (required by some e-mail servers"_s);
        QCOMPARE(child<QGroupBox>(dialog, "ConnectFrame")->title(), u"Connection Method"_s);
        QCOMPARE(child<QRadioButton>(dialog, "AuthNone")->text(), u"None"_s);
        QCOMPARE(child<QRadioButton>(dialog, "AuthPOP3")->text(), u"POP3"_s);
        QCOMPARE(child<QRadioButton>(dialog, "AuthSMTP")->text(), u"SMTP (rare)"_s);
        QCOMPARE(child<QRadioButton>(dialog, "ConnectLAN")->text(), u"LAN/WAN"_s);
        QCOMPARE(child<QRadioButton>(dialog, "ConnectISP")->text(), u"Dial Up ISP"_s);
        // With empty settings the first option of each group is checked and Accept is off.
        QVERIFY(child<QRadioButton>(dialog, "AuthNone")->isChecked());
        QVERIFY(child<QRadioButton>(dialog, "ConnectLAN")->isChecked());
        QVERIFY(!child<QPushButton>(dialog, "AcceptButton")->isEnabled());
        QCOMPARE(child<QPushButton>(dialog, "CancelButton")->text(), u"Cancel"_s);
        QCOMPARE(child<QLineEdit>(dialog, "UserPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(dialog, "ISPPassword")->echoMode(), QLineEdit::Password);
        // A log-on goes out only encrypted until the user says otherwise; with no log-on the
        // box has nothing to say.
        QCheckBox *allowPlain = child<QCheckBox>(dialog, "AllowPlainLogon");
        QCOMPARE(allowPlain->text(), u"Allow log-on without encryption"_s);
        QVERIFY(!allowPlain->isChecked());
        QVERIFY(!allowPlain->isEnabled());
        QCOMPARE(child<QLineEdit>(dialog, "CAFile")->text(), QString());
        QCOMPARE(child<QPushButton>(dialog, "BrowseCAFile")->text(), u"Browse..."_s);
        // The dial-up entries of the phone book, with their positions.
        QComboBox *isp = child<QComboBox>(dialog, "ISP");
        QCOMPARE(isp->count(), 2);
        QCOMPARE(isp->itemText(0), u"Office ISP"_s);
        QCOMPARE(isp->itemData(0).toInt(), 1);
        QCOMPARE(isp->itemText(1), u"Backup ISP"_s);
        QCOMPARE(isp->itemData(1).toInt(), 2);
        // No provider is selected until one is chosen or loaded.
        QCOMPARE(isp->currentIndex(), -1);
        dialog->reject();
    });
}

void TestEmailSetupForm::displayLoadsSettings_data()
{
    QTest::addColumn<QString>("authType");
    QTest::addColumn<QString>("useIsp");
    QTest::addColumn<QString>("isp");
    QTest::addColumn<QString>("checkedAuth");
    QTest::addColumn<bool>("dialUp");
    QTest::addColumn<int>("ispIndex");
    QTest::newRow("POP3, dial-up")
        << u"POP3"_s << u"True"_s << u"Backup ISP"_s << u"AuthPOP3"_s << true << 1;
    QTest::newRow("SMTP, LAN") << u"SMTP"_s << u"False"_s << u"Office ISP"_s << u"AuthSMTP"_s
                               << false << 0;
    // Loading matches exactly: "smtp" leaves None checked, "true" leaves LAN, and "office isp"
    // matches no list entry.
    QTest::newRow("letter case differs")
        << u"smtp"_s << u"true"_s << u"office isp"_s << u"AuthNone"_s << false << -1;
    // A stored provider that is missing from the list leaves nothing selected, while dial-up stays
    // on and the list stays enabled.
    QTest::newRow("entry no longer in the phone book")
        << u"None"_s << u"True"_s << u"Old ISP"_s << u"AuthNone"_s << true << -1;
}

void TestEmailSetupForm::displayLoadsSettings()
{
    QFETCH(QString, authType);
    QFETCH(QString, useIsp);
    QFETCH(QString, isp);
    QFETCH(QString, checkedAuth);
    QFETCH(bool, dialUp);
    QFETCH(int, ispIndex);
    using namespace SettingsKeys;
    m_settings.SetFileValue(emailServer, u"mail.site.example"_s);
    m_settings.SetFileValue(emailFromName, u"Site Reports"_s);
    m_settings.SetFileValue(emailFromAddress, u"reports@site.example"_s);
    m_settings.SetFileValue(POP3Server, u"pop.site.example"_s);
    // The third argument stores the value scrambled, the form in which EmailSettings writes log-on
    // names and passwords.
    m_settings.SetFileValue(emailUserName, u"mailer"_s, true);
    m_settings.SetFileValue(emailUserPassword, u"secret"_s, true);
    m_settings.SetFileValue(emailAuthType, authType);
    m_settings.SetFileValue(UseISP, useIsp);
    m_settings.SetFileValue(ISP, isp);
    m_settings.SetFileValue(ISPLogOnName, u"dialer"_s, true);
    m_settings.SetFileValue(ISPPassword, u"line-pass"_s, true);
    m_settings.SetFileValue(emailAllowPlainLogon, u"True"_s);
    m_settings.SetFileValue(emailCAFile, u"certificates/site-ca.pem"_s);
    run([&](emailSetupForm *dialog) {
        QCOMPARE(child<QLineEdit>(dialog, "SMTPServer")->text(), u"mail.site.example"_s);
        QCOMPARE(child<QLineEdit>(dialog, "SenderName")->text(), u"Site Reports"_s);
        QCOMPARE(child<QLineEdit>(dialog, "Senderemail")->text(), u"reports@site.example"_s);
        QCOMPARE(child<QLineEdit>(dialog, "POP3Server")->text(), u"pop.site.example"_s);
        QCOMPARE(child<QLineEdit>(dialog, "UserName")->text(), u"mailer"_s);
        QCOMPARE(child<QLineEdit>(dialog, "UserPassword")->text(), u"secret"_s);
        QCOMPARE(child<QLineEdit>(dialog, "ISPName")->text(), u"dialer"_s);
        QCOMPARE(child<QLineEdit>(dialog, "ISPPassword")->text(), u"line-pass"_s);
        QVERIFY(child<QCheckBox>(dialog, "AllowPlainLogon")->isChecked());
        QCOMPARE(child<QLineEdit>(dialog, "CAFile")->text(), u"certificates/site-ca.pem"_s);
        QVERIFY(child<QRadioButton>(dialog, qPrintable(checkedAuth))->isChecked());
        QCOMPARE(child<QRadioButton>(dialog, "ConnectISP")->isChecked(), dialUp);
        QCOMPARE(child<QComboBox>(dialog, "ISP")->currentIndex(), ispIndex);
        QCOMPARE(child<QComboBox>(dialog, "ISP")->isEnabled(), dialUp);
        // Only one data row saves a picture, so the shared file name is written once.
        if (qstrcmp(QTest::currentDataTag(), "POP3, dial-up") == 0)
            Screenshots::save(dialog, u"email-settings"_s);
        dialog->reject();
    });
}

void TestEmailSetupForm::fieldRules()
{
    // window and face are the application's edit-field and button colours: an enabled field must
    // show window and a disabled one face.
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor face = QApplication::palette().color(QPalette::Button);
    run([&](emailSetupForm *dialog) {
        const auto state = [&](const char *name) {
            QWidget *field = child<QWidget>(dialog, name);
            // The enabled state and the fill colour are paired, so a field that is disabled but
            // still white, or the reverse, fails.
            return std::pair { field->isEnabled(), backColour(field) };
        };
        const auto on = std::pair { true, window };
        const auto off = std::pair { false, face };
        // On failure the message names the field and both colours, so a mismatch can be read off
        // the log.
        for (const char *name :
            { "POP3Server", "UserName", "UserPassword", "ISP", "ISPName", "ISPPassword" })
            QVERIFY2(state(name) == off,
                qPrintable(QString::fromLatin1(name) + u' ' + state(name).second.name() + u' '
                    + face.name()));

        QWidget *allowPlain = child<QWidget>(dialog, "AllowPlainLogon");
        // POP3 turns on its server, user and password; SMTP keeps the user and password but not
        // the POP3 server; None turns off all three. The plain log-on box is enabled only while a
        // log-on is in use.
        click(dialog, "AuthPOP3");
        QVERIFY(state("POP3Server") == on);
        QVERIFY(state("UserName") == on);
        QVERIFY(state("UserPassword") == on);
        QVERIFY(allowPlain->isEnabled());
        click(dialog, "AuthSMTP");
        QVERIFY(state("POP3Server") == off);
        QVERIFY(state("UserName") == on);
        QVERIFY(state("UserPassword") == on);
        QVERIFY(allowPlain->isEnabled());
        click(dialog, "AuthNone");
        QVERIFY(state("UserName") == off);
        QVERIFY(!allowPlain->isEnabled());

        click(dialog, "ConnectISP");
        for (const char *name : { "ISP", "ISPName", "ISPPassword" })
            QVERIFY2(state(name) == on, name);
        // The ISP list is a combo box, whose Button colour must also match the edit colour while
        // it is enabled.
        QVERIFY(child<QComboBox>(dialog, "ISP")->palette().color(QPalette::Button) == window);
        click(dialog, "ConnectLAN");
        QVERIFY(child<QRadioButton>(dialog, "ConnectLAN")->isChecked());
        for (const char *name : { "ISP", "ISPName", "ISPPassword" })
            QVERIFY2(state(name) == off, name);
        dialog->reject();
    });
}

void TestEmailSetupForm::validity_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("acceptable");
    // The base edit that each row builds on; the rows below run it first and then change one
    // thing.
    const Edit valid = [](emailSetupForm *d) {
        setText(d, "SMTPServer", u"mail.site.example"_s);
        setText(d, "Senderemail", u"reports@site.example"_s);
    };
    QTest::newRow("server and sender") << valid << true;
    QTest::newRow("localhost") << Edit([=](emailSetupForm *d) {
        valid(d);
        setText(d, "SMTPServer", u"localhost"_s);
    }) << false;
    QTest::newRow("sender without @") << Edit([=](emailSetupForm *d) {
        valid(d);
        setText(d, "Senderemail", u"reports.site.example"_s);
    }) << false;
    const Edit dialUp = [=](emailSetupForm *d) {
        valid(d);
        click(d, "ConnectISP");
        child<QComboBox>(d, "ISP")->setCurrentIndex(0);
        setText(d, "ISPName", u"dialer"_s);
        setText(d, "ISPPassword", u"line-pass"_s);
    };
    QTest::newRow("dial-up complete") << dialUp << true;
    QTest::newRow("dial-up, blank password") << Edit([=](emailSetupForm *d) {
        dialUp(d);
        setText(d, "ISPPassword", u"   "_s);
    }) << false;
    QTest::newRow("dial-up, no provider") << Edit([=](emailSetupForm *d) {
        dialUp(d);
        // Index -1 clears the selection, leaving dial-up on with no provider.
        child<QComboBox>(d, "ISP")->setCurrentIndex(-1);
    }) << false;
    // Going back to LAN makes the emptied dial-up password irrelevant.
    QTest::newRow("back to LAN") << Edit([=](emailSetupForm *d) {
        dialUp(d);
        setText(d, "ISPPassword", QString());
        click(d, "ConnectLAN");
    }) << true;
    const Edit pop3 = [=](emailSetupForm *d) {
        valid(d);
        click(d, "AuthPOP3");
        setText(d, "POP3Server", u"pop.site.example"_s);
        setText(d, "UserName", u"mailer"_s);
        setText(d, "UserPassword", u"secret"_s);
    };
    QTest::newRow("POP3 complete") << pop3 << true;
    QTest::newRow("POP3 server without dot") << Edit([=](emailSetupForm *d) {
        pop3(d);
        setText(d, "POP3Server", u"pophost"_s);
    }) << false;
    // The POP3 server is emptied before switching to SMTP, which does not need it.
    QTest::newRow("SMTP needs no POP3 server") << Edit([=](emailSetupForm *d) {
        pop3(d);
        setText(d, "POP3Server", QString());
        click(d, "AuthSMTP");
    }) << true;
    QTest::newRow("SMTP without password") << Edit([=](emailSetupForm *d) {
        pop3(d);
        click(d, "AuthSMTP");
        setText(d, "UserPassword", u" "_s);
    }) << false;
}

void TestEmailSetupForm::validity()
{
    QFETCH(Edit, edit);
    QFETCH(bool, acceptable);
    run([&](emailSetupForm *dialog) {
        edit(dialog);
        QCOMPARE(child<QPushButton>(dialog, "AcceptButton")->isEnabled(), acceptable);
        dialog->reject();
    });
}

void TestEmailSetupForm::acceptStoresScrambledAndSaves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An existing empty file lets the CA check pass; the scripted file dialog returns this path
    // when Browse is clicked.
    const QString caFile = dir.filePath(u"site-ca.pem"_s);
    QFile ca(caFile);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.close();
    FileDialogs::setNextPath(caFile);
    const bool accepted = run([](emailSetupForm *dialog) {
        // Spaces around the server are typed to show that they are trimmed when stored.
        setText(dialog, "SMTPServer", u" mail.site.example:587 "_s);
        child<QLineEdit>(dialog, "SenderName")->setText(u"Ciné Nord"_s);
        setText(dialog, "Senderemail", u"reports@site.example"_s);
        click(dialog, "AuthSMTP");
        setText(dialog, "UserName", u"mailer"_s);
        setText(dialog, "UserPassword", u"secret"_s);
        // The box is enabled only because SMTP was chosen first; the click turns it from its
        // unchecked start to checked.
        child<QCheckBox>(dialog, "AllowPlainLogon")->click();
        child<QPushButton>(dialog, "BrowseCAFile")->click();
        click(dialog, "ConnectISP");
        // Index 1 is "Backup ISP", the name checked in the stored settings below.
        child<QComboBox>(dialog, "ISP")->setCurrentIndex(1);
        setText(dialog, "ISPName", u"dialer"_s);
        setText(dialog, "ISPPassword", u"line-pass"_s);
        QTest::mouseClick(child<QPushButton>(dialog, "AcceptButton"), Qt::LeftButton);
    });
    QVERIFY(accepted);
    QCOMPARE(m_saves, 1);
    const EmailSettings stored = EmailSettings::Read(m_settings);
    QCOMPARE(stored.server, u"mail.site.example:587"_s);
    QCOMPARE(stored.fromName, u"Ciné Nord"_s);
    QCOMPARE(stored.authType, EmailSettings::AuthType::SMTP);
    QCOMPARE(stored.password, u"secret"_s);
    QVERIFY(stored.useIsp);
    QCOMPARE(stored.isp, u"Backup ISP"_s);
    QCOMPARE(stored.ispPassword, u"line-pass"_s);
    QVERIFY(stored.allowPlainLogon);
    QCOMPARE(stored.caFile, caFile);
    QCOMPARE(FileDialogs::shown().size(), 1);
    QCOMPARE(FileDialogs::shown().first().title, u"Select CA File"_s);
    // The file content holds none of the log-on names or passwords as typed.
    for (const char *secret : { "mailer", "secret", "dialer", "line-pass" })
        QVERIFY2(!m_settings.content().contains(QLatin1String(secret)), secret);
}

void TestEmailSetupForm::cancelStoresNothing()
{
    m_settings.SetFileValue(SettingsKeys::emailServer, u"old.site.example"_s);
    // Taken after the one setting, so the content can be compared exactly after Cancel.
    const QString before = m_settings.content();
    QVERIFY(!run([](emailSetupForm *dialog) {
        setText(dialog, "SMTPServer", u"mail.site.example"_s);
        setText(dialog, "Senderemail", u"reports@site.example"_s);
        QTest::mouseClick(child<QPushButton>(dialog, "CancelButton"), Qt::LeftButton);
    }));
    QCOMPARE(m_settings.content(), before);
    QCOMPARE(m_saves, 0);
}

void TestEmailSetupForm::refusesWhatTheSenderWouldRefuse()
{
    // Starts true and is and-ed after each refused click, so one closing anywhere makes it false.
    bool stayedOpen = true;
    QVERIFY(run([&](emailSetupForm *dialog) {
        QPushButton *acceptButton = child<QPushButton>(dialog, "AcceptButton");
        setText(dialog, "Senderemail", u"reports@site.example"_s);
        // Both pass the dot-and-"@" rule that enables Accept but break the host rules, one with a
        // URL scheme and one with a port above 65535.
        for (const QString &server :
            { u"smtp://mail.site.example"_s, u"mail.site.example:99999"_s }) {
            setText(dialog, "SMTPServer", server);
            QTest::mouseClick(acceptButton, Qt::LeftButton);
            stayedOpen = stayedOpen && dialog->isVisible();
        }
        setText(dialog, "SMTPServer", u"mail.site.example"_s);
        setText(dialog, "Senderemail", u"Site <reports@site.example>"_s);
        QTest::mouseClick(acceptButton, Qt::LeftButton);
        stayedOpen = stayedOpen && dialog->isVisible();
        setText(dialog, "Senderemail", u"reports@site.example"_s);
        // A name holding a "*key*" marker would break the settings file's layout, so Accept must
        // refuse it before anything is stored.
        setText(dialog, "SenderName", u"*emailServer* x"_s);
        QTest::mouseClick(acceptButton, Qt::LeftButton);
        stayedOpen = stayedOpen && dialog->isVisible();
        setText(dialog, "SenderName", u"Site Reports"_s);
        setText(dialog, "CAFile", u"no-such-folder/ca.pem"_s);
        QTest::mouseClick(acceptButton, Qt::LeftButton);
        // After the CA-file refusal, focus must rest on the CA file box.
        stayedOpen = stayedOpen && dialog->isVisible()
            && dialog->focusWidget() == child<QWidget>(dialog, "CAFile");
        // An empty CA file is accepted, so this last click closes the dialog and run() returns
        // true.
        setText(dialog, "CAFile", QString());
        QTest::mouseClick(acceptButton, Qt::LeftButton);
    }));
    QVERIFY(stayedOpen);
    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts << box.text;
    // One message for each refused click, five in all, in click order.
    QCOMPARE(texts.size(), 5);
    QVERIFY(texts.at(0).startsWith(u"The SMTP server must be"_s));
    QVERIFY(texts.at(1).startsWith(u"The SMTP server must be"_s));
    QVERIFY(texts.at(2).startsWith(u"The sender e-mail address"_s));
    QVERIFY(texts.at(3).startsWith(u"The Sender Name cannot be kept"_s));
    QVERIFY(texts.at(4).startsWith(u"The CA file no-such-folder/ca.pem does not exist"_s));
    // Only the final accepted values are stored; the refused name never reached the file.
    QCOMPARE(EmailSettings::Read(m_settings).fromName, u"Site Reports"_s);
}

QTEST_MAIN(TestEmailSetupForm)
#include "tst_emailsetupform.moc"
