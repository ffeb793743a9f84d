#pragma once

#include "phonlet_global.h"

#include <QList>
#include <QString>

class Connections;
namespace RASAPI {
PHONLET_EXPORT Connections EnumConnections();
}

/// \brief The dial-up connections that are up (or being dialled), one element each. Read-only.
class PHONLET_EXPORT Connections
{
public:
    qint32 Count() const { return qint32(m_items.size()); }
    // Index 1 … Count(); outside that range 0 or empty.
    quint32 Handle(qint32 index) const;
    QString EntryName(qint32 index) const;
    QString DeviceType(qint32 index) const;
    QString DeviceName(qint32 index) const;

private:
    friend Connections RASAPI::EnumConnections();
    struct Item
    {
        quint32 handle = 0;
        QString entryName;
        QString deviceType;
        QString deviceName;
    };
    void Add(quint32 handle, const QString &entryName, const QString &deviceType,
        const QString &deviceName);
    const Item *at(qint32 index) const;

    QList<Item> m_items;
};
