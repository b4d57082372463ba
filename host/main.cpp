// tamber-host: the reference host. See tamber-host --help.
#include <cstdio>

#include "host/HostCommands.h"

int main(int argc, char** argv) { return RunHost(argc, argv, stdout, stderr); }
