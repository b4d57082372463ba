// The text form reader: any text parses or raises EParserError, and what the
// writer makes of a parsed tree parses back to the same text.
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/classlib/FormReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TFormObject tree;
  try {
    tree = ParseFormText(text);
  } catch (const EParserError&) {
    return 0;
  }
  const std::string written = FormObjectToText(tree);
  std::string again;
  try {
    again = FormObjectToText(ParseFormText(written));
  } catch (const EParserError& e) {
    std::fprintf(stderr, "written text does not parse: %s\n%s\n", e.what(), written.c_str());
    FuzzFail(__FILE__, __LINE__, "the writer's text is refused by the reader");
  }
  FUZZ_CHECK(again == written, "a written tree reads back differently");
  return 0;
}
