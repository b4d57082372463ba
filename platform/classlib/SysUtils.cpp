#include "platform/classlib/SysUtils.h"

#include <charconv>
#include <cmath>

TFormatSettings FormatSettings;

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
  if (mag >= 1.0 && std::floor(std::log10(mag)) + 1 > precision) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  }
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == '.') c = FormatSettings.DecimalSeparator;
  return s;
}

std::string IntToStr(int64_t value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

int32_t RoundEven(double value) { return int32_t(std::nearbyint(value)); }
int64_t RoundEven64(double value) { return int64_t(std::nearbyint(value)); }

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint32_t c = uint8_t(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {  // malformed: one replacement character per bad byte
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (len > 1) {
      c &= (0x7F >> len);
      bool ok = true;
      for (size_t k = 1; k < len; ++k) {
        uint8_t b = uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80) { ok = false; break; }
        c = (c << 6) | (b & 0x3F);
      }
      if (!ok) {
        out.push_back(u'\uFFFD');
        ++i;
        continue;
      }
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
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
  return out;
}
