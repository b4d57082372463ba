/*
 * Turns form text into a live tree of components and back. Going in, TParser builds a TFormObject
 * tree, and TReader walks it, creating components, setting properties and queueing references to
 * components, which are set only after the whole tree exists. Going out, WriteComponentObject
 * rebuilds such a tree from the published properties, and WriteObject prints it in the syntax that
 * TParser reads. References to modules not yet live wait in GlobalFixups, the one state that
 * outlasts a reader. A reader takes resources base class first, then needs Finish, or Abort after
 * a failure.
 */
#include "platform/classlib/FormReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/classlib/StaticList.h"
#include "platform/classlib/Streams.h"

namespace {

// A reference into another module that was not live when its resource was read.
struct TGlobalFixup {
  TPersistent* Instance;  // the object whose property waits (a component or one of its sub-objects)
  TComponent* Component;  // the component that owns the wait
  const TPropInfo* Prop;
  std::string ModuleName;
  std::string ComponentName;
};

// One list for all readers. An entry leaves it when its module has been read or when
// RemoveFixupsOf is called for its component; until then its Instance and Component pointers must
// stay valid.
TStaticList<TGlobalFixup> GlobalFixups;

[[noreturn]] void ParseFail(int line, const std::string& what) {
  throw EParserError("Line " + IntToStr(line) + ": " + what);
}

// --- Text parser.

// Objects, lists and collections nest at most this deep: far beyond any real
// form, and shallow enough that the parser's recursion, the writer's and the
// tree's destructors stay within the stack.
constexpr int kMaxNesting = 256;

// A recursive-descent parser that works straight on the characters, with no separate token step.
// It only views the text, which must outlive it. The first error throws, so a caller gets a whole
// tree or none.
class TParser {
 public:
  explicit TParser(std::string_view text) : s(text) {}

  TFormObject ParseTop() {
    // ParseObject notes the line before it skips anything itself, so without this call blank lines
    // at the top would give the object a wrong line number.
    SkipSpace();
    TFormObject obj = ParseObject();
    SkipSpace();
    if (p < s.size()) ParseFail(line, "Text after the last 'end'");
    return obj;
  }

 private:
  std::string_view s;
  size_t p = 0;
  // Raised only by SkipSpace. No other code steps over a line break, since a quoted string may not
  // span lines.
  int line = 1;
  int depth = 0;

  // Held while one nested object, list or collection is parsed.
  struct TNest {
    explicit TNest(TParser& parser) : P(parser) {
      // The count goes up before the test, so level 256 passes and level 257 fails.
      if (++P.depth > kMaxNesting) ParseFail(P.line, "Nesting too deep (more than " + IntToStr(kMaxNesting) + " levels)");
    }
    ~TNest() { --P.depth; }
    TParser& P;
  };

  void SkipSpace() {
    while (p < s.size()) {
      char c = s[p];
      if (c == '\n') {
        ++line;
        ++p;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++p;
      } else {
        break;
      }
    }
  }
  bool AtEnd() {
    SkipSpace();
    return p >= s.size();
  }
  // The end of the text reads as '\0', so callers can compare the result without a bounds check.
  char Peek() {
    SkipSpace();
    return p < s.size() ? s[p] : '\0';
  }
  void Expect(char c) {
    if (Peek() != c) ParseFail(line, std::string("'") + c + "' expected");
    ++p;
  }
  static bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IdentChar(char c) { return IdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

  // An identifier, dots allowed between parts (Font.Name, SynthResModule.WheelMenu).
  std::string Ident() {
    SkipSpace();
    if (p >= s.size() || !IdentStart(s[p])) ParseFail(line, "Identifier expected");
    size_t b = p;
    while (p < s.size() && (IdentChar(s[p]) || (s[p] == '.' && p + 1 < s.size() && IdentStart(s[p + 1])))) ++p;
    return std::string(s.substr(b, p - b));
  }
  // Only looks ahead; the caller takes the word with Ident. The next character must not continue
  // an identifier, so a property named EndColor is not mistaken for 'end'.
  bool PeekKeyword(std::string_view kw) {
    SkipSpace();
    if (s.size() - p < kw.size()) return false;
    if (!SameText(s.substr(p, kw.size()), kw)) return false;
    return p + kw.size() == s.size() || !IdentChar(s[p + kw.size()]);
  }

  // Properties and children may be mixed in the text but go into separate vectors. Their relative
  // order is lost, and the reader sets all properties of an object before it reads the children.
  TFormObject ParseObject() {
    TNest nest(*this);
    TFormObject obj;
    obj.Line = line;
    if (PeekKeyword("object"))
      obj.Kind = TFormObjectKind::Object;
    else if (PeekKeyword("inherited"))
      obj.Kind = TFormObjectKind::Inherited;
    else if (PeekKeyword("inline"))
      obj.Kind = TFormObjectKind::Inline;
    else
      ParseFail(line, "'object' expected");
    // Takes the keyword that was only peeked at. The word after it is ambiguous until the next
    // character is seen: "object Menu1: TMenu" gives a name and a class, "object TMenu" a class
    // alone.
    Ident();
    std::string first = Ident();
    if (Peek() == ':') {
      ++p;
      obj.Name = first;
      obj.ClassName = Ident();
    } else {
      obj.ClassName = first;
    }
    if (Peek() == '[') {  // child order index of inherited resources: kept implicit
      ++p;
      ParseNumber();
      Expect(']');
    }
    for (;;) {
      if (AtEnd()) ParseFail(line, "'end' expected");
      if (PeekKeyword("end")) {
        Ident();
        return obj;
      }
      if (PeekKeyword("object") || PeekKeyword("inherited") || PeekKeyword("inline")) {
        obj.Children.push_back(ParseObject());
        continue;
      }
      obj.Props.push_back(ParseProperty());
    }
  }

  TFormProperty ParseProperty() {
    TFormProperty prop;
    prop.Line = line;
    prop.Name = Ident();
    Expect('=');
    prop.Value = ParseValue();
    return prop;
  }

  TFormValue ParseNumber() {
    SkipSpace();
    size_t b = p;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) ++p;
    if (p < s.size() && s[p] == '$') {
      ++p;
      while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) ++p;
      int64_t v;
      if (!TryStrToInt(s.substr(b, p - b), v)) ParseFail(line, "Invalid integer " + std::string(s.substr(b, p - b)));
      return TFormValue::Integer(v);
    }
    bool isFloat = false;
    // Gathers whatever is shaped like a number and leaves the verdict to the conversion: 1.2.3 is
    // handed over whole, not read as 1.2 with .3 left behind. A point or an exponent decides the
    // type, so 2 is an integer and 2.0 a float.
    while (p < s.size()) {
      char c = s[p];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        ++p;
      } else if (c == '.' || c == 'e' || c == 'E') {
        isFloat = true;
        ++p;
        if ((c == 'e' || c == 'E') && p < s.size() && (s[p] == '-' || s[p] == '+')) ++p;
      } else {
        break;
      }
    }
    std::string_view text = s.substr(b, p - b);
    if (isFloat) {
      double v;
      if (!TryStrToFloat(text, v)) ParseFail(line, "Invalid number " + std::string(text));
      return TFormValue::FloatValue(v);
    }
    int64_t v;
    if (!TryStrToInt(text, v)) ParseFail(line, "Invalid integer " + std::string(text));
    return TFormValue::Integer(v);
  }

  // 'quoted' and #nn pieces, adjacent or joined with +. #nn are UTF-16 code units.
  std::string ParseString() {
    std::string out;
    // A high surrogate waits here for its low half, because the two must be converted together:
    // #55357#56832 becomes the one character U+1F600. If anything else follows, flushHigh converts
    // the lone half by itself.
    char16_t high = 0;
    auto flushHigh = [&] {
      if (high) out += Utf16ToUtf8(std::u16string(1, high));
      high = 0;
    };
    SkipSpace();
    for (;;) {
      // Pieces join when they touch ('a'#13'b') or with a '+'; a string on the
      // next line is the next value of a list.
      char c = p < s.size() ? s[p] : '\0';
      if (c != '\'' && c != '#') {
        // The search for '+' may cross line ends. Position and line number are put back together
        // when there is none, or the same line breaks would be counted twice.
        size_t save = p;
        int saveLine = line;
        SkipSpace();
        if (p < s.size() && s[p] == '+') {
          c = '+';
        } else {
          p = save;
          line = saveLine;
          break;
        }
      }
      if (c == '\'') {
        flushHigh();
        ++p;
        for (;;) {
          if (p >= s.size() || s[p] == '\n') ParseFail(line, "Unterminated string");
          if (s[p] == '\'') {
            // A doubled quote stands for one quote: 'It''s' reads as It's.
            if (p + 1 < s.size() && s[p + 1] == '\'') {
              out.push_back('\'');
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          out.push_back(s[p++]);
        }
      } else if (c == '#') {
        ++p;
        size_t b = p;
        if (p < s.size() && s[p] == '$') ++p;
        while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) ++p;
        int64_t code;
        if (!TryStrToInt(s.substr(b, p - b), code) || code < 0 || code > 0xFFFF)
          ParseFail(line, "Invalid character code");
        char16_t u = char16_t(code);
        if (u >= 0xD800 && u < 0xDC00) {
          flushHigh();
          high = u;
        } else if (u >= 0xDC00 && u < 0xE000 && high) {
          out += Utf16ToUtf8(std::u16string{high, u});
          high = 0;
        } else {
          flushHigh();
          out += Utf16ToUtf8(std::u16string(1, u));
        }
      } else {
        ++p;  // '+': another piece must follow
        SkipSpace();
        if (p >= s.size() || (s[p] != '\'' && s[p] != '#')) ParseFail(line, "String expected after '+'");
      }
    }
    flushHigh();
    return out;
  }

  // The first character alone decides the kind of value. Lists and collections recurse and so hold
  // a TNest; a set contains only names and needs none.
  TFormValue ParseValue() {
    char c = Peek();
    if (c == '\'' || c == '#') return TFormValue::String(ParseString());
    if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) return ParseNumber();
    if (c == '[') {
      ++p;
      TFormValue v;
      v.Type = TValueType::Set;
      if (Peek() == ']') {
        ++p;
        return v;
      }
      for (;;) {
        v.Set.push_back(Ident());
        char d = Peek();
        ++p;
        if (d == ']') return v;
        if (d != ',') ParseFail(line, "',' or ']' expected");
      }
    }
    if (c == '(') {
      TNest nest(*this);
      ++p;
      TFormValue v;
      v.Type = TValueType::List;
      while (Peek() != ')') {
        // Peek gives '\0' at the end of the text, which is not ')', so an unclosed list enters the
        // loop once more and is reported here.
        if (AtEnd()) ParseFail(line, "')' expected");
        v.List.push_back(ParseValue());
      }
      ++p;
      return v;
    }
    if (c == '{') {
      ++p;
      TFormValue v;
      v.Type = TValueType::Binary;
      // Holds the first digit of a pair, or -1 between pairs. For 4F the 4 is kept, then 4 * 16 +
      // 15 = 79 is stored. Blanks and line breaks may fall anywhere, even inside a pair.
      int nibble = -1;
      for (;;) {
        SkipSpace();
        if (p >= s.size()) ParseFail(line, "'}' expected");
        char d = s[p++];
        if (d == '}') break;
        int x = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                : (d >= 'a' && d <= 'f')                    ? d - 'a' + 10
                : (d >= 'A' && d <= 'F')                    ? d - 'A' + 10
                                                            : -1;
        if (x < 0) ParseFail(line, "Invalid binary value");
        if (nibble < 0) {
          nibble = x;
        } else {
          v.Binary.push_back(uint8_t(nibble * 16 + x));
          nibble = -1;
        }
      }
      if (nibble >= 0) ParseFail(line, "Odd number of digits in binary value");
      return v;
    }
    if (c == '<') {
      TNest nest(*this);
      ++p;
      TFormValue v;
      v.Type = TValueType::Collection;
      for (;;) {
        if (Peek() == '>') {
          ++p;
          return v;
        }
        if (!PeekKeyword("item")) ParseFail(line, "'item' expected");
        Ident();
        TFormItem item;
        // An item holds properties only. A nested object would be taken for a property name and
        // fail for want of '='.
        while (!PeekKeyword("end")) {
          if (AtEnd()) ParseFail(line, "'end' expected");
          item.Props.push_back(ParseProperty());
        }
        Ident();
        v.Items.push_back(std::move(item));
      }
    }
    if (IdentStart(c)) return TFormValue::Ident(Ident());
    ParseFail(line, "Property value expected");
  }
};

// --- Text writer.

std::string QuoteString(const std::string& v) {
  if (v.empty()) return "''";
  std::string out;
  bool inQuote = false;
  // Works in UTF-16 units because ParseString reads the number after '#' as one. The text It's
  // with a line feed after it becomes 'It''s'#10, and a character beyond 16 bits becomes two #
  // pieces that the parser pairs up again.
  std::u16string u = Utf8ToUtf16(v);
  for (char16_t c : u) {
    if (c >= 32 && c < 127) {
      if (!inQuote) {
        out.push_back('\'');
        inQuote = true;
      }
      if (c == '\'') out.push_back('\'');
      out.push_back(char(c));
    } else {
      if (inQuote) {
        out.push_back('\'');
        inQuote = false;
      }
      out += "#" + IntToStr(c);
    }
  }
  if (inQuote) out.push_back('\'');
  return out;
}

std::string FloatText(double v) {
  // The syntax has no infinity or NaN: such a value could never be read back.
  if (!std::isfinite(v)) throw EWriteError("A non-finite number cannot be written");
  // Integral values keep a point so they read back as floats.
  std::string t;
  double a = std::fabs(v);
  // Without a precision, to_chars gives the shortest digits that read back to the same double. The
  // range keeps fixed notation short enough for the buffer; 1e15 is already written as 1e+15. Zero
  // is tested apart, since it lies below the range but needs no exponent.
  if (a == 0 || (a >= 1e-5 && a < 1e15)) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    t.assign(buf, r.ptr);
  } else {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    t.assign(buf, r.ptr);
  }
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

void WriteValue(std::string& out, const TFormValue& v, int indent);

void WriteProps(std::string& out, const std::vector<TFormProperty>& props, int indent) {
  for (const TFormProperty& p : props) {
    out.append(size_t(indent), ' ');
    out += p.Name + " = ";
    WriteValue(out, p.Value, indent);
    out += "\n";
  }
}

void WriteValue(std::string& out, const TFormValue& v, int indent) {
  switch (v.Type) {
    case TValueType::Null: out += "nil"; break;
    case TValueType::Integer: out += IntToStr(v.Int); break;
    case TValueType::Float: out += FloatText(v.Float); break;
    case TValueType::String: out += QuoteString(v.Str); break;
    case TValueType::Ident: out += v.Str; break;
    case TValueType::Set: {
      out += "[";
      for (size_t i = 0; i < v.Set.size(); ++i) out += (i ? ", " : "") + v.Set[i];
      out += "]";
      break;
    }
    case TValueType::List: {
      out += "(";
      // Integer lists (rectangles, points) stay on one line: (4 20 4 4).
      if (!v.List.empty() && std::all_of(v.List.begin(), v.List.end(),
                                         [](const TFormValue& e) { return e.Type == TValueType::Integer; })) {
        for (size_t i = 0; i < v.List.size(); ++i) out += (i ? " " : "") + IntToStr(v.List[i].Int);
        out += ")";
        break;
      }
      // Other lists take one line for each value. Strings need the break: two quoted pieces that
      // touch would be read back as a single string.
      for (const TFormValue& e : v.List) {
        out += "\n";
        out.append(size_t(indent + 2), ' ');
        WriteValue(out, e, indent + 2);
      }
      out += ")";
      break;
    }
    case TValueType::Binary: {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "{";
      for (size_t i = 0; i < v.Binary.size(); ++i) {
        // Starts a new line every 32 bytes, or 64 digits, the first included, so empty data is
        // written as {}.
        if (i % 32 == 0) {
          out += "\n";
          out.append(size_t(indent + 2), ' ');
        }
        out.push_back(hex[v.Binary[i] >> 4]);
        out.push_back(hex[v.Binary[i] & 15]);
      }
      out += "}";
      break;
    }
    case TValueType::Collection: {
      out += "<";
      for (const TFormItem& item : v.Items) {
        out += "\n";
        out.append(size_t(indent + 2), ' ');
        out += "item\n";
        WriteProps(out, item.Props, indent + 4);
        out.append(size_t(indent + 2), ' ');
        out += "end";
      }
      out += ">";
      break;
    }
  }
}

void WriteObject(std::string& out, const TFormObject& obj, int indent) {
  out.append(size_t(indent), ' ');
  out += obj.Kind == TFormObjectKind::Inherited ? "inherited " : obj.Kind == TFormObjectKind::Inline ? "inline " : "object ";
  // An unnamed object shows its class alone, which ParseObject recognizes by the missing colon.
  out += obj.Name.empty() ? obj.ClassName : obj.Name + ": " + obj.ClassName;
  out += "\n";
  WriteProps(out, obj.Props, indent + 2);
  for (const TFormObject& c : obj.Children) WriteObject(out, c, indent + 2);
  out.append(size_t(indent), ' ');
  out += "end\n";
}

// --- Filers for the unpublished values of DefineProperties.

class TFindDefinedFiler : public TFiler {
 public:
  // Finds out how one unpublished property is read. DefineProperties offers its names, and the
  // procedure of the first match is kept for SetProperty to call. The name is only viewed, so the
  // caller's string must outlive the filer.
  explicit TFindDefinedFiler(std::string_view name) : FName(name) {}
  void DefineProperty(const std::string& Name, TValueReader Read, TValueWriter, bool) override {
    if (!Found() && SameText(Name, FName)) FRead = std::move(Read);
  }
  void DefineBinaryProperty(const std::string& Name, TStreamProc Read, TStreamProc, bool) override {
    if (!Found() && SameText(Name, FName)) FReadBinary = std::move(Read);
  }
  bool Found() const { return FRead || FReadBinary; }
  TValueReader FRead;
  TStreamProc FReadBinary;

 private:
  std::string_view FName;
};

class TCollectDefinedFiler : public TFiler {
 public:
  // The counterpart for writing: a property that reports data is asked for its value at once and
  // added to the caller's list. The prefix completes the name of a sub-object's property, and the
  // line is 0 because there is no source text.
  TCollectDefinedFiler(std::vector<TFormProperty>& out, std::string prefix) : FOut(out), FPrefix(std::move(prefix)) {}
  void DefineProperty(const std::string& Name, TValueReader, TValueWriter Write, bool HasData) override {
    if (HasData && Write) FOut.push_back({FPrefix + Name, Write(), 0});
  }
  void DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc Write, bool HasData) override {
    if (!HasData || !Write) return;
    TMemoryStream m;
    Write(m);
    TFormValue v;
    v.Type = TValueType::Binary;
    v.Binary = m.Bytes();
    FOut.push_back({FPrefix + Name, std::move(v), 0});
  }

 private:
  std::vector<TFormProperty>& FOut;
  std::string FPrefix;
};

std::string ValueKindName(TValueType t) {
  switch (t) {
    case TValueType::Null: return "nil";
    case TValueType::Integer: return "an integer";
    case TValueType::Float: return "a float";
    case TValueType::String: return "a string";
    case TValueType::Ident: return "an identifier";
    case TValueType::Set: return "a set";
    case TValueType::List: return "a list";
    case TValueType::Binary: return "binary data";
    case TValueType::Collection: return "a collection";
  }
  return "a value";
}

[[noreturn]] void BadValue(const TFormValue& v) { throw EPropertyError("Invalid property value (" + ValueKindName(v.Type) + ")"); }

// The integers of a rectangle or point value: a list of exactly N integers
// that each fit a LONG.
void IntegerTuple(const TFormValue& v, LONG* out, size_t n, const char* shape) {
  // Throws whenever it is called, so the lines after each check can rely on it: v.List[i] is read
  // only once the size is known to be n.
  auto bad = [&] { throw EPropertyError(std::string("Invalid property value: ") + shape + " expected"); };
  if (v.Type != TValueType::List || v.List.size() != n) bad();
  for (size_t i = 0; i < n; ++i) {
    const TFormValue& e = v.List[i];
    if (e.Type != TValueType::Integer) bad();
    // Tested before the narrowing to 32 bits, which would turn 3000000000 into a negative number.
    if (e.Int < INT32_MIN || e.Int > INT32_MAX) typinfo_detail::ThrowRange(e.Int);
    out[i] = LONG(e.Int);
  }
}

TFormValue IntegerList(std::initializer_list<LONG> values) {
  TFormValue v;
  v.Type = TValueType::List;
  for (LONG x : values) v.List.push_back(TFormValue::Integer(x));
  return v;
}

}  // namespace

// --- The reader.

class TReader {
 public:
  explicit TReader(TComponent* Root) : FRoot(Root) {}

  // One resource into the root; Finish once after the last.
  void Read(const TFormObject& top, const TClassInfo* expected, bool inherited) {
    if (!inherited && top.Kind != TFormObjectKind::Object)
      throw EReadError("Resource of " + top.ClassName + " must start with 'object'");
    if (inherited && top.Kind != TFormObjectKind::Inherited)
      throw EReadError("Resource of " + top.ClassName + " must start with 'inherited'");
    if (!SameText(top.ClassName, expected->ClassName))
      throw EReadError("Resource of class " + top.ClassName + " read into a " + std::string(expected->ClassName));
    // Only the first resource of a chain marks and lists the root. Later ones find it done, so
    // Loaded runs once for it.
    if (!FStarted) {
      FStarted = true;
      FRoot->SetComponentStateBits(csLoading | csReading, true);
      FLoaded.push_back(FRoot);
    }
    if (!top.Name.empty()) SetRootName(top.Name);
    ReadBody(FRoot, top);
  }

  // After a failure: nobody is left reading or loading.
  void Abort() {
    // Clears flags and nothing more: components created so far stay with the root and are freed
    // with it.
    for (TComponent* c : FLoaded) c->SetComponentStateBits(csReading | csLoading, false);
  }

  // Sets the references queued so far (SetPropertyFromValue outside a read).
  void ResolveReferences() { ResolveLocalFixups(); }

  void Finish() {
    // The order matters. Every component leaves the reading state before any reference is set, and
    // references within live modules are set before the first Loaded, which can therefore use
    // them.
    for (TComponent* c : FLoaded) c->SetComponentStateBits(csReading, false);
    ResolveLocalFixups();
    // The root comes first, then the components in the order they were met. Each stays in the
    // loading state until its own Loaded has returned.
    for (TComponent* c : FLoaded) {
      c->Loaded();
      c->SetComponentStateBits(csLoading, false);
    }
    // Last, so that forms waiting for this module receive components that have finished loading.
    ResolveGlobalFixupsFor(FRoot);
  }

 private:
  // A reference by name, held back because the component may be declared further down in the text.
  // Where records the place while it is known, for an error raised later.
  struct TLocalFixup {
    TPersistent* Instance;
    TComponent* Component;
    const TPropInfo* Prop;
    std::string Ref;
    std::string Where;
  };

  TComponent* FRoot;
  // A reader used only through SetProperty never sets this, so it puts no component in the loading
  // state.
  bool FStarted = false;
  std::vector<TComponent*> FLoaded;
  std::vector<TLocalFixup> FFixups;

  void SetRootName(const std::string& name) {
    if (SameText(FRoot->Name(), name)) return;
    std::string unique = name;
    // Tries names until one is free: with Form1 taken, Form1_1, then Form1_2. Finding the root
    // itself also ends the search, as when a later resource repeats the name Form1 and the root is
    // already Form1_1.
    for (int n = 1;; ++n) {
      TComponent* other = FindGlobalComponent(unique);
      if (!other || other == FRoot) break;
      unique = name + "_" + IntToStr(n);
    }
    FRoot->SetName(unique);
  }

  std::string Where(TComponent* comp, const std::string& prop) const {
    std::string n = comp == FRoot ? FRoot->Name() : comp->Name();
    if (n.empty()) n = std::string(comp->ClassName());
    return n + "." + prop;
  }

  void ReadBody(TComponent* comp, const TFormObject& obj) {
    for (const TFormProperty& p : obj.Props) {
      try {
        SetProperty(comp, comp, p.Name, p.Value);
      } catch (const EReadError&) {
        // Already says where it happened, so it passes unchanged. Other exceptions get the
        // property and its line added.
        throw;
      } catch (const Exception& e) {
        throw EReadError("Error reading " + Where(comp, p.Name) + " (line " + IntToStr(p.Line) + "): " + e.Message());
      }
    }
    for (const TFormObject& child : obj.Children) ReadChild(comp, child);
  }

  void ReadChild(TComponent* parent, const TFormObject& obj) {
    TComponent* comp = nullptr;
    std::string at = " (line " + IntToStr(obj.Line) + ")";
    if (obj.Kind == TFormObjectKind::Inline) throw EReadError("Inline component " + obj.Name + " is not supported" + at);
    if (obj.Kind == TFormObjectKind::Inherited) {
      // Searched through the root, not the parent: ReadChild creates components with the root as
      // their owner at every depth, so their names share one space.
      comp = FRoot->FindComponent(obj.Name);
      if (!comp) throw EReadError("Ancestor for '" + obj.Name + "' not found" + at);
      if (!SameText(comp->ClassName(), obj.ClassName))
        throw EReadError("Inherited " + obj.Name + " is a " + std::string(comp->ClassName()) + ", not a " + obj.ClassName + at);
      comp->SetComponentStateBits(csLoading | csReading, true);
      // A component changed at several levels of inheritance is met again each time. Listed twice,
      // it would get Loaded twice.
      if (std::find(FLoaded.begin(), FLoaded.end(), comp) == FLoaded.end()) FLoaded.push_back(comp);
    } else {
      // The classes of the root's own fields are asked first, then the general registry.
      const TClassInfo* ci = FRoot->ClassInfo()->FindFieldClass(obj.ClassName);
      if (!ci) ci = GetClass(obj.ClassName);
      if (!ci) throw EReadError("Class " + obj.ClassName + " not found" + at);
      if (!ci->Create) throw EReadError("Class " + obj.ClassName + " cannot be created" + at);
      if (!obj.Name.empty() && FRoot->FindComponent(obj.Name))
        throw EReadError("A component named " + obj.Name + " already exists" + at);
      comp = ci->Create(FRoot);  // owned by the root from here on: freed with it on failure
      comp->SetComponentStateBits(csLoading | csReading, true);
      // Listed before the naming and parenting below, which can throw, so that Abort clears its
      // flags too.
      FLoaded.push_back(comp);
      try {
        comp->SetName(obj.Name);
        // If the root's class has a field of this name, it is pointed at the new component before
        // the component's own properties are read.
        if (const TFieldEntry* f = FRoot->ClassInfo()->FindField(obj.Name)) f->Set(FRoot, comp);
        comp->SetParentComponent(parent);
      } catch (const Exception& e) {
        throw EReadError("Error reading " + (obj.Name.empty() ? obj.ClassName : obj.Name) + at + ": " + e.Message());
      }
    }
    ReadBody(comp, obj);
  }

  // Follows "Font.Name" to the sub-object; answers the last part's owner and name.
  TPersistent* Walk(TPersistent* inst, const std::string& name, std::string& last) {
    // For "Font.Name" the dot is at 4: part is "Font", inst moves on to that sub-object, b becomes
    // 5 and last receives "Name". A name without a dot gives back inst itself.
    size_t b = 0;
    for (;;) {
      size_t dot = name.find('.', b);
      if (dot == std::string::npos) {
        last = name.substr(b);
        return inst;
      }
      std::string part = name.substr(b, dot - b);
      const TPropInfo* pi = inst->ClassInfo()->FindProp(part);
      if (!pi) throw EPropertyError("Property " + part + " does not exist");
      if (pi->Kind != TPropKind::Class) throw EPropertyError("Property " + part + " has no sub-properties");
      TPersistent* sub = pi->GetObj(inst);
      if (!sub) throw EPropertyError("Property " + part + " is empty");
      inst = sub;
      b = dot + 1;
    }
  }

 public:
  // A published property wins; only when there is none is the target asked through
  // DefineProperties. Collection items come here too, from SetPropValue, with comp still naming
  // the component around them.
  void SetProperty(TPersistent* inst, TComponent* comp, const std::string& name, const TFormValue& v) {
    std::string last;
    TPersistent* target = Walk(inst, name, last);
    const TPropInfo* pi = target->ClassInfo()->FindProp(last);
    if (!pi) {
      TFindDefinedFiler filer(last);
      target->DefineProperties(filer);
      if (filer.FRead) {
        filer.FRead(v);
        return;
      }
      if (filer.FReadBinary) {
        if (v.Type != TValueType::Binary) BadValue(v);
        TReadOnlyMemoryStream m(v.Binary.data(), int64_t(v.Binary.size()));
        filer.FReadBinary(m);
        return;
      }
      throw EPropertyError("Property " + last + " does not exist");
    }
    SetPropValue(target, comp, *pi, v, name);
  }

 private:
  void SetPropValue(TPersistent* target, TComponent* comp, const TPropInfo& pi, const TFormValue& v,
                    const std::string& fullName) {
    switch (pi.Kind) {
      case TPropKind::Integer: {
        // An identifier gets its number from the ToValue call inside the condition, which is why
        // that branch is empty. A name that ToValue does not know falls through to the next test
        // and its own message.
        int64_t x;
        if (v.Type == TValueType::Integer)
          x = v.Int;
        else if (v.Type == TValueType::Ident && pi.Idents && pi.Idents->ToValue(v.Str, x))
          ;
        else if (v.Type == TValueType::Ident)
          throw EPropertyError("Unknown identifier " + v.Str);
        else
          BadValue(v);
        pi.SetOrd(target, x);
        return;
      }
      case TPropKind::Bool: {
        if (v.Type == TValueType::Ident && SameText(v.Str, "True"))
          pi.SetOrd(target, 1);
        else if (v.Type == TValueType::Ident && SameText(v.Str, "False"))
          pi.SetOrd(target, 0);
        else
          BadValue(v);
        return;
      }
      case TPropKind::Enum: {
        int64_t x;
        // A plain number is refused here, unlike for an integer property.
        if (v.Type != TValueType::Ident) BadValue(v);
        if (!pi.Idents || !pi.Idents->ToValue(v.Str, x)) throw EPropertyError("Unknown identifier " + v.Str);
        pi.SetOrd(target, x);
        return;
      }
      case TPropKind::Set: {
        if (v.Type != TValueType::Set) BadValue(v);
        // Each name yields a bit number, so members 1 and 3 give 2 + 8 = 10. A number outside 0 to
        // 63 is refused, since shifting a 64-bit value by it would be undefined.
        uint64_t mask = 0;
        for (const std::string& m : v.Set) {
          int64_t bit;
          if (!pi.Idents || !pi.Idents->ToValue(m, bit) || bit < 0 || bit > 63)
            throw EPropertyError("Unknown set member " + m);
          mask |= uint64_t(1) << bit;
        }
        pi.SetOrd(target, int64_t(mask));
        return;
      }
      case TPropKind::Float:
      case TPropKind::Single: {
        double x;
        if (v.Type == TValueType::Float)
          x = v.Float;
        else if (v.Type == TValueType::Integer)
          x = double(v.Int);
        else
          BadValue(v);
        // A value the property cannot hold is an error, not an infinity that never writes back.
        const double limit = pi.Kind == TPropKind::Single ? double(std::numeric_limits<float>::max())
                                                          : std::numeric_limits<double>::max();
        // Written as "not within the limit" so that a NaN, which fails every comparison, is
        // refused too. A Single refuses 1e39, which a double can hold.
        if (!(std::fabs(x) <= limit)) throw EPropertyError(FloatToStrShortest(x, false) + " is out of the property's range");
        if (pi.Kind == TPropKind::Single) x = double(float(x));
        pi.SetFloat(target, x);
        return;
      }
      case TPropKind::String: {
        if (v.Type != TValueType::String) BadValue(v);
        pi.SetStr(target, v.Str);
        return;
      }
      case TPropKind::Class: {
        // Only a collection can be given as a whole. Other sub-objects are set part by part,
        // through dotted names that Walk follows.
        TPersistent* sub = pi.GetObj(target);
        auto* coll = dynamic_cast<TCollection*>(sub);
        if (!coll || v.Type != TValueType::Collection) BadValue(v);
        // Items in an inherited resource therefore replace those of the base resource instead of
        // adding to them.
        coll->Clear();
        for (const TFormItem& item : v.Items) {
          TCollectionItem* ci = coll->Add();
          for (const TFormProperty& p : item.Props) SetProperty(ci, comp, p.Name, p.Value);
        }
        return;
      }
      case TPropKind::Component: {
        if (v.Type == TValueType::Ident && SameText(v.Str, "nil")) {
          pi.SetObj(target, nullptr);
          return;
        }
        if (v.Type != TValueType::Ident) BadValue(v);
        // The target may be a sub-object or a collection item. The component around it goes along
        // because the csFixups flag and RemoveFixupsOf work on components.
        FFixups.push_back({target, comp, &pi, v.Str, Where(comp, fullName)});
        return;
      }
      case TPropKind::Rect: {
        if (!pi.SetRect) throw EPropertyError("Property " + std::string(pi.Name) + " is read-only");
        LONG x[4];
        IntegerTuple(v, x, 4, "(Left Top Right Bottom)");
        pi.SetRect(target, RECT{x[0], x[1], x[2], x[3]});
        return;
      }
      case TPropKind::Point: {
        if (!pi.SetPoint) throw EPropertyError("Property " + std::string(pi.Name) + " is read-only");
        LONG x[2];
        IntegerTuple(v, x, 2, "(X Y)");
        pi.SetPoint(target, POINT{x[0], x[1]});
        return;
      }
      case TPropKind::Method: {
        if (v.Type == TValueType::Ident && SameText(v.Str, "nil")) {
          pi.SetMethod(target, {});
          return;
        }
        if (v.Type != TValueType::Ident) BadValue(v);
        // Handlers are looked up in the root's class, whichever component has the event, and bound
        // to the root object. An unknown name is an error, not an empty event.
        const TMethodEntry* me = FRoot->ClassInfo()->FindMethod(v.Str);
        TMethodAny m = me ? me->Make(FRoot) : TMethodAny{};
        if (!m.Assigned())
          throw EPropertyError("Handler " + v.Str + " not found in " + std::string(FRoot->ClassName()));
        pi.SetMethod(target, m);
        return;
      }
    }
  }

  TComponent* FindLocal(std::string_view name) const {
    if (SameText(name, FRoot->Name())) return FRoot;
    return FRoot->FindComponent(name);
  }

  void ResolveLocalFixups() {
    // Moving the queue out leaves FFixups empty, so a second call cannot set the same references
    // again.
    std::vector<TLocalFixup> fixups = std::move(FFixups);
    for (const TLocalFixup& f : fixups) {
      try {
        // "SynthResModule.WheelMenu" is split at index 14 into a module and a component. A name
        // without a dot means the root or a component it owns.
        size_t dot = f.Ref.find('.');
        TComponent* found = nullptr;
        if (dot == std::string::npos) {
          found = FindLocal(f.Ref);
          if (!found) throw EPropertyError("Component " + f.Ref + " not found");
        } else {
          std::string module = f.Ref.substr(0, dot), name = f.Ref.substr(dot + 1);
          TComponent* m = SameText(module, FRoot->Name()) ? FRoot : FindGlobalComponent(module);
          if (!m) {
            // The module is not live yet: the reference waits for it.
            GlobalFixups.Items().push_back({f.Instance, f.Component, f.Prop, module, name});
            // Marks the component as still waiting. This is not a failure: the read goes on, and
            // ResolveGlobalFixupsFor clears the flag later.
            f.Component->SetComponentStateBits(csFixups, true);
            continue;
          }
          found = m->FindComponent(name);
          if (!found) throw EPropertyError("Component " + f.Ref + " not found");
        }
        f.Prop->SetObj(f.Instance, found);
      } catch (const Exception& e) {
        throw EReadError("Error reading " + f.Where + ": " + e.Message());
      }
    }
  }

 public:
  // A module of this name finished loading: the references that waited for it are set.
  static void ResolveGlobalFixupsFor(TComponent* module) {
    if (module->Name().empty() || GlobalFixups.Empty()) return;
    auto& pending = GlobalFixups.Items();
    std::vector<TGlobalFixup> ready;
    // The test is true for entries of other modules, so these move to the front and stay. The ones
    // for this module end up from `it` on, are copied to ready and cut off. Both groups keep their
    // order.
    auto it = std::stable_partition(pending.begin(), pending.end(),
                                    [&](const TGlobalFixup& f) { return !SameText(f.ModuleName, module->Name()); });
    ready.assign(it, pending.end());
    pending.erase(it, pending.end());
    GlobalFixups.Compact();  // `pending` is not used past here: setters may change the list
    for (const TGlobalFixup& f : ready) {
      // A module without the component leaves the reference empty: the waiting
      // form is live and cannot be failed for it.
      if (TComponent* found = module->FindComponent(f.ComponentName)) {
        try {
          f.Prop->SetObj(f.Instance, found);
        } catch (const Exception&) {
        }
      }
      // A component may wait for several modules, so its flag is cleared only when no entry for it
      // remains in the list.
      bool more = false;
      GlobalFixups.ForEach([&](const TGlobalFixup& g) { more = more || g.Component == f.Component; });
      if (!more) f.Component->SetComponentStateBits(csFixups, false);
    }
  }
};

namespace classes_detail {
// Matches the owning component, so waits of its sub-objects and collection items go as well. An
// entry left behind would make a later module load call a setter on an object that is gone.
void RemoveFixupsOf(TComponent* Instance) {
  if (GlobalFixups.Empty()) return;
  auto& pending = GlobalFixups.Items();
  pending.erase(std::remove_if(pending.begin(), pending.end(),
                               [&](const TGlobalFixup& f) { return f.Component == Instance; }),
                pending.end());
  GlobalFixups.Compact();
}
}  // namespace classes_detail

TFormObject ParseFormText(std::string_view Text) { return TParser(Text).ParseTop(); }

std::string FormObjectToText(const TFormObject& Object) {
  std::string out;
  WriteObject(out, Object, 0);
  return out;
}

void ReadComponentResText(TComponent* Root, std::string_view Text) {
  // Parsed before the reader touches Root, so a syntax error leaves the component as it was.
  TFormObject top = ParseFormText(Text);
  TReader reader(Root);
  const TClassInfo* ci = Root->ClassInfo();
  if (top.Kind == TFormObjectKind::Inherited) {
    // Reads into a root of a derived class whose base resource was read before.
    const TClassInfo* c = ci;
    while (c && !SameText(c->ClassName, top.ClassName)) c = c->Parent;
    if (!c) throw EReadError("Resource of class " + top.ClassName + " read into a " + std::string(ci->ClassName));
    // Read compares the resource with the class it was written for, which may be an ancestor of
    // Root's own class.
    ci = c;
  }
  try {
    reader.Read(top, ci, top.Kind == TFormObjectKind::Inherited);
    reader.Finish();
  } catch (...) {
    reader.Abort();
    throw;
  }
}

bool InitInheritedComponent(TComponent* Instance) {
  // Filled from the object's class up to its oldest ancestor and walked backwards below. If a
  // class and its grandparent have resources, the grandparent's is read first and must start with
  // 'object', the other with 'inherited'.
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = Instance->ClassInfo(); c; c = c->Parent)
    if (c->Resource) chain.push_back(c);
  // Without a resource nothing is read and Finish does not run, so Loaded is not called from here.
  if (chain.empty()) return false;
  // One reader serves the whole chain, so references and Loaded wait until the most derived
  // resource has been applied.
  TReader reader(Instance);
  try {
    bool first = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      TFormObject top = ParseFormText((*it)->Resource);
      reader.Read(top, *it, !first);
      first = false;
    }
    reader.Finish();
  } catch (...) {
    reader.Abort();
    throw;
  }
  return true;
}

void SetPropertyFromValue(TPersistent* Instance, TComponent* Root, const std::string& Name, const TFormValue& Value) {
  TReader reader(Root);
  // For an object that is not a component, Root takes that part: it names the place in messages
  // and carries the flag if the reference has to wait.
  auto* comp = dynamic_cast<TComponent*>(Instance);
  try {
    reader.SetProperty(Instance, comp ? comp : Root, Name, Value);
    reader.ResolveReferences();
  } catch (const EReadError&) {
    throw;
  } catch (const Exception& e) {
    throw EReadError("Error setting " + Name + ": " + e.Message());
  }
}

// --- The writer.

namespace {

// Gives a name that ResolveLocalFixups can look up: plain for the root's own components,
// "Module.Component" for those of another named owner. An empty result makes WritePersistent leave
// the property out.
std::string ReferenceName(TComponent* c, TComponent* root) {
  if (c == root) return root->Name();
  if (c->Name().empty()) return {};
  if (c->Owner() == root) return c->Name();
  if (c->Owner() && !c->Owner()->Name().empty()) return c->Owner()->Name() + "." + c->Name();
  return c->Name();
}

// Appends to a flat list: sub-objects use the same list with a longer prefix, while collection
// items get lists of their own. The root is handed down unchanged, since references and handlers
// are named relative to it.
void WritePersistent(TPersistent* inst, TComponent* root, std::vector<TFormProperty>& out, const std::string& prefix) {
  for (const TPropInfo* pi : GetPropList(*inst->ClassInfo())) {
    if (pi->Stored && !pi->Stored(inst)) continue;
    std::string name = prefix + pi->Name;
    switch (pi->Kind) {
      case TPropKind::Integer:
      case TPropKind::Bool:
      case TPropKind::Enum:
      case TPropKind::Set: {
        int64_t v = pi->GetOrd(inst);
        // A value equal to its declared default is left out. The break leaves the switch only, and
        // the loop goes on to the next property.
        if (pi->HasDefault && v == pi->DefaultOrd) break;
        TFormValue fv;
        if (pi->Kind == TPropKind::Bool) {
          fv = TFormValue::Ident(v ? "True" : "False");
        } else if (pi->Kind == TPropKind::Set) {
          fv.Type = TValueType::Set;
          // Undoes the reader's mask: 10 gives the names of bits 1 and 3. A bit without a name
          // throws, as the text has no other way to express it.
          for (int bit = 0; bit < 64; ++bit)
            if (uint64_t(v) & (uint64_t(1) << bit)) {
              const char* n = pi->Idents ? pi->Idents->ToName(bit) : nullptr;
              if (!n) throw EWriteError("Set member " + IntToStr(bit) + " of " + name + " has no name");
              fv.Set.push_back(n);
            }
        } else {
          // A named integer is written by name and any other as a number. An enum must have a
          // name, because the reader takes nothing else for it.
          const char* n = pi->Idents ? pi->Idents->ToName(v) : nullptr;
          if (n)
            fv = TFormValue::Ident(n);
          else if (pi->Kind == TPropKind::Enum)
            throw EWriteError("Value " + IntToStr(v) + " of " + name + " has no name");
          else
            fv = TFormValue::Integer(v);
        }
        out.push_back({name, std::move(fv), 0});
        break;
      }
      case TPropKind::Float:
      case TPropKind::Single: {
        double v = pi->GetFloat(inst);
        if (pi->HasDefault && v == pi->DefaultFloat) break;
        if (!std::isfinite(v)) throw EWriteError("Value of " + name + " is not a finite number");
        // Singles are written with the digits that read back to the same single.
        TFormValue fv = TFormValue::FloatValue(v);
        // The single nearest to 0.1 is 0.10000000149 as a double. Its shortest single form is
        // "0.1", so 0.1 is written, and reading rounds it to the same single.
        if (pi->Kind == TPropKind::Single) fv.Float = StrToFloat(FloatToStrShortest(v, true));
        out.push_back({name, std::move(fv), 0});
        break;
      }
      case TPropKind::String: {
        std::string v = pi->GetStr(inst);
        // A null DefaultStr counts as an empty default.
        if (pi->HasDefault && v == (pi->DefaultStr ? pi->DefaultStr : "")) break;
        out.push_back({name, TFormValue::String(std::move(v)), 0});
        break;
      }
      case TPropKind::Class: {
        TPersistent* sub = pi->GetObj(inst);
        if (!sub) break;
        if (auto* coll = dynamic_cast<TCollection*>(sub)) {
          if (coll->Count() == 0) break;
          TFormValue fv;
          fv.Type = TValueType::Collection;
          for (int i = 0; i < coll->Count(); ++i) {
            TFormItem item;
            WritePersistent(coll->Items(i), root, item.Props, "");
            fv.Items.push_back(std::move(item));
          }
          out.push_back({name, std::move(fv), 0});
        } else {
          // The property Name inside Font comes out as Font.Name, the form that Walk follows on
          // reading.
          WritePersistent(sub, root, out, name + ".");
        }
        break;
      }
      case TPropKind::Component: {
        auto* c = dynamic_cast<TComponent*>(pi->GetObj(inst));
        if (!c) break;
        std::string ref = ReferenceName(c, root);
        if (!ref.empty()) out.push_back({name, TFormValue::Ident(ref), 0});
        break;
      }
      case TPropKind::Rect: {
        if (!pi->SetRect) break;  // read-only: could never be read back
        const RECT r = pi->GetRect(inst);
        if (pi->HasDefault && r == pi->DefaultRect) break;
        out.push_back({name, IntegerList({r.left, r.top, r.right, r.bottom}), 0});
        break;
      }
      case TPropKind::Point: {
        if (!pi->SetPoint) break;
        const POINT pt = pi->GetPoint(inst);
        if (pi->HasDefault && pt == pi->DefaultPoint) break;
        out.push_back({name, IntegerList({pt.x, pt.y}), 0});
        break;
      }
      case TPropKind::Method: {
        // Matched below against each published method bound to the root. Equality covers object
        // and code, so a handler that belongs to another object finds no name.
        TMethodAny m = pi->GetMethod(inst);
        if (!m.Assigned()) break;
        // Handlers assigned in code to methods without a published name are not written.
        for (const TClassInfo* c = root->ClassInfo(); c; c = c->Parent)
          for (const TMethodEntry& me : c->Methods)
            if (me.Make(root) == m) {
              out.push_back({name, TFormValue::Ident(me.Name), 0});
              // Leaves both loops at the first match; a break would end only the inner one.
              goto written;
            }
      written:
        break;
      }
    }
  }
  // Unpublished values follow the published ones, under the same prefix, so those of a sub-object
  // get its dotted name too.
  TCollectDefinedFiler filer(out, prefix);
  inst->DefineProperties(filer);
}

TFormObject WriteComponentObject(TComponent* comp, TComponent* root) {
  TFormObject obj;
  obj.Name = comp->Name();
  obj.ClassName = std::string(comp->ClassName());
  WritePersistent(comp, root, obj.Props, "");
  // The nesting of the text follows GetChildren. The same root is used at every depth, so a
  // reference is spelled alike wherever it is written.
  comp->GetChildren([&](TComponent* child) { obj.Children.push_back(WriteComponentObject(child, root)); }, root);
  return obj;
}

}  // namespace

TFormObject WriteComponentTree(TComponent* Root) { return WriteComponentObject(Root, Root); }

std::string WriteComponentResText(TComponent* Root) { return FormObjectToText(WriteComponentTree(Root)); }
