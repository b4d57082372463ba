/*
 * Checks the five coefficients that the band design produces, in single precision, against
 * independent values. The expected numbers come from a short table of fixed designs and from
 * CookbookDesign, which evaluates the formulas in double. Bands made by MakeBand go through the
 * whole design, while the kinds without gain are fed straight to SetCoefficients with a given
 * alpha. Further tests cover 0 dB, kinds the design does not know, and the constants it relies on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Signals.h"

namespace {

// One design's inputs and its coefficients with a0 already divided out. The width is in octaves
// for a peaking band and is the slope S for a shelf.
struct Expected {
  const char* name;
  int32_t kind;
  float freq, width, gain;
  double b0, b1, b2, a1, a2;
};

// Reference designs, six significant digits.
const Expected kReference[] = {
    {"peaking 1500 Hz, 2 oct, +12 dB", fkPeaking, 1500, 2, 12, 1.22192, -1.809, 0.629201, -1.809, 0.851117},
    {"low shelf 63 Hz, S 0.5, -6 dB", fkLowShelf, 63, 0.5f, -6, 0.996858, -1.97849, 0.981692, -1.97846, 0.978578},
    {"high shelf 8000 Hz, S 0.5, +6 dB", fkHighShelf, 8000, 0.5f, 6, 1.52239, -0.905393, 0.12524, -0.268652, 0.0108919},
};

TEST(DesignBand, MatchesReferenceDesignsToSixDigits) {
  for (const Expected& e : kReference) {
    SCOPED_TRACE(e.name);
    const TEqBand b = MakeBand(e.kind, e.freq, e.width, e.gain);
    // The tolerance is relative above 1 and absolute below it: 1.22192 may be off by about 6.1e-6,
    // 0.629201 by 5e-6.
    auto near6 = [](double got, double want) { EXPECT_NEAR(got, want, 5e-6 * std::max(1.0, std::fabs(want))); };
    near6(b.B0, e.b0);
    near6(b.B1, e.b1);
    near6(b.B2, e.b2);
    near6(b.A1, e.a1);
    near6(b.A2, e.a2);
  }
  // The peaking design's feed-forward and feedback middle terms are one value.
  const TEqBand p = MakeBand(fkPeaking, 1500, 2, 12);
  EXPECT_EQ(p.B1, p.A1);
}

TEST(DesignBand, ZeroDbIsTheIdentityForEveryEqualizerBand) {
  // At 0 dB the amplitude A is 1, which makes the numerator and denominator of each design equal.
  // After division by a0 that gives B0 = 1, B1 = A1 and B2 = A2, and these are compared exactly.
  const struct { int32_t kind; float freq, width; } bands[] = {
      {fkLowShelf, 63, 0.5f}, {fkPeaking, 250, 2}, {fkPeaking, 500, 2}, {fkPeaking, 1500, 2},
      {fkPeaking, 3000, 1},   {fkPeaking, 5000, 1}, {fkHighShelf, 8000, 0.5f}};
  for (const auto& d : bands) {
    SCOPED_TRACE(d.freq);
    TEqBand b = MakeBand(d.kind, d.freq, d.width, 0);
    EXPECT_EQ(b.B0, 1.0f);
    EXPECT_EQ(b.B1, b.A1);
    EXPECT_EQ(b.B2, b.A2);
    float buf[2 * 256];
    // Stereo samples are interleaved, so even indices are the left channel at -0.4 and odd ones
    // the right at 0.7.
    for (int i = 0; i < 512; ++i) buf[i] = std::sin(0.05f * float(i)) * (i % 2 ? 0.7f : -0.4f);
    float out[512];
    BiquadStereo(b, b.History, buf, out, 256);
    // The filter still runs its recursion, with terms that cancel only up to rounding, hence a
    // tolerance here.
    for (int i = 0; i < 512; ++i) EXPECT_NEAR(out[i], buf[i], 1e-6f) << i;
  }
}

TEST(DesignBand, UnknownKindsLeaveTheCoefficients) {
  for (int32_t kind : {0, 9, -1}) {
    TEqBand b;
    b.Kind = kind;
    b.Frequency = 1000;
    b.BandWidth = 1;
    b.GainDb = 6;
    // Five different values, so that a swapped coefficient would show as well as an overwritten
    // one.
    b.B0 = 0.1f; b.B1 = 0.2f; b.B2 = 0.3f; b.A1 = 0.4f; b.A2 = 0.5f;
    DesignBand(b);
    EXPECT_EQ(b.B0, 0.1f); EXPECT_EQ(b.B1, 0.2f); EXPECT_EQ(b.B2, 0.3f);
    EXPECT_EQ(b.A1, 0.4f); EXPECT_EQ(b.A2, 0.5f);
  }
}

// The cookbook's biquads, evaluated independently in double and divided by a0.
struct Cookbook { double b0, b1, b2, a1, a2; };

// A negative alphaOverride, the default, means alpha is derived from the width. Kinds without a
// case of their own fall through to the high shelf, so callers must pass a known kind.
Cookbook CookbookDesign(int32_t kind, double f, double width, double gain, double alphaOverride = -1) {
  const double pi = 3.14159265358979323846;
  const double w0 = 2 * pi * f / 44100.0, cs = std::cos(w0), sn = std::sin(w0);
  // A is the square root of the linear gain: +12 dB gives A = 10^0.3, about 1.995, and a peak of A
  // * A, about 3.98.
  const double A = std::pow(10.0, gain / 40.0);
  double alpha = alphaOverride;
  if (alpha < 0) {
    // Only a peaking band reads the width as octaves. For a shelf of slope 1 the width term
    // vanishes and alpha is sn / 2 * sqrt(2).
    if (kind == fkPeaking)
      alpha = sn * std::sinh(std::log(2.0) / 2 * width * w0 / sn);
    else
      alpha = sn / 2 * std::sqrt((A + 1 / A) * (1 / width - 1) + 2);
  }
  const double sa = 2 * std::sqrt(A) * alpha;
  double b0, b1, b2, a0, a1, a2;
  switch (kind) {
    case fkLowPass: b0 = (1 - cs) / 2; b1 = 1 - cs; b2 = b0; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case fkBandPass: b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case fkHighPass: b0 = (1 + cs) / 2; b1 = -(1 + cs); b2 = b0; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case fkNotch: b0 = 1; b1 = -2 * cs; b2 = 1; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case fkAllPass: b0 = 1 - alpha; b1 = -2 * cs; b2 = 1 + alpha; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case fkPeaking:
      b0 = 1 + alpha * A; b1 = -2 * cs; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * cs; a2 = 1 - alpha / A;
      break;
    case fkLowShelf:
      b0 = A * ((A + 1) - (A - 1) * cs + sa); b1 = 2 * A * ((A - 1) - (A + 1) * cs); b2 = A * ((A + 1) - (A - 1) * cs - sa);
      a0 = (A + 1) + (A - 1) * cs + sa; a1 = -2 * ((A - 1) + (A + 1) * cs); a2 = (A + 1) + (A - 1) * cs - sa;
      break;
    default:  // high shelf
      b0 = A * ((A + 1) + (A - 1) * cs + sa); b1 = -2 * A * ((A - 1) + (A + 1) * cs); b2 = A * ((A + 1) + (A - 1) * cs - sa);
      a0 = (A + 1) - (A - 1) * cs + sa; a1 = 2 * ((A - 1) - (A + 1) * cs); a2 = (A + 1) - (A - 1) * cs - sa;
      break;
  }
  // The filter has no a0 of its own, so all the others are scaled to make it 1.
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void ExpectClose(const TEqBand& b, const Cookbook& c) {
  // Single-precision w0, sin, cos and storage leave a few f32 ulps on values near 2.
  const double tol = 4e-6;
  EXPECT_NEAR(b.B0, c.b0, tol * std::max(1.0, std::fabs(c.b0)));
  EXPECT_NEAR(b.B1, c.b1, tol * std::max(1.0, std::fabs(c.b1)));
  EXPECT_NEAR(b.B2, c.b2, tol * std::max(1.0, std::fabs(c.b2)));
  EXPECT_NEAR(b.A1, c.a1, tol * std::max(1.0, std::fabs(c.a1)));
  EXPECT_NEAR(b.A2, c.a2, tol * std::max(1.0, std::fabs(c.a2)));
}

TEST(DesignBand, AllKindsAgreeWithTheCookbookInDouble) {
  const float freqs[] = {63, 250, 1000, 3000, 8000, 15000};
  const float gains[] = {-18, -6.5f, 3, 18};
  for (float f : freqs) {
    for (float g : gains) {
      SCOPED_TRACE(testing::Message() << f << " Hz " << g << " dB");
      // The equalizer's kinds through the whole design step.
      for (float w : {0.5f, 1.0f, 2.0f}) ExpectClose(MakeBand(fkPeaking, f, w, g), CookbookDesign(fkPeaking, f, w, g));
      for (float s : {0.5f, 0.8f, 1.0f}) {
        ExpectClose(MakeBand(fkLowShelf, f, s, g), CookbookDesign(fkLowShelf, f, s, g));
        ExpectClose(MakeBand(fkHighShelf, f, s, g), CookbookDesign(fkHighShelf, f, s, g));
      }
    }
    // The other kinds take the cookbook's alpha directly.
    for (int32_t kind : {fkLowPass, fkBandPass, fkHighPass, fkNotch, fkAllPass}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << f);
      // Rounded to single precision on purpose. The frequency passed to CookbookDesign is worked
      // back from this w0, so the rounding of w0 does not count as a design error.
      const float w0 = (TwoPiSingle * f) / float(DesignSampleRate);
      const float sn = float(std::sin(double(w0))), cs = float(std::cos(double(w0)));
      // Positive for all the listed frequencies, as they lie below half the sample rate, so
      // CookbookDesign takes it as given and never divides by the zero width.
      const double alpha = double(sn) / (2 * 0.707);
      TEqBand b;
      b.Kind = kind;
      SetCoefficients(b, 1.0, alpha, sn, cs);
      const double pi = 3.14159265358979323846;
      // Compare at the f32 w0 the design used.
      ExpectClose(b, CookbookDesign(kind, double(w0) * 44100.0 / (2 * pi), 0, 0, alpha));
    }
  }
}

TEST(DesignBand, ConstantsAreTheirDefinitions) {
  EXPECT_EQ(Ln2Half, std::log(2.0) / 2);
  EXPECT_EQ(TwoPiSingle, float(2 * 3.14159265358979323846));
  EXPECT_EQ(DenormalThreshold, std::ldexp(1.0f, -24));
  // The exponent field of 0x33800000 is 103 and its fraction is zero, which gives 2^(103 - 127) =
  // 2^-24.
  EXPECT_EQ(DenormalThresholdBits, 0x33800000u);
}

}  // namespace
