// The plainest module a host can load: one object that does nothing, no units,
// no libraries beyond the C++ runtime. The reference for the start-up benchmark.
#include "plugin/TP_Def.h"
#include "plugin/TP_PlugClass.h"

namespace {

const TPlugInfoRecord TrivialInfo = {1, "Trivial", "Trivial", 0, 0, {}};

class TTrivialPlug final : public TTamberPlug {
 public:
  TTrivialPlug(THostServices* AHost, intptr_t ATag) {
    Host = AHost;
    HostTag = ATag;
    Info = &TrivialInfo;
  }
  intptr_t HandleMessage(int32_t, intptr_t, intptr_t) noexcept override { return 0; }
  void IdleTick() noexcept override {}
  void TransferState(IStream*, bool) noexcept override {}
  void QueryText(int32_t, int32_t, intptr_t, char* Buffer) noexcept override {
    if (Buffer) *Buffer = 0;
  }
  intptr_t HandleEvent(int32_t, intptr_t) noexcept override { return 0; }
  int32_t AccessParameter(int32_t, int32_t Value, int32_t) noexcept override { return Value; }
  void RenderEffect(const float*, float*, int32_t) noexcept override {}
};

}  // namespace

TAMBER_PLUG_EXPORT TTamberPlug* CreatePlugInstance(THostServices* Host, intptr_t Tag) {
  try {
    return Host ? new TTrivialPlug(Host, Tag) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
