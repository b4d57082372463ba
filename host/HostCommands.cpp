#include "host/HostCommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/PluginModule.h"

namespace {

const THostCommand Commands[] = {
    {"info", "MODULE", "load MODULE, create one object and print its names, flags and parameters", 1, 1, RunInfo},
    {"gui", "MODULE [--band N=DB]...",
     "show the editor in a window of its own on the X display, each band N (from 1) at DB decibels first;\n"
     "      prints the edits and hints it receives; closing the window or Ctrl-C ends it",
     1, 64, RunGui, true},
};

void PrintHelp(std::FILE* Out) {
  std::fprintf(Out,
               "usage: tamber-host [OPTIONS] COMMAND ARGS...\n"
               "\n"
               "A host for plugin modules that export CreatePlugInstance.\n"
               "\n"
               "commands:\n");
  for (const THostCommand& c : Commands) std::fprintf(Out, "  %s %s\n      %s\n", c.Name, c.Args, c.Summary);
  std::fprintf(Out,
               "\n"
               "options:\n"
               "  --trace                 print every call the plugin makes into the host, in order\n"
               "                          (id, index, value, texts), on standard error\n"
               "  --answer ID=VALUE       what the host answers to message ID:\n"
               "                            13=N    any number (default 0)\n"
               "                            29=TEXT the host text (default \"tamber-host\"; empty: 0)\n"
               "                            46=N    the main window handle (default: the application window)\n"
               "                            71=N    the path manager pointer (default: the host's path record)\n"
               "  --menu-entry FLAGS:CAPTION\n"
               "                          append an entry to the host menu of every parameter (message 18);\n"
               "                          FLAGS: 0, or the sum of 1 disabled and 2 checked\n"
               "  -h, --help              show this text\n"
               "\n"
               "exit codes:\n"
               "  %d  success\n"
               "  %d  bad command line\n"
               "  %d  the module file is missing, is not a module (e.g. truncated) or cannot be loaded\n"
               "  %d  the module does not export CreatePlugInstance\n"
               "  %d  CreatePlugInstance answered no object\n"
               "  %d  the plugin object broke the host contract\n"
               "  %d  any other failure\n",
               heOk, heUsage, heNoModule, heNoEntry, heNoObject, hePluginFault, heFailure);
}

bool ParseNumber(const std::string& Text, intptr_t& Value) {
  if (Text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(Text.c_str(), &end, 0);
  if (errno != 0 || *end != 0) return false;
  Value = intptr_t(v);
  return true;
}

void ParseAnswer(const std::string& Arg, THostAnswers& Answers) {
  const size_t eq = Arg.find('=');
  intptr_t id = 0, value = 0;
  if (eq == std::string::npos || !ParseNumber(Arg.substr(0, eq), id))
    throw THostError(heUsage, "--answer wants ID=VALUE, not \"" + Arg + "\"");
  const std::string text = Arg.substr(eq + 1);
  if (id == hmHostText) {
    Answers.AnswerHostText = !text.empty();
    Answers.HostText = text;
    return;
  }
  if (!ParseNumber(text, value)) throw THostError(heUsage, "--answer " + Arg + ": the value must be a number");
  switch (id) {
    case hmCreateBegin: Answers.Answer13 = value; break;
    case hmMainWindow:
      Answers.MainWindowIsAppWindow = false;
      Answers.MainWindow = value;
      break;
    case hmPathManager:
      Answers.PathManagerIsHost = false;
      Answers.PathManager = value;
      break;
    default: throw THostError(heUsage, "--answer: the host's answer to message " + std::to_string(id) + " is fixed");
  }
}

void ParseMenuEntry(const std::string& Arg, THostAnswers& Answers) {
  const size_t colon = Arg.find(':');
  intptr_t flags = 0;
  if (colon == std::string::npos || !ParseNumber(Arg.substr(0, colon), flags) || flags < 0 || flags > 3)
    throw THostError(heUsage, "--menu-entry wants FLAGS:CAPTION with FLAGS 0..3, not \"" + Arg + "\"");
  Answers.MenuEntries.push_back({Arg.substr(colon + 1), int32_t(flags)});
}

// Whether the command named first takes the options that follow as its own.
bool OwnsOptions(const std::vector<std::string>& Words) {
  if (Words.empty()) return false;
  for (const THostCommand& c : Commands)
    if (Words[0] == c.Name) return c.OwnOptions;
  return false;
}

std::string TextOrNone(const char* Text) { return Text ? "\"" + std::string(Text) + "\"" : "(none)"; }

}  // namespace

int RunInfo(const THostOptions& Options, const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err) {
  TReferenceHost host(Options.Answers);
  if (Options.Trace) host.SetTrace(Err);
  TPluginModule module(Args[0]);
  TPlugPtr plug = CreatePlug(module, host, 1);
  const TPlugInfoRecord* info = plug->Info;
  if (!info) throw THostError(hePluginFault, "the plugin object has no info record");
  if (info->ParamCount < 0)
    throw THostError(hePluginFault, "the info record gives a negative parameter count");
  std::fprintf(Out, "module:            %s\n", module.Path().c_str());
  std::fprintf(Out, "name:              %s\n", TextOrNone(info->FullName).c_str());
  std::fprintf(Out, "short name:        %s\n", TextOrNone(info->ShortName).c_str());
  std::fprintf(Out, "interface version: %d\n", int(info->InterfaceVersion));
  std::fprintf(Out, "flags:             0x%08" PRIX32 "\n", uint32_t(info->InfoFlags));
  std::fprintf(Out, "parameters:        %d\n", int(info->ParamCount));
  for (int32_t i = 0; i < info->ParamCount; ++i) {
    char name[1024] = {};
    plug->QueryText(qtParamName, i, 0, name);
    name[sizeof name - 1] = 0;
    std::fprintf(Out, "  %3d  \"%s\"\n", int(i), name);
  }
  plug.reset();
  return heOk;
}

int RunHost(int Argc, char** Argv, std::FILE* Out, std::FILE* Err) {
  try {
    THostOptions options;
    std::vector<std::string> words;
    for (int i = 1; i < Argc; ++i) {
      const std::string a = Argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= Argc) throw THostError(heUsage, a + " needs a value");
        return Argv[++i];
      };
      if (a == "-h" || a == "--help") {
        PrintHelp(Out);
        return heOk;
      } else if (a == "--trace") {
        options.Trace = true;
      } else if (a == "--answer") {
        ParseAnswer(next(), options.Answers);
      } else if (a == "--menu-entry") {
        ParseMenuEntry(next(), options.Answers);
      } else if (a.size() > 1 && a[0] == '-' && !OwnsOptions(words)) {
        throw THostError(heUsage, "unknown option " + a);
      } else {
        words.push_back(a);
      }
    }
    if (words.empty()) throw THostError(heUsage, "no command given");
    for (const THostCommand& c : Commands) {
      if (words[0] != c.Name) continue;
      std::vector<std::string> args(words.begin() + 1, words.end());
      if (int(args.size()) < c.MinArgs || int(args.size()) > c.MaxArgs)
        throw THostError(heUsage, std::string("usage: tamber-host ") + c.Name + " " + c.Args);
      return c.Run(options, args, Out, Err);
    }
    throw THostError(heUsage, "unknown command " + words[0]);
  } catch (const THostError& e) {
    std::fprintf(Err, "tamber-host: %s\n", e.what());
    if (e.Code == heUsage) std::fprintf(Err, "try tamber-host --help\n");
    return e.Code;
  } catch (const std::exception& e) {
    std::fprintf(Err, "tamber-host: %s\n", e.what());
    return heFailure;
  } catch (...) {
    std::fprintf(Err, "tamber-host: unknown failure\n");
    return heFailure;
  }
}
