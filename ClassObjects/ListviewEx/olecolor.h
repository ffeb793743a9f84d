#pragma once

#include "tessel_global.h"

#include <QColor>

class QPalette;

/// The colour an OLE colour value stands for: 0x00BBGGRR as it is, a system colour
/// (0x80000000 + n) from \a palette. Unknown system colours are black.
TESSEL_EXPORT QColor OleColorToQColor(OleColor color, const QPalette &palette);

/// The OLE colour value (0x00BBGGRR) of an RGB colour.
TESSEL_EXPORT OleColor OleColorFromQColor(const QColor &color);
