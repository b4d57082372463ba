#pragma once
// TNewMenu: a menu bar that shows the top-level items of another menu (its
// MirrorMenu) as entries and opens an entry's items as a quick popup menu
// below (or above) the bar.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/framework/QuickControls.h"
#include "controls/menus/QuickPopup.h"

// The bar's private message: open the entry whose index travels in wParam.
inline constexpr UINT WM_NEWMENU_OPENENTRY = 0x54D;

enum TNewMenuStyle : uint8_t { CS_Normal, CS_OwnerDraw, CS_Sober, CS_Transparent };
extern const TIdentMap NewMenuStyleIdents;

// One entry of the bar.
class TNewMenuItem : public TObject {
 public:
  TMenuItem* Item = nullptr;
  std::string Caption;  // upper-cased, without "&"
  int Left = 0, Width = 0;
  bool Separator = false;
  bool Highlighted = false;
};

using TOnNewMenuPaint = TMethodRef<void(TNewMenuItem* MenuItem)>;

class TNewMenu : public TQuickCustomControl {
  TAMBER_CLASS(TNewMenu)
  explicit TNewMenu(TComponent* AOwner);
  ~TNewMenu() override;

  TMenu* MirrorMenu() const { return FMirrorMenu; }
  void SetMirrorMenu(TMenu* Value);
  TNewMenuStyle Style() const { return FStyle; }
  void SetStyle(TNewMenuStyle Value);
  TColor ExtraColor() const { return FExtraColor; }
  void SetExtraColor(TColor Value);
  TMargins* BarMargins() const { return FBarMargins; }

  int EntryCount() const { return int(FEntries.size()); }
  TNewMenuItem* Entries(int Index) const { return FEntries.at(size_t(Index)); }
  int Highlighted() const { return FHighlighted; }
  int EntryAt(int X) const;
  // Rebuilds the entries from the mirror menu's visible top-level items.
  void RebuildEntries();
  // Entry widths from the text widths, the free width spread over them.
  void UpdateWidths();
  // Highlights the entry and opens it (closing any quick menu shown first).
  void OpenEntry(int Index);
  // The quick menu that shows the entries' items.
  TQuickPopupMenu* PopupMenuOfBar();

  TOnNewMenuPaint OnPaint;
  TNotifyEvent OnPopup;

  void Paint() override;
  void WndProc(TMessage& Message) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  static const TPropInfo Published[];
  void ClearEntries();
  void ShowEntry(int Index);
  void Step(bool Forward);
  void SetHighlighted(int Index);

  TMenu* FMirrorMenu = nullptr;
  TQuickPopupMenu* FOwnPopup = nullptr;
  TNewMenuStyle FStyle = CS_Normal;
  TColor FExtraColor = 0;
  TMargins* FBarMargins;
  std::vector<TNewMenuItem*> FEntries;
  int FHighlighted = -1;
};
