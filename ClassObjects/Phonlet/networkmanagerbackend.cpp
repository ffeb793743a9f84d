#include "networkmanagerbackend.h"

#include "enumtypes.h"
#include "rasapi.h"

#include <QCoreApplication>
#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <future>

using namespace Qt::StringLiterals;
using namespace EnumTypes;

using NmSettings = QMap<QString, QVariantMap>;
using NmSecrets = QMap<QString, QString>;

namespace {

const QString Service = u"org.freedesktop.NetworkManager"_s;
const QString ManagerPath = u"/org/freedesktop/NetworkManager"_s;
const QString SettingsPath = u"/org/freedesktop/NetworkManager/Settings"_s;
const QString ManagerInterface = u"org.freedesktop.NetworkManager"_s;
const QString SettingsInterface = u"org.freedesktop.NetworkManager.Settings"_s;
const QString ProfileInterface = u"org.freedesktop.NetworkManager.Settings.Connection"_s;
const QString ActiveInterface = u"org.freedesktop.NetworkManager.Connection.Active"_s;
const QString DeviceInterface = u"org.freedesktop.NetworkManager.Device"_s;
const QString PropertiesInterface = u"org.freedesktop.DBus.Properties"_s;
// A dial must not freeze the window for long when the service hangs.
constexpr int CallTimeoutMs = 10000;
// Opening the backend waits this long at most for the bus and the service to answer.
constexpr int OpenTimeoutMs = 2000;
const QString NoAnswer = u"No answer from NetworkManager on the D-Bus bus within 2 s"_s;
// The system bus's well-known address, when the environment names none.
const QString SystemBusAddress = u"unix:path=/var/run/dbus/system_bus_socket"_s;

// NetworkManager's activation states of an active connection.
constexpr uint ActiveActivated = 2;
constexpr uint ActiveDeactivated = 4;

bool isDialUpType(const QString &type)
{
    return type == "gsm"_L1 || type == "cdma"_L1 || type == "pppoe"_L1 || type == "vpn"_L1;
}

QString deviceTypeOf(const QString &connectionType)
{
    return connectionType == "gsm"_L1 || connectionType == "cdma"_L1 ? u"modem"_s : connectionType;
}

// Relays the StateChanged signal of an active connection. It takes the signal from any sender on
// the path: naming the service would have QtDBus ask the bus for its owner with no time-out.
class ActiveProxy : public QDBusAbstractInterface
{
    Q_OBJECT
public:
    ActiveProxy(const QString &path, const QDBusConnection &bus, QObject *parent)
        : QDBusAbstractInterface(
            {}, path, "org.freedesktop.NetworkManager.Connection.Active", bus, parent)
    {
    }
Q_SIGNALS:
    void StateChanged(uint state, uint reason);
};

// Relays the StateChanged signal of a device, from any sender on the path (see ActiveProxy).
class DeviceProxy : public QDBusAbstractInterface
{
    Q_OBJECT
public:
    DeviceProxy(const QString &path, const QDBusConnection &bus, QObject *parent)
        : QDBusAbstractInterface({}, path, "org.freedesktop.NetworkManager.Device", bus, parent)
    {
    }
Q_SIGNALS:
    void StateChanged(uint newState, uint oldState, uint reason);
};

QDBusMessage call(const QDBusConnection &bus, const QString &path, const QString &interface,
    const QString &method, const QVariantList &arguments = {}, int timeoutMs = CallTimeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, timeoutMs);
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

QString unreachable(const QString &reason)
{
    return u"Cannot reach the D-Bus bus of NetworkManager: %1"_s.arg(reason);
}

// Connects \a socket to the first unix socket that the D-Bus \a address names; false when it
// names none.
bool connectUnixSocket(QLocalSocket &socket, const QString &address)
{
    for (const QString &entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (entry.section(u':', 0, 0) != "unix"_L1)
            continue;
        for (const QString &pair : entry.section(u':', 1).split(u',')) {
            const QString key = pair.section(u'=', 0, 0);
            if (key != "path"_L1 && key != "abstract"_L1)
                continue;
            if (key == "abstract"_L1)
                socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
            socket.connectToServer(
                QString::fromUtf8(QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8())));
            return true;
        }
    }
    return false;
}

// Whether the bus at \a address answers before \a deadline, else the reason in \a error.
// QtDBus opens every bus on one thread of its own, where libdbus waits without end for a bus
// that takes the connection and never speaks; every D-Bus user of the process, and its exit,
// would wait with it. So the bus answers the handshake's first line before QtDBus sees it;
// transports other than unix sockets are left to QtDBus.
bool busAnswers(const QString &address, const QDeadlineTimer &deadline, QString *error)
{
    QLocalSocket socket;
    if (!connectUnixSocket(socket, address))
        return true;
    // A zero byte, then AUTH without a mechanism: a bus answers with the mechanisms it offers.
    const bool answered = socket.waitForConnected(remainingMs(deadline))
        && socket.write("\0AUTH\r\n", 7) == 7 && socket.waitForBytesWritten(remainingMs(deadline))
        && socket.waitForReadyRead(remainingMs(deadline));
    if (!answered) {
        *error = socket.state() == QLocalSocket::ConnectedState ? NoAnswer
                                                                : unreachable(socket.errorString());
    }
    return answered;
}

// Opens the bus at \a address as the connection \a name, once it and NetworkManager on it answer
// before \a deadline; the reason when not, else an empty text.
QString openBus(const QString &address, const QString &name, const QDeadlineTimer &deadline)
{
    QString error;
    if (!busAnswers(address, deadline, &error))
        return error;
    const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected())
        return unreachable(bus.lastError().message());
    // A service that holds its name and never answers would make every call wait out its
    // time-out; one that is not running answers at once through the bus, and each call says so.
    const QDBusError reply(call(
        bus, SettingsPath, SettingsInterface, u"ListConnections"_s, {}, remainingMs(deadline)));
    if (reply.type() == QDBusError::NoReply || reply.type() == QDBusError::Timeout) {
        QDBusConnection::disconnectFromBus(name);
        return NoAnswer;
    }
    return {};
}

bool failed(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

QVariant busProperty(
    const QDBusConnection &bus, const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(bus, path, PropertiesInterface, u"Get"_s, { interface, name });
    return failed(reply) ? QVariant() : reply.arguments().at(0).value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> pathList(const QVariant &value)
{
    return value.canConvert<QDBusArgument>()
        ? qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>())
        : value.value<QList<QDBusObjectPath>>();
}

} // namespace

// Follows one dial until it is connected or fails, posting each new dial state to the window.
class NetworkManagerBackend::Progress : public QObject
{
public:
    Progress(const QDBusConnection &bus, const QString &activePath, QObject *notify)
        : m_notify(notify)
    {
        auto *active = new ActiveProxy(activePath, bus, this);
        connect(active, &ActiveProxy::StateChanged, this,
            [this](uint state, uint reason) { onActiveState(state, reason); });
        const QList<QDBusObjectPath> devices
            = pathList(busProperty(bus, activePath, ActiveInterface, u"Devices"_s));
        if (!devices.isEmpty()) {
            auto *device = new DeviceProxy(devices.first().path(), bus, this);
            connect(device, &DeviceProxy::StateChanged, this,
                [this](uint newState, uint, uint) { onDeviceState(newState); });
            // A change before the subscription would otherwise go unheard.
            onDeviceState(
                busProperty(bus, devices.first().path(), DeviceInterface, u"State"_s).toUInt());
        }
        // A vpn rides on a device that is up already: its dial starts without a device report.
        if (m_lastState == NoState)
            report(RASCS_OpenPort, 0);
        const QVariant state = busProperty(bus, activePath, ActiveInterface, u"State"_s);
        if (state.isValid())
            onActiveState(state.toUInt(), 0);
    }

private:
    void onDeviceState(uint deviceState)
    {
        const qint64 state = dialStateOfDevice(deviceState);
        if (state >= 0 && quint32(state) != m_lastState)
            report(quint32(state), 0);
    }

    void onActiveState(uint state, uint reason)
    {
        if (state == ActiveActivated)
            report(RASCS_Connected, 0);
        else if (state == ActiveDeactivated)
            report(m_lastState == NoState ? quint32(RASCS_OpenPort) : m_lastState,
                errorOfReason(reason));
    }

    void report(quint32 state, quint32 error)
    {
        if (m_finished)
            return;
        m_lastState = state;
        // The service sends nothing more for a dial that connected or failed.
        m_finished = state == RASCS_Connected || error != 0;
        if (m_notify)
            QCoreApplication::postEvent(m_notify, new RasDialEvent(state, error));
    }

    static constexpr quint32 NoState = 0xffffffff;
    QPointer<QObject> m_notify;
    quint32 m_lastState = NoState;
    bool m_finished = false;
};

NetworkManagerBackend *NetworkManagerBackend::open(const QString &busAddress, QString *error)
{
    const QString systemBus = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    const QString address
        = !busAddress.isEmpty() ? busAddress : (systemBus.isEmpty() ? SystemBusAddress : systemBus);
    const QString name = u"phonlet:"_s + address;
    // On a thread of its own, so that the window's thread waits no longer than the deadline
    // whatever the bus does.
    const QDeadlineTimer deadline(OpenTimeoutMs);
    auto opened = std::make_shared<std::promise<QString>>();
    std::future<QString> result = opened->get_future();
    QThread *worker = QThread::create([=] { opened->set_value(openBus(address, name, deadline)); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    if (result.wait_for(std::chrono::milliseconds(deadline.remainingTime()))
        != std::future_status::ready) {
        *error = NoAnswer;
        return nullptr;
    }
    *error = result.get();
    return error->isEmpty() ? new NetworkManagerBackend(QDBusConnection(name)) : nullptr;
}

NetworkManagerBackend::NetworkManagerBackend(const QDBusConnection &bus, QObject *parent)
    : RasBackend(parent)
    , m_bus(bus)
{
    qDBusRegisterMetaType<NmSettings>();
    qDBusRegisterMetaType<NmSecrets>();
}

NetworkManagerBackend::~NetworkManagerBackend() = default;

QList<NetworkManagerBackend::Profile> NetworkManagerBackend::profiles(quint32 *error)
{
    QList<Profile> result;
    const QDBusMessage reply = call(m_bus, SettingsPath, SettingsInterface, u"ListConnections"_s);
    if (failed(reply)) {
        *error = errorOfReply(reply.errorName());
        return result;
    }
    for (const QDBusObjectPath &path : pathList(reply.arguments().at(0))) {
        const QDBusMessage settings = call(m_bus, path.path(), ProfileInterface, u"GetSettings"_s);
        if (failed(settings))
            continue;
        const QVariantMap connection
            = qdbus_cast<NmSettings>(settings.arguments().at(0)).value(u"connection"_s);
        const QString type = connection.value(u"type"_s).toString();
        if (isDialUpType(type))
            result.append({ path.path(), connection.value(u"id"_s).toString(), type });
    }
    *error = 0;
    return result;
}

QStringList NetworkManagerBackend::entries()
{
    quint32 error = 0;
    QStringList names;
    for (const Profile &profile : profiles(&error))
        names.append(profile.id);
    return names;
}

QList<RasBackend::Connection> NetworkManagerBackend::connections()
{
    QList<Connection> result;
    const QVariant active
        = busProperty(m_bus, ManagerPath, ManagerInterface, u"ActiveConnections"_s);
    for (const QDBusObjectPath &path : pathList(active)) {
        const QString type = busProperty(m_bus, path.path(), ActiveInterface, u"Type"_s).toString();
        if (!isDialUpType(type))
            continue;
        const QString id = busProperty(m_bus, path.path(), ActiveInterface, u"Id"_s).toString();
        const QList<QDBusObjectPath> devices
            = pathList(busProperty(m_bus, path.path(), ActiveInterface, u"Devices"_s));
        const QString deviceName = devices.isEmpty()
            ? QString()
            : busProperty(m_bus, devices.first().path(), DeviceInterface, u"Interface"_s)
                  .toString();
        result.append({ handleOf(path.path()), id, deviceTypeOf(type), deviceName });
    }
    return result;
}

quint32 NetworkManagerBackend::dial(const RasDialParams &params, QObject *notify, quint32 &handle)
{
    const QString entry = RASAPI::FixedToRawString(params.szEntryName);
    quint32 error = 0;
    const QList<Profile> all = profiles(&error);
    if (error != 0)
        return error;
    const auto profile
        = std::find_if(all.cbegin(), all.cend(), [&](const Profile &p) { return p.id == entry; });
    if (profile == all.cend())
        return RasError::CannotFindPhonebookEntry;

    error = setCredentials(*profile, RASAPI::FixedToRawString(params.szUserName),
        RASAPI::FixedToRawString(params.szPassword));
    if (error != 0)
        return error;

    const QDBusMessage reply = call(m_bus, ManagerPath, ManagerInterface, u"ActivateConnection"_s,
        { QVariant::fromValue(QDBusObjectPath(profile->path)),
            QVariant::fromValue(QDBusObjectPath(u"/"_s)),
            QVariant::fromValue(QDBusObjectPath(u"/"_s)) });
    if (failed(reply))
        return errorOfReply(reply.errorName());
    const QString activePath = reply.arguments().at(0).value<QDBusObjectPath>().path();
    handle = handleOf(activePath);
    m_progress[handle] = std::make_unique<Progress>(m_bus, activePath, notify);
    return 0;
}

quint32 NetworkManagerBackend::setCredentials(
    const Profile &profile, const QString &userName, const QString &password)
{
    if (userName.isEmpty() && password.isEmpty())
        return 0;
    const QDBusMessage reply = call(m_bus, profile.path, ProfileInterface, u"GetSettings"_s);
    if (failed(reply))
        return errorOfReply(reply.errorName());
    NmSettings settings = qdbus_cast<NmSettings>(reply.arguments().at(0));
    if (profile.type == "vpn"_L1) {
        QVariantMap &vpn = settings[u"vpn"_s];
        if (!userName.isEmpty())
            vpn.insert(u"user-name"_s, userName);
        if (!password.isEmpty())
            vpn.insert(
                u"secrets"_s, QVariant::fromValue(NmSecrets { { u"password"_s, password } }));
    } else {
        QVariantMap &section = settings[profile.type];
        if (!userName.isEmpty())
            section.insert(u"username"_s, userName);
        if (!password.isEmpty())
            section.insert(u"password"_s, password);
    }
    // Unsaved: the values serve this dial and are not written into the stored profile.
    const QDBusMessage updated = call(m_bus, profile.path, ProfileInterface, u"UpdateUnsaved"_s,
        { QVariant::fromValue(settings) });
    return updated.type() == QDBusMessage::ReplyMessage ? 0 : errorOfReply(updated.errorName());
}

quint32 NetworkManagerBackend::hangUp(quint32 handle)
{
    const QString path = m_activePaths.value(handle);
    if (path.isEmpty())
        return RasError::InvalidHandle;
    m_progress.erase(handle);
    const QDBusMessage reply = call(m_bus, ManagerPath, ManagerInterface, u"DeactivateConnection"_s,
        { QVariant::fromValue(QDBusObjectPath(path)) });
    if (reply.type() == QDBusMessage::ReplyMessage)
        return 0;
    // A connection that is no longer active is as hung up as it gets.
    const quint32 error = errorOfReply(reply.errorName());
    return error == RasError::Disconnection ? 0 : error;
}

quint32 NetworkManagerBackend::connectStatus(quint32 handle)
{
    const QString path = m_activePaths.value(handle);
    if (path.isEmpty())
        return RasError::InvalidHandle;
    // The service drops the object of a connection that went down; when it cannot be asked, the
    // handle can no longer be acted on either.
    const QVariant state = busProperty(m_bus, path, ActiveInterface, u"State"_s);
    if (!state.isValid() || state.toUInt() == ActiveDeactivated) {
        forget(handle);
        return RasError::InvalidHandle;
    }
    return 0;
}

quint32 NetworkManagerBackend::handleOf(const QString &activePath)
{
    for (auto it = m_activePaths.cbegin(); it != m_activePaths.cend(); ++it) {
        if (it.value() == activePath)
            return it.key();
    }
    m_activePaths.insert(++m_lastHandle, activePath);
    return m_lastHandle;
}

void NetworkManagerBackend::forget(quint32 handle)
{
    m_activePaths.remove(handle);
    m_progress.erase(handle);
}

qint64 NetworkManagerBackend::dialStateOfDevice(uint deviceState)
{
    switch (deviceState) {
    case 40: // prepare: the device is being readied
        return RASCS_OpenPort;
    case 50: // config: connecting to the network
        return RASCS_ConnectDevice;
    case 60: // need auth: credentials are being settled
        return RASCS_Authenticate;
    case 70: // ip config: addresses and protocols are negotiated
        return RASCS_AuthProject;
    case 80: // ip check
        return RASCS_Projected;
    default:
        return -1;
    }
}

quint32 NetworkManagerBackend::errorOfReason(uint reason)
{
    switch (reason) {
    case 2: // user disconnected
        return RasError::UserDisconnection;
    case 3: // device disconnected
    case 4: // service stopped
        return RasError::Disconnection;
    case 5: // IP configuration invalid
        return RasError::NoProtocols;
    case 6: // connect timeout
    case 7: // service start timeout
        return RasError::RequestTimeout;
    case 8: // service start failed
    case 12: // dependency failed
        return RasError::FromDevice;
    case 9: // no secrets
    case 10: // login failed
        return RasError::AuthenticationFailure;
    case 11: // connection removed
        return RasError::CannotFindPhonebookEntry;
    case 13: // device realize failed
        return RasError::PortNotAvailable;
    case 14: // device removed
        return RasError::HardwareFailure;
    default:
        return RasError::Unknown;
    }
}

quint32 NetworkManagerBackend::errorOfReply(const QString &errorName)
{
    const QString name = errorName.section(u'.', -1);
    if (errorName.startsWith("org.freedesktop.NetworkManager."_L1)) {
        if (name == "UnknownConnection"_L1)
            return RasError::CannotFindPhonebookEntry;
        if (name == "UnknownDevice"_L1 || name == "ConnectionNotAvailable"_L1)
            return RasError::PortNotAvailable;
        if (name == "PermissionDenied"_L1)
            return RasError::AccessDenied;
        if (name == "ConnectionNotActive"_L1)
            return RasError::Disconnection;
        if (name == "DependencyFailed"_L1)
            return RasError::FromDevice;
    }
    if (name == "ServiceUnknown"_L1 || name == "NoReply"_L1 || name == "NoServer"_L1
        || name == "Disconnected"_L1 || name == "Timeout"_L1)
        return RasError::ServiceUnavailable;
    return RasError::Unknown;
}

#include "networkmanagerbackend.moc"
