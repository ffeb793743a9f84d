#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/resource.h>

/// What one run of showpulse-cli gave.
struct CliRun
{
    int exitCode = -1; ///< -1 when the process did not end normally (killed, timed out)
    QByteArray out;
    QString err;
};

/// The environment showpulse-cli runs in under test: a fixed locale the test pins its own to as
/// well, and no print server, whatever the machine has.
QProcessEnvironment cliEnvironment();

/// The showpulse-cli executable under test.
QString cliExecutable();

/// Starts showpulse-cli with \a arguments in \a process, in cliEnvironment().
void startCli(QProcess &process, const QStringList &arguments);

/// Runs showpulse-cli to its end (at most \a timeoutMs); \a input goes to its standard input,
/// \a childSetup runs in the child before the program starts.
CliRun runCli(const QStringList &arguments, const QByteArray &input = {},
    const std::function<void()> &childSetup = {}, int timeoutMs = 60000);

/// For childSetup: files may grow to \a bytes only, as on a nearly full disk; \a killed makes
/// growing beyond end the process, as a crash at that moment would, otherwise the write fails.
std::function<void()> fileSizeLimit(rlim_t bytes, bool killed);
