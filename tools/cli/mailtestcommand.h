#pragma once

#include "clicommand.h"

/// "mail-test ADDRESS": a short message through the stored e-mail settings, with the
/// transaction log, to try the settings from a server.
CliCommand mailTestCommand();
