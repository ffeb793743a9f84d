/*
 * Drives the log-on dialog from start to finish against a simulated router that runs on a private
 * loopback address. Each data row gives LogOnScript a list of answers. While LogOnWithDialog
 * blocks, the script's timer fills in and accepts, or cancels, each UserLogOn dialog, and records
 * what the dialog first showed. After the call the test checks the result, those dialog texts, the
 * messages read back through Messages::shown(), the router's user name, what the shared
 * SettingsFile instance stored, and the progress calls. init resets the stored credentials and
 * builds a new ServerConnection for every row, and cleanup tears them down again.
 */
#include "core/gui/logon.h"
#include "core/gui/userlogon.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "router/responsedata.h"
#include "router/serverconnection.h"
#include "ui/messages.h"

#include "privateloopback.h"
#include "siteserver.h"
#include "userdirectory.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// ID, name, password, access list. The viewer may use drivers only, not this program; the
// booth's name has blanks around it.
const QString kUsers = u"1\tmanager\ts3cret\t-1,-1,-1,-1\n"
                       "2\tviewer\tlook\t-1,3,-1,2\n"
                       "3\t booth \treel\t-1,-1,-1,-1\n"_s;

// One answer to the log-on dialog: the values typed and Accept, or Cancel.
struct Attempt
{
    QString name;
    QString password;
    bool autoLogOn = false;
    bool cancel = false;
};

// Answers each log-on dialog that opens with the next attempt and records what it showed:
// "name|password|auto". Gives up after a while and rejects whatever is open, so a run that
// never ends fails instead of hanging.
class LogOnScript
{
public:
    // The deadline starts when the script is made, so the 20 seconds cover the whole
    // LogOnWithDialog call, not each dialog on its own.
    explicit LogOnScript(const QList<Attempt> &attempts)
        : m_attempts(attempts)
        , m_deadline(20000)
    {
        // The timer fires from whatever event loop runs while the dialog is open, which is how the
        // script can answer a dialog that blocks the test.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }

    // One entry per dialog answered, for example "manager||manual" for the stored name, an empty
    // password box and an unchecked AutoLogOn.
    QStringList shown;
    // Set when the script had to reject a dialog itself; every test checks that it is false.
    bool timedOut = false;

private:
    void poll()
    {
        // A dialog is answered only once it is the active modal widget, and each poll answers at
        // most one.
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<UserLogOn *>(modal);
        if (dialog && dialog->isVisible() && !m_attempts.isEmpty()) {
            const Attempt attempt = m_attempts.takeFirst();
            auto *name = dialog->findChild<QLineEdit *>(u"UserNameBox"_s);
            auto *password = dialog->findChild<QLineEdit *>(u"UserPasswordBox"_s);
            auto *autoLogOn = dialog->findChild<QCheckBox *>(u"AutoLogOn"_s);
            // The texts are read before anything is typed, so they show what the program filled
            // in.
            shown.append(name->text() + u'|' + password->text() + u'|'
                + (autoLogOn->isChecked() ? u"auto"_s : u"manual"_s));
            // A cancel rejects the dialog before anything is typed, so a cancelled attempt's name
            // and password are never used.
            if (attempt.cancel) {
                dialog->reject();
                return;
            }
            name->setText(attempt.name);
            password->setText(attempt.password);
            autoLogOn->setChecked(attempt.autoLogOn);
            // A real click on AcceptButton, so whatever the button does on a click runs as it
            // would for a user.
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"AcceptButton"_s), Qt::LeftButton);
        } else if (m_deadline.hasExpired() || (dialog && m_attempts.isEmpty())) {
            timedOut = true;
            if (auto *other = qobject_cast<QDialog *>(modal))
                other->reject();
        }
    }

    QList<Attempt> m_attempts;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};

// Becomes the current Progress for its lifetime and records each displayed or set message, plus
// "close", in call order. Progress values are dropped, and Cancelled is always false, so a
// verification is never cut short.
class RecordingProgress : public Progress
{
public:
    RecordingProgress() { Progress::setCurrent(this); }
    ~RecordingProgress() override { Progress::setCurrent(nullptr); }

    void Display(const QString &message, bool) override { calls.append(message); }
    void SetMessage(const QString &message, bool) override { calls.append(message); }
    void SetProgress(int) override { }
    bool Cancelled() const override { return false; }
    void Close() override { calls.append(u"close"_s); }

    QStringList calls;
};

// Keeps only the text of each message, in the order Messages::shown() returns them.
QStringList shownTexts()
{
    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts.append(box.text);
    return texts;
}

} // namespace

// Registers lists of Attempt so QTest can hold them in a data column.
Q_DECLARE_METATYPE(QList<Attempt>)

class TestLogOn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void testLogOnWithDialog_data();
    void testLogOnWithDialog();
    void testNotConnected();

private:
    bool startSite();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<ServerConnection> m_connection;
    QString m_error;
};

void TestLogOn::initTestCase()
{
    // Fixes the default locale so the run does not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestLogOn::init()
{
    // Scripted mode is on for every row and is undone by resetScript in cleanup.
    Messages::setScripted(true);
    // The settings instance is shared by all rows, so the name, the scrambled password and
    // AutoLogOn are set back each time. "old secret" is what the cancelled row expects to find
    // untouched.
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::UserName, u"manager"_s, true);
    settings.SetFileValue(SettingsKeys::UserPassword, u"old secret"_s, true);
    settings.SetFileValue(SettingsKeys::AutoLogOn, u"False"_s);
    // A fresh folder and connection for each row, so no row sees another row's log-on.
    m_dir = std::make_unique<QTemporaryDir>();
    m_connection = std::make_unique<ServerConnection>(m_dir->path());
    m_connection->SetType(2, u"Halden"_s);
    m_connection->AddObject(u"Log On Access"_s, 1);
}

void TestLogOn::cleanup()
{
    Messages::resetScript();
    // The client goes before the server it is connected to, and both go before the folder that
    // holds their files.
    m_connection.reset();
    m_site.reset();
    m_dir.reset();
}

// The router with its users on the first free port of the walk, and the program connected.
bool TestLogOn::startSite()
{
    // The users file is written into the row's own folder, so every row starts with the same three
    // users.
    const QString usersPath = m_dir->filePath(u"users.txt"_s);
    QFile users(usersPath);
    if (!users.open(QIODevice::WriteOnly) || users.write(kUsers.toUtf8()) < 0) {
        m_error = users.errorString();
        return false;
    }
    users.close();
    ServeOptions options;
    options.usersPath = usersPath;
    // A loopback address of its own: the router is the first the client finds.
    options.address = PickPrivateLoopback(&m_error);
    // A null address means none could be picked, and m_error then holds the reason.
    if (options.address.isNull())
        return false;
    m_site = std::make_unique<SiteServer>(options);
    if (!m_site->start(&m_error))
        return false;
    // Connect only starts the connection; qWaitFor keeps the event loop running for up to 10
    // seconds until the connection reports connected.
    return m_connection->Connect(options.address.toString(), u"Showpulse"_s)
        && QTest::qWaitFor([this] { return m_connection->Connected(); }, 10000);
}

void TestLogOn::testLogOnWithDialog_data()
{
    QTest::addColumn<QList<Attempt>>("attempts");
    QTest::addColumn<bool>("loggedOn");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("routerUser");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QString>("storedAuto");

    // The prefix of each message shown when the router turns a log-on down; the router's error
    // text follows it.
    const QString rejected = u"User Log on rejected. \r\n"_s;
    // autoLogOn true on the accepted attempt is stored as "True".
    QTest::newRow("accepted at once") << QList<Attempt> { { u"manager"_s, u"s3cret"_s, true } }
                                      << true << QStringList { u"manager||manual"_s }
                                      << QStringList() << u"manager"_s << u"s3cret"_s << u"True"_s;
    QTest::newRow("blanks around the name are sent")
        << QList<Attempt> { { u" booth "_s, u"reel"_s, false } } << true
        << QStringList { u"manager||manual"_s } << QStringList() << u" booth "_s << u"reel"_s
        << u"False"_s;
    // The second dialog shows the typed name with an empty password and the box still ticked. The
    // wrong password and "True" are stored even though the log-on failed, and the router keeps no
    // user.
    QTest::newRow("wrong password: asked again with the name and no password")
        << QList<Attempt> { { u"manager"_s, u"nope"_s, true }, { {}, {}, false, true } } << false
        << QStringList { u"manager||manual"_s, u"manager||auto"_s }
        << QStringList { rejected + GetRequestErrorText(UserDirectory::InvalidPassword) }
        << QString() << u"nope"_s << u"True"_s;
    // The second dialog shows the rejected name "nobody". The second attempt's default autoLogOn
    // of false is what ends up stored.
    QTest::newRow("unknown user, then the right one")
        << QList<Attempt> { { u"nobody"_s, u"x"_s, false }, { u"manager"_s, u"s3cret"_s } } << true
        << QStringList { u"manager||manual"_s, u"nobody||manual"_s }
        << QStringList { rejected + GetRequestErrorText(UserDirectory::InvalidUser) }
        << u"manager"_s << u"s3cret"_s << u"False"_s;
    // The router accepts viewer and keeps that user name, but the program then refuses it with its
    // own message instead of the rejection prefix.
    QTest::newRow("user without access to this program")
        << QList<Attempt> { { u"viewer"_s, u"look"_s, false }, { {}, {}, false, true } } << false
        << QStringList { u"manager||manual"_s, u"viewer||manual"_s }
        << QStringList { u"User name or password invalid"_s } << u"viewer"_s << u"look"_s
        << u"False"_s;
    // Nothing is typed, so the password set in init stays and the router has no user.
    QTest::newRow("cancelled: nothing stored")
        << QList<Attempt> { { {}, {}, false, true } } << false
        << QStringList { u"manager||manual"_s } << QStringList() << QString() << u"old secret"_s
        << u"False"_s;
}

void TestLogOn::testLogOnWithDialog()
{
    QFETCH(QList<Attempt>, attempts);
    QFETCH(bool, loggedOn);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, messages);
    QFETCH(QString, routerUser);
    QFETCH(QString, storedPassword);
    QFETCH(QString, storedAuto);

    // Started for each row, since init made a new, unconnected ServerConnection.
    QVERIFY2(startSite(), qPrintable(u"The simulated router cannot start: "_s + m_error));
    // Made after startSite, so only calls made during LogOnWithDialog are recorded.
    RecordingProgress progress;
    LogOnScript script(attempts);
    QWidget owner;
    // Blocks until the log-on ends, while the script's timer answers each dialog.
    QCOMPARE(LogOnWithDialog(&owner, *m_connection), loggedOn);
    QVERIFY(!script.timedOut);
    QCOMPARE(script.shown, shown);
    QCOMPARE(shownTexts(), messages);
    QCOMPARE(m_connection->GetUserName(), routerUser);

    SettingsFile &settings = SettingsFile::instance();
    QCOMPARE(settings.GetFileValue(SettingsKeys::UserPassword), storedPassword);
    QCOMPARE(settings.GetFileValue(SettingsKeys::AutoLogOn), storedAuto);
    // Credentials are never readable in the file.
    QVERIFY(settings.content().contains(u"*UserName*#"_s));
    QVERIFY(settings.content().contains(u"*UserPassword*#"_s));
    // For the cancelled row this checks "old secret", which init stored scrambled.
    QVERIFY(!settings.content().contains(storedPassword));

    // One verification per attempt made.
    const qsizetype tries = attempts.size() - (attempts.last().cancel ? 1 : 0);
    // For example, the wrong-password row has two attempts and the last is a cancel, so there is
    // one try and two entries: the verifying message and "close".
    QStringList expectedProgress;
    for (qsizetype i = 0; i < tries; ++i)
        expectedProgress << u"Verifying User Log On Name and Password"_s << u"close"_s;
    QCOMPARE(progress.calls, expectedProgress);
}

// From the menu while the router is away: the connection's own reason is shown.
void TestLogOn::testNotConnected()
{
    // startSite is not called here, so the connection from init never connected. The first attempt
    // is refused for that reason, and the second dialog is cancelled.
    LogOnScript script({ { u"manager"_s, u"s3cret"_s }, { {}, {}, false, true } });
    QVERIFY(!LogOnWithDialog(nullptr, *m_connection));
    QVERIFY(!script.timedOut);
    // Both dialogs opened: a refusal leads back to the dialog rather than ending the call.
    QCOMPARE(script.shown.size(), 2);
    QCOMPARE(shownTexts(),
        QStringList {
            u"User Log on rejected. \r\nCannot send request.  Not connected to Router!"_s });
}

QTEST_MAIN(TestLogOn)
#include "tst_logon.moc"
