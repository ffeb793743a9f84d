/*
 * Keeps one TCP connection to a router and turns it into blocking and one-way request calls.
 * Connect() probes ports from FirstPort in PortStep steps, registers the client once a socket
 * connects, and counts as established only when a ROUTER CONNECT message comes back. Incoming
 * bytes pass through m_splitter into dispatch(), which routes a message to handleResponse(),
 * AsyncResponse or Request. SendRequest() writes one message and spins nested event loops in
 * waitForAnswer() until handleResponse() or abandonWait() settles the m_responseArrived,
 * m_errorArrived or m_connectionGone flags, or the time runs out. m_attempt is bumped on every
 * socket drop, so a callback or emission that sees a changed value knows the connection it served
 * is gone and stops.
 */
#include "router/serverconnection.h"

#include "core/clock.h"
#include "core/valuetext.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSaveFile>
#include <QTcpSocket>

#include <array>
#include <limits>
#include <utility>

using namespace ServerConnectionHeader;

namespace {

// Written as the first line of the client ID file; loadClientId() reads only the second line, so
// this text is never compared on read.
const QString kClientIdFileVersion = QStringLiteral("1.000");

// Destination for requests the router handles itself: REGISTER CLIENT, REGISTER USER, CHANGE
// PASSWORD and CLOSE CLIENT.
const QString kLocal = QStringLiteral("LOCAL");
// These words go into outgoing headers as the fourth BuildHeader() argument, and dispatch()
// compares them with the ToClientFunction field of incoming messages.
const QString kResponse = QStringLiteral("RESPONSE");
const QString kAsyncResponse = QStringLiteral("ASYNC RESPONSE");
const QString kRouterConnect = QStringLiteral("ROUTER CONNECT");

const QString kBusyText = QStringLiteral("Cannot send request.  Busy waiting for response!");
const QString kTimeoutText = QStringLiteral("Request Timeout.  No Response");
const QString kInvalidClientIdText = QStringLiteral("Invalid Client ID");
const QString kNotConnectedText = QStringLiteral("Cannot send request.  Not connected to Router!");
const QString kInvalidParametersText = QStringLiteral(
    "Invalid Request Parameters: a value cannot travel in a router message (a character outside "
    "Latin-1, a CR or colon in a header field, or text that reads as a marker token).");
const QString kClosedText = QStringLiteral("Request abandoned.  Connection to Router closed.");
const QString kPeerClosedText = QStringLiteral("Connection with Halden Router lost");
const QString kWaitingText = QStringLiteral("No Response from Router\nPlease Wait...");

// The words of the marker tokens. Section and message words would end or restart a section;
// item and record words are the structure of a data section.
constexpr std::array<QLatin1StringView, 7> kFramingWords = { QLatin1StringView("BEGINHEAD"),
    QLatin1StringView("ENDHEAD"), QLatin1StringView("BEGINACCESS"), QLatin1StringView("ENDACCESS"),
    QLatin1StringView("BEGINDATA"), QLatin1StringView("ENDDATA"), QLatin1StringView("END") };
constexpr std::array<QLatin1StringView, 2> kStructureWords
    = { QLatin1StringView("ITEM"), QLatin1StringView("RECORD") };

// Exact, case-sensitive comparison: "End" or "END " does not match "END".
template <std::size_t N>
bool isOneOf(QStringView piece, const std::array<QLatin1StringView, N> &words)
{
    for (QLatin1StringView word : words) {
        if (piece == word)
            return true;
    }
    return false;
}

// Text placed between two marker tokens is bordered by their CRs, so a token forms wherever a
// CR-delimited piece of the text is a token's word. \a structured lets ITEM and RECORD pieces
// through: the caller laid out items and records itself.
bool fitsBetweenTokens(QStringView text, bool structured)
{
    // Any character above 0xFF is refused, which matches the Latin-1 rule in
    // kInvalidParametersText.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    // Example: "A\rEND\rB" yields the piece "END" and is refused, while "ENDX" or "A END" pass;
    // empty pieces between adjacent CRs match no word.
    for (QStringView piece : text.split(u'\r')) {
        if (isOneOf(piece, kFramingWords) || (!structured && isOneOf(piece, kStructureWords)))
            return false;
    }
    return true;
}

// A data or access section as given: items and records are allowed, nothing that ends it.
bool fitsSection(QStringView text)
{
    return fitsBetweenTokens(text, true);
}

// One value of an item or record.
bool fitsItem(QStringView value)
{
    return fitsBetweenTokens(value, false);
}

// Concatenations arrive here as string builders, which do not convert to QStringView.
QByteArray wire(const QString &text)
{
    return toWire(text);
}

// Refusals made here look to callers just like an error answer from the router: only a code and a
// text, with no header or data.
ResponseData failure(qint32 code, const QString &text)
{
    ResponseData result;
    result.SetErrorCode(code);
    result.SetErrorText(text);
    return result;
}

// The client ID: seconds since 1998 counted in 31-day months, a dash, and the sum of the
// client name's character codes.
QString makeClientId(const QString &clientName)
{
    const QDateTime now = Clock::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    // 32140800 is 12 × 2678400, and 2678400 is 31 × 86400. Month and day are 1-based, so
    // 1999-01-01 00:00:00 gives 32140800 + 2678400 + 86400 = 34905600.
    const qint64 seconds = qint64(date.year() - 1998) * 32140800 + qint64(date.month()) * 2678400
        + qint64(date.day()) * 86400 + time.hour() * 3600 + time.minute() * 60 + time.second();
    qint64 nameSum = 0;
    // The sum runs over the wire bytes as unsigned values; for the ASCII name "AB" it is 65 + 66 =
    // 131.
    for (char c : toWire(clientName))
        nameSum += static_cast<unsigned char>(c);
    return QString::number(seconds) + QLatin1Char('-') + QString::number(nameSum);
}

// Access bits are a 32-bit mask; peers may write it signed or unsigned.
quint32 accessBits(QStringView text)
{
    // Accepts values from -2147483648 to 4294967295 after half-even rounding. A NaN fails both
    // comparisons and yields 0. Both "-1" and "4294967295" become 0xFFFFFFFF, and "2.5" becomes 2.
    const double value = ValueText::roundHalfEven(ValueText::numericValue(text));
    if (!(value >= double(std::numeric_limits<qint32>::min())
            && value <= double(std::numeric_limits<quint32>::max())))
        return 0;
    return static_cast<quint32>(static_cast<qint64>(value));
}

} // namespace

ServerConnection::WaitingWindow::~WaitingWindow() = default;

// Only the connect timer is set up here; no socket exists until Connect() opens one.
ServerConnection::ServerConnection(const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_programFolder(programFolder)
{
    // Single shot: it covers one port attempt and is restarted by each openSocket().
    m_connectionTimeout.setSingleShot(true);
    m_connectionTimeout.setInterval(DefaultConnectionTimeout);
    connect(&m_connectionTimeout, &QTimer::timeout, this, &ServerConnection::onConnectionTimeout);
}

// The window is closed and the nested loop is quit so that a waitForAnswer() still on the stack
// returns. It sees through its QPointer that the object is gone and reports Destroyed.
ServerConnection::~ServerConnection()
{
    if (m_windowOpen && m_waitingWindow)
        m_waitingWindow->close();
    if (m_waitLoop)
        m_waitLoop->quit();
    if (m_socket) {
        // The socket may be in the middle of emitting the signal that led here.
        m_socket->disconnect(this);
        // Without a parent, the QObject destructor of this object does not delete the socket at
        // once, so deleteLater() stays its only owner.
        m_socket->setParent(nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

QString ServerConnection::clientIdFilePath() const
{
    return QDir(m_programFolder).filePath(m_title + QStringLiteral("Sock.dat"));
}

// A type of 0 makes Connect() refuse. The type name goes into the registration record, so it must
// pass fitsItem().
void ServerConnection::SetType(qint32 type, const QString &typeName)
{
    m_clientType = type;
    m_clientTypeName = typeName;
}

void ServerConnection::ClearObjects()
{
    m_objects.clear();
}

// Objects are kept in insertion order, duplicates included; each becomes one record of the
// registration message.
void ServerConnection::AddObject(const QString &name, qint32 value)
{
    m_objects.append({ name, value });
}

std::chrono::milliseconds ServerConnection::connectionTimeout() const
{
    return m_connectionTimeout.intervalAsDuration();
}

void ServerConnection::setConnectionTimeout(std::chrono::milliseconds timeout)
{
    m_connectionTimeout.setInterval(timeout);
}

// The user name stays empty until RegisterUser() sets it, and it is cleared again by
// resetConnectionState().
ServerConnectionHeader::SenderIdentity ServerConnection::senderIdentity() const
{
    return { m_clientId, m_routerName, m_clientName, m_userName };
}

// Returns true only when a port attempt has been started; success, failure and port changes arrive
// later as ConnectionEvent signals.
bool ServerConnection::Connect(const QString &host, const QString &clientName)
{
    // Every check that can refuse runs before anything is torn down, so a refused call leaves the
    // current connection as it was.
    if (m_clientType == 0)
        return false;
    // The registration message carries these; refuse what would corrupt it.
    if (!isHeaderSafe(clientName) || !fitsItem(m_clientTypeName))
        return false;
    for (const auto &object : std::as_const(m_objects)) {
        if (!fitsItem(object.first))
            return false;
    }

    // The client ID file is read again on every Connect(), so an ID written by an earlier call is
    // reused.
    loadClientId(clientName);
    // Order matters: the old socket is detached first so it can emit nothing more. A request still
    // waiting is then ended with kClosedText, and only then are the user and sequence state
    // cleared.
    dropSocket();
    abandonWait(kClosedText);
    resetConnectionState();
    m_host = host;
    m_clientName = clientName;
    m_connectionTimeout.stop();
    if (ValueText::trimBlanks(host).isEmpty()) {
        // No socket is left open, so the connection cannot count as up.
        if (m_state == Established)
            m_state = Closed;
        return false;
    }
    // m_state becomes Connecting after openSocket(), which defers the real connect to the event
    // loop, so no handler can observe the old state.
    openSocket(FirstPort);
    m_state = Connecting;
    return true;
}

// Takes the second line of at most 4096 bytes, split on LF with a trailing CR dropped.
// "1.000\r\n123-456\r\n" gives "123-456".
void ServerConnection::loadClientId(const QString &clientName)
{
    const QString path = clientIdFilePath();
    QString id;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Two short lines; anything longer is not a client ID file.
        const QStringList lines = fromWire(file.read(4096)).split(QLatin1Char('\n'));
        if (lines.size() >= 2) {
            id = lines.at(1);
            if (id.endsWith(QLatin1Char('\r')))
                id.chop(1);
        }
    }
    // An ID that cannot travel in a header would shift the fields of every message.
    if (ValueText::trimBlanks(id).isEmpty() || !isHeaderSafe(id)) {
        // A fresh ID is used for this session even if the file cannot be written. QSaveFile
        // replaces the old file only on commit(), so a failed write leaves it untouched.
        id = makeClientId(clientName);
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(
                wire(kClientIdFileVersion + QStringLiteral("\r\n") + id + QStringLiteral("\r\n")));
            out.commit();
        }
    }
    m_clientId = id;
}

// Each call replaces any previous socket, so there is never more than one socket connected to this
// object.
void ServerConnection::openSocket(int port)
{
    dropSocket();
    m_port = port;
    // Bytes buffered from an earlier port must not be joined to what the new port sends.
    m_splitter.clear();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &ServerConnection::onSocketConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ServerConnection::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerConnection::onSocketDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ServerConnection::onBytesWritten);
    // Started from the event loop: a refusal can be reported at once, and its events must not
    // reach the caller of Connect() before it returns.
    const quint64 attempt = m_attempt;
    QTimer::singleShot(0, this, [this, attempt] {
        // If dropSocket() ran before this zero timer fired, m_attempt has changed and the stale
        // connect is skipped.
        if (attempt == m_attempt && m_socket)
            m_socket->connectToHost(m_host, quint16(m_port));
    });
    m_connectionTimeout.start();
}

// m_attempt is bumped even when no socket exists, so every attempt value captured earlier becomes
// stale.
void ServerConnection::dropSocket()
{
    ++m_attempt;
    m_socketConnected = false;
    if (!m_socket)
        return;
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    // Deleted later: it may be emitting the signal we are handling.
    socket->deleteLater();
}

// With announce, it reports TryingNextPort or, at LastPort or beyond, RouterNotFound. Without
// announce, only the 65535 limit stops the stepping.
void ServerConnection::moveToNextPort(bool announce)
{
    const int port = m_port;
    m_connectionTimeout.stop();
    dropSocket();
    if (announce) {
        if (port >= LastPort) {
            Q_EMIT ConnectionEvent(int(::ConnectionEvent::RouterNotFound),
                QStringLiteral("Router not found on selected host"));
            return;
        }
        // A slot connected to ConnectionEvent may delete this object or start or close a
        // connection. In either case, opening another port here would act on a connection that no
        // longer exists.
        QPointer<ServerConnection> self(this);
        const quint64 attempt = m_attempt;
        Q_EMIT ConnectionEvent(int(::ConnectionEvent::TryingNextPort),
            QStringLiteral("Port %1 not found on host").arg(port));
        if (!self || attempt != m_attempt)
            return;
    }
    // Example: from port P the next try is P + PortStep; if that exceeds 65535, RouterNotFound is
    // reported and no socket is opened.
    const int next = port + PortStep;
    if (next > std::numeric_limits<quint16>::max()) {
        Q_EMIT ConnectionEvent(int(::ConnectionEvent::RouterNotFound),
            QStringLiteral("Router not found on selected host"));
        return;
    }
    openSocket(next);
}

// Registration sends a header, then a record holding the client type number and name, then one
// record per added object with its name and value, then the end of data and of the message.
// m_state stays Connecting until dispatch() sees the router's reply.
void ServerConnection::onSocketConnected()
{
    m_connectionTimeout.stop();
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socketConnected = true;
    // Registration goes out in several writes that together form one message.
    m_socket->write(wire(BuildHeader(senderIdentity(), kLocal, QStringLiteral("REGISTER CLIENT"),
                             kRouterConnect, 0, 0, {}, {})
        + DataBegin));
    m_socket->write(wire(ValueText::messageNumber(m_clientType) + ItemToken + m_clientTypeName
        + ItemToken + RecordToken));
    for (const auto &object : std::as_const(m_objects)) {
        m_socket->write(wire(object.first + ItemToken + ValueText::messageNumber(object.second)
            + ItemToken + RecordToken));
    }
    m_socket->write(wire(DataEnd + MessageEnd));
}

// Errors are told apart by phase. Refusal and non-router replies move on to the next port.
// Host-not-found ends probing at once. Other failures count as a lost connection only after the
// socket has connected.
void ServerConnection::onSocketError()
{
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString description = m_socket->errorString();
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        moveToNextPort(true);
        return;
    case QAbstractSocket::HostNotFoundError:
        m_connectionTimeout.stop();
        dropSocket();
        Q_EMIT ConnectionEvent(
            int(::ConnectionEvent::HostNotFound), QStringLiteral("Host computer not found"));
        return;
    case QAbstractSocket::RemoteHostClosedError:
        loseConnection(kPeerClosedText);
        return;
    case QAbstractSocket::SocketTimeoutError:
        // A wait on the socket itself (WaitForPrefetch()) ran out of time: nothing is lost.
        return;
    default:
        // Before the socket has connected there is no connection to lose, so the failure is
        // reported as ConnectFailed and the socket is dropped.
        if (m_socketConnected) {
            loseConnection(QStringLiteral("Connection to Router lost.  ") + description);
            return;
        }
        m_connectionTimeout.stop();
        dropSocket();
        Q_EMIT ConnectionEvent(int(::ConnectionEvent::ConnectFailed), description);
        return;
    }
}

void ServerConnection::onSocketDisconnected()
{
    // Only a close by the peer reaches here: our own closes detach the socket first.
    loseConnection(kPeerClosedText);
}

// Order matters: dropping first stops further signals; abandonWait() gives a waiting request this
// text before the sequence is reset; and the event goes out last because its slot may reconnect or
// delete this object.
void ServerConnection::loseConnection(const QString &text)
{
    m_connectionTimeout.stop();
    dropSocket();
    m_state = Closed;
    abandonWait(text);
    resetConnectionState();
    Q_EMIT ConnectionEvent(int(::ConnectionEvent::ConnectionLost), text);
}

// Sequence numbers and late-answer debt belong to one connection, so a new connection starts at 0
// with nothing owed.
void ServerConnection::resetConnectionState()
{
    m_userName.clear();
    m_userId = 0;
    m_userAccess.clear();
    m_sequence = 0;
    m_peerEchoes = false;
    m_lateAnswersOwed = 0;
}

// Example: a request with sequence 0 times out, so m_sequence becomes 1 and one answer is owed. An
// answer with 0 then pays the debt and is dropped; the next answer with 0 is taken for the request
// with sequence 1. Once a matching nonzero number has been seen, zeros are never accepted again.
bool ServerConnection::takesAnswer(qint32 sequence)
{
    if (sequence == m_sequence) {
        m_peerEchoes = m_peerEchoes || sequence != 0;
        return true;
    }
    // A peer that always answers 0: its first answers after an abandoned request are the late
    // ones; after them, 0 answers the request now waiting.
    if (sequence != 0 || m_peerEchoes)
        return false;
    if (m_lateAnswersOwed > 0) {
        --m_lateAnswersOwed;
        return false;
    }
    return true;
}

// It only reports: the socket and m_state are left as they are.
void ServerConnection::onConnectionTimeout()
{
    Q_EMIT ConnectionEvent(int(::ConnectionEvent::ConnectFailed),
        QStringLiteral("Connection request timed out. Host computer not found"));
}

// Reports the number of bytes still queued in the socket, not the number just written.
void ServerConnection::onBytesWritten()
{
    if (m_socket)
        Q_EMIT ConnectionEvent(int(::ConnectionEvent::BytesToSend),
            ValueText::messageNumber(m_socket->bytesToWrite()));
}

// Everything available is read into m_splitter, and each complete message is dispatched in turn
// until only a partial message is left.
void ServerConnection::onReadyRead()
{
    if (!m_socket)
        return;
    m_splitter.append(m_socket->readAll());

    QPointer<ServerConnection> self(this);
    const quint64 attempt = m_attempt;
    Q_EMIT ConnectionEvent(
        int(::ConnectionEvent::BytesArrived), ValueText::messageNumber(m_splitter.bufferedSize()));
    // A slot for BytesArrived may have closed or replaced the connection; m_splitter would then
    // belong to another attempt.
    if (!self || attempt != m_attempt)
        return;

    QString message;
    for (;;) {
        switch (m_splitter.next(&message)) {
        case MessageSplitter::Result::Message:
            if (!dispatch(message))
                return;
            break;
        case MessageSplitter::Result::Incomplete:
            return;
        case MessageSplitter::Result::Overflow:
            // While connecting, endless text means something other than a router answers.
            if (m_state == Connecting) {
                moveToNextPort(false);
            } else {
                loseConnection(
                    QStringLiteral("Connection closed: the router sent a message larger than %1 "
                                   "MiB.")
                        .arg(m_splitter.limit() / (1024 * 1024)));
            }
            return;
        }
    }
}

// Returns false when this object is gone or the attempt changed during handling, which tells
// onReadyRead() to stop reading from m_splitter.
bool ServerConnection::dispatch(const QString &message)
{
    QPointer<ServerConnection> self(this);
    const quint64 attempt = m_attempt;
    const QString header = GetSection(message, Section::Header);
    const QString access = GetSection(message, Section::Access);
    const QString data = GetSection(message, Section::Data);
    const QString function = GetHeaderField(header, Field::ToClientFunction);

    // While connecting, the first complete message decides: anything but ROUTER CONNECT means
    // another service holds the port, and probing moves on quietly.
    if (m_state == Connecting) {
        if (function != kRouterConnect) {
            moveToNextPort(false);
            return false;
        }
        m_connectionTimeout.stop();
        m_state = Established;
        // Item 1 of the reply is kept as the router ID that CheckUserAccess() compares with, and
        // item 2 as the router name sent in later headers.
        m_routerId = GetItem(data, 1);
        m_routerName = GetItem(data, 2);
        Q_EMIT ConnectionEvent(int(::ConnectionEvent::Connected),
            QStringLiteral("Connection Successful to IP ") + m_socket->peerAddress().toString()
                + QStringLiteral(" using IP ") + m_socket->localAddress().toString());
    } else if (header.isEmpty()) {
        return true;
    } else if (function == kResponse) {
        handleResponse(header, access, data);
    } else {
        ResponseData received;
        received.LoadFromMessage(header, access, data);
        if (function == kAsyncResponse)
            Q_EMIT AsyncResponse(received);
        else
            Q_EMIT Request(received);
    }
    return self && attempt == m_attempt;
}

void ServerConnection::handleResponse(
    const QString &header, const QString &access, const QString &data)
{
    // Only the request now waiting takes an answer; one that comes after its request gave up
    // carries an older sequence number, pays a debt of a peer that does not echo, or arrives
    // while nobody waits.
    const qint32 sequence = ValueText::int32Value(GetHeaderField(header, Field::Sequence));
    // Even when nobody can take the answer, a zero from a peer that does not echo still pays one
    // owed late answer, so the count stays in step.
    if (!m_waiting || m_responseArrived || m_errorArrived || m_connectionGone) {
        if (sequence == 0 && !m_peerEchoes && m_lateAnswersOwed > 0)
            --m_lateAnswersOwed;
        return;
    }
    if (!takesAnswer(sequence))
        return;
    // A nonzero error code makes the answer an error: only the header's error text is kept, and
    // the access and data sections are dropped.
    m_lastErrorCode = ValueText::int32Value(GetHeaderField(header, Field::ErrorCode));
    if (m_lastErrorCode != 0) {
        m_lastErrorDescription = GetHeaderField(header, Field::ErrorText);
        m_errorArrived = true;
    } else {
        m_responseHeader = header;
        m_responseAccess = access;
        m_responseData = data;
        m_responseArrived = true;
    }
    endWait();
}

// The sender identity fields travel in every header, so a user name set by RegisterUser() is
// checked here as well as the caller's values.
bool ServerConnection::headerFits(
    const QString &toClientId, const QString &toClientFunction, const QString &callbackName) const
{
    return isHeaderSafe(toClientId) && isHeaderSafe(toClientFunction) && isHeaderSafe(callbackName)
        && isHeaderSafe(m_clientId) && isHeaderSafe(m_routerName) && isHeaderSafe(m_clientName)
        && isHeaderSafe(m_userName);
}

// Succeeds only when the whole message was queued on a connected socket; true means queued, not
// delivered.
bool ServerConnection::write(const QString &message)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray bytes = toWire(message);
    return m_socket->write(bytes) == bytes.size();
}

// m_busy refuses a second request started from inside the nested event loop of a running one.
// After this object's destruction the flag is no longer touched.
ResponseData ServerConnection::SendRequest(
    const QString &toClientId, const QString &toClientFunction, const QString &data)
{
    if (m_busy)
        return failure(ErrorBusy, kBusyText);
    m_busy = true;
    m_lastErrorCode = 0;
    m_lastErrorDescription.clear();
    QPointer<ServerConnection> self(this);
    ResponseData result = exchange(toClientId, toClientFunction, data);
    if (self)
        m_busy = false;
    return result;
}

ResponseData ServerConnection::exchange(
    const QString &toClientId, const QString &toClientFunction, const QString &data)
{
    ResponseData refusal;
    if (!sendRequest(toClientId, toClientFunction, data, &refusal))
        return refusal;
    return takeAnswer();
}

// Checks run in order: blank target or function gives InvalidClientId, text that cannot travel
// gives InvalidParameters, and a failed write gives NotConnected. The wait flags are reset only
// after the message is out.
bool ServerConnection::sendRequest(const QString &toClientId, const QString &toClientFunction,
    const QString &data, ResponseData *refusal)
{
    if (ValueText::trimBlanks(toClientId).isEmpty()
        || ValueText::trimBlanks(toClientFunction).isEmpty()) {
        *refusal = failure(ErrorInvalidClientId, kInvalidClientIdText);
        return false;
    }
    if (!headerFits(toClientId, toClientFunction, {}) || !fitsSection(data)
        || !fitsSection(m_userAccess)) {
        *refusal = failure(ErrorInvalidParameters, kInvalidParametersText);
        return false;
    }

    // m_sequence advances only after a time-out or an abandoned prefetch, so requests answered in
    // time share one number.
    const QString message = BuildHeader(senderIdentity(), toClientId, toClientFunction, kResponse,
                                m_sequence, 0, {}, {})
        + AccessBegin + m_userAccess + AccessEnd + DataBegin + data + DataEnd + MessageEnd;
    if (!write(message)) {
        *refusal = failure(ErrorNotConnected, kNotConnectedText);
        return false;
    }
    m_waiting = true;
    m_responseArrived = false;
    m_errorArrived = false;
    m_connectionGone = false;
    return true;
}

// The wait outcome is turned into a ResponseData; only a successful answer carries the header,
// access and data sections.
ResponseData ServerConnection::takeAnswer()
{
    switch (waitForAnswer()) {
    case WaitOutcome::Destroyed:
        return failure(ErrorNotConnected, kClosedText);
    case WaitOutcome::Response: {
        ResponseData result;
        result.LoadFromMessage(m_responseHeader, m_responseAccess, m_responseData);
        return result;
    }
    case WaitOutcome::ErrorAnswer:
        return failure(m_lastErrorCode, m_lastErrorDescription);
    case WaitOutcome::ConnectionGone:
        // A closed connection takes its late answers with it.
        return failure(ErrorNotConnected, m_connectionGoneText);
    case WaitOutcome::TimedOut:
        // The answer may still come; the next request must not take it for its own.
        m_sequence = m_sequence == std::numeric_limits<qint32>::max() ? 1 : m_sequence + 1;
        if (!m_peerEchoes)
            ++m_lateAnswersOwed;
        return failure(ErrorTimeout, kTimeoutText);
    }
    return failure(ErrorTimeout, kTimeoutText);
}

// The wait has two phases. A loop runs until m_requestTimeout expires or endWait() quits it. If
// nothing has arrived and a waiting window exists, a second loop with no time limit runs until the
// answer comes or the user closes the window. Without a window, the first phase ending early means
// a time-out.
ServerConnection::WaitOutcome ServerConnection::waitForAnswer()
{
    QPointer<ServerConnection> self(this);
    // Each wait gets a new serial, so a close callback from an earlier window cannot end this
    // wait.
    const quint64 serial = ++m_waitSerial;
    const auto ended = [this] { return m_responseArrived || m_errorArrived || m_connectionGone; };

    // A prefetched answer may have come already.
    if (!ended()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(m_requestTimeout);
        m_waitLoop = &loop;
        loop.exec();
        if (!self)
            return WaitOutcome::Destroyed;
        m_waitLoop = nullptr;
    }

    if (!ended() && m_waitingWindow) {
        // Late: the window stays until the answer comes or the user gives up.
        QEventLoop loop;
        m_waitLoop = &loop;
        m_windowOpen = true;
        m_waitingWindow->show(kWaitingText, [self, serial] {
            if (self && self->m_waitSerial == serial && self->m_windowOpen) {
                self->m_windowOpen = false;
                if (self->m_waitLoop)
                    self->m_waitLoop->quit();
            }
        });
        // show() may already have run the callback or let an answer in; entering the loop then
        // would wait with nothing left to quit it.
        if (m_windowOpen && !ended())
            loop.exec();
        if (!self)
            return WaitOutcome::Destroyed;
        m_waitLoop = nullptr;
        if (m_windowOpen) {
            m_windowOpen = false;
            if (m_waitingWindow)
                m_waitingWindow->close();
        }
    }

    // Cleared on every path, so handleResponse() drops anything that arrives after this point.
    m_waiting = false;
    if (m_responseArrived)
        return WaitOutcome::Response;
    if (m_errorArrived)
        return WaitOutcome::ErrorAnswer;
    if (m_connectionGone)
        return WaitOutcome::ConnectionGone;
    return WaitOutcome::TimedOut;
}

// The window is closed before the loop quits, so waitForAnswer() finds m_windowOpen already false
// and does not close it a second time.
void ServerConnection::endWait()
{
    if (m_windowOpen) {
        m_windowOpen = false;
        if (m_waitingWindow)
            m_waitingWindow->close();
    }
    if (m_waitLoop)
        m_waitLoop->quit();
}

// Acts only on a wait that is pending and not yet settled; reason becomes the text of the
// ConnectionGone answer.
void ServerConnection::abandonWait(const QString &reason)
{
    if (!m_waiting || m_responseArrived || m_errorArrived || m_connectionGone)
        return;
    m_connectionGone = true;
    m_connectionGoneText = reason;
    endWait();
}

// Nothing waits and m_busy is not involved. The caller's sequence and callback name go into the
// header, and answers addressed to ASYNC RESPONSE come back through the AsyncResponse signal.
bool ServerConnection::SendRequestAsync(const QString &toClientId, const QString &toClientFunction,
    const QString &callbackName, qint32 sequence, const QString &data)
{
    if (ValueText::trimBlanks(toClientId).isEmpty()
        || ValueText::trimBlanks(toClientFunction).isEmpty())
        return false;
    if (!headerFits(toClientId, toClientFunction, callbackName) || !fitsSection(data)
        || !fitsSection(m_userAccess))
        return false;
    return write(BuildHeader(senderIdentity(), toClientId, toClientFunction, kAsyncResponse,
                     sequence, 0, {}, callbackName)
        + AccessBegin + m_userAccess + AccessEnd + DataBegin + data + DataEnd + MessageEnd);
}

// The header must be exactly one header section with no text around it, its fields must be
// wire-safe, and it must name a target client. No access section is added to the answer.
bool ServerConnection::SendAnswer(const QString &header, const QString &data)
{
    const QString content = GetSection(header, Section::Header);
    if (GetHeaderField(content, Field::ToClientID).isEmpty())
        return false;
    // Exactly one header section of single-line fields, and data that cannot end early.
    if (header != HeadBegin + content + HeadEnd || !isWireSafe(content) || !fitsSection(data))
        return false;
    return write(header + DataBegin + data + DataEnd + MessageEnd);
}

// The user name is checked both as a header field and as an item value, since it travels in both
// places.
ResponseData ServerConnection::RegisterUser(const QString &userName, const QString &password)
{
    if (!isHeaderSafe(userName) || !fitsItem(userName) || !fitsItem(password))
        return failure(ErrorInvalidParameters, kInvalidParametersText);
    // The request's own header already names the user.
    m_userName = userName;
    m_userId = 0;
    m_userAccess.clear();
    QPointer<ServerConnection> self(this);
    ResponseData result = SendRequest(
        kLocal, QStringLiteral("REGISTER USER"), userName + ItemToken + password + ItemToken);
    if (!self)
        return result;
    if (result.ErrorCode() != 0) {
        // Refused: nobody is logged on.
        m_userName.clear();
        return result;
    }
    // Item 1 of the answer is the user ID. The access list is the whole text after the first
    // record token; if there is none, the list stays empty.
    m_userId = ValueText::int32Value(GetItem(result.Data(), 1));
    const qsizetype recordEnd = result.Data().indexOf(RecordToken);
    m_userAccess = recordEnd < 0 ? QString() : result.Data().mid(recordEnd + RecordToken.size());
    return result;
}

// Sends m_userId, which is 0 unless RegisterUser() succeeded; only the error code of the answer
// decides the result.
bool ServerConnection::ChangePassword(const QString &newPassword)
{
    if (!fitsItem(newPassword))
        return false;
    return SendRequest(kLocal, QStringLiteral("CHANGE PASSWORD"),
               ValueText::messageNumber(m_userId) + ItemToken + newPassword + ItemToken)
               .ErrorCode()
        == 0;
}

// Each record holds router ID, client type, client ID and access bits, and -1 in any place matches
// everything. Example: a record -1, 5, -1, 6 with client type 5 and requiredBits 2 grants access,
// since 6 & 2 = 2. The loop stops at the first empty record, such as the one after a trailing
// record token.
bool ServerConnection::CheckUserAccess(const QString &accessList, qint32 requiredBits) const
{
    const QString &list = accessList == QLatin1StringView("SELF CHECK") ? m_userAccess : accessList;
    const QLatin1StringView any("-1");
    for (QStringView record : splitFields(list, RecordToken)) {
        if (record.isEmpty())
            break;
        const QString routerId = GetItem(record, 1);
        const QString clientType = GetItem(record, 2);
        const QString clientId = GetItem(record, 3);
        const QString bits = GetItem(record, 4);
        const qint32 typeValue = ValueText::int32Value(clientType);
        if ((routerId == any || routerId == m_routerId)
            && (typeValue == -1 || typeValue == m_clientType)
            && (clientId == any || clientId == m_clientId)
            && (ValueText::int32Value(bits) == -1
                || (accessBits(bits) & quint32(requiredBits)) != 0))
            return true;
    }
    return false;
}

void ServerConnection::CloseConnection()
{
    // The goodbye is sent only on a connected socket whose identity fields can travel; otherwise
    // the connection is simply dropped.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState
        && headerFits(kLocal, kLocal, {})) {
        // Detached first: a failing goodbye must not report a lost connection.
        m_socket->disconnect(this);
        m_socket->write(wire(BuildHeader(senderIdentity(), kLocal, QStringLiteral("CLOSE CLIENT"),
                                 QStringLiteral("NONE"), m_sequence, 0, {}, {})
            + MessageEnd));
        // flush() hands as many bytes to the system as it can before dropSocket() aborts the
        // socket.
        m_socket->flush();
    }
    dropSocket();
    m_connectionTimeout.stop();
    m_state = Closed;
    abandonWait(kClosedText);
    resetConnectionState();
}

// A prefetch for the same target and SQL supplies this call's answer and may still wait for it;
// any other prefetch is abandoned and a fresh request is sent.
std::optional<TCPIPRecordSet> ServerConnection::GetRecordset(
    const QString &toClientId, const QString &sql)
{
    if (m_prefetch) {
        if (m_prefetch->toClientId != toClientId || m_prefetch->sql != sql) {
            AbandonPrefetch();
        } else {
            m_prefetch.reset();
            // A refusal that came while the request was out is this request's answer.
            if (!m_errorArrived) {
                m_lastErrorCode = 0;
                m_lastErrorDescription.clear();
            }
            QPointer<ServerConnection> self(this);
            const ResponseData answer = takeAnswer();
            if (!self)
                return std::nullopt;
            // m_busy was set by PrefetchRecordset() and is released only now that its answer has
            // been collected.
            m_busy = false;
            return recordsetOf(answer);
        }
    }
    m_lastErrorCode = 0;
    m_lastErrorDescription.clear();
    return recordsetRequest(
        toClientId, QStringLiteral("GET RECORDSET"), sql + ItemToken, fitsItem(sql));
}

// Sends a GET RECORDSET request without waiting. Until GetRecordset() collects the answer or
// AbandonPrefetch() runs, m_busy makes every SendRequest() fail as busy.
bool ServerConnection::PrefetchRecordset(const QString &toClientId, const QString &sql)
{
    if (m_busy || !fitsItem(sql))
        return false;
    m_lastErrorCode = 0;
    m_lastErrorDescription.clear();
    ResponseData refusal;
    if (!sendRequest(toClientId, QStringLiteral("GET RECORDSET"), sql + ItemToken, &refusal)) {
        // Refused unsent: GetRecordset() meets the same refusal and reports it.
        m_lastErrorCode = 0;
        m_lastErrorDescription.clear();
        return false;
    }
    // Out now, not when the event loop next runs: the point is that the driver works meanwhile.
    m_socket->flush();
    m_busy = true;
    m_prefetch = Prefetch { toClientId, sql };
    return true;
}

// Waits without an event loop, so no window or timer runs meanwhile. Returns true once the answer,
// an error or a lost connection has been recorded; with a wait of 0 it only reports whether that
// has already happened.
bool ServerConnection::WaitForPrefetch(std::chrono::milliseconds wait)
{
    if (!m_prefetch)
        return false;
    QPointer<ServerConnection> self(this);
    const QDeadlineTimer deadline(wait);
    const auto ended = [this] { return m_responseArrived || m_errorArrived || m_connectionGone; };
    // The socket emits readyRead from inside its wait, which takes the answer as usual; a socket
    // dropped meanwhile lives on until the event loop runs again.
    while (!ended() && m_socket && !deadline.hasExpired()) {
        const bool arrived = m_socket->waitForReadyRead(int(deadline.remainingTime()));
        if (!self)
            return false;
        if (!arrived)
            break;
    }
    return ended();
}

// Afterwards the answer, if it arrives, is dropped by handleResponse() because m_waiting is false.
void ServerConnection::AbandonPrefetch()
{
    if (!m_prefetch)
        return;
    m_prefetch.reset();
    // As after a time-out: an answer still on its way must not pass for the next request's.
    if (!m_responseArrived && !m_errorArrived && !m_connectionGone) {
        m_sequence = m_sequence == std::numeric_limits<qint32>::max() ? 1 : m_sequence + 1;
        if (!m_peerEchoes)
            ++m_lateAnswersOwed;
    }
    m_waiting = false;
    m_busy = false;
}

// When fits is false nothing is sent; the local refusal still goes through recordsetOf(), so it is
// recorded as the last error like a router error.
std::optional<TCPIPRecordSet> ServerConnection::recordsetRequest(
    const QString &toClientId, const QString &function, const QString &data, bool fits)
{
    QPointer<ServerConnection> self(this);
    const ResponseData answer = fits ? SendRequest(toClientId, function, data)
                                     : failure(ErrorInvalidParameters, kInvalidParametersText);
    if (!self)
        return std::nullopt;
    return recordsetOf(answer);
}

// Errors are kept in m_lastErrorCode and m_lastErrorDescription for the caller, who only sees an
// empty optional.
std::optional<TCPIPRecordSet> ServerConnection::recordsetOf(const ResponseData &answer)
{
    if (answer.ErrorCode() != 0) {
        m_lastErrorCode = answer.ErrorCode();
        m_lastErrorDescription = answer.ErrorText();
        return std::nullopt;
    }
    TCPIPRecordSet recordset;
    recordset.Load(answer.Data());
    return recordset;
}

// The data holds a first record with the table name and flag (1 or 0), a second record with the
// field names, then one record per row. Fields and rows are numbered from 1.
std::optional<TCPIPRecordSet> ServerConnection::SaveRecordset(
    const QString &toClientId, const QString &tableName, const TCPIPRecordSet &recordset, bool flag)
{
    m_lastErrorCode = 0;
    m_lastErrorDescription.clear();

    // A shallow copy: reading field names and texts records errors in the recordset.
    TCPIPRecordSet rows = recordset;
    bool fits = fitsItem(tableName);
    QString data
        = tableName + ItemToken + ValueText::messageNumber(flag ? 1 : 0) + ItemToken + RecordToken;
    QStringList names;
    for (int field = 1; field <= rows.FieldCount(); ++field) {
        names.append(rows.FieldName(field));
        fits = fits && fitsItem(names.last());
        data += names.last() + ItemToken;
    }
    data += RecordToken;
    // Once a value fails fitsItem(), no further rows are built, since the request will be replaced
    // by a refusal anyway.
    for (int row = 1; row <= rows.RecordCount() && fits; ++row) {
        for (const QString &name : std::as_const(names)) {
            const QString value = rows.AsString(row, name);
            fits = fits && fitsItem(value);
            data += value + ItemToken;
        }
        data += RecordToken;
    }

    return recordsetRequest(toClientId, QStringLiteral("SAVE RECORDSET"), data, fits);
}

// Each statement is followed by a record token only, without an item token. An empty list sends an
// empty data section.
bool ServerConnection::ExecuteSQL(const QString &toClientId, const QStringList &statements)
{
    m_lastErrorCode = 0;
    m_lastErrorDescription.clear();
    bool fits = true;
    QString data;
    for (const QString &statement : statements) {
        fits = fits && fitsItem(statement);
        data += statement + RecordToken;
    }
    QPointer<ServerConnection> self(this);
    const ResponseData answer = fits ? SendRequest(toClientId, QStringLiteral("EXECUTE SQL"), data)
                                     : failure(ErrorInvalidParameters, kInvalidParametersText);
    if (!self)
        return false;
    if (answer.ErrorCode() != 0) {
        m_lastErrorCode = answer.ErrorCode();
        m_lastErrorDescription = answer.ErrorText();
        return false;
    }
    return true;
}
