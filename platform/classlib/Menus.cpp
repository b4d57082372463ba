/*
 * Keeps a tree of menu items, gives each item a command id, and turns the WM_COMMAND message of a
 * chosen item into that item's click. The message reaches the hidden window of PopupList, which
 * offers the id to each live popup menu until one finds it in its tree and calls Click. Item
 * setters store the value and report through MenuChanged, which climbs to the root item and tells
 * the menu recorded there. Popup menus join PopupList when constructed and leave it when
 * destroyed, and the window goes with the last of them. Ids come from one table shared by all
 * items, so an id identifies an item only while that item lives.
 */
#include "platform/classlib/Menus.h"

#include <algorithm>

#include "platform/classlib/StaticList.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"

const TIdentMapEntry MenuBreakEntries[] = {{"mbNone", mbNone}, {"mbBreak", mbBreak}, {"mbBarBreak", mbBarBreak}};
const TIdentMap MenuBreakIdents{MenuBreakEntries};
// Plain numbers, because this map serves both TMenuAutoFlag and TMenuItemAutoFlag, whose members
// share the values 0, 1 and 2.
const TIdentMapEntry MenuAutoFlagEntries[] = {{"maAutomatic", 0}, {"maManual", 1}, {"maParent", 2}};
const TIdentMap MenuAutoFlagIdents{MenuAutoFlagEntries};
const TIdentMapEntry PopupAlignmentEntries[] = {{"paLeft", paLeft}, {"paRight", paRight}, {"paCenter", paCenter}};
const TIdentMap PopupAlignmentIdents{PopupAlignmentEntries};

// An entry that ends in a value repeats the initial value of its field in the class declaration,
// such as -1 for ImageIndex; change the two together.
const TPropInfo TMenuItem::Published[] = {
    BoolProp<TMenuItem, &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck>("AutoCheck"),
    EnumProp<TMenuItem, &TMenuItem::AutoHotkeys, &TMenuItem::SetAutoHotkeys>("AutoHotkeys", &MenuAutoFlagIdents, maiParent),
    EnumProp<TMenuItem, &TMenuItem::AutoLineReduction, &TMenuItem::SetAutoLineReduction>("AutoLineReduction",
                                                                                        &MenuAutoFlagIdents, maiParent),
    EnumProp<TMenuItem, &TMenuItem::Break, &TMenuItem::SetBreak>("Break", &MenuBreakIdents, mbNone),
    StrProp<TMenuItem, &TMenuItem::Caption, &TMenuItem::SetCaption>("Caption"),
    BoolProp<TMenuItem, &TMenuItem::Checked, &TMenuItem::SetChecked>("Checked"),
    BoolProp<TMenuItem, &TMenuItem::Default, &TMenuItem::SetDefault>("Default"),
    BoolProp<TMenuItem, &TMenuItem::Enabled, &TMenuItem::SetEnabled>("Enabled", true),
    IntProp<TMenuItem, &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex>("GroupIndex"),
    IntProp<TMenuItem, &TMenuItem::HelpContext, &TMenuItem::SetHelpContext>("HelpContext"),
    StrProp<TMenuItem, &TMenuItem::Hint, &TMenuItem::SetHint>("Hint"),
    IntProp<TMenuItem, &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex>("ImageIndex", -1),
    BoolProp<TMenuItem, &TMenuItem::RadioItem, &TMenuItem::SetRadioItem>("RadioItem"),
    IntProp<TMenuItem, &TMenuItem::ShortCut, &TMenuItem::SetShortCut>("ShortCut"),
    BoolProp<TMenuItem, &TMenuItem::Visible, &TMenuItem::SetVisible>("Visible", true),
    EventProp<TMenuItem, &TMenuItem::OnAdvancedDrawItem>("OnAdvancedDrawItem"),
    EventProp<TMenuItem, &TMenuItem::OnClick>("OnClick"),
    EventProp<TMenuItem, &TMenuItem::OnDrawItem>("OnDrawItem"),
    EventProp<TMenuItem, &TMenuItem::OnMeasureItem>("OnMeasureItem"),
};
const TClassInfo TMenuItem::StaticClass{.ClassName = "TMenuItem",
                                        .Parent = &TComponent::StaticClass,
                                        .Props = TMenuItem::Published,
                                        .Create = &ComponentFactory<TMenuItem>};

const TPropInfo TMenu::Published[] = {
    EnumProp<TMenu, &TMenu::AutoHotkeys, &TMenu::SetAutoHotkeys>("AutoHotkeys", &MenuAutoFlagIdents, maAutomatic),
    EnumProp<TMenu, &TMenu::AutoLineReduction, &TMenu::SetAutoLineReduction>("AutoLineReduction", &MenuAutoFlagIdents,
                                                                            maAutomatic),
    BoolProp<TMenu, &TMenu::OwnerDraw, &TMenu::SetOwnerDraw>("OwnerDraw"),
};
// No Create entry here, unlike the item and popup classes, so this class info offers no factory.
const TClassInfo TMenu::StaticClass{.ClassName = "TMenu", .Parent = &TComponent::StaticClass, .Props = TMenu::Published};

const TPropInfo TPopupMenu::Published[] = {
    EnumProp<TPopupMenu, &TPopupMenu::Alignment, &TPopupMenu::SetAlignment>("Alignment", &PopupAlignmentIdents, paLeft),
    BoolProp<TPopupMenu, &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup>("AutoPopup", true),
    IntProp<TPopupMenu, &TPopupMenu::HelpContext, &TPopupMenu::SetHelpContext>("HelpContext"),
    EventProp<TPopupMenu, &TPopupMenu::OnClose>("OnClose"),
    EventProp<TPopupMenu, &TPopupMenu::OnPopup>("OnPopup"),
};
const TClassInfo TPopupMenu::StaticClass{.ClassName = "TPopupMenu",
                                         .Parent = &TMenu::StaticClass,
                                         .Props = TPopupMenu::Published,
                                         .Create = &ComponentFactory<TPopupMenu>};

TPopupList PopupList;

namespace {

// Command ids in use; 0 is never handed out.
TStaticList<bool> UsedCommandIds;

// Hands out the lowest free id. With slots 0, 1 and 3 taken the scan stops at 2; with 0 to 3 all
// taken the table grows and the answer is 4.
WORD AllocateCommand() {
  auto& UsedCommands = UsedCommandIds.Items();
  // Slot 0 is marked used from the start, which keeps 0 free to mean "no command" in FindItem.
  if (UsedCommands.empty()) UsedCommands.assign(1, true);
  for (size_t i = 1; i < UsedCommands.size(); ++i)
    if (!UsedCommands[i]) {
      UsedCommands[i] = true;
      return WORD(i);
    }
  // At 0x10000 slots the ids 1 to 0xFFFF are all taken; one more would wrap to 0 in a WORD.
  if (UsedCommands.size() > 0xFFFF) throw EMenuError("Too many menu items");
  UsedCommands.push_back(true);
  return WORD(UsedCommands.size() - 1);
}

// Frees the id and trims unused slots from the end. With 0, 1 and 3 taken, releasing 3 also drops
// the free slot 2 and leaves two slots; releasing 1 then leaves only the reserved slot, and the
// table is emptied.
void ReleaseCommand(WORD c) {
  if (UsedCommandIds.Empty()) return;
  auto& used = UsedCommandIds.Items();
  // An id of 0 is skipped, so the reserved slot stays marked.
  if (c && c < used.size()) used[c] = false;
  while (used.size() > 1 && !used.back()) used.pop_back();
  if (used.size() == 1) {
    used.clear();
    UsedCommandIds.Compact();
  }
}

}  // namespace

// --- TMenuItem.

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FCommand(AllocateCommand()) {}

// Unlinks upward first, then frees the children, and gives the command id back last.
TMenuItem::~TMenuItem() {
  if (FParent) {
    auto& v = FParent->FItems;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    TMenuItem* parent = FParent;
    // Cleared before the notice, so the parent reports a list that this item has already left.
    FParent = nullptr;
    parent->MenuChanged(true);
  }
  // The children still listed go with their parent, wherever they are owned.
  while (!FItems.empty()) {
    TMenuItem* child = FItems.back();
    FItems.pop_back();
    // With no parent set, the child's destructor neither searches this list nor sends a change
    // notice through this half-destroyed item.
    child->FParent = nullptr;
    child->Free();
  }
  ReleaseCommand(FCommand);
}

void TMenuItem::SetCaption(const std::string& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  MenuChanged(false);
}

// Clears the other checked radio items with the same group in the same parent. It writes FChecked
// directly and sends a notice for each item it changes; an item without a parent has no siblings
// to clear.
void TMenuItem::TurnSiblingsOff() {
  if (!FParent) return;
  for (TMenuItem* s : FParent->FItems)
    if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex && s->FChecked) {
      s->FChecked = false;
      s->MenuChanged(false);
    }
}

void TMenuItem::SetChecked(bool Value) {
  if (FChecked == Value) return;
  FChecked = Value;
  // Only checking affects the siblings; unchecking a radio item may leave its group with none
  // checked.
  if (Value && FRadioItem) TurnSiblingsOff();
  MenuChanged(false);
}

void TMenuItem::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  MenuChanged(false);
}

void TMenuItem::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  MenuChanged(true);
}

// Siblings lose the flag without a notice of their own; the single rebuild notice at the end
// covers the whole list. Clearing the flag picks no other default.
void TMenuItem::SetDefault(bool Value) {
  if (FDefault == Value) return;
  // One default item per list.
  if (Value && FParent)
    for (TMenuItem* s : FParent->FItems)
      if (s != this) s->FDefault = false;
  FDefault = Value;
  MenuChanged(true);
}

void TMenuItem::SetRadioItem(bool Value) {
  if (FRadioItem == Value) return;
  FRadioItem = Value;
  // An item that was already checked claims its group on becoming a radio item, so the group keeps
  // one checked item.
  if (FChecked && FRadioItem) TurnSiblingsOff();
  MenuChanged(false);
}

void TMenuItem::SetBreak(TMenuBreak Value) {
  if (FBreak == Value) return;
  FBreak = Value;
  MenuChanged(true);
}

void TMenuItem::SetImageIndex(int Value) {
  if (FImageIndex == Value) return;
  FImageIndex = Value;
  MenuChanged(false);
}

void TMenuItem::SetShortCut(TShortCut Value) {
  if (FShortCut == Value) return;
  FShortCut = Value;
  MenuChanged(true);
}

// A checked radio item that changes group wins there: moved from group 1 to group 2, it unchecks
// the checked radio item of group 2.
void TMenuItem::SetGroupIndex(uint8_t Value) {
  if (FGroupIndex == Value) return;
  FGroupIndex = Value;
  if (FChecked && FRadioItem) TurnSiblingsOff();
}

int TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

// Every check comes before the first change, so a refused insert leaves both items as they were. A
// null item is ignored, and an Index equal to Count() appends.
void TMenuItem::Insert(int Index, TMenuItem* Item) {
  if (!Item) return;
  if (Item->FParent) throw EMenuError("Menu inserted twice");
  if (Index < 0 || Index > Count()) throw EMenuError("Menu index out of range");
  // Walks from this item up to the root. A cycle would make the climb in GetParentMenu endless.
  for (TMenuItem* p = this; p; p = p->FParent)
    if (p == Item) throw EMenuError("Menu inserted into itself");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  MenuChanged(true);
}

void TMenuItem::Remove(TMenuItem* Item) {
  int i = IndexOf(Item);
  if (i < 0) throw EMenuError("Sub-menu is not in menu");
  Delete(i);
}

// The detached item keeps its own children and is not freed, so it can be inserted elsewhere.
void TMenuItem::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EMenuError("Menu index out of range");
  TMenuItem* item = FItems[size_t(Index)];
  FItems.erase(FItems.begin() + Index);
  item->FParent = nullptr;
  MenuChanged(true);
}

// Each child is unlinked before it is freed, so the parent reports one change at the end instead
// of one per child.
void TMenuItem::Clear() {
  while (!FItems.empty()) {
    TMenuItem* child = FItems.back();
    FItems.pop_back();
    child->FParent = nullptr;
    child->Free();
  }
  MenuChanged(true);
}

// Looks at direct children only and answers the first match. Both captions are stripped, so "Open"
// finds "&Open".
TMenuItem* TMenuItem::Find(std::string_view ACaption) const {
  std::string want = StripHotkey(ACaption);
  for (TMenuItem* c : FItems)
    if (AnsiSameText(StripHotkey(c->FCaption), want)) return c;
  return nullptr;
}

// Only a root item has FMenu set, so a tree that hangs under no menu answers nullptr.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* p = this;
  while (p->FParent) p = p->FParent;
  return p->FMenu;
}

// A disabled item does nothing, not even the auto-check. The check changes first, so the handler
// sees the new state, and OnClick comes last because a handler may free this item.
void TMenuItem::Click() {
  if (!FEnabled) return;
  if (FAutoCheck) {
    if (FRadioItem)
      SetChecked(true);
    else
      SetChecked(!FChecked);
  }
  if (OnClick) OnClick(this);
}

// A top-level entry answers the menu itself, not the root item; SetParentComponent makes the same
// translation the other way.
TComponent* TMenuItem::GetParentComponent() const {
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

void TMenuItem::SetParentComponent(TComponent* Value) {
  // Detached first, because Insert refuses an item that still has a parent. A Value that is
  // neither a menu nor an item leaves it detached.
  if (FParent) FParent->Remove(this);
  if (auto* menu = dynamic_cast<TMenu*>(Value))
    menu->Items()->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(Value))
    item->Add(this);
}

// Reports direct children owned by Root, walking a copy so that Proc can change the list without
// upsetting the loop.
void TMenuItem::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  std::vector<TMenuItem*> items = FItems;
  for (TMenuItem* c : items)
    if (c->Owner() == Root) Proc(c);
}

void TMenuItem::MenuChanged(bool Rebuild) {
  TMenu* m = GetParentMenu();
  // A menu under destruction is not told, nor is anyone when the item has no menu.
  if (m && !m->HasState(csDestroying)) m->MenuChanged(this, Rebuild);
}

// --- TMenu.

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) { FItems->FMenu = this; }

TMenu::~TMenu() {
  // The tree goes first, while this menu can still be told nothing.
  TMenuItem* items = FItems;
  // Cuts the climb in GetParentMenu, so changes made while the tree is freed reach no menu.
  items->FMenu = nullptr;
  // FindItem and GetChildren test for this null and then find nothing.
  FItems = nullptr;
  items->Free();
}

// Depth-first search with its own stack. It starts at the root item, which has an id too, so the
// root can be the answer. Visiting order does not matter, since live ids are unique.
TMenuItem* TMenu::FindItem(WORD ACommand) const {
  if (!FItems || ACommand == 0) return nullptr;
  std::vector<TMenuItem*> stack{FItems};
  while (!stack.empty()) {
    TMenuItem* i = stack.back();
    stack.pop_back();
    if (i->Command() == ACommand) return i;
    for (TMenuItem* c : i->FItems) stack.push_back(c);
  }
  return nullptr;
}

// The root is not an entry and is refused. True means the id belongs to this menu, even if the
// item was disabled and its click did nothing.
bool TMenu::DispatchCommand(WORD ACommand) {
  TMenuItem* item = FindItem(ACommand);
  if (!item || item == FItems) return false;
  item->Click();
  return true;
}

void TMenu::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  if (FItems) FItems->GetChildren(Proc, Root);
}

// The base menu ignores changes; a derived menu that shows its items overrides this.
void TMenu::MenuChanged(TMenuItem*, bool) {}

// --- TPopupMenu.

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) { PopupList.Add(this); }

TPopupMenu::~TPopupMenu() {
  PopupList.Remove(this);
  // Withdraws the free notification, so the component does not keep a reference to a dead menu.
  SetPopupComponent(nullptr);
}

// The notification is what lets Notification clear the pointer when the component is freed, so it
// must move along with the pointer.
void TPopupMenu::SetPopupComponent(TComponent* Value) {
  if (FPopupComponent == Value) return;
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
  FPopupComponent = Value;
  if (Value) Value->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

void TPopupMenu::DoPopup(TObject* Sender) {
  if (OnPopup) OnPopup(Sender);
}

// The point is stored first so that an OnPopup handler can read it, and the root item's
// InitiateAction runs after the handler has had its chance to change the items.
void TPopupMenu::Popup(int X, int Y) {
  FPopupPoint = POINT{X, Y};
  DoPopup(this);
  Items()->InitiateAction();
}

// --- Shortcut text.

namespace {
struct TKeyName {
  WORD Key;
  const char* Name;
};
// Read in both directions, by code in KeyText and by name through TextToShortCut, so names must be
// unique and not empty.
const TKeyName KeyNames[] = {
    {0x08, "BkSp"}, {0x09, "Tab"},   {0x0D, "Enter"}, {0x1B, "Esc"},  {0x20, "Space"}, {0x21, "PgUp"},
    {0x22, "PgDn"}, {0x23, "End"},   {0x24, "Home"},  {0x25, "Left"}, {0x26, "Up"},    {0x27, "Right"},
    {0x28, "Down"}, {0x2D, "Ins"},   {0x2E, "Del"},
};

// Digits and capital letters have key codes equal to their characters. Function keys count from
// 0x70: 0x74 - 0x6F gives "F5", and 0x87 gives "F24". An empty result marks a key without a name.
std::string KeyText(WORD key) {
  for (const TKeyName& k : KeyNames)
    if (k.Key == key) return k.Name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  if (key >= 0x70 && key <= 0x87) return "F" + IntToStr(key - 0x6F);
  return {};
}
}  // namespace

// 0x4053 has scCtrl set and 0x53 in the low byte, giving "Ctrl+S". A key without a name gives an
// empty text, even when modifiers are set.
std::string ShortCutToText(TShortCut ShortCut) {
  std::string key = KeyText(ShortCut & 0xFF);
  if (key.empty()) return {};
  std::string out;
  if (ShortCut & scShift) out += "Shift+";
  if (ShortCut & scCtrl) out += "Ctrl+";
  if (ShortCut & scAlt) out += "Alt+";
  return out + key;
}

// Strips modifiers in whatever order they come, then looks up the rest. "Shift+F5" sets 0x2000,
// leaves "F5", which is 0x74, and answers 0x2074.
TShortCut TextToShortCut(std::string_view Text) {
  TShortCut mods = 0;
  std::string_view t = Text;
  for (;;) {
    // The strict size test leaves at least one character for the key, so "Shift+" alone is not
    // stripped and ends as 0.
    if (t.size() > 6 && SameText(t.substr(0, 6), "Shift+")) {
      mods |= scShift;
      t.remove_prefix(6);
    } else if (t.size() > 5 && SameText(t.substr(0, 5), "Ctrl+")) {
      mods |= scCtrl;
      t.remove_prefix(5);
    } else if (t.size() > 4 && SameText(t.substr(0, 4), "Alt+")) {
      mods |= scAlt;
      t.remove_prefix(4);
    } else {
      break;
    }
  }
  // Tries each code through KeyText, so a name added there is understood here as well.
  for (WORD k = 1; k < 0x100; ++k)
    if (std::string n = KeyText(k); !n.empty() && SameText(n, t)) return TShortCut(mods | k);
  // An unknown key name discards the modifiers too.
  return 0;
}

// --- The popup list.

namespace {
const char PopupListClass[] = "TPopupListWindow";

LRESULT PopupListWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  try {
    if (PopupList.HandleMessage(msg, wParam, lParam, result)) return result;
  } catch (...) {
    // A failing click handler ends here: no exception leaves a window procedure.
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
}  // namespace

int TPopupList::Count() const {
  int n = 0;
  FMenus.ForEach([&](TPopupMenu*) { ++n; });
  return n;
}

// Counts through the list in order of registration. A negative index matches nothing and raises
// the same error as one past the end.
TPopupMenu* TPopupList::Items(int Index) const {
  TPopupMenu* found = nullptr;
  int i = 0;
  FMenus.ForEach([&](TPopupMenu* m) {
    if (i++ == Index) found = m;
  });
  if (!found) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return found;
}

// Adding a menu twice keeps one entry, so a command is not offered to it twice.
void TPopupList::Add(TPopupMenu* Menu) {
  auto& menus = FMenus.Items();
  if (std::find(menus.begin(), menus.end(), Menu) == menus.end()) menus.push_back(Menu);
}

void TPopupList::Remove(TPopupMenu* Menu) {
  if (FMenus.Empty()) return;
  auto& menus = FMenus.Items();
  menus.erase(std::remove(menus.begin(), menus.end(), Menu), menus.end());
  if (menus.empty()) {
    FMenus.Compact();
    DestroyWindow();
  }
}

// Created on demand, and tried again on the next call if creation failed. The handle is valid only
// while popup menus exist; a later menu gets a new window, so ask again instead of keeping it.
HWND TPopupList::Window() {
  if (!FWindow && !FMenus.Empty()) CreateWindow();
  return FWindow;
}

// Answers true only when a menu claimed the id; other messages go on to DefWindowProc.
bool TPopupList::HandleMessage(UINT Msg, WPARAM WParam, LPARAM, LRESULT& Result) {
  if (Msg != WM_COMMAND) return false;
  // A copy: a click may free menus.
  if (FMenus.Empty()) return false;
  std::vector<TPopupMenu*> menus = FMenus.Items();
  for (TPopupMenu* m : menus) {
    bool live = false;
    // Compares pointers only, so a menu that has left the list since the copy is skipped without
    // being touched.
    FMenus.ForEach([&](TPopupMenu* x) { live = live || x == m; });
    // The id is the low word alone: a wParam of 0x00010007 dispatches command 7. The first menu
    // that claims it ends the search.
    if (live && m->DispatchCommand(LOWORD(WParam))) {
      Result = 0;
      return true;
    }
  }
  return false;
}

void TPopupList::CreateWindow() {
  WNDCLASS wc;
  // Registers the class only when it is not known yet, since a failed window creation can leave it
  // registered.
  if (!GetClassInfo(nullptr, PopupListClass, &wc)) {
    wc = WNDCLASS{};
    wc.lpfnWndProc = &PopupListWndProc;
    wc.lpszClassName = PopupListClass;
    ::RegisterClass(&wc);
  }
  // HWND_MESSAGE makes a message-only window: it receives messages but is never shown, so size and
  // position are 0.
  FWindow = CreateWindowEx(0, PopupListClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// The window goes before its class, because Windows does not unregister a class that still has
// windows. Does nothing when no window was made.
void TPopupList::DestroyWindow() {
  if (FWindow) {
    ::DestroyWindow(FWindow);
    FWindow = nullptr;
    ::UnregisterClass(PopupListClass, nullptr);
  }
}
