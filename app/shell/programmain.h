#pragma once

#include <QString>

#include <functional>

class Startup;

/// \brief The program's process: the application object, its names, the command line, the
/// program folder and the start-up, then the event loop.
///
/// main() is only this. A harness that runs the whole program inside its own process (a long
/// live run with memory sampled) goes through the same set-up and hooks in around it.
namespace ProgramMain {

struct Hooks
{
    /// Runs once the application object exists and the program folder was made, before the
    /// start-up reads anything there; false ends the process with status 1.
    std::function<bool(const QString &programFolder)> beforeStart;
    /// Runs once the start-up succeeded, just before the event loop.
    std::function<void(Startup &startup)> started;
};

/// Does everything main() does with \a argc and \a argv; returns the process's exit status.
int run(int argc, char *argv[], const Hooks &hooks = {});

} // namespace ProgramMain
