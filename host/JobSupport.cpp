/*
 * Turns a job's command-line text into checked values, vets the files it reads and writes, and
 * drives one plugin object. Bad input raises THostError with a message naming the option or path,
 * so results need no error codes. An output passes through a temporary file that is written,
 * synced and then renamed over its final path, while a small global table tells a signal handler
 * which temporaries to unlink. Audio runs through the plugin in place, as interleaved stereo, one
 * block at a time under the host's processing mutex.
 */
#include "host/JobSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Works on the text alone: "a.wav" gives ".", "/a.wav" gives "/" and "out/a.wav" gives "out", so
// stat and realpath get a usable folder.
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string BaseName(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Temporary files not yet committed, removed by the interrupt handler. Plain
// arrays: the handler may only read memory and call unlink.
constexpr int kTempSlots = 8;
char gTempPaths[kTempSlots][4096];
// A path counts only while its flag is set. volatile sig_atomic_t is the type that a handler may
// read while it interrupts the code writing it.
volatile sig_atomic_t gTempUsed[kTempSlots];
bool gHandlersInstalled = false;

// Restores the default action and raises the signal again, so that the process still ends by that
// signal and its parent can tell. The signal is blocked while its handler runs, so the raise takes
// effect on return.
void RemoveTempsAndDie(int Signal) {
  for (int i = 0; i < kTempSlots; ++i)
    if (gTempUsed[i]) ::unlink(gTempPaths[i]);
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

// Answers -1 when the path and its terminating null do not fit or when all slots are taken. The
// output can still be written then, but its removal rests on the destructor alone.
int ClaimTempSlot(const std::string& Path) {
  if (Path.size() >= sizeof gTempPaths[0]) return -1;
  // Installed with the first temporary file, so a job that writes no output leaves the signal
  // actions as they were.
  if (!gHandlersInstalled) {
    gHandlersInstalled = true;
    struct sigaction sa {};
    sa.sa_handler = RemoveTempsAndDie;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
  }
  for (int i = 0; i < kTempSlots; ++i) {
    if (gTempUsed[i]) continue;
    // The path goes in before the flag, because the handler unlinks whatever a flagged slot holds.
    std::memcpy(gTempPaths[i], Path.c_str(), Path.size() + 1);
    gTempUsed[i] = 1;
    return i;
  }
  return -1;
}

void FreeTempSlot(int Slot) {
  if (Slot >= 0) gTempUsed[Slot] = 0;
}

}  // namespace

std::vector<std::string> TJobArgs::All(const std::string& Name) const {
  std::vector<std::string> values;
  for (const auto& [name, value] : Options)
    if (name == Name) values.push_back(value);
  return values;
}

std::optional<std::string> TJobArgs::Last(const std::string& Name) const {
  std::optional<std::string> value;
  for (const auto& [name, v] : Options)
    if (name == Name) value = v;
  return value;
}

std::vector<TBandLevel> ParseBands(const std::vector<std::string>& Values) {
  // The map merges repeated bands and sorts them: 5=1, 2=3, 5=-2 comes out as index 1 at 300 and
  // index 4 at -200.
  std::map<int32_t, int32_t> levels;
  for (const std::string& text : Values) {
    const std::string what = "--band " + text + ": ";
    const size_t eq = text.find('=');
    // An empty side must be refused here: strtod leaves end at the terminating null of an empty
    // text, so *end alone would accept "3=" as 0 dB.
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
      throw THostError(heBadBand, what + "give the band and its level in dB as N=DB, for example 3=-4.5");
    const std::string number = text.substr(0, eq), level = text.substr(eq + 1);
    char* end = nullptr;
    errno = 0;
    const long band = std::strtol(number.c_str(), &end, 10);
    if (errno || *end || band < 1 || band > kBandCount)
      throw THostError(heBadBand, what + "the band number must be 1.." + std::to_string(kBandCount));
    errno = 0;
    const double db = std::strtod(level.c_str(), &end);
    // strtod reads "inf" and "nan" without an error, and a nan would pass both range comparisons
    // below.
    if (errno || *end || !std::isfinite(db))
      throw THostError(heBadBand, what + "the level must be a number of dB");
    // Ties go to even, as every rounding at the host boundary does.
    const double hundredths = std::nearbyint(db * 100.0);
    // The range is tested after rounding but before narrowing to int32_t: 18.004 dB rounds to 1800
    // and is accepted, 18.006 rounds to 1801 and is refused. A tie such as 0.125 dB (12.5) becomes
    // 12.
    if (hundredths < -kLevelLimit || hundredths > kLevelLimit)
      throw THostError(heBadBand, what + "the level must lie within -18..+18 dB");
    levels[int32_t(band - 1)] = int32_t(hundredths);
  }
  std::vector<TBandLevel> bands;
  for (const auto& [index, value] : levels) bands.push_back({index, value});
  return bands;
}

int64_t ParseIntOption(const std::string& Name, const std::string& Text, int64_t Low, int64_t High) {
  char* end = nullptr;
  errno = 0;
  const long long v = Text.empty() ? 0 : std::strtoll(Text.c_str(), &end, 10);
  // The empty test has to come first: strtoll is not called for an empty text, so end is still
  // null and must not be read. errno catches numbers too large for long long.
  if (Text.empty() || errno || *end || v < Low || v > High)
    throw THostError(heUsage, Name + " wants a whole number from " + std::to_string(Low) + " to " +
                                  std::to_string(High) + ", not \"" + Text + "\"");
  return v;
}

std::string LevelText(int32_t Value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.2f dB", double(Value) / 100.0);
  return buf;
}

std::string DisplayName(const std::string& Name) {
  std::string out;
  for (size_t i = 0; i < Name.size(); ++i) {
    // "^bGain" becomes "Gain". A caret that ends the name has no code after it and is kept.
    if (Name[i] == '^' && i + 1 < Name.size()) {
      ++i;
      continue;
    }
    out.push_back(Name[i]);
  }
  return out;
}

void CheckInputFile(const std::string& Path, const char* What) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0)
    throw THostError(heNoFile, std::string("cannot open ") + What + " " + Quoted(Path) + ": " + std::strerror(errno));
  // Tested before the open below, which could block on a named pipe with no writer.
  if (!S_ISREG(st.st_mode)) throw THostError(heNoFile, std::string(What) + " " + Quoted(Path) + " is not a file");
  // Opened only to prove that it can be read; stat succeeds on files the user has no right to
  // read.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw THostError(heNoFile, std::string("cannot read ") + What + " " + Quoted(Path) + ": " + std::strerror(errno));
  ::close(fd);
}

std::vector<uint8_t> ReadSmallFile(const std::string& Path, size_t Limit, const char* What) {
  CheckInputFile(Path, What);
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw THostError(heNoFile, std::string("cannot read ") + What + " " + Quoted(Path) + ": " + std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved because close may change errno before the message is built.
      const int e = errno;
      ::close(fd);
      throw THostError(heNoFile, std::string("cannot read ") + What + " " + Quoted(Path) + ": " + std::strerror(e));
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
    // Checked after each chunk, so at most one buffer beyond Limit is held, even if the file grows
    // while it is read. A file of exactly Limit bytes is accepted.
    if (data.size() > Limit) {
      ::close(fd);
      throw THostError(heBadFormat, Quoted(Path) + " is not a " + What + ": it is larger than " +
                                        std::to_string(Limit) + " bytes");
    }
  }
  ::close(fd);
  return data;
}

// The path with its folder resolved (links, "..", "."), for files that may not exist yet.
std::string RealPathOf(const std::string& Path) {
  char* real = ::realpath(FolderOf(Path).c_str(), nullptr);
  // Without a resolvable folder the path is compared as it was spelled.
  if (!real) return Path;
  std::string folder = real;
  std::free(real);
  return (folder == "/" ? "" : folder) + "/" + BaseName(Path);
}

void CheckOutputPath(const std::string& Output, const std::vector<std::string>& Inputs) {
  if (Output.empty()) throw THostError(heNoFolder, "the output path is empty");
  struct stat out {};
  const bool exists = ::stat(Output.c_str(), &out) == 0;
  if (exists && S_ISDIR(out.st_mode)) throw THostError(heCannotWrite, "output " + Quoted(Output) + " is a folder");
  // The same file, whatever the spelling: links, "..", another name of it.
  for (const std::string& in : Inputs) {
    struct stat st {};
    // An existing output is matched by device and inode, which also finds hard links. One that
    // does not exist yet has no inode, so the resolved folder plus the file name stand for it.
    const bool same = exists ? ::stat(in.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino
                             : RealPathOf(in) == RealPathOf(Output);
    if (same)
      throw THostError(heSameFile, "output " + Quoted(Output) + " is the input file " + Quoted(in) +
                                       ": the job would overwrite what it reads");
  }
  const std::string folder = FolderOf(Output);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw THostError(heNoFolder, "the folder of output " + Quoted(Output) + " does not exist");
}

TOutputFile::TOutputFile(const std::string& Path) : FPath(Path) {
  // An existing link is written through: its target is replaced, not the link.
  std::string final = Path;
  struct stat st {};
  mode_t mode = 0;
  if (::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link whose target cannot be resolved keeps its own path, so Commit then replaces the link
    // itself.
    if (char* real = ::realpath(Path.c_str(), nullptr)) {
      final = real;
      std::free(real);
    }
  }
  if (::stat(final.c_str(), &st) == 0) {
    // A replaced file passes its permission bits on to the new one.
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. With a umask of 022 a
    // new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  FPath = final;
  // The temporary file sits beside its target because rename cannot cross file systems. For
  // "out/a.wav" the pattern is "out/.a.wav.tamber-XXXXXX", and mkostemp fills in the X's.
  std::string pattern = FolderOf(final) + "/." + BaseName(final) + ".tamber-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  FFd = ::mkostemp(name.data(), O_CLOEXEC);
  if (FFd < 0) throw THostError(heCannotWrite, "cannot write output " + Quoted(Path) + ": " + std::strerror(errno));
  FTemp = name.data();
  FSlot = ClaimTempSlot(FTemp);
  ::fchmod(FFd, mode);
}

TOutputFile::~TOutputFile() {
  if (FFd >= 0) ::close(FFd);
  // Unlinked before its slot is freed, so an interrupt between the two steps finds the file
  // already gone or still listed.
  if (!FCommitted && !FTemp.empty()) ::unlink(FTemp.c_str());
  FreeTempSlot(FSlot);
}

void TOutputFile::Write(const void* Data, size_t Size) {
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  while (Size > 0) {
    const ssize_t n = ::write(FFd, p, Size);
    if (n < 0 && errno == EINTR) continue;
    // write may take only part of the data, hence the loop. A result of 0 counts as failure, since
    // retrying it might never end.
    if (n <= 0)
      throw THostError(heCannotWrite, "cannot write output " + Quoted(FPath) + ": " + std::strerror(errno));
    p += n;
    Size -= size_t(n);
  }
}

void TOutputFile::Commit() {
  // After ReleaseFd there is nothing to sync or close here, and only the rename remains.
  if (FFd >= 0) {
    // EINVAL means that this kind of file does not support syncing, which is no write error.
    if (::fsync(FFd) != 0 && errno != EINVAL)
      throw THostError(heCannotWrite, "cannot write output " + Quoted(FPath) + ": " + std::strerror(errno));
    const int fd = FFd;
    // Cleared before the close, so that the destructor does not close the same number again if
    // close reports an error.
    FFd = -1;
    if (::close(fd) != 0)
      throw THostError(heCannotWrite, "cannot write output " + Quoted(FPath) + ": " + std::strerror(errno));
  }
  if (::rename(FTemp.c_str(), FPath.c_str()) != 0)
    throw THostError(heCannotWrite, "cannot write output " + Quoted(FPath) + ": " + std::strerror(errno));
  FCommitted = true;
  // The slot is freed only after the rename, so until then an interrupt still removes the
  // temporary file.
  FreeTempSlot(FSlot);
  FSlot = -1;
}

void CommitAll(const std::vector<TOutputFile*>& Files) {
  for (TOutputFile* f : Files) {
    // Files whose descriptor was released are skipped. A sync error in this pass throws before the
    // first rename, leaving the old outputs in place.
    if (f->Fd() < 0) continue;
    if (::fsync(f->Fd()) != 0 && errno != EINVAL)
      throw THostError(heCannotWrite, "cannot write output " + Quoted(f->Path()) + ": " + std::strerror(errno));
  }
  for (TOutputFile* f : Files) f->Commit();
}

TJobPlug::TJobPlug(const std::string& ModulePath, const THostAnswers& Answers, bool Trace, std::FILE* Err)
    : FHost(std::make_unique<TReferenceHost>(Answers)) {
  // Set before the plugin exists, so that calls it makes while being created are traced too.
  if (Trace) FHost->SetTrace(Err);
  FModule = std::make_unique<TPluginModule>(ModulePath);
  FPlug = CreatePlug(*FModule, *FHost, 1);
  if (!FPlug->Info) throw THostError(hePluginFault, "the plugin object has no info record");
  if (FPlug->Info->ParamCount < 0) throw THostError(hePluginFault, "the info record gives a negative parameter count");
}

// The plugin object goes first, while the module holding its code and the host it was given still
// exist. If the constructor throws, the member order gives the same sequence, so FPlug must stay
// declared last.
TJobPlug::~TJobPlug() { FPlug.reset(); }

std::string TJobPlug::ParamName(int32_t Index) const {
  // Zeroed, so a plugin that writes nothing yields an empty name; the last byte is set again below
  // in case it filled the whole buffer.
  char name[257] = {};
  FPlug->QueryText(qtParamName, Index, 0, name);
  name[256] = 0;
  return name;
}

std::string TJobPlug::FullName() const { return FPlug->Info->FullName ? FPlug->Info->FullName : ""; }

void TJobPlug::SetBands(const std::vector<TBandLevel>& Bands) {
  // All bands are checked before the first is set, so a refused list changes no parameter. With 6
  // parameters, band 7 has index 6 and is refused.
  for (const TBandLevel& b : Bands)
    if (b.Index >= ParamCount())
      throw THostError(heBadBand, "--band " + std::to_string(b.Index + 1) + ": module " + Quoted(ModulePath()) +
                                      " has " + std::to_string(ParamCount()) + " parameters");
  for (const TBandLevel& b : Bands) FPlug->AccessParameter(b.Index, b.Value, pfSet | pfUpdateControl);
}

void TJobPlug::LoadState(const std::vector<uint8_t>& Blob, const std::string& Path, std::FILE* Err) {
  THostMemoryStream stream(Blob);
  FPlug->TransferState(&stream, false);
  // Saving straight back and comparing bytes shows whether the state was taken whole. A difference
  // only warns, and the job goes on with what the module made of it.
  if (SaveState() != Blob)
    std::fprintf(Err, "tamber-host: warning: the module did not take %s as it stands "
                      "(another version, or values it changed)\n", Quoted(Path).c_str());
}

std::vector<uint8_t> TJobPlug::SaveState() {
  THostMemoryStream stream;
  FPlug->TransferState(&stream, true);
  return stream.Data();
}

void TJobPlug::Settle() {
  // More blocks than the equalizer's 48-block tail.
  constexpr int kSettleBlocks = 64;
  float silence[2] = {0, 0};
  for (int i = 0; i < kSettleBlocks; ++i) {
    // Held for one block at a time, so that another thread can take the mutex between blocks.
    std::lock_guard g(FHost->ProcessingMutex());
    FPlug->RenderEffect(silence, silence, 1);
  }
  FPlug->HandleMessage(pmReset, 0, 0);
}

void TJobPlug::Render(float* Frames, int64_t Count, int32_t BlockFrames) {
  for (int64_t done = 0; done < Count;) {
    // With Count 1000 and BlockFrames 512 the blocks are 512 and 488 frames, the second starting
    // at float 1024. BlockFrames must be above zero, or done would never advance.
    const int32_t n = int32_t(std::min<int64_t>(BlockFrames, Count - done));
    float* p = Frames + done * 2;
    {
      std::lock_guard g(FHost->ProcessingMutex());
      FPlug->RenderEffect(p, p, n);
    }
    done += n;
  }
}
