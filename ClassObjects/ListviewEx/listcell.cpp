/*
 * A cell stores only what was set on it. Its colour getters fall back to the row, which in turn
 * falls back to the control. Its alignment getter falls back to the column at the cell's own
 * position. Each setter stores its value and asks the shared ObjectData, reached through the row's
 * Rows, for a repaint.
 */
#include "listcell.h"

#include "columns.h"
#include "objectdata.h"
#include "rows.h"

ListCell::ListCell(ListRow *row, int index)
    : m_row(row)
    , m_index(index)
{
}

void ListCell::requestRepaint() const
{
    m_row->m_rows->m_data->RequestRepaint();
}

void ListCell::SetText(const QString &text)
{
    m_text = text;
    requestRepaint();
}

OleColor ListCell::BackColor() const
{
    // NoColor means unset. For example, a cell without a back colour, in a row given one by
    // SetBackColor, reads the row's colour.
    return m_backColor != NoColor ? m_backColor : m_row->BackColor();
}

void ListCell::SetBackColor(OleColor color)
{
    m_backColor = color;
    requestRepaint();
}

OleColor ListCell::ForeColor() const
{
    return m_foreColor != NoColor ? m_foreColor : m_row->ForeColor();
}

void ListCell::SetForeColor(OleColor color)
{
    m_foreColor = color;
    requestRepaint();
}

qint32 ListCell::Alignment() const
{
    // -1 means no alignment of its own. A cell whose column no longer exists reads as left.
    if (m_alignment != -1)
        return m_alignment;
    const ListColumn *column = m_row->m_rows->m_columns->Item(m_index);
    return column ? column->Alignment() : lvexAlignLeft;
}

void ListCell::SetAlignment(qint32 alignment)
{
    m_alignment = alignment;
    requestRepaint();
}

void ListCell::SetColumnSpan(qint32 span)
{
    m_columnSpan = span;
    requestRepaint();
}

void ListCell::SetFontBold(bool bold)
{
    m_fontBold = bold;
    requestRepaint();
}

void ListCell::SetFontItalic(bool italic)
{
    m_fontItalic = italic;
    requestRepaint();
}

void ListCell::SetSelected(bool selected)
{
    m_selected = selected;
    ObjectData *data = m_row->m_rows->m_data;
    // In single selection, this cell's row and column become current whatever the flag's value; in
    // multiple selection only the flag changes.
    if (!data->MultiSelect) {
        data->CurrentRow = m_row->Index();
        data->CurrentCell = m_index;
    }
    requestRepaint();
}
