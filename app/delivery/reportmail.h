#pragma once

#include <QDate>
#include <QString>

/// \brief How a mailed report is labelled, alike for the spooler and the e-mail dialog.
namespace ReportMail {

/// "<site> - <report name> - <day>": the subject of the mail of report \a reportName whose
/// business day is \a day, in the locale's long date format; the site is the setting LocationName.
QString Subject(const QString &reportName, const QDate &day);

} // namespace ReportMail
