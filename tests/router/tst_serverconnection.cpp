/*
 * Drives ServerConnection through its connect walk, log-on, requests, answers and recordset calls
 * against scripted routers on a private loopback address, comparing status events, error codes and
 * the exact bytes on the wire. FakeRouter accepts TCP peers, cuts their bytes into messages at
 * each end token, answers the first message of every connection with a chosen greeting and hands
 * later ones to a per-test callback. The answer and reply helpers build router-side messages, and
 * wireField and sectionOf pick parts out of what the client sent. Each test starts from a fresh
 * directory whose client ID file init writes, builds its connection through newConnection and
 * mostly waits through connectTo. RouterThread serves a router from its own thread for waits that
 * process no events of the test thread.
 */
#include "privateloopback.h"
#include "router/serverconnection.h"
#include "testclock.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 10000; // ms; every wait for the peer fails after this
// The scripted routers listen on a loopback address of the test's own, picked once, where
// every port of the walk is free whatever else runs on this machine.
QHostAddress &routerAddress()
{
    static QHostAddress address;
    return address;
}

QString host()
{
    // The routers' address as text, used both for Connect and in the status texts the tests
    // expect.
    return routerAddress().toString();
}

// The address this machine sends from to the routers' address.
QString localAddressTowardsHost()
{
    // Connecting a UDP socket sends no packet; it only makes the system choose the source address,
    // which the connection's success text is expected to name.
    QUdpSocket socket;
    socket.connectToHost(routerAddress(), 9);
    return socket.localAddress().toString();
}
// kClientId is also the ID init writes into the client ID file, so every header the tests compare
// carries it.
const QString kClientName = QStringLiteral("Booth Office Showpulse");
const QByteArray kClientId = "229385-1012";

// Returns the bytes between the first "\rBEGINHEAD\r" and the first "\rENDHEAD\r", or empty when
// either marker is missing or they are out of order.
QByteArray headerContent(const QByteArray &message)
{
    const qsizetype begin = message.indexOf("\rBEGINHEAD\r");
    const qsizetype end = message.indexOf("\rENDHEAD\r");
    if (begin < 0 || end < begin)
        return {};
    // 11 is the length of "\rBEGINHEAD\r", so the slice starts just after the opening marker.
    return message.mid(begin + 11, end - begin - 11);
}

// Header field by its position on the wire (1 = ToClientID ... 11 = CallbackName).
QByteArray wireField(const QByteArray &message, int position)
{
    // Splitting on ':' gives the header fields in order, and value() yields an empty array for a
    // position past the end. For the registration header "LOCAL:REGISTER CLIENT:229385-1012:ROUTER
    // CONNECT: 0::..." position 2 is "REGISTER CLIENT" and position 5 is " 0".
    return headerContent(message).split(':').value(position - 1);
}

// Returns the body of a named section, such as DATA or ACCESS, using the first begin and first end
// markers; empty when either is missing or the end marker comes first.
QByteArray sectionOf(const QByteArray &message, const QByteArray &name)
{
    const QByteArray begin = "\rBEGIN" + name + '\r';
    const QByteArray end = "\rEND" + name + '\r';
    const qsizetype at = message.indexOf(begin);
    const qsizetype stop = message.indexOf(end);
    if (at < 0 || stop < at)
        return {};
    return message.mid(at + begin.size(), stop - at - begin.size());
}

// A message from the router side: addressed to \a toFunction of this client.
QByteArray answer(const QByteArray &toFunction, const QByteArray &sequence, int errorCode = 0,
    const QByteArray &errorText = {}, const QByteArray &data = {})
{
    // Field 1 is this client's ID, field 2 the function, field 5 the sequence exactly as given ("
    // 0" with its leading blank, or "-1"), field 9 the error code and field 10 the error text. The
    // data section follows, then the message end token.
    return "\rBEGINHEAD\r" + kClientId + ':' + toFunction + ":228001-987:NONE:" + sequence
        + ":MAINROUTER:Driver::" + QByteArray::number(errorCode) + ':' + errorText
        + "::\rENDHEAD\r\rBEGINDATA\r" + data + "\rENDDATA\r\rEND\r";
}

// The answer to \a request, with its sequence echoed.
QByteArray reply(const QByteArray &request, int errorCode = 0, const QByteArray &errorText = {},
    const QByteArray &data = {})
{
    // Copies field 5 of the request into the answer, so a request sent with sequence " 1" gets an
    // answer carrying " 1".
    return answer("RESPONSE", wireField(request, 5), errorCode, errorText, data);
}

// The greeting a router sends after a registration; its data gives "R7" and "MAINROUTER", which
// testRegistrationBytes expects back as the router ID and server name.
const QByteArray kRouterConnect
    = answer("ROUTER CONNECT", " 0", 0, {}, "R7\rITEM\rMAINROUTER\rITEM\r");

// A scripted router on one loopback port. The first message of each connection is the
// registration; every later one goes to onRequest.
class FakeRouter
{
public:
    // Router answers the registration with kRouterConnect, OtherMessage with a well-formed message
    // to another function, EndlessText with more bytes than MessageSplitter::DefaultLimit and no
    // end token, and Silent not at all.
    enum class Greeting { Router, OtherMessage, EndlessText, Silent };

    explicit FakeRouter(Greeting greeting = Greeting::Router)
        : m_greeting(greeting)
    {
        // One newConnection signal can stand for several waiting peers, so the loop takes all of
        // them. The lambda's context is m_server, so nothing runs after the router is gone.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *peer = m_server.nextPendingConnection())
                accept(peer);
        });
    }

    // Listens on the test's private loopback address and returns false when the port is taken.
    bool listen(int port) { return m_server.listen(routerAddress(), quint16(port)); }
    QString errorString() const { return m_server.errorString(); }

    // Writes only to the most recently accepted peer, and does nothing before any peer has
    // connected.
    void send(const QByteArray &bytes)
    {
        if (m_peer)
            m_peer->write(bytes);
    }
    // The timer is parented to m_server, so a pending send is dropped with the router, and it
    // fires only while the router's thread runs events. The bytes are captured by value, so the
    // caller's buffer may go away.
    void sendAfter(int ms, const QByteArray &bytes)
    {
        QTimer::singleShot(ms, &m_server, [this, bytes] { send(bytes); });
    }
    // A graceful close that the connection sees as the router having gone away.
    void closePeer()
    {
        if (m_peer)
            m_peer->disconnectFromHost();
    }

    // First message of each connection, in arrival order; a reconnect to the same router adds a
    // second one.
    QList<QByteArray> registrations;
    // Every later message in arrival order, appended before onRequest runs, so a callback sees its
    // own request already listed.
    QList<QByteArray> requests;
    // Counts disconnected signals of every peer, including earlier ones no longer held in m_peer.
    int disconnects = 0;
    // Set by each test to script answers; when empty, requests are only recorded.
    std::function<void(const QByteArray &)> onRequest;

private:
    // Each new peer replaces m_peer, but earlier sockets keep being read and counted through their
    // own connections. Buffers and registration marks are kept per socket.
    void accept(QTcpSocket *peer)
    {
        m_peer = peer;
        QObject::connect(peer, &QTcpSocket::disconnected, &m_server, [this] { ++disconnects; });
        QObject::connect(peer, &QTcpSocket::readyRead, &m_server, [this, peer] {
            QByteArray &buffer = m_buffers[peer];
            buffer += peer->readAll();
            // Takes every complete message ending in "\rEND\r" (5 bytes) and keeps a partial tail
            // for the next readyRead. With one and a half messages buffered, one is passed on and
            // the half stays.
            for (qsizetype end = buffer.indexOf("\rEND\r"); end >= 0;
                 end = buffer.indexOf("\rEND\r")) {
                const QByteArray message = buffer.left(end + 5);
                buffer.remove(0, end + 5);
                received(peer, message);
            }
        });
    }

    void received(QTcpSocket *peer, const QByteArray &message)
    {
        // The first message on each socket counts as the registration. The greeting goes to that
        // peer directly, not through m_peer.
        if (!m_registered.contains(peer)) {
            m_registered.insert(peer, true);
            registrations.append(message);
            switch (m_greeting) {
            case Greeting::Router:
                peer->write(kRouterConnect);
                break;
            case Greeting::OtherMessage:
                peer->write(answer("HELLO", " 0"));
                break;
            case Greeting::EndlessText:
                // 1024 bytes past the splitter's limit and no end token, so the client can never
                // complete a message from this peer.
                peer->write(QByteArray(MessageSplitter::DefaultLimit + 1024, 'x'));
                break;
            case Greeting::Silent:
                break;
            }
            // A registration never reaches onRequest.
            return;
        }
        requests.append(message);
        if (onRequest)
            onRequest(message);
    }

    Greeting m_greeting;
    QTcpServer m_server;
    // QPointer becomes null when the socket is destroyed, so send and closePeer do not touch a
    // deleted peer.
    QPointer<QTcpSocket> m_peer;
    // Keyed by raw socket pointer; entries are never removed while the router lives.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, bool> m_registered;
};

// Verifies that the router could listen, and on failure reports the port, the address and the
// server's error, since a fixed port may already be in use.
#define LISTEN(router, port)                                                                       \
    QVERIFY2((router).listen(port),                                                                \
        qPrintable(                                                                                \
            QStringLiteral("Port %1 on %2: %3").arg(port).arg(host(), (router).errorString())))

// Connection events that say something about the connection (codes 2 to 7).
QList<QPair<int, QString>> statusEvents(const QSignalSpy &spy)
{
    // Keeps the code and text of each event from 2 to 7 in emission order, and drops others such
    // as 8 and 9, which report arrivals and send progress.
    QList<QPair<int, QString>> events;
    for (const QList<QVariant> &args : spy) {
        const int code = args.at(0).toInt();
        if (code >= 2 && code <= 7)
            events.append({ code, args.at(1).toString() });
    }
    return events;
}

// True when any kept status event has exactly this code.
bool hasStatusEvent(const QSignalSpy &spy, int code)
{
    const auto events = statusEvents(spy);
    return std::any_of(
        events.begin(), events.end(), [code](const auto &e) { return e.first == code; });
}

// The waiting window as the user interface would provide it.
class FakeWaitingWindow : public ServerConnection::WaitingWindow
{
public:
    // The cancel callback is kept after the request ends, so a test can still call it later.
    void show(const QString &message, std::function<void()> cancel) override
    {
        ++shown;
        this->message = message;
        this->cancel = std::move(cancel);
        if (onShow)
            onShow();
    }
    void close() override { ++closed; }

    int shown = 0;
    int closed = 0;
    QString message;
    std::function<void()> cancel;
    std::function<void()> onShow;
};

// The scripted router in a thread of its own, answering every request at once with \a data:
// it answers also while the test's thread runs no events.
class RouterThread : public QThread
{
public:
    explicit RouterThread(QByteArray data)
        : m_data(std::move(data))
    {
    }
    // quit ends exec, and wait blocks until run has returned, which destroys the router before the
    // thread object goes away.
    ~RouterThread() override
    {
        quit();
        wait();
    }

    // Starts the thread; false when the router cannot listen.
    bool listen(int port)
    {
        // Blocks in 1 ms steps until run has stored whether listening worked; the acquire load
        // pairs with the release store in run.
        m_port = port;
        start();
        while (m_state.loadAcquire() == 0)
            QThread::msleep(1);
        return m_state.loadAcquire() == 1;
    }
    // Number of requests answered so far, readable from the test thread.
    int requestCount() const { return m_requests.loadAcquire(); }

protected:
    void run() override
    {
        FakeRouter router;
        // Counts each request before answering it with m_data and the request's own sequence.
        router.onRequest = [this, &router](const QByteArray &request) {
            m_requests.fetchAndAddOrdered(1);
            router.send(reply(request, 0, {}, m_data));
        };
        const bool listening = router.listen(m_port);
        // Publishes the listen result. When listening fails, run returns at once without an event
        // loop, and listen reports false.
        m_state.storeRelease(listening ? 1 : 2);
        if (listening)
            exec();
    }

private:
    QByteArray m_data;
    int m_port = 0;
    QAtomicInt m_state = 0; // 1 listening, 2 failed
    QAtomicInt m_requests = 0;
};

// Recordset data in the wire form: a first record giving each field's name followed by a number,
// then two rows. The tests read it as 2 records of 2 fields, with "Ann" in the first row.
const QByteArray kOperatorRows = "id\rITEM\r4\rITEM\rname\rITEM\r10\rITEM\r\rRECORD\r"
                                 " 7\rITEM\rAnn\rITEM\r\rRECORD\r 9\rITEM\rBo\rITEM\r\rRECORD\r";

} // namespace

// The router connection against a scripted router on the fixed router ports of a loopback address.
class TestServerConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void testConnectRefusedAtOnce_data();
    void testConnectRefusedAtOnce();
    void testClientIdFile_data();
    void testClientIdFile();
    void testPortWalkAllRefused();
    void testNonRouterAnswerMovesOn_data();
    void testNonRouterAnswerMovesOn();
    void testSecondConnectRestartsAtFirstPort();
    void testHostNotFound();
    void testConnectTimeout();
    void testRegistrationBytes();
    void testLogOnAndPasswordChange();
    void testLogOnRefused_data();
    void testLogOnRefused();
    void testCheckUserAccess_data();
    void testCheckUserAccess();
    void testBusy();
    void testAnswerSequence_data();
    void testAnswerSequence();
    void testLateAnswerNotTakenByNextRequest();
    void testPeersWithAndWithoutSequence_data();
    void testPeersWithAndWithoutSequence();
    void testLogOnForgottenWithConnection_data();
    void testLogOnForgottenWithConnection();
    void testWaitingWindow_data();
    void testWaitingWindow();
    void testUnsafeValuesRefused_data();
    void testUnsafeValuesRefused();
    void testConnectionLost_data();
    void testConnectionLost();
    void testOverflowClosesConnection();
    void testCloseOrDestroyDuringWait_data();
    void testCloseOrDestroyDuringWait();
    void testCloseConnectionSaysGoodbye();
    void testIncomingDispatch();
    void testAsyncRequestAndAnswerBytes();
    void testGetRecordset();
    void testPrefetchedRecordset();
    void testPrefetchWaitsOnTheConnectionAlone();
    void testAbandonedPrefetchAnswersNothing();
    void testSaveRecordset();
    void testExecuteSQL();

private:
    // Makes a connection on the test directory with client type 2, its type name and a single
    // object, which then show up in the registration data.
    std::unique_ptr<ServerConnection> newConnection();
    // Starts the connect walk and runs events until Connected() or kWait runs out.
    bool connectTo(ServerConnection &connection);
    // Logs "manager" on through RegisterUser with a scripted answer and reports whether the error
    // code was 0.
    bool logOn(ServerConnection &connection, FakeRouter &router, const QByteArray &access = {});

    // A new temporary directory per test that holds the client ID file; cleanup deletes it with
    // all its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Picks the loopback address once for the whole run; when none can be had, the run stops with the
// helper's error text.
void TestServerConnection::initTestCase()
{
    QString error;
    routerAddress() = PickPrivateLoopback(&error);
    QVERIFY2(!routerAddress().isNull(), qPrintable(error));
}

// Writes the ID file as a version line and kClientId with CRLF line ends, so every connection
// reuses kClientId instead of making an ID of its own.
void TestServerConnection::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile file(m_dir->filePath(QStringLiteral("ShowpulseSock.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1.000\r\n" + kClientId + "\r\n");
}

void TestServerConnection::cleanup()
{
    // Deletes the directory, so no ID file carries over into the next test.
    m_dir.reset();
}

std::unique_ptr<ServerConnection> TestServerConnection::newConnection()
{
    // ClearObjects comes before AddObject so the registration lists exactly one object, "Log On
    // Access" with 1.
    auto connection = std::make_unique<ServerConnection>(m_dir->path());
    connection->SetType(2, QStringLiteral("Halden"));
    connection->ClearObjects();
    connection->AddObject(QStringLiteral("Log On Access"), 1);
    return connection;
}

bool TestServerConnection::connectTo(ServerConnection &connection)
{
    // Connect only starts the walk and returns; qWaitFor runs this thread's events so the router
    // can accept, read and answer.
    return connection.Connect(host(), kClientName)
        && QTest::qWaitFor([&] { return connection.Connected(); }, kWait);
}

// Logs "manager" on; the router answers user ID 17 and \a access.
bool TestServerConnection::logOn(
    ServerConnection &connection, FakeRouter &router, const QByteArray &access)
{
    // RegisterUser blocks while processing events, so the router answers from inside that wait.
    // The data's first record gives user ID 17, and access follows as the user's access list.
    router.onRequest = [&router, access](const QByteArray &request) {
        router.send(reply(request, 0, {}, " 17\rITEM\r\rRECORD\r" + access));
    };
    const ResponseData result
        = connection.RegisterUser(QStringLiteral("manager"), QStringLiteral("secret"));
    // Cleared so a later request does not reach this reply by accident.
    router.onRequest = nullptr;
    return result.ErrorCode() == 0;
}

// Cases Connect turns down before starting anything. Only the empty host row expects the ID file
// to be written.
void TestServerConnection::testConnectRefusedAtOnce_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("clientName");
    QTest::addColumn<bool>("idFileMade");

    QTest::newRow("no client type") << 0 << u"Halden"_s << host() << kClientName << false;
    QTest::newRow("colon in client name")
        << 2 << u"Halden"_s << host() << u"Booth: Office"_s << false;
    QTest::newRow("type name reads as a token") << 2 << u"END"_s << host() << kClientName << false;
    // The connecting window's Cancel: nothing is started, but the identity is in place.
    QTest::newRow("empty host") << 2 << u"Halden"_s << QString() << QString() << true;
}

void TestServerConnection::testConnectRefusedAtOnce()
{
    QFETCH(int, clientType);
    QFETCH(QString, typeName);
    QFETCH(QString, host);
    QFETCH(QString, clientName);
    QFETCH(bool, idFileMade);

    // Removes the ID file that init wrote, so idFileMade shows whether Connect wrote it anew.
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("ShowpulseSock.dat"))));
    auto connection = newConnection();
    connection->SetType(clientType, typeName);
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);

    QVERIFY(!connection->Connect(host, clientName));
    // Gives any queued event time to be delivered before checking that none came.
    QTest::qWait(100);
    QVERIFY(events.isEmpty());
    // State 0 means nothing was started.
    QCOMPARE(connection->GetState(), 0);
    QVERIFY(!connection->Connected());
    QCOMPARE(QFile::exists(connection->clientIdFilePath()), idFileMade);
}

void TestServerConnection::testClientIdFile_data()
{
    QTest::addColumn<QByteArray>("fileBefore");
    QTest::addColumn<QString>("expectedId");

    // The ID the connection makes when no usable ID is on file, given the fixed clock and client
    // name below. A missing file, an empty second line, a lone version line, or an ID with ':'
    // that would shift header fields all lead to it.
    const QString made = QStringLiteral("909310830-1501");
    QTest::newRow("missing") << QByteArray() << made;
    QTest::newRow("reused") << QByteArray("1.000\r\n123-45\r\n") << QStringLiteral("123-45");
    QTest::newRow("line 2 empty") << QByteArray("1.000\r\n\r\n") << made;
    QTest::newRow("version line only") << QByteArray("1.000\r\n") << made;
    QTest::newRow("ID that would shift header fields") << QByteArray("1.000\r\n12:34\r\n") << made;
}

void TestServerConnection::testClientIdFile()
{
    QFETCH(QByteArray, fileBefore);
    QFETCH(QString, expectedId);

    const QString path = m_dir->filePath(QStringLiteral("ShowpulseSock.dat"));
    // Every row starts from no file; an empty fileBefore leaves it that way.
    QFile::remove(path);
    if (!fileBefore.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileBefore);
    }

    // The made ID compared below is a fixed value, so the time and client name must be the same on
    // every run.
    TestClock clock(QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30)));
    auto connection = newConnection();
    QCOMPARE(connection->clientIdFilePath(), path);
    const QString name = QStringLiteral("Caf\u00e9 Showpulse");
    // An empty host starts no connection, yet the identity is set and the file is written.
    connection->Connect(QString(), name);
    QCOMPARE(connection->GetClientID(), expectedId);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file always ends in this form, the version line and the ID; for the "reused" row it
    // stays "1.000\r\n123-45\r\n".
    QCOMPARE(file.readAll(), "1.000\r\n" + expectedId.toLatin1() + "\r\n");
    file.close();

    // Made once: a later connection at another time keeps it.
    clock.advanceSeconds(3600);
    // A second object on the same directory, an hour later and with another name, must read the ID
    // back rather than make a new one.
    ServerConnection later(m_dir->path());
    later.SetType(2, QStringLiteral("Halden"));
    later.Connect(QString(), QStringLiteral("Other"));
    QCOMPARE(later.GetClientID(), expectedId);
}

void TestServerConnection::testPortWalkAllRefused()
{
    // Each probe lives for one iteration only. The loop just proves every port of the walk can be
    // bound here, then leaves all of them closed, so each attempt of the walk is refused.
    for (int port = ServerConnection::FirstPort; port <= ServerConnection::LastPort;
         port += ServerConnection::PortStep) {
        QTcpServer probe;
        QVERIFY2(probe.listen(routerAddress(), quint16(port)),
            qPrintable(
                QStringLiteral("Port %1 on %2: %3").arg(port).arg(host(), probe.errorString())));
    }
    auto connection = newConnection();
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    QVERIFY(connection->Connect(host(), kClientName));
    // State 1 while the walk runs; events come only from the event loop, never from inside
    // Connect.
    QCOMPARE(connection->GetState(), 1);
    QVERIFY(events.isEmpty()); // nothing before Connect returns

    // Three times kWait, since the walk makes one attempt per port before giving up.
    QTRY_VERIFY_WITH_TIMEOUT(hasStatusEvent(events, 4), 3 * kWait);
    QList<QPair<int, QString>> expected;
    // From 2357 to 2420 in steps of 7 makes ten ports: one event 6 for each in walk order, then a
    // single event 4.
    for (int port = 2357; port <= 2420; port += 7)
        expected.append({ 6, QStringLiteral("Port %1 not found on host").arg(port) });
    expected.append({ 4, QStringLiteral("Router not found on selected host") });
    QCOMPARE(statusEvents(events), expected);
    // After giving up, the state stays 1 rather than going back to 0.
    QCOMPARE(connection->GetState(), 1);
    QVERIFY(!connection->Connected());
}

void TestServerConnection::testNonRouterAnswerMovesOn_data()
{
    QTest::addColumn<int>("greeting");
    QTest::newRow("another message") << int(FakeRouter::Greeting::OtherMessage);
    QTest::newRow("endless text") << int(FakeRouter::Greeting::EndlessText);
}

void TestServerConnection::testNonRouterAnswerMovesOn()
{
    QFETCH(int, greeting);
    // Port 2357 holds a peer that is not a router; the real router is on the next port of the
    // walk, 2364.
    FakeRouter other { FakeRouter::Greeting(greeting) };
    LISTEN(other, 2357);
    FakeRouter router;
    LISTEN(router, 2364);

    auto connection = newConnection();
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    QVERIFY(connectTo(*connection));
    const QString localIp = localAddressTowardsHost();
    // The connection registered with both peers, yet only the success event 3 is reported, with no
    // "not found" event for the first port.
    QCOMPARE(other.registrations.size(), 1);
    QCOMPARE(router.registrations.size(), 1);
    const QList<QPair<int, QString>> expected = { { 3,
        QStringLiteral("Connection Successful to IP %1 using IP %2").arg(host(), localIp) } };
    QCOMPARE(statusEvents(events), expected);
}

void TestServerConnection::testSecondConnectRestartsAtFirstPort()
{
    QTcpServer probe;
    // Binding and closing again proves 2357 free and leaves it refused.
    QVERIFY2(probe.listen(routerAddress(), 2357), qPrintable(probe.errorString()));
    probe.close();
    // The silent router takes the registration and never answers, so the first Connect is still
    // waiting on port 2364.
    FakeRouter silent(FakeRouter::Greeting::Silent);
    LISTEN(silent, 2364);

    auto connection = newConnection();
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    QVERIFY(connection->Connect(host(), kClientName));
    QTRY_COMPARE_WITH_TIMEOUT(silent.registrations.size(), 1, kWait);
    // A second Connect during that wait drops the first socket, which the router counts as one
    // disconnect, and starts again at 2357, which yields a second event 6 and a second
    // registration.
    QVERIFY(connection->Connect(host(), kClientName));
    QTRY_COMPARE_WITH_TIMEOUT(silent.registrations.size(), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(silent.disconnects, 1, kWait);

    const QList<QPair<int, QString>> expected
        = { { 6, QStringLiteral("Port 2357 not found on host") },
              { 6, QStringLiteral("Port 2357 not found on host") } };
    QCOMPARE(statusEvents(events), expected);
    QCOMPARE(connection->GetState(), 1);
}

void TestServerConnection::testHostNotFound()
{
    auto connection = newConnection();
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    // A name under ".invalid" never resolves, so only event 5 is expected, with no events for
    // single ports.
    QVERIFY(connection->Connect(QStringLiteral("no-such-host.invalid"), kClientName));
    QTRY_VERIFY_WITH_TIMEOUT(!statusEvents(events).isEmpty(), 3 * kWait);
    const QList<QPair<int, QString>> expected
        = { { 5, QStringLiteral("Host computer not found") } };
    QCOMPARE(statusEvents(events), expected);
    QCOMPARE(connection->GetState(), 1);
}

void TestServerConnection::testConnectTimeout()
{
    // A listener with a full backlog lets a connection attempt hang without an answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // SO_REUSEADDR lets the port be bound again while an earlier test's closed connection to it
    // still lingers.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(2357);
    // htons and htonl put port and address into network byte order, as sockaddr_in needs.
    address.sin_addr.s_addr = htonl(routerAddress().toIPv4Address());
    QVERIFY2(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0,
        qPrintable(QStringLiteral("Port 2357 on %1: %2").arg(host(), qt_error_string(errno))));
    // A backlog of 0 with no accept call; the filler connection takes the one queue slot.
    QVERIFY(::listen(fd, 0) == 0);
    QTcpSocket filler;
    filler.connectToHost(routerAddress(), 2357);
    QVERIFY(filler.waitForConnected(kWait));

    auto connection = newConnection();
    // The 300 ms time-out must fire long before the 5 s limit of the wait below.
    connection->setConnectionTimeout(300ms);
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    QVERIFY(connection->Connect(host(), kClientName));
    QVERIFY2(QTest::qWaitFor([&] { return !statusEvents(events).isEmpty(); }, 5000),
        "No connection event within 5 s: this system left the attempt hanging past the time-out");
    // At the moment the first event arrives it must be the time-out, code 7, alone.
    const QList<QPair<int, QString>> expected
        = { { 7, QStringLiteral("Connection request timed out. Host computer not found") } };
    QCOMPARE(statusEvents(events), expected);
    QCOMPARE(connection->GetState(), 1);
}

void TestServerConnection::testRegistrationBytes()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    QVERIFY(connectTo(*connection));

    QCOMPARE(router.registrations.size(), 1);
    // The registration header gives LOCAL, REGISTER CLIENT, the client ID, ROUTER CONNECT,
    // sequence " 0" and the client name in field 7. The data holds one record of type number and
    // type name, then one record per object with its number.
    QCOMPARE(router.registrations.first(),
        QByteArray("\rBEGINHEAD\rLOCAL:REGISTER CLIENT:229385-1012:ROUTER CONNECT: 0::"
                   "Booth Office Showpulse::0:::\rENDHEAD\r"
                   "\rBEGINDATA\r 2\rITEM\rHalden\rITEM\r\rRECORD\r"
                   "Log On Access\rITEM\r 1\rITEM\r\rRECORD\r\rENDDATA\r\rEND\r"));
    // State 2 after the router's greeting; the router ID and server name are read from
    // kRouterConnect's data.
    QCOMPARE(connection->GetState(), 2);
    QCOMPARE(connection->RouterID(), QStringLiteral("R7"));
    QCOMPARE(connection->GetServerName(), QStringLiteral("MAINROUTER"));
    QCOMPARE(connection->GetClientName(), kClientName);
    QCOMPARE(connection->GetClientID(), QString::fromLatin1(kClientId));
    QCOMPARE(connection->GetClientType(), 2);
    QVERIFY(hasStatusEvent(events, 3));
    // Arrivals and send progress are reported with a leading blank.
    bool sawArrival = false;
    // Codes 8 and 9 are arrivals and send progress; at least one arrival, the greeting, must have
    // been reported.
    for (const QList<QVariant> &args : events) {
        if (args.at(0).toInt() == 8 || args.at(0).toInt() == 9) {
            QVERIFY(args.at(1).toString().startsWith(QLatin1Char(' ')));
            sawArrival = sawArrival || args.at(0).toInt() == 8;
        }
    }
    QVERIFY(sawArrival);
}

void TestServerConnection::testLogOnAndPasswordChange()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));

    // Four "-1" items make one access record that matches any router, type and client, and grants
    // every bit.
    const QByteArray access = "-1\rITEM\r-1\rITEM\r-1\rITEM\r-1\rITEM\r\rRECORD\r";
    QVERIFY(logOn(*connection, router, access));
    QCOMPARE(router.requests.size(), 1);
    // Before the log-on the ACCESS section is empty; field 8 already carries the user name.
    QCOMPARE(router.requests.first(),
        QByteArray("\rBEGINHEAD\rLOCAL:REGISTER USER:229385-1012:RESPONSE: 0:MAINROUTER:"
                   "Booth Office Showpulse:manager:0:::\rENDHEAD\r\rBEGINACCESS\r\rENDACCESS\r"
                   "\rBEGINDATA\rmanager\rITEM\rsecret\rITEM\r\rENDDATA\r\rEND\r"));
    QCOMPARE(connection->GetUserID(), 17);
    QCOMPARE(connection->GetUserName(), QStringLiteral("manager"));
    QVERIFY(connection->CheckUserAccess(QStringLiteral("SELF CHECK"), 1));

    // A plain reply with error code 0 and no data counts as success for ChangePassword.
    router.onRequest = [&router](const QByteArray &request) { router.send(reply(request)); };
    QVERIFY(connection->ChangePassword(QStringLiteral("n3w")));
    QCOMPARE(wireField(router.requests.last(), 2), QByteArray("CHANGE PASSWORD"));
    // Every request after the log-on carries the user's access list.
    QCOMPARE(sectionOf(router.requests.last(), "ACCESS"), access);
    // The password change sends the user ID from the log-on and the new password as two items.
    QCOMPARE(sectionOf(router.requests.last(), "DATA"), QByteArray(" 17\rITEM\rn3w\rITEM\r"));

    // Any nonzero error code makes ChangePassword return false.
    router.onRequest = [&router](const QByteArray &request) { router.send(reply(request, 305)); };
    QVERIFY(!connection->ChangePassword(QStringLiteral("again")));
}

void TestServerConnection::testLogOnRefused_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expectedText");

    // Without text from the router, the result carries the connection's own text for the code;
    // text from the router is passed through; a code the connection does not know gets its generic
    // text.
    QTest::newRow("303 without text") << 303 << QByteArray() << u"User name already exists"_s;
    QTest::newRow("303 with text") << 303 << QByteArray("Taken") << u"Taken"_s;
    QTest::newRow("unknown code") << 2003 << QByteArray() << u"Unknow Error"_s;
}

void TestServerConnection::testLogOnRefused()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QFETCH(QString, expectedText);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    router.onRequest = [&](const QByteArray &request) {
        // The reply carries a user ID and an access item, which a refused log-on must not take.
        router.send(reply(request, code, text, " 99\rITEM\r\rRECORD\r-1\rITEM\r"));
    };
    const ResponseData result
        = connection->RegisterUser(QStringLiteral("manager"), QStringLiteral("wrong"));
    QCOMPARE(result.ErrorCode(), code);
    QCOMPARE(result.ErrorText(), expectedText);
    QCOMPARE(connection->GetLastErrorCode(), code);
    // The last-error description keeps the router's raw text, which is empty when none was sent,
    // unlike the result's ErrorText.
    QCOMPARE(connection->GetLastErrorDescription(), QString::fromLatin1(text));
    QCOMPARE(connection->GetUserID(), 0);
    QVERIFY(!connection->CheckUserAccess(QStringLiteral("SELF CHECK"), 1));
}

void TestServerConnection::testCheckUserAccess_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("granted");

    // Builds one access record: router ID, client type, client ID and granted bits, each ending in
    // an item token.
    const auto record = [](const char *router, const char *type, const char *client,
                            const char *bits) -> QString {
        return QString::fromLatin1(router) + QStringLiteral("\rITEM\r") + QString::fromLatin1(type)
            + QStringLiteral("\rITEM\r") + QString::fromLatin1(client) + QStringLiteral("\rITEM\r")
            + QString::fromLatin1(bits) + QStringLiteral("\rITEM\r\rRECORD\r");
    };
    // "-1" matches anything in each of the first three places. The asked bits must share at least
    // one bit with the granted ones: 3 and 2 share bit 2, and 4294967295 sets all 32 bits.
    QTest::newRow("all wildcards") << record("-1", "-1", "-1", "-1") << 1 << true;
    QTest::newRow("other bits") << record("-1", "-1", "-1", "2") << 1 << false;
    QTest::newRow("one shared bit") << record("-1", "-1", "-1", "3") << 2 << true;
    QTest::newRow("unsigned mask") << record("-1", "-1", "-1", "4294967295") << 1 << true;
    // "R7" is the router ID from kRouterConnect, " 2" the client type from newConnection, and
    // 229385-1012 is kClientId.
    QTest::newRow("this router") << record("R7", "-1", "-1", "-1") << 1 << true;
    QTest::newRow("other router") << record("R8", "-1", "-1", "-1") << 1 << false;
    QTest::newRow("this type") << record("-1", " 2", "-1", "-1") << 1 << true;
    QTest::newRow("other type") << record("-1", " 3", "-1", "-1") << 1 << false;
    QTest::newRow("this client") << record("-1", "-1", "229385-1012", "-1") << 1 << true;
    QTest::newRow("other client") << record("-1", "-1", "229385-1013", "-1") << 1 << false;
    QTest::newRow("second record grants")
        << record("R8", "-1", "-1", "-1") + record("-1", "-1", "-1", " 1") << 1 << true;
    // An empty record ends the list, so the granting record after it is never read.
    QTest::newRow("empty record ends the list")
        << QStringLiteral("\rRECORD\r") + record("-1", "-1", "-1", "-1") << 1 << false;
    QTest::newRow("empty list") << QString() << 1 << false;
}

void TestServerConnection::testCheckUserAccess()
{
    QFETCH(QString, list);
    QFETCH(int, bits);
    QFETCH(bool, granted);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    // Checking the list directly and, once stored as the user's list with SetUserAccessSpecial,
    // through "SELF CHECK" must give the same result.
    QCOMPARE(connection->CheckUserAccess(list, bits), granted);
    connection->SetUserAccessSpecial(list);
    QCOMPARE(connection->CheckUserAccess(QStringLiteral("SELF CHECK"), bits), granted);
}

void TestServerConnection::testBusy()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    // 30 s, so the first request waits out the answer that comes 300 ms late.
    connection->setRequestTimeout(30s);
    router.onRequest = [&router](const QByteArray &request) {
        router.sendAfter(300, reply(request, 0, {}, "first\rITEM\r"));
    };

    std::optional<ResponseData> second;
    QObject context;
    // SendRequest processes events while it waits, so this timer fires inside the first request's
    // wait and makes a nested request.
    QTimer::singleShot(50, &context, [&] {
        second = connection->SendRequest(
            QStringLiteral("228001-987"), QStringLiteral("PING"), QString());
    });
    const ResponseData first
        = connection->SendRequest(QStringLiteral("228001-987"), QStringLiteral("PING"), QString());

    // The nested request fails at once with code 1 and sends nothing, so the router sees one
    // request only.
    QVERIFY(second.has_value());
    QCOMPARE(second->ErrorCode(), 1);
    QCOMPARE(
        second->ErrorText(), QStringLiteral("Cannot send request.  Busy waiting for response!"));
    QCOMPARE(first.ErrorCode(), 0);
    QCOMPARE(first.Data(), QStringLiteral("first\rITEM\r"));
    QCOMPARE(router.requests.size(), 1);
}

void TestServerConnection::testAnswerSequence_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<int>("code");

    QTest::newRow("echoed") << QByteArray(" 0") << 0;
    QTest::newRow("other sequence") << QByteArray(" 3") << 2;
    QTest::newRow("negative sequence") << QByteArray("-1") << 2;
}

void TestServerConnection::testAnswerSequence()
{
    QFETCH(QByteArray, sequence);
    QFETCH(int, code);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    connection->setRequestTimeout(300ms);
    // The answer has function "response" in lower case and the sequence under test, whatever the
    // request carried.
    router.onRequest = [&router, sequence](const QByteArray &) {
        router.send(answer("response", sequence, 0, {}, "x\rITEM\r"));
    };
    const ResponseData result
        = connection->SendRequest(QStringLiteral("228001-987"), QStringLiteral("PING"), QString());
    // Only an answer echoing " 0" is taken; " 3" or "-1" leaves the request to time out after 300
    // ms with code 2.
    QCOMPARE(result.ErrorCode(), code);
    if (code == 2)
        QCOMPARE(result.ErrorText(), QStringLiteral("Request Timeout.  No Response"));
    else
        QCOMPARE(result.Data(), QStringLiteral("x\rITEM\r"));
}

void TestServerConnection::testLateAnswerNotTakenByNextRequest()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    router.onRequest = [&router](const QByteArray &request) {
        const QByteArray data = sectionOf(request, "DATA");
        // A is answered after 600 ms and B after 800 ms; each answer carries its own request's
        // sequence and data.
        router.sendAfter(data == "A\rITEM\r" ? 600 : 800, reply(request, 0, {}, data));
    };

    connection->setRequestTimeout(200ms);
    const QString driver = QStringLiteral("228001-987");
    const ResponseData first
        = connection->SendRequest(driver, QStringLiteral("PING"), QStringLiteral("A\rITEM\r"));
    // Gives up after 200 ms with code 2, while A's answer is still pending.
    QCOMPARE(first.ErrorCode(), 2);

    // The answer to the first request arrives while the second one waits.
    connection->setRequestTimeout(30s);
    // B goes out about 200 ms in. A's answer arrives about 400 ms later with sequence " 0" and
    // must be passed over; B's comes about 1000 ms in and is taken.
    const ResponseData second
        = connection->SendRequest(driver, QStringLiteral("PING"), QStringLiteral("B\rITEM\r"));
    QCOMPARE(second.ErrorCode(), 0);
    QCOMPARE(second.Data(), QStringLiteral("B\rITEM\r"));
    // Requests are numbered, so the abandoned request and the next one carry " 0" and " 1".
    QCOMPARE(wireField(router.requests.at(0), 5), QByteArray(" 0"));
    QCOMPARE(wireField(router.requests.at(1), 5), QByteArray(" 1"));
}

void TestServerConnection::testPeersWithAndWithoutSequence_data()
{
    QTest::addColumn<bool>("echoes");
    QTest::addColumn<QString>("abandon");

    // Six rows: two kinds of peer times three ways to give a request up.
    for (const bool echoes : { true, false }) {
        const char *peer = echoes ? "echoing peer" : "peer answering 0";
        for (const char *abandon : { "time-out", "cancel", "reconnect" }) {
            QTest::addRow("%s, %s", peer, abandon) << echoes << QString::fromLatin1(abandon);
        }
    }
}

// A request given up on (time-out, Cancel in the waiting window, a new connection) leaves the
// connection working for both kinds of peer: one that echoes the Sequence, and one that answers
// every request with 0 as the router's own peers do. A late answer never passes for the next.
void TestServerConnection::testPeersWithAndWithoutSequence()
{
    QFETCH(bool, echoes);
    QFETCH(QString, abandon);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    // The first request's answer comes too late, while the next one waits: a peer answers in
    // the order it was asked. After a new connection the old one's answers are gone.
    router.onRequest = [&router, echoes, abandon](const QByteArray &request) {
        const QByteArray data = sectionOf(request, "DATA");
        // A peer that does not echo answers every request with " 0".
        const QByteArray sequence = echoes ? wireField(request, 5) : QByteArray(" 0");
        const bool first = data == "A\rITEM\r";
        // After a reconnect the first request is never answered; otherwise A is answered after 300
        // ms, and every later request after 250 ms.
        if (!first || abandon != u"reconnect"_s)
            router.sendAfter(first ? 300 : 250, answer("RESPONSE", sequence, 0, {}, data));
    };
    FakeWaitingWindow window;
    if (abandon == u"cancel"_s) {
        connection->setWaitingWindow(&window);
        // The zero timer runs the Cancel from the connection's wait after show returns, not from
        // inside show.
        window.onShow = [&window] { QTimer::singleShot(0, [&window] { window.cancel(); }); };
    }
    const QString driver = QStringLiteral("228001-987");
    connection->setRequestTimeout(200ms);
    const ResponseData first
        = connection->SendRequest(driver, QStringLiteral("PING"), QStringLiteral("A\rITEM\r"));
    // All three ways end the first request with code 2.
    QCOMPARE(first.ErrorCode(), 2);
    // B and C run without a window, so nothing waits on a Cancel.
    connection->setWaitingWindow(nullptr);
    if (abandon == u"reconnect"_s) {
        QVERIFY(connectTo(*connection));
        // The reconnect registers again with the same router.
        QCOMPARE(router.registrations.size(), 2);
    }

    connection->setRequestTimeout(5s);
    // A's late answer arrives while B waits, and each request must still get its own data, even
    // from the peer answering " 0".
    for (const QString &data : { u"B\rITEM\r"_s, u"C\rITEM\r"_s }) {
        const ResponseData next = connection->SendRequest(driver, QStringLiteral("PING"), data);
        QCOMPARE(next.ErrorCode(), 0);
        QCOMPARE(next.Data(), data);
    }
    // A new connection numbers its requests from 0 again.
    const QByteArray expected = abandon == u"reconnect"_s ? " 0" : " 1";
    // requests.at(0) is A and at(1) is B; after a reconnect B is the new connection's first
    // request.
    QCOMPARE(wireField(router.requests.at(1), 5), expected);
}

void TestServerConnection::testLogOnForgottenWithConnection_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed here") << u"close"_s;
    QTest::newRow("lost") << u"lost"_s;
    QTest::newRow("refused on the next log-on") << u"refused"_s;
}

// Nobody stays logged on past the connection, or past a refusal of the router.
void TestServerConnection::testLogOnForgottenWithConnection()
{
    QFETCH(QString, how);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    QVERIFY(logOn(*connection, router, "-1\rITEM\r-1\rITEM\r-1\rITEM\r-1\rITEM\r\rRECORD\r"));
    QVERIFY(connection->CheckUserAccess(QStringLiteral("SELF CHECK"), 1));

    // Ends the log-on one of three ways: closed here, closed by the router, or refused with 305 on
    // a second log-on.
    if (how == u"close"_s) {
        connection->CloseConnection();
    } else if (how == u"lost"_s) {
        router.closePeer();
        QTRY_VERIFY_WITH_TIMEOUT(!connection->Connected(), kWait);
    } else {
        router.onRequest = [&router](const QByteArray &request) {
            router.send(reply(request, 305, "Invalid Password"));
        };
        const ResponseData refused
            = connection->RegisterUser(QStringLiteral("manager"), QStringLiteral("wrong"));
        QCOMPARE(refused.ErrorCode(), 305);
    }
    // Each way clears user name, user ID and access list alike.
    QVERIFY(connection->GetUserName().isEmpty());
    QCOMPARE(connection->GetUserID(), 0);
    QVERIFY(!connection->CheckUserAccess(QStringLiteral("SELF CHECK"), 1));
}

void TestServerConnection::testWaitingWindow_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("closedByConnection");

    QTest::newRow("answer") << u"answer"_s << 0 << 1;
    QTest::newRow("error answer") << u"error"_s << 305 << 1;
    QTest::newRow("cancel") << u"cancel"_s << 2 << 0;
}

void TestServerConnection::testWaitingWindow()
{
    QFETCH(QString, what);
    QFETCH(int, code);
    QFETCH(int, closedByConnection);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    // With a window set, the 100 ms time-out shows the window instead of ending the request.
    connection->setRequestTimeout(100ms);
    FakeWaitingWindow window;
    connection->setWaitingWindow(&window);

    // Answer and error arrive at 400 ms, well after the window is shown; the cancel row never gets
    // an answer.
    router.onRequest = [&](const QByteArray &request) {
        if (what == QLatin1String("answer"))
            router.sendAfter(400, reply(request, 0, {}, "late\rITEM\r"));
        else if (what == QLatin1String("error"))
            router.sendAfter(400, reply(request, 305));
    };
    QObject context;
    // In the cancel row the test presses Cancel 50 ms after the show; that ends the request with
    // code 2, and the connection itself does not close the window.
    window.onShow = [&] {
        if (what == QLatin1String("cancel"))
            QTimer::singleShot(50, &context, [&] { window.cancel(); });
    };
    // Should the window never close, give up instead of hanging.
    bool gaveUp = false;
    // Presses Cancel after kWait if the window is still up, so a stuck request ends the test
    // rather than hanging it; gaveUp records it.
    QTimer::singleShot(kWait, &context, [&] {
        gaveUp = true;
        if (window.cancel)
            window.cancel();
    });

    const ResponseData result
        = connection->SendRequest(QStringLiteral("228001-987"), QStringLiteral("PING"), QString());
    QVERIFY(!gaveUp);
    QCOMPARE(window.shown, 1);
    QCOMPARE(window.message, QStringLiteral("No Response from Router\nPlease Wait..."));
    // An answer, even an error answer, makes the connection close the window once; after a Cancel
    // it does not.
    QCOMPARE(window.closed, closedByConnection);
    QCOMPARE(result.ErrorCode(), code);
    if (code == 0)
        QCOMPARE(result.Data(), QStringLiteral("late\rITEM\r"));
    if (code == 305)
        QCOMPARE(result.ErrorText(), QStringLiteral("Invalid Password"));

    // A Cancel after the request ended changes nothing.
    window.cancel();
    connection->setWaitingWindow(nullptr);
}

void TestServerConnection::testUnsafeValuesRefused_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("code");

    const QString driver = QStringLiteral("228001-987");
    // A blank destination or an empty function gets code 5 with "Invalid Client ID". Values
    // holding ':' or CR, tokens that would end the message or a section, a lone "END" and
    // characters outside Latin-1 get -4.
    QTest::newRow("blank destination") << u" "_s << u"PING"_s << QString() << 5;
    QTest::newRow("empty function") << driver << QString() << QString() << 5;
    QTest::newRow("colon in destination") << u"2280:01"_s << u"PING"_s << QString() << -4;
    QTest::newRow("CR in function") << driver << u"PI\rNG"_s << QString() << -4;
    QTest::newRow("data would end the message")
        << driver << u"PING"_s << u"a\rEND\rb\rITEM\r"_s << -4;
    QTest::newRow("data reads as the end token") << driver << u"PING"_s << u"END"_s << -4;
    QTest::newRow("data would end the section")
        << driver << u"PING"_s << u"x\rITEM\rENDDATA\rITEM\r"_s << -4;
    QTest::newRow("data outside Latin-1") << driver << u"PING"_s << u"\u20ac\rITEM\r"_s << -4;
}

void TestServerConnection::testUnsafeValuesRefused()
{
    QFETCH(QString, to);
    QFETCH(QString, function);
    QFETCH(QString, data);
    QFETCH(int, code);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));

    const ResponseData result = connection->SendRequest(to, function, data);
    QCOMPARE(result.ErrorCode(), code);
    QVERIFY(!result.ErrorText().isEmpty());
    if (code == 5)
        QCOMPARE(result.ErrorText(), QStringLiteral("Invalid Client ID"));
    // The asynchronous send turns the same values down and returns false.
    QVERIFY(!connection->SendRequestAsync(to, function, QString(), 4, data));

    // Values that the connection lays out itself are checked one by one.
    QVERIFY(!connection->GetRecordset(QStringLiteral("228001-987"), QStringLiteral("RECORD")));
    QCOMPARE(connection->GetLastErrorCode(), -4);
    // A statement holding "\rITEM" is refused too.
    QVERIFY(!connection->ExecuteSQL(QStringLiteral("228001-987"), { QStringLiteral("a\rITEM") }));
    // A user name with ':' is refused with -4, and no user name is kept.
    QCOMPARE(connection->RegisterUser(QStringLiteral("a:b"), QString()).ErrorCode(), -4);
    QCOMPARE(connection->GetUserName(), QString());

    // Gives any bytes that did go out time to arrive; the router must have received no request.
    QTest::qWait(50);
    QVERIFY(router.requests.isEmpty());
}

void TestServerConnection::testConnectionLost_data()
{
    QTest::addColumn<bool>("duringRequest");
    QTest::newRow("idle") << false;
    QTest::newRow("during a request") << true;
}

void TestServerConnection::testConnectionLost()
{
    QFETCH(bool, duringRequest);

    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
    const QString lost = QStringLiteral("Connection with Halden Router lost");
    const QString driver = QStringLiteral("228001-987");

    if (duringRequest) {
        // 30 s, so the loss of the connection ends the request, not the time-out.
        connection->setRequestTimeout(30s);
        // The router closes the connection when the request arrives, without answering.
        router.onRequest = [&router](const QByteArray &) { router.closePeer(); };
        // Ends with the loss, not with the time-out.
        const ResponseData result = connection->SendRequest(driver, QStringLiteral("PING"), {});
        QCOMPARE(result.ErrorCode(), 6);
        QCOMPARE(result.ErrorText(), lost);
    } else {
        router.closePeer();
        QTRY_VERIFY_WITH_TIMEOUT(hasStatusEvent(events, 2), kWait);
    }
    // Exactly one event 2 with the loss text, whether or not a request was waiting, and state 0.
    const QList<QPair<int, QString>> expected = { { 2, lost } };
    QCOMPARE(statusEvents(events), expected);
    QCOMPARE(connection->GetState(), 0);

    // Once the connection is lost, requests fail at once with code 6 and a "not connected" text.
    const ResponseData after = connection->SendRequest(driver, QStringLiteral("PING"), {});
    QCOMPARE(after.ErrorCode(), 6);
    QCOMPARE(after.ErrorText(), QStringLiteral("Cannot send request.  Not connected to Router!"));
}

void TestServerConnection::testOverflowClosesConnection()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);

    // One byte past the limit and no end token, so the client cannot finish the message and closes
    // the connection.
    router.send(QByteArray(MessageSplitter::DefaultLimit + 1, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(hasStatusEvent(events, 2), kWait);
    const QList<QPair<int, QString>> expected = { { 2,
        QStringLiteral("Connection closed: the router sent a message larger than 8 MiB.") } };
    QCOMPARE(statusEvents(events), expected);
    QCOMPARE(connection->GetState(), 0);
    // The router sees the client's socket close.
    QTRY_COMPARE_WITH_TIMEOUT(router.disconnects, 1, kWait);
}

void TestServerConnection::testCloseOrDestroyDuringWait_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("close") << false;
    QTest::newRow("destroy") << true;
}

void TestServerConnection::testCloseOrDestroyDuringWait()
{
    QFETCH(bool, destroy);

    FakeRouter router;
    LISTEN(router, 2357);
    std::unique_ptr<ServerConnection> owner = newConnection();
    // QPointer turns null when the connection is destroyed, so the test can check that after
    // SendRequest returns.
    QPointer<ServerConnection> connection = owner.get();
    QVERIFY(connectTo(*connection));
    // 30 s keeps the time-out and the window out of the picture; the window is never shown.
    connection->setRequestTimeout(30s);
    FakeWaitingWindow window;
    connection->setWaitingWindow(&window);

    QObject context;
    // Destroys or closes the connection 100 ms into the wait of its own SendRequest.
    QTimer::singleShot(100, &context, [&] {
        if (destroy)
            owner.reset();
        else
            connection->CloseConnection();
    });
    const ResponseData result
        = connection->SendRequest(QStringLiteral("228001-987"), QStringLiteral("PING"), {});
    // SendRequest still returns code 6 with the "abandoned" text, even when its object was deleted
    // during the wait.
    QCOMPARE(result.ErrorCode(), 6);
    QCOMPARE(
        result.ErrorText(), QStringLiteral("Request abandoned.  Connection to Router closed."));
    QCOMPARE(connection.isNull(), destroy);
    QCOMPARE(window.shown, 0);
    if (!destroy)
        QCOMPARE(connection->GetState(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(router.disconnects, 1, kWait);
}

void TestServerConnection::testCloseConnectionSaysGoodbye()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);

    // Closing sends a goodbye at once, sets state 0 and reports no status event.
    connection->CloseConnection();
    QCOMPARE(connection->GetState(), 0);
    QVERIFY(!connection->Connected());
    QTRY_COMPARE_WITH_TIMEOUT(router.requests.size(), 1, kWait);
    // A CLOSE CLIENT header with sequence " 0" and no data section, followed by the end token.
    QCOMPARE(router.requests.first(),
        QByteArray("\rBEGINHEAD\rLOCAL:CLOSE CLIENT:229385-1012:NONE: 0:MAINROUTER:"
                   "Booth Office Showpulse::0:::\rENDHEAD\r\rEND\r"));
    QTRY_COMPARE_WITH_TIMEOUT(router.disconnects, 1, kWait);
    QVERIFY(statusEvents(events).isEmpty());
}

void TestServerConnection::testIncomingDispatch()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    QSignalSpy requests(connection.get(), &ServerConnection::Request);
    QSignalSpy asyncResponses(connection.get(), &ServerConnection::AsyncResponse);

    // An answer no request waits for, a message without a header, an asynchronous answer and a
    // request from a peer.
    router.send(answer("RESPONSE", " 0", 0, {}, "nobody waits\rITEM\r"));
    router.send("\rBEGINDATA\rno header\rENDDATA\r\rEND\r");
    router.send(answer("async response", " 4", 0, {}, "later\rITEM\r"));
    router.send(answer("SAVE OPERATOR", " 0", 0, {}, "Ann\rITEM\r 5\rITEM\r"));
    // Messages are handled in order, so when the request has come in, the asynchronous answer
    // before it has been delivered too.
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, kWait);
    QCOMPARE(asyncResponses.size(), 1);

    const auto async = asyncResponses.first().first().value<ResponseData>();
    // The function name arrives in upper case, and the sequence " 4" is read as the number 4.
    QCOMPARE(async.ToClientFunction(), QStringLiteral("ASYNC RESPONSE"));
    QCOMPARE(async.Sequence(), 4);
    QCOMPARE(async.Data(), QStringLiteral("later\rITEM\r"));
    const auto request = requests.first().first().value<ResponseData>();
    QCOMPARE(request.ToClientFunction(), QStringLiteral("SAVE OPERATOR"));
    QCOMPARE(request.FromClientID(), QStringLiteral("228001-987"));
    QCOMPARE(request.Data(), QStringLiteral("Ann\rITEM\r 5\rITEM\r"));

    // The unsolicited answer was not kept for the next request.
    connection->setRequestTimeout(200ms);
    // The unsolicited " 0" answer was not kept: this request times out after 200 ms.
    QCOMPARE(connection->SendRequest(QStringLiteral("228001-987"), QStringLiteral("PING"), {})
                 .ErrorCode(),
        2);
}

void TestServerConnection::testAsyncRequestAndAnswerBytes()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));

    // Returns without waiting; the sequence -3 is written as given and the callback name goes into
    // field 11.
    QVERIFY(connection->SendRequestAsync(QStringLiteral("228001-987"), QStringLiteral("GET STATUS"),
        QStringLiteral("StatusDone"), -3, QStringLiteral("1\rITEM\r")));
    const QString header = ServerConnectionHeader::BuildHeader(connection->senderIdentity(),
        QStringLiteral("228001-987"), QStringLiteral("RESPONSE"), QStringLiteral("NONE"), 8, 0, {},
        {});
    // The header from BuildHeader goes out as built, with sequence 8 written " 8", and no ACCESS
    // section follows it.
    QVERIFY(connection->SendAnswer(header, QStringLiteral("ok\rITEM\r")));
    // Without a destination nothing goes out.
    QVERIFY(
        !connection->SendAnswer(ServerConnectionHeader::BuildHeader(connection->senderIdentity(),
                                    {}, QStringLiteral("X"), QStringLiteral("NONE"), 0, 0, {}, {}),
            {}));
    // A header that is not one single header section is refused.
    QVERIFY(!connection->SendAnswer(header + QStringLiteral("\rEND\r"), {}));

    // Only two messages reach the router: the request and the first answer.
    QTRY_COMPARE_WITH_TIMEOUT(router.requests.size(), 2, kWait);
    QCOMPARE(router.requests.at(0),
        QByteArray("\rBEGINHEAD\r228001-987:GET STATUS:229385-1012:ASYNC RESPONSE:-3:MAINROUTER:"
                   "Booth Office Showpulse::0::StatusDone:\rENDHEAD\r\rBEGINACCESS\r\rENDACCESS\r"
                   "\rBEGINDATA\r1\rITEM\r\rENDDATA\r\rEND\r"));
    QCOMPARE(router.requests.at(1),
        QByteArray("\rBEGINHEAD\r228001-987:RESPONSE:229385-1012:NONE: 8:MAINROUTER:"
                   "Booth Office Showpulse::0:::\rENDHEAD\r\rBEGINDATA\rok\rITEM\r\rENDDATA\r"
                   "\rEND\r"));

    // Once closed, both sends are refused.
    connection->CloseConnection();
    QVERIFY(!connection->SendRequestAsync(
        QStringLiteral("228001-987"), QStringLiteral("X"), {}, 0, {}));
    QVERIFY(!connection->SendAnswer(header, {}));
}

void TestServerConnection::testGetRecordset()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    QVERIFY(logOn(*connection, router));

    router.onRequest = [&router](const QByteArray &request) {
        router.send(reply(request, 0, {},
            "id\rITEM\r4\rITEM\rname\rITEM\r10\rITEM\r\rRECORD\r"
            " 7\rITEM\rAnn\rITEM\r\rRECORD\r 9\rITEM\rBo\rITEM\r\rRECORD\r"));
    };
    // The logged-on user's name goes into field 8, and the SQL goes out as the one item of the
    // data section.
    std::optional<TCPIPRecordSet> rows = connection->GetRecordset(
        QStringLiteral("228001-987"), QStringLiteral("select * from operators"));
    // The bytes of the message format's worked example.
    QCOMPARE(router.requests.last(),
        QByteArray("\rBEGINHEAD\r228001-987:GET RECORDSET:229385-1012:RESPONSE: 0:MAINROUTER:"
                   "Booth Office Showpulse:manager:0:::\rENDHEAD\r\rBEGINACCESS\r\rENDACCESS\r"
                   "\rBEGINDATA\rselect * from operators\rITEM\r\rENDDATA\r\rEND\r"));
    QVERIFY(rows.has_value());
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->FieldCount(), 2);
    // Field names are matched without regard to case: "ID" finds the "id" column.
    QCOMPARE(rows->Field(QStringLiteral("ID")).toInt(), 7);
    // Moves to the second row, where the name is "Bo".
    rows->MoveNext();
    QCOMPARE(rows->Field(QStringLiteral("name")).toString(), QStringLiteral("Bo"));
    QCOMPARE(connection->GetLastErrorCode(), 0);

    // Code 9001 with no text: the last-error description is the connection's own text for that
    // code.
    router.onRequest = [&router](const QByteArray &request) { router.send(reply(request, 9001)); };
    QVERIFY(!connection->GetRecordset(QStringLiteral("228001-987"), QStringLiteral("select 1")));
    QCOMPARE(connection->GetLastErrorCode(), 9001);
    QCOMPARE(connection->GetLastErrorDescription(),
        QStringLiteral("Internal Tarvik Driver Database Error!!!"));
}

void TestServerConnection::testSaveRecordset()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));

    // Two fields and two rows; the second row leaves name unset.
    TCPIPRecordSet rows;
    rows.AddField(QStringLiteral("id"), TCPIPRecordSet::TypeLong);
    rows.AddField(QStringLiteral("name"), TCPIPRecordSet::TypeText);
    rows.Add();
    rows.Field(QStringLiteral("id"), QStringLiteral(" 7"));
    rows.Field(QStringLiteral("name"), QStringLiteral("Ann"));
    rows.Add();
    rows.Field(QStringLiteral("id"), QStringLiteral(" 9"));

    router.onRequest = [&router](const QByteArray &request) {
        router.send(reply(request, 0, {}, "id\rITEM\r4\rITEM\r\rRECORD\r 12\rITEM\r\rRECORD\r"));
    };
    std::optional<TCPIPRecordSet> saved = connection->SaveRecordset(
        QStringLiteral("228001-987"), QStringLiteral("operators"), rows, true);
    QCOMPARE(wireField(router.requests.last(), 2), QByteArray("SAVE RECORDSET"));
    // The data holds the table name, then " 1" for the flag passed as true, then the field names
    // and one record per row; the unset name goes out as an empty item.
    QCOMPARE(sectionOf(router.requests.last(), "DATA"),
        QByteArray("operators\rITEM\r 1\rITEM\r\rRECORD\rid\rITEM\rname\rITEM\r\rRECORD\r"
                   " 7\rITEM\rAnn\rITEM\r\rRECORD\r 9\rITEM\r\rITEM\r\rRECORD\r"));
    QVERIFY(saved.has_value());
    // The router's reply is read as a recordset, here one row with id 12.
    QCOMPARE(saved->RecordCount(), 1);
    QCOMPARE(saved->Field(QStringLiteral("id")).toInt(), 12);

    router.onRequest
        = [&router](const QByteArray &request) { router.send(reply(request, 5001, "Disk full")); };
    // With a router error the call returns no recordset; the flag passed as false goes out as "
    // 0".
    QVERIFY(!connection->SaveRecordset(
        QStringLiteral("228001-987"), QStringLiteral("operators"), rows, false));
    QCOMPARE(sectionOf(router.requests.last(), "DATA").left(25),
        QByteArray("operators\rITEM\r 0\rITEM\r\rR"));
    QCOMPARE(connection->GetLastErrorCode(), 5001);
    QCOMPARE(connection->GetLastErrorDescription(), QStringLiteral("Disk full"));
}

void TestServerConnection::testExecuteSQL()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));

    router.onRequest = [&router](const QByteArray &request) { router.send(reply(request)); };
    const QStringList statements
        = { QStringLiteral("delete from a"), QStringLiteral("update b set c = 1") };
    QVERIFY(connection->ExecuteSQL(QStringLiteral("228001-987"), statements));
    QCOMPARE(wireField(router.requests.last(), 2), QByteArray("EXECUTE SQL"));
    // Each statement goes out as one record.
    QCOMPARE(sectionOf(router.requests.last(), "DATA"),
        QByteArray("delete from a\rRECORD\rupdate b set c = 1\rRECORD\r"));

    // Code 103 with no text yields the connection's "Access Denied" text.
    router.onRequest = [&router](const QByteArray &request) { router.send(reply(request, 103)); };
    QVERIFY(!connection->ExecuteSQL(QStringLiteral("228001-987"), statements));
    QCOMPARE(connection->GetLastErrorCode(), 103);
    QCOMPARE(connection->GetLastErrorDescription(), QStringLiteral("Access Denied"));
}

// A request sent ahead goes out at once, as the same bytes, and its answer is taken by the request
// it was sent for; meanwhile the connection is busy.
void TestServerConnection::testPrefetchedRecordset()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    router.onRequest = [&router](const QByteArray &request) {
        router.send(reply(request, 0, {}, kOperatorRows));
    };
    const QString driver = QStringLiteral("228001-987");
    const QString sql = QStringLiteral("select * from operators");

    // Sends the request at once; the router has it before any GetRecordset call.
    QVERIFY(connection->PrefetchRecordset(driver, sql));
    QTRY_COMPARE_WITH_TIMEOUT(router.requests.size(), 1, kWait);
    // While the prefetch is pending, other requests are refused as busy, and a second prefetch is
    // refused as well.
    QCOMPARE(connection->SendRequest(driver, QStringLiteral("PING"), {}).ErrorCode(),
        ServerConnection::ErrorBusy);
    QVERIFY(!connection->PrefetchRecordset(driver, sql));
    // The same driver and SQL take the prefetched answer without sending again; the router still
    // has one request.
    std::optional<TCPIPRecordSet> rows = connection->GetRecordset(driver, sql);
    QVERIFY(rows.has_value());
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->Field(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
    QCOMPARE(router.requests.size(), 1);

    // Asked directly, the same request is the same bytes.
    QVERIFY(connection->GetRecordset(driver, sql).has_value());
    QCOMPARE(router.requests.size(), 2);
    // A direct GetRecordset produces the same bytes, sequence included.
    QCOMPARE(router.requests.at(1), router.requests.at(0));

    // A refusal of the driver comes to the request it was sent for.
    router.onRequest = [&router](const QByteArray &request) { router.send(reply(request, 9001)); };
    QVERIFY(connection->PrefetchRecordset(driver, sql));
    QVERIFY(!connection->GetRecordset(driver, sql));
    QCOMPARE(connection->GetLastErrorCode(), 9001);
    // Also when it came before the request took it: it is no empty recordset.
    QVERIFY(connection->PrefetchRecordset(driver, sql));
    // Polls with a zero wait until the error answer has been read; GetRecordset must still report
    // 9001 rather than an empty recordset.
    QTRY_VERIFY_WITH_TIMEOUT(connection->WaitForPrefetch(std::chrono::milliseconds(0)), kWait);
    QVERIFY(!connection->GetRecordset(driver, sql));
    QCOMPARE(connection->GetLastErrorCode(), 9001);

    // What cannot be sent is not sent ahead; the request itself says why.
    QVERIFY(!connection->PrefetchRecordset(driver, u"bad\rITEM\r"_s));
    // Two recordset requests and two prefetches; the bad SQL was never sent.
    QCOMPARE(router.requests.size(), 4);
    QVERIFY(!connection->GetRecordset(driver, u"bad\rITEM\r"_s));
    // The refusal is reported by GetRecordset itself, with ErrorInvalidParameters.
    QCOMPARE(connection->GetLastErrorCode(), ServerConnection::ErrorInvalidParameters);
}

// The wait for a prefetched answer reads the connection and nothing else, and a wait that runs
// out loses nothing: the answer is still taken afterwards.
void TestServerConnection::testPrefetchWaitsOnTheConnectionAlone()
{
    const QString driver = QStringLiteral("228001-987");
    const QString sql = QStringLiteral("select * from operators");
    {
        // A router that needs this thread's events cannot answer meanwhile.
        FakeRouter router;
        LISTEN(router, 2357);
        auto connection = newConnection();
        QVERIFY(connectTo(*connection));
        QSignalSpy events(connection.get(), &ServerConnection::ConnectionEvent);
        router.onRequest = [&router](const QByteArray &request) {
            router.send(reply(request, 0, {}, kOperatorRows));
        };
        // With nothing prefetched, the wait is false at once.
        QVERIFY(!connection->WaitForPrefetch(10ms));
        QVERIFY(connection->PrefetchRecordset(driver, sql));
        // The router in this thread cannot answer while WaitForPrefetch processes no events, so
        // the wait runs out; the connection stays up with no loss event.
        QVERIFY(!connection->WaitForPrefetch(100ms));
        QVERIFY(connection->Connected());
        QVERIFY(!hasStatusEvent(events, int(ConnectionEvent::ConnectionLost)));
        // GetRecordset then waits in a way that lets the router answer, and takes the answer left
        // over from the timed-out wait.
        const std::optional<TCPIPRecordSet> rows = connection->GetRecordset(driver, sql);
        QVERIFY(rows.has_value());
        QCOMPARE(rows->RecordCount(), 2);
    }
    {
        RouterThread router(kOperatorRows);
        QVERIFY(router.listen(2357));
        auto connection = newConnection();
        QVERIFY(connectTo(*connection));
        QVERIFY(connection->PrefetchRecordset(driver, sql));
        bool otherEventRan = false;
        // Queued on the connection; neither the prefetch wait nor GetRecordset may run it, which
        // shows neither of them processes other events.
        QTimer::singleShot(0, connection.get(), [&otherEventRan] { otherEventRan = true; });
        QVERIFY(connection->WaitForPrefetch(std::chrono::milliseconds(kWait)));
        QVERIFY(!otherEventRan);
        const std::optional<TCPIPRecordSet> rows = connection->GetRecordset(driver, sql);
        QVERIFY(!otherEventRan);
        QVERIFY(rows.has_value());
        QCOMPARE(rows->RecordCount(), 2);
        // The router in its own thread answered exactly one request.
        QCOMPARE(router.requestCount(), 1);
    }
}

// A request sent ahead and given up: its late answer does not pass for the next request's, and
// the connection is free again.
void TestServerConnection::testAbandonedPrefetchAnswersNothing()
{
    FakeRouter router;
    LISTEN(router, 2357);
    auto connection = newConnection();
    QVERIFY(connectTo(*connection));
    router.onRequest = [&router](const QByteArray &request) {
        const QByteArray data = sectionOf(request, "DATA");
        // "select 1" is answered after 300 ms and everything else at once; each reply echoes the
        // first 8 bytes of the request's data as field n.
        router.sendAfter(data.startsWith("select 1") ? 300 : 0,
            reply(request, 0, {},
                "n\rITEM\r4\rITEM\r\rRECORD\r " + data.left(8) + "\rITEM\r\rRECORD\r"));
    };
    const QString driver = QStringLiteral("228001-987");

    QVERIFY(connection->PrefetchRecordset(driver, QStringLiteral("select 1")));
    // Abandoning the prefetch frees the connection for the next request.
    connection->AbandonPrefetch();
    connection->setRequestTimeout(30s);
    std::optional<TCPIPRecordSet> rows
        = connection->GetRecordset(driver, QStringLiteral("select 2"));
    QVERIFY(rows.has_value());
    // The answer for "select 2" comes first and is taken; the row value keeps its leading blank.
    QCOMPARE(rows->AsString(1, QStringLiteral("n")), QStringLiteral(" select 2"));
    QCOMPARE(wireField(router.requests.at(0), 5), QByteArray(" 0"));
    QCOMPARE(wireField(router.requests.at(1), 5), QByteArray(" 1"));

    // Asking for something else gives the request sent ahead up as well.
    QVERIFY(connection->PrefetchRecordset(driver, QStringLiteral("select 1")));
    // A GetRecordset for other SQL gives the pending prefetch up implicitly.
    rows = connection->GetRecordset(driver, QStringLiteral("select 3"));
    QVERIFY(rows.has_value());
    QCOMPARE(rows->AsString(1, QStringLiteral("n")), QStringLiteral(" select 3"));
    // Afterwards a plain request succeeds: the connection is not left busy.
    QCOMPARE(connection->SendRequest(driver, QStringLiteral("PING"), {}).ErrorCode(), 0);
}

// Runs the tests under a QCoreApplication without a GUI, which the sockets and timers need.
QTEST_GUILESS_MAIN(TestServerConnection)
#include "tst_serverconnection.moc"
