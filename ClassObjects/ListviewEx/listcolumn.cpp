/*
 * Holds one column's settings. Each setter here stores its value and asks the shared ObjectData
 * for a repaint.
 */
#include "listcolumn.h"

#include "objectdata.h"

// New columns are 100 pixels wide, kept in twips: at 15 twips per pixel that is 1500.
ListColumn::ListColumn(ObjectData *data, const QString &key)
    : m_data(data)
    , m_key(key)
    , m_width(100 * data->pxX)
{
}

void ListColumn::SetName(const QString &name)
{
    m_name = name;
    m_data->RequestRepaint();
}

void ListColumn::SetWidth(qint32 width)
{
    if (width < 0)
        return;
    m_width = width;
    m_data->RequestRepaint();
}

void ListColumn::SetAlignment(qint32 alignment)
{
    m_alignment = alignment;
    m_data->RequestRepaint();
}

void ListColumn::SetBackColor(OleColor color)
{
    m_backColor = color;
    m_data->RequestRepaint();
}

void ListColumn::SetForeColor(OleColor color)
{
    m_foreColor = color;
    m_data->RequestRepaint();
}

void ListColumn::SetFontBold(bool bold)
{
    m_fontBold = bold;
    m_data->RequestRepaint();
}

void ListColumn::SetFontItalic(bool italic)
{
    m_fontItalic = italic;
    m_data->RequestRepaint();
}
