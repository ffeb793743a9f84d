/*
 * Keeps a grid's columns in two structures at once: a vector that owns them in display order, and
 * a hash from lower-cased key to the same objects, so lookups by position and by key are both
 * direct. Add and removeAt change both together and renumber every column from the change onward,
 * so each column's stored Index always equals its vector slot plus one. Each change then signals
 * the new column count and asks the shared ObjectData for a repaint.
 */
#include "columns.h"

#include "collectionerror.h"
#include "objectdata.h"

Columns::Columns(ObjectData *data)
    : m_data(data)
{
}

// The rows go with the control, so nothing needs telling about the columns going.
Columns::~Columns() = default;

ListColumn *Columns::Add(
    int Index, const QString &Key, const QString &Name, qint32 Alignment, qint32 Width)
{
    // Cleared at the start, so LastError describes only this call.
    m_lastError = {};
    QString key = Key;
    if (key.isEmpty()) {
        // The counter only grows and skips keys already taken. For example, with a column keyed
        // col2 and the counter at 0, the first empty key gives col1 and the next tries col2, then
        // takes col3.
        do {
            key = QStringLiteral("col") + QString::number(++m_keyCounter);
        } while (m_byKey.contains(key.toLower()));
    } else if (m_byKey.contains(key.toLower())) {
        m_lastError
            = CollectionError::make(CollectionError::DuplicateKey, QStringLiteral("Columns"));
        return nullptr;
    }
    // Positions up to Count() + 1 are accepted; anything past that fails with OutOfRange.
    if (Index > Count() + 1) {
        m_lastError = CollectionError::make(CollectionError::OutOfRange, QStringLiteral("Columns"));
        return nullptr;
    }
    // With 3 columns, Index 0 gives position 4, which appends. Index 2 inserts at vector slot 1,
    // and renumber(2) then sets the indexes of the columns at 2 to 4.
    const int position = Index <= 0 ? Count() + 1 : Index;
    auto *column = new ListColumn(m_data, key);
    m_items.emplace(m_items.begin() + (position - 1), column);
    m_byKey.insert(key.toLower(), column);
    renumber(position);
    column->m_name = Name;
    if (Width > 0)
        column->m_width = Width;
    column->m_alignment = Alignment;
    // Emitted after the column is stored and numbered, so a listener can already find it by key
    // and read its position.
    Q_EMIT ColumnQtyChanged(key, true);
    m_data->RequestRepaint();
    return column;
}

void Columns::Remove(int Index)
{
    if (Index >= 1 && Index <= Count())
        removeAt(Index);
}

void Columns::Remove(const QString &Key)
{
    if (const ListColumn *column = Item(Key))
        removeAt(column->Index());
}

void Columns::removeAt(int position)
{
    const QString key = m_items[static_cast<size_t>(position - 1)]->Key();
    // Emitted before the column leaves both structures, so a listener can still look it up by key
    // and read its position.
    Q_EMIT ColumnQtyChanged(key, false);
    m_byKey.remove(key.toLower());
    m_items.erase(m_items.begin() + (position - 1));
    renumber(position);
    m_data->RequestRepaint();
}

void Columns::Clear()
{
    // Always removes the first column, so each step signals and renumbers what is left.
    while (Count() > 0)
        removeAt(1);
}

ListColumn *Columns::Item(int Index) const
{
    if (Index < 1 || Index > Count())
        return nullptr;
    return m_items[static_cast<size_t>(Index - 1)].get();
}

ListColumn *Columns::Item(const QString &Key) const
{
    return m_byKey.value(Key.toLower());
}

void Columns::Sort(int ColumnIndex, lvexSortOrder SortOrder)
{
    ListColumn *column = Item(ColumnIndex);
    if (!column)
        return;
    column->SetSortOrder(SortOrder);
    // Kept as a position for ReSort, which repeats the sort by this column number and order.
    m_lastSortColumn = column->Index();
    m_lastSortOrder = SortOrder;
    Q_EMIT SortColumn(m_lastSortColumn, SortOrder);
}

void Columns::Sort(const QString &ColumnKey, lvexSortOrder SortOrder)
{
    if (const ListColumn *column = Item(ColumnKey))
        Sort(column->Index(), SortOrder);
}

void Columns::renumber(int from)
{
    for (int i = from; i <= Count(); ++i)
        m_items[static_cast<size_t>(i - 1)]->m_index = i;
}
