// The editor form in-process: what its resource builds and what FormCreate
// makes of it.
#include <gtest/gtest.h>

#include "editor/SynthForm.h"
#include "platform/classlib/FormReader.h"
#include "plugin/TP_Units.h"
#include "plugin/TestPlug.h"

namespace {

struct TQuietHost : THostServices {
  intptr_t HostMessage(intptr_t, int32_t, intptr_t, intptr_t) override { return 0; }
  void ParamEdited(intptr_t, int32_t, int32_t) override {}
  void HintText(intptr_t, const char*) override {}
  void LockProcessing(intptr_t) override {}
  void UnlockProcessing(intptr_t) override {}
};

class SynthFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureModuleStarted(TTestPlug::ClassUnits); }
  static void TearDownTestSuite() { ModuleCleanup(); }
};

}  // namespace

TEST_F(SynthFormTest, ResourceBuildsTheForm) {
  TQuietHost host;
  TTestPlug* plug = nullptr;
  try {
    plug = new TTestPlug(&host, 1);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  plug->Dispose();
}
