#pragma once

#include <QString>

class SettingsFile;

/// \brief Where the router runs (RouterIP) and the name this site registers under (ClientName),
/// as the connection settings window accepts and stores them; and which driver's events are
/// copied.
struct ConnectionSettings
{
    /// The router location offered when none is stored.
    inline static const QString DefaultRouterLocation = QStringLiteral("localhost");

    /// The value a refusal is about.
    enum class Field { RouterLocation, ClientName };

    QString routerLocation;
    QString clientName;

    /// The stored values; no stored location reads as DefaultRouterLocation.
    static ConnectionSettings Read(const SettingsFile &settings);

    /// The values as they are kept: without the blanks (spaces, tabs) around them.
    ConnectionSettings trimmed() const;

    /// Why the window refuses these values, empty when it accepts them; \a field then names the
    /// refused one.
    QString refusal(Field *field = nullptr) const;

    /// Stores the trimmed values.
    void Write(SettingsFile &settings) const;

    /// Why a driver cannot be chosen: its ID and name must fit the settings file. Empty when it
    /// can.
    static QString DriverRefusal(const QString &driverId, const QString &driverName);
};
