/*
 * Checks controls of the class library against exact numbers: scaling, size limits, inherited
 * colour and font, container notifications, painting, and alignment. Tests place controls on the
 * fixture's Form, which starts 400 by 300, change a property or send a message, then read back
 * bounds, recorded notifications or window pixels. Small local subclasses make visible what the
 * plain controls would not show, such as the order of notifications or a protected field. Expected
 * rectangles hold edges, not sizes, with right and bottom exclusive.
 */
#include "tests/classlib_controls/ControlsFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/winsys/Region.h"
#include "tests/Sanitizers.h"

using namespace cctest;

namespace {

// Records the library notifications that reach a container.
class TWatcher : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::string> Seen;
  // Name and outer rectangle are read while the message is being handled, so the control must
  // still be complete then, on removal as well as on insertion. A nonzero LParam marks an
  // insertion, zero a removal.
  void WndProc(TMessage& M) override {
    if (M.Msg == CM_CONTROLCHANGE) {
      auto* c = reinterpret_cast<TControl*>(M.WParam);
      Seen.push_back(std::string(M.LParam ? "insert " : "remove ") + c->Name() + " " +
                     std::to_string(c->GetRect_Outside().left));
    }
    TCustomControl::WndProc(M);
  }
};

// Paints outside its bounds.
class TWide : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  // The left edge of -5 does not depend on the size, so a recorded -5 proves that this override
  // ran; a plain control at the origin gives 0.
  RECT GetRect_Outside() override { return {-5, -5, Width() + 5, Height() + 5}; }
};

// Exposes the variant's protected members.
class TOpen : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  // Writes the field directly, so nothing here limits the value or requests a repaint.
  void SetAlpha(int32_t A) { FPaintAlpha = A; }
};

}  // namespace

// Edges are scaled, and the size follows from them. At 3/2 the top 15 gives 22.5, rounded to 23,
// and the bottom 36 gives 54, so the height becomes 31; scaling the height 21 by itself would give
// 32 and a bottom of 55. The margin 3 gives 4.5, rounded to 5.
TEST_F(ControlsTest, ChangeScaleScalesBoundsEdgesMarginsAndOwnFontsByMOverD) {
  struct Case {
    int m, d;
    RECT bounds;  // left, top, right, bottom after scaling of (10, 15)-(40, 36)
    int fontHeight;  // of -11
    int margin;      // of 3
  } cases[] = {
      {3, 2, {15, 23, 60, 54}, -17, 5},  // 22.5 and -16.5 round away from zero
      {2, 1, {20, 30, 80, 72}, -22, 6},
      {1, 2, {5, 8, 20, 18}, -6, 2},
      {5, 5, {10, 15, 40, 36}, -11, 3},  // M = D changes nothing
  };
  for (const Case& k : cases) {
    auto* c = Add(10, 15, 30, 21);
    c->SetParentFont(false);
    c->Font()->SetHeight(-11);
    auto* inherited = Add(10, 15, 30, 21);  // ParentFont: its font is not scaled
    c->ScaleControl(k.m, k.d);
    inherited->ScaleControl(k.m, k.d);
    EXPECT_EQ(c->BoundsRect(), k.bounds) << k.m << "/" << k.d;
    EXPECT_EQ(c->Font()->Height(), k.fontHeight) << k.m << "/" << k.d;
    EXPECT_FALSE(c->ParentFont());
    EXPECT_EQ(c->Margins()->Left(), k.margin);
    // An inheriting control must keep matching the form's font, which this call does not scale,
    // and must not turn into one with its own font.
    EXPECT_EQ(inherited->Font()->Height(), Form->Font()->Height());
    EXPECT_TRUE(inherited->ParentFont());
    // Both controls are made anew for the next case, so factors do not accumulate from one case to
    // the next.
    c->Free();
    inherited->Free();
  }
  // Without fonts (the forms' own scaling step): bounds only.
  auto* c = Add(10, 10, 10, 10);
  c->SetParentFont(false);
  c->Font()->SetHeight(-11);
  c->ScaleControl(2, 1, false);
  EXPECT_EQ(c->Font()->Height(), -11);
  EXPECT_EQ(c->Width(), 20);
}

// Positions are limited to plus or minus kMaxWindowCoord and sizes to 0 through kMaxWindowExtent,
// one after the other. In the second case the negative width and height become 0, so right equals
// left and bottom equals top. The last case shows that ordinary values, including a negative left,
// pass unchanged.
TEST_F(ControlsTest, ExtremeBoundsAreKeptWithinTheWindowLimits) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const struct {
    int x, y, w, h;
    RECT bounds;
  } cases[] = {
      {kMax, kMin, kMax, kMax, {kMaxWindowCoord, -kMaxWindowCoord, kMaxWindowCoord + kMaxWindowExtent,
                                -kMaxWindowCoord + kMaxWindowExtent}},
      {kMin, kMax, -5, kMin, {-kMaxWindowCoord, kMaxWindowCoord, -kMaxWindowCoord, kMaxWindowCoord}},
      {-10, 20, 30, 40, {-10, 20, 20, 60}},
  };
  auto* windowless = Add(0, 0, 10, 10);
  auto* windowed = Add<TCustomControl>(0, 0, 10, 10);
  for (TControl* c : {static_cast<TControl*>(windowless), static_cast<TControl*>(windowed)})
    for (const auto& k : cases) {
      c->SetBounds(k.x, k.y, k.w, k.h);
      EXPECT_EQ(c->BoundsRect(), k.bounds) << k.x << "," << k.y << " " << k.w << "x" << k.h;
    }
  // A client size from a form resource, with the frame added in 64 bits.
  auto* framed = CreateComponent<TForm>(nullptr);
  // The frame must add some height, otherwise kMax plus the frame would still fit an int and the
  // sum would not be put to the test.
  ASSERT_GT(framed->Height(), framed->ClientHeight());  // below its caption
  framed->SetFormClientWidth(kMax);
  framed->SetFormClientHeight(kMax);
  EXPECT_EQ(framed->Width(), kMaxWindowExtent);
  EXPECT_EQ(framed->Height(), kMaxWindowExtent);
  framed->Free();
  // An extreme scale factor: edges in 64 bits, the result within the limits.
  windowless->SetBounds(kMaxWindowCoord, 0, kMaxWindowExtent, 10);
  // The factor is about 716 million, so the products exceed 32 bits by far. The checks ask for
  // valid ranges rather than exact edges.
  windowless->ScaleControl(kMax, 3);
  EXPECT_GE(windowless->Width(), 0);
  EXPECT_LE(windowless->Width(), kMaxWindowExtent);
  EXPECT_LE(std::abs(windowless->Left()), kMaxWindowCoord);
}

TEST_F(ControlsTest, AWindowWhoseStoreCannotBeMadeRaisesOutOfResourcesAndKeepsItsSize) {
  if (kFailedAllocationEndsTheProcess) GTEST_SKIP() << "a failed allocation ends a sanitized process";
  // In a child process with little address space left, the largest top-level
  // window's store (1 GiB) cannot be had.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    // The first field of statm is the current address space in pages. The limit leaves 256 MiB
    // above that, enough for ordinary work but too little for the 1 GiB store.
    lim.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    // Code 10 tells that the limit could not be set up, apart from the results 1 to 3. _exit skips
    // exit handlers and the flushing of stdio buffers copied from the parent.
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(10);
    // Stays 1 if SetBounds returns without throwing.
    int code = 1;
    try {
      Form->SetBounds(kFormX, kFormY, kMaxWindowExtent, kMaxWindowExtent);
    } catch (const EOutOfResources&) {
      code = Form->Width() == 400 && Form->Height() == 300 ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 2: the size changed, 3: another exception";
}

// The shared edge 33 becomes 49.5 and rounds to 50 for both children. The left one ends up 50 wide
// and the right one 49 (50 to 99): equal widths are given up to avoid a gap or overlap.
TEST_F(ControlsTest, ScaleByScalesAContainerAndItsChildrenSoNeighboursStayAdjacent) {
  auto* panel = Add<TCustomControl>(5, 5, 101, 51);
  auto* left = Add(0, 0, 33, 10, panel);
  auto* right = Add(33, 0, 33, 10, panel);
  panel->ScaleBy(3, 2);
  EXPECT_EQ(panel->BoundsRect(), (RECT{8, 8, 159, 84}));
  EXPECT_EQ(left->BoundsRect().right, right->BoundsRect().left);
  EXPECT_EQ(right->BoundsRect(), (RECT{50, 0, 99, 15}));
}

TEST_F(ControlsTest, ColourAndFontPropagateToChildrenThatInheritThem) {
  auto* panel = Add<TCustomControl>(0, 0, 200, 200);
  panel->SetParentColor(true);
  auto* child = Add(10, 10, 20, 20, panel);
  child->SetParentColor(true);
  auto* own = Add(40, 10, 20, 20, panel);
  own->SetColor(clRed);

  // The colour travels two levels, from the form through the panel to the child, and stops at the
  // control with its own colour.
  Form->SetColor(clBlue);
  EXPECT_EQ(panel->Color(), clBlue);
  EXPECT_EQ(child->Color(), clBlue);
  EXPECT_TRUE(child->ParentColor());
  EXPECT_EQ(own->Color(), clRed);
  EXPECT_FALSE(own->ParentColor());

  // Setting a colour makes it the control's own: later parent changes pass it by.
  child->SetColor(clLime);
  EXPECT_FALSE(child->ParentColor());
  Form->SetColor(clYellow);
  EXPECT_EQ(child->Color(), clLime);

  Form->Font()->SetHeight(-20);
  EXPECT_EQ(panel->Font()->Height(), -20);
  EXPECT_EQ(child->Font()->Height(), -20);
  EXPECT_TRUE(child->ParentFont());
  // Changing one font property detaches the whole font: the height stays at the -20 inherited so
  // far, and the form's later -30 does not arrive.
  child->Font()->SetName("Arial");
  EXPECT_FALSE(child->ParentFont());
  Form->Font()->SetHeight(-30);
  EXPECT_EQ(child->Font()->Height(), -20);
  // Asking to inherit again takes the parent's font at once.
  child->SetParentFont(true);
  EXPECT_EQ(child->Font()->Height(), -30);
  EXPECT_EQ(child->Font()->Name(), Form->Font()->Name());
}

TEST_F(ControlsTest, InsertingAndRemovingTellTheContainer) {
  auto* box = Add<TWatcher>(0, 0, 100, 100);
  auto* c = new TGraphicControl(Form);
  // The name is set before the parent because the watcher reads it during the insertion.
  c->SetName("Knob");
  c->SetParent(box);
  c->SetParent(Form);
  // A control freed while its parent lives leaves it whole: the parent still sees its overrides.
  auto* wide = new TWide(Form);
  wide->SetName("Wide");
  wide->SetParent(box);
  wide->Free();
  EXPECT_EQ(box->Seen, (std::vector<std::string>{"insert Knob 0", "remove Knob 0", "insert Wide -5", "remove Wide -5"}));
  EXPECT_EQ(box->ControlCount(), 0);
  // Freeing a container frees its children.
  auto* kid = Add(0, 0, 5, 5, box);
  bool gone = true;
  // Compares pointers without dereferencing them, so the same search is valid after kid has been
  // freed. The first run proves that the form lists kid at all, which gives the second its
  // meaning.
  for (int i = 0; i < Form->ComponentCount(); ++i) gone = gone && Form->Components(i) != kid;
  EXPECT_FALSE(gone);
  box->Free();
  gone = true;
  for (int i = 0; i < Form->ComponentCount(); ++i) gone = gone && Form->Components(i) != kid;
  EXPECT_TRUE(gone);
  // A control cannot be its own parent; the attempt must raise instead of making a cycle.
  EXPECT_THROW(Form->SetParent(static_cast<TWinControl*>(Form)), EInvalidOperation);
}

TEST_F(ControlsTest, TheVariantMembersHaveTheirDefaults) {
  auto* c = Add<TOpen>(0, 0, 30, 20);
  // 256 is the fully opaque value, so 255 below already counts as translucent.
  EXPECT_EQ(c->PaintAlpha(), 256);
  EXPECT_NE(c->Canvas(), nullptr);
  EXPECT_EQ(c->GetRect_Outside(), (RECT{0, 0, 30, 20}));
  EXPECT_TRUE(c->GetRect_Opacity().IsEmpty());  // not csOpaque
  c->SetControlStyle(c->ControlStyle() | csOpaque);
  EXPECT_EQ(c->GetRect_Opacity(), (RECT{0, 0, 30, 20}));
  c->SetAlpha(255);  // translucent: nothing fully opaque
  EXPECT_TRUE(c->GetRect_Opacity().IsEmpty());
  HRGN r = c->GetRgn_BaseClip();
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{0, 0, 30, 20}));
  // The region returned by GetRgn_BaseClip belongs to the caller, who must delete it.
  DeleteObject(r);
}

TEST_F(ControlsTest, WindowlessChildrenPaintThroughTheirCanvasAtTheirPlace) {
  auto* c = Add(50, 40, 20, 10);
  c->PaintColor = clRed;
  Form->SetColor(clBlue);
  Form->Repaint();
  HWND h = Form->WindowHandle();
  // Masks off the top byte, so the comparisons cover colour alone.
  auto rgb = [&](int x, int y) { return ReadWindowPixel(h, x, y) & 0xFFFFFF; };
  EXPECT_EQ(rgb(50, 40), 0xFF0000u);  // BGRA: red in bits 16..23
  // The control covers x 50 to 69 and y 40 to 49; this is its last pixel, and x = 70 is already
  // the form.
  EXPECT_EQ(rgb(69, 49), 0xFF0000u);
  EXPECT_EQ(rgb(70, 49), 0x0000FFu);  // just outside: the form's brush
  EXPECT_EQ(rgb(49, 40), 0x0000FFu);
  EXPECT_FALSE(c->Canvas()->HandleAllocated());  // detached after painting

  // Hiding invalidates the old place; the next paint shows the background there.
  c->Hide();
  Pump();
  EXPECT_EQ(rgb(55, 45), 0x0000FFu);
}

TEST_F(ControlsTest, AligningPlacesTopAndClientControls) {
  auto* top = Add(0, 0, 50, 30);
  auto* fill = Add(0, 0, 10, 10);
  top->SetAlign(alTop);
  fill->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), (RECT{0, 0, 400, 30}));
  // The client control gets what the top control leaves: 300 less 30, starting at y = 30.
  EXPECT_EQ(fill->BoundsRect(), (RECT{0, 30, 400, 300}));
  Form->DisableAlign();
  Form->SetBounds(kFormX, kFormY, 200, 100);
  EXPECT_EQ(fill->Width(), 400);  // held while disabled
  // Enabling catches up on the alignment held back during the resize, without another change of
  // bounds.
  Form->EnableAlign();
  EXPECT_EQ(fill->BoundsRect(), (RECT{0, 30, 200, 100}));
}

TEST_F(ControlsTest, AlignPositionAndMouseActivateEventsCanChangeTheOutcome) {
  struct TSink : TObject {
    // W is a reference, so the reduction reaches the aligner: the full width 400 becomes 390.
    void Align(TWinControl*, TControl*, int&, int&, int& W, int&, RECT&) { W -= 10; }
    void Activate(TObject*, TMouseButton B, TShiftState, int X, int Y, int, TMouseActivate& MA) {
      Seen = ButtonName(B) + " " + std::to_string(X) + "," + std::to_string(Y);
      MA = maNoActivate;
    }
    std::string Seen;
  } sink;
  Form->OnAlignPosition = Method<&TSink::Align>(&sink);
  auto* top = Add(0, 0, 50, 30);
  top->SetAlign(alTop);
  EXPECT_EQ(top->BoundsRect(), (RECT{0, 0, 390, 30}));

  auto* c = Add(100, 100, 50, 50);
  c->OnMouseActivate = Method<&TSink::Activate>(&sink);
  // WM_MOUSEACTIVATE carries no coordinates, so the cursor must be in place before the message is
  // sent. Form point (110, 120) less the control's origin (100, 100) gives the 10,20 the handler
  // sees.
  SetCursorPos(kFormX + 110, kFormY + 120);
  // The low word holds the hit test and the high word the mouse message, from which the handler's
  // button R comes. The handler's maNoActivate returns as MA_NOACTIVATE.
  EXPECT_EQ(Form->Perform(WM_MOUSEACTIVATE, WPARAM(Form->WindowHandle()), MAKELPARAM(HTCLIENT, WM_RBUTTONDOWN)),
            MA_NOACTIVATE);
  EXPECT_EQ(sink.Seen, "R 10,20");
}
