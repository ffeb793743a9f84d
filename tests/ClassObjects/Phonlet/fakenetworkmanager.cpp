// A NetworkManager stand-in for tests: serves the parts of its D-Bus interface that the dial-up
// backend uses, on the bus it is given, and plays each profile's activation from a script.
//
// Usage: fake_networkmanager BUS-ADDRESS PROFILES-FILE [--silent]
// Each line of PROFILES-FILE is one profile: id|type|device states|outcome|interface
// where outcome is "activated" or "fail REASON"; a profile without an interface has no device.
// With --silent the service takes its name and then never answers, as a hung service does.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

using NmSettings = QMap<QString, QVariantMap>;
using NmSecrets = QMap<QString, QString>;

namespace {

// Every exported path hangs under this one: the manager itself, /Settings, each profile, its
// device and each active connection.
const QString Root = u"/org/freedesktop/NetworkManager"_s;
// Delay between scripted steps. A profile with two device states sets them on the first two ticks
// and settles its outcome on the third, about 120 ms after activation.
constexpr int StepMs = 40;
constexpr int DeactivateMs = 150;

// One connection shared by every object. main assigns the real connection before anything is
// registered, so all objects are exported on the same bus.
QDBusConnection &bus()
{
    static QDBusConnection connection(u"fake"_s);
    return connection;
}

} // namespace

class Device : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
    Q_PROPERTY(QString Interface MEMBER m_interface)
    Q_PROPERTY(uint State MEMBER m_state)

public:
    explicit Device(const QString &interface)
        : m_interface(interface)
    {
    }

    // std::exchange returns the old state, so the signal carries new, old and reason in that
    // order.
    void setState(uint state, uint reason)
    {
        const uint old = std::exchange(m_state, state);
        Q_EMIT StateChanged(state, old, reason);
    }

Q_SIGNALS:
    void StateChanged(uint newState, uint oldState, uint reason);

private:
    QString m_interface;
    uint m_state = 30; // disconnected
};

// One saved connection. Its settings map supplies the id and type that Active reports.
class Profile : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Settings.Connection")

public:
    QString path;
    // Played one per step before the outcome is decided; empty means the outcome comes on the
    // first tick.
    QList<uint> deviceStates;
    uint failReason = 0; // 0: the activation succeeds
    // Owned by the profile through its parent and exported at path + "/device"; null when the
    // profile line had no interface.
    Device *device = nullptr;
    NmSettings settings;

public Q_SLOTS:
    // Spelled out: the bus knows the type by this name, not by the alias.
    QMap<QString, QVariantMap> GetSettings() { return settings; }
    // Replaces the whole map, so a change to id or type shows at once through every Active on this
    // profile.
    void UpdateUnsaved(const QMap<QString, QVariantMap> &changed) { settings = changed; }
};

class Active : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Type READ type)
    Q_PROPERTY(uint State MEMBER m_state)
    Q_PROPERTY(QList<QDBusObjectPath> Devices READ devices)
    Q_PROPERTY(QDBusObjectPath Connection READ connection)

public:
    // Stepping starts as soon as the object exists, so the script runs whether or not a client is
    // listening.
    Active(Profile *profile, const QString &path)
        : m_profile(profile)
        , m_path(path)
    {
        m_steps.setInterval(StepMs);
        connect(&m_steps, &QTimer::timeout, this, &Active::step);
        m_steps.start();
    }

    // Called once, 100 ms after the last state change, to unregister and delete this object.
    // Manager sets it right after creation; an unset std::function would throw
    // std::bad_function_call here.
    std::function<void(Active *)> onGone;

    QString path() const { return m_path; }
    QString id() const
    {
        return m_profile->settings.value(u"connection"_s).value(u"id"_s).toString();
    }
    QString type() const
    {
        return m_profile->settings.value(u"connection"_s).value(u"type"_s).toString();
    }
    // Empty when the profile has no device; otherwise the same path main registered the device
    // under.
    QList<QDBusObjectPath> devices() const
    {
        if (!m_profile->device)
            return {};
        return { QDBusObjectPath(m_profile->path + u"/device"_s) };
    }
    QDBusObjectPath connection() const { return QDBusObjectPath(m_profile->path); }

    // Down after a while, as a real line takes its time; the object then goes away.
    void deactivate(uint reason, int afterMs)
    {
        // Stopping the timer first keeps later steps from overwriting the teardown states.
        m_steps.stop();
        setState(3, reason);
        QTimer::singleShot(afterMs, this, [this, reason] {
            if (m_profile->device)
                m_profile->device->setState(30, reason);
            setState(4, reason);
            // As the service does, the object outlives its last signal a little.
            QTimer::singleShot(100, this, [this] { onGone(this); });
        });
    }

Q_SIGNALS:
    void StateChanged(uint state, uint reason);

private:
    void setState(uint state, uint reason)
    {
        m_state = state;
        Q_EMIT StateChanged(state, reason);
    }

    // Each tick applies one scripted device state. Once the list is used up, the profile's outcome
    // is applied: final states on success, or a device failure with the stored reason followed by
    // the same teardown a user deactivation gets.
    void step()
    {
        if (m_next < m_profile->deviceStates.size()) {
            if (m_profile->device)
                m_profile->device->setState(m_profile->deviceStates.at(m_next), 0);
            ++m_next;
            return;
        }
        m_steps.stop();
        if (m_profile->failReason == 0) {
            if (m_profile->device)
                m_profile->device->setState(100, 0);
            setState(2, 1);
        } else {
            if (m_profile->device)
                m_profile->device->setState(120, m_profile->failReason);
            // A delay of 0 still passes through the event loop, so the first state change reaches
            // the bus before the rest.
            deactivate(m_profile->failReason, 0);
        }
    }

    Profile *m_profile;
    QString m_path;
    uint m_state = 1; // activating
    QTimer m_steps;
    // Index of the next scripted device state.
    qsizetype m_next = 0;
};

class Settings : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Settings")

public:
    QList<Profile *> profiles;

public Q_SLOTS:
    // Paths in the order the profiles appear in the file.
    QList<QDBusObjectPath> ListConnections()
    {
        QList<QDBusObjectPath> paths;
        for (const Profile *profile : std::as_const(profiles))
            paths.append(QDBusObjectPath(profile->path));
        return paths;
    }
};

// QDBusContext lets a slot answer with a D-Bus error; sendErrorReply only works while a slot is
// handling a call from the bus.
class Manager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(QList<QDBusObjectPath> ActiveConnections READ activeConnections)

public:
    explicit Manager(Settings *settings)
        : m_settings(settings)
    {
    }

    QList<QDBusObjectPath> activeConnections() const
    {
        QList<QDBusObjectPath> paths;
        for (const Active *active : m_active)
            paths.append(QDBusObjectPath(active->path()));
        return paths;
    }

public Q_SLOTS:
    // The second and third paths are ignored. Each call, even for a profile that is already
    // active, creates a new Active whose number never repeats, because m_lastActive only grows:
    // the first is .../ActiveConnection/1.
    QDBusObjectPath ActivateConnection(
        const QDBusObjectPath &connection, const QDBusObjectPath &, const QDBusObjectPath &)
    {
        for (Profile *profile : std::as_const(m_settings->profiles)) {
            if (profile->path != connection.path())
                continue;
            const QString path = u"%1/ActiveConnection/%2"_s.arg(Root).arg(++m_lastActive);
            auto *active = new Active(profile, path);
            active->onGone = [this](Active *gone) {
                m_active.removeAll(gone);
                bus().unregisterObject(gone->path());
                gone->deleteLater();
            };
            // Registered before the reply is sent, so a client can read its properties as soon as
            // it has the path.
            bus().registerObject(path, active, QDBusConnection::ExportAllContents);
            m_active.append(active);
            return QDBusObjectPath(path);
        }
        // Once an error reply is sent, QtDBus discards the slot's return value.
        sendErrorReply(u"org.freedesktop.NetworkManager.UnknownConnection"_s, connection.path());
        return {};
    }

    // Only a path in m_active is accepted; one already gone yields ConnectionNotActive.
    void DeactivateConnection(const QDBusObjectPath &activePath)
    {
        for (Active *active : std::as_const(m_active)) {
            if (active->path() == activePath.path()) {
                active->deactivate(2, DeactivateMs); // by the user
                return;
            }
        }
        sendErrorReply(u"org.freedesktop.NetworkManager.ConnectionNotActive"_s, activePath.path());
    }

private:
    Settings *m_settings;
    // These objects have no parent. onGone removes and deletes them; ones never deactivated live
    // until the program ends.
    QList<Active *> m_active;
    int m_lastActive = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // --silent counts only as the third argument; any other fourth argument ends in the usage
    // error.
    const bool silent = args.size() == 4 && args.at(3) == "--silent"_L1;
    if (args.size() != 3 && !silent)
        qFatal("usage: fake_networkmanager BUS-ADDRESS PROFILES-FILE [--silent]");
    // The settings map type must be known to QtDBus before GetSettings and UpdateUnsaved can
    // marshal it.
    qDBusRegisterMetaType<NmSettings>();
    qDBusRegisterMetaType<NmSecrets>();
    bus() = QDBusConnection::connectToBus(args.at(1), u"fake"_s);
    QFile file(args.at(2));
    if (!bus().isConnected() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot reach the bus or read the profiles");

    Settings settings;
    // Reads the whole file at once; blank lines are skipped.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'|');
        // Five fields separated by '|': id, type, device states, outcome, interface.
        if (fields.size() != 5)
            qFatal("bad profile line: %s", qPrintable(line));
        auto *profile = new Profile;
        profile->setParent(&settings);
        // Profiles are numbered from 1 in file order: the first line becomes .../Settings/1.
        profile->path = u"%1/Settings/%2"_s.arg(Root).arg(settings.profiles.size() + 1);
        profile->settings[u"connection"_s]
            = QVariantMap { { u"id"_s, fields.at(0) }, { u"type"_s, fields.at(1) } };
        for (const QString &state : fields.at(2).split(u' ', Qt::SkipEmptyParts))
            profile->deviceStates.append(state.toUInt());
        if (fields.at(3).startsWith("fail "_L1))
            profile->failReason = fields.at(3).mid(5).toUInt();
        if (!fields.at(4).isEmpty()) {
            profile->device = new Device(fields.at(4));
            profile->device->setParent(profile);
            bus().registerObject(
                profile->path + u"/device"_s, profile->device, QDBusConnection::ExportAllContents);
        }
        bus().registerObject(profile->path, profile, QDBusConnection::ExportAllContents);
        settings.profiles.append(profile);
    }
    Manager manager(&settings);
    bus().registerObject(Root + u"/Settings"_s, &settings, QDBusConnection::ExportAllContents);
    // Registered after the settings, so both exist before the service name is taken below.
    bus().registerObject(Root, &manager, QDBusConnection::ExportAllContents);
    // The name last: once it is on the bus, everything behind it answers.
    if (!bus().registerService(u"org.freedesktop.NetworkManager"_s))
        qFatal("cannot take the NetworkManager name on the bus");
    // The calls wait for this thread, which never comes to them.
    if (silent)
        QSemaphore().acquire();
    // Serves calls and runs the step timers until the process is killed.
    return app.exec();
}

#include "fakenetworkmanager.moc"
