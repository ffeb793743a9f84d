#pragma once

#include "rasbackend.h"

#include <QDBusConnection>
#include <QHash>

#include <map>
#include <memory>

/// \brief The phone book and dialling of NetworkManager, over D-Bus: its connection profiles of
/// type gsm, cdma, pppoe and vpn are the entries; activating one is a dial, whose device and
/// activation state changes are reported as the dial states. See README.md for the mapping.
class PHONLET_EXPORT NetworkManagerBackend : public RasBackend
{
    Q_OBJECT

public:
    /// The backend on the bus at \a busAddress, or the system bus when it is empty; nullptr with
    /// the reason in \a error when the bus cannot be reached, or when the bus or NetworkManager
    /// gives no answer within 2 s (the caller's thread waits no longer).
    static NetworkManagerBackend *open(const QString &busAddress, QString *error);

    explicit NetworkManagerBackend(const QDBusConnection &bus, QObject *parent = nullptr);
    ~NetworkManagerBackend() override;

    QStringList entries() override;
    QList<Connection> connections() override;
    quint32 dial(const RasDialParams &params, QObject *notify, quint32 &handle) override;
    quint32 hangUp(quint32 handle) override;
    quint32 connectStatus(quint32 handle) override;

    /// The dial state a device state stands for; -1 for states that report nothing.
    static qint64 dialStateOfDevice(uint deviceState);
    /// The error code of an activation that ended with \a reason.
    static quint32 errorOfReason(uint reason);
    /// The error code of a refused D-Bus call.
    static quint32 errorOfReply(const QString &errorName);

private:
    struct Profile
    {
        QString path;
        QString id;
        QString type;
    };
    class Progress;

    QList<Profile> profiles(quint32 *error);
    quint32 setCredentials(
        const Profile &profile, const QString &userName, const QString &password);
    quint32 handleOf(const QString &activePath);
    void forget(quint32 handle);

    QDBusConnection m_bus;
    QHash<quint32, QString> m_activePaths;
    std::map<quint32, std::unique_ptr<Progress>> m_progress;
    quint32 m_lastHandle = 0;
};
