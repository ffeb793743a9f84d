/*
 * Turns cell texts into sort keys. Numbers go through a quick parse of plain decimals, then the
 * given locale, then the C locale, and finally the number at the start of the text. Dates and
 * times go through a small scanner for numeric forms and become a fixed-width "yyyy/MM/dd
 * HH:mm:ss" key, so plain character comparison orders them by time. Texts with month names fall
 * back to QLocale parsing. DateKey works out the day, month and year order from the locale's short
 * date format once, when it is built, and then serves every row of a sort.
 */
#include "sortvalue.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace SortValue {

namespace {

// The number at the start of a text, as a BASIC Val reads it: sign, digits, point, exponent.
double leadingNumber(QStringView text)
{
    // "12.5kg" reads as 12.5, "-.5e3x" as -500, and "3e" as 3. A sign or point with no digits
    // reads as 0. Only ASCII digits count.
    qsizetype end = 0;
    const auto digitsFrom = [&](qsizetype at) {
        while (at < text.size() && text.at(at).isDigit() && text.at(at).unicode() < 128)
            ++at;
        return at;
    };
    if (end < text.size() && (text.at(end) == u'+' || text.at(end) == u'-'))
        ++end;
    const qsizetype intStart = end;
    end = digitsFrom(end);
    bool haveDigits = end > intStart;
    if (end < text.size() && text.at(end) == u'.') {
        const qsizetype fracEnd = digitsFrom(end + 1);
        haveDigits = haveDigits || fracEnd > end + 1;
        end = fracEnd;
    }
    if (!haveDigits)
        return 0;
    if (end < text.size() && (text.at(end) == u'e' || text.at(end) == u'E')) {
        qsizetype at = end + 1;
        if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-'))
            ++at;
        const qsizetype expEnd = digitsFrom(at);
        // An exponent is included only when digits follow it, so a trailing "e" or "e+" is not
        // passed to the parser.
        if (expEnd > at)
            end = expEnd;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text.first(end), &ok);
    // A value that fails to convert or is not finite, such as an overflowing exponent, reads as 0.
    return ok && std::isfinite(value) ? value : 0;
}

struct Stamp
{
    // A text that holds only a time keeps this default date, so every time-only text gets the same
    // date part and sorts by its time.
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

// Reads the numeric forms: date (three numbers split by one of / - .), time (h:mm[:ss] with
// an optional AM/PM), or a date followed by a time.
class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_at >= m_text.size(); }
    qsizetype position() const { return m_at; }
    void rewind(qsizetype at) { m_at = at; }

    // A number of 1 to 4 digits; its digit count in *digits.
    std::optional<int> number(int *digits = nullptr)
    {
        int value = 0;
        int count = 0;
        // At most five digits are consumed. A fifth digit makes the number too long, and the
        // position is already past the digits, so the caller has to rewind.
        while (!atEnd() && count < 5 && isAsciiDigit(m_text.at(m_at))) {
            value = value * 10 + (m_text.at(m_at).unicode() - '0');
            ++count;
            ++m_at;
        }
        if (count == 0 || count > 4)
            return std::nullopt;
        if (digits)
            *digits = count;
        return value;
    }

    bool take(QChar c)
    {
        if (atEnd() || m_text.at(m_at) != c)
            return false;
        ++m_at;
        return true;
    }

    bool takeAny(QStringView set, QChar *taken)
    {
        if (atEnd() || !set.contains(m_text.at(m_at)))
            return false;
        *taken = m_text.at(m_at++);
        return true;
    }

    int skipBlanks()
    {
        int count = 0;
        while (!atEnd() && m_text.at(m_at) == u' ') {
            ++m_at;
            ++count;
        }
        return count;
    }

    // "AM" or "PM" (also "A" or "P"), any case: 1 for PM, 0 for AM, -1 when none.
    int meridiem()
    {
        if (atEnd())
            return -1;
        const QChar c = m_text.at(m_at).toUpper();
        if (c != u'A' && c != u'P')
            return -1;
        ++m_at;
        // The "M" is optional, so "A" and "AM" both match.
        if (!atEnd() && m_text.at(m_at).toUpper() == u'M')
            ++m_at;
        return c == u'P' ? 1 : 0;
    }

private:
    static bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

    QStringView m_text;
    qsizetype m_at = 0;
};

bool readTime(Scanner &scan, Stamp *stamp)
{
    const auto hour = scan.number();
    if (!hour || !scan.take(u':'))
        return false;
    const auto minute = scan.number();
    if (!minute)
        return false;
    int second = 0;
    if (scan.take(u':')) {
        const auto s = scan.number();
        if (!s)
            return false;
        second = *s;
    }
    scan.skipBlanks();
    const int pm = scan.meridiem();
    int h = *hour;
    if (pm >= 0) {
        if (h < 1 || h > 12)
            return false;
        // On the 12-hour clock, 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        h = h % 12 + (pm == 1 ? 12 : 0);
    }
    // The 24-hour limits are checked after the AM/PM conversion, so "13:00 PM" has already failed
    // the 1 to 12 test.
    if (h > 23 || *minute > 59 || second > 59)
        return false;
    stamp->hour = h;
    stamp->minute = *minute;
    stamp->second = second;
    return true;
}

// "yyyy/MM/dd HH:mm:ss", written directly: sorting builds one per row.
QString keyOf(const Stamp &s)
{
    // Each field is written right to left within its fixed width. Every field fits: scanned
    // numbers have at most four digits, and the caller checks the date with QDate and the time in
    // readTime.
    QString key(19, Qt::Uninitialized);
    QChar *out = key.data();
    const auto put = [&out](int value, int digits, char16_t after) {
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = QChar(u'0' + value % 10);
            value /= 10;
        }
        out += digits;
        if (after)
            *out++ = QChar(after);
    };
    put(s.year, 4, u'/');
    put(s.month, 2, u'/');
    put(s.day, 2, u' ');
    put(s.hour, 2, u':');
    put(s.minute, 2, u':');
    put(s.second, 2, 0);
    return key;
}

// Plain decimal numbers ("-12", "3.50") without the locale's parser, which is slow.
std::optional<double> plainNumber(QStringView text)
{
    constexpr qsizetype kLongest = 40;
    // Texts longer than the buffer are rejected here. Each character that is kept is a digit, a
    // point or a leading sign, so narrowing it to char loses nothing.
    if (text.isEmpty() || text.size() > kLongest)
        return std::nullopt;
    char buffer[kLongest];
    int digits = 0;
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.')
            ++points;
        else if (!((c == u'-' || c == u'+') && i == 0))
            return std::nullopt;
        buffer[i] = static_cast<char>(c);
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    // std::from_chars does not accept a leading '+', so that sign is skipped.
    const char *begin = buffer + (buffer[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, buffer + text.size(), value);
    // A text that from_chars cannot read to its end is rejected here and goes on to the locale
    // parsers instead.
    if (error != std::errc() || end != buffer + text.size())
        return std::nullopt;
    return value;
}

} // namespace

double number(QStringView text, const QLocale &locale)
{
    const QStringView trimmed = text.trimmed();
    bool ok = false;
    double value = 0;
    if (const auto plain = plainNumber(trimmed)) {
        value = *plain;
        ok = true;
    } else {
        value = locale.toDouble(trimmed, &ok);
        if (!ok)
            value = QLocale::c().toDouble(trimmed, &ok);
    }
    if (!ok || !std::isfinite(value))
        return leadingNumber(trimmed);
    // Values compare as they read with three decimals.
    return std::abs(value) < 1e15 ? std::round(value * 1000) / 1000 : value;
}

DateKey::DateKey(const QLocale &locale)
    : m_locale(locale)
{
    // The C locale writes month names; numeric dates there are read month first.
    if (locale.language() == QLocale::C)
        return;
    // For the format "dd.MM.yyyy", the day, month and year sit at positions 0, 3 and 6, which sort
    // to day 0, month 1 and year 2. For "M/d/yy", the order is month 0, day 1, year 2.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    std::array<std::pair<qsizetype, int *>, 3> parts { { { format.indexOf(u'd'), &m_dayAt },
        { format.indexOf(u'M'), &m_monthAt }, { format.indexOf(u'y'), &m_yearAt } } };
    if (std::any_of(parts.begin(), parts.end(), [](const auto &p) { return p.first < 0; }))
        return; // keep month/day/year
    std::sort(parts.begin(), parts.end());
    for (int i = 0; i < 3; ++i)
        *parts[i].second = i;
}

QString DateKey::operator()(const QString &text) const
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return text;
    Scanner scan(trimmed);
    Stamp stamp;
    std::array<int, 3> fields {};
    std::array<int, 3> digits {};
    QChar separator;
    bool haveDate = false;
    // The second separator must be the same as the first, so "1/2-3" is not read as a date.
    if (const auto first = scan.number(&digits[0]); first && scan.takeAny(u"/-.", &separator)) {
        fields[0] = *first;
        const auto second = scan.number(&digits[1]);
        if (second && scan.take(separator)) {
            if (const auto third = scan.number(&digits[2])) {
                fields[1] = *second;
                fields[2] = *third;
                haveDate = true;
            }
        }
    }
    if (haveDate) {
        int y = m_yearAt, m = m_monthAt, d = m_dayAt;
        // When the first number has four digits, the order is year, month, day whatever the locale
        // says.
        if (digits[0] == 4) {
            y = 0;
            m = 1;
            d = 2;
        }
        stamp.year = fields[y];
        // Years of one or two digits are moved into a century: 29 becomes 2029 and 30 becomes
        // 1930.
        if (digits[y] <= 2)
            stamp.year += stamp.year < 30 ? 2000 : 1900;
        stamp.month = fields[m];
        stamp.day = fields[d];
        const qsizetype afterDate = scan.position();
        // A blank or a 'T' after the date introduces a time. If the time does not parse, the
        // scanner returns to just after the date, so the end-of-text test below fails for the
        // trailing text.
        if (scan.skipBlanks() > 0 || scan.take(u'T')) {
            if (!readTime(scan, &stamp))
                scan.rewind(afterDate);
        }
    } else {
        scan.rewind(0);
        if (!readTime(scan, &stamp))
            scan.rewind(0);
    }
    // The key is used only when something was read, nothing follows it, and the date is valid;
    // month 13 or day 31 of a 30-day month falls through to the month-name attempts.
    if (scan.position() > 0 && scan.atEnd() && QDate(stamp.year, stamp.month, stamp.day).isValid())
        return keyOf(stamp);

    // Dates written with month names, in the locale's or common long forms.
    const bool hasLetter
        = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isLetter(); });
    const bool hasDigit
        = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); });
    // Texts with no letters or no digits cannot be a date written with a month name, so they are
    // returned unchanged.
    if (!hasLetter || !hasDigit)
        return text;
    const QString whole = trimmed.toString();
    // The attempts run from most to least specific: the locale's date and time forms, then its
    // date-only forms, then fixed forms with month names, all read in m_locale's language.
    QDateTime found = m_locale.toDateTime(whole, QLocale::LongFormat);
    if (!found.isValid())
        found = m_locale.toDateTime(whole, QLocale::ShortFormat);
    for (const auto format : { QLocale::LongFormat, QLocale::ShortFormat }) {
        if (!found.isValid())
            found = QDateTime(m_locale.toDate(whole, format), QTime(0, 0));
    }
    for (const char *format : { "d MMMM yyyy", "MMMM d, yyyy", "d MMM yyyy", "MMM d, yyyy" }) {
        if (!found.isValid())
            found = QDateTime(m_locale.toDate(whole, QLatin1String(format)), QTime(0, 0));
    }
    // A text that no form accepts sorts by its own characters among the keys.
    if (!found.isValid())
        return text;
    const QDate date = found.date();
    const QTime time = found.time();
    return keyOf(
        Stamp { date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second() });
}

} // namespace SortValue
