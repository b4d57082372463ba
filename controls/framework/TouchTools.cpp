/*
 * Turns the inputs of one WM_TOUCH into per-finger records and calls DoTouch for each run of
 * records that share a control. ProcessTouchMessage converts the positions, finds or inserts the
 * finger's record and picks its control at a down; Dispatch then hands the records over and drops
 * those of lifted fingers. Both need the records of one control to be adjacent. The touch window
 * and the controls in the records are watched through free notifications, so that destroying one
 * clears the pointers to it. TouchToolsStartup has to run first, as it fills the function table
 * and creates the engine.
 */
#include "controls/framework/TouchTools.h"

#include <cmath>
#include <vector>

#include "platform/winsys/Desktop.h"
#include "platform/winsys/Window.h"

TTouchEngine* TouchEngine = nullptr;

namespace {
TTouchFunctions GTouchFunctions;
}

// ---- contact queries

bool TTouchContact::MarkStart() {
  // Dispatch turns the down flag into a move once the control has been called, so this succeeds
  // only while the down itself is being handled.
  if (!IsDown()) return false;
  StartX = X;
  StartY = Y;
  StartTime = Time;
  StartTime2 = Time;
  return true;
}

bool TTouchContact::MoveDelta(float& dx, float& dy) const {
  // When none of the three flags is set, dx and dy keep whatever the caller put there.
  if (!(Flags & (TOUCHEVENTF_MOVE | TOUCHEVENTF_DOWN | TOUCHEVENTF_UP))) return false;
  // Every shared metrics object carries the same physical density.
  const float trueScale = MainMetrics && MainMetrics->TrueScale > 0 ? MainMetrics->TrueScale : 1.0f;
  // With a TrueScale of 1.5, X 130 and StartX 100 give 20 units.
  dx = (X - StartX) / trueScale;
  dy = (Y - StartY) / trueScale;
  return true;
}

// ---- TTouchEngine

TTouchEngine::TTouchEngine(TComponent* AOwner) : TComponent(AOwner), FContacts(sizeof(TTouchContact), true) {}

TTouchEngine::~TTouchEngine() {
  ClearContacts();
}

TTouchContact* TTouchEngine::Contact(int Index) const {
  // The index counts from the start of the current batch. Outside DoTouch the batch is empty, so
  // any index throws.
  if (Index < 0 || Index >= FBatchCount)
    throw EListError("Touch contact index out of bounds (" + std::to_string(Index) + ")");
  return FContacts.Get<TTouchContact>(FBatchStart + Index);
}

TControl* TTouchEngine::TouchTargetAt(POINT ScreenPos) {
  TControl* c = FindDragTarget(ScreenPos, false);
  return c && (c->ControlStyle() & csTouch) ? c : nullptr;
}

int TTouchEngine::IndexOfControl(const TControl* Control) const {
  for (int i = 0; i < FContacts.Count(); ++i)
    if (FContacts.Get<TTouchContact>(i)->Control == Control) return i;
  return -1;
}

int TTouchEngine::FindId(int32_t Id) const {
  for (int i = 0; i < FContacts.Count(); ++i)
    if (FContacts.Get<TTouchContact>(i)->Id == Id) return i;
  return -1;
}

void TTouchEngine::ClearContacts() {
  std::vector<TControl*> watched;
  for (int i = 0; i < FContacts.Count(); ++i) {
    const TTouchContact* c = FContacts.Get<TTouchContact>(i);
    if (c->Control && c->IsWatched()) watched.push_back(c->Control);
  }
  // The records and the window pointer are cleared before the Unwatch calls, because Unwatch
  // leaves a control alone while it is still the touch window or still found in a record.
  TWinControl* window = FTouchWindow;
  FTouchWindow = nullptr;
  FContacts.SetCount(0);
  FBatchStart = FBatchCount = 0;
  for (TControl* c : watched) Unwatch(c);
  if (window) Unwatch(window);
}

void TTouchEngine::Watch(TControl* Control) {
  if (Control) Control->FreeNotification(this);
}

void TTouchEngine::Unwatch(TControl* Control) {
  if (!Control || Control == FTouchWindow || IndexOfControl(Control) >= 0) return;
  Control->RemoveFreeNotification(this);
}

void TTouchEngine::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FTouchWindow) {
    // Emptying the batch as well makes ContactCount 0 for a DoTouch that is still running.
    FTouchWindow = nullptr;
    FContacts.SetCount(0);
    FBatchStart = FBatchCount = 0;
    return;
  }
  for (int i = 0; i < FContacts.Count(); ++i) {
    TTouchContact* c = FContacts.Get<TTouchContact>(i);
    if (c->Control == AComponent) {
      // The record stays in place so that indexes do not shift under a running Dispatch; its
      // second pass removes records without a control. All records are visited, since one control
      // can hold several fingers.
      c->Control = nullptr;
      c->Flags &= ~tcWatched;
    }
  }
}

void TTouchEngine::Dispatch(HTOUCHINPUT Input) {
  // Groups of consecutive contacts of one control; a control is called only
  // when one of its fingers changed. DoTouch may free controls or clear the
  // contacts, so the bounds are read again at every step.
  for (int i = 0; i < FContacts.Count();) {
    TControl* control = FContacts.Get<TTouchContact>(i)->Control;
    int n = 1;
    bool changed = !(FContacts.Get<TTouchContact>(i)->Flags & tcUnchanged);
    // Records A, A, B, none give a batch of two for A and one for B; the run without a control is
    // skipped.
    while (i + n < FContacts.Count() && FContacts.Get<TTouchContact>(i + n)->Control == control) {
      changed |= !(FContacts.Get<TTouchContact>(i + n)->Flags & tcUnchanged);
      ++n;
    }
    if (control && changed) {
      FBatchStart = i;
      FBatchCount = n;
      TTouchInputInfo info;
      info.Count = n;
      info.Handle = reinterpret_cast<LPARAM>(Input);
      bool handled = false;
      try {
        control->DoTouch(info, handled);
      } catch (...) {
        // One control's failure must not keep the others from their fingers.
      }
      FBatchStart = FBatchCount = 0;
    }
    i += n;
  }

  // Walking backwards keeps a deletion from shifting the records still to be visited.
  for (int i = FContacts.Count() - 1; i >= 0; --i) {
    if (i >= FContacts.Count()) continue;
    TTouchContact* c = FContacts.Get<TTouchContact>(i);
    const uint32_t ev = c->Flags & tcEventMask;
    const bool onlyInRange = (ev & 0xF) == TOUCHEVENTF_INRANGE;
    // A record survives only with a control and a finger still down. One that is merely in range
    // is dropped here and inserted anew by its next input.
    if (c->Control && !(ev & TOUCHEVENTF_UP) && !onlyInRange) {
      c->Flags |= tcDispatched;
      // Flags 0x0A (down, in range) become 0x09 (move, in range), so a following 0x09 at the same
      // place compares as unchanged.
      if (c->Flags & TOUCHEVENTF_DOWN) c->Flags = (c->Flags & ~TOUCHEVENTF_DOWN) | TOUCHEVENTF_MOVE;
      continue;
    }
    TControl* control = c->Control;
    const bool watched = c->IsWatched();
    // Deleted before Unwatch, which would otherwise still find the control in this record.
    FContacts.DeleteItem(i);
    if (control && watched) Unwatch(control);
  }
}

void TTouchEngine::ProcessTouchMessage(TWinControl* Control, TMessage& Message) {
  const HTOUCHINPUT input = reinterpret_cast<HTOUCHINPUT>(Message.LParam);
  try {
    if (Control != FTouchWindow) {
      // FTouchWindow has to change first, since Unwatch refuses the current touch window.
      TWinControl* old = FTouchWindow;
      FTouchWindow = Control;
      Unwatch(old);
      Watch(Control);
    }
    const UINT count = LOWORD(Message.WParam);
    std::vector<TOUCHINPUT> inputs(count);
    if (count > 0 && GTouchFunctions.GetTouchInputInfo &&
        GTouchFunctions.GetTouchInputInfo(input, count, inputs.data(), int(sizeof(TOUCHINPUT)))) {
      const HWND wnd = Control ? Control->Handle() : nullptr;
      struct Point {
        POINT screen;
        float fx, fy;
      };
      std::vector<Point> points(count);
      for (UINT k = 0; k < count; ++k) {
        // Touch input comes in hundredths of a pixel: 12345 is 123.45, split into the whole point
        // 123 and the fraction 0.45. The fraction is set aside because the point conversions take
        // integers, and is added back to the client position.
        const double px = inputs[k].x * 0.01, py = inputs[k].y * 0.01;
        const double rx = std::nearbyint(px), ry = std::nearbyint(py);
        points[k].fx = float(px - rx);
        points[k].fy = float(py - ry);
        points[k].screen = {LONG(rx), LONG(ry)};
        PhysicalToLogicalPoint(wnd, &points[k].screen);
      }

      for (UINT k = 0; k < count; ++k) {
        const TOUCHINPUT& in = inputs[k];
        const Point& pt = points[k];
        int idx = FindId(int32_t(in.dwID));
        if (idx >= 0 && !(FContacts.Get<TTouchContact>(idx)->Flags & tcDispatched)) {
          // A second input for the same finger in one message: the control sees the first one first.
          Dispatch(input);
          // Looked up again because Dispatch may have deleted the record or moved it.
          idx = FindId(int32_t(in.dwID));
        }
        const DWORD ev = in.dwFlags;
        // The control is chosen here only, so later moves and the up stay with it even when the
        // finger leaves its area.
        if ((ev & TOUCHEVENTF_DOWN) || (ev & 0xF) == TOUCHEVENTF_INRANGE) {
          TControl* target = TouchTargetAt(pt.screen);
          uint32_t watchBit = 0;
          // One watch per control is enough: the first contact takes it and carries the bit. The
          // touch window is watched already.
          if ((ev & TOUCHEVENTF_DOWN) && target && IndexOfControl(target) < 0) {
            if (target != FTouchWindow) Watch(target);
            watchBit = tcWatched;
          }
          if (idx < 0) {
            // After the last contact of the same control: contacts stay grouped.
            int at = FContacts.Count();
            // With records A, B a new finger on A goes to index 1, giving A, A, B.
            for (int i = FContacts.Count() - 1; i >= 0; --i)
              if (FContacts.Get<TTouchContact>(i)->Control == target) {
                at = i + 1;
                break;
              }
            auto* c = static_cast<TTouchContact*>(FContacts.InsertItem(at));
            for (int32_t& u : c->UserData) u = -1;
            c->Id = int32_t(in.dwID);
            c->Flags = watchBit;
            idx = at;
          } else if (watchBit) {
            FContacts.Get<TTouchContact>(idx)->Flags |= tcWatched;
          }
          FContacts.Get<TTouchContact>(idx)->Control = target;
        }
        // A move or up of an unknown finger is ignored, for example when its down met no
        // touch-enabled control and the record was dropped.
        if (idx < 0) continue;

        TTouchContact* c = FContacts.Get<TTouchContact>(idx);
        POINT client = pt.screen;
        if (c->Control) client = c->Control->ScreenToClient(pt.screen);
        const float x = float(client.x) + pt.fx, y = float(client.y) + pt.fy;
        float w = -1, h = -1;
        if (in.dwMask & TOUCHINPUTMASKF_CONTACTAREA) {
          w = float(in.cxContact * 0.01);
          h = float(in.cyContact * 0.01);
        }
        // Compared before the record is overwritten. The time is left out, so a resting finger
        // counts as unchanged although its time advances.
        const bool same = (ev & tcEventMask) == (c->Flags & tcEventMask) && x == c->X && y == c->Y &&
                          w == c->Width && h == c->Height;
        c->Time = int32_t(in.dwTime);
        c->X = x;
        c->Y = y;
        c->Width = w;
        c->Height = h;
        // Keeps the system's flags and the watch bit. Losing tcDispatched marks the record as
        // holding input that its control has not seen.
        c->Flags = (ev & (tcWatched - 1)) | (c->Flags & tcWatched) | (same ? tcUnchanged : 0);
      }
      Dispatch(input);
    }
  } catch (...) {
    // Touch input must never take the window's message handling down.
  }
  // Closed last and after the catch: DoTouch receives this handle, and an exception must not leave
  // it open.
  if (GTouchFunctions.CloseTouchInputHandle) GTouchFunctions.CloseTouchInputHandle(input);
}

// ---- unit start-up and clean-up

void TouchToolsStartup() {
  GTouchFunctions = LookupTouchFunctions();
  // All or nothing, so that testing one pointer elsewhere never meets a half-filled table.
  if (!GTouchFunctions.Complete()) GTouchFunctions = TTouchFunctions();
  if (!TouchEngine) TouchEngine = new TTouchEngine(nullptr);
}

void TouchToolsCleanup() {
  if (TouchEngine) {
    TouchEngine->Free();
    TouchEngine = nullptr;
  }
  GTouchFunctions = TTouchFunctions();
}

bool TouchWindowsAvailable() { return GTouchFunctions.Complete(); }
const TTouchFunctions& TouchFunctions() { return GTouchFunctions; }
