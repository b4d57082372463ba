#pragma once
// Shared fixtures of the surface tests: the unit started around every test,
// pixel helpers and reference images written when a test fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/DIBmp.h"
#include "tests/graphics/RefImages.h"

class DIBTest : public ::testing::Test {
 protected:
  void SetUp() override { DIBmpStartup(); }
  void TearDown() override { DIBmpCleanup(); }
};

inline uint32_t Px(const TDIB& d, int x, int y) { return d.GetPixel(x, y); }
inline int Byte(uint32_t v, int k) { return int((v >> (8 * k)) & 0xFF); }

// Writes the surface (32-bit, buffer coordinates) when the current test has
// failed, or always with TAMBER_WRITE_REF set.
inline void DumpIfFailed(const TDIB& d, const std::string& name) {
  if (!::testing::Test::HasFailure() && !std::getenv("TAMBER_WRITE_REF")) return;
  if (d.BitCount() != 32 || d.Empty()) return;
  const uint8_t* base = d.SharedImage()->PixelData;
  const std::string path = WriteReferencePng(name, base, d.Width(), d.Height(), d.Stride());
  std::printf("reference image: %s\n", path.c_str());
}
