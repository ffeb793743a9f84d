#pragma once

#include "delivery/schedules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

/// \brief The spool: reports waiting to be printed, saved or mailed, one ReportSpooler row per
/// delivery, with its attempts and the time of the next one.
///
/// Everything here works on the program's open database and reads the time from Clock; each
/// change is committed before the function returns.
namespace ReportSpooler {

/// Delivery targets besides address-book entries (EMailAddressRef).
inline constexpr qint64 PrintTarget = -1;
inline constexpr qint64 FileTarget = -2;

/// An entry is switched off after this many failed attempts.
inline constexpr int MaxAttempts = 20;
/// The longest wait between two attempts, in minutes.
inline constexpr int MaxRetryMinutes = 1440;
/// Status texts are cut to this length.
inline constexpr int MaxStatusLength = 255;

inline const QString PendingStatus = QStringLiteral("Pending");
inline const QString MaxAttemptsText
    = QStringLiteral("Maximum number of attempts reached. Report Disabled");
/// Ends the status of an entry switched off at once because no attempt could ever deliver it.
inline const QString NeverDeliverableText
    = QStringLiteral("Trying again cannot deliver it. Report Disabled");

/// One spool entry as a pass reads it.
struct Entry
{
    qint64 id = 0;
    /// The report date; invalid when the stored one cannot be read.
    QDateTime date;
    QString storedDate;
    qint64 target = 0;
    int reportType = 0;
    QString reportName;
    QString status;
    bool disabled = false;
    int attemptsMade = 0;
    QDateTime nextSendTime;
};

/// The entries due at \a now (switched on, next attempt not after now), in spooling order. So
/// what a pass's scheduler has just spooled goes out in the same pass. Nothing
/// (with the reason in \a error) when the table cannot be read.
std::optional<QList<Entry>> DueEntries(const QDateTime &now, QString *error = nullptr);

/// The entry \a id as it is stored now; nothing when it is gone or cannot be read.
std::optional<Entry> ReadEntry(qint64 id);

/// When an entry that has failed \a attemptsMade times before fails again at \a now is tried
/// next: 1, 2, 4 ... minutes later, never more than a day.
QDateTime RetryTime(const QDateTime &now, int attemptsMade);

/// What a failed attempt stored.
struct Failure
{
    int attemptsMade = 0;
    bool disabled = false;
    QString status;
    QDateTime nextSendTime;
};

/// How a failed attempt is recorded.
enum class Retry {
    Later, ///< tried again later, switched off after the last allowed attempt
    Never, ///< no attempt can ever succeed (a report that cannot be made, a file name that
           ///< cannot be, an address no server takes): switched off at once
};

/// Records that entry \a entry failed at \a now with \a errorText: the next attempt is put off,
/// the attempt counted, the entry switched off after the last allowed attempt (or at once when
/// \a retry is Never), and the status set to the text's first 255 characters. An entry switched
/// off here ends its status with the reason it was (DisabledStatus()). False when the row could
/// not be written.
bool RecordFailure(const Entry &entry, const QString &errorText, const QDateTime &now,
    Failure *stored, Retry retry = Retry::Later);

/// The status of an entry the program switches off: as much of \a reason as fits in 255
/// characters, then a line with \a marker (MaxAttemptsText or NeverDeliverableText), which is
/// never cut off.
QString DisabledStatus(const QString &reason, const QString &marker = NeverDeliverableText);

/// Whether the program itself switched the entry off (after the last attempt, or because it can
/// never be delivered) and it waits for someone to act; an entry the user switched off is not.
bool IsStuck(const Entry &entry);

/// The stuck entries, in spooling order. Nothing (with the reason in \a error) when the table
/// cannot be read.
std::optional<QList<Entry>> StuckEntries(QString *error = nullptr);

/// All entries, in spooling order. Nothing (with the reason in \a error) when the table cannot
/// be read.
std::optional<QList<Entry>> AllEntries(QString *error = nullptr);

/// Why no report can be made for an entry of \a type dated \a date (invalid when \a storedDate,
/// the stored text, could not be read); empty when one can.
QString CannotMakeReport(int type, const QDateTime &date, const QString &storedDate);

/// The failure of a mail to address-book entry \a address, which no longer exists.
QString MissingRecipientText(qint64 address);

/// Deletes a delivered entry.
bool RemoveDelivered(qint64 id);

/// The file a report saved by the spooler is written to: \a reportName followed by the business
/// day of \a reportDate (15 hours earlier) as yyyy_MM_dd and ".htm". Empty, with the reason in
/// \a error, when the name holds characters a file name cannot hold.
QString ReportFileName(const QString &reportName, const QDateTime &reportDate, QString *error);

/// The business day a report dated \a reportDate is labelled with: 15 hours earlier.
QDate LabelDate(const QDateTime &reportDate);

/// "Report Name", "Date", "Recipient", "Attempts Made", "Next Send Time", "Disabled", "Status".
QStringList SpoolerColumns();

/// The spool list, in spooling order, keys id + "a". Nothing (with the reason in \a error) when
/// the table cannot be read.
std::optional<QList<Schedules::ListRow>> SpoolerListRows(QString *error = nullptr);

/// How a target shows in the list: "Send to Printer", "Save to File", or the address-book
/// entry's name and address (empty when it is gone).
QString TargetText(qint64 target);

/// Makes an entry due now with no attempts counted, switching it on; its status stays.
bool SendNow(qint64 id);
/// Switches an entry off, or on again as SendNow() does.
bool SetReportDisabled(qint64 id, bool disabled);
bool DeleteReport(qint64 id);

} // namespace ReportSpooler
