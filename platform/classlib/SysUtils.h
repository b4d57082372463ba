#pragma once
// Run-time helpers of the class library: its exception classes, locale-free
// number formatting, rounding and text encodings.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// The library's failures carry a message text; none may cross the host boundary.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

class EAbort : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EComponentError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };

// "%s"-style substitution of one argument; the library's messages use no other form.
std::string FormatMsg(std::string_view pattern, std::string_view arg);

// Number formatting of the whole module. It never consults the process locale:
// the host may run under a comma-decimal locale and still needs "12.0".
struct TFormatSettings {
  char DecimalSeparator = '.';
};
extern TFormatSettings FormatSettings;

// Fixed notation with `digits` decimals, rounded to nearest with ties to even
// on the exact binary value, with at most `precision` significant digits
// (more fall back to exponent notation, as the library does).
std::string FloatToStrFixed(double value, int precision, int digits);
std::string IntToStr(int64_t value);

// Rounding to nearest, ties to even.
int32_t RoundEven(double value);
int64_t RoundEven64(double value);

// UTF-8 is the text of the host boundary; UTF-16 that of the font cache's records.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// a * b / c with a 128-bit intermediate, truncated towards zero; c = 0 answers -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);
// a * b / c rounded to nearest, halves away from zero, as the window system's
// own MulDiv rounds (scaling of bounds and fonts); c = 0 answers -1.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// Hints "short|long": the long hint is the text after the first "|" (the whole
// text when there is none); the short hint the text before it.
std::string GetShortHint(std::string_view Hint);
std::string GetLongHint(std::string_view Hint);

// The hotkey of a caption: the upper-cased character after the first single "&"
// ("&&" is a literal "&"); 0 when none.
char32_t GetHotkey(std::string_view Caption);
// The caption without hotkey markers; "&&" becomes "&".
std::string StripHotkey(std::string_view Caption);

// ASCII case rules: the module's comparisons never depend on the process locale.
// Non-ASCII bytes compare as they are.
int CompareText(std::string_view a, std::string_view b);  // <0, 0, >0
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Full Unicode-aware variants for UTF-8 text (Latin-1 Supplement, Latin Extended-A,
// Greek and Cyrillic letters); other characters compare by code point.
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// The module's own pseudo-random numbers (a 64-bit xorshift-multiply generator):
// the sequence after RandSeed is set is fixed, whatever the platform.
extern uint64_t RandSeed;
// RandSeed from the clock.
void Randomize();
// Uniform in [0, n); 0 for n <= 0.
int32_t Random(int32_t n);
// Uniform in [0, 1).
double Random();

// Text to numbers without the locale; raise EConvertError "'x' is not a valid
// integer value" / "... floating point value".
int64_t StrToInt(std::string_view s);  // decimal or $hex
bool TryStrToInt(std::string_view s, int64_t& Value);
double StrToFloat(std::string_view s);  // "." as the separator
bool TryStrToFloat(std::string_view s, double& Value);
// Shortest text that reads back to the same value (of the float, or of the double).
std::string FloatToStrShortest(double value, bool single);
std::string Trim(std::string_view s);
