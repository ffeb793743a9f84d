#pragma once

#include <QDate>
#include <QString>

namespace Chain {

class Connection;

/// A site whose last push is older than this many hours is flagged as not reporting.
constexpr int NotReportingHours = 24;

/// \brief The chain summary page: the report of \a type (HTMLReports::ReportType) asked for on
/// \a date, over every site the log-on of \a chain may read.
///
/// Sites ranked by the percentage of shows with presentation interruptions (with shows, average
/// down time and non-presentation faults), the houses with the most interruptions, the most
/// frequent problem types, and the sites not reporting. The days are those the site's own report
/// of the same type and date covers, and the figures come from the pushed summaries only, so
/// each site's row says what its own report says. Empty, with the reason in \a error, when the
/// chain database cannot be read.
QString ChainReport(Connection &chain, int type, const QDate &date, QString *error);

} // namespace Chain
