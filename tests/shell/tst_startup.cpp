/*
 * Checks how Startup brings the program up in a fresh temporary program folder for each test. It
 * covers the first-run dialogs and their order, cancelling them, an unusable database, a damaged
 * settings file, the window's stored geometry in twips, router connection failures and retries,
 * the logged-on user shown in the status bar, the connected tick's maintenance, and closing. init
 * resets the settings singleton and makes the folder. startSite starts a SiteServer on demand.
 * cleanup closes the database and stops the server before the folder goes. ModalHelper callbacks
 * answer the modal dialogs that Startup opens, and message boxes are scripted.
 */
#include "core/clock.h"
#include "core/database.h"
#include "core/datetext.h"
#include "core/gui/databasesettings.h"
#include "core/gui/locationinfo.h"
#include "shell/mainform.h"
#include "shell/startup.h"
#include "core/gui/userlogon.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/gui/emailsetupform.h"
#include "router/gui/configuresettings.h"
#include "router/gui/selecttarvikdriver.h"
#include "router/serverconnection.h"
#include "ui/formresize.h"
#include "ui/messages.h"

#include "driverdatabase.h"
#include "driverservice.h"
#include "modalhelper.h"
#include "siteserver.h"
#include "testclock.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kSettingsFile = u"Showpulse.dat"_s;

QString setting(const QString &key)
{
    return SettingsFile::instance().GetFileValue(key);
}

// The value \a key has in the settings file as it is on disk now.
QString storedSetting(const QString &folder, const QString &key)
{
    SettingsFile file;
    return file.LoadSettingsFile(folder + u'/' + kSettingsFile) ? file.GetFileValue(key)
                                                                : u"<no file>"_s;
}

template <typename T> T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    // qFatal stops the whole run with the missing name printed, so a renamed widget shows up at
    // once.
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

void acceptSettings(ConfigureSettings *dialog, const QString &host, const QString &client)
{
    child<QLineEdit>(dialog, u"ServerHostBox"_s)->setText(host);
    child<QLineEdit>(dialog, u"ClientNameBox"_s)->setText(client);
    // A real mouse click on Accept, so the dialog sees a user's click.
    QTest::mouseClick(child<QPushButton>(dialog, u"AcceptButton"_s), Qt::LeftButton);
}

// A program folder whose settings name the router and a user; nothing else.
bool writeSettings(const QString &folder, const QList<std::pair<QString, QString>> &values)
{
    SettingsFile file;
    for (const auto &[key, value] : values) {
        const bool scramble = key == SettingsKeys::UserName || key == SettingsKeys::UserPassword;
        if (!file.SetFileValue(key, value, scramble))
            return false;
    }
    return file.SaveSettingsFile(folder + u'/' + kSettingsFile);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An empty array also stands for a file that could not be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void testFirstRun();
    void testFirstRunCancelled();
    void testStartFailureChangesNothing();
    void testStartWithAnotherDatabase();
    void testDamagedSettingsAreKeptAside();
    void testGeometryRestored_data();
    void testGeometryRestored();
    void testGeometrySaved();
    void testInvalidRouterSettings();
    void testUnreachableRouterIsRetried();
    void testFailureNamesRouter_data();
    void testFailureNamesRouter();
    void testLoggedOnUserShown();
    void testConnectedTick();
    void testCloseDuringRequest();

private:
    bool startSite();
    void writeConnectedSettings(const QString &autoLogOn, const QString &router = u"127.0.0.1"_s);

    // The temporary directory holds the program folder and, beside it, the driver database used by
    // startSite.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SiteServer> m_site;
    QString m_folder;
};

void TestStartup::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestStartup::init()
{
    Messages::setScripted(true);
    // A default-constructed SettingsFile replaces the singleton, so values set by an earlier test
    // do not leak into this one.
    SettingsFile::instance() = SettingsFile();
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->filePath(u"program"_s);
    QVERIFY(QDir().mkpath(m_folder));
}

void TestStartup::cleanup()
{
    Messages::resetScript();
    // The database is closed and the server stopped before the directory is removed, because both
    // use files inside it.
    Database::instance().close();
    m_site.reset();
    m_dir.reset();
}

// The router with its built-in driver on the first port of the walk.
bool TestStartup::startSite()
{
    // The driver database is created only when it is absent, so a later call reuses it. The block
    // ends the DriverDatabase object before the server opens the same file.
    const QString driverPath = m_dir->filePath(u"driver.db"_s);
    {
        DriverDatabase driver;
        if (!QFile::exists(driverPath) && !driver.create(driverPath))
            return false;
    }
    ServeOptions options;
    options.dbPath = driverPath;
    // Left at its default address, the server sits on the first port that the connection's walk
    // tries.
    m_site = std::make_unique<SiteServer>(options);
    QString error;
    if (!m_site->start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

void TestStartup::writeConnectedSettings(const QString &autoLogOn, const QString &router)
{
    // Router, client name, user and password, the log-on choice and the default driver. That is
    // enough for Main to connect and log on without showing any dialog.
    QVERIFY(writeSettings(m_folder,
        { { SettingsKeys::RouterIP, router }, { SettingsKeys::ClientName, u"Booth"_s },
            { SettingsKeys::UserName, u"admin"_s }, { SettingsKeys::UserPassword, u"admin"_s },
            { SettingsKeys::AutoLogOn, autoLogOn },
            { SettingsKeys::TarvikDriverID, DriverService::DefaultId.toString() } }));
}

void TestStartup::testFirstRun()
{
    QVERIFY(startSite());
    // With no settings file, this is a first run, and each dialog below is answered when it
    // appears.
    Startup startup(m_folder);
    QStringList order;
    QRect windowWhenAsked;
    ModalHelper<ConfigureSettings> settings([&](ConfigureSettings *dialog) {
        order.append(u"settings"_s);
        // The window's place is taken while the first dialog is up, to show it was placed before
        // any question.
        windowWhenAsked = startup.mainForm()->frameGeometry();
        // The database exists before the router is asked for.
        order.append(QFile::exists(m_folder + u"/Showpulse.mdb"_s) ? u"database"_s : u"none"_s);
        QCOMPARE(child<QLineEdit>(dialog, u"ServerHostBox"_s)->text(), u"localhost"_s);
        acceptSettings(dialog, u"127.0.0.1"_s, u"Booth"_s);
    });
    ModalHelper<LocationInfo> location(
        [&](LocationInfo *dialog) {
            order.append(u"location"_s);
            child<QLineEdit>(dialog, u"txtName"_s)->setText(u"Booth Office"_s);
            QTest::mouseClick(child<QPushButton>(dialog, u"cmdSave"_s), Qt::LeftButton);
        },
        10000);
    ModalHelper<emailSetupForm> email(
        [&](emailSetupForm *dialog) {
            order.append(u"e-mail"_s);
            child<QLineEdit>(dialog, u"SMTPServer"_s)->setText(u"mail.site.example"_s);
            child<QLineEdit>(dialog, u"Senderemail"_s)->setText(u"reports@site.example"_s);
            QTest::mouseClick(child<QPushButton>(dialog, u"AcceptButton"_s), Qt::LeftButton);
        },
        10000);
    ModalHelper<UserLogOn> logOn(
        [&](UserLogOn *dialog) {
            order.append(u"log on"_s);
            child<QLineEdit>(dialog, u"UserNameBox"_s)->setText(u"admin"_s);
            child<QLineEdit>(dialog, u"UserPasswordBox"_s)->setText(u"admin"_s);
            QTest::mouseClick(child<QPushButton>(dialog, u"AcceptButton"_s), Qt::LeftButton);
        },
        15000);
    ModalHelper<SelectTarvikDriver> driver(
        [&](SelectTarvikDriver *dialog) {
            order.append(u"driver"_s);
            auto *tree = child<QTreeWidget>(dialog, u"DriverList"_s);
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                // Chooses the first tree item tagged DRIVER.
                if ((*it)->data(0, SelectTarvikDriver::TagRole).toString() == u"DRIVER"_s) {
                    tree->setCurrentItem(*it);
                    break;
                }
            }
            QTest::mouseClick(child<QPushButton>(dialog, u"AcceptButton"_s), Qt::LeftButton);
        },
        20000);

    QVERIFY(startup.Main());
    QCOMPARE(order,
        QStringList({ u"settings"_s, u"database"_s, u"location"_s, u"e-mail"_s, u"log on"_s,
            u"driver"_s }));

    // Shown at half the screen, a quarter in from the top left, before any dialog.
    // (The window keeps its minimum size on a small screen.)
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920 x 1080 screen the window starts at (480, 270) and is at least 960 x 540.
    QCOMPARE(windowWhenAsked.topLeft(), QPoint(screen.width() / 4, screen.height() / 4));
    QVERIFY(windowWhenAsked.width() >= screen.width() / 2);
    QVERIFY(windowWhenAsked.height() >= screen.height() / 2);

    QStringList texts;
    for (const Messages::Shown &box : Messages::shown())
        texts.append(box.text);
    // The only box recorded is the driver notice.
    QCOMPARE(texts,
        QStringList {
            u"A Tarvik Driver must be selected to get ZMU events and e-mail reports."_s });

    // Everything the first run chose is on disk.
    QCOMPARE(storedSetting(m_folder, SettingsKeys::RouterIP), u"127.0.0.1"_s);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::ClientName), u"Booth"_s);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::LocationName), u"Booth Office"_s);
    // Values no dialog asked for (report time, authentication type, database version, days to
    // keep) are written with their defaults too.
    QCOMPARE(storedSetting(m_folder, SettingsKeys::ReportTime), u"3:00 AM"_s);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::emailServer), u"mail.site.example"_s);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::emailAuthType), u"None"_s);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::DatabaseVersion), u"1"_s);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::DeleteDays), u"30"_s);
    QCOMPARE(
        storedSetting(m_folder, SettingsKeys::TarvikDriverID), DriverService::DefaultId.toString());
    QVERIFY(!storedSetting(m_folder, SettingsKeys::DatabasePackTime).isEmpty());
    // The new database already holds event codes.
    const auto codes = Database::instance().openQuery(u"SELECT count(*) AS n FROM eventcodes"_s);
    QVERIFY(codes && codes->value(u"n"_s).toInt() > 0);

    ServerConnection &router = startup.mainForm()->Router();
    // Started and logged on: access can be checked, the main timer runs, and the Reconnect action
    // is hidden.
    QVERIFY(router.Connected());
    QVERIFY(router.CheckUserAccess(u"SELF CHECK"_s, 1));
    QVERIFY(startup.mainForm()->Session().MainTimer().isActive());
    QVERIFY(startup.mainForm()->statusText().startsWith(u"Status: "_s));
    QVERIFY(!startup.mainForm()->Reconnect->isVisible());

    // Later, "Location Info" writes what was saved to the settings file at once.
    ModalHelper<LocationInfo> edit([&](LocationInfo *dialog) {
        child<QLineEdit>(dialog, u"txtCity"_s)->setText(u"Springfield"_s);
        QTest::mouseClick(child<QPushButton>(dialog, u"cmdSave"_s), Qt::LeftButton);
    });
    startup.mainForm()->EditLocationInfo->trigger();
    QVERIFY(edit.ran());
    QCOMPARE(storedSetting(m_folder, SettingsKeys::LocationCity), u"Springfield"_s);
}

void TestStartup::testFirstRunCancelled()
{
    Startup startup(m_folder);
    ModalHelper<ConfigureSettings> settings([](ConfigureSettings *dialog) { dialog->reject(); });
    // Rejecting the first dialog makes Main return false; the form is neither shown nor ticking.
    QVERIFY(!startup.Main());
    QVERIFY(settings.ran());
    // The next start is a first run again.
    QVERIFY(!QFile::exists(m_folder + u'/' + kSettingsFile));
    QVERIFY(!startup.mainForm()->isVisible());
    QVERIFY(!startup.mainForm()->Session().MainTimer().isActive());
}

void TestStartup::testStartFailureChangesNothing()
{
    // A database that is none can be neither opened nor created.
    const QString database = m_folder + u"/Showpulse.mdb"_s;
    QVERIFY(writeSettings(m_folder,
        { { SettingsKeys::RouterIP, u"127.0.0.1"_s },
            { SettingsKeys::DatabaseFileName, database } }));
    // 4096 bytes of 'x' cannot be opened as a database or replaced by a new one.
    QVERIFY(writeFileBytes(database, QByteArray(4096, 'x')));
    const QByteArray settings = fileBytes(m_folder + u'/' + kSettingsFile);

    // The user is asked for another database and gives up.
    Startup startup(m_folder);
    ModalHelper<DatabaseSettings> dialog([](DatabaseSettings *d) { d->reject(); });
    QVERIFY(!startup.Main());
    QVERIFY(dialog.ran());
    // Reported as a failure, not as the user's choice to end.
    QVERIFY(startup.StartFailed());
    QCOMPARE(Messages::shown().size(), 1);
    QCOMPARE(Messages::shown().constFirst().icon, QMessageBox::Warning);
    QVERIFY2(Messages::shown().constFirst().text.contains(u"cannot be opened or created"_s),
        qPrintable(Messages::shown().constFirst().text));
    // Both the settings file and the database are left byte for byte as they were.
    QCOMPARE(fileBytes(m_folder + u'/' + kSettingsFile), settings);
    QCOMPARE(fileBytes(database), QByteArray(4096, 'x'));
}

void TestStartup::testStartWithAnotherDatabase()
{
    QVERIFY(startSite());
    writeConnectedSettings(u"True"_s);
    const QString junk = m_folder + u"/Showpulse.mdb"_s;
    QVERIFY(writeFileBytes(junk, QByteArray(4096, 'x')));
    const QString other = m_folder + u"/Other.mdb"_s;

    // The database cannot be used: the user names a new file, which is created and opened.
    Startup startup(m_folder);
    // The user types a new file name and accepts, so Main goes on with that database.
    ModalHelper<DatabaseSettings> dialog([&other](DatabaseSettings *d) {
        d->findChild<QLineEdit *>(u"DatabaseFilename"_s)->setText(other);
        d->findChild<QPushButton *>(u"AcceptButton"_s)->click();
    });
    QVERIFY(startup.Main());
    QVERIFY(dialog.ran());
    QVERIFY(!startup.StartFailed());
    QCOMPARE(Database::instance().fileName(), other);
    // The chosen file becomes the stored database name, while the unusable file is left untouched.
    QCOMPARE(storedSetting(m_folder, SettingsKeys::DatabaseFileName), other);
    QCOMPARE(fileBytes(junk), QByteArray(4096, 'x'));
    // A new database gets the default user codes.
    const auto codes = OpenQuery(u"SELECT count(*) AS Qty FROM eventcodes"_s);
    QVERIFY(codes && !codes->eof());
    QVERIFY(codes->value(u"Qty"_s).toInt() > 0);
    startup.mainForm()->close();
}

void TestStartup::testDamagedSettingsAreKeptAside()
{
    const QString path = m_folder + u'/' + kSettingsFile;
    // Ten bytes that are not a settings file, written as they are.
    const QByteArray damaged("\x13\x8f\0\xd2*\x01\xfe\r\n\x7f", 10);
    QVERIFY(writeFileBytes(path, damaged));

    // The program says so before anything is written...
    {
        Startup startup(m_folder);
        ModalHelper<ConfigureSettings> settings(
            [](ConfigureSettings *dialog) { dialog->reject(); });
        QVERIFY(!startup.Main());
        QVERIFY(!startup.StartFailed());
        QVERIFY(!Messages::shown().isEmpty());
        // The message already names the aside copy, path plus ".damaged", although nothing has
        // been moved yet.
        QVERIFY2(Messages::shown().constFirst().text.contains(
                     u"it is not a settings file. It is kept as "_s + path + u".damaged"_s),
            qPrintable(Messages::shown().constFirst().text));
    }
    QCOMPARE(fileBytes(path), damaged);

    // ...and keeps the file aside when it writes new settings.
    ProgramFolder folder(m_folder);
    QString error;
    QVERIFY(!folder.loadSettings(&error));
    QVERIFY(folder.settingsDamaged());
    QVERIFY2(error.contains(u"it is not a settings file"_s), qPrintable(error));
    QVERIFY(SettingsFile::instance().SetFileValue(SettingsKeys::RouterIP, u"router"_s));
    QVERIFY2(folder.saveSettings(&error), qPrintable(error));
    // Saving moves the damaged bytes unchanged to the ".damaged" file and writes a fresh settings
    // file in its place.
    QCOMPARE(fileBytes(path + u".damaged"_s), damaged);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::RouterIP), u"router"_s);
}

void TestStartup::testGeometryRestored_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("topApplied");
    QTest::addColumn<bool>("leftApplied");
    QTest::addColumn<bool>("maximised");

    // Positions and sizes are in twips. A top of 0 counts as not stored, and a null string leaves
    // the key out of the file.
    QTest::newRow("all stored") << u"1500"_s << u"3000"_s << u"0"_s << true << true << false;
    QTest::newRow("top 0 keeps the window's top")
        << u"0"_s << u"3000"_s << u"0"_s << false << true << false;
    QTest::newRow("left absent") << QString() << QString() << u"0"_s << false << false << false;
    // State "1" is minimised, which opens as a normal window; "2" opens maximised.
    QTest::newRow("minimised opens normal")
        << u"1500"_s << u"3000"_s << u"1"_s << true << true << false;
    QTest::newRow("maximised") << u"1500"_s << u"3000"_s << u"2"_s << true << true << true;
}

void TestStartup::testGeometryRestored()
{
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QString, state);
    QFETCH(bool, topApplied);
    QFETCH(bool, leftApplied);
    QFETCH(bool, maximised);

    // The fractional width 15000.4 shows that fractions are accepted; at 15 twips per pixel it
    // still gives 1000 pixels.
    QList<std::pair<QString, QString>> values { { SettingsKeys::Width, u"15000.4"_s },
        { SettingsKeys::Height, u"9000"_s }, { SettingsKeys::WindowState, state } };
    if (!top.isNull())
        values.append({ SettingsKeys::Top, top });
    if (!left.isNull())
        values.append({ SettingsKeys::Left, left });
    QVERIFY(writeSettings(m_folder, values));

    Startup startup(m_folder);
    QVERIFY(startup.LoadSettings());
    MainForm *form = startup.mainForm();
    // A second form, built only to read the position the window would have with nothing stored.
    const QPoint designed = MainForm(m_folder).frameGeometry().topLeft();
    const double px = FormResize::twipsPerPixelX(form);
    const double py = FormResize::twipsPerPixelY(form);
    form->show();

    // The frame's place, the client area's size.
    const QRect normal = maximised ? form->normalGeometry() : form->geometry();
    if (!maximised) {
        // At 15 twips per pixel, a top of 1500 gives y = 100 and a left of 3000 gives x = 200.
        QCOMPARE(form->pos().y(), topApplied ? qRound(top.toDouble() / py) : designed.y());
        QCOMPARE(form->pos().x(), leftApplied ? qRound(left.toDouble() / px) : designed.x());
    }
    // At 15 twips per pixel, 15000 by 9000 twips gives a client area of 1000 by 600.
    QCOMPARE(normal.width(), qRound(15000 / px));
    QCOMPARE(normal.height(), qRound(9000 / py));
    QCOMPARE(form->isMaximized(), maximised);
    QVERIFY(!form->isMinimized());
}

void TestStartup::testGeometrySaved()
{
    QVERIFY(writeSettings(m_folder,
        { { SettingsKeys::Top, u"1500"_s }, { SettingsKeys::Left, u"3000"_s },
            { SettingsKeys::Width, u"15000"_s }, { SettingsKeys::Height, u"9000"_s } }));
    Startup startup(m_folder);
    QVERIFY(startup.LoadSettings());
    MainForm *form = startup.mainForm();
    form->show();
    // Minimised before saving, to show that the normal geometry is what gets stored.
    form->showMinimized();
    QVERIFY(startup.SaveSettings());

    // The normal geometry is kept whatever the state, and comes back as it was.
    const double px = FormResize::twipsPerPixelX(form);
    QCOMPARE(storedSetting(m_folder, SettingsKeys::WindowState), u"1"_s);
    // At 15 twips per pixel, 200 pixels is 3000 twips and 1000 pixels is 15000, the values written
    // at the start.
    QCOMPARE(storedSetting(m_folder, SettingsKeys::Left), QString::number(qRound(200 * px)));
    QCOMPARE(storedSetting(m_folder, SettingsKeys::Width), QString::number(qRound(1000 * px)));
}

void TestStartup::testInvalidRouterSettings()
{
    // No router location: the connection refuses to start, the settings dialog is offered and
    // cancelled, one more attempt with the stored settings fails too, and start-up goes on.
    writeConnectedSettings(u"True"_s);
    SettingsFile file;
    QVERIFY(file.LoadSettingsFile(m_folder + u'/' + kSettingsFile));
    // Only the router location is emptied; everything else stays as writeConnectedSettings wrote
    // it.
    QVERIFY(file.SetFileValue(SettingsKeys::RouterIP, QString()));
    QVERIFY(file.SaveSettingsFile(m_folder + u'/' + kSettingsFile));

    Startup startup(m_folder);
    ModalHelper<ConfigureSettings> settings([](ConfigureSettings *dialog) { dialog->reject(); });
    QVERIFY(startup.Main());
    QVERIFY(settings.ran());
    QCOMPARE(Messages::shown().size(), 1);
    // One box for the invalid settings. The second attempt fails without a further box, and the
    // main timer still runs.
    QCOMPARE(Messages::shown().constFirst().text, u"Invalid router connection settings."_s);
    QVERIFY(!startup.mainForm()->Router().Connected());
    QVERIFY(startup.mainForm()->Session().MainTimer().isActive());
}

void TestStartup::testUnreachableRouterIsRetried()
{
    // Automatic log-on is off: the reconnection by the timer still logs on with the stored
    // name and password, without a dialog.
    writeConnectedSettings(u"False"_s);
    // The frozen clock keeps currentDateTime fixed, so the next reconnection time can be compared
    // exactly.
    TestClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    Startup startup(m_folder);
    // Only a router that should not be there asks for a log-on; the test fails then, not hangs.
    ModalHelper<UserLogOn> unexpected([](UserLogOn *dialog) { dialog->reject(); });
    QVERIFY(startup.Main());
    QVERIFY(!unexpected.ran());
    MainForm *form = startup.mainForm();
    ServerConnection &router = form->Router();
    QVERIFY(!router.Connected());
    QVERIFY(form->isVisible());
    QVERIFY(form->Reconnect->isVisible());
    QVERIFY(form->ReconnectSep->isVisible());
    QVERIFY(startup.mainForm()->Session().MainTimer().isActive());

    // A 20 ms interval makes the ticks come quickly.
    startup.mainForm()->Session().MainTimer().setInterval(20);
    // The first tick tries at once and waits a minute before the next attempt.
    QTRY_COMPARE_WITH_TIMEOUT(startup.mainForm()->Session().NextReconnectTime(),
        Clock::currentDateTime().addSecs(60), 20000);
    QVERIFY(startup.mainForm()->Session().MainTimer().isActive());

    QVERIFY(startSite());
    QTest::qWait(200);
    // The site is up now, but with the clock frozen the next attempt is not yet due.
    QVERIFY(!router.Connected());

    // Nothing periodic happens under a modal window.
    clock.advanceSeconds(61);
    {
        QDialog modal(form);
        modal.setModal(true);
        modal.show();
        QTest::qWait(200);
        QVERIFY(!router.Connected());
        // While the modal dialog is open, no attempt is made and the due time stays unchanged.
        QCOMPARE(startup.mainForm()->Session().NextReconnectTime(),
            Clock::currentDateTime().addSecs(-1));
    }

    // Once the dialog closes, a tick reconnects and logs on with the stored user, then schedules
    // the next attempt a minute later.
    QTRY_VERIFY_WITH_TIMEOUT(router.CheckUserAccess(u"SELF CHECK"_s, 1), 20000);
    QCOMPARE(router.GetUserName(), u"admin"_s);
    QCOMPARE(
        startup.mainForm()->Session().NextReconnectTime(), Clock::currentDateTime().addSecs(60));
    QTRY_VERIFY(!form->Reconnect->isVisible());
    QCOMPARE(Messages::shown().size(), 0);
}

void TestStartup::testFailureNamesRouter_data()
{
    QTest::addColumn<QString>("router");
    QTest::addColumn<QString>("status");
    // Every port of the walk was tried.
    QTest::newRow("no router on the host")
        << u"127.0.0.1"_s << u"Status: Router not found on selected host (127.0.0.1:2357-2427)"_s;
    // When the host name cannot be resolved, only the first port, 2357, is named.
    QTest::newRow("host not found")
        << u"no-such-host.invalid"_s
        << u"Status: Host computer not found (no-such-host.invalid:2357)"_s;
}

// A failed connection says, beside its own text, which router was tried.
void TestStartup::testFailureNamesRouter()
{
    QFETCH(QString, router);
    QFETCH(QString, status);
    writeConnectedSettings(u"True"_s, router);
    Startup startup(m_folder);
    QVERIFY(startup.Main());
    // The status text names the router that was tried, and no user appears as logged on.
    QCOMPARE(startup.mainForm()->statusText(), status);
    QCOMPARE(startup.mainForm()->loggedOnText(), QString());
}

// The status bar shows who is logged on, and nobody once a log-on is refused or the connection
// is lost.
void TestStartup::testLoggedOnUserShown()
{
    QVERIFY(startSite());
    writeConnectedSettings(u"True"_s);
    Startup startup(m_folder);
    QVERIFY(startup.Main());
    MainForm *form = startup.mainForm();
    QCOMPARE(form->loggedOnText(), u"Logged on as admin"_s);

    // Users > Log On with a wrong password, then given up.
    const auto logOn = [](UserLogOn *dialog, const QString &password) {
        child<QLineEdit>(dialog, u"UserNameBox"_s)->setText(u"admin"_s);
        child<QLineEdit>(dialog, u"UserPasswordBox"_s)->setText(password);
        QTest::mouseClick(child<QPushButton>(dialog, u"AcceptButton"_s), Qt::LeftButton);
    };
    std::unique_ptr<ModalHelper<UserLogOn>> givenUp;
    ModalHelper<UserLogOn> refused([&](UserLogOn *dialog) {
        // Created inside the first callback, so it is already waiting when a wrong password brings
        // up the log-on dialog again; rejecting it gives up.
        givenUp = std::make_unique<ModalHelper<UserLogOn>>(
            [](UserLogOn *again) { again->reject(); }, 10000);
        logOn(dialog, u"wrong"_s);
    });
    form->LogOnMenu->trigger();
    QVERIFY(refused.ran());
    QVERIFY(givenUp && givenUp->ran());
    QCOMPARE(form->loggedOnText(), QString());

    ModalHelper<UserLogOn> accepted([&](UserLogOn *dialog) { logOn(dialog, u"admin"_s); });
    form->LogOnMenu->trigger();
    QVERIFY(accepted.ran());
    QCOMPARE(form->loggedOnText(), u"Logged on as admin"_s);

    // The router goes away.
    m_site.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Router().Connected(), 10000);
    QCOMPARE(form->loggedOnText(), QString());
    QVERIFY2(form->statusText().startsWith(u"Status: "_s)
            && form->statusText().endsWith(u" (127.0.0.1:2357)"_s),
        qPrintable(form->statusText()));
}

void TestStartup::testConnectedTick()
{
    QVERIFY(startSite());
    writeConnectedSettings(u"True"_s);
    Startup startup(m_folder);
    QVERIFY(startup.Main());
    QSignalSpy ticks(&startup.mainForm()->Session(), &RouterSession::connectedTick);
    QVERIFY(startup.mainForm()->Router().CheckUserAccess(u"SELF CHECK"_s, 1));
    startup.mainForm()->Session().MainTimer().setInterval(20);
    // At least two ticks, so the first connected tick's work has had its turn.
    QTRY_VERIFY(ticks.count() >= 2);

    // No maintenance time was stored: the first connected tick trims and compacts the database,
    // which is open again afterwards, and the next time is tomorrow at midnight.
    const QString tomorrow = DateText::toText(DateText::wallClock(Clock::currentDate().addDays(1)));
    QTRY_COMPARE(storedSetting(m_folder, SettingsKeys::DatabasePackTime), tomorrow);
    QVERIFY(Database::instance().isOpen());
    // No Temp.mdb is left behind once the compacted database is open again.
    QVERIFY(!QFileInfo::exists(m_folder + u"/Temp.mdb"_s));
    QCOMPARE(Messages::shown().size(), 0);

    // Closing the window ends the connection and keeps the settings with the window's place.
    startup.mainForm()->close();
    // Closing drops the connection, stops the main timer and saves the settings, including the
    // window state "0" and the window size.
    QVERIFY(!startup.mainForm()->Router().Connected());
    QCOMPARE(storedSetting(m_folder, SettingsKeys::WindowState), u"0"_s);
    QVERIFY(!storedSetting(m_folder, SettingsKeys::Width).isEmpty());
    QVERIFY(!startup.mainForm()->Session().MainTimer().isActive());
    QCOMPARE(setting(SettingsKeys::AutoLogOn), u"True"_s);
}

void TestStartup::testCloseDuringRequest()
{
    QVERIFY(startSite());
    writeConnectedSettings(u"True"_s);
    Startup startup(m_folder);
    QVERIFY(startup.Main());
    MainForm *form = startup.mainForm();
    QVERIFY(form->Router().CheckUserAccess(u"SELF CHECK"_s, 1));

    // The driver never answers; the window is closed while the synchronisation waits.
    FaultOptions faults;
    // With the driver never answering, the synchronisation started below keeps waiting.
    faults.neverAnswer = true;
    m_site->router().setFaults(faults);
    // Closes the window 300 ms into the wait. The form is the context, so the call is dropped if
    // the form is gone first.
    QTimer::singleShot(300, form, [form] { form->close(); });
    child<QAction>(form, u"GetTarvikEvents"_s)->trigger();

    // trigger returns only after the close, with the window hidden, the connection ended and the
    // settings saved.
    QVERIFY(!form->isVisible());
    QVERIFY(!form->Router().Connected());
    QCOMPARE(storedSetting(m_folder, SettingsKeys::WindowState), u"0"_s);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
