#pragma once

#include "core/database.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// \brief Report schedules: which report goes where and when, as the Schedules and Recipients
/// tables keep them, and their turning into spool entries.
///
/// Everything here works on the program's open database (Database::instance()) and reads the
/// time from Clock; each change is committed before the function returns.
namespace Schedules {

/// A report a schedule can ask for: its type code and the name the editor lists it under (and
/// stores as the schedule's name).
struct ReportKind
{
    int type;
    QString name;
};

/// The four reports in their list order: daily, weekly, monthly, quarterly.
const QList<ReportKind> &ReportKinds();
/// The list name of a report type; empty for a code that is no report type.
QString ReportKindName(int type);
/// Whether \a type is one of the four report type codes.
bool IsReportType(int type);

/// \a date advanced by one period of a schedule of \a type: a day, a week, a calendar month or
/// three (a month step keeps the day of the month, held to the last day of a shorter month).
/// An invalid date for a code that is no report type.
QDateTime AdvanceSendDate(int type, const QDateTime &date);

/// The first run date the editor offers for a report of \a type at \a now: tomorrow; the coming
/// Monday (today on a Monday); the first of next month; the first of the quarter after now.
QDate DefaultRunDate(int type, const QDateTime &now);

/// Spools the deliveries of schedule \a scheduleId, in the order printer, file, recipients, all
/// dated \a reportDate (its date part). An invalid \a reportDate means the scheduler calls: the
/// entries carry the schedule's NextSendDate, which then moves on one period when it has passed.
/// The entries and the new date are stored together or not at all. A schedule that does not
/// exist spools nothing and succeeds. False, with the reason in \a error, when the database
/// refused.
///
/// Recipients whose address-book entry is gone are left out. A schedule whose NextSendDate
/// cannot be read, or whose report type is unknown, cannot be run again and again: it is spooled
/// once (entries that say why) and switched off.
bool SpoolSchedule(qint64 scheduleId, const QDateTime &reportDate, QString *error = nullptr);

/// How far a schedule's next run may lie after the newest event copied from the site before
/// the run is held: the router tells no time, so the site's own events witness the clock.
inline constexpr qint64 HoldAfterNewestEventSeconds = 24 * 3600;

/// The schedules the scheduler has to spool at \a now, oldest first: active ones whose
/// NextSendDate has passed or cannot be read. A run more than a day after the newest copied
/// event is held instead (its id goes to \a held): a clock that runs ahead must not use up report
/// periods that have not happened. A site without any events holds nothing. Nothing (with the
/// reason in \a error) when the tables cannot be read.
std::optional<QList<qint64>> DueSchedules(
    const QDateTime &now, QString *error = nullptr, QList<qint64> *held = nullptr);

/// Records \a now as the time of the scheduler's last pass (to within a minute: a note a minute
/// old is left as it is) and gives the one recorded before in \a previous (invalid for none).
/// False when the time cannot be kept.
bool RecordPassTime(const QDateTime &now, QDateTime *previous);

/// One row of the schedule list: its key and one text per column.
struct ListRow
{
    QString key;
    QStringList cells;
};

/// "Schedule Name", "Next Time to Run", "Recipient Name", "Recipient e-mail", "Save to File",
/// "Send to Printer", "Disabled".
QStringList ScheduleColumns();

/// The schedule list, by name: one row per schedule (key id + "a", or id + "a" + address id with
/// its first recipient), then a row per further recipient. Nothing (with the reason in \a error)
/// when the tables cannot be read.
std::optional<QList<ListRow>> ScheduleListRows(QString *error = nullptr);

/// The date and time as the lists show them: long date, " - ", medium time. A value that is no
/// date shows as it is stored.
QString ListDateText(const QVariant &value);

bool DeleteSchedule(qint64 scheduleId);
/// Switches a schedule off or on; its NextSendDate stays as it is.
bool SetScheduleDisabled(qint64 scheduleId, bool disabled);
/// Spools a schedule now, dated today at midnight; NextSendDate stays as it is.
bool RunSchedule(qint64 scheduleId, QString *error = nullptr);

/// A schedule as the editor shows and saves it.
struct Schedule
{
    qint64 id = 0;
    int reportType = 1;
    QString name;
    QDate startDate;
    QTime time;
    bool saveToFile = false;
    bool sendToPrinter = false;
    bool disabled = false;
    /// Address-book entries (EMailAddress.UniqueID), in the order they were chosen.
    QList<qint64> recipients;
};

/// The stored schedule \a scheduleId; nothing when there is none or it cannot be read (\a error
/// says which: empty for none).
std::optional<Schedule> LoadSchedule(qint64 scheduleId, QString *error = nullptr);

/// Stores \a schedule (adding it when its id names no row, and then setting the id) switched on,
/// with NextSendDate = its start date at its time, and replaces its recipients; all or nothing.
/// False, with the reason in \a error, when the database refused.
bool SaveSchedule(Schedule &schedule, QString *error = nullptr);

} // namespace Schedules
