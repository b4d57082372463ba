#pragma once
// TClipboard: the library's object over the window system's clipboard.
// Open and Close nest; the outermost Open empties nothing, the first
// SetAsHandle of an outermost opening empties the clipboard once.
#include "platform/classlib/Classes.h"
#include "platform/winsys/Clipboard.h"

class EClipboardException : public Exception { using Exception::Exception; };

class TClipboard : public TPersistent {
  TAMBER_CLASS(TClipboard)
  TClipboard() = default;
  ~TClipboard() override;
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // Raises EClipboardException "Cannot open clipboard" when another thread holds it.
  void Open();
  void Close();
  void Clear();
  bool HasFormat(WORD Format) const;
  // The clipboard's block of that format (it stays the clipboard's); null when absent.
  HANDLE GetAsHandle(WORD Format);
  // The clipboard takes the movable block; a block it refuses is freed and raises.
  void SetAsHandle(WORD Format, HANDLE Data);
  // A graphic or picture puts its clipboard format; anything else assigns itself to the clipboard.
  void Assign(TPersistent* Source) override;

 private:
  void Adding();
  int FOpenRefCount = 0;
  bool FEmptied = false;
};
