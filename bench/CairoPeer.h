#pragma once
// cairo as the peer of the engine and the text drawing: an image surface over
// a buffer of the same premultiplied 32-bit format, and the comparison that
// tells whether both drew the same picture.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

constexpr int kPanelW = 340, kPanelH = 150;

// cairo's ARGB32 is premultiplied, alpha on top, native order: the engine's format.
struct TCairoSurface {
  std::vector<uint32_t> Px;
  cairo_surface_t* Surface;
  cairo_t* Cr;
  TCairoSurface(int w = kPanelW, int h = kPanelH) : Px(size_t(w) * size_t(h), 0) {
    Surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(Px.data()),
                                                  CAIRO_FORMAT_ARGB32, w, h, w * 4);
    Cr = cairo_create(Surface);
  }
  ~TCairoSurface() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
  TCairoSurface(const TCairoSurface&) = delete;
  TCairoSurface& operator=(const TCairoSurface&) = delete;
  void Clear() {
    cairo_surface_flush(Surface);
    std::fill(Px.begin(), Px.end(), 0u);
    cairo_surface_mark_dirty(Surface);
  }
};

// Channel by channel: the largest difference, the mean over pixels either
// picture touched, and the ink (alpha sum in full pixels) of each.
struct TPictureDiff {
  int Max = 0;
  double Mean = 0, InkA = 0, InkB = 0;
  std::string Text() const {
    char b[128];
    std::snprintf(b, sizeof b, "largest difference %d levels, mean %.2f, ink %.1f against %.1f px", Max, Mean,
                  InkA, InkB);
    return b;
  }
};

inline TPictureDiff ComparePictures(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  TPictureDiff d;
  double sum = 0;
  size_t touched = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    d.InkA += (a[i] >> 24) / 255.0;
    d.InkB += (b[i] >> 24) / 255.0;
    if (!a[i] && !b[i]) continue;
    ++touched;
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int(a[i] >> s & 255) - int(b[i] >> s & 255)));
    d.Max = std::max(d.Max, worst);
    sum += worst;
  }
  d.Mean = touched ? sum / double(touched) : 0;
  return d;
}

}  // namespace bench
