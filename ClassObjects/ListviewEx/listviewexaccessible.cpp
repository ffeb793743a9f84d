/*
 * Gives assistive tools a table view of a grid's drawing surface. The table's children are row
 * items (index 0 the header, then the rows by position), and each row item's children are its
 * cells, one per column. Row and cell items keep only the surface and a row and column position,
 * and read captions, texts and selection from the control each time they are asked. The table
 * creates each item on first request through cellInterface, registers it with QAccessible and
 * caches its id by position, so repeated queries return the same interface. The factory added by
 * install is what makes queryAccessibleInterface return this table for a surface.
 */
#include "listviewexaccessible.h"

#include "listviewex.h"
#include "listviewexdisplay.h"

#include <QFontMetrics>

namespace {

// A row (0 is the header) or one cell of it; both read the grid by position each time.
class GridItemAccessible : public QAccessibleInterface
{
public:
    // Column 0 stands for the whole row and row 0 for the header, so (0, 0) is the header row
    // item.
    GridItemAccessible(QWidget *display, int row, int column)
        : m_display(display)
        , m_row(row)
        , m_column(column)
    {
    }

    bool isValid() const override
    {
        const ListviewEx *grid = control();
        // Items stay alive when rows or columns are removed; a position past the new count reads
        // as invalid. A destroyed surface also reads as invalid.
        return grid && m_row <= grid->Rows()->Count() && m_column <= grid->Columns()->Count();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_display ? m_display->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        QAccessibleInterface *tableInterface = table();
        if (m_column == 0 || !tableInterface)
            return tableInterface;
        // A cell's parent is its row item, fetched through the table's cache so that it is the
        // same interface the table hands out.
        return static_cast<ListviewExAccessible *>(tableInterface)->cellInterface(m_row, 0);
    }
    QAccessibleInterface *child(int index) const override
    {
        auto *tableInterface = static_cast<ListviewExAccessible *>(table());
        if (m_column != 0 || !tableInterface || index < 0 || index >= childCount())
            return nullptr;
        // Columns are 1-based, so child index i is column i + 1; cells have no children.
        return tableInterface->cellInterface(m_row, index + 1);
    }
    int childCount() const override
    {
        return m_column == 0 && isValid() ? control()->Columns()->Count() : 0;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const GridItemAccessible *>(child);
        // The inverse of child: a cell of this same row maps back to its column minus one.
        return item && m_column == 0 && item->m_row == m_row ? item->m_column - 1 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // rect() is in global screen coordinates, so x and y are expected in screen coordinates
        // too.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *cell = child(i);
            if (cell && cell->rect().contains(x, y))
                return cell;
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        const ListviewEx *grid = control();
        // The header row item has no name of its own; header cells carry the column's Name.
        if (m_row == 0)
            return m_column == 0 ? QString() : grid->Columns()->Item(m_column)->Name();
        const ListRow *row = grid->Rows()->Item(m_row);
        if (m_column > 0) {
            const ListCell *cell = row->Cell(m_column);
            return cell ? cell->Text() : QString();
        }
        // A row item's name joins the non-empty cell texts; cells "A", "" and "C" give "A, C".
        QStringList texts;
        for (int c = 1; c <= grid->Columns()->Count(); ++c) {
            if (const ListCell *cell = row->Cell(c); cell && !cell->Text().isEmpty())
                texts.append(cell->Text());
        }
        return texts.join(QStringLiteral(", "));
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        auto *tableInterface = static_cast<ListviewExAccessible *>(table());
        return tableInterface ? tableInterface->cellRect(m_row, m_column) : QRect();
    }
    QAccessible::Role role() const override
    {
        if (m_column == 0)
            return QAccessible::Row;
        return m_row == 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Header items report no state. Rows and cells are selectable and focusable.
        if (!isValid() || m_row == 0)
            return state;
        const ListviewEx *grid = control();
        const ListRow *row = grid->Rows()->Item(m_row);
        const ListCell *cell = m_column > 0 && row ? row->Cell(m_column) : nullptr;
        state.selectable = true;
        state.focusable = true;
        // Multi-select uses the model's own flags; in single-select only items of the selected row
        // can be selected, and there the row item always is, while a cell is selected under
        // FullRowSelect or when it is the selected cell.
        if (grid->MultiSelect())
            state.selected = m_column == 0 ? row && row->Selected() : cell && cell->Selected();
        else if (grid->SelectedRow() == row)
            state.selected = m_column == 0 || grid->FullRowSelect() || grid->SelectedCell() == cell;
        return state;
    }

private:
    ListviewEx *control() const
    {
        // The static_cast holds because the factory builds tables, and so these items, only for
        // ListviewExDisplay surfaces.
        const auto *display = static_cast<const ListviewExDisplay *>(m_display.data());
        return display ? display->control() : nullptr;
    }
    QAccessibleInterface *table() const
    {
        return m_display ? QAccessible::queryAccessibleInterface(m_display) : nullptr;
    }

    // A QPointer, so an item that outlives its surface reports invalid instead of reaching a
    // deleted widget.
    QPointer<QWidget> m_display;
    int m_row;
    int m_column;
};

QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    // Matching by class name; any other object gets nullptr, so Qt falls back to its own
    // interfaces.
    if (className == QLatin1String("ListviewExDisplay") && object && object->isWidgetType())
        return new ListviewExAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ListviewExAccessible::ListviewExAccessible(QWidget *display)
    : QAccessibleWidget(display, QAccessible::Table)
{
}

ListviewExAccessible::~ListviewExAccessible()
{
    // Each cached item was registered with QAccessible, which owns it until it is deleted here by
    // id.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

void ListviewExAccessible::install()
{
    // A function-local static is initialised once per process, so repeated calls install the
    // factory only once.
    static const bool installed = (QAccessible::installFactory(gridFactory), true);
    Q_UNUSED(installed);
}

void ListviewExAccessible::notifyFocus(ListviewEx *control)
{
    // No work while no assistive tool is listening.
    if (!QAccessible::isActive())
        return;
    auto *table = static_cast<ListviewExAccessible *>(
        QAccessible::queryAccessibleInterface(control->m_display));
    QAccessibleInterface *cell = table ? table->focusChild() : nullptr;
    if (!cell)
        return;
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

ListviewEx *ListviewExAccessible::control() const
{
    return static_cast<ListviewExDisplay *>(widget())->control();
}

int ListviewExAccessible::childCount() const
{
    // The header row plus one item per row.
    return control()->Rows()->Count() + 1;
}

QAccessibleInterface *ListviewExAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return cellInterface(index, 0);
}

int ListviewExAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return (it.key() & 0xFFFFFFFFu) == 0 ? static_cast<int>(it.key() >> 32) : -1;
    }
    return -1;
}

QAccessibleInterface *ListviewExAccessible::focusChild() const
{
    const ListviewEx *grid = control();
    const ListRow *row = grid->SelectedRow();
    if (!row)
        return nullptr;
    // With FullRowSelect the focus is the whole row; otherwise it is the selected cell, or the row
    // when no cell is selected.
    if (grid->FullRowSelect())
        return cellInterface(row->Index(), 0);
    const ListCell *cell = grid->SelectedCell();
    return cellInterface(row->Index(), cell ? cell->Index() : 0);
}

QAccessibleInterface *ListviewExAccessible::childAt(int x, int y) const
{
    // Screen coordinates become surface coordinates by removing the frame's contents offset, as
    // the control's hit tests expect.
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y)) - widget()->contentsRect().topLeft();
    const ListviewEx *grid = control();
    const int row = grid->RowAt(at.y());
    if (row == 0)
        return nullptr;
    // RowAt gives -1 in the header, which maps to child 0, and 0 below the last row, which returns
    // no child. The result is a row item, never a cell.
    return child(row < 0 ? 0 : row);
}

QString ListviewExAccessible::text(QAccessible::Text t) const
{
    // Falls back to the control's objectName when the surface has no accessible name of its own.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return control()->objectName();
    return QAccessibleWidget::text(t);
}

QAccessibleInterface *ListviewExAccessible::cached(
    quint64 key, const std::function<QAccessibleInterface *()> &make) const
{
    if (const auto found = m_children.constFind(key); found != m_children.cend())
        return QAccessible::accessibleInterface(found.value());
    QAccessibleInterface *made = make();
    // An unknown key creates the item, registers it and stores its id, so later calls with the
    // same key find it.
    m_children.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface *ListviewExAccessible::cellInterface(int row, int column) const
{
    const ListviewEx *grid = control();
    // Rows run from 0 (header) to Count and columns from 0 (whole row) to Count; anything else has
    // no interface.
    if (row < 0 || row > grid->Rows()->Count() || column < 0 || column > grid->Columns()->Count())
        return nullptr;
    // Row 2, column 5 gives the key 0x0000000200000005.
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    return cached(key, [&] { return new GridItemAccessible(widget(), row, column); });
}

QRect ListviewExAccessible::cellRect(int row, int column) const
{
    ListviewEx *grid = control();
    const int height = grid->rowHeight();
    // Every row has the same height. The header is at the top and the first visible row sits just
    // under it; with height 20 and firstRow 5, row 7 starts at (7 - 5 + 1) × 20 = 60. Rows
    // scrolled above the view get a top of 0 or less.
    const int top = row == 0 ? 0 : (row - grid->firstRow() + 1) * height;
    QRect box(0, top, grid->surfaceSize().width(), height);
    if (column > 0) {
        const int left = grid->columnLeft(column);
        // A cell starts at its column's left edge, and its width is the column's twips converted
        // to pixels.
        box = QRect(left, top, grid->pixels(grid->Columns()->Item(column)->Width()), height);
    }
    // Shifts the box past the frame, then maps its corner to screen coordinates.
    box.translate(widget()->contentsRect().topLeft());
    return QRect(widget()->mapToGlobal(box.topLeft()), box.size());
}
