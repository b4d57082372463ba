#pragma once
// The reference host's command line: global options, then one subcommand from
// a table. A new job (processing audio, rendering the editor, state) is one
// more row and one more function.
#include <cstdio>
#include <string>
#include <vector>

#include "host/HostServices.h"
#include "host/JobSupport.h"

struct THostOptions {
  bool Trace = false;
  THostAnswers Answers;
};

struct THostCommand {
  const char* Name;
  const char* Args;     // e.g. "MODULE"
  const char* Summary;  // what --help says, lines apart
  int MinArgs;
  int MaxArgs;
  int (*Run)(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
  std::vector<std::string> Options = {};  // the command's own options, each taking a value
};

// The whole program: parses Argv, runs the command, answers the exit code.
// Normal output goes to Out, errors and the trace to Err.
int RunHost(int Argc, char** Argv, std::FILE* Out, std::FILE* Err);

// tamber-host info MODULE
int RunInfo(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);

// tamber-host gui MODULE [--band N=DB]... (GuiCommand.cpp)
int RunGui(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err);
