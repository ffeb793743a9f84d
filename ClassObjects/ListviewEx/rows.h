#pragma once

#include "listrow.h"

#include <QHash>
#include <QObject>

class Columns;
struct ObjectData;

/// \brief The ordered, keyed row collection of a grid (1-based positions, unique keys that
/// match without regard to letter case). Holds the control's colours that rows inherit.
class TESSEL_EXPORT Rows : public QObject
{
    Q_OBJECT

public:
    ~Rows() override;

    /// Adds a row before position \a Index (appends for 0 or less, or Count() + 1) with one cell
    /// per column. An empty \a Key is generated (row1, row2, ...; never reused). Returns nullptr,
    /// with LastError() set, for a duplicate key or a position beyond Count() + 1.
    Q_INVOKABLE ListRow *Add(int Index = 0, const QString &Key = {});
    /// Removes a row by position or key; false, with LastError() set, when there is none.
    Q_INVOKABLE bool Remove(int Index);
    Q_INVOKABLE bool Remove(const QString &Key);
    Q_INVOKABLE void Clear();
    Q_INVOKABLE int Count() const { return static_cast<int>(m_items.size()); }
    /// The row by position or key, or nullptr.
    Q_INVOKABLE ListRow *Item(int Index) const;
    Q_INVOKABLE ListRow *Item(const QString &Key) const;
    /// The failure of the last Add, Remove or sort.
    Q_INVOKABLE TesselError LastError() const { return m_lastError; }

private:
    friend class ListviewEx;
    friend class ListRow;
    friend class ListCell;
    Rows(ObjectData *data, Columns *columns);
    void SetControlColors(OleColor back, OleColor fore);
    void onColumnQtyChanged(const QString &key, bool added);
    void onSortColumn(int column, lvexSortOrder order);
    bool sortBy(int column, lvexSortOrder order);
    void removeAt(int position);
    void renumber(int from);
    void setError(qint32 number, const QString &description);

    ObjectData *m_data;
    Columns *m_columns;
    std::vector<std::unique_ptr<ListRow>> m_items;
    QHash<QString, ListRow *> m_byKey;
    int m_keyCounter = 0;
    OleColor m_controlBackColor;
    OleColor m_controlForeColor;
    TesselError m_lastError;
};
