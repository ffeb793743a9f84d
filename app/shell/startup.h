#pragma once

#include "core/programfolder.h"
#include "router/routersession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class MainForm;
class ProgressDialog;
class RouterConnecting;
class ServerWaitDialog;

/// \brief The program's windows around its spine: start-up in its fixed order, the windows the
/// router session asks for (connection settings, connecting window, log-on box, driver
/// selection), the main window's connection state, and shutdown.
///
/// Owns the main window and the program's progress and router waiting windows. Connecting,
/// logging on, reconnecting and the main timer are the main window's RouterSession's.
class Startup : public QObject, private RouterSession::Dialogs
{
    Q_OBJECT

public:
    /// \a programFolder holds the settings, the database and the program's other files.
    explicit Startup(const QString &programFolder, QObject *parent = nullptr);
    ~Startup() override;

    /// Runs the start-up sequence: settings and window geometry (or the first run with its
    /// defaults and dialogs), the database, its layout, the connection and log-on, the timer.
    /// False when the user ended the program during start-up or it could not start
    /// (StartFailed()).
    bool Main();
    /// Whether Main() ended on a failure the program cannot work with (no database), which the
    /// process reports by its exit status.
    bool StartFailed() const { return m_startFailed; }

    /// Loads the settings file and, when it was read, puts the main window where it was.
    bool LoadSettings();
    /// Records the main window's normal-state geometry and state, then writes the settings file.
    bool SaveSettings();

    /// The daily database maintenance, on the main timer's connected ticks: when it is due,
    /// trims and compacts the database and says so when the database could not be reopened.
    void CheckPackTime();
    /// The database settings dialog; true when the user accepted.
    bool showDatabaseSettings();
    /// The e-mail settings dialog; true when the user accepted.
    bool showEmailSetup();

    MainForm *mainForm() const { return m_mainForm.get(); }
    RouterSession &session();

private:
    bool fixConnectionSettings() override;
    void waitForConnection() override;
    bool logOnWithDialog() override;
    void selectDriver() override;
    bool modalWindowOpen() const override;

    void Router_ConnectionEvent(int code, const QString &text);
    void Session_logOnFinished(bool loggedOn, const QString &userName, const QString &refusal);
    // The main window's panel of who is logged on, after every log-on and connection event.
    void showLoggedOnUser();
    // Shows the connection settings dialog; true when the user stored new ones.
    bool editConnectionSettings();
    void shutdown();
    void placeFirstRunWindow();
    bool openOrCreateDatabase(bool *created);
    void setReconnectVisible(bool visible);
    void onRouterConnectionSetup();
    // "Location Info": writes the settings file when the user saved.
    void onEditLocationInfo();
    void onSelectDriver();

    ProgramFolder m_folder;
    std::unique_ptr<MainForm> m_mainForm;
    std::unique_ptr<ProgressDialog> m_progress;
    std::unique_ptr<ServerWaitDialog> m_serverWait;
    QPointer<RouterConnecting> m_connecting;
    bool m_shutDown = false;
    bool m_startFailed = false;
};
