#pragma once

#include <QList>
#include <QString>

class Database;

/// \brief The address book: the EMailAddress table, whose entries schedules name as their
/// recipients (the Recipients table) and spool entries as their targets.
///
/// Changes are stored at once. Lists of entries on screen carry each entry's identity in their
/// row key, RowKey(): the UniqueID in decimal followed by "a".
class AddressBook
{
public:
    struct Entry
    {
        qint64 id = 0;
        QString name;
        QString address;

        bool operator==(const Entry &) const = default;
    };

    /// The book in \a database (the program's by default).
    explicit AddressBook(Database &database);
    AddressBook();

    /// Every entry in the table's order; false when the table cannot be read.
    bool List(QList<Entry> *entries) const;
    /// The entry \a id; false when there is none or it cannot be read.
    bool Find(qint64 id, Entry *entry) const;
    /// Adds an entry; its new UniqueID, or 0 when it could not be stored.
    qint64 Add(const QString &name, const QString &address);
    /// Changes the name and address of entry \a id; false when there is no such entry or it
    /// could not be stored.
    bool Edit(qint64 id, const QString &name, const QString &address);
    /// Deletes entry \a id and takes it off every schedule's recipients, both or neither.
    bool Delete(qint64 id);

    /// "17a" for entry 17.
    static QString RowKey(qint64 id);
    /// The UniqueID a row key starts with ("17a" and "4a12" give 17 and 4); 0 when it starts
    /// with no digit.
    static qint64 IdFromRowKey(const QString &key);

private:
    Database &m_database;
};
