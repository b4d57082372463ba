// The equalizer's editor in-process, shown in a host window on the headless
// desktop: what its resources build, FormCreate, a slider dragged with the
// mouse, the slider menu with "&Reset" and the host's entries, hints under
// the pointer, and the picture the host asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "controls/framework/QuickTimers.h"
#include "editor/SynthForm.h"
#include "editor/SynthRes.h"
#include "graphics/QuickFont.h"
#include "host/HostServices.h"
#include "platform/classlib/Application.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"
#include "plugin/TP_Units.h"
#include "plugin/TestPlug.h"
#include "tests/menus/MenuTestEnv.h"

namespace {

using cctest::Pump;

std::string BuildDir() {
  const char* dir = std::getenv("TAMBER_BUILD_DIR");
  return dir ? dir : "..";
}

// One equalizer with its editor shown in a host window at (X, Y).
struct TShownEq {
  TReferenceHost Host;
  TTestPlug* Plug = nullptr;
  uintptr_t Token;
  HWND Window = nullptr;
  int X, Y;
  TShownEq(intptr_t Tag, uintptr_t AToken, int AX, int AY, THostAnswers Answers = {})
      : Host(std::move(Answers)), Token(AToken), X(AX), Y(AY) {
    Plug = static_cast<TTestPlug*>(CreatePlugObject<TTestPlug>(&Host, Tag));
    if (!Plug) return;
    Window = WrapForeignWindow(Token, 340, 150, X, Y);
    Plug->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(Window));
    Pump();
  }
  ~TShownEq() {
    if (Plug) {
      Plug->HandleMessage(pmEditorWindow, 0, 0);
      Plug->Dispose();
    }
    ReleaseForeignWindow(Token);
    Pump();
  }
  TSynthEditorForm* Form() const { return Plug->Form(); }
  // Screen point of a point of band i's slider.
  POINT OnSlider(int i, int x, int y) const {
    const TControl* s = Form()->Sliders[size_t(i)];
    return {X + s->Left() + x, Y + s->Top() + y};
  }
  std::vector<THostCall> Calls(THostOp Op) const {
    std::vector<THostCall> out;
    for (const THostCall& c : Host.Calls())
      if (c.Op == Op) out.push_back(c);
    return out;
  }
};

class SynthEditor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv(FontPathVariable, (BuildDir() + "/data/fonts").c_str(), 1);
    SetClockMode(TClockMode::Virtual);
    EnsureModuleStarted(TTestPlug::ClassUnits);
  }
  static void TearDownTestSuite() { ModuleCleanup(); }
  void TearDown() override {
    SetWaitHook(nullptr);
    ReleaseCapture();
    InjectMouseMove(2000, 2000);
    Pump();
  }

  static void Drag(POINT From, int Dx, int Dy, int Button = VK_LBUTTON) {
    InjectMouseMove(From.x, From.y);
    InjectMouseButton(Button, true);
    Pump();
    const int n = std::max(std::abs(Dx), std::abs(Dy));
    for (int i = 0; i < n; ++i) {
      POINT p;
      GetCursorPos(&p);
      InjectMouseMove(p.x + (i < std::abs(Dx) ? (Dx > 0) - (Dx < 0) : 0), p.y + (i < std::abs(Dy) ? (Dy > 0) - (Dy < 0) : 0));
      Pump();
    }
    InjectMouseButton(Button, false);
    Pump();
  }
  // Right-clicks a slider and runs the menu's loop with one step per wait.
  static void RunMenu(POINT At, std::deque<std::function<void()>> Steps) {
    menutest::RunMenuScript(
        [&] {
          InjectMouseMove(At.x, At.y);
          InjectMouseButton(VK_RBUTTON, true);
          Pump();
          InjectMouseButton(VK_RBUTTON, false);
          Pump();
        },
        std::move(Steps));
    Pump();  // the chosen item's click comes after the loop
  }
  static void Key(int vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
  }
};

}  // namespace

TEST_F(SynthEditor, ResourcesBuildTheFormAsTheyStateIt) {
  TShownEq eq(1, 0xE1, 100, 100);
  ASSERT_NE(eq.Plug, nullptr);
  TSynthEditorForm* f = eq.Form();
  EXPECT_EQ(f->Caption(), "SynthForm");
  EXPECT_EQ(f->BorderStyle(), bsNone);
  EXPECT_EQ(f->ClientWidth(), 340);
  EXPECT_EQ(f->ClientHeight(), 150);
  EXPECT_FALSE(f->Visible()) << "the form itself is never shown";
  TWPControlForm* panel = f->SynthPanel;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Color(), TColor(3880753));
  EXPECT_EQ(panel->BoundsRect(), (RECT{0, 0, 340, 150}));
  EXPECT_EQ(panel->ControlCount(), 14);

  TVectorSlider* sliders[7] = {f->Level1Slider, f->Level2Slider, f->Level3Slider, f->Level4Slider,
                               f->Level5Slider, f->Level6Slider, f->Level7Slider};
  TQuickLabel* labels[7] = {f->FreqLabel1, f->FreqLabel2, f->FreqLabel3, f->FreqLabel4,
                            f->FreqLabel5, f->FreqLabel6, f->FreqLabel7};
  const int lefts[7] = {15, 62, 110, 157, 205, 252, 300};
  const char* captions[7] = {"63", "250", "500", "1500", "3000", "5000", "8000"};
  ASSERT_NE(SynthResModule, nullptr);
  for (int i = 0; i < 7; ++i) {
    TVectorSlider* s = sliders[i];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(f->Sliders[size_t(i)], s);
    EXPECT_EQ(s->Tag(), i);
    EXPECT_EQ(s->BoundsRect(), (RECT{lefts[i], 4, lefts[i] + 29, 127}));
    EXPECT_EQ(s->Hint(), "|^b^aBand " + std::to_string(i + 1) + " level");
    EXPECT_EQ(s->Min(), -1800);
    EXPECT_EQ(s->Max(), 1800);
    EXPECT_EQ(s->DefaultValue(), 0);
    EXPECT_EQ(s->Value(), 0);
    EXPECT_EQ(s->MoveSpeed(), 320);
    EXPECT_EQ(s->SlowMotionDiv(), 8);
    EXPECT_EQ(s->HotSideX(), 4);
    EXPECT_EQ(s->Cursor(), crHandPoint);
    EXPECT_EQ(s->PopupMenu(), SynthResModule->WheelMenu);
    EXPECT_EQ(s->RailColor(), TColor(7630693));
    EXPECT_EQ(s->FillColor(), TColor(15058099));
    EXPECT_EQ(s->HandleColor(), TColor(3815216));
    EXPECT_EQ(s->HandlePressedColor(), TColor(4867904));
    EXPECT_EQ(s->HandleSize(), 15);
    EXPECT_EQ(s->HandleSizeAspect(), 1.2f) << "floats as their single-precision values";
    EXPECT_EQ(s->HandleBorder(), 0.05f);
    EXPECT_EQ(s->ShadowSize(), 0.3f);
    EXPECT_EQ(s->HandleStyle(), VSH_Flat);
    EXPECT_EQ(s->PointerStyle(), VSP_FullCarvedLine);
    EXPECT_EQ(s->PauseStepStyle(), VSPS_None);
    EXPECT_EQ(s->FXWhen(), FX_OnOver);
    EXPECT_EQ(s->OnChange.Data(), f);

    TQuickLabel* l = labels[i];
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Caption(), captions[i]);
    EXPECT_EQ(l->Tag(), i);
    EXPECT_EQ(l->BoundsRect(), (RECT{lefts[i], 128, lefts[i] + 29, 142}));
    EXPECT_FALSE(l->Enabled());
    EXPECT_EQ(l->Alignment(), taCenter);
    EXPECT_EQ(l->Color(), TColor(7630693));
    EXPECT_EQ(l->QuickFont()->Name(), "Arial");
    EXPECT_EQ(l->QuickFont()->Aspect(), 0.9f);
    EXPECT_EQ(l->QuickFont()->Color(), TColor(1776411));
  }

  TSynthResModule* res = SynthResModule;
  ASSERT_NE(res->WheelMenu, nullptr);
  TMenuItem* root = res->WheelMenu->Items();
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->Items(0), res->ResetMenu);
  EXPECT_EQ(res->ResetMenu->Caption(), "&Reset");
  EXPECT_EQ(root->Items(1), res->N19);
  EXPECT_TRUE(res->N19->IsLine());
  EXPECT_EQ(res->WheelMenu->AutoHotkeys(), maManual);
}

// Only selectors tagged 0..6 have a place, whatever their order on the panel.
TEST_F(SynthEditor, FormCreateTakesSelectorsByTagZeroToSix) {
  TShownEq eq(1, 0xE1, 100, 100);
  ASSERT_NE(eq.Plug, nullptr);
  TSynthEditorForm* f = eq.Form();
  f->Level1Slider->BringToFront();
  f->Level5Slider->SendToBack();
  auto* stray = new TVectorSlider(f);
  stray->SetTag(7);
  stray->SetParent(f->SynthPanel);
  auto* negative = new TVectorSlider(f);
  negative->SetTag(-1);
  negative->SetParent(f->SynthPanel);
  f->Sliders = {};
  f->FormCreate(f);
  const TVectorSlider* expect[7] = {f->Level1Slider, f->Level2Slider, f->Level3Slider, f->Level4Slider,
                                    f->Level5Slider, f->Level6Slider, f->Level7Slider};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f->Sliders[size_t(i)], expect[i]) << i;
}

// The user drags band 3 up 30 pixels (20 values a pixel): the host hears of
// it first, the plugin stores it, shows it and the next block uses it.
TEST_F(SynthEditor, DraggingASliderReachesTheHostAndTheNextBlock) {
  TShownEq eq(7, 0xE1, 100, 100);
  ASSERT_NE(eq.Plug, nullptr);
  eq.Host.ClearCalls();
  Drag(eq.OnSlider(2, 14, 60), 0, -30);
  EXPECT_EQ(eq.Form()->Level3Slider->Value(), 600);
  const std::vector<THostCall> edits = eq.Calls(THostOp::ParamEdited);
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits.back().Tag, 7);
  EXPECT_EQ(edits.back().Index, 2);
  EXPECT_EQ(edits.back().Value, 600);
  const std::vector<THostCall> hints = eq.Calls(THostOp::HintText);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back().Text, "6.0dB");
  EXPECT_EQ(eq.Plug->ParamValues(2), 600);
  // Every edit came before its hint.
  const std::vector<THostCall> all = eq.Host.Calls();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].Op, THostOp::ParamEdited);
  EXPECT_EQ(all.back().Op, THostOp::HintText);

  std::vector<float> block(64, 0.25f);
  eq.Plug->RenderEffect(block.data(), block.data(), 32);
  EXPECT_EQ(eq.Plug->Bands.Band(2).GainDb, 6.0f);
  EXPECT_EQ(eq.Plug->Bands.TailBlocks(2), -1);
}

// The wheel steps the slider under the pointer, before and after a drag on
// another one: the drag's capture, relocation and pressed state all end with it.
TEST_F(SynthEditor, WheelStepsTheSliderUnderThePointerAfterADragOnAnother) {
  TShownEq eq(7, 0xE1, 100, 100);
  ASSERT_NE(eq.Plug, nullptr);
  TSynthEditorForm* f = eq.Form();
  auto wheelOver = [&](int band, int delta) {
    const POINT p = eq.OnSlider(band, 14, 60);
    InjectMouseMove(p.x, p.y);
    Pump();
    InjectMouseWheel(delta);
    Pump();
    return f->Sliders[size_t(band)]->Value();
  };
  // 160 a notch; a step that would cross the pause at 0 stops on it.
  EXPECT_EQ(wheelOver(4, 120), 160);
  EXPECT_EQ(wheelOver(4, -120), 0);
  Drag(eq.OnSlider(2, 14, 60), 0, -30);
  ASSERT_EQ(f->Level3Slider->Value(), 600);
  EXPECT_EQ(wheelOver(4, 120), 160);
  EXPECT_EQ(wheelOver(5, -120), -160);
  EXPECT_EQ(f->Level3Slider->Value(), 600);
  // And the dragged slider itself, once more over it.
  EXPECT_EQ(wheelOver(2, 120), 760);
  EXPECT_EQ(eq.Plug->ParamValues(4), 160);
  EXPECT_EQ(eq.Plug->ParamValues(5), -160);
}

// "&Reset" on a slider at +12 dB runs the path of a drag to 0; the host's
// entries follow it, those of each slider's own parameter.
TEST_F(SynthEditor, SliderMenuResetsAndCarriesTheHostsEntries) {
  THostAnswers answers;
  answers.MenuEntries = {{"Edit events", 0}, {"Link to controller...", pmeChecked}, {"Init", pmeDisabled}};
  TShownEq eq(3, 0xE1, 100, 100, answers);
  ASSERT_NE(eq.Plug, nullptr);
  eq.Plug->AccessParameter(1, 1200, pfSet | pfUpdateControl);
  eq.Host.ClearCalls();
  TQuickPopupMenu* menu = SynthResModule->WheelMenu;
  RunMenu(eq.OnSlider(1, 14, 30), {[&] {
            TMenuItem* root = menu->Items();
            ASSERT_EQ(root->Count(), 5);
            EXPECT_EQ(root->Tag(), 1);
            EXPECT_FALSE(SynthResModule->N19->Visible());
            EXPECT_EQ(root->Items(3)->Caption(), "Link to controller...");
            EXPECT_TRUE(root->Items(3)->Checked());
            EXPECT_FALSE(root->Items(4)->Enabled());
            Key(VK_DOWN);  // "&Reset" is the first selectable item
          },
          [&] { Key(VK_RETURN); }});
  EXPECT_EQ(eq.Form()->Level2Slider->Value(), 0);
  const std::vector<THostCall> edits = eq.Calls(THostOp::ParamEdited);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].Index, 1);
  EXPECT_EQ(edits[0].Value, 0);
  EXPECT_EQ(eq.Calls(THostOp::HintText).back().Text, "0.0dB");
  std::vector<float> block(64, 0.25f);
  eq.Plug->RenderEffect(block.data(), block.data(), 32);
  EXPECT_EQ(eq.Plug->Bands.TailBlocks(1), 47) << "the band starts its 48-block tail";

  // The menu on band 5: the entries asked for parameter 4 replace band 2's,
  // and the second entry sends (tag, 0, 4, 1).
  eq.Host.ClearCalls();
  RunMenu(eq.OnSlider(4, 14, 30), {[&] {
            EXPECT_EQ(menu->Items()->Count(), 5);
            Key(VK_DOWN);
          },
          [&] { Key(VK_DOWN); }, [&] { Key(VK_DOWN); }, [&] { Key(VK_RETURN); }});
  std::vector<THostCall> asked, chosen;
  for (const THostCall& c : eq.Calls(THostOp::HostMessage)) {
    if (c.Id == hmMenuEntry) asked.push_back(c);
    if (c.Id == hmMenuEntryChosen) chosen.push_back(c);
  }
  ASSERT_EQ(asked.size(), 4u);
  for (const THostCall& c : asked) EXPECT_EQ(c.Index, 4);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].Tag, 3);
  EXPECT_EQ(chosen[0].Index, 4);
  EXPECT_EQ(chosen[0].Value, 1);
  EXPECT_EQ(eq.Form()->Level5Slider->Value(), 0) << "a host entry leaves the value alone";
}

// Two editors share one data module; each slider's menu and hint reach the
// plugin whose editor it is on.
TEST_F(SynthEditor, TwoEditorsShareTheMenuAndRouteToTheirOwnPlugin) {
  THostAnswers answers;
  answers.MenuEntries = {{"Edit events", 0}};
  TShownEq first(1, 0xE1, 0, 0, answers), second(2, 0xE2, 400, 0, answers);
  ASSERT_NE(first.Plug, nullptr);
  ASSERT_NE(second.Plug, nullptr);
  TSynthResModule* shared = SynthResModule;
  EXPECT_EQ(second.Form()->Level1Slider->PopupMenu(), shared->WheelMenu);
  EXPECT_EQ(first.Form()->Level1Slider->PopupMenu(), shared->WheelMenu);

  first.Host.ClearCalls();
  second.Host.ClearCalls();
  RunMenu(second.OnSlider(6, 14, 30), {[&] { Key(VK_UP); }, [&] { Key(VK_RETURN); }});
  bool chosen = false;
  for (const THostCall& c : second.Calls(THostOp::HostMessage))
    chosen |= c.Id == hmMenuEntryChosen && c.Tag == 2 && c.Index == 6 && c.Value == 0;
  EXPECT_TRUE(chosen);
  for (const THostCall& c : first.Calls(THostOp::HostMessage))
    EXPECT_TRUE(c.Id != hmMenuEntry && c.Id != hmMenuEntryChosen) << "the first plugin's host heard of the menu: " << c.Id;

  // The hover step names the control under the pointer; its hint goes to the
  // editor it belongs to.
  first.Host.ClearCalls();
  second.Host.ClearCalls();
  InjectMouseMove(second.OnSlider(2, 14, 100).x, second.OnSlider(2, 14, 100).y);
  Pump();
  PlugHelper->HoverStep();
  ASSERT_FALSE(second.Calls(THostOp::HintText).empty());
  EXPECT_EQ(second.Calls(THostOp::HintText).back().Text, "^b^aBand 3 level");
  EXPECT_TRUE(first.Calls(THostOp::HintText).empty());
  InjectMouseMove(first.OnSlider(6, 14, 100).x, first.OnSlider(6, 14, 100).y);
  Pump();
  PlugHelper->HoverStep();
  ASSERT_FALSE(first.Calls(THostOp::HintText).empty());
  EXPECT_EQ(first.Calls(THostOp::HintText).back().Text, "^b^aBand 7 level");
}

// The picture of message 35 at 96 ppi, written beside the tests: the panel
// colour, the seven handles at the heights of their values, the labels.
TEST_F(SynthEditor, PictureShowsPanelHandlesAndLabels) {
  TShownEq eq(1, 0xE1, 100, 100);
  ASSERT_NE(eq.Plug, nullptr);
  const int32_t levels[7] = {-1800, -1200, -600, 0, 600, 1200, 1800};
  for (int i = 0; i < 7; ++i) eq.Plug->AccessParameter(i, levels[i], pfSet | pfUpdateControl);
  for (int i = 0; i < 40; ++i) {  // let smoothing and fades settle
    AdvanceVirtualClock(10);
    Pump();
  }
  std::vector<uint8_t> pixels(340 * 150 * 3);
  PreviewRecord rec{pixels.data(), 340, 150, 0, 0, 0};
  eq.Plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec));
  ASSERT_EQ(rec.Width, 340);
  ASSERT_EQ(rec.Height, 150);
  auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[size_t((149 - y) * 340 + x) * 3];
    return TColor(uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16);  // as a control colour
  };
  TDesktopImage png;
  png.width = 340;
  png.height = 150;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 340; ++x) {
      const TColor c = at(x, y);
      png.pixels.push_back(0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
    }
  EXPECT_TRUE(WriteImagePng(BuildDir() + "/editor-picture-96.png", png));
  EXPECT_EQ(at(2, 2), TColor(3880753)) << "the panel";
  EXPECT_EQ(at(338, 148), TColor(3880753));
  // Each handle sits at the height its value gives (higher values higher):
  // its pointer line, in the fill colour, across the slider's centre line, the
  // dark handle body just below it.
  int lastY = 1 << 30;
  for (int i = 0; i < 7; ++i) {
    TVectorSlider* s = static_cast<TVectorSlider*>(eq.Form()->Sliders[size_t(i)]);
    const int cx = s->Left() + s->Width() / 2;
    const int cy = s->Top() + int(std::lround(s->HandleCentreAt(s->Position())));
    EXPECT_EQ(at(cx, cy), TColor(15058099)) << "band " << i + 1 << " pointer at y " << cy;
    const TColor body = at(cx, cy + 2);
    EXPECT_LT((body & 0xFF) + (body >> 8 & 0xFF) + (body >> 16 & 0xFF), 3u * 0x50) << "band " << i + 1 << " handle body";
    EXPECT_LT(cy, lastY);
    lastY = cy;
    // The label under it: some pixel of its caption differs from the label's background.
    TQuickLabel* labels[7] = {eq.Form()->FreqLabel1, eq.Form()->FreqLabel2, eq.Form()->FreqLabel3, eq.Form()->FreqLabel4,
                              eq.Form()->FreqLabel5, eq.Form()->FreqLabel6, eq.Form()->FreqLabel7};
    const RECT l = labels[i]->BoundsRect();
    bool text = false;
    for (int y = l.top; y < l.bottom; ++y)
      for (int x = l.left; x < l.right; ++x) text |= at(x, y) != TColor(3880753) && at(x, y) != TColor(7630693);
    EXPECT_TRUE(text) << "label " << i + 1;
  }
}
