#pragma once

#include "listcell.h"

#include <memory>
#include <vector>

class Rows;

/// \brief One row of a grid with one cell per column, in column order. Colours that are not set
/// read as the control's colours. Owned by its Rows collection.
class TESSEL_EXPORT ListRow
{
public:
    ~ListRow();
    ListRow(const ListRow &) = delete;
    ListRow &operator=(const ListRow &) = delete;

    QString Key() const { return m_key; }
    /// 1-based position in Rows.
    int Index() const { return m_index; }
    /// The cell under the column at position \a index, or nullptr when there is no such column.
    ListCell *Cell(int index) const;
    /// The cell under the column with key \a key, or nullptr when there is no such column.
    ListCell *Cell(const QString &key) const;
    OleColor BackColor() const;
    void SetBackColor(OleColor color);
    OleColor ForeColor() const;
    void SetForeColor(OleColor color);
    /// The stored flag. Setting it in single-select mode also makes this the current row.
    bool Selected() const { return m_selected; }
    void SetSelected(bool selected);
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

private:
    friend class Rows;
    friend class ListCell;
    friend class ListviewEx;
    ListRow(Rows *rows, const QString &key, int columnCount);
    void insertCell(int position);
    void removeCell(int position);

    Rows *m_rows;
    QString m_key;
    int m_index = 0;
    OleColor m_backColor = NoColor;
    OleColor m_foreColor = NoColor;
    bool m_selected = false;
    QString m_tag;
    // Index i holds the cell of the column at position i + 1.
    std::vector<std::unique_ptr<ListCell>> m_cells;
};
