/*
 * Program entry: passes the arguments to runTarnwick and returns its exit code.
 */
#include "Startup.h"

int main(int argc, char *argv[])
{
    return runTarnwick(argc, argv);
}
