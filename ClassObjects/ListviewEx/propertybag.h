#pragma once

#include "tessel_global.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>

/// \brief The named values a container keeps for one control instance.
///
/// A value is written only when it differs from the default given for writing; a missing value
/// reads back as the default given for reading. Names match without regard to letter case.
class TESSEL_EXPORT PropertyBag
{
public:
    virtual ~PropertyBag();
    virtual QVariant ReadProperty(const QString &name, const QVariant &defaultValue) const = 0;
    virtual void WriteProperty(
        const QString &name, const QVariant &value, const QVariant &defaultValue)
        = 0;
};

/// \brief A property bag in memory that keeps its values in the order they were written.
class TESSEL_EXPORT MemoryPropertyBag : public PropertyBag
{
public:
    QVariant ReadProperty(const QString &name, const QVariant &defaultValue) const override;
    void WriteProperty(
        const QString &name, const QVariant &value, const QVariant &defaultValue) override;
    /// The stored names in writing order.
    QStringList names() const;
    bool contains(const QString &name) const;

private:
    qsizetype find(const QString &name) const;

    QList<QPair<QString, QVariant>> m_values;
};
