#pragma once

#include <QString>

/// \brief The log-on box's rules for the user name and password it remembers (scrambled, as
/// UserName and UserPassword) for automatic log-on.
namespace LogOnSettings {

/// Why the log-on box refuses \a userName, empty when it accepts it: it must hold more than
/// blanks, and one \a remembered for automatic log-on must be one the settings file can keep.
QString UserNameRefusal(const QString &userName, bool remembered);

/// The same for \a password.
QString PasswordRefusal(const QString &password, bool remembered);

} // namespace LogOnSettings
