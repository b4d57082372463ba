/*
 * Keeps an owned image strip and, whenever that strip reports a change, takes the default frame
 * size from it.
 */
#include "graphics/BmpLists.h"

const TPropInfo TDIBmpList::Published[] = {
    ClassProp<TDIBmpList, &TDIBmpList::Glyph>("Glyph"),
    IntProp<TDIBmpList, &TDIBmpList::DefaultWidth, &TDIBmpList::SetDefaultWidth>("DefaultWidth", 0),
    IntProp<TDIBmpList, &TDIBmpList::DefaultHeight, &TDIBmpList::SetDefaultHeight>("DefaultHeight", 0),
};
const TClassInfo TDIBmpList::StaticClass{.ClassName = "TDIBmpList", .Parent = &TComponent::StaticClass,
                                         .Props = TDIBmpList::Published,
                                         .Create = &ComponentFactory<TDIBmpList>};

TDIBmpList::TDIBmpList(TComponent* AOwner) : TComponent(AOwner), FGlyph(new TDIBmp()) {
  FGlyph->OnChange = Method<&TDIBmpList::GlyphChanged>(this);
}

// Unhooks the handler first, so the glyph's own destruction cannot call into a list that is partly
// gone.
TDIBmpList::~TDIBmpList() { FGlyph->OnChange = TNotifyEvent(); }

void TDIBmpList::SetGlyph(TDIBmp* Value) { FGlyph->Assign(Value); }

void TDIBmpList::GlyphChanged(TObject*) {
  // An emptied strip has no frame to measure; the last size stays.
  if (FGlyph->Empty()) return;
  FDefaultWidth = FGlyph->FrameRect(0).Width();
  FDefaultHeight = FGlyph->Height();
}
