#pragma once

#include <QString>

struct GeneratorOptions;

namespace Chain {
class Connection;
}

/// A generated site's local database at \a path, as the synchronisation and the statistics leave
/// it, with one operator; the events are driver "1-3"'s. False with the reason in \a error.
bool MakeSiteDatabase(const QString &path, const GeneratorOptions &options, QString *error);

/// What must hold of site \a site in the chain database after any fault, read through the
/// owner's connection \a owner: its events are exactly the local events of \a localDatabase up to
/// the site's high-water mark, none above it. Empty when it holds, else why not.
QString ChainAfterChecks(Chain::Connection &owner, const QString &localDatabase, const QString &site);

/// The events of \a site in the chain database; -1 when they cannot be counted.
qint64 ChainEventCount(Chain::Connection &owner, const QString &site);
