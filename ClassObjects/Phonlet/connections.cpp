/*
 * Index-based lookups on the connection list that RASAPI::EnumConnections fills through Add. Every
 * getter goes through at, and falls back to 0 or an empty text when at finds nothing.
 */
#include "connections.h"

quint32 Connections::Handle(qint32 index) const
{
    const Item *item = at(index);
    return item ? item->handle : 0;
}

QString Connections::EntryName(qint32 index) const
{
    const Item *item = at(index);
    return item ? item->entryName : QString();
}

QString Connections::DeviceType(qint32 index) const
{
    const Item *item = at(index);
    return item ? item->deviceType : QString();
}

QString Connections::DeviceName(qint32 index) const
{
    const Item *item = at(index);
    return item ? item->deviceName : QString();
}

void Connections::Add(
    quint32 handle, const QString &entryName, const QString &deviceType, const QString &deviceName)
{
    m_items.append({ handle, entryName, deviceType, deviceName });
}

const Connections::Item *Connections::at(qint32 index) const
{
    // The index is 1-based: with three items, index 1 reads element 0, while index 0 or 4 gives
    // nullptr.
    return index >= 1 && index <= Count() ? &m_items.at(index - 1) : nullptr;
}
