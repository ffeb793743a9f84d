/*
 * Sets up an event-code table in the shared database instance and reads it back as text for
 * comparison. OpenCodeDatabase creates and opens the file through Database::instance, then stores
 * each "number|number|text" entry through AddUserCode into one recordset over EventCodes.
 * StoredCodes and StoredCodeIds read rows in UniqueID order through rowsOf. FailStoringCode
 * installs a trigger that makes chosen inserts abort.
 */
#include "codetable.h"

#include "core/database.h"
#include "core/databaseschema.h"

namespace {

QStringList rowsOf(const QString &sql)
{
    QStringList rows;
    const std::unique_ptr<Recordset> result = OpenQuery(sql);
    // A failed query yields one marker row, so a comparison fails visibly rather than matching an
    // empty list.
    if (!result)
        return { QStringLiteral("<query failed>") };
    for (result->moveFirst(); !result->eof(); result->moveNext()) {
        QStringList values;
        for (const QString &field : result->fieldNames())
            values.append(result->value(field).toString());
        // Each row becomes its field values joined by '|', such as "12|3|Door open" for the
        // three-column query.
        rows.append(values.join(u'|'));
    }
    return rows;
}

} // namespace

bool OpenCodeDatabase(const QString &file, const QStringList &codes, QString *error)
{
    if (!CreateNewDatabase(file) || !Database::instance().open(file)) {
        *error = QStringLiteral("the database cannot be made: ") + Database::instance().lastError();
        return false;
    }
    const std::unique_ptr<Recordset> table = OpenQuery(QStringLiteral("SELECT * FROM EventCodes"));
    for (const QString &code : codes) {
        // Every entry must split into exactly three parts. A malformed entry or a missing table
        // stops the loop, and the codes stored before it stay in place. Non-numeric parts become 0
        // through toInt.
        const QStringList parts = code.split(u'|');
        if (!table || parts.size() != 3
            || !AddUserCode(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2), *table)) {
            *error = QStringLiteral("the code cannot be stored: ") + code;
            return false;
        }
    }
    return true;
}

QStringList StoredCodes()
{
    return rowsOf(
        QStringLiteral("SELECT CodeID, IndexNu, EventText FROM EventCodes ORDER BY UniqueID"));
}

QStringList StoredCodeIds()
{
    return rowsOf(QStringLiteral("SELECT UniqueID FROM EventCodes ORDER BY UniqueID"));
}

bool FailStoringCode(int number)
{
    // Only inserts whose IndexNu equals number abort, with a disk-full message, while other codes
    // still store. The result tells whether the trigger was created.
    return ExecuteStatement(
        QStringLiteral("CREATE TRIGGER refuse_code BEFORE INSERT ON EventCodes WHEN NEW.IndexNu = ")
        + QString::number(number)
        + QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
}
