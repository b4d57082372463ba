// Menu items, popup menus, the popup list's command dispatch, and a menu module
// read from its resource.
#include <gtest/gtest.h>

#include "platform/classlib/DataModule.h"
#include "platform/classlib/FormReader.h"
#include "platform/classlib/Menus.h"
#include "platform/winsys/Messages.h"

namespace {

// Clicked items are kept in order as bare pointers, so a test may compare an entry but not follow
// it once its menu is freed. The cast holds because Clicked is attached only to the OnClick of
// menu items.
class Sink {
 public:
  void Clicked(TObject* s) { clicks.push_back(static_cast<TMenuItem*>(s)); }
  std::vector<TMenuItem*> clicks;
};

TEST(Menus, ItemTreeAndClick) {
  TPopupMenu* menu = new TPopupMenu(nullptr);
  Sink sink;
  auto* a = new TMenuItem(menu);
  auto* sep = new TMenuItem(menu);
  auto* b = new TMenuItem(menu);
  a->SetCaption("&Reset");
  sep->SetCaption("-");
  menu->Items()->Add(a);
  menu->Items()->Add(b);
  // The separator goes in front of b, which moves from index 1 to 2: the order becomes a, sep, b.
  menu->Items()->Insert(1, sep);
  EXPECT_EQ(menu->Items()->Count(), 3);
  EXPECT_EQ(menu->Items()->Items(1), sep);
  EXPECT_TRUE(sep->IsLine());
  EXPECT_FALSE(a->IsLine());
  EXPECT_EQ(a->GetParentMenu(), menu);
  EXPECT_EQ(a->GetParentComponent(), menu);
  // The lookup ignores both case and the accelerator mark, so "reset" finds the item captioned
  // "&Reset".
  EXPECT_EQ(menu->Items()->Find("reset"), a);
  // An item can sit in a list only once. The refused Add leaves the list as it was: the count is
  // still 2 after the separator is freed below.
  EXPECT_THROW(menu->Items()->Add(a), EMenuError);
  EXPECT_NE(a->Command(), b->Command());

  // Auto-check comes before the click handler.
  a->SetAutoCheck(true);
  a->OnClick = Method<&Sink::Clicked>(&sink);
  a->Click();
  EXPECT_TRUE(a->Checked());
  EXPECT_EQ(sink.clicks, std::vector<TMenuItem*>{a});
  // Click on a disabled item does not reach the handler, so the sink still holds the one earlier
  // click.
  a->SetEnabled(false);
  a->Click();
  EXPECT_EQ(sink.clicks.size(), 1u);

  // Radio items of one group exclude each other.
  a->SetEnabled(true);
  // a is still checked from its own click above, which is what gives b's click something to clear.
  // Neither item is given a group, so both are in the default one.
  a->SetRadioItem(true);
  b->SetRadioItem(true);
  b->SetAutoCheck(true);
  b->Click();
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  b->Click();  // a checked radio item stays checked
  EXPECT_TRUE(b->Checked());

  // Freeing an item takes it out of the list; freeing the menu frees the rest.
  sep->Free();
  EXPECT_EQ(menu->Items()->Count(), 2);
  menu->Free();
}

// The menu is never handed to PopupList here: creating it is enough for its commands to be found,
// and freeing it takes it out again. The final count of 0 also needs earlier tests to have freed
// their popup menus.
TEST(Menus, CommandsComeBackThroughThePopupList) {
  TPopupMenu* menu = new TPopupMenu(nullptr);
  Sink sink;
  auto* item = new TMenuItem(menu);
  item->OnClick = Method<&Sink::Clicked>(&sink);
  menu->Items()->Add(item);
  LRESULT r = -1;
  EXPECT_TRUE(PopupList.HandleMessage(WM_COMMAND, item->Command(), 0, r));
  EXPECT_EQ(sink.clicks, std::vector<TMenuItem*>{item});
  // Both parts must match: a known message with an id no item has is refused, and so is a known id
  // under another message.
  EXPECT_FALSE(PopupList.HandleMessage(WM_COMMAND, 0xFFFF, 0, r));
  EXPECT_FALSE(PopupList.HandleMessage(WM_COMMAND + 1, item->Command(), 0, r));
  menu->Free();
  EXPECT_EQ(PopupList.Count(), 0);
}

// The slider has no owner and goes before the menu, so the menu must hear of its end to drop the
// pointer. Without that, PopupComponent would return a dangling address.
TEST(Menus, PopupComponentIsClearedWhenItGoes) {
  TPopupMenu* menu = new TPopupMenu(nullptr);
  TComponent* slider = new TComponent(nullptr);
  menu->SetPopupComponent(slider);
  menu->Popup(10, 20);
  EXPECT_EQ(menu->PopupPoint(), (POINT{10, 20}));
  slider->Free();
  EXPECT_EQ(menu->PopupComponent(), nullptr);
  menu->Free();
}

// The shape of a menu module: a popup menu and its items as nested objects.
class TMenuModule : public TDataModule {
  TAMBER_CLASS(TMenuModule)
  using TDataModule::TDataModule;
  void MenuPopup(TObject*) { ++popups; }
  void ResetClick(TObject*) { ++resets; }
  // The three published fields stay null until the reader creates the object of the same name and
  // stores it here.
  TPopupMenu* WheelMenu = nullptr;
  TMenuItem* ResetMenu = nullptr;
  TMenuItem* N19 = nullptr;
  int popups = 0, resets = 0;
};
// The strings are what the resource's event properties refer to. They need not equal the C++
// names: "WheelMenuPopup" leads to MenuPopup.
const TMethodEntry MenuModuleMethods[] = {
    Handler<&TMenuModule::MenuPopup>("WheelMenuPopup"),
    Handler<&TMenuModule::ResetClick>("ResetMenuClick"),
};
const TFieldEntry MenuModuleFields[] = {
    Field<TMenuModule, &TMenuModule::WheelMenu>("WheelMenu"),
    Field<TMenuModule, &TMenuModule::ResetMenu>("ResetMenu"),
    Field<TMenuModule, &TMenuModule::N19>("N19"),
};
// The test compares this text with the writer's output character for character, so indentation,
// property order and the last line break must stay exactly as the writer produces them.
const char MenuModuleText[] =
    "object MenuModule: TMenuModule\n"
    "  OldCreateOrder = True\n"
    "  object WheelMenu: TPopupMenu\n"
    "    AutoHotkeys = maManual\n"
    "    AutoLineReduction = maManual\n"
    "    OnPopup = WheelMenuPopup\n"
    "    object ResetMenu: TMenuItem\n"
    "      Caption = '&Reset'\n"
    "      OnClick = ResetMenuClick\n"
    "    end\n"
    "    object N19: TMenuItem\n"
    "      Caption = '-'\n"
    "    end\n"
    "  end\n"
    "end\n";
const TClassInfo TMenuModule::StaticClass{.ClassName = "TMenuModule",
                                          .Parent = &TDataModule::StaticClass,
                                          .Methods = MenuModuleMethods,
                                          .Fields = MenuModuleFields,
                                          .Create = &ComponentFactory<TMenuModule>,
                                          .Resource = MenuModuleText};

// Creating the module reads its resource, fills the fields and connects the events. Popup and
// DispatchCommand then show that the handlers named in the text really run, each counter going
// from 0 to 1.
TEST(Menus, MenuModuleFromItsResource) {
  TMenuModule* m = CreateComponent<TMenuModule>(nullptr);
  ASSERT_NE(m->WheelMenu, nullptr);
  ASSERT_EQ(m->WheelMenu->Items()->Count(), 2);
  EXPECT_EQ(m->WheelMenu->Items()->Items(0), m->ResetMenu);
  EXPECT_EQ(m->WheelMenu->AutoHotkeys(), maManual);
  m->WheelMenu->Popup(0, 0);
  EXPECT_EQ(m->popups, 1);
  EXPECT_TRUE(m->WheelMenu->DispatchCommand(m->ResetMenu->Command()));
  EXPECT_EQ(m->resets, 1);
  EXPECT_EQ(WriteComponentResText(m), MenuModuleText);

  // A component that leaves clears its published field.
  m->N19->Free();
  EXPECT_EQ(m->N19, nullptr);
  EXPECT_EQ(m->WheelMenu->Items()->Count(), 1);
  m->Free();
}

// A shortcut is a key code combined with modifier bits: 0x74 is the virtual key of F5, so with
// scShift it reads "Shift+F5". Only Ctrl+S is also checked in the other direction.
TEST(Menus, ShortCutText) {
  EXPECT_EQ(ShortCutToText(TShortCut(scCtrl | 'S')), "Ctrl+S");
  EXPECT_EQ(ShortCutToText(TShortCut(scShift | 0x74)), "Shift+F5");
  EXPECT_EQ(ShortCutToText(0), "");
  EXPECT_EQ(TextToShortCut("Ctrl+S"), TShortCut(scCtrl | 'S'));
}

}  // namespace
