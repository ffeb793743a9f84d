/*
 * Turns text into numbers, dates and times, and values back into text. scanNumber reads a leading
 * decimal number, taking a fast path for short whole numbers and std::from_chars for the rest.
 * tokenizeDate splits text into numbers, separators and AM/PM, and DateParser walks those tokens
 * in order: a date and then an optional time, or a time alone. The ValueText functions build on
 * these two readers and fill a missing date or time from DateText::zeroDate(); generalText renders
 * a QVariant as text chosen by its type.
 */
#include "core/valuetext.h"

#include "core/datetext.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

// Only space and tab are blanks: any other white space ends a number and makes date text fail to
// tokenize.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

struct NumberScan
{
    // False when no digit was read; value then stays 0, which numericValue returns as it is.
    bool found = false;
    qsizetype end = 0; // index just after the number
    double value = 0;
};

// Reads the longest decimal number at the start of the text (after blanks).
NumberScan scanNumber(QStringView text)
{
    NumberScan scan;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;

    // One sign is allowed before the digits; a sign with no digits after it leaves found false.
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Whole numbers, which is what peers send, are read without building a literal: up to 15
    // digits are exact in a double.
    {
        // At most 16 digits are gathered, which always fits a qint64, but the result is used only
        // for 15 digits or fewer with nothing continuing the number. "42 " gives 42 with end 2;
        // "3.5", "1e3" and a 16-digit run fall through to the general path below.
        qsizetype j = i;
        qint64 whole = 0;
        while (j < n && j - i < 16 && isDigit(text[j]))
            whole = whole * 10 + (text[j++].unicode() - u'0');
        const bool continues
            = j < n && (isDigit(text[j]) || text[j] == u'.' || text[j] == u'e' || text[j] == u'E');
        if (j > i && j - i <= 15 && !continues) {
            scan.found = true;
            scan.end = j;
            scan.value = negative ? -double(whole) : double(whole);
            return scan;
        }
    }
    // The general path rereads from just after the sign.
    std::string intDigits;
    while (i < n && isDigit(text[i]))
        intDigits += char(text[i++].unicode());
    std::string fracDigits;
    if (i < n && text[i] == u'.') {
        qsizetype j = i + 1;
        while (j < n && isDigit(text[j]))
            fracDigits += char(text[j++].unicode());
        // A dot is consumed only when a digit stands on one side of it, so "5." ends at 2 with
        // value 5, while a bare "." is no number.
        if (!intDigits.empty() || !fracDigits.empty())
            i = j;
    }
    if (intDigits.empty() && fracDigits.empty())
        return scan;

    // The exponent only counts when at least one digit follows the E and its sign.
    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) {
            expNegative = text[j] == u'-';
            ++j;
        }
        // Without an exponent digit, i stays on the E, so "1e" ends before the E and
        // isNumber("1e") is false.
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) {
                // Held far beyond any double's range so that the digits cannot overflow.
                if (exponent < 1000000)
                    exponent = exponent * 10 + (text[j].unicode() - u'0');
                ++j;
            }
            if (expNegative)
                exponent = -exponent;
            i = j;
        }
    }

    scan.found = true;
    scan.end = i;

    // The literal always has both parts and an exponent, so ".5e3" becomes "0.5e3" (500) and "7"
    // followed by "e-2" becomes "7.0e-2".
    std::string literal = intDigits.empty() ? std::string("0") : intDigits;
    literal += '.';
    literal += fracDigits.empty() ? std::string("0") : fracDigits;
    literal += 'e';
    literal += std::to_string(exponent);

    double value = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // On out_of_range from_chars leaves value untouched, so the sign of magnitude plus exponent
    // decides. "1e400" has magnitude 1, sum 401, giving infinity; "0.05e-400" has magnitude -1,
    // sum -401, giving 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow by the decimal position of the first digit.
        const auto firstInt = intDigits.find_first_not_of('0');
        long long magnitude = 0;
        if (firstInt != std::string::npos) {
            magnitude = static_cast<long long>(intDigits.size() - firstInt);
        } else {
            const auto firstFrac = fracDigits.find_first_not_of('0');
            magnitude = firstFrac == std::string::npos ? std::numeric_limits<long long>::min() / 2
                                                       : -static_cast<long long>(firstFrac);
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // The sign is applied last, so "-1e400" gives minus infinity and "-1e-400" gives -0.0.
    scan.value = negative ? -value : value;
    return scan;
}

struct DateToken
{
    enum Kind { Number, Separator, AmPm };
    Kind kind;
    int value; // the number; for AmPm 0 = AM, 1 = PM
    // How many digits were written, so "0005" has value 5 but digits 4; parseDate uses this to
    // spot a year written first.
    int digits;
    QChar separator;
};

// The most tokens a date and time can have: month/day/year hour:minute:second AM.
constexpr qsizetype kMostDateTokens = 11;
using DateTokens = QVarLengthArray<DateToken, kMostDateTokens + 1>;

// Splits date text into numbers, separators and AM/PM; blanks between them are ignored. Text of
// more tokens than a date can have is no date either.
std::optional<DateTokens> tokenizeDate(QStringView text)
{
    DateTokens tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (isBlank(c)) {
            ++i;
        } else if (isDigit(c)) {
            int value = 0;
            int digits = 0;
            while (i < n && isDigit(text[i])) {
                // A run of more than four digits is refused, so a number token never exceeds 9999.
                if (++digits > 4)
                    return std::nullopt;
                value = value * 10 + (text[i++].unicode() - u'0');
            }
            tokens.append({ DateToken::Number, value, digits, QChar() });
        } else if (c == u'/' || c == u'-' || c == u':') {
            tokens.append({ DateToken::Separator, 0, 0, c });
            ++i;
        } else if (i + 1 < n && (text[i + 1] == u'm' || text[i + 1] == u'M')
            && (c == u'a' || c == u'A' || c == u'p' || c == u'P')) {
            tokens.append({ DateToken::AmPm, (c == u'p' || c == u'P') ? 1 : 0, 0, QChar() });
            i += 2;
        } else {
            return std::nullopt;
        }
        // Checked after each append, so the inline capacity of kMostDateTokens + 1 holds the token
        // that trips the limit.
        if (tokens.size() > kMostDateTokens)
            return std::nullopt;
    }
    return tokens;
}

// Reads the tokens left to right through m_pos; it holds a reference, so the tokens must outlive
// it, as they do in parseParts.
class DateParser
{
public:
    explicit DateParser(const DateTokens &tokens)
        : m_tokens(tokens)
    {
    }

    bool parse(std::optional<QDate> *date, std::optional<QTime> *time)
    {
        if (m_tokens.empty())
            return false;
        // A ':' as second token means the text opens with a time, as in "14:30"; otherwise a date
        // must come first.
        if (isTimeAhead()) {
            if (!parseTime(time))
                return false;
        } else {
            if (!parseDate(date))
                return false;
            if (m_pos < m_tokens.size() && !parseTime(time))
                return false;
        }
        // Tokens left over, as in "1/2/2000 3:04 PM 5", make the whole text fail.
        return m_pos == m_tokens.size();
    }

private:
    bool isTimeAhead() const
    {
        return m_tokens.size() > 1 && m_tokens[1].kind == DateToken::Separator
            && m_tokens[1].separator == u':';
    }

    bool number(int *value, int *digits = nullptr)
    {
        if (m_pos >= m_tokens.size() || m_tokens[m_pos].kind != DateToken::Number)
            return false;
        *value = m_tokens[m_pos].value;
        if (digits)
            *digits = m_tokens[m_pos].digits;
        ++m_pos;
        return true;
    }

    bool separator(QChar expected)
    {
        if (m_pos >= m_tokens.size() || m_tokens[m_pos].kind != DateToken::Separator
            || m_tokens[m_pos].separator != expected)
            return false;
        ++m_pos;
        return true;
    }

    bool parseDate(std::optional<QDate> *date)
    {
        int a = 0, b = 0, c = 0, aDigits = 0, cDigits = 0;
        if (!number(&a, &aDigits) || m_pos >= m_tokens.size())
            return false;
        // The separator is looked at before it is consumed so that both separators must match:
        // "1/2-2000" fails, and a non-separator token yields a null QChar that fails too.
        const QChar sep = m_tokens[m_pos].separator;
        if (sep != u'/' && sep != u'-')
            return false;
        if (!separator(sep) || !number(&b) || !separator(sep) || !number(&c, &cDigits))
            return false;
        // A year written first (ISO order) has at least three digits; otherwise the driver's
        // month/day/year order.
        int year = 0, month = 0, day = 0;
        // "2020-01-05" has four leading digits: year 2020, month 1, day 5. In "1/5/29" the
        // two-digit year under 30 becomes 2029, while "1/5/30" becomes 1930.
        if (aDigits >= 3) {
            year = a;
            month = b;
            day = c;
        } else {
            month = a;
            day = b;
            year = cDigits <= 2 ? (c < 30 ? 2000 + c : 1900 + c) : c;
        }
        const QDate value(year, month, day);
        // QDate rejects days such as 2/30; a year below 100, such as a three-digit "020", is
        // refused as well.
        if (!value.isValid() || year < 100)
            return false;
        *date = value;
        return true;
    }

    bool parseTime(std::optional<QTime> *time)
    {
        int hour = 0, minute = 0, second = 0;
        if (!number(&hour) || !separator(u':') || !number(&minute))
            return false;
        // Seconds are optional, but a separator after the minutes must be ':' followed by a
        // number.
        if (m_pos < m_tokens.size() && m_tokens[m_pos].kind == DateToken::Separator) {
            if (!separator(u':') || !number(&second))
                return false;
        }
        // "12:15 AM" becomes 0:15 and "1:00 PM" 13:00; an hour above 12 with AM or PM fails.
        if (m_pos < m_tokens.size() && m_tokens[m_pos].kind == DateToken::AmPm) {
            const bool pm = m_tokens[m_pos++].value == 1;
            if (hour > 12)
                return false;
            if (pm && hour < 12)
                hour += 12;
            else if (!pm && hour == 12)
                hour = 0;
        }
        if (!QTime::isValid(hour, minute, second))
            return false;
        *time = QTime(hour, minute, second);
        return true;
    }

    const DateTokens &m_tokens;
    qsizetype m_pos = 0;
};

bool parseParts(QStringView text, std::optional<QDate> *date, std::optional<QTime> *time)
{
    // The optionals stay empty for whatever part the text lacks.
    const auto tokens = tokenizeDate(text);
    if (!tokens)
        return false;
    DateParser parser(*tokens);
    return parser.parse(date, time);
}

QString numberText(double value, int precision)
{
    // Whole values below 1e15 in magnitude are written as integers, so 1e14 reads
    // "100000000000000" rather than "1e+14".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', precision);
}

} // namespace

namespace ValueText {

double numericValue(QStringView text)
{
    // Text after the number is ignored: "12abc" gives 12, and text with no number gives 0.
    return scanNumber(text).value;
}

bool isNumber(QStringView text)
{
    const NumberScan scan = scanNumber(text);
    // Only blanks may follow the number: "12 " is a number, "12a" and "" are not.
    return scan.found && trimBlanks(text.mid(scan.end)).isEmpty();
}

double roundHalfEven(double value)
{
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, odd)
    // gives -2.
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest > 0.5)
        return floor + 1;
    if (rest < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

qint32 int32Value(QStringView text)
{
    // Out-of-range values, infinities included, clamp to the qint32 limits instead of overflowing
    // the cast.
    const double value = roundHalfEven(numericValue(text));
    if (value <= std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    if (value >= std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(value);
}

bool dateTimeParts(QStringView text, QDate *date, QTime *time)
{
    std::optional<QDate> datePart;
    std::optional<QTime> timePart;
    if (!parseParts(text, &datePart, &timePart))
        return false;
    *date = datePart.value_or(DateText::zeroDate().date());
    *time = timePart.value_or(QTime(0, 0));
    return true;
}

QDateTime parseDateTime(QStringView text)
{
    QDate date;
    QTime time;
    if (!dateTimeParts(text, &date, &time))
        return {};
    // Unparsable text gives an invalid QDateTime here; dateTimeValue turns that into zeroDate.
    return DateText::wallClock(date, time);
}

QDateTime dateTimeValue(QStringView text)
{
    const QDateTime value = parseDateTime(text);
    return value.isValid() ? value : DateText::zeroDate();
}

QDateTime timeValue(QStringView text)
{
    std::optional<QDate> date;
    std::optional<QTime> time;
    // Any date in the text is dropped; the time is placed on zeroDate's date.
    if (!parseParts(text, &date, &time))
        return DateText::zeroDate();
    return DateText::wallClock(DateText::zeroDate().date(), time.value_or(QTime(0, 0)));
}

QString messageNumber(qint64 number)
{
    // Non-negative numbers get a leading space where a negative one has its '-': 5 gives " 5", -5
    // gives "-5".
    return number < 0 ? QString::number(number) : u' ' + QString::number(number);
}

QString dateText(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Month, day and hour are unpadded while minutes and seconds take two digits, e.g. "1/2/2000
    // 9:05:07".
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(date.month())
        .arg(date.day())
        .arg(date.year())
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString generalText(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // Booleans are written "True" and "False".
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        // Doubles keep 15 significant digits and floats 7, unless numberText writes them as whole
        // numbers.
        return numberText(value.toDouble(), 15);
    case QMetaType::Float:
        return numberText(value.toFloat(), 7);
    case QMetaType::QDateTime:
        return dateText(value.toDateTime());
    case QMetaType::QDate:
        // Dates and times are rendered through dateText, keeping only the part before or after its
        // single space.
        return dateText(DateText::wallClock(value.toDate())).section(u' ', 0, 0);
    case QMetaType::QTime:
        return dateText(DateText::wallClock(DateText::zeroDate().date(), value.toTime()))
            .section(u' ', 1, 1);
    case QMetaType::QByteArray:
        // Each byte becomes one character.
        return QString::fromLatin1(value.toByteArray());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    default:
        return value.toString();
    }
}

QStringView trimBlanks(QStringView text)
{
    // Only spaces and tabs are trimmed, and the result is a view into the given text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace ValueText
