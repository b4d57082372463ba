/*
 * Checks the settings store, a registry-like tree of keys and values kept in memory and saved to a
 * text file. Tests write through free functions, read through an opened key, and use a nested
 * override as an empty store, so that what they read after a load can only come from the file.
 * They also cover damaged files, the choice of the file from the environment, the start-up load
 * and values supplied by a provider function. Start-up is tested in child processes, because it
 * works on the store of the process itself and not on an override.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/winsys/Settings.h"

namespace {

namespace fs = std::filesystem;

// The tests also spell this path in other cases and with extra backslashes, which must lead to the
// same key.
constexpr const char* kGeneral = "Software\\Velmora\\Shared\\General";
constexpr const char* kFonts = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// A scratch folder per test, removed afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  // The process id and the test name keep test programs running at the same time out of each
  // other's folders.
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("winsys_settings_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Binary mode writes the text unchanged, so line ends and NUL characters reach the parser
  // exactly as the test spells them.
  std::string WriteFile(const std::string& name, const std::string& text) {
    const fs::path p = Dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Returns the raw bytes; a file that cannot be opened reads as an empty string.
  static std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // gtest builds a new fixture object for each test, so each one begins with an empty store of its
  // own.
  TSettingsOverride Override;
  fs::path Dir;
};

TEST_F(SettingsTest, KeysAndNamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  // Opening a key that does not exist fails and does not create it.
  EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, kGeneral));
  ASSERT_TRUE(SettingsWriteInteger(THive::CurrentUser, kGeneral, "Main PPI", 144));
  ASSERT_TRUE(SettingsWriteString(THive::CurrentUser, kGeneral, "Skin", "dark"));
  // Leading, doubled and trailing backslashes are ignored and case does not count, so this
  // replaces the 144 written above with 120.
  ASSERT_TRUE(SettingsWriteInteger(THive::CurrentUser, "\\software\\VELMORA\\\\shared\\general\\", "main ppi", 120));

  auto key = TSettingsKey::Open(THive::CurrentUser, "SOFTWARE\\velmora\\Shared\\General", KEY_READ | KEY_WOW64_64KEY);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadInteger("MAIN PPI"), 120);
  EXPECT_EQ(key->ReadString("skin"), "dark");
  EXPECT_TRUE(key->ValueExists("Skin"));
  EXPECT_FALSE(key->ValueExists("Popups PPI"));
  // The wrong type reads as missing.
  EXPECT_FALSE(key->ReadString("Main PPI"));
  EXPECT_FALSE(key->ReadInteger("Skin"));
  const std::vector<TSettingsValue> values = key->Values();
  ASSERT_EQ(values.size(), 2u);
  // The overwrite spelled the name "main ppi", but the spelling of the first write stays.
  EXPECT_EQ(values[0].Name, "Main PPI");
  EXPECT_EQ(values[1].Name, "Skin");
  // Parents exist; the other hive does not share keys.
  EXPECT_TRUE(TSettingsKey::Open(THive::CurrentUser, "Software\\Velmora"));
  EXPECT_FALSE(TSettingsKey::Open(THive::LocalMachine, kGeneral));
  // An open key sees later writes.
  SettingsWriteInteger(THive::CurrentUser, kGeneral, "Popups PPI", 96);
  EXPECT_EQ(key->ReadInteger("Popups PPI"), 96);
}

TEST_F(SettingsTest, BadWritesAndDeletes) {
  EXPECT_FALSE(SettingsWriteInteger(THive::CurrentUser, "", "x", 1));
  // A path made only of backslashes has no parts left and is refused like an empty one.
  EXPECT_FALSE(SettingsWriteInteger(THive::CurrentUser, "\\\\", "x", 1));
  EXPECT_FALSE(SettingsWriteString(THive::CurrentUser, "A", "", "v"));
  // The refused write with an empty value name must not leave its key behind.
  EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, "A"));

  SettingsWriteInteger(THive::CurrentUser, "A\\B", "x", 1);
  SettingsWriteInteger(THive::CurrentUser, "A\\B\\C", "y", 2);
  SettingsWriteInteger(THive::CurrentUser, "A!", "z", 3);  // sorts between "A" and "A\B"
  SettingsWriteInteger(THive::CurrentUser, "AB", "z", 3);
  EXPECT_TRUE(SettingsDeleteValue(THive::CurrentUser, "a\\b", "X"));
  EXPECT_FALSE(SettingsDeleteValue(THive::CurrentUser, "a\\b", "X"));
  // Takes the subkey C along, but not the parent A or the neighbours "A!" and "AB", whose names
  // merely begin alike.
  EXPECT_TRUE(SettingsDeleteKey(THive::CurrentUser, "a\\B"));
  EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, "A\\B"));
  EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, "A\\B\\C"));
  EXPECT_TRUE(TSettingsKey::Open(THive::CurrentUser, "A"));
  EXPECT_TRUE(TSettingsKey::Open(THive::CurrentUser, "A!"));
  EXPECT_TRUE(TSettingsKey::Open(THive::CurrentUser, "AB"));
  EXPECT_FALSE(SettingsDeleteKey(THive::CurrentUser, "Nothing"));
}

TEST_F(SettingsTest, FileRoundTrip) {
  SettingsWriteInteger(THive::CurrentUser, kGeneral, "Main PPI", 144);
  // Numbers are stored as a hexadecimal dword without a sign, so a negative one must survive the
  // way there and back.
  SettingsWriteInteger(THive::CurrentUser, kGeneral, "Negative", -5);
  SettingsWriteString(THive::CurrentUser, "Software\\Velmora\\Shared\\Paths", "Shared DLLs",
                      "C:\\Velmora\\Shared \"x\" ñ");
  SettingsWriteString(THive::LocalMachine, kFonts, "Arial Bold (TrueType)", "arialbd.ttf");
  // An empty string is a value in its own right and must not be lost as if it were absent.
  SettingsWriteString(THive::LocalMachine, kFonts, "Empty", "");
  // The folder "sub" does not exist yet, so saving has to create it.
  const std::string file = (Dir / "sub" / "settings.ini").string();
  ASSERT_TRUE(SettingsSave(file));
  // 144 is 90 in hexadecimal, padded to eight digits.
  EXPECT_NE(ReadFile(file).find("\"Main PPI\"=dword:00000090"), std::string::npos);

  // Hides the store just saved; without it the checks below would pass even if nothing had been
  // loaded.
  TSettingsOverride fresh;
  ASSERT_TRUE(SettingsLoadFile(file)) << SettingsLoadError();
  EXPECT_EQ(SettingsLoadError(), "");
  auto general = TSettingsKey::Open(THive::CurrentUser, kGeneral);
  ASSERT_TRUE(general);
  EXPECT_EQ(general->ReadInteger("Main PPI"), 144);
  EXPECT_EQ(general->ReadInteger("Negative"), -5);
  EXPECT_EQ(TSettingsKey::Open(THive::CurrentUser, "Software\\Velmora\\Shared\\Paths")->ReadString("Shared DLLs"),
            "C:\\Velmora\\Shared \"x\" ñ");
  auto fonts = TSettingsKey::Open(THive::LocalMachine, kFonts);
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->Values(), (std::vector<TSettingsValue>{{"Arial Bold (TrueType)", TSettingsType::String, 0, "arialbd.ttf"},
                                                          {"Empty", TSettingsType::String, 0, ""}}));
}

TEST_F(SettingsTest, LineBreaksAndNulsNeitherBreakTheFileNorLoseSettings) {
  using namespace std::string_literals;
  SettingsWriteInteger(THive::CurrentUser, kGeneral, "Main PPI", 144);
  // The last name holds a real backslash followed by the letter n, which must not come back as a
  // line break. The s suffix keeps the text after the embedded NUL, which a plain literal would
  // lose.
  const std::string names[] = {"two\nlines", "cr\r", "nul\0in"s, "\\n is no escape"};
  const std::string values[] = {"a\nb", "\r\n", "x\0y"s, "back\\slash\\n"};
  for (size_t i = 0; i < std::size(names); ++i)
    ASSERT_TRUE(SettingsWriteString(THive::CurrentUser, kGeneral, names[i], values[i])) << i;
  // A key path is not quoted in the file: one holding such a character is refused.
  for (const std::string& path : {"Software\\A\nB"s, "Software\\A\rB"s, "Software\\A\0B"s}) {
    EXPECT_FALSE(SettingsWriteInteger(THive::CurrentUser, path, "x", 1));
    // A refused write must not leave an empty key behind either.
    EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, path));
  }
  const std::string file = (Dir / "breaks.ini").string();
  ASSERT_TRUE(SettingsSave(file));
  TSettingsOverride fresh;
  ASSERT_TRUE(SettingsLoadFile(file)) << SettingsLoadError();
  auto general = TSettingsKey::Open(THive::CurrentUser, kGeneral);
  ASSERT_TRUE(general);
  EXPECT_EQ(general->ReadInteger("Main PPI"), 144);
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(general->ReadString(names[i]), values[i]) << i;
}

TEST_F(SettingsTest, HandWrittenFileWithCommentsAndShortHives) {
  const std::string file = WriteFile("s.ini",
                                     "; comment\r\n"
                                     "# another\r\n"
                                     "\r\n"
                                     "  [HKCU\\Software\\Velmora\\Shared\\General]  \r\n"
                                     "\"Fancy animations\"=dword:0\r\n"
                                     "\"Smoothing factor\"=DWORD:FFFFFFFF\r\n"
                                     "[hklm\\Software\\X]\n"
                                     "\"s\"=\"a\\\\b\"\n");
  // The file mixes both kinds of line end, spaces around a heading, short hive names in either
  // case and a dword of a single digit.
  ASSERT_TRUE(SettingsLoadFile(file)) << SettingsLoadError();
  auto k = TSettingsKey::Open(THive::CurrentUser, kGeneral);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->ReadInteger("Fancy animations"), 0);
  // All 32 bits set read as a signed number give -1.
  EXPECT_EQ(k->ReadInteger("Smoothing factor"), -1);
  // The file holds two backslashes between a and b, an escape for one.
  EXPECT_EQ(TSettingsKey::Open(THive::LocalMachine, "Software\\X")->ReadString("s"), "a\\b");
}

TEST_F(SettingsTest, CorruptOrMissingFileGivesAnEmptyStore) {
  // The row with the NUL passes its length of 19, as the text would otherwise end at that
  // character.
  const std::string cases[] = {
      "\"Main PPI\"=dword:90\n",                            // value outside a key
      "[HKEY_CURRENT_USER\\Software\n",                     // unterminated key
      "[HKEY_SOMEWHERE\\Software]\n",                       // unknown hive
      "[HKCU]\n",                                           // no path
      "[HKCU\\A]\n\"x\"=dword:123456789\n",                 // too many digits
      "[HKCU\\A]\n\"x\"=dword:12G4\n",                      // not hex
      "[HKCU\\A]\n\"x\"=hex:00,01\n",                       // unknown type
      "[HKCU\\A]\n\"x=\"1\"\n",                             // no '=' after the name
      "[HKCU\\A]\n\"x\"=\"abc\n",                           // unterminated string
      "[HKCU\\A]\n\"x\"\"1\"\n",                            // no '='
      "[HKCU\\A]\n\"x\"=\"\\q\"\n",                         // bad escape
      std::string("[HKCU\\A]\n\"x\"=\"a\0b\"\n", 19),       // binary
      "garbage",
  };
  for (const std::string& text : cases) {
    // Puts a value into the store first, so the check below shows that a failed load empties it.
    // Several cases also open key A before their bad line, and that half-read key must not stay
    // either.
    SettingsWriteInteger(THive::CurrentUser, "A", "stale", 1);
    const std::string file = WriteFile("bad.ini", text);
    EXPECT_FALSE(SettingsLoadFile(file)) << text;
    EXPECT_NE(SettingsLoadError(), "") << text;
    EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, "A")) << text;
  }
  EXPECT_FALSE(SettingsLoadFile((Dir / "none.ini").string()));
  // An absent file is reported in other words than a damaged one.
  EXPECT_NE(SettingsLoadError().find("missing"), std::string::npos);
}

TEST_F(SettingsTest, SavingOverACorruptFileKeepsItAside) {
  const std::string file = WriteFile("s.ini", "not a settings file\n");
  // Although the load fails, the path is remembered as the target for a save without a file name.
  ASSERT_FALSE(SettingsLoadFile(file));
  SettingsWriteInteger(THive::CurrentUser, kGeneral, "Main PPI", 192);
  ASSERT_TRUE(SettingsSave());  // the loaded file is the target
  // The unreadable text is kept under a second name before the file is replaced, so nothing
  // written by hand is lost.
  EXPECT_EQ(ReadFile(file + ".corrupt"), "not a settings file\n");
  TSettingsOverride fresh;
  ASSERT_TRUE(SettingsLoadFile(file));
  EXPECT_EQ(TSettingsKey::Open(THive::CurrentUser, kGeneral)->ReadInteger("Main PPI"), 192);
  // A memory store has no file to save to.
  TSettingsOverride memory;
  EXPECT_FALSE(SettingsSave());
}

TEST(SettingsPathTest, EnvironmentChoosesTheFile) {
  // Copies the text, since a later setenv may invalidate the pointer from getenv. An empty
  // optional tells an unset variable from one set to nothing.
  auto get = [](const char* n) -> std::optional<std::string> {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto saved = std::array{get("TAMBER_SETTINGS"), get("XDG_CONFIG_HOME"), get("HOME")};
  // Same order as saved, because the loop at the end pairs the two by index.
  const char* names[] = {"TAMBER_SETTINGS", "XDG_CONFIG_HOME", "HOME"};
  ::setenv("HOME", "/home/u", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("TAMBER_SETTINGS");
  EXPECT_EQ(SettingsFilePath(), "/home/u/.config/tamber/settings.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative folder is ignored, and the default under HOME is used again.
  EXPECT_EQ(SettingsFilePath(), "/home/u/.config/tamber/settings.ini");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(SettingsFilePath(), "/cfg/tamber/settings.ini");
  ::setenv("TAMBER_SETTINGS", "/tmp/x.ini", 1);
  // Names the file itself, not a folder, and wins over both other variables.
  EXPECT_EQ(SettingsFilePath(), "/tmp/x.ini");
  // Variables that were unset before are removed again, not set to empty. The checks above are
  // non-fatal, so this loop is reached even when one fails.
  for (size_t i = 0; i < 3; ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

// The start-up path proper: the process's own store, from the file the
// environment names. Run in a fresh process so no earlier load interferes.
TEST(SettingsStartupTest, StartupReadsTheFileTheEnvironmentNames) {
  // In this style gtest starts the test program anew for each child, so the start-up code meets a
  // store that has not been loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path file = fs::temp_directory_path() / ("winsys_startup_" + std::to_string(::getpid()) + ".ini");
  // Hexadecimal c0 is 192, the number the first child expects.
  std::ofstream(file) << "[HKEY_CURRENT_USER\\Software\\Velmora\\Shared\\General]\n\"Main PPI\"=dword:000000c0\n";
  // Each child re-runs this body and writes a file of its own pid: it removes
  // that file itself, as it never reaches the removal at the end.
  EXPECT_EXIT(
      {
        ::setenv("TAMBER_SETTINGS", file.c_str(), 1);
        SettingsStartup();
        auto key = TSettingsKey::Open(THive::CurrentUser, kGeneral);
        const bool ok = key && key->ReadInteger("Main PPI") == 192 && SettingsLoadError().empty();
        fs::remove(file);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The second child names a file that does not exist: start-up must carry on with an empty store.
  EXPECT_EXIT(
      {
        ::setenv("TAMBER_SETTINGS", (file.string() + ".none").c_str(), 1);
        SettingsStartup();
        const bool ok = !TSettingsKey::Open(THive::CurrentUser, kGeneral);
        fs::remove(file);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove(file);
}

TEST_F(SettingsTest, KeyProvidersSynthesiseValues) {
  int calls = 0;
  const int id = SettingsRegisterKeyProvider(THive::LocalMachine, kFonts, [&] {
    ++calls;
    // A provider may read the store itself.
    const bool sees = TSettingsKey::Open(THive::CurrentUser, kGeneral).has_value();
    // The second value reads "provided" only if the provider could see the General key, which
    // shows that it may call back into the store without blocking.
    return std::vector<TSettingsValue>{{"Open Sans (TrueType)", TSettingsType::String, 0, "OpenSans-Regular.ttf"},
                                       {"Dup (TrueType)", TSettingsType::String, 0, sees ? "provided" : "?"}};
  });
  ASSERT_GT(id, 0);
  // Written after the registration, so the provider must compute its values when they are asked
  // for, not in advance.
  SettingsWriteInteger(THive::CurrentUser, kGeneral, "x", 1);
  // Nothing is stored under this path yet; the provider alone makes the key exist.
  auto key = TSettingsKey::Open(THive::LocalMachine, "software\\microsoft\\windows nt\\currentversion\\fonts");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("open sans (truetype)"), "OpenSans-Regular.ttf");
  EXPECT_EQ(key->ReadString("Dup (TrueType)"), "provided");
  // A stored value of the same name wins and is listed first.
  SettingsWriteString(THive::LocalMachine, kFonts, "DUP (TrueType)", "stored");
  const auto values = key->Values();
  // "DUP" and "Dup" count as the same name, so there are two values and not three.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].Str, "stored");
  EXPECT_EQ(values[1].Name, "Open Sans (TrueType)");
  EXPECT_GT(calls, 0);
  // The provider refers to the local counter, so it must be gone before the test returns. The key
  // disappears only when the stored value is deleted as well.
  SettingsUnregisterKeyProvider(id);
  SettingsDeleteKey(THive::LocalMachine, kFonts);
  EXPECT_FALSE(TSettingsKey::Open(THive::LocalMachine, kFonts));
}

TEST(SettingsOverrideTest, OverridesNestAndRestore) {
  TSettingsOverride outer;
  SettingsWriteInteger(THive::CurrentUser, "K", "v", 1);
  {
    // Begins empty, not as a copy of the outer store, and its own write of 2 goes away with it.
    TSettingsOverride inner;
    EXPECT_FALSE(TSettingsKey::Open(THive::CurrentUser, "K"));
    SettingsWriteInteger(THive::CurrentUser, "K", "v", 2);
  }
  EXPECT_EQ(TSettingsKey::Open(THive::CurrentUser, "K")->ReadInteger("v"), 1);
}

}  // namespace
