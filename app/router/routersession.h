#pragma once

#include "router/serverconnection.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

/// \brief The program's stay at the router: who it is there, connecting with the stored settings,
/// logging the stored user on, reconnecting at most once a minute while the router is away, and
/// the main timer whose ticks drive the periodic work.
///
/// The program and showpulse-cli both work through it. Windows it needs (the connection settings,
/// the connecting window, the log-on box, the driver selection) are asked for through installed
/// Dialogs; without them the session works headless and refuses what would need a window.
class RouterSession : public QObject
{
    Q_OBJECT

public:
    /// The windows of the program that a session may need.
    class Dialogs
    {
    public:
        virtual ~Dialogs();
        /// The stored connection settings were refused at once: tells the user and lets them be
        /// changed. True when the user stored new ones.
        virtual bool fixConnectionSettings() = 0;
        /// Stands while the attempt runs and returns when a connection event ended it or the user
        /// gave up.
        virtual void waitForConnection() = 0;
        /// Asks for a name and password until a user is logged on (true) or the user gives up.
        virtual bool logOnWithDialog() = 0;
        /// Offers the driver selection after an interactive log-on that found none chosen.
        virtual void selectDriver() = 0;
        /// True while a modal window is open: the main timer then leaves its work for later.
        virtual bool modalWindowOpen() const = 0;
    };

    /// Why a headless connect and log-on failed.
    enum class Failure { None, InvalidSettings, Unreachable, TimedOut, Refused };

    /// The main timer's period.
    static constexpr std::chrono::milliseconds MainTimerInterval { 10000 };
    /// While disconnected, the main timer tries again at most this often.
    static constexpr int ReconnectSeconds = 60;

    /// \a title names the client ID file in \a programFolder and follows the client name at the
    /// router ("Showpulse" for the program).
    RouterSession(const QString &programFolder, const QString &title, QObject *parent = nullptr);
    ~RouterSession() override;

    ServerConnection &Router() { return m_router; }
    QString title() const { return m_title; }

    /// Whether the user logged on at \a router may use this program: the user's own access list
    /// grants the "Log On Access" object.
    static bool GrantsLogOnAccess(const ServerConnection &router);

    /// The user logged on at the router whose access list grants this program; empty when
    /// there is none.
    QString LoggedOnUser() const;

    /// Installs the program's windows (not owned); nullptr works headless.
    void setDialogs(Dialogs *dialogs) { m_dialogs = dialogs; }

    /// Connects with the stored settings and logs a user on: through the log-on box when
    /// \a showLogOn and automatic log-on is off, else silently. True when an attempt was started
    /// with settings the user did not cancel.
    bool ConnectToRouter(bool showLogOn);

    /// Logs the stored user on. True when the router accepted the user and the user's access
    /// list grants this program; else \a refusal (when given) says why.
    bool LogOnSilently(QString *refusal = nullptr);

    /// Headless: connects with the stored settings, waiting up to \a timeout, and logs the stored
    /// user on. False with \a error and \a failure set when either fails.
    bool open(std::chrono::milliseconds timeout, QString *error, Failure *failure = nullptr);

    /// Starts the main timer; stop() ends it and closes the connection for good.
    void startMainTimer();
    void stop();
    QTimer &MainTimer() { return m_mainTimer; }
    QDateTime NextReconnectTime() const { return m_nextReconnectTime; }

Q_SIGNALS:
    /// A main-timer tick while the router is connected and no modal window is open: the periodic
    /// work (schedules, report spooler, daily compaction) hangs on this.
    void connectedTick();
    /// A log-on at the router ended: \a userName logged on, or refused with \a refusal.
    void logOnFinished(bool loggedOn, const QString &userName, const QString &refusal);

private:
    void MainTimerTick();
    void Router_ConnectionEvent(int code, const QString &text);
    // Waits, without windows, until the attempt under way has an outcome or \a timeout passed.
    void waitHeadless(std::chrono::milliseconds timeout);

    QString m_title;
    ServerConnection m_router;
    Dialogs *m_dialogs = nullptr;
    QTimer m_mainTimer;
    QDateTime m_nextReconnectTime;
    // Set while ConnectToRouter waits for its attempt, which then logs on itself.
    bool m_connecting = false;
    bool m_stopped = false;
    QString m_lastRefusal;
};
