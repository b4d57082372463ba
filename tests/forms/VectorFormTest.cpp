// Vector forms on the headless desktop: frame zones, moving and sizing from
// inside the client area with injected input, the drag states, keeping child
// forms inside their parent, the hover and focus animation, and the picture.
#include "controls/value/ColourOps.h"
#include "tests/forms/FormsTestEnv.h"

using namespace formstest;

namespace {
class VectorForm : public FormsEnv {
 protected:
  // A top-level vector form of 200 x 160 with an 8-pixel frame.
  TVectorForm* Framed(int x, int y, RECT border = {8, 8, 8, 8}) {
    auto* f = Make<TVectorForm>(x, y, 200, 160);
    f->SetWindowBorder(border);
    f->SetBounds(x, y, 200, 160);
    Pump();
    return f;
  }
  static POINT At(TControl* f, int x, int y) { return f->ClientToScreen(POINT{x, y}); }
};

TEST_F(VectorForm, ZonesOfTheFrame) {
  auto* f = Framed(300, 300);
  constexpr int G = fzGripBit;
  struct Case {
    int x, y, free, fixedWidth;
  } cases[] = {
      {100, 80, fzNone, fzNone},        {2, 80, fzLeft, fzNone},
      {197, 80, fzRight, fzNone},       {100, 2, fzTop, fzTop},
      {100, 157, fzBottom, fzBottom},   {2, 2, fzTopLeft, fzTop},
      {15, 2, fzTopLeft, fzTop},        {197, 2, fzTopRight, fzTop},
      {2, 157, fzBottomLeft, fzBottom}, {197, 157, fzBottomRight | G, fzBottom | G},
      {180, 140, fzNone, fzNone},  // inside the frame: no zone, even in the corner
  };
  for (const Case& c : cases) EXPECT_EQ(f->ZoneAt(c.x, c.y), c.free) << c.x << "," << c.y;
  f->SetMinMax(RECT{184, 0, 184, 8192});
  for (const Case& c : cases) EXPECT_EQ(f->ZoneAt(c.x, c.y), c.fixedWidth) << c.x << "," << c.y;
  f->SetMinMax(RECT{0, 0, 8192, 8192});
  f->SetOptions(f->Options() | WPOpt(wpNoMoveFromClient));
  EXPECT_EQ(f->ZoneAt(100, 80), fzNoDrag);
  EXPECT_EQ(f->ZoneAt(2, 80), fzLeft);
  // No frame, no sizing.
  f->SetWindowBorder(RECT{});
  EXPECT_EQ(f->ZoneAt(1, 80), fzNoDrag);
}

TEST_F(VectorForm, ADragWaitsForTheThresholdThenMoves) {
  auto* f = Framed(300, 300);
  const POINT p = At(f, 100, 80);
  AdvanceVirtualClock(1000);
  InjectMouseMove(p.x, p.y);
  InjectMouseButton(VK_LBUTTON, true);
  Pump();
  EXPECT_EQ(f->DragMode(), dmWaiting);  // 0: pressed, waiting
  InjectMouseMove(p.x + 2, p.y);
  Pump();
  EXPECT_EQ(f->DragMode(), dmWaiting);
  InjectMouseMove(p.x + 6, p.y);  // past the threshold (5): moving, not moved yet
  Pump();
  EXPECT_EQ(f->DragMode(), dmMoving);  // -1
  EXPECT_EQ(f->Left(), 300);
  InjectMouseMove(p.x + 20, p.y + 10);
  Pump();
  EXPECT_EQ(Bounds(f), (RECT{320, 310, 520, 470}));
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  EXPECT_EQ(f->DragMode(), dmNone);  // -2
  // Without wpMovable a press in the client area starts nothing.
  f->SetOptions(f->Options() & ~WPOpt(wpMovable));
  Drag(At(f, 100, 80), At(f, 140, 80));
  EXPECT_EQ(f->Left(), 320);
}

TEST_F(VectorForm, MovingSnapsToTheInsideOfTheWorkArea) {
  auto* f = Framed(300, 300);
  f->SetScreenSnap(true);
  // Left edge dragged to 5 pixels right of the work area's edge: snapped onto it.
  Drag(At(f, 100, 80), At(f, 100 - 295, 80 - 4));
  EXPECT_EQ(f->Left(), 0);
  EXPECT_EQ(f->Top(), 296);
  // On the second monitor the top snaps below its bar.
  Drag(At(f, 100, 80), At(f, 100 + 2100, 80 - 262));
  EXPECT_EQ(f->Left(), 2100);
  EXPECT_EQ(f->Top(), kWork2.top);
  // Alt held: no snap.
  Drag(At(f, 100, 80), At(f, 100, 80 + 45));
  Drag(At(f, 100, 80), At(f, 100, 80 - 40), 4, VK_MENU);
  EXPECT_EQ(f->Top(), kWork2.top + 5);
  Drag(At(f, 100, 80), At(f, 100, 80 + 10));
  Drag(At(f, 100, 80), At(f, 100, 80 - 15));
  EXPECT_EQ(f->Top(), kWork2.top);
}

TEST_F(VectorForm, SizingFromTheFrameAndSquareWithShift) {
  auto* f = Framed(300, 300);
  Drag(At(f, 197, 157), At(f, 237, 187));
  EXPECT_EQ(Bounds(f), (RECT{300, 300, 540, 490}));
  EXPECT_EQ(f->DragMode(), dmNone);
  EXPECT_EQ(f->NormalClientSize(), (POINT{224, 174}));
  // Shift keeps a corner square.
  Drag(At(f, 237, 187), At(f, 257, 187), 4, VK_SHIFT);
  EXPECT_EQ(f->Width(), 260);
  EXPECT_EQ(f->Height(), 260);
  // The top-left corner moves the top and left edges.
  Drag(At(f, 2, 2), At(f, -18, 12));
  EXPECT_EQ(Bounds(f), (RECT{280, 310, 560, 560}));
  // The grid and the limits hold for vector drags too.
  f->SetMinMax(RECT{0, 100, 8192, 8192});
  f->SetSizingSnap(POINT{1, 16});
  const int h = f->Height();
  Drag(At(f, 140, h - 2), At(f, 140, 16 + 123 - 2));
  EXPECT_EQ(f->Height(), 16 + 116);
}

TEST_F(VectorForm, AChildFormDraggedFarAwayStaysInsideItsParent) {
  auto* parent = Make<TForm>(100, 100, 400, 300);
  auto* child = CreateComponent<TChildVectorForm>(parent);
  child->SetParent(parent);
  child->SetBounds(10, 10, 100, 80);
  child->Show();
  Pump();
  Drag(At(child, 50, 40), At(child, 1050, 40));
  EXPECT_EQ(child->Left(), 400 - 32);  // 32 pixels still inside
  Drag(At(child, 10, 40), At(child, -2000, -2000));
  EXPECT_EQ(child->Left(), 32 - 100);
  EXPECT_EQ(child->Top(), -16);
  EXPECT_TRUE(child->TabStop());
  EXPECT_TRUE(child->Options() & WPOpt(wpNoFlickerSizing));
}

TEST_F(VectorForm, HoverAndFocusAnimateAndSettle) {
  auto* f = Framed(300, 300);
  int focusFX = 0;
  struct Counter {
    int* n;
    void Hit(TObject*) { ++*n; }
  } counter{&focusFX};
  f->OnFocusFX = Method<&Counter::Hit>(&counter);
  // Hover in: 1 % left after 200 ms, then exactly 1.
  const POINT p = At(f, 100, 80);
  InjectMouseMove(p.x, p.y);
  Pump();
  for (int i = 0; i < 13; ++i) {  // 208 ms
    AdvanceVirtualClock(16);
    Pump();
  }
  EXPECT_GE(f->HoverLevel(), 0.99f);
  EXPECT_GE(RunFrames([f] { return f->HoverLevel() == 1.0f; }), 0);
  // Focus: the active level follows the activation, and OnFocusFX runs with it.
  SetActiveWindow(f->Handle());
  Pump();
  EXPECT_GE(RunFrames([f] { return f->ActiveLevel() == 1.0f; }), 1);
  EXPECT_GT(focusFX, 0);
  EXPECT_EQ(f->GetBackColor(), TColor(ResolveColor(f->Color())));  // active: not brightened
  // Out again: exactly 0 in the end; the background brightens by the step.
  InjectMouseMove(10, 10);
  SetActiveWindow(nullptr);
  Pump();
  EXPECT_GE(RunFrames([f] { return f->HoverLevel() == 0.0f && f->ActiveLevel() == 0.0f; }), 1);
  EXPECT_EQ(f->GetBackColor(), TColor(Brighten(ResolveColor(f->Color()), 4)));
  // Hiding resets every level.
  SetActiveWindow(f->Handle());
  Pump();
  RunFrames([f] { return f->ActiveLevel() > 0.5f; });
  f->Hide();
  EXPECT_EQ(f->ActiveLevel(), 0.0f);
  EXPECT_EQ(f->HoverLevel(), 0.0f);
  EXPECT_EQ(f->AppearLevel(), 1.0f);
}

// The picture of a vector form, hovered and active, at a pixel density.
struct PictureCase {
  int ppi;
  const char* name;
};
class VectorFormPicture : public VectorForm, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(VectorFormPicture, FrameGripAndFillAtTheDensity) {
  const PictureCase pc = GetParam();
  TDispMetrics metrics;
  metrics.SetPPI(pc.ppi);
  const int s = pc.ppi / 96;
  auto* f = Make<TVectorForm>(300, 300, 200 * s, 140 * s);
  f->QuickCanvas()->DispMetrics = &metrics;
  f->SetColor(TColor(3880753));
  f->SetWindowBorder(RECT{6 * s, 6 * s, 10 * s, 10 * s});
  f->SetBounds(300, 300, 200 * s, 140 * s);
  SetActiveWindow(f->Handle());
  const POINT p = At(f, 100 * s, 70 * s);
  InjectMouseMove(p.x, p.y);
  Pump();
  RunFrames([f] { return f->HoverLevel() == 1.0f && f->ActiveLevel() == 1.0f; });
  const POINT grip = At(f, f->Width() - 3 * s, f->Height() - 3 * s);
  InjectMouseMove(grip.x, grip.y);  // the grip zone hovered: a larger grip
  Pump();
  InvalidateRect(f->Handle(), nullptr, FALSE);
  Pump();
  const int W = f->Width(), H = f->Height(), M = 12;
  TDesktopImage all = ComposeDesktop();
  TDesktopImage img;
  img.width = W + 2 * M;
  img.height = H + 2 * M;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.pixels.push_back(all.Pixel(300 - M + x, 300 - M + y));
  EXPECT_TRUE(WriteImagePng(PngPath(pc.name), img));
  auto px = [&](int x, int y) { return img.Pixel(M + x, M + y) | 0xFF000000u; };
  const uint32_t fill = ColorToSurface(f->GetBackColor());
  const int t = metrics.ThinLineWidth;
  EXPECT_EQ(t, std::max(1, int(metrics.LineScale * 0.55)));
  EXPECT_EQ(px(W / 2, H / 2), fill);
  // The outline is T wide on every side and unlike the fill or the desktop.
  for (POINT e : {POINT{0, H / 2}, POINT{W - 1, H / 3}, POINT{W / 2, 0}, POINT{W / 3, H - 1}, POINT{t - 1, H / 2}}) {
    EXPECT_NE(px(e.x, e.y), fill) << e.x << "," << e.y;
    EXPECT_NE(px(e.x, e.y), GetDesktopBackground()) << e.x << "," << e.y;
  }
  EXPECT_EQ(px(t + 1, H / 2), fill);
  // The grip fills the bottom-right corner inside the outline, not the one above it.
  EXPECT_NE(px(W - t - 2 * s, H - t - 2 * s), fill);
  EXPECT_EQ(px(W - t - 2 * s, H / 2), fill);
  // The highlight just inside the top line adds to the fill there.
  const uint32_t hi = px(W / 2, t);
  EXPECT_GE(hi & 0xFF, fill & 0xFF);
  EXPECT_NE(hi, fill);
  f->QuickCanvas()->DispMetrics = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Densities, VectorFormPicture,
                         ::testing::Values(PictureCase{96, "vector_form_96"}, PictureCase{192, "vector_form_192"}),
                         [](const auto& info) { return std::to_string(info.param.ppi); });
}  // namespace

namespace {
// Gestures reach a form through the window system, as a touch screen delivers them.
class TGesturedForm : public TVectorForm {
 public:
  using TVectorForm::TVectorForm;
  void Gesture(DWORD id, DWORD flags, int x, int y) {
    const POINT at = ClientToScreen(POINT{x, y});
    GESTUREINFO g;
    g.dwID = id;
    g.dwFlags = flags;
    g.ptsLocation = {int16_t(at.x), int16_t(at.y)};
    ASSERT_NE(InjectGesture(Handle(), g), nullptr);
    Pump();
  }
};

TEST_F(VectorForm, PansMoveOrSizeByWhereTheyBeginAndTwoFingerTapsMaximizeOrClose) {
  auto* f = Make<TGesturedForm>(300, 300, 300, 200);
  // W = min(300 / 3, 96) = 96: a pan beginning in the middle moves at once.
  f->Gesture(GID_PAN, GF_BEGIN, 150, 100);
  EXPECT_EQ(f->DragMode(), dmMoving);
  f->Gesture(GID_PAN, 0, 170, 110);
  EXPECT_EQ(Bounds(f), (RECT{320, 310, 620, 510}));
  f->Gesture(GID_PAN, GF_END, 170, 110);
  EXPECT_EQ(f->DragMode(), dmNone);
  // Near the left edge it sizes by the top-left corner (with a frame to size by).
  f->SetWindowBorder(RECT{6, 6, 6, 6});
  f->SetBounds(320, 310, 300, 200);
  f->Gesture(GID_PAN, GF_BEGIN, 40, 100);
  EXPECT_EQ(f->DragMode(), fzTopLeft);
  f->Gesture(GID_PAN, GF_END, 40, 100);
  // A two-finger tap near the top toggles the maximized state; lower down it closes.
  f->Gesture(GID_TWOFINGERTAP, 0, 100, 20);
  EXPECT_TRUE(f->Maximized());
  f->Gesture(GID_TWOFINGERTAP, 0, 100, 20);
  EXPECT_FALSE(f->Maximized());
  f->Gesture(GID_TWOFINGERTAP, 0, 100, 150);
  EXPECT_FALSE(f->Visible());
}

TEST_F(VectorForm, AShownFormFadesItsFrameInOverNineTenthsOfASecond) {
  DispSettings.FancyAnimations = 3;
  auto* f = CreateComponent<TVectorForm>(nullptr);
  FMade.push_back(f);
  f->SetBorderStyle(bsNone);
  f->SetWindowBorder(RECT{6, 20, 6, 6});
  f->SetBounds(300, 300, 200, 150);
  f->ShowNoActivate();
  EXPECT_EQ(f->AppearLevel(), 0.0f);
  EXPECT_NE(GetActiveWindow(), f->Handle());  // shown without taking the activation
  for (int i = 0; i < 28; ++i) {  // 448 ms
    AdvanceVirtualClock(16);
    Pump();
  }
  EXPECT_NEAR(f->AppearLevel(), 448.0 / 900, 0.03);
  EXPECT_GE(RunFrames([f] { return f->AppearLevel() == 1.0f; }), 1);
  // Brought to the front, it still leaves the activation where it was.
  f->BringToFront();
  EXPECT_NE(GetActiveWindow(), f->Handle());
  DispSettings.FancyAnimations = 2;
}
}  // namespace
