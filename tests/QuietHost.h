#pragma once
// A host for plugin objects made in-process: it answers every message with 0
// and ignores edits, hints and the processing lock.
#include "plugin/TP_Def.h"

struct TQuietHost : THostServices {
  intptr_t HostMessage(intptr_t, int32_t, intptr_t, intptr_t) override { return 0; }
  void ParamEdited(intptr_t, int32_t, int32_t) override {}
  void HintText(intptr_t, const char*) override {}
  void LockProcessing(intptr_t) override {}
  void UnlockProcessing(intptr_t) override {}
};
