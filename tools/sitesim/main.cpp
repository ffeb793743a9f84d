/*
 * Settles the local time zone before the application exists, then hands the arguments to the
 * sitesim runner with its generate and serve commands and returns its exit code.
 */
#include "core/clock.h"
#include "sitesimcli.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    Clock::settleLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sitesim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SHOWPULSE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QList<SitesimCommand> commands = { generateCommand(), serveCommand() };
    return runSitesim(QCoreApplication::arguments(), commands, out, err);
}
