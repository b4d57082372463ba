#pragma once
// The process-wide tracker of touch contacts. Windowed Quick controls and forms
// hand it every WM_TOUCH; it keeps one record per finger, grouped by the control
// under the finger when it went down, and asks each control whose fingers
// changed to handle them through DoTouch. The gestures live in the controls.
#include <cstddef>
#include <cstdint>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickLists.h"
#include "platform/classlib/Controls.h"
#include "platform/winsys/TouchInput.h"

// Contact flag bits above the system's touch-event flags.
inline constexpr uint32_t tcWatched = 1u << 29;     // the engine watches Control for this contact
inline constexpr uint32_t tcDispatched = 1u << 30;  // dispatched; waits for new input
inline constexpr uint32_t tcUnchanged = 1u << 31;   // the last input changed nothing
inline constexpr uint32_t tcEventMask = 0x1F;

#pragma pack(push, 4)
struct TTouchContact {
  TControl* Control;       // the control under the finger at its down (with csTouch), or none
  float StartX, StartY;    // client position at the last down (MarkStart)
  int32_t StartTime, StartTime2;
  int32_t Id;              // the system's contact identifier
  int32_t Time;            // time of the last input
  uint32_t Flags;          // event flags of the last input plus the bits above
  float X, Y;              // client position of the last input, with its fraction
  float Width, Height;     // contact size in pixels, -1 when unknown
  int32_t UserData[4];     // the control's; all -1 for a new contact

  bool IsWatched() const { return (Flags & tcWatched) != 0; }
  bool IsDown() const { return (Flags & TOUCHEVENTF_DOWN) != 0; }
  bool IsUp() const { return (Flags & TOUCHEVENTF_UP) != 0; }
  // At a down: the start position and times become the current ones.
  bool MarkStart();
  // Distance from the start in units of 1/96 inch, when the input moved, went
  // down or up.
  bool MoveDelta(float& dx, float& dy) const;
};
#pragma pack(pop)
static_assert(sizeof(TTouchContact) == 68);
static_assert(offsetof(TTouchContact, StartX) == 8);
static_assert(offsetof(TTouchContact, Id) == 24);
static_assert(offsetof(TTouchContact, Flags) == 32);
static_assert(offsetof(TTouchContact, UserData) == 52);

class TTouchEngine : public TComponent {
 public:
  explicit TTouchEngine(TComponent* AOwner);
  ~TTouchEngine() override;

  // The WM_TOUCH handler of windowed Quick controls and forms calls this first.
  // The input handle is always closed; errors are swallowed.
  void ProcessTouchMessage(TWinControl* Control, TMessage& Message);

  // Inside DoTouch: the contacts of the control being called.
  int ContactCount() const { return FBatchCount; }
  TTouchContact* Contact(int Index) const;

  // The touch-enabled control under a screen point, or none.
  static TControl* TouchTargetAt(POINT ScreenPos);
  int IndexOfControl(const TControl* Control) const;
  void ClearContacts();

  TWinControl* TouchWindow() const { return FTouchWindow; }
  // Every contact record (tests and diagnostics).
  const TBufList& Contacts() const { return FContacts; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  int FindId(int32_t Id) const;
  void Dispatch(HTOUCHINPUT Input);
  void Watch(TControl* Control);
  // Stops watching unless it is the touch window or still has contacts.
  void Unwatch(TControl* Control);

  TWinControl* FTouchWindow = nullptr;
  TBufList FContacts;
  int FBatchStart = 0;
  int FBatchCount = 0;
};

// ---- process-wide state, owned by this unit (TouchToolsStartup/TouchToolsCleanup)

extern TTouchEngine* TouchEngine;

// Looks the system's touch functions up and creates the engine.
void TouchToolsStartup();
void TouchToolsCleanup();
// False when any of the touch functions is missing: then no window registers
// for touch and WM_TOUCH is not expected.
bool TouchWindowsAvailable();
// The functions looked up at start-up.
const TTouchFunctions& TouchFunctions();
