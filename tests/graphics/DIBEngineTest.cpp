// The surface's operations around its vector engine: lifetime, coordinates,
// button outlines, gradient ramps, and engine shapes against raster ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/DIBmp.h"
#include "tests/graphics/DIBTestEnv.h"

namespace {

// Records the calls a surface makes; draws nothing.
struct TCall {
  std::string Op;
  // The arguments in call order. A double holds 32-bit colours and sizes exactly, so one type
  // serves every call and tests can compare for equality.
  std::vector<double> A;
};

// Replaces the drawing engine through the surface's factory. The surface creates it by a function
// without arguments, so the log has to be reached through a static pointer; while that is null,
// calls go unrecorded.
class TRecordingEngine final : public TVectorEngine {
 public:
  static std::vector<TCall>* Log;
  static TVectorEngine* Create() { return new TRecordingEngine(); }
  // Logs before deleting itself, since the object is gone afterwards. The surface gives its engine
  // up through this call.
  void Release() override {
    Rec("Release", {});
    delete this;
  }
  void Attach(void* p, int w, int h, ptrdiff_t s) override {
    // The address differs from run to run, so it is recorded as 1 for a buffer and 0 for null.
    Rec("Attach", {double(reinterpret_cast<uintptr_t>(p) != 0), double(w), double(h), double(s)});
    Pixels = p;
  }
  void SetBlendMode(int m) override { Rec("SetBlendMode", {double(m)}); }
  int BlendMode() const override { return BM_Normal; }
  void SetFillColor(uint32_t c) override { Rec("SetFillColor", {double(c)}); }
  bool FillVisible() const override { return true; }
  void NoFill() override { Rec("NoFill", {}); }
  void SetLineColor(uint32_t c) override { Rec("SetLineColor", {double(c)}); }
  void NoLine() override { Rec("NoLine", {}); }
  void SetLineWidth(double w) override { Rec("SetLineWidth", {w}); }
  void SetPathMode(int m) override { Rec("SetPathMode", {double(m)}); }
  void ResetTransform() override { Rec("ResetTransform", {}); }
  void Rotate(double a) override { Rec("Rotate", {a}); }
  void Translate(double x, double y) override { Rec("Translate", {x, y}); }
  void Rectangle(double a, double b, double c, double d) override { Rec("Rectangle", {a, b, c, d}); }
  void RoundedRect(double a, double b, double c, double d, double r) override { Rec("RoundedRect", {a, b, c, d, r}); }
  void Ellipse(double a, double b, double c, double d) override { Rec("Ellipse", {a, b, c, d}); }
  void Arc(double a, double b, double c, double d, double e, double f) override { Rec("Arc", {a, b, c, d, e, f}); }
  void BeginPath() override { Rec("BeginPath", {}); }
  void MoveTo(double x, double y) override { Rec("MoveTo", {x, y}); }
  void LineTo(double x, double y) override { Rec("LineTo", {x, y}); }
  void HorLineTo(double x) override { Rec("HorLineTo", {x}); }
  void ArcTo(double a, double b, double c, int d, int e, double f, double g) override {
    Rec("ArcTo", {a, b, c, double(d), double(e), f, g});
  }
  void QuadTo(double a, double b, double c, double d) override { Rec("QuadTo", {a, b, c, d}); }
  void CubicTo(double a, double b, double c, double d, double e, double f) override {
    Rec("CubicTo", {a, b, c, d, e, f});
  }
  void AddEllipse(double a, double b, double c, double d, int e) override { Rec("AddEllipse", {a, b, c, d, double(e)}); }
  void ClosePolygon() override { Rec("ClosePolygon", {}); }
  void DrawPath(int m) override { Rec("DrawPath", {double(m)}); }
  // The surface writes its 256 entries straight into this memory, where the tests read them: index
  // 0 is the line ramp, index 1 is used for any other slot.
  TGradientEntry* GradientRamp(int slot) override { return Ramps[slot == GS_Line ? 0 : 1]; }
  void LinearGradient(double, double, double, double, int) override {}
  void RadialGradient(double, double, double, int) override {}
  void EllipticGradient(double, double, double, double, double, int) override {}
  void SetClipBox(int a, int b, int c, int d) override { Rec("SetClipBox", {double(a), double(b), double(c), double(d)}); }
  void SetQuality(double f) override { Rec("SetQuality", {f}); }
  void SetStrokeBand(double, double) override {}
  int Query(TEngineQuery, int) const override { return 0; }

  TGradientEntry Ramps[2][256] = {};
  void* Pixels = nullptr;

 private:
  void Rec(const char* op, std::vector<double> a) {
    if (Log) Log->push_back({op, std::move(a)});
  }
};
std::vector<TCall>* TRecordingEngine::Log = nullptr;

// Swaps in the recording engine for one test. Surfaces local to a test body are destroyed before
// TearDown, so their Release is still logged while Calls is alive.
class EngineOps : public DIBTest {
 protected:
  void SetUp() override {
    DIBTest::SetUp();
    TRecordingEngine::Log = &Calls;
    Saved = SetDIBEngineFactory(&TRecordingEngine::Create);
  }
  void TearDown() override {
    // The previous factory goes back first, so no new recording engine can be made once the log
    // pointer is cleared.
    SetDIBEngineFactory(Saved);
    TRecordingEngine::Log = nullptr;
    DIBTest::TearDown();
  }
  // The calls since the last BeginPath, as "Op a b c ..." lines.
  std::vector<std::string> PathCalls() const {
    std::vector<std::string> out;
    for (const TCall& c : Calls) {
      // Starting over here leaves the last path alone in the result, whatever was drawn before it.
      if (c.Op == "BeginPath") out.clear();
      // Lets through the four calls the outline tests expect. A shape built with other path calls,
      // such as ArcTo, would show up here as missing lines.
      if (c.Op != "MoveTo" && c.Op != "LineTo" && c.Op != "CubicTo" && c.Op != "ClosePolygon") continue;
      std::string s = c.Op;
      for (double v : c.A) {
        char buf[32];
        // Four decimals hide float rounding, so outlines can be compared as text.
        std::snprintf(buf, sizeof buf, " %.4f", v);
        s += buf;
      }
      out.push_back(s);
    }
    return out;
  }
  std::vector<TCall> Calls;
  TVectorEngineFactory Saved = nullptr;
};

TEST_F(EngineOps, EngineFollowsImageClipAndOrigin) {
  TDIB d(30, 20, 32);
  // Moved and clipped before an engine exists: creating one has to bring it up to date with both.
  d.MoveOrigin(5, 4);
  d.SetClipRect(RECT{0, 0, 10, 10});
  TVectorEngine* e = d.Engine();
  EXPECT_EQ(e, d.Engine());  // made once
  ASSERT_GE(Calls.size(), 4u);
  EXPECT_EQ(Calls[0].Op, "Attach");
  // The stride is in bytes: 30 pixels of 4 bytes are 120.
  EXPECT_EQ(Calls[0].A, (std::vector<double>{1, 30, 20, 120}));
  EXPECT_EQ(Calls[1].Op, "SetClipBox");
  // The clip box is in buffer coordinates, so the origin (5, 4) is added to the local rectangle:
  // 0..10 becomes 5..15 and 4..14.
  EXPECT_EQ(Calls[1].A, (std::vector<double>{5, 4, 15, 14}));
  EXPECT_EQ(Calls[2].Op, "ResetTransform");
  EXPECT_EQ(Calls[3].Op, "Translate");
  EXPECT_EQ(Calls[3].A, (std::vector<double>{5, 4}));
  Calls.clear();
  d.SetClipRect(RECT{1, 2, 3, 4});  // flag clear: the engine keeps its box
  EXPECT_TRUE(Calls.empty());
  d.SetClipRect(RECT{1, 2, 3, 4}, 1);
  ASSERT_EQ(Calls.size(), 1u);
  // Local (1, 2, 3, 4) plus the origin (5, 4).
  EXPECT_EQ(Calls[0].A, (std::vector<double>{6, 6, 8, 8}));
  Calls.clear();
  d.MoveOrigin(1, 1, 1);
  ASSERT_EQ(Calls.size(), 2u);
  // The engine gets the whole new origin, (5, 4) plus (1, 1), after a reset, not just the step.
  EXPECT_EQ(Calls[1].A, (std::vector<double>{6, 5}));
  Calls.clear();
  // With the origin at (6, 5) the pivot (2, 3) is buffer (8, 8). It is moved to zero, turned by
  // 0.5, then moved back with the extra shift (1, -1), which gives (9, 7).
  d.RotateAbout(2, 3, 0.5, 1, -1);
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[0].A, (std::vector<double>{-8, -8}));
  EXPECT_EQ(Calls[1].A, (std::vector<double>{0.5}));
  EXPECT_EQ(Calls[2].A, (std::vector<double>{9, 7}));
  // A new image re-attaches the same engine.
  Calls.clear();
  TDIB other(7, 3, 32);
  d.Assign(&other);
  ASSERT_FALSE(Calls.empty());
  EXPECT_EQ(Calls[0].Op, "Attach");
  // The stride follows the new image: 7 pixels of 4 bytes are 28.
  EXPECT_EQ(Calls[0].A, (std::vector<double>{1, 7, 3, 28}));
  d.ReleaseEngine();
  EXPECT_EQ(Calls.back().Op, "Release");
  EXPECT_FALSE(d.HasEngine());
}

TEST_F(EngineOps, QualityFromTheDisplayDensity) {
  SetDIBEngineTruePPI(192);  // 2/3 of it is 128 > 96
  TDIB d(4, 4, 32);
  d.Engine();
  // The density is shared by all surfaces and read when an engine is made, so it can be put back
  // at once. The recorded quality must come before Attach.
  SetDIBEngineTruePPI(96);
  ASSERT_EQ(Calls[0].Op, "SetQuality");
  EXPECT_DOUBLE_EQ(Calls[0].A[0], 1.5);
  TDIB e(4, 4, 32);
  Calls.clear();
  e.Engine();
  // At 96 two thirds are 64, below the limit, so no SetQuality precedes the attach.
  EXPECT_EQ(Calls[0].Op, "Attach");
}

TEST_F(EngineOps, NoEngineIsAClearFailure) {
  TDIB d(4, 4, 32);
  // Two ways to have no engine: no factory at all, and a factory that returns null. The same
  // surface is tried twice, so a failed attempt must leave it without an engine.
  for (TVectorEngineFactory f : {TVectorEngineFactory(nullptr), TVectorEngineFactory([]() -> TVectorEngine* { return nullptr; })}) {
    SetDIBEngineFactory(f);
    EXPECT_THROW(d.Engine(), EInvalidOperation);
    EXPECT_FALSE(d.HasEngine());
    d.ResetEngineTransform();  // without an engine: nothing
  }
}

TEST_F(EngineOps, EllipticCornersAreQuarterEllipses) {
  TDIB d(40, 40, 32);
  TButtonShape s{};
  s.Left = 0;
  s.Top = 0;
  s.Right = 20;
  s.Bottom = 10;
  for (int i = 0; i < 4; ++i) {
    s.RX[i] = s.RY[i] = 4;
    s.Softness[i] = 1;
    s.Kind[i] = 1;
  }
  d.ShapePath(s);
  // Distance of a control point from the corner: radius 4 times 0.44772 is about 1.79. The factor
  // is 1 minus 0.55228, the usual constant for a quarter circle drawn as one cubic.
  const double k = 4 * DIBControlFactor();
  // Uses the number format of PathCalls, so that the strings can match.
  auto f = [](double a, double b, double c, double d2, double e, double g) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "CubicTo %.4f %.4f %.4f %.4f %.4f %.4f", a, b, c, d2, e, g);
    return std::string(buf);
  };
  EXPECT_NEAR(DIBControlFactor(), 0.44772, 1e-5);
  // The outline starts on the left side under the top-left corner and runs clockwise on screen,
  // one cubic per corner with a line between. ClosePolygon supplies the remaining left side, from
  // (0, 6) up to (0, 4).
  EXPECT_EQ(PathCalls(), (std::vector<std::string>{
                             "MoveTo 0.0000 4.0000",
                             f(0, k, k, 0, 4, 0),
                             "LineTo 16.0000 0.0000",
                             f(20 - k, 0, 20, k, 20, 4),
                             "LineTo 20.0000 6.0000",
                             f(20, 10 - k, 20 - k, 10, 16, 10),
                             "LineTo 4.0000 10.0000",
                             f(k, 10, 0, 10 - k, 0, 6),
                             "ClosePolygon",
                         }));
}

TEST_F(EngineOps, TableCornersBuildTwoCubics) {
  TDIB d(40, 40, 32);
  TButtonShape s{};
  s.Right = 20;
  s.Bottom = 20;
  // Unequal radii make a mix-up of x and y visible. The other corners stay at zero.
  s.RX[0] = 6;
  s.RY[0] = 4;
  s.Softness[0] = 1;
  s.Kind[0] = 2;  // T = 1 0.5 0 0 1 0.5, h = 4
  d.ShapePath(s);
  const auto calls = PathCalls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "MoveTo 0.0000 4.0000");
  // P = (0, 4 - 2), Q = (0, 4 - 2), U = (6 - 4, 0), V = (6 - 4, 0), M = (1, 1).
  EXPECT_EQ(calls[1], "CubicTo 0.0000 2.0000 0.0000 2.0000 1.0000 1.0000");
  // Starts from (1, 1), where the first cubic ended, and reaches the top edge at x = 6, the
  // horizontal radius.
  EXPECT_EQ(calls[2], "CubicTo 2.0000 0.0000 2.0000 0.0000 6.0000 0.0000");
}

TEST_F(EngineOps, RampsFromColoursAndShades) {
  TDIB d(4, 4, 32);
  // The cast holds because the fixture's factory makes nothing else. Later calls refill the same
  // array, so r stays valid to the end of the test.
  TRecordingEngine* e = static_cast<TRecordingEngine*>(d.Engine());
  // The last argument picks the ramp. Entries are the 8-bit channel times 128, so alpha running
  // from 0 to 255 gives 128 * 128 = 16384 in the middle and 255 * 128 = 32640 at the end.
  d.SetGradient2(0, 0xFF000000, 0, 0, 1);
  const TGradientEntry* r = e->Ramps[1];
  EXPECT_EQ(r[0].A, 0);
  EXPECT_EQ(r[128].A, 16384);
  EXPECT_EQ(r[255].A, 32640);
  EXPECT_EQ(r[128].R, 0);
  // A positive profile starts slowly, a negative one fast; both end where they should.
  d.SetGradient2(0, 0xFF000000, 0.5f, 0, 0);
  // Compared below with 64 * 128 = 8192, the value of a straight ramp at entry 64.
  const int slow = e->Ramps[0][64].A;
  d.SetGradient2(0, 0xFF000000, -0.5f, 0, 0);
  const int fast = e->Ramps[0][64].A;
  EXPECT_LT(slow, 64 * 128);
  EXPECT_GT(fast, 64 * 128);
  EXPECT_EQ(e->Ramps[0][255].A, 32640);
  // Exponential profile and the smoothing flag keep the ends.
  d.SetGradient2(0x00FFFFFF, 0x00000000, 1, 3, 1);
  EXPECT_EQ(r[0].B, 32640);
  EXPECT_EQ(r[255].B, 0);
  // Three colours split at 100.
  d.SetGradient3(0xFF000000, 0xFF0000FF, 0xFF00FF00, 100, 0, 0, 0, 1);
  // The middle colour appears twice: entry 99 ends the first part and entry 100 starts the second,
  // so there is no step at the split.
  EXPECT_EQ(r[99].B, 32640);
  EXPECT_EQ(r[100].B, 32640);
  EXPECT_EQ(r[255].G, 32640);
  EXPECT_EQ(r[255].B, 0);
  // Shades: brightness offsets on blue, green and red, alpha constant, saturated to 16 bits.
  d.SetShadeGradient(0x80102030, 8, -24, 0, 0, 1);
  // Red starts at 16 + 8 = 24 and blue ends at 48 - 24 = 24, both stored as 3072.
  EXPECT_EQ(r[0].R, (0x10 + 8) * 128);
  EXPECT_EQ(r[255].B, (0x30 - 24) * 128);
  EXPECT_EQ(r[128].A, 0x80 * 128);
  d.SetShadeGradient(0xFFFFFFFF, 0, 300, 0, 0, 1);
  // 255 + 300 is 555, and times 128 that is 71040, too much for a signed 16-bit entry; it must
  // stop at 32767 and not wrap round to a negative value.
  EXPECT_EQ(r[255].G, 32767);
  d.SetShadeGradientTail(0xFF808080, 0, 64, 200, 0.5f, 1);
  // Before the tail begins the ramp is flat at the starting shade, 128 * 128 = 16384; the rise to
  // 192 * 128 = 24576 takes place in entries 200 to 255.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(r[i].R, r[200].R);
  EXPECT_EQ(r[200].R, 0x80 * 128);
  EXPECT_EQ(r[255].R, (0x80 + 64) * 128);
}

TEST_F(EngineOps, DiscWithOutline) {
  TDIB d(20, 20, 32);
  d.DiscWithOutline(10, 10, 5, 2);
  std::vector<std::string> ops;
  for (const TCall& c : Calls)
    if (c.Op == "AddEllipse" || c.Op == "DrawPath" || c.Op == "BeginPath") ops.push_back(c.Op);
  // Two ellipses in the first path, one in the second. Colour and line calls between them are left
  // out of the comparison.
  EXPECT_EQ(ops, (std::vector<std::string>{"BeginPath", "AddEllipse", "AddEllipse", "DrawPath", "BeginPath",
                                           "AddEllipse", "DrawPath"}));
  const TCall* inner = nullptr;
  // No break: the last ellipse whose fifth argument is 0 is kept.
  for (const TCall& c : Calls)
    if (c.Op == "AddEllipse" && c.A[4] == 0) inner = &c;
  ASSERT_NE(inner, nullptr);
  EXPECT_NEAR(inner->A[2], 5 - 0.70710678118, 1e-9);
}

// The real engine on a surface, against the raster disc of the same circle.
using EngineDrawing = DIBTest;

TEST_F(EngineDrawing, EngineAndRasterDiscsAgree) {
  TDIB raster(48, 48, 32), vec(48, 48, 32);
  raster.DrawDisc(24, 24, 0, 15, 0xFF3070C0, 1);
  // Raster coordinates are pixel centres; the engine's pixel i spans [i, i + 1).
  TVectorEngine* e = vec.Engine();
  // A stroke would widen the disc and spoil the comparison of areas.
  e->NoLine();
  e->SetFillColor(0xFF3070C0);
  // The raster disc's edge sits where (R^2 - d^2) / 2R = 0.5 from the pixel centre,
  // about half a pixel inside R: the engine's circle of R - 0.5 covers the same area.
  e->Ellipse(24.5, 24.5, 14.5, 14.5);
  double a = 0, b = 0;
  int worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      // Alpha alone is compared, as the measure of how much of a pixel is covered.
      const int ra = int(Px(raster, x, y) >> 24), va = int(Px(vec, x, y) >> 24);
      a += ra;
      b += va;
      worst = std::max(worst, std::abs(ra - va));
    }
  const double area = M_PI * 14.5 * 14.5;
  // Summed alpha over 255 is the covered area in pixels. The circle has about 660.5, so the
  // tolerance is some 3.3 pixels.
  EXPECT_NEAR(a / 255, area, area * 0.005);
  EXPECT_NEAR(b / 255, area, area * 0.005);
  // A single edge pixel may differ by up to 40 of 255, since the two methods work out coverage
  // differently; the totals above stay tight.
  EXPECT_LE(worst, 40);
  DumpIfFailed(raster, "disc-raster");
  DumpIfFailed(vec, "disc-engine");
}

TEST_F(EngineDrawing, EngineDrawsThroughOriginAndClip) {
  TDIB d(40, 30, 32);
  d.MoveOrigin(10, 5, 0);
  d.SetClipRect(RECT{0, 0, 10, 10}, 1);
  TVectorEngine* e = d.Engine();
  e->NoLine();
  e->SetFillColor(0xFFFFFFFF);
  // Far larger than the surface, so the clip alone decides what is painted.
  e->Rectangle(-100, -100, 100, 100);
  // Px reads through the origin too. Moving it back to zero lets the loop use plain buffer
  // coordinates.
  d.MoveOrigin(-10, -5);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The local clip 0..10 moved by the origin (10, 5), right and bottom edges excluded.
      const bool in = x >= 10 && x < 20 && y >= 5 && y < 15;
      ASSERT_EQ(Px(d, x, y), in ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
  // Local coordinates go through the origin transform.
  TDIB s(20, 20, 32);
  s.MoveOrigin(4, 4, 1);
  s.Engine()->NoLine();
  s.Engine()->SetFillColor(0xFF0000FF);
  s.Engine()->Rectangle(0, 0, 2, 2);
  EXPECT_EQ(Px(s, 0, 0), 0xFF0000FFu);  // local (0, 0) is buffer (4, 4)
  s.MoveOrigin(-4, -4);
  EXPECT_EQ(Px(s, 3, 3), 0u);
  EXPECT_EQ(Px(s, 4, 4), 0xFF0000FFu);
}

TEST_F(EngineDrawing, EngineStaysInStepThroughUniqueAndThePool) {
  // A private copy of a shared image: the engine still draws at the origin, inside the clip.
  TDIB s(20, 20, 32), other;
  s.MoveOrigin(4, 4, 1);
  s.SetClipRect(RECT{0, 0, 3, 3}, 1);
  s.Engine()->NoLine();
  s.Engine()->SetFillColor(0xFF0000FF);
  other.Assign(&s);
  // The engine was attached to the image that "other" now shares. It has to follow s to the new
  // buffer and keep its clip and translation.
  s.Unique(true);
  s.Engine()->Rectangle(-1, -1, 5, 5);
  s.MoveOrigin(-4, -4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // The rectangle from -1 to 5 is cut to the clip 0..3 and moved by 4, leaving buffer 4 to 6.
      const bool in = x >= 4 && x < 7 && y >= 4 && y < 7;
      ASSERT_EQ(Px(s, x, y), in ? 0xFF0000FFu : 0u) << x << "," << y;
    }
  // A pooled surface lent again starts from its own origin, whatever the last borrower left.
  TDIB* p = AcquireScratchDIB(10, 10, false);
  p->MoveOrigin(3, 3, 1);
  // Makes the surface go back to the pool with an engine already translated to (3, 3).
  p->Engine();
  ReleaseScratchDIB(p);
  TDIB* q = AcquireScratchDIB(10, 10, false);
  // Without the same surface coming back, the checks below would prove nothing about reuse.
  ASSERT_EQ(q, p);
  // Zeroes the pixels, so what is read below comes from this rectangle alone.
  q->FillRect(RECT{0, 0, 10, 10}, 0, 256);
  q->Engine()->NoLine();
  q->Engine()->SetFillColor(0xFFFFFFFF);
  q->Engine()->Rectangle(0, 0, 1, 1);
  EXPECT_EQ(Px(*q, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(*q, 3, 3), 0u);
  ReleaseScratchDIB(q);
}

// Square corners of zero size outline exactly the rectangle: filled, the same
// pixels as the engine's own rectangle, edge fractions included.
TEST_F(EngineDrawing, SquareShapeFillsItsRectangle) {
  TButtonShape s{};
  // Quarters and halves are exact in float, so the shape's float edges equal the doubles passed to
  // Rectangle.
  s.Left = 2.25f;
  s.Top = 3.5f;
  s.Right = 30.75f;
  s.Bottom = 20;
  TDIB shape(40, 40, 32), rect(40, 40, 32);
  for (TDIB* d : {&shape, &rect}) {
    d->Engine()->NoLine();
    d->Engine()->SetFillColor(0xFF204060);
  }
  shape.ShapePath(s);
  shape.Engine()->DrawPath(DP_Fill);
  rect.Engine()->Rectangle(2.25, 3.5, 30.75, 20);
  EXPECT_EQ(Px(shape, 10, 10), 0xFF204060u);
  // The shape covers column 2 from 2.25 to 3, and 0.75 * 256 is 192.
  EXPECT_EQ(Px(shape, 2, 10) >> 24, 192u);  // three quarters of the column
  // The bottom edge at 20 is exclusive: row 19 is the last one painted.
  EXPECT_EQ(Px(shape, 10, 20), 0u);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Px(shape, x, y), Px(rect, x, y)) << x << "," << y;
  DumpIfFailed(shape, "square-shape");
}

TEST_F(EngineDrawing, ButtonOutlineRendersInsideItsBounds) {
  TDIB d(60, 40, 32);
  TButtonShape s{};
  s.Left = 5;
  s.Top = 5;
  s.Right = 55;
  s.Bottom = 35;
  for (int i = 0; i < 4; ++i) {
    s.RX[i] = s.RY[i] = 10;
    s.Softness[i] = 1;
    // Index 2 is the bottom-right corner; the other three are quarter ellipses.
    s.Kind[i] = uint8_t(i == 2 ? 0 : 1);
  }
  d.ShapePath(s);
  d.Engine()->NoLine();
  d.Engine()->SetFillColor(0xFF204060);
  d.Engine()->DrawPath(DP_Fill);
  EXPECT_EQ(Px(d, 30, 20) >> 24, 255u);
  // The top-left arc has its centre at (15, 15) and radius 10. Even the nearest corner of this
  // pixel, (6, 6), is about 12.7 away.
  EXPECT_EQ(Px(d, 5, 5) >> 24, 0u);    // rounded corner cut away
  // Kind 0 runs straight from the side to the bottom edge: a chamfer across the corner.
  EXPECT_EQ(Px(d, 54, 34) >> 24, 0u);
  EXPECT_EQ(Px(d, 47, 30) >> 24, 255u);
  // Column 54 is the last one inside the right edge at 55, and column 4 is the first one outside
  // the left edge at 5.
  EXPECT_EQ(Px(d, 54, 20) >> 24, 255u);
  EXPECT_EQ(Px(d, 4, 20) >> 24, 0u);
  DumpIfFailed(d, "button-outline");
}

}  // namespace
