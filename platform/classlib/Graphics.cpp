/*
 * Resolves and names colours, gives fonts, brushes and pens their property tables and setters, and
 * lets a picture own one graphic of a registered class. System colours go through one changeable
 * table shared by the whole program. Setters of the drawing objects store a value and then notify
 * through Changed; a held graphic's notification travels on through its picture. Pictures find the
 * class for a file extension, clipboard format or streamed class name in two shared registries, so
 * a class has to be registered before such a load. Each load builds the new graphic aside and
 * hands it to TakeGraphic, which swaps it in.
 */
#include "platform/classlib/Graphics.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/classlib/StaticList.h"

// --- Colours.

namespace {

// The default scheme of the window system's current desktop theme.
constexpr COLORREF DefaultSysColors[COLOR_COUNT] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 0, 0),        // background
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application workspace
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3-D dark shadow
    RGB(227, 227, 227),  // 3-D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
    RGB(0, 0, 0),        // (unused)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(0, 120, 215),    // menu highlight
    RGB(240, 240, 240),  // menu bar
};

// The working copy that SetSysColor changes, while DefaultSysColors stays fixed for
// ResetSysColors. Its initialisers are constant expressions, so the table is filled before any
// dynamic initialiser runs. A new system colour needs a row in the defaults, an entry here and a
// larger COLOR_COUNT.
COLORREF SysColors[COLOR_COUNT] = {
#define C(i) DefaultSysColors[i]
    C(0),  C(1),  C(2),  C(3),  C(4),  C(5),  C(6),  C(7),  C(8),  C(9),  C(10), C(11), C(12), C(13), C(14), C(15),
    C(16), C(17), C(18), C(19), C(20), C(21), C(22), C(23), C(24), C(25), C(26), C(27), C(28), C(29), C(30),
#undef C
};

}  // namespace

COLORREF GetSysColor(int Index) { return (Index >= 0 && Index < COLOR_COUNT) ? SysColors[Index] : 0; }

// The mask clears the top byte, so an entry stays a plain colour: 0xFF102030 is stored as
// 0x00102030. An index outside 0..COLOR_COUNT-1 is ignored.
void SetSysColor(int Index, COLORREF Value) {
  if (Index >= 0 && Index < COLOR_COUNT) SysColors[Index] = Value & 0xFFFFFF;
}

void ResetSysColors() { std::copy(std::begin(DefaultSysColors), std::end(DefaultSysColors), std::begin(SysColors)); }

COLORREF ColorToRGB(TColor Color) {
  // A symbolic system colour has its top bit set and is therefore negative as a TColor. The low
  // byte is the table index: clWindow is 0xFF000005, so entry 5 is read, white by default. Every
  // negative value takes this path, and an index past the table gives 0. clNone and clDefault are
  // positive and pass through below.
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return COLORREF(Color);
}

const TIdentMapEntry AlignmentEntries[] = {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};
const TIdentMap AlignmentIdents{AlignmentEntries};
const TIdentMapEntry TextLayoutEntries[] = {{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}};
const TIdentMap TextLayoutIdents{TextLayoutEntries};

const TIdentMapEntry ColorEntries[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clActiveBorder", clActiveBorder},
    {"clActiveCaption", clActiveCaption},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clBackground", clBackground},
    {"clBtnFace", clBtnFace},
    {"clBtnHighlight", clBtnHighlight},
    {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText},
    {"clCaptionText", clCaptionText},
    {"clDefault", clDefault},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clGrayText", clGrayText},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clHotLight", clHotLight},
    {"clInactiveBorder", clInactiveBorder},
    {"clInactiveCaption", clInactiveCaption},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clInfoBk", clInfoBk},
    {"clInfoText", clInfoText},
    {"clMenu", clMenu},
    {"clMenuBar", clMenuBar},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuText", clMenuText},
    {"clNone", clNone},
    {"clScrollBar", clScrollBar},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clWindowText", clWindowText},
};
const TIdentMap ColorIdents{ColorEntries};

// Ident is written only when a name is found, so a caller can keep a fallback in it.
bool ColorToIdent(TColor Color, std::string& Ident) {
  const char* n = ColorIdents.ToName(Color);
  if (!n) return false;
  Ident = n;
  return true;
}

bool IdentToColor(std::string_view Ident, TColor& Color) {
  int64_t v;
  if (!ColorIdents.ToValue(Ident, v)) return false;
  // Narrows the map's 64-bit value back to the 32-bit colour. Color is left alone when the name is
  // unknown.
  Color = TColor(v);
  return true;
}

std::string ColorToString(TColor Color) {
  std::string s;
  if (ColorToIdent(Color, s)) return s;
  static constexpr char hex[] = "0123456789ABCDEF";
  s = "$";
  // Emits eight digits, highest first, through an unsigned cast so that a negative colour shifts
  // in zeros. 0x00102030 becomes "$00102030", leading zeros included.
  for (int shift = 28; shift >= 0; shift -= 4) s.push_back(hex[(uint32_t(Color) >> shift) & 15]);
  return s;
}

// Names are tried before numbers.
TColor StringToColor(std::string_view S) {
  TColor c;
  if (IdentToColor(S, c)) return c;
  int64_t v;
  // The accepted range spans both the signed and the unsigned reading of 32 bits, since a system
  // colour may be written either way: 4278190085 and -16777211 both mean 0xFF000005, which is
  // clWindow.
  if (!TryStrToInt(S, v) || v < INT32_MIN || v > int64_t(UINT32_MAX))
    throw EConvertError("'" + std::string(S) + "' is not a valid colour value");
  // The conversion wraps modulo 2^32, which is what brings the two readings together.
  return TColor(uint32_t(v));
}

// --- Graphics objects.

const TClassInfo TGraphicsObject::StaticClass{.ClassName = "TGraphicsObject", .Parent = &TPersistent::StaticClass};

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// The values are bit positions, not masks: a style set holds 1 << value, so bold with underline is
// 1 | 4 = 5.
const TIdentMapEntry FontStyleEntries[] = {
    {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}};
const TIdentMap FontStyleIdents{FontStyleEntries};
const TIdentMapEntry FontPitchEntries[] = {{"fpDefault", fpDefault}, {"fpVariable", fpVariable}, {"fpFixed", fpFixed}};
const TIdentMap FontPitchIdents{FontPitchEntries};
const TIdentMapEntry FontQualityEntries[] = {
    {"fqDefault", fqDefault},           {"fqDraft", fqDraft},
    {"fqProof", fqProof},               {"fqNonAntialiased", fqNonAntialiased},
    {"fqAntialiased", fqAntialiased},   {"fqClearType", fqClearType},
    {"fqClearTypeNatural", fqClearTypeNatural},
};
const TIdentMap FontQualityIdents{FontQualityEntries};
const TIdentMapEntry CharsetEntries[] = {
    {"ANSI_CHARSET", 0},       {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},     {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129}, {"JOHAB_CHARSET", 130},    {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162}, {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},   {"ARABIC_CHARSET", 178},  {"BALTIC_CHARSET", 186},   {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
};
const TIdentMap CharsetIdents{CharsetEntries};

// Resources always carry the font's name, height, style, colour and charset.
const TPropInfo TFont::Published[] = {
    OrdinalProp<TFont, &TFont::Charset, &TFont::SetCharset>("Charset", TPropKind::Integer, &CharsetIdents, 0, false),
    OrdinalProp<TFont, &TFont::Color, &TFont::SetColor>("Color", TPropKind::Integer, &ColorIdents, 0, false),
    OrdinalProp<TFont, &TFont::Height, &TFont::SetHeight>("Height", TPropKind::Integer, nullptr, 0, false),
    [] {
      TPropInfo p = StrProp<TFont, &TFont::Name, &TFont::SetName>("Name");
      // The flag is cleared on the finished descriptor, so the font name has no default value that
      // could stand in for it.
      p.HasDefault = false;
      return p;
    }(),
    IntProp<TFont, &TFont::Orientation, &TFont::SetOrientation>("Orientation"),
    EnumProp<TFont, &TFont::Pitch, &TFont::SetPitch>("Pitch", &FontPitchIdents, fpDefault),
    NotStored(IntProp<TFont, &TFont::Size, &TFont::SetSize>("Size")),
    SetPropNoDefault<TFont, &TFont::Style, &TFont::SetStyle>("Style", &FontStyleIdents),
    EnumProp<TFont, &TFont::Quality, &TFont::SetQuality>("Quality", &FontQualityIdents, fqDefault),
};
const TClassInfo TFont::StaticClass{.ClassName = "TFont",
                                    .Parent = &TGraphicsObject::StaticClass,
                                    .Props = TFont::Published,
                                    .New = &PersistentFactory<TFont>};

TFont::TFont() = default;

// An empty name is ignored and the present one stays, so this setter cannot leave the font
// nameless.
void TFont::SetName(const std::string& Value) {
  if (Value.empty() || FName == Value) return;
  FName = Value;
  Changed();
}

void TFont::SetHeight(int Value) { Change(FHeight, Value); }

// The minus sign turns a negative character height into a positive size: -11 at 96 pixels per inch
// is 11 * 72 / 96 = 8.25, which gives 8. A positive cell height therefore reads as a negative
// size. Size has no field of its own, which is why the property table marks it as not stored.
int TFont::Size() const { return -MulDivRound(FHeight, 72, FPixelsPerInch); }

// Converts to a height and leaves the rest to SetHeight, so a size that rounds to the present
// height notifies nobody. Size 8 at 96 pixels per inch is 8 * 96 / 72 = 10.67, stored as -11, and
// Size reads that back as 8.
void TFont::SetSize(int Value) { SetHeight(-MulDivRound(Value, FPixelsPerInch, 72)); }

void TFont::SetStyle(TFontStyles Value) { Change(FStyle, Value); }

void TFont::SetColor(TColor Value) { Change(FColor, Value); }

void TFont::SetCharset(TFontCharset Value) { Change(FCharset, Value); }

void TFont::SetPitch(TFontPitch Value) { Change(FPitch, Value); }

void TFont::SetQuality(TFontQuality Value) { Change(FQuality, Value); }

void TFont::SetOrientation(int Value) { Change(FOrientation, Value); }

void TFont::SetPixelsPerInch(int Value) {
  // Zero and negative densities are refused because Size divides by this value. No change is
  // announced, although Size may now read differently: height -11 gives 8 at 96 but 7 at 120.
  if (Value > 0) FPixelsPerInch = Value;
}

// The density counts too, so two fonts of equal height but different PixelsPerInch are unequal. A
// new field has to be added both here and in Assign, or Assign would skip a copy that differs only
// in that field.
bool TFont::Equals(const TFont& o) const {
  return FName == o.FName && FHeight == o.FHeight && FStyle == o.FStyle && FColor == o.FColor &&
         FCharset == o.FCharset && FPitch == o.FPitch && FQuality == o.FQuality && FOrientation == o.FOrientation &&
         FPixelsPerInch == o.FPixelsPerInch;
}

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    // An equal source causes no notification.
    if (f == this || Equals(*f)) return;
    // The fields are copied directly instead of through the setters, so listeners hear of one
    // change and do not see a half-copied font. OnChange is not copied: the listener belongs to
    // the object, not to its value.
    FName = f->FName;
    FHeight = f->FHeight;
    FStyle = f->FStyle;
    FColor = f->FColor;
    FCharset = f->FCharset;
    FPitch = f->FPitch;
    FQuality = f->FQuality;
    FOrientation = f->FOrientation;
    FPixelsPerInch = f->FPixelsPerInch;
    Changed();
    return;
  }
  // Reached for a source that is not a font, and for nullptr, on which the cast yields nullptr.
  TPersistent::Assign(Source);
}

const TIdentMapEntry BrushStyleEntries[] = {
    {"bsSolid", bsSolid},         {"bsClear", bsClear}, {"bsHorizontal", bsHorizontal}, {"bsVertical", bsVertical},
    {"bsFDiagonal", bsFDiagonal}, {"bsBDiagonal", bsBDiagonal}, {"bsCross", bsCross},   {"bsDiagCross", bsDiagCross},
};
const TIdentMap BrushStyleIdents{BrushStyleEntries};

const TPropInfo TBrush::Published[] = {
    IntProp<TBrush, &TBrush::Color, &TBrush::SetColor>("Color", clWhite, &ColorIdents),
    EnumProp<TBrush, &TBrush::Style, &TBrush::SetStyle>("Style", &BrushStyleIdents, bsSolid),
};
const TClassInfo TBrush::StaticClass{.ClassName = "TBrush",
                                     .Parent = &TGraphicsObject::StaticClass,
                                     .Props = TBrush::Published,
                                     .New = &PersistentFactory<TBrush>};

void TBrush::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  if (FStyle == bsClear) FStyle = bsSolid;  // giving a colour makes a clear brush solid
  // One notification covers both the colour and a style that changed with it.
  Changed();
}

void TBrush::SetStyle(TBrushStyle Value) { Change(FStyle, Value); }

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    // This comparison also covers assigning a brush to itself.
    if (b->FColor == FColor && b->FStyle == FStyle) return;
    // Written straight to the fields because SetColor may change the style as a side effect, and
    // because each setter would notify separately.
    FColor = b->FColor;
    FStyle = b->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

const TIdentMapEntry PenStyleEntries[] = {
    {"psSolid", psSolid},           {"psDash", psDash},   {"psDot", psDot},
    {"psDashDot", psDashDot},       {"psDashDotDot", psDashDotDot},
    {"psClear", psClear},           {"psInsideFrame", psInsideFrame},
};
const TIdentMap PenStyleIdents{PenStyleEntries};
const TIdentMapEntry PenModeEntries[] = {
    {"pmBlack", pmBlack},       {"pmWhite", pmWhite},           {"pmNop", pmNop},
    {"pmNot", pmNot},           {"pmCopy", pmCopy},             {"pmNotCopy", pmNotCopy},
    {"pmMergePenNot", pmMergePenNot}, {"pmMaskPenNot", pmMaskPenNot}, {"pmMergeNotPen", pmMergeNotPen},
    {"pmMaskNotPen", pmMaskNotPen},   {"pmMerge", pmMerge},   {"pmNotMerge", pmNotMerge},
    {"pmMask", pmMask},         {"pmNotMask", pmNotMask},       {"pmXor", pmXor},
    {"pmNotXor", pmNotXor},
};
const TIdentMap PenModeIdents{PenModeEntries};

const TPropInfo TPen::Published[] = {
    IntProp<TPen, &TPen::Color, &TPen::SetColor>("Color", clBlack, &ColorIdents),
    EnumProp<TPen, &TPen::Mode, &TPen::SetMode>("Mode", &PenModeIdents, pmCopy),
    EnumProp<TPen, &TPen::Style, &TPen::SetStyle>("Style", &PenStyleIdents, psSolid),
    IntProp<TPen, &TPen::Width, &TPen::SetWidth>("Width", 1),
};
const TClassInfo TPen::StaticClass{
    .ClassName = "TPen", .Parent = &TGraphicsObject::StaticClass, .Props = TPen::Published, .New = &PersistentFactory<TPen>};

void TPen::SetColor(TColor Value) { Change(FColor, Value); }

void TPen::SetWidth(int Value) {
  // A negative width is ignored; zero is accepted and stored.
  if (Value < 0 || FWidth == Value) return;
  FWidth = Value;
  Changed();
}

void TPen::SetStyle(TPenStyle Value) { Change(FStyle, Value); }

void TPen::SetMode(TPenMode Value) { Change(FMode, Value); }

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    // Equal pens, the pen itself included, end here without a notification. A new field must join
    // this test as well as the copy below.
    if (p->FColor == FColor && p->FWidth == FWidth && p->FStyle == FStyle && p->FMode == FMode) return;
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

// --- Shared images.

void TSharedImage::Release() {
  // A store starts with a count of 0, so a Release without an earlier Reference does nothing and
  // does not free it. With two holders the first Release takes the count to 1 and the second frees
  // the store.
  if (FRefCount > 0 && --FRefCount == 0) {
    // Has to run before the delete: once the base destructor is reached, a virtual call no longer
    // gets to the derived class. After the delete the caller must not touch the store again.
    FreeHandle();
    delete this;
  }
}

// --- TGraphic.

const TClassInfo TGraphic::StaticClass{.ClassName = "TGraphic", .Parent = &TPersistent::StaticClass};

// ClassInfo gives the table of the object's actual class, so a call through a TGraphic pointer
// still builds the derived class. The caller owns the result.
TGraphic* TGraphic::CreateNew() const {
  const TClassInfo* ci = ClassInfo();
  // A class whose table has no New, such as TGraphic itself, cannot be built this way.
  if (!ci->New) throw EInvalidGraphic(std::string("Class ") + ci->ClassName + " cannot be created");
  TPersistent* p = ci->New();
  auto* g = dynamic_cast<TGraphic*>(p);
  if (!g) {
    // The factory's object is owned here until it is returned, so it has to be freed before the
    // exception leaves.
    delete p;
    throw EInvalidGraphic(std::string("Class ") + ci->ClassName + " is not a graphic");
  }
  return g;
}

void TGraphic::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Changed(this);
}

bool TGraphic::Equals(TGraphic* Graphic) {
  // The classes must match exactly; a derived class does not equal its base.
  if (!Graphic || Graphic->ClassInfo() != ClassInfo()) return false;
  // Two empty graphics of one class are equal, and an empty one differs from a filled one.
  // Settling this first means WriteData is not asked to write an empty graphic.
  if (Empty() || Graphic->Empty()) return Empty() && Graphic->Empty();
  // Equality is that of the written bytes, so state that a class leaves out of WriteData does not
  // count. Both graphics are written out in full, which costs time and memory for large ones.
  TMemoryStream a, b;
  WriteData(a);
  Graphic->WriteData(b);
  return a.Bytes() == b.Bytes();
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead);
  LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

void TGraphic::ReadData(TStream& Stream) { LoadFromStream(Stream); }

void TGraphic::WriteData(TStream& Stream) { SaveToStream(Stream); }

void TGraphic::DefineProperties(TFiler& Filer) {
  TPersistent::DefineProperties(Filer);
  // The handlers call the virtual ReadData and WriteData, so a class that overrides these changes
  // its form data without redefining the property. The last argument keeps an empty graphic from
  // having data to write.
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

// The two directions differ: true goes through Changed and fires OnChange, even if the flag was
// already set, while false clears the flag silently.
void TGraphic::SetModified(bool Value) {
  if (Value)
    Changed(this);
  else
    FModified = false;
}

// The sender argument is ignored; listeners receive this graphic. The flag is set first, so a
// handler already sees Modified as true.
void TGraphic::Changed(TObject*) {
  FModified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const RECT& R,
                        const std::string& Msg) {
  if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

// --- TPicture and its registry of graphic classes.

namespace {
// One row per extension. Class points at a class table that the registry does not own.
struct TFileFormat {
  std::string Extension;  // without the dot, as registered
  std::string Description;
  TGraphicClass Class;
};
struct TClipboardFormat {
  WORD Format;
  TGraphicClass Class;
};
// Both lists are searched from the front and the first match wins. The Register methods replace a
// row with the same key instead of adding a second.
TStaticList<TFileFormat> FileFormats;
TStaticList<TClipboardFormat> ClipboardFormats;

std::string ExtensionOf(const std::string& FileName) {
  size_t slash = FileName.find_last_of("/\\");
  size_t dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has its dot at 1 and its slash at
  // 3, so there is no extension, while "x/pic.old.bmp" gives "bmp". Both kinds of slash count.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName.substr(dot + 1);
}

// The counterpart of TGraphic::CreateNew for when there is a class but no object yet. The caller
// owns the result.
TGraphic* NewGraphic(TGraphicClass c) {
  if (!c || !c->New) throw EInvalidGraphic("Graphic class cannot be created");
  TPersistent* p = c->New();
  auto* g = dynamic_cast<TGraphic*>(p);
  if (!g) {
    delete p;
    throw EInvalidGraphic(std::string(c->ClassName) + " is not a graphic class");
  }
  return g;
}
}  // namespace

const TClassInfo TPicture::StaticClass{
    .ClassName = "TPicture", .Parent = &TPersistent::StaticClass, .New = &PersistentFactory<TPicture>};

TPicture::~TPicture() { ForgetGraphic(); }

// The pointer is cleared before the delete, so code that runs during the graphic's destruction and
// asks the picture finds no graphic instead of a dying one. No change is announced; that is left
// to the caller.
void TPicture::ForgetGraphic() {
  TGraphic* g = FGraphic;
  FGraphic = nullptr;
  delete g;
}

// Installed by TakeGraphic as the held graphic's OnChange. It passes the change on with the
// picture as sender.
void TPicture::GraphicChanged(TObject*) { Changed(this); }

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}

// Takes ownership of Built, which must not be the graphic already held, since that one is deleted
// first.
void TPicture::TakeGraphic(TGraphic* Built) {
  ForgetGraphic();
  FGraphic = Built;
  // Hooked up only now, so changes made while the graphic was being built do not reach the
  // picture's listeners; they get the single Changed below. A handler that Built already had is
  // replaced.
  if (Built) Built->OnChange = Method<&TPicture::GraphicChanged>(this);
  Changed(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
  // Covers nullptr on an empty picture as well as the picture's own graphic; neither is a change.
  if (Value == FGraphic) return;
  // The copy is finished before the old graphic goes. If CreateNew or Assign throws, the picture
  // keeps what it had and the unfinished copy is freed. Value stays the caller's.
  std::unique_ptr<TGraphic> copy;
  if (Value) {
    copy.reset(Value->CreateNew());
    copy->Assign(Value);
  }
  TakeGraphic(copy.release());
}

void TPicture::LoadFromFile(const std::string& FileName) {
  std::string ext = ExtensionOf(FileName);
  TGraphicClass c = FileFormatClass(ext);
  // The dot is added here because ExtensionOf returns the text after it. A name without an
  // extension is looked up as an empty one.
  if (!c) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  // Built aside: a file that fails to load leaves the picture as it was.
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  g->LoadFromFile(FileName);
  TakeGraphic(g.release());
}

void TPicture::SaveToFile(const std::string& FileName) {
  // An empty picture writes nothing and creates no file.
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(WORD AFormat, HANDLE AData, HPALETTE APalette) {
  TGraphicClass c = ClipboardFormatClass(AFormat);
  if (!c) throw EInvalidGraphic("Unsupported clipboard format");
  // Built aside as in LoadFromFile, so data that cannot be read leaves the present graphic in
  // place.
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  g->LoadFromClipboardFormat(AFormat, AData, APalette);
  TakeGraphic(g.release());
}

void TPicture::SaveToClipboardFormat(WORD& AFormat, HANDLE& AData, HPALETTE& APalette) {
  // With no graphic the three output parameters keep the values the caller gave them.
  if (FGraphic) FGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
}

bool TPicture::SupportsClipboardFormat(WORD AFormat) { return ClipboardFormatClass(AFormat) != nullptr; }

void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(Source)) {
    // SetGraphic copies, so the two pictures do not share a graphic. An empty source picture
    // passes nullptr and empties this one.
    if (p != this) SetGraphic(p->FGraphic);
  } else if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(Source);
  }
}

void TPicture::AssignTo(TPersistent* Dest) {
  // The destination does its own Assign from the held graphic, so it keeps its class and may
  // refuse one it cannot convert. An empty picture, or a destination that is not a graphic, goes
  // to the base class.
  if (auto* g = dynamic_cast<TGraphic*>(Dest); g && FGraphic) {
    g->Assign(FGraphic);
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TPicture::DefineProperties(TFiler& Filer) {
  TPersistent::DefineProperties(Filer);
  // An empty picture has no data to write, which matches WriteData doing nothing without a
  // graphic.
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, FGraphic != nullptr);
}

void TPicture::ReadData(TStream& Stream) {
  // The mirror of WriteData: one length byte, that many characters of class name, then the
  // graphic's own data. The order of reads must stay in step with the writes there.
  uint8_t len = Stream.ReadValue<uint8_t>();
  std::string name(len, '\0');
  if (len) Stream.ReadBuffer(name.data(), len);
  TGraphicClass c = nullptr;
  // The name is matched, ignoring case, against registered classes only, so a stream cannot name
  // any other class. ForEach has no early exit here, hence the test of c that keeps the first
  // match; file formats come before clipboard formats.
  FileFormats.ForEach([&](const TFileFormat& f) {
    if (!c && SameText(f.Class->ClassName, name)) c = f.Class;
  });
  ClipboardFormats.ForEach([&](const TClipboardFormat& f) {
    if (!c && SameText(f.Class->ClassName, name)) c = f.Class;
  });
  if (!c) throw EInvalidGraphic("Class " + name + " not found");
  // The present graphic is replaced only after ReadData has succeeded.
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  g->ReadData(Stream);
  TakeGraphic(g.release());
}

void TPicture::WriteData(TStream& Stream) {
  if (!FGraphic) return;
  std::string name(FGraphic->ClassName());
  // The length has to fit the single byte written next; 256 would wrap to 0 and the reader would
  // take the name for data. Checking first means a refusal leaves the stream untouched.
  if (name.size() > 255) throw EInvalidGraphic("Graphic class name too long");
  Stream.WriteValue(uint8_t(name.size()));
  Stream.WriteBuffer(name.data(), int64_t(name.size()));
  FGraphic->WriteData(Stream);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicClass GraphicClass) {
  if (!GraphicClass) return;
  std::string ext = Extension;
  // Drops one leading dot, so ".bmp" and "bmp" are the same key. FileFormatClass does the same
  // when searching.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // A later registration of the same extension takes its place.
  for (TFileFormat& f : FileFormats.Items())
    if (SameText(f.Extension, ext)) {
      // The row is updated in place, so a replaced format keeps its position in GraphicFilter.
      f.Description = Description;
      f.Class = GraphicClass;
      return;
    }
  FileFormats.Items().push_back({ext, Description, GraphicClass});
}

void TPicture::RegisterClipboardFormat(WORD AFormat, TGraphicClass GraphicClass) {
  if (!GraphicClass) return;
  for (TClipboardFormat& f : ClipboardFormats.Items())
    if (f.Format == AFormat) {
      f.Class = GraphicClass;
      return;
    }
  ClipboardFormats.Items().push_back({AFormat, GraphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass GraphicClass) {
  if (!FileFormats.Empty()) {
    auto& files = FileFormats.Items();
    // Removes rows of exactly this class; classes derived from it stay registered. One class may
    // hold several rows, and all of them go. Pictures that already hold such a graphic are not
    // affected.
    files.erase(std::remove_if(files.begin(), files.end(), [&](const TFileFormat& f) { return f.Class == GraphicClass; }),
                files.end());
    FileFormats.Compact();
  }
  if (!ClipboardFormats.Empty()) {
    auto& clips = ClipboardFormats.Items();
    clips.erase(std::remove_if(clips.begin(), clips.end(),
                               [&](const TClipboardFormat& f) { return f.Class == GraphicClass; }),
                clips.end());
    ClipboardFormats.Compact();
  }
}

TGraphicClass TPicture::FileFormatClass(std::string_view Extension) {
  if (!Extension.empty() && Extension[0] == '.') Extension.remove_prefix(1);
  TGraphicClass found = nullptr;
  FileFormats.ForEach([&](const TFileFormat& f) {
    // The test of found keeps the first match while ForEach visits the remaining rows.
    if (!found && SameText(f.Extension, Extension)) found = f.Class;
  });
  return found;
}

TGraphicClass TPicture::ClipboardFormatClass(WORD AFormat) {
  TGraphicClass found = nullptr;
  ClipboardFormats.ForEach([&](const TClipboardFormat& f) {
    if (!found && f.Format == AFormat) found = f.Class;
  });
  return found;
}

// Builds a file dialog filter. A null class lists every format; otherwise the class and those
// derived from it are listed.
std::string TPicture::GraphicFilter(TGraphicClass GraphicClass) {
  std::string out;
  FileFormats.ForEach([&](const TFileFormat& f) {
    // This return leaves only the lambda, so it skips one row and the loop goes on.
    if (GraphicClass && !f.Class->InheritsFrom(GraphicClass)) return;
    if (!out.empty()) out += "|";
    // The pattern appears twice, once in the visible text and once as the filter itself: "Bitmaps"
    // with "bmp" gives "Bitmaps (*.bmp)|*.bmp".
    out += f.Description + " (*." + f.Extension + ")|*." + f.Extension;
  });
  return out;
}
