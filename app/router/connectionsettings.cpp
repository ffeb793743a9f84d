#include "router/connectionsettings.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/valuetext.h"
#include "router/serverconnectionheader.h"

ConnectionSettings ConnectionSettings::Read(const SettingsFile &settings)
{
    ConnectionSettings values { settings.GetFileValue(SettingsKeys::RouterIP),
        settings.GetFileValue(SettingsKeys::ClientName) };
    if (values.routerLocation.isEmpty())
        values.routerLocation = DefaultRouterLocation;
    return values;
}

ConnectionSettings ConnectionSettings::trimmed() const
{
    return { ValueText::trimBlanks(routerLocation).toString(),
        ValueText::trimBlanks(clientName).toString() };
}

QString ConnectionSettings::refusal(Field *field) const
{
    const ConnectionSettings kept = trimmed();
    const auto refuse = [field](Field refused, const QString &text) {
        if (field)
            *field = refused;
        return text;
    };
    if (kept.routerLocation.isEmpty())
        return refuse(Field::RouterLocation, QStringLiteral("A server location must be entered"));
    if (kept.clientName.isEmpty())
        return refuse(Field::ClientName, QStringLiteral("A client name must be entered"));
    // The name travels in the header of every message, where a colon would shift the fields;
    // the connection refuses such a name, so it is refused here where the user can mend it.
    if (!ServerConnectionHeader::isHeaderSafe(kept.clientName))
        return refuse(Field::ClientName,
            QStringLiteral("A client name must not contain a colon or characters outside the "
                           "Latin-1 set"));
    // Both are kept in the settings file, which cannot hold text that reads as a key of its own.
    if (!SettingsFile::CanHold(kept.routerLocation))
        return refuse(
            Field::RouterLocation, SettingsFile::CannotHoldText(QStringLiteral("server location")));
    if (!SettingsFile::CanHold(kept.clientName))
        return refuse(
            Field::ClientName, SettingsFile::CannotHoldText(QStringLiteral("client name")));
    return {};
}

void ConnectionSettings::Write(SettingsFile &settings) const
{
    const ConnectionSettings kept = trimmed();
    settings.SetFileValue(SettingsKeys::RouterIP, kept.routerLocation);
    settings.SetFileValue(SettingsKeys::ClientName, kept.clientName);
}

QString ConnectionSettings::DriverRefusal(const QString &driverId, const QString &driverName)
{
    if (SettingsFile::CanHold(driverId) && SettingsFile::CanHold(driverName))
        return {};
    return QStringLiteral("The ID or name of the selected Tarvik driver cannot be stored in the "
                          "settings. The Tarvik driver was not changed.");
}
