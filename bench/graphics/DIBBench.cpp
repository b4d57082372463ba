// Surface operations on the editor's panel size and twice it, each against a
// plain per-pixel loop of the same arithmetic measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/BenchRatios.h"
#include "graphics/DIBmp.h"

namespace {

// Times five drawing operations of TDIB and its vector engine against scalar loops, at two surface
// sizes. Each benchmark picks a row of kSizes by its argument, builds its own TSurfaces outside
// the timed loop and then repeats one operation on Dest. Dest is not reset between passes, so
// later passes draw over earlier results. The results are matched by benchmark name, in pairs set
// up before main runs. Surfaces exist only inside the benchmark functions, so main can bracket the
// whole run with DIBmpStartup and DIBmpCleanup.
constexpr int kSizes[2][2] = {{340, 150}, {680, 300}};

// Keeps GCC from vectorizing the reference loops, and from inlining them into a caller that is
// compiled with other options, so the ratios are taken against scalar code.
#define PLAIN __attribute__((noinline, optimize("no-tree-vectorize")))

struct TSurfaces {
  TDIB Dest, Src;
  explicit TSurfaces(int i)
      : Dest(kSizes[i][0], kSizes[i][1], 32), Src(kSizes[i][0], kSizes[i][1], 32) {
    for (int y = 0; y < Src.Height(); ++y)
      for (int x = 0; x < Src.Width(); ++x) {
        // The alpha ramp wraps at 256 and the colour channels are fractions of it, so none exceeds
        // its alpha, as premultiplied pixels require. At x = 10, y = 5 the alpha is 75 and the
        // channels are 37, 25 and 18.
        const uint32_t a = uint32_t(x * 7 + y) & 0xFF;
        Src.PutPixel(x, y, a << 24 | (a / 2) << 16 | (a / 3) << 8 | (a / 4));
        // The pattern stays below 2^24 at both sizes, so it cannot spill into the alpha byte and
        // Dest starts opaque.
        Dest.PutPixel(x, y, 0xFF000000u | uint32_t(x * 131 + y * 17));
      }
  }
  int W() const { return Dest.Width(); }
  int H() const { return Dest.Height(); }
};

PLAIN void PlainFill(TDIB& d, uint32_t c, int a) {
  for (int y = 0; y < d.Height(); ++y) {
    uint8_t* p = d.ScanLine(y);
    // The weight a runs from 0 to 256, so 256 gives exactly the colour and 0 leaves the pixel
    // alone. With a = 200, a colour byte of 192 over 255 gives (38400 + 14280) >> 8 = 205.
    for (int i = 0; i < 4 * d.Width(); ++i) p[i] = uint8_t((((c >> (8 * (i & 3))) & 0xFF) * a + p[i] * (256 - a)) >> 8);
  }
}

PLAIN void PlainBlend(const TDIB& s, TDIB& d) {
  for (int y = 0; y < d.Height(); ++y) {
    const uint8_t* q = s.ScanLine(y);
    uint8_t* p = d.ScanLine(y);
    for (int x = 0; x < d.Width(); ++x)
      for (int k = 0; k < 4; ++k) {
        // The added 1 lets a fully transparent source leave the target unchanged: 100 gives 101 *
        // 255 / 256 = 100. The clamp matters only where a source channel exceeds its alpha.
        const int v = q[4 * x + k] + ((p[4 * x + k] + 1) * (255 - q[4 * x + 3])) / 256;
        p[4 * x + k] = uint8_t(v > 255 ? 255 : v);
      }
  }
}

PLAIN void PlainDisc(TDIB& d, float cx, float cy, float r, uint32_t c) {
  for (int y = 0; y < d.Height(); ++y)
    for (int x = 0; x < d.Width(); ++x) {
      const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      // Near the rim this is close to r minus the distance, without a square root. With r = 67.5
      // and a distance of 67 it is 67.25 / 135, about 0.498, which becomes an opacity of 128 out
      // of 256.
      const float cov = std::fmin(1.0f, (r * r - d2) / (2 * r));
      if (cov > 0) d.BlendPixel(x, y, c, int(std::nearbyintf(cov * 256)));
    }
}

PLAIN void PlainDither(TDIB& d, uint32_t A, uint32_t B) {
  static const float T[4] = {0.25f, 0, 0.75f, 0.5f};
  const int h = d.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < d.Width(); ++x) {
      uint8_t* p = d.PixelAddr(x, y);
      const float t = float(y + 1) / float(h + 1);
      for (int k = 0; k < 4; ++k) {
        const float a = float((A >> (8 * k)) & 0xFF), b = float((B >> (8 * k)) & 0xFF);
        const int e = (k + y) & 3;
        // Across a 4 x 4 tile the offsets run from about -0.5 to 0.4375 in steps of 1/16, so
        // rounding spreads the fraction over neighbouring pixels. A level of 100.3 becomes 101 at
        // 4 of the 16 positions and 100 at the others.
        const float v = a + (b - a) * t + float(e) / 16 - 0.49999997f + T[(x + 2 * e) & 3];
        p[k] = uint8_t(std::fmin(255.0f, std::fmax(0.0f, std::nearbyintf(v))));
      }
    }
}

// 4 x 4 supersampled ellipse: the plain way to an anti-aliased path fill.
PLAIN void PlainEllipse(TDIB& d, double cx, double cy, double rx, double ry, uint32_t c) {
  for (int y = 0; y < d.Height(); ++y)
    for (int x = 0; x < d.Width(); ++x) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double u = (x + (sx + 0.5) / 4 - cx) / rx, v = (y + (sy + 0.5) / 4 - cy) / ry;
          n += u * u + v * v <= 1;
        }
      // All 16 samples inside give 256, full opacity; 8 give 128.
      if (n) d.BlendPixel(x, y, c, n * 16);
    }
}

void BM_FillRect(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    s.Dest.FillRect(RECT{0, 0, s.W(), s.H()}, 0xC0806040, 200);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_FillRectPlain(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    PlainFill(s.Dest, 0xC0806040, 200);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_BlendTo(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    s.Src.BlendTo(&s.Dest, 0, 0, RECT{0, 0, s.W(), s.H()}, 256);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_BlendToPlain(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    PlainBlend(s.Src, s.Dest);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_DrawDisc(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    s.Dest.DrawDisc(float(s.W()) / 2, float(s.H()) / 2, 0, float(s.H()) * 0.45f, 0xFF2080C0, 1);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_DrawDiscPlain(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    PlainDisc(s.Dest, float(s.W()) / 2, float(s.H()) / 2, float(s.H()) * 0.45f, 0xFF2080C0);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_DitherGradient(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    s.Dest.DitherGradient(RECT{0, 0, s.W(), s.H()}, 0xFF102030, 0xFFC0D0E0, 256, DG_Outside);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_DitherGradientPlain(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    PlainDither(s.Dest, 0xFF102030, 0xFFC0D0E0);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_EnginePath(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  TVectorEngine* e = s.Dest.Engine();
  e->NoLine();
  e->SetFillColor(0xFF2080C0);
  for (auto _ : st) {
    // The path is rebuilt in every pass, so its construction is part of the measured time, while
    // the fill settings above are not.
    e->BeginPath();
    e->AddEllipse(s.W() / 2.0, s.H() / 2.0, s.W() * 0.45, s.H() * 0.45, 1);
    e->DrawPath(DP_Fill);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}
void BM_EnginePathPlain(benchmark::State& st) {
  TSurfaces s(int(st.range(0)));
  for (auto _ : st) {
    PlainEllipse(s.Dest, s.W() / 2.0, s.H() / 2.0, s.W() * 0.45, s.H() * 0.45, 0xFF2080C0);
    benchmark::DoNotOptimize(s.Dest.Bits());
  }
}

#define PAIR(name)                          \
  BENCHMARK(BM_##name)->Arg(0)->Arg(1);     \
  BENCHMARK(BM_##name##Plain)->Arg(0)->Arg(1)
PAIR(FillRect);
PAIR(BlendTo);
PAIR(DrawDisc);
PAIR(DitherGradient);
PAIR(EnginePath);

const bool kRegistered = [] {
  bench::TRatioGroup g{"Speed-up against the plain per-pixel loop (same run; /0 = 340 x 150, /1 = 680 x 300)",
                       true,
                       {}};
  // These strings must match the names PAIR registers, with the kSizes index after the slash. An
  // operation missing here is still timed but gets no line in this group.
  for (const char* op : {"FillRect", "BlendTo", "DrawDisc", "DitherGradient", "EnginePath"})
    for (const char* size : {"0", "1"})
      g.Lines.push_back({std::string("BM_") + op + "/" + size, std::string("BM_") + op + "Plain/" + size});
  bench::AddRatioGroup(std::move(g));
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DIBmpStartup();
  bench::RunWithRatios();
  DIBmpCleanup();
  return 0;
}
