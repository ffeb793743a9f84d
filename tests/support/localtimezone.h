#pragma once

#include <QByteArray>
#include <QDateTime>

#include <ctime>

/// Puts the process into the time zone \a zone (an IANA name such as "Europe/Berlin") for the
/// guard's lifetime, as a site's system settings would, and back into its own zone afterwards.
class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char *zone)
        : m_wasSet(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_wasSet)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalTimeZone(const LocalTimeZone &) = delete;
    LocalTimeZone &operator=(const LocalTimeZone &) = delete;

    /// Hours the zone is ahead of UTC on \a date at \a time local time; tells a test whether the
    /// zone's data is there at all (without it the C library falls back to UTC).
    static int offsetHours(const QDate &date, const QTime &time)
    {
        return QDateTime(date, time).offsetFromUtc() / 3600;
    }

private:
    bool m_wasSet;
    QByteArray m_previous;
};
