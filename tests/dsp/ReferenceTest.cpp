// The design and the kernel against a reference written out here step by step,
// one f32 or f64 operation per statement, compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Signals.h"
#include "dsp/SoundProcs.h"

namespace {

struct Coefs {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

Coefs RefSetCoefficients(int32_t kind, double A, double c, double sn, double cs, Coefs keep) {
  Coefs o;
  if (kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 8) {
    const double cPlus1 = c + 1.0;
    const double e = 1.0 / cPlus1;
    const double eCs = e * cs;
    o.a1 = float(eCs * -2.0);
    const double oneMinusC = 1.0 - c;
    o.a2 = float(e * oneMinusC);
    if (kind == 1) {
      const double oneMinusCs = 1.0 - cs;
      o.b1 = float(e * oneMinusCs);
      o.b0 = o.b1 * 0.5f;  // f32
      o.b2 = o.b0;
    } else if (kind == 2) {
      o.b0 = float(e * c);
      o.b1 = 0.0f;
      const double minusC = 0.0 - c;
      o.b2 = float(e * minusC);
    } else if (kind == 3) {
      const double csPlus1 = cs + 1.0;
      const double minus = 0.0 - csPlus1;
      o.b1 = float(e * minus);
      const float negB1 = 0.0f - o.b1;  // f32
      o.b0 = negB1 * 0.5f;              // f32
      o.b2 = o.b0;
    } else if (kind == 4) {
      o.b0 = float(e);
      o.b1 = o.a1;
      o.b2 = float(e);
    } else {
      o.b0 = o.a2;
      o.b1 = o.a1;
      o.b2 = 1.0f;
    }
    return o;
  }
  if (kind == 5 || kind == 7) {
    const double aMinus1 = A - 1.0, aPlus1 = A + 1.0;
    const double h = aMinus1 * cs;
    const double k = c * sn;
    const double m = aPlus1 * cs;
    const double twoA = 2.0 * A;
    if (kind == 5) {
      double d = A + h;
      d = d + k;
      d = d + 1.0;
      const double r = 1.0 / d;
      double t = A + m;
      t = t - 1.0;
      o.a1 = float((r * t) * -2.0);
      t = A + h;
      t = t - k;
      t = t + 1.0;
      o.a2 = float(r * t);
      t = A - m;
      t = t - 1.0;
      o.b1 = float(r * (twoA * t));
      t = A - h;
      t = t + k;
      t = t + 1.0;
      o.b0 = float(r * (A * t));
      t = A - h;
      t = t - k;
      t = t + 1.0;
      o.b2 = float(r * (A * t));
    } else {
      double d = A - h;
      d = d + k;
      d = d + 1.0;
      const double r = 1.0 / d;
      double t = A - m;
      t = t - 1.0;
      o.a1 = float((r * t) * 2.0);
      t = A - h;
      t = t - k;
      t = t + 1.0;
      o.a2 = float(r * t);
      t = A + m;
      t = t - 1.0;
      o.b1 = float(r * (-twoA * t));
      t = A + h;
      t = t + k;
      t = t + 1.0;
      o.b0 = float(r * (A * t));
      t = A + h;
      t = t - k;
      t = t + 1.0;
      o.b2 = float(r * (A * t));
    }
    return o;
  }
  if (kind == 6) {
    const double cOverA = c / A;
    const double t = 1.0 / (cOverA + 1.0);
    const double tCs = t * cs;
    o.a1 = float(tCs * -2.0);
    o.a2 = float(t * (1.0 - cOverA));
    o.b1 = o.a1;
    const double cA = c * A;
    o.b0 = float(t * (cA + 1.0));
    o.b2 = float(t * (1.0 - cA));
    return o;
  }
  return keep;
}

Coefs RefDesign(int32_t kind, float frequency, float width, float gainDb, Coefs keep = {}) {
  const float twoPi = 6.2831855f;
  const float rate = 44100.0f;
  const float w0Num = twoPi * frequency;
  const float w0 = w0Num / rate;
  const float sn = float(std::sin(double(w0)));
  const float cs = float(std::cos(double(w0)));
  const float q = gainDb / 40.0f;
  const float A = float(std::pow(10.0, double(q)));
  float c;
  if (kind == 6) {
    const double ln2Half = std::log(2.0) / 2.0;
    double y = ln2Half * double(width);
    y = y * double(w0);
    y = y / double(sn);
    const double s = std::fabs(y) <= 1e-12 ? 0.0 : std::sinh(y);
    c = float(double(sn) * s);
  } else {
    const float aa = A * A;
    const float num = aa + 1.0f;
    const float quot = num / width;
    const float am1 = A - 1.0f;
    const float sq = am1 * am1;
    const float inner = quot - sq;
    c = float(std::sqrt(double(inner)));
  }
  return RefSetCoefficients(kind, A, c, sn, cs, keep);
}

bool Same(float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

// Counts mismatching designs; reports the first few.
int Compare(const TEqBand& got, const Coefs& want, const char* what) {
  const float g[5] = {got.B0, got.B1, got.B2, got.A1, got.A2};
  const float w[5] = {want.b0, want.b1, want.b2, want.a1, want.a2};
  for (int i = 0; i < 5; ++i) {
    if (!Same(g[i], w[i])) {
      ADD_FAILURE() << what << ": kind " << got.Kind << " " << got.Frequency << " Hz width " << got.BandWidth
                    << " gain " << got.GainDb << ", coefficient " << "B0B1B2A1A2" + 2 * i << ": got " << g[i]
                    << " want " << w[i];
      return 1;
    }
  }
  return 0;
}

TEST(Reference, DesignBandBitForBitOverAWideSweep) {
  std::vector<float> freqs = {63, 250, 500, 1000, 1500, 3000, 5000, 8000};
  for (int i = 0; i <= 120; ++i) freqs.push_back(float(10.0 * std::pow(2200.0, i / 120.0)));  // 10 Hz .. 22 kHz
  std::vector<float> gains;
  for (int i = -18; i <= 18; ++i) gains.push_back(float(i) + (i % 3) * 0.37f);
  gains.push_back(-0.0f);
  gains.push_back(0.01f);
  gains.push_back(-24.0f);
  const float octaves[] = {0.05f, 0.1f, 0.25f, 0.5f, 0.707f, 1, 1.5f, 2, 3, 4};
  const float slopes[] = {0.1f, 0.25f, 0.5f, 0.75f, 1};
  int bad = 0;
  for (float f : freqs)
    for (float g : gains)
      for (int32_t kind = 1; kind <= 8 && bad < 10; ++kind) {
        auto run = [&](float width) {
          const TEqBand b = MakeBand(kind, f, width, g);
          bad += Compare(b, RefDesign(kind, f, width, g), "sweep");
        };
        if (kind == fkPeaking)
          for (float w : octaves) run(w);
        else
          for (float s : slopes) run(s);
      }
  EXPECT_EQ(bad, 0);
}

// Every level the sliders can set, for the equalizer's seven bands.
TEST(Reference, DesignBandBitForBitAtEverySliderLevel) {
  const struct { int32_t kind; float freq, width; } bands[] = {
      {fkLowShelf, 63, 0.5f}, {fkPeaking, 250, 2}, {fkPeaking, 500, 2}, {fkPeaking, 1500, 2},
      {fkPeaking, 3000, 1},   {fkPeaking, 5000, 1}, {fkHighShelf, 8000, 0.5f}};
  int bad = 0;
  for (const auto& d : bands)
    for (int v = -1800; v <= 1800 && bad < 10; ++v) {
      const float x = float(double(v + 1800) * (1.0 / 3600.0));
      const float gain = x * 36.0f - 18.0f;
      bad += Compare(MakeBand(d.kind, d.freq, d.width, gain), RefDesign(d.kind, d.freq, d.width, gain), "slider");
    }
  EXPECT_EQ(bad, 0);
}

// Arguments that are not f32 values, so any step taken in f32 shows.
TEST(Reference, SetCoefficientsBitForBitOnDoubleArguments) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> gainA(0.1, 8.0), width(0.0, 3.0), angle(1e-4, 3.14);
  int bad = 0;
  for (int i = 0; i < 4000 && bad < 10; ++i) {
    const double A = gainA(rng), c = width(rng), w = angle(rng);
    for (int32_t kind = 0; kind <= 9; ++kind) {
      TEqBand b;
      b.Kind = kind;
      b.B0 = 0.1f; b.B1 = 0.2f; b.B2 = 0.3f; b.A1 = 0.4f; b.A2 = 0.5f;
      SetCoefficients(b, A, c, std::sin(w), std::cos(w));
      bad += Compare(b, RefSetCoefficients(kind, A, c, std::sin(w), std::cos(w), {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}),
                     "direct");
    }
  }
  EXPECT_EQ(bad, 0);
}

void RefKernel(const TEqBand& b, float* h, const float* src, float* dst, int frames) {
  for (int n = 0; n < frames; ++n)
    for (int ch = 0; ch < 2; ++ch) {
      const float x = src[2 * n + ch];
      double acc = double(b.B1) * double(h[0 + ch]);
      acc = acc + double(b.B2) * double(h[2 + ch]);
      acc = acc - double(b.A1) * double(h[4 + ch]);
      acc = acc - double(b.A2) * double(h[6 + ch]);
      acc = acc + double(b.B0) * double(x);
      const float y = float(acc);
      h[2 + ch] = h[0 + ch];
      h[0 + ch] = x;
      h[6 + ch] = h[4 + ch];
      h[4 + ch] = y;
      dst[2 * n + ch] = y;
    }
  for (int i = 0; i < 8; ++i) {
    uint32_t u;
    std::memcpy(&u, &h[i], 4);
    if ((u & 0x7FFFFFFFu) < 0x33800000u) h[i] = 0.0f;
  }
}

// Odd history, blocks of several lengths, loud and tiny input, in place and not.
TEST(Reference, BiquadStereoBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const TEqBand& proto : SevenBands()) {
    TEqBand band = proto, ref = proto;
    for (int i = 0; i < 8; ++i) band.History[i] = ref.History[i] = u(rng);
    int block = 0;
    for (int frames : {0, 1, 7, 64, 1000, 3}) {
      SCOPED_TRACE(testing::Message() << proto.Frequency << " Hz, block " << block++);
      std::vector<float> in = Noise(frames, uint32_t(frames), frames == 64 ? 1e-7f : 1.0f);
      std::vector<float> want(in.size()), got = in;
      RefKernel(ref, ref.History, in.data(), want.data(), frames);
      if (frames % 2)
        BiquadStereo(band, band.History, got.data(), got.data(), frames);
      else
        BiquadStereo(band, band.History, in.data(), got.data(), frames);
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(Bits(got[i]), Bits(want[i])) << "sample " << i;
      for (int i = 0; i < 16; ++i) ASSERT_EQ(Bits(band.History[i]), Bits(ref.History[i])) << "history " << i;
    }
  }
}

// Products of two f32 are exact in double, so only cancellation shows the order
// of the sum: B1*x1 + B2*x2 - A1*y1 - A2*y2 + B0*x, left to right. Each case is one
// frame from a set history; both kernels must give the hand-worked result.
TEST(Reference, KernelSumsInTheStatedOrder) {
  const float big = std::ldexp(1.0f, 60);
  const struct { float x1, x2, y1, y2, x, want; } cases[] = {
      {big, 1, big, 0, 0.5f, 0.5f},     // the 1 is lost before y1 cancels x1
      {1, 0, 0, -big, -big, 0.0f},      // the 1 is lost before B0*x cancels y2
      {0.25f, big, 0, 0, -big, 0.0f},   // B0*x comes last
      {0, 0, -big, big, 3, 3.0f},       // the y terms cancel before B0*x
      {1, 0, -big, big, 0, 0.0f},       // A1*y1 and A2*y2 are taken one at a time
  };
  for (bool cascade : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (cascade ? "cascade" : "per band") << ", x1 " << c.x1 << " x2 " << c.x2);
      TEqBand b;
      b.B0 = 1; b.B1 = 1; b.B2 = 1; b.A1 = 1; b.A2 = 1;
      // Left as listed, right with every sign turned.
      const float h[8] = {c.x1, -c.x1, c.x2, -c.x2, c.y1, -c.y1, c.y2, -c.y2};
      std::memcpy(b.History, h, sizeof h);
      float buf[2] = {c.x, -c.x};
      TEqBand* one = &b;
      if (cascade)
        BiquadCascadeStereo(&one, 1, buf, buf, 1);
      else
        BiquadStereo(b, b.History, buf, buf, 1);
      EXPECT_EQ(buf[0], c.want);
      EXPECT_EQ(buf[1], -c.want);
    }
}

}  // namespace
