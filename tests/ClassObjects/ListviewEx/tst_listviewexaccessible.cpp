/*
 * Checks the accessibility tree that a shown ListviewEx exposes through its drawing widget: a
 * table whose children are one header row and then one row per data row, each holding one
 * interface per column. The tests walk the tree from table to row to cell and back. They compare
 * screen rectangles with the points the fixture draws at, and check that focus and selection
 * follow the current cell. They also check that a cell interface that is held on to reads as
 * invalid once its row is gone.
 */
#include "gridfixture.h"

#include <QAccessible>
#include <QTest>

using namespace GridFixture;

class TestListviewExAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsAndCellsAreReachable();
    void focusFollowsTheCurrentCell();
    void removedRowsReadAsInvalid();
};

void TestListviewExAccessible::rowsAndCellsAreReachable()
{
    ListviewEx grid;
    grid.setObjectName(QStringLiteral("PhoneBook"));
    fill(grid, 3, 2);
    show(grid);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(display(grid));
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("PhoneBook"));
    // Four children for three data rows, because the header row comes first as child 0.
    QCOMPARE(table->childCount(), 4);

    QAccessibleInterface *header = table->child(0);
    QCOMPARE(header->role(), QAccessible::Row);
    QCOMPARE(header->childCount(), 2);
    QCOMPARE(header->child(1)->role(), QAccessible::ColumnHeader);
    QCOMPARE(header->child(1)->text(QAccessible::Name), QStringLiteral("Column 2"));

    // Child 2 is data row 2, not 3, since the header takes position 0.
    QAccessibleInterface *row = table->child(2);
    // A row's name joins its cells' texts with a comma and a space.
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("r2c1, r2c2"));
    QAccessibleInterface *cell = row->child(1);
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("r2c2"));
    QCOMPARE(cell->parent(), row);
    QCOMPARE(row->parent(), table);
    QCOMPARE(table->indexOfChild(row), 2);
    QCOMPARE(row->indexOfChild(cell), 1);
    QCOMPARE(table->child(2), row); // the same interface again

    // Positions on screen match the drawing.
    const QPoint inCell = display(grid)->mapToGlobal(onDisplay(grid, cellPoint(grid, 2, 2)));
    QVERIFY(cell->rect().contains(inCell));
    // childAt takes global coordinates, so the table answers with the row and only the row answers
    // with the cell.
    QCOMPARE(table->childAt(inCell.x(), inCell.y()), row);
    QCOMPARE(row->childAt(inCell.x(), inCell.y()), cell);
}

void TestListviewExAccessible::focusFollowsTheCurrentCell()
{
    ListviewEx grid;
    fill(grid, 3, 2);
    show(grid);
    QTest::mouseClick(display(grid), Qt::LeftButton, {}, onDisplay(grid, cellPoint(grid, 3, 2)));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(display(grid));
    QAccessibleInterface *focused = table->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("r3c2"));
    QVERIFY(focused->state().selected);
    // Data row 1, cell 2 was never clicked; in single-select mode only the clicked cell reads as
    // selected.
    QVERIFY(!table->child(1)->child(1)->state().selected);
    grid.SetFullRowSelect(true);
    // With full-row select the focus child is the current row itself, data row 3, which is child 3
    // after the header.
    QCOMPARE(table->focusChild(), table->child(3));
}

void TestListviewExAccessible::removedRowsReadAsInvalid()
{
    ListviewEx grid;
    fill(grid, 3, 2);
    show(grid);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(display(grid));
    QAccessibleInterface *cell = table->child(3)->child(0);
    QVERIFY(cell->isValid());
    // The cell interface was taken before the clear and is still held, so it must read as invalid
    // and give empty text.
    grid.Rows()->Clear();
    QVERIFY(!cell->isValid());
    QCOMPARE(cell->text(QAccessible::Name), QString());
    // Only the header row is left.
    QCOMPARE(table->childCount(), 1);
}

QTEST_MAIN(TestListviewExAccessible)
#include "tst_listviewexaccessible.moc"
