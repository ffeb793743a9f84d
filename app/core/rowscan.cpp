/*
 * Runs one SQL statement straight through SQLite's C interface on a Database's handle: the
 * constructor prepares it once and the destructor finalizes it. start() resets the statement and
 * binds a list of values, next() steps through the rows, and the value readers read columns of the
 * current row. Failures go to Database::noteFailure with SQLite's message, and a statement that
 * did not prepare makes start() and next() return false. One statement serves many scans, with
 * start() called before each run of next().
 */
#include "core/rowscan.h"

#include "core/database.h"
#include "core/datetext.h"

#include <sqlite3.h>

RowScan::RowScan(Database &database, const QString &sql)
    : m_connectionName(database.m_connectionName)
    , m_handle(database.sqliteHandle())
{
    // The length -1 reads the text up to its terminator. The error is noted before finalizing so
    // SQLite's message is still the prepare's.
    if (m_handle
        && sqlite3_prepare16_v2(m_handle, sql.utf16(), -1, &m_statement, nullptr) != SQLITE_OK) {
        noteFailure();
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

RowScan::~RowScan()
{
    // Finalizing a statement that never prepared does nothing.
    sqlite3_finalize(m_statement);
}

bool RowScan::start(const QVariantList &values)
{
    // Clears a failure from the last scan, so next() works again after start().
    m_failed = false;
    if (!m_statement)
        return false;
    // Ends a read left unfinished, so that it does not hold the database's state.
    sqlite3_reset(m_statement);
    // A count mismatch is refused before any binding, such as two values for three parameters.
    if (values.size() != sqlite3_bind_parameter_count(m_statement)) {
        Database::noteFailure(m_connectionName,
            QStringLiteral("%1 values for %2 parameters")
                .arg(values.size())
                .arg(sqlite3_bind_parameter_count(m_statement)));
        return false;
    }
    // SQLite numbers parameters from 1.
    int index = 1;
    for (const QVariant &given : values) {
        // Stored as the tables hold them, then bound by type as the Qt driver binds them.
        const QVariant value = Database::storageValue(given);
        int result = SQLITE_OK;
        if (value.isNull()) {
            result = sqlite3_bind_null(m_statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                result = sqlite3_bind_int64(m_statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
                result = sqlite3_bind_double(m_statement, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                result = sqlite3_bind_blob(
                    m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = value.toString();
                // The length is in bytes: two per UTF-16 unit.
                result = sqlite3_bind_text16(m_statement, index, text.utf16(),
                    int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (result != SQLITE_OK) {
            noteFailure();
            return false;
        }
        ++index;
    }
    return true;
}

bool RowScan::next()
{
    if (!m_statement || m_failed)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end; any other result blocks further next() calls until start()
    // runs again.
    if (result != SQLITE_DONE) {
        m_failed = true;
        noteFailure();
    }
    // The reset, at the end and on error alike, readies the statement for the next start().
    sqlite3_reset(m_statement);
    return false;
}

int RowScan::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

QVariant RowScan::value(int column) const
{
    // Read by the type SQLite holds for this row's value, not by the column's declared type.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        return QByteArray(bytes, sqlite3_column_bytes(m_statement, column));
    }
    default: {
        const auto *text = static_cast<const QChar *>(sqlite3_column_text16(m_statement, column));
        // The byte count halved gives the number of UTF-16 units.
        return QString(text, sqlite3_column_bytes16(m_statement, column) / int(sizeof(QChar)));
    }
    }
}

QVariant RowScan::dateValue(int column) const
{
    const QVariant stored = value(column);
    // Only text is tried as a date; other text, and every other type, comes back as stored.
    if (stored.typeId() == QMetaType::QString) {
        const QDateTime date = DateText::fromText(stored.toString());
        if (date.isValid())
            return date;
    }
    return stored;
}

int RowScan::intValue(int column) const
{
    // QVariant takes a whole number to int by truncating it, as the cast does.
    if (sqlite3_column_type(m_statement, column) == SQLITE_INTEGER)
        return int(sqlite3_column_int64(m_statement, column));
    // Floats, text and null go through QVariant's conversion.
    return value(column).toInt();
}

QByteArrayView RowScan::utf8(int column) const
{
    // The view points into SQLite's buffer and lasts only until the statement steps or resets; a
    // null column gives an empty view.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, text ? sqlite3_column_bytes(m_statement, column) : 0);
}

void RowScan::noteFailure()
{
    // Without a handle there is no message to read.
    if (m_handle) {
        Database::noteFailure(m_connectionName,
            QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(m_handle))));
    }
}
