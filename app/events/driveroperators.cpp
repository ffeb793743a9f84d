/*
 * Wraps the driver's operator list for its callers. It reads the current operators through the
 * router connection, turns the ID text of a list into numbers, and proposes a free ID. It also
 * sends the save and delete requests, whose answers the caller checks. Every request goes to the
 * driver named by driverID through the given ServerConnection, and nothing here writes to the
 * local database.
 */
#include "events/driveroperators.h"

#include "core/valuetext.h"
#include "events/eventlog.h"
#include "router/serverconnection.h"
#include "router/serverconnectionheader.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace DriverOperators {

namespace {

const QString kName = QStringLiteral("name");
const QString kID = QStringLiteral("id");

} // namespace

std::optional<QList<Operator>> GetCurrentOperators(
    ServerConnection &router, const QString &driverID, QString *error)
{
    // A driver ID made only of blanks counts as none, so no request goes out for it.
    if (ValueText::trimBlanks(driverID).isEmpty()) {
        *error = EventLog::NoDriverSelected;
        return std::nullopt;
    }
    std::optional<TCPIPRecordSet> rows = router.GetRecordset(driverID, CurrentOperatorsQuery);
    if (!rows) {
        *error = router.GetLastErrorDescription();
        return std::nullopt;
    }
    // MissingFields reports nothing for an answer without rows, so a driver with no current
    // operators gives an empty list, not a failure.
    if (const QString missing
        = EventLog::MissingFields(*rows, QStringLiteral("operators"), { kName, kID });
        !missing.isEmpty()) {
        *error = missing;
        return std::nullopt;
    }
    QList<Operator> operators;
    // Record rows are numbered from 1.
    for (int row = 1; row <= rows->RecordCount(); ++row)
        operators.append({ rows->AsString(row, kName), rows->AsString(row, kID) });
    return operators;
}

qint64 IDValue(const QString &idText)
{
    const double value = ValueText::numericValue(idText);
    if (!std::isfinite(value))
        return 0;
    // The value is clamped to the 32-bit range before rounding, so 3e9 gives 2147483647, and 2.5
    // rounds away from zero to 3.
    return static_cast<qint64>(std::llround(std::clamp(value,
        double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max()))));
}

qint32 ProposeID(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return 0;
    const QSet<qint64> taken(ids.cbegin(), ids.cend());
    // IDs are never negative where operators type them.
    qint64 proposal = qMax<qint64>(0, *std::min_element(ids.cbegin(), ids.cend()));
    while (taken.contains(proposal))
        ++proposal;
    // The result is capped at the largest qint32.
    return static_cast<qint32>(qMin<qint64>(proposal, std::numeric_limits<qint32>::max()));
}

ResponseData SaveOperator(
    ServerConnection &router, const QString &driverID, const QString &name, qint32 id)
{
    using ServerConnectionHeader::ItemToken;
    return router.SendRequest(driverID, QStringLiteral("SAVE OPERATOR"),
        name + ItemToken + ValueText::messageNumber(id) + ItemToken);
}

ResponseData DeleteOperator(
    ServerConnection &router, const QString &driverID, const QString &idText)
{
    return router.SendRequest(
        driverID, QStringLiteral("DELETE OPERATOR"), idText + ServerConnectionHeader::ItemToken);
}

qint64 RemovedID(const ResponseData &answer, const QString &sentID)
{
    // Item 1 of the answer data names the removed ID. When that item is no number, the ID that was
    // sent is used instead, and either one goes through IDValue's clamping.
    const QString removed = ServerConnectionHeader::GetItem(answer.Data(), 1);
    return IDValue(ValueText::isNumber(removed) ? removed : sentID);
}

} // namespace DriverOperators
