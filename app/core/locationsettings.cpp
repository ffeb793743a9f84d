/*
 * Keeps the site's details and the report time in the settings file. A single table pairs each
 * detail's member pointer with its settings key and its name in refusals, and Load, Refusal and
 * Store all walk that same table. Store runs Refusal first and writes nothing unless every detail
 * fits. Report time text is parsed through a chain of fallbacks: fixed formats first, then the
 * system's time formats, then date text. ReportTime writes the default into an empty setting
 * before parsing it.
 */
#include "core/locationsettings.h"

#include "core/datetext.h"
#include "core/settingskeys.h"

#include <QDateTime>
#include <QLocale>

namespace LocationSettings {

namespace {

// In the dialog's order, which is also the order they are stored in.
const Detail kDetails[] = {
    { &LocationDetails::name, SettingsKeys::LocationName, "name" },
    { &LocationDetails::address, SettingsKeys::LocationAddress, "address" },
    { &LocationDetails::city, SettingsKeys::LocationCity, "city" },
    { &LocationDetails::state, SettingsKeys::LocationState, "state" },
    { &LocationDetails::zip, SettingsKeys::LocationZip, "zip" },
    { &LocationDetails::country, SettingsKeys::LocationCountry, "country" },
    { &LocationDetails::phone, SettingsKeys::LocationPhone, "phone" },
    { &LocationDetails::ext, SettingsKeys::LocationExt, "ext" },
    { &LocationDetails::fax, SettingsKeys::LocationFax, "fax" },
    { &LocationDetails::contact, SettingsKeys::LocationContact, "contact" },
    { &LocationDetails::parent, SettingsKeys::LocationParent, "parent company" },
};

QString cannotHold(const QString &what)
{
    // For example, "zip" gives the refusal text for "zip" followed by a full stop.
    return SettingsFile::CannotHoldText(what) + u'.';
}

} // namespace

std::span<const Detail> Details()
{
    // The span points into the static table, so it stays valid for as long as the program runs.
    return kDetails;
}

LocationDetails Load(const SettingsFile &settings)
{
    LocationDetails details;
    for (const Detail &field : kDetails)
        details.*field.member = settings.GetFileValue(field.key);
    return details;
}

QString Refusal(const LocationDetails &details)
{
    for (const Detail &field : kDetails) {
        // The first detail that fails, in table order, is the one reported. If both city and fax
        // fail, the refusal names the city.
        if (!SettingsFile::CanHold(details.*field.member))
            return cannotHold(QLatin1String(field.name));
    }
    return {};
}

bool Store(const LocationDetails &details, SettingsFile &settings, QString *refusal)
{
    // All or nothing: a refused value must not leave half the site's details changed.
    if (const QString refused = Refusal(details); !refused.isEmpty()) {
        if (refusal)
            *refusal = refused;
        return false;
    }
    for (const Detail &field : kDetails)
        settings.SetFileValue(field.key, details.*field.member);
    return true;
}

QTime ParseReportTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The fixed formats are matched against the upper-cased text, so "3:00 am" is read the same as
    // "3:00 AM".
    const QString upper = trimmed.toUpper();
    static const char *const formats[]
        = { "h:mm AP", "h:mm:ss AP", "h:mmAP", "h:mm:ssAP", "H:mm", "H:mm:ss" };
    // The first format that yields a valid time wins. For example, "3:00AM" matches "h:mmAP",
    // while "15:30" fails every AP format and then matches "H:mm".
    for (const char *format : formats) {
        const QTime time = QTime::fromString(upper, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    // The system's short time format is tried before its long one, and both use the trimmed text
    // as typed.
    for (const QLocale::FormatType type : { QLocale::ShortFormat, QLocale::LongFormat }) {
        const QTime time = QLocale().toTime(trimmed, type);
        if (time.isValid())
            return time;
    }
    // As a last resort the text is read as a date and time, and only its time of day is kept.
    const QDateTime dateTime = DateText::fromText(trimmed);
    return dateTime.isValid() ? dateTime.time() : QTime();
}

QTime ReportTime(SettingsFile &settings)
{
    QString text = settings.GetFileValue(SettingsKeys::ReportTime);
    // The default is written back, so the settings file then holds the value in use.
    if (text.isEmpty()) {
        text = DefaultReportTime;
        settings.SetFileValue(SettingsKeys::ReportTime, text);
    }
    const QTime time = ParseReportTime(text);
    // Stored text that cannot be parsed reads as 3:00 but is left unchanged in the file.
    return time.isValid() ? time : QTime(3, 0);
}

void SetReportTime(const QTime &time, SettingsFile &settings)
{
    // QTime's own formatting is the C locale's, so the text reads back on any system.
    settings.SetFileValue(SettingsKeys::ReportTime, time.toString(QStringLiteral("h:mm AP")));
}

bool SetLogo(const QString &path, SettingsFile &settings, QString *refusal)
{
    // The check runs before the write, so a refused path leaves the stored logo as it was.
    if (!SettingsFile::CanHold(path)) {
        if (refusal)
            *refusal = cannotHold(QStringLiteral("logo's file name"));
        return false;
    }
    settings.SetFileValue(SettingsKeys::LocationLogo, path);
    return true;
}

} // namespace LocationSettings
