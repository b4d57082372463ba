// The paint list: what gets an item, what each item's region is, what an
// invalidation reaches, and the pixels a root paint produces.
#include <gtest/gtest.h>

#include "tests/controls/ControlsTestEnv.h"

namespace qctest {
namespace {

class PaintList : public QuickEnv {};

TEST_F(PaintList, RootPaintsChildrenIntoItsWindow) {
  auto* root = MakeRoot(0xFF202020u);
  Add(root, 10, 10, 50, 30, 0xFFFF0000u);
  Add(root, 40, 20, 50, 30, 0xFF00FF00u);
  Pump();
  EXPECT_EQ(Pixel(5, 5), 0xFF202020u);
  EXPECT_EQ(Pixel(15, 15), 0xFFFF0000u);
  EXPECT_EQ(Pixel(45, 25), 0xFF00FF00u);  // the later child is on top
  EXPECT_EQ(Pixel(85, 45), 0xFF00FF00u);
}

}  // namespace
}  // namespace qctest
