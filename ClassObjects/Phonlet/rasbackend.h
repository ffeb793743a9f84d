#pragma once

#include "phonlet_global.h"

#include <QList>
#include <QObject>
#include <QStringList>

struct RasDialParams;

/// \brief What stands behind the remote access calls: a phone book, dialling with progress
/// reports, hang-up and the status of a line. Results are remote access error codes (0 success).
class PHONLET_EXPORT RasBackend : public QObject
{
    Q_OBJECT

public:
    struct Connection
    {
        quint32 handle = 0;
        QString entryName;
        QString deviceType;
        QString deviceName;
    };

    using QObject::QObject;

    /// The backend \a choice names: "none", "script:FILE" or "networkmanager[:BUS-ADDRESS]";
    /// nullptr with the reason in \a error when it cannot be set up.
    static RasBackend *create(const QString &choice, QString *error);

    virtual QStringList entries() = 0;
    virtual QList<Connection> connections() = 0;
    /// Starts dialling; a handle may be handed out even when the dial fails at once.
    /// Progress goes to \a notify as RasDialEvent until the line is connected, fails or is hung up.
    virtual quint32 dial(const RasDialParams &params, QObject *notify, quint32 &handle) = 0;
    virtual quint32 hangUp(quint32 handle) = 0;
    /// 0 while the line of \a handle exists, RasError::InvalidHandle once it is down.
    virtual quint32 connectStatus(quint32 handle) = 0;
};
