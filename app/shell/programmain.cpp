/*
 * Starts the program: settles the local time zone, names the application, reads the command line,
 * picks and creates the program folder, then runs Startup and the Qt event loop. Help and version
 * go through a display-free QCoreApplication; everything else needs the QApplication. The Hooks
 * let a caller veto the folder before start-up and act on the started program.
 */
#include "shell/programmain.h"

#include "core/clock.h"
#include "core/programfolder.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>

#include <cstdio>

namespace ProgramMain {

int run(int argc, char *argv[], const Hooks &hooks)
{
    Clock::settleLocalTimeZone();
    QCoreApplication::setApplicationName(QStringLiteral("Showpulse"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SHOWPULSE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Copies a cinema site's show events from its Tarvik driver and reports on them."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption folderOption(QStringLiteral("folder"),
        QStringLiteral("The program folder: settings, database and reports. Without it, "
                       "~/.local/share/Showpulse when the program is installed in the system's "
                       "bin folder, otherwise the folder of this executable."),
        QStringLiteral("path"));
    parser.addOption(folderOption);

    // Help and version are answered without a screen: a terminal without a display asks too.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A failed parse skips this branch, so the error is reported by the later process call, once
    // the QApplication exists.
    if (parser.parse(arguments)
        && (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))
            || parser.isSet(versionOption))) {
        QCoreApplication app(argc, argv);
        parser.process(app); // prints and ends the process
    }

    QApplication app(argc, argv);
    // The menu entry and icon an installed program comes with; desktops match its windows to
    // them by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.showpulse.Showpulse"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.showpulse.Showpulse")));
    // Handles the same arguments again; unknown options print an error and end the process here.
    parser.process(app);

    // A relative path is resolved against the working directory, so "data" becomes the current
    // folder's data.
    const QString folder = parser.isSet(folderOption)
        ? QDir(parser.value(folderOption)).absolutePath()
        : ProgramFolder::defaultPath();
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Showpulse: the program folder %s cannot be created.\n",
            qPrintable(QDir::toNativeSeparators(folder)));
        return 1;
    }
    // A missing hook is skipped; a hook answering false ends with exit code 1.
    if (hooks.beforeStart && !hooks.beforeStart(folder))
        return 1;

    Startup startup(folder);
    // A declined start ends here: code 1 only when StartFailed reports a failure, otherwise 0.
    if (!startup.Main())
        return startup.StartFailed() ? 1 : 0;
    if (hooks.started)
        hooks.started(startup);
    return QApplication::exec();
}

} // namespace ProgramMain
