/*
 * Wraps the system clipboard in a nestable hold: a count makes the first Open take it and the
 * matching last Close release it, while a flag remembers whether the current hold has been
 * emptied. Clear, GetAsHandle and SetAsHandle bracket themselves with Open and Close, so they work
 * alone or inside a caller's own hold.
 */
#include "platform/classlib/Clipbrd.h"

#include "platform/classlib/Graphics.h"

const TClassInfo TClipboard::StaticClass{.ClassName = "TClipboard", .Parent = &TPersistent::StaticClass};

TClipboard::~TClipboard() {
  if (FOpenRefCount > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (FOpenRefCount == 0) {
    if (!OpenClipboard(nullptr)) throw EClipboardException("Cannot open clipboard");
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close() {
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  // Set after Open, because an outermost Open resets it; a later SetAsHandle in the same hold then
  // keeps what was added.
  FEmptied = true;
  Close();
}

bool TClipboard::HasFormat(WORD Format) const { return IsClipboardFormatAvailable(Format) != FALSE; }

HANDLE TClipboard::GetAsHandle(WORD Format) {
  Open();
  HANDLE h = GetClipboardData(Format);
  Close();
  return h;
}

void TClipboard::Adding() {
  // What is put on the clipboard replaces what was there, once per opening.
  if (!FEmptied) {
    EmptyClipboard();
    FEmptied = true;
  }
}

void TClipboard::SetAsHandle(WORD Format, HANDLE Data) {
  Open();
  try {
    Adding();
    if (!SetClipboardData(Format, Data)) {
      // Ownership passes to the system on success, so the block is freed just on refusal.
      GlobalFree(Data);
      throw EClipboardException("Cannot set clipboard data");
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::Assign(TPersistent* Source) {
  TGraphic* g = dynamic_cast<TGraphic*>(Source);
  if (auto* p = dynamic_cast<TPicture*>(Source)) g = p->Graphic();
  if (!g) {
    TPersistent::Assign(Source);
    return;
  }
  WORD format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  g->SaveToClipboardFormat(format, data, palette);
  if (data) SetAsHandle(format, data);
}
