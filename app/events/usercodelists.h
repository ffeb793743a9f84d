#pragma once

#include "core/database.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

/// \brief The six user code lists of the `EventCodes` table: what each code a projectionist types
/// at a unit's keypad means, one list per category.
///
/// A list's number is its `CodeID`; a code's number is its `IndexNu`. Codes whose number is a
/// multiple of 100 head a group of the codes after them. Rows of other `CodeID`s are none of the
/// lists: they are neither read nor replaced.
class UserCodeLists
{
public:
    /// One code as stored: its number and its text without surrounding blanks.
    struct Code
    {
        int number = 0;
        QString text;

        bool operator==(const Code &) const = default;
    };

    static constexpr int ListCount = 6;
    /// The highest code number: proposals for new codes are counted in 16 bits.
    static constexpr int MaxNumber = 32766;
    /// The blanks that indent a code under its heading on screen.
    static constexpr int Indent = 5;

    /// The caption of list \a list (0 to 5): "Presentation Code", "Problem Code", "Damage Code",
    /// "Film Code", "Test Code", "Equipment Code".
    static QString ListCaption(int list);

    /// Whether a code of \a number heads a group (0, 100, 200, ...).
    static bool IsHeading(int number);
    /// The code's text as a list shows it: a heading as it is, any other code indented.
    static QString DisplayText(const Code &code);

    /// The number proposed for a code added to \a codes: one above the highest number held (1 for
    /// a list without numbers). When that would pass MaxNumber, the lowest number from 1 that is
    /// free; none when every number is taken.
    static std::optional<int> ProposeNumber(const QList<Code> &codes);

    /// Reads a code number typed by the user: a whole number from 0 to MaxNumber, blanks around it
    /// allowed. False, with the reason to show in \a refusal, for anything else.
    static bool ReadNumber(const QString &text, int *number, QString *refusal);

    QList<Code> &operator[](int list) { return m_lists[list]; }
    const QList<Code> &operator[](int list) const { return m_lists[list]; }

    /// Replaces the lists by the stored codes, each list in stored order. False, leaving the lists
    /// as they were, when the table cannot be read (lastError() says why).
    bool Load(Database &database = Database::instance());

    /// Replaces the stored codes by the lists, list by list in their order, in one transaction:
    /// a failure leaves the stored codes as they were. False then, with the cause in
    /// lastError().
    bool SaveEvents(Database &database = Database::instance());

    QString lastError() const { return m_lastError; }

private:
    std::array<QList<Code>, ListCount> m_lists;
    QString m_lastError;
};
