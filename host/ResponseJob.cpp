// The response job: an impulse through the module, its spectrum by FFT, drawn
// on a log-frequency axis with the seven band frequencies marked.
#include <cairo.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "host/HostJobs.h"

namespace {

// Entry b belongs to the band shown to the user as b + 1, and TChannelResponse::Band uses the same
// index.
constexpr double kBandFrequencies[kBandCount] = {63, 250, 500, 1500, 3000, 5000, 8000};
constexpr double kLowest = 20, kHighest = 20000;  // the plotted range, within the Nyquist frequency

struct TChannelResponse {
  std::vector<double> Db;  // per FFT bin 0..N/2
  double Band[kBandCount] = {};
};

// Filled by Measure and only read afterwards. Bin k of Db lies at k * BinHz(): at 44100 Hz the
// length is 131072, so bins are about 0.336 Hz apart.
struct TMeasurement {
  int32_t Rate = 0;
  int64_t Length = 0;  // impulse response frames, a power of two
  TChannelResponse Channel[2];
  bool ChannelsDiffer = false;
  double BinHz() const { return double(Rate) / double(Length); }
};

// The floor turns silence into -240 dB, where a logarithm of zero would give minus infinity and
// spoil the plot's coordinates.
double ToDb(double Magnitude) { return 20.0 * std::log10(std::max(Magnitude, 1e-12)); }

// The gain at one frequency exactly, not at the nearest bin.
double GainAt(const std::vector<double>& H, double Frequency, int32_t Rate) {
  // Sums H[n] * e^(-jwn) directly, one Fourier term at a freely chosen frequency. At 44100 Hz and
  // 131072 frames, 63 Hz would fall at bin 187.25, between two bins of the transform.
  const double w = 2 * std::numbers::pi * Frequency / Rate;
  std::complex<double> sum = 0, turn = 1;
  const std::complex<double> step = std::polar(1.0, -w);
  for (size_t n = 0; n < H.size(); ++n) {
    sum += H[n] * turn;
    turn *= step;
    // Each multiplication adds a little rounding error, so every 1024 samples the phasor is
    // computed afresh from its angle. At n = 1023 this sets the value that n = 1024 will use.
    if ((n & 1023) == 1023) turn = std::polar(1.0, -w * double(n + 1));  // keep the phasor on the circle
  }
  return ToDb(std::abs(sum));
}

// Owns the buffers and plan of one real-to-complex transform of N samples, which yields N / 2 + 1
// bins. Fill In, call Run, then read Out; the next Run overwrites Out, so results must be copied
// first. Copying is disabled because two owners would free the same buffers.
class TFftw {
 public:
  explicit TFftw(int64_t N)
      : FIn(static_cast<double*>(fftw_malloc(sizeof(double) * size_t(N)))),
        FOut(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(N / 2 + 1)))) {
    if (!FIn || !FOut) throw THostError(heFailure, "out of memory for the transform");
    // The plan is tied to these two buffers and serves both channels. N fits an int: at 384000 Hz,
    // the highest rate RunResponse accepts, it is 1048576.
    FPlan = fftw_plan_dft_r2c_1d(int(N), FIn, FOut, FFTW_ESTIMATE);
    if (!FPlan) throw THostError(heFailure, "FFTW made no plan");
  }
  ~TFftw() {
    if (FPlan) fftw_destroy_plan(FPlan);
    fftw_free(FIn);
    fftw_free(FOut);
  }
  TFftw(const TFftw&) = delete;
  TFftw& operator=(const TFftw&) = delete;
  double* In() { return FIn; }
  const fftw_complex* Out() const { return FOut; }
  void Run() { fftw_execute(FPlan); }

 private:
  double* FIn;
  fftw_complex* FOut;
  fftw_plan FPlan = nullptr;
};

TMeasurement Measure(TJobPlug& Plug, int32_t Rate) {
  TMeasurement m;
  m.Rate = Rate;
  // Long enough for the lowest band's response to die away, at any rate.
  m.Length = 1;
  while (m.Length < int64_t(Rate) * 3 / 2) m.Length *= 2;
  std::vector<float> frames(size_t(m.Length) * 2, 0.0f);
  frames[0] = frames[1] = 1.0f;
  Plug.Render(frames.data(), m.Length, 1024);
  TFftw fft(m.Length);
  std::vector<double> h(size_t(m.Length));
  for (int c = 0; c < 2; ++c) {
    for (int64_t n = 0; n < m.Length; ++n) {
      h[size_t(n)] = frames[size_t(n) * 2 + size_t(c)];
      // A single NaN or infinite sample would spread into every bin of the transform, so the job
      // stops at the first one.
      if (!std::isfinite(h[size_t(n)]))
        throw THostError(hePluginFault, "the module's impulse response is not finite");
      // The transform gets its own copy, while h stays available for GainAt below.
      fft.In()[n] = h[size_t(n)];
    }
    fft.Run();
    TChannelResponse& r = m.Channel[c];
    r.Db.resize(size_t(m.Length / 2 + 1));
    for (size_t k = 0; k < r.Db.size(); ++k) r.Db[k] = ToDb(std::hypot(fft.Out()[k][0], fft.Out()[k][1]));
    for (int b = 0; b < kBandCount; ++b) r.Band[b] = GainAt(h, kBandFrequencies[b], Rate);
  }
  // Compares all bins, also those outside the plotted range. The limit is half of the last digit
  // in the two-decimal table RunResponse prints; smaller differences count as equal, and then only
  // the left channel is drawn and listed.
  for (size_t k = 0; k < m.Channel[0].Db.size(); ++k)
    if (std::fabs(m.Channel[0].Db[k] - m.Channel[1].Db[k]) > 0.005) m.ChannelsDiffer = true;
  return m;
}

// Bins at steps of about 1/96 octave over the plotted range, both ends
// included, each bin once.
std::vector<size_t> CurveBins(const TMeasurement& M) {
  // Low rates shorten the axis: at 8000 Hz it ends at 4000 Hz. At 44100 Hz it runs to 20000 Hz,
  // which takes 957 steps.
  const double top = std::min(kHighest, M.Rate / 2.0);
  const int steps = int(std::ceil(std::log2(top / kLowest) * 96));
  std::vector<size_t> bins;
  for (int i = 0; i <= steps; ++i) {
    const double f = kLowest * std::pow(top / kLowest, double(i) / steps);
    const size_t k = size_t(std::lround(f / M.BinHz()));
    // Near 20 Hz a step is about 0.15 Hz but a bin 0.34 Hz wide, so neighbouring steps often land
    // on the same bin. As f only rises, comparing with the last bin is enough to drop repeats. Bin
    // 0 is left out because zero has no place on a logarithmic axis.
    if (k >= 1 && k < M.Channel[0].Db.size() && (bins.empty() || bins.back() != k)) bins.push_back(k);
  }
  return bins;
}

// 63 gives "63" and 1500 gives "1.5k".
std::string FrequencyLabel(double F) {
  char buf[16];
  if (F >= 1000)
    std::snprintf(buf, sizeof buf, "%gk", F / 1000);
  else
    std::snprintf(buf, sizeof buf, "%g", F);
  return buf;
}

// Cairo calls this for each piece of the PNG. An exception must not pass through cairo's C code,
// so a failed insert is answered as a status, which reaches Plot as the result of the write call.
cairo_status_t AppendPng(void* Closure, const unsigned char* Data, unsigned int Length) {
  auto* out = static_cast<std::vector<uint8_t>*>(Closure);
  try {
    out->insert(out->end(), Data, Data + Length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Chooses the dB scale from the data, then paints background, grid, texts, curves and band marks
// in that order, since later strokes cover earlier ones. Answers the finished PNG as bytes.
std::vector<uint8_t> Plot(const TMeasurement& M, const std::string& Title, const std::string& Subtitle) {
  constexpr int W = 960, H = 540;
  constexpr double left = 70, right = 24, top = 64, bottom = 56;
  const double pw = W - left - right, ph = H - top - bottom;
  const double fTop = std::min(kHighest, M.Rate / 2.0);
  const std::vector<size_t> bins = CurveBins(M);
  double peak = 0;
  for (int c = 0; c < 2; ++c)
    for (size_t k : bins) peak = std::max(peak, std::fabs(M.Channel[c].Db[k]));
  // The axis runs from -range to +range, with range a multiple of step and at least 1 dB above the
  // peak. A peak of 18 gives steps of 6 and a range of 24; a peak of 50 gives steps of 12 and a
  // range of 60.
  const double step = peak > 42 ? 12 : 6;
  const double range = std::max(24.0, std::ceil((peak + 1) / step) * step);
  // Equal frequency ratios take equal widths: with the axis ending at 20000 Hz, 200 Hz is one
  // decade of three and lies a third of the way across. In yOf a level beyond the range is held at
  // the edge, so +range maps to the top and -range to the bottom.
  auto xOf = [&](double f) { return left + pw * std::log(f / kLowest) / std::log(fTop / kLowest); };
  auto yOf = [&](double db) { return top + ph * (range - std::clamp(db, -range, range)) / (2 * range); };

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  auto text = [&](double x, double y, const std::string& s, double align, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // The share of the width given by align lies left of x: 0 starts the text at x, 0.5 centres it
    // and 1 ends it there. Taking off x_bearing places the visible ink rather than the text
    // origin.
    cairo_move_to(cr, x - e.width * align - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
  };

  // Grid: every 1..9 of a decade, labelled at 1, 2 and 5; every step of dB.
  cairo_set_line_width(cr, 1);
  // Starts at 10 although the axis starts at 20, because the lines at 20 to 90 belong to that
  // decade; the range test drops 10 itself.
  for (double decade = 10; decade < fTop; decade *= 10) {
    for (int d = 1; d <= 9; ++d) {
      const double f = decade * d;
      if (f < kLowest || f > fTop) continue;
      const bool major = d == 1 || d == 2 || d == 5;
      cairo_set_source_rgb(cr, major ? 0.78 : 0.9, major ? 0.78 : 0.9, major ? 0.78 : 0.9);
      // A line one pixel wide is sharp only when centred on a pixel, hence the half.
      const double x = std::round(xOf(f)) + 0.5;
      cairo_move_to(cr, x, top);
      cairo_line_to(cr, x, top + ph);
      cairo_stroke(cr);
      if (major) {
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        text(x, top + ph + 18, FrequencyLabel(f), 0.5, 12);
      }
    }
  }
  // Range and step are whole numbers and range is a multiple of step, so the loop meets 0 and
  // +range exactly and the comparison with 0 is reliable.
  for (double db = -range; db <= range; db += step) {
    const double y = std::round(yOf(db)) + 0.5;
    const double grey = db == 0 ? 0.45 : 0.78;
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_move_to(cr, left, y);
    cairo_line_to(cr, left + pw, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    char label[16];
    std::snprintf(label, sizeof label, "%+g", db);
    // The format would print zero as "+0", so it gets a label of its own.
    text(left - 8, y + 4, db == 0 ? "0" : label, 1.0, 12);
  }
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
  cairo_rectangle(cr, left + 0.5, top + 0.5, pw - 1, ph - 1);
  cairo_stroke(cr);
  text(left + pw / 2, H - 12, "frequency (Hz)", 0.5, 13);
  // The turn applies to everything drawn until the restore, so only the axis title, which then
  // reads upwards, stands between the two.
  cairo_save(cr);
  cairo_translate(cr, 18, top + ph / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  text(0, 0, "gain (dB)", 0.5, 13);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(left, 24, Title, 0.0, 16);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text(left, 46, Subtitle, 0.0, 12);

  // The curves, clipped to the plot area.
  cairo_save(cr);
  cairo_rectangle(cr, left, top, pw, ph);
  cairo_clip(cr);
  // The right channel goes first so that the left curve lies on top where they meet.
  for (int c = M.ChannelsDiffer ? 1 : 0; c >= 0; --c) {
    const std::vector<double>& db = M.Channel[c].Db;
    bool first = true;
    for (size_t k : bins) {
      const double x = xOf(double(k) * M.BinHz()), y = yOf(db[k]);
      first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
      first = false;
    }
    if (c == 0)
      cairo_set_source_rgb(cr, 0.05, 0.35, 0.75);
    else
      cairo_set_source_rgb(cr, 0.8, 0.2, 0.2);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  cairo_restore(cr);

  // The band frequencies: a dashed line, the frequency above and the measured gain beside the curve.
  const double dash[] = {4, 4};
  for (int b = 0; b < kBandCount; ++b) {
    const double f = kBandFrequencies[b];
    // Bands above the axis have no place on it: at a rate of 8000 Hz, those at 5000 and 8000 Hz
    // are skipped.
    if (f > fTop) continue;
    // The dot uses the exact gain from GainAt, and only the left channel is marked.
    const double x = std::round(xOf(f)) + 0.5, y = yOf(M.Channel[0].Band[b]);
    cairo_set_source_rgb(cr, 0.85, 0.45, 0.05);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, x, top);
    cairo_line_to(cr, x, top + ph);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    text(x, top - 6, FrequencyLabel(f), 0.5, 12);
    cairo_arc(cr, x, y, 4, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    char label[16];
    std::snprintf(label, sizeof label, "%+.1f", M.Channel[0].Band[b]);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    // The label normally sits above the dot; within 20 pixels of the top edge it moves below,
    // clear of the frequency label.
    text(x + 6, y < top + 20 ? y + 16 : y - 8, label, 0.0, 11);
  }

  cairo_destroy(cr);
  std::vector<uint8_t> png;
  // The surface outlives the context, which held only a reference to it. It is destroyed before
  // the status is tested, so the throw does not skip that.
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendPng, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw THostError(heFailure, std::string("cairo cannot write the plot: ") + cairo_status_to_string(status));
  return png;
}

std::string BandsText(const std::vector<TBandLevel>& Bands) {
  if (Bands.empty()) return "every band at 0 dB";
  std::string s = "bands";
  for (const TBandLevel& b : Bands) {
    char buf[32];
    // "bands" has five letters, so the first entry gets no comma. Index counts from 0 and Value is
    // in hundredths of a dB: index 0 with 600 reads "bands 1 at +6 dB".
    std::snprintf(buf, sizeof buf, "%s %d at %+g", s.size() > 5 ? "," : "", int(b.Index + 1), b.Value / 100.0);
    s += buf;
  }
  return s + " dB";
}

}  // namespace

// Parses the options and checks both output paths before the module is loaded, so a usage error
// costs no measurement. The plug is then given its rate and levels and settled before Measure
// runs, and the results go to the plot, the optional CSV file and the printed table.
int RunResponse(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err) {
  const std::string& modulePath = Args.Words[0];
  const std::string& outPath = Args.Words[1];
  const std::vector<TBandLevel> bands = ParseBands(Args.All("--band"));
  const int32_t rate = int32_t(ParseIntOption("--rate", Args.Last("--rate").value_or("44100"), 8000, 384000));
  const std::optional<std::string> csvPath = Args.Last("--csv");
  CheckOutputPath(outPath, {modulePath});
  if (csvPath) CheckOutputPath(*csvPath, {modulePath, outPath});

  TJobPlug plug(modulePath, Options.Answers, Options.Trace, Err);
  plug->HandleMessage(pmSampleRate, 0, rate);
  plug.SetBands(bands);
  plug.Settle();
  const TMeasurement m = Measure(plug, rate);

  char subtitle[96];
  std::snprintf(subtitle, sizeof subtitle, "measured magnitude response at %d Hz%s, ", int(rate),
                m.ChannelsDiffer ? " (blue left, red right)" : "");
  const std::vector<uint8_t> png = Plot(m, plug.FullName(), subtitle + BandsText(bands));
  TOutputFile file(outPath);
  file.Write(png.data(), png.size());
  // Both files are written in full before CommitAll, so a failure while writing the CSV leaves the
  // plot uncommitted as well.
  std::vector<TOutputFile*> outputs = {&file};
  std::unique_ptr<TOutputFile> csv;
  if (csvPath) {
    csv = std::make_unique<TOutputFile>(*csvPath);
    std::string text = "frequency_hz,gain_db_left,gain_db_right\n";
    char line[96];
    // Uses the same bins as the drawn curve, so the rows are the plot's own points. Each row gives
    // the bin's true frequency, not the step it was chosen for.
    for (size_t k : CurveBins(m)) {
      std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f\n", double(k) * m.BinHz(), m.Channel[0].Db[k],
                    m.Channel[1].Db[k]);
      text += line;
    }
    csv->Write(text.data(), text.size());
    outputs.push_back(csv.get());
  }
  CommitAll(outputs);

  std::fprintf(Out, "%s: the magnitude response at %d Hz\n", file.Path().c_str(), int(rate));
  if (csv) std::fprintf(Out, "%s: the same as numbers\n", csv->Path().c_str());
  std::fprintf(Out, "measured gain at each band's frequency:\n");
  for (int b = 0; b < kBandCount; ++b) {
    // Half the sample rate is the highest frequency the measurement can hold. At 8000 Hz that is
    // 4000 Hz, so bands 6 and 7 are not listed.
    if (kBandFrequencies[b] >= rate / 2.0) continue;
    std::fprintf(Out, "  band %d  %5g Hz  %+7.2f dB", b + 1, kBandFrequencies[b], m.Channel[0].Band[b]);
    if (m.ChannelsDiffer) std::fprintf(Out, "  (right %+7.2f dB)", m.Channel[1].Band[b]);
    std::fputc('\n', Out);
  }
  return heOk;
}
