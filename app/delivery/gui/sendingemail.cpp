/*
 * Gives a mail run a visible window. The constructor installs the dialog as its MailConnection's
 * Window, so the connection calls back here to show the window, report a bad server, dial up and
 * hang up, while the connection's Status and Progress signals feed the label and the bar. Dial-up
 * uses the hidden Phonlet control and the connection's own WaitTimer, so a Cancel that ends that
 * wait also ends a dial. Every close passes through done(), which keeps the window open while a
 * server connection or a line is up, disconnects and hangs up, and tries again on the timer.
 */
#include "delivery/gui/sendingemail.h"
#include "ui_sendingemail.h"

#include "controlfactory.h"
#include "core/settingsfile.h"
#include "delivery/gui/activitylog.h"
#include "phonlet.h"
#include "ui/messages.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Time between close attempts in done(); with 40 steps a close waits at most 40 × 250 ms = 10 s
// for the line and connection to come down.
constexpr int kCloseStepMs = 250;
// A line that will not come down in this many close steps no longer holds the window.
constexpr int kMostCloseSteps = 40;
// Dialling gives up when no dial event arrived for this long.
constexpr int kDialSeconds = 90;

const QString kCrLf = u"\r\n"_s;

} // namespace

Sendingemail::Sendingemail(QWidget *owner, SettingsFile &settings)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::Sendingemail>())
    , m_mail(settings)
{
    m_ui->setupUi(this);
    // From here on the connection's runs show, dial and hang up through this window.
    m_mail.setWindow(this);

    registerPhonlet();
    m_phonlet = qobject_cast<Phonlet *>(
        ControlFactory::create(u"Phonletctrl.Phonlet"_s, m_ui->dialUpHost));
    Q_ASSERT(m_phonlet);
    m_phonlet->setObjectName(u"Phonlet"_s);
    auto *hostLayout = new QHBoxLayout(m_ui->dialUpHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(m_phonlet);
    // The control shows itself only at design time.
    m_ui->dialUpHost->setFixedSize(m_phonlet->size());
    m_phonlet->hide();
    // Dial events arrive while DoDialUpConnection waits; Phonlet_AsyncDialEvent drops them at
    // other times.
    connect(m_phonlet, &Phonlet::AsyncDialEvent, this, &Sendingemail::Phonlet_AsyncDialEvent);

    m_timer.setObjectName(u"Timer"_s);
    m_timer.setParent(this);
    m_timer.setInterval(kCloseStepMs);
    // onTimer stops the timer each time, so each start gives a single close step.
    connect(&m_timer, &QTimer::timeout, this, &Sendingemail::onTimer);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &Sendingemail::onCancelButtonClicked);
    connect(&m_mail, &MailConnection::Status, this, &Sendingemail::setStatus);
    connect(&m_mail, &MailConnection::Progress, m_ui->Progress, &QProgressBar::setValue);
}

Sendingemail::Sendingemail(QWidget *owner)
    : Sendingemail(owner, SettingsFile::instance())
{
}

Sendingemail::~Sendingemail()
{
    m_timer.stop();
    // Clears the window from the connection, so the connection keeps no pointer to a dialog that
    // is being destroyed.
    m_mail.setWindow(nullptr);
}

QString Sendingemail::statusText() const
{
    return m_ui->Status->text();
}

void Sendingemail::setStatus(const QString &text)
{
    // Callers break lines with CR LF; the label breaks them at LF.
    m_ui->Status->setText(QString(text).replace(kCrLf, u"\n"_s));
}

void Sendingemail::showWindow()
{
    // A new run starts with no close in progress, so a pending step from an earlier close does not
    // reject the window just shown.
    m_closePending = false;
    m_closeRounds = 0;
    m_timer.stop();
    setStatus(MailTexts::Connecting);
    m_ui->Progress->setValue(0);
    show();
    raise();
}

void Sendingemail::invalidServer(const QString &text)
{
    Messages::warning(this, text);
}

bool Sendingemail::DoDialUpConnection(
    const QString &Entry, const QString &UserName, const QString &Password)
{
    setStatus(MailTexts::DialInitializing + kCrLf + Entry);
    // m_dialling lets dial events through only during this call; m_hangingUp is cleared so a later
    // close hangs up this line.
    m_hangingUp = false;
    m_dialling = true;
    m_phonlet->Connect(Entry, UserName, Password, false);
    // The wait uses the run's WaitTimer, which each dial event restarts, so the 90 s count only
    // time without events, and Cancel ends it at once.
    bool connected = m_phonlet->State() == EnumTypes::RAS_Connected;
    // A dial refused at once (no such entry, no dial-up service) reports no progress to wait for.
    if (!connected && m_phonlet->State() == EnumTypes::RAS_Connecting)
        connected = m_mail.waitTimer().Wait(kDialSeconds);
    m_dialling = false;
    // The control's own reason is added only when the user did not cancel and the control recorded
    // an error; after a cancel the caller reports Cancelled instead.
    if (!connected && !m_mail.Cancelled() && m_phonlet->LastErrorCode() != 0)
        m_mail.addError(m_phonlet->LastErrorText());
    return connected;
}

void Sendingemail::Phonlet_AsyncDialEvent(
    quint32 ConnectionState, const QString &Description, quint32 ErrorCode)
{
    // Events outside DoDialUpConnection, such as those of a hang-up, must not touch the wait or
    // the status.
    if (!m_dialling)
        return;
    WaitTimer &wait = m_mail.waitTimer();
    wait.RestartTimer();
    setStatus(MailTexts::DialEstablishing + kCrLf + Description);
    // A connected state ends the wait so Wait returns true; any other state with an error code
    // ends it as failed; states without an error only restart the wait.
    if (ConnectionState == EnumTypes::RASCS_Connected)
        wait.EndSuccess(0);
    else if (ErrorCode != 0)
        wait.EndFailed(int(ErrorCode)); // the dial has ended; nothing more will come
}

bool Sendingemail::lineUp() const
{
    // A line still connecting counts as up, so closing during a dial hangs that dial up too.
    const qint32 state = m_phonlet->State();
    return state == EnumTypes::RAS_Connected || state == EnumTypes::RAS_Connecting;
}

void Sendingemail::hangUp()
{
    // m_hangingUp keeps later close rounds from calling Disconnect again while the line goes down;
    // done() clears it once the window closes.
    if (lineUp() && !m_hangingUp) {
        m_phonlet->Disconnect();
        m_hangingUp = true;
    }
}

void Sendingemail::Close()
{
    // reject() goes through done(), so the close sequence applies.
    reject();
}

void Sendingemail::onCancelButtonClicked()
{
    // Cancel ends any running wait first, so a call blocked in a dial or a server request returns;
    // reject then starts the close sequence.
    m_mail.Cancel();
    setStatus(MailTexts::Cancelling);
    reject();
}

void Sendingemail::done(int result)
{
    // The connection and a line that is up, or still being dialled, are closed first; the timer
    // tries again until both are down.
    if ((m_mail.mailServerConnected() || lineUp()) && m_closeRounds < kMostCloseSteps) {
        m_mail.Disconnect();
        hangUp();
        m_closePending = true;
        // Example: a line that stays up is retried every 250 ms; after the 40th round the window
        // closes even though the line still reports up.
        ++m_closeRounds;
        m_timer.start();
        return;
    }
    // Reached when everything is down or the rounds have run out; the count and flags are reset
    // for the next run.
    m_timer.stop();
    m_closePending = false;
    m_closeRounds = 0;
    m_hangingUp = false;
    QDialog::done(result);
}

void Sendingemail::onTimer()
{
    m_timer.stop();
    // Only a close that is still pending is retried; reject() leads back into done().
    if (m_closePending)
        reject();
}

bool Sendingemail::SendReport(QWidget *dialog, const QString &Subject, const QString &Body,
    const QList<MailRecipient> &To, const QList<MailRecipient> &Copies)
{
    const bool sent = m_mail.SendToRecipients(Subject, Body, To, Copies);
    // The error text is read before the window closes.
    const QString error = ErrorText();
    Close();
    if (sent) {
        Messages::information(dialog, MailTexts::Sent);
        return true;
    }
    // Only Yes opens the log, which shows the transaction, a line of 30 asterisks and the error
    // text; No is the default, and Cancel acts like No.
    const QMessageBox::StandardButton answer = Messages::question(dialog,
        MailTexts::SendError + kCrLf + error + kCrLf + MailTexts::ViewDetails,
        Messages::YesNoCancel, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        ActivityLog::ShowLog(dialog, GetActivityLog() + kCrLf + QString(30, u'*') + kCrLf + error);
    return false;
}
