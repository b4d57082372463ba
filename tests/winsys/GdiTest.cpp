// Device contexts: the device/logical split of the clip calls, save and
// restore, DIB sections, blits and fills.
#include "tests/winsys/WinTest.h"

using namespace wintest;

namespace {
// A memory DC with a 32-bit DIB section selected into it. Tests draw through dc and read the
// result through bits, which points straight at the pixel memory. Those that expect 0 where
// nothing was drawn rely on the section starting out zeroed.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr, old = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
  Dib(int width, int height, bool topDown = true) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = topDown ? -h : h;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    dc = CreateCompatibleDC(nullptr);
    // The bitmap selected before is kept so that the destructor can put it back.
    old = static_cast<HBITMAP>(SelectObject(dc, bmp));
  }
  ~Dib() {
    // The order matters: a bitmap that is still selected cannot be deleted, so the old one goes
    // back in before the DC and the bitmap are freed.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // Rows of 32-bit pixels have no padding, so a row is exactly w elements long.
  uint32_t At(int x, int y) const { return bits[y * w + x]; }  // top-down only
};

// The rectangle is in logical units and passes through the DC's clip, so callers can overshoot on
// purpose and let the clip decide what is painted.
void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, br);
  DeleteObject(br);
}

TEST(Gdi, RegionCallsAreDeviceAndRectangleCallsLogical) {
  Dib d(50, 50);
  SetWindowOrgEx(d.dc, 10, 10, nullptr);
  // Logical (10,10)-(20,20) is device (0,0)-(10,10).
  EXPECT_EQ(IntersectClipRect(d.dc, 10, 10, 20, 20), SIMPLEREGION);
  RECT box;
  GetClipBox(d.dc, &box);
  EXPECT_EQ(box, (RECT{10, 10, 20, 20}));
  TRegion clip;
  ASSERT_EQ(GetClipRgn(d.dc, clip.Handle()), 1);
  EXPECT_TRUE(clip.Equals(RECT{0, 0, 10, 10}));
  ExcludeClipRect(d.dc, 10, 10, 15, 20);  // logical again: device (0,0)-(5,10)
  // Logical -100 to 100 is device -110 to 90, more than the bitmap. What gets painted is therefore
  // just the clip: device x from 5 to 10, y from 0 to 10.
  Fill(d.dc, -100, -100, 100, 100, RGB(255, 0, 0));
  EXPECT_EQ(d.At(4, 4), 0u);
  EXPECT_EQ(d.At(5, 4), Bgra(RGB(255, 0, 0)));
  EXPECT_EQ(d.At(10, 4), 0u);
  // A selected region is taken in device coordinates, whatever the origin.
  TRegion dev(30, 30, 35, 35);
  SelectClipRgn(d.dc, dev.Handle());
  GetClipBox(d.dc, &box);
  // The clip box is reported in logical units: device 30 plus the origin of 10 gives 40.
  EXPECT_EQ(box, (RECT{40, 40, 45, 45}));
  Fill(d.dc, 0, 0, 100, 100, RGB(0, 0, 255));
  EXPECT_EQ(d.At(30, 30), Bgra(RGB(0, 0, 255)));
  EXPECT_EQ(d.At(35, 35), 0u);
  EXPECT_EQ(SelectClipRgn(d.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(d.dc, clip.Handle()), 0);  // no application clip
  GetClipBox(d.dc, &box);
  EXPECT_EQ(box, (RECT{10, 10, 60, 60}));  // the whole bitmap, in logical units
}

TEST(Gdi, SaveAndRestoreBringBackClipAndOrigin) {
  Dib d(20, 20);
  int level = SaveDC(d.dc);
  SetWindowOrgEx(d.dc, 5, 5, nullptr);
  IntersectClipRect(d.dc, 5, 5, 10, 10);
  SaveDC(d.dc);
  SetViewportOrgEx(d.dc, 1, 1, nullptr);
  // -1 undoes the latest save: the viewport origin returns to 0, while the window origin and the
  // clip, both set before that save, stay.
  EXPECT_TRUE(RestoreDC(d.dc, -1));
  POINT vp;
  GetViewportOrgEx(d.dc, &vp);
  EXPECT_EQ(vp, (POINT{0, 0}));
  RECT box;
  GetClipBox(d.dc, &box);
  EXPECT_EQ(box, (RECT{5, 5, 10, 10}));
  EXPECT_TRUE(RestoreDC(d.dc, level));
  GetClipBox(d.dc, &box);
  EXPECT_EQ(box, (RECT{0, 0, 20, 20}));
  // Restoring to the first level also discarded the levels above it, so there is no level 5 to go
  // back to.
  EXPECT_FALSE(RestoreDC(d.dc, 5));
}

TEST(Gdi, DibSectionRowsFollowTheSignOfTheHeight) {
  Dib up(4, 3, false), down(4, 3, true);
  SetPixel(up.dc, 1, 0, RGB(0, 255, 0));
  SetPixel(down.dc, 1, 0, RGB(0, 255, 0));
  EXPECT_EQ(up.bits[2 * 4 + 1], Bgra(RGB(0, 255, 0)));  // bottom-up: top row last in memory
  EXPECT_EQ(down.bits[1], Bgra(RGB(0, 255, 0)));
  DIBSECTION ds;
  ASSERT_EQ(GetObject(up.bmp, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biHeight, 3);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
  EXPECT_EQ(ds.dsBm.bmBits, up.bits);
  // Bad headers make nothing.
  BITMAPINFO bad{};
  bad.bmiHeader.biWidth = 4;
  bad.bmiHeader.biHeight = 0;
  bad.bmiHeader.biBitCount = 32;
  // Starts non-null so that the check below shows the failing call itself cleared the pointer.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  // A selected bitmap cannot be deleted.
  EXPECT_FALSE(DeleteObject(up.bmp));
}

TEST(Gdi, BlitsCopyAllFourBytesThroughTheClip) {
  Dib src(8, 8), dst(8, 8);
  // Each pixel holds its own index, y * 8 + x, and a non-zero top byte, so a copy that dropped the
  // fourth byte would show.
  for (int i = 0; i < 64; ++i) src.bits[i] = 0x40000000u | uint32_t(i);
  // The blit covers rows 2 to 5 of the target; the clip ends at row 4, so rows 2 and 3 arrive.
  IntersectClipRect(dst.dc, 0, 0, 8, 4);
  ASSERT_TRUE(BitBlt(dst.dc, 2, 2, 4, 4, src.dc, 1, 1, SRCCOPY));
  EXPECT_EQ(dst.At(2, 2), src.At(1, 1));
  EXPECT_EQ(dst.At(5, 3), src.At(4, 2));
  EXPECT_EQ(dst.At(2, 4), 0u);  // clipped
  // Overlapping copy inside one bitmap reads the old pixels.
  ASSERT_TRUE(BitBlt(src.dc, 1, 0, 7, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(src.At(1, 0), 0x40000000u);
  // A plain left-to-right copy would smear pixel 0 along the row and leave 0x40000000 here instead
  // of the old pixel 6.
  EXPECT_EQ(src.At(7, 0), 0x40000006u);
  // Stretching doubles; a negative width mirrors.
  Dib big(8, 8);
  StretchBlt(big.dc, 0, 0, 8, 8, dst.dc, 2, 2, 4, 4, SRCCOPY);
  EXPECT_EQ(big.At(0, 0), dst.At(2, 2));
  EXPECT_EQ(big.At(1, 1), dst.At(2, 2));
  EXPECT_EQ(big.At(2, 0), dst.At(3, 2));
  // From x = 4 with width -4 the target is columns 0 to 3, filled in reverse: column 0 takes
  // source column 3. Source row 7 was not touched by the overlapping copy above.
  StretchBlt(big.dc, 4, 0, -4, 1, src.dc, 0, 7, 4, 1, SRCCOPY);
  EXPECT_EQ(big.At(0, 0), src.At(3, 7));
  EXPECT_EQ(big.At(3, 0), src.At(0, 7));
}

TEST(Gdi, SetBitsToDeviceReadsBothRowOrders) {
  Dib d(3, 2);
  const uint32_t img[6] = {1, 2, 3, 4, 5, 6};  // memory rows: {1,2,3} then {4,5,6}
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 3;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biHeight = -2;  // top-down: {1,2,3} on top
  EXPECT_EQ(SetDIBitsToDevice(d.dc, 0, 0, 3, 2, 0, 0, 0, 2, img, &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(d.At(0, 0), 1u);
  EXPECT_EQ(d.At(2, 1), 6u);
  bi.bmiHeader.biHeight = 2;  // bottom-up: {4,5,6} on top
  SetDIBitsToDevice(d.dc, 0, 0, 3, 2, 0, 0, 0, 2, img, &bi, DIB_RGB_COLORS);
  EXPECT_EQ(d.At(0, 0), 4u);
  EXPECT_EQ(d.At(0, 1), 1u);
  // A source rectangle: its lower-left corner for bottom-up images.
  Dib e(1, 1);
  // Source y = 1 counts up from the bottom row {1,2,3}, which reaches {4,5,6}; x = 2 then picks 6.
  SetDIBitsToDevice(e.dc, 0, 0, 1, 1, 2, 1, 0, 2, img, &bi, DIB_RGB_COLORS);
  EXPECT_EQ(e.At(0, 0), 6u);
}

TEST(Gdi, SolidFillsIncludingTheOpaqueEmptyText) {
  Dib d(10, 10);
  SetBkColor(d.dc, RGB(10, 20, 30));
  RECT r{2, 2, 4, 4};
  EXPECT_TRUE(ExtTextOut(d.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
  EXPECT_EQ(d.At(2, 2), Bgra(RGB(10, 20, 30)));
  EXPECT_EQ(d.At(4, 4), 0u);
  // GetPixel answers with a COLORREF, not the memory layout, so no Bgra conversion here.
  EXPECT_EQ(GetPixel(d.dc, 3, 3), RGB(10, 20, 30));
  EXPECT_TRUE(PatBlt(d.dc, 0, 0, 1, 1, WHITENESS));
  EXPECT_EQ(d.At(0, 0), 0xFFFFFFFFu);
  SelectObject(d.dc, GetStockObject(DC_BRUSH));
  // The stock DC brush takes its colour from the DC, so a colour set after selecting it still
  // applies to the fill.
  SetDCBrushColor(d.dc, RGB(1, 2, 3));
  PatBlt(d.dc, 9, 9, 1, 1, PATCOPY);
  EXPECT_EQ(d.At(9, 9), Bgra(RGB(1, 2, 3)));
}

TEST(Gdi, AlphaBlendIsPremultipliedSourceOver) {
  Dib src(1, 1), dst(1, 1);
  src.bits[0] = 0x80800000u;  // half-opaque red, premultiplied
  dst.bits[0] = 0xFF0000FFu;  // opaque blue
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
  // The source is added to the target scaled by 255 - 128 = 127: red stays 0x80, blue becomes 255
  // * 127 / 255 = 0x7F, and alpha is 0x80 + 0x7F = 0xFF.
  EXPECT_EQ(dst.bits[0], 0xFF80007Fu);
  bf = BLENDFUNCTION{AC_SRC_OVER, 0, 0, 0};  // constant alpha 0: nothing changes
  AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf);
  EXPECT_EQ(dst.bits[0], 0xFF80007Fu);
}

class WindowDC : public WinTest {};

TEST_F(WindowDC, PaintsIntoTheTopLevelStoreAtTheChildsOffset) {
  HWND top = Make(100, 100, 60, 60, nullptr, WS_VISIBLE | WS_CLIPCHILDREN);
  HWND child = Make(10, 20, 30, 30, top);
  HWND grand = Make(5, 5, 10, 10, child);
  Pump();
  HDC dc = GetDC(child);
  RECT box;
  GetClipBox(dc, &box);
  EXPECT_EQ(box, (RECT{0, 0, 30, 30}));
  Fill(dc, 0, 0, 100, 100, RGB(255, 0, 0));  // the child lacks clip-children: it covers the grandchild
  ReleaseDC(child, dc);
  // Pixels are read in the top-level window's coordinates, where the child covers (10,20) to
  // (40,50), right and bottom edges excluded.
  EXPECT_EQ(ReadWindowPixel(top, 10, 20), Bgra(RGB(255, 0, 0)));
  EXPECT_EQ(ReadWindowPixel(top, 39, 49), Bgra(RGB(255, 0, 0)));
  EXPECT_EQ(ReadWindowPixel(top, 40, 50), 0u);
  // Inside the grandchild, which starts at 10 + 5, 20 + 5.
  EXPECT_EQ(ReadWindowPixel(top, 16, 26), Bgra(RGB(255, 0, 0)));
  // The parent with clip-children leaves the child's place alone.
  dc = GetDC(top);
  Fill(dc, 0, 0, 60, 60, RGB(0, 0, 255));
  ReleaseDC(top, dc);
  EXPECT_EQ(ReadWindowPixel(top, 15, 25), Bgra(RGB(255, 0, 0)));
  EXPECT_EQ(ReadWindowPixel(top, 5, 5), Bgra(RGB(0, 0, 255)));
  POINT org;
  dc = GetDC(grand);
  GetDCOrgEx(dc, &org);
  // The DC origin is in screen coordinates, summed down the parents: 100 + 10 + 5 and 100 + 20 +
  // 5.
  EXPECT_EQ(org, (POINT{115, 125}));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  ReleaseDC(grand, dc);
  EXPECT_EQ(ReleaseDC(grand, dc), 0);  // once only
}

// Released DCs are kept for reuse: what comes back is fresh, and the
// released handle stays a bad one.
TEST_F(WindowDC, ADCTakenAfterAReleaseStartsFresh) {
  HWND top = Make(100, 100, 60, 60, nullptr, WS_VISIBLE);
  Pump();
  HDC dc = GetDC(top);
  IntersectClipRect(dc, 0, 0, 5, 5);
  SetWindowOrgEx(dc, 7, 9, nullptr);
  SetBkColor(dc, RGB(1, 2, 3));
  SetTextColor(dc, RGB(4, 5, 6));
  EXPECT_EQ(SaveDC(dc), 1);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // The brush is left selected and the saved level unrestored, so that the release has state to
  // clear.
  SelectObject(dc, red);
  ReleaseDC(top, dc);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), ERROR);
  EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID);
  // Each pass narrows the clip again before releasing, so the next one also checks that nothing
  // carries over.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    HDC again = GetDC(top);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetClipBox(again, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 60, 60}));
    POINT org;
    GetWindowOrgEx(again, &org);
    EXPECT_EQ(org, (POINT{0, 0}));
    EXPECT_EQ(GetBkColor(again), RGB(255, 255, 255));
    EXPECT_EQ(GetTextColor(again), RGB(0, 0, 0));
    EXPECT_FALSE(RestoreDC(again, -1));  // nothing saved
    EXPECT_EQ(GetCurrentObject(again, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    IntersectClipRect(again, 0, 0, 1, 1);
    ReleaseDC(top, again);
  }
  DeleteObject(red);
}
}  // namespace

namespace {

// Unscaled copies take a row path; it must agree with the per-pixel mapping
// of a same-size stretch for origins, clips and sources partly outside.
TEST(Gdi, UnscaledBlitsAgreeWithSameSizeStretches) {
  Dib src(13, 9), a(16, 12), b(16, 12);
  // The product wraps at 32 bits and is then shifted, giving scattered colours that expose a wrong
  // row or column. The top byte keeps a copied pixel distinct from a cleared one.
  for (int i = 0; i < 13 * 9; ++i) src.bits[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  struct Case {
    // org is the window origin on both axes. The cases include a source starting left of and above
    // its bitmap, one running past the right and bottom, and one wholly outside at (20,20).
    int x, y, w, h, sx, sy, org;
  } cases[] = {{0, 0, 13, 9, 0, 0, 0},    {2, 3, 8, 5, 1, 1, 0},   {-3, -2, 20, 20, -4, -1, 0},
               {5, 5, 10, 10, 9, 6, 3},   {1, 1, 4, 4, 20, 20, 0}, {0, 0, 16, 12, 0, 0, -2}};
  for (const Case& c : cases) {
    for (Dib* d : {&a, &b}) {
      std::fill(d->bits, d->bits + 16 * 12, 0u);
      SetWindowOrgEx(d->dc, c.org, c.org, nullptr);
      // Drops the hole left by the previous case, which would otherwise add to the new clip.
      SelectClipRgn(d->dc, nullptr);
      // The call takes logical units, so adding org keeps the hole at device (4,4)-(7,6) in all
      // cases.
      ExcludeClipRect(d->dc, 4 + c.org, 4 + c.org, 7 + c.org, 6 + c.org);  // a hole in the clip
    }
    BitBlt(a.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY);
    StretchBlt(b.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.w, c.h, SRCCOPY);
    // Whole bitmaps are compared, so the two paths must also agree where the source has no pixels
    // and where the clip forbids drawing.
    for (int i = 0; i < 16 * 12; ++i) ASSERT_EQ(a.bits[i], b.bits[i]) << "case x=" << c.x << " pixel " << i;
  }
}

}  // namespace
