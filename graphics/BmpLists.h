#pragma once
// TDIBmpList: a component owning one image strip (a TDIBmp of equal frames)
// and the default frame size derived from it.
#include "graphics/DIBmp.h"

class TDIBmpList : public TComponent {
  TAMBER_CLASS(TDIBmpList)
  explicit TDIBmpList(TComponent* AOwner);
  ~TDIBmpList() override;

  TDIBmp* Glyph() const { return FGlyph.get(); }
  // Copies the given bitmap into the owned glyph.
  void SetGlyph(TDIBmp* Value);
  int DefaultWidth() const { return FDefaultWidth; }
  void SetDefaultWidth(int Value) { FDefaultWidth = Value; }
  int DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultHeight(int Value) { FDefaultHeight = Value; }

 private:
  static const TPropInfo Published[];
  void GlyphChanged(TObject* Sender);
  std::unique_ptr<TDIBmp> FGlyph;
  int FDefaultWidth = 0;
  int FDefaultHeight = 0;
};
