#include "lv2/Eq7Lv2.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/MemoryStream.h"
#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/options/options.h"
#include "lv2/state/state.h"

namespace lv2eq7 {

namespace {

// Frames RenderEffect gets at once when the host does not say its longest block.
constexpr uint32_t kDefaultBlockFrames = 8192;
constexpr uint32_t kMaxBlockFrames = 1u << 16;
// Silent one-frame blocks that run a fresh object's start-up tails out (the
// module's tail is 48 blocks), as the reference host settles before it renders.
constexpr int kSettleBlocks = 64;

}  // namespace

const void* Feature(const LV2_Feature* const* Features, const char* Uri) {
  for (; Features && *Features; ++Features)
    if (std::strcmp((*Features)->URI, Uri) == 0) return (*Features)->data;
  return nullptr;
}

int32_t LevelOfDb(float Db) {
  const double v = std::clamp(double(Db) * 100.0, double(MinDb) * 100.0, double(MaxDb) * 100.0);
  return int32_t(std::lround(v));
}

// ---- TProcessingGate

bool TProcessingGate::EnterBlock() noexcept {
  FRunning.store(true);
  if (!FLocked.load()) return true;
  FRunning.store(false);
  return false;
}

// Release is enough here: a locker that sees the block ended sees all it did.
void TProcessingGate::LeaveBlock() noexcept { FRunning.store(false, std::memory_order_release); }

void TProcessingGate::Lock() {
  if (FOwner.load() == std::this_thread::get_id()) {
    ++FDepth;
    return;
  }
  FLockers.lock();
  FOwner.store(std::this_thread::get_id());
  FDepth = 1;
  FLocked.store(true);
  while (FRunning.load()) std::this_thread::yield();
}

void TProcessingGate::Unlock() {
  // Only the holder leaves the lock; anyone else's call changes nothing.
  if (FOwner.load() != std::this_thread::get_id()) return;
  if (--FDepth > 0) return;
  FLocked.store(false);
  FOwner.store(std::thread::id());
  FLockers.unlock();
}

// ---- TLv2HostServices

constexpr char kHostText[] = "tamber-eq7-lv2";

intptr_t TLv2HostServices::HostMessage(intptr_t, int32_t Id, intptr_t, intptr_t) {
  // No host text beyond our name, no main window, no path manager and no menu
  // entries of the host's: LV2 has none of them.
  return Id == hmHostText ? reinterpret_cast<intptr_t>(kHostText) : 0;
}

// An edit in the editor becomes a port write, so the host records it as
// automation and hands it back to run() through the port.
void TLv2HostServices::ParamEdited(intptr_t, int32_t Index, int32_t Value) {
  const TUiLink ui = FOwner.Ui;
  if (!ui.Write || Index < 0 || Index >= BandCount) return;
  const float db = float(Value) / 100.0f;
  ui.Write(ui.Controller, pBand1 + uint32_t(Index), sizeof db, 0, &db);
}

// LV2 has no hint bar: the text is kept for the UI and traced through the
// host's log, where hosts that show traces show it.
void TLv2HostServices::HintText(intptr_t, const char* Text) {
  try {
    FOwner.Hint = Text ? Text : "";
  } catch (...) {
    return;
  }
  if (LV2_Log_Logger* log = FOwner.Logger()) lv2_log_trace(log, "%s\n", FOwner.Hint.c_str());
}

void TLv2HostServices::LockProcessing(intptr_t) { FOwner.Gate().Lock(); }
void TLv2HostServices::UnlockProcessing(intptr_t) { FOwner.Gate().Unlock(); }

// ---- TEq7Instance

std::string WrapperFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&WrapperFolder), &info) || !info.dli_fname)
    throw THostError(heNoModule, "the LV2 wrapper cannot find its own file");
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

TEq7Instance::TEq7Instance(double SampleRate, const LV2_Feature* const* Features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(Feature(Features, LV2_URID__map)));
  if (map) {
    StateKey = map->map(map->handle, TAMBER_EQ7_STATE_URI);
    ChunkType = map->map(map->handle, LV2_ATOM__Chunk);
    if (auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(Feature(Features, LV2_LOG__log))))
      lv2_log_logger_init(&FLog, map, log);
  }
  FBlockFrames = kDefaultBlockFrames;
  if (auto* opts = static_cast<const LV2_Options_Option*>(Feature(Features, LV2_OPTIONS__options)); opts && map) {
    const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    for (; opts->key; ++opts)
      if (opts->key == maxBlock && opts->type == intType && opts->size == sizeof(int32_t) && opts->value) {
        const int32_t n = *static_cast<const int32_t*>(opts->value);
        if (n > 0) FBlockFrames = std::min<uint32_t>(uint32_t(n), kMaxBlockFrames);
      }
  }
  FBlock.assign(size_t(FBlockFrames) * 2, 0.0f);

  FModule = std::make_unique<TPluginModule>(WrapperFolder() + "tamber-eq7.so");
  FPlug = CreatePlug(*FModule, FServices, 1);
  if (!FPlug->Info || FPlug->Info->ParamCount < BandCount)
    throw THostError(hePluginFault, "the module is not the seven-band equalizer");
  if (std::isfinite(SampleRate) && SampleRate > 0) FPlug->HandleMessage(pmSampleRate, 0, intptr_t(std::lround(SampleRate)));
  for (int i = 0; i < BandCount; ++i) FSeen[i] = float(FPlug->AccessParameter(i, 0, pfGet)) / 100.0f;
  float silence[2] = {0, 0};
  for (int i = 0; i < kSettleBlocks; ++i) FPlug->RenderEffect(silence, silence, 1);
}

// The object goes before the module it came from (members die in reverse order).
TEq7Instance::~TEq7Instance() { FPlug.reset(); }

void TEq7Instance::ConnectPort(uint32_t Port, void* Data) noexcept {
  switch (Port) {
    case pInL: FIn[0] = static_cast<const float*>(Data); break;
    case pInR: FIn[1] = static_cast<const float*>(Data); break;
    case pOutL: FOut[0] = static_cast<float*>(Data); break;
    case pOutR: FOut[1] = static_cast<float*>(Data); break;
    default:
      if (Port >= pBand1 && Port < pBand1 + BandCount) FControls[Port - pBand1] = static_cast<const float*>(Data);
      break;
  }
}

void TEq7Instance::Activate() noexcept { FPlug->HandleMessage(pmReset, 0, 0); }

// A port that moved reaches its band before the block; an unreadable value
// (NaN) is passed over until the host writes a number.
void TEq7Instance::ApplyControls() noexcept {
  for (int i = 0; i < BandCount; ++i) {
    if (!FControls[i]) continue;
    const float v = *FControls[i];
    if (v == FSeen[i] || std::isnan(v)) continue;
    FSeen[i] = v;
    FPlug->AccessParameter(i, LevelOfDb(v), pfSet);
  }
}

// Each channel is read into the interleaved block before any output is
// written, so the host may connect an output to any input (in place or not).
// A block longer than the buffer made at instantiation runs in pieces.
void TEq7Instance::Run(uint32_t Frames) noexcept {
  ApplyControls();
  const float *inL = FIn[0], *inR = FIn[1];
  float *outL = FOut[0], *outR = FOut[1];
  if (!inL || !inR || !outL || !outR) return;
  const bool render = FGate.EnterBlock();
  // The block is the wrapper's own: no port buffer overlaps it.
  float* __restrict block = FBlock.data();
  for (uint32_t done = 0; done < Frames;) {
    const size_t n = std::min(Frames - done, FBlockFrames);
    // Pointers advanced per piece and size_t indices, so the loops vectorise.
    const float *l = inL + done, *r = inR + done;
    for (size_t k = 0; k < n; ++k) {
      block[2 * k] = l[k];
      block[2 * k + 1] = r[k];
    }
    if (render) FPlug->RenderEffect(block, block, int32_t(n));
    float *ol = outL + done, *orr = outR + done;
    for (size_t k = 0; k < n; ++k) {
      ol[k] = block[2 * k];
      orr[k] = block[2 * k + 1];
    }
    done += uint32_t(n);
  }
  if (render) FGate.LeaveBlock();
}

std::vector<uint8_t> TEq7Instance::SaveState() {
  THostMemoryStream stream;
  FPlug->TransferState(&stream, true);
  return stream.Data();
}

void TEq7Instance::LoadState(const uint8_t* Data, size_t Size) {
  THostMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
  FPlug->TransferState(&stream, false);
}

// ---- The LV2 entry points: no exception leaves them.

namespace {

LV2_Handle Instantiate(const LV2_Descriptor*, double Rate, const char*, const LV2_Feature* const* Features) {
  try {
    return new TEq7Instance(Rate, Features);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamber-eq7-lv2: %s\n", e.what());
  } catch (...) {
  }
  return nullptr;
}

TEq7Instance& Of(LV2_Handle H) { return *static_cast<TEq7Instance*>(H); }

void ConnectPort(LV2_Handle H, uint32_t Port, void* Data) { Of(H).ConnectPort(Port, Data); }
void Activate(LV2_Handle H) { Of(H).Activate(); }
void Run(LV2_Handle H, uint32_t Frames) { Of(H).Run(Frames); }
void Deactivate(LV2_Handle) {}
void Cleanup(LV2_Handle H) { delete static_cast<TEq7Instance*>(H); }

LV2_State_Status SaveState(LV2_Handle H, LV2_State_Store_Function Store, LV2_State_Handle Handle, uint32_t,
                           const LV2_Feature* const*) {
  TEq7Instance& self = Of(H);
  if (!self.StateKey) return LV2_STATE_ERR_NO_FEATURE;
  try {
    const std::vector<uint8_t> blob = self.SaveState();
    if (blob.empty()) return LV2_STATE_ERR_UNKNOWN;
    return Store(Handle, self.StateKey, blob.data(), blob.size(), self.ChunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status RestoreState(LV2_Handle H, LV2_State_Retrieve_Function Retrieve, LV2_State_Handle Handle,
                              uint32_t, const LV2_Feature* const*) {
  TEq7Instance& self = Of(H);
  if (!self.StateKey) return LV2_STATE_ERR_NO_FEATURE;
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* data = Retrieve(Handle, self.StateKey, &size, &type, &flags);
  if (!data) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != self.ChunkType) return LV2_STATE_ERR_BAD_TYPE;
  try {
    self.LoadState(static_cast<const uint8_t*>(data), size);
    return LV2_STATE_SUCCESS;
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const LV2_State_Interface StateInterface = {SaveState, RestoreState};

const void* ExtensionData(const char* Uri) {
  return std::strcmp(Uri, LV2_STATE__interface) == 0 ? &StateInterface : nullptr;
}

const LV2_Descriptor Descriptor = {TAMBER_EQ7_URI, Instantiate, ConnectPort, Activate,
                                   Run,            Deactivate,  Cleanup,     ExtensionData};

}  // namespace

}  // namespace lv2eq7

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t Index) {
  return Index == 0 ? &lv2eq7::Descriptor : nullptr;
}
