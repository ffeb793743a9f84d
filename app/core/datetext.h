#pragma once

#include <QDateTime>
#include <QString>

/// \brief The program's one date-to-text conversion, the zero date and wall-clock date-times.
///
/// Dates kept in the settings file and in the local database are text of the form
/// "yyyy-MM-dd HH:mm:ss", the site's wall-clock time, and read back to the same value.
namespace DateText {

/// \a date at \a time as a clock on the wall reads it. Unit times, report times and stored dates
/// are such readings: held without a time zone, every reading exists (also in the hour that
/// summer time skips), compares in clock order and prints as it was read.
QDateTime wallClock(const QDate &date, const QTime &time = QTime(0, 0));

/// 30 December 1899, 00:00:00: the value of a date that was never set or could not be read.
QDateTime zeroDate();

QString toText(const QDateTime &dateTime);

/// Room for toText() of any date as 8-bit text (a year of four digits takes 19 characters).
inline constexpr int TextCapacity = 32;

/// toText() of \a date at \a time written as Latin-1 into \a text, for code that hands dates to
/// SQLite without a QDateTime or QString between; the number of characters written, 0 when the
/// date or the time is invalid.
int writeText(const QDate &date, const QTime &time, char (&text)[TextCapacity]);

/// Reads text written by toText() as a wallClock() time; an invalid QDateTime when the text is not
/// of that form.
QDateTime fromText(const QString &text);

} // namespace DateText
