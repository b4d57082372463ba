// The design and the kernel against golden bit patterns. They were produced
// once by an independent reference written out one f32 or f64 operation per
// statement; they stay fixed whatever the code under test turns into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Signals.h"
#include "dsp/SoundProcs.h"

namespace {

// Copies the four bytes rather than converting the number, so 0x3f800000 becomes 1.0f and not
// 1065353216.0f. It is the inverse of Bits from Signals.h, and it lets the tables below state each
// f32 without a decimal rounding step.
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Compares bit patterns first, so +0 and -0 count as different and a change in the last mantissa
// bit fails; there is no tolerance. Two NaNs match whatever their sign and payload, because those
// bits may differ between processors while the result means the same.
bool Same(float a, uint32_t want) { return Bits(a) == want || (std::isnan(a) && std::isnan(FromBits(want))); }

// The array reference fixes the length at five, so a table row of another length does not compile.
// The checks are EXPECT and not ASSERT: a wrong design reports every coefficient that differs, in
// hexfloat, so that a difference of one bit can still be read from the message.
void ExpectCoefficients(const TEqBand& got, const uint32_t (&want)[5]) {
  // This order is the order of every bits array in the file: numerator first, then denominator.
  // The table rows, the names beside it and this list must change together, or a correct band is
  // compared with the wrong words.
  const float g[5] = {got.B0, got.B1, got.B2, got.A1, got.A2};
  const char* names[5] = {"B0", "B1", "B2", "A1", "A2"};
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(Same(g[i], want[i])) << names[i] << ": got " << std::hexfloat << g[i] << " want "
                                     << FromBits(want[i]);
}

// Every kind at a low, a middle and a high frequency, cut, near-flat and
// boosted, at two widths (octaves for fkPeaking, shelf slopes otherwise).
const struct DesignCase {
  // Kinds 1 to 8 appear here. Kinds 1, 2, 3, 4 and 8 share their A1 and A2 at equal settings: at
  // 20 Hz, width 0.25 and -18 dB all five rows end in 0xbf29709d, 0xbead1e6c. A mistake in that
  // common denominator therefore fails in five groups at once, while a mistake in one numerator
  // stays within its own kind.
  int32_t kind;
  // The slider rows give the gain as the level divided by 100, in hexadecimal where decimal would
  // hide the last bit. Level -1 is -5243/524288 and level 1 is 5242/524288, so the two are not
  // mirror images. Rewriting both as 0.01f would change an input and could miss the golden words.
  float frequency, width, gainDb;
  // A0 has been divided out, so five words describe the filter. The 0 dB rows show the identity:
  // for kind 5 at 63 Hz, B0 is 1, B1 and A1 are both 0xbffdb660, and B2 and A2 are both
  // 0x3f7b71fb. Numerator and denominator cancel there, and the band leaves the signal as it was.
  uint32_t bits[5];  // B0 B1 B2 A1 A2
} Designs[] = {
    {1, 20.0f, 0.25f, -18.0f, {0x353407d7, 0x35b407d7, 0x353407d7, 0xbf29709d, 0xbead1e6c}},
    {1, 20.0f, 1.0f, -18.0f, {0x3593a251, 0x3613a251, 0x3593a251, 0xbf8af2fa, 0x3daf31ea}},
    {1, 20.0f, 0.25f, 0.37f, {0x350cf88d, 0x358cf88d, 0x350cf88d, 0xbf04ad8e, 0xbef6a49d}},
    {1, 20.0f, 1.0f, 0.37f, {0x355fed83, 0x35dfed83, 0x355fed83, 0xbf52c134, 0xbe34fa4f}},
    {1, 20.0f, 0.25f, 12.0f, {0x34cb50be, 0x354b50be, 0x34cb50be, 0xbebf5ada, 0xbf205279}},
    {1, 20.0f, 1.0f, 12.0f, {0x35357a0a, 0x35b57a0a, 0x35357a0a, 0xbf2acd09, 0xbeaa6593}},
    {1, 1500.0f, 0.25f, -18.0f, {0x3b76b4a9, 0x3bf6b4a9, 0x3b76b4a9, 0xbf2595f7, 0xbead1e6c}},
    {1, 1500.0f, 1.0f, -18.0f, {0x3bca4f98, 0x3c4a4f98, 0x3bca4f98, 0xbf87c9e0, 0x3daf31ea}},
    {1, 1500.0f, 0.25f, 0.37f, {0x3b412e18, 0x3bc12e18, 0x3b412e18, 0xbf01a8f9, 0xbef6a49d}},
    {1, 1500.0f, 1.0f, 0.37f, {0x3b996e20, 0x3c196e20, 0x3b996e20, 0xbf4df5fb, 0xbe34fa4f}},
    {1, 1500.0f, 0.25f, 12.0f, {0x3b0b4e9b, 0x3b8b4e9b, 0x3b0b4e9b, 0xbebb0098, 0xbf205279}},
    {1, 1500.0f, 1.0f, 12.0f, {0x3b78aff7, 0x3bf8aff7, 0x3b78aff7, 0xbf26ea77, 0xbeaa6593}},
    {1, 16000.0f, 0.25f, -18.0f, {0x3e8bde29, 0x3f0bde29, 0x3e8bde29, 0x3edc9712, 0xbead1e6c}},
    {1, 16000.0f, 1.0f, -18.0f, {0x3ee565a9, 0x3f6565a9, 0x3ee565a9, 0x3f34e514, 0x3daf31ea}},
    {1, 16000.0f, 0.25f, 0.37f, {0x3e5b0b34, 0x3edb0b34, 0x3e5b0b34, 0x3eacbb05, 0xbef6a49d}},
    {1, 16000.0f, 1.0f, 0.37f, {0x3eadf8d6, 0x3f2df8d6, 0x3eadf8d6, 0x3f093040, 0xbe34fa4f}},
    {1, 16000.0f, 0.25f, 12.0f, {0x3e1df541, 0x3e9df541, 0x3e1df541, 0x3e791eeb, 0xbf205279}},
    {1, 16000.0f, 1.0f, 12.0f, {0x3e8cfdc6, 0x3f0cfdc6, 0x3e8cfdc6, 0x3ede5cac, 0xbeaa6593}},
    {2, 20.0f, 0.25f, -18.0f, {0x3f2b479b, 0x00000000, 0xbf2b479b, 0xbf29709d, 0xbead1e6c}},
    {2, 20.0f, 1.0f, -18.0f, {0x3eea19c3, 0x00000000, 0xbeea19c3, 0xbf8af2fa, 0x3daf31ea}},
    {2, 20.0f, 0.25f, 0.37f, {0x3f3da927, 0x00000000, 0xbf3da927, 0xbf04ad8e, 0xbef6a49d}},
    {2, 20.0f, 1.0f, 0.37f, {0x3f169f4a, 0x00000000, 0xbf169f4a, 0xbf52c134, 0xbe34fa4f}},
    {2, 20.0f, 0.25f, 12.0f, {0x3f50293d, 0x00000000, 0xbf50293d, 0xbebf5ada, 0xbf205279}},
    {2, 20.0f, 1.0f, 12.0f, {0x3f2a9965, 0x00000000, 0xbf2a9965, 0xbf2acd09, 0xbeaa6593}},
    {2, 1500.0f, 0.25f, -18.0f, {0x3f2b479b, 0x00000000, 0xbf2b479b, 0xbf2595f7, 0xbead1e6c}},
    {2, 1500.0f, 1.0f, -18.0f, {0x3eea19c3, 0x00000000, 0xbeea19c3, 0xbf87c9e0, 0x3daf31ea}},
    {2, 1500.0f, 0.25f, 0.37f, {0x3f3da927, 0x00000000, 0xbf3da927, 0xbf01a8f9, 0xbef6a49d}},
    {2, 1500.0f, 1.0f, 0.37f, {0x3f169f4a, 0x00000000, 0xbf169f4a, 0xbf4df5fb, 0xbe34fa4f}},
    {2, 1500.0f, 0.25f, 12.0f, {0x3f50293d, 0x00000000, 0xbf50293d, 0xbebb0098, 0xbf205279}},
    {2, 1500.0f, 1.0f, 12.0f, {0x3f2a9965, 0x00000000, 0xbf2a9965, 0xbf26ea77, 0xbeaa6593}},
    {2, 16000.0f, 0.25f, -18.0f, {0x3f2b479b, 0x00000000, 0xbf2b479b, 0x3edc9712, 0xbead1e6c}},
    {2, 16000.0f, 1.0f, -18.0f, {0x3eea19c3, 0x00000000, 0xbeea19c3, 0x3f34e514, 0x3daf31ea}},
    {2, 16000.0f, 0.25f, 0.37f, {0x3f3da927, 0x00000000, 0xbf3da927, 0x3eacbb05, 0xbef6a49d}},
    {2, 16000.0f, 1.0f, 0.37f, {0x3f169f4a, 0x00000000, 0xbf169f4a, 0x3f093040, 0xbe34fa4f}},
    {2, 16000.0f, 0.25f, 12.0f, {0x3f50293d, 0x00000000, 0xbf50293d, 0x3e791eeb, 0xbf205279}},
    {2, 16000.0f, 1.0f, 12.0f, {0x3f2a9965, 0x00000000, 0xbf2a9965, 0x3ede5cac, 0xbeaa6593}},
    {3, 20.0f, 0.25f, -18.0f, {0x3ea970b3, 0xbf2970b3, 0x3ea970b3, 0xbf29709d, 0xbead1e6c}},
    {3, 20.0f, 1.0f, -18.0f, {0x3f0af30c, 0xbf8af30c, 0x3f0af30c, 0xbf8af2fa, 0x3daf31ea}},
    {3, 20.0f, 0.25f, 0.37f, {0x3e84ada0, 0xbf04ada0, 0x3e84ada0, 0xbf04ad8e, 0xbef6a49d}},
    {3, 20.0f, 1.0f, 0.37f, {0x3ed2c150, 0xbf52c150, 0x3ed2c150, 0xbf52c134, 0xbe34fa4f}},
    {3, 20.0f, 0.25f, 12.0f, {0x3e3f5af4, 0xbebf5af4, 0x3e3f5af4, 0xbebf5ada, 0xbf205279}},
    {3, 20.0f, 1.0f, 12.0f, {0x3eaacd20, 0xbf2acd20, 0x3eaacd20, 0xbf2acd09, 0xbeaa6593}},
    {3, 1500.0f, 0.25f, -18.0f, {0x3ea78361, 0xbf278361, 0x3ea78361, 0xbf2595f7, 0xbead1e6c}},
    {3, 1500.0f, 1.0f, -18.0f, {0x3f095e7f, 0xbf895e7f, 0x3f095e7f, 0xbf87c9e0, 0x3daf31ea}},
    {3, 1500.0f, 0.25f, 0.37f, {0x3e832b55, 0xbf032b55, 0x3e832b55, 0xbf01a8f9, 0xbef6a49d}},
    {3, 1500.0f, 1.0f, 0.37f, {0x3ed05bb4, 0xbf505bb4, 0x3ed05bb4, 0xbf4df5fb, 0xbe34fa4f}},
    {3, 1500.0f, 0.25f, 12.0f, {0x3e3d2dd3, 0xbebd2dd3, 0x3e3d2dd3, 0xbebb0098, 0xbf205279}},
    {3, 1500.0f, 1.0f, 12.0f, {0x3ea8dbd7, 0xbf28dbd7, 0x3ea8dbd7, 0xbf26ea77, 0xbeaa6593}},
    {3, 16000.0f, 0.25f, -18.0f, {0x3d6c9504, 0xbdec9504, 0x3d6c9504, 0x3edc9712, 0xbead1e6c}},
    {3, 16000.0f, 1.0f, -18.0f, {0x3dc20252, 0xbe420252, 0x3dc20252, 0x3f34e514, 0x3daf31ea}},
    {3, 16000.0f, 0.25f, 0.37f, {0x3d3940bd, 0xbdb940bd, 0x3d3940bd, 0x3eacbb05, 0xbef6a49d}},
    {3, 16000.0f, 1.0f, 0.37f, {0x3d932258, 0xbe132258, 0x3d932258, 0x3f093040, 0xbe34fa4f}},
    {3, 16000.0f, 0.25f, 12.0f, {0x3d05972f, 0xbd85972f, 0x3d05972f, 0x3e791eeb, 0xbf205279}},
    {3, 16000.0f, 1.0f, 12.0f, {0x3d6e7b82, 0xbdee7b82, 0x3d6e7b82, 0x3ede5cac, 0xbeaa6593}},
    {4, 20.0f, 0.25f, -18.0f, {0x3ea970ca, 0xbf29709d, 0x3ea970ca, 0xbf29709d, 0xbead1e6c}},
    {4, 20.0f, 1.0f, -18.0f, {0x3f0af31f, 0xbf8af2fa, 0x3f0af31f, 0xbf8af2fa, 0x3daf31ea}},
    {4, 20.0f, 0.25f, 0.37f, {0x3e84adb2, 0xbf04ad8e, 0x3e84adb2, 0xbf04ad8e, 0xbef6a49d}},
    {4, 20.0f, 1.0f, 0.37f, {0x3ed2c16c, 0xbf52c134, 0x3ed2c16c, 0xbf52c134, 0xbe34fa4f}},
    {4, 20.0f, 0.25f, 12.0f, {0x3e3f5b0d, 0xbebf5ada, 0x3e3f5b0d, 0xbebf5ada, 0xbf205279}},
    {4, 20.0f, 1.0f, 12.0f, {0x3eaacd37, 0xbf2acd09, 0x3eaacd37, 0xbf2acd09, 0xbeaa6593}},
    {4, 1500.0f, 0.25f, -18.0f, {0x3ea970ca, 0xbf2595f7, 0x3ea970ca, 0xbf2595f7, 0xbead1e6c}},
    {4, 1500.0f, 1.0f, -18.0f, {0x3f0af31f, 0xbf87c9e0, 0x3f0af31f, 0xbf87c9e0, 0x3daf31ea}},
    {4, 1500.0f, 0.25f, 0.37f, {0x3e84adb2, 0xbf01a8f9, 0x3e84adb2, 0xbf01a8f9, 0xbef6a49d}},
    {4, 1500.0f, 1.0f, 0.37f, {0x3ed2c16c, 0xbf4df5fb, 0x3ed2c16c, 0xbf4df5fb, 0xbe34fa4f}},
    {4, 1500.0f, 0.25f, 12.0f, {0x3e3f5b0d, 0xbebb0098, 0x3e3f5b0d, 0xbebb0098, 0xbf205279}},
    {4, 1500.0f, 1.0f, 12.0f, {0x3eaacd37, 0xbf26ea77, 0x3eaacd37, 0xbf26ea77, 0xbeaa6593}},
    {4, 16000.0f, 0.25f, -18.0f, {0x3ea970ca, 0x3edc9712, 0x3ea970ca, 0x3edc9712, 0xbead1e6c}},
    {4, 16000.0f, 1.0f, -18.0f, {0x3f0af31f, 0x3f34e514, 0x3f0af31f, 0x3f34e514, 0x3daf31ea}},
    {4, 16000.0f, 0.25f, 0.37f, {0x3e84adb2, 0x3eacbb05, 0x3e84adb2, 0x3eacbb05, 0xbef6a49d}},
    {4, 16000.0f, 1.0f, 0.37f, {0x3ed2c16c, 0x3f093040, 0x3ed2c16c, 0x3f093040, 0xbe34fa4f}},
    {4, 16000.0f, 0.25f, 12.0f, {0x3e3f5b0d, 0x3e791eeb, 0x3e3f5b0d, 0x3e791eeb, 0xbf205279}},
    {4, 16000.0f, 1.0f, 12.0f, {0x3eaacd37, 0x3ede5cac, 0x3eaacd37, 0x3ede5cac, 0xbeaa6593}},
    {5, 20.0f, 0.25f, -18.0f, {0x3f7eab2e, 0xbffdefd6, 0x3f7d34ad, 0xbffdef83, 0x3f7be081}},
    {5, 20.0f, 1.0f, -18.0f, {0x3f7f7121, 0xbfff22a5, 0x3f7ed459, 0xbfff2251, 0x3f7e4621}},
    {5, 20.0f, 0.25f, 0.37f, {0x3f8002ce, 0xbffefb73, 0x3f7df1d5, 0xbffefb75, 0x3f7df76e}},
    {5, 20.0f, 1.0f, 0.37f, {0x3f800168, 0xbfff7d58, 0x3f7ef86b, 0xbfff7d5a, 0x3f7efb38}},
    {5, 20.0f, 0.25f, 12.0f, {0x3f80651e, 0xbfff34ac, 0x3f7da02a, 0xbfff34df, 0x3f7e6a01}},
    {5, 20.0f, 1.0f, 12.0f, {0x3f802e8e, 0xbfffa251, 0x3f7ee897, 0xbfffa284, 0x3f7f454d}},
    {5, 1500.0f, 0.25f, -18.0f, {0x3f3e2a8a, 0xbf9b1e28, 0x3ef539c8, 0xbf96b3f0, 0x3e8337bf}},
    {5, 1500.0f, 1.0f, -18.0f, {0x3f59ae7e, 0xbfc615d8, 0x3f35bcab, 0xbfc0728d, 0x3f1ab1be}},
    {5, 1500.0f, 0.25f, 0.37f, {0x3f80adb8, 0xbfc0e826, 0x3f09a23c, 0xbfc100a5, 0x3f0accb0}},
    {5, 1500.0f, 1.0f, 0.37f, {0x3f8068ff, 0xbfd9d77b, 0x3f3d3a05, 0xbfd9f324, 0x3f3dd4b1}},
    {5, 1500.0f, 0.25f, 12.0f, {0x3f99d04f, 0xbfc9c319, 0x3ee5b831, 0xbfcd4fe0, 0x3f1f6327}},
    {5, 1500.0f, 1.0f, 12.0f, {0x3f8e4460, 0xbfe0b24a, 0x3f39fa28, 0xbfe4a65e, 0x3f4e9abf}},
    {5, 16000.0f, 0.25f, -18.0f, {0x3e878ef9, 0x3d4fe4ce, 0xbd83b7e9, 0x3f6c3f39, 0x3d948b58}},
    {5, 16000.0f, 1.0f, -18.0f, {0x3e6cec55, 0x3d8e7e00, 0x3d31ca7b, 0x3fa1ecfc, 0x3ef0c3e9}},
    {5, 16000.0f, 0.25f, 0.37f, {0x3f83a1f5, 0x3f276e2a, 0xbd06fcaf, 0x3f1ea021, 0xbd1f9e8d}},
    {5, 16000.0f, 1.0f, 0.37f, {0x3f83f0c2, 0x3f622f6a, 0x3ea0beb9, 0x3f564a64, 0x3e98b7b5}},
    {5, 16000.0f, 0.25f, 12.0f, {0x401cfa65, 0x40051b25, 0x3df5cf0a, 0x3eacf791, 0xbe2d3564}},
    {5, 16000.0f, 1.0f, 12.0f, {0x402a84b7, 0x4042a83e, 0x3f8c911d, 0x3efcf369, 0x3e5c3751}},
    {6, 20.0f, 0.1f, -18.0f, {0x3f7ff00f, 0xbfffed7f, 0x3f7feb77, 0xbfffed7f, 0x3f7fdb85}},
    {6, 20.0f, 2.0f, -18.0f, {0x3f7ea905, 0xbffe775c, 0x3f7e463a, 0xbffe775c, 0x3f7cef3f}},
    {6, 20.0f, 0.1f, 0.37f, {0x3f800023, 0xbffff966, 0x3f7ff30d, 0xbffff966, 0x3f7ff354}},
    {6, 20.0f, 2.0f, 0.37f, {0x3f8002fa, 0xbfff76ea, 0x3f7ee867, 0xbfff76ea, 0x3f7eee5b}},
    {6, 20.0f, 0.1f, 12.0f, {0x3f8004d6, 0xbffffc7d, 0x3f7fefd7, 0xbffffc7d, 0x3f7ff983}},
    {6, 20.0f, 2.0f, 12.0f, {0x3f806885, 0xbfffb99d, 0x3f7ea2b9, 0xbfffb99d, 0x3f7f73c2}},
    {6, 1500.0f, 0.1f, -18.0f, {0x3f7b6c61, 0xbff50f30, 0x3f7a1ae6, 0xbff50f30, 0x3f758747}},
    {6, 1500.0f, 2.0f, -18.0f, {0x3f3a4f98, 0xbfac4386, 0x3f263cb3, 0xbfac4386, 0x3ec11896}},
    {6, 1500.0f, 0.1f, 0.37f, {0x3f800a44, 0xbff85fef, 0x3f7c3bc2, 0xbff85fef, 0x3f7c504b}},
    {6, 1500.0f, 2.0f, 0.37f, {0x3f80c19b, 0xbfd835e1, 0x3f38f99a, 0xbfd835e1, 0x3f3a7ccf}},
    {6, 1500.0f, 0.1f, 12.0f, {0x3f81695a, 0xbff94024, 0x3f7b4870, 0xbff94024, 0x3f7e1b24}},
    {6, 1500.0f, 2.0f, 12.0f, {0x3f9c67bb, 0xbfe78d71, 0x3f211355, 0xbfe78d71, 0x3f59e2cc}},
    {6, 16000.0f, 0.1f, -18.0f, {0x3f572ffb, 0x3f883f45, 0x3f4b6e72, 0x3f883f45, 0x3f229e6d}},
    {6, 16000.0f, 2.0f, -18.0f, {0x3e5fb65f, 0x3e0d30b7, 0xbbd9e3a7, 0x3e0d30b7, 0xbf49c630}},
    {6, 16000.0f, 0.1f, 0.37f, {0x3f80668b, 0x3f9aa82b, 0x3f5a61b4, 0x3f9aa82b, 0x3f5b2eca}},
    {6, 16000.0f, 2.0f, 0.37f, {0x3f84275c, 0x3ea98338, 0xbf0619ce, 0x3ea98338, 0xbefb962d}},
    {6, 16000.0f, 0.1f, 12.0f, {0x3f8e8f13, 0x3fa0481c, 0x3f4f58dd, 0x3fa0481c, 0x3f6c7703}},
    {6, 16000.0f, 2.0f, 12.0f, {0x403282ad, 0x3f053f24, 0xbffeabc4, 0x3f053f24, 0xbe4d334a}},
    {7, 20.0f, 0.25f, -18.0f, {0x3e019680, 0xbe808afa, 0x3dff0069, 0xbfff43ad, 0x3f7e878a}},
    {7, 20.0f, 1.0f, -18.0f, {0x3e013214, 0xbe80c234, 0x3e005314, 0xbfffb158, 0x3f7f62e0}},
    {7, 20.0f, 0.25f, 0.37f, {0x3f858f14, 0xc0050726, 0x3f847f7e, 0xbffef5dd, 0x3f7dec45}},
    {7, 20.0f, 1.0f, 0.37f, {0x3f85908a, 0xc0054c60, 0x3f85087b, 0xbfff7a8a, 0x3f7ef59e}},
    {7, 20.0f, 0.25f, 12.0f, {0x407e013a, 0xc0fd37ae, 0x407c6e65, 0xbffe6baf, 0x3f7cd86c}},
    {7, 20.0f, 1.0f, 12.0f, {0x407e6d59, 0xc0fe1071, 0x407db3cb, 0xbfff457a, 0x3f7e8c03}},
    {7, 1500.0f, 0.25f, -18.0f, {0x3e2d8af7, 0xbe4c52cf, 0x3d31e7cd, 0xbfd0d175, 0x3f250f72}},
    {7, 1500.0f, 1.0f, -18.0f, {0x3e179b4c, 0xbe63f0a0, 0x3db7395e, 0xbfe8f446, 0x3f55ba63}},
    {7, 1500.0f, 0.25f, 0.37f, {0x3f84ddae, 0xbfc856ec, 0x3f101378, 0xbfbfe3b8, 0x3f08e86d}},
    {7, 1500.0f, 1.0f, 0.37f, {0x3f8524cb, 0xbfe2b549, 0x3f457590, 0xbfd9255c, 0x3f3c9f4d}},
    {7, 1500.0f, 0.25f, 12.0f, {0x40540762, 0xc0aa0c12, 0x400402b5, 0xbfa7e6c7, 0x3ebf2abd}},
    {7, 1500.0f, 1.0f, 12.0f, {0x40653cc7, 0xc0ccbf1b, 0x4039017a, 0xbfca29bb, 0x3f2753a0}},
    {7, 16000.0f, 0.25f, -18.0f, {0x3ef373b3, 0x3ee0aac8, 0x3d0d4367, 0x3e444d50, 0xbe78bf81}},
    {7, 16000.0f, 1.0f, -18.0f, {0x3f0b4b44, 0x3f303690, 0x3e830128, 0x3e99f72d, 0x3e401b43}},
    {7, 16000.0f, 0.25f, 0.37f, {0x3f81e25c, 0x3f20f5e6, 0xbd21f810, 0x3f22cf4d, 0xbd034307}},
    {7, 16000.0f, 1.0f, 0.37f, {0x3f8194ca, 0x3f58f011, 0x3e9a9aaa, 0x3f5b6e1a, 0x3e9bf1be}},
    {7, 16000.0f, 0.25f, 12.0f, {0x3fcfc136, 0x3f0c5eb9, 0xbe8c90e5, 0x3f5911c6, 0x3d486ebb}},
    {7, 16000.0f, 1.0f, 12.0f, {0x3fbf41f2, 0x3f3cfac3, 0x3ea485ff, 0x3f921ead, 0x3ed3089a}},
    {8, 20.0f, 0.25f, -18.0f, {0xbead1e6c, 0xbf29709d, 0x3f800000, 0xbf29709d, 0xbead1e6c}},
    {8, 20.0f, 1.0f, -18.0f, {0x3daf31ea, 0xbf8af2fa, 0x3f800000, 0xbf8af2fa, 0x3daf31ea}},
    {8, 20.0f, 0.25f, 0.37f, {0xbef6a49d, 0xbf04ad8e, 0x3f800000, 0xbf04ad8e, 0xbef6a49d}},
    {8, 20.0f, 1.0f, 0.37f, {0xbe34fa4f, 0xbf52c134, 0x3f800000, 0xbf52c134, 0xbe34fa4f}},
    {8, 20.0f, 0.25f, 12.0f, {0xbf205279, 0xbebf5ada, 0x3f800000, 0xbebf5ada, 0xbf205279}},
    {8, 20.0f, 1.0f, 12.0f, {0xbeaa6593, 0xbf2acd09, 0x3f800000, 0xbf2acd09, 0xbeaa6593}},
    {8, 1500.0f, 0.25f, -18.0f, {0xbead1e6c, 0xbf2595f7, 0x3f800000, 0xbf2595f7, 0xbead1e6c}},
    {8, 1500.0f, 1.0f, -18.0f, {0x3daf31ea, 0xbf87c9e0, 0x3f800000, 0xbf87c9e0, 0x3daf31ea}},
    {8, 1500.0f, 0.25f, 0.37f, {0xbef6a49d, 0xbf01a8f9, 0x3f800000, 0xbf01a8f9, 0xbef6a49d}},
    {8, 1500.0f, 1.0f, 0.37f, {0xbe34fa4f, 0xbf4df5fb, 0x3f800000, 0xbf4df5fb, 0xbe34fa4f}},
    {8, 1500.0f, 0.25f, 12.0f, {0xbf205279, 0xbebb0098, 0x3f800000, 0xbebb0098, 0xbf205279}},
    {8, 1500.0f, 1.0f, 12.0f, {0xbeaa6593, 0xbf26ea77, 0x3f800000, 0xbf26ea77, 0xbeaa6593}},
    {8, 16000.0f, 0.25f, -18.0f, {0xbead1e6c, 0x3edc9712, 0x3f800000, 0x3edc9712, 0xbead1e6c}},
    {8, 16000.0f, 1.0f, -18.0f, {0x3daf31ea, 0x3f34e514, 0x3f800000, 0x3f34e514, 0x3daf31ea}},
    {8, 16000.0f, 0.25f, 0.37f, {0xbef6a49d, 0x3eacbb05, 0x3f800000, 0x3eacbb05, 0xbef6a49d}},
    {8, 16000.0f, 1.0f, 0.37f, {0xbe34fa4f, 0x3f093040, 0x3f800000, 0x3f093040, 0xbe34fa4f}},
    {8, 16000.0f, 0.25f, 12.0f, {0xbf205279, 0x3e791eeb, 0x3f800000, 0x3e791eeb, 0xbf205279}},
    {8, 16000.0f, 1.0f, 12.0f, {0xbeaa6593, 0x3ede5cac, 0x3f800000, 0x3ede5cac, 0xbeaa6593}},
    // slider levels -1800, -1, 0, 1, 1799 of the equalizer's bands
    {5, 63.0f, 0.5f, -18.0f, {0x3f7d3473, 0xbffbabc7, 0x3f7a24f2, 0xbffba894, 0x3f775fca}},
    {5, 63.0f, 0.5f, -0x1.47bp-7f, {0x3f7fffaa, 0xbffdb635, 0x3f7b71fc, 0xbffdb635, 0x3f7b71a6}},
    {5, 63.0f, 0.5f, 0.0f, {0x3f800000, 0xbffdb660, 0x3f7b71fb, 0xbffdb660, 0x3f7b71fb}},
    {5, 63.0f, 0.5f, 0x1.47ap-7f, {0x3f80002b, 0xbffdb68a, 0x3f7b71fb, 0xbffdb68b, 0x3f7b7251}},
    {5, 63.0f, 0.5f, 0x1.1fd70cp+4f, {0x3f816975, 0xbffe6fb4, 0x3f7a1b47, 0xbffe72ef, 0x3f7ce7bb}},
    {6, 250.0f, 2.0f, -18.0f, {0x3f7054cc, 0xbfedec6e, 0x3f6bd161, 0xbfedec6e, 0x3f5c262d}},
    {6, 250.0f, 2.0f, -0x1.47bp-7f, {0x3f7ffe09, 0xbff92d4f, 0x3f72ad8f, 0xbff92d4f, 0x3f72ab99}},
    {6, 250.0f, 2.0f, 0.0f, {0x3f800000, 0xbff92e44, 0x3f72ad83, 0xbff92e44, 0x3f72ad83}},
    {6, 250.0f, 2.0f, 0x1.47ap-7f, {0x3f8000fb, 0xbff92f39, 0x3f72ad75, 0xbff92f39, 0x3f72af6c}},
    {6, 250.0f, 2.0f, 0x1.1fd70cp+4f, {0x3f8856c4, 0xbffd6f18, 0x3f6a8305, 0xbffd6f18, 0x3f7b308d}},
    {6, 500.0f, 2.0f, -18.0f, {0x3f62b5ee, 0xbfdded90, 0x3f5a4620, 0xbfdded90, 0x3f3cfc0f}},
    {6, 500.0f, 2.0f, -0x1.47bp-7f, {0x3f7ffc2c, 0xbff26416, 0x3f660792, 0xbff26416, 0x3f6603be}},
    {6, 500.0f, 2.0f, 0.0f, {0x3f800000, 0xbff265e6, 0x3f660761, 0xbff265e6, 0x3f660761}},
    {6, 500.0f, 2.0f, 0x1.47ap-7f, {0x3f8001ea, 0xbff267b6, 0x3f66072f, 0xbff267b6, 0x3f660b02}},
    {6, 500.0f, 2.0f, 0x1.1fd70cp+4f, {0x3f908633, 0xbffa98c4, 0x3f556b64, 0xbffa98c4, 0x3f7677c9}},
    {6, 1500.0f, 2.0f, -18.0f, {0x3f3a4f98, 0xbfac4386, 0x3f263cb3, 0xbfac4386, 0x3ec11896}},
    {6, 1500.0f, 2.0f, -0x1.47bp-7f, {0x3f7ff591, 0xbfd79030, 0x3f393424, 0xbfd79030, 0x3f3929b5}},
    {6, 1500.0f, 2.0f, 0.0f, {0x3f800000, 0xbfd79495, 0x3f3932b3, 0xbfd79495, 0x3f3932b3}},
    {6, 1500.0f, 2.0f, 0x1.47ap-7f, {0x3f800537, 0xbfd798f9, 0x3f393141, 0xbfd798f9, 0x3f393bb0}},
    {6, 1500.0f, 2.0f, 0x1.1fd70cp+4f, {0x3fafd751, 0xbfecb0f4, 0x3f04b86f, 0xbfecb0f4, 0x3f646711}},
    {6, 3000.0f, 1.0f, -18.0f, {0x3f3d1a24, 0xbfa3524c, 0x3f29d512, 0xbfa3524c, 0x3ecdde6c}},
    {6, 3000.0f, 1.0f, -0x1.47bp-7f, {0x3f7ff616, 0xbfca5614, 0x3f3cb772, 0xbfca5614, 0x3f3cad88}},
    {6, 3000.0f, 1.0f, 0.0f, {0x3f800000, 0xbfca59ff, 0x3f3cb625, 0xbfca59ff, 0x3f3cb625}},
    {6, 3000.0f, 1.0f, 0x1.47ap-7f, {0x3f8004f5, 0xbfca5dea, 0x3f3cb4d7, 0xbfca5dea, 0x3f3cbec1}},
    {6, 3000.0f, 1.0f, 0x1.1fd70cp+4f, {0x3fad3f45, 0xbfdd17b1, 0x3f0b6796, 0xbfdd17b1, 0x3f65e620}},
    {6, 5000.0f, 1.0f, -18.0f, {0x3f22e5e1, 0xbf6244ec, 0x3f081480, 0xbf6244ec, 0x3e2be984}},
    {6, 5000.0f, 1.0f, -0x1.47bp-7f, {0x3f7ff0c7, 0xbf9aa126, 0x3f18b1ec, 0xbf9aa126, 0x3f18a2b3}},
    {6, 5000.0f, 1.0f, 0.0f, {0x3f800000, 0xbf9aa5c0, 0x3f18aedb, 0xbf9aa5c0, 0x3f18aedb}},
    {6, 5000.0f, 1.0f, 0x1.47ap-7f, {0x3f80079d, 0xbf9aaa59, 0x3f18abc7, 0xbf9aaa59, 0x3f18bb01}},
    {6, 5000.0f, 1.0f, 0x1.1fd70cp+4f, {0x3fc91953, 0xbfb1c964, 0x3e8744f0, 0xbfb1c964, 0x3f55d51d}},
    {7, 8000.0f, 0.5f, -18.0f, {0x3e935db0, 0x3ca1389c, 0xbc9443f6, 0xbf592fd8, 0x3e0d1954}},
    {7, 8000.0f, 0.5f, -0x1.47bp-7f, {0x3f7fd208, 0xbedfd980, 0x3d43dfc8, 0xbee0498f, 0x3d4480c6}},
    {7, 8000.0f, 0.5f, 0.0f, {0x3f800000, 0xbee025a5, 0x3d4441e5, 0xbee025a5, 0x3d4441e5}},
    {7, 8000.0f, 0.5f, 0x1.47ap-7f, {0x3f8016fe, 0xbee071d8, 0x3d44a41b, 0xbee001bc, 0x3d44030b}},
    {7, 8000.0f, 0.5f, 0x1.1fd70cp+4f, {0x405e354a, 0xc03c7ad0, 0x3ef4e15a, 0x3d8b7e5f, 0xbd80a9b9}},
};

// Runs the whole way from user parameters to coefficients: MakeBand stores kind, frequency, width
// and gain in a new band and calls DesignBand. The test further down feeds SetCoefficients
// directly, so a failure here while that one passes points to the step from parameters to A, c and
// the angle.
TEST(Reference, DesignBandGivesTheGoldenCoefficients) {
  for (const DesignCase& d : Designs) {
    // ExpectCoefficients names the coefficient but not the row, so the trace adds the inputs to
    // each failure. The gain is printed in hexfloat because the rows for levels -1 and 1 would
    // look alike in magnitude when rounded to decimal.
    SCOPED_TRACE(testing::Message() << "kind " << d.kind << ", " << d.frequency << " Hz, width " << d.width
                                    << ", gain " << std::hexfloat << d.gainDb);
    ExpectCoefficients(MakeBand(d.kind, d.frequency, d.width, d.gainDb), d.bits);
  }
}

// Arguments that are not f32 values, so any step taken in f32 shows; kinds 0
// and 9 are unknown and keep what the band had.
const struct DirectCase {
  int32_t kind;
  // Worked for kind 6 with A 0.3 and c 0.7: c/A is 2.3333, A2 is (1 - 2.3333) / (1 + 2.3333) =
  // -0.4, stored as 0xbecccccd, and B0 is (1 + 0.7 * 0.3) / 3.3333 = 0.363, stored as 0x3eb9db23.
  // The arguments are doubles, and the result is rounded to f32 for the comparison.
  double A, c, w0;
  // For kinds 0 and 9 these are the bits of 0.1f, 0.2f, 0.3f, 0.4f and 0.5f, the values the test
  // puts in the band before the call. Changing those presets means changing the six rows of these
  // kinds as well.
  uint32_t bits[5];
} Direct[] = {
    {0, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000}},
    {1, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3776b8c2, 0x37f6b8c2, 0x3776b8c2, 0xbf9694a9, 0x3e34b4b5}},
    {2, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3ed2d2d3, 0x00000000, 0xbed2d2d3, 0xbf9694a9, 0x3e34b4b5}},
    {3, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3f1695a0, 0xbf9695a0, 0x3f1695a0, 0xbf9694a9, 0x3e34b4b5}},
    {4, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3f169697, 0xbf9694a9, 0x3f169697, 0xbf9694a9, 0x3e34b4b5}},
    {5, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3f7dea17, 0xbffd0667, 0x3f7c24a9, 0xbffd017e, 0x3f7a1893}},
    {6, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3eb9db23, 0xbf1997a2, 0x3e72b021, 0xbf1997a2, 0xbecccccd}},
    {7, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3db9d57e, 0xbe37a913, 0x3db58c54, 0xbfff1a72, 0x3f7e36d9}},
    {8, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3e34b4b5, 0xbf9694a9, 0x3f800000, 0xbf9694a9, 0x3e34b4b5}},
    {9, 0.29999999999999999, 0.69999999999999996, 0.01, {0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000}},
    {0, 2.5, 1.8999999999999999, 1.2, {0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000}},
    {1, 2.5, 1.8999999999999999, 1.2, {0x3de12757, 0x3e612757, 0x3de12757, 0xbe7fe649, 0xbe9ee584}},
    {2, 2.5, 1.8999999999999999, 1.2, {0x3f27b961, 0x00000000, 0xbf27b961, 0xbe7fe649, 0xbe9ee584}},
    {3, 2.5, 1.8999999999999999, 1.2, {0x3e7086d0, 0xbef086d0, 0x3e7086d0, 0xbe7fe649, 0xbe9ee584}},
    {4, 2.5, 1.8999999999999999, 1.2, {0x3eb08d3e, 0xbe7fe649, 0x3eb08d3e, 0xbe7fe649, 0xbe9ee584}},
    {5, 2.5, 1.8999999999999999, 1.2, {0x4002160a, 0x3e4c1204, 0x3f027fd7, 0xbf73c3a1, 0x3ec81fbe}},
    {6, 2.5, 1.8999999999999999, 1.2, {0x40511746, 0xbed2d38a, 0xc0085d17, 0xbed2d38a, 0x3e0ba2e9}},
    {7, 2.5, 1.8999999999999999, 1.2, {0x4044caf1, 0xc03b6306, 0x3f99d6f3, 0x3dc8cc40, 0x3e80681b}},
    {8, 2.5, 1.8999999999999999, 1.2, {0xbe9ee584, 0xbe7fe649, 0x3f800000, 0xbe7fe649, 0xbe9ee584}},
    {9, 2.5, 1.8999999999999999, 1.2, {0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000}},
    {0, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000}},
    {1, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3f73b440, 0x3ff3b440, 0x3f73b440, 0x3ff39942, 0x3f679e7a}},
    {2, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3d430c31, 0x00000000, 0xbd430c31, 0x3ff39942, 0x3f679e7a}},
    {3, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x39d7eb51, 0xba57eb51, 0x39d7eb51, 0x3ff39942, 0x3f679e7a}},
    {4, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3f73cf3d, 0x3ff39942, 0x3f73cf3d, 0x3ff39942, 0x3f679e7a}},
    {5, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x42789417, 0x42f884bf, 0x42788356, 0x3ffdfe2e, 0x3f7f784b}},
    {6, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3fb16fde, 0x3ffe2b80, 0x3f19e7ea, 0x3ffe2b80, 0x3f7cc7a6}},
    {7, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3f808bef, 0x3fff13da, 0x3f8047ca, 0x3ffff033, 0x3f7feec0}},
    {8, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3f679e7a, 0x3ff39942, 0x3f800000, 0x3ff39942, 0x3f679e7a}},
    {9, 7.9000000000000004, 0.050000000000000003, 3.1000000000000001, {0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000}},
};

// Calls the coefficient step without DesignBand, which allows values of A, c and w0 that no
// frequency, width and gain in the other table has to produce. It also reaches kinds outside 1 to
// 8.
TEST(Reference, SetCoefficientsGivesTheGoldenCoefficients) {
  for (const DirectCase& d : Direct) {
    SCOPED_TRACE(testing::Message() << "kind " << d.kind << ", A " << d.A << ", c " << d.c << ", w0 " << d.w0);
    TEqBand b;
    b.Kind = d.kind;
    // Five different values, so that an unknown kind that clears, overwrites or swaps a
    // coefficient is noticed. For kinds 1 to 8 they serve a second purpose: a coefficient the
    // design forgets to write keeps its preset and misses the golden word.
    b.B0 = 0.1f; b.B1 = 0.2f; b.B2 = 0.3f; b.A1 = 0.4f; b.A2 = 0.5f;
    // The function receives the sine and cosine of w0 and not the angle itself. Both are computed
    // here in double; taking them through float first would lose bits before the design starts,
    // which is the kind of loss these arguments are chosen to reveal.
    SetCoefficients(b, d.A, d.c, std::sin(d.w0), std::cos(d.w0));
    ExpectCoefficients(b, d.bits);
  }
}

// A portable test signal: the same on every standard library.
struct Lcg {
  // The whole generator state. Equal seeds give equal sequences, and every call to Next advances
  // it by one step, so adding, removing or reordering a draw changes all the values that follow.
  uint32_t state;
  float Next(float level) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on the
    // compiler or the platform.
    state = state * 1664525u + 1013904223u;
    // The signed shift drops the low 8 bits, which repeat quickly in a generator of this type, and
    // leaves an integer from -2^23 to 2^23 - 1. A float holds that exactly, and scaling by 2^-23
    // is exact too, so the product with level is the one place that rounds. From state 0 the next
    // state is 0x3c6ef35f; shifted it is 3960563, which gives about 0.4721 at level 1.
    return float(int32_t(state) >> 8) * 0x1p-23f * level;
  }
};

// Folds a long run of 32-bit words into one 64-bit number, so that a golden result of thousands of
// values fits in a table cell. The order of the words counts. A mismatch tells that something
// differs but not where, so finding the first wrong sample needs a separate comparison.
struct Fnv {
  // Every expected hash in the table below was formed from this start value; another one would
  // invalidate them all.
  uint64_t hash = 1469598103934665603ull;
  void Add(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      // Takes the bytes from the lowest up by shifting, not by reading memory, so the hash is the
      // same on little-endian and big-endian machines. The exclusive or comes before the
      // multiplication; exchanging the two steps gives a different hash.
      hash ^= (v >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
};

// Blocks of several lengths (loud, and tiny so that the flush acts) from an odd
// history, in place and not; the hash covers every output and history bit.
TEST(Reference, BiquadStereoGivesTheGoldenOutput) {
  const struct {
    // In the order B0, B1, B2, A1, A2. Each set repeats a row of Designs, but it is given as bits,
    // so a change in the design code cannot alter this test and a failure here belongs to the
    // kernel.
    uint32_t coefficients[5];
    // One hash for the whole run of six blocks. It takes in 2 * 1075 = 2150 output words and 6 *
    // 16 = 96 history words.
    uint64_t hash;
  } cases[] = {
      {{0x3f7d3473, 0xbffbabc7, 0x3f7a24f2, 0xbffba894, 0x3f775fca}, 0x592d8027675bb035ull},  // 63 Hz shelf, -18 dB
      {{0x3fafd751, 0xbfecb0f4, 0x3f04b86f, 0xbfecb0f4, 0x3f646711}, 0x481c0b4bb12da9d7ull},  // 1500 Hz peak, +18 dB
      {{0x3f8016fe, 0xbee071d8, 0x3d44a41b, 0xbee001bc, 0x3d44030b}, 0x24929a9a0e783d9bull},  // 8 kHz shelf
      {{0x3e8cfdc6, 0x3f0cfdc6, 0x3e8cfdc6, 0x3ede5cac, 0xbeaa6593}, 0x4a89643736782ecfull},  // 16 kHz low pass
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "B0 " << std::hex << c.coefficients[0]);
    TEqBand b;
    b.B0 = FromBits(c.coefficients[0]); b.B1 = FromBits(c.coefficients[1]); b.B2 = FromBits(c.coefficients[2]);
    b.A1 = FromBits(c.coefficients[3]); b.A2 = FromBits(c.coefficients[4]);
    // The bits of B0 serve as the seed, which gives each case its own signal. The generator is
    // then used in a fixed order: eight history values first, then the input of each block.
    Lcg rng{c.coefficients[0]};
    // Fills the first eight entries, while sixteen are hashed after every block. The rest enter as
    // a new TEqBand holds them, so what its construction leaves there is part of the golden result
    // too.
    for (int i = 0; i < 8; ++i) b.History[i] = rng.Next(1.0f);
    Fnv h;
    // The history runs on from block to block, so the order matters as well as the lengths. The
    // block of 0 frames adds no output, but its history words are still hashed, which shows any
    // change an empty call makes. The last 3 frames start from the state the 1000 leave behind.
    for (int frames : {0, 1, 7, 64, 1000, 3}) {
      std::vector<float> in(size_t(2 * frames)), out(in.size());
      // The 64-frame block is the quiet one, with inputs below 1e-7 in magnitude, and it follows
      // louder blocks. Its position is part of the golden hash: giving another block the low level
      // changes both the signal and the history it leaves.
      for (float& x : in) x = rng.Next(frames == 64 ? 1e-7f : 1.0f);
      // Odd lengths, 1, 7 and 3, run in place on a copy of the input; 0, 64 and 1000 use separate
      // buffers. In place, the kernel must have read a sample before it writes the output to the
      // same address, or later terms would use filtered values as input.
      if (frames % 2) {
        out = in;
        BiquadStereo(b, b.History, out.data(), out.data(), frames);
      } else {
        BiquadStereo(b, b.History, in.data(), out.data(), frames);
      }
      for (float y : out) h.Add(Bits(y));
      // State is hashed after each block and not just at the end. An error in the history that has
      // not yet reached an output sample is caught this way, as is one that a later block would
      // happen to cover. Bits also keeps the sign of a zero, which an ordinary comparison would
      // not.
      for (int i = 0; i < 16; ++i) h.Add(Bits(b.History[i]));
    }
    EXPECT_EQ(h.hash, c.hash);
  }
}

// Products of two f32 are exact in double, so only cancellation shows the order
// of the sum: B1*x1 + B2*x2 - A1*y1 - A2*y2 + B0*x, left to right. Each case is one
// frame from a set history; both kernels must give the hand-worked result.
TEST(Reference, KernelSumsInTheStatedOrder) {
  // At 2^60 neighbouring doubles are 256 apart, so adding 1, or anything up to 128 in magnitude,
  // to big gives big again. A smaller power such as 2^40 would keep the 1 in double, and a wrong
  // order of summation would then go unnoticed.
  const float big = std::ldexp(1.0f, 60);
  // With every coefficient at 1 the sum is x1 + x2 - y1 - y2 + x. First row: big + 1 is big, minus
  // big is 0, minus 0 is 0, plus 0.5 is 0.5; taking y1 from x1 first would give 1.5. Last row: 1 +
  // big is big, minus big is 0, whereas combining the two y terms first would leave 1.
  const struct { float x1, x2, y1, y2, x, want; } cases[] = {
      {big, 1, big, 0, 0.5f, 0.5f},     // the 1 is lost before y1 cancels x1
      {1, 0, 0, -big, -big, 0.0f},      // the 1 is lost before B0*x cancels y2
      {0.25f, big, 0, 0, -big, 0.0f},   // B0*x comes last
      {0, 0, -big, big, 3, 3.0f},       // the y terms cancel before B0*x
      {1, 0, -big, big, 0, 0.0f},       // A1*y1 and A2*y2 are taken one at a time
  };
  // Path 0 is the per-band kernel, and paths 1 to 4 run the cascade on the instruction set at the
  // same index below.
  for (int path = 0; path < 5; ++path)
    for (const auto& c : cases) {
      // The per-band kernel, then the cascade on each instruction set.
      const bool cascade = path > 0;
      // The entry at index 0 is a filler that keeps the index equal to the path. It is not read,
      // because the test of cascade comes first in the condition that follows. A new instruction
      // set needs an entry here and a higher loop limit.
      const TCascadeIsa isa[] = {TCascadeIsa::Portable, TCascadeIsa::Portable, TCascadeIsa::Sse2, TCascadeIsa::Avx2,
                                 TCascadeIsa::Avx512};
      // A false result means the set cannot be selected, and the case is left out rather than
      // failed. A pass on one machine therefore covers the sets that machine accepts, not
      // necessarily all of them. The selection must come before the kernel call it is to govern.
      if (cascade && !SetCascadeIsa(isa[path])) continue;
      SCOPED_TRACE(testing::Message() << "path " << path << ", x1 " << c.x1 << " x2 " << c.x2);
      // A new band for every case, so that nothing an earlier run left in the history can enter
      // the sum.
      TEqBand b;
      b.B0 = 1; b.B1 = 1; b.B2 = 1; b.A1 = 1; b.A2 = 1;
      // Left as listed, right with every sign turned.
      const float h[8] = {c.x1, -c.x1, c.x2, -c.x2, c.y1, -c.y1, c.y2, -c.y2};
      // History holds left and right side by side for each delay: both x1 values, then x2, y1 and
      // y2. The copy writes the first eight floats and depends on that layout; rearranging History
      // means rearranging h as well.
      std::memcpy(b.History, h, sizeof h);
      float buf[2] = {c.x, -c.x};
      // The cascade takes an array of pointers to bands, and the address of this one pointer
      // serves as an array of length 1. With a single band the cascade has to give exactly what
      // the per-band kernel gives.
      TEqBand* one = &b;
      if (cascade)
        BiquadCascadeStereo(&one, 1, buf, buf, 1);
      else
        BiquadStereo(b, b.History, buf, buf, 1);
      EXPECT_EQ(buf[0], c.want);
      // Rounding to nearest treats both signs alike, so the mirrored channel must give the
      // mirrored result. If the channels were mixed up or shared a history entry, the signs would
      // not come out this way. Where want is 0, this comparison accepts a zero of either sign.
      EXPECT_EQ(buf[1], -c.want);
    }
  // SetCascadeIsa takes no object of this test, so its last choice outlasts the loop. The startup
  // call follows once all paths have run, so that later tests do not inherit the forced set. Since
  // the checks above are not fatal, it is reached even after a mismatch.
  DSP_FiltersStartup();
}

}  // namespace
