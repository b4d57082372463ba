// Form resources: the text syntax, reading into published properties in resource
// order, the after-loading step, references across modules, errors that unwind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/classlib/DataModule.h"
#include "platform/classlib/FormReader.h"
#include "platform/classlib/StringList.h"
#include "platform/classlib/Streams.h"

namespace {

// The trace the order tests compare: setters, Loaded and the create and destroy handlers append to
// it, and the fixture clears it before each test.
std::vector<std::string> Log;
// Up in TWidget's constructor, down in its destructor. A TTestForm is a TWidget too, so the root
// counts as well, and zero means that a whole form is gone.
int LiveWidgets = 0;

enum TWidgetKind { wkPlain, wkRound, wkSquare };
const TIdentMapEntry KindEntries[] = {{"wkPlain", wkPlain}, {"wkRound", wkRound}, {"wkSquare", wkSquare}};
const TIdentMap KindIdents{KindEntries};
const TIdentMapEntry OptionEntries[] = {{"woA", 0}, {"woB", 1}, {"woC", 2}};
const TIdentMap OptionIdents{OptionEntries};
// Names for two values of an integer property. Other values stay plain numbers in the text, as
// Shade = 3880753 does in the round trip.
const TIdentMapEntry ShadeEntries[] = {{"shBlack", 0}, {"shNone", 0x1FFFFFFF}};
const TIdentMap ShadeIdents{ShadeEntries};

// A sub-object reached by dotted names.
class TLook : public TPersistent {
  TAMBER_CLASS(TLook)
  std::string Face = "Sans";
  int Size = 8;
};
// Each default here has to equal the member's initial value. A property at its default is left out
// of the text, so a mismatch would read back as a different value.
const TPropInfo LookProps[] = {
    StrProp<TLook, &TLook::Face>("Face", "Sans"),
    IntProp<TLook, &TLook::Size>("Size", 8),
};
// No Create entry: a TLook is a member of its widget and is reached through the Look property,
// never made from a class name in a resource.
const TClassInfo TLook::StaticClass{.ClassName = "TLook", .Parent = &TPersistent::StaticClass, .Props = LookProps};

class TBand : public TCollectionItem {
  TAMBER_CLASS(TBand)
  using TCollectionItem::TCollectionItem;
  int Gain = 0;
  std::string Title;
};
const TPropInfo BandProps[] = {
    IntProp<TBand, &TBand::Gain>("Gain"),
    StrProp<TBand, &TBand::Title>("Title"),
};
const TClassInfo TBand::StaticClass{.ClassName = "TBand", .Parent = &TCollectionItem::StaticClass, .Props = BandProps};

// A non-visual component that references can point at.
class TTarget : public TComponent {
  TAMBER_CLASS(TTarget)
  using TComponent::TComponent;
};
const TClassInfo TTarget::StaticClass{
    .ClassName = "TTarget", .Parent = &TComponent::StaticClass, .Create = &ComponentFactory<TTarget>};

// A parented component with one property of every kind; it logs its setters.
class TWidget : public TComponent {
  TAMBER_CLASS(TWidget)
  explicit TWidget(TComponent* AOwner) : TComponent(AOwner), Bands(&CollectionItemFactory<TBand>, this) { ++LiveWidgets; }
  // Cuts the links both ways, so parent and child can go in either order. When a form is freed
  // this body runs before its owned components go: Panel's FParent is already null by the time
  // Panel is destroyed, and Panel does not reach into the form's dead child list.
  ~TWidget() override {
    if (FParent) FParent->RemoveChild(this);
    for (TWidget* c : FChildren) c->FParent = nullptr;
    --LiveWidgets;
  }

  int Left() const { return FLeft; }
  // The suffix records whether the call came while the component was loading, so the log tells a
  // setter run by the reader from one run by ordinary code.
  void SetLeft(int v) {
    Log.push_back(Name() + ".Left" + (HasState(csLoading) ? " loading" : ""));
    FLeft = v;
  }
  TComponent* Target() const { return FTarget; }
  // Gives up the request at the old target before making one at the new. The request is what
  // brings opRemove to Notification when the target is freed, even if it belongs to another tree.
  void SetTarget(TTarget* v) {
    Log.push_back(Name() + ".Target" + (HasState(csLoading) ? " loading" : ""));
    if (FTarget) FTarget->RemoveFreeNotification(this);
    FTarget = v;
    if (v) v->FreeNotification(this);
  }
  TLook* Look() { return &FLook; }
  TCollection* GetBands() { return &Bands; }

  // Logs before it throws, so the failure comes after every property has been read. FailOnLoad is
  // published, which lets a resource text ask for the failure.
  void Loaded() override {
    TComponent::Loaded();
    Log.push_back(Name() + ".Loaded");
    if (FailOnLoad) throw EInvalidOperation("Loaded failed");
  }
  bool FailOnLoad = false;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return FParent; }
  // A parent that is not a TWidget is ignored, and the widget then has no parent.
  void SetParentComponent(TComponent* Value) override {
    if (auto* w = dynamic_cast<TWidget*>(Value)) {
      FParent = w;
      w->FChildren.push_back(this);
    }
  }
  // Parent and owner differ: Knob sits inside Panel but belongs to the form. The owner check
  // passes on just the children that are part of Root's resource.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override {
    for (TWidget* c : FChildren)
      if (c->Owner() == Root) Proc(c);
  }

  bool Flag = false;
  TWidgetKind Kind = wkPlain;
  // A bit mask in which an identifier's number in OptionIdents is its bit: [woB, woC] is 2 + 4 =
  // 0b110. The start value has to match the default given in WidgetProps.
  int64_t Options = 0b001;  // default [woA]
  int64_t Marks = 0;        // always written
  double Ratio = 0;
  float Aspect = 1.0f;
  std::string Caption;
  int32_t Shade = 0x1FFFFFFF;
  TNotifyEvent OnChange;
  TStringList Lines;
  TCollection Bands;
  std::vector<uint8_t> Blob;

  void DefineProperties(TFiler& Filer) override {
    TComponent::DefineProperties(Filer);
    // Blob is not in the property table; it goes through the filer as raw bytes. The last argument
    // keeps an empty Blob out of the text.
    Filer.DefineBinaryProperty(
        "Blob",
        [this](TStream& s) {
          // The stream's size is the number of bytes in the braces, 3 for {00FF10}, so the buffer
          // is sized before the read.
          Blob.resize(size_t(s.Size()));
          s.ReadBuffer(Blob.data(), int64_t(Blob.size()));
        },
        [this](TStream& s) { s.WriteBuffer(Blob.data(), int64_t(Blob.size())); }, !Blob.empty());
  }

 protected:
  // Clears the reference when its target is freed. Without this, Target would point at a dead
  // component once the module that owns it has gone.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FTarget) FTarget = nullptr;
  }

 private:
  void RemoveChild(TWidget* c) { FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), c), FChildren.end()); }
  int FLeft = 0;
  TTarget* FTarget = nullptr;
  TLook FLook;
  TWidget* FParent = nullptr;
  std::vector<TWidget*> FChildren;
  friend struct WidgetTable;
};

// RoundTripText lists its properties in the order of these rows, with the form's own OnCreate
// after them and Blob last. The round trip compares text exactly, so a moved row or a changed
// default has to be matched there.
const TPropInfo WidgetProps[] = {
    IntProp<TWidget, &TWidget::Left, &TWidget::SetLeft>("Left"),
    BoolProp<TWidget, &TWidget::Flag>("Flag"),
    EnumProp<TWidget, &TWidget::Kind>("Kind", &KindIdents, wkPlain),
    SetProp<TWidget, &TWidget::Options>("Options", &OptionIdents, 0b001),
    SetPropNoDefault<TWidget, &TWidget::Marks>("Marks", &OptionIdents),
    FloatProp<TWidget, &TWidget::Ratio>("Ratio"),
    FloatProp<TWidget, &TWidget::Aspect>("Aspect", 1.0),
    StrProp<TWidget, &TWidget::Caption>("Caption"),
    IntProp<TWidget, &TWidget::Shade>("Shade", 0x1FFFFFFF, &ShadeIdents),
    ClassProp<TWidget, &TWidget::Look>("Look"),
    ClassProp<TWidget, &TWidget::GetBands>("Bands"),
    ComponentProp<TWidget, &TWidget::Target, &TWidget::SetTarget>("Target"),
    EventProp<TWidget, &TWidget::OnChange>("OnChange"),
    ClassProp<TWidget, &TWidget::Lines>("Lines"),
    BoolProp<TWidget, &TWidget::FailOnLoad>("FailOnLoad"),
};
const TClassInfo TWidget::StaticClass{.ClassName = "TWidget",
                                      .Parent = &TComponent::StaticClass,
                                      .Props = WidgetProps,
                                      .Create = &ComponentFactory<TWidget>};

// The resource's root: a widget that is also a live global component with
// published fields and handlers.
class TTestForm : public TWidget {
  TAMBER_CLASS(TTestForm)
  explicit TTestForm(TComponent* AOwner) : TWidget(AOwner) { RegisterGlobalComponent(this); }
  // Takes the form out of the global list, so later lookups by name, and the references resolved
  // through them, cannot find a freed form.
  ~TTestForm() override { UnregisterGlobalComponent(this); }
  // Reading happens here and not in the constructor, so the object is complete when its properties
  // and fields are set. OnCreate is called after the read has returned, hence after every Loaded.
  // An exception from either leaves through CreateComponent.
  void AfterConstruction() override {
    ReadComponentResText(this, Text);
    if (OnCreate) OnCreate(this);
  }
  // As forms do: the non-visual components first, then the parented ones.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override {
    TComponent::GetChildren(Proc, Root);
    TWidget::GetChildren(Proc, Root);
  }
  void Changed(TObject*) {}
  void Other(TObject*) {}
  void FormCreate(TObject*) { Log.push_back("FormCreate"); }

  // The way for MakeForm to pass the resource in, as CreateComponent takes only the owner. It has
  // to be set before the form is created.
  static std::string Text;
  // Published fields: the reader fills each with the component of the same name and raises if the
  // class does not fit. They own nothing; the components belong to the form.
  TWidget* Panel = nullptr;
  TWidget* Knob = nullptr;
  TNotifyEvent OnCreate;
};
std::string TTestForm::Text;
// The names a resource may give to an event property. A name missing here, such as NoSuchHandler,
// makes the read fail.
const TMethodEntry FormMethods[] = {
    Handler<&TTestForm::Changed>("Changed"),
    Handler<&TTestForm::Other>("Other"),
    Handler<&TTestForm::FormCreate>("FormCreate"),
};
const TFieldEntry FormFields[] = {
    Field<TTestForm, &TTestForm::Panel>("Panel"),
    Field<TTestForm, &TTestForm::Knob>("Knob"),
};
const TPropInfo FormProps[] = {EventProp<TTestForm, &TTestForm::OnCreate>("OnCreate")};
// No Create entry and no registration: the root is made directly by MakeForm, and the reader only
// fills it in.
const TClassInfo TTestForm::StaticClass{.ClassName = "TTestForm",
                                        .Parent = &TWidget::StaticClass,
                                        .Props = FormProps,
                                        .Methods = FormMethods,
                                        .Fields = FormFields};

// A module holding targets, found by "ResModule.Menu" from forms.
class TResModule : public TDataModule {
  TAMBER_CLASS(TResModule)
  using TDataModule::TDataModule;
  void ModuleCreate(TObject*) { Log.push_back("ModuleCreate"); }
  // The text tells whether the published field was still set at the call, which shows if the
  // handler ran before the module's components went.
  void ModuleDestroy(TObject*) { Log.push_back(Menu ? "ModuleDestroy with Menu" : "ModuleDestroy"); }
  // Left out of ModuleMethods because no resource names it; the test binds it in code.
  void FailingDestroy(TObject*) { throw Exception("cannot go"); }
  TTarget* Menu = nullptr;
};
const TMethodEntry ModuleMethods[] = {Handler<&TResModule::ModuleCreate>("ModuleCreate"),
                                      Handler<&TResModule::ModuleDestroy>("ModuleDestroy")};
const TFieldEntry ModuleFields[] = {Field<TResModule, &TResModule::Menu>("Menu")};
// Serves both as input and as the expected output of the writer, so it has to keep the writer's
// order and layout. Left and Top of Menu are design positions of a non-visual component, read back
// through DesignLeft().
const char ModuleText[] =
    "object ResModule: TResModule\n"
    "  OldCreateOrder = True\n"
    "  OnCreate = ModuleCreate\n"
    "  Height = 150\n"
    "  Width = 215\n"
    "  object Menu: TTarget\n"
    "    Left = 24\n"
    "    Top = 16\n"
    "  end\n"
    "end\n";
const TClassInfo TResModule::StaticClass{.ClassName = "TResModule",
                                         .Parent = &TDataModule::StaticClass,
                                         .Methods = ModuleMethods,
                                         .Fields = ModuleFields,
                                         .Create = &ComponentFactory<TResModule>,
                                         .Resource = ModuleText};

// Registers the classes that resources name for nested objects. The roots, TTestForm and
// TResModule, are created directly and need no entry.
struct Registration {
  Registration() { RegisterClasses({&TWidget::StaticClass, &TTarget::StaticClass}); }
  ~Registration() {
    UnRegisterClass(TWidget::StaticClass);
    UnRegisterClass(TTarget::StaticClass);
  }
};

class FormReader : public ::testing::Test {
 protected:
  void SetUp() override { Log.clear(); }
  // Run after every test: a test that forgets to free a form or module fails here and does not
  // disturb the next one through a leftover global name.
  void TearDown() override {
    EXPECT_EQ(LiveWidgets, 0);
    EXPECT_EQ(FindGlobalComponent("Form"), nullptr);
    EXPECT_EQ(FindGlobalComponent("ResModule"), nullptr);
  }
  // A member, so the classes are registered before SetUp and stay so until after TearDown.
  Registration reg;
};

// The caller owns the form and ends it with Free(). When the read fails the exception passes
// through and there is no form to free.
TTestForm* MakeForm(const std::string& text) {
  TTestForm::Text = text;
  return CreateComponent<TTestForm>(nullptr);
}

// Every value kind, in the writer's own layout: reading and writing gives the same text.
const char RoundTripText[] =
    "object Form: TTestForm\n"
    "  Left = -12\n"
    "  Marks = []\n"
    "  Caption = 'It''s'#13#10'caf'#233' '#55357#56832\n"
    "  OnCreate = FormCreate\n"
    "  object Spare: TTarget\n"
    "  end\n"
    "  object Panel: TWidget\n"
    "    Left = 2147483647\n"
    "    Flag = True\n"
    "    Kind = wkSquare\n"
    "    Options = []\n"
    "    Marks = []\n"
    "    Ratio = 0.1\n"
    "    Aspect = 1.2\n"
    "    Shade = shBlack\n"
    "    Look.Face = 'Arial'\n"
    "    Look.Size = 9\n"
    "    Lines.Strings = (\n"
    "      'one'\n"
    "      'two')\n"
    "    Blob = {\n"
    "      00FF10}\n"
    "    object Knob: TWidget\n"
    "      Options = [woB, woC]\n"
    "      Marks = [woA]\n"
    "      Ratio = 1e+300\n"
    "      Shade = 3880753\n"
    "      Bands = <\n"
    "        item\n"
    "          Gain = -1800\n"
    "          Title = 'Low'\n"
    "        end\n"
    "        item\n"
    "        end>\n"
    "      Target = Spare\n"
    "      OnChange = Changed\n"
    "    end\n"
    "  end\n"
    "end\n";

TEST_F(FormReader, RoundTripOfEveryValueKind) {
  TTestForm* f = MakeForm(RoundTripText);
  ASSERT_NE(f->Panel, nullptr);
  ASSERT_NE(f->Knob, nullptr);
  // Covers each escape: a doubled quote, #13#10 for the line break, #233 for the accented e, and
  // #55357#56832, the UTF-16 surrogates D83D and DE00, which join into the single character
  // U+1F600.
  EXPECT_EQ(f->Caption, "It's\r\ncaf\u00e9 \U0001F600");
  EXPECT_EQ(f->Panel->Aspect, 1.2f);  // read into single precision
  EXPECT_EQ(f->Panel->Ratio, 0.1);
  // An empty set differs from the default [woA], so it must be written out and read as 0 and not
  // fall back to 0b001.
  EXPECT_EQ(f->Panel->Options, 0);
  EXPECT_EQ(f->Knob->Options, 0b110);
  EXPECT_EQ(f->Panel->Lines.Count(), 2);
  EXPECT_EQ(f->Panel->Blob, (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
  EXPECT_EQ(f->Knob->Bands.Count(), 2);
  EXPECT_EQ(static_cast<TBand*>(f->Knob->Bands.Items(0))->Gain, -1800);
  EXPECT_EQ(f->Knob->Target(), f->FindComponent("Spare"));
  EXPECT_EQ(f->Knob->OnChange, Method<&TTestForm::Changed>(f));
  // The exact match also shows what is left out: Knob has no Aspect line, being at 1.0, while
  // Marks appears even when empty. Aspect comes back as 1.2, not as the longer digits of the float
  // widened to double.
  EXPECT_EQ(WriteComponentResText(f), RoundTripText);
  // One value at a time, as code may set it: the reference is set at once.
  SetPropertyFromValue(f->Panel, f, "Target", TFormValue::Ident("Spare"));
  EXPECT_EQ(f->Panel->Target(), f->FindComponent("Spare"));
  EXPECT_THROW(SetPropertyFromValue(f->Panel, f, "Target", TFormValue::Ident("Nobody")), EReadError);
  EXPECT_THROW(SetPropertyFromValue(f->Panel, f, "Wobble", TFormValue::Integer(1)), EReadError);
  f->Free();
}

TEST_F(FormReader, ValueSyntaxVariants) {
  // Forms the writer never produces but the reader takes.
  TTestForm* f = MakeForm(
      "object Form: TTestForm\n"
      "  Left = $7F\n"
      "  Caption = 'a' +\n"
      "    'b'#$41 + #66\n"
      "  object Panel: TWidget\n"
      "    Ratio = 2\n"
      "    Aspect = 1.5E-1\n"
      "    Options = [woc,WOA]\n"
      "    Shade = shNone\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(f->Left(), 127);
  // Four pieces make one string: 'a', then 'b' after the plus and line break, #$41 (hex 41, A) and
  // #66 (decimal, B).
  EXPECT_EQ(f->Caption, "abAB");
  EXPECT_EQ(f->Panel->Ratio, 2.0);
  EXPECT_EQ(f->Panel->Aspect, 0.15f);
  // Identifiers match without regard to case, and their order does not matter: woc is bit 2 and
  // WOA bit 0, so 4 + 1 = 0b101.
  EXPECT_EQ(f->Panel->Options, 0b101);
  EXPECT_EQ(f->Panel->Shade, 0x1FFFFFFF);
  f->Free();
}

TEST_F(FormReader, SyntaxErrorsNameTheLine) {
  // In order: a string left open at its line's end, a missing end, noticed on the empty line after
  // the last break, a missing equals sign, three hex digits, which make no whole number of bytes,
  // and an end too many.
  struct Case {
    const char* text;
    const char* line;  // how the message begins
  } cases[] = {
      {"object Form: TTestForm\n  Caption = 'open\nend\n", "Line 2: "},
      {"object Form: TTestForm\n  Left = 1\n", "Line 3: "},
      {"object Form: TTestForm\n  Left 1\nend\n", "Line 2: "},
      {"object Form: TTestForm\n\n\n  Blob = {0F1}\nend\n", "Line 4: "},
      {"object Form: TTestForm\nend\nend\n", "Line 3: "},
  };
  for (const Case& c : cases) {
    try {
      ParseFormText(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EParserError& e) {
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the line.
      EXPECT_EQ(std::string(e.what()).rfind(c.line, 0), 0u) << e.what();
    }
  }
}

TEST_F(FormReader, NestingDeeperThanTheLimitIsASyntaxError) {
  auto nested = [](int depth, bool objects) {
    std::string t = "object Form: TTestForm\n";
    if (objects) {
      for (int i = 0; i < depth; ++i) t += "object C: TWidget\n";
      for (int i = 0; i < depth; ++i) t += "end\n";
    } else {
      t += "  Lines.Strings = " + std::string(size_t(depth), '(') + std::string(size_t(depth), ')') + "\n";
    }
    return t + "end\n";
  };
  // Deep enough for any real form, and written back the same.
  for (bool objects : {false, true}) {
    std::string text = nested(200, objects);
    // The built text is not in the writer's layout, having no indentation, so it cannot be
    // compared directly. Written once and then parsed and written again, it has to stay the same.
    EXPECT_EQ(FormObjectToText(ParseFormText(FormObjectToText(ParseFormText(text)))),
              FormObjectToText(ParseFormText(text)));
  }
  // Far deeper would overflow the stack of a recursive parser.
  const struct {
    int Depth;
    bool Objects;
    const char* Line;
  } cases[] = {{30000, false, "Line 2: "}, {50000, true, "Line "}, {100000, true, "Line "}};
  for (const auto& c : cases) {
    try {
      ParseFormText(nested(c.Depth, c.Objects));
      ADD_FAILURE() << c.Depth;
    } catch (const EParserError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.Line, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("too deep"), std::string::npos) << e.what();
    }
  }
}

TEST_F(FormReader, NonFiniteNumbersAreNeverWritten) {
  TTestForm* f = MakeForm("object Form: TTestForm\n  object Panel: TWidget\n  end\nend\n");
  // Set in code, past the reader, so that the writer is the one to refuse it. The message has to
  // name the property.
  f->Panel->Ratio = std::numeric_limits<double>::infinity();
  try {
    WriteComponentResText(f);
    ADD_FAILURE() << "infinity written";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("Ratio"), std::string::npos) << e.what();
  }
  f->Free();
  // A tree built by hand has no component behind it; the text writer has to make the same check by
  // itself.
  TFormObject tree;
  tree.ClassName = "TTestForm";
  tree.Props.push_back({"Ratio", TFormValue::FloatValue(std::nan("")), 1});
  EXPECT_THROW(FormObjectToText(tree), EWriteError);
}

TEST_F(FormReader, PropertiesInResourceOrderThenLoadedThenOnCreate) {
  // Spare comes after Panel, so Target refers forward. Its setter is therefore logged after
  // Knob.Left, although its line stands before Panel.Left in the text.
  TTestForm* f = MakeForm(
      "object Form: TTestForm\n"
      "  Left = 1\n"
      "  OnCreate = FormCreate\n"
      "  object Panel: TWidget\n"
      "    Target = Spare\n"
      "    Left = 2\n"
      "    object Knob: TWidget\n"
      "      Left = 3\n"
      "    end\n"
      "  end\n"
      "  object Spare: TTarget\n"
      "  end\n"
      "end\n");
  // References are set once their components exist, still under loading; every
  // after-loading step follows all properties, root first, then creation order.
  std::vector<std::string> expected = {"Form.Left loading",   "Panel.Left loading", "Knob.Left loading",
                                       "Panel.Target loading", "Form.Loaded",        "Panel.Loaded",
                                       "Knob.Loaded",          "FormCreate"};
  EXPECT_EQ(Log, expected);
  // Both states have to be cleared at the end, or later setter calls would still pass for loading.
  EXPECT_FALSE(f->Knob->HasState(csLoading | csReading));
  f->Free();
}

TEST_F(FormReader, UnknownNamesRaiseAndTheHalfBuiltFormUnwinds) {
  // Each body is spliced into a form that is otherwise valid, and the error message has to contain
  // name. The large integers would pass unnoticed if cut to 32 bits: 4294967296 would become 0,
  // and both 4294967297 and -9223372036854775807 would become 1.
  struct Case {
    const char* body;
    const char* name;
  } cases[] = {
      {"  object Panel: TNoSuchClass\n  end\n", "TNoSuchClass"},
      {"  object Panel: TWidget\n    Wobble = 1\n  end\n", "Wobble"},
      {"  object Panel: TWidget\n    Look.Colour = 1\n  end\n", "Colour"},
      {"  object Panel: TWidget\n    OnChange = NoSuchHandler\n  end\n", "NoSuchHandler"},
      {"  object Panel: TWidget\n    Target = Nobody\n  end\n", "Nobody"},
      {"  object Panel: TWidget\n    Kind = wkOval\n  end\n", "wkOval"},
      {"  object Panel: TWidget\n    Options = [woZ]\n  end\n", "woZ"},
      {"  object Panel: TWidget\n    Left = 'text'\n  end\n", "Panel.Left"},
      {"  object Panel: TWidget\n    Left = 4294967296\n  end\n", "Panel.Left"},
      // Outside single precision: it would read as infinity and never write back.
      {"  object Panel: TWidget\n    Aspect = 1e39\n  end\n", "Panel.Aspect"},
      {"  object Panel: TWidget\n    Aspect = -1e39\n  end\n", "Panel.Aspect"},
      // Design positions of non-visual components are 32-bit like every integer property.
      {"  object Spare: TTarget\n    Left = 4294967297\n  end\n", "Spare.Left"},
      {"  object Spare: TTarget\n    Top = -9223372036854775807\n  end\n", "Spare.Top"},
      {"  object Panel: TWidget\n  end\n  object Panel: TWidget\n  end\n", "Panel"},
      {"  inline Panel: TWidget\n  end\n", "Inline component Panel"},
      {"  object Spare: TTarget\n  end\n  object Panel: TWidget\n    Target = Panel\n  end\n", "Panel.Target"},
      // A published field of the wrong class.
      {"  object Knob: TTarget\n  end\n", "Knob"},
  };
  for (const Case& c : cases) {
    // The widget Other is read before the faulty part, so there is always at least one finished
    // child, besides the form, that has to be unwound.
    std::string text = std::string("object Form: TTestForm\n  object Other: TWidget\n    Left = 5\n  end\n") + c.body +
                       "end\n";
    try {
      MakeForm(text);
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
    // Checked inside the loop, so that a leak is reported with the case that caused it.
    EXPECT_EQ(LiveWidgets, 0) << c.name;
    EXPECT_EQ(FindGlobalComponent("Form"), nullptr) << c.name;
  }
}

TEST_F(FormReader, ReferencesAcrossModules) {
  const std::string text =
      "object Form: TTestForm\n"
      "  object Panel: TWidget\n"
      "    Marks = []\n"
      "    Target = ResModule.Menu\n"
      "  end\n"
      "end\n";
  // The first form is read before the module exists: its reference waits for it.
  TTestForm* first = MakeForm(text);
  EXPECT_EQ(first->Panel->Target(), nullptr);
  // A form freed while waiting leaves nothing behind to be set later.
  TTestForm* gone = MakeForm(text);
  // The first form is still alive and holds the global name Form, so the second gets a suffix. Its
  // reference is dropped when it is freed.
  EXPECT_EQ(gone->Name(), "Form_1");
  gone->Free();

  // Creating the module is what settles the waiting reference; the test makes no call on the first
  // form.
  TResModule* module = CreateComponent<TResModule>(nullptr);
  ASSERT_NE(module->Menu, nullptr);
  EXPECT_EQ(module->Menu->DesignLeft(), 24);
  EXPECT_EQ(first->Panel->Target(), module->Menu);

  // With the module live, a second form resolves at once.
  TTestForm* second = MakeForm(text);
  EXPECT_EQ(second->Panel->Target(), module->Menu);
  // A target owned by another root is written with that root's name in front, so the text can be
  // read back the same way.
  EXPECT_NE(WriteComponentResText(second).find("    Target = ResModule.Menu\n"), std::string::npos);

  // The module outlives the forms and hears of nothing; freeing it clears both references.
  module->Free();
  // Both were cleared through the free notification requested in SetTarget, which works across
  // separate owners.
  EXPECT_EQ(first->Panel->Target(), nullptr);
  EXPECT_EQ(second->Panel->Target(), nullptr);
  first->Free();
  second->Free();
}

TEST_F(FormReader, AFormThatFailsAfterReadingLeavesNoWaitingReference) {
  // The reference into the module is pending when Loaded fails; the form goes,
  // and the module's arrival must not reach the freed widget.
  EXPECT_THROW(MakeForm("object Form: TTestForm\n"
                        "  object Panel: TWidget\n"
                        "    Target = ResModule.Menu\n"
                        "    FailOnLoad = True\n"
                        "  end\n"
                        "end\n"),
               EInvalidOperation);
  EXPECT_EQ(LiveWidgets, 0);
  // The arrival of ResModule would set any reference still waiting for it. One left over from the
  // failed form would be a write into freed memory.
  TResModule* module = CreateComponent<TResModule>(nullptr);
  module->Free();
}

TEST_F(FormReader, DataModuleCreateOrderAndDestroy) {
  TResModule* module = CreateComponent<TResModule>(nullptr);
  EXPECT_TRUE(module->OldCreateOrder());
  EXPECT_EQ(module->Height(), 150);
  EXPECT_EQ(Log, std::vector<std::string>{"ModuleCreate"});
  EXPECT_EQ(FindGlobalComponent("ResModule"), module);
  // Compared before OnDestroy is assigned, since ModuleText has no line for that event.
  EXPECT_EQ(WriteComponentResText(module), ModuleText);
  // OnDestroy runs once, while the module's components are still there.
  module->OnDestroy = Method<&TResModule::ModuleDestroy>(module);
  module->Free();
  EXPECT_EQ(Log, (std::vector<std::string>{"ModuleCreate", "ModuleDestroy with Menu"}));

  // A handler that raises still lets the module and what it owns go.
  module = CreateComponent<TResModule>(nullptr);
  module->OnDestroy = Method<&TResModule::FailingDestroy>(module);
  // The handler's exception reaches the caller of Free(), yet the module is destroyed, so it must
  // not be freed again.
  EXPECT_THROW(module->Free(), Exception);
  EXPECT_EQ(FindGlobalComponent("ResModule"), nullptr);  // gone (and nothing leaks)
}

TEST_F(FormReader, InheritedResourceAddsToTheBase) {
  TTestForm* f = MakeForm(
      "object Form: TTestForm\n"
      "  object Panel: TWidget\n"
      "    Left = 1\n"
      "  end\n"
      "end\n");
  // A second read into the live form: inherited finds the existing Panel by name and creates
  // nothing. Properties that the text does not mention keep their values, so Left stays 1.
  ReadComponentResText(f,
                       "inherited Form: TTestForm\n"
                       "  inherited Panel: TWidget\n"
                       "    Caption = 'more'\n"
                       "  end\n"
                       "end\n");
  EXPECT_EQ(f->Panel->Left(), 1);
  EXPECT_EQ(f->Panel->Caption, "more");
  // An inherited entry needs a component that is already there, and Nope is not. The form itself
  // survives the failed read and is still freed by the test.
  EXPECT_THROW(ReadComponentResText(f, "inherited Form: TTestForm\n  inherited Nope: TWidget\n  end\nend\n"),
               EReadError);
  f->Free();
}

}  // namespace
