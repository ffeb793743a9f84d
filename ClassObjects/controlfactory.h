#pragma once

#include <QHash>
#include <QString>

class QWidget;

/// \brief Creates the controls of the control libraries by their programmatic identifier
/// ("Phonletctrl.Phonlet"), so the program needs no compile-time knowledge of a control's class.
/// Each library registers its controls when it is loaded.
namespace ControlFactory {

using Creator = QWidget *(*)(QWidget *parent);

namespace Detail {
// One table for the process, whichever library's inline copy is called.
inline QHash<QString, Creator> &creators()
{
    static QHash<QString, Creator> table;
    return table;
}
} // namespace Detail

/// Registers \a creator under \a progId (looked up case-insensitively); false when either is
/// missing or the identifier is taken.
inline bool registerControl(const QString &progId, Creator creator)
{
    const QString key = progId.toLower();
    if (key.isEmpty() || !creator || Detail::creators().contains(key))
        return false;
    Detail::creators().insert(key, creator);
    return true;
}

/// A new control of the registered identifier, or nullptr when none is registered under it.
inline QWidget *create(const QString &progId, QWidget *parent = nullptr)
{
    const Creator creator = Detail::creators().value(progId.toLower());
    return creator ? creator(parent) : nullptr;
}

} // namespace ControlFactory
