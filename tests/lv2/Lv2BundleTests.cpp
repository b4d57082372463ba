// The LV2 bundle from outside: its description as lilv and lv2info read it,
// lv2apply through it against the reference host, and a lilv host running two
// instances at several block sizes and rates against the module driven
// directly, moving controls, saving and restoring state, counting allocations.
#include <malloc.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "lv2/state/state.h"
#include "lv2/ui/ui.h"
#include "lv2/units/units.h"
#include "tests/lv2/Lv2TestHost.h"
#include "tests/HeapHooks.h"

// Allocations made while a run is watched, from operator new and, outside the
// sanitizers (which own malloc), from malloc itself. The module's and the
// wrapper's imports of both bind to this program's.
namespace {
// Tests raise this flag just before the calls they measure and drop it right after, so their own
// vectors and messages go uncounted. Both variables are atomic because an allocation can come from
// any thread of the process.
std::atomic<bool> Watching{false};
std::atomic<int> Allocations{0};
}  // namespace
// A block from operator new may be counted here and once more in malloc below, so the tests ask
// for zero or for a lower bound, never for an exact number. Nothing in here may allocate, or the
// hook would call itself.
void OnHeapAllocate(void*) noexcept {
  if (Watching) ++Allocations;
}
void OnHeapFree(void*) noexcept {}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// glibc's own entry points under their second names. The replacements below have to go through
// these, since a call to plain malloc would come back to the replacement without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
// free is left to glibc: the blocks still come from its heap, so its own free takes them back.
extern "C" void* malloc(size_t n) {
  if (Watching) ++Allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
  if (Watching) ++Allocations;
  return __libc_calloc(n, m);
}
// Counts each watched call, even one that shrinks a block or grows it in place, so a buffer
// resized during run shows up too.
extern "C" void* realloc(void* p, size_t n) {
  if (Watching) ++Allocations;
  return __libc_realloc(p, n);
}
#endif

namespace {

class Lv2Bundle : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests use World.Plugin without
  // checking it again.
  void SetUp() override { ASSERT_NE(World.Plugin, nullptr) << "no " << kEq7Uri << " in " << Eq7BundlePath(); }
  TLv2World World;
};

// The text belongs to the node; the copy made here stays valid after the node is freed. A missing
// node reads as empty text, which then fails the comparison with a message instead of crashing.
std::string NodeText(const LilvNode* n) { return n ? lilv_node_as_string(n) : ""; }

TEST_F(Lv2Bundle, DescribesAStereoEqualizerWithSevenBandsInDecibels) {
  const LilvPlugin* p = World.Plugin;
  LilvNode* name = lilv_plugin_get_name(p);
  EXPECT_EQ(NodeText(name), "Tamber 7 Band Equalizer");
  lilv_node_free(name);
  LilvNode* self = World.Uri(kEq7Uri);
  LilvNode* type = World.Uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* eq = World.Uri(LV2_CORE__EQPlugin);
  EXPECT_TRUE(lilv_world_ask(World.World, self, type, eq));

  // Two audio inputs, two audio outputs and seven control inputs: the class counts below account
  // for all 11.
  ASSERT_EQ(lilv_plugin_get_num_ports(p), 11u);
  LilvNode* audio = World.Uri(LV2_CORE__AudioPort);
  LilvNode* control = World.Uri(LV2_CORE__ControlPort);
  LilvNode* input = World.Uri(LV2_CORE__InputPort);
  LilvNode* output = World.Uri(LV2_CORE__OutputPort);
  LilvNode* unit = World.Uri(LV2_UNITS__unit);
  LilvNode* atomPort = World.Uri(LV2_ATOM__AtomPort);
  // The classes in the list are combined, so a port counts only if it belongs to each of them;
  // nullptr ends the list.
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, audio, input, nullptr), 2u);
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, audio, output, nullptr), 2u);
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, control, input, nullptr), 7u);
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, atomPort, nullptr), 0u);
  const char* names[] = {"63 Hz", "250 Hz", "500 Hz", "1500 Hz", "3000 Hz", "5000 Hz", "8000 Hz"};
  for (int i = 0; i < kLv2Bands; ++i) {
    SCOPED_TRACE(names[i]);
    // The four audio ports come first, so band i sits at index 4 + i: "1500 Hz" is i = 3, port 7,
    // symbol band4.
    const LilvPort* port = lilv_plugin_get_port_by_index(p, uint32_t(4 + i));
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(lilv_port_is_a(p, port, control) && lilv_port_is_a(p, port, input));
    EXPECT_EQ(NodeText(lilv_port_get_symbol(p, port)), "band" + std::to_string(i + 1));
    // lilv returns the name as a new node that the caller frees, whereas the symbol above still
    // belongs to the port and must not be freed.
    LilvNode* pname = lilv_port_get_name(p, port);
    EXPECT_EQ(NodeText(pname), names[i]);
    lilv_node_free(pname);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    EXPECT_EQ(lilv_node_as_float(def), 0.0f);
    EXPECT_EQ(lilv_node_as_float(min), -18.0f);
    EXPECT_EQ(lilv_node_as_float(max), 18.0f);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    LilvNodes* units = lilv_port_get_value(p, port, unit);
    // A port without a unit gives a null collection, counted as 0 here; the fatal check ends the
    // test before the first node is read.
    ASSERT_EQ(units ? lilv_nodes_size(units) : 0u, 1u);
    EXPECT_EQ(NodeText(lilv_nodes_get_first(units)), LV2_UNITS__db);
    lilv_nodes_free(units);
  }

  LilvUIs* uis = lilv_plugin_get_uis(p);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  LilvNode* x11 = World.Uri(LV2_UI__X11UI);
  EXPECT_TRUE(lilv_ui_is_a(ui, x11));
  lilv_uis_free(uis);
  LilvNode* stateIface = World.Uri(LV2_STATE__interface);
  EXPECT_TRUE(lilv_plugin_has_extension_data(p, stateIface));
  for (LilvNode* n : {self, type, eq, audio, control, input, output, unit, atomPort, x11, stateIface}) lilv_node_free(n);
}

// ---- The command-line tools, run as a user runs them

struct TToolRun {
  int Code = -1;
  std::string Out;
};

// The shell's own lookup on PATH, which exits with 0 only when the name is found; the tests skip
// themselves when it is not.
bool HaveTool(const char* Name) {
  return std::system(("command -v " + std::string(Name) + " >/dev/null 2>&1").c_str()) == 0;
}

// LV2_PATH names a folder holding only the bundle (every folder on the path is
// read as bundles) and the installed LV2 vocabularies in /usr/lib/lv2, which
// define the class names the tools print.
TToolRun RunWithBundle(const std::string& Command) {
  // The process id keeps test programs that run at the same time out of each other's folder and
  // output file.
  const std::string dir = testing::TempDir() + "tamber-lv2-" + std::to_string(getpid());
  const std::string out = dir + ".out";
  // Each step runs only if the one before it worked. ln -n replaces a link left by an earlier run
  // instead of following it into the bundle and linking inside. Leak detection is off because a
  // leak report at the tool's exit would turn its exit code into a failure. Only the tool's output
  // goes to the file.
  const std::string cmd = "mkdir -p '" + dir + "' && ln -sfn '" + Eq7BundlePath() + "' '" + dir +
                          "/tamber-eq7.lv2' && ASAN_OPTIONS=detect_leaks=0 LV2_PATH='" + dir +
                          ":/usr/lib/lv2' " + Command + " >'" + out + "' 2>&1";
  TToolRun r;
  const int status = std::system(cmd.c_str());
  // Only a normal exit carries a code; any other end becomes -1, which no check can take for
  // success.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  r.Out = ss.str();
  // The text has been read by now, so the file can go. Removing the folder next deletes the link
  // in it, not the bundle it points to.
  std::remove(out.c_str());
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  return r;
}

TEST(Lv2Tools, Lv2infoListsThePluginWithItsPortsAndRanges) {
  if (!HaveTool("lv2info")) GTEST_SKIP() << "lv2info (lilv-utils) is not installed";
  const TToolRun r = RunWithBundle(std::string("lv2info ") + kEq7Uri);
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("Name:              Tamber 7 Band Equalizer"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Equaliser Plugin"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Symbol:      band7"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Name:        8000 Hz"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Minimum:     -18.000000"), std::string::npos) << r.Out;
  // The label and its padding are part of the search, since "18.000000" alone would also be found
  // inside the minimum, "-18.000000".
  EXPECT_NE(r.Out.find("Maximum:     18.000000"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos) << r.Out;
}

// 32-bit float WAV files, so that both sides' samples come back exactly.
void WriteWav(const std::string& Path, const std::vector<float>& Frames, int Rate) {
  SF_INFO info{};
  info.samplerate = Rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(Path.c_str(), SFM_WRITE, &info);
  // A fatal failure leaves only this helper, not the test that called it; the test then stops at
  // the tool that cannot read the file.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // libsndfile counts frames, not samples: 12000 interleaved floats are 6000 stereo frames.
  sf_writef_float(f, Frames.data(), sf_count_t(Frames.size() / 2));
  sf_close(f);
}

std::vector<float> ReadWav(const std::string& Path) {
  // libsndfile wants the format field to be zero when it opens a file for reading, hence the
  // cleared struct.
  SF_INFO info{};
  SNDFILE* f = sf_open(Path.c_str(), SFM_READ, &info);
  if (!f || info.channels != 2) {
    if (f) sf_close(f);
    return {};
  }
  std::vector<float> frames(size_t(info.frames) * 2);
  // Cut to the frames really read, so a short read shows in the callers' size checks rather than
  // as trailing zeros.
  frames.resize(size_t(sf_readf_float(f, frames.data(), info.frames)) * 2);
  sf_close(f);
  return frames;
}

// Interleaved stereo, Frames * 2 values. The same seed gives the same signal, so both sides of a
// comparison can be fed alike.
std::vector<float> Noise(size_t Frames, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(Frames * 2);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(Lv2Tools, Lv2applyEqualsTheModuleAtOneFramePerBlock) {
  if (!HaveTool("lv2apply")) GTEST_SKIP() << "lv2apply (lilv-utils) is not installed";
  std::string preload;
#ifdef TAMBER_SANITIZER_PRELOAD
  preload = TAMBER_SANITIZER_PRELOAD;
  // Checks each file of a list separated by spaces. With "a.so b.so", at = 0 gives end = 4, then
  // at = 5 finds no further space and min turns npos into the length 9; at = 10 ends the loop.
  for (size_t at = 0, end; at < preload.size(); at = end + 1) {
    end = std::min(preload.find(' ', at), preload.size());
    if (access(preload.substr(at, end - at).c_str(), R_OK) != 0)
      GTEST_SKIP() << "no sanitizer run-time to preload into lv2apply: " << preload;
  }
  // Becomes an assignment in front of the command. RunWithBundle puts it right behind its own
  // assignments, so the shell applies it to the tool alone.
  preload = "LD_PRELOAD='" + preload + "' ";
#endif
  const std::string stem = testing::TempDir() + "tamber-lv2apply-" + std::to_string(getpid());
  const std::string in = stem + "-in.wav", viaLv2 = stem + "-lv2.wav", viaHost = stem + "-host.wav";
  WriteWav(in, Noise(6000, 7), 48000);
  const TToolRun lv2 = RunWithBundle(preload + "lv2apply -i '" + in + "' -o '" + viaLv2 +
                                     "' -c band1 6 -c band3 -4.5 -c band5 12 -c band7 -18 " + kEq7Uri);
  ASSERT_EQ(lv2.Code, 0) << lv2.Out;
  // The same four levels as above, with the other bands left at their defaults on both sides. The
  // block size must match too, as the samples are compared bit for bit.
  const std::string host = "ASAN_OPTIONS=detect_leaks=0 '" + Lv2BuildDir() + "/tamber-host' process '" +
                           Lv2BuildDir() + "/tamber-eq7.so' '" + in + "' '" + viaHost +
                           "' --band 1=6 --band 3=-4.5 --band 5=12 --band 7=-18 --block 1 >/dev/null";
  ASSERT_EQ(std::system(host.c_str()), 0);
  const std::vector<float> a = ReadWav(viaLv2), b = ReadWav(viaHost), x = ReadWav(in);
  ASSERT_EQ(a.size(), 12000u);
  ASSERT_EQ(b.size(), a.size());
  // Without this, two sides that both passed the input through untouched would count as equal.
  EXPECT_NE(a, x) << "the bands did nothing";
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
  EXPECT_EQ(differ, 0u) << "samples differ between lv2apply and tamber-host process --block 1";
  for (const std::string& p : {in, viaLv2, viaHost}) std::remove(p.c_str());
}

// ---- A lilv host

// The state interface's store and retrieve, on one property.
struct TStateProperty {
  uint32_t Key = 0, Type = 0, Flags = 0;
  std::vector<uint8_t> Value;
  // A second property would overwrite the first unnoticed; Save expects this count to be exactly
  // 1.
  int Stores = 0;
};

// The bytes are copied because the plugin's pointer need only hold during this call.
LV2_State_Status Store(LV2_State_Handle H, uint32_t Key, const void* Value, size_t Size, uint32_t Type, uint32_t Flags) {
  auto* p = static_cast<TStateProperty*>(H);
  p->Key = Key;
  p->Type = Type;
  p->Flags = Flags;
  p->Value.assign(static_cast<const uint8_t*>(Value), static_cast<const uint8_t*>(Value) + Size);
  ++p->Stores;
  return LV2_STATE_SUCCESS;
}

// Null tells the plugin that the property is not there, and the output arguments are then left
// alone. Otherwise the pointer leads into the property itself, which must stay unchanged until
// restore returns.
const void* Retrieve(LV2_State_Handle H, uint32_t Key, size_t* Size, uint32_t* Type, uint32_t* Flags) {
  auto* p = static_cast<TStateProperty*>(H);
  if (Key != p->Key || p->Value.empty()) return nullptr;
  *Size = p->Value.size();
  *Type = p->Type;
  *Flags = p->Flags;
  return p->Value.data();
}

const LV2_State_Interface* StateOf(TLv2Eq7& Eq) {
  return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(Eq.Instance, LV2_STATE__interface));
}

// Uses EXPECT throughout because gtest's fatal checks cannot return from a function with a result.
// If the save fails, the caller gets an empty property, and its own comparison fails as well.
TStateProperty Save(TLv2Eq7& Eq) {
  TStateProperty p;
  const LV2_State_Interface* s = StateOf(Eq);
  EXPECT_NE(s, nullptr);
  if (s) {
    EXPECT_EQ(s->save(lilv_instance_get_handle(Eq.Instance), Store, &p, LV2_STATE_IS_POD, Eq.Features()),
              LV2_STATE_SUCCESS);
  }
  EXPECT_EQ(p.Stores, 1);
  return p;
}

// Lowest byte first, whatever the machine's byte order: -450 is FFFFFE3E in hex and becomes 3E FE
// FF FF.
std::vector<uint8_t> Blob(std::initializer_list<int32_t> Words) {
  std::vector<uint8_t> b;
  for (int32_t w : Words)
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(w) >> (8 * k)));
  return b;
}

// Blocks of 1, 64 and 4096 frames at 44.1 and 96 kHz through two instances at
// once, one connected in place and one not, with controls moved between
// blocks (a band out of range, one set back to 0), against the module driven
// directly: sample for sample, and nothing allocated in run.
TEST_F(Lv2Bundle, TwoInstancesEqualTheModuleAtEveryBlockSizeAndAllocateNothingInRun) {
  struct TCase {
    double Rate;
    uint32_t Block;
  };
  {
    // The counter sees what the wrapper would do.
    Allocations = 0;
    Watching = true;
    // The vector object and its four floats are two blocks, hence at least 2. If the hooks were
    // not in place, the checks for zero further down would pass without proving anything.
    delete new std::vector<float>(4);
    Watching = false;
    ASSERT_GE(Allocations.load(), 2);
  }
  const TCase cases[] = {{44100, 1}, {44100, 64}, {44100, 4096}, {96000, 1}, {96000, 64}, {96000, 4096}};
  const std::array<float, kLv2Bands> moves[] = {
      {6, 0, -3.5f, 0, 0, 12, 0},
      {6, 2.25f, -3.5f, 0, -9, 12, 18},
      {30, 2.25f, 0, -18, -9, 0.004f, 18},  // 30 dB is held at 18
      {0, 0, 0, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(int(c.Rate)) + ", blocks of " + std::to_string(c.Block));
    TLv2Eq7 a(World, c.Rate, true), b(World, c.Rate, false);
    TDirectEq7 refA(c.Rate), refB(c.Rate);
    // Each setting lasts 200 frames at block size 1, 1280 at 64 and 8192 at 4096, so the
    // single-frame cases stay short.
    const size_t blocksPerMove = c.Block == 1 ? 200 : c.Block == 64 ? 20 : 2;
    // Called before the counter is switched on, so whatever it allocates is not charged to run.
    a.Reserve(c.Block);
    b.Reserve(c.Block);
    std::vector<float> outA(size_t(c.Block) * 2), outB(outA.size());
    size_t block = 0, differ = 0;
    int allocations = 0;
    for (const auto& move : moves) {
      std::array<float, kLv2Bands> mirrored;
      // The second instance gets the bands reversed and negated: the first move becomes 0, -12, 0,
      // 0, 3.5, 0, -6. With different settings side by side, state shared between the instances
      // would show as differing samples.
      for (int i = 0; i < kLv2Bands; ++i) mirrored[size_t(i)] = -move[size_t(kLv2Bands - 1 - i)];
      a.Controls = move;
      b.Controls = mirrored;
      // The bundle gets the raw values and the reference the clamped ones, so the bundle has to do
      // its own limiting: 30 must sound as 18, and the mirrored -30 as -18.
      std::array<float, kLv2Bands> heldA = move, heldB = mirrored;
      for (float& x : heldA) x = std::clamp(x, -18.0f, 18.0f);
      for (float& x : heldB) x = std::clamp(x, -18.0f, 18.0f);
      refA.SetLevels(heldA);
      refB.SetLevels(heldB);
      for (size_t n = 0; n < blocksPerMove; ++n, ++block) {
        // block keeps counting across the moves, so each block has noise of its own and the
        // filters never see a repeated signal.
        const std::vector<float> in = Noise(c.Block, unsigned(block));
        Allocations = 0;
        Watching = true;
        a.Run(in.data(), outA.data(), c.Block);
        b.Run(in.data(), outB.data(), c.Block);
        Watching = false;
        allocations += Allocations;
        std::vector<float> wantA = in, wantB = in;
        refA.Render(wantA.data(), int32_t(c.Block));
        refB.Render(wantB.data(), int32_t(c.Block));
        // Compares bytes, so even a difference in the last bit counts; a block adds at most one
        // per instance, however many samples are off.
        differ += std::memcmp(outA.data(), wantA.data(), outA.size() * 4) != 0;
        differ += std::memcmp(outB.data(), wantB.data(), outB.size() * 4) != 0;
      }
    }
    EXPECT_EQ(differ, 0u) << "blocks that differ from the module's";
    EXPECT_EQ(allocations, 0) << "allocations in run";
  }
}

// A block longer than the host's announced longest one runs in pieces, as
// the module run at that block size would.
TEST_F(Lv2Bundle, ABlockBeyondTheAnnouncedLongestRunsInPieces) {
  TLv2Eq7 eq(World, 48000, false, 64);
  TDirectEq7 ref(48000);
  eq.Controls = {3, -6, 0, 9, 0, -12, 4};
  ref.SetLevels(eq.Controls);
  eq.Reserve(1000);
  const std::vector<float> in = Noise(1000, 3);
  std::vector<float> out(in.size()), want = in;
  Allocations = 0;
  Watching = true;
  eq.Run(in.data(), out.data(), 1000);
  Watching = false;
  EXPECT_EQ(Allocations.load(), 0);
  // 1000 frames make 15 pieces of 64 and a last one of 40. The offset is doubled because the
  // samples are interleaved.
  for (int32_t done = 0; done < 1000; done += 64) ref.Render(want.data() + done * 2, std::min(64, 1000 - done));
  EXPECT_EQ(out, want);
}

// Saved with the controls moved, restored into a second instance: the blob is
// the module's 32 bytes, the second save is byte for byte the first, and after
// both are reset the two sound alike while the second's ports still read 0.
TEST_F(Lv2Bundle, StateRestoresWhatWasSavedIntoAnotherInstance) {
  TLv2Eq7 a(World, 44100, false), b(World, 44100, false);
  a.Reserve(256);
  b.Reserve(256);
  std::vector<float> out(512);
  a.Controls = {6, 0, -4.5f, 0, 0, 17.99f, -18};
  // The plugin reads its control ports in run, so without this block the save below would not hold
  // the new levels.
  a.Run(Noise(256, 1).data(), out.data(), 256);

  const TStateProperty saved = Save(a);
  EXPECT_EQ(saved.Key, World.Urids.Map("urn:tamber:eq7#state"));
  EXPECT_EQ(saved.Type, World.Urids.Map(LV2_ATOM__Chunk));
  // A leading 1, then the seven levels in hundredths of a decibel: -4.5 becomes -450 and 17.99
  // becomes 1799. Eight words of four bytes make the 32.
  EXPECT_EQ(saved.Value, Blob({1, 600, 0, -450, 0, 0, 1799, -1800}));

  TStateProperty in = saved;
  const LV2_State_Interface* s = StateOf(b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->restore(lilv_instance_get_handle(b.Instance), Retrieve, &in, 0, b.Features()), LV2_STATE_SUCCESS);
  // Saved before the second instance has run at all, so the levels can only have come from
  // restore.
  EXPECT_EQ(Save(b).Value, saved.Value);

  // The first instance still carries filter history from its earlier block and the second has
  // none. Activating afresh clears it in both; otherwise equal levels would still give different
  // samples.
  lilv_instance_deactivate(a.Instance);
  lilv_instance_activate(a.Instance);
  lilv_instance_deactivate(b.Instance);
  lilv_instance_activate(b.Instance);
  const std::vector<float> x = Noise(256, 9);
  std::vector<float> outA(512), outB(512);
  a.Run(x.data(), outA.data(), 256);
  b.Run(x.data(), outB.data(), 256);
  EXPECT_EQ(outA, outB);
  EXPECT_NE(outB, x);
}

// What restore refuses leaves the instance as it was.
TEST_F(Lv2Bundle, StateRestoreRefusesWhatIsNotItsBlob) {
  TLv2Eq7 eq(World, 44100, false);
  eq.Reserve(1);
  float frame[2] = {0, 0};
  // A level other than the default, so a restore that fell back to zeros would be noticed as well
  // as one that took the bad values.
  eq.Controls[1] = -7;
  eq.Run(frame, frame, 1);
  const TStateProperty before = Save(eq);
  const LV2_State_Interface* s = StateOf(eq);
  ASSERT_NE(s, nullptr);
  struct TBad {
    const char* What;
    bool WrongKey, WrongType;
    std::vector<uint8_t> Value;
    LV2_State_Status Status;
  };
  // A missing property or a wrong type is answered with its own error code. A chunk whose contents
  // do not fit reports success and is still not applied, so the status alone proves little and the
  // state is saved again after each row.
  const TBad bad[] = {
      {"no property", true, false, before.Value, LV2_STATE_ERR_NO_PROPERTY},
      {"not a chunk", false, true, before.Value, LV2_STATE_ERR_BAD_TYPE},
      {"a later version", false, false, Blob({2, 100, 100, 100, 100, 100, 100, 100}), LV2_STATE_SUCCESS},
      {"cut short", false, false, Blob({1, 100, 100}), LV2_STATE_SUCCESS},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(c.What);
    TStateProperty p = before;
    // Retrieve then finds no match for the key the plugin asks for and returns null.
    if (c.WrongKey) p.Key = World.Urids.Map("urn:tamber:eq7#other");
    if (c.WrongType) p.Type = World.Urids.Map(LV2_ATOM__String);
    p.Value = c.Value;
    EXPECT_EQ(s->restore(lilv_instance_get_handle(eq.Instance), Retrieve, &p, 0, eq.Features()), c.Status);
    EXPECT_EQ(Save(eq).Value, before.Value);
  }
}

// lilv's own snapshot (ports and the state property) round-trips too.
TEST_F(Lv2Bundle, LilvStateSnapshotRoundTrips) {
  TLv2Eq7 a(World, 44100, false), b(World, 44100, false);
  a.Reserve(16);
  b.Reserve(16);
  std::vector<float> out(32);
  a.Controls = {1, 2, 3, -4, -5, -6, 7};
  a.Run(Noise(16, 2).data(), out.data(), 16);
  struct TPorts {
    TLv2Eq7* Eq;
    LV2_URID Float;
  } ports{&a, World.Urids.Map(LV2_ATOM__Float)};
  // lilv takes plain function pointers, so the lambdas capture nothing and reach the instance
  // through User. "band3" gives 3 - 1 = 2, the index into Controls; null says that the port has no
  // value to save.
  auto getValue = [](const char* Symbol, void* User, uint32_t* Size, uint32_t* Type) -> const void* {
    auto* p = static_cast<TPorts*>(User);
    const int band = std::atoi(Symbol + 4) - 1;
    if (std::strncmp(Symbol, "band", 4) != 0 || band < 0 || band >= kLv2Bands) return nullptr;
    *Size = sizeof(float);
    *Type = p->Float;
    return &p->Eq->Controls[size_t(band)];
  };
  // Values of another size and bands outside 1 to 7 are ignored, so nothing is written past the
  // array.
  auto setValue = [](const char* Symbol, void* User, const void* Value, uint32_t Size, uint32_t) {
    auto* p = static_cast<TPorts*>(User);
    const int band = std::atoi(Symbol + 4) - 1;
    if (Size == sizeof(float) && band >= 0 && band < kLv2Bands) std::memcpy(&p->Eq->Controls[size_t(band)], Value, Size);
  };
  // The four null arguments are folders for files a state may refer to; none are given here. lilv
  // collects the port values through getValue and the property through the plugin's save.
  LilvState* first = lilv_state_new_from_instance(World.Plugin, a.Instance, World.Urids.MapFeature(), nullptr,
                                                  nullptr, nullptr, nullptr, getValue, &ports, 0, a.Features());
  ASSERT_NE(first, nullptr);
  // Has to come before the restore: setValue then writes the second instance's controls, and the
  // later snapshot reads them from there.
  ports.Eq = &b;
  lilv_state_restore(first, b.Instance, setValue, &ports, 0, b.Features());
  EXPECT_EQ(b.Controls, a.Controls);
  LilvState* second = lilv_state_new_from_instance(World.Plugin, b.Instance, World.Urids.MapFeature(), nullptr,
                                                   nullptr, nullptr, nullptr, getValue, &ports, 0, b.Features());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(lilv_state_equals(first, second));
  // The second instance never ran, so its saved levels come from the restored property and not
  // from its ports.
  EXPECT_EQ(Save(b).Value, Save(a).Value);
  lilv_state_free(first);
  lilv_state_free(second);
}

}  // namespace
