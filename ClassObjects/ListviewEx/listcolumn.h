#pragma once

#include "tessel_global.h"

struct ObjectData;
class Columns;

/// \brief One column of a grid: header caption and colours, width, default alignment and sort
/// settings. Owned by its Columns collection.
class TESSEL_EXPORT ListColumn
{
public:
    ListColumn(const ListColumn &) = delete;
    ListColumn &operator=(const ListColumn &) = delete;

    QString Key() const { return m_key; }
    /// 1-based position in Columns.
    int Index() const { return m_index; }

    QString Name() const { return m_name; }
    void SetName(const QString &name);
    /// Width in twips; a negative width is refused.
    qint32 Width() const { return m_width; }
    void SetWidth(qint32 width);
    /// Alignment of the header text and default of the column's cells (lvexAlignment).
    qint32 Alignment() const { return m_alignment; }
    void SetAlignment(qint32 alignment);
    OleColor BackColor() const { return m_backColor; }
    void SetBackColor(OleColor color);
    OleColor ForeColor() const { return m_foreColor; }
    void SetForeColor(OleColor color);
    bool FontBold() const { return m_fontBold; }
    void SetFontBold(bool bold);
    bool FontItalic() const { return m_fontItalic; }
    void SetFontItalic(bool italic);
    lvexSortType SortType() const { return m_sortType; }
    void SetSortType(lvexSortType type) { m_sortType = type; }
    /// The last requested order; 0 (never sorted) counts as ascending.
    qint32 SortOrder() const { return m_sortOrder; }
    void SetSortOrder(qint32 order) { m_sortOrder = order; }
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

private:
    friend class Columns;
    friend class ListviewEx;
    ListColumn(ObjectData *data, const QString &key);

    ObjectData *m_data;
    QString m_key;
    int m_index = 0;
    QString m_name;
    qint32 m_width;
    qint32 m_alignment = lvexAlignLeft;
    OleColor m_backColor = 0xC0C0C0;
    OleColor m_foreColor = 0;
    bool m_fontBold = false;
    bool m_fontItalic = false;
    lvexSortType m_sortType = lvexSortText;
    qint32 m_sortOrder = 0;
    QString m_tag;
};
