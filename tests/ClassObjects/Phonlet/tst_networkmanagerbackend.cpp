/*
 * Runs the NetworkManager dial-up backend against a scripted service process on private
 * dbus-daemon buses, and checks what Phonlet and RASAPI report. initTestCase writes the bus
 * configuration and the profile list into a temporary directory. It then starts two sites, the
 * second with its service in --silent mode, opens a local socket that accepts connections but
 * never answers, and installs a backend bound to the first site. All tests share that backend and
 * service, so settings a dial writes into a profile stay there for later checks.
 * unansweringPeerLeavesNoDialUp swaps the backend and puts it back afterwards, and serviceGone
 * kills the main service, so it has to run last.
 */
#include "connectform.h"
#include "phonlet.h"
#include "rasapi.h"
#include "rasbackend.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using NmSettings = QMap<QString, QVariantMap>;
using NmSecrets = QMap<QString, QString>;

namespace {

// The profiles the stand-in serves: id|type|device states|outcome|interface.
const QString Profiles = u"Mobile|gsm|40 50 60 70 80|activated|ttyUSB0\n"
                         "Office Wi-Fi|802-11-wireless|40 50 70|activated|wlan0\n"
                         "DSL|pppoe|40 50 60|fail 10|eth1\n"
                         "Flaky Modem|cdma|40 50|fail 13|ttyACM0\n"
                         "Office VPN|vpn||activated|\n"_s;

// A bus of the test's own, open to everyone on it.
const QString BusConfig = u"<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:dir=%1</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n"_s;

using Report = QList<QVariant>; // ConnectionState, Description, ErrorCode

// Builds one AsyncDialEvent argument list in the order the spy records it, with state and error
// wrapped as quint32, e.g. report(8192, "Connected", 0).
Report report(quint32 state, const QString &description, quint32 error)
{
    return { QVariant::fromValue(state), description, QVariant::fromValue(error) };
}

// Copies every emission recorded so far, oldest first, so a whole sequence is compared at once;
// inside QTRY macros it is evaluated again on each retry.
QList<Report> reports(const QSignalSpy &spy)
{
    return QList<Report>(spy.cbegin(), spy.cend());
}

// Returns false when the file cannot be opened or the write fails; WriteOnly truncates an existing
// file, and the file is closed when it goes out of scope, before any process reads it.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// A private bus with the stand-in of the service on it.
struct Site
{
    // Started with --nofork, so this QProcess is the daemon itself and stop() can kill it.
    QProcess daemon;
    QProcess service;
    // The first line dbus-daemon prints; the service, the backend and the test's own connection
    // all use it to reach this bus.
    QString address;

    // Kills the service before its daemon and waits up to 5 s for each; for a process that never
    // started, kill does nothing.
    void stop()
    {
        for (QProcess *process : { &service, &daemon }) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

} // namespace

/// The NetworkManager backend against a scripted stand-in of the service on a private bus.
class TestNetworkManagerBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The metatypes must be registered before any GetSettings reply or vpn secrets map is
    // demarshalled.
    void initTestCase()
    {
        qDBusRegisterMetaType<NmSettings>();
        qDBusRegisterMetaType<NmSecrets>();
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath(u"bus.conf"_s), BusConfig.arg(m_dir.path())));
        QVERIFY(writeFile(m_dir.filePath(u"profiles.txt"_s), Profiles));
        startSite(m_site, {});
        // startSite reports a failure with QVERIFY, which only returns from startSite, so the
        // failure has to be checked here before going on.
        if (QTest::currentTestFailed())
            return;
        // The --silent service supplies the address used by the "service that never answers" row.
        startSite(m_silentSite, { u"--silent"_s });
        if (QTest::currentTestFailed())
            return;
        // Takes connections and never says a word.
        QVERIFY2(m_silentBus.listen(m_dir.filePath(u"silent-bus"_s)),
            qPrintable(m_silentBus.errorString()));
        // QDBusConnection(name) refers to a connection already opened under that name; startSite
        // opened one named after the address, so profileSettings reuses it.
        m_bus = std::make_unique<QDBusConnection>(m_site.address);
        useTheSite();
    }

    // Drops the backend before the buses it talks to are killed.
    void cleanupTestCase()
    {
        RASAPI::SetBackend(nullptr);
        m_site.stop();
        m_silentSite.stop();
    }

    // Only dial-up profiles are expected in the phonebook: Office Wi-Fi is left out, and dialling
    // it by name fails as an unknown entry.
    void phonebookHoldsTheDialUpProfiles()
    {
        Phonlet control;
        const Phonebook phonebook = control.GetPhonebook();
        QStringList names;
        // Phonebook members are numbered from 1 to Count.
        for (qint32 i = 1; i <= phonebook.Count(); ++i)
            names.append(phonebook.Member(i));
        QCOMPARE(names, QStringList({ u"Mobile"_s, u"DSL"_s, u"Flaky Modem"_s, u"Office VPN"_s }));
        quint32 handle = 0;
        QCOMPARE(RASAPI::DialEntry(u"Office Wi-Fi"_s, {}, {}, handle, &control),
            RasError::CannotFindPhonebookEntry);
    }

    void dialConnectsAndHangsUp()
    {
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        // A hidden dial (last argument false) is expected to return false even though dialling has
        // started; progress arrives only through AsyncDialEvent.
        QVERIFY(!control.Connect(u"Mobile"_s, u"alice"_s, u" s3cret "_s, false));
        const QList<Report> expected { report(0, u"Opening Port"_s, 0),
            report(2, u"Connecting"_s, 0), report(5, u"Authenticating"_s, 0),
            report(10, u"Authenticating Project"_s, 0), report(18, u"Projected"_s, 0),
            report(8192, u"Connected"_s, 0) };
        QTRY_COMPARE_WITH_TIMEOUT(reports(spy), expected, 5000);
        // State 3 is what the control shows once connected, and 1 after the hang-up.
        QCOMPARE(control.State(), 3);

        // The credentials reached the profile, blanks and all.
        const QVariantMap gsm = profileSettings(1).value(u"gsm"_s);
        QCOMPARE(gsm.value(u"username"_s).toString(), u"alice"_s);
        QCOMPARE(gsm.value(u"password"_s).toString(), u" s3cret "_s);

        const Connections lines = control.GetConnections();
        QCOMPARE(lines.Count(), 1);
        QVERIFY(lines.Handle(1) != 0);
        QCOMPARE(lines.EntryName(1), u"Mobile"_s);
        // A gsm profile is reported as a modem, with the interface from its profile line as the
        // device name.
        QCOMPARE(lines.DeviceType(1), u"modem"_s);
        QCOMPARE(lines.DeviceName(1), u"ttyUSB0"_s);

        control.Disconnect();
        // Disconnect returns before the line is down, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(control.State(), 1, 5000);
        QCOMPARE(control.GetConnections().Count(), 0);
    }

    // Each row pairs a profile that fails with the last report expected: DSL's "fail 10" ends at
    // Authenticating with 691, Flaky Modem's "fail 13" at Connecting with 633.
    void failedActivation_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Report>("last");
        QTest::newRow("login failed") << u"DSL"_s << report(5, u"Authenticating"_s, 691);
        QTest::newRow("device not realized") << u"Flaky Modem"_s << report(2, u"Connecting"_s, 633);
    }
    void failedActivation()
    {
        QFETCH(QString, entry);
        QFETCH(Report, last);
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        QVERIFY(!control.Connect(entry, {}, {}, false));
        // Waits for the first report with a non-zero error, which must then be the last one
        // emitted.
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(2).toUInt() != 0, 5000);
        QCOMPARE(spy.last(), last);
        QCOMPARE(control.LastErrorCode(), last.at(2).toUInt());
        // The failed line goes down without any Disconnect call.
        QTRY_COMPARE_WITH_TIMEOUT(control.State(), 1, 5000);
        QCOMPARE(control.GetConnections().Count(), 0);
    }

    // A vpn profile without an interface reports only Opening Port and Connected, and its
    // credentials go under user-name and a secrets map instead of the gsm keys.
    void vpnWithoutOwnDevice()
    {
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        QVERIFY(!control.Connect(u"Office VPN"_s, u"bob"_s, u"pw"_s, false));
        const QList<Report> expected { report(0, u"Opening Port"_s, 0),
            report(8192, u"Connected"_s, 0) };
        QTRY_COMPARE_WITH_TIMEOUT(reports(spy), expected, 5000);
        const QVariantMap vpn = profileSettings(5).value(u"vpn"_s);
        QCOMPARE(vpn.value(u"user-name"_s).toString(), u"bob"_s);
        // The nested string map may still be a QDBusArgument inside the QVariant; qdbus_cast
        // converts it with the NmSecrets type registered in initTestCase.
        QCOMPARE(qdbus_cast<NmSecrets>(vpn.value(u"secrets"_s)).value(u"password"_s), u"pw"_s);

        // Hung up by a control that did not dial it.
        Phonlet other;
        // GetConnections lists lines no matter which control dialled them, so a fresh control sees
        // the vpn line.
        QCOMPARE(other.GetConnections().Count(), 1);
        QCOMPARE(other.GetConnections().DeviceType(1), u"vpn"_s);
        other.CloseExternalConnection(other.GetConnections().Handle(1));
        QTRY_COMPARE_WITH_TIMEOUT(other.GetConnections().Count(), 0, 5000);
    }

    // "networkmanager" alone takes the system bus from DBUS_SYSTEM_BUS_ADDRESS, while
    // "networkmanager:ADDRESS" names the bus directly. The first two rows point at the mute
    // socket, the third at a real bus whose service never replies.
    void unansweringPeerLeavesNoDialUp_data()
    {
        QTest::addColumn<QString>("backend"); // PHONLET_BACKEND
        QTest::addColumn<QString>("systemBus"); // DBUS_SYSTEM_BUS_ADDRESS

        // The socket path QLocalServer listens on, turned into a D-Bus address.
        const QString silentBus = u"unix:path="_s + m_silentBus.fullServerName();
        QTest::newRow("system bus that never speaks") << u"networkmanager"_s << silentBus;
        QTest::newRow("bus that never speaks") << u"networkmanager:"_s + silentBus << QString();
        QTest::newRow("service that never answers")
            << u"networkmanager:"_s + m_silentSite.address << QString();
    }
    // As without a bus: the control comes up without dial-up, and says why.
    void unansweringPeerLeavesNoDialUp()
    {
        QFETCH(QString, backend);
        QFETCH(QString, systemBus);
        // Both variables are read when a backend is chosen again, which SetBackend(nullptr) below
        // forces.
        qputenv("PHONLET_BACKEND", backend.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.toUtf8());
        // Runs even when a check returns early, so later tests get the variables cleared and the
        // main site's backend back.
        const auto restore = qScopeGuard([this] {
            qunsetenv("PHONLET_BACKEND");
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            useTheSite();
        });
        RASAPI::SetBackend(nullptr);
        // ignoreMessage also fails the test if this exact warning never appears, so it proves the
        // timeout is reported.
        QTest::ignoreMessage(QtWarningMsg,
            "Phonlet: No answer from NetworkManager on the D-Bus bus within 2 s; dialling is not "
            "available");
        QElapsedTimer clock;
        clock.start();
        Phonlet control;
        QCOMPARE(control.GetPhonebook().Count(), 0);
        quint32 handle = 0;
        QCOMPARE(RASAPI::DialEntry(u"Mobile"_s, {}, {}, handle, &control),
            RasError::CannotFindPhonebookEntry);
        // A bound that only a hang exceeds.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(u"%1 ms"_s.arg(clock.elapsed())));
    }

    // Last: stops the service.
    void serviceGone()
    {
        // Only the service is killed; its bus daemon stays up, so the backend still reaches the
        // bus but not the service, and the result is ServiceUnavailable rather than
        // CannotFindPhonebookEntry.
        m_site.service.kill();
        QVERIFY(m_site.service.waitForFinished(5000));
        Phonlet control;
        QCOMPARE(control.GetPhonebook().Count(), 0);
        quint32 handle = 0;
        QCOMPARE(
            RASAPI::DialEntry(u"Mobile"_s, {}, {}, handle, &control), RasError::ServiceUnavailable);
        QCOMPARE(RASAPI::GetErrorString(RasError::ServiceUnavailable),
            u"The dial-up service is not available."_s);
    }

private:
    // Reads the stored settings of profile `number` from the service; an error reply or a timeout
    // yields an empty map, so the checks that follow then fail on empty values.
    NmSettings profileSettings(int number)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.NetworkManager"_s,
            u"/org/freedesktop/NetworkManager/Settings/%1"_s.arg(number),
            u"org.freedesktop.NetworkManager.Settings.Connection"_s, u"GetSettings"_s);
        const QDBusMessage reply = m_bus->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        // GetSettings returns one a{sa{sv}} argument, which qdbus_cast turns into a map per
        // setting group.
        return qdbus_cast<NmSettings>(reply.arguments().at(0));
    }

    // A bus of the test's own with the stand-in on it, once the stand-in holds its name.
    void startSite(Site &site, const QStringList &serviceOptions)
    {
        // --print-address makes the daemon write its bus address to stdout, which is read below.
        site.daemon.start(u"dbus-daemon"_s,
            { u"--config-file="_s + m_dir.filePath(u"bus.conf"_s), u"--nofork"_s,
                u"--print-address"_s });
        QVERIFY2(site.daemon.waitForStarted(5000),
            qPrintable(u"dbus-daemon (package dbus-daemon) did not start: "_s
                + site.daemon.errorString()));
        // The address is not there as soon as the process starts, so this waits for the first
        // output.
        QVERIFY2(site.daemon.waitForReadyRead(5000), "dbus-daemon printed no address");
        site.address = QString::fromUtf8(site.daemon.readLine()).trimmed();
        QVERIFY(!site.address.isEmpty());

        // The service's output goes straight to the test log instead of into pipes nobody reads.
        site.service.setProcessChannelMode(QProcess::ForwardedChannels);
        // The service gets the bus address, the profile file and any extra options such as
        // --silent.
        site.service.start(QStringLiteral(FAKE_NETWORKMANAGER),
            QStringList { site.address, m_dir.filePath(u"profiles.txt"_s) } + serviceOptions);
        QVERIFY2(site.service.waitForStarted(5000), qPrintable(site.service.errorString()));
        // The connection is named after the address so initTestCase can pick it up again for
        // m_bus.
        const QDBusConnection bus = QDBusConnection::connectToBus(site.address, site.address);
        QVERIFY(bus.isConnected());
        // The service claims its name some time after it starts; the check polls for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            bus.interface()->isServiceRegistered(u"org.freedesktop.NetworkManager"_s), 5000);
    }

    // Installs a backend for the main site; called at setup and again by
    // unansweringPeerLeavesNoDialUp's restore guard.
    void useTheSite()
    {
        QString error;
        RasBackend *backend = RasBackend::create(u"networkmanager:"_s + m_site.address, &error);
        QVERIFY2(backend, qPrintable(error));
        RASAPI::SetBackend(backend);
    }

    // Holds bus.conf, profiles.txt and the silent-bus socket for the whole run.
    QTemporaryDir m_dir;
    Site m_site;
    Site m_silentSite;
    // Accepts connections and never replies, so anything speaking D-Bus to it waits until it times
    // out.
    QLocalServer m_silentBus;
    // Created only after the main site's bus is up, so it is held by pointer.
    std::unique_ptr<QDBusConnection> m_bus;
};

QTEST_MAIN(TestNetworkManagerBackend)
#include "tst_networkmanagerbackend.moc"
