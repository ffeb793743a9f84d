#pragma once

#include "tessel_global.h"

// Error numbers of the keyed collections, as the platform's collections number them.
namespace CollectionError {

constexpr qint32 OutOfRange = 9;
constexpr qint32 DuplicateKey = 457;

inline TesselError make(qint32 number, const QString &source)
{
    const QString text = number == DuplicateKey
        ? QStringLiteral("This key is already associated with an element of this collection")
        : QStringLiteral("Subscript out of range");
    return TesselError { number, source, text };
}

} // namespace CollectionError
