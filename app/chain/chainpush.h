#pragma once

#include "core/locationsettings.h"

#include <QString>

#include <functional>

class Database;
class SettingsFile;

namespace Chain {

class Connection;

/// What a site pushes besides its database: who it is and where it is.
struct PushSite
{
    /// The site code, which is also its login role's name.
    QString code;
    /// The driver whose events the local log holds (TarvikDriverID).
    QString driver;
    LocationSettings::LocationDetails location;

    /// The site as \a settings describe it.
    static PushSite fromSettings(const SettingsFile &settings);
};

/// What a push did.
struct PushResult
{
    /// Events sent by this push (some may have been there already).
    qint64 events = 0;
    /// Days whose summaries were sent.
    qint64 days = 0;
    /// The driver and event number up to which the chain database holds the site's events, as
    /// committed; driver empty when no batch was committed and none was read.
    QString driver;
    qint64 mark = 0;
};

/// Events sent in one transaction: a push that is cut off loses at most one batch's work.
constexpr int PushBatchEvents = 50000;

/// \brief Pushes the site's new data from \a local into the chain database \a chain.
///
/// The events above the site's high-water mark go in batches of PushBatchEvents, each in one
/// transaction with the mark it moves; then, in one further transaction, the location details,
/// the operators, the user-code lists, the daily and show summaries of every day whose daily
/// summary differs from the chain database's, and the time of the push. A push cut off anywhere
/// resumes from the committed mark; events the chain database has already are skipped.
/// \a progress gets the events sent so far and the events to send. False with the reason in
/// \a error; \a result holds what was committed before the failure.
bool Push(Database &local, Connection &chain, const PushSite &site,
    const std::function<void(qint64 done, qint64 total)> &progress, PushResult *result,
    QString *error);

/// Opens \a databasePath read-only and the chain database at \a address, and pushes; what a push
/// in a thread of its own, or in the command line, runs.
bool PushDatabase(const QString &databasePath, const QString &address, const PushSite &site,
    const std::function<void(qint64 done, qint64 total)> &progress, PushResult *result,
    QString *error);

/// Keeps the committed mark of \a result in \a settings, so that the local purge keeps every event
/// above it (see DatabaseMaintenance::PushedMark).
void RecordPushedMark(const PushResult &result, SettingsFile &settings);

} // namespace Chain
