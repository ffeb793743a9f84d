/*
 * Builds a mailed report's subject from the LocationName setting, the report name and the day's
 * long date, joined by " - ".
 */
#include "delivery/reportmail.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "reports/reportformat.h"

namespace ReportMail {

QString Subject(const QString &reportName, const QDate &day)
{
    return SettingsFile::instance().GetFileValue(SettingsKeys::LocationName) + QStringLiteral(" - ")
        + reportName + QStringLiteral(" - ") + ReportFormat::LongDate(day);
}

} // namespace ReportMail
