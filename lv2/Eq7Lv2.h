#pragma once
// The LV2 wrapper: a host of the module's binary interface that LV2 hosts see
// as a plugin. It loads tamber-eq7.so from the folder it lies in, answers the
// module's host calls, turns control ports into parameters and separate
// channel buffers into the interleaved blocks RenderEffect takes.
//
// Threads. run() is LV2's audio thread: it only reads ports, sets levels with
// pfSet alone and renders. The module stores each level atomically and marks
// the band, so run() and the editor may set levels at once, last write
// winning; the wrapper relies on that instead of routing sets through one
// thread. Everything else, the UI included, runs on the host's other threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/PluginModule.h"
#include "lv2/core/lv2.h"
#include "lv2/log/logger.h"
#include "lv2/ui/ui.h"
#include "lv2/urid/urid.h"
#include "plugin/TP_Def.h"
#include "plugin/TP_PlugClass.h"

#define TAMBER_EQ7_URI "urn:tamber:eq7"
#define TAMBER_EQ7_UI_URI TAMBER_EQ7_URI "#ui"
#define TAMBER_EQ7_STATE_URI TAMBER_EQ7_URI "#state"

namespace lv2eq7 {

// Port indices, as the plugin's description numbers them.
enum : uint32_t { pInL = 0, pInR = 1, pOutL = 2, pOutR = 3, pBand1 = 4, PortCount = 11 };
inline constexpr int BandCount = 7;
inline constexpr float MinDb = -18, MaxDb = 18;

// A band's level in the module's units: hundredths of a dB, clamped to the range.
int32_t LevelOfDb(float Db);

// The host's processing lock for the module, without a lock on the audio thread.
// A block announces itself and looks for a holder; a locker announces itself
// and waits for the running block to end. Every access is sequentially
// consistent, so at least one of the two sees the other: a block that meets a
// holder does not render (its audio passes unprocessed) and never waits.
class TProcessingGate {
 public:
  // Audio thread: true when the block may render; then LeaveBlock after it.
  bool EnterBlock() noexcept;
  void LeaveBlock() noexcept;
  // Any other thread; nested on one thread, as a host's lock is.
  void Lock();
  void Unlock();

 private:
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FLocked{false};
  std::mutex FLockers;  // between non-audio threads only
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // the owner's
};

// Where the UI's edits go: LV2UI's write function, set while a UI is open.
struct TUiLink {
  LV2UI_Write_Function Write = nullptr;
  LV2UI_Controller Controller = nullptr;
};

class TEq7Instance;

// The module's host services for one instance.
class TLv2HostServices : public THostServices {
 public:
  explicit TLv2HostServices(TEq7Instance& Owner) : FOwner(Owner) {}
  virtual ~TLv2HostServices() = default;

  intptr_t HostMessage(intptr_t Tag, int32_t Id, intptr_t Index, intptr_t Value) override;
  void ParamEdited(intptr_t Tag, int32_t Index, int32_t Value) override;
  void HintText(intptr_t Tag, const char* Text) override;
  void LockProcessing(intptr_t Tag) override;
  void UnlockProcessing(intptr_t Tag) override;

 private:
  TEq7Instance& FOwner;
};

class TEq7Instance {
 public:
  // Raises THostError when the module cannot be loaded or makes no object.
  TEq7Instance(double SampleRate, const LV2_Feature* const* Features);
  ~TEq7Instance();
  TEq7Instance(const TEq7Instance&) = delete;
  TEq7Instance& operator=(const TEq7Instance&) = delete;

  void ConnectPort(uint32_t Port, void* Data) noexcept;
  void Activate() noexcept;
  void Run(uint32_t Frames) noexcept;

  // The 32-byte state through the module's TransferState.
  std::vector<uint8_t> SaveState();
  void LoadState(const uint8_t* Data, size_t Size);

  TTamberPlug& Plug() { return *FPlug; }
  TProcessingGate& Gate() { return FGate; }
  // The UI thread's: the open UI, if any, and the last hint the editor gave.
  TUiLink Ui;
  std::string Hint;

  LV2_URID StateKey = 0, ChunkType = 0;  // 0 without the host's URID map
  LV2_Log_Logger* Logger() { return FLog.log ? &FLog : nullptr; }

 private:
  void ApplyControls() noexcept;

  TLv2HostServices FServices{*this};
  std::unique_ptr<TPluginModule> FModule;
  TPlugPtr FPlug;
  TProcessingGate FGate;

  const float* FIn[2] = {};
  float* FOut[2] = {};
  const float* FControls[BandCount] = {};
  float FSeen[BandCount] = {};  // the port values last handed to the module, in dB

  std::vector<float> FBlock;  // interleaved frames, made once
  uint32_t FBlockFrames = 0;
  LV2_Log_Logger FLog{};
};

// The data of the host's feature Uri, or none.
const void* Feature(const LV2_Feature* const* Features, const char* Uri);

// The folder this wrapper was loaded from, with a trailing slash.
std::string WrapperFolder();

}  // namespace lv2eq7
