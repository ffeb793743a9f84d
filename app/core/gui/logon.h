#pragma once

class QWidget;
class ServerConnection;

// Logging a user on at the router through the log-on dialog (the silent log-on is the
// RouterSession's).

/// Asks for a name and password until the router accepts a user whose access list grants this
/// program, or the user cancels; each rejection is explained in a message box owned by
/// \a owner. The values typed are kept in the settings (in memory). True when a user is logged
/// on.
bool LogOnWithDialog(QWidget *owner, ServerConnection &router);
