#include "core/database.h"

#include "core/datetext.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <atomic>
#include <sqlite3.h>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

// The cause of each connection's last failure; cursors and bulk inserts report theirs here too.
struct FailureLog
{
    QMutex mutex;
    QHash<QString, QString> causes;
};

FailureLog &failureLog()
{
    static FailureLog log;
    return log;
}

// SQLite's own words ("database or disk is full") say more than the driver's.
QString causeOf(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

QString newConnectionName()
{
    static std::atomic<int> counter { 0 };
    return QStringLiteral("showpulse-%1").arg(++counter);
}

// The statement with quoted strings and everything inside parentheses blanked out, so that only
// its top level is left to read. Double-quoted identifiers stay.
QString topLevelText(const QString &sql)
{
    QString text;
    text.reserve(sql.size());
    int depth = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            const bool identifier = quote == u'"';
            if (c == quote)
                quote = QChar();
            text += (depth == 0 && identifier) ? c : u' ';
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            text += (depth == 0 && c == u'"') ? c : u' ';
        } else if (c == u'(') {
            text += depth++ == 0 ? c : u' ';
        } else if (c == u')') {
            depth = std::max(0, depth - 1);
            text += depth == 0 ? c : u' ';
        } else {
            text += depth == 0 ? c : u' ';
        }
    }
    return text;
}

// The table a statement "select <columns> from <table> [where|order by|limit ...]" reads; empty
// for any other form (joins, several tables, subqueries or aliases in the from part, unions,
// grouping), whose rows cannot be written back to one table.
QString singleTableOf(const QString &sql)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*select\s.*?\bfrom\s+("[^"]+"|[A-Za-z_][A-Za-z0-9_]*)\s*)"
                       R"(((?:where|order|limit)\b.*)?;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression moreTables(
        QStringLiteral(R"(\b(?:from|join|union|intersect|except|group|having|window)\b)"),
        QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch match = form.match(topLevelText(sql));
    if (!match.hasMatch() || match.captured(2).contains(moreTables))
        return QString();
    QString table = match.captured(1);
    if (table.startsWith(u'"'))
        table = table.mid(1, table.size() - 2);
    return table;
}

} // namespace

Database::Database()
    : Database(newConnectionName())
{
}

Database::Database(const QString &connectionName)
    : m_connectionName(connectionName)
{
}

Database::~Database()
{
    close();
    const QMutexLocker lock(&failureLog().mutex);
    failureLog().causes.remove(m_connectionName);
}

Database &Database::instance()
{
    // Never destroyed: QtSql's own connection registry may already be gone at exit.
    static Database *const database = new Database(QStringLiteral("showpulse"));
    return *database;
}

bool Database::open(const QString &fileName, Access access, const QStringList &requiredTables)
{
    close();
    clearLastError();
    const QFileInfo file(fileName);
    QString cause;
    if (fileName.isEmpty() || !file.isFile())
        cause = QStringLiteral("the file does not exist");
    else if (!file.isReadable())
        cause = QStringLiteral("the file may not be read");
    else if (access == Access::ReadWrite && !file.isWritable())
        cause = QStringLiteral("the file is read-only");
    if (!cause.isEmpty()) {
        noteFailure(m_connectionName, cause);
        return false;
    }
    return openConnection(file.absoluteFilePath(), access, requiredTables);
}

bool Database::create(const QString &fileName)
{
    close();
    if (fileName.isEmpty())
        return false;
    // An empty file is an empty SQLite database; creating it exclusively refuses an existing one.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    const QString path = QFileInfo(fileName).absoluteFilePath();
    if (!openConnection(path, Access::ReadWrite, {})) {
        QFile::remove(path);
        return false;
    }
    return true;
}

bool Database::openConnection(const QString &path, Access access, const QStringList &requiredTables)
{
    const bool readOnly = access == Access::ReadOnly;
    // mode=rw opens an existing file only; SQLite would otherwise create a missing one.
    QString mode = readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw");
    // SQLite cannot read a write-ahead-log database in a folder where it may not create the
    // log's files; without a log nobody can write to it there either, so it is read as it stands.
    if (readOnly && !QFileInfo(QFileInfo(path).absolutePath()).isWritable()
        && !QFileInfo::exists(path + QStringLiteral("-wal")))
        mode += QStringLiteral("&immutable=1");
    bool ok = false;
    QString cause;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + mode);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000")
            + (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
        QSqlQuery query(db);
        if (!db.open()) {
            cause = causeOf(db.lastError());
        } else if (!query.exec(
                       QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
            // The first read proves the file is a database at all.
            cause = causeOf(query.lastError());
        } else {
            QSet<QString> tables;
            while (query.next())
                tables.insert(query.value(0).toString().toLower());
            QStringList missing;
            for (const QString &table : requiredTables) {
                if (!tables.contains(table.toLower()))
                    missing.append(table);
            }
            // Nothing is changed in a file before it is known to be the one asked for.
            if (!missing.isEmpty()) {
                cause = QStringLiteral("it lacks the tables %1")
                            .arg(missing.join(QStringLiteral(", ")));
            } else if (readOnly) {
                ok = true;
            } else {
                // The write-ahead log keeps the file whole across a crash.
                ok = query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && query.next()
                    && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive)
                        == 0
                    && query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))
                    && query.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
                if (!ok)
                    cause = causeOf(query.lastError());
            }
        }
        query = QSqlQuery();
        if (!ok)
            db.close();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(m_connectionName);
        noteFailure(m_connectionName, cause);
        return false;
    }
    m_open = true;
    m_fileName = path;
    return true;
}

void Database::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
    m_fileName.clear();
    m_schemaVersion = -1;
    m_tables.clear();
    m_fieldTypesByName.clear();
}

std::unique_ptr<Recordset> Database::openQuery(const QString &sql, const QVariantList &values)
{
    static const QRegularExpression select(
        QStringLiteral(R"(^\s*select\b)"), QRegularExpression::CaseInsensitiveOption);
    if (!m_open || !select.match(sql).hasMatch() || !refreshSchema())
        return nullptr;

    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!run(m_connectionName, query, sql, values) || !query.isSelect())
        return nullptr;

    const TableInfo table = m_tables.value(singleTableOf(sql).toLower());
    const QSqlRecord record = query.record();
    QList<Recordset::Column> columns;
    for (int i = 0; i < record.count(); ++i) {
        Recordset::Column column;
        column.name = record.fieldName(i);
        column.type = m_fieldTypesByName.value(column.name.toLower(), FieldType::Other);
        for (const auto &[field, type] : table.fields) {
            if (field.compare(column.name, Qt::CaseInsensitive) == 0) {
                column.field = field;
                column.type = type;
                break;
            }
        }
        columns.append(column);
    }

    QList<Recordset::Row> rows;
    while (query.next()) {
        QVariantList row(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row[i] = fieldValue(query.value(i), columns.at(i).type);
        rows.append(Recordset::Row { row, 0 });
    }
    // A fault met halfway through the rows is no shorter result.
    if (query.lastError().isValid()) {
        noteFailure(m_connectionName, causeOf(query.lastError()));
        return nullptr;
    }

    return std::unique_ptr<Recordset>(
        new Recordset(m_connectionName, table.name, std::move(columns), std::move(rows)));
}

bool Database::executeStatement(const QString &sql, const QVariantList &values)
{
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    return run(m_connectionName, query, sql, values);
}

bool Database::transaction()
{
    // A deferred transaction that reads first cannot wait for the write lock later: SQLite
    // refuses it at once when another connection wrote meanwhile.
    return executeStatement(QStringLiteral("BEGIN IMMEDIATE"));
}

bool Database::commit()
{
    return executeStatement(QStringLiteral("COMMIT"));
}

bool Database::rollback()
{
    // On a full disk or an I/O error SQLite may roll the transaction back itself: a ROLLBACK
    // then fails, and its "no transaction is active" would hide the cause of the failure.
    if (sqlite3 *handle = sqliteHandle(); handle && sqlite3_get_autocommit(handle))
        return true;
    return executeStatement(QStringLiteral("ROLLBACK"));
}

QString Database::lastError() const
{
    const QMutexLocker lock(&failureLog().mutex);
    return failureLog().causes.value(m_connectionName);
}

void Database::clearLastError()
{
    const QMutexLocker lock(&failureLog().mutex);
    failureLog().causes.remove(m_connectionName);
}

sqlite3 *Database::sqliteHandle() const
{
    if (!m_open)
        return nullptr;
    const QVariant handle = QSqlDatabase::database(m_connectionName, false).driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

void Database::noteFailure(const QString &connectionName, const QString &cause)
{
    const QMutexLocker lock(&failureLog().mutex);
    failureLog().causes.insert(connectionName, cause);
}

bool Database::checkIntegrity(QStringList *findings)
{
    findings->clear();
    if (!m_open) {
        findings->append(QStringLiteral("no database is open"));
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!run(m_connectionName, query, QStringLiteral("PRAGMA integrity_check"), {})) {
        findings->append(lastError());
        return false;
    }
    while (query.next())
        findings->append(query.value(0).toString());
    if (query.lastError().isValid()) {
        const QString cause = causeOf(query.lastError());
        noteFailure(m_connectionName, cause);
        findings->append(cause);
        return false;
    }
    return *findings == QStringList { QStringLiteral("ok") };
}

bool Database::compact(
    const QString &sourceFile, const QString &targetFile, QString *error, bool *overtaken)
{
    if (overtaken)
        *overtaken = false;
    if (targetFile.isEmpty() || QFileInfo::exists(targetFile)) {
        if (error)
            *error = QStringLiteral("%1 exists already").arg(targetFile);
        return false;
    }
    bool ok = false;
    {
        // Closing this last connection folds the write-ahead log back into the source.
        Database source;
        // data_version moves when another connection commits: what was written while the copy
        // was made is not in it.
        const auto version = [&source]() -> qint64 {
            const auto row = source.openQuery(
                QStringLiteral("SELECT data_version AS Version FROM pragma_data_version"));
            return row && !row->eof() ? row->value(QStringLiteral("Version")).toLongLong() : -1;
        };
        qint64 before = -1;
        ok = source.open(sourceFile) && (before = version()) >= 0
            && source.executeStatement(
                QStringLiteral("VACUUM INTO ?"), { QFileInfo(targetFile).absoluteFilePath() });
        if (!ok && error)
            *error = source.lastError();
        if (ok && version() != before) {
            ok = false;
            if (overtaken)
                *overtaken = true;
            if (error)
                *error = QStringLiteral("another program wrote to it while it was being copied");
        }
    }
    if (!ok)
        QFile::remove(targetFile);
    return ok;
}

bool Database::refreshSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    if (!run(m_connectionName, query, QStringLiteral("PRAGMA schema_version"), {}) || !query.next())
        return false;
    const qint64 version = query.value(0).toLongLong();
    if (version == m_schemaVersion)
        return true;

    m_tables.clear();
    m_fieldTypesByName.clear();
    if (!run(m_connectionName, query,
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
            {}))
        return false;
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());

    // A result column named like a field reads with that field's type, unless tables disagree.
    QSet<QString> ambiguous;
    for (const QString &name : names) {
        TableInfo table { name, {} };
        if (!run(m_connectionName, query,
                QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), { name }))
            return false;
        while (query.next()) {
            const QString field = query.value(0).toString();
            const FieldType type = fieldTypeFromDeclaration(query.value(1).toString());
            table.fields.append({ field, type });
            const QString key = field.toLower();
            if (ambiguous.contains(key))
                continue;
            if (m_fieldTypesByName.contains(key) && m_fieldTypesByName.value(key) != type) {
                m_fieldTypesByName.remove(key);
                ambiguous.insert(key);
            } else {
                m_fieldTypesByName.insert(key, type);
            }
        }
        m_tables.insert(name.toLower(), table);
    }
    m_schemaVersion = version;
    return true;
}

bool Database::run(
    const QString &connectionName, QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant &value : values)
            query.addBindValue(storageValue(value));
        ok = query.exec();
    }
    if (!ok)
        noteFailure(connectionName, causeOf(query.lastError()));
    return ok;
}

QVariant Database::storageValue(const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? QVariant(DateText::toText(date)) : QVariant();
    }
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        return date.isValid() ? QVariant(DateText::toText(DateText::wallClock(date))) : QVariant();
    }
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    default:
        return value;
    }
}

QVariant Database::fieldValue(const QVariant &stored, FieldType type)
{
    if (stored.isNull())
        return QVariant();
    if (type == FieldType::Date && stored.typeId() == QMetaType::QString) {
        const QDateTime date = DateText::fromText(stored.toString());
        if (date.isValid())
            return date;
    }
    return stored;
}

QString Database::quotedName(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

std::unique_ptr<Recordset> OpenQuery(const QString &sql, const QVariantList &values)
{
    return Database::instance().openQuery(sql, values);
}

bool ExecuteStatement(const QString &sql, const QVariantList &values)
{
    return Database::instance().executeStatement(sql, values);
}
