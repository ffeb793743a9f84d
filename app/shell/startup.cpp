/*
 * Startup builds the main window only after the settings are loaded, then wires the window's menu
 * actions, the router's connection events and the session's log-on results to its own handlers. It
 * also serves the RouterSession as its Dialogs, answering the session's requests for settings, a
 * connecting window, log-on and driver selection. Main() runs in a fixed order: settings and
 * geometry (or first-run placement and defaults), showing the window, the database, then on a
 * first run the connection, location and e-mail dialogs, and finally the connection and main
 * timer. ProgramFolder's before-save hook records the window geometry, so every SaveSettings()
 * stores it. m_shutDown makes shutdown() save at most once.
 */
#include "shell/startup.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/databasemaintenance.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/gui/databasesettings.h"
#include "core/gui/locationinfo.h"
#include "core/gui/logon.h"
#include "shell/mainform.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/statusline.h"
#include "delivery/gui/emailsetupform.h"
#include "router/connectionsettings.h"
#include "router/gui/configuresettings.h"
#include "router/gui/routerconnecting.h"
#include "router/gui/selecttarvikdriver.h"
#include "router/serverconnection.h"
#include "ui/formresize.h"
#include "ui/messages.h"
#include "ui/progressdialog.h"
#include "ui/serverwaitdialog.h"

#include <QAction>
#include <QApplication>
#include <QLoggingCategory>
#include <QScreen>

namespace {

// Start-up, log-on and router messages go to this category, so they can be filtered apart from the
// rest of the program.
Q_LOGGING_CATEGORY(lcStartup, "showpulse.startup")

const QString kInvalidSettings = QStringLiteral("Invalid router connection settings.");
// Shown before the driver selection dialog when the session asks for a driver through
// selectDriver().
const QString kSelectDriver
    = QStringLiteral("A Tarvik Driver must be selected to get ZMU events and e-mail reports.");

// Window states as the settings keep them.
constexpr int kStateNormal = 0;
constexpr int kStateMinimised = 1;
constexpr int kStateMaximised = 2;

QString setting(const QString &key)
{
    return SettingsFile::instance().GetFileValue(key);
}

// A stored number rounded to a whole one; 0 when absent or not a number.
int storedNumber(const QString &key)
{
    // Example: "1500.6" gives 1501 and "abc" gives 0, so LoadSettings then keeps the window's own
    // value on that axis.
    return qRound(setting(key).toDouble());
}

// What the window frame adds around the client area, where the window system tells.
QMargins frameMargins(const QWidget *window)
{
    // When the window system has not reported a frame, both rectangles match and every margin is
    // 0.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return { client.left() - frame.left(), client.top() - frame.top(),
        frame.right() - client.right(), frame.bottom() - client.bottom() };
}

// Which router a failed attempt or a lost connection concerns, to show beside the failure's own
// text: " (host:port)", or the whole port walk when the router was looked for on every port.
QString routerAddress(const ServerConnection &router, int code)
{
    // A RouterNotFound event gives " (host:FirstPort-LastPort)"; every other code gives the single
    // port the connection used, as in " (host:port)".
    const QString ports = code == int(ConnectionEvent::RouterNotFound)
        ? QStringLiteral("%1-%2").arg(ServerConnection::FirstPort).arg(ServerConnection::LastPort)
        : QString::number(router.port());
    return QStringLiteral(" (%1:%2)").arg(router.host(), ports);
}

} // namespace

Startup::Startup(const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_folder(programFolder)
{
    // ProgramFolder runs this hook before it writes the settings file, so every SaveSettings()
    // records the window; before LoadSettings() has made the window, nothing is recorded.
    m_folder.setBeforeSave([this] {
        if (!m_mainForm)
            return;
        // The normal-state geometry is kept, whatever state the window is in now.
        MainForm *form = m_mainForm.get();
        const Qt::WindowStates states = form->windowState();
        // Minimised is tested first, so a window that is both minimised and maximised is stored as
        // 1, which LoadSettings opens normal.
        const int state = states.testFlag(Qt::WindowMinimized) ? kStateMinimised
            : states.testFlag(Qt::WindowMaximized)             ? kStateMaximised
                                                               : kStateNormal;
        SettingsFile &settings = SettingsFile::instance();
        settings.SetFileValue(SettingsKeys::WindowState, QString::number(state));
        // Top and Left place the frame, as move() does; Width and Height are the client area's,
        // as resize() takes them, so the window comes back exactly as it was.
        const QRect normal = state == kStateNormal || !form->normalGeometry().isValid()
            ? form->geometry()
            : form->normalGeometry();
        const QMargins frame = frameMargins(form);
        const double px = FormResize::twipsPerPixelX(form);
        const double py = FormResize::twipsPerPixelY(form);
        // Example at 15 twips per pixel with a 30-pixel title bar: a client top of 130 gives (130
        // − 30) × 15 = 1500, and LoadSettings moves the frame back to 1500 / 15 = 100.
        settings.SetFileValue(
            SettingsKeys::Top, QString::number(qRound((normal.top() - frame.top()) * py)));
        settings.SetFileValue(
            SettingsKeys::Left, QString::number(qRound((normal.left() - frame.left()) * px)));
        settings.SetFileValue(SettingsKeys::Width, QString::number(qRound(normal.width() * px)));
        settings.SetFileValue(SettingsKeys::Height, QString::number(qRound(normal.height() * py)));
    });
}

Startup::~Startup()
{
    // The windows go before the connection they serve.
    if (m_mainForm) {
        // The session forgets this object and the router forgets its waiting window, so no timer
        // tick or connection step reaches a window that is being destroyed.
        session().MainTimer().stop();
        session().setDialogs(nullptr);
        m_mainForm->Router().setWaitingWindow(nullptr);
    }
    // ProgressDialog passes the main window to QDialog as its parent, so it is released here
    // before the window; destroying the window first would delete it out from under its
    // unique_ptr.
    m_serverWait.reset();
    m_progress.reset();
    m_mainForm.reset();
}

// The window and its connections are made on the first call only, so a later call reloads the
// settings and geometry without connecting any signal twice.
bool Startup::LoadSettings()
{
    const bool loaded = m_folder.loadSettings();
    // The window's loading reads the settings, so it comes after them.
    if (!m_mainForm) {
        m_mainForm = std::make_unique<MainForm>(m_folder.path());
        MainForm *form = m_mainForm.get();
        m_progress = std::make_unique<ProgressDialog>(form);
        m_serverWait = std::make_unique<ServerWaitDialog>(form);
        ServerConnection &router = form->Router();
        router.setWaitingWindow(m_serverWait.get());
        // From here on, the session asks this object when it needs connection settings, a
        // connecting window, log-on or a driver.
        session().setDialogs(this);
        connect(
            &router, &ServerConnection::ConnectionEvent, this, &Startup::Router_ConnectionEvent);
        connect(&session(), &RouterSession::logOnFinished, this, &Startup::Session_logOnFinished);
        connect(form->Reconnect, &QAction::triggered, this,
            [this] { session().ConnectToRouter(true); });
        connect(form->RouterConnectionSetup, &QAction::triggered, this,
            &Startup::onRouterConnectionSetup);
        connect(form->SelectDriver, &QAction::triggered, this, &Startup::onSelectDriver);
        connect(form->LogOnMenu, &QAction::triggered, this, [this] {
            logOnWithDialog();
            showLoggedOnUser();
        });
        connect(form->DatabaseSettingsMenu, &QAction::triggered, this,
            [this] { showDatabaseSettings(); });
        connect(form->EditLocationInfo, &QAction::triggered, this, &Startup::onEditLocationInfo);
        connect(form->emailSetup, &QAction::triggered, this, [this] { showEmailSetup(); });
        connect(&session(), &RouterSession::connectedTick, this, &Startup::CheckPackTime);
        // Closing the main window runs shutdown(), which stops the session and saves the settings
        // once.
        form->setShutdownHandler([this] { shutdown(); });
    }
    // False means the settings file was not read: a first run, or a damaged file, and only the
    // damaged case is reported to the user.
    if (!loaded) {
        if (m_folder.settingsDamaged())
            Messages::warning(m_mainForm.get(),
                QStringLiteral("The settings file %1 is damaged: it is not a settings file. It is "
                               "kept as %2, and new settings are written when they are saved.")
                    .arg(m_folder.settingsFilePath(), m_folder.damagedSettingsPath()));
        return false;
    }

    MainForm *form = m_mainForm.get();
    const double px = FormResize::twipsPerPixelX(form);
    const double py = FormResize::twipsPerPixelY(form);
    QPoint place = form->pos();
    QSize size = form->size();
    // 0 keeps the window's own value on that axis.
    if (const int top = storedNumber(SettingsKeys::Top))
        place.setY(qRound(top / py));
    if (const int left = storedNumber(SettingsKeys::Left))
        place.setX(qRound(left / px));
    if (const int width = storedNumber(SettingsKeys::Width))
        size.setWidth(qRound(width / px));
    if (const int height = storedNumber(SettingsKeys::Height))
        size.setHeight(qRound(height / py));
    // move() places the frame and resize() sets the client area, which are the measures the
    // before-save hook stored.
    form->move(place);
    form->resize(size);
    // A window closed while minimised opens normal.
    if (storedNumber(SettingsKeys::WindowState) == kStateMaximised)
        form->setWindowState(Qt::WindowMaximized);
    return true;
}

// Used directly and passed as the save callback to the driver, database and e-mail dialogs; the
// folder's error text is shown as it is.
bool Startup::SaveSettings()
{
    QString error;
    if (m_folder.saveSettings(&error))
        return true;
    Messages::warning(m_mainForm.get(), error);
    return false;
}

void Startup::placeFirstRunWindow()
{
    // Half the screen, centred.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The fallback is used only when there is no primary screen. Example: on a 1920×1080 screen
    // the frame goes to (480, 270) and the client area becomes 960×540 minus the frame margins.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    MainForm *form = m_mainForm.get();
    const QMargins frame = frameMargins(form);
    form->move(area.left() + area.width() / 4, area.top() + area.height() / 4);
    form->resize(area.width() / 2 - frame.left() - frame.right(),
        area.height() / 2 - frame.top() - frame.bottom());
}

// *created is set only when the database is created, never by an open; the loop repeats after each
// accepted database settings dialog and returns false on Cancel.
bool Startup::openOrCreateDatabase(bool *created)
{
    // Until a database opens, the user names another one or ends the program.
    for (;;) {
        QString openError;
        if (m_folder.openDatabase(&openError))
            return true;
        QString createError;
        if (m_folder.createDatabase(&createError)) {
            *created = true;
            return true;
        }
        Messages::warning(m_mainForm.get(),
            QStringLiteral("The local database cannot be opened or created.\r\n%1\r\n%2\r\n"
                           "Choose another database file, or Cancel to end Showpulse.")
                .arg(openError, createError));
        if (!showDatabaseSettings())
            return false;
    }
}

bool Startup::Main()
{
    const bool loaded = LoadSettings();
    MainForm *form = m_mainForm.get();
    bool created = false;
    // Placement comes before show() so a first-run window never appears at its default size; the
    // defaults are written after it is visible.
    if (!loaded)
        placeFirstRunWindow();
    form->show();
    if (!loaded)
        m_folder.writeFirstRunDefaults();

    if (!openOrCreateDatabase(&created)) {
        // A failed start changes nothing stored: the shutdown that closing runs saves nothing.
        m_startFailed = true;
        m_shutDown = true;
        form->close();
        return false;
    }

    QString error;
    if (!m_folder.checkDatabaseVersion(&error))
        Messages::warning(form, error);
    // Default problem codes are added only to a database made just now, never to one that was
    // opened.
    if (created && !AddDefaultUserCodes(Database::instance()))
        Messages::warning(form, QStringLiteral("The default problem codes could not be added."));
    // The schedule page's lists come from the database, which is open only now.
    form->ShowTab();

    if (!loaded) {
        SettingsFile &settings = SettingsFile::instance();
        // The default router location is stored first, so the connection dialog opens filled in
        // with it.
        settings.SetFileValue(SettingsKeys::RouterIP, ConnectionSettings::DefaultRouterLocation);
        if (!editConnectionSettings()) {
            // The next start is a first run again: nothing is saved.
            m_shutDown = true;
            form->close();
            return false;
        }
        LocationInfo(form, m_folder.path()).ShowForm();
        showEmailSetup();
        // One save stores the first run's connection, location and e-mail choices together with
        // the window geometry.
        SaveSettings();
    }

    // Connecting comes last, after the database and the settings it reads are ready.
    session().ConnectToRouter(true);
    session().startMainTimer();
    return true;
}

// Valid only after LoadSettings() has made the main window; before that, this dereferences a null
// pointer.
RouterSession &Startup::session()
{
    return m_mainForm->Session();
}

// The dialog opens filled in with the stored router location and client name;
// fixConnectionSettings() follows an accepted dialog with SaveSettings().
bool Startup::editConnectionSettings()
{
    ConfigureSettings dialog(m_mainForm.get());
    if (!dialog.ShowForm(setting(SettingsKeys::RouterIP), setting(SettingsKeys::ClientName)))
        return false;
    ConnectionSettings { dialog.RouterLocation(), dialog.ClientName() }.Write(
        SettingsFile::instance());
    return true;
}

// The session calls this when its connection settings are invalid; false tells it that the user
// cancelled.
bool Startup::fixConnectionSettings()
{
    Messages::warning(m_mainForm.get(), kInvalidSettings);
    if (!editConnectionSettings())
        return false;
    SaveSettings();
    return true;
}

// m_connecting lets Router_ConnectionEvent close or update this window; exec() runs a nested event
// loop, and the pointer is cleared before the stack object goes away.
void Startup::waitForConnection()
{
    // The window stays until a connection event ends the attempt.
    RouterConnecting connecting(m_mainForm->Router(), m_mainForm.get());
    m_connecting = &connecting;
    connecting.exec();
    m_connecting = nullptr;
}

bool Startup::logOnWithDialog()
{
    return LogOnWithDialog(m_mainForm.get(), m_mainForm->Router());
}

void Startup::selectDriver()
{
    Messages::information(m_mainForm.get(), kSelectDriver);
    onSelectDriver();
}

// Counts any application-modal window, including ones this class did not open.
bool Startup::modalWindowOpen() const
{
    return QApplication::activeModalWidget() != nullptr;
}

// A refusal goes to the status line; a successful log-on is only logged, and the user panel shows
// the name either way.
void Startup::Session_logOnFinished(bool loggedOn, const QString &userName, const QString &refusal)
{
    showLoggedOnUser();
    if (loggedOn) {
        qCInfo(lcStartup).noquote() << "logged on as" << userName;
        return;
    }
    m_mainForm->setStatusText(QStringLiteral("Status: ") + refusal);
    qCWarning(lcStartup).noquote() << "log-on refused:" << refusal;
}

// Failures and Connected close the connecting window and show or hide Reconnect; TryingNextPort
// only updates that window's message. Any other code returns early, leaving the status line
// untouched. Example: ConnectFailed becomes "Status: <text> (host:port)".
void Startup::Router_ConnectionEvent(int code, const QString &text)
{
    QString shown = text;
    switch (static_cast<ConnectionEvent>(code)) {
    case ConnectionEvent::ConnectionLost:
    case ConnectionEvent::RouterNotFound:
    case ConnectionEvent::HostNotFound:
    case ConnectionEvent::ConnectFailed:
        if (m_connecting)
            m_connecting->accept();
        setReconnectVisible(true);
        shown += routerAddress(m_mainForm->Router(), code);
        break;
    case ConnectionEvent::Connected:
        if (m_connecting)
            m_connecting->accept();
        setReconnectVisible(false);
        break;
    case ConnectionEvent::TryingNextPort:
        if (m_connecting)
            m_connecting->SetMessage(text);
        break;
    default:
        return;
    }
    m_mainForm->setStatusText(QStringLiteral("Status: ") + shown);
    showLoggedOnUser();
    qCInfo(lcStartup).noquote() << "router:" << shown;
}

void Startup::showLoggedOnUser()
{
    m_mainForm->setLoggedOnUser(session().LoggedOnUser());
}

// The separator is toggled together with the action so that a hidden Reconnect leaves no stray
// separator in the menu.
void Startup::setReconnectVisible(bool visible)
{
    m_mainForm->Reconnect->setVisible(visible);
    m_mainForm->ReconnectSep->setVisible(visible);
}

void Startup::onRouterConnectionSetup()
{
    // Reconnects only when the user stored new settings; on Cancel the current connection is left
    // alone.
    if (editConnectionSettings())
        session().ConnectToRouter(true);
}

void Startup::onEditLocationInfo()
{
    LocationInfo dialog(m_mainForm.get(), m_folder.path());
    if (!dialog.ShowForm())
        return;
    SaveSettings();
    // The chain summary is offered while a chain database is set.
    m_mainForm->InitReportSelect();
    m_mainForm->update();
}

void Startup::onSelectDriver()
{
    // SaveSettings is passed in so the driver command can write the choice to disk itself.
    SelectTarvikDriver::RunSelectDriverCommand(
        m_mainForm.get(), m_mainForm->Router(), [this] { return SaveSettings(); });
}

bool Startup::showDatabaseSettings()
{
    DatabaseSettings dialog(m_mainForm.get(), m_folder.path(), [this] { return SaveSettings(); });
    return dialog.ShowForm();
}

bool Startup::showEmailSetup()
{
    emailSetupForm dialog(
        m_mainForm.get(), SettingsFile::instance(), [this] { return SaveSettings(); });
    return dialog.Display();
}

// Runs on every connected tick; CheckPackTime returns false when maintenance is not due. A busy
// result is only logged and leaves the work to a later tick.
void Startup::CheckPackTime()
{
    DatabaseMaintenance::PackResult result;
    if (!DatabaseMaintenance::CheckPackTime(m_folder, &result))
        return;
    if (result.busy) {
        qCInfo(lcStartup).noquote() << "database maintenance postponed:" << result.failure;
        return;
    }
    if (!result.failure.isEmpty()) {
        qCWarning(lcStartup).noquote() << "database maintenance:" << result.failure;
        // Said where the user looks, not only in a log nobody reads.
        StatusLine::current().SetStatus(
            QStringLiteral("Database maintenance failed: ") + result.failure);
    }
    // Shown whenever the database is not open afterwards, whether packing succeeded or failed; the
    // text says which.
    if (!result.databaseOpen)
        Messages::critical(m_mainForm.get(),
            result.packed
                ? QStringLiteral("Critical Failure!!!.  Could not connect to database after "
                                 "Packing.")
                : QStringLiteral("Critical Failure!!!.  Could not connect to database after "
                                 "Packing failed."));
}

void Startup::shutdown()
{
    // Guards against a second call, and a failed start sets the flag beforehand so that closing
    // the window saves nothing.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The session stops before saving, so no tick or router event runs during the write.
    session().stop();
    SaveSettings();
}
