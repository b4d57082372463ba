// The editor form in-process: what its resource builds and what FormCreate
// makes of it.
#include <gtest/gtest.h>

#include "editor/SynthForm.h"
#include "platform/classlib/FormReader.h"
#include "plugin/TP_Units.h"
#include "plugin/TestPlug.h"
#include "tests/QuietHost.h"

namespace {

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
