/*
 * A row owns one ListCell per column, in column order, and keeps each cell's index equal to its
 * slot plus one. insertCell and removeCell keep that numbering when a column is added or removed.
 * The colour getters fall back to the control colours that Rows keeps.
 */
#include "listrow.h"

#include "columns.h"
#include "objectdata.h"
#include "rows.h"

ListRow::ListRow(Rows *rows, const QString &key, int columnCount)
    : m_rows(rows)
    , m_key(key)
{
    // Cells are numbered 1 to columnCount.
    m_cells.reserve(static_cast<size_t>(columnCount));
    for (int i = 1; i <= columnCount; ++i)
        m_cells.emplace_back(new ListCell(this, i));
}

ListRow::~ListRow() = default;

ListCell *ListRow::Cell(int index) const
{
    if (index < 1 || index > static_cast<int>(m_cells.size()))
        return nullptr;
    return m_cells[static_cast<size_t>(index - 1)].get();
}

ListCell *ListRow::Cell(const QString &key) const
{
    // The lookup goes through the columns, so a key matches whatever its letter case.
    const ListColumn *column = m_rows->m_columns->Item(key);
    return column ? Cell(column->Index()) : nullptr;
}

OleColor ListRow::BackColor() const
{
    // Falls back to the colour Rows holds for the control, which the control's SetBackColor
    // updates.
    return m_backColor != NoColor ? m_backColor : m_rows->m_controlBackColor;
}

void ListRow::SetBackColor(OleColor color)
{
    m_backColor = color;
    m_rows->m_data->RequestRepaint();
}

OleColor ListRow::ForeColor() const
{
    return m_foreColor != NoColor ? m_foreColor : m_rows->m_controlForeColor;
}

void ListRow::SetForeColor(OleColor color)
{
    m_foreColor = color;
    m_rows->m_data->RequestRepaint();
}

void ListRow::SetSelected(bool selected)
{
    m_selected = selected;
    // In single selection the row becomes current whatever the flag's value.
    if (!m_rows->m_data->MultiSelect)
        m_rows->m_data->CurrentRow = m_index;
    m_rows->m_data->RequestRepaint();
}

// The cells stay in column order, so a cell's position in the list is its column's position.
void ListRow::insertCell(int position)
{
    // Positions past the end append: with 3 cells, position 9 gives slot 3. Position 2 inserts at
    // slot 1 with index 2, and the cells after it become 3 and 4.
    const auto at = std::min(static_cast<size_t>(position - 1), m_cells.size());
    m_cells.emplace(m_cells.begin() + static_cast<std::ptrdiff_t>(at),
        new ListCell(this, static_cast<int>(at) + 1));
    for (size_t i = at + 1; i < m_cells.size(); ++i)
        m_cells[i]->m_index = static_cast<int>(i) + 1;
}

void ListRow::removeCell(int position)
{
    // Positions outside 1 to the cell count are ignored.
    if (position < 1 || position > static_cast<int>(m_cells.size()))
        return;
    m_cells.erase(m_cells.begin() + (position - 1));
    for (size_t i = static_cast<size_t>(position - 1); i < m_cells.size(); ++i)
        m_cells[i]->m_index = static_cast<int>(i) + 1;
}
