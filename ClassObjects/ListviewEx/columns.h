#pragma once

#include "listcolumn.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <vector>

/// \brief The ordered, keyed column collection of a grid (1-based positions, unique keys that
/// match without regard to letter case).
///
/// Every change in the number of columns is announced by ColumnQtyChanged, which keeps each
/// row's cells in step; Sort announces a sort by SortColumn, on which the rows reorder.
class TESSEL_EXPORT Columns : public QObject
{
    Q_OBJECT

public:
    ~Columns() override;

    /// Adds a column before position \a Index (appends for 0 or less, or Count() + 1). An empty
    /// \a Key is generated (col1, col2, ...; never reused); a \a Width of 0 or less keeps the
    /// default 100 pixels. Returns nullptr, with LastError() set, for a duplicate key or a
    /// position beyond Count() + 1.
    Q_INVOKABLE ListColumn *Add(int Index = 0, const QString &Key = {}, const QString &Name = {},
        qint32 Alignment = lvexAlignLeft, qint32 Width = 0);
    /// Removes a column by position or key; one that does not exist is ignored.
    Q_INVOKABLE void Remove(int Index);
    Q_INVOKABLE void Remove(const QString &Key);
    Q_INVOKABLE void Clear();
    Q_INVOKABLE int Count() const { return static_cast<int>(m_items.size()); }
    /// The column by position or key, or nullptr.
    Q_INVOKABLE ListColumn *Item(int Index) const;
    Q_INVOKABLE ListColumn *Item(const QString &Key) const;
    /// Sorts the rows by a column's cells; a column that does not exist is ignored.
    Q_INVOKABLE void Sort(int ColumnIndex, lvexSortOrder SortOrder);
    Q_INVOKABLE void Sort(const QString &ColumnKey, lvexSortOrder SortOrder);
    /// The failure of the last Add.
    Q_INVOKABLE TesselError LastError() const { return m_lastError; }

Q_SIGNALS:
    void ColumnQtyChanged(const QString &ColumnKey, bool Added);
    void SortColumn(int ColumnIndex, lvexSortOrder SortOrder);

private:
    friend class ListviewEx;
    friend class Rows;
    friend class ListRow;
    friend class ListCell;
    explicit Columns(ObjectData *data);
    void removeAt(int position);
    void renumber(int from);

    ObjectData *m_data;
    std::vector<std::unique_ptr<ListColumn>> m_items;
    QHash<QString, ListColumn *> m_byKey;
    int m_keyCounter = 0;
    // Remembered for ReSort.
    int m_lastSortColumn = 0;
    lvexSortOrder m_lastSortOrder = lvexSortAscending;
    TesselError m_lastError;
};
