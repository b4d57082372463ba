#pragma once
// The base controls of the vector control library and the paint list.
//
// A window root (qfWindowRoot) paints itself and every embedded descendant
// into one off-screen surface per paint and copies it to its window once.
// What to paint where is the paint list of the root: one item per control
// that shows, in z-order (top-most first), each clipped to the part of it
// that no opaque control above covers. The list is rebuilt lazily; every
// change of geometry, order, visibility or opacity only marks it invalid.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickLists.h"
#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/Canvas.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/StringList.h"
#include "platform/winsys/Region.h"

class TQuickPaintList;

// ---- QuickFlags: the painting and hit-testing word of every control and form
inline constexpr uint32_t qfNoFlicker = 0x1;           // buffered painting
inline constexpr uint32_t qfClipRects = 0x2;           // paint once per clip rectangle
inline constexpr uint32_t qfSurfaceOnly = 0x4;         // the canvas gets no DC while painting
inline constexpr uint32_t qfTransparent = 0x8;         // does not cover what lies below
inline constexpr uint32_t qfWindowRoot = 0x10;         // paints all embedded descendants
inline constexpr uint32_t qfUnpainted = 0x20;          // paints nothing itself
inline constexpr uint32_t qfOverlay = 0x40;            // a second pass after the children
inline constexpr uint32_t qfEraseBackground = 0x80;    // WM_ERASEBKGND goes to the default
inline constexpr uint32_t qfLowerDesignHit = 0x100;    // design clicks only below the top quarter
inline constexpr uint32_t qfSolid = 0x200;             // takes the mouse
inline constexpr uint32_t qfTouchTarget = 0x400;       // with qfSolid: a touch hit-test target
inline constexpr uint32_t qfPreciseHitTest = 0x800;    // hits tested against the drawn shape
inline constexpr uint32_t qfNoScroll = 0x1000;         // stays put when the container scrolls
inline constexpr uint32_t qfHotMargins = 0x2000;       // hot rectangle includes the margins

// ---- Paint list

// Item kinds. Bits 0 and 3: the item hides nothing below it; bit 2: the overlay
// pass; bit 1: the container itself.
inline constexpr int32_t pkWindowless = 0;
inline constexpr int32_t pkEmbedded = 1;
inline constexpr int32_t pkBackground = 2;
inline constexpr int32_t pkOverlay = 14;

#pragma pack(push, 4)
struct TQuickPaintItem {
  TControl* Control;
  int32_t OffsetX, OffsetY;  // the control's origin, container coordinates
  RECT Bounds;               // box of the visible part, container coordinates
  HRGN Region;               // the visible part when it is not Bounds; owned
  int32_t Kind;
};
#pragma pack(pop)
static_assert(sizeof(TQuickPaintItem) == 44);
static_assert(offsetof(TQuickPaintItem, OffsetX) == 8);
static_assert(offsetof(TQuickPaintItem, Bounds) == 16);
static_assert(offsetof(TQuickPaintItem, Region) == 32);
static_assert(offsetof(TQuickPaintItem, Kind) == 40);

// FindItemClip answers.
enum TItemClip { icNothingVisible = 0, icRect = 1, icRegion = 2 };

class TQuickPaintList : public TBufList {
 public:
  TQuickPaintList();
  ~TQuickPaintList() override;

  uint16_t Valid = 0;      // 1 while up to date
  uint16_t LockCount = 0;  // while above 0: not rebuilt, not used for invalidation
  HRGN BaseClip = nullptr; // a root's base clip when not its whole rectangle

  TQuickPaintItem* Item(int Index) const { return Get<TQuickPaintItem>(Index); }
  // Appends the part of Rect inside Remaining; an opaque item (kind without
  // bits 0 and 3) then removes its opacity rectangle from Remaining. Scratch is
  // a region the call may overwrite.
  void AddItem(TControl* Control, POINT Offset, const RECT& Rect, HRGN Remaining, HRGN Scratch,
               int32_t Kind);
  // The visible part of the control's first item within Rect: icRect (Rect
  // narrowed to it), icRegion (Region a new region, Rect its box) or
  // icNothingVisible (Rect emptied for a control without an item).
  TItemClip FindItemClip(TControl* Control, RECT& Rect, HRGN& Region) const;
  // Deletes the items' regions and BaseClip; buffers stay for reuse.
  void Clear();

  // Regions and rectangle buffers the root paint reuses, so that painting a
  // valid list allocates nothing.
  HRGN WorkRgn(int Index);
  std::vector<uint8_t>& RectBuffer() { return FRectBuffer; }

 private:
  HRGN FWork[4] = {};
  std::vector<uint8_t> FRectBuffer;
};

// ---- The canvas of every Quick control and form
class TQuickControlCanvasEx : public TControlCanvas {
  TAMBER_CLASS(TQuickControlCanvasEx)
  TQuickControlCanvasEx();
  ~TQuickControlCanvasEx() override;

  // The surface painting currently targets, or none.
  TDIB* DIB() const { return FDIB; }
  void SetDIB(TDIB* Value) { FDIB = Value; }
  // Created on first read; owned.
  TQuickPaintList* PaintList();
  bool HasPaintList() const { return FPaintList != nullptr; }
  TQuickPaintList* PaintListIfAny() const { return FPaintList; }

  uint32_t QuickFlags = 0;
  // The metrics in effect (not owned); the process default at construction.
  TDispMetrics* DispMetrics = nullptr;
  // Set only while the overlay pass paints.
  bool OverlayPass = false;

  // Attaches the canvas to a control and copies its QuickFlags.
  void AttachControl(TControl* AControl);

  // The paint cycle offers its DC for one item: the window origin and the
  // clip of the item are set up only when the control asks for the canvas's
  // handle, so that controls drawing through the surface alone cost the DC
  // nothing. Origin is the DC's window origin for the container; Region (or
  // Bounds) the item's visible part in container coordinates.
  void OfferDC(HDC DC, POINT Origin, POINT Offset, const RECT& Bounds, HRGN Region);
  // Ends the offer, restoring the DC when it was taken.
  void WithdrawDC();
  HDC CurrentHandle() const { return FHandle; }
  // A translucent item paints into a scratch surface: its DC stands in for the
  // current handle until restored.
  void SetSwappedHandle(HDC DC);
  void RestoreSwappedHandle();

 protected:
  void CreateHandle() override;

 private:
  TDIB* FDIB = nullptr;
  TQuickPaintList* FPaintList = nullptr;
  HDC FOfferDC = nullptr;
  bool FOffered = false;
  bool FTaken = false;
  int FHadClip = 0;
  POINT FOfferOrigin{}, FOfferOffset{};
  RECT FOfferBounds{};
  HRGN FOfferRegion = nullptr;
  HRGN FSavedClip = nullptr;  // reused
  HRGN FDeviceClip = nullptr; // reused
  bool FSwapped = false;
  HDC FSwappedFrom = nullptr;
  bool FSwappedOffered = false;
};

// Dropped files.
using TOnDropFilesEvent = TMethodRef<void(TObject* Sender, TStringList* FileList, POINT DropPoint)>;

// ---- Windowless base
class TQuickGraphicControl : public TControl {
  TAMBER_CLASS(TQuickGraphicControl)
  explicit TQuickGraphicControl(TComponent* AOwner);
  ~TQuickGraphicControl() override;

  TQuickControlCanvasEx* QuickCanvas() const { return static_cast<TQuickControlCanvasEx*>(FCanvas); }
  uint32_t QuickFlags() const { return FQuickFlags; }
  void SetQuickFlags(uint32_t Value);
  bool QuickFlag(uint32_t Mask) const { return (FQuickFlags & Mask) != 0; }
  void SetQuickFlag(uint32_t Mask, bool On) { SetQuickFlags(On ? FQuickFlags | Mask : FQuickFlags & ~Mask); }

  bool Solid() const { return QuickFlag(qfSolid); }
  void SetSolid(bool V) { SetQuickFlag(qfSolid, V); }
  bool PreciseHitTest() const { return QuickFlag(qfPreciseHitTest); }
  void SetPreciseHitTest(bool V) { SetQuickFlag(qfPreciseHitTest, V); }
  bool HotMargins() const { return QuickFlag(qfHotMargins); }
  void SetHotMargins(bool V);
  bool NoScroll() const { return QuickFlag(qfNoScroll); }
  void SetNoScroll(bool V) { SetQuickFlag(qfNoScroll, V); }
  bool NoFlicker() const { return QuickFlag(qfNoFlicker); }
  void SetNoFlicker(bool V) { SetQuickFlag(qfNoFlicker, V); }
  bool Transparent() const { return QuickFlag(qfTransparent); }
  void SetTransparent(bool V) { SetQuickFlag(qfTransparent, V); }
  bool ShowDisabled() const { return FFadeLevel > 0; }
  void SetShowDisabled(bool V);
  float FadeLevel() const { return FFadeLevel; }

  const RECT& HotRect() const { return FHotRect; }
  // Created on first use, owned.
  TQuickFont* QuickFont();
  bool HasQuickFont() const { return FQuickFont != nullptr; }
  bool QuickFontStored() const;

  // Introduced virtuals.
  virtual void UpdateHotRect();
  virtual void SetQuickFont(TQuickFont* Font);
  virtual void AnimateFade();

  // Library operations.
  void Loaded() override;
  void InvalidateControl(bool IsVisible, bool IsOpaque) override;
  void SetZOrder(bool TopMost) override;
  RECT GetClientRect() override;
  void RequestAlign() override;
  void Invalidate() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void ChangeScale(int M, int D, bool ScaleFont) override;
  void Paint() override {}
  void WndProc(TMessage& Message) override;
  void Destroying() override;

 protected:
  void QuickFontChanged(TObject* Sender);
  // The windowless control's own WM_PAINT (compatible path and foreign parents).
  void PaintHandler(TMessage& Message);

  uint32_t FQuickFlags = qfSolid | qfTouchTarget;
  float FFadeLevel = 0;
  RECT FHotRect{};
  TQuickFont* FQuickFont = nullptr;

 private:
  static const TPropInfo Published[];
};

// ---- Windowed base
class TQuickWinControl : public TWinControl {
  TAMBER_CLASS(TQuickWinControl)
  explicit TQuickWinControl(TComponent* AOwner);
  ~TQuickWinControl() override;

  uint32_t QuickFlags() const { return FQuickFlags; }
  bool QuickFlag(uint32_t Mask) const { return (FQuickFlags & Mask) != 0; }
  void SetQuickFlag(uint32_t Mask, bool On) { SetQuickFlags(On ? FQuickFlags | Mask : FQuickFlags & ~Mask); }
  bool Solid() const { return QuickFlag(qfSolid); }
  void SetSolid(bool V) { SetQuickFlag(qfSolid, V); }
  bool PreciseHitTest() const { return QuickFlag(qfPreciseHitTest); }
  void SetPreciseHitTest(bool V) { SetQuickFlag(qfPreciseHitTest, V); }
  bool HotMargins() const { return QuickFlag(qfHotMargins); }
  void SetHotMargins(bool V) { SetQuickFlag(qfHotMargins, V); }
  bool NoScroll() const { return QuickFlag(qfNoScroll); }
  void SetNoScroll(bool V) { SetQuickFlag(qfNoScroll, V); }
  bool NoFlicker() const { return QuickFlag(qfNoFlicker); }
  void SetNoFlicker(bool V) { SetQuickFlag(qfNoFlicker, V); }
  bool Transparent() const { return QuickFlag(qfTransparent); }
  void SetTransparent(bool V) { SetQuickFlag(qfTransparent, V); }

  TQuickFont* QuickFont();
  bool HasQuickFont() const { return FQuickFont != nullptr; }
  bool QuickFontStored() const;

  // Introduced virtuals.
  virtual void SetQuickFlags(uint32_t Value);
  virtual void UpdateWindowStyle();
  virtual void SetQuickFont(TQuickFont* Font);

  // Library operations.
  void Loaded() override;
  void SetZOrder(bool TopMost) override;
  void Invalidate() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Update() override;
  void AlignControls(TControl* AControl, RECT Rect) override;
  RECT GetControlExtents() override;
  void ChangeScale(int M, int D, bool ScaleFont) override;
  void WndProc(TMessage& Message) override;
  void Destroying() override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void QuickFontChanged(TObject* Sender);

  uint32_t FQuickFlags = qfSolid;
  TQuickFont* FQuickFont = nullptr;

 private:
  static const TPropInfo Published[];
};

// ---- Windowed base with the Quick canvas and root painting
class TQuickCustomControl : public TQuickWinControl {
  TAMBER_CLASS(TQuickCustomControl)
  explicit TQuickCustomControl(TComponent* AOwner);
  ~TQuickCustomControl() override;

  TQuickControlCanvasEx* QuickCanvas() const { return static_cast<TQuickControlCanvasEx*>(FCanvas); }
  bool ShowDisabled() const { return FFadeLevel > 0; }
  void SetShowDisabled(bool V);
  float FadeLevel() const { return FFadeLevel; }

  virtual void AnimateFade();

  void Paint() override {}
  void SetQuickFlags(uint32_t Value) override;
  void WndProc(TMessage& Message) override;

 protected:
  void PaintWindow(HDC DC) override;

  float FFadeLevel = 0;

 private:
  static const TPropInfo Published[];
};

// ---- With dropped files and a fill opacity
class TExtraQuickCustomControl : public TQuickCustomControl {
  TAMBER_CLASS(TExtraQuickCustomControl)
  explicit TExtraQuickCustomControl(TComponent* AOwner);

  const TOnDropFilesEvent& OnDropFiles() const { return FOnDropFiles; }
  // The window accepts dropped files exactly while the event is assigned.
  void SetOnDropFiles(const TOnDropFilesEvent& Value);
  int32_t FillAlpha() const { return FFillAlpha; }
  void SetFillAlpha(int32_t Value);

  void WndProc(TMessage& Message) override;

 protected:
  void CreateWnd() override;

  TOnDropFilesEvent FOnDropFiles;
  int32_t FFillAlpha = 256;
};

// ---- Forms carry the word too; they implement this (WPControl).
class IQuickFlagsForm {
 public:
  virtual uint32_t FormQuickFlags() const = 0;
  virtual void SetFormQuickFlags(uint32_t Value) = 0;

 protected:
  ~IQuickFlagsForm() = default;
};

// ---- Open popup menus, as the menu unit (above this one) reports them
struct TOpenMenuGate {
  // True: a menu is open, the control is not inside a menu window and the
  // menu keeps its gestures, so the window's gestures are blocked. A menu
  // that closes on outside gestures closes itself here and answers false.
  bool (*BlocksGestures)(TWinControl* Control) = nullptr;
};
extern TOpenMenuGate OpenMenuGate;
// WM_GESTURENOTIFY of windowed Quick controls and forms: true when handled.
bool BlockGesturesForMenu(TWinControl* Control, TMessage& Message);

// ---- Operations on any control

// The word held by the control's canvas; 0 without a Quick canvas.
uint32_t GetQuickFlags(TControl* Control);
void SetQuickFlags(TControl* Control, uint32_t Flags);
TQuickControlCanvasEx* QuickCanvasOf(TControl* Control);
bool IsWindowRoot(TControl* Control);
bool IsEmbedded(TControl* Control);
void SetWindowRoot(TWinControl* Control, bool Root);
// The first of the control and its parents with qfWindowRoot; each left/top
// passed is added to Point. No root: the control itself, Point unchanged.
TControl* FindPaintRoot(TControl* Control, POINT* Point = nullptr);
TControl* FindPaintRootAbove(TControl* Control, POINT* Point = nullptr);
void InvalidatePaintList(TControl* Control);
void LockPaintList(TWinControl* Container);
void UnlockPaintList(TWinControl* Container);
// Redraws the control's outside rectangle in its root's window, covered or not.
void RedrawInRoot(TControl* Control);
// Rect in container coordinates; dropped when the child is covered.
void InvalidateChildRect(TWinControl* Container, TControl* Child, RECT Rect);
void PaintRootToDIB(TControl* Control, TDIB* DIB, int X, int Y);
void PaintGraphicToDIB(TControl* Control, TDIB* DIB, int X, int Y);
void ScrollInRoot(TWinControl* Control, RECT Rect, int DX, int DY, int Mode);
void SetCaptureQuick(TControl* Control);
void ReleaseCaptureQuick(TControl* Control);
TControl* QuickCaptureOwner();
TControl* RightClickOwner();
int IsTouchMouseMessage(TControl* Control, int InputSource);
bool ShouldSkipAnimation(TControl* Control);
// Offers a wheel message to the control under the pointer.
void ForwardMouseWheel(TWinControl* Form, TMessage& Message, bool AsMessage);
// Threshold crossings (256: opaque, 0: visible) invalidate the root's list.
void SetPaintAlpha(TControl* Control, int32_t Value);
// The alpha of a fade level: 256 - round(|level| * 156).
int32_t FadeAlpha(float FadeLevel);
// One frame of the disabled-look fade: the next level and whether it ended.
float FadeStep(float FadeLevel, int32_t FrameTimeMs, bool& Done);

// The paint list build of a container (update may be none).
void RebuildPaintList(TWinControl* Container, HRGN Update, HRGN Remaining, RECT Rect);
// Root painting: the WM_PAINT of Quick containers and forms; WParam may carry
// a DC and LParam a TDIB.
void PaintWindowed(TWinControl* Control, TMessage& Message);
// The window style of a windowed Quick control or form: WS_CLIPCHILDREN off
// for a root, on otherwise; touch hit testing where touch is available.
void UpdateQuickWindowStyle(TWinControl* Control, uint32_t Flags);
// Paints the background of a container straight into a DC (compatible path).
void PaintControlToDC(TControl* Control, HDC DC);
