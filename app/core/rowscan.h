#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantList>

class Database;
struct sqlite3;
struct sqlite3_stmt;

/// \brief One SELECT prepared once and read straight from SQLite, row by row: for reading many
/// rows, or running one statement many times, without the copies a Recordset makes.
///
/// Values are bound as Database::openQuery() binds them and read as a Recordset hands them out
/// (value(), dateValue()). Failures are noted as the database's last error. The statement belongs
/// to the database's connection: destroy the scan before the database is closed.
class RowScan
{
public:
    RowScan(Database &database, const QString &sql);
    ~RowScan();
    RowScan(const RowScan &) = delete;
    RowScan &operator=(const RowScan &) = delete;

    /// False when the statement could not be prepared.
    bool isValid() const { return m_statement != nullptr; }

    /// Binds \a values to the statement's placeholders and makes it run from its first row at
    /// the next next(); false when a value cannot be bound.
    bool start(const QVariantList &values = {});
    /// Steps to the next row; false after the last row or on a failure (failed() tells which).
    bool next();
    /// Whether the last next() failed rather than ran out of rows.
    bool failed() const { return m_failed; }

    int columnCount() const;
    /// Column \a column (0-based) of the current row as a Recordset holds a field that is no
    /// date: a whole number as qlonglong, a real as double, text as QString, a blob as
    /// QByteArray, null as a null QVariant.
    QVariant value(int column) const;
    /// Column \a column as a Recordset holds a Date field: date text as a QDateTime, anything else
    /// as value() gives it.
    QVariant dateValue(int column) const;
    /// What value(column).toInt() gives, read without a QVariant when the column holds a whole
    /// number.
    int intValue(int column) const;
    /// The column's text as SQLite stores it (UTF-8), valid until the next step; empty for null.
    QByteArrayView utf8(int column) const;

private:
    void noteFailure();

    QString m_connectionName;
    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    bool m_failed = false;
};
