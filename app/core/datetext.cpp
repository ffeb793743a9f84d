#include "core/datetext.h"

#include <cstdio>

namespace DateText {

QDateTime wallClock(const QDate &date, const QTime &time)
{
    // UTC has no gaps and no repeated hours, and nothing here converts it to another zone.
    return QDateTime(date, time, Qt::UTC);
}

QDateTime zeroDate()
{
    static const QDateTime zero = wallClock(QDate(1899, 12, 30));
    return zero;
}

int writeText(const QDate &date, const QTime &time, char (&text)[TextCapacity])
{
    if (!date.isValid() || !time.isValid())
        return 0;
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year < 0 || year > 9999) {
        return std::snprintf(text, TextCapacity, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
            time.hour(), time.minute(), time.second());
    }
    // Written digit by digit: this runs for every date stored.
    const auto put = [&text](int at, int length, int value) {
        for (int i = at + length - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, 4, year);
    text[4] = '-';
    put(5, 2, month);
    text[7] = '-';
    put(8, 2, day);
    text[10] = ' ';
    put(11, 2, time.hour());
    text[13] = ':';
    put(14, 2, time.minute());
    text[16] = ':';
    put(17, 2, time.second());
    return 19;
}

QString toText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    char text[TextCapacity];
    return QString::fromLatin1(text, writeText(dateTime.date(), dateTime.time(), text));
}

QDateTime fromText(const QString &text)
{
    // Read by hand: this runs for every date of every row the database hands out, and the
    // generic format parser costs tens of microseconds a call.
    const QString t = text.trimmed();
    if (t.size() != 19 || t[4] != u'-' || t[7] != u'-' || t[10] != u' ' || t[13] != u':'
        || t[16] != u':')
        return {};
    const auto number = [&t](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid())
        return {};
    return wallClock(date, time);
}

} // namespace DateText
