// The editor job: the module's editor shown in a window of the host's, left to
// settle, its picture taken through message 35 and written as PNG.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/HostJobs.h"
#include "host/PngFile.h"

namespace {

// The module reads its per-user settings once, when it is loaded; the job
// gives it a settings file of its own, so that the picture has the density
// asked for and does not depend on the user's other settings.
class TPrivateSettings {
 public:
  explicit TPrivateSettings(int Ppi) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tamber-host-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!::mkdtemp(name.data()))
      throw THostError(heFailure, std::string("cannot make a folder for the module's settings: ") + std::strerror(errno));
    FFolder = name.data();
    const std::string path = FFolder + "/settings.ini";
    char text[160];
    std::snprintf(text, sizeof text,
                  "[HKEY_CURRENT_USER\\Software\\Velmora\\Shared\\General]\n\"Main PPI\"=dword:%08x\n", unsigned(Ppi));
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text, f) < 0 || std::fclose(f) != 0)
      throw THostError(heFailure, "cannot write the module's settings file " + path);
    const char* old = std::getenv(kVariable);
    if (old) FOld = old;
    FHadOld = old != nullptr;
    ::setenv(kVariable, path.c_str(), 1);
  }
  ~TPrivateSettings() {
    if (FHadOld)
      ::setenv(kVariable, FOld.c_str(), 1);
    else
      ::unsetenv(kVariable);
    // Whatever the module wrote beside it goes too.
    if (DIR* d = ::opendir(FFolder.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          ::unlink((FFolder + "/" + e->d_name).c_str());
      ::closedir(d);
    }
    ::rmdir(FFolder.c_str());
  }
  TPrivateSettings(const TPrivateSettings&) = delete;
  TPrivateSettings& operator=(const TPrivateSettings&) = delete;

 private:
  static constexpr const char* kVariable = "TAMBER_SETTINGS";
  std::string FFolder, FOld;
  bool FHadOld = false;
};

constexpr int kMaxPicture = 2048;  // pixels either way

struct TPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bgr;  // bottom-up, as the module draws it
  bool operator==(const TPicture&) const = default;
};

// Buffer is the host's, of kMaxPicture x kMaxPicture pixels.
TPicture TakePicture(TTamberPlug* Plug, std::vector<uint8_t>& Buffer) {
  TPicture p;
  PreviewRecord record{};
  record.Pixels = Buffer.data();
  record.MaxWidth = kMaxPicture;
  record.MaxHeight = kMaxPicture;
  Plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&record));
  if (record.Width <= 0 || record.Height <= 0 || record.Width > kMaxPicture || record.Height > kMaxPicture)
    return p;
  p.Width = record.Width;
  p.Height = record.Height;
  p.Bgr.assign(Buffer.begin(), Buffer.begin() + ptrdiff_t(p.Width) * p.Height * 3);
  return p;
}

}  // namespace

int RunEditor(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err) {
  const std::string& modulePath = Args.Words[0];
  const std::string& outPath = Args.Words[1];
  const std::vector<TBandLevel> bands = ParseBands(Args.All("--band"));
  const std::string ppiText = Args.Last("--ppi").value_or("96");
  if (ppiText != "96" && ppiText != "144" && ppiText != "192")
    throw THostError(heUsage, "--ppi wants 96, 144 or 192, not \"" + ppiText + "\"");
  const int ppi = std::atoi(ppiText.c_str());
  CheckOutputPath(outPath, {modulePath});

  TPrivateSettings settings(ppi);
  TJobPlug plug(modulePath, Options.Answers, Options.Trace, Err);
  plug.SetBands(bands);
  // The host's window: a handle of the host's own, opaque to the module.
  uint8_t hostWindow = 0;
  plug->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(&hostWindow));
  // Settled: two pictures a moment apart are the same (fades and smoothing
  // have run out), or the time is up and the last one is taken.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  TPicture last, picture;
  std::vector<uint8_t> buffer(size_t(kMaxPicture) * kMaxPicture * 3);
  for (;;) {
    for (int i = 0; i < 5; ++i) {
      plug->IdleTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    picture = TakePicture(plug.Get(), buffer);
    const auto elapsed = Clock::now() - start;
    if ((picture == last && elapsed >= std::chrono::milliseconds(200)) || elapsed >= std::chrono::seconds(3)) break;
    last = picture;
  }
  plug->HandleMessage(pmEditorWindow, 0, 0);
  if (picture.Width == 0)
    throw THostError(hePluginFault, "module " + Quoted(modulePath) + " drew no editor picture (message 35)");

  std::vector<uint8_t> rgb(picture.Bgr.size());
  const size_t row = size_t(picture.Width) * 3;
  for (int y = 0; y < picture.Height; ++y) {
    const uint8_t* src = picture.Bgr.data() + size_t(picture.Height - 1 - y) * row;
    uint8_t* dst = rgb.data() + size_t(y) * row;
    for (size_t x = 0; x < row; x += 3) {
      dst[x] = src[x + 2];
      dst[x + 1] = src[x + 1];
      dst[x + 2] = src[x];
    }
  }
  const std::vector<uint8_t> png = EncodePng(rgb.data(), picture.Width, picture.Height, ppi);
  TOutputFile file(outPath);
  file.Write(png.data(), png.size());
  file.Commit();
  std::fprintf(Out, "%s: the editor, %d x %d pixels at %d pixels per inch\n", file.Path().c_str(), picture.Width,
               picture.Height, ppi);
  return heOk;
}
