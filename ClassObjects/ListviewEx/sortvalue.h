#pragma once

#include <QLocale>
#include <QString>

// Sort values of cell texts for the number and date sort types.
namespace SortValue {

/// The number a text sorts by: its value rounded to three decimals when the whole text is a
/// number (in the given locale or the C locale), else the number at its start, else 0.
double number(QStringView text, const QLocale &locale);

/// Builds the date sort key of texts: "yyyy/MM/dd HH:mm:ss" for a text that reads as a date or
/// time, else the text itself, so that dates order by time and other texts by character code.
class DateKey
{
public:
    explicit DateKey(const QLocale &locale);
    QString operator()(const QString &text) const;

private:
    QLocale m_locale;
    // Positions of day, month and year in the locale's short numeric date.
    int m_dayAt = 1;
    int m_monthAt = 0;
    int m_yearAt = 2;
};

} // namespace SortValue
