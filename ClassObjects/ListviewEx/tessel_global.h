#pragma once

#include <QObject>
#include <QString>

#if defined(TESSEL_LIBRARY)
#define TESSEL_EXPORT Q_DECL_EXPORT
#else
#define TESSEL_EXPORT Q_DECL_IMPORT
#endif

/// Sort direction of Columns::Sort.
enum lvexSortOrder : qint32 { lvexSortAscending = 1, lvexSortDescending = 2 };

/// How a column's cells compare when the rows are sorted by it.
enum lvexSortType : qint32 { lvexSortText = 0, lvexSortNumber = 1, lvexSortDate = 2 };

/// Alignment of cell and header texts.
enum lvexAlignment : qint32 { lvexAlignLeft = 0, lvexAlignRight = 1, lvexAlignCenter = 2 };

/// Colours are OLE colour values: 0x00BBGGRR, or 0x80000000 + n for system colour n, which is
/// resolved from the palette when drawing. -1 inside the object model means "inherited".
using OleColor = qint32;

constexpr OleColor NoColor = -1;

constexpr OleColor SystemColor(int index)
{
    return static_cast<OleColor>(0x80000000u | static_cast<quint32>(index));
}

/// A failure of a collection operation: number, source and description. Number 0 is none.
/// A gadget, so that a caller that reaches LastError() by name reads its fields by name too.
struct TESSEL_EXPORT TesselError
{
    Q_GADGET
    Q_PROPERTY(qint32 Number MEMBER Number)
    Q_PROPERTY(QString Source MEMBER Source)
    Q_PROPERTY(QString Description MEMBER Description)

public:
    qint32 Number = 0;
    QString Source;
    QString Description;
};

/// Registers "Tessel.ListviewEx" with ControlFactory. The library also does this when it is
/// loaded; a program calls it to be sure the library is linked and registered.
TESSEL_EXPORT void registerTessel();
