// The run-time helpers: MulDiv, hints, hotkeys, case rules, random numbers,
// numbers as text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <unistd.h>

#include "platform/classlib/Streams.h"
#include "platform/classlib/StringList.h"
#include "platform/classlib/SysUtils.h"
#include "tests/Sanitizers.h"

namespace {

// Quotients are cut towards zero, so 21/2 gives 10 and -21/2 gives -10. 65536*65536 needs more
// than 32 bits before the division brings it back into range, and a zero divisor yields -1.
TEST(Helpers, MulDivTruncatesWithAWideIntermediate) {
  struct {
    int32_t a, b, c, want;
  } cases[] = {
      {7, 3, 2, 10},          {-7, 3, 2, -10},  {7, -3, 2, -10},     {-7, -3, 2, 10}, {5, 1, 3, 1},
      {2147483647, 2147483647, 2147483647, 2147483647}, {65536, 65536, 65536, 65536}, {1, 1, 0, -1},
  };
  for (auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  // INT64_MAX*4 overflows 64 bits, so the right answer needs a wider product.
  EXPECT_EQ(MulDiv64(INT64_MAX, 4, 8), INT64_MAX / 2);
}

// Halves move away from zero whatever the signs: -11*144/96 = -16.5 gives -17, and 15*144/96 =
// 22.5 gives 23. Other quotients go to the nearest integer, 5/3 to 2 and 4/3 to 1. A zero divisor
// again yields -1.
TEST(Helpers, MulDivRoundRoundsHalvesAwayFromZero) {
  struct {
    int32_t a, b, c, want;
  } cases[] = {
      {5, 1, 2, 3}, {-5, 1, 2, -3}, {5, -1, 2, -3}, {5, 1, -2, -3}, {4, 1, 3, 1},
      {5, 1, 3, 2}, {-11, 144, 96, -17}, {15, 144, 96, 23}, {1, 1, 0, -1},
  };
  for (auto& c : cases) EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

// A tie goes to the even neighbour, so 1.5 and 2.5 both give 2. Values beyond the integer range
// stop at its ends, and NaN becomes 0.
TEST(Helpers, RoundEvenTiesToEvenAndSaturates) {
  const struct { double in; int32_t out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {1e10, INT32_MAX}, {-1e10, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(RoundEven(c.in), c.out) << c.in;
  EXPECT_EQ(RoundEven(std::nan("")), 0);
  EXPECT_EQ(RoundEven64(1e300), INT64_MAX);
  EXPECT_EQ(RoundEven64(-2.5), -2);
}

TEST(Helpers, Hints) {
  // Only the first bar separates the short hint from the long one; later bars belong to the long
  // hint. Without a bar both functions return the whole text.
  EXPECT_EQ(GetLongHint("|^b^aBand 1 level"), "^b^aBand 1 level");
  EXPECT_EQ(GetLongHint("short|long|more"), "long|more");
  EXPECT_EQ(GetLongHint("only"), "only");
  EXPECT_EQ(GetShortHint("short|long"), "short");
  EXPECT_EQ(GetShortHint("only"), "only");
}

TEST(Helpers, Hotkeys) {
  EXPECT_EQ(GetHotkey("&Reset"), U'R');
  EXPECT_EQ(GetHotkey("Save &as"), U'A');
  // A doubled ampersand stands for a literal one and is skipped in the search, so the hotkey comes
  // from the single ampersand after it.
  EXPECT_EQ(GetHotkey("Fish && &Chips"), U'C');
  EXPECT_EQ(GetHotkey("No hotkey&"), 0u);
  // The letter after the ampersand is decoded from UTF-8 as a whole character and then
  // upper-cased, so two bytes give one code point.
  EXPECT_EQ(GetHotkey("&\xC3\xA9t\xC3\xA9"), U'\u00C9');
  EXPECT_EQ(StripHotkey("&Reset"), "Reset");
  EXPECT_EQ(StripHotkey("Fish && &Chips"), "Fish & Chips");
}

TEST(Helpers, CaseRulesIgnoreTheLocale) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_TRUE(SameText("Arial", "ARIAL"));
  EXPECT_FALSE(SameText("Arial", "Arial "));
  EXPECT_EQ(UpperCase("file.png"), "FILE.PNG");
  // The sharp s has no single capital letter and stays as it is. The literals are split because a
  // following "e" or "E" would be taken as another hex digit of the escape.
  EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F" "e \xC3\xA9l\xC3\xA8ve \xD0\xB4"), "STRA\xC3\x9F" "E \xC3\x89L\xC3\x88VE \xD0\x94");
  EXPECT_TRUE(AnsiSameText("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(AnsiLowerCase("\xC5\x81\xC3\x93" "D\xC5\xB9"), "\xC5\x82\xC3\xB3" "d\xC5\xBA");
}

TEST(Helpers, RandomNumbersAreOursAndInRange) {
  RandSeed = 12345;
  std::vector<int32_t> first;
  for (int i = 0; i < 5; ++i) first.push_back(Random(100));
  // Setting the seed again must replay the same sequence, as RandSeed is all the state the
  // generator depends on here.
  RandSeed = 12345;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Random(100), first[size_t(i)]);
  int counts[10] = {};
  for (int i = 0; i < 10000; ++i) {
    int32_t r = Random(10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    ++counts[r];
    double u = Random();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
  // 10000 draws over ten values average 1000 each, so 800 leaves ample room, and the fixed seed
  // makes the counts repeat from run to run.
  for (int c : counts) EXPECT_GT(c, 800);  // roughly uniform
  EXPECT_EQ(Random(0), 0);
}

TEST(Helpers, Utf8AndUtf16) {
  const std::string text = "A\u00e9\u20ac\U0001F600";  // one to four bytes
  // The last character lies above U+FFFF and takes a surrogate pair, so four characters make five
  // UTF-16 units.
  const std::u16string wide = u"A\u00e9\u20ac\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(text), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // A lone surrogate becomes the replacement character.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\uFFFDx");
  // Sequences that name no character decode as replacements, one per byte, never as surrogates.
  const struct {
    const char* Bytes;
    std::u16string Wide;
  } malformed[] = {
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},                    // the last code point is fine
      {"\xF4\x90\x80\x80x", u"\uFFFD\uFFFD\uFFFD\uFFFDx"},  // U+110000
      {"\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // U+1FFFFF
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
  };
  for (const auto& m : malformed) EXPECT_EQ(Utf8ToUtf16(m.Bytes), m.Wide) << m.Bytes;
}

TEST(StringList, TextCommaTextSortingAndNames) {
  TStringList l;
  // CR LF, a lone CR and a lone LF each end a line. The final break adds no empty fourth line, and
  // Text writes every line with an LF.
  l.SetText("one\r\ntwo\rthree\n");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Text(), "one\ntwo\nthree\n");
  // The blank after a comma is dropped, quotes protect the space in "b c", a doubled quote stands
  // for one, and two commas in a row hold an empty entry, which CommaText writes back as "".
  l.SetCommaText(R"(a, "b c",,"say ""hi""")");
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l[1], "b c");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "say \"hi\"");
  EXPECT_EQ(l.CommaText(), R"(a,"b c","","say ""hi""")");
  // The target index counts after the removal, so "a" ends up last, at 3.
  l.Move(0, 3);
  EXPECT_EQ(l[3], "a");
  EXPECT_THROW(l.Get(4), EListError);

  TStringList s;
  // Sorting is on before the first Add, so each string goes to its sorted place. The later "apple"
  // is dropped in favour of the "Apple" already held.
  s.SetSorted(true);
  for (const char* t : {"pear", "Apple", "fig", "apple"}) s.Add(t);
  EXPECT_EQ(s.CommaText(), "Apple,fig,pear");  // duplicates ignored, case-insensitively
  EXPECT_EQ(s.IndexOf("PEAR"), 2);
  s.SetDuplicates(dupError);
  EXPECT_THROW(s.Add("FIG"), EListError);
  // A sorted list chooses positions itself, so inserting at a given index raises.
  EXPECT_THROW(s.Insert(0, "x"), EListError);

  TStringList v;
  v.SetValues("Key", "1");
  v.SetValues("Other", "2");
  // Names are compared without case, so this replaces the first line in place instead of adding a
  // third; an empty value, below, removes the line.
  v.SetValues("key", "3");
  EXPECT_EQ(v.Text(), "key=3\nOther=2\n");  // the line takes the name as given
  v.SetValues("KEY", "");
  EXPECT_EQ(v.Text(), "Other=2\n");
}

TEST(Helpers, NumbersAsText) {
  EXPECT_EQ(FloatToStrFixed(12.0, 15, 1), "12.0");
  // -0.25 is exact in binary and so a true tie between -0.2 and -0.3; the even digit 2 wins.
  EXPECT_EQ(FloatToStrFixed(-0.25, 15, 1), "-0.2");  // ties to even on the exact value
  EXPECT_EQ(StrToInt("$FF"), 255);
  EXPECT_EQ(StrToInt(" -42 "), -42);
  EXPECT_THROW(StrToInt("12a"), EConvertError);
  EXPECT_THROW(StrToInt("99999999999999999999"), EConvertError);
  EXPECT_EQ(StrToFloat("1.5E3"), 1500.0);
  EXPECT_THROW(StrToFloat("1,5"), EConvertError);
  // With true the digits need only identify the float, so 1.2 is enough; with false they must
  // identify the double that the float widened to.
  EXPECT_EQ(FloatToStrShortest(double(1.2f), true), "1.2");
  EXPECT_EQ(FloatToStrShortest(double(1.2f), false), "1.2000000476837158");
}

}  // namespace

#include "platform/classlib/Streams.h"

namespace {

// A memory stream over memory it does not own, as a locked-block reader uses it.
class TViewStream : public TMemoryStream {
 public:
  // SetPointer refers to the caller's block without copying it, so the block must outlive the
  // stream.
  TViewStream(const void* p, int64_t n) { SetPointer(p, n); }
};

TEST(Streams, MemoryStreamsReadWriteSeekAndViews) {
  TMemoryStream m;
  m.WriteValue<int32_t>(0x11223344);
  m.WriteBuffer("ab", 2);
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadValue<int32_t>(), 0x11223344);
  char buf[4];
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);  // only two bytes left: all or nothing
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  // The size is 6, so two back from the end is 4.
  EXPECT_EQ(m.Seek(-2, soEnd), 4);

  const uint8_t block[] = {1, 2, 3};
  TViewStream v(block, 3);
  EXPECT_EQ(v.Memory(), block);
  EXPECT_EQ(v.ReadValue<uint8_t>(), 1);
  EXPECT_THROW(v.WriteValue<uint8_t>(9), EWriteError);
  TMemoryStream copy;
  // One byte of v has already been read, yet the copy holds all three: LoadFromStream takes the
  // source from its beginning.
  copy.LoadFromStream(v);
  EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Streams, PositionsAndSizesNoMemoryHoldsRaiseTheStreamError) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const uint8_t block[] = {1, 2, 3};
  TMemoryStream m;
  m.WriteBuffer("abcd", 4);
  TReadOnlyMemoryStream r(block, 3);
  for (TStream* s : {static_cast<TStream*>(&m), static_cast<TStream*>(&r)}) {
    s->SetPosition(2);
    // Adding kMax to position 2 or to the size would overflow 64 bits, and the minimum added to
    // the size is negative; each must be caught before the position changes.
    EXPECT_THROW(s->Seek(kMax, soCurrent), EStreamError);
    EXPECT_THROW(s->Seek(kMax, soEnd), EStreamError);
    EXPECT_THROW(s->Seek(std::numeric_limits<int64_t>::min(), soEnd), EStreamError);
    EXPECT_EQ(s->Position(), 2);  // a failed seek moves nothing
  }
  // Far past the end, a write cannot be held: the stream error, and the data stay.
  std::vector<int64_t> far = {kMax - 1, kMax};
  // Sizes that only fail at the allocation.
  if (!kFailedAllocationEndsTheProcess) far.insert(far.end(), {kMax / 2, int64_t(1) << 50});
  for (int64_t at : far) {
    // Moving past the end is allowed in itself; it is the write that fails.
    m.SetPosition(at);
    EXPECT_THROW(m.WriteBuffer("xy", 2), EStreamError) << at;
  }
  if (!kFailedAllocationEndsTheProcess) { EXPECT_THROW(m.SetSize(kMax), EStreamError); }
  EXPECT_EQ(m.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST(Streams, FileStreamsSwitchBetweenReadingAndWriting) {
  // Per process: another build's run may use the same temporary folder at once.
  std::string path = ::testing::TempDir() + "classlib_stream_test_" + std::to_string(::getpid()) + ".bin";
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("abcd", 4);
    f.SetPosition(0);
    char two[2];
    f.ReadBuffer(two, 2);
    // The file goes from "abcd" to "abXY" here, then to "aQXY" with the write at position 1. The
    // read after that starts at 2 and gets 'X', with no seek by the caller between the two
    // directions.
    f.WriteBuffer("XY", 2);  // right after a read, at the position reached
    f.SetPosition(1);
    f.WriteBuffer("Q", 1);
    f.ReadBuffer(two, 1);  // right after a write
    EXPECT_EQ(two[0], 'X');
  }
  TMemoryStream m;
  // The stream's block has ended, so the file is closed and its data written out before it is read
  // back.
  m.LoadFromFile(path);
  std::vector<uint8_t> bytes = m.Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aQXY");
  std::remove(path.c_str());
  EXPECT_THROW(TFileStream(path, fmOpenRead), EFOpenError);
}

}  // namespace
