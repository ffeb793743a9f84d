/*
 * Reads and writes ReportSpooler table rows. readEntry turns each row into an Entry, the due and
 * stuck lists filter the full list ordered by UniqueID, and each write changes one row by
 * UniqueID. RecordFailure keeps the retry bookkeeping: a delay that doubles with each attempt up
 * to a cap, and a switch-off after MaxAttempts or for an entry that can never be delivered, with a
 * status marker that IsStuck recognises. Saved file names and spool list texts are built here as
 * well.
 */
#include "delivery/reportspooler.h"

#include "core/clock.h"
#include "core/datetext.h"
#include "delivery/addressbook.h"

#include <QFile>

namespace ReportSpooler {

namespace {

const QString kYes = QStringLiteral("Yes");
// What a file name in the program folder may not hold, on this system or on the ones the folder
// may be copied to.
const QString kForbiddenInFileName = QStringLiteral("/\\:*?\"<>|");
// The longest file name most file systems take, in bytes.
constexpr int kMaxFileNameBytes = 255;

// error is optional; a null pointer drops the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString databaseError(const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, Database::instance().lastError());
}

// A Date value that is not a date-time is kept as text in storedDate with date left invalid, so
// CannotMakeReport can quote it. A NextSendTime that is not a date-time stays invalid, which makes
// the entry due.
Entry readEntry(const Recordset &row)
{
    Entry entry;
    entry.id = row.value(QStringLiteral("UniqueID")).toLongLong();
    const QVariant date = row.value(QStringLiteral("Date"));
    if (date.typeId() == QMetaType::QDateTime)
        entry.date = date.toDateTime();
    else
        entry.storedDate = date.toString();
    entry.target = row.value(QStringLiteral("EMailAddressRef")).toLongLong();
    entry.reportType = row.value(QStringLiteral("ReportType")).toInt();
    entry.reportName = row.value(QStringLiteral("ReportName")).toString();
    entry.status = row.value(QStringLiteral("Status")).toString();
    entry.disabled = row.value(QStringLiteral("Disable")).toLongLong() != 0;
    entry.attemptsMade = row.value(QStringLiteral("AttemptsMade")).toInt();
    const QVariant next = row.value(QStringLiteral("NextSendTime"));
    if (next.typeId() == QMetaType::QDateTime)
        entry.nextSendTime = next.toDateTime();
    return entry;
}

QDateTime wallClockOf(const QDateTime &time)
{
    return DateText::wallClock(time.date(), time.time());
}

} // namespace

std::optional<QList<Entry>> AllEntries(QString *error)
{
    const auto rows
        = OpenQuery(QStringLiteral("select * from ReportSpooler order by ReportSpooler.UniqueID"));
    if (!rows) {
        setError(error, databaseError(QStringLiteral("The spool cannot be read")));
        return std::nullopt;
    }
    QList<Entry> entries;
    for (; !rows->eof(); rows->moveNext())
        entries.append(readEntry(*rows));
    return entries;
}

std::optional<QList<Entry>> DueEntries(const QDateTime &now, QString *error)
{
    auto entries = AllEntries(error);
    if (!entries)
        return std::nullopt;
    const QDateTime wallNow = wallClockOf(now);
    // Entries of a database from before attempts were counted have no next time: due.
    entries->removeIf([&wallNow](const Entry &entry) {
        // An entry is due when it is not disabled and its next time is missing or not after the
        // wall clock; a next time equal to now is due.
        return entry.disabled || (entry.nextSendTime.isValid() && entry.nextSendTime > wallNow);
    });
    return entries;
}

std::optional<QList<Entry>> StuckEntries(QString *error)
{
    auto entries = AllEntries(error);
    if (entries)
        entries->removeIf([](const Entry &entry) { return !IsStuck(entry); });
    return entries;
}

// User switch-offs set Disable without touching Status, so only entries RecordFailure switched
// off, whose status ends in a marker, count as stuck.
bool IsStuck(const Entry &entry)
{
    return entry.disabled
        && (entry.status.endsWith(MaxAttemptsText) || entry.status.endsWith(NeverDeliverableText));
}

// Cuts the reason so the whole status fits MaxStatusLength. For example, a 20-character marker
// plus the 2-character separator leaves MaxStatusLength − 22 characters for the reason.
QString DisabledStatus(const QString &reason, const QString &marker)
{
    const QString separator = QStringLiteral("\r\n");
    return reason.left(MaxStatusLength - marker.size() - separator.size()) + separator + marker;
}

std::optional<Entry> ReadEntry(qint64 id)
{
    const auto row
        = OpenQuery(QStringLiteral("select * from ReportSpooler where UniqueID = ?"), { id });
    if (!row || row->eof())
        return std::nullopt;
    return readEntry(*row);
}

// Waits 2^attempts minutes, capped: 0 attempts give 1 minute and 3 give 8. A negative count waits
// as for 0, and 11 or more wait 2048 minutes unless MaxRetryMinutes is lower.
QDateTime RetryTime(const QDateTime &now, int attemptsMade)
{
    // 2^11 minutes is already beyond a day; larger counts must not overflow the shift.
    const int exponent = std::clamp(attemptsMade, 0, 11);
    const qint64 minutes = std::min<qint64>(qint64(1) << exponent, MaxRetryMinutes);
    return now.addSecs(minutes * 60);
}

bool RecordFailure(const Entry &entry, const QString &errorText, const QDateTime &now,
    Failure *stored, Retry retry)
{
    Failure failure;
    // A count written by hand beyond the limit must not run over when one is added.
    const int before = std::clamp(entry.attemptsMade, 0, MaxAttempts);
    // The delay uses the count before this attempt, so the first failure waits 1 minute.
    failure.nextSendTime = RetryTime(now, before);
    failure.attemptsMade = before + 1;
    // When the entry's stored count is MaxAttempts − 1, the new count reaches the limit and the
    // entry is switched off with MaxAttemptsText.
    failure.disabled = retry == Retry::Never || failure.attemptsMade >= MaxAttempts;
    if (retry == Retry::Never)
        failure.status = DisabledStatus(errorText);
    else if (failure.disabled)
        failure.status = DisabledStatus(errorText, MaxAttemptsText);
    else
        failure.status = errorText.left(MaxStatusLength);
    // One statement: the attempt is counted together with its outcome. An entry the user
    // switched off meanwhile stays off.
    const bool ok = ExecuteStatement(
        QStringLiteral("update ReportSpooler set NextSendTime = ?, AttemptsMade = ?, "
                       "Disable = case when ? = 1 then 1 else Disable end, Status = ? "
                       "where UniqueID = ?"),
        { failure.nextSendTime, failure.attemptsMade, failure.disabled ? 1 : 0, failure.status,
            entry.id });
    if (stored)
        *stored = failure;
    return ok;
}

// An empty result means a report can be made; otherwise the text says why none ever can.
QString CannotMakeReport(int type, const QDateTime &date, const QString &storedDate)
{
    if (!Schedules::IsReportType(type))
        return QStringLiteral("The report type %1 is unknown; no report can be made for it.")
            .arg(type);
    if (!date.isValid()) {
        if (storedDate.isEmpty())
            return QStringLiteral("The report date is missing; no report can be made.");
        return QStringLiteral("The report date \"%1\" cannot be read; no report can be made.")
            .arg(storedDate);
    }
    return {};
}

QString MissingRecipientText(qint64 address)
{
    return QStringLiteral("The recipient is no longer in the address book (entry %1); nothing "
                          "can be sent to it.")
        .arg(address);
}

bool RemoveDelivered(qint64 id)
{
    return ExecuteStatement(QStringLiteral("delete from ReportSpooler where UniqueID = ?"), { id });
}

// Shifts the time back 15 hours before taking its date, so 06:00 labels the previous day, 14:59
// the previous day and 15:00 the same day.
QDate LabelDate(const QDateTime &reportDate)
{
    return reportDate.addSecs(-15 * 3600).date();
}

QString ReportFileName(const QString &reportName, const QDateTime &reportDate, QString *error)
{
    for (const QChar c : reportName) {
        // Rejects control characters, DEL and the forbidden set, so the name is never cleaned up
        // silently.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || kForbiddenInFileName.contains(c)) {
            setError(error,
                QStringLiteral("The report name \"%1\" holds characters a file name cannot hold "
                               "(/ \\ : * ? \" < > | or line breaks); the report was not saved.")
                    .arg(reportName.simplified()));
            return {};
        }
    }
    // The name, the label day as yyyy_MM_dd and ".htm" run together; an empty report name gives
    // just the date and extension.
    const QString name = reportName + LabelDate(reportDate).toString(QStringLiteral("yyyy_MM_dd"))
        + QStringLiteral(".htm");
    // Measured in encoded bytes, so names with multibyte characters reach the limit with fewer
    // characters.
    if (QFile::encodeName(name).size() > kMaxFileNameBytes) {
        setError(error,
            QStringLiteral("The report name \"%1\" is too long for a file name; the report was not "
                           "saved.")
                .arg(reportName));
        return {};
    }
    return name;
}

// The order matches the cells SpoolerListRows builds for each row.
QStringList SpoolerColumns()
{
    return { QStringLiteral("Report Name"), QStringLiteral("Date"), QStringLiteral("Recipient"),
        QStringLiteral("Attempts Made"), QStringLiteral("Next Send Time"),
        QStringLiteral("Disabled"), QStringLiteral("Status") };
}

QString TargetText(qint64 target)
{
    if (target == PrintTarget)
        return QStringLiteral("Send to Printer");
    if (target == FileTarget)
        return QStringLiteral("Save to File");
    AddressBook::Entry entry;
    // Returns an empty text for a non-positive target other than the two named ones, and for an
    // address book entry that no longer exists.
    if (target <= 0 || !AddressBook().Find(target, &entry))
        return {};
    return entry.name + QStringLiteral(" (") + entry.address + u')';
}

// Reads the raw columns rather than Entry values, so dates that cannot be read still reach
// ListDateText as stored.
std::optional<QList<Schedules::ListRow>> SpoolerListRows(QString *error)
{
    const auto rows
        = OpenQuery(QStringLiteral("select * from ReportSpooler order by ReportSpooler.UniqueID"));
    if (!rows) {
        setError(error, databaseError(QStringLiteral("The spool cannot be read")));
        return std::nullopt;
    }
    QList<Schedules::ListRow> list;
    for (; !rows->eof(); rows->moveNext()) {
        const qint64 id = rows->value(QStringLiteral("UniqueID")).toLongLong();
        list.append({ QString::number(id) + u'a',
            { rows->value(QStringLiteral("ReportName")).toString(),
                Schedules::ListDateText(rows->value(QStringLiteral("Date"))),
                TargetText(rows->value(QStringLiteral("EMailAddressRef")).toLongLong()),
                QString::number(rows->value(QStringLiteral("AttemptsMade")).toLongLong()),
                Schedules::ListDateText(rows->value(QStringLiteral("NextSendTime"))),
                rows->value(QStringLiteral("Disable")).toLongLong() != 0 ? kYes : QString(),
                rows->value(QStringLiteral("Status")).toString() } });
    }
    return list;
}

bool SendNow(qint64 id)
{
    // The old status stays visible until the next attempt replaces it.
    return ExecuteStatement(QStringLiteral("update ReportSpooler set Disable = 0, "
                                           "NextSendTime = ?, AttemptsMade = 0 where UniqueID = ?"),
        { Clock::currentDateTime(), id });
}

bool SetReportDisabled(qint64 id, bool disabled)
{
    // Turning an entry back on goes through SendNow, so it becomes due at once with a fresh
    // attempt count.
    if (!disabled)
        return SendNow(id);
    return ExecuteStatement(
        QStringLiteral("update ReportSpooler set Disable = 1 where UniqueID = ?"), { id });
}

bool DeleteReport(qint64 id)
{
    return ExecuteStatement(QStringLiteral("delete from ReportSpooler where UniqueID = ?"), { id });
}

} // namespace ReportSpooler
