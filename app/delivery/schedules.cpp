/*
 * Reads and writes the Schedules and Recipients tables and turns one schedule into ReportSpooler
 * rows. SpoolSchedule serves two callers: given an invalid date it reads the schedule's
 * NextSendDate and moves it on one period with AdvanceSendDate, so DueSchedules offers the next
 * period on a later pass; RunSchedule gives it today's date, which leaves the schedule untouched.
 * LoadSchedule and SaveSchedule move schedules between the tables and the editor, and
 * ScheduleListRows builds the list view. Every function works on the single Database instance, and
 * SpoolSchedule and SaveSchedule commit all their writes together or roll them all back.
 */
#include "delivery/schedules.h"

#include "core/clock.h"
#include "core/datetext.h"
#include "delivery/reportspooler.h"
#include "events/eventlog.h"
#include "reports/reportformat.h"

#include <QSet>

namespace Schedules {

namespace {

const QString kYes = QStringLiteral("Yes");
// Starts with a space because it is appended straight after the reason text CannotMakeReport
// gives.
const QString kSwitchedOff = QStringLiteral(
    " The schedule was switched off; open it in the editor and save it to run it again.");

// Joins the caller's text and the database's last error as "what: error", so the caller's text
// should not end in a colon.
QString databaseError(const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, Database::instance().lastError());
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Text that is not a number converts to 0 here, so it counts as No or switched on rather than as
// an error.
bool nonZero(const QVariant &value)
{
    return value.toLongLong() != 0;
}

// The address-book entries a schedule names, in the order they were chosen, with whether each
// still exists.
struct Recipient
{
    qint64 address = 0;
    bool exists = false;
};

// The left join keeps a recipient whose address-book entry was deleted; its AddressID comes back
// null, which gives exists = false. Ordering by the Recipients row id gives the order the
// recipients were saved in.
std::optional<QList<Recipient>> scheduleRecipients(qint64 scheduleId)
{
    const auto rows = OpenQuery(
        QStringLiteral("select Recipients.EmailAddressRef as EmailAddressRef, "
                       "EMailAddress.UniqueID as AddressID from Recipients left join EMailAddress "
                       "on EMailAddress.UniqueID = Recipients.EmailAddressRef "
                       "where Recipients.ScheduleRef = ? order by Recipients.UniqueID"),
        { scheduleId });
    if (!rows)
        return std::nullopt;
    QList<Recipient> recipients;
    for (; !rows->eof(); rows->moveNext())
        recipients.append({ rows->value(QStringLiteral("EmailAddressRef")).toLongLong(),
            !rows->value(QStringLiteral("AddressID")).isNull() });
    return recipients;
}

} // namespace

const QList<ReportKind> &ReportKinds()
{
    static const QList<ReportKind> kinds {
        { 1, QStringLiteral("Daily Summary Report") },
        { 2, QStringLiteral("Weekly Summary Report") },
        { 3, QStringLiteral("Monthly Summary Report") },
        { 4, QStringLiteral("Quarterly Summary Report") },
    };
    return kinds;
}

QString ReportKindName(int type)
{
    for (const ReportKind &kind : ReportKinds()) {
        if (kind.type == type)
            return kind.name;
    }
    return {};
}

bool IsReportType(int type)
{
    return !ReportKindName(type).isEmpty();
}

// Each call steps from the stored date, so the day of the month is not restored: a monthly
// schedule on 31 Jan moves to 28 Feb (29 in a leap year), then to 28 Mar.
QDateTime AdvanceSendDate(int type, const QDateTime &date)
{
    switch (type) {
    case 1:
        return date.addDays(1);
    case 2:
        return date.addDays(7);
    // QDate::addMonths holds the day to the end of a shorter month.
    case 3:
        return date.addMonths(1);
    case 4:
        return date.addMonths(3);
    default:
        return {};
    }
}

QDate DefaultRunDate(int type, const QDateTime &now)
{
    const QDate today = now.date();
    switch (type) {
    case 2:
        // Qt numbers Monday 1 to Sunday 7. On a Wednesday (3): (1 - 3 + 7) % 7 = 5 days ahead; on
        // a Sunday (7): 1 day; on a Monday: 0, so today.
        return today.addDays((Qt::Monday - today.dayOfWeek() + 7) % 7);
    case 3:
        // Always next month, even on the 1st: on 1 May at any time this gives 1 June.
        return QDate(today.year(), today.month(), 1).addMonths(1);
    case 4: {
        // The first quarter start that is not before now: at 10:00 on 1 April that is 1 July.
        QDate start(today.year() - 1, 1, 1);
        while (DateText::wallClock(start) < DateText::wallClock(now.date(), now.time()))
            start = start.addMonths(3);
        return start;
    }
    default:
        // Daily schedules and any unknown type get tomorrow.
        return today.addDays(1);
    }
}

bool SpoolSchedule(qint64 scheduleId, const QDateTime &reportDate, QString *error)
{
    Database &database = Database::instance();
    const auto schedule = database.openQuery(
        QStringLiteral("select * from Schedules where UniqueID = ?"), { scheduleId });
    if (!schedule) {
        setError(error, databaseError(QStringLiteral("The schedules cannot be read")));
        return false;
    }
    // A deleted schedule is not an error: the caller gets success and nothing is spooled.
    if (schedule->eof())
        return true;

    // A valid date marks a manual run (RunSchedule), which never advances or switches off the
    // schedule.
    const bool byScheduler = !reportDate.isValid();
    const QVariant nextSendDate = schedule->value(QStringLiteral("NextSendDate"));
    const int type = schedule->value(QStringLiteral("ReportType")).toInt();
    // A schedule without a name (stored by hand) still saves its report under a name.
    QString name = schedule->value(QStringLiteral("Name")).toString();
    if (name.trimmed().isEmpty())
        name = ReportKindName(type).isEmpty() ? QStringLiteral("Report") : ReportKindName(type);
    QDateTime date
        = byScheduler ? nextSendDate.toDateTime() : DateText::wallClock(reportDate.date());
    // A NextSendDate stored as text or null converts to an invalid date here, while storedDate
    // keeps its text so CannotMakeReport can quote it.
    if (byScheduler && nextSendDate.typeId() != QMetaType::QDateTime)
        date = QDateTime();
    const QString storedDate = byScheduler ? nextSendDate.toString() : QString();

    // Entries that cannot be delivered say why from the start and wait switched off.
    QString reason = ReportSpooler::CannotMakeReport(type, date, storedDate);
    // On a manual run a reason still switches the new entries off, but the schedule stays on and
    // the switched-off sentence is not added.
    const bool switchOff = byScheduler && !reason.isEmpty();
    if (switchOff)
        reason += kSwitchedOff;

    const auto recipients = scheduleRecipients(scheduleId);
    if (!recipients) {
        setError(error, databaseError(QStringLiteral("The recipients cannot be read")));
        return false;
    }
    // Printer and file targets always count as existing; address-book targets carry what
    // scheduleRecipients found.
    QList<Recipient> targets;
    if (nonZero(schedule->value(QStringLiteral("SendToPrinter"))))
        targets.append({ ReportSpooler::PrintTarget, true });
    if (nonZero(schedule->value(QStringLiteral("SaveToHD"))))
        targets.append({ ReportSpooler::FileTarget, true });
    targets.append(*recipients);

    const QDateTime now = Clock::currentDateTime();
    if (!database.transaction()) {
        setError(error, databaseError(QStringLiteral("The spool cannot be written")));
        return false;
    }
    bool ok = true;
    for (const Recipient &target : std::as_const(targets)) {
        QString status = reason;
        // A deleted recipient still gets an entry, switched off from the start with
        // MissingRecipientText, while the others stay pending. A schedule-wide reason takes the
        // place of that text.
        if (status.isEmpty() && !target.exists)
            status = ReportSpooler::MissingRecipientText(target.address);
        // Once a statement fails, the && stops the remaining inserts and updates from running; the
        // rollback below then discards the ones already made.
        ok = ok
            && database.executeStatement(
                QStringLiteral("insert into ReportSpooler (Date, EMailAddressRef, ReportType, "
                               "ReportName, Status, Disable, AttemptsMade, NextSendTime) "
                               "values (?, ?, ?, ?, ?, ?, 0, ?)"),
                { date.isValid() ? QVariant(date) : QVariant(), target.address, type, name,
                    status.isEmpty() ? ReportSpooler::PendingStatus
                                     : ReportSpooler::DisabledStatus(status),
                    status.isEmpty() ? 0 : 1, now });
    }
    if (switchOff) {
        ok = ok
            && database.executeStatement(
                QStringLiteral("update Schedules set Disable = 1 where UniqueID = ?"),
                { scheduleId });
    } else if (byScheduler && date < DateText::wallClock(now.date(), now.time())) {
        // One period per pass: a schedule that missed several is spooled once for each.
        ok = ok
            && database.executeStatement(
                QStringLiteral("update Schedules set NextSendDate = ? where UniqueID = ?"),
                { AdvanceSendDate(type, date), scheduleId });
    }
    // A failed commit also rolls back, so neither the entries nor the new NextSendDate survive
    // alone.
    if (!ok || !database.commit()) {
        setError(error, databaseError(QStringLiteral("The spool cannot be written")));
        database.rollback();
        return false;
    }
    return true;
}

std::optional<QList<qint64>> DueSchedules(const QDateTime &now, QString *error, QList<qint64> *held)
{
    // Ordering by NextSendDate hands the oldest overdue schedule to the caller first; UniqueID
    // settles ties.
    const auto rows = OpenQuery(QStringLiteral(
        "select UniqueID, NextSendDate, Disable from Schedules order by NextSendDate, UniqueID"));
    if (!rows) {
        setError(error, databaseError(QStringLiteral("The schedules cannot be read")));
        return std::nullopt;
    }
    const QDateTime newest = EventLog::NewestEventTime();
    const QDateTime wallNow = DateText::wallClock(now.date(), now.time());
    QList<qint64> due;
    for (; !rows->eof(); rows->moveNext()) {
        // Read as the list shows it: only a number other than 0 switches a schedule off.
        if (nonZero(rows->value(QStringLiteral("Disable"))))
            continue;
        const qint64 id = rows->value(QStringLiteral("UniqueID")).toLongLong();
        const QVariant next = rows->value(QStringLiteral("NextSendDate"));
        // One whose date cannot be read is spooled once to say so, not skipped for ever.
        const bool readable = next.typeId() == QMetaType::QDateTime;
        // A date equal to now is not yet due; it becomes due on the first pass after it.
        if (readable && next.toDateTime() >= wallNow)
            continue;
        // Example: newest event 1 Mar 10:00, NextSendDate 2 Mar 11:00: 90000 seconds is more than
        // 86400, so the run is held. With no events the time is invalid and nothing is held.
        // Unreadable dates skip this check and are always due.
        if (readable && newest.isValid()
            && newest.secsTo(next.toDateTime()) > HoldAfterNewestEventSeconds) {
            if (held)
                held->append(id);
            continue;
        }
        due.append(id);
    }
    return due;
}

bool RecordPassTime(const QDateTime &now, QDateTime *previous)
{
    // The scheduler's own note of when it last looked at the clock; made when first needed.
    // The program passes every few seconds: the note is rewritten only when it is a minute off,
    // which is all a jump of an hour needs.
    Database &database = Database::instance();
    const auto row = database.openQuery(
        QStringLiteral("select LastPass from SchedulerPass where UniqueID = 1"));
    // A failed select is taken to mean the table is missing; only when creating it also fails does
    // this return false, and previous then comes back invalid.
    if (!row
        && !database.executeStatement(
            QStringLiteral("create table if not exists SchedulerPass "
                           "(UniqueID integer primary key, LastPass DATETIME)")))
        return false;
    *previous
        = row && !row->eof() ? row->value(QStringLiteral("LastPass")).toDateTime() : QDateTime();
    const QDateTime wallNow = DateText::wallClock(now.date(), now.time());
    // std::abs also covers a clock set back: a note at 10:00:30 with now at 10:01:10 (40 seconds)
    // or at 09:59:50 is left unwritten.
    if (previous->isValid() && std::abs(previous->secsTo(wallNow)) < 60)
        return true;
    return database.executeStatement(
        QStringLiteral("insert or replace into SchedulerPass (UniqueID, LastPass) values (1, ?)"),
        { wallNow });
}

QStringList ScheduleColumns()
{
    return { QStringLiteral("Schedule Name"), QStringLiteral("Next Time to Run"),
        QStringLiteral("Recipient Name"), QStringLiteral("Recipient e-mail"),
        QStringLiteral("Save to File"), QStringLiteral("Send to Printer"),
        QStringLiteral("Disabled") };
}

// Stored text such as an unreadable NextSendDate shows verbatim instead of as an empty cell.
QString ListDateText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QDateTime)
        return value.toString();
    const QDateTime date = value.toDateTime();
    return ReportFormat::LongDate(date.date()) + QStringLiteral(" - ")
        + ReportFormat::MediumTime(date.time());
}

std::optional<QList<ListRow>> ScheduleListRows(QString *error)
{
    const auto schedules = OpenQuery(
        QStringLiteral("select * from Schedules order by Schedules.Name, Schedules.UniqueID"));
    if (!schedules) {
        setError(error, databaseError(QStringLiteral("The schedules cannot be read")));
        return std::nullopt;
    }
    QList<ListRow> list;
    for (; !schedules->eof(); schedules->moveNext()) {
        const qint64 id = schedules->value(QStringLiteral("UniqueID")).toLongLong();
        // Example: schedule 7 gets key "7a"; with first recipient 12 it becomes "7a12", and a
        // second recipient 15 adds a row keyed "7a15".
        const QString key = QString::number(id) + u'a';
        const auto yes = [&schedules](const char *field) {
            return nonZero(schedules->value(QString::fromLatin1(field))) ? kYes : QString();
        };
        list.append({ key,
            { schedules->value(QStringLiteral("Name")).toString(),
                ListDateText(schedules->value(QStringLiteral("NextSendDate"))), QString(),
                QString(), yes("SaveToHD"), yes("SendToPrinter"), yes("Disable") } });
        const qsizetype own = list.size() - 1;

        // Unlike scheduleRecipients this is an inner join, so a deleted address-book entry shows
        // no row at all.
        const auto recipients = OpenQuery(
            QStringLiteral("select EMailAddress.* from Recipients, EMailAddress "
                           "where Recipients.ScheduleRef = ? and EMailAddress.UniqueID = "
                           "Recipients.EmailAddressRef order by Recipients.UniqueID"),
            { id });
        // A failure on any schedule drops the whole list, including the rows already built.
        if (!recipients) {
            setError(error, databaseError(QStringLiteral("The recipients cannot be read")));
            return std::nullopt;
        }
        // Each row's key names one recipient of the schedule once.
        QSet<qint64> shown;
        for (; !recipients->eof(); recipients->moveNext()) {
            const qint64 address = recipients->value(QStringLiteral("UniqueID")).toLongLong();
            if (shown.contains(address))
                continue;
            const QString name = recipients->value(QStringLiteral("Name")).toString();
            const QString mail = recipients->value(QStringLiteral("emailAddress")).toString();
            const QString recipientKey = key + QString::number(address);
            // The first recipient fills cells 2 and 3 of the schedule's own row, so a schedule
            // with recipients has no row keyed by id + "a" alone.
            if (shown.isEmpty()) {
                list[own].key = recipientKey;
                list[own].cells[2] = name;
                list[own].cells[3] = mail;
            } else {
                list.append({ recipientKey,
                    { QString(), QString(), name, mail, QString(), QString(), QString() } });
            }
            shown.insert(address);
        }
    }
    return list;
}

bool DeleteSchedule(qint64 scheduleId)
{
    // Its Recipients rows stay: nothing reads them once the schedule is gone.
    return ExecuteStatement(
        QStringLiteral("delete from Schedules where UniqueID = ?"), { scheduleId });
}

bool SetScheduleDisabled(qint64 scheduleId, bool disabled)
{
    return ExecuteStatement(QStringLiteral("update Schedules set Disable = ? where UniqueID = ?"),
        { disabled ? 1 : 0, scheduleId });
}

bool RunSchedule(qint64 scheduleId, QString *error)
{
    // A valid date makes SpoolSchedule treat this as a manual run: the entries are dated today at
    // midnight and NextSendDate and Disable are left alone.
    return SpoolSchedule(scheduleId, DateText::wallClock(Clock::currentDate()), error);
}

std::optional<Schedule> LoadSchedule(qint64 scheduleId, QString *error)
{
    // Cleared first so that an empty error after nullopt means the schedule does not exist.
    setError(error, QString());
    const auto row
        = OpenQuery(QStringLiteral("select * from Schedules where UniqueID = ?"), { scheduleId });
    if (!row) {
        setError(error, databaseError(QStringLiteral("The schedule cannot be read")));
        return std::nullopt;
    }
    if (row->eof())
        return std::nullopt;
    Schedule schedule;
    schedule.id = scheduleId;
    schedule.reportType = row->value(QStringLiteral("ReportType")).toInt();
    schedule.name = row->value(QStringLiteral("Name")).toString();
    schedule.startDate = row->value(QStringLiteral("StartDate")).toDateTime().date();
    // Time is stored as a full date-time on the zero date; only its time part is kept.
    schedule.time = row->value(QStringLiteral("Time")).toDateTime().time();
    schedule.saveToFile = nonZero(row->value(QStringLiteral("SaveToHD")));
    schedule.sendToPrinter = nonZero(row->value(QStringLiteral("SendToPrinter")));
    schedule.disabled = nonZero(row->value(QStringLiteral("Disable")));
    const auto recipients = scheduleRecipients(scheduleId);
    if (!recipients) {
        setError(error, databaseError(QStringLiteral("The recipients cannot be read")));
        return std::nullopt;
    }
    // Recipients whose address-book entry was deleted are still returned.
    for (const Recipient &recipient : *recipients)
        schedule.recipients.append(recipient.address);
    return schedule;
}

bool SaveSchedule(Schedule &schedule, QString *error)
{
    if (!IsReportType(schedule.reportType)) {
        setError(error, QStringLiteral("The report type %1 is unknown.").arg(schedule.reportType));
        return false;
    }
    if (!schedule.startDate.isValid() || !schedule.time.isValid()) {
        setError(error, QStringLiteral("The schedule needs a valid date and time."));
        return false;
    }
    Database &database = Database::instance();
    if (!database.transaction()) {
        setError(error, databaseError(QStringLiteral("The schedule cannot be saved")));
        return false;
    }
    const auto fail = [&](const QString &text) {
        database.rollback();
        setError(error, text);
        return false;
    };
    // Each recipient is checked inside the transaction, before anything is written, so a deleted
    // entry aborts the save with no change stored.
    for (const qint64 address : std::as_const(schedule.recipients)) {
        const auto entry = database.openQuery(
            QStringLiteral("select UniqueID from EMailAddress where UniqueID = ?"), { address });
        if (!entry)
            return fail(databaseError(QStringLiteral("The address book cannot be read")));
        if (entry->eof())
            return fail(QStringLiteral("A recipient was deleted from the address book meanwhile "
                                       "(entry %1); choose the recipients again.")
                            .arg(address));
    }

    auto row = database.openQuery(
        QStringLiteral("select * from Schedules where UniqueID = ?"), { schedule.id });
    if (!row)
        return fail(databaseError(QStringLiteral("The schedule cannot be saved")));
    // An id that matches no row, such as 0 for a new schedule, adds a row; its new UniqueID is
    // read back after update().
    const bool stored = row->eof() ? row->addNew() : row->edit();
    if (schedule.name.isEmpty())
        schedule.name = ReportKindName(schedule.reportType);
    // The time is stored on the zero date, and saving always writes Disable = 0 and resets
    // NextSendDate, so a schedule switched off earlier runs again from its start date.
    const QDateTime time = DateText::wallClock(DateText::zeroDate().date(), schedule.time);
    const bool written = stored && row->setValue(QStringLiteral("Name"), schedule.name)
        && row->setValue(QStringLiteral("ReportType"), schedule.reportType)
        && row->setValue(QStringLiteral("Time"), time)
        && row->setValue(QStringLiteral("SaveToHD"), schedule.saveToFile ? 1 : 0)
        && row->setValue(QStringLiteral("SendToPrinter"), schedule.sendToPrinter ? 1 : 0)
        && row->setValue(QStringLiteral("StartDate"), DateText::wallClock(schedule.startDate))
        && row->setValue(
            QStringLiteral("NextSendDate"), DateText::wallClock(schedule.startDate, schedule.time))
        && row->setValue(QStringLiteral("Disable"), 0) && row->update();
    if (!written)
        return fail(databaseError(QStringLiteral("The schedule cannot be saved")));
    const qint64 id = row->value(QStringLiteral("UniqueID")).toLongLong();

    // The recipient list is replaced whole: old rows are deleted, then one row is inserted per
    // entry in list order, duplicates included.
    bool ok = database.executeStatement(
        QStringLiteral("delete from Recipients where ScheduleRef = ?"), { id });
    for (const qint64 address : std::as_const(schedule.recipients)) {
        ok = ok
            && database.executeStatement(
                QStringLiteral(
                    "insert into Recipients (EmailAddressRef, ScheduleRef) values (?, ?)"),
                { address, id });
    }
    if (!ok || !database.commit())
        return fail(databaseError(QStringLiteral("The schedule cannot be saved")));
    // The id and disabled flag in the caller's struct change only after a successful commit; a
    // failed save leaves them as they were, though the name may already have been filled in.
    schedule.id = id;
    schedule.disabled = false;
    return true;
}

} // namespace Schedules
