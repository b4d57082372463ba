#include "platform/fontcache/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fontcache_detail {

namespace {

constexpr size_t kMaxChars = size_t(1) << 20;
constexpr char32_t kEllipsis = 0x2026;

struct TCh {
  char32_t C;
  bool Hot;  // the hotkey character marked by "&"
};
using TLine = std::vector<TCh>;

std::vector<char32_t> DecodeUtf16(const char16_t* s) {
  std::vector<char32_t> out;
  if (!s) return out;
  size_t n = 0;
  while (s[n] && n < kMaxChars) ++n;
  out.reserve(n);
  for (size_t i = 0; s[i] && out.size() < kMaxChars; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

class TLayout {
 public:
  TLayout(TGlyphSource& src, double xsp) : S(src), XSp(xsp) {
    Ellipsis = S.GlyphIndex(kEllipsis) ? TLine{{kEllipsis, false}}
                                       : TLine{{'.', false}, {'.', false}, {'.', false}};
  }

  double Adv(char32_t c) {
    if (c < 0x20) return 0;
    return S.Advance(S.GlyphIndex(c)).Advance;
  }
  double Width(const TLine& l) {
    double w = 0;
    size_t n = 0;
    for (const auto& ch : l)
      if (ch.C >= 0x20) {
        w += Adv(ch.C);
        ++n;
      }
    return n ? w + XSp * double(n - 1) : 0;
  }

  std::vector<TLine> Wrap(const TLine& para, double maxW) {
    std::vector<TLine> out;
    TLine cur;
    double sum = 0;
    size_t count = 0;
    size_t i = 0, n = para.size();
    auto runWidth = [&](size_t from, size_t to, double& s, size_t& c) {
      s = 0;
      c = 0;
      for (size_t k = from; k < to; ++k)
        if (para[k].C >= 0x20) {
          s += Adv(para[k].C);
          ++c;
        }
    };
    while (i < n) {
      size_t j = i;
      while (j < n && para[j].C == ' ') ++j;
      size_t k = j;
      while (k < n && para[k].C != ' ') ++k;
      size_t from = (cur.empty() && !out.empty()) ? j : i;  // a continuation drops its leading spaces
      double segSum;
      size_t segCount;
      runWidth(from, k, segSum, segCount);
      double total = sum + segSum;
      size_t totalCount = count + segCount;
      double w = totalCount ? total + XSp * double(totalCount - 1) : 0;
      if (!cur.empty() && w > maxW && j < k) {
        out.push_back(std::move(cur));
        cur.assign(para.begin() + long(j), para.begin() + long(k));
        runWidth(j, k, sum, count);
      } else {
        cur.insert(cur.end(), para.begin() + long(from), para.begin() + long(k));
        sum = total;
        count = totalCount;
      }
      i = k;
    }
    out.push_back(std::move(cur));
    return out;
  }

  static TLine Join(const TLine& a, const TLine& b, const TLine& c = {}) {
    TLine r(a);
    r.insert(r.end(), b.begin(), b.end());
    r.insert(r.end(), c.begin(), c.end());
    return r;
  }

  // Advance sums and printable counts of every prefix of l, so that each
  // shortening an ellipsis tries is measured without walking the line again.
  struct TRun {
    double Sum = 0;
    size_t Count = 0;
  };
  std::vector<TRun> Prefixes(const TLine& l) {
    std::vector<TRun> p(l.size() + 1);
    for (size_t i = 0; i < l.size(); ++i) {
      p[i + 1] = p[i];
      if (l[i].C >= 0x20) {
        p[i + 1].Sum += Adv(l[i].C);
        ++p[i + 1].Count;
      }
    }
    return p;
  }
  static TRun Between(const std::vector<TRun>& p, size_t from, size_t to) {
    return {p[to].Sum - p[from].Sum, p[to].Count - p[from].Count};
  }
  // The width of the runs laid one after another, as Width() measures their joined line.
  double Joined(std::initializer_list<TRun> runs) const {
    double sum = 0;
    size_t count = 0;
    for (const TRun& r : runs) {
      sum += r.Sum;
      count += r.Count;
    }
    return count ? sum + XSp * double(count - 1) : 0;
  }

  TLine EndEllipsis(const TLine& l, double maxW) {
    const auto p = Prefixes(l);
    const TRun e = Between(Prefixes(Ellipsis), 0, Ellipsis.size());
    for (size_t k = l.size(); k-- > 0;) {
      size_t keep = k;
      while (keep > 0 && l[keep - 1].C == ' ') --keep;
      if (Joined({Between(p, 0, keep), e}) <= maxW) return Join(TLine(l.begin(), l.begin() + long(keep)), Ellipsis);
    }
    return Ellipsis;
  }
  TLine StartEllipsis(const TLine& l, double maxW) {
    const auto p = Prefixes(l);
    const TRun e = Between(Prefixes(Ellipsis), 0, Ellipsis.size());
    for (size_t k = 1; k <= l.size(); ++k)
      if (Joined({e, Between(p, k, l.size())}) <= maxW) return Join(Ellipsis, TLine(l.begin() + long(k), l.end()));
    return Ellipsis;
  }
  // Keeps the last path component and shortens what comes before it.
  TLine PathEllipsis(const TLine& l, double maxW) {
    size_t sep = l.size();
    for (size_t k = l.size(); k-- > 0;)
      if (l[k].C == '\\' || l[k].C == '/') {
        sep = k;
        break;
      }
    if (sep == l.size() || sep == 0) return EndEllipsis(l, maxW);
    const auto p = Prefixes(l);
    const TRun e = Between(Prefixes(Ellipsis), 0, Ellipsis.size()), tail = Between(p, sep, l.size());
    for (size_t k = sep; k-- > 0;)
      if (Joined({Between(p, 0, k), e, tail}) <= maxW)
        return Join(TLine(l.begin(), l.begin() + long(k)), Ellipsis, TLine(l.begin() + long(sep), l.end()));
    TLine r = Join(Ellipsis, TLine(l.begin() + long(sep), l.end()));
    return Width(r) <= maxW ? r : EndEllipsis(r, maxW);
  }

  TGlyphSource& S;
  double XSp;
  TLine Ellipsis;
};

void FillUnderline(const TFontTextRecord& rec, int x0, int x1, int y0, int thickness) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, rec.ClipWidth);
  if (x1 <= x0) return;
  std::vector<uint8_t> full(size_t(x1 - x0), 255);
  for (int y = y0; y < y0 + thickness; ++y) {
    if (y < 0 || y >= rec.ClipHeight) continue;
    auto* row = reinterpret_cast<uint32_t*>(rec.Bits + ptrdiff_t(y) * rec.Stride) + x0;
    BlendCoverageRow(row, full.data(), x1 - x0, rec.Color, rec.Opacity);
  }
}

// The spacing stretch, bounded by MaxXSpacing. Copies first: the record's doubles are packed.
double EffectiveXSpacing(const TFontTextRecord& rec) {
  const double xs = rec.XSpacing, maxXs = rec.MaxXSpacing;
  double xsp = std::isfinite(xs) ? xs : 0;
  if (std::isfinite(maxXs)) xsp = std::min(xsp, maxXs);
  return xsp;
}

// Characters into lines: "&" taken as the hotkey marker unless asked otherwise,
// then word wrap and the ellipses, each measured against the box width.
std::vector<TLine> BreakLines(TLayout& lay, const std::vector<char32_t>& text, uint32_t flags, double boxW) {
  std::vector<TLine> paras(1);
  paras.back().reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      paras.emplace_back();
      continue;
    }
    if (c == '&' && !(flags & FCT_NoPrefix)) {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        paras.back().push_back({'&', false});
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') {
        paras.back().push_back({text[i + 1], true});
        ++i;
      }
      continue;
    }
    paras.back().push_back({c, false});
  }
  std::vector<TLine> lines;
  for (auto& p : paras) {
    if ((flags & FCT_WordWrap) && boxW > 0) {
      for (auto& l : lay.Wrap(p, boxW)) lines.push_back(std::move(l));
    } else {
      lines.push_back(std::move(p));
    }
  }
  if (boxW > 0 && (flags & (FCT_EndEllipsis | FCT_PathEllipsis))) {
    for (auto& l : lines) {
      if (lay.Width(l) <= boxW) continue;
      if (flags & FCT_PathEllipsis)
        l = lay.PathEllipsis(l, boxW);
      else if (flags & FCT_StartEllipsis)
        l = lay.StartEllipsis(l, boxW);
      else
        l = lay.EndEllipsis(l, boxW);
    }
  }
  return lines;
}

}  // namespace

std::vector<TLaidOutLine> LayoutLines(TGlyphSource& src, const TFontTextRecord& rec) {
  double xsp = EffectiveXSpacing(rec);
  TLayout lay(src, xsp);
  std::vector<TLaidOutLine> out;
  for (const auto& l : BreakLines(lay, DecodeUtf16(rec.Text), rec.Flags, rec.Right - rec.Left)) {
    TLaidOutLine r;
    for (const auto& ch : l) {
      if (ch.Hot && r.Hotkey < 0) r.Hotkey = int(r.Text.size());
      r.Text += ch.C;
    }
    r.Width = lay.Width(l);
    out.push_back(std::move(r));
  }
  return out;
}

// Opacity 0..256 scales the coverage linearly (256 = as rendered). Above 256 it
// is a boost of the anti-aliased edge: coverage × opacity / 256, capped at full
// coverage, so fully covered pixels stay exactly the text colour while partly
// covered ones get denser (the label's 272 adds 1/16). Capped at 1024.
namespace {
// The four channels of a pixel spread into the 16-bit fields of a word, and back.
constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
inline uint64_t Spread(uint32_t p) {
  const uint64_t v = p;
  return (v & 0xFF) | (v & 0xFF00) << 8 | (v & 0xFF0000) << 16 | (v & 0xFF000000) << 24;
}
inline uint32_t Gather(uint64_t v) {
  return uint32_t((v & 0xFF) | (v >> 8 & 0xFF00) | (v >> 16 & 0xFF0000) | (v >> 24 & 0xFF000000));
}
// Div255 of every field; each field holds at most 255 * 255, so nothing carries between them.
inline uint64_t Div255Fields(uint64_t x) {
  x += 0x0080008000800080ull;
  return ((x + (x >> 8 & kLow)) >> 8) & kLow;
}
}  // namespace

#if defined(__SSE2__)
// Two pixels in the eight 16-bit lanes of a register: the same fields as above.
inline __m128i Div255Lanes(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
#endif

// Per channel: s = Div255(c * w), then d := min(255, s + Div255(d * (255 - s.alpha))).
// Uncovered pixels (w 0) come out unchanged and fully covered ones in an opaque
// colour as the colour itself, so every pixel goes through the same arithmetic.
void BlendCoverageRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* cov, ptrdiff_t covStride, int count,
                       int rows, uint32_t colour, int opacity) {
  uint32_t op = uint32_t(std::clamp(opacity, 0, 1024));
  if (op == 0 || count <= 0) return;
  auto weight = [op](uint32_t cv) { return std::min<uint32_t>(255, (cv * op + 128) >> 8); };
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i c = _mm_unpacklo_epi64(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(colour)), zero),
                                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(colour)), zero));
#endif
  const uint64_t c64 = Spread(colour);
  for (int r = 0; r < rows; ++r, dst += dstStride, cov += covStride) {
    auto* d = reinterpret_cast<uint32_t*>(dst);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2) {
      if (!(cov[i] | cov[i + 1])) continue;
      // Each pixel's weight in its four lanes.
      __m128i ww = _mm_cvtsi32_si128(int(weight(cov[i]) | weight(cov[i + 1]) << 16));
      ww = _mm_unpacklo_epi16(ww, ww);
      ww = _mm_unpacklo_epi32(ww, ww);
      const __m128i sc = Div255Lanes(_mm_mullo_epi16(c, ww));
      const __m128i inv = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sc, 0xFF), 0xFF));
      const __m128i dd = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)), zero);
      const __m128i sum = _mm_add_epi16(sc, Div255Lanes(_mm_mullo_epi16(dd, inv)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(sum, sum));  // saturates at 255
    }
#endif
    for (; i < count; ++i) {
      if (!cov[i]) continue;
      const uint64_t sc = Div255Fields(c64 * weight(cov[i]));
      uint64_t sum = sc + Div255Fields(Spread(d[i]) * (255 - (sc >> 48)));
      sum |= (sum >> 8 & 0x0001000100010001ull) * 0xFF;  // a field above 255 saturates
      d[i] = Gather(sum & kLow);
    }
  }
}

void BlendCoverageRow(uint32_t* dst, const uint8_t* cov, int count, uint32_t colour, int opacity) {
  BlendCoverageRows(reinterpret_cast<uint8_t*>(dst), 0, cov, 0, count, 1, colour, opacity);
}

void RunTextOperation(TGlyphSource& src, TFontTextRecord& rec) {
  const uint32_t flags = rec.Flags;
  const bool wantBounds = (flags & FCT_BoundsMask) != 0;
  const bool draw = rec.Bits && !(flags & FCT_MeasureOnly) && rec.Opacity > 0 && rec.ClipWidth > 0 &&
                    rec.ClipHeight > 0 && int64_t(rec.Stride) >= int64_t(rec.ClipWidth) * 4;
  if (!draw && !wantBounds) return;
  if (!std::isfinite(rec.Left) || !std::isfinite(rec.Top) || !std::isfinite(rec.Right) ||
      !std::isfinite(rec.Bottom)) {
    if (wantBounds) rec.Left = rec.Top = rec.Right = rec.Bottom = 0;
    return;
  }

  double xsp = EffectiveXSpacing(rec);
  const double ysRaw = rec.YSpacing;  // a copy: the record's doubles are not 8-byte aligned
  double ysp = std::isfinite(ysRaw) ? std::clamp(ysRaw, 0.0, 100.0) : 1.0;
  const TFontMetrics& m = src.FontMetrics();
  TLayout lay(src, xsp);

  std::vector<char32_t> text = DecodeUtf16(rec.Text);
  if (text.empty()) {
    if (wantBounds) {
      rec.Right = rec.Left;
      if ((flags & FCT_BoundsMask) != FCT_BoundsX) rec.Bottom = rec.Top;
    }
    return;
  }
  const double boxW = rec.Right - rec.Left;
  std::vector<TLine> lines = BreakLines(lay, text, flags, boxW);

  // Vertical placement of the block of lines.
  const double lineH = m.LineHeight, lineAdv = lineH * ysp;
  const double total = double(lines.size() - 1) * lineAdv + lineH;
  const double boxH = rec.Bottom - rec.Top;
  const uint32_t v = flags & FCT_VMask;
  double y0;
  if (v & FCT_VCenterCaps) {
    double block = double(lines.size() - 1) * lineAdv + m.CapHeight;
    y0 = rec.Top + (boxH - block) / 2 + m.CapHeight - m.Ascent;
  } else if (v == FCT_Bottom) {
    y0 = rec.Bottom - total;
  } else if (v == FCT_VCenter || v == 0x08) {
    y0 = rec.Top + (boxH - total) / 2;
  } else {
    y0 = rec.Top;
  }
  if (flags & FCT_KeepInside) {
    if (y0 + total > rec.Bottom) y0 = rec.Bottom - total;
    if (y0 < rec.Top) y0 = rec.Top;
  }

  double bl = INFINITY, br = -INFINITY;
  std::vector<double> xs(lines.size()), ws(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    double w = lay.Width(lines[i]), x;
    switch (flags & FCT_AlignMask) {
      case 0: x = rec.Left; break;
      case FCT_Right: x = rec.Right - w; break;
      default: x = rec.Left + (boxW - w) / 2; break;
    }
    if (flags & FCT_KeepInside) {
      if (x + w > rec.Right) x = rec.Right - w;
      if (x < rec.Left) x = rec.Left;
    }
    xs[i] = x;
    ws[i] = w;
    double left = x;
    if ((flags & FCT_InkLeft) && !lines[i].empty() && lines[i][0].C >= 0x20)
      left += src.Advance(src.GlyphIndex(lines[i][0].C)).BearingX;
    bl = std::min(bl, left);
    br = std::max(br, x + w);
  }

  // 0x300000 answers the layout box grown by any ink that overhangs it (slanted or
  // emboldened glyphs): everything the drawing may touch.
  const bool cover = (flags & FCT_BoundsMask) == FCT_BoundsMask && !(flags & FCT_InkBounds);
  const bool ink = wantBounds && ((flags & FCT_InkBounds) || cover);
  double il = INFINITY, it = INFINITY, ir = -INFINITY, ib = -INFINITY;
  // One pass over the glyphs: composites them (and hotkey underlines) shifted by
  // (dx, dy) in the given colour and opacity, or only collects their ink.
  auto pass = [&](bool paint, bool collect, uint32_t colour, int opacity, int dx, int dy) {
    const int ulThick = std::max(1, int(std::lround(m.UnderlineThickness)));
    const int ulOffset = std::max(1, int(std::lround(m.UnderlinePosition)));
    for (size_t i = 0; i < lines.size(); ++i) {
      double pen = xs[i];
      double baseline = y0 + m.Ascent + double(i) * lineAdv;
      if (std::fabs(baseline) > 1e7) continue;
      int by = int(std::floor(baseline + 0.5)) + dy;
      for (const auto& ch : lines[i]) {
        if (ch.C < 0x20) continue;
        uint32_t gi = src.GlyphIndex(ch.C);
        double adv = src.Advance(gi).Advance;
        if (std::fabs(pen) < 1e7) {
          long long q = (long long)std::floor(pen * 4 + 0.5);
          long long ix = (q >= 0 ? q / 4 : -((-q + 3) / 4));
          int phase = int(q - ix * 4);
          const TGlyph& g = src.Glyph(gi, phase);
          long long gx = ix + dx + g.Left, gy = by - g.Top;
          if (collect && g.Width > 0) {
            il = std::min(il, double(gx));
            it = std::min(it, double(gy));
            ir = std::max(ir, double(gx + g.Width));
            ib = std::max(ib, double(gy + g.Height));
          }
          if (paint && g.Width > 0 && gx < rec.ClipWidth && gx + g.Width > 0 && gy < rec.ClipHeight &&
              gy + g.Height > 0) {
            int x0 = int(std::max<long long>(0, gx)), x1 = int(std::min<long long>(rec.ClipWidth, gx + g.Width));
            // The glyph's rows inside the clip, in one call.
            const int r0 = int(std::max<long long>(0, -gy));
            const int r1 = int(std::min<long long>(g.Height, rec.ClipHeight - gy));
            if (r0 < r1)
              BlendCoverageRows(rec.Bits + ptrdiff_t(gy + r0) * rec.Stride + ptrdiff_t(x0) * 4, rec.Stride,
                                g.Coverage.data() + size_t(r0) * size_t(g.Width) + size_t(x0 - gx), g.Width, x1 - x0,
                                r1 - r0, colour, opacity);
          }
          if (paint && ch.Hot) {
            TFontTextRecord u = rec;
            u.Color = colour;
            u.Opacity = opacity;
            FillUnderline(u, int(std::floor(pen + 0.5)) + dx, int(std::floor(pen + adv + 0.5)) + dx,
                          by + ulOffset, ulThick);
          }
        }
        pen += adv + xsp;
      }
    }
  };
  const TShadow shadow = src.Shadow();
  if (draw && shadow.Opacity > 0) {
    // The shadow is black at a share of the text's opacity, under the text.
    int op = int((int64_t(std::min(rec.Opacity, 256)) * shadow.Opacity) >> 8);
    if (op > 0) pass(true, false, 0xFF000000u, op, shadow.DX, shadow.DY);
  }
  if (draw || ink) pass(draw, ink, rec.Color, rec.Opacity, 0, 0);

  if (ink && !cover) {
    if (il > ir) {  // no ink: an empty box at the text's origin
      il = ir = xs[0];
      it = ib = y0;
    }
    rec.Left = il;
    rec.Right = ir;
    if ((flags & FCT_BoundsMask) != FCT_BoundsX) {
      rec.Top = it;
      rec.Bottom = ib;
    }
  } else if (wantBounds) {
    double top = y0, bottom = y0 + total;
    if (cover && il <= ir) {
      bl = std::min(bl, il);
      br = std::max(br, ir);
      top = std::min(top, it);
      bottom = std::max(bottom, ib);
    }
    rec.Left = bl;
    rec.Right = br;
    if ((flags & FCT_BoundsMask) != FCT_BoundsX) {
      rec.Top = top;
      rec.Bottom = bottom;
    }
  }
}

}  // namespace fontcache_detail
