// Panels and editor forms: background and frame, the root panel in a host's
// window and back, keys and the wheel, display metrics, the form's sizing grid.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "controls/framework/WPControl.h"
#include "platform/classlib/FormReader.h"
#include "platform/winsys/ForeignWindow.h"
#include "tests/controls/ControlsTestEnv.h"

namespace qctest {
namespace {

class WPControlTest : public QuickEnv {
 protected:
  // The panel is set up fully before it gets its parent, and it stops following the parent's
  // colour before taking its own. It sits at (10, 10) in the form, an offset that the pixel
  // positions in the tests include.
  TWPControlForm* MakePanel(int w = 120, int h = 80, TColor color = TColor(0x3B3731)) {
    auto* p = new TWPControlForm(Form);
    p->SetBounds(10, 10, w, h);
    p->SetParentColor(false);
    p->SetColor(color);
    p->SetParent(Form);
    return p;
  }
  // TColor keeps red in the low byte and surfaces keep it in the high colour byte, so 0x0000FF
  // becomes 0xFFFF0000. ColorToRGB comes first because a TColor may also name a system colour.
  static uint32_t Surf(TColor c) { return ControlColorToSurface(ColorToRGB(c)); }
};

TEST_F(WPControlTest, BackgroundFillHonoursOnPaintAndFillAlpha) {
  struct Sink {
    int calls = 0;
    void Paint(TObject*) { ++calls; }
  } sink;
  struct Case {
    const char* name;
    bool onPaint;
    int fillAlpha;
  } cases[] = {{"plain", false, 256}, {"OnPaint", true, 256}, {"FillAlpha 0", false, 0}, {"half", false, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* p = MakePanel(40, 30, TColor(0x0000FF));  // red
    p->SetFillAlpha(c.fillAlpha);
    if (c.onPaint) p->OnPaint = Method<&Sink::Paint>(&sink);
    std::unique_ptr<TDIB> d(new TDIB(40, 30));
    // The target starts out green, so a pixel the panel leaves alone differs from one it fills
    // with red.
    d->FillRect({0, 0, 40, 30}, 0xFF00FF00u, 256);
    PaintRootToDIB(p, d.get(), 0, 0);
    uint32_t want = 0xFFFF0000u;
    // An assigned OnPaint replaces the background fill altogether. The handler here draws nothing,
    // so green remains, just as with an alpha of 0.
    if (c.onPaint || c.fillAlpha == 0) want = 0xFF00FF00u;
    if (c.fillAlpha == 128) {
      std::unique_ptr<TDIB> ref(new TDIB(1, 1));
      ref->FillRect({0, 0, 1, 1}, 0xFF00FF00u, 256);
      // The expected mix is made with the same fill routine, so its rounding matches and the
      // comparison can be exact.
      ref->FillRect({0, 0, 1, 1}, 0xFFFF0000u, 128);
      want = ref->GetPixel(0, 0);
    }
    EXPECT_EQ(d->GetPixel(20, 15), want);
    p->Free();
  }
  // One of the four cases assigns the handler, and one paint must call it once.
  EXPECT_EQ(sink.calls, 1);
}

TEST_F(WPControlTest, WallpaperIsTiledInNineSlicesNeverStretched) {
  // A 4 x 1 strip: a near strip of 1 (A), a middle of 2 (B, C), a far strip of 1 (D).
  const uint32_t A = 0xFF000001u, B = 0xFF000002u, C = 0xFF000003u, D = 0xFF000004u;
  std::unique_ptr<TDIBmp> bmp(new TDIBmp(4, 1));
  const uint32_t px[4] = {A, B, C, D};
  for (int x = 0; x < 4; ++x) bmp->PutPixel(x, 0, px[x]);
  TWallpaperSlices s;
  s.Bitmap = bmp.get();
  // The borders are left, top, right and bottom. One pixel is kept at each end and nothing above
  // or below, so the two pixels between them are what repeats.
  s.Border = {1, 0, 1, 0};
  std::unique_ptr<TDIB> d(new TDIB(9, 1));
  DrawWallpaperSlices(s, d.get(), {0, 0, 9, 1}, {0, 0, 9, 1}, 256);
  // A B C | B C B C (cut before the far strip) | D against the far edge.
  const uint32_t want[9] = {A, B, C, B, C, B, C, B, D};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(d->GetPixel(x, 0), want[x]) << x;
  // Shifted by the origin, drawn only inside the clip.
  d->FillRect({0, 0, 9, 1}, 0, 256);
  // An origin of -1 slides the picture one pixel to the left, so x = 0 shows what was at x = 1.
  // The clip ends at 4, where the cleared value 0 must survive.
  s.Origin = {-1, 0};
  DrawWallpaperSlices(s, d.get(), {0, 0, 9, 1}, {0, 0, 4, 1}, 256);
  const uint32_t want2[5] = {B, C, B, C, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(d->GetPixel(x, 0), want2[x]) << x;
}

TEST_F(WPControlTest, FrameTakesTheNonClientAreaAndIsShadedFromTheColour) {
  auto* p = MakePanel(60, 40, TColor(0x808080));
  Pump();
  EXPECT_EQ(p->ClientRect(), (RECT{0, 0, 60, 40}));  // no border: the client is the window
  p->SetWindowBorder({3, 3, 3, 3});
  Pump();
  // The frame of 3 on each side is taken from the window: 60 - 6 = 54 and 40 - 6 = 34.
  EXPECT_EQ(p->ClientRect(), (RECT{0, 0, 54, 34}));
  // The wallpaper starts at the window's corner and not at the client's, so in client coordinates
  // its origin is -3.
  EXPECT_EQ(p->Slices().Origin.x, -3);
  TColor light, dark;
  FrameShades(TColor(0x808080), light, dark);
  // 86 * 128 / 256 is 43, so each channel goes from 128 to 171 for the light shade and to 85 for
  // the dark one.
  const int d = int(std::nearbyint(86.0 * 128.0 / 256.0));  // luma of grey 128 is 128
  EXPECT_EQ(light, TColor(0x808080 + d * 0x010101));
  EXPECT_EQ(dark, TColor(0x808080 - d * 0x010101));
  EXPECT_EQ(Pixel(10, 10), Surf(clBlack));   // outline
  EXPECT_EQ(Pixel(11, 11), Surf(light));     // bevel, top-left
  // The panel ends before (70, 50). Its outline lies at (69, 49), and one step inwards is the
  // bevel.
  EXPECT_EQ(Pixel(68, 48), Surf(dark));      // bevel, bottom-right
  EXPECT_EQ(Pixel(12, 30), Surf(TColor(0x808080)));  // rest of the frame
  EXPECT_EQ(Pixel(30, 30), Surf(TColor(0x808080)));  // client
  // Saturation at the ends of the range.
  FrameShades(clWhite, light, dark);
  // A channel at 255 must stay there. An overflow would carry into the next channel and change the
  // hue.
  EXPECT_EQ(light, clWhite);
}

TEST_F(WPControlTest, PanelMovesIntoAForeignWindowAndBack) {
  // Created without an owner, so the test has to free it. The panel and the knob are owned by the
  // editor and go with it.
  auto* editor = CreateComponent<TPluginSupportForm>(nullptr);
  editor->SetBounds(0, 0, 200, 150);
  auto* panel = new TWPControlForm(editor);
  panel->SetBounds(0, 0, 120, 80);
  panel->SetParentColor(false);
  panel->SetColor(TColor(3880753));
  panel->SetParent(editor);
  auto* knob = new TFillGraphic(editor, 0xFFFF0000u);
  knob->SetBounds(10, 10, 20, 20);
  knob->SetParent(panel);
  HWND host = WrapForeignWindow(0xC0FFEE, 300, 200, 500, 300);
  ASSERT_NE(host, nullptr);
  AttachToWindow(panel, host);
  // In a host the panel has no parent control, only a parent window, so code that walks up through
  // Parent ends at the panel.
  EXPECT_EQ(panel->Parent(), nullptr);
  EXPECT_EQ(GetParent(panel->Handle()), host);
  Pump();
  // 3880753 is 0x3B3731 with blue in the high byte, which shows as 0xFF31373B on the surface. The
  // host's corner is at (500, 300), and the panel fills it from there.
  EXPECT_EQ(ReadDesktopPixel(500 + 60, 300 + 60), 0xFF31373Bu);
  EXPECT_EQ(ReadDesktopPixel(500 + 15, 300 + 15), 0xFFFF0000u);
  WriteDesktopPng(PngPath("controls_panel_in_host"));
  // Withdrawn: back into the hidden editor form, painted there.
  AttachToControlWindow(panel, nullptr, editor);
  EXPECT_EQ(GetParent(panel->Handle()), editor->Handle());
  // Moved to the side before it is shown, so its pixels can be read apart from the test form's.
  editor->SetLeft(kFormX + 250);
  editor->Show();
  Pump();
  EXPECT_EQ(ReadDesktopPixel(kFormX + 250 + 60, 60), 0xFF31373Bu);
  EXPECT_EQ(ReadDesktopPixel(kFormX + 250 + 15, 15), 0xFFFF0000u);
  editor->Hide();
  // The host destroys its window first: the panel is left detached, not dangling.
  AttachToWindow(panel, host);
  Pump();
  // Destroying a window destroys its children too, so the panel loses its handle without having
  // asked for it. It must notice this and drop its parent window as well.
  ReleaseForeignWindow(0xC0FFEE);
  EXPECT_FALSE(panel->HandleAllocated());
  EXPECT_EQ(panel->ParentWindow(), nullptr);
  AttachToControlWindow(panel, nullptr, editor);
  // Asking for the handle creates a new window, now inside the editor, so the panel can be used
  // again after its host is gone.
  EXPECT_EQ(GetParent(panel->Handle()), editor->Handle());
  editor->Free();
}

TEST_F(WPControlTest, KeysReachTheHostWindowAfterThePanel) {
  struct Keys {
    std::vector<WORD> got;
    // Records the key and leaves it unchanged. A handler that sets it to 0 would consume it.
    void Down(TObject*, WORD& k, TShiftState) { got.push_back(k); }
  } keys;
  auto* panel = MakePanel();
  panel->OnKeyDown = Method<&Keys::Down>(&keys);
  HWND host = WrapForeignWindow(0xBEEF, 300, 200, 500, 300);
  AttachToWindow(panel, host);
  Pump();
  ::SetFocus(panel->Handle());
  // Drops what attaching and focusing may have sent, so that only the injected key is counted.
  ClearForeignMessages(host);
  InjectKey('A', true);
  InjectKey('A', false);
  Pump();
  EXPECT_EQ(keys.got, std::vector<WORD>{'A'});
  std::vector<UINT> seen;
  for (const MSG& m : GetForeignMessages(host))
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
      seen.push_back(m.message);
      EXPECT_EQ(m.wParam, WPARAM('A'));
    }
  EXPECT_EQ(seen, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  ClearForeignMessages(host);
  // A code of 0 stands for a key that has already been consumed, so there is nothing left for the
  // host.
  panel->Perform(WM_KEYDOWN, 0, 0);  // key code 0 is not forwarded
  EXPECT_TRUE(GetForeignMessages(host).empty());
  ReleaseForeignWindow(0xBEEF);
}

TEST_F(WPControlTest, WheelGoesToTheControlUnderThePointerUnlessCaptured) {
  class TWheel : public TFillGraphic {
   public:
    using TFillGraphic::TFillGraphic;
    int Wheels = 0;
    bool DoMouseWheel(TShiftState, int, POINT) override {
      ++Wheels;
      return true;
    }
  };
  // In the root panel and straight on an editor form.
  auto* editor = CreateComponent<TPluginSupportForm>(nullptr);
  editor->SetBounds(kFormX + 250, 0, 200, 100);
  editor->Show();
  TWinControl* hosts[] = {MakePanel(200, 100), editor};
  for (TWinControl* host : hosts) {
    SCOPED_TRACE(host->ClassName());
    auto* slider = new TWheel(Form, 0xFFFF0000u);
    slider->SetBounds(10, 10, 30, 60);
    slider->SetParent(host);
    // The wheel normally goes to the window with the focus. This windowed neighbour takes the
    // focus, so a count on the slider shows that the pointer decided.
    auto* other = new TFillCustom(Form, 0xFF00FF00u);
    other->SetBounds(100, 10, 30, 30);
    other->SetParent(host);
    Pump();
    ::SetFocus(other->Handle());
    const POINT p = slider->ClientToScreen({5, 5});
    InjectMouseMove(p.x, p.y);
    InjectMouseWheel(-120);
    Pump();
    EXPECT_EQ(slider->Wheels, 1);
    SetCaptureQuick(slider);
    InjectMouseWheel(-120);
    Pump();
    EXPECT_EQ(slider->Wheels, 1);  // swallowed while the slider holds the capture
    // Released before the next round, where a capture left over would swallow the first wheel step
    // too.
    ReleaseCaptureQuick(slider);
  }
  editor->Free();
}

TEST_F(WPControlTest, ApplyDispMetricsScalesOnceAbove96) {
  struct Case {
    int ppi;
    int width;
  } cases[] = {{96, 120}, {144, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppi);
    MainMetrics->SetPPI(c.ppi);
    auto* p = MakePanel(120, 80);
    auto* child = new TFillGraphic(Form);
    child->SetBounds(10, 10, 20, 20);
    child->SetParent(p);
    // A new control starts with the default metrics, even when the main ones are already at 144.
    EXPECT_EQ(QuickCanvasOf(child)->DispMetrics, DefaultMetrics);
    p->ApplyDispMetrics();
    EXPECT_EQ(QuickCanvasOf(p)->DispMetrics, MainMetrics);
    EXPECT_EQ(QuickCanvasOf(child)->DispMetrics, MainMetrics);
    EXPECT_EQ(p->Width(), c.width);
    // At 144 the factor is 1.5, so 20 becomes 30 and the panel's 120 becomes 180. At 96 only the
    // metrics change and the sizes stay.
    EXPECT_EQ(child->Width(), 20 * c.ppi / 96);
    p->ApplyDispMetrics();  // never twice
    EXPECT_EQ(p->Width(), c.width);
    // A control inserted later takes the container's metrics.
    auto* late = new TFillGraphic(Form);
    late->SetParent(p);
    EXPECT_EQ(QuickCanvasOf(late)->DispMetrics, MainMetrics);
    p->Free();
  }
}

TEST_F(WPControlTest, PluginFormSetsItsFrameRulesAndPaintsItsColour) {
  auto* f = CreateComponent<TPluginSupportForm>(nullptr);
  EXPECT_EQ(f->BorderStyle(), bsNone);
  EXPECT_FALSE(f->Scaled());
  EXPECT_EQ(f->MinMax(), (RECT{0, 0, 8192, 8192}));
  EXPECT_EQ(f->CaptionSize().x, 0);
  EXPECT_EQ(f->Options(), WPOpt(wpPlainBackground) | WPOpt(wpMovable));
  // wpMovable comes on top of the default, so the set differs from it and has to be written.
  EXPECT_TRUE(f->OptionsStored());  // the stored default is [wpPlainBackground]
  EXPECT_TRUE(IsWindowRoot(f));
  EXPECT_EQ(f->SnapBuffer(), 8);
  f->SetColor(TColor(0x0000FF));
  f->SetBounds(kFormX + 250, 0, 60, 40);
  f->Show();
  Pump();
  EXPECT_EQ(ReadDesktopPixel(kFormX + 260, 10), 0xFFFF0000u);
  f->Free();
}

TEST_F(WPControlTest, ClientSizesFitTheGridAndTheLimits) {
  auto* f = CreateComponent<TPluginSupportForm>(nullptr);
  // The rectangle is used as limits: minimum width and height first, then maximum width and
  // height.
  f->SetMinMax({20, 10, 200, 100});
  EXPECT_EQ(f->CaptionSize().x, 20);
  struct Case {
    POINT snap;
    int w, wantW, wantH;
  } cases[] = {
      {{10, 10}, 57, 50, 50}, {{10, 10}, 20, 20, 20}, {{10, 10}, 500, 200, 100}, {{10, 10}, 5, 20, 10},
      {{1, 1}, 57, 57, 57},   {{0, 0}, 57, 57, 57},   {{-3, -3}, 57, 57, 57},  // a snap of 1 or less is no grid
  };
  for (const Case& c : cases) {
    f->SetSizingSnap(c.snap);
    EXPECT_EQ(f->FitClientWidth(c.w), c.wantW) << c.snap.x << " " << c.w;
    EXPECT_EQ(f->FitClientHeight(c.w), c.wantH) << c.snap.x << " " << c.w;
  }
  // Interactive sizing limits add the frame.
  int a = 0, b = 0, cw = 0, d = 0;
  // The first pair receives the minimum size and the second the maximum. This form has no border,
  // so the frame adds nothing and the plain limits come back.
  f->ConstrainedResize(a, b, cw, d);
  EXPECT_EQ(a, 20);
  EXPECT_EQ(cw, 200);
  f->Free();
}

}  // namespace
}  // namespace qctest

namespace qctest {
namespace {

TEST_F(WPControlTest, RootPanelReadsFromAFormResource) {
  // The reader creates objects from the class name in the text, so the class must be registered
  // before reading.
  RegisterClass(TWPControlForm::StaticClass);
  auto* f = CreateComponent<TPluginSupportForm>(nullptr);
  ReadComponentResText(f,
                       "object F: TPluginSupportForm\n"
                       "  object SynthPanel: TWPControlForm\n"
                       "    Left = 0\n    Top = 0\n    Width = 340\n    Height = 150\n"
                       "    NoFlicker = True\n    Transparent = False\n    Color = 3880753\n"
                       "    Options = [wpSnapChildren]\n    FillAlpha = 200\n"
                       "  end\n"
                       "end\n");
  auto* p = dynamic_cast<TWPControlForm*>(f->FindComponent("SynthPanel"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Parent(), f);
  EXPECT_TRUE(IsWindowRoot(p));
  EXPECT_TRUE(p->NoFlicker());
  EXPECT_FALSE(p->Transparent());
  EXPECT_EQ(p->Color(), TColor(3880753));
  // The set that is read replaces the options as a whole, so exactly the one named in the text
  // remains.
  EXPECT_EQ(p->Options(), WPOpt(wpSnapChildren));
  EXPECT_EQ(p->FillAlpha(), 200);
  // Written back: values at their defaults are left out.
  const std::string text = WriteComponentResText(f);
  EXPECT_NE(text.find("FillAlpha = 200"), std::string::npos);
  // The text that was read did name Transparent, but with its default value, so writing leaves it
  // out.
  EXPECT_EQ(text.find("Transparent"), std::string::npos);
  f->Free();
}

}  // namespace
}  // namespace qctest
