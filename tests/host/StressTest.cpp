// The equalizer module under a host's load, through dlopen and the contract
// alone: audio on a thread of its own at every sample rate in random order,
// blocks of 1 to 8192 frames, automation every 32 frames, states saved and
// loaded between blocks, while the UI thread shows, pictures, hides and
// re-shows editors and sends menu navigation with no menu open; many editors
// at once in and out of order; create/dispose cycles that leave the heap as
// it was. Output is always finite and never subnormal.
//
// The CI run takes seconds; TAMBER_STRESS_LONG=1 runs the full counts (1000
// cycles, a long audio session). TAMBER_STRESS_MODULE names another module.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include "host/MemoryStream.h"
#include "tests/graphics/RefImages.h"
#include "tests/host/HostTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TAMBER_STRESS_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TAMBER_STRESS_TSAN 1
#endif
#if defined(TAMBER_STRESS_ASAN) || defined(TAMBER_STRESS_TSAN)
// The sanitizer's allocator takes over malloc; its own count is the heap's.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

bool LongMode() {
  const char* v = std::getenv("TAMBER_STRESS_LONG");
  return v && *v && std::string(v) != "0";
}

std::string StressModulePath() {
  const char* v = std::getenv("TAMBER_STRESS_MODULE");
  return v && *v ? std::string(v) : BuildDir() + "/tamber-eq7.so";
}

// Bytes the allocator has handed out and not had back.
size_t HeapInUse() {
#if defined(TAMBER_STRESS_ASAN) || defined(TAMBER_STRESS_TSAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

constexpr int32_t kRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kMaxBlock = 8192;

// The first sample that is not finite or is subnormal, or -1.
int BadSample(const float* Samples, size_t Count) {
  for (size_t i = 0; i < Count; ++i) {
    const int c = std::fpclassify(Samples[i]);
    if (c == FP_NAN || c == FP_INFINITE || c == FP_SUBNORMAL) return int(i);
  }
  return -1;
}

std::vector<uint8_t> SaveState(TTamberPlug* Plug) {
  THostMemoryStream s;
  Plug->TransferState(&s, true);
  return s.Data();
}

void LoadState(TTamberPlug* Plug, const std::vector<uint8_t>& Blob) {
  THostMemoryStream s(Blob);
  Plug->TransferState(&s, false);
}

// The editor picture through message 35; empty when nothing was drawn.
std::vector<uint8_t> Picture(TTamberPlug* Plug, int* Width = nullptr, int* Height = nullptr) {
  constexpr int kMax = 1024;
  std::vector<uint8_t> buffer(size_t(kMax) * kMax * 3, 0);
  PreviewRecord rec{buffer.data(), kMax, kMax, 0, 0, 0};
  Plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec));
  if (Width) *Width = rec.Width;
  if (Height) *Height = rec.Height;
  if (rec.Width <= 0 || rec.Height <= 0 || rec.Width > kMax || rec.Height > kMax) return {};
  buffer.resize(size_t(rec.Width) * rec.Height * 3);
  return buffer;
}

// The bottom-up 24-bit picture as a PNG in the build folder, for a person to look at.
void WriteReferencePicture(const std::vector<uint8_t>& Bgr, int W, int H) {
  std::vector<uint8_t> bgra(size_t(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* s = &Bgr[(size_t(H - 1 - y) * W + x) * 3];
      uint8_t* d = &bgra[(size_t(y) * W + x) * 4];
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
  WriteReferencePng("stress-editor", bgra.data(), W, H, ptrdiff_t(W) * 4);
}

// Menu navigation with no menu open: every direction the host may send.
void NavigateNoMenu(TTamberPlug* Plug) {
  for (intptr_t index : {0, 1, 2, 3, 4, -1, 1000})
    EXPECT_EQ(Plug->HandleMessage(pmMenuNavigate, index, 0), 0) << index;
}

class StressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      Module = std::make_unique<TPluginModule>(StressModulePath());
    } catch (const THostError& e) {
      FAIL() << e.what();
    }
  }
  void TearDown() override { Module.reset(); }

  TPlugPtr Create(TReferenceHost& Host, intptr_t Tag) { return CreatePlug(*Module, Host, Tag); }

  std::unique_ptr<TPluginModule> Module;
};

}  // namespace

// One instance with its audio on a thread of its own; the UI thread changes
// the rate (with the transport stopped, as hosts do), saves and loads states
// between blocks, and shows, pictures, hides and re-shows the editor.
TEST_F(StressFixture, AudioThreadAndUiThreadUnderRandomHostCalls) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  ASSERT_GE(plug->Info->ParamCount, 1);
  const int32_t params = plug->Info->ParamCount;
  const int sessions = LongMode() ? 5000 : 200;

  std::mutex transport;  // held by the audio thread around a block, by the UI thread to stop it
  std::atomic<bool> stop{false};
  std::atomic<int64_t> frames{0};
  std::atomic<int> bad{0};
  std::string badWhat;

  std::thread audio([&] {
    std::mt19937 rng(7);
    std::vector<float> in(size_t(2) * kMaxBlock), out(in.size());
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    std::uniform_int_distribution<int32_t> level(-1800, 1800);
    int64_t phase = 0;
    while (!stop.load()) {
      // Mostly short blocks, sometimes the longest: sizes in random order.
      const int n = rng() % 4 == 0 ? 1 + int(rng() % kMaxBlock) : 1 + int(rng() % 300);
      // Loud noise, silence (the bands' tails decay towards subnormals) or a tone.
      const int kind = int(rng() % 3);
      for (int i = 0; i < n; ++i, ++phase) {
        const float v = kind == 0 ? noise(rng) : kind == 1 ? 0.0f : 0.7f * float(std::sin(double(phase) * 0.01));
        in[size_t(2 * i)] = v;
        in[size_t(2 * i + 1)] = -v;
      }
      std::lock_guard t(transport);
      std::lock_guard p(host.ProcessingMutex());
      // Automation every 32 frames: a level set, then the next 32 frames.
      for (int at = 0; at < n; at += 32) {
        plug->AccessParameter(int32_t(rng() % uint32_t(params)), level(rng), pfSet);
        const int len = std::min(32, n - at);
        plug->RenderEffect(in.data() + 2 * at, out.data() + 2 * at, len);
      }
      if (const int b = BadSample(out.data(), size_t(2) * n); b >= 0 && bad.fetch_add(1) == 0)
        badWhat = "sample " + std::to_string(b) + " of a block of " + std::to_string(n) + " is " +
                  std::to_string(out[size_t(b)]);
      frames += n;
    }
  });

  std::mt19937 rng(11);
  uint8_t hostWindow = 0;
  bool shown = false;
  std::vector<uint8_t> firstState = SaveState(plug.get());
  for (int s = 0; s < sessions && bad.load() == 0; ++s) {
    {
      std::lock_guard t(transport);
      plug->HandleMessage(pmSampleRate, 0, kRates[rng() % std::size(kRates)]);
      if (rng() % 4 == 0) plug->HandleMessage(pmReset, 0, 0);
    }
    // Between blocks: a state out and back in, or an earlier one.
    const std::vector<uint8_t> now = SaveState(plug.get());
    EXPECT_EQ(now.size(), firstState.size());
    LoadState(plug.get(), rng() % 2 ? now : firstState);
    switch (rng() % 4) {
      case 0:
        plug->HandleMessage(pmEditorWindow, 0, shown ? 0 : reinterpret_cast<intptr_t>(&hostWindow));
        shown = !shown;
        break;
      case 1: EXPECT_FALSE(Picture(plug.get()).empty()) << "session " << s; break;
      case 2: NavigateNoMenu(plug.get()); break;
      default:
        for (int32_t i = 0; i < params; ++i) plug->AccessParameter(i, int32_t(rng() % 3601) - 1800, pfSet | pfUpdateControl);
        break;
    }
    plug->IdleTick();
    std::this_thread::yield();
  }
  // Let the audio run at least a little under every setting the UI left.
  while (frames.load() < 20000 && bad.load() == 0) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_EQ(bad.load(), 0) << badWhat;
  if (shown) plug->HandleMessage(pmEditorWindow, 0, 0);
}

// Every rate, every block size from 1 up in random order, on one thread: each
// output sample finite and no subnormal even on the decaying tails.
TEST_F(StressFixture, EveryRateAndBlockSizeInRandomOrderStaysFinite) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  const int32_t params = plug->Info->ParamCount;
  std::mt19937 rng(3);
  std::vector<int> sizes;
  for (int n = 1; n <= kMaxBlock; n = n < 64 ? n + 1 : n * 2 - int(rng() % 7)) sizes.push_back(n);
  sizes.push_back(kMaxBlock);
  std::vector<float> buf(size_t(2) * kMaxBlock);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const int rounds = LongMode() ? 8 : 1;
  for (int round = 0; round < rounds; ++round)
    for (int32_t rate : kRates) {
      plug->HandleMessage(pmSampleRate, 0, rate);
      std::shuffle(sizes.begin(), sizes.end(), rng);
      for (int n : sizes) {
        // Full boost or cut on every band, then the signal stops: the tails ring out.
        for (int32_t i = 0; i < params; ++i) plug->AccessParameter(i, rng() % 2 ? 1800 : -1800, pfSet);
        const bool silent = rng() % 3 == 0;
        for (int i = 0; i < 2 * n; ++i) buf[size_t(i)] = silent ? 0.0f : noise(rng);
        plug->RenderEffect(buf.data(), buf.data(), n);
        const int b = BadSample(buf.data(), size_t(2) * n);
        ASSERT_LT(b, 0) << "rate " << rate << ", block " << n << ", sample " << b << " = " << buf[size_t(b)];
      }
    }
}

// Sixty-four instances with their editors shown, pictured, hidden and
// re-shown in shuffled orders, disposed in another: every picture of equal
// levels is the same picture.
TEST_F(StressFixture, SixtyFourEditorsInAndOutOfOrder) {
  constexpr int kCount = 64;
  TReferenceHost host;
  std::vector<TPlugPtr> plugs;
  for (int i = 0; i < kCount; ++i) plugs.push_back(Create(host, i + 1));
  std::vector<uint8_t> windows(kCount);
  std::mt19937 rng(5);
  std::vector<int> order(kCount);
  for (int i = 0; i < kCount; ++i) order[size_t(i)] = i;
  auto shuffled = [&] {
    std::shuffle(order.begin(), order.end(), rng);
    return order;
  };
  auto show = [&](int i, bool on) {
    plugs[size_t(i)]->HandleMessage(pmEditorWindow, 0, on ? reinterpret_cast<intptr_t>(&windows[size_t(i)]) : 0);
  };

  for (int i : shuffled()) show(i, true);
  int w = 0, h = 0;
  const std::vector<uint8_t> reference = Picture(plugs[0].get(), &w, &h);
  ASSERT_FALSE(reference.empty());
  WriteReferencePicture(reference, w, h);
  for (int i : shuffled()) {
    EXPECT_EQ(Picture(plugs[size_t(i)].get()), reference) << "instance " << i;
    NavigateNoMenu(plugs[size_t(i)].get());
  }
  for (int i : shuffled())
    if (i % 2) show(i, false);
  // A level on the odd ones while hidden, then shown again: their editors follow.
  for (int i = 1; i < kCount; i += 2) plugs[size_t(i)]->AccessParameter(0, 1200, pfSet | pfUpdateControl);
  for (int i : shuffled())
    if (i % 2) show(i, true);
  const std::vector<uint8_t> changed = Picture(plugs[1].get());
  EXPECT_NE(changed, reference) << "the shown editor follows the level set while it was hidden";
  for (int i : shuffled()) {
    plugs[size_t(i)]->IdleTick();
    EXPECT_EQ(Picture(plugs[size_t(i)].get()), i % 2 ? changed : reference) << "instance " << i;
  }
  // Some hidden, some shown when they go, in a shuffled order.
  for (int i : shuffled())
    if (rng() % 2) show(i, false);
  for (int i : shuffled()) plugs[size_t(i)].reset();
}

// Create/dispose cycles with a few instances alive at once, created and
// disposed in random order, some with their editors shown and audio run:
// after the last dispose the heap holds what it held after the first.
TEST_F(StressFixture, CreateDisposeCyclesLeaveTheHeapAsItWas) {
  const int cycles = LongMode() ? 1000 : 60;
  TReferenceHost host;
  std::mt19937 rng(13);
  std::vector<float> buf(2 * 256, 0.25f);
  uint8_t window = 0;
  auto cycle = [&](TTamberPlug* p, bool Editor) {
    if (Editor) {
      p->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(&window));
      p->IdleTick();
      NavigateNoMenu(p);
      p->HandleMessage(pmEditorWindow, 0, 0);
    }
    p->HandleMessage(pmSampleRate, 0, kRates[rng() % std::size(kRates)]);
    p->AccessParameter(0, 900, pfSet);
    p->RenderEffect(buf.data(), buf.data(), 256);
  };
  std::vector<TPlugPtr> live;
  int made = 0;
  // Instances created and disposed in random order, at most six alive at once.
  auto run = [&](int Count) {
    const int end = made + Count;
    while (made < end || !live.empty()) {
      if (made < end && (live.empty() || (live.size() < 6 && rng() % 2))) {
        live.push_back(Create(host, ++made));
        cycle(live.back().get(), made == 1 || rng() % 3 == 0);
      } else {
        live.erase(live.begin() + std::ptrdiff_t(rng() % live.size()));
      }
      host.ClearCalls();  // the host's own record of calls is not the module's heap
    }
  };
  // The first half fills what the module keeps for every instance (faces and
  // glyphs, bounded caches); the second must then leave the heap where it was.
  run(cycles / 2);
  const size_t before = HeapInUse();
  run(cycles - cycles / 2);
  const size_t after = HeapInUse();
  // A few kilobytes of allocator bookkeeping may differ; a leak per cycle would not fit.
  EXPECT_LE(after, before + 16384) << "heap before " << before << ", after " << after << " bytes";
#ifdef TAMBER_STRESS_ASAN
  Module.reset();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leak report above";
#endif
}
