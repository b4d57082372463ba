// The headless backend: nothing is shown anywhere; the desktop is composited
// on demand from the top-level backing stores.
#include "platform/winsys/Headless.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "platform/winsys/Backend.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/WinInternal.h"

namespace winsys_backend {
// Composition happens when someone looks; these only mark the moments a
// presenting backend would act on.
void SurfaceCreated(HWND) {}
void SurfaceDestroyed(HWND) {}
void Present(HWND, const RECT&) {}
}  // namespace winsys_backend

using namespace winsys;

namespace {
inline uint32_t Mul255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t sa = s >> 24, inv = 255 - sa, out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t v = ((s >> sh) & 0xFF) + Mul255((d >> sh) & 0xFF, inv);
    out |= std::min<uint32_t>(v, 255) << sh;
  }
  return out | 0xFF000000u;
}

uint32_t Scale(uint32_t s, uint32_t a) {
  uint32_t o = 0;
  for (int sh = 0; sh < 32; sh += 8) o |= Mul255((s >> sh) & 0xFF, a) << sh;
  return o;
}
}  // namespace

void SetDesktopBackground(uint32_t bgra) { Sys().desktopBackground = bgra | 0xFF000000u; }
uint32_t GetDesktopBackground() { return Sys().desktopBackground; }

TDesktopImage ComposeDesktop(bool drawCursor) {
  RECT b = DesktopBounds();
  TDesktopImage img;
  img.width = std::max(0, b.Width());
  img.height = std::max(0, b.Height());
  img.pixels.assign(size_t(img.width) * img.height, Sys().desktopBackground);
  auto& tops = Sys().desktop.children;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = *it;
    if (!(w->style & WS_VISIBLE) || w->store.empty()) continue;
    bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
    uint32_t ca = layered ? w->layeredAlpha : 255;
    bool keyed = layered && (w->layeredFlags & LWA_COLORKEY);
    uint32_t key = 0xFF000000u | ((w->layeredKey & 0xFF) << 16) | (w->layeredKey & 0xFF00) | ((w->layeredKey >> 16) & 0xFF);
    TRegion area(RECT{0, 0, w->storeW, w->storeH});
    if (w->windowRgn) area.And(*w->windowRgn);
    area.Offset(w->rect.left - b.left, w->rect.top - b.top);
    area.And(RECT{0, 0, img.width, img.height});
    for (const RECT& r : area.Rects())
      for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* src = &w->store[size_t(y - (w->rect.top - b.top)) * w->storeW];
        uint32_t* dst = &img.pixels[size_t(y) * img.width];
        for (int x = r.left; x < r.right; ++x) {
          uint32_t s = src[x - (w->rect.left - b.left)];
          if (!layered) {
            dst[x] = s | 0xFF000000u;
            continue;
          }
          if (keyed && (s | 0xFF000000u) == key) continue;
          if (ca != 255) s = Scale(s, ca);
          dst[x] = Over(s, dst[x]);
        }
      }
  }
  InputState& in = Sys().input;
  TCursorImage cur;
  if (drawCursor && in.showCount >= 0 && GetCursorImage(in.cursorShape, &cur)) {
    int ox = in.cursor.x - cur.hotSpot.x - b.left, oy = in.cursor.y - cur.hotSpot.y - b.top;
    for (int y = 0; y < cur.height; ++y)
      for (int x = 0; x < cur.width; ++x) {
        int dx = ox + x, dy = oy + y;
        if (dx < 0 || dy < 0 || dx >= img.width || dy >= img.height) continue;
        uint32_t& d = img.pixels[size_t(dy) * img.width + dx];
        d = Over(cur.pixels[size_t(y) * cur.width + x], d);
      }
  }
  return img;
}

// One pixel, composed the same way as the whole image, without making it.
uint32_t ReadDesktopPixel(int x, int y) {
  RECT b = DesktopBounds();
  if (x < b.left || y < b.top || x >= b.right || y >= b.bottom) return 0;
  uint32_t d = Sys().desktopBackground;
  auto& tops = Sys().desktop.children;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = *it;
    if (!(w->style & WS_VISIBLE) || w->store.empty()) continue;
    int lx = x - w->rect.left, ly = y - w->rect.top;
    if (lx < 0 || ly < 0 || lx >= w->storeW || ly >= w->storeH) continue;
    if (w->windowRgn && !w->windowRgn->Contains(lx, ly)) continue;
    uint32_t s = w->store[size_t(ly) * w->storeW + lx];
    if (!(w->exStyle & WS_EX_LAYERED)) {
      d = s | 0xFF000000u;
      continue;
    }
    COLORREF k = w->layeredKey;
    uint32_t key = 0xFF000000u | ((k & 0xFF) << 16) | (k & 0xFF00) | ((k >> 16) & 0xFF);
    if ((w->layeredFlags & LWA_COLORKEY) && (s | 0xFF000000u) == key) continue;
    if (w->layeredAlpha != 255) s = Scale(s, w->layeredAlpha);
    d = Over(s, d);
  }
  return d;
}

bool WriteImagePng(const std::string& path, const TDesktopImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    uint32_t p = image.pixels[i];
    rgb[i * 3 + 0] = uint8_t(p >> 16);
    rgb[i * 3 + 1] = uint8_t(p >> 8);
    rgb[i * 3 + 2] = uint8_t(p);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), image.width * 3, nullptr);
  png_image_free(&png);
  return ok != 0;
}

bool WriteDesktopPng(const std::string& path, bool drawCursor) { return WriteImagePng(path, ComposeDesktop(drawCursor)); }

uint32_t ReadWindowPixel(HWND topLevel, int x, int y) {
  Window* w = Win(topLevel);
  if (!w || w->store.empty() || x < 0 || y < 0 || x >= w->storeW || y >= w->storeH) return 0;
  return w->store[size_t(y) * w->storeW + x];
}
