#include "router/routersession.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "privateloopback.h"
#include "siteserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// ID, name, password, access list. The viewer may use drivers only, not this program.
const QString kUsers = u"1\tmanager\ts3cret\t-1,-1,-1,-1\n"
                       "2\tviewer\tlook\t-1,3,-1,2\n"_s;

void storeCredentials(const QString &name, const QString &password)
{
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::UserName, name, true);
    settings.SetFileValue(SettingsKeys::UserPassword, password, true);
}

// The windows of the program as the session sees them: the connecting window gives up at the
// first event that ends the attempt, as the real one does.
class ScriptedDialogs : public RouterSession::Dialogs
{
public:
    explicit ScriptedDialogs(ServerConnection &router)
        : m_router(router)
    {
    }
    bool fixConnectionSettings() override { return false; }
    void waitForConnection() override
    {
        bool ended = false;
        const auto connection = QObject::connect(&m_router, &ServerConnection::ConnectionEvent,
            [&ended](int code, const QString &) { ended = code >= 2 && code <= 7 && code != 6; });
        if (QTest::qWaitFor([&ended] { return ended; }, 10000))
            ++waits;
        QObject::disconnect(connection);
    }
    bool logOnWithDialog() override { return false; }
    void selectDriver() override { }
    bool modalWindowOpen() const override { return false; }

    int waits = 0;

private:
    ServerConnection &m_router;
};

} // namespace

// The program's stay at the router against the simulated router on the port walk.
class TestRouterSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpen_data();
    void testOpen();
    void testNoRouter();
    void testRefusalAfterReconnectIsReported();
    void testLateConnectionIsLoggedOn();
    void testOwnClientIdFile();

private:
    bool startSite();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SiteServer> m_site;
};

void TestRouterSession::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::RouterIP, u"127.0.0.1"_s);
    settings.SetFileValue(SettingsKeys::ClientName, u"Booth"_s);
    settings.SetFileValue(SettingsKeys::AutoLogOn, u"True"_s);
    storeCredentials(u"manager"_s, u"s3cret"_s);
}

void TestRouterSession::cleanup()
{
    m_site.reset();
    m_dir.reset();
}

bool TestRouterSession::startSite()
{
    const QString usersPath = m_dir->filePath(u"users.txt"_s);
    QFile users(usersPath);
    if (!users.open(QIODevice::WriteOnly) || users.write(kUsers.toUtf8()) < 0)
        return false;
    users.close();
    ServeOptions options;
    options.usersPath = usersPath;
    // A loopback address of its own: the router is the first the session finds there.
    QString error;
    options.address = PickPrivateLoopback(&error);
    if (options.address.isNull()) {
        qWarning("No loopback address for the simulated router: %s", qPrintable(error));
        return false;
    }
    SettingsFile::instance().SetFileValue(SettingsKeys::RouterIP, options.address.toString());
    m_site = std::make_unique<SiteServer>(options);
    const bool started = m_site->start(&error);
    if (!started)
        qWarning("The simulated router did not start: %s", qPrintable(error));
    return started;
}

void TestRouterSession::testOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("stored user") << u"manager"_s << u"s3cret"_s << QString();
    QTest::newRow("wrong password")
        << u"manager"_s << u"stale"_s << u"User Log on rejected. Invalid Password"_s;
    QTest::newRow("nothing stored") << QString() << QString() << u"User Log on rejected. "_s;
    // The router knows the user, but the user may not use this program.
    QTest::newRow("no access to this program")
        << u"viewer"_s << u"look"_s << u"User name or password invalid"_s;
}

// The headless connect and log-on of showpulse-cli: the access check counts, as in the program.
void TestRouterSession::testOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, refusal);

    QVERIFY(startSite());
    storeCredentials(name, password);
    RouterSession session(m_dir->path(), u"showpulse-cli"_s);
    QSignalSpy finished(&session, &RouterSession::logOnFinished);
    QString error;
    RouterSession::Failure failure = RouterSession::Failure::None;
    const bool opened = session.open(10s, &error, &failure);
    QCOMPARE(opened, refusal.isEmpty());
    QCOMPARE(failure,
        refusal.isEmpty() ? RouterSession::Failure::None : RouterSession::Failure::Refused);
    QVERIFY2(error.startsWith(refusal), qPrintable(error));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), refusal.isEmpty());
    QVERIFY(session.Router().Connected());
}

void TestRouterSession::testNoRouter()
{
    // No router: every port of the walk refuses on a loopback address of the test's own.
    QString error;
    const QHostAddress address = PickPrivateLoopback(&error);
    QVERIFY2(!address.isNull(), qPrintable(error));
    SettingsFile::instance().SetFileValue(SettingsKeys::RouterIP, address.toString());
    RouterSession session(m_dir->path(), u"showpulse-cli"_s);
    RouterSession::Failure failure = RouterSession::Failure::None;
    QVERIFY(!session.open(10s, &error, &failure));
    QCOMPARE(failure, RouterSession::Failure::Unreachable);
    QCOMPARE(error, u"Router not found on selected host"_s);
}

// A reconnect whose log-on the router refuses leaves nobody logged on, and says so.
void TestRouterSession::testRefusalAfterReconnectIsReported()
{
    QVERIFY(startSite());
    RouterSession session(m_dir->path(), u"Showpulse"_s);
    ScriptedDialogs dialogs(session.Router());
    session.setDialogs(&dialogs);
    QSignalSpy finished(&session, &RouterSession::logOnFinished);
    QVERIFY(session.ConnectToRouter(false));
    QVERIFY(session.Router().CheckUserAccess(u"SELF CHECK"_s, 1));
    QCOMPARE(finished.last().at(1).toString(), u"manager"_s);

    storeCredentials(u"manager"_s, u"changed"_s);
    QVERIFY(session.ConnectToRouter(false));
    QVERIFY(session.Router().Connected());
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(0).toBool(), false);
    QCOMPARE(finished.last().at(2).toString(), u"User Log on rejected. Invalid Password"_s);
    QVERIFY(session.Router().GetUserName().isEmpty());
    QVERIFY(!session.Router().CheckUserAccess(u"SELF CHECK"_s, 1));
}

// The connecting window gives up after its time; a connection that completes later still gets
// its user logged on.
void TestRouterSession::testLateConnectionIsLoggedOn()
{
    QVERIFY(startSite());
    RouterSession session(m_dir->path(), u"Showpulse"_s);
    ScriptedDialogs dialogs(session.Router());
    session.setDialogs(&dialogs);
    // The connect timer runs out before the router can have answered.
    session.Router().setConnectionTimeout(1ms);
    QVERIFY(session.ConnectToRouter(true));
    QCOMPARE(dialogs.waits, 1);
    QTRY_VERIFY_WITH_TIMEOUT(session.Router().Connected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(session.Router().CheckUserAccess(u"SELF CHECK"_s, 1), 10000);
    QCOMPARE(session.Router().GetUserName(), u"manager"_s);
}

// The program and showpulse-cli keep separate client IDs, so the router keeps both connected.
void TestRouterSession::testOwnClientIdFile()
{
    QVERIFY(startSite());
    RouterSession program(m_dir->path(), u"Showpulse"_s);
    RouterSession cli(m_dir->path(), u"showpulse-cli"_s);
    QString error;
    QVERIFY2(program.open(10s, &error), qPrintable(error));
    QVERIFY2(cli.open(10s, &error), qPrintable(error));
    QVERIFY(QFile::exists(m_dir->filePath(u"ShowpulseSock.dat"_s)));
    QVERIFY(QFile::exists(m_dir->filePath(u"showpulse-cliSock.dat"_s)));
    QVERIFY(program.Router().GetClientID() != cli.Router().GetClientID());
    QTest::qWait(200);
    QVERIFY(program.Router().Connected());
    QVERIFY(cli.Router().Connected());
}

QTEST_GUILESS_MAIN(TestRouterSession)
#include "tst_routersession.moc"
