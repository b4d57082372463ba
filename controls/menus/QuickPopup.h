#pragma once
// Quick popup menus: the library's menu-item tree shown in vector-drawn,
// translucent windows (one per level) with the menu's own modal loop. No
// system menu is ever built. The chosen item's click comes afterwards through
// the popup list's command message, once the loop has ended.
#include <array>
#include <cstdint>
#include <vector>

#include "controls/framework/QuickTimers.h"
#include "controls/menus/GlassForm.h"
#include "controls/menus/NumBar.h"
#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/Menus.h"

class TQuickPopupMenu;
class TQuickPopupMenuWindow;

// ---- Items
enum TQuickMenuItemFlag : uint8_t {
  qmfNormalCaption,
  qmfStartEllipsis,
  qmfEndEllipsis,
  qmfClickIfInvisible,
  qmfNoAnim,
  qmfHideIfChild,
  qmfDraggable,
  qmfNoClick,
  qmfNoClose,
};
using TQuickMenuItemFlags = uint16_t;
constexpr TQuickMenuItemFlags QMF(TQuickMenuItemFlag f) { return TQuickMenuItemFlags(1u << f); }
extern const TIdentMap QuickMenuItemFlagIdents;

class TQuickMenuItem : public TMenuItem {
  TAMBER_CLASS(TQuickMenuItem)
  explicit TQuickMenuItem(TComponent* AOwner) : TMenuItem(AOwner) {}

  TQuickMenuItemFlags Flags() const { return FFlags; }
  void SetFlags(TQuickMenuItemFlags V) { FFlags = V; }
  bool HasFlag(TQuickMenuItemFlag F) const { return (FFlags & QMF(F)) != 0; }

  // A radio item that is already checked ignores its click.
  void Click() override;

 private:
  static const TPropInfo Published[];
  TQuickMenuItemFlags FFlags = 0;
};

// The flags of any item (0 for plain library items).
TQuickMenuItemFlags MenuItemFlags(const TMenuItem* Item);

enum TMenuItemKind : uint8_t { mikNormal = 0, mikSeparator = 1, mikTitle = 2 };
TMenuItemKind MenuItemKind(const TMenuItem* Item);
// Visible, enabled, and neither a separator nor a title.
bool MenuItemSelectable(const TMenuItem* Item);
// The hotkey character after "&" (upper-cased), 0 for none or qmfNormalCaption.
char MenuItemHotkey(const TMenuItem* Item);

// ---- Appearance
class TQuickMenuProp : public TObject {
 public:
  TQuickMenuProp();
  ~TQuickMenuProp() override;
  TQuickMenuProp(const TQuickMenuProp&) = delete;
  TQuickMenuProp& operator=(const TQuickMenuProp&) = delete;

  // Fonts, colours and metrics for the popup scale.
  void Reset(double PopupScale, bool Transparency);
  void Assign(const TQuickMenuProp& Source);
  // Background and Highlight take the hue of Colour (saturation at most 0.3)
  // at their own lightness; the derived colours follow.
  void SetTint(uint32_t Colour);
  // DisabledText, TitleBackground, TitleText, Faint, HighlightText and FrameColor.
  void RebuildDerived();

  // 0 items, 1 default item, 2 titles, 3 shortcuts, 4 glyphs, 5 small glyphs. Owned.
  std::array<TQuickFont*, 6> Fonts{};
  // Control colours (red in the low byte).
  uint32_t FrameColor = 0, Background = 0, Text = 0, Highlight = 0, HighlightText = 0;
  uint32_t DisabledText = 0, TitleBackground = 0, TitleText = 0, Faint = 0;
  uint8_t Alpha = 255;
  int AlphaStep = 40;
  uint8_t OpenLeft = 0;
  float Scale = 1;
  RECT Margins{};
  int MinWidth = 0, ItemHeight = 0, TextIndent = 0, Border = 0, ColumnGap = 0, GutterWidth = 0,
      NoGutterWidth = 0, ArrowWidth = 0, NoArrowWidth = 0, ImageTextWidth = 0, ImageTextGap = 0,
      TitleIndent = 0, TitleHeight = 0, SeparatorThickness = 0, SeparatorMargin = 0, ShortcutGap = 0;
};

// Tint(A, B, 0.3): the hue of B, the lightness of A, the smaller of B's
// saturation and Limit (control colours).
uint32_t TintColour(uint32_t A, uint32_t B, double Limit);

// ---- Menus
enum TQuickPopupOption : uint8_t {
  poHideGutter,
  poHideSubArrows,
  poMultiAlphaBlend,
  poSingleColumn,
  poScrollOnMouseWheel,
  poClickAnyOutside,
  poEatClicks,
};
using TQuickPopupOptions = uint8_t;
constexpr TQuickPopupOptions QPO(TQuickPopupOption o) { return TQuickPopupOptions(1u << o); }
inline constexpr TQuickPopupOptions DefaultQuickPopupOptions = QPO(poMultiAlphaBlend) | QPO(poScrollOnMouseWheel);
extern const TIdentMap QuickPopupOptionIdents;

using TOnOpenWindow = TMethodRef<void(TObject* Sender, TQuickPopupMenuWindow* Window)>;
using TOnSelectItem = TMethodRef<void(TObject* Sender, TMenuItem* Item)>;
using TOnCloseMenu = TMethodRef<void(TObject* Sender)>;

class TQuickPopupMenu : public TPopupMenu {
  TAMBER_CLASS(TQuickPopupMenu)
  explicit TQuickPopupMenu(TComponent* AOwner);
  ~TQuickPopupMenu() override;
  void Destroying() override;

  // Shows the menu at the screen point and returns when it has closed.
  void Popup(int X, int Y) override;
  // As Popup, listing the children of Item; Bar is the menu bar that opens it.
  void PopupFromBar(int X, int Y, TControl* Bar, TMenuItem* Item);
  // Closes Window and every window above it; none closes all.
  void CloseWindow(TQuickPopupMenuWindow* Window);
  // Keyboard handling as in the loop, the top window being the target.
  void HandleKey(WORD Key, TShiftState Shift);

  TQuickPopupOptions Options() const { return FOptions; }
  void SetOptions(TQuickPopupOptions V);
  int ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(int V) { FColumnWidth = V; }
  uint8_t PopupSide() const { return FPopupSide; }
  void SetPopupSide(uint8_t V) { FPopupSide = V; }

  TOnOpenWindow OnOpenWindow;
  TOnOpenWindow OnCloseWindow;
  TOnSelectItem OnSelectItem;
  TOnCloseMenu OnCloseMenu;

  // State (read by the windows and tests).
  const std::vector<TQuickPopupMenuWindow*>& Windows() const { return FWindows; }
  TQuickPopupMenuWindow* TopWindow() const { return FWindows.empty() ? nullptr : FWindows.back(); }
  TQuickPopupMenuWindow* HoverWindow() const { return FHoverWindow; }
  void SetHoverWindow(TQuickPopupMenuWindow* W);
  TQuickPopupMenuWindow* DragWindow() const { return FDragWindow; }
  TMenuItem* RootItem() const { return FRootItem; }
  bool Active() const { return FActive; }
  bool IgnoreUp() const { return FIgnoreUp; }
  bool Dragged() const { return FDragged; }
  TDIBmp* DragImage() const { return FDragImage; }
  POINT DragHotSpot() const { return FDragHotSpot; }
  TQuickTimer* SubmenuTimer() const { return FSubmenuTimer; }
  TMenuItem* SubmenuTimerItem() const { return FTimerItem; }
  TControl* MenuBar() const { return FMenuBar; }

  // The window currently listing Item's siblings, or none.
  TQuickPopupMenuWindow* WindowOf(const TMenuItem* Item) const;
  // Clicks Item of window W with the shift state (ssRight, ssLeft, ssDouble,
  // ssTouch, ssPen): runs it, opens its submenu or closes the menu.
  void ClickItem(TQuickPopupMenuWindow* W, TMenuItem* Item, TShiftState Shift);
  // Opens Item's submenu from window W at the screen point.
  TQuickPopupMenuWindow* OpenWindow(TMenuItem* Item, int X, int Y, int Level);
  // Walks the windows top down and lets each fade to its opacity.
  void UpdateOpacities();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TQuickPopupMenuWindow;
  static const TPropInfo Published[];
  void Show(int X, int Y, TControl* Bar, TMenuItem* Item);
  void RunLoop(bool& Destroyed);
  void HandleMessage(MSG& Msg);
  void HandleMouse(const MSG& Msg);
  void OutsideClick(const MSG& Msg);
  void SendOutsideClick();
  void SubmenuTimerTick(TObject* Sender);
  void ArmSubmenuTimer(TMenuItem* Item);
  void StopSubmenuTimer();
  void InstallHooks();
  void RemoveHooks();
  void MoveSelection(TQuickPopupMenuWindow* W, bool Forward, int Steps, bool FromOutside);
  void HotkeySearch(TQuickPopupMenuWindow* W, char Ch);
  void ColumnKey(TQuickPopupMenuWindow* W, bool Right, WORD Key);
  void DragItem(TQuickPopupMenuWindow* W, TMenuItem* Item, POINT Pt);
  void ShowHelp();
  void ReleaseDragWindow();
  TQuickPopupMenuWindow* WindowAt(POINT Pt) const;
  void CaptionsAsHints(TMenuItem* Item);
  static LRESULT CallWndHook(int Code, WPARAM WParam, LPARAM LParam);
  static LRESULT MouseHook(int Code, WPARAM WParam, LPARAM LParam);

  std::vector<TQuickPopupMenuWindow*> FWindows;
  TQuickPopupMenuWindow* FHoverWindow = nullptr;
  TQuickPopupMenuWindow* FDragWindow = nullptr;
  TMenuItem* FRootItem = nullptr;
  uint8_t FButtonDown = 0;
  TQuickTimer* FSubmenuTimer = nullptr;
  TMenuItem* FTimerItem = nullptr;
  bool FActive = false;
  TQuickPopupOptions FOptions = DefaultQuickPopupOptions;
  int FColumnWidth = 0;
  POINT FOpenCursorPos{};
  bool FIgnoreUp = false;
  bool FDragged = false;
  TDIBmp* FDragImage = nullptr;
  POINT FDragHotSpot{};
  uint8_t FPopupSide = 0;
  TControl* FMenuBar = nullptr;
  // Pending press: the item and screen point of a left press on a draggable item.
  TMenuItem* FPressItem = nullptr;
  POINT FPressPoint{};
  POINT FLastPos{INT32_MIN, INT32_MIN};
  HWND FActiveWindow = nullptr;
  HHOOK FCallWndHook = nullptr, FMouseHook = nullptr;
  // A hook asked for the menu to close; the loop does it outside the hook.
  bool FCloseRequested = false;
  // The outside click to re-send once the loop has ended.
  bool FHasOutsideClick = false;
  MSG FOutsideClick{};
  // Set by the destructor when the menu is freed while its loop runs.
  bool* FDestroyedFlag = nullptr;
};

// ---- Process-wide operations
// Closes the menu shown, if any; answers whether one was.
bool CloseAnyMenu();
// Closes the menu shown when it has poClickAnyOutside; answers whether it did.
bool CloseMenuIfAnyOutside();
bool IsMenuOpen();
// The menu shown now, or none.
TQuickPopupMenu* CurrentQuickMenu();
// Remote navigation of the open menu; true when a menu is shown and the code is known.
bool NavigateOpenMenu(int Code, int Value);
// Rebuilds the default appearance (fonts, colours, metrics).
void ResetMenuProps();
// The transparency mode: 0 none, 1 plain, 2 composited (fades animate).
void UpdateMenuTransparency();
int MenuTransparencyMode();
// The process-wide default appearance; none outside start-up..clean-up.
TQuickMenuProp* DefaultMenuProp();
// Captions become hints of items without one while this is on.
extern bool MenuCaptionsAsHints;

// The interactive gesture the window takes when it scrolls.
inline constexpr TInteractiveGestures igPan = 2;

// ---- The window of one level
struct TQuickMenuColumn {
  int32_t FirstItem = 0, Width = 0, Gap = 0;
};
#pragma pack(push, 4)
struct TQuickMenuItemRec {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Column = 0;
  float Pulse = 0, Hover = 0;
  uint16_t Flags = 0;
  uint8_t Selectable = 0;
  uint8_t Kind = 0;
};
#pragma pack(pop)
static_assert(sizeof(TQuickMenuItemRec) == 32);

class TQuickPopupMenuWindow : public TBaseGlassForm {
  TAMBER_CLASS(TQuickPopupMenuWindow)
  explicit TQuickPopupMenuWindow(TComponent* AOwner);
  ~TQuickPopupMenuWindow() override;

  void Place(int X, int Y, TPopupAlignment Alignment);
  // Client coordinates; none outside the content or below a column's last item.
  TMenuItem* ItemAt(int X, int Y) const;
  int IndexOf(const TMenuItem* Item) const;
  void SelectItem(TMenuItem* Item, bool ScrollIntoView, bool Notify);
  RECT ItemRect(const TMenuItem* Item) const;
  RECT ContentRect();
  void SetTargetAlpha(int A);
  // The scroll bar follows the window's opacity.
  void SetAlpha(uint8_t A) override;
  void FlyAway(TMenuItem* Item);
  void Paint() override;
  void ScrollBarChange(TObject* Sender);
  void ScrollBarSetKnobWidth(TObject* Sender, int& KnobWidth);
  void FormGesture(TObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled);
  void WndProc(TMessage& Message) override;
  void DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) override;
  // The neighbour column's item for Left / Right (none when there is none).
  TMenuItem* NeighbourItem(bool Right) const;
  // Paints Item alone into a new surface of its size (Background first).
  TDIBmp* PaintItemImage(TMenuItem* Item);
  // The per-frame step (public for tests that drive frames by hand).
  void AnimStep();

  TNumBar* ScrollBar = nullptr;
  TMenuItem* Selection = nullptr;
  TMenuItem* OpenItem = nullptr;
  TQuickPopupMenu* Menu = nullptr;
  bool HasGutter = true, HasArrows = true;
  int32_t ColumnCount = 0;
  std::vector<TQuickMenuColumn> Columns;
  std::vector<TQuickMenuItemRec> Items;
  int32_t ScrollX = 0;
  TQuickList Animating;
  float SlowFactor = 0, MidFactor = 0, FastFactor = 0;
  float Appear = 0;
  TDIBmp* Snapshot = nullptr;
  int32_t FlyFrames = 0;
  float FlyAlpha = 0;
  RECT SnapshotRect{};
  bool StepRegistered = false;
  float CurrentAlpha = 255;
  int32_t TargetAlpha = 255;
  int32_t GestureStart = 0;
  TQuickMenuProp* Props = nullptr;
  TMenuItem* ParentItem = nullptr;
  int32_t Level = 0;
  // Pixels the item paints covered since the counter was last cleared (benchmarks).
  int64_t PaintedArea = 0;

 protected:
  void CreateParams(TCreateParams& Params) override;

 private:
  void MeasureItem(TMenuItem* Item, int& W, int& H);
  void PaintItem(TDIB& D, int Index, const RECT& R);
  void InvalidateItem(const TMenuItem* Item);
  void RefreshHint();
  TDispMetrics* Metrics() const;
  float HoverTarget() const { return 1.75f * Props->Scale; }
};

// The work-area margins kept free: left, top, right, bottom.
inline constexpr RECT MenuWorkMargins{1, 1, 1, 12};

// Unit start-up (after the display metrics and the fonts) and clean-up.
void QuickPopupStartup();
void QuickPopupCleanup();
