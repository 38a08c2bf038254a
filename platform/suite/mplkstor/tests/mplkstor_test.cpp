// Table handles: each open its own, released once.
#include "mplkstor/mplkstor.h"

#include <gtest/gtest.h>

#include "win/testing.h"

namespace {

TEST(MplkStor, HandlesAreOwnAndReleasedOnce) {
  win::testing::ResetDesktop();
  LONG a = mplkstor::OpenTables(), b = mplkstor::OpenTables();
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(mplkstor::OpenHandles(), 2);
  mplkstor::ReleaseTables(a);
  mplkstor::ReleaseTables(a);
  mplkstor::ReleaseTables(-1);
  EXPECT_EQ(mplkstor::OpenHandles(), 1);
  mplkstor::ReleaseTables(b);
  EXPECT_EQ(mplkstor::OpenHandles(), 0);
}

}  // namespace
