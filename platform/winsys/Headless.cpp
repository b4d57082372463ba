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
namespace {
// Composition happens when someone looks; these only mark the moments a
// presenting backend would act on.
class THeadless final : public TBackend {
 public:
  void SurfaceCreated(HWND) override {}
  void SurfaceDestroyed(HWND) override {}
  void Present(HWND, const RECT&) override {}
};
}  // namespace

// The function-local static is built on the first call and lives until exit, so callers may keep
// the reference.
TBackend& Headless() {
  static THeadless backend;  // stateless
  return backend;
}
}  // namespace winsys_backend

using namespace winsys;

namespace {
// One window's pixel s over what lies below it on the desktop (opaque).
uint32_t ComposePixel(const Window* w, uint32_t s, uint32_t below) {
  // The stored alpha is ignored here, so a pixel holding 0x00102030 still covers what is below as
  // 0xFF102030.
  if (!(w->exStyle & WS_EX_LAYERED)) return s | 0xFF000000u;
  // The key is matched on colour alone, since alpha is forced to 255 before the comparison. A
  // match leaves the pixel below untouched.
  if ((w->layeredFlags & LWA_COLORKEY) && (s | 0xFF000000u) == PixelOf(w->layeredKey)) return below;
  // The constant alpha scales the premultiplied pixel first, so Over blends with both alphas
  // combined.
  if (w->layeredAlpha != 255) s = ScalePixel(s, w->layeredAlpha);
  return Over(s, below);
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
  // Children are held topmost first, so the reverse walk paints from the bottom up and each blend
  // sees the finished pixels beneath it.
  auto& tops = Sys().desktop.children;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = *it;
    if (!(w->style & WS_VISIBLE) || w->store.empty()) continue;
    TRegion area(RECT{0, 0, w->storeW, w->storeH});
    // The window region is in window coordinates, so it must be applied before the offset into
    // image coordinates.
    if (w->windowRgn) area.And(*w->windowRgn);
    // Image pixel (0, 0) is the desktop's top-left corner, which need not be the origin: with
    // b.left = -100, a window at left = -40 starts at column 60.
    area.Offset(w->rect.left - b.left, w->rect.top - b.top);
    // This clip keeps the unchecked indexing below inside the image when a window hangs off the
    // desktop.
    area.And(RECT{0, 0, img.width, img.height});
    for (const RECT& r : area.Rects())
      for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* src = &w->store[size_t(y - (w->rect.top - b.top)) * w->storeW];
        uint32_t* dst = &img.pixels[size_t(y) * img.width];
        for (int x = r.left; x < r.right; ++x) dst[x] = ComposePixel(w, src[x - (w->rect.left - b.left)], dst[x]);
      }
  }
  InputState& in = Sys().input;
  TCursorImage cur;
  if (drawCursor && in.showCount >= 0 && GetCursorImage(in.cursorShape, &cur)) {
    // Puts the hot spot on the pointer: pointer x 200, hot spot 5 and b.left -100 give column 295.
    int ox = in.cursor.x - cur.hotSpot.x - b.left, oy = in.cursor.y - cur.hotSpot.y - b.top;
    for (int y = 0; y < cur.height; ++y)
      for (int x = 0; x < cur.width; ++x) {
        int dx = ox + x, dy = oy + y;
        if (dx < 0 || dy < 0 || dx >= img.width || dy >= img.height) continue;
        uint32_t& d = img.pixels[size_t(dy) * img.width + dx];
        // Drawn after the windows, so the cursor blends over all of them.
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
  // The walk can't stop at the first hit, because a higher layered window needs the colour
  // composed below it.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = *it;
    if (!(w->style & WS_VISIBLE) || w->store.empty()) continue;
    int lx = x - w->rect.left, ly = y - w->rect.top;
    if (lx < 0 || ly < 0 || lx >= w->storeW || ly >= w->storeH) continue;
    if (w->windowRgn && !w->windowRgn->Contains(lx, ly)) continue;
    d = ComposePixel(w, w->store[size_t(ly) * w->storeW + lx], d);
  }
  return d;
}

bool WriteImagePng(const std::string& path, const TDesktopImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    uint32_t p = image.pixels[i];
    // Red sits in bits 16 to 23, so 0xFF102030 becomes bytes 10, 20, 30; alpha is dropped.
    rgb[i * 3 + 0] = uint8_t(p >> 16);
    rgb[i * 3 + 1] = uint8_t(p >> 8);
    rgb[i * 3 + 2] = uint8_t(p);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  // The positive row stride tells libpng that the top row comes first, matching the image.
  int ok = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), image.width * 3, nullptr);
  png_image_free(&png);
  return ok != 0;
}

bool WriteDesktopPng(const std::string& path, bool drawCursor) { return WriteImagePng(path, ComposeDesktop(drawCursor)); }

uint32_t ReadWindowPixel(HWND topLevel, int x, int y) {
  Window* w = Win(topLevel);
  if (!w || w->store.empty() || x < 0 || y < 0 || x >= w->storeW || y >= w->storeH) return 0;
  // Returns the stored value as is, with no colour key, constant alpha or window region applied.
  return w->store[size_t(y) * w->storeW + x];
}
