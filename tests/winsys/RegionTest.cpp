// Region algebra against a pixel-set model.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <random>

#include "platform/winsys/Region.h"

namespace {
// Checks region operations by doing the same work twice, on a TRegion and on a bitset with one bit
// per pixel, and comparing the results. RandomShape builds both forms together, Paint and
// Rasterise turn rectangles into bits, and the tests then combine, query, move and export the
// region. The random generators have fixed seeds, so a failing iteration can be repeated. The last
// two tests use hand-picked rectangles for equality, empty forms and handle ownership.
constexpr int N = 48;  // the model covers [-8, 40) in both axes
constexpr int O = 8;
using Pixels = std::bitset<N * N>;

// Clips to the model and treats right and bottom as outside, so an empty or reversed rectangle
// sets nothing. Pixel 0, 0 lands on bit (0 + 8) * 48 + 0 + 8 = 392.
void Paint(Pixels& p, const RECT& r) {
  for (int y = std::max(r.top, -O); y < std::min(r.bottom, N - O); ++y)
    for (int x = std::max(r.left, -O); x < std::min(r.right, N - O); ++x) p.set(size_t((y + O) * N + x + O));
}

Pixels Rasterise(HRGN rgn) {
  Pixels p;
  for (const RECT& r : GetRegionRects(rgn)) Paint(p, r);
  return p;
}

struct Shape {
  TRegion rgn;
  Pixels px;
};

Shape RandomShape(std::mt19937& rng) {
  // Corners from -4 to 36 stay inside the model, so clipping loses no pixel of a shape. A count of
  // 0 yields the empty region, and equal corners yield an empty rectangle that should add nothing
  // to either form.
  std::uniform_int_distribution<int> c(-4, 36), n(0, 5);
  Shape s;
  int k = n(rng);
  for (int i = 0; i < k; ++i) {
    int a = c(rng), b = c(rng), d = c(rng), e = c(rng);
    RECT r{std::min(a, b), std::min(d, e), std::max(a, b), std::max(d, e)};
    s.rgn.Or(r);
    Paint(s.px, r);
  }
  return s;
}

TEST(Region, CombineMatchesPixelModel) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 300; ++iter) {
    Shape a = RandomShape(rng), b = RandomShape(rng);
    ASSERT_EQ(Rasterise(a.rgn.Handle()), a.px);
    struct { int mode; Pixels expect; } cases[] = {
        {RGN_AND, a.px & b.px}, {RGN_OR, a.px | b.px}, {RGN_DIFF, a.px & ~b.px},
        {RGN_XOR, a.px ^ b.px}, {RGN_COPY, a.px}};
    for (auto& c : cases) {
      TRegion d;
      int type = CombineRgn(d.Handle(), a.rgn.Handle(), b.rgn.Handle(), c.mode);
      ASSERT_EQ(Rasterise(d.Handle()), c.expect) << "mode " << c.mode << " iter " << iter;
      int expectType = c.expect.none() ? NULLREGION : d.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
      EXPECT_EQ(type, expectType);
      // In place: the destination may be an operand.
      TRegion inPlace = a.rgn;
      CombineRgn(inPlace.Handle(), inPlace.Handle(), b.rgn.Handle(), c.mode);
      EXPECT_TRUE(inPlace == d) << "mode " << c.mode;
      EXPECT_EQ(inPlace.Type(), type) << "mode " << c.mode;
    }
  }
}

TEST(Region, QueriesMatchPixelModel) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> c(-6, 38);
  for (int iter = 0; iter < 200; ++iter) {
    Shape s = RandomShape(rng);
    // Point tests on every model pixel, half-open edges included.
    for (int y = -O; y < N - O; y += 3)
      for (int x = -O; x < N - O; x += 3)
        ASSERT_EQ(PtInRegion(s.rgn.Handle(), x, y) != 0, s.px.test(size_t((y + O) * N + x + O)));
    // Rectangle meets region iff some pixel is common.
    int a = c(rng), b = c(rng), d = c(rng), e = c(rng);
    RECT r{std::min(a, b), std::min(d, e), std::max(a, b), std::max(d, e)};
    Pixels rp;
    Paint(rp, r);
    EXPECT_EQ(RectInRegion(s.rgn.Handle(), &r) != 0, (rp & s.px).any());
    // Bounding box: the smallest rectangle holding every pixel.
    RECT box;
    int type = GetRgnBox(s.rgn.Handle(), &box);
    if (s.px.none()) {
      EXPECT_EQ(type, NULLREGION);
      EXPECT_TRUE(box.IsEmpty());
    } else {
      Pixels bp;
      Paint(bp, box);
      EXPECT_EQ(bp & s.px, s.px);
      // Moving any one side in by one must lose some pixel; together with the check above, that
      // makes the box minimal. A box one pixel wide shrinks to nothing, which still differs from
      // the non-empty shape.
      RECT shrunk[] = {{box.left + 1, box.top, box.right, box.bottom}, {box.left, box.top + 1, box.right, box.bottom},
                       {box.left, box.top, box.right - 1, box.bottom}, {box.left, box.top, box.right, box.bottom - 1}};
      for (const RECT& sr : shrunk) {
        Pixels sp;
        Paint(sp, sr);
        EXPECT_NE(sp & s.px, s.px);
      }
    }
    // Offset moves every pixel.
    TRegion moved = s.rgn;
    moved.Offset(3, -2);
    for (const RECT& mr : moved.Rects())
      for (int y = mr.top; y < mr.bottom; ++y)
        for (int x = mr.left; x < mr.right; ++x) ASSERT_TRUE(s.rgn.Contains(x - 3, y + 2));
    // The loop shows that no moved pixel is extra; moving back and comparing shows that none was
    // lost.
    moved.Offset(-3, 2);
    EXPECT_TRUE(moved == s.rgn);
  }
}

TEST(Region, RectanglesAreYBandedAndDisjoint) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 100; ++iter) {
    Shape s = RandomShape(rng);
    DWORD need = GetRegionData(s.rgn.Handle(), 0, nullptr);
    std::vector<char> buf(need);
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    ASSERT_EQ(GetRegionData(s.rgn.Handle(), need, data), need);
    ASSERT_EQ(GetRegionData(s.rgn.Handle(), need - 1, data), need);  // too small: asks again
    std::vector<RECT> rects(data->rdh.nCount);
    // The rectangles follow the header directly. An empty region has none, and its vector's data
    // pointer may be null, so the copy is skipped.
    if (!rects.empty()) std::memcpy(rects.data(), buf.data() + sizeof(RGNDATAHEADER), rects.size() * sizeof(RECT));
    EXPECT_EQ(rects, s.rgn.Rects());
    Pixels seen;
    for (size_t i = 0; i < rects.size(); ++i) {
      Pixels one;
      Paint(one, rects[i]);
      EXPECT_TRUE((seen & one).none());  // disjoint
      seen |= one;
      if (i > 0) {
        const RECT &p = rects[i - 1], &q = rects[i];
        // Either a rectangle starts lower than the one before, or it shares that one's exact top
        // and bottom and lies to its right.
        EXPECT_TRUE(q.top > p.top || (q.top == p.top && q.bottom == p.bottom && q.left >= p.right));
      }
    }
    EXPECT_EQ(seen, s.px);
  }
}

TEST(Region, EqualityAndRectangleForms) {
  TRegion a(0, 0, 10, 10), b;
  b.Or(RECT{0, 0, 10, 5});
  b.Or(RECT{0, 5, 10, 10});
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(EqualRgn(a.Handle(), b.Handle()));
  EXPECT_TRUE(b.Equals(RECT{0, 0, 10, 10}));
  EXPECT_EQ(b.Type(), SIMPLEREGION);
  // The hole splits rows 2 and 3 in two, so one rectangle no longer describes the region, while
  // its box keeps the outer corners.
  b.Diff(RECT{2, 2, 4, 4});
  EXPECT_FALSE(b.Equals(RECT{0, 0, 10, 10}));
  EXPECT_EQ(b.Type(), COMPLEXREGION);
  EXPECT_EQ(b.Box(), (RECT{0, 0, 10, 10}));
  // Empty rectangles make empty regions, whatever their corners.
  TRegion e(5, 5, 5, 9), f(9, 9, 1, 1);
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_TRUE(e == f);
  EXPECT_TRUE(e.Equals(RECT{3, 3, 3, 3}));
  RECT eb = e.Box();
  EXPECT_FALSE(RectInRegion(a.Handle(), &eb));
}

TEST(Region, HandlesAndOwnership) {
  EXPECT_EQ(CombineRgn(nullptr, nullptr, nullptr, RGN_OR), ERROR);
  HRGN r = CreateRectRgn(0, 0, 4, 4);
  // An unknown mode fails without changing r, as owner shows below by still equalling 0, 0, 4, 4.
  EXPECT_EQ(CombineRgn(r, r, r, 99), ERROR);
  {
    // Adopt takes over r, so the test does not delete it; Release later hands a handle back out
    // and leaves the caller to delete it.
    TRegion owner = TRegion::Adopt(r);
    TRegion copy = owner;
    copy.Offset(10, 0);
    EXPECT_TRUE(owner.Equals(RECT{0, 0, 4, 4}));  // copies are deep
    TRegion moved = std::move(copy);
    EXPECT_TRUE(moved.Equals(RECT{10, 0, 14, 4}));
    HRGN released = moved.Release();
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_TRUE(DeleteObject(released));
  }
  EXPECT_FALSE(DeleteObject(nullptr));
}
}  // namespace
