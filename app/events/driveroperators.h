#pragma once

#include "router/responsedata.h"

#include <QList>
#include <QString>

#include <optional>

class ServerConnection;

/// \brief The operators the Tarvik driver keeps: listing those still at the site, adding and
/// removing them through the router.
///
/// The local `Operators` table is not touched here; it follows at the next synchronisation.
namespace DriverOperators {

/// One operator as the driver lists it: the name and the ID text as sent.
struct Operator
{
    QString name;
    QString id;

    bool operator==(const Operator &) const = default;
};

/// The driver's operators who still work at the site, in ID order.
inline const QString CurrentOperatorsQuery
    = QStringLiteral("select * from operators where enddate is null or enddate = 0 order by id");

/// Asks the driver \a driverID for its current operators. Nothing on failure; \a error then gets
/// the connection's description of it, what the answer lacks, or that no driver was chosen.
std::optional<QList<Operator>> GetCurrentOperators(
    ServerConnection &router, const QString &driverID, QString *error);

/// The numeric value of an ID as a list shows it (0 for text that is no number).
qint64 IDValue(const QString &idText);

/// The ID proposed for a new operator: the lowest free ID from the lowest one listed on (0 for an
/// empty list), so a gap is filled first ({1, 2, 3, 5} gives 4, {3, 4, 5} gives 6).
qint32 ProposeID(const QList<qint64> &ids);

/// Asks the driver to add an operator ("SAVE OPERATOR"); the answer's ErrorCode tells.
ResponseData SaveOperator(
    ServerConnection &router, const QString &driverID, const QString &name, qint32 id);

/// Asks the driver to remove the operator of \a idText ("DELETE OPERATOR"); the answer's
/// ErrorCode tells.
ResponseData DeleteOperator(
    ServerConnection &router, const QString &driverID, const QString &idText);

/// The ID a successful "DELETE OPERATOR" answer names as removed; the ID asked for, \a sentID,
/// when the answer names none.
qint64 RemovedID(const ResponseData &answer, const QString &sentID);

} // namespace DriverOperators
