// The frame of TCustomWPForm driven on the headless desktop: hit zones,
// sizing with the grid, limits and snapping through the system's size loop,
// maximizing on the monitor's work area, collapsing, and the flicker-free
// sizing of child forms.
#include "platform/classlib/FormReader.h"
#include "platform/winsys/Cursor.h"
#include "tests/forms/FormsTestEnv.h"

using namespace formstest;

namespace {
class FormFrame : public FormsEnv {
 protected:
  // A top-level form with a 6-pixel frame of its own.
  TUnpaintedWPForm* Framed(int x, int y, int w, int h, RECT border = {6, 6, 6, 6}) {
    auto* f = Make<TUnpaintedWPForm>(x, y, w, h);
    f->SetWindowBorder(border);
    f->SetBounds(x, y, w, h);
    Pump();
    return f;
  }
  static LRESULT Hit(TCustomWPForm* f, int x, int y) {
    return SendMessage(f->Handle(), WM_NCHITTEST, 0, MAKELPARAM(f->Left() + x, f->Top() + y));
  }
};

TEST_F(FormFrame, HitZonesFollowTheLimits) {
  auto* f = Framed(100, 100, 200, 150);
  struct Case {
    int x, y;
    LRESULT free, fixedBoth, fixedHeight;
  } cases[] = {
      {100, 75, HTCLIENT, HTCLIENT, HTCLIENT},       {2, 75, HTLEFT, HTCLIENT, HTLEFT},
      {197, 75, HTRIGHT, HTCLIENT, HTRIGHT},         {100, 2, HTTOP, HTCLIENT, HTCLIENT},
      {100, 147, HTBOTTOM, HTCLIENT, HTCLIENT},      {2, 2, HTTOPLEFT, HTCLIENT, HTLEFT},
      {10, 2, HTTOPLEFT, HTCLIENT, HTCLIENT},        {197, 147, HTBOTTOMRIGHT, HTCLIENT, HTRIGHT},
      {2, 140, HTBOTTOMLEFT, HTCLIENT, HTLEFT},      {190, 2, HTTOPRIGHT, HTCLIENT, HTCLIENT},
      {7, 7, HTCLIENT, HTCLIENT, HTCLIENT},          {2, 20, HTLEFT, HTCLIENT, HTLEFT},
  };
  for (const Case& c : cases) EXPECT_EQ(Hit(f, c.x, c.y), c.free) << c.x << "," << c.y;
  // Fixed both ways: the whole form is client, as the hit-zone rule says.
  f->SetMinMax(RECT{188, 138, 188, 138});
  for (const Case& c : cases) EXPECT_EQ(Hit(f, c.x, c.y), c.fixedBoth) << c.x << "," << c.y;
  // Fixed height: the side edges only, never a corner.
  f->SetMinMax(RECT{50, 138, 8192, 138});
  for (const Case& c : cases) EXPECT_EQ(Hit(f, c.x, c.y), c.fixedHeight) << c.x << "," << c.y;
  // Without the border mode there is no frame to hit.
  f->SetBorderMode(false);
  EXPECT_EQ(Hit(f, 2, 75), HTCLIENT);
}

TEST_F(FormFrame, DraggingTheBottomEdgeFitsTheHeightToTheGridAndTheLimits) {
  auto* f = Framed(100, 100, 200, 158, RECT{4, 4, 4, 4});
  f->SetMinMax(RECT{0, 100, 8192, 8192});
  struct Case {
    int snap, dragTo, expected;
  } cases[] = {
      {16, 123, 116}, {16, 124, 132},  // to the nearest grid line above the minimum
      {0, 123, 123},  {-3, 124, 124},  // no grid: a grid step of 0 or less counts as 1
      {1, 60, 100},                    // below the minimum: corrected to it
  };
  for (const Case& c : cases) {
    f->SetSizingSnap(POINT{1, c.snap});
    f->SetClientBounds(104, 104, 192, 150);
    Pump();
    ASSERT_EQ(f->ClientHeight(), 150);
    const int bottom = f->Top() + f->Height() - 2;  // on the bottom frame
    Drag(POINT{f->Left() + 100, bottom}, POINT{f->Left() + 100, bottom + c.dragTo - 150});
    EXPECT_EQ(f->ClientHeight(), c.expected) << "snap " << c.snap << " to " << c.dragTo;
    EXPECT_EQ(f->Top(), 100);  // the top edge stays
  }
}

TEST_F(FormFrame, SizedEdgesSnapToOtherFormsUnlessAltIsHeld) {
  auto* a = Framed(100, 100, 200, 150);
  auto* b = Framed(400, 100, 200, 150);
  a->SetScreenSnap(true);
  b->SetScreenSnap(true);
  const int y = 175;
  // The right edge dragged to 5 pixels short of b's left edge lands on it.
  Drag(POINT{297, y}, POINT{392, y});
  EXPECT_EQ(a->Left() + a->Width(), 400);
  a->SetBounds(100, 100, 200, 150);
  Drag(POINT{297, y}, POINT{392, y}, 4, VK_MENU);
  EXPECT_EQ(a->Left() + a->Width(), 395);
  // Too far away for the snap distance (8): no snap.
  a->SetBounds(100, 100, 200, 150);
  Drag(POINT{297, y}, POINT{385, y});
  EXPECT_EQ(a->Left() + a->Width(), 388);
}

TEST_F(FormFrame, AMaximizedFormCoversItsMonitorsWorkAreaWithoutAFrame) {
  auto* f = Framed(2000, 100, 300, 200, RECT{5, 5, 5, 5});
  EXPECT_TRUE(f->BorderMode());
  f->SetMaximized(true);
  EXPECT_TRUE(f->Maximized());
  EXPECT_EQ(f->WindowState(), wsMaximized);
  EXPECT_EQ(Bounds(f), kWork2);
  EXPECT_FALSE(f->BorderMode());
  EXPECT_EQ(f->NCBorder(), RECT{});
  EXPECT_EQ(f->ClientWidth(), kWork2.Width());
  // Client bounds written meanwhile are where it comes back to.
  RECT cb;
  EXPECT_EQ(f->GetClientBounds(cb), 2);
  EXPECT_EQ(cb, (RECT{2005, 105, 2295, 295}));
  f->SetClientBounds(2105, 205, 390, 190);
  EXPECT_EQ(Bounds(f), kWork2);
  f->SetMaximized(false);
  EXPECT_TRUE(f->BorderMode());
  EXPECT_EQ(Bounds(f), (RECT{2100, 200, 2500, 400}));
  EXPECT_EQ(f->ClientWidth(), 390);
}

TEST_F(FormFrame, TopLevelFormsStayReachable) {
  auto* f = Framed(100, 100, 200, 150);
  f->SetBounds(5000, -900, 200, 150);
  // The union of the work areas: 0..3200 across, 0..1040 down.
  EXPECT_EQ(f->Left(), 3200 - 32);
  EXPECT_EQ(f->Top(), -16);
  f->SetBounds(-5000, 5000, 200, 150);
  EXPECT_EQ(f->Left(), 32 - 200);
  EXPECT_EQ(f->Top(), 1040 - 16);
  // Editor forms are never pushed back.
  auto* e = Make<TPluginSupportForm>(100, 100, 50, 50);
  e->SetBounds(-5000, 5000, 50, 50);
  EXPECT_EQ(e->Left(), -5000);
}

TEST_F(FormFrame, CollapsingKeepsTheNormalSize) {
  auto* f = Framed(100, 100, 212, 162);
  f->SetMinMax(RECT{100, 100, 8192, 8192});
  f->SetCaptionSize(POINT{100, 20});
  ASSERT_FALSE(f->Captionized());
  ASSERT_EQ(Bounds(f), (RECT{100, 100, 312, 262}));
  f->SetCaptionized(true, true);  // keeping the right edge
  EXPECT_TRUE(f->Captionized());
  EXPECT_EQ(f->ClientHeight(), 20);
  EXPECT_EQ(f->ClientWidth(), 100);
  EXPECT_EQ(f->Left() + f->Width(), 312);
  RECT cb;
  EXPECT_EQ(f->GetClientBounds(cb), 1);
  EXPECT_EQ(cb.Width(), 200);
  f->SetCaptionized(false, true);
  EXPECT_FALSE(f->Captionized());
  EXPECT_EQ(f->ClientWidth(), 200);
  EXPECT_EQ(f->ClientHeight(), 150);
  EXPECT_EQ(f->Left() + f->Width(), 312);
}

TEST_F(FormFrame, FlickerFreeSizingLocksTheParentUntilThePostedMessage) {
  auto* parent = Make<TForm>(100, 100, 400, 300);
  auto* child = CreateComponent<TUnpaintedWPForm>(parent);
  child->SetBorderStyle(bsNone);
  child->SetParent(parent);
  child->SetBounds(10, 10, 100, 80);
  child->SetOptions(child->Options() | WPOpt(wpNoFlickerSizing));
  child->Show();
  Pump();
  HWND p = parent->Handle();
  auto locked = [p] {
    // A locked window gets no paint message however much waits.
    InvalidateRect(p, nullptr, FALSE);
    MSG m;
    return !PeekMessage(&m, p, WM_PAINT, WM_PAINT, PM_NOREMOVE);
  };
  RECT r{10, 10, 150, 90};
  SendMessage(child->Handle(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(locked());
  Pump();  // the posted 0x56C
  EXPECT_FALSE(locked());
  Pump();
  // A child freed before its message came still lets the parent draw again.
  SendMessage(child->Handle(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(locked());
  child->Free();
  EXPECT_FALSE(locked());
}
}  // namespace

namespace {
class FormKinds : public FormsEnv {};

TEST_F(FormKinds, ABitmapFrameWithoutABitmapDrawsNestedOutlinesAndABevel) {
  auto* f = Make<TWPForm>(100, 100, 120, 90);
  f->SetColor(TColor(0x00806040));
  f->SetOutlineCount(2);
  f->SetWindowBorder(RECT{5, 5, 5, 5});
  f->SetBounds(100, 100, 120, 90);
  RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  Pump();
  TColor light, dark;
  FrameShades(f->Color(), light, dark);
  auto bgr = [](TColor c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  EXPECT_EQ(ReadDesktopPixel(100, 140), 0xFF000000u);
  EXPECT_EQ(ReadDesktopPixel(101, 140), 0xFF000000u);
  EXPECT_EQ(ReadDesktopPixel(102, 140), bgr(light));
  EXPECT_EQ(ReadDesktopPixel(217, 140), bgr(dark));
  EXPECT_EQ(ReadDesktopPixel(103, 140), bgr(f->Color()));
  // The client area is the form's plain background inside the frame.
  EXPECT_EQ(f->ClientWidth(), 110);
}

TEST_F(FormKinds, ChildFormsTakeTurnsBeingActive) {
  auto* parent = Make<TForm>(100, 100, 400, 300);
  auto make = [&](int x) {
    auto* c = CreateComponent<TChildVectorForm>(parent);
    c->SetParent(parent);
    c->SetBounds(x, 10, 100, 80);
    c->Show();
    Pump();
    return c;
  };
  auto* a = make(10);
  auto* b = make(200);
  AdvanceVirtualClock(1000);
  InjectClick(100 + 50, 100 + 40);
  Pump();
  EXPECT_TRUE(a->FormActive());
  EXPECT_FALSE(b->FormActive());
  EXPECT_EQ(CurrentWPForm(), a);
  AdvanceVirtualClock(1000);
  InjectClick(100 + 250, 100 + 40);
  Pump();
  EXPECT_TRUE(b->FormActive());
  EXPECT_FALSE(a->FormActive());
  EXPECT_EQ(CurrentWPForm(), b);
  // The form in front is the active one; freeing it clears the current form.
  EXPECT_EQ(parent->Controls(parent->ControlCount() - 1), b);
  b->Free();
  EXPECT_EQ(CurrentWPForm(), nullptr);
}

TEST_F(FormKinds, ARightClickOnTheFrameCancelsAModalForm) {
  auto* f = CreateComponent<TUnpaintedWPForm>(nullptr);
  FMade.push_back(f);
  f->SetBorderStyle(bsNone);
  f->SetWindowBorder(RECT{6, 6, 6, 6});
  f->SetBounds(100, 100, 200, 150);
  std::vector<std::function<void()>> steps{[] { InjectMouseMove(102, 170); },
                                           [] { InjectMouseButton(VK_RBUTTON, true); },
                                           [] { InjectMouseButton(VK_RBUTTON, false); }};
  size_t next = 0;
  TWaitHook old = SetWaitHook([&] {
    if (next < steps.size()) steps[next++]();
    else f->SetModalResult(mrOk);  // the click did nothing: end the loop, and the test fails
    return true;
  });
  const TModalResult r = f->ShowModal();
  SetWaitHook(old);
  EXPECT_EQ(r, mrCancel);
  EXPECT_FALSE(f->Visible());
}
}  // namespace

namespace {
TEST_F(FormFrame, TouchFindsTheFrameBandsOrTheWholeTargetForm) {
  auto* f = Framed(100, 100, 200, 150);
  auto touch = [&](int x, int y) {
    TOUCH_HIT_TESTING_INPUT in;
    in.point = POINT{x, y};
    in.boundingBox = RECT{x - 8, y - 8, x + 8, y + 8};
    in.nonOccludedBoundingBox = in.boundingBox;
    return UnpackTouchHitTestingProximityEvaluation(
        SendMessage(f->Handle(), WM_TOUCHHITTESTING, 0, reinterpret_cast<LPARAM>(&in)));
  };
  // Just outside the left edge: the left band, the point moved onto it.
  auto e = touch(97, 170);
  EXPECT_GT(e.score, 0);
  EXPECT_LT(e.score, 4095);
  EXPECT_EQ(e.adjustedPoint.x, 100);
  EXPECT_EQ(touch(200, 175).score, 4095);  // the client area is no target of its own
  EXPECT_EQ(touch(103, 170).score, 0);     // on the band
  // A solid touch target counts whole.
  f->SetFormQuickFlags(f->QuickFlags() | qfTouchTarget);
  EXPECT_EQ(touch(200, 175).score, 0);
  // A form that cannot be sized has no bands.
  f->SetFormQuickFlags(f->QuickFlags() & ~qfTouchTarget);
  f->SetMinMax(RECT{188, 138, 188, 138});
  EXPECT_EQ(touch(103, 170).score, 4095);
}
}  // namespace

namespace {
TEST_F(FormKinds, AClickOnADisabledWindowShowsTheArrow) {
  auto* f = Make<TUnpaintedWPForm>(100, 100, 200, 150);
  auto* other = Make<TUnpaintedWPForm>(400, 100, 200, 150);
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const LPARAM hitError = MAKELPARAM(WORD(HTERROR), WM_LBUTTONDOWN);
  EXPECT_EQ(SendMessage(f->Handle(), WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(f->Handle())), hitError), 1);
  EXPECT_EQ(GetCursor(), arrow);
  // About another window it is the library's business, unless a modal form is open.
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const WPARAM otherWnd = WPARAM(reinterpret_cast<uintptr_t>(other->Handle()));
  EXPECT_EQ(SendMessage(f->Handle(), WM_SETCURSOR, otherWnd, hitError), 0);
  EXPECT_NE(GetCursor(), arrow);
}
}  // namespace

namespace {
// Rectangles and points of the WP forms and panels in form resources.
class FormResource : public FormsEnv {
 protected:
  void SetUp() override {
    FormsEnv::SetUp();
    RegisterClass(TWPControl::StaticClass);
  }
  void TearDown() override {
    UnRegisterClass(TWPControl::StaticClass);
    FormsEnv::TearDown();
  }
};

TEST_F(FormResource, RectanglesAndPointsRoundTrip) {
  TWPForm* f = CreateComponent<TWPForm>(nullptr);
  f->SetName("Frame");
  f->SetWindowBorder({4, 20, 4, 4});
  f->SetBorder({3, 3, 3, 3});
  f->SetMinMax({100, 60, 900, 700});
  f->SetCaptionSize({100, 18});  // below the minimum height: collapsible
  f->SetSizingSnap({8, 4});
  auto* panel = new TWPControl(f);
  panel->SetName("Panel");
  panel->SetParent(f);
  panel->SetWindowBorder({2, 2, 2, 2});
  panel->SetBorder({1, 2, 3, 4});

  const std::string text = WriteComponentResText(f);
  EXPECT_NE(text.find("WindowBorder = (4 20 4 4)"), std::string::npos) << text;
  EXPECT_NE(text.find("SizingSnap = (8 4)"), std::string::npos) << text;
  EXPECT_NE(text.find("Border = (1 2 3 4)"), std::string::npos) << text;
  EXPECT_EQ(text.find("NCBorder"), std::string::npos) << "read-only, never written:\n" << text;
  EXPECT_EQ(text.find("DirectMinMax"), std::string::npos) << text;
  f->Free();  // the name is free again

  TWPForm* g = CreateComponent<TWPForm>(nullptr);
  ReadComponentResText(g, text);
  EXPECT_EQ(g->WindowBorder(), (RECT{4, 20, 4, 4}));
  EXPECT_EQ(g->NCBorder(), (RECT{4, 20, 4, 4}));
  EXPECT_EQ(g->Border(), (RECT{3, 3, 3, 3}));
  EXPECT_EQ(g->MinMax(), (RECT{100, 60, 900, 700}));
  EXPECT_EQ(g->CaptionSize(), (POINT{100, 18}));
  EXPECT_EQ(g->SizingSnap(), (POINT{8, 4}));
  auto* p2 = dynamic_cast<TWPControl*>(g->FindComponent("Panel"));
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->WindowBorder(), (RECT{2, 2, 2, 2}));
  EXPECT_EQ(p2->Border(), (RECT{1, 2, 3, 4}));
  EXPECT_EQ(WriteComponentResText(g), text);

  // CaptionSize equal to the minima is left to MinMax; DirectMinMax skips the
  // adjustment MinMax makes.
  TWPForm* h = CreateComponent<TWPForm>(nullptr);
  ReadComponentResText(h, "object X: TWPForm\n  DirectMinMax = (5 6 99999 99999)\nend\n");
  EXPECT_EQ(h->MinMax(), (RECT{5, 6, 99999, 99999}));
  EXPECT_EQ(h->CaptionSize(), (POINT{0, 0}));
  h->SetMinMax({10, 20, 300, 400});
  EXPECT_EQ(WriteComponentResText(h).find("CaptionSize"), std::string::npos);
  for (TWPForm* x : {g, h}) x->Free();
}

TEST_F(FormResource, AValueOfTheWrongShapeNamesThePropertyAndLine) {
  struct Case {
    const char* value;
    const char* prop;
    const char* message;
  } cases[] = {
      {"WindowBorder = (1 2 3)", "WindowBorder", "(Left Top Right Bottom) expected"},
      {"WindowBorder = (1 2 3 4 5)", "WindowBorder", "(Left Top Right Bottom) expected"},
      {"MinMax = 4", "MinMax", "(Left Top Right Bottom) expected"},
      {"MinMax = (1 2 '3' 4)", "MinMax", "(Left Top Right Bottom) expected"},
      {"SizingSnap = (1.5 2)", "SizingSnap", "(X Y) expected"},
      {"CaptionSize = ()", "CaptionSize", "(X Y) expected"},
      {"SizingSnap = (1 4294967296)", "SizingSnap", "out of the property's range"},
      {"NCBorder = (1 1 1 1)", "NCBorder", "read-only"},
  };
  for (const Case& c : cases) {
    TWPForm* f = CreateComponent<TWPForm>(nullptr);
    const std::string text = std::string("object X: TWPForm\n  Caption = 'x'\n  ") + c.value + "\nend\n";
    try {
      ReadComponentResText(f, text);
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const EReadError& e) {
      const std::string m = e.Message();
      EXPECT_NE(m.find(std::string("X.") + c.prop + " (line 3)"), std::string::npos) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
    EXPECT_EQ(f->WindowBorder(), (RECT{})) << c.value;
    f->Free();
  }
}
}  // namespace
