#pragma once
// A reference of the equalizer's seven bands, written from the cookbook
// formulas here and independent of the module's code: design at 44100 Hz,
// the scalar kernel with its sum in double, the flush, and the 48-block tail.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/dsp/Signals.h"  // Noise

// One band as the reference computes it.
struct TRefBand {
  int Kind;  // 5 low shelf, 6 peaking, 7 high shelf
  float Frequency, Width;
  float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
  float H[8] = {};  // x1 L, x1 R, x2 L, x2 R, y1 L, y1 R, y2 L, y2 R
  int Tail = 0;     // -1 active, 1..48 tail, 0 idle

  void Design(float GainDb) {
    const float w0 = (6.2831855f * Frequency) / 44100.0f;
    const float sn = float(std::sin(double(w0))), cs = float(std::cos(double(w0)));
    const float a = GainDb == 0 ? 1.0f : float(std::pow(10.0, double(GainDb / 40.0f)));
    float c;
    if (Kind == 6) {
      const double y = 0.34657359027997264 * double(Width) * double(w0) / double(sn);
      c = float(double(sn) * (std::fabs(y) <= 1e-12 ? 0.0 : std::sinh(y)));
    } else {
      c = float(std::sqrt(double((a * a + 1.0f) / Width - (a - 1.0f) * (a - 1.0f))));
    }
    const double A = a, C = c, S = sn, Cs = cs;
    if (Kind == 6) {
      const double t = 1.0 / (C / A + 1.0);
      A1 = float(t * Cs * -2.0); A2 = float(t * (1.0 - C / A)); B1 = A1;
      B0 = float(t * (C * A + 1.0)); B2 = float(t * (1.0 - C * A));
    } else {
      const double h = (A - 1.0) * Cs, k = C * S, m = (A + 1.0) * Cs;
      if (Kind == 5) {
        const double r = 1.0 / (A + h + k + 1.0);
        A1 = float(r * (A + m - 1.0) * -2.0); A2 = float(r * (A + h - k + 1.0));
        B1 = float(r * (2.0 * A * (A - m - 1.0)));
        B0 = float(r * (A * (A - h + k + 1.0))); B2 = float(r * (A * (A - h - k + 1.0)));
      } else {
        const double r = 1.0 / (A - h + k + 1.0);
        A1 = float(r * (A - m - 1.0) * 2.0); A2 = float(r * (A - h - k + 1.0));
        B1 = float(r * (-2.0 * A * (A + m - 1.0)));
        B0 = float(r * (A * (A + h + k + 1.0))); B2 = float(r * (A * (A + h - k + 1.0)));
      }
    }
    Tail = GainDb == 0 ? 48 : -1;
  }

  void Run(float* Buf, int Frames) {
    for (int n = 0; n < Frames; ++n) {
      for (int ch = 0; ch < 2; ++ch) {
        const float x = Buf[2 * n + ch];
        const double y = double(B1) * H[ch] + double(B2) * H[2 + ch] - double(A1) * H[4 + ch] -
                         double(A2) * H[6 + ch] + double(B0) * x;
        H[2 + ch] = H[ch]; H[ch] = x; H[6 + ch] = H[4 + ch]; H[4 + ch] = float(y);
        Buf[2 * n + ch] = float(y);
      }
    }
    for (float& v : H)
      if (std::fabs(v) < 0x1p-24f) v = 0.0f;
  }
};

// The equalizer: seven bands in series, each level in hundredths of a dB.
struct TRefEq {
  TRefBand Bands[7] = {{5, 63, 0.5f}, {6, 250, 2}, {6, 500, 2}, {6, 1500, 2},
                       {6, 3000, 1},  {6, 5000, 1}, {7, 8000, 0.5f}};
  TRefEq() {
    for (TRefBand& b : Bands) b.Design(0);
  }
  void SetLevel(int i, int32_t Level) {
    const float x = float((double(Level) + 1800.0) * (1.0 / 3600.0));
    Bands[i].Design(x * 36.0f - 18.0f);
  }
  void Render(float* Buf, int Frames) {
    for (TRefBand& b : Bands) {
      if (b.Tail == 0) continue;
      if (b.Tail > 0 && --b.Tail == 0) std::memset(b.H, 0, sizeof b.H);
      b.Run(Buf, Frames);
    }
  }
};

inline bool SameBits(const std::vector<float>& A, const std::vector<float>& B) {
  return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(float)) == 0;
}

