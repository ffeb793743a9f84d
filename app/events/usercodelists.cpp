/*
 * Reads and writes the six user code lists in the EventCodes table and supplies the rules the
 * editor applies to code numbers. Load fills m_lists from the rows with CodeID 0 to 5. SaveEvents
 * deletes those rows and writes m_lists back. Both record the cause of a failure in m_lastError.
 * The static helpers for captions, headings, display text and number proposals use no stored
 * state.
 */
#include "events/usercodelists.h"

#include "core/databaseschema.h"

#include <QSet>

namespace {

const char *const kCaptions[UserCodeLists::ListCount] = { "Presentation Code", "Problem Code",
    "Damage Code", "Film Code", "Test Code", "Equipment Code" };

// The rows of the six lists; rows of any other CodeID are left alone.
const QString kListRows = QStringLiteral("CodeID BETWEEN 0 AND 5");

const QString kStoreFailed = QStringLiteral("The user codes could not be stored: ");

} // namespace

QString UserCodeLists::ListCaption(int list)
{
    // A list number outside 0 to 5 gives an empty caption.
    return list >= 0 && list < ListCount ? QString::fromLatin1(kCaptions[list]) : QString();
}

bool UserCodeLists::IsHeading(int number)
{
    // This is also true for negative multiples of 100 such as -200, because % keeps the sign.
    return number % 100 == 0;
}

QString UserCodeLists::DisplayText(const Code &code)
{
    return IsHeading(code.number) ? code.text : QString(Indent, u' ') + code.text;
}

std::optional<int> UserCodeLists::ProposeNumber(const QList<Code> &codes)
{
    // Numbers from elsewhere that no one could type here take no part.
    int highest = 0;
    QSet<int> taken;
    for (const Code &code : codes) {
        // Example: numbers 5, 40000 and 120 give highest 120 and a proposal of 121; 40000 takes no
        // part.
        if (code.number < 0 || code.number > MaxNumber)
            continue;
        highest = qMax(highest, code.number);
        taken.insert(code.number);
    }
    // When highest equals MaxNumber, the gaps are searched. With 1, 2 and 32766 taken, 3 is
    // proposed. The proposal is never 0.
    if (highest < MaxNumber)
        return highest + 1;
    for (int number = 1; number <= MaxNumber; ++number) {
        if (!taken.contains(number))
            return number;
    }
    return std::nullopt;
}

bool UserCodeLists::ReadNumber(const QString &text, int *number, QString *refusal)
{
    bool whole = false;
    const int value = text.trimmed().toInt(&whole);
    if (!whole || value < 0 || value > MaxNumber) {
        *refusal = QStringLiteral("The User Code Number must be a whole number from 0 to %1.")
                       .arg(MaxNumber);
        return false;
    }
    *number = value;
    return true;
}

bool UserCodeLists::Load(Database &database)
{
    m_lastError.clear();
    database.clearLastError();
    const std::unique_ptr<Recordset> rows
        = database.openQuery(QStringLiteral("SELECT * FROM EventCodes WHERE ") + kListRows
            + QStringLiteral(" ORDER BY UniqueID"));
    if (!rows) {
        m_lastError = QStringLiteral("The user codes could not be read: ") + database.lastError();
        return false;
    }
    // The rows are gathered in a local array and assigned at once, so a list without rows ends up
    // empty instead of keeping old codes.
    std::array<QList<Code>, ListCount> lists;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
        // The WHERE clause keeps CodeID within 0 to 5, so it can index the array directly.
        const int list = rows->value(QStringLiteral("CodeID")).toInt();
        lists[list].append({ rows->value(QStringLiteral("IndexNu")).toInt(),
            rows->value(QStringLiteral("EventText")).toString().trimmed() });
    }
    m_lists = lists;
    return true;
}

bool UserCodeLists::SaveEvents(Database &database)
{
    m_lastError.clear();
    database.clearLastError();
    // Deleting and adding back in one transaction: a failure half way must not leave the site
    // without its codes.
    if (!database.transaction()) {
        m_lastError = kStoreFailed + database.lastError();
        return false;
    }
    bool stored
        = database.executeStatement(QStringLiteral("DELETE FROM EventCodes WHERE ") + kListRows);
    const std::unique_ptr<Recordset> codes
        = stored ? database.openQuery(QStringLiteral("SELECT * FROM EventCodes LIMIT 0")) : nullptr;
    stored = stored && codes;
    for (int list = 0; stored && list < ListCount; ++list) {
        for (const Code &code : std::as_const(m_lists[list])) {
            // The text is trimmed again before it is stored, matching the trimming Load applies.
            stored = AddUserCode(list, code.number, code.text.trimmed(), *codes);
            if (!stored)
                break;
        }
    }
    // A failed commit takes the same rollback path as a failed statement.
    if (stored && database.commit())
        return true;
    m_lastError = kStoreFailed + database.lastError();
    database.rollback();
    return false;
}
