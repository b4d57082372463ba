// The framework's editor side in-process, with a small editor of base
// controls: which editors are shown and the steps that follow them, where
// hints go, the host's menu entries and the editor picture of message 35.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/framework/QuickTimers.h"
#include "controls/framework/WPControl.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Menus.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"
#include "plugin/TP_NativePlug.h"
#include "tests/classlib_controls/ControlsFixture.h"

namespace {

// A host that records what the plugin sends it: hint texts as they arrive, and the parameter index
// of each menu entry query. Other messages are answered with 0.
struct THintHost : THostServices {
  std::vector<std::string> Hints;
  std::vector<TPlugMenuEntry> Entries;
  std::vector<intptr_t> EntryQueries;  // parameter index of each message 18
  intptr_t HostMessage(intptr_t, int32_t Id, intptr_t Index, intptr_t Value) override {
    if (Id != hmMenuEntry) return 0;
    EntryQueries.push_back(Index);
    // Value is the entry's position. With three entries, 0 to 2 give an address and 3 gives 0,
    // which ends the listing. The address points into Entries, so it holds until that vector is
    // changed.
    return Value >= 0 && size_t(Value) < Entries.size() ? reinterpret_cast<intptr_t>(&Entries[size_t(Value)]) : 0;
  }
  void ParamEdited(intptr_t, int32_t, int32_t) override {}
  void HintText(intptr_t, const char* Text) override { Hints.emplace_back(Text); }
  void LockProcessing(intptr_t) override {}
  void UnlockProcessing(intptr_t) override {}
};

// Fills itself with one colour.
class TSwatch : public TQuickGraphicControl {
 public:
  TSwatch(TComponent* AOwner, uint32_t Bgra) : TQuickGraphicControl(AOwner), Color32(Bgra) {}
  uint32_t Color32;
  void Paint() override {
    // Without a canvas or its bitmap there is nothing to draw on, and painting is skipped.
    if (TDIB* d = QuickCanvasOf(this) ? QuickCanvasOf(this)->DIB() : nullptr)
      d->FillRect(RECT{0, 0, Width(), Height()}, Color32, 256);
  }
};

// A plugin whose editor is a panel with a windowless swatch and a windowed
// child, attached to the host's window the way the equalizer does it.
class TEditorPlug : public TNativeTamberPlug {
 public:
  // Ownership differs on purpose: the form owns the panel and the swatch, while the panel owns the
  // child. The ownership test depends on this split.
  TEditorPlug(THostServices* AHost, intptr_t ATag) : TNativeTamberPlug(AHost, ATag) {
    auto* form = CreateComponent<TForm>(nullptr);
    EditorForm = form;
    Panel = new TWPControlForm(form);
    Panel->SetBounds(0, 0, 340, 150);
    Panel->SetColor(0x3B3731);
    Panel->SetParent(form);
    Swatch = new TSwatch(form, 0xFFE5C4B3u);
    Swatch->SetBounds(15, 4, 29, 123);
    // The part before the first bar is empty; what follows it is the text the host is expected to
    // receive.
    Swatch->SetHint("|^b^aBand 3 level");
    Swatch->SetParent(Panel);
    Child = new TQuickCustomControl(Panel);  // owned by the panel, not the form
    Child->SetBounds(200, 20, 40, 40);
    Child->SetHint("child");
    Child->SetParent(Panel);
  }
  // The base class goes first and a non-zero answer ends the matter. Otherwise a window message
  // with a handle attaches the panel to that host window, and one with 0 takes it back to the
  // editor form.
  intptr_t HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept override {
    if (intptr_t r = TNativeTamberPlug::HandleMessage(Id, Index, Value)) return r;
    if (Id == pmEditorWindow) {
      if (Value)
        AttachToWindow(Panel, reinterpret_cast<HWND>(Value));
      else
        AttachToControlWindow(Panel, nullptr, static_cast<TWinControl*>(EditorForm));
      // Read after either attach. Until the first window message arrives there is no editor
      // handle, which the ownership and picture tests use as their starting state.
      EditorHandle = Panel->Handle();
    }
    return 0;
  }
  void TransferState(IStream*, bool) noexcept override {}
  void QueryText(int32_t, int32_t, intptr_t, char*) noexcept override {}
  int32_t AccessParameter(int32_t, int32_t Value, int32_t) noexcept override { return Value; }
  void RenderEffect(const float*, float*, int32_t) noexcept override {}
  void EditorIdleStep() override { ++IdleSteps; }

  TWPControlForm* Panel;
  TSwatch* Swatch;
  TQuickCustomControl* Child;
  int IdleSteps = 0;
};

using cctest::Pump;

// Registered already? Registering again answers 2; a new registration is undone.
bool Registered(TAnimStep Step) {
  const int32_t code = AnimRegisterStep(Step, false);
  if (code == 1) AnimUnregisterStep(Step);
  return code == 2;
}

class EditorHosting : public ::testing::Test {
 protected:
  // The host windows lie side by side, A from x 0 and B from x 400, each as large as the panel. A
  // screen position therefore tells which editor the cursor is over.
  void SetUp() override {
    HostA = WrapForeignWindow(0xA1, 340, 150, 0, 0);
    HostB = WrapForeignWindow(0xB2, 340, 150, 400, 0);
  }
  void TearDown() override {
    // The plugins go before the windows their panels may still be attached to. A test that
    // disposes one itself sets its pointer to null so that it is not disposed twice here.
    for (TEditorPlug* p : {A, B})
      if (p) p->Dispose();
    ReleaseForeignWindow(0xA1);
    ReleaseForeignWindow(0xB2);
    Pump();
  }
  // A step is matched by its object and method together, so one built afresh here finds the one
  // the framework registered.
  TAnimStep Hover() const { return Method<&TPlugHelper::HoverStep>(PlugHelper); }
  static TAnimStep Idle(TEditorPlug* P) { return Method<&TNativeTamberPlug::EditorIdleStep>(P); }

  THintHost Host1, Host2;
  TEditorPlug* A = nullptr;
  TEditorPlug* B = nullptr;
  HWND HostA = nullptr, HostB = nullptr;
};

}  // namespace

TEST_F(EditorHosting, ShownEditorsKeepTheHoverStepAndEachIdleStep) {
  A = new TEditorPlug(&Host1, 1);
  B = new TEditorPlug(&Host2, 2);
  // Creating editors is not enough to start the hover step; showing the first one is.
  EXPECT_FALSE(Registered(Hover()));
  A->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostA));
  EXPECT_EQ(GetParent(A->EditorHandle), HostA);
  EXPECT_TRUE(IsWindowVisible(A->EditorHandle));
  B->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostB));
  A->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostA));  // shown twice: listed once
  ASSERT_EQ(PlugHelper->ShownEditors->Count(), 2);
  EXPECT_EQ(PlugHelper->ShownEditors->Get<TEditorPlug>(0), A);
  EXPECT_TRUE(Registered(Hover()));
  EXPECT_TRUE(Registered(Idle(A)));
  EXPECT_TRUE(Registered(Idle(B)));

  A->HandleMessage(pmEditorWindow, 0, 0);
  EXPECT_NE(GetParent(A->EditorHandle), HostA);
  EXPECT_FALSE(IsWindowVisible(A->EditorHandle));
  EXPECT_TRUE(Registered(Hover())) << "one editor is still shown";
  EXPECT_FALSE(Registered(Idle(A)));
  A->HandleMessage(pmEditorWindow, 0, 0);  // hidden twice: nothing more
  // With this flag set, hiding takes the editor off the shown list but leaves its idle step
  // running until SetEditorIdle(false) removes it.
  B->KeepIdleWhenHidden = true;
  B->HandleMessage(pmEditorWindow, 0, 0);
  EXPECT_FALSE(Registered(Hover()));
  EXPECT_TRUE(Registered(Idle(B))) << "kept while hidden";
  B->SetEditorIdle(false);
  EXPECT_FALSE(Registered(Idle(B)));
  EXPECT_EQ(PlugHelper->ShownEditors->Count(), 0);

  // Disposing a shown editor's object takes its entry and the hover step with it.
  B->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostB));
  B->Dispose();
  B = nullptr;
  EXPECT_EQ(PlugHelper->ShownEditors->Count(), 0);
  EXPECT_FALSE(Registered(Hover()));
}

TEST_F(EditorHosting, OwnsControlByOwnerOrByWindow) {
  A = new TEditorPlug(&Host1, 1);
  B = new TEditorPlug(&Host2, 2);
  EXPECT_TRUE(OwnsControl(A, A->Swatch)) << "owned by the editor form";
  EXPECT_FALSE(OwnsControl(A, A->Child)) << "owned by the panel, and no editor handle yet";
  A->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostA));
  EXPECT_TRUE(OwnsControl(A, A->Child)) << "its window is inside the editor's";
  EXPECT_TRUE(OwnsControl(A, A->Panel));
  EXPECT_FALSE(OwnsControl(B, A->Child));
  EXPECT_FALSE(OwnsControl(B, A->Swatch));
  auto* loose = new TSwatch(nullptr, 0);  // windowless, no parent
  EXPECT_FALSE(OwnsControl(A, loose));
  // The loose control still has no owner, so the answer can change only through its new parent,
  // whose window lies inside A's editor.
  loose->SetParent(A->Child);  // windowless: its parent's window decides
  EXPECT_TRUE(OwnsControl(A, loose));
  delete loose;
  EXPECT_FALSE(OwnsControl(nullptr, A->Swatch));
  EXPECT_FALSE(OwnsControl(A, nullptr));
}

TEST_F(EditorHosting, HintsGoToTheEditorOwningTheHintControl) {
  A = new TEditorPlug(&Host1, 1);
  B = new TEditorPlug(&Host2, 2);
  // The application object is shared between tests, so a hint control left by an earlier one is
  // dropped first.
  Application->SetHintControl(nullptr);
  Application->SetHint("|nobody");
  EXPECT_TRUE(Host1.Hints.empty() && Host2.Hints.empty()) << "no editor shown: nothing routed";
  A->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostA));
  B->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostB));

  // The hover step finds the control under the cursor, disabled or not.
  B->Swatch->SetEnabled(false);
  // Screen point (420, 50) is (20, 50) in B's editor, inside the swatch, which covers x 15 to 43
  // and y 4 to 126.
  SetCursorPos(400 + 20, 50);
  PlugHelper->HoverStep();
  EXPECT_EQ(Application->HintControl(), B->Swatch);
  ASSERT_EQ(Host2.Hints.size(), 1u);
  EXPECT_EQ(Host2.Hints[0], "^b^aBand 3 level");
  PlugHelper->HoverStep();
  EXPECT_EQ(Host2.Hints.size(), 1u) << "the same text is not routed again";

  A->Panel->SetHint("panel");
  // In A's editor this point misses both the swatch and the child, which covers x 200 to 239 and y
  // 20 to 59, so the panel itself is found.
  SetCursorPos(100, 100);
  PlugHelper->HoverStep();
  EXPECT_EQ(Application->HintControl(), A->Panel);
  ASSERT_EQ(Host1.Hints.size(), 1u);
  EXPECT_EQ(Host1.Hints[0], "panel") << "a hint without a bar goes whole";

  // A control of no shown editor: the first shown editor.
  auto* stray = new TSwatch(nullptr, 0);
  Application->SetHintControl(stray);
  // The text is split at the first bar only: "x" is dropped and the second bar stays in what the
  // host gets.
  Application->SetHint("x|stray|more");
  ASSERT_EQ(Host1.Hints.size(), 2u);
  EXPECT_EQ(Host1.Hints[1], "stray|more");
  delete stray;
  // Destroying the hint control must also clear the application's pointer to it, or the next step
  // would work with a freed object.
  EXPECT_EQ(Application->HintControl(), nullptr);

  // While a control holds the capture the step leaves the hint alone.
  SetCapture(B->Child->Handle());
  // The cursor is over B's swatch, which the step picked up earlier from this same spot. The hint
  // control staying null is thus due to the capture alone.
  SetCursorPos(400 + 20, 50);
  PlugHelper->HoverStep();
  EXPECT_EQ(Application->HintControl(), nullptr);
  ReleaseCapture();
}

TEST_F(EditorHosting, HostMenuEntriesReplaceTheOldOnesAfterTheKeptItems) {
  A = new TEditorPlug(&Host1, 1);
  auto* menu = new TPopupMenu(nullptr);
  TMenuItem* root = menu->Items();
  for (const char* caption : {"&Reset", "-", "old 1", "old 2", "old 3"}) {
    auto* item = new TMenuItem(menu);
    item->SetCaption(caption);
    root->Add(item);
  }
  // Kept to show that the first two items survive as the same objects and are not rebuilt with
  // equal captions.
  TMenuItem* reset = root->Items(0);
  TMenuItem* line = root->Items(1);
  Host1.Entries = {{"Automate", 0}, {"Learn \xE2\x86\x92 MIDI", pmeChecked}, {"Greyed", pmeDisabled}};
  struct TClicks {
    TObject* Last = nullptr;
    void Click(TObject* Sender) { Last = Sender; }
  } clicks;
  // 4 is the parameter index passed on with each query, and 2 is the number of leading items to
  // keep. The three old items after them are replaced.
  AddHostMenuItems(A, root, 4, 2, Method<&TClicks::Click>(&clicks));
  ASSERT_EQ(root->Count(), 5);
  EXPECT_EQ(root->Items(0), reset);
  EXPECT_EQ(root->Items(1), line);
  EXPECT_FALSE(line->Visible());
  // Three entries take four queries, because the last one, answered with 0, is how the end is
  // found.
  EXPECT_EQ(Host1.EntryQueries, (std::vector<intptr_t>{4, 4, 4, 4}));
  const char* captions[] = {"Automate", "Learn \xE2\x86\x92 MIDI", "Greyed"};
  for (int n = 0; n < 3; ++n) {
    TMenuItem* item = root->Items(2 + n);
    EXPECT_EQ(item->Caption(), captions[n]);
    // The tag holds the entry's position in the host's list, so a click handler can tell from the
    // sender which entry was chosen.
    EXPECT_EQ(item->Tag(), n);
    EXPECT_EQ(item->Checked(), n == 1);
    EXPECT_EQ(item->Enabled(), n != 2);
    // Reset on each pass, so that the disabled entry cannot pass or fail on the sender left by the
    // one before.
    clicks.Last = nullptr;
    item->Click();
    EXPECT_EQ(clicks.Last, n == 2 ? nullptr : item) << "a disabled entry does not click";
  }
  // A host with no entries: only the kept items stay.
  Host1.Entries.clear();
  AddHostMenuItems(A, root, 4, 2, Method<&TClicks::Click>(&clicks));
  EXPECT_EQ(root->Count(), 2);
  // The items were created with the menu as owner and go with it.
  delete menu;
}

TEST_F(EditorHosting, PictureIsTheEditorBottomUpIn24Bits) {
  A = new TEditorPlug(&Host1, 1);
  // The fill value makes untouched bytes recognisable after the refused calls.
  std::vector<uint8_t> pixels(100 * 100 * 3, 0xAB);
  // The record names the buffer and the largest size the host accepts, here 100 by 100. Width and
  // Height start at 0 and are filled in with the size drawn.
  PreviewRecord rec{pixels.data(), 100, 100, 0, 0, 0};
  EXPECT_EQ(A->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec)), 0);
  EXPECT_EQ(rec.Width, 0) << "no editor handle yet: the record stays";
  A->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(HostA));
  Pump();

  // Records that cannot be drawn into are left as they are.
  for (PreviewRecord bad : {PreviewRecord{pixels.data(), 0, 100, 0, 0, 0}, PreviewRecord{pixels.data(), 100, -5, 0, 0, 0},
                            PreviewRecord{pixels.data(), 100, 100, 0, 7, 0}, PreviewRecord{nullptr, 100, 100, 0, 0, 0}}) {
    // A copy taken before the call lets the whole record be compared byte for byte, not just its
    // size fields.
    PreviewRecord before = bad;
    EXPECT_EQ(A->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&bad)), 0);
    EXPECT_EQ(std::memcmp(&before, &bad, sizeof bad), 0);
  }
  EXPECT_EQ(A->HandleMessage(pmEditorPicture, 0, 0), 0);
  EXPECT_EQ(pixels[0], 0xAB);

  // A drawn picture is answered with 0 just like a refused one, so the size in the record is what
  // tells them apart.
  EXPECT_EQ(A->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec)), 0);
  EXPECT_EQ(rec.Width, 100);
  EXPECT_EQ(rec.Height, 100);
  auto at = [&](int x, int y) {  // editor coordinates; rows are stored bottom-up
    // Rows are 100 pixels of 3 bytes with the bottom row first. For (20, 4) the stored row is 95,
    // the pixel 9520 and the byte offset 28560.
    const uint8_t* p = &pixels[size_t((99 - y) * 100 + x) * 3];
    // Blue comes first in memory and lands in the lowest byte. SetColor has red lowest instead,
    // which is why the panel's 0x3B3731 reads back as 0x31373B.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  };
  EXPECT_EQ(at(0, 0), 0x31373Bu) << "the panel colour, red 49 green 55 blue 59, as blue green red bytes";
  EXPECT_EQ(at(99, 99), 0x31373Bu);
  EXPECT_EQ(at(20, 0), 0x31373Bu);
  EXPECT_EQ(at(20, 4), 0xE5C4B3u) << "the swatch, its top row";
  // The editor is cropped to the allowed size, not scaled: the swatch still ends at column 43 and
  // still fills the bottom row, 99, since it reaches down to y 126.
  EXPECT_EQ(at(43, 99), 0xE5C4B3u);
  EXPECT_EQ(at(44, 50), 0x31373Bu);

  // The whole editor when the host allows more.
  std::vector<uint8_t> big(400 * 200 * 3, 0);
  // The size is limited by the editor here, so rows are 340 pixels long, not 400. The picture
  // takes 340 x 150 x 3 = 153000 bytes of the 240000. Rows spaced for 400 pixels would run past
  // that mark and change the byte checked below.
  PreviewRecord whole{big.data(), 400, 200, 0, 0, 0};
  A->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&whole));
  EXPECT_EQ(whole.Width, 340);
  EXPECT_EQ(whole.Height, 150);
  EXPECT_EQ(big[size_t(340 * 150 * 3)], 0) << "nothing past width x height x 3 bytes";
}

TEST_F(EditorHosting, MenuNavigationWithoutAnOpenMenuAnswers0) {
  A = new TEditorPlug(&Host1, 1);
  EXPECT_EQ(A->HandleMessage(pmMenuNavigate, 1, 0), 0);
}
