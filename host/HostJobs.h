#pragma once
// The host's jobs on real files, one function each (see tamber-host --help).
#include <cstdio>

#include "host/HostCommands.h"
#include "host/JobSupport.h"

// tamber-host process MODULE IN OUT [--band N=DB]... [--state FILE] [--block FRAMES]
int RunProcess(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
// tamber-host demo-signal OUT [--seconds S] [--rate HZ]
int RunDemoSignal(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
// tamber-host editor MODULE OUT.png [--band N=DB]... [--ppi 96|144|192]
int RunEditor(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
// tamber-host response MODULE OUT.png [--band N=DB]... [--csv FILE] [--rate HZ]
int RunResponse(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
// tamber-host state MODULE --save FILE [--band N=DB]... | --load FILE
int RunState(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
