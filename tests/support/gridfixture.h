#pragma once

#include "listviewex.h"

#include <QTest>

// A shown grid of a fixed size, and positions on its drawing surface found through its own hit
// tests, so tests need not know fonts or row heights.
namespace GridFixture {

inline QWidget *display(ListviewEx &grid)
{
    return grid.findChild<QWidget *>(QStringLiteral("Display"));
}

inline void show(ListviewEx &grid, QSize size = QSize(400, 300))
{
    grid.resize(size);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
}

/// Columns "Column 1".. with keys c1.., and rows whose cells read "r<row>c<column>".
inline void fill(ListviewEx &grid, int rowCount, int columnCount)
{
    for (int c = 1; c <= columnCount; ++c)
        grid.Columns()->Add(0, QStringLiteral("c%1").arg(c), QStringLiteral("Column %1").arg(c));
    for (int r = 1; r <= rowCount; ++r) {
        ListRow *row = grid.Rows()->Add();
        for (int c = 1; c <= columnCount; ++c)
            row->Cell(c)->SetText(QStringLiteral("r%1c%2").arg(r).arg(c));
    }
}

/// The first surface y of \a row (-1 the header), or -1 when it is not shown.
inline int rowTop(const ListviewEx &grid, int row)
{
    for (int y = 0; y < grid.surfaceSize().height(); ++y) {
        if (grid.RowAt(y) == row)
            return y;
    }
    return -1;
}

/// The surface x range [first, last] of column \a column.
inline QPair<int, int> columnSpan(const ListviewEx &grid, int column)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < grid.surfaceSize().width(); ++x) {
        if (grid.ColumnAt(x) == column) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return { first, last };
}

/// A surface point inside the cell at \a row, \a column (row -1: the header caption).
inline QPoint cellPoint(const ListviewEx &grid, int row, int column)
{
    const auto [first, last] = columnSpan(grid, column);
    return QPoint((first + last) / 2, rowTop(grid, row) + 3);
}

/// A surface point as a point of the Display widget, which draws inside its border.
inline QPoint onDisplay(ListviewEx &grid, const QPoint &surface)
{
    return surface + display(grid)->contentsRect().topLeft();
}

} // namespace GridFixture
