#pragma once
// The reference host's command line: global options, then one subcommand from
// a table. A new job (processing audio, rendering the editor, state) is one
// more row and one more function.
#include <cstdio>
#include <string>
#include <vector>

#include "host/HostServices.h"

struct THostOptions {
  bool Trace = false;
  THostAnswers Answers;
};

struct THostCommand {
  const char* Name;
  const char* Args;     // e.g. "MODULE"
  const char* Summary;  // one line for --help
  int MinArgs;
  int MaxArgs;
  int (*Run)(const THostOptions& Options, const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err);
  bool OwnOptions = false;  // options after the command's name are its own arguments
};

// The whole program: parses Argv, runs the command, answers the exit code.
// Normal output goes to Out, errors and the trace to Err.
int RunHost(int Argc, char** Argv, std::FILE* Out, std::FILE* Err);

// tamber-host info MODULE
int RunInfo(const THostOptions& Options, const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err);

// tamber-host gui MODULE [--band N=DB]... (GuiCommand.cpp)
int RunGui(const THostOptions& Options, const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err);
