// Colours, fonts, the picture registry and shared images.
#include <gtest/gtest.h>

#include <thread>

#include "platform/classlib/Clipbrd.h"
#include "platform/classlib/FormReader.h"
#include "platform/classlib/Graphics.h"

namespace {

TEST(Graphics, ColoursResolveThroughTheSystemTable) {
  EXPECT_EQ(clNone, 0x1FFFFFFF);
  EXPECT_EQ(ColorToRGB(clNone), 0x1FFFFFFFu);
  // 3880753 is 0x3B3731, the value printed as "$003B3731" further down; a plain colour passes
  // through unchanged, while a system colour is looked up in the table.
  EXPECT_EQ(ColorToRGB(TColor(3880753)), 3880753u);
  EXPECT_EQ(ColorToRGB(clWindowText), GetSysColor(COLOR_WINDOWTEXT));
  // The table is shared state, so ResetSysColors below must follow; without it later tests in this
  // process would see the altered button face.
  SetSysColor(COLOR_BTNFACE, RGB(1, 2, 3));
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(1, 2, 3));
  ResetSysColors();
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ColorToString(clBlack), "clBlack");
  EXPECT_EQ(ColorToString(TColor(0x3B3731)), "$003B3731");
  EXPECT_EQ(StringToColor("clWindowText"), clWindowText);
  // Red is the lowest byte and blue the third, so FF in the third byte reads as blue.
  EXPECT_EQ(StringToColor("$00FF0000"), clBlue);
  EXPECT_THROW(StringToColor("clPlaid"), EConvertError);
}

class Counter {
 public:
  void Changed(TObject*) { ++n; }
  int n = 0;
};

TEST(Graphics, FontSizeHeightAndChange) {
  TFont f;
  Counter c;
  // The handler is bound to c by address, and c.n then counts the change events f raises.
  f.OnChange = Method<&Counter::Changed>(&c);
  // Size and Height are tied by the pixels per inch over 72. At 96, size 8 gives 8*96/72 = 10.67,
  // rounded to 11, and the height is stored negative; size 12 gives exactly 16.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(12);
  EXPECT_EQ(f.Height(), -16);
  f.SetPixelsPerInch(144);
  EXPECT_EQ(f.Height(), -16);  // the density changes Size, not Height
  // With 144 pixels per inch the kept height 16 yields 16*72/144 = 8.
  EXPECT_EQ(f.Size(), 8);
  f.SetHeight(-16);  // no change, no event
  // The single event so far came from SetSize; neither the density change nor the repeated height
  // added one.
  EXPECT_EQ(c.n, 1);
  TFont g;
  g.SetName("Arial");
  g.SetStyle(1 << fsBold);
  f.Assign(&g);
  EXPECT_TRUE(f.Equals(g));
  // Assign changes name, style and height together but raises one event for the lot.
  EXPECT_EQ(c.n, 2);
  TBrush b;
  EXPECT_THROW(f.Assign(&b), EConvertError);
}

// A form's font as resources carry it: the font's values always written.
class TFontHolder : public TComponent {
  TAMBER_CLASS(TFontHolder)
  using TComponent::TComponent;
  TFont Font;
};
// The table ties the published name to the member, which is how the text below reaches its values
// as "Font.Charset" and so on.
const TPropInfo FontHolderProps[] = {ClassProp<TFontHolder, &TFontHolder::Font>("Font")};
const TClassInfo TFontHolder::StaticClass{
    .ClassName = "TFontHolder", .Parent = &TComponent::StaticClass, .Props = FontHolderProps};

TEST(Graphics, FontInAResource) {
  // The same text is the input and the expected output, so the order of the lines, the two-space
  // indent and the final newline all have to match what the writer produces.
  const char text[] =
      "object Holder: TFontHolder\n"
      "  Font.Charset = DEFAULT_CHARSET\n"
      "  Font.Color = clWindowText\n"
      "  Font.Height = -11\n"
      "  Font.Name = 'MS Sans Serif'\n"
      "  Font.Style = [fsBold]\n"
      "end\n";
  TFontHolder h(nullptr);
  ReadComponentResText(&h, text);
  EXPECT_EQ(h.Font.Style(), 1 << fsBold);
  EXPECT_EQ(WriteComponentResText(&h), text);
  // Size can be set through its path though the text carries only Height: 9*96/72 = 12, hence -12.
  SetPropertyFromValue(&h, &h, "Font.Size", TFormValue::Integer(9));
  EXPECT_EQ(h.Font.Height(), -12);
}

// The smallest graphic: a size and bytes.
class TTestGraphic : public TGraphic {
  TAMBER_CLASS(TTestGraphic)
  bool Empty() const override { return FW == 0; }
  int Width() const override { return FW; }
  void SetWidth(int v) override {
    FW = v;
    Changed(this);
  }
  int Height() const override { return 1; }
  void SetHeight(int) override {}
  void Draw(TCanvas*, const RECT&) override {}
  void LoadFromStream(TStream& s) override {
    int32_t w = s.ReadValue<int32_t>();
    // The check comes before the assignment, so a negative width leaves the graphic as it was.
    if (w < 0) throw EInvalidGraphic("bad");
    FW = w;
  }
  void SaveToStream(TStream& s) override { s.WriteValue(int32_t(FW)); }
  // The handle is ignored and the width becomes 7, which lets the picture test pass null handles
  // and still recognise that this method ran.
  void LoadFromClipboardFormat(WORD, HANDLE, HPALETTE) override { FW = 7; }
  void SaveToClipboardFormat(WORD& f, HANDLE&, HPALETTE&) override { f = CF_DIB; }
  void Assign(TPersistent* Source) override {
    if (auto* g = dynamic_cast<TTestGraphic*>(Source)) {
      FW = g->FW;
      Changed(this);
      return;
    }
    // Sources of other classes go to the base class, which decides what to do with them.
    TGraphic::Assign(Source);
  }

 private:
  int FW = 0;
};
// The registry is handed only this record, so New is what lets a picture create the graphic from
// its class.
const TClassInfo TTestGraphic::StaticClass{
    .ClassName = "TTestGraphic", .Parent = &TGraphic::StaticClass, .New = &PersistentFactory<TTestGraphic>};

class TPictureHolder : public TComponent {
  TAMBER_CLASS(TPictureHolder)
  using TComponent::TComponent;
  TPicture Picture;
};
const TPropInfo PictureHolderProps[] = {ClassProp<TPictureHolder, &TPictureHolder::Picture>("Picture")};
const TClassInfo TPictureHolder::StaticClass{
    .ClassName = "TPictureHolder", .Parent = &TComponent::StaticClass, .Props = PictureHolderProps};

TEST(Graphics, PictureRegistryByExtensionAndClipboardFormat) {
  TPicture::RegisterFileFormat("tst", "Test picture", &TTestGraphic::StaticClass);
  TPicture::RegisterClipboardFormat(CF_DIB, &TTestGraphic::StaticClass);
  // Registered as "tst" but found as ".TST": the lookup accepts a leading dot and ignores case.
  EXPECT_EQ(TPicture::FileFormatClass(".TST"), &TTestGraphic::StaticClass);
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_DIB));
  // The exact match holds only while this is the sole registered file format, so a test that
  // leaves a registration behind would break it.
  EXPECT_EQ(TPicture::GraphicFilter(), "Test picture (*.tst)|*.tst");

  TPicture pic;
  pic.LoadFromClipboardFormat(CF_DIB, nullptr, nullptr);
  ASSERT_NE(pic.Graphic(), nullptr);
  EXPECT_EQ(pic.Width(), 7);
  EXPECT_THROW(pic.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr), EInvalidGraphic);
  EXPECT_EQ(pic.Width(), 7);  // a failed load keeps the picture
  // The extension is refused before the absence of the file matters, hence EInvalidGraphic and not
  // an open error.
  EXPECT_THROW(pic.LoadFromFile("x.unknown"), EInvalidGraphic);

  // The picture's form data names the graphic class, then its data.
  TPicture copy;
  copy.Assign(&pic);
  // Assign gives the copy a graphic object of its own, equal in content, so the two pictures don't
  // share one.
  EXPECT_NE(copy.Graphic(), pic.Graphic());
  EXPECT_EQ(copy.Width(), 7);
  EXPECT_TRUE(copy.Graphic()->Equals(pic.Graphic()));

  // In a resource the picture's data names the graphic class, then the graphic's data.
  TPictureHolder a(nullptr), b(nullptr);
  a.Picture.Assign(&pic);
  std::string text = WriteComponentResText(&a);
  // The data end with the four bytes that SaveToStream writes for the width.
  EXPECT_NE(text.find("  Picture.Data = {\n    0C54546573744772617068696307000000}"), std::string::npos) << text;
  ReadComponentResText(&b, text);
  ASSERT_NE(b.Picture.Graphic(), nullptr);
  EXPECT_EQ(b.Picture.Width(), 7);

  // One call drops both the extension and the clipboard format, and leaves the registry as the
  // test found it.
  TPicture::UnregisterGraphicClass(&TTestGraphic::StaticClass);
  EXPECT_EQ(TPicture::FileFormatClass("tst"), nullptr);
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(CF_DIB));
}

class TTestImage : public TSharedImage {
 public:
  // The count lives in the test, not in the image, so it can still be read after the last Release.
  explicit TTestImage(int* freed) : FFreed(freed) {}
 protected:
  void FreeHandle() override { ++*FFreed; }
 private:
  int* FFreed;
};

TEST(Graphics, SharedImageGoesWithItsLastHolder) {
  int freed = 0;
  auto* img = new TTestImage(&freed);
  // A new image starts with no holders: two calls to Reference make the count 2, so the second
  // Release is the one that frees the handle.
  img->Reference();
  img->Reference();
  EXPECT_EQ(img->RefCount(), 2);
  img->Release();
  EXPECT_EQ(freed, 0);
  img->Release();
  EXPECT_EQ(freed, 1);
}

}  // namespace

TEST(Graphics, ClipboardObjectEmptiesOncePerOpening) {
  ResetClipboard();
  auto block = [](uint8_t v) {
    // GHND asks for movable memory, which the clipboard requires. Once SetAsHandle succeeds the
    // block belongs to the clipboard, so the test never frees it.
    HGLOBAL h = GlobalAlloc(GHND, 1);
    *static_cast<uint8_t*>(GlobalLock(h)) = v;
    GlobalUnlock(h);
    return h;
  };
  TClipboard cb;
  cb.Open();
  // The first SetAsHandle of an opening empties the clipboard and later ones in that opening only
  // add to it.
  cb.SetAsHandle(CF_DIB, block(1));
  cb.SetAsHandle(CF_TEXT, block(2));  // the same opening: both stay
  cb.Close();
  EXPECT_TRUE(cb.HasFormat(CF_DIB));
  EXPECT_TRUE(cb.HasFormat(CF_TEXT));
  // No Open surrounds this call, so it counts as an opening by itself and the text block goes too.
  cb.SetAsHandle(CF_DIB, block(3));  // a new opening replaces everything
  EXPECT_FALSE(cb.HasFormat(CF_TEXT));
  HANDLE h = cb.GetAsHandle(CF_DIB);
  EXPECT_EQ(*static_cast<uint8_t*>(GlobalLock(h)), 3);
  GlobalUnlock(h);
  // A block the clipboard refuses (fixed memory) is freed and reported.
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 1);
  EXPECT_THROW(cb.SetAsHandle(CF_TEXT, fixed), EClipboardException);
  // A size of zero shows that the handle no longer names a block.
  EXPECT_EQ(GlobalSize(fixed), 0u);
  // Another thread cannot open it while this object holds it.
  cb.Open();
  // Starting from true makes the check meaningful, since only a refused OpenClipboard can turn it
  // false; join finishes the thread before the value is read.
  bool opened = true;
  std::thread([&] { opened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(opened);
  cb.Close();
  ResetClipboard();
}
