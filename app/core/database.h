#pragma once

#include "core/recordset.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSqlQuery;
struct sqlite3;

/// \brief A local database file, held open through one named SQLite connection.
///
/// instance() is the program's database, which OpenQuery() and ExecuteStatement() use; tests and
/// tools may open further Database objects on files in any folder.
///
/// Statements are SQLite's own SQL with positional `?` placeholders; outside values always travel
/// as \a values, never pasted into the text. Bound values are stored as the tables hold them:
/// QDateTime and QDate as date text (a QDate at midnight), booleans as -1 and 0. Failures are
/// results; the cause of the last one (SQLite's own text, such as "database disk image is
/// malformed") stays readable in lastError() for whoever has to tell the user.
class Database
{
public:
    enum class Access { ReadWrite, ReadOnly };

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    static Database &instance();

    /// Opens an existing database file; a missing or unreadable file, one that is not a database,
    /// or one that lacks any of \a requiredTables fails without creating or changing anything.
    /// ReadOnly needs no write access to the file or its folder. Closes what was open before.
    bool open(const QString &fileName, Access access = Access::ReadWrite,
        const QStringList &requiredTables = {});
    /// Creates a new, empty database file and opens it; fails when the file exists.
    bool create(const QString &fileName);
    void close();
    bool isOpen() const { return m_open; }
    QString fileName() const { return m_fileName; }

    /// Runs a SELECT statement and returns its rows as a cursor (see Recordset); nullptr on any
    /// error, for a statement that is not a SELECT, or when no database is open.
    std::unique_ptr<Recordset> openQuery(const QString &sql, const QVariantList &values = {});
    /// Runs one statement; false on any error or when no database is open.
    bool executeStatement(const QString &sql, const QVariantList &values = {});

    /// Starts a write transaction: it takes the write lock at once (waiting out a short lock of
    /// another connection), so no statement inside it can fail for a lock taken meanwhile.
    bool transaction();
    bool commit();
    /// Ends the transaction without its changes; true also when SQLite has ended it already
    /// (it does after some failures), leaving lastError() with the failure's cause.
    bool rollback();

    /// The cause of the last failure of this database (opening, a statement, a cursor's write);
    /// empty when none since clearLastError().
    QString lastError() const;
    void clearLastError();

    /// Runs SQLite's integrity check; true when it found nothing wrong. \a findings gets what it
    /// reported ("ok", or one line per fault), or the reason it could not run.
    bool checkIntegrity(QStringList *findings);

    /// Writes a compacted copy of the database file \a sourceFile to \a targetFile, which must not
    /// exist. The source must not be open in this process; it is left unchanged, and it has no
    /// write-ahead log beside it afterwards unless another connection still has it open.
    /// \a error gets SQLite's reason for a failure. A copy that another connection wrote to the
    /// source meanwhile fails too, with \a overtaken set: it would lack what was written.
    static bool compact(const QString &sourceFile, const QString &targetFile,
        QString *error = nullptr, bool *overtaken = nullptr);

private:
    friend class Recordset;
    friend class BulkInsert;
    friend class RowScan;

    struct TableInfo
    {
        QString name;
        QList<QPair<QString, FieldType>> fields;
    };

    explicit Database(const QString &connectionName);

    bool openConnection(const QString &fileName, Access access, const QStringList &requiredTables);
    bool refreshSchema();

    /// Prepares and runs \a sql on \a query; a failure is recorded as the last error of the
    /// connection \a connectionName.
    static bool run(const QString &connectionName, QSqlQuery &query, const QString &sql,
        const QVariantList &values);
    static void noteFailure(const QString &connectionName, const QString &cause);
    /// SQLite's own handle of the open connection, for statements run straight on it; nullptr
    /// when none is open.
    sqlite3 *sqliteHandle() const;
    static QVariant storageValue(const QVariant &value);
    static QVariant fieldValue(const QVariant &stored, FieldType type);
    static QString quotedName(const QString &name);

    QString m_connectionName;
    QString m_fileName;
    bool m_open = false;

    // What the cursors need to know of the tables, kept until the schema version changes.
    qint64 m_schemaVersion = -1;
    QHash<QString, TableInfo> m_tables;
    QHash<QString, FieldType> m_fieldTypesByName;
};

/// Opens a cursor on the program's database; see Database::openQuery().
std::unique_ptr<Recordset> OpenQuery(const QString &sql, const QVariantList &values = {});

/// Runs a statement on the program's database; see Database::executeStatement().
bool ExecuteStatement(const QString &sql, const QVariantList &values = {});
