/*
 * Prepares one SQLite INSERT on the raw handle of a Database and reuses it for every row. Callers
 * bind each field by its 0-based index and call exec(), which steps and then resets the statement.
 * Failures are passed to Database::noteFailure under the database's connection name.
 */
#include "core/bulkinsert.h"

#include "core/database.h"

#include <sqlite3.h>

#include <algorithm>

BulkInsert::BulkInsert(Database &database, const QString &table, const QStringList &fields)
{
    // With no fields, or no SQLite handle, no statement is prepared and isValid() is false.
    if (fields.isEmpty())
        return;
    m_handle = database.sqliteHandle();
    if (!m_handle)
        return;
    m_connectionName = database.m_connectionName;
    QStringList quoted;
    for (const QString &field : fields)
        quoted.append(Database::quotedName(field));
    const QString sql = QStringLiteral("INSERT INTO ") + Database::quotedName(table)
        + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + QStringList(fields.size(), QStringLiteral("?")).join(QStringLiteral(", "))
        + QStringLiteral(")");
    if (!m_handle
        || sqlite3_prepare16_v2(m_handle, sql.utf16(), -1, &m_statement, nullptr) != SQLITE_OK) {
        noteFailure();
        // The statement is finalized whether or not preparing left one, so no half-prepared
        // statement remains; isValid() then reports false.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    m_text.resize(fields.size());
}

BulkInsert::~BulkInsert()
{
    sqlite3_finalize(m_statement);
}

void BulkInsert::bind(int index, qint64 value)
{
    // SQLite numbers its parameters from 1.
    sqlite3_bind_int64(m_statement, index + 1, value);
}

void BulkInsert::bind(int index, QStringView text)
{
    QByteArray &buffer = m_text[index];
    // UTF-16 code units below 0x80 are the same single bytes in UTF-8, so ASCII text is copied
    // unit by unit instead of being converted.
    const bool ascii
        = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Into the buffer the field had: it keeps its room from row to row.
        buffer.resize(text.size());
        std::transform(
            text.begin(), text.end(), buffer.data(), [](QChar c) { return char(c.unicode()); });
    } else {
        buffer = text.toUtf8();
    }
    // With SQLITE_STATIC, SQLite does not copy the text, so this field's buffer must stay
    // unchanged until exec(). Each field has its own buffer, so binding another field does not
    // disturb it.
    sqlite3_bind_text(
        m_statement, index + 1, buffer.constData(), int(buffer.size()), SQLITE_STATIC);
}

void BulkInsert::bindUtf8(int index, QByteArrayView text)
{
    QByteArray &buffer = m_text[index];
    buffer.resize(text.size());
    std::copy(text.begin(), text.end(), buffer.data());
    sqlite3_bind_text(
        m_statement, index + 1, buffer.constData(), int(buffer.size()), SQLITE_STATIC);
}

void BulkInsert::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index + 1);
}

bool BulkInsert::exec()
{
    if (!m_statement)
        return false;
    const bool done = sqlite3_step(m_statement) == SQLITE_DONE;
    if (!done)
        noteFailure();
    // The reset lets the next exec() step the statement again; it does not clear the bound values.
    sqlite3_reset(m_statement);
    return done;
}

void BulkInsert::noteFailure()
{
    if (m_handle) {
        Database::noteFailure(m_connectionName,
            QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(m_handle))));
    }
}
