#pragma once
// Regions: y-banded sets of half-open integer rectangles on pixman. A region
// is a value owned by whoever created it; TRegion is the RAII owner.
#include <utility>
#include <vector>

#include "platform/winsys/WinTypes.h"

// Region types (also the answers of the clip and combine calls).
inline constexpr int ERROR = 0;
inline constexpr int RGN_ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// Combine modes (also ExtSelectClipRgn's).
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
// dst := a op b (b unused for RGN_COPY); dst may be a or b. Answers the type.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* box);  // the type; box empty for NULLREGION
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* r);  // any common pixel
BOOL EqualRgn(HRGN a, HRGN b);
// Frees regions, bitmaps, brushes and palettes. FALSE for a bad handle or a
// bitmap still selected into a DC.
BOOL DeleteObject(HGDIOBJ obj);

// GetRegionData: the rectangles, y-banded, top to bottom then left to right.
inline constexpr DWORD RDH_RECTANGLES = 1;
struct RGNDATAHEADER {
  DWORD dwSize = sizeof(RGNDATAHEADER);
  DWORD iType = RDH_RECTANGLES;
  DWORD nCount = 0;
  DWORD nRgnSize = 0;
  RECT rcBound;
};
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];  // nCount RECTs follow the header
};
static_assert(sizeof(RGNDATAHEADER) == 32);
// data 0 or size too small: answers the size needed. Else fills and answers
// the size written; 0 on a bad handle.
DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data);
// Ours: the rectangles as a list, in GetRegionData's order.
std::vector<RECT> GetRegionRects(HRGN rgn);

class TRegion {
 public:
  TRegion();  // empty
  explicit TRegion(const RECT& r);
  TRegion(int left, int top, int right, int bottom);
  // Takes ownership of an existing handle (0 makes an empty region).
  static TRegion Adopt(HRGN rgn);
  TRegion(const TRegion& other);
  TRegion(TRegion&& other) noexcept;
  TRegion& operator=(const TRegion& other);
  TRegion& operator=(TRegion&& other) noexcept;
  ~TRegion();

  HRGN Handle() const { return rgn_; }
  // Gives up ownership; the object is left holding a fresh empty region.
  HRGN Release();

  void Clear();
  void SetRect(const RECT& r);
  int And(const TRegion& other);   // each answers the resulting type
  int Or(const TRegion& other);
  int Diff(const TRegion& other);
  int Xor(const TRegion& other);
  int And(const RECT& r);
  int Or(const RECT& r);
  int Diff(const RECT& r);
  void Offset(int dx, int dy);

  int Type() const;
  RECT Box() const;
  bool IsEmpty() const;
  bool Contains(int x, int y) const;
  bool Meets(const RECT& r) const;
  bool Equals(const RECT& r) const;  // exactly that rectangle (empty matches empty)
  std::vector<RECT> Rects() const;
  friend bool operator==(const TRegion& a, const TRegion& b);

 private:
  explicit TRegion(HRGN adopted) : rgn_(adopted) {}
  HRGN rgn_;
};
