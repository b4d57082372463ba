#pragma once
// Colours, fonts, brushes, pens and the graphic classes: TGraphic (the base of
// every picture class, the surface included), TSharedImage (reference-counted
// pixel stores) and TPicture with its registry of classes by file extension and
// clipboard format.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Streams.h"
#include "platform/winsys/Clipboard.h"  // the clipboard formats
#include "platform/winsys/WinTypes.h"

class TCanvas;  // Canvas.h

// --- Colours.
// Red in the low byte, blue in bits 16..23. Values above 0x00FFFFFF are symbolic:
// 0xFF0000nn is system colour nn, clNone and clDefault stand for no colour.
using TColor = int32_t;

inline constexpr TColor clSystemColor = TColor(0xFF000000u);
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colour numbers (the window system's).
enum : int {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
  COLOR_COUNT = 31,
};

inline constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR;
inline constexpr TColor clBackground = clSystemColor | COLOR_BACKGROUND;
inline constexpr TColor clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION;
inline constexpr TColor clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION;
inline constexpr TColor clMenu = clSystemColor | COLOR_MENU;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;
inline constexpr TColor clMenuText = clSystemColor | COLOR_MENUTEXT;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clCaptionText = clSystemColor | COLOR_CAPTIONTEXT;
inline constexpr TColor clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER;
inline constexpr TColor clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER;
inline constexpr TColor clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE;
inline constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
inline constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
inline constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
inline constexpr TColor clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT;
inline constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
inline constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
inline constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;
inline constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
inline constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
inline constexpr TColor clHotLight = clSystemColor | COLOR_HOTLIGHT;
inline constexpr TColor clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION;
inline constexpr TColor clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT;
inline constexpr TColor clMenuBar = clSystemColor | COLOR_MENUBAR;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;

// The system colour table: a fixed default scheme that tests may change.
COLORREF GetSysColor(int Index);  // 0 for an unknown index
void SetSysColor(int Index, COLORREF Value);
void ResetSysColors();

// System colours resolve through the table; every other value (clNone included)
// comes back unchanged.
COLORREF ColorToRGB(TColor Color);

// The colour names of resources ("clBlack", "clWindowText", "clNone").
extern const TIdentMap ColorIdents;
bool ColorToIdent(TColor Color, std::string& Ident);
bool IdentToColor(std::string_view Ident, TColor& Color);
std::string ColorToString(TColor Color);  // the name, else "$00BBGGRR"
// A name, a decimal or a $hex value; raises EConvertError otherwise.
TColor StringToColor(std::string_view S);

// --- Text placement of captions.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
extern const TIdentMap AlignmentIdents;
extern const TIdentMap TextLayoutIdents;

// --- Fonts, brushes and pens.

class TGraphicsObject : public TPersistent {
  TAMBER_CLASS(TGraphicsObject)
  TNotifyEvent OnChange;

 protected:
  // Fires OnChange; derived setters call it after every actual change.
  virtual void Changed();
  // The plain setter: stores a different value and tells of the change.
  template <class T>
  void Change(T& Field, const T& Value) {
    if (Field == Value) return;
    Field = Value;
    Changed();
  }
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t;  // bit (1 << TFontStyle)
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontQuality { fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural };
using TFontCharset = uint8_t;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
extern const TIdentMap FontStyleIdents;
extern const TIdentMap FontPitchIdents;
extern const TIdentMap FontQualityIdents;
extern const TIdentMap CharsetIdents;

class TFont : public TGraphicsObject {
  TAMBER_CLASS(TFont)
  TFont();

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // Negative: character height in pixels; positive: cell height.
  int Height() const { return FHeight; }
  void SetHeight(int Value);
  // Points, through PixelsPerInch: Size = -Height * 72 / PixelsPerInch, rounded.
  int Size() const;
  void SetSize(int Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontCharset Charset() const { return FCharset; }  // stored only
  void SetCharset(TFontCharset Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  TFontQuality Quality() const { return FQuality; }
  void SetQuality(TFontQuality Value);
  int Orientation() const { return FOrientation; }
  void SetOrientation(int Value);
  // The density Size converts with; changing it keeps Height.
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int Value);

  void Assign(TPersistent* Source) override;
  bool Equals(const TFont& Other) const;

 private:
  static const TPropInfo Published[];
  std::string FName = "MS Sans Serif";
  int FHeight = -11;
  TFontStyles FStyle = 0;
  TColor FColor = clWindowText;
  TFontCharset FCharset = DEFAULT_CHARSET;
  TFontPitch FPitch = fpDefault;
  TFontQuality FQuality = fqDefault;
  int FOrientation = 0;
  int FPixelsPerInch = 96;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
extern const TIdentMap BrushStyleIdents;

class TBrush : public TGraphicsObject {
  TAMBER_CLASS(TBrush)
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  void Assign(TPersistent* Source) override;

 private:
  static const TPropInfo Published[];
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };
extern const TIdentMap PenStyleIdents;
extern const TIdentMap PenModeIdents;

class TPen : public TGraphicsObject {
  TAMBER_CLASS(TPen)
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int Width() const { return FWidth; }
  void SetWidth(int Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);
  void Assign(TPersistent* Source) override;

 private:
  static const TPropInfo Published[];
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
};

// --- Graphics.

// Reference-counted store shared between graphic copies. Created with a count of 0;
// each holder calls Reference once and Release once; the last Release frees it.
class TSharedImage {
 public:
  virtual ~TSharedImage() = default;
  void Reference() { ++FRefCount; }
  void Release();
  int RefCount() const { return FRefCount; }

 protected:
  // Frees the system resources before the store goes.
  virtual void FreeHandle() = 0;

 private:
  int FRefCount = 0;
};

// The picture class of a graphic: its table, whose New member is the virtual
// constructor (PersistentFactory<TDIB>).
using TGraphicClass = const TClassInfo*;

enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = TMethodRef<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                       const RECT& R, const std::string& Msg)>;


class TGraphic : public TPersistent {
  TAMBER_CLASS(TGraphic)
  TGraphic() = default;

  // The virtual constructor: an empty graphic of this object's class (ClassInfo()->New).
  TGraphic* CreateNew() const;

  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual int Height() const = 0;
  virtual void SetHeight(int Value) = 0;
  virtual HPALETTE Palette() const { return nullptr; }
  virtual void SetPalette(HPALETTE) {}
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  // Draws the graphic stretched into Rect of the canvas.
  virtual void Draw(TCanvas* ACanvas, const RECT& Rect) = 0;
  virtual bool Equals(TGraphic* Graphic);

  // Files and streams. LoadFromFile and SaveToFile go through a TFileStream and
  // the stream operations unless a class overrides them.
  virtual void LoadFromFile(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName);
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromClipboardFormat(WORD AFormat, HANDLE AData, HPALETTE APalette) = 0;
  virtual void SaveToClipboardFormat(WORD& AFormat, HANDLE& AData, HPALETTE& APalette) = 0;

  // Form-file data; the base reads and writes the stream format.
  virtual void ReadData(TStream& Stream);
  virtual void WriteData(TStream& Stream);
  // A binary property "Data" holding WriteData's bytes.
  void DefineProperties(TFiler& Filer) override;

  bool Modified() const { return FModified; }
  void SetModified(bool Value);
  bool PaletteModified() const { return FPaletteModified; }
  void SetPaletteModified(bool Value) { FPaletteModified = Value; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

 protected:
  // Marks the graphic modified and fires OnChange.
  virtual void Changed(TObject* Sender);
  virtual void Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const RECT& R,
                        const std::string& Msg);

 private:
  bool FModified = false;
  bool FPaletteModified = false;
  bool FTransparent = false;
};

// Holds one graphic of any registered class.
class TPicture : public TPersistent {
  TAMBER_CLASS(TPicture)
  TPicture() = default;
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  TGraphic* Graphic() const { return FGraphic; }
  // Keeps a copy of Value (a graphic of the same class, assigned); nullptr empties.
  void SetGraphic(TGraphic* Value);
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // By the file's extension among the registered formats; an unknown extension
  // raises EInvalidGraphic "Unknown picture file extension (.xyz)".
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Raises EInvalidGraphic "Unsupported clipboard format" for unregistered formats.
  void LoadFromClipboardFormat(WORD AFormat, HANDLE AData, HPALETTE APalette);
  void SaveToClipboardFormat(WORD& AFormat, HANDLE& AData, HPALETTE& APalette);
  static bool SupportsClipboardFormat(WORD AFormat);

  // A picture or a graphic (copied), or nullptr (empties).
  void Assign(TPersistent* Source) override;
  // "Data": the graphic's class name (length byte and characters), then its WriteData.
  void DefineProperties(TFiler& Filer) override;

  // Extensions are given without the dot and compared case-insensitively.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 TGraphicClass GraphicClass);
  static void RegisterClipboardFormat(WORD AFormat, TGraphicClass GraphicClass);
  static void UnregisterGraphicClass(TGraphicClass GraphicClass);
  // nullptr when none is registered.
  static TGraphicClass FileFormatClass(std::string_view Extension);
  static TGraphicClass ClipboardFormatClass(WORD AFormat);
  // "Description (*.ext)|*.ext" entries joined with "|", in registration order.
  static std::string GraphicFilter(TGraphicClass GraphicClass = nullptr);

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) override;
  virtual void Changed(TObject* Sender);

 private:
  void ForgetGraphic();
  // Replaces the graphic by one built aside (none allowed) and tells of the change.
  void TakeGraphic(TGraphic* Built);
  void ReadData(TStream& Stream);
  void WriteData(TStream& Stream);
  void GraphicChanged(TObject* Sender);
  TGraphic* FGraphic = nullptr;
};
