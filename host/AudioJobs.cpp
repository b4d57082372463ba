// The audio jobs: a file through the module, and a test signal to try it on.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "host/HostJobs.h"
#include "host/SoundFile.h"

namespace {

// A bar on standard error while a long job runs, only when a person watches it.
class TProgressBar {
 public:
  TProgressBar(std::FILE* Err, int64_t Total) : FErr(Err), FTotal(Total) {
    // A total of zero or less also hides the bar, which keeps Update from dividing by zero.
    FShown = Total > 0 && ::isatty(::fileno(Err));
  }
  ~TProgressBar() { Finish(); }
  // Ends the bar's line, before anything else is printed.
  void Finish() {
    // FLast stays -1 until a bar has been drawn, so no stray newline appears for a job that never
    // drew one. Clearing FShown makes the destructor's second call harmless and silences later
    // updates.
    if (FShown && FLast >= 0) std::fputc('\n', FErr);
    FShown = false;
  }
  void Update(int64_t Done) {
    if (!FShown) return;
    // Tenths of a percent, capped in case more frames arrive than the total announced. With 441000
    // of 1323000 frames done this gives 333, which fills 13 of the 40 cells and prints 33.3%.
    const int permille = int(std::min<int64_t>(1000, Done * 1000 / FTotal));
    // Redraws only when the shown figure changes, however small the chunks are.
    if (permille == FLast) return;
    FLast = permille;
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    const int full = permille * kWidth / 1000;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < full ? '#' : '-';
    bar[kWidth] = 0;
    std::fprintf(FErr, "\rprocessing [%s] %5.1f%%", bar, permille / 10.0);
    std::fflush(FErr);
  }

 private:
  std::FILE* FErr;
  int64_t FTotal;
  bool FShown = false;
  int FLast = -1;
};

// The format a demo file gets from its name.
int32_t FormatForName(const std::string& Path) {
  const size_t dot = Path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : Path.substr(dot + 1);
  // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte in the path
  // can be.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  throw THostError(heUsage, "demo-signal writes .wav, .flac, .aiff or .ogg files, not " + Quoted(Path));
}

}  // namespace

// Arguments, state, input and module are all dealt with before the output file is opened, so an
// exception from any of them leaves no output begun.
int RunProcess(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err) {
  const std::string& modulePath = Args.Words[0];
  const std::string& inPath = Args.Words[1];
  const std::string& outPath = Args.Words[2];
  const std::vector<TBandLevel> bands = ParseBands(Args.All("--band"));
  const int32_t block = int32_t(ParseIntOption("--block", Args.Last("--block").value_or("1024"), 1, 1 << 20));
  const std::optional<std::string> statePath = Args.Last("--state");

  std::vector<std::string> inputs = {inPath, modulePath};
  if (statePath) inputs.push_back(*statePath);
  CheckOutputPath(outPath, inputs);
  std::vector<uint8_t> state;
  if (statePath) state = ReadSmallFile(*statePath, kStateFileLimit, "state file");
  TSoundReader in(inPath);
  const TSoundFormat format = in.Format();

  TJobPlug plug(modulePath, Options.Answers, Options.Trace, Err);
  // The order counts: the rate comes first, then the saved state, then the bands from the command
  // line on top of it, and Settle once all are in.
  plug->HandleMessage(pmSampleRate, 0, format.Rate);
  if (statePath) plug.LoadState(state, *statePath, Err);
  plug.SetBands(bands);
  plug.Settle();

  TOutputFile file(outPath);
  TSoundWriter writer(file.Fd(), outPath, format, &in);
  // Whole blocks per read, so every block but the last has the size asked for.
  const int64_t chunk = int64_t(block) * std::max<int64_t>(1, 16384 / block);
  // Two samples per frame, for mono input too.
  std::vector<float> frames(size_t(chunk) * 2);
  TProgressBar progress(Err, format.Frames);
  int64_t done = 0;
  while (const int64_t n = in.Read(frames.data(), chunk)) {
    plug.Render(frames.data(), n, block);
    writer.Write(frames.data(), n);
    done += n;
    progress.Update(done);
  }
  progress.Finish();
  // The writer works on the file's descriptor, so it must finish before the commit.
  writer.Close();
  file.Commit();
  std::fprintf(Out, "%s: %lld frames at %d Hz, %s, through %s\n", file.Path().c_str(), static_cast<long long>(done),
               int(format.Rate), format.Channels == 1 ? "mono" : "stereo", Quoted(plug.ModulePath()).c_str());
  if (writer.Clipped())
    std::fprintf(Err, "tamber-host: warning: %lld samples lay beyond full scale and were clipped\n",
                 static_cast<long long>(writer.Clipped()));
  return heOk;
}

// A logarithmic sweep over the audible range, then pink noise, both at -18 dB
// full scale with short fades: every band has something to act on.
int RunDemoSignal(const THostOptions&, const TJobArgs& Args, std::FILE* Out, std::FILE*) {
  const std::string& outPath = Args.Words[0];
  const int32_t seconds = int32_t(ParseIntOption("--seconds", Args.Last("--seconds").value_or("6"), 1, 600));
  const int32_t rate = int32_t(ParseIntOption("--rate", Args.Last("--rate").value_or("44100"), 8000, 384000));
  const int32_t channels = int32_t(ParseIntOption("--channels", Args.Last("--channels").value_or("2"), 1, 2));
  const int32_t format = FormatForName(outPath);
  CheckOutputPath(outPath, {});

  const int64_t total = int64_t(seconds) * rate;
  // Two thirds sweep, one third noise: 6 s at 44100 Hz is 264600 frames, 176400 of them sweep.
  const int64_t sweep = total * 2 / 3;
  const double level = std::pow(10.0, -18.0 / 20.0);
  // The top stays below half the sample rate to avoid aliasing: 3600 Hz at a rate of 8000, 20000
  // Hz at 48000.
  const double f0 = 20.0, f1 = std::min(20000.0, rate * 0.45);
  const double k = std::log(f1 / f0);
  const int64_t fade = rate / 100;
  // The whole signal is held in memory at 8 bytes a frame, about 1.8 GB at the largest length and
  // rate allowed.
  std::vector<float> frames(size_t(total) * 2);
  // Pink noise: white noise from a fixed-seed generator through a sum of
  // first-order sections with poles spread over the audible range.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  double b[7] = {};
  for (int64_t i = 0; i < total; ++i) {
    double v;
    if (i < sweep) {
      const double t = double(i) / rate, T = double(sweep) / rate;
      // The phase is the integral of f0 * exp(k * t / T), so the frequency runs from f0 at t = 0
      // to f1 at t = T; the -1 starts the phase at zero.
      v = level * std::sin(2 * std::numbers::pi * f0 * T / k * (std::exp(t / T * k) - 1));
    } else {
      // This xorshift generator would stay at zero forever from a zero seed.
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      // The top 53 bits, centred and scaled to the range from -1 up to but not including 1.
      const double white = double(int64_t(seed >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
      b[0] = 0.99886 * b[0] + white * 0.0555179;
      b[1] = 0.99332 * b[1] + white * 0.0750759;
      b[2] = 0.96900 * b[2] + white * 0.1538520;
      b[3] = 0.86650 * b[3] + white * 0.3104856;
      b[4] = 0.55000 * b[4] + white * 0.5329522;
      b[5] = -0.7616 * b[5] - white * 0.0168980;
      const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
      // Set after the sum, so b[6] contributes the previous sample's noise.
      b[6] = white * 0.115926;
      v = level * pink * 0.25;
    }
    // Distance to the nearest end of the current section. It is 0 on both sides of the join, so
    // sweep and noise meet in silence; at 44100 Hz the fade lasts 441 frames, and frame 100 is
    // scaled by 100/441.
    const int64_t edge = std::min({i, total - 1 - i, i < sweep ? sweep - 1 - i : i - sweep});
    if (edge < fade) v *= double(edge) / fade;
    frames[size_t(i) * 2] = frames[size_t(i) * 2 + 1] = float(v);
  }

  TOutputFile file(outPath);
  TSoundWriter writer(file.Fd(), outPath, {rate, channels, format, total}, nullptr);
  writer.Write(frames.data(), total);
  writer.Close();
  file.Commit();
  std::fprintf(Out, "%s: %d s of test signal at %d Hz\n", file.Path().c_str(), int(seconds), int(rate));
  return heOk;
}
