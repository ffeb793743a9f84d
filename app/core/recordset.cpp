/*
 * Keeps a query's rows in memory and lets a caller move a position over them, read fields by name,
 * and stage a new or changed row in a buffer that update() writes back with an INSERT, or with an
 * UPDATE keyed on UniqueID. The constructor builds the name lookups and finds the UniqueID column,
 * copying its value into each row's id. Rows added through the cursor keep only that id, and
 * rowValues() reads their values back from the table, caching one such row. Every move cancels a
 * pending edit, so setValue() and update() must follow addNew() or edit() before the cursor moves.
 * The prepared INSERT is reused while the same fields are written on the same connection.
 */
#include "core/recordset.h"

#include "core/database.h"
#include "core/datetext.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

namespace {

const QString kDateDeclaration = QStringLiteral("DATETEXT");
const QString kUniqueId = QStringLiteral("UniqueID");

} // namespace

// Other has no declaration and gives an empty string.
QString declaredFieldType(FieldType type)
{
    switch (type) {
    case FieldType::Long:
        return QStringLiteral("INTEGER");
    case FieldType::Date:
        return kDateDeclaration;
    case FieldType::Text:
        return QStringLiteral("TEXT");
    case FieldType::Other:
        break;
    }
    return QString();
}

FieldType fieldTypeFromDeclaration(const QString &declaredType)
{
    // The same reading as SQLite's column affinity rules, with the date declarations first:
    // other SQLite tools declare date columns DATETIME, DATE or TIMESTAMP.
    const QString type = declaredType.trimmed().toUpper();
    if (type == kDateDeclaration || type == QLatin1String("DATETIME")
        || type == QLatin1String("DATE") || type == QLatin1String("TIMESTAMP"))
        return FieldType::Date;
    // Tested before the text words, as SQLite does, so a declaration holding both INT and CHAR
    // reads as Long.
    if (type.contains(QLatin1String("INT")))
        return FieldType::Long;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return FieldType::Text;
    // REAL, BLOB, NUMERIC and an empty declaration all end here.
    return FieldType::Other;
}

Recordset::Recordset(
    const QString &connectionName, const QString &table, QList<Column> columns, QList<Row> rows)
    : m_connectionName(connectionName)
    , m_table(table)
    , m_columns(std::move(columns))
    , m_rows(std::move(rows))
{
    // m_exactIndex only gets names that won their lower-case key, so both lookups agree: with
    // columns Name and name, looking up name finds column 0.
    for (int i = 0; i < m_columns.size(); ++i) {
        const Column &column = m_columns.at(i);
        m_names.append(column.name);
        // With duplicate names (joins) the first column wins.
        const QString key = column.name.toLower();
        if (!m_index.contains(key)) {
            m_index.insert(key, i);
            m_exactIndex.insert(column.name, i);
        }
        // Matched by table field, not by result name, so an aliased UniqueID still counts; a
        // column that shows no table field has an empty field and never matches.
        if (m_idColumn < 0 && column.field.compare(kUniqueId, Qt::CaseInsensitive) == 0)
            m_idColumn = i;
    }
    // Without a UniqueID column every id stays 0 and edit() refuses.
    if (m_idColumn >= 0) {
        for (Row &row : m_rows)
            row.id = row.values.at(m_idColumn).toLongLong();
    }
}

Recordset::~Recordset() = default;

// Positions run from -1 to the row count; the count itself is the place after the last row.
bool Recordset::eof() const
{
    return m_rows.isEmpty() || m_position >= m_rows.size();
}

bool Recordset::bof() const
{
    return m_rows.isEmpty() || m_position < 0;
}

void Recordset::setPosition(int position)
{
    cancelUpdate();
    // The clamp allows one step beyond each end: with 3 rows, moveNext() from row 2 gives 3 (eof),
    // and moving again keeps 3.
    m_position = std::clamp(position, -1, static_cast<int>(m_rows.size()));
}

void Recordset::moveFirst()
{
    setPosition(0);
}

void Recordset::moveLast()
{
    setPosition(static_cast<int>(m_rows.size()) - 1);
}

void Recordset::moveNext()
{
    setPosition(m_position + 1);
}

void Recordset::movePrevious()
{
    setPosition(m_position - 1);
}

int Recordset::absolutePosition() const
{
    return (eof() || bof()) ? -1 : m_position;
}

// A mark is the row's index in m_rows.
int Recordset::bookmark() const
{
    return absolutePosition();
}

bool Recordset::setBookmark(int bookmark)
{
    // The places before the first and after the last row are not marks.
    if (bookmark < 0 || bookmark >= m_rows.size())
        return false;
    setPosition(bookmark);
    return true;
}

bool Recordset::findFirst(const Predicate &predicate)
{
    cancelUpdate();
    // The loop moves the real position because the predicate reads fields through value(), which
    // reads the current row.
    const int start = m_position;
    for (int row = 0; row < m_rows.size(); ++row) {
        m_position = row;
        if (predicate && predicate(*this)) {
            m_noMatch = false;
            return true;
        }
    }
    m_position = start;
    m_noMatch = true;
    return false;
}

int Recordset::columnIndex(const QString &name) const
{
    // Callers mostly spell names as the table does; that lookup needs no lower-case copy.
    const auto exact = m_exactIndex.constFind(name);
    if (exact != m_exactIndex.cend())
        return exact.value();
    // The lower-case fallback makes lookups case-insensitive; an unknown name gives -1.
    return m_index.value(name.toLower(), -1);
}

bool Recordset::hasField(const QString &name) const
{
    return columnIndex(name) >= 0;
}

FieldType Recordset::fieldType(const QString &name) const
{
    const int column = columnIndex(name);
    return column < 0 ? FieldType::Other : m_columns.at(column).type;
}

QVariant Recordset::value(const QString &name) const
{
    const int column = columnIndex(name);
    if (column < 0)
        return QVariant();
    // While adding, unwritten fields read as null; while editing, the buffer starts as the row's
    // values.
    if (m_editMode != EditMode::None)
        return m_buffer.at(column);
    if (eof() || bof())
        return QVariant();
    return rowValues(m_position).value(column);
}

const QVariantList &Recordset::rowValues(int row) const
{
    const Row &stored = m_rows.at(row);
    // Rows read from the query hold their values; an empty list means a row added here.
    if (!stored.values.isEmpty())
        return stored.values;
    // Only one added row is cached, so the returned reference changes when another added row is
    // read.
    if (m_cachedRow != row) {
        m_cachedValues = readStoredRow(stored.id, QVariantList(m_columns.size()));
        m_cachedRow = row;
    }
    return m_cachedValues;
}

QVariantList Recordset::readStoredRow(qint64 id, const QVariantList &base) const
{
    // Columns without a table field, a failed read and a missing row keep the values of base.
    QVariantList values = base;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT * FROM ") + Database::quotedName(m_table)
        + QStringLiteral(" WHERE ") + Database::quotedName(kUniqueId) + QStringLiteral(" = ?");
    if (!Database::run(m_connectionName, query, sql, { id }) || !query.next())
        return values;
    const QSqlRecord record = query.record();
    for (int i = 0; i < m_columns.size(); ++i) {
        const Column &column = m_columns.at(i);
        // Matched by field name in the SELECT * record, so the order of the cursor's columns does
        // not matter.
        const int field = column.field.isEmpty() ? -1 : record.indexOf(column.field);
        if (field >= 0)
            values[i] = Database::fieldValue(query.value(field), column.type);
    }
    return values;
}

bool Recordset::setValue(const QString &name, const QVariant &value)
{
    const int column = columnIndex(name);
    // Refused outside addNew()/edit(), for unknown names and for the UniqueID column.
    if (m_editMode == EditMode::None || column < 0 || column == m_idColumn)
        return false;
    const Column &target = m_columns.at(column);
    // A computed column (aggregate, join field) has no table field to write.
    if (target.field.isEmpty())
        return false;

    // A null value stays null and stores NULL.
    QVariant stored;
    if (!value.isNull()) {
        switch (target.type) {
        case FieldType::Long: {
            constexpr qint32 lowest = std::numeric_limits<qint32>::min();
            constexpr qint32 highest = std::numeric_limits<qint32>::max();
            bool ok = true;
            qlonglong number = 0;
            if (value.typeId() == QMetaType::Bool) {
                number = value.toBool() ? -1 : 0;
            } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                const double real = value.toDouble();
                // Range checked before rounding: 2147483647.4 passes and rounds to 2147483647,
                // while 2147483647.5 fails.
                ok = real >= lowest - 0.5 && real < highest + 0.5;
                number = ok ? qRound64(real) : 0;
            } else {
                // Text must be a whole number here; "1.5" fails the conversion.
                number = value.toLongLong(&ok);
            }
            // Values beyond 32 bits are refused, such as 3000000000.
            if (!ok || number < lowest || number > highest)
                return false;
            stored = number;
            break;
        }
        case FieldType::Date: {
            // Types other than these three leave the date invalid and are refused.
            QDateTime date;
            if (value.typeId() == QMetaType::QDateTime)
                date = value.toDateTime();
            else if (value.typeId() == QMetaType::QDate)
                date = DateText::wallClock(value.toDate());
            else if (value.typeId() == QMetaType::QString)
                date = DateText::fromText(value.toString());
            if (!date.isValid())
                return false;
            // What will be read back: the written date and clock time, to the second.
            const QTime time = date.time();
            // Milliseconds are dropped, so 10:15:30.750 is kept as 10:15:30 and value() during the
            // edit shows what a later read gives.
            stored = DateText::wallClock(
                date.date(), QTime(time.hour(), time.minute(), time.second()));
            break;
        }
        case FieldType::Text:
            // Text columns receive dates in the same date text form as Date fields.
            if (value.typeId() == QMetaType::QDateTime)
                stored = DateText::toText(value.toDateTime());
            else if (value.canConvert<QString>())
                stored = value.toString();
            else
                return false;
            break;
        case FieldType::Other:
            stored = value;
            break;
        }
    }
    // Nothing reaches the database before update(); m_written picks the fields of the INSERT or
    // UPDATE, and a null written still counts.
    m_buffer[column] = stored;
    m_written[column] = true;
    return true;
}

bool Recordset::addNew()
{
    // Updatable means the cursor names a table.
    if (!isUpdatable())
        return false;
    cancelUpdate();
    // Adding needs no UniqueID column, only a table.
    m_buffer = QVariantList(m_columns.size());
    m_written = QList<bool>(m_columns.size(), false);
    m_editMode = EditMode::AddNew;
    return true;
}

bool Recordset::edit()
{
    // Editing needs a UniqueID column to address the row, and a current row.
    if (!isUpdatable() || m_idColumn < 0 || eof() || bof())
        return false;
    cancelUpdate();
    // Starting from the current values lets value() show unchanged fields during the edit.
    m_buffer = rowValues(m_position);
    m_written = QList<bool>(m_columns.size(), false);
    m_editMode = EditMode::Edit;
    return true;
}

void Recordset::cancelUpdate()
{
    m_editMode = EditMode::None;
    m_buffer.clear();
    m_written.clear();
}

bool Recordset::update()
{
    bool stored = false;
    // With no pending addNew() or edit() nothing is stored and the result is false.
    if (m_editMode == EditMode::AddNew)
        stored = storeNewRow();
    else if (m_editMode == EditMode::Edit)
        stored = storeEditedRow();
    // On failure the buffer and mode stay, so update() can be tried again.
    if (stored)
        cancelUpdate();
    return stored;
}

QSqlQuery *Recordset::insertQuery()
{
    // A query prepared on a connection that was closed since is no use on its successor.
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Reused only for the same written fields on the same driver.
    if (m_insert && m_insertFields == m_written && m_insert->driver() == db.driver())
        return m_insert.get();
    m_insert.reset();

    // Named placeholders: QtSql binds a value by name at half the cost of binding by position.
    QStringList fields;
    QStringList placeholders;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_written.at(i)) {
            fields.append(Database::quotedName(m_columns.at(i).field));
            // Each placeholder is named by its column index: written columns 2 and 5 give :v2 and
            // :v5.
            placeholders.append(QStringLiteral(":v%1").arg(i));
        }
    }
    QString sql = QStringLiteral("INSERT INTO ") + Database::quotedName(m_table);
    // With no field written the table fills every field with its defaults.
    if (fields.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        sql += QStringLiteral(" (") + fields.join(QStringLiteral(", "))
            + QStringLiteral(") VALUES (") + placeholders.join(QStringLiteral(", "))
            + QStringLiteral(")");
    }
    auto query = std::make_unique<QSqlQuery>(db);
    // On failure m_insert stays reset, so the next call prepares it again.
    if (!query->prepare(sql)) {
        Database::noteFailure(m_connectionName, query->lastError().databaseText());
        return nullptr;
    }
    m_insert = std::move(query);
    m_insertFields = m_written;
    m_insertPlaceholders = placeholders;
    return m_insert.get();
}

bool Recordset::storeNewRow()
{
    QSqlQuery *query = insertQuery();
    if (!query)
        return false;
    // Columns are walked in the same order as in insertQuery(), so the k-th written column gets
    // the k-th placeholder.
    int placeholder = 0;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_written.at(i)) {
            query->bindValue(
                m_insertPlaceholders.at(placeholder++), Database::storageValue(m_buffer.at(i)));
        }
    }
    if (!query->exec()) {
        Database::noteFailure(m_connectionName, query->lastError().databaseText());
        return false;
    }
    // The driver's new row id is kept as the row's id for reading it back by UniqueID.
    const qint64 id = query->lastInsertId().toLongLong();
    // The empty value list marks the row as added, to be read back when needed.
    m_rows.append(Row { QVariantList(), id });
    m_position = static_cast<int>(m_rows.size()) - 1;
    return true;
}

bool Recordset::storeEditedRow()
{
    // A reference, so the read-back values below land in the stored row.
    Row &row = m_rows[m_position];
    QStringList assignments;
    QVariantList values;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_written.at(i)) {
            assignments.append(
                Database::quotedName(m_columns.at(i).field) + QStringLiteral(" = ?"));
            values.append(m_buffer.at(i));
        }
    }
    // With nothing written there is no statement to run, and the edit counts as stored.
    if (assignments.isEmpty())
        return true;
    // The id goes last to fill the WHERE clause's placeholder.
    values.append(row.id);
    const QString sql = QStringLiteral("UPDATE ") + Database::quotedName(m_table)
        + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + Database::quotedName(kUniqueId) + QStringLiteral(" = ?");
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // A row deleted since the cursor was opened is not there to change.
    if (!Database::run(m_connectionName, query, sql, values) || query.numRowsAffected() != 1)
        return false;
    // An added row drops its cached copy so the next read fetches the new values.
    if (row.values.isEmpty()) {
        m_cachedRow = -1;
    } else {
        // Reading back with the old values as base shows the fields as the table now holds them,
        // such as dates cut to the second.
        row.values = readStoredRow(row.id, row.values);
    }
    return true;
}
