/*
 * Hands the arguments to ProgramMain::run and exits with its result.
 */
#include "shell/programmain.h"

int main(int argc, char *argv[])
{
    return ProgramMain::run(argc, argv);
}
