#pragma once
// TTamberPlug: the plugin object as the host sees it. The host reads the
// header at fixed offsets (table pointer 0, HostTag 8, Info 16, EditorHandle
// 24, Host 168) and calls the twenty operations by slot. In C++ that is a
// class whose first virtual functions are those operations in slot order:
// no virtual destructor may come before them, so it follows slot 19.
//
// Every operation is noexcept: no exception may reach the host. Overrides
// catch what they call (TNativeTamberPlug::Guarded).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "plugin/TP_Def.h"

class TTamberPlug {
 public:
  // Slot 0: runs the destructor and frees the object.
  virtual void Dispose() noexcept;
  virtual intptr_t HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept = 0;  // 1
  virtual void IdleTick() noexcept = 0;                                                    // 2
  virtual void TransferState(IStream* Stream, bool Save) noexcept = 0;                    // 3
  // Writes the answer as zero-terminated UTF-8 to Buffer, whose size the host does
  // not pass: the plugin writes only the answer and its zero, at most 256 bytes in
  // all (longer texts are cut), so a host's buffer of 256 bytes always suffices.
  virtual void QueryText(int32_t Kind, int32_t Index, intptr_t Value, char* Buffer) noexcept = 0;  // 4
  virtual intptr_t HandleEvent(int32_t Id, intptr_t Value) noexcept = 0;                   // 5
  virtual int32_t AccessParameter(int32_t Index, int32_t Value, int32_t Flags) noexcept = 0;  // 6
  virtual void RenderEffect(const float* Source, float* Dest, int32_t Frames) noexcept = 0;   // 7
  // Slots 8..19: further host operations this kind of effect does not implement.
  // Each answers 0 and does nothing, whatever the host passes.
  virtual intptr_t Reserved8(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved9(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved10(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved11(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved12(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved13(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved14(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved15(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved16(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved17(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved18(intptr_t, intptr_t, intptr_t) noexcept { return 0; }
  virtual intptr_t Reserved19(intptr_t, intptr_t, intptr_t) noexcept { return 0; }

  // Internal to the module from here on; positions are not binding.
  virtual ~TTamberPlug() = default;

  intptr_t HostTag = 0;                  // offset 8
  const TPlugInfoRecord* Info = nullptr;  // offset 16
  HWND EditorHandle = nullptr;           // offset 24
  uint8_t HostArea[136] = {};            // offset 32, not used by the plugin
  THostServices* Host = nullptr;         // offset 168

 protected:
  TTamberPlug() = default;
  TTamberPlug(const TTamberPlug&) = delete;
  TTamberPlug& operator=(const TTamberPlug&) = delete;
};

inline void TTamberPlug::Dispose() noexcept { delete this; }

// Slot numbers, for a host that calls through the raw table.
enum : int {
  tpsDispose = 0,
  tpsHandleMessage = 1,
  tpsIdleTick = 2,
  tpsTransferState = 3,
  tpsQueryText = 4,
  tpsHandleEvent = 5,
  tpsAccessParameter = 6,
  tpsRenderEffect = 7,
  tpsHostSlotCount = 20,
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(std::is_polymorphic_v<TTamberPlug>);
static_assert(offsetof(TTamberPlug, HostTag) == 8);
static_assert(offsetof(TTamberPlug, Info) == 16);
static_assert(offsetof(TTamberPlug, EditorHandle) == 24);
static_assert(offsetof(TTamberPlug, HostArea) == 32);
static_assert(offsetof(TTamberPlug, Host) == 168);
static_assert(sizeof(TTamberPlug) == 176);
#pragma GCC diagnostic pop

// QueryText kinds.
enum : int32_t { qtParamName = 0 };

// AccessParameter flags.
enum : int32_t {
  pfSet = 0x01,
  pfGet = 0x02,
  pfShowText = 0x04,
  pfUpdateControl = 0x10,
  pfFromNormalized = 0x20,
};

// The module's one export, by name, with the platform's default convention.
// Answers a fully built object, or none when construction failed.
#define TAMBER_PLUG_EXPORT extern "C" __attribute__((visibility("default")))
using TCreatePlugInstance = TTamberPlug* (*)(THostServices* Host, intptr_t Tag);
inline constexpr const char* CreatePlugInstanceName = "CreatePlugInstance";
