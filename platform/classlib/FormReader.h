#pragma once
// Form resources in the text form-file syntax:
//
//   object SynthEditorForm: TSynthEditorForm
//     Caption = 'SynthForm'
//     Font.Height = -11
//     OnCreate = FormCreate
//     object SynthPanel: TWPControlForm
//       Color = 3880753
//       object Level1Slider: TVectorSlider
//         Hint = '|^b^aBand 1 level'
//         PopupMenu = SynthResModule.WheelMenu
//       end
//     end
//   end
//
// Values: integers (decimal or $hex), floats, strings ('..' with '' for a quote,
// #nn character codes, pieces joined with +), identifiers, sets [a, b], lists
// ( .. ), binary data { hex }, collections < item .. end >. Rectangles and
// points are lists of integers on one line: WindowBorder = (4 20 4 4) is
// (Left Top Right Bottom), SizingSnap = (8 8) is (X Y); any other count or
// element is an error naming the property and its line.
//
// Reading a root: its components are created with the root as owner, in resource
// order; each one's properties are set in resource order while every component is
// loading; then component references are resolved, then Loaded runs once for each
// component (root first, then in creation order). References into another module
// (Module.Name) whose module is not live yet are kept and resolved when a module
// of that name finishes loading. Unknown classes, properties, handlers and local
// references raise EReadError naming them; the caller (CreateComponent) frees the
// half-built root with everything it owns.
//
// A root class (form, data module) works with the reader by:
//  - registering itself with RegisterGlobalComponent in its constructor (and
//    unregistering in its destructor), so that other resources find it by name;
//  - reading in AfterConstruction: InitInheritedComponent(this), then OnCreate;
//  - listing its children for the writer: TComponent::GetChildren (the owned
//    components without a parent) and then its parented controls;
//  - naming its handlers and published fields in its TClassInfo (Methods, Fields).
// Nested objects get SetParentComponent(enclosing component) before their properties.
// A nested object's class is found among the classes of the root's published
// fields (and their bases), else among the registered classes (RegisterClass).
// A class without its own TAMBER_CLASS table is written under its base's name.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"

enum class TValueType : uint8_t { Null, Integer, Float, String, Ident, Set, List, Binary, Collection };

struct TFormProperty;

// One collection item: its properties.
struct TFormItem {
  std::vector<TFormProperty> Props;
};

struct TFormValue {
  TValueType Type = TValueType::Null;
  int64_t Int = 0;
  double Float = 0;
  std::string Str;                 // String: UTF-8; Ident: the identifier (dotted names included)
  std::vector<std::string> Set;    // Set members
  std::vector<TFormValue> List;    // List elements
  std::vector<uint8_t> Binary;
  std::vector<TFormItem> Items;    // Collection

  static TFormValue Integer(int64_t v);
  static TFormValue FloatValue(double v);
  static TFormValue String(std::string v);
  static TFormValue Ident(std::string v);
};

struct TFormProperty {
  std::string Name;  // dotted for sub-objects: "Font.Name"
  TFormValue Value;
  int Line = 0;
};

// Defined here, where TFormProperty is complete: building a value destroys its item list.
inline TFormValue TFormValue::Integer(int64_t v) { TFormValue x; x.Type = TValueType::Integer; x.Int = v; return x; }
inline TFormValue TFormValue::FloatValue(double v) { TFormValue x; x.Type = TValueType::Float; x.Float = v; return x; }
inline TFormValue TFormValue::String(std::string v) { TFormValue x; x.Type = TValueType::String; x.Str = std::move(v); return x; }
inline TFormValue TFormValue::Ident(std::string v) { TFormValue x; x.Type = TValueType::Ident; x.Str = std::move(v); return x; }

enum class TFormObjectKind : uint8_t { Object, Inherited, Inline };

struct TFormObject {
  TFormObjectKind Kind = TFormObjectKind::Object;
  std::string Name;
  std::string ClassName;
  std::vector<TFormProperty> Props;
  std::vector<TFormObject> Children;
  int Line = 0;
};

// Parses the text; raises EParserError "Line N: ..." on bad syntax.
class EParserError : public EReadError { using EReadError::EReadError; };
TFormObject ParseFormText(std::string_view Text);
// The text of a parsed tree, in the writer's layout.
std::string FormObjectToText(const TFormObject& Object);

// Reads the resource text into an existing root (its class must be the resource's
// class or, for "inherited", the resource's class must be one of its bases).
void ReadComponentResText(TComponent* Root, std::string_view Text);
// Reads every resource along Instance's class chain, base first: what forms and
// data modules do in AfterConstruction. Answers whether any resource was read.
bool InitInheritedComponent(TComponent* Instance);

// The resource text of Root and the components it nests, skipping values equal
// to their default; event handlers are written by their names in Root's class.
std::string WriteComponentResText(TComponent* Root);
// The same as a tree.
TFormObject WriteComponentTree(TComponent* Root);

// Sets one property of Instance from a value as the reader does (dotted names
// reach sub-objects). Component references and handlers are resolved against Root
// at once; failures raise EReadError naming the property.
void SetPropertyFromValue(TPersistent* Instance, TComponent* Root, const std::string& Name, const TFormValue& Value);
