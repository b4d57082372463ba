#pragma once
// Loading a plugin module and holding plugin objects, as any host does:
// dlopen, look up CreatePlugInstance by name, and Dispose each object before
// the module is closed.
#include <memory>
#include <stdexcept>
#include <string>

#include "plugin/TP_PlugClass.h"

// The host's exit codes; --help lists them.
enum THostExit : int {
  heOk = 0,
  heUsage = 1,           // bad command line
  heNoModule = 2,        // the module file is missing, not a module, or cannot be loaded
  heNoEntry = 3,         // the module has no CreatePlugInstance
  heNoObject = 4,        // CreatePlugInstance answered no object
  hePluginFault = 5,     // the object broke the contract (e.g. no info record)
  heFailure = 6,         // anything else went wrong in the host
  heNoFile = 7,          // an input file is missing or cannot be read
  heBadFormat = 8,       // an input file is not in a format the job reads
  heTooManyChannels = 9, // an audio file has more than two channels
  heBadBand = 10,        // a band level is not N=DB with N in 1..7 and DB in -18..+18
  heSameFile = 11,       // the output path names the input file
  heNoFolder = 12,       // the output's folder does not exist
  heCannotWrite = 13,    // the output file cannot be written
};

// A path as messages show it, so that an empty one or one with spaces reads plainly.
inline std::string Quoted(const std::string& Path) { return "'" + Path + "'"; }

class THostError : public std::runtime_error {
 public:
  THostError(THostExit ACode, const std::string& Message) : std::runtime_error(Message), Code(ACode) {}
  THostExit Code;
};

class TPluginModule {
 public:
  // Raises THostError heNoModule or heNoEntry.
  explicit TPluginModule(const std::string& Path);
  ~TPluginModule();
  TPluginModule(const TPluginModule&) = delete;
  TPluginModule& operator=(const TPluginModule&) = delete;

  const std::string& Path() const { return FPath; }
  TCreatePlugInstance Entry() const { return FEntry; }

 private:
  std::string FPath;
  void* FHandle = nullptr;
  TCreatePlugInstance FEntry = nullptr;
};

// Disposes the object it holds.
struct TPlugDispose {
  void operator()(TTamberPlug* Plug) const { if (Plug) Plug->Dispose(); }
};
using TPlugPtr = std::unique_ptr<TTamberPlug, TPlugDispose>;

// One object from the module; raises THostError heNoObject when it answers none.
TPlugPtr CreatePlug(const TPluginModule& Module, THostServices& Host, intptr_t Tag);
