/*
 * Keeps a grid's rows as owned ListRow objects in position order, with a hash from lower-cased key
 * to row for lookups that ignore letter case. Every insert, removal and sort ends by calling
 * renumber, so each row's stored 1-based index matches its place in the vector. Signals from
 * Columns keep each row's cells in step with the columns and drive sorting. Each public change
 * clears m_lastError first, records any failure there through setError, and requests a repaint
 * when it succeeds.
 */
#include "rows.h"

#include "collectionerror.h"
#include "columns.h"
#include "objectdata.h"
#include "sortvalue.h"

#include <QLocale>

#include <algorithm>
#include <numeric>

Rows::Rows(ObjectData *data, Columns *columns)
    : m_data(data)
    , m_columns(columns)
    , m_controlBackColor(SystemColor(5))
    , m_controlForeColor(SystemColor(8))
{
    // Column additions and removals reach every row through onColumnQtyChanged, and column sort
    // requests reach sortBy through onSortColumn.
    connect(columns, &Columns::ColumnQtyChanged, this, &Rows::onColumnQtyChanged);
    connect(columns, &Columns::SortColumn, this, &Rows::onSortColumn);
}

Rows::~Rows() = default;

ListRow *Rows::Add(int Index, const QString &Key)
{
    m_lastError = {};
    QString key = Key;
    if (key.isEmpty()) {
        // A generated key that is already in use is skipped: if a caller added "Row3" itself, the
        // counter moves past 3 and the next generated key is row4. The counter never goes back, so
        // removed keys are not generated again.
        do {
            key = QStringLiteral("row") + QString::number(++m_keyCounter);
        } while (m_byKey.contains(key.toLower()));
    } else if (m_byKey.contains(key.toLower())) {
        setError(CollectionError::DuplicateKey, {});
        return nullptr;
    }
    // The key is checked before the position, so a duplicate key reports DuplicateKey even when
    // the position is also out of range.
    if (Index > Count() + 1) {
        setError(CollectionError::OutOfRange, {});
        return nullptr;
    }
    // With three rows, an Index of 0 or 4 gives position 4, which appends; an Index of 2 inserts
    // before the current second row, which then becomes the third.
    const int position = Index <= 0 ? Count() + 1 : Index;
    auto *row = new ListRow(this, key, m_columns->Count());
    m_items.emplace(m_items.begin() + (position - 1), row);
    m_byKey.insert(key.toLower(), row);
    // Rows before the insertion point keep their indices, so only rows from that position onward
    // are renumbered.
    renumber(position);
    m_data->RequestRepaint();
    return row;
}

bool Rows::Remove(int Index)
{
    m_lastError = {};
    if (Index < 1 || Index > Count()) {
        setError(CollectionError::OutOfRange, {});
        return false;
    }
    removeAt(Index);
    return true;
}

bool Rows::Remove(const QString &Key)
{
    m_lastError = {};
    const ListRow *row = Item(Key);
    if (!row) {
        setError(CollectionError::OutOfRange, {});
        return false;
    }
    removeAt(row->Index());
    return true;
}

void Rows::removeAt(int position)
{
    // The key is read and dropped from the hash before the erase, because the erase destroys the
    // row that owns the key.
    m_byKey.remove(m_items[static_cast<size_t>(position - 1)]->Key().toLower());
    m_items.erase(m_items.begin() + (position - 1));
    renumber(position);
    m_data->RequestRepaint();
}

void Rows::Clear()
{
    // Clearing the vector destroys every row, and the hash holds raw pointers to them, so it has
    // to be emptied as well.
    m_items.clear();
    m_byKey.clear();
    // The position stays as it was; drawing and input cope with one past the end.
    m_data->RequestRepaint();
}

ListRow *Rows::Item(int Index) const
{
    if (Index < 1 || Index > Count())
        return nullptr;
    return m_items[static_cast<size_t>(Index - 1)].get();
}

ListRow *Rows::Item(const QString &Key) const
{
    return m_byKey.value(Key.toLower());
}

void Rows::SetControlColors(OleColor back, OleColor fore)
{
    m_controlBackColor = back;
    m_controlForeColor = fore;
    m_data->RequestRepaint();
}

void Rows::onColumnQtyChanged(const QString &key, bool added)
{
    const ListColumn *column = m_columns->Item(key);
    if (!column)
        return;
    // Each row inserts or drops the cell at the column's index, so its cells stay aligned with the
    // column order.
    for (const auto &row : m_items) {
        if (added)
            row->insertCell(column->Index());
        else
            row->removeCell(column->Index());
    }
}

void Rows::onSortColumn(int column, lvexSortOrder order)
{
    sortBy(column, order);
}

namespace {

// Indices of keys in stable order: equal keys keep their order in both directions.
template <typename Key, typename Less>
std::vector<int> stableOrder(const std::vector<Key> &keys, bool descending, Less less)
{
    // The indices are sorted instead of the keys. For descending order the comparison runs with
    // its arguments swapped rather than reversing the result, so equal keys keep their order: keys
    // [2, 1, 2] descending give [0, 2, 1].
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    if (descending)
        std::stable_sort(
            order.begin(), order.end(), [&](int a, int b) { return less(keys[b], keys[a]); });
    else
        std::stable_sort(
            order.begin(), order.end(), [&](int a, int b) { return less(keys[a], keys[b]); });
    return order;
}

} // namespace

bool Rows::sortBy(int column, lvexSortOrder order)
{
    m_lastError = {};
    const ListColumn *sortColumn = m_columns->Item(column);
    if (!sortColumn)
        return false;
    // Each row's key is computed once before sorting rather than inside the comparison, so a date
    // or number is parsed n times, not n log n times.
    try {
        const size_t count = m_items.size();
        const auto textOf = [&](size_t i) -> QString {
            const ListCell *cell = m_items[i]->Cell(column);
            return cell ? cell->Text() : QString();
        };
        const bool descending = order == lvexSortDescending;
        const QLocale locale;
        std::vector<int> sorted;
        if (sortColumn->SortType() == lvexSortNumber) {
            std::vector<double> keys(count);
            for (size_t i = 0; i < count; ++i)
                keys[i] = SortValue::number(textOf(i), locale);
            sorted = stableOrder(keys, descending, std::less<double>());
        } else {
            const SortValue::DateKey dateKey(locale);
            const bool byDate = sortColumn->SortType() == lvexSortDate;
            std::vector<QString> keys(count);
            for (size_t i = 0; i < count; ++i)
                keys[i] = byDate ? dateKey(textOf(i)) : textOf(i);
            // By character code, letter case counting.
            sorted = stableOrder(keys, descending, [](const QString &a, const QString &b) {
                return QStringView(a).compare(b, Qt::CaseSensitive) < 0;
            });
        }
        // The permutation is applied by moving each row into a new vector: slot i receives the row
        // that stood at sorted[i].
        std::vector<std::unique_ptr<ListRow>> items(count);
        for (size_t i = 0; i < count; ++i)
            items[i] = std::move(m_items[static_cast<size_t>(sorted[i])]);
        m_items = std::move(items);
    } catch (const std::bad_alloc &) {
        // The rows are untouched: nothing moves before every key is built.
        setError(static_cast<qint32>(0x80040200u + 7u),
            QStringLiteral("Could not sort listviewex\r\nOut of memory"));
        return false;
    }
    // Any row may have moved, so every index is rewritten from position 1.
    renumber(1);
    m_data->RequestRepaint();
    return true;
}

void Rows::renumber(int from)
{
    for (int i = from; i <= Count(); ++i)
        m_items[static_cast<size_t>(i - 1)]->m_index = i;
}

// Without a description, the error text comes from CollectionError for the number, with "Rows" as
// the source. A description given by the caller is used as it stands, with "ListViewEx" as the
// source.
void Rows::setError(qint32 number, const QString &description)
{
    if (description.isEmpty()) {
        m_lastError = CollectionError::make(number, QStringLiteral("Rows"));
        return;
    }
    m_lastError = TesselError { number, QStringLiteral("ListViewEx"), description };
}
