#pragma once

#include "phonlet_global.h"

#include <QStringList>

class Phonebook;
namespace RASAPI {
PHONLET_EXPORT Phonebook EnumPhonebookEntries();
}

/// \brief The dial-up entries of the phone book, in the phone book's order. Read-only.
class PHONLET_EXPORT Phonebook
{
public:
    qint32 Count() const { return qint32(m_members.size()); }
    /// Entry \a index, 1 … Count(); empty outside that range.
    QString Member(qint32 index) const;

private:
    friend Phonebook RASAPI::EnumPhonebookEntries();
    void Add(const QString &name) { m_members.append(name); }

    QStringList m_members;
};
