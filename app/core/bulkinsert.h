#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class Database;
struct sqlite3;
struct sqlite3_stmt;

/// \brief One prepared INSERT for copying many rows into a table of a Database: values are bound
/// by position straight into SQLite, without the QVariant round trips of a Recordset.
///
/// Values are bound as the tables hold them: whole numbers, text, and dates as the program's
/// date text (DateText). Text goes to SQLite as UTF-8 from a buffer of each field, so a row costs
/// no allocation. Run the rows inside a transaction of the same database. The statement belongs
/// to the database's connection: destroy it before the database is closed.
class BulkInsert
{
public:
    /// Prepares "INSERT INTO table (fields...) VALUES (?, ...)"; isValid() tells whether it could.
    BulkInsert(Database &database, const QString &table, const QStringList &fields);
    ~BulkInsert();
    BulkInsert(const BulkInsert &) = delete;
    BulkInsert &operator=(const BulkInsert &) = delete;

    bool isValid() const { return m_statement != nullptr; }

    /// Binds the value of field \a index (0-based, in the order given) for the next exec().
    void bind(int index, qint64 value);
    void bind(int index, QStringView text);
    /// Binds text that is UTF-8 already (plain ASCII, such as date text).
    void bindUtf8(int index, QByteArrayView text);
    void bindNull(int index);

    /// Inserts one row with the bound values; false when SQLite refused it. The values stay bound,
    /// so every field is to be bound again for the next row.
    bool exec();

private:
    void noteFailure();

    QString m_connectionName;
    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    // The text bound to each field; SQLite reads it where it is when the row is inserted.
    QList<QByteArray> m_text;
};
