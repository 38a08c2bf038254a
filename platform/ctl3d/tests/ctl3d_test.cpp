/*
 * Follows one instance from refused subclassing through registration to unregistration, beside a
 * second that never registers, then checks the call log.
 */
#include "ctl3d/ctl3d.h"

#include <gtest/gtest.h>

namespace {

class Ctl3d : public ::testing::Test {
 protected:
  // The state outlives a test, so it is cleared on both sides.
  void SetUp() override { ctl3d::ResetForTests(); }
  void TearDown() override { ctl3d::ResetForTests(); }
};

TEST_F(Ctl3d, SubclassingNeedsARegistrationThatUnregisterEnds) {
  const HINSTANCE a(40), b(41);
  EXPECT_FALSE(Ctl3dAutoSubclass(a));
  EXPECT_TRUE(Ctl3dRegister(a));
  EXPECT_TRUE(Ctl3dAutoSubclass(a));
  EXPECT_FALSE(Ctl3dAutoSubclass(b));
  EXPECT_TRUE(Ctl3dColorChange());
  EXPECT_TRUE(Ctl3dUnregister(a));
  EXPECT_FALSE(Ctl3dUnregister(a));
  // Instance 40 was the only entry, so the list is now empty.
  EXPECT_FALSE(Ctl3dColorChange());
  EXPECT_FALSE(Ctl3dRegister(HINSTANCE()));
  const std::vector<std::string> expected = {
      "Ctl3dAutoSubclass(40)", "Ctl3dRegister(40)", "Ctl3dAutoSubclass(40)",
      "Ctl3dAutoSubclass(41)", "Ctl3dColorChange()", "Ctl3dUnregister(40)",
      "Ctl3dUnregister(40)",   "Ctl3dColorChange()", "Ctl3dRegister(0)"};
  EXPECT_EQ(ctl3d::Calls(), expected);
}

}  // namespace
