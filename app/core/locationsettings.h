#pragma once

#include "core/settingsfile.h"

#include <QString>
#include <QTime>

#include <span>

/// \brief The site's details that report headers and mailed reports carry, and the report time,
/// as the settings file keeps them.
namespace LocationSettings {

/// The site's details, in the order the location dialog shows them.
struct LocationDetails
{
    QString name;
    QString address;
    QString city;
    QString state;
    QString zip;
    QString country;
    QString phone;
    QString ext;
    QString fax;
    QString contact;
    QString parent;

    bool operator==(const LocationDetails &) const = default;
};

/// One detail, the settings key that holds it and its name in refusals.
struct Detail
{
    QString LocationDetails::*member;
    const QString &key;
    const char *name;
};

/// Every detail, in the dialog's order, which is also the order they are stored in.
std::span<const Detail> Details();

/// The report time a site starts with.
inline const QString DefaultReportTime = QStringLiteral("3:00 AM");

/// The stored details; absent ones are empty.
LocationDetails Load(const SettingsFile &settings = SettingsFile::instance());

/// Why the location window refuses \a details, empty when it accepts them: each must fit the
/// settings file.
QString Refusal(const LocationDetails &details);

/// Stores every detail as it stands (blanks kept). False, storing nothing, when a value cannot be
/// kept in the settings file; \a refusal then says which and why.
bool Store(const LocationDetails &details, SettingsFile &settings = SettingsFile::instance(),
    QString *refusal = nullptr);

/// The time of day at which a report day ends. An empty setting is given the default "3:00 AM"
/// first; a setting that is no time reads as 3:00 AM.
QTime ReportTime(SettingsFile &settings = SettingsFile::instance());

/// Stores \a time as the report time, written as "3:00 AM" is.
void SetReportTime(const QTime &time, SettingsFile &settings = SettingsFile::instance());

/// The time that report time text means: "3:00 AM" and its variants, 24-hour "15:30", the
/// system's own time formats, or date text; an invalid QTime when it is none of them.
QTime ParseReportTime(const QString &text);

/// Stores the path of the site's logo. False, storing nothing, when the settings file cannot keep
/// it; \a refusal then says why.
bool SetLogo(const QString &path, SettingsFile &settings = SettingsFile::instance(),
    QString *refusal = nullptr);

} // namespace LocationSettings
