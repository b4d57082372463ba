#pragma once
// Menu items, menus and popup menus, and the popup list: the hidden window that
// receives the command message of a chosen item and runs its click.
//
// No system menu is ever built: handle queries answer 0 and rebuilding does
// nothing. Derived menus (the quick popup menu) show their own windows and send
// the chosen item's Command() to PopupList.Window() as WM_COMMAND.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/StaticList.h"
#include "platform/winsys/WinTypes.h"

class TMenu;
class TCanvas;  // Canvas.h

using TShortCut = uint16_t;  // key code in the low byte, scShift/scCtrl/scAlt above
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
// "Ctrl+S", "Shift+F5", "" for 0.
std::string ShortCutToText(TShortCut ShortCut);
TShortCut TextToShortCut(std::string_view Text);

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
enum TMenuAutoFlag { maAutomatic, maManual, maParent };
enum TPopupAlignment { paLeft, paRight, paCenter };
enum TMenuItemAutoFlag { maiAutomatic = 0, maiManual = 1, maiParent = 2 };
enum : uint32_t { odSelected = 0x1, odGrayed = 0x2, odDisabled = 0x4, odChecked = 0x8, odFocus = 0x10, odDefault = 0x20 };
using TOwnerDrawState = uint32_t;

extern const TIdentMap MenuBreakIdents;
extern const TIdentMap MenuAutoFlagIdents;
extern const TIdentMap PopupAlignmentIdents;

class TMenuItem;
using TMenuDrawItemEvent = TMethodRef<void(TObject* Sender, TCanvas* ACanvas, RECT ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent = TMethodRef<void(TObject* Sender, TCanvas* ACanvas, RECT ARect, TOwnerDrawState State)>;
using TMenuMeasureItemEvent = TMethodRef<void(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;

class TMenuItem : public TComponent {
  TAMBER_CLASS(TMenuItem)
  explicit TMenuItem(TComponent* AOwner);
  // Frees the child items still in the list; leaves the parent's list.
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the other radio items of its group in the same parent.
  void SetChecked(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value);
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool Value) { FAutoCheck = Value; }
  TMenuBreak Break() const { return FBreak; }
  void SetBreak(TMenuBreak Value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  int HelpContext() const { return FHelpContext; }
  void SetHelpContext(int Value) { FHelpContext = Value; }
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t Value);
  TMenuItemAutoFlag AutoHotkeys() const { return FAutoHotkeys; }
  void SetAutoHotkeys(TMenuItemAutoFlag Value) { FAutoHotkeys = Value; }
  TMenuItemAutoFlag AutoLineReduction() const { return FAutoLineReduction; }
  void SetAutoLineReduction(TMenuItemAutoFlag Value) { FAutoLineReduction = Value; }

  // The child list.
  int Count() const { return int(FItems.size()); }
  TMenuItem* Items(int Index) const { return FItems.at(size_t(Index)); }
  TMenuItem* Parent() const { return FParent; }
  int IndexOf(const TMenuItem* Item) const;
  int MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }
  // Raises EMenuError "Menu inserted twice" when Item already has a parent.
  void Add(TMenuItem* Item);
  void Insert(int Index, TMenuItem* Item);
  // Take the item out of the list without freeing it (raise EMenuError when absent).
  void Remove(TMenuItem* Item);
  void Delete(int Index);
  // Frees all child items.
  void Clear();
  TMenuItem* Find(std::string_view ACaption) const;  // by caption without "&", case-insensitive

  // The caption "-" alone.
  bool IsLine() const { return FCaption == "-"; }
  // The menu whose item tree holds this item (nullptr when none).
  TMenu* GetParentMenu() const;
  // The command id a menu window sends for this item: unique among live items.
  WORD Command() const { return FCommand; }

  // Auto-check first (a radio item only checks), then OnClick.
  virtual void Click();
  // Before the item's list is shown. The library has no actions to update, so the
  // base does nothing; derived items hook their own preparation here.
  virtual void InitiateAction() {}
  // No system menu: 0, and nothing to rebuild or check.
  virtual HMENU GetHandle() const { return nullptr; }
  virtual void RebuildHandle() {}
  virtual void VerifyGroupIndex(int /*Position*/, uint8_t /*Value*/) {}

  TNotifyEvent OnClick;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  TMenuMeasureItemEvent OnMeasureItem;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 protected:
  // Told of every change of the item or its list; Rebuild when the list changed.
  virtual void MenuChanged(bool Rebuild);
  void SetParentMenuOfRoot(TMenu* Menu) { FMenu = Menu; }

 private:
  friend class TMenu;
  void TurnSiblingsOff();
  static const TPropInfo Published[];

  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  std::string FHint;
  bool FDefault = false;
  bool FRadioItem = false;
  bool FAutoCheck = false;
  TMenuBreak FBreak = mbNone;
  int FImageIndex = -1;
  TShortCut FShortCut = 0;
  int FHelpContext = 0;
  uint8_t FGroupIndex = 0;
  TMenuItemAutoFlag FAutoHotkeys = maiParent;
  TMenuItemAutoFlag FAutoLineReduction = maiParent;
  WORD FCommand = 0;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on the root item of a menu only
};

class EMenuError : public Exception { using Exception::Exception; };

class TMenu : public TComponent {
  TAMBER_CLASS(TMenu)
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;

  // The root item: its children are the menu's entries. Owned by the menu.
  TMenuItem* Items() const { return FItems; }
  // Finds the item of the command id and clicks it; answers whether one was found.
  bool DispatchCommand(WORD ACommand);
  TMenuItem* FindItem(WORD ACommand) const;
  // The owner window of main menus; none for popups.
  HWND WindowHandle() const { return FWindowHandle; }
  void SetWindowHandle(HWND Value) { FWindowHandle = Value; }
  TMenuAutoFlag AutoHotkeys() const { return FAutoHotkeys; }  // stored only
  void SetAutoHotkeys(TMenuAutoFlag Value) { FAutoHotkeys = Value; }
  TMenuAutoFlag AutoLineReduction() const { return FAutoLineReduction; }  // stored only
  void SetAutoLineReduction(TMenuAutoFlag Value) { FAutoLineReduction = Value; }
  bool OwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool Value) { FOwnerDraw = Value; }
  virtual HMENU GetHandle() const { return nullptr; }

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 protected:
  friend class TMenuItem;
  // An item of the tree changed.
  virtual void MenuChanged(TMenuItem* Source, bool Rebuild);

 private:
  static const TPropInfo Published[];
  TMenuItem* FItems;
  HWND FWindowHandle = nullptr;
  TMenuAutoFlag FAutoHotkeys = maAutomatic;
  TMenuAutoFlag FAutoLineReduction = maAutomatic;
  bool FOwnerDraw = false;
};

class TPopupMenu : public TMenu {
  TAMBER_CLASS(TPopupMenu)
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // The control the menu was last opened for; cleared when that component is freed.
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* Value);
  POINT PopupPoint() const { return FPopupPoint; }
  TPopupAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TPopupAlignment Value) { FAlignment = Value; }
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool Value) { FAutoPopup = Value; }
  int HelpContext() const { return FHelpContext; }
  void SetHelpContext(int Value) { FHelpContext = Value; }

  // Shows the menu at the screen point. The base records PopupPoint, runs the
  // items' initialisation and OnPopup; it has no window of its own to show.
  virtual void Popup(int X, int Y);

  TNotifyEvent OnPopup;
  TNotifyEvent OnClose;

 protected:
  void SetPopupPoint(POINT P) { FPopupPoint = P; }
  virtual void DoPopup(TObject* Sender);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  static const TPropInfo Published[];
  TComponent* FPopupComponent = nullptr;
  POINT FPopupPoint{-1, -1};
  TPopupAlignment FAlignment = paLeft;
  bool FAutoPopup = true;
  int FHelpContext = 0;
};

// The live popup menus and the hidden window their commands come back to:
// WM_COMMAND with the item's Command() in the low word of wParam runs that item's
// click (through the menu that holds it). The window exists while at least one
// popup menu does; Window() answers it (none when the window system has no display).
// Trivially destructible: menus freed by the module's clean-up after the static
// destructors still find it.
class TPopupList {
 public:
  constexpr TPopupList() = default;
  TPopupList(const TPopupList&) = delete;
  TPopupList& operator=(const TPopupList&) = delete;

  void Add(TPopupMenu* Menu);
  void Remove(TPopupMenu* Menu);
  int Count() const;
  TPopupMenu* Items(int Index) const;
  // Created on first use while menus exist; none when the window system cannot make one.
  HWND Window();
  // The window's handling, callable without a window: answers whether it was ours.
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);

 private:
  void CreateWindow();
  void DestroyWindow();
  TStaticList<TPopupMenu*> FMenus;
  HWND FWindow = nullptr;
};

extern TPopupList PopupList;
