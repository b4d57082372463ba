/*
 * Exercises forms, windowed controls, the screen object and the control canvas against the
 * headless window system. Most tests act on one side, through a control's methods or straight
 * through window calls, and then check that the other side agrees. The form supplied by the
 * fixture serves as parent; tests that need a frame, a host window, a modal loop or a resource
 * create further forms and free them before they end. The resource test relies on the class tables
 * below, which tie names in the text to C++ members.
 */
#include "tests/classlib_controls/ControlsFixture.h"

#include "platform/classlib/FormReader.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Gdi.h"

using namespace cctest;

namespace {

// Adds no behaviour; it exists to give the resource a control class of its own to name.
class TKnob : public TGraphicControl {
  TAMBER_CLASS(TKnob)
  using TGraphicControl::TGraphicControl;
};
const TClassInfo TKnob::StaticClass{
    .ClassName = "TKnob", .Parent = &TGraphicControl::StaticClass, .Create = &ComponentFactory<TKnob>};

// A form read from its own resource, counting its creation events.
class TResForm : public TForm {
  TAMBER_CLASS(TResForm)
  using TForm::TForm;
  TKnob* Knob = nullptr;
  TPopupMenu* Menu1 = nullptr;
  int Creates = 0;
  // Stays -1 if the event never runs or runs before Knob is set; otherwise it holds the width the
  // knob had at that moment. 40 therefore proves that the children were loaded first.
  int KnobWidthAtCreate = -1;
  void FormCreate(TObject*) {
    ++Creates;
    KnobWidthAtCreate = Knob ? Knob->Width() : -1;
  }

 private:
  static const TMethodEntry Methods[];
  static const TFieldEntry Fields[];
};
const TMethodEntry TResForm::Methods[] = {Handler<&TResForm::FormCreate>("FormCreate")};
// These names must equal the object names in the resource, since the reader finds the field to
// fill by name.
const TFieldEntry TResForm::Fields[] = {Field<TResForm, &TResForm::Knob>("Knob"),
                                        Field<TResForm, &TResForm::Menu1>("Menu1")};
// Knob refers to Menu1 before Menu1 appears in the text, so the reference can be resolved only
// after the later object has been read. Knob gives no font of its own, which lets the test see the
// form's Font.Height of -13 arrive there.
const char* const kResText = R"(object ResForm: TResForm
  Left = 10
  Top = 20
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'Res'
  ClientWidth = 250
  ClientHeight = 120
  Color = clBlack
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -13
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poDefault
  Scaled = False
  PixelsPerInch = 96
  TextHeight = 13
  OldCreateOrder = False
  OnCreate = FormCreate
  object Knob: TKnob
    Left = 5
    Top = 6
    Width = 40
    Height = 30
    Cursor = crHandPoint
    Hint = 'Level|Band level'
    PopupMenu = Menu1
  end
  object Menu1: TPopupMenu
  end
end
)";
const TClassInfo TResForm::StaticClass{.ClassName = "TResForm",
                                       .Parent = &TForm::StaticClass,
                                       .Methods = TResForm::Methods,
                                       .Fields = TResForm::Fields,
                                       .Create = &ComponentFactory<TResForm>,
                                       .Resource = kResText};

// Counts OnDestroy. It must outlive the form it is attached to, as the event fires during Free.
class TDestroyer : public TObject {
 public:
  int Count = 0;
  void Gone(TObject*) { ++Count; }
};

}  // namespace

TEST_F(ControlsTest, AFormIsReadFromItsResourceThenCreated) {
  // Done before the form is created, because the text gives the classes of nested objects only by
  // name.
  RegisterClasses({&TKnob::StaticClass, &TPopupMenu::StaticClass});
  auto* f = CreateComponent<TResForm>(nullptr);
  EXPECT_EQ(f->Creates, 1);
  EXPECT_EQ(f->KnobWidthAtCreate, 40);  // OnCreate after every property is in
  // Left 10 + 250 gives 260 and Top 20 + 120 gives 140.
  EXPECT_EQ(f->BoundsRect(), (RECT{10, 20, 260, 140}));  // no frame: client size = size
  EXPECT_EQ(f->Caption(), "Res");
  EXPECT_EQ(f->BorderIcons(), 0);
  EXPECT_EQ(f->Position(), poDefault);
  EXPECT_FALSE(f->Scaled());
  EXPECT_EQ(f->Color(), clBlack);
  ASSERT_NE(f->Knob, nullptr);
  EXPECT_EQ(f->Knob->Parent(), f);
  EXPECT_EQ(f->Knob->Cursor(), crHandPoint);
  EXPECT_EQ(f->Knob->PopupMenu(), f->Menu1);
  EXPECT_EQ(f->Knob->Font()->Height(), -13);  // inherited from the form after loading
  EXPECT_TRUE(f->Knob->ParentFont());
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(GetOwnerForm(f->Knob), f);
  EXPECT_EQ(GetParentForm(f->Knob), f);
  EXPECT_EQ(FindGlobalComponent("ResForm"), f);
  // The writer skips inherited values and round-trips the ones set.
  std::string text = WriteComponentResText(f);
  // Cursor was set in the resource and must be written; ParentFont was left at its inherited value
  // and must not be.
  EXPECT_NE(text.find("Cursor = crHandPoint"), std::string::npos) << text;
  EXPECT_EQ(text.find("ParentFont"), std::string::npos) << text;
  TDestroyer d;
  f->OnDestroy = Method<&TDestroyer::Gone>(&d);
  // The form must also leave the global name lookup, or "ResForm" would still lead to a freed
  // object.
  f->Free();
  EXPECT_EQ(d.Count, 1);
  EXPECT_EQ(FindGlobalComponent("ResForm"), nullptr);
}

TEST_F(ControlsTest, BorderStyleDecidesTheNonClientAreaAndStayOnTopTheBand) {
  // The fixture's form is borderless: the client area is the window.
  RECT wr, cr;
  GetWindowRect(Form->WindowHandle(), &wr);
  GetClientRect(Form->WindowHandle(), &cr);
  EXPECT_EQ(cr.Width(), wr.Width());
  EXPECT_EQ(Form->ClientWidth(), 400);

  auto* framed = CreateComponent<TForm>(nullptr);
  framed->SetFormStyle(fsStayOnTop);
  framed->SetBounds(0, 0, 300, 200);
  // No window has been shown yet, so the outer size is worked out from the client size plus an
  // estimated frame. The checks after Show repeat the client size to prove the estimate matched
  // the real window.
  framed->SetClientWidth(250);
  framed->SetClientHeight(120);
  const int frame = GetSystemMetrics(SM_CXSIZEFRAME);
  EXPECT_EQ(framed->ClientWidth(), 250);
  EXPECT_EQ(framed->Width(), 250 + 2 * frame);
  EXPECT_GT(framed->Height(), 120 + 2 * frame);  // and a caption
  framed->Show();
  Pump();
  // The window's frame is the one estimated before it existed.
  EXPECT_EQ(framed->ClientWidth(), 250);
  EXPECT_EQ(framed->ClientHeight(), 120);
  EXPECT_TRUE(GetWindowLong(framed->WindowHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLong(Form->WindowHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Changed while the window exists: the topmost bit must go at once, with no pump in between.
  framed->SetFormStyle(fsNormal);
  EXPECT_FALSE(GetWindowLong(framed->WindowHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  framed->Free();
}

TEST_F(ControlsTest, WindowedChildrenShowHideAndMoveToAForeignParentWindow) {
  auto* panel = Add<TRecCustom>(10, 10, 100, 80);
  EXPECT_TRUE(panel->HandleAllocated());  // the form is showing: the child's window is made
  // Valid for the checks up to the move; afterwards the panel is asked for its handle again
  // instead of reusing this one.
  HWND h = panel->WindowHandle();
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetParent(h), Form->WindowHandle());
  panel->Hide();
  EXPECT_FALSE(IsWindowVisible(h));
  panel->Show();
  EXPECT_TRUE(IsWindowVisible(h));

  // The way an editor panel is put into a host's window: leave the form, live in that window.
  auto* host = CreateComponent<TForm>(nullptr);
  host->SetBorderStyle(bsNone);
  host->SetBounds(600, 100, 300, 300);
  host->Show();
  // The panel leaves its parent control first, then takes the bare window as parent. It stays
  // owned by the fixture's form throughout, so only its place changes.
  panel->SetParent(nullptr);
  panel->SetParentWindow(host->Handle());
  ASSERT_TRUE(panel->HandleAllocated());
  EXPECT_EQ(GetParent(panel->WindowHandle()), host->WindowHandle());
  EXPECT_TRUE(IsWindowVisible(panel->WindowHandle()));
  EXPECT_EQ(FindControl(panel->WindowHandle()), panel);
  // Moving bounds of a foreign-parented control works in that window's coordinates.
  panel->SetBounds(20, 30, 100, 80);
  RECT r;
  GetWindowRect(panel->WindowHandle(), &r);
  // The host is borderless at 600,100, so the panel's 20,30 becomes 620,130 on the screen.
  EXPECT_EQ(r.left, 620);
  EXPECT_EQ(r.top, 130);
  // Back into the form straight from the foreign window.
  panel->SetParent(Form);
  ASSERT_TRUE(panel->HandleAllocated());
  // Taking a parent control clears the foreign window, so the two kinds of parent are not held
  // together.
  EXPECT_EQ(panel->ParentWindow(), nullptr);
  EXPECT_EQ(GetParent(panel->WindowHandle()), Form->WindowHandle());
  host->Free();
  // The panel has already moved out, so freeing its former host must not take its window along.
  EXPECT_TRUE(IsWindow(panel->WindowHandle()));

  // A windowed control with no window to live in cannot make one.
  auto* orphan = new TCustomControl(Form);
  EXPECT_THROW(orphan->HandleNeeded(), EInvalidOperation);
  orphan->Free();
}

TEST_F(ControlsTest, ResizeFollowsTheWindowAndBoundsComeBackFromIt) {
  struct TCounter : TObject {
    int N = 0;
    void Resized(TObject*) { ++N; }
  } counter;
  auto* panel = Add<TCustomControl>(10, 10, 100, 80);
  // Attached only after the panel has its first size, so the count starts from 0 with the changes
  // below.
  panel->OnResize = Method<&TCounter::Resized>(&counter);
  panel->SetBounds(10, 10, 120, 80);
  EXPECT_EQ(counter.N, 1);
  panel->SetBounds(30, 10, 120, 80);  // a move alone is no resize
  EXPECT_EQ(counter.N, 1);
  // This goes past the control straight to its window. The bounds must follow at once, 5 + 70 = 75
  // and 6 + 60 = 66, and the changed size raises the count to 2.
  SetWindowPos(panel->WindowHandle(), nullptr, 5, 6, 70, 60, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(panel->BoundsRect(), (RECT{5, 6, 75, 66}));
  EXPECT_EQ(counter.N, 2);
}

TEST_F(ControlsTest, TheCursorTableAnswersTheDefaultForMissingIdentifiersAndOwnsWhatIsInstalled) {
  // The cursor keeps its own copy of the bitmap, so the bitmap can be deleted here. The caller
  // owns the returned cursor until it is installed in Screen.
  auto makeCursor = [] {
    HBITMAP color = CreateCompatibleBitmap(nullptr, 4, 4);
    ICONINFO ii;
    ii.hbmColor = color;
    HCURSOR c = CreateIconIndirect(&ii);
    DeleteObject(color);
    return c;
  };
  EXPECT_EQ(Screen->Cursors(crNone), nullptr);
  EXPECT_EQ(Screen->Cursors(crDefault), Screen->DefaultCursor());
  EXPECT_EQ(Screen->Cursors(205), Screen->DefaultCursor());  // nothing installed
  EXPECT_EQ(Screen->Cursors(crHandPoint), LoadCursor(nullptr, IDC_HAND));

  HCURSOR a = makeCursor(), b = makeCursor();
  Screen->SetCursors(205, a);
  EXPECT_EQ(Screen->Cursors(205), a);
  Screen->SetCursors(205, b);  // replaces and destroys a
  EXPECT_EQ(Screen->Cursors(205), b);
  TCursorImage img;
  // A cursor that no longer yields an image has been destroyed; this is how the test sees that the
  // table released the one it replaced.
  EXPECT_FALSE(GetCursorImage(a, &img));
  // A null cursor removes the entry and destroys b, which the table owned.
  Screen->SetCursors(205, nullptr);  // back to the default
  EXPECT_EQ(Screen->Cursors(205), Screen->DefaultCursor());
  EXPECT_FALSE(GetCursorImage(b, &img));

  HCURSOR arrow = makeCursor();
  Screen->SetCursors(crDefault, arrow);
  EXPECT_EQ(Screen->Cursors(-15 - 200), arrow);  // every unknown identifier follows the default
  EXPECT_EQ(Screen->Cursors(crDefault), arrow);
}

TEST_F(ControlsTest, ScreenAnswersComeFromTheDesktopConfiguration) {
  TDesktopConfig cfg = GetDesktopConfig();
  cfg.ScreenPPI = 144;
  TMonitorConfig second;
  // The second monitor stands to the right of the first and begins 200 pixels higher. It ends at
  // 824, above the first one's 1080, so the desktop height is 200 + 1080 = 1280.
  second.Bounds = {1920, -200, 3200, 824};
  second.WorkArea = {1920, -200, 3200, 800};
  cfg.Monitors.push_back(second);
  SetDesktopConfig(cfg);

  EXPECT_EQ(Screen->PixelsPerInch(), 144);
  EXPECT_EQ(Screen->DesktopHeight(), 1280);  // -200 .. 1080
  EXPECT_EQ(Screen->WorkAreaRect(), (RECT{0, 0, 1920, 1040}));
  ASSERT_EQ(Screen->MonitorCount(), 2);
  // x 2000 lies between 1920 and 3200 and y 0 between -200 and 824, so the point belongs to the
  // second monitor.
  TMonitor* m = Screen->MonitorFromPoint({2000, 0});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->BoundsRect(), second.Bounds);
  EXPECT_EQ(m->WorkareaRect(), second.WorkArea);
  EXPECT_FALSE(m->Primary());
  EXPECT_TRUE(Screen->PrimaryMonitor()->Primary());
  // The point is left of both monitors: mdNull reports that as no monitor, while mdNearest picks
  // the first, whose left edge is at 0.
  EXPECT_EQ(Screen->MonitorFromPoint({-5000, 0}, mdNull), nullptr);
  EXPECT_EQ(Screen->MonitorFromPoint({-5000, 0}, mdNearest), Screen->Monitors(0));

  Mouse->SetCursorPos({123, 456});
  EXPECT_EQ(Mouse->CursorPos(), (POINT{123, 456}));
  Mouse->SetCapture(Form->WindowHandle());
  EXPECT_EQ(Mouse->Capture(), Form->WindowHandle());
  Mouse->SetCapture(nullptr);
  EXPECT_EQ(Mouse->Capture(), nullptr);
}

TEST_F(ControlsTest, TheControlCanvasTakesItsOwnDcWhenNoneIsAttached) {
  // The default recorder paints nothing while its PaintColor is clNone, so the green pixels can
  // only come from the drawing below.
  auto* c = Add(30, 20, 10, 10);
  TCanvas* canvas = c->Canvas();
  ASSERT_FALSE(canvas->HandleAllocated());
  canvas->Brush()->SetColor(clLime);
  canvas->FillRect({-100, -100, 100, 100});  // clipped to the control
  // Gives back the device context that the drawing call obtained by itself, leaving the canvas as
  // detached as it was at the start.
  static_cast<TControlCanvas*>(canvas)->FreeHandle();
  EXPECT_FALSE(canvas->HandleAllocated());
  HWND h = Form->WindowHandle();
  // The control covers x 30 to 39 and y 20 to 29. Its first and last pixels must be green, and the
  // neighbours at x 40 and x 29 must not be; the mask drops the top byte, which is not colour.
  EXPECT_EQ(ReadWindowPixel(h, 30, 20) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(ReadWindowPixel(h, 39, 29) & 0xFFFFFF, 0x00FF00u);
  EXPECT_NE(ReadWindowPixel(h, 40, 20) & 0xFFFFFF, 0x00FF00u);
  EXPECT_NE(ReadWindowPixel(h, 29, 20) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(ControlsTest, CloseFollowsTheCloseActionAndEndsAModalLoop) {
  struct TCloser : TObject {
    TCloseAction Action = caHide;
    // The action comes in by reference, and what the handler leaves in it decides what the form
    // does.
    void OnClose(TObject*, TCloseAction& A) { A = Action; }
  } closer;
  struct Case {
    TCloseAction action;
    bool visibleAfter;
  } cases[] = {{caHide, false}, {caNone, true}};
  for (const Case& k : cases) {
    closer.Action = k.action;
    Form->OnClose = Method<&TCloser::OnClose>(&closer);
    // Shown again for each case, so the result does not depend on how the previous one left the
    // form.
    Form->Show();
    PostMessage(Form->WindowHandle(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(Form->Visible(), k.visibleAfter) << k.action;
  }
  // caFree frees the form once the waiting messages are handled.
  closer.Action = caFree;
  Form->Close();
  // Saved before the pump, because Form points to a freed object afterwards and can no longer be
  // asked for its handle.
  HWND h = Form->WindowHandle();
  EXPECT_TRUE(IsWindow(h));  // still alive until the queue runs
  Pump();
  EXPECT_FALSE(IsWindow(h));
  // TearDown would otherwise free the form a second time.
  Form = nullptr;

  auto* dialog = CreateComponent<TForm>(nullptr);
  // The window has to exist before a message can be posted to it, yet the form must stay hidden
  // for ShowModal to accept it.
  dialog->HandleNeeded();
  // Posted beforehand because ShowModal does not return until its loop ends. The waiting WM_CLOSE
  // is picked up by that loop and ends it with mrCancel.
  PostMessage(dialog->WindowHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_FALSE(dialog->Visible());
  EXPECT_FALSE(dialog->IsModal());
  dialog->Show();
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);  // a visible window cannot go modal
  dialog->Free();
}
