#include "core/chainsettings.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <libpq-fe.h>

namespace ChainSettings {

namespace {

// The keywords libpq reads from an address, with their values; nothing when it cannot be read.
struct ParsedAddress
{
    bool valid = false;
    QString error;
    QString host;
    QString hostaddr;
    bool sslModeSet = false;
    bool timeoutSet = false;
    bool password = false;
};

ParsedAddress parseAddress(const QString &address)
{
    ParsedAddress parsed;
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(address.toUtf8().constData(), &message);
    if (!options) {
        // libpq may leave the message null when it runs out of memory, hence the fallback text.
        parsed.error = message ? QString::fromUtf8(message).trimmed()
                               : QStringLiteral("out of memory");
        PQfreemem(message);
        return parsed;
    }
    parsed.valid = true;
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        // Keywords that are unset or empty are skipped, so "host=" counts as no host.
        if (!option->val || !*option->val)
            continue;
        const QByteArray keyword(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (keyword == "host")
            parsed.host = value;
        else if (keyword == "hostaddr")
            parsed.hostaddr = value;
        else if (keyword == "sslmode")
            parsed.sslModeSet = true;
        else if (keyword == "connect_timeout")
            parsed.timeoutSet = true;
        else if (keyword == "password")
            parsed.password = true;
    }
    PQconninfoFree(options);
    return parsed;
}

// A server on this machine: a Unix socket (a folder name), or a loopback name or address.
bool isLocal(const QString &host)
{
    // A host that starts with '/' or '@' is treated as a Unix socket, which is always on this
    // machine.
    if (host.startsWith(u'/') || host.startsWith(u'@'))
        return true;
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host name such as db.example.com does not parse as an address, so it is not local; only
    // "localhost" and loopback addresses are.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Whether every server an address names is on this machine; no host at all means libpq's default,
// PGHOST or the Unix socket.
bool onlyLocalServers(const ParsedAddress &parsed)
{
    // hostaddr is taken over host when both are set. The PGHOSTADDR and PGHOST fallbacks apply
    // only when the address names neither.
    QString hosts = !parsed.hostaddr.isEmpty() ? parsed.hostaddr : parsed.host;
    if (hosts.isEmpty())
        hosts = qEnvironmentVariable("PGHOSTADDR", qEnvironmentVariable("PGHOST"));
    if (hosts.isEmpty())
        return true;
    const QStringList names = hosts.split(u',');
    return std::all_of(names.cbegin(), names.cend(), [](const QString &name) {
        return name.isEmpty() || isLocal(name.trimmed());
    });
}

} // namespace

QString SiteCodeRefusal(const QString &code)
{
    // The pattern admits 1 to 63 ASCII letters, digits, '-' and '_'. The empty-code case is
    // checked first so that it gets its own message.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,63}$"));
    if (code.isEmpty())
        return QStringLiteral("Enter the site code: letters, digits, '-' and '_'.");
    if (!form.match(code).hasMatch())
        return QStringLiteral("The site code \"%1\" may hold only letters, digits, '-' and '_', "
                              "63 at most.")
            .arg(code);
    return {};
}

QString AddressRefusal(const QString &address)
{
    if (address.trimmed().isEmpty())
        return QStringLiteral("Name the chain database, such as "
                              "postgresql://site@chain.example.com/showpulse.");
    const ParsedAddress parsed = parseAddress(address);
    if (!parsed.valid)
        return QStringLiteral("The chain database's address cannot be read: %1").arg(parsed.error);
    // The address is refused if it sets a password in any form, whether as a URI user:password or
    // as password=.
    if (parsed.password)
        return QStringLiteral("The chain database's address must not hold a password: put it in "
                              "the password file ~/.pgpass (or the file PGPASSFILE names).");
    return {};
}

QString Refusal(const QString &code, const QString &address)
{
    // Both values empty is accepted and means the site pushes nowhere. Any address, even one with
    // no code, must then pass the site code check.
    if (code.isEmpty() && address.trimmed().isEmpty())
        return {};
    if (!code.isEmpty() || !address.trimmed().isEmpty()) {
        const QString codeRefusal = SiteCodeRefusal(code);
        if (!codeRefusal.isEmpty())
            return codeRefusal;
    }
    if (!address.trimmed().isEmpty()) {
        const QString addressRefusal = AddressRefusal(address);
        if (!addressRefusal.isEmpty())
            return addressRefusal;
    }
    // This check runs on the untrimmed address, even though Store saves the trimmed one.
    if (!SettingsFile::CanHold(address, false))
        return QStringLiteral("The settings file cannot hold this chain database address (line "
                              "breaks, characters outside Latin-1 or text framed by asterisks).");
    return {};
}

bool Store(const QString &code, const QString &address, SettingsFile &settings)
{
    if (!Refusal(code, address).isEmpty())
        return false;
    settings.SetFileValue(SettingsKeys::ChainSiteCode, code);
    // The address is stored trimmed, while the code is stored exactly as given.
    settings.SetFileValue(SettingsKeys::ChainDatabase, address.trimmed());
    return true;
}

QList<std::pair<QByteArray, QByteArray>> ConnectionDefaults(const QString &address)
{
    const ParsedAddress parsed = parseAddress(address);
    QList<std::pair<QByteArray, QByteArray>> defaults;
    // sslmode=require is added only when neither the address nor PGSSLMODE chooses a mode and at
    // least one server the address names is not on this machine.
    if (!parsed.sslModeSet && !qEnvironmentVariableIsSet("PGSSLMODE") && !onlyLocalServers(parsed))
        defaults.append(std::pair<QByteArray, QByteArray>("sslmode", "require"));
    if (!parsed.timeoutSet && !qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT"))
        defaults.append(std::pair<QByteArray, QByteArray>("connect_timeout", "10"));
    return defaults;
}

bool Configured(const SettingsFile &settings)
{
    // Only the address decides whether a chain is configured; the site code is not checked here.
    return !settings.GetFileValue(SettingsKeys::ChainDatabase).trimmed().isEmpty();
}

} // namespace ChainSettings
