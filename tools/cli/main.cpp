#include "clicommand.h"
#include "core/clock.h"
#include "terminalprogress.h"

#include <QApplication>
#include <QCoreApplication>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    Clock::settleLocalTimeZone();
    const QList<CliCommand> commands { initCommand(), syncCommand(), reportCommand(),
        checkCommand(), maintainCommand(), schedulesCommand(), spoolCommand(), settingsCommand(),
        mailTestCommand(), pushCommand(), chainCommand() };

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString name = commandName(arguments);
    const bool printing = std::any_of(commands.cbegin(), commands.cend(),
        [&name](const CliCommand &command) { return command.printing && command.name == name; });
    // Pages are laid out and printed as the program's browser does it, which needs a screen:
    // without one (cron, a server) the offscreen one serves.
    std::unique_ptr<QCoreApplication> app;
    if (printing) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Cron gives no runtime folder; the one a screen would want is made here, quietly,
        // where Qt would fall back to with a warning on every run.
        if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
            const QByteArray runtime = QFile::encodeName(
                QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(::getuid()));
            if (::mkdir(runtime.constData(), 0700) == 0 || errno == EEXIST)
                qputenv("XDG_RUNTIME_DIR", runtime);
        }
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("showpulse-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SHOWPULSE_VERSION));

    TerminalProgress progress(stderr);
    Progress::setCurrent(&progress);

    QTextStream out(stdout);
    QTextStream err(stderr);
    CliStreams streams { out, err };
    const int code = runCli(QCoreApplication::arguments(), commands, streams);
    out.flush();
    err.flush();
    Progress::setCurrent(nullptr);
    return code;
}
