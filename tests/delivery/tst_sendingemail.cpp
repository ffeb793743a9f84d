/*
 * Drives the e-mail sending window against a real local SMTP server process and the dial-up
 * control's scripted backend, and checks what the window shows, returns and records. The script
 * file is written once in initTestCase and selected through an environment variable, so it must
 * exist before any window creates the control. Each test gets fresh settings, a fresh mail folder
 * and a shown owner window, and message boxes are scripted so their text and buttons are recorded
 * instead of shown. configure() writes the server, sender and optional dial-up entry into the
 * settings that each Sendingemail then reads.
 */
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"
#include "delivery/gui/activitylog.h"
#include "delivery/gui/sendingemail.h"
#include "phonlet.h"
#include "screenshots.h"
#include "smtpserverprocess.h"
#include "ui/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Dial-up entries of the scripted backend: one that connects, one whose line is engaged, and
// one that reports a little progress and then nothing more.
const char kPhoneBook[] = R"(
[Office ISP]
states = 0 1 2 3 5 14 18 8192
delay = 50
hangup = 200

[Engaged Line]
error = 676

[Slow Line]
states = 0 1 2
delay = 50
hangup = 200
)";

// Returns a loopback port with no listener, used where a connection must be refused.
quint16 closedPort()
{
    // The probe is destroyed on return, so the port it was given stops listening before the caller
    // uses the number.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

/// The sending window with a real SMTP server and the dial-up control's scripted backend.
class TestSendingemail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithSpecifiedDefaults();
    void reachableServerNeverDials();
    void unreachableServerWithoutDialUp();
    void refusingServerDialsAndConnectsAgain();
    void failedDialEndsAtOnce_data();
    void failedDialEndsAtOnce();
    void cancelDuringDialUpWait();
    void closeWaitsForDisconnect();
    void sendReportSucceeds();
    void sendReportFailureOffersLog();

private:
    // Settings for a server on \a port; with \a isp the run dials that entry when needed.
    void configure(quint16 port, const QString &isp = QString());
    template <typename T> static T *child(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Holds the phone book for the whole run, because the backend is chosen from it only once per
    // process.
    QTemporaryDir m_phoneBookDir;
    // Recreated for every test, so each SMTP server writes into an empty mail folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    SettingsFile m_settings;
    // Parent of every window under test. Each Sendingemail is a local in its test, so it is
    // destroyed and leaves this parent before cleanup() deletes the owner.
    std::unique_ptr<QMainWindow> m_owner;
};

void TestSendingemail::initTestCase()
{
    // The environment variable below names this file, so it must be written before any window
    // creates the dial-up control.
    QVERIFY(m_phoneBookDir.isValid());
    QFile book(m_phoneBookDir.filePath(u"phonebook.txt"_s));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.write(kPhoneBook);
    book.close();
    // Chosen once, at the control's first use in the process.
    qputenv("PHONLET_BACKEND", "script:" + book.fileName().toLocal8Bit());
}

// Runs before every test: new mail folder, empty settings, a visible owner, and recorded rather
// than shown message boxes.
void TestSendingemail::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(u"mail"_s));
    m_settings = SettingsFile();
    m_owner = std::make_unique<QMainWindow>();
    m_owner->show();
    Messages::setScripted(true);
}

void TestSendingemail::cleanup()
{
    // Deleting the owner also removes anything still parented to it, such as log windows.
    m_owner.reset();
    Messages::resetScript();
}

// Stores the settings in m_settings, where the next Sendingemail reads them. Dial-up is switched
// on only when an entry name is given, so configure(port) alone means a direct connection.
void TestSendingemail::configure(quint16 port, const QString &isp)
{
    EmailSettings settings;
    settings.server = u"127.0.0.1:"_s + QString::number(port);
    settings.fromName = u"Site Reports"_s;
    settings.fromAddress = u"reports@site.example"_s;
    settings.authType = EmailSettings::AuthType::None;
    settings.useIsp = !isp.isEmpty();
    settings.isp = isp;
    settings.ispLogOnName = u"dialer"_s;
    settings.ispPassword = u"line-pass"_s;
    QVERIFY(settings.Write(m_settings));
}

// Checks the window's state right after construction, before any connection is attempted.
void TestSendingemail::opensWithSpecifiedDefaults()
{
    Sendingemail window(m_owner.get(), m_settings);
    QCOMPARE(window.windowTitle(), u"e-mail"_s);
    QCOMPARE(window.parentWidget(), m_owner.get());
    QCOMPARE(child<QLabel>(&window, "Label1")->text(), u"Sending e-mail"_s);
    QCOMPARE(child<QLabel>(&window, "Status")->text(), MailTexts::Connecting);
    QCOMPARE(child<QProgressBar>(&window, "Progress")->value(), 0);
    QCOMPARE(child<QPushButton>(&window, "CancelButton")->text(), u"Cancel"_s);
    auto *timer = window.findChild<QTimer *>(u"Timer"_s);
    QVERIFY(timer);
    // 250 ms, and idle until a close has to wait for a disconnect.
    QCOMPARE(timer->interval(), 250);
    QVERIFY(!timer->isActive());
    // The dial-up control, created by its identifier, belongs to the window.
    QVERIFY(window.dialUp());
    QCOMPARE(window.dialUp()->parentWidget()->window(), &window);
    QCOMPARE(window.dialUp()->State(), 0);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.ErrorText(), QString());
    QVERIFY(!window.Cancelled());
}

// The server answers at once, so the dial-up control must stay untouched even though an ISP entry
// is configured.
void TestSendingemail::reachableServerNeverDials()
{
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port(), u"Office ISP"_s);
    Sendingemail window(m_owner.get(), m_settings);
    QSignalSpy dialEvents(window.dialUp(), &Phonlet::AsyncDialEvent);
    QVERIFY2(window.ConnectToInternet(), qPrintable(window.ErrorText()));
    QVERIFY(window.isVisible());
    QCOMPARE(window.parentWidget(), m_owner.get());
    QCOMPARE(dialEvents.size(), 0);
    QCOMPARE(window.dialUp()->State(), 0);
    // The connection is left open after ConnectToInternet() returns true.
    QVERIFY(window.connection().mailServerConnected());
}

// Nothing listens on the port and no ISP is set, so the attempt fails without dialling.
void TestSendingemail::unreachableServerWithoutDialUp()
{
    configure(closedPort());
    Sendingemail window(m_owner.get(), m_settings);
    QSignalSpy dialEvents(window.dialUp(), &Phonlet::AsyncDialEvent);
    QVERIFY(!window.ConnectToInternet());
    QCOMPARE(window.ErrorText(), MailTexts::Unreachable);
    QCOMPARE(dialEvents.size(), 0);
    QCOMPARE(window.dialUp()->State(), 0);
    // No message box: the text is for the caller to show.
    QCOMPARE(Messages::shown().size(), 0);
}

// The server refuses while the flag file exists, forcing a dial. Removing the file at the script's
// last state lets the reconnect after the dial succeed.
void TestSendingemail::refusingServerDialsAndConnectsAgain()
{
    // The server greets with 554 until the line is up.
    const QString refuse = m_dir->filePath(u"refuse"_s);
    QFile flag(refuse);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s), { u"--refuse-while"_s, refuse }),
        qPrintable(smtp.error()));
    configure(smtp.port(), u"Office ISP"_s);
    Sendingemail window(m_owner.get(), m_settings);
    QStringList statuses;
    // Records the status line at each dial event. The Office ISP entry lists eight states, which
    // is why at least eight texts are expected.
    connect(window.dialUp(), &Phonlet::AsyncDialEvent, this,
        [&](quint32 state, const QString &, quint32) {
            statuses << window.statusText();
            if (state == 14)
                Screenshots::save(&window, u"sending-email"_s);
            if (state == 8192)
                QFile::remove(refuse);
        });
    QVERIFY2(window.ConnectToInternet(), qPrintable(window.ErrorText()));
    QCOMPARE(window.dialUp()->State(), 3);
    QCOMPARE(window.dialUp()->CurrentISP(), u"Office ISP"_s);
    QCOMPARE(window.dialUp()->CurrentUserName(), u"dialer"_s);
    QVERIFY(window.connection().mailServerConnected());
    // The first text is taken at the first dial event and must already start with the dial-up
    // line, followed by a newline.
    QVERIFY(statuses.size() >= 8);
    QVERIFY2(statuses.first().startsWith(MailTexts::DialEstablishing + u'\n'),
        qPrintable(statuses.first()));
    // Both the refusal before dialling and the later 250 reply are kept in one activity log.
    QVERIFY(window.GetActivityLog().contains(u"554 5.3.2 No SMTP service here"_s));
    QVERIFY(window.GetActivityLog().contains(u"S: 250"_s));

    // Closing hangs up first.
    window.Close();
    // Still visible right after Close(), because the hang-up takes time in the script.
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QCOMPARE(window.dialUp()->State(), 1);
}

// One entry fails with a scripted error number; the other is absent from the phone book, so the
// control has no error text to pass on.
void TestSendingemail::failedDialEndsAtOnce_data()
{
    QTest::addColumn<QString>("isp");
    QTest::addColumn<QString>("reason");
    QTest::newRow("line engaged") << u"Engaged Line"_s << u"676"_s;
    QTest::newRow("no such entry") << u"Gone ISP"_s << QString();
}

void TestSendingemail::failedDialEndsAtOnce()
{
    QFETCH(QString, isp);
    QFETCH(QString, reason);
    configure(closedPort(), isp);
    Sendingemail window(m_owner.get(), m_settings);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!window.ConnectToInternet());
    // Ten seconds is far beyond the script's delays, so this only catches a call that waits
    // instead of failing.
    QVERIFY(clock.elapsed() < 10000);
    // The dial-up failure text is either the whole error or comes after the control's own text and
    // a CRLF.
    QVERIFY2(window.ErrorText().endsWith(u"\r\n"_s + MailTexts::DialUpFailed)
            || window.ErrorText() == MailTexts::DialUpFailed,
        qPrintable(window.ErrorText()));
    if (!reason.isEmpty())
        QVERIFY2(window.ErrorText().contains(window.dialUp()->LastErrorText()),
            qPrintable(window.ErrorText()));
    QVERIFY(!window.Cancelled());
}

// Slow Line reports three states and then nothing, so only Cancel can end the wait.
void TestSendingemail::cancelDuringDialUpWait()
{
    configure(closedPort(), u"Slow Line"_s);
    Sendingemail window(m_owner.get(), m_settings);
    // Cancel as soon as the dial has reported its first progress.
    bool pressed = false;
    // Only the first event schedules a click. The click lands 100 ms later, while
    // ConnectToInternet() is still running, so that call has to keep processing events while it
    // waits. With the window as context, the timer is dropped if the window is already gone.
    connect(window.dialUp(), &Phonlet::AsyncDialEvent, this, [&] {
        if (!pressed) {
            pressed = true;
            QTimer::singleShot(100, &window, [&window] {
                QTest::mouseClick(child<QPushButton>(&window, "CancelButton"), Qt::LeftButton);
            });
        }
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!window.ConnectToInternet());
    QVERIFY(pressed);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(window.Cancelled());
    QVERIFY2(window.ErrorText().endsWith(MailTexts::Cancelled), qPrintable(window.ErrorText()));
    // The status stays on the cancelling text, because the window still waits for the line to go
    // down.
    QCOMPARE(window.statusText(), MailTexts::Cancelling);
    // The window goes once the half-dialled line is down.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QVERIFY(window.dialUp()->State() != 2 && window.dialUp()->State() != 3);
}

// A close request while connected must disconnect first: the window stays visible with the timer
// running until the disconnect is done.
void TestSendingemail::closeWaitsForDisconnect()
{
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port());
    Sendingemail window(m_owner.get(), m_settings);
    QVERIFY(window.ConnectToInternet());
    auto *timer = window.findChild<QTimer *>(u"Timer"_s);
    // Also the user's close box asks first.
    window.close();
    QVERIFY(window.isVisible());
    QVERIFY(timer->isActive());
    QVERIFY(!window.connection().mailServerConnected());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 2000);
    QVERIFY(!timer->isActive());
    // What the run left stays readable after the window closed.
    QVERIFY(window.GetActivityLog().contains(u"220 "_s));
}

// A successful report sends one message carrying both copy addresses, then shows a single OK box
// and closes the window.
void TestSendingemail::sendReportSucceeds()
{
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port());
    Sendingemail window(m_owner.get(), m_settings);
    QWidget dialog;
    QVERIFY(window.SendReport(&dialog, u"Nord - Daily Summary Report"_s, u"<p>R</p>"_s,
        { { u"Manager"_s, u"manager@site.example"_s } },
        { { u"A"_s, u"a@site.example"_s }, { u"B"_s, u"b@site.example"_s } }));
    QCOMPARE(smtp.messageCount(), 1);
    QCOMPARE(smtp.message(1)[u"cc"_s].toArray().size(), 2);
    QCOMPARE(Messages::shown().size(), 1);
    QCOMPARE(Messages::shown().first().text, MailTexts::Sent);
    QCOMPARE(Messages::shown().first().buttons, Messages::OkOnly);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 2000);
}

// The server refuses the second of three recipients. It still stores one message, but SendReport()
// reports a failure and offers the transaction log.
void TestSendingemail::sendReportFailureOffersLog()
{
    SmtpServerProcess smtp;
    QVERIFY2(
        smtp.start(m_dir->filePath(u"mail"_s), { u"--refuse-rcpt"_s, u"second@site.example"_s }),
        qPrintable(smtp.error()));
    configure(smtp.port());
    Sendingemail window(m_owner.get(), m_settings);
    QWidget dialog;
    // The scripted answer Yes makes the window open the log, parented to the dialog.
    Messages::setNextAnswer(QMessageBox::Yes);
    QVERIFY(!window.SendReport(&dialog, u"S"_s, u"<p>R</p>"_s,
        { { u"First"_s, u"first@site.example"_s }, { u"Second"_s, u"second@site.example"_s },
            { u"Third"_s, u"third@site.example"_s } },
        {}));
    QCOMPARE(smtp.messageCount(), 1);
    const QString error = window.ErrorText();
    QVERIFY2(error.contains(u"550 5.1.1 <second@site.example>"_s), qPrintable(error));

    QCOMPARE(Messages::shown().size(), 1);
    const Messages::Shown box = Messages::shown().first();
    QCOMPARE(box.text,
        u"Error sending e-mail.\r\n"_s + error
            + u"\r\nDo you want to view the SMTP transaction details?"_s);
    QCOMPARE(box.buttons, Messages::YesNoCancel);
    QCOMPARE(box.defaultButton, QMessageBox::No);

    // Yes shows the log beside the dialog, the error text under a row of asterisks.
    auto *log = dialog.findChild<ActivityLog *>();
    QVERIFY(log);
    QVERIFY(log->isVisible());
    QCOMPARE(log->windowTitle(), u"Send e-mail error log"_s);
    // Builds the expected log: the activity log, a CRLF, 30 asterisks, a CRLF, then the error. The
    // widget holds LF line ends, so the comparison converts CRLF first.
    const QString expected
        = window.GetActivityLog() + u"\r\n"_s + QString(30, u'*') + u"\r\n"_s + error;
    QCOMPARE(log->log(), QString(expected).replace(u"\r\n"_s, u"\n"_s));
    log->resize(700, 420);
    Screenshots::save(log, u"email-error-log"_s);
    log->close();
}

QTEST_MAIN(TestSendingemail)
#include "tst_sendingemail.moc"
