/*
 * Defines the "serve" command: its options, how their values are checked and copied into a
 * ServeOptions, and the run that starts a SiteServer and reports what it does. serveCommand()
 * hands back the option list and runServe; runServe rejects bad input with exit code 2 before
 * anything starts, and returns 1 when the server cannot start. Otherwise it prints a fixed header
 * and connects the router's and live feed's signals to lambdas that print one line per event. It
 * then stays in the Qt event loop until the application quits.
 */
#include "driverservice.h"
#include "messagetext.h"
#include "siteserver.h"
#include "sitesimcli.h"

#include <QCoreApplication>

namespace {

// No default value, so an unset --db reads as an empty path, which SiteServer takes as "no
// built-in driver".
const QCommandLineOption kDb(QStringLiteral("db"),
    QStringLiteral("The built-in driver's database (made by generate). Without it the router "
                   "has no built-in driver."),
    QStringLiteral("file"));
// No default either: when unset, options.port keeps ServeOptions::AutoPort and the router walks
// 2357 + 7·k for k = 0..10.
const QCommandLineOption kPort(QStringLiteral("port"),
    QStringLiteral("Listen on this port (default: the first free port of 2357, 2364, ... 2427 "
                   "after the squatted ones)."),
    QStringLiteral("port"));
// The default still goes through the loopback and IPv4 check in runServe.
const QCommandLineOption kAddress(QStringLiteral("address"),
    QStringLiteral("Listen on this loopback address, any of 127.0.0.0/8 (default 127.0.0.1): a "
                   "test can give the router a port walk of its own."),
    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
// Turns into port 0 in runServe.
const QCommandLineOption kAnyPort(QStringLiteral("any-port"),
    QStringLiteral("Listen on any free port; the first line of output names it."));
const QCommandLineOption kUsers(QStringLiteral("users"),
    QStringLiteral("Users file: ID, name, password, access list per line, separated by tabs "
                   "(default: user admin, password admin, full access)."),
    QStringLiteral("file"));
const QCommandLineOption kRemotes(QStringLiteral("remotes"),
    QStringLiteral("The location server's routers and clients (default: no location server; "
                   "REMOTE requests get 102)."),
    QStringLiteral("file"));
// The value is upper-cased before use, so "abc" becomes the ID "ABC".
const QCommandLineOption kRouterId(QStringLiteral("router-id"),
    QStringLiteral("The router's ID (default 1)."), QStringLiteral("id"), QStringLiteral("1"));
const QCommandLineOption kRouterName(QStringLiteral("router-name"),
    QStringLiteral("The router's name (default SITEROUTER)."), QStringLiteral("name"),
    QStringLiteral("SITEROUTER"));
const QCommandLineOption kDriverId(QStringLiteral("driver-id"),
    QStringLiteral("The built-in driver's client ID (default %1).").arg(DriverService::DefaultId),
    QStringLiteral("id"), DriverService::DefaultId.toString());
const QCommandLineOption kDriverName(QStringLiteral("driver-name"),
    QStringLiteral("The built-in driver's client name (default %1).")
        .arg(DriverService::DefaultName),
    QStringLiteral("name"), DriverService::DefaultName.toString());
const QCommandLineOption kLive(QStringLiteral("live"),
    QStringLiteral("Keep adding events: the site goes on from its last event, show by show."));
const QCommandLineOption kLiveSpeed(QStringLiteral("live-speed"),
    QStringLiteral("Site seconds per wall-clock second with --live (default 600: a show day in "
                   "about two minutes)."),
    QStringLiteral("x"), QStringLiteral("600"));
// Read as an unsigned 64-bit number.
const QCommandLineOption kSeed(QStringLiteral("seed"),
    QStringLiteral("Seed of the live days (default 1)."), QStringLiteral("s"), QStringLiteral("1"));
const QCommandLineOption kDelay(QStringLiteral("delay-ms"),
    QStringLiteral("Fault: the driver answers this many milliseconds late."), QStringLiteral("ms"));
const QCommandLineOption kNeverAnswer(
    QStringLiteral("never-answer"), QStringLiteral("Fault: the driver never answers."));
const QCommandLineOption kWrongSequence(QStringLiteral("wrong-sequence"),
    QStringLiteral("Fault: the driver answers with the request's sequence + 1."));
// Stored in FaultOptions::dropAfter: with n = 2, the third request on a connection closes it.
const QCommandLineOption kDropAfter(QStringLiteral("drop-after"),
    QStringLiteral("Fault: after n driver answers on a connection, the next request closes it."),
    QStringLiteral("n"));
const QCommandLineOption kErrorAfter(QStringLiteral("error-after"),
    QStringLiteral("Fault: after n driver answers on a connection, the next one is a driver "
                   "database error (the later ones are sound)."),
    QStringLiteral("n"));
const QCommandLineOption kGarbage(QStringLiteral("garbage"),
    QStringLiteral("Fault: the driver answers with bytes that form no message."));
const QCommandLineOption kEndless(QStringLiteral("endless"),
    QStringLiteral("Fault: the driver's answer never ends (data streams until the client hangs "
                   "up)."));
// Squatted ports are taken from the start of the walk; the range check keeps at least one walk
// port for the router.
const QCommandLineOption kSquat(QStringLiteral("squat-ports"),
    QStringLiteral("Fault: hold the first k ports of the walk with a service that is not a "
                   "router."),
    QStringLiteral("k"));

// Exit code 2 marks bad usage, apart from 1 for a server that could not start.
int usageError(QTextStream &err, const QString &text)
{
    err << "sitesim serve: " << text << "\n";
    return 2;
}

// An absent option leaves *value untouched, so the field keeps its default (-1 for dropAfter and
// errorAfter). Text that is not a number, or lies outside [low, high] inclusive, gives false:
// "--port 0" fails the range 1 to 65535.
bool readInt(const QCommandLineParser &parser, const QCommandLineOption &option, int low, int high,
    int *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int v = parser.value(option).toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

int runServe(const QCommandLineParser &parser, QTextStream &out, QTextStream &err)
{
    ServeOptions options;
    options.dbPath = parser.value(kDb);
    options.usersPath = parser.value(kUsers);
    options.remotesPath = parser.value(kRemotes);
    // IDs are upper-cased before they are checked, so the driver-ID clash test below also catches
    // "abc" against "ABC".
    options.router.id = parser.value(kRouterId).toUpper();
    options.router.name = parser.value(kRouterName);
    options.driverId = parser.value(kDriverId).toUpper();
    options.driverName = parser.value(kDriverName);
    if (!MessageText::isId(options.router.id))
        return usageError(err, QStringLiteral("--router-id takes printable text without colons."));
    if (!MessageText::isId(options.driverId) || options.driverId == options.router.id)
        return usageError(err,
            QStringLiteral("--driver-id takes printable text without colons, not the router's "
                           "ID."));
    // Names get the same text rule as IDs but keep their case.
    for (const QString &name : { options.router.name, options.driverName })
        if (!MessageText::isId(name))
            return usageError(
                err, QStringLiteral("Names take printable text without colons: %1").arg(name));

    // Unparsable text gives a null address, which is not loopback and is rejected. "::1" is
    // loopback too, but the protocol test turns it away.
    options.address = QHostAddress(parser.value(kAddress));
    if (!options.address.isLoopback()
        || options.address.protocol() != QAbstractSocket::IPv4Protocol)
        return usageError(err,
            QStringLiteral("--address takes a loopback address, 127.0.0.1 to 127.255.255.254."));
    // Checked first: otherwise a valid --port would be silently replaced by 0.
    if (parser.isSet(kPort) && parser.isSet(kAnyPort))
        return usageError(err, QStringLiteral("--port and --any-port exclude each other."));
    if (!readInt(parser, kPort, 1, 65535, &options.port))
        return usageError(err, QStringLiteral("--port takes a port number, 1 to 65535."));
    // Port 0 lets the system pick any free port; the header line reports which.
    if (parser.isSet(kAnyPort))
        options.port = 0;

    options.live = parser.isSet(kLive);
    bool ok = false;
    // --live-speed has a default, so it is always parsed. The negated range test also turns away
    // NaN, which fails both comparisons.
    options.liveOptions.speed = parser.value(kLiveSpeed).toDouble(&ok);
    if (!ok || !(options.liveOptions.speed >= 1 && options.liveOptions.speed <= 1e6))
        return usageError(err, QStringLiteral("--live-speed takes a number from 1 to 1000000."));
    // Negative text such as "-1" does not convert to an unsigned number and is rejected.
    options.liveOptions.seed = parser.value(kSeed).toULongLong(&ok);
    if (!ok)
        return usageError(err, QStringLiteral("--seed takes a whole number of 0 or more."));

    FaultOptions &faults = options.faults;
    // 3600000 ms is one hour.
    if (!readInt(parser, kDelay, 0, 3600000, &faults.delayMs))
        return usageError(err, QStringLiteral("--delay-ms takes 0 to 3600000."));
    if (!readInt(parser, kDropAfter, 0, 1000000000, &faults.dropAfter))
        return usageError(err, QStringLiteral("--drop-after takes a whole number of 0 or more."));
    if (!readInt(parser, kErrorAfter, 0, 1000000000, &faults.errorAfter))
        return usageError(err, QStringLiteral("--error-after takes a whole number of 0 or more."));
    faults.neverAnswer = parser.isSet(kNeverAnswer);
    faults.wrongSequence = parser.isSet(kWrongSequence);
    faults.garbage = parser.isSet(kGarbage);
    faults.endless = parser.isSet(kEndless);
    // Adding the bools counts how many of the three are set; more than one breaks the FaultOptions
    // rule.
    if (int(faults.neverAnswer) + int(faults.garbage) + int(faults.endless) > 1)
        return usageError(
            err, QStringLiteral("--never-answer, --garbage and --endless exclude each other."));
    // WalkPorts - 1 is 10, so at most 10 of the 11 walk ports are squatted.
    if (!readInt(parser, kSquat, 0, SiteServer::WalkPorts - 1, &options.squatPorts))
        return usageError(
            err, QStringLiteral("--squat-ports takes 0 to %1.").arg(SiteServer::WalkPorts - 1));
    // The live feed adds events to the driver's database. SiteServer::start checks this too, but
    // checking here gives the usage exit code.
    if (options.live && options.dbPath.isEmpty())
        return usageError(err, QStringLiteral("--live needs --db."));

    SiteServer server(options);
    QString error;
    if (!server.start(&error)) {
        err << "sitesim serve: " << error << "\n";
        return 1;
    }

    // The first line is for scripts and tests that wait for the router.
    out << "listening on " << server.port() << "\n";
    // The second line repeats the port together with the address and the router's identity.
    out << "router " << options.router.id << " \"" << options.router.name << "\" on "
        << options.address.toString() << ':' << server.port() << "\n";
    if (!options.dbPath.isEmpty())
        out << "driver " << options.driverId << " \"" << options.driverName << "\" serving "
            << options.dbPath << "\n";
    for (quint16 port : server.squattedPorts())
        out << "port " << port << " held by a service that is not a router\n";
    // Flushed so a waiting script sees the whole header before the event loop starts.
    out.flush();

    // The server is the context object, so these connections end when the server is destroyed; the
    // lambdas only hold the stream by reference.
    QObject::connect(&server.router(), &RouterServer::clientRegistered, &server,
        [&out](const QString &id, const QString &name, qint32 type) {
            out << "client " << id << " \"" << name << "\" (type " << type << ") registered\n";
            out.flush();
        });
    QObject::connect(&server.router(), &RouterServer::clientLeft, &server,
        [&out](const QString &id, const QString &name) {
            out << "client " << id << " \"" << name << "\" left\n";
            out.flush();
        });
    // Non-null only with --live, after start() has started the feed.
    if (LiveFeed *live = server.liveFeed()) {
        // The site's clock, for clients that keep their own time with it: the start, and each
        // skipped quiet stretch; in between it runs at the live speed.
        out << "live: site time " << live->siteTime().toText() << "\n";
        out.flush();
        QObject::connect(live, &LiveFeed::siteTimeSet, &server, [&out](const SiteTime &time) {
            out << "live: site time " << time.toText() << "\n";
            out.flush();
        });
        QObject::connect(live, &LiveFeed::dayStarted, &server, [&out](QDate day, int events) {
            out << "live: show day " << day.toString(Qt::ISODate) << ", " << events
                << " events to come\n";
            out.flush();
        });
        // A failed feed is only reported; the router keeps serving.
        QObject::connect(live, &LiveFeed::failed, &server, [&err](const QString &why) {
            err << "sitesim serve: the live feed stopped: " << why << "\n";
            err.flush();
        });
    }
    // Blocks until the application quits; its result becomes runServe's result.
    return QCoreApplication::exec();
}

} // namespace

SitesimCommand serveCommand()
{
    // The lambda adds every option declared above to the parser before it parses; runServe then
    // reads the parsed values.
    return { QStringLiteral("serve"),
        QStringLiteral("Runs the router with the built-in driver on loopback until stopped."),
        [](QCommandLineParser &parser) {
            parser.addOptions({ kDb, kAddress, kPort, kAnyPort, kUsers, kRemotes, kRouterId,
                kRouterName, kDriverId, kDriverName, kLive, kLiveSpeed, kSeed, kDelay, kNeverAnswer,
                kWrongSequence, kDropAfter, kErrorAfter, kGarbage, kEndless, kSquat });
        },
        runServe };
}
