/*
 * Keeps the program connected and logged on at the router through one ServerConnection. Nothing
 * starts until ConnectToRouter, open or startMainTimer is called. ConnectToRouter starts an
 * attempt, lets installed Dialogs repair refused settings, waits for an outcome, then logs on
 * silently or through the log-on box. open wraps it for headless callers and sorts failures into
 * Failure values. The m_connecting flag is shared with Router_ConnectionEvent so that only one of
 * them logs on after a connect.
 */
#include "router/routersession.h"

#include "core/clock.h"
#include "core/datetext.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QEventLoop>
#include <QPointer>

namespace {

// The access list "SELF CHECK" stands for the logged-on user's own; bit 1 is "Log On Access".
const QString kSelfCheck = QStringLiteral("SELF CHECK");
// Used both as the object's value registered in ConnectToRouter and as the bit GrantsLogOnAccess
// checks, so the two stay the same number.
constexpr qint32 kLogOnAccess = 1;

const QString kInvalidSettings = QStringLiteral("Invalid router connection settings.");

QString setting(const QString &key)
{
    return SettingsFile::instance().GetFileValue(key);
}

// Codes that end a connection attempt, one way or the other.
bool endsAttempt(int code)
{
    switch (static_cast<ConnectionEvent>(code)) {
    case ConnectionEvent::ConnectionLost:
    case ConnectionEvent::Connected:
    case ConnectionEvent::RouterNotFound:
    case ConnectionEvent::HostNotFound:
    case ConnectionEvent::ConnectFailed:
        return true;
    default:
        return false;
    }
}

} // namespace

RouterSession::Dialogs::~Dialogs() = default;

RouterSession::RouterSession(const QString &programFolder, const QString &title, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_router(programFolder)
    , m_nextReconnectTime(DateText::zeroDate())
{
    m_router.setTitle(title);
    m_mainTimer.setInterval(MainTimerInterval);
    connect(&m_mainTimer, &QTimer::timeout, this, &RouterSession::MainTimerTick);
    connect(&m_router, &ServerConnection::ConnectionEvent, this,
        &RouterSession::Router_ConnectionEvent);
}

RouterSession::~RouterSession() = default;

bool RouterSession::GrantsLogOnAccess(const ServerConnection &router)
{
    return router.CheckUserAccess(kSelfCheck, kLogOnAccess);
}

QString RouterSession::LoggedOnUser() const
{
    return GrantsLogOnAccess(m_router) ? m_router.GetUserName() : QString();
}

bool RouterSession::ConnectToRouter(bool showLogOn)
{
    m_router.SetType(2, QStringLiteral("Halden"));
    m_router.ClearObjects();
    m_router.AddObject(QStringLiteral("Log On Access"), kLogOnAccess);

    // Dialogs and waits spin the event loop, during which the session may be deleted; after each
    // such call the code checks self and returns without touching members.
    QPointer<RouterSession> self(this);
    bool retry = true;
    for (;;) {
        const bool started = m_router.Connect(
            setting(SettingsKeys::RouterIP), setting(SettingsKeys::ClientName) + u' ' + m_title);
        // Connect returns false when the settings are refused at once. Only then does the loop ask
        // for new ones, and it ends when the user gives up or nobody can be asked.
        if (started || !retry)
            break;
        // Headless there is nobody to ask: the stored settings stay refused.
        retry = m_dialogs && m_dialogs->fixConnectionSettings();
        if (!self)
            return false;
    }
    if (!retry)
        return false;

    // While set, a Connected event leaves the log-on to this method rather than scheduling its
    // own.
    m_connecting = true;
    if (m_router.GetState() == ServerConnection::Connecting) {
        if (m_dialogs)
            m_dialogs->waitForConnection();
        else
            waitHeadless(m_router.connectionTimeout());
    }
    if (!self)
        return true;
    m_connecting = false;
    // An attempt that timed out, failed or was given up on still counts as started; the main
    // timer, when running, tries again later.
    if (!m_router.Connected())
        return true;

    // Silent log-on when headless, when no box was asked for, or when AutoLogOn is exactly "True";
    // any other value lets the box show.
    if (!m_dialogs || !showLogOn || setting(SettingsKeys::AutoLogOn) == QStringLiteral("True")) {
        LogOnSilently();
    } else if (m_dialogs->logOnWithDialog()) {
        if (!self)
            return true;
        Q_EMIT logOnFinished(true, m_router.GetUserName(), QString());
        if (setting(SettingsKeys::TarvikDriverID).isEmpty())
            m_dialogs->selectDriver();
    }
    return true;
}

bool RouterSession::LogOnSilently(QString *refusal)
{
    QPointer<RouterSession> self(this);
    const ResponseData answer = m_router.RegisterUser(
        setting(SettingsKeys::UserName), setting(SettingsKeys::UserPassword));
    if (!self)
        return false;
    QString reason;
    // The router's refusal comes first: code 305 with no text gives "User Log on rejected. Invalid
    // Password". An accepted user whose access list lacks the log-on bit is refused too.
    if (answer.ErrorCode() != 0)
        reason = QStringLiteral("User Log on rejected. ") + answer.ErrorText();
    else if (!GrantsLogOnAccess(m_router))
        reason = QStringLiteral("User name or password invalid");
    m_lastRefusal = reason;
    if (refusal)
        *refusal = reason;
    Q_EMIT logOnFinished(reason.isEmpty(), m_router.GetUserName(), reason);
    return reason.isEmpty();
}

bool RouterSession::open(std::chrono::milliseconds timeout, QString *error, Failure *failure)
{
    const auto fail = [&](Failure why, const QString &text) {
        if (failure)
            *failure = why;
        *error = text;
        return false;
    };
    m_router.setConnectionTimeout(timeout);
    QString lastText;
    // Records the text of the last event that ended an attempt. It is disconnected right after,
    // before lastText goes out of scope.
    const QMetaObject::Connection listener = connect(&m_router, &ServerConnection::ConnectionEvent,
        this, [&lastText](int code, const QString &text) {
            if (endsAttempt(code))
                lastText = text;
        });
    const bool started = ConnectToRouter(false);
    disconnect(listener);
    if (!started)
        return fail(Failure::InvalidSettings, kInvalidSettings);
    if (!m_router.Connected()) {
        if (!lastText.isEmpty())
            return fail(Failure::Unreachable, lastText);
        // The attempt outlived its time: end it rather than leave it to finish unattended.
        m_router.CloseConnection();
        return fail(Failure::TimedOut,
            QStringLiteral("No connection to the router on %1 within %2 seconds.")
                .arg(setting(SettingsKeys::RouterIP))
                .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    // ConnectToRouter(false) always logs on silently, so m_lastRefusal holds this attempt's
    // reason.
    if (m_router.GetUserName().isEmpty() || !GrantsLogOnAccess(m_router))
        return fail(Failure::Refused, m_lastRefusal);
    if (failure)
        *failure = Failure::None;
    return true;
}

void RouterSession::waitHeadless(std::chrono::milliseconds timeout)
{
    Progress &progress = Progress::current();
    progress.Display(
        QStringLiteral("Connecting to the router on %1").arg(setting(SettingsKeys::RouterIP)),
        true);
    QEventLoop loop;
    connect(&m_router, &ServerConnection::ConnectionEvent, &loop,
        [&loop, &progress](int code, const QString &text) {
            if (code == int(ConnectionEvent::TryingNextPort))
                progress.SetMessage(text);
            else if (endsAttempt(code))
                loop.quit();
        });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    progress.Close();
}

void RouterSession::startMainTimer()
{
    m_stopped = false;
    m_mainTimer.start();
}

void RouterSession::stop()
{
    // The flag stops a tick under way from restarting the timer, such as one whose connectedTick
    // handler calls stop.
    m_stopped = true;
    m_mainTimer.stop();
    m_router.CloseConnection();
}

void RouterSession::MainTimerTick()
{
    // A long tick is never entered twice, and nothing periodic runs under a modal window.
    m_mainTimer.stop();
    QPointer<RouterSession> self(this);
    if (!m_dialogs || !m_dialogs->modalWindowOpen()) {
        if (m_router.Connected()) {
            Q_EMIT connectedTick();
        } else if (Clock::currentDateTime() > m_nextReconnectTime) {
            ConnectToRouter(false);
            if (self)
                m_nextReconnectTime = Clock::currentDateTime().addSecs(ReconnectSeconds);
        }
    }
    if (self && !m_stopped)
        m_mainTimer.start();
}

void RouterSession::Router_ConnectionEvent(int code, const QString &text)
{
    Q_UNUSED(text);
    // An attempt that connects after its connecting window gave up still gets its user. Not
    // from inside the socket's signal: the answer must be able to arrive meanwhile.
    if (code == int(ConnectionEvent::Connected) && !m_connecting) {
        // The zero-delay timer runs after the signal returns and is dropped if the session is
        // deleted first. It checks again when it runs, skipping the log-on when a user is already
        // on or ConnectToRouter is waiting.
        QTimer::singleShot(0, this, [this] {
            if (m_router.Connected() && !m_connecting && m_router.GetUserName().isEmpty())
                LogOnSilently();
        });
    }
}
