#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class SettingsFile;

/// \brief Which chain database a site pushes to, and as which site, as the settings file keeps
/// it (ChainSiteCode, ChainDatabase).
namespace ChainSettings {

/// Why \a code cannot be a site code; empty when it can: 1 to 63 letters, digits, '-' and '_'
/// (it names the site's login role, and PostgreSQL keeps 63 bytes of a name).
QString SiteCodeRefusal(const QString &code);

/// Why \a address (a libpq connection string or postgresql:// address) cannot name the chain
/// database; empty when it can. A password in it is refused: it belongs in the user's password
/// file (~/.pgpass or PGPASSFILE), not in the settings or on a command line.
QString AddressRefusal(const QString &address);

/// Why the location window, init and settings set refuse \a code with \a address; empty when
/// they accept them. Both empty: the site pushes nowhere. A chain database needs a site code.
QString Refusal(const QString &code, const QString &address);

/// Stores both; false, storing nothing, when Refusal() refuses them.
bool Store(const QString &code, const QString &address, SettingsFile &settings);

/// The libpq keywords and values a connection to \a address starts with, before the address
/// itself (which overrides them): sslmode=require unless the address or PGSSLMODE sets a mode
/// or every server it names is on this machine (a Unix socket or a loopback address), so that
/// a password travels only over TLS; connect_timeout=10 unless it or PGCONNECT_TIMEOUT sets one.
QList<std::pair<QByteArray, QByteArray>> ConnectionDefaults(const QString &address);

/// Whether \a settings name a chain database to push to.
bool Configured(const SettingsFile &settings);

} // namespace ChainSettings
