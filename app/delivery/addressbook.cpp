/*
 * Keeps the EMailAddress table in step with the address book's calls, each one a query on the
 * Database given at construction. List and Find turn result rows into Entry values through
 * entryAt, and Add and Edit write through a recordset opened on the table. Delete removes the
 * entry and its Recipients rows inside one transaction. RowKey and IdFromRowKey turn an id into
 * the on-screen row key and back without touching the database.
 */
#include "delivery/addressbook.h"

#include "core/database.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the columns by name from the recordset's current row, so callers must have checked eof()
// first.
AddressBook::Entry entryAt(const Recordset &row)
{
    return { row.value(u"UniqueID"_s).toLongLong(), row.value(u"Name"_s).toString(),
        row.value(u"emailAddress"_s).toString() };
}

} // namespace

AddressBook::AddressBook(Database &database)
    : m_database(database)
{
}

AddressBook::AddressBook()
    : AddressBook(Database::instance())
{
}

bool AddressBook::List(QList<Entry> *entries) const
{
    // Cleared first, so when the query fails the caller is left with an empty list and not with
    // entries from an earlier call.
    entries->clear();
    const auto rows = m_database.openQuery(u"select * from EMailAddress order by UniqueID"_s);
    if (!rows)
        return false;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        entries->append(entryAt(*rows));
    return true;
}

bool AddressBook::Find(qint64 id, Entry *entry) const
{
    const auto rows
        = m_database.openQuery(u"select * from EMailAddress where UniqueID = ?"_s, { id });
    if (!rows || rows->eof())
        return false;
    *entry = entryAt(*rows);
    return true;
}

qint64 AddressBook::Add(const QString &name, const QString &address)
{
    // With limit 0 the query opens the table's columns with no rows, giving a recordset that
    // addNew() can add to without reading the existing entries.
    const auto rows = m_database.openQuery(u"select * from EMailAddress limit 0"_s);
    if (!rows || !rows->addNew() || !rows->setValue(u"Name"_s, name)
        || !rows->setValue(u"emailAddress"_s, address) || !rows->update())
        return 0;
    // The id is read from the row after update(); every failed step above returns 0 instead.
    return rows->value(u"UniqueID"_s).toLongLong();
}

bool AddressBook::Edit(qint64 id, const QString &name, const QString &address)
{
    const auto rows
        = m_database.openQuery(u"select * from EMailAddress where UniqueID = ?"_s, { id });
    return rows && !rows->eof() && rows->edit() && rows->setValue(u"Name"_s, name)
        && rows->setValue(u"emailAddress"_s, address) && rows->update();
}

bool AddressBook::Delete(qint64 id)
{
    // A schedule must never keep a recipient whose address is gone, nor lose one that stays.
    if (!m_database.transaction())
        return false;
    if (m_database.executeStatement(u"delete from EMailAddress where UniqueID = ?"_s, { id })
        && m_database.executeStatement(
            u"delete from Recipients where EmailAddressRef = ?"_s, { id })
        && m_database.commit())
        return true;
    // Reached when either delete or the commit fails; the rollback undoes whichever delete did
    // run.
    m_database.rollback();
    return false;
}

QString AddressBook::RowKey(qint64 id)
{
    return QString::number(id) + u'a';
}

qint64 AddressBook::IdFromRowKey(const QString &key)
{
    // Counts only leading ASCII digits, so "4a12" gives "4" and the rest is never read. An empty
    // key or one starting with a non-digit leaves an empty text, and too many digits overflow; in
    // both cases toLongLong fails and the result is 0.
    qsizetype digits = 0;
    while (digits < key.size() && key.at(digits) >= u'0' && key.at(digits) <= u'9')
        ++digits;
    bool ok = false;
    const qint64 id = key.left(digits).toLongLong(&ok);
    return ok ? id : 0;
}
