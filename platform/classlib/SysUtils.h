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
