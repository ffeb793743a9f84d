#pragma once

#include "tessel_global.h"

class ListRow;

/// \brief The cell of one row under one column. Colours and alignment that are not set (-1)
/// read as the row's colours and the column's alignment. Owned by its row.
class TESSEL_EXPORT ListCell
{
public:
    ListCell(const ListCell &) = delete;
    ListCell &operator=(const ListCell &) = delete;

    QString Text() const { return m_text; }
    void SetText(const QString &text);
    OleColor BackColor() const;
    void SetBackColor(OleColor color);
    OleColor ForeColor() const;
    void SetForeColor(OleColor color);
    qint32 Alignment() const;
    void SetAlignment(qint32 alignment);
    /// Number of columns the cell covers; values below 1 count as 1.
    qint32 ColumnSpan() const { return m_columnSpan; }
    void SetColumnSpan(qint32 span);
    bool FontBold() const { return m_fontBold; }
    void SetFontBold(bool bold);
    bool FontItalic() const { return m_fontItalic; }
    void SetFontItalic(bool italic);
    /// The stored flag. Setting it in single-select mode also makes this the current cell.
    bool Selected() const { return m_selected; }
    void SetSelected(bool selected);
    /// Position of the cell's column.
    int Index() const { return m_index; }
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

private:
    friend class ListRow;
    friend class ListviewEx;
    friend class Rows;
    ListCell(ListRow *row, int index);
    void requestRepaint() const;

    ListRow *m_row;
    int m_index;
    QString m_text;
    OleColor m_backColor = NoColor;
    OleColor m_foreColor = NoColor;
    qint32 m_alignment = -1;
    qint32 m_columnSpan = 1;
    bool m_fontBold = false;
    bool m_fontItalic = false;
    bool m_selected = false;
    QString m_tag;
};
