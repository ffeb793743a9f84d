/*
 * Runs the command-line program under test in a controlled child environment. cliEnvironment
 * copies the system environment, pins the locale, points the print server at a nonexistent socket
 * and drops the default-printer variables. startCli starts the compiled-in executable with that
 * environment, and runCli wraps one whole run around it. fileSizeLimit builds a hook that runCli
 * runs in the child.
 */
#include "clirun.h"

#include <csignal>

QProcessEnvironment cliEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/cups.sock"));
    environment.remove(QStringLiteral("PRINTER"));
    environment.remove(QStringLiteral("LPDEST"));
    return environment;
}

QString cliExecutable()
{
    return QStringLiteral(SHOWPULSE_CLI_EXECUTABLE);
}

void startCli(QProcess &process, const QStringList &arguments)
{
    process.setProcessEnvironment(cliEnvironment());
    process.start(cliExecutable(), arguments);
}

CliRun runCli(const QStringList &arguments, const QByteArray &input,
    const std::function<void()> &childSetup, int timeoutMs)
{
    QProcess process;
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    startCli(process, arguments);
    CliRun run;
    // If the program fails to start within 10 s, the result keeps exitCode -1 and empty output.
    if (!process.waitForStarted(10000))
        return run;
    if (!input.isEmpty())
        process.write(input);
    // Closing stdin even without input gives a reading program end of input instead of leaving it
    // blocked until the timeout.
    process.closeWriteChannel();
    // On timeout or crash exitCode stays -1. Output is still read afterwards, so partial output
    // survives.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

std::function<void()> fileSizeLimit(rlim_t bytes, bool killed)
{
    return [bytes, killed] {
        // Ignoring SIGXFSZ makes an over-limit write fail with EFBIG instead of the default signal
        // ending the process.
        if (!killed)
            ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        // Reading the limits first keeps the hard limit as it is, and only the soft limit is
        // lowered.
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}
