#pragma once
// What the host's jobs share: their arguments, band levels, checks on the
// files they read and write, output files that appear only when complete,
// and a loaded module with one plugin object set up for a job.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/HostServices.h"
#include "host/MemoryStream.h"
#include "host/PluginModule.h"

// A job's words after the command name, and its own options in the order given.
struct TJobArgs {
  std::vector<std::string> Words;
  std::vector<std::pair<std::string, std::string>> Options;

  std::vector<std::string> All(const std::string& Name) const;
  // The last value given, or none.
  std::optional<std::string> Last(const std::string& Name) const;
};

// One --band N=DB: parameter N-1 at round(DB x 100) hundredths of a dB.
struct TBandLevel {
  int32_t Index = 0;
  int32_t Value = 0;
};

inline constexpr int kBandCount = 7;
inline constexpr int32_t kLevelLimit = 1800;  // hundredths of a dB either way
inline constexpr size_t kStateFileLimit = 65536;  // a larger file is no state

// Raises THostError heBadBand unless every value is N=DB with N in 1..7 and DB
// in -18..+18. A band given twice keeps its last level.
std::vector<TBandLevel> ParseBands(const std::vector<std::string>& Values);
// A whole number given to option Name, within Low..High; raises heUsage otherwise.
int64_t ParseIntOption(const std::string& Name, const std::string& Text, int64_t Low, int64_t High);

// "+6.00 dB" from hundredths.
std::string LevelText(int32_t Value);
// A parameter name as a person reads it: the host's format codes (a caret and
// the character after it) left out.
std::string DisplayName(const std::string& Name);

// Raises heNoFile when Path is missing, not a regular file or cannot be read.
void CheckInputFile(const std::string& Path, const char* What);
// The whole of a small file; raises heNoFile, or heBadFormat when it is
// larger than Limit bytes.
std::vector<uint8_t> ReadSmallFile(const std::string& Path, size_t Limit, const char* What);
// Raises heSameFile when Output names one of Inputs (through links too),
// heNoFolder when its folder does not exist or is not a folder, and
// heCannotWrite when Output is a folder.
void CheckOutputPath(const std::string& Output, const std::vector<std::string>& Inputs);

// A file written under a temporary name in the folder of its final path and
// renamed there by Commit, so that a reader never sees half of it and a
// failed job leaves nothing. Not committed: removed, also when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP).
class TOutputFile {
 public:
  explicit TOutputFile(const std::string& Path);  // raises heCannotWrite
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& Path() const { return FPath; }
  const std::string& TempPath() const { return FTemp; }
  // The open temporary file; whoever takes it over closes it (ReleaseFd).
  int Fd() const { return FFd; }
  void ReleaseFd() { FFd = -1; }
  void Write(const void* Data, size_t Size);  // raises heCannotWrite
  // Flushes, closes and renames; raises heCannotWrite.
  void Commit();

 private:
  std::string FPath, FTemp;
  int FFd = -1;
  int FSlot = -1;  // in the interrupt handler's table
  bool FCommitted = false;
};

// Commits several outputs together: every one is complete before any is renamed.
void CommitAll(const std::vector<TOutputFile*>& Files);

// A module loaded and one plugin object made, the way a job uses it.
class TJobPlug {
 public:
  TJobPlug(const std::string& ModulePath, const THostAnswers& Answers, bool Trace, std::FILE* Err);
  ~TJobPlug();

  TTamberPlug* operator->() const { return FPlug.get(); }
  TTamberPlug* Get() const { return FPlug.get(); }
  const std::string& ModulePath() const { return FModule->Path(); }
  int32_t ParamCount() const { return FPlug->Info->ParamCount; }
  std::string ParamName(int32_t Index) const;
  std::string FullName() const;
  TReferenceHost& Host() { return *FHost; }

  // Sets each level with pfSet and pfUpdateControl (so that a shown editor
  // follows); raises heBadBand for a band the module does not have.
  void SetBands(const std::vector<TBandLevel>& Bands);
  // Hands the blob to TransferState as a stream to load from, and warns on
  // Err when the module did not take it as it stands (it saves differently:
  // another version, a short blob, values it changed).
  void LoadState(const std::vector<uint8_t>& Blob, const std::string& Path, std::FILE* Err);
  std::vector<uint8_t> SaveState();
  // Silent one-frame blocks: bands the module keeps running after being set to
  // 0 dB finish their tail on silence, so that the first real block meets a
  // settled module; then message 2 clears every band's memory.
  void Settle();
  // Renders Frames stereo frames in place, in blocks of at most BlockFrames.
  void Render(float* Frames, int64_t Count, int32_t BlockFrames);

 private:
  std::unique_ptr<TReferenceHost> FHost;
  std::unique_ptr<TPluginModule> FModule;
  TPlugPtr FPlug;
};
