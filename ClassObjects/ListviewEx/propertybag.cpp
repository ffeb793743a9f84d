/*
 * Implements the bag in memory as an ordered list of name and value pairs, searched one by one
 * without regard to letter case.
 */
#include "propertybag.h"

PropertyBag::~PropertyBag() = default;

qsizetype MemoryPropertyBag::find(const QString &name) const
{
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant MemoryPropertyBag::ReadProperty(const QString &name, const QVariant &defaultValue) const
{
    const qsizetype at = find(name);
    return at < 0 ? defaultValue : m_values.at(at).second;
}

void MemoryPropertyBag::WriteProperty(
    const QString &name, const QVariant &value, const QVariant &defaultValue)
{
    const qsizetype at = find(name);
    if (at >= 0)
        m_values.removeAt(at);
    if (value != defaultValue)
        m_values.append({ name, value });
}

QStringList MemoryPropertyBag::names() const
{
    QStringList result;
    for (const auto &entry : m_values)
        result.append(entry.first);
    return result;
}

bool MemoryPropertyBag::contains(const QString &name) const
{
    return find(name) >= 0;
}
