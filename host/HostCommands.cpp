/*
 * Turns a command line into one job call. RunHost walks the arguments once: global options fill
 * THostOptions, the first bare word picks a row of the Commands table, and later words and the
 * row's own options gather in TJobArgs. The row's function then runs with both, and whatever it
 * throws becomes a message on Err and an exit code. PrintHelp reads the same table, so syntax
 * checks and help follow its rows. RunInfo, the simplest of the jobs, is here as well.
 */
#include "host/HostCommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/HostJobs.h"
#include "host/PluginModule.h"

namespace {

// Each row follows the field order of THostCommand: name, argument synopsis, summary, least and
// most bare words, function, own options. RunHost enforces the two counts and the option list
// before the function runs, so an option a job reads must be listed here or it is refused as
// unknown. Line breaks in a summary matter: PrintHelp indents each piece separately.
const THostCommand Commands[] = {
    {"info", "MODULE", "load MODULE, create one object and print its names, flags and parameters", 1, 1, RunInfo},
    {"process", "MODULE IN OUT [--band N=DB]... [--state FILE] [--block FRAMES]",
     "run the audio file IN through the module into OUT, in IN's format (WAV, FLAC, AIFF, Ogg and\n"
     "whatever else libsndfile reads) and at its sample rate; a mono file goes through both channels\n"
     "and comes back mono. --state loads a saved state first, --band then sets band N (1..7) to DB\n"
     "(-18..+18) dB; blocks of FRAMES (default 1024). A progress bar shows on a terminal.\n"
     "Integer samples of 8 to 24 bits and 32-bit float ones the module leaves alone come back\n"
     "unchanged; samples beyond full scale are clipped in integer formats, with a warning. Before\n"
     "the file the module gets its sample rate (message 4), runs 64 silent one-frame blocks so that\n"
     "bands just set to 0 dB finish their tail, and is reset (message 2)",
     3, 3, RunProcess, {"--band", "--state", "--block"}},
    {"editor", "MODULE OUT.png [--band N=DB]... [--ppi 96|144|192]",
     "show the module's editor in a window of the host's, let it settle and write its picture\n"
     "(message 35) as PNG, drawn for the given pixels per inch (default 96); the module runs with\n"
     "a settings file of the job's own, so the user's settings do not change the picture",
     2, 2, RunEditor, {"--band", "--ppi"}},
    {"response", "MODULE OUT.png [--band N=DB]... [--csv FILE] [--rate HZ]",
     "measure the magnitude response (an impulse through the module, at HZ, default 44100) and plot\n"
     "it on a log-frequency axis with the seven band frequencies marked; prints the gain at each\n"
     "band's frequency, --csv writes the plotted curve as numbers",
     2, 2, RunResponse, {"--band", "--csv", "--rate"}},
    {"state", "MODULE --save FILE [--band N=DB]... | --load FILE",
     "save the module's state (with the bands given) to FILE, or load FILE and print the levels",
     1, 1, RunState, {"--band", "--save", "--load"}},
    {"demo-signal", "OUT [--seconds S] [--rate HZ] [--channels 1|2]",
     "write S seconds (default 6) of test signal, a sweep and pink noise at -18 dB full scale, to OUT\n"
     "(.wav, .flac, .aiff: 16-bit; .ogg: Vorbis)",
     1, 1, RunDemoSignal, {"--seconds", "--rate", "--channels"}},
    {"gui", "MODULE [--band N=DB]...",
     "show the editor in a window of its own on the X display, each band N (from 1) at DB decibels first;\n"
     "prints the edits and hints it receives; closing the window or Ctrl-C ends it",
     1, 1, RunGui, {"--band"}},
};

// The match is exact and case-sensitive; an unknown name gives null, which RunHost reports. The
// pointer refers to the static table, so it stays valid for the whole run.
const THostCommand* FindCommand(const std::string& Name) {
  for (const THostCommand& c : Commands)
    if (Name == c.Name) return &c;
  return nullptr;
}

void PrintHelp(std::FILE* Out) {
  std::fprintf(Out,
               "usage: tamber-host [OPTIONS] COMMAND ARGS...\n"
               "\n"
               "A host for plugin modules that export CreatePlugInstance.\n"
               "\n"
               "commands:\n");
  for (const THostCommand& c : Commands) {
    std::fprintf(Out, "  %s %s\n", c.Name, c.Args);
    // Prints the summary piece by piece, each with the same indent. For "ab\ncd", n is 2 and line
    // moves on 3, past the break; then no break is found, n is 2 again and line lands on the
    // terminator, which ends the loop.
    for (const char* line = c.Summary; *line;) {
      const char* end = std::strchr(line, '\n');
      const int n = end ? int(end - line) : int(std::strlen(line));
      std::fprintf(Out, "      %.*s\n", n, line);
      line += n + (end ? 1 : 0);
    }
  }
  // The arguments at the end must keep the order of the lines in the text. kStateFileLimit is the
  // one that is not an exit code: it belongs to the %zu inside the heBadFormat entry, so it has to
  // stay between heBadFormat and heTooManyChannels.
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
               "  %2d  success\n"
               "  %2d  bad command line\n"
               "  %2d  the module file is missing, is not a module (e.g. truncated) or cannot be loaded\n"
               "  %2d  the module does not export CreatePlugInstance\n"
               "  %2d  CreatePlugInstance answered no object\n"
               "  %2d  the plugin object broke the host contract\n"
               "  %2d  any other failure\n"
               "  %2d  an input file (audio, state) is missing or cannot be read\n"
               "  %2d  an input file is not in a format the job reads (libsndfile cannot read it, a state file\n"
               "       over %zu bytes)\n"
               "  %2d  the audio file has more than two channels\n"
               "  %2d  a --band value is not N=DB with N a band 1..7 of the module and DB within -18..+18\n"
               "  %2d  an output path names an input file (compared as files, so links count)\n"
               "  %2d  the folder of an output does not exist\n"
               "  %2d  an output cannot be written (it is a folder, no permission, the disk is full)\n"
               "A job that fails leaves no output behind: each is written under a temporary name\n"
               "beside it and renamed when complete.\n",
               heOk, heUsage, heNoModule, heNoEntry, heNoObject, hePluginFault, heFailure, heNoFile, heBadFormat,
               kStateFileLimit, heTooManyChannels, heBadBand, heSameFile, heNoFolder, heCannotWrite);
}

// Accepts the text only if all of it is a number. Base 0 lets the prefix decide: "16" and "0x10"
// both give 16, while "010" is octal and gives 8. On failure Value keeps what it had.
bool ParseNumber(const std::string& Text, intptr_t& Value) {
  if (Text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error left here
  // would make a good number fail.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(Text.c_str(), &end, 0);
  // A stop before the end of the text means trailing characters, as in "12x", or no number at all.
  if (errno != 0 || *end != 0) return false;
  Value = intptr_t(v);
  return true;
}

// Splits at the first '=', so a host text may itself contain one: "29=a=b" answers message 29 with
// "a=b". A later answer for the same message replaces the earlier one.
void ParseAnswer(const std::string& Arg, THostAnswers& Answers) {
  const size_t eq = Arg.find('=');
  intptr_t id = 0, value = 0;
  if (eq == std::string::npos || !ParseNumber(Arg.substr(0, eq), id))
    throw THostError(heUsage, "--answer wants ID=VALUE, not \"" + Arg + "\"");
  const std::string text = Arg.substr(eq + 1);
  // Taken before the number check because this answer is free text. An empty text switches the
  // answer off instead of handing out a pointer to an empty string.
  if (id == hmHostText) {
    Answers.AnswerHostText = !text.empty();
    Answers.HostText = text;
    return;
  }
  if (!ParseNumber(text, value)) throw THostError(heUsage, "--answer " + Arg + ": the value must be a number");
  switch (id) {
    case hmCreateBegin: Answers.Answer13 = value; break;
    case hmMainWindow:
      // The flag has to be cleared along with storing the value, or HostMessage would go on
      // answering with its own handle. This also makes an explicit 0 differ from giving no answer
      // at all. The path manager below works the same way.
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

// Splits at the first colon, so "2:Gain: high" gives flags 2 and the caption "Gain: high". Entries
// are appended in command-line order, and that position is the index by which HostMessage finds
// them.
void ParseMenuEntry(const std::string& Arg, THostAnswers& Answers) {
  const size_t colon = Arg.find(':');
  intptr_t flags = 0;
  if (colon == std::string::npos || !ParseNumber(Arg.substr(0, colon), flags) || flags < 0 || flags > 3)
    throw THostError(heUsage, "--menu-entry wants FLAGS:CAPTION with FLAGS 0..3, not \"" + Arg + "\"");
  Answers.MenuEntries.push_back({Arg.substr(colon + 1), int32_t(flags)});
}

// A std::string must not be built from a null pointer. The unquoted (none) also keeps a missing
// name apart from an empty one, which prints as "".
std::string TextOrNone(const char* Text) { return Text ? "\"" + std::string(Text) + "\"" : "(none)"; }

}  // namespace

// Prints what the info record says, then asks the object for each parameter's name. Host, module
// and object are declared in this order so that they go in reverse, also when an exception leaves
// the function: the object is released while its module is loaded and its host can still take
// calls.
int RunInfo(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err) {
  TReferenceHost host(Options.Answers);
  if (Options.Trace) host.SetTrace(Err);
  TPluginModule module(Args.Words[0]);
  TPlugPtr plug = CreatePlug(module, host, 1);
  const TPlugInfoRecord* info = plug->Info;
  if (!info) throw THostError(hePluginFault, "the plugin object has no info record");
  // Without this check a negative count would be printed as if valid, and the loop below would
  // simply list nothing.
  if (info->ParamCount < 0)
    throw THostError(hePluginFault, "the info record gives a negative parameter count");
  std::fprintf(Out, "module:            %s\n", module.Path().c_str());
  std::fprintf(Out, "name:              %s\n", TextOrNone(info->FullName).c_str());
  std::fprintf(Out, "short name:        %s\n", TextOrNone(info->ShortName).c_str());
  std::fprintf(Out, "interface version: %d\n", int(info->InterfaceVersion));
  std::fprintf(Out, "flags:             0x%08" PRIX32 "\n", uint32_t(info->InfoFlags));
  std::fprintf(Out, "parameters:        %d\n", int(info->ParamCount));
  for (int32_t i = 0; i < info->ParamCount; ++i) {
    // Cleared for each parameter, so a module that writes nothing yields an empty name and not the
    // previous one. The last byte is set to 0 after the call so that a name filling the buffer
    // still ends.
    char name[1024] = {};
    plug->QueryText(qtParamName, i, 0, name);
    name[sizeof name - 1] = 0;
    std::fprintf(Out, "  %3d  \"%s\"\n", int(i), name);
  }
  plug.reset();
  return heOk;
}

// Global options are accepted before or after the command, but a command's own options only after
// it, since they are looked up in its row. Everything runs inside the try, so failures in parsing
// and in the job end alike as an exit code.
int RunHost(int Argc, char** Argv, std::FILE* Out, std::FILE* Err) {
  try {
    THostOptions options;
    const THostCommand* command = nullptr;
    TJobArgs args;
    for (int i = 1; i < Argc; ++i) {
      const std::string a = Argv[i];
      // Advances the loop's own index, so the value is not read again as an option or a word. The
      // value is taken as it stands, even with a leading dash: "--answer --trace" passes "--trace"
      // to ParseAnswer.
      auto next = [&]() -> std::string {
        if (i + 1 >= Argc) throw THostError(heUsage, a + " needs a value");
        return Argv[++i];
      };
      // Returns at once, before the checks for a command and its word count, so help needs
      // neither. A mistake in an earlier argument is still reported first.
      if (a == "-h" || a == "--help") {
        PrintHelp(Out);
        return heOk;
      } else if (a == "--trace") {
        options.Trace = true;
      } else if (a == "--answer") {
        ParseAnswer(next(), options.Answers);
      } else if (a == "--menu-entry") {
        ParseMenuEntry(next(), options.Answers);
      } else if (a.size() > 1 && a[0] == '-') {
        // A single "-" does not come here because of the size test above; it counts as a word.
        if (!command || std::find(command->Options.begin(), command->Options.end(), a) == command->Options.end())
          throw THostError(heUsage, "unknown option " + a + (command ? std::string(" of ") + command->Name : ""));
        // Repeats are kept in the order given, which is what lets --band appear several times; a
        // job picks with Args.All or Args.Last.
        args.Options.emplace_back(a, next());
      } else if (!command) {
        command = FindCommand(a);
        if (!command) throw THostError(heUsage, "unknown command " + a);
      } else {
        args.Words.push_back(a);
      }
    }
    if (!command) throw THostError(heUsage, "no command given");
    // Jobs index Args.Words without checking its size, as RunEditor does with Words[0] and
    // Words[1], so the count must be settled here.
    if (int(args.Words.size()) < command->MinArgs || int(args.Words.size()) > command->MaxArgs)
      throw THostError(heUsage, std::string("usage: tamber-host ") + command->Name + " " + command->Args);
    return command->Run(options, args, Out, Err);
  } catch (const THostError& e) {
    // A THostError brings its own exit code; the two handlers below have none to go by and answer
    // heFailure.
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
