/*
 * Supplies the basic conversions for text and numbers: formatting and parsing, UTF-8 to UTF-16 and
 * back, case folding, captions and hints, scaled division and random numbers. Parsers come in
 * pairs, where the Try form answers false and the other wraps it and raises EConvertError. Text
 * comparison also comes in two kinds: one folds ASCII bytes, the other decodes UTF-8 and folds
 * Latin, Greek and Cyrillic letters through small range tables in code. Two globals are shared
 * state: FormatSettings supplies the decimal separator for fixed formatting, and RandSeed is the
 * whole state of the random sequence.
 */
#include "platform/classlib/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

TFormatSettings FormatSettings;

// Replaces each "%s" with the same arg and copies any other "%" as it stands. The inserted text is
// not scanned again, so a "%s" inside arg stays.
std::string FormatMsg(std::string_view pattern, std::string_view arg) {
  std::string out;
  out.reserve(pattern.size() + arg.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out.append(arg);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::string FloatToStrFixed(double value, int precision, int digits) {
  char buf[400];
  std::to_chars_result r;
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  }
  // Too many integer digits for the precision: the library switches to exponent form.
  double mag = std::fabs(value);
  // Values below 1 skip the logarithm, which has no finite result for 0. With precision 4,
  // 12345.678 has 5 integer digits and becomes "1.235e+04"; with precision 15 and 2 digits it
  // becomes "12345.68".
  if (mag >= 1.0 && std::floor(std::log10(mag)) + 1 > precision) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  }
  std::string s(buf, r.ptr);
  // The library always writes a point, so the configured separator is put in afterwards.
  for (char& c : s)
    if (c == '.') c = FormatSettings.DecimalSeparator;
  return s;
}

std::string IntToStr(int64_t value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Out-of-range values saturate and NaN gives 0: the bare conversion is undefined there.
int32_t RoundEven(double value) {
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(value);
  // Only NaN differs from itself.
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return int32_t(r);
}
int64_t RoundEven64(double value) {
  const double r = std::nearbyint(value);
  if (!(r == r)) return 0;
  // As a double this limit is 2^63, the first value that no longer fits, hence >= rather than >.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(r);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint32_t c = uint8_t(s[i]);
    // The leading bits of the first byte give the length; a continuation byte or an impossible
    // lead gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {  // malformed: one replacement character per bad byte
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (len > 1) {
      // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. The bytes E2 82
      // AC start from 2, then give 0x82 and finally U+20AC.
      c &= (0x7F >> len);
      bool ok = true;
      for (size_t k = 1; k < len; ++k) {
        uint8_t b = uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80) { ok = false; break; }
        c = (c << 6) | (b & 0x3F);
      }
      // Beyond U+10FFFF or a surrogate: no character, as malformed as a bad byte.
      if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        out.push_back(u'\uFFFD');
        // Moves on by one byte only, so a valid character right after a broken sequence is kept:
        // E2 82 41 gives two replacement characters and "A".
        ++i;
        continue;
      }
    }
    i += len;
    if (c >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two surrogates: U+1F600 leaves 0xF600,
      // which gives D83D and DE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

namespace {
// Encodes by size without checking c; surrogates and values beyond U+10FFFF have to be kept out by
// the caller.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}
}  // namespace

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // Joins a high surrogate with the low one after it: D83D DE00 gives U+1F600. One without its
    // partner becomes U+FFFD below.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  // The product of two 64-bit values may need up to 127 bits, so it is formed in 128 before
  // dividing. Only the quotient has to fit the result.
  __int128 p = __int128(a) * __int128(b);
  return int64_t(p / c);  // C++ division truncates towards zero
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  __int128 p = __int128(a) * __int128(b);
  return int32_t(int64_t(p / c));
}

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t n = int64_t(a) * b;
  int64_t q = n / c, r = n % c;
  // Rounds halves away from zero: 5 / 2 gives 3 and -5 / 2 gives -3. The direction comes from the
  // operands' signs because q may be 0, as for -1 / 2, which gives -1.
  if (2 * std::llabs(r) >= std::llabs(int64_t(c))) q += ((n < 0) != (c < 0)) ? -1 : 1;
  return int32_t(q);
}

// For "Save|Saves the file" this gives "Save" and GetLongHint the rest; without a bar both return
// the whole hint.
std::string GetShortHint(std::string_view Hint) {
  size_t bar = Hint.find('|');
  return std::string(bar == std::string_view::npos ? Hint : Hint.substr(0, bar));
}

std::string GetLongHint(std::string_view Hint) {
  size_t bar = Hint.find('|');
  return std::string(bar == std::string_view::npos ? Hint : Hint.substr(bar + 1));
}

namespace {
// One UTF-8 character at s[i]; advances i. Malformed bytes come back one by one.
char32_t NextChar(std::string_view s, size_t& i) {
  uint8_t c = uint8_t(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len <= 1 || i + len > s.size()) {
    ++i;
    // A malformed byte is returned as the code point of the same number, so the case functions
    // write a stray byte E9 back as a two-byte character. Moving one byte on ensures that callers'
    // loops end.
    return c;
  }
  char32_t v = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    uint8_t b = uint8_t(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    v = (v << 6) | (b & 0x3F);
  }
  i += len;
  return v;
}


char32_t UpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  // F7 is the division sign, not a letter; its counterpart D7, the multiplication sign, is left
  // out in LowerChar.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // Latin-1 Supplement
  // The capital of this letter lies outside Latin-1, so the fixed distance does not apply.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs, with an odd stretch
    // In these two stretches capitals are odd and small letters even, so 0x13A goes to 0x139;
    // elsewhere in the block it is the reverse, and 0x101 goes to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // 0x3C2, the final sigma, has no capital 0x20 below it and stays as it is, so it does not
  // compare equal to the other sigma.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char32_t LowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    // These have no partner next to them in the block; pairing by parity would turn them into
    // unrelated letters.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
}  // namespace

// Gives the upper-cased character after the first single "&", or 0 when there is none: "&File"
// gives "F" and "R&&D &x" gives "X".
char32_t GetHotkey(std::string_view Caption) {
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (i + 1 >= Caption.size()) return 0;
    if (Caption[i + 1] == '&') {  // "&&" is a literal ampersand
      ++i;
      continue;
    }
    size_t j = i + 1;
    return UpperChar(NextChar(Caption, j));
  }
  return 0;
}

std::string StripHotkey(std::string_view Caption) {
  std::string out;
  out.reserve(Caption.size());
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
        out.push_back('&');
        ++i;
      }
      // Drops a single "&", also one at the very end.
      continue;
    }
    out.push_back(Caption[i]);
  }
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so bytes from 0x80 up sort after ASCII. The result is a
    // difference, of which only the sign matters.
    int x = uint8_t(AsciiUpper(a[i])), y = uint8_t(AsciiUpper(b[i]));
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// ASCII folding never changes the length, so unequal sizes settle the answer early.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Orders by upper-cased code point, not by the rules of a language: "z" comes before "é". When one
// text is the start of the other, the shorter comes first.
int AnsiCompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = UpperChar(NextChar(a, i)), y = UpperChar(NextChar(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

std::string AnsiUpperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendUtf8(out, UpperChar(NextChar(s, i)));
  return out;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendUtf8(out, LowerChar(NextChar(s, i)));
  return out;
}

uint64_t RandSeed = 0;

void Randomize() {
  RandSeed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ 0x9E3779B97F4A7C15ull;
}

namespace {
// splitmix64: every seed, 0 included, gives a full-period sequence.
uint64_t NextRandom() {
  // Advances the shared seed, so setting RandSeed to the same value repeats the same sequence.
  uint64_t z = (RandSeed += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

int32_t Random(int32_t n) {
  // Returns without drawing a number, so the sequence does not move.
  if (n <= 0) return 0;
  // The high 32 bits scaled by n: no modulo bias worth speaking of, no loop.
  return int32_t((uint64_t(NextRandom() >> 32) * uint64_t(n)) >> 32);
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53; the result is at
// least 0 and below 1.
double Random() { return double(NextRandom() >> 11) * (1.0 / 9007199254740992.0); }

// Strips control characters as well as blanks. The unsigned cast keeps UTF-8 bytes, which could be
// negative as plain char, from counting as blanks.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Accepts a sign before either hex prefix, so "-$10" gives -16. Value is left alone when the
// answer is false.
bool TryStrToInt(std::string_view s, int64_t& Value) {
  std::string t = Trim(s);
  std::string_view v = t;
  bool neg = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  uint64_t u = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), u, base);
  // The whole text has to be used up, so "12a" fails, and so does "0x", which is too short to
  // count as a prefix.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
  if (neg) {
    // The magnitude may be one more than INT64_MAX, which admits the lowest value,
    // -9223372036854775808.
    if (u > uint64_t(INT64_MAX) + 1) return false;
    // Negates in unsigned arithmetic, where that lowest value cannot overflow.
    Value = int64_t(0 - u);
  } else {
    // Hex may spell a negative 64-bit value ($FFFFFFFFFFFFFFFF); decimal may not overflow.
    if (base == 10 && u > uint64_t(INT64_MAX)) return false;
    Value = int64_t(u);
  }
  return true;
}

int64_t StrToInt(std::string_view s) {
  int64_t v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

bool TryStrToFloat(std::string_view s, double& Value) {
  std::string t = Trim(s);
  std::string_view v = t;
  // from_chars does not accept a leading plus. It also takes only a point as the decimal mark,
  // whatever FormatSettings says.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  auto r = std::from_chars(v.data(), v.data() + v.size(), Value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStrShortest(double value, bool single) {
  char buf[64];
  // Gives the fewest digits that read back as the same value. For a value that began as a float,
  // single avoids digits that come from widening: 0.1f gives "0.1" rather than
  // "0.10000000149011612".
  std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, float(value))
                                  : std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}
