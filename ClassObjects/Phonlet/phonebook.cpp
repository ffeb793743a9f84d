/*
 * Maps the 1-based index onto the list, so index 1 reads element 0.
 */
#include "phonebook.h"

QString Phonebook::Member(qint32 index) const
{
    return index >= 1 && index <= Count() ? m_members.at(index - 1) : QString();
}
