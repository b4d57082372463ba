/*
 * Keeps the settings in one process-wide store: a map per hive from lower-cased key path to
 * values, guarded by a single mutex. The first access loads the backing file into that store, and
 * from then on reads and writes touch memory until a save formats the whole store back to text.
 * Reads look at stored values first and then ask the registered providers, which run with the
 * mutex released. Open keys hold just a hive and a folded path, so each read starts again from the
 * current store. An override swaps in an empty store and later puts the earlier one back.
 */
#include "platform/winsys/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

// A file this large is not a settings file; reading it would only hurt.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// ASCII only, so the bytes of a multi-byte UTF-8 character pass through unchanged.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string FoldString(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Fold(c);
  return r;
}

// Names in Values are unique without regard to case: both the parser and WriteValue replace an
// existing entry rather than add a second.
struct TKeyData {
  std::string Spelling;  // the path as first written
  std::vector<TSettingsValue> Values;
};

struct TStore {
  // Per hive: folded full path -> key.
  std::map<std::string, TKeyData> Keys[2];
  std::string FilePath;  // "" for a memory store
  bool Loaded = false;
  // Set when a file was found but refused as too large or malformed; SettingsSave then moves that
  // file aside before replacing it.
  bool FileCorrupt = false;
  std::string LoadError;
};

// Kept outside TStore, so swapping or reloading the store leaves the registrations in place.
struct TProvider {
  int Id;
  THive Hive;
  std::string FoldedPath;
  TKeyProvider Provide;
};

struct TSettingsState {
  // Not recursive: the helpers ending in Locked expect the caller to hold it, and calling a
  // provider under it would deadlock as soon as the provider read a setting.
  std::mutex Mutex;
  std::unique_ptr<TStore> Store;  // made on first use, freed by the clean-up
  bool BaseStore = true;  // false while an override is active
  std::vector<TProvider> Providers;
  int NextProviderId = 1;
};

TSettingsState gState;

// The same numbering is used by the parser's hive names and by kHives in FormatSettings; all three
// must agree.
int HiveIndex(THive h) { return h == THive::CurrentUser ? 0 : 1; }

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string r;
  for (const std::string& p : parts) {
    if (!r.empty()) r += '\\';
    r += p;
  }
  return r;
}

// Parses the file text into store; false with a reason on the first bad line.
bool ParseSettings(const std::string& text, TStore& store, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  TKeyData* key = nullptr;
  auto fail = [&](const char* why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // getline splits at '\n' only, so a file with CRLF line ends leaves a '\r' here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    size_t e = line.find_last_not_of(" \t");
    std::string_view s(line.data() + b, e - b + 1);
    if (s[0] == ';' || s[0] == '#') continue;
    if (s[0] == '[') {
      // A lone "[" fails this test too, since its last character is the bracket itself; the size
      // is therefore at least 2 and the subtraction below cannot wrap.
      if (s.back() != ']') return fail("unterminated key");
      std::string_view inner = s.substr(1, s.size() - 2);
      size_t slash = inner.find('\\');
      // Without a backslash the whole of inner is the hive name, so "[HKCU]" passes the hive test
      // and is then refused for its missing path.
      std::string hiveName = FoldString(inner.substr(0, slash));
      int hive;
      if (hiveName == "hkey_current_user" || hiveName == "hkcu")
        hive = 0;
      else if (hiveName == "hkey_local_machine" || hiveName == "hklm")
        hive = 1;
      else
        return fail("unknown hive");
      if (slash == std::string_view::npos) return fail("key without path");
      std::vector<std::string> parts = SettingsSplitPath(inner.substr(slash + 1));
      if (parts.empty()) return fail("key without path");
      // Parents exist too, as in the system's store.
      std::vector<std::string> prefix;
      // For A\B\C this makes A, A\B and A\B\C, and key ends on the last. The pointer stays valid
      // as more sections are added, because inserting into a std::map does not move its elements.
      for (const std::string& p : parts) {
        prefix.push_back(p);
        std::string spelling = JoinPath(prefix);
        TKeyData& k = store.Keys[hive][FoldString(spelling)];
        if (k.Spelling.empty()) k.Spelling = spelling;
        key = &k;
      }
      continue;
    }
    if (s[0] != '"') return fail("expected a key or a value");
    if (!key) return fail("value outside a key");
    // "name" with \\, \", \n, \r and \0 escapes.
    std::string name;
    // Shared with readQuoted, which starts just after an opening quote and leaves i just after the
    // closing one.
    size_t i = 1;
    auto readQuoted = [&](std::string& out) {
      for (; i < s.size(); ++i) {
        if (s[i] == '\\') {
          if (i + 1 >= s.size()) return false;
          const char e = s[++i];
          if (e == '\\' || e == '"')
            out += e;
          else if (e == 'n')
            out += '\n';
          else if (e == 'r')
            out += '\r';
          else if (e == '0')
            out += '\0';
          else
            return false;
        } else if (s[i] == '"') {
          ++i;
          return true;
        } else {
          out += s[i];
        }
      }
      return false;
    };
    if (!readQuoted(name)) return fail("bad value name");
    if (name.empty()) return fail("empty value name");
    if (i >= s.size() || s[i] != '=') return fail("expected '='");
    ++i;
    TSettingsValue v;
    v.Name = name;
    std::string_view data = s.substr(i);
    if (!data.empty() && data[0] == '"') {
      i += 1;
      // Anything after the closing quote makes the line bad, which is why i must have reached the
      // end.
      if (!readQuoted(v.Str) || i != s.size()) return fail("bad string");
      v.Type = TSettingsType::String;
    } else if (data.size() > 6 && FoldString(data.substr(0, 6)) == "dword:") {
      std::string_view hex = data.substr(6);
      // At most eight digits, so n below cannot overflow 32 bits. "dword:90" gives 9 * 16 + 0 =
      // 144.
      if (hex.empty() || hex.size() > 8) return fail("bad dword");
      uint32_t n = 0;
      for (char c : hex) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (Fold(c) >= 'a' && Fold(c) <= 'f') ? Fold(c) - 'a' + 10 : -1;
        if (d < 0) return fail("bad dword");
        n = n * 16 + uint32_t(d);
      }
      v.Type = TSettingsType::Integer;
      // The upper half of the range becomes negative: ffffffff reads as -1.
      v.Int = int32_t(n);
    } else {
      return fail("unknown value type");
    }
    // A name repeated within a key keeps its place in the list and takes the later data.
    bool replaced = false;
    for (TSettingsValue& old : key->Values)
      if (SettingsNameEquals(old.Name, v.Name)) {
        old = v;
        replaced = true;
      }
    if (!replaced) key->Values.push_back(std::move(v));
  }
  return true;
}

// Line breaks and NULs are escaped too: unescaped, one would end the line and
// make the whole file unreadable.
std::string Quote(std::string_view s) {
  // The exact inverse of readQuoted in ParseSettings; an escape added here must be understood
  // there as well.
  std::string r = "\"";
  for (char c : s) {
    if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\0') {
      r += "\\0";
    } else {
      if (c == '\\' || c == '"') r += '\\';
      r += c;
    }
  }
  return r + '"';
}

// The map's order puts a parent before its children, so on reading back each parent's own section
// sets its spelling before a child's path mentions it. Keys without values are written too and so
// survive a save and load.
std::string FormatSettings(const TStore& store) {
  std::string out = "; Tamber settings\n";
  static constexpr const char* kHives[2] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
  for (int h = 0; h < 2; ++h)
    for (const auto& [folded, key] : store.Keys[h]) {
      out += "\n[";
      out += kHives[h];
      out += '\\';
      out += key.Spelling;
      out += "]\n";
      for (const TSettingsValue& v : key.Values) {
        out += Quote(v.Name);
        out += '=';
        if (v.Type == TSettingsType::String) {
          out += Quote(v.Str);
        } else {
          char buf[16];
          // The cast writes negative numbers as their 32-bit pattern, so -1 becomes
          // dword:ffffffff. The longest text is 14 characters plus the terminator.
          std::snprintf(buf, sizeof buf, "dword:%08x", uint32_t(v.Int));
          out += buf;
        }
        out += '\n';
      }
    }
  return out;
}

// Fills store from the file; an empty store and the reason when it fails.
void LoadInto(TStore& store, const std::string& path) {
  // Everything is reset before the file is looked at, so each early return leaves an empty store.
  // Loaded is set even then, so a failed load is not retried on every access, and FilePath is kept
  // so that a later save can create the file.
  store.Keys[0].clear();
  store.Keys[1].clear();
  store.FilePath = path;
  store.Loaded = true;
  store.FileCorrupt = false;
  store.LoadError.clear();
  if (path.empty()) {
    store.LoadError = "no settings location";
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    store.LoadError = "missing: " + path;
    return;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileBytes) {
    store.LoadError = ec ? "unreadable: " + path : "too large: " + path;
    store.FileCorrupt = !ec;
    return;
  }
  std::ifstream f(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit, and is caught here.
  if (!f.good() && !f.eof()) {
    store.LoadError = "unreadable: " + path;
    return;
  }
  std::string error;
  // Parsed into a separate store, so an error on a late line does not leave the earlier lines
  // behind as a half-read result.
  TStore parsed;
  if (text.find('\0') != std::string::npos) {
    error = "binary data";
  } else if (ParseSettings(text, parsed, error)) {
    store.Keys[0] = std::move(parsed.Keys[0]);
    store.Keys[1] = std::move(parsed.Keys[1]);
    return;
  }
  store.FileCorrupt = true;
  store.LoadError = "corrupt (" + error + "): " + path;
}

// The caller holds the mutex. The reference is good only until it is released, as a clean-up or an
// override may replace the store. While an override is active BaseStore is false, so even a store
// made anew here stays empty and reads no file.
TStore& StoreLocked() {
  if (!gState.Store) gState.Store = std::make_unique<TStore>();
  TStore& s = *gState.Store;
  if (!s.Loaded && gState.BaseStore) LoadInto(s, SettingsFilePath());
  s.Loaded = true;
  return s;
}

// Expects a path already folded. The pointer must not be used after the mutex is released; like
// every access, the call may trigger the first load.
TKeyData* FindKeyLocked(THive hive, const std::string& folded) {
  auto& keys = StoreLocked().Keys[HiveIndex(hive)];
  auto it = keys.find(folded);
  return it == keys.end() ? nullptr : &it->second;
}

// Returns copies, so the callers can release the mutex before running them. A provider
// unregistered in between may therefore still be called once more.
std::vector<TKeyProvider> ProvidersLocked(THive hive, const std::string& folded) {
  std::vector<TKeyProvider> r;
  for (const TProvider& p : gState.Providers)
    if (p.Hive == hive && p.FoldedPath == folded) r.push_back(p.Provide);
  return r;
}

const TSettingsValue* FindValue(const std::vector<TSettingsValue>& values, std::string_view name) {
  for (const TSettingsValue& v : values)
    if (SettingsNameEquals(v.Name, name)) return &v;
  return nullptr;
}

// One value by name: stored first, then the providers (called unlocked, so
// a provider may read the store itself).
std::optional<TSettingsValue> Lookup(THive hive, const std::string& folded, std::string_view name) {
  std::vector<TKeyProvider> providers;
  {
    std::lock_guard lock(gState.Mutex);
    // The value is copied into the result before the lock is released.
    if (TKeyData* k = FindKeyLocked(hive, folded))
      if (const TSettingsValue* v = FindValue(k->Values, name)) return *v;
    providers = ProvidersLocked(hive, folded);
  }
  for (const TKeyProvider& p : providers) {
    std::vector<TSettingsValue> values = p();
    if (const TSettingsValue* v = FindValue(values, name)) return *v;
  }
  return std::nullopt;
}

// The form in which keys are stored and compared: "\Soft\\Lib\" becomes "soft\lib". A path of
// backslashes alone gives "".
std::string FoldedPath(std::string_view path) { return FoldString(JoinPath(SettingsSplitPath(path))); }

}  // namespace

std::vector<std::string> SettingsSplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // For "\A\\B\" the pieces are "", A, "", B and "", of which A and B are kept. The last piece
  // sets start to size + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool SettingsNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::optional<TSettingsKey> TSettingsKey::Open(THive hive, std::string_view path, uint32_t /*access*/) {
  std::string folded = FoldedPath(path);
  if (folded.empty()) return std::nullopt;
  std::lock_guard lock(gState.Mutex);
  // Providers are only looked up here, not run. The key found is not pinned: if it is deleted
  // later, the open key simply finds no stored values.
  if (!FindKeyLocked(hive, folded) && ProvidersLocked(hive, folded).empty()) return std::nullopt;
  return TSettingsKey(hive, folded);
}

bool TSettingsKey::ValueExists(std::string_view name) const { return Lookup(FHive, FPath, name).has_value(); }

std::optional<int32_t> TSettingsKey::ReadInteger(std::string_view name) const {
  auto v = Lookup(FHive, FPath, name);
  // No conversion between types. A stored value of the other type also hides a provided one of the
  // same name, since Lookup stops at the stored value.
  if (!v || v->Type != TSettingsType::Integer) return std::nullopt;
  return v->Int;
}

std::optional<std::string> TSettingsKey::ReadString(std::string_view name) const {
  auto v = Lookup(FHive, FPath, name);
  if (!v || v->Type != TSettingsType::String) return std::nullopt;
  return v->Str;
}

std::vector<TSettingsValue> TSettingsKey::Values() const {
  std::vector<TSettingsValue> result;
  std::vector<TKeyProvider> providers;
  {
    std::lock_guard lock(gState.Mutex);
    if (TKeyData* k = FindKeyLocked(FHive, FPath)) result = k->Values;
    providers = ProvidersLocked(FHive, FPath);
  }
  // Run without the mutex. The check is against the growing result, so it drops names that an
  // earlier provider gave as well as stored ones.
  for (const TKeyProvider& p : providers)
    for (TSettingsValue& v : p())
      if (!FindValue(result, v.Name)) result.push_back(std::move(v));
  return result;
}

namespace {
// Changes memory only. Every refusal comes before the store is touched, so a false answer leaves
// no half-made parent keys.
bool WriteValue(THive hive, std::string_view path, TSettingsValue v) {
  std::vector<std::string> parts = SettingsSplitPath(path);
  if (parts.empty() || v.Name.empty()) return false;
  // A key path is written unquoted in its section line: one that could not be read back is refused.
  if (path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return false;
  std::lock_guard lock(gState.Mutex);
  auto& keys = StoreLocked().Keys[HiveIndex(hive)];
  std::vector<std::string> prefix;
  TKeyData* key = nullptr;
  for (const std::string& p : parts) {
    prefix.push_back(p);
    std::string spelling = JoinPath(prefix);
    TKeyData& k = keys[FoldString(spelling)];
    if (k.Spelling.empty()) k.Spelling = spelling;
    key = &k;
  }
  for (TSettingsValue& old : key->Values)
    if (SettingsNameEquals(old.Name, v.Name)) {
      v.Name = old.Name;  // keep the first spelling
      old = std::move(v);
      return true;
    }
  key->Values.push_back(std::move(v));
  return true;
}
}  // namespace

bool SettingsWriteInteger(THive hive, std::string_view path, std::string_view name, int32_t value) {
  TSettingsValue v;
  v.Name = std::string(name);
  v.Type = TSettingsType::Integer;
  v.Int = value;
  return WriteValue(hive, path, std::move(v));
}

bool SettingsWriteString(THive hive, std::string_view path, std::string_view name, std::string_view value) {
  TSettingsValue v;
  v.Name = std::string(name);
  v.Type = TSettingsType::String;
  v.Str = std::string(value);
  return WriteValue(hive, path, std::move(v));
}

// The key stays, even when its last value goes.
bool SettingsDeleteValue(THive hive, std::string_view path, std::string_view name) {
  std::lock_guard lock(gState.Mutex);
  TKeyData* k = FindKeyLocked(hive, FoldedPath(path));
  if (!k) return false;
  for (auto it = k->Values.begin(); it != k->Values.end(); ++it)
    if (SettingsNameEquals(it->Name, name)) {
      k->Values.erase(it);
      return true;
    }
  return false;
}

bool SettingsDeleteKey(THive hive, std::string_view path) {
  std::string folded = FoldedPath(path);
  if (folded.empty()) return false;
  std::lock_guard lock(gState.Mutex);
  auto& keys = StoreLocked().Keys[HiveIndex(hive)];
  bool any = false;
  // Paths that begin with folded lie together in the map, but not all are children. Deleting "a"
  // from "a", "a-b", "a\c", "ab" meets the sibling "a-b" before the child "a\c", because '-' sorts
  // before the backslash; the loop must step over it rather than stop.
  for (auto it = keys.lower_bound(folded); it != keys.end();) {
    const std::string& k = it->first;
    if (k == folded || (k.size() > folded.size() && k.compare(0, folded.size(), folded) == 0 &&
                        k[folded.size()] == '\\')) {
      it = keys.erase(it);
      any = true;
    } else if (k.compare(0, folded.size(), folded) == 0) {
      ++it;  // a sibling sharing the prefix ("ab" after "a"), keep looking
    } else {
      break;
    }
  }
  return any;
}

int SettingsRegisterKeyProvider(THive hive, std::string_view path, TKeyProvider provider) {
  std::string folded = FoldedPath(path);
  if (folded.empty() || !provider) return 0;
  std::lock_guard lock(gState.Mutex);
  // The counter is not reset by SettingsCleanup, so an id from before a clean-up does not match a
  // provider registered after it.
  const int id = gState.NextProviderId++;
  gState.Providers.push_back({id, hive, folded, std::move(provider)});
  return id;
}

void SettingsUnregisterKeyProvider(int id) {
  std::lock_guard lock(gState.Mutex);
  std::erase_if(gState.Providers, [id](const TProvider& p) { return p.Id == id; });
}

std::string SettingsFilePath() {
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  };
  if (std::string p = env("TAMBER_SETTINGS"); !p.empty()) return p;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried next; a variable set to nothing counts
  // as unset.
  if (std::string x = env("XDG_CONFIG_HOME"); !x.empty() && x[0] == '/') return x + "/tamber/settings.ini";
  if (std::string h = env("HOME"); !h.empty()) return h + "/.config/tamber/settings.ini";
  return {};
}

void SettingsStartup() {
  std::lock_guard lock(gState.Mutex);
  StoreLocked();
}

void SettingsCleanup() {
  std::lock_guard lock(gState.Mutex);
  gState.Store.reset();
  std::vector<TProvider>().swap(gState.Providers);
}

bool SettingsLoadFile(const std::string& path) {
  std::lock_guard lock(gState.Mutex);
  // Bypasses StoreLocked, which would first read the default file only to have it thrown away. The
  // path given also becomes the target of later saves without a path.
  if (!gState.Store) gState.Store = std::make_unique<TStore>();
  LoadInto(*gState.Store, path);
  return gState.Store->LoadError.empty();
}

std::string SettingsLoadError() {
  std::lock_guard lock(gState.Mutex);
  // Performs the first load if none has happened yet. A file that is merely missing gives a reason
  // too.
  return StoreLocked().LoadError;
}

bool SettingsSave(const std::string& path) {
  std::lock_guard lock(gState.Mutex);
  TStore& store = StoreLocked();
  const std::string target = path.empty() ? store.FilePath : path;
  // This is the case for an override's store, whose FilePath is empty unless a file was loaded
  // into it.
  if (target.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(target);
  // The error is not checked here: if the directory could not be made, opening the temporary file
  // fails just below.
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // In the target's own directory, so the final rename stays within one file system.
  const std::string tmp = target + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << FormatSettings(store);
    // Closed before the test because buffered data may fail to reach the disk only at this point.
    // On failure the target has not been touched.
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  // Keep what the user had: a file we could not read is set aside, not lost.
  if (store.FileCorrupt && target == store.FilePath && fs::exists(target, ec)) {
    fs::rename(target, target + ".corrupt", ec);
    if (ec) {
      fs::remove(tmp, ec);
      return false;
    }
    // Cleared so that the next save does not move the good file over the copy just set aside.
    store.FileCorrupt = false;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

struct TSettingsSaved {
  std::unique_ptr<TStore> Store;
  bool BaseStore;
};

TSettingsOverride::TSettingsOverride() {
  std::lock_guard lock(gState.Mutex);
  // The store may still be null if nothing was read before; null is then what comes back, and the
  // next use loads the file.
  auto* saved = new TSettingsSaved{std::move(gState.Store), gState.BaseStore};
  gState.Store = std::make_unique<TStore>();
  gState.Store->Loaded = true;
  gState.BaseStore = false;
  FSaved = saved;
}

// Nested overrides must end in the reverse order of their creation, since each restores the state
// it found. Assigning the old store frees the override's own, with whatever was written to it.
TSettingsOverride::~TSettingsOverride() {
  std::lock_guard lock(gState.Mutex);
  auto* saved = static_cast<TSettingsSaved*>(FSaved);
  gState.Store = std::move(saved->Store);
  gState.BaseStore = saved->BaseStore;
  delete saved;
}
