/*
 * Checks that a bounded handle table holds back a freed value, reports a full table as 0 and finds
 * nothing for stale or foreign values.
 */
#include "win/handle_table.h"

#include <gtest/gtest.h>

namespace {

TEST(HandleTable, FreedValueIsNotReusedUntilTheTableCycles) {
  win::HandleTable<int> table(33, 40);
  WORD a = table.Add(std::make_unique<int>(1));
  ASSERT_EQ(a, 33);
  ASSERT_TRUE(table.Remove(a));
  WORD b = table.Add(std::make_unique<int>(2));
  EXPECT_NE(a, b);
  EXPECT_EQ(table.Find(a), nullptr);
}

TEST(HandleTable, FullTableReturnsZeroAndStaleLookupsFail) {
  // Both ends count: 33 to 35 gives three places, so the fourth Add returns 0.
  win::HandleTable<int> table(33, 35);
  for (int i = 0; i < 3; ++i) ASSERT_NE(table.Add(std::make_unique<int>(i)), 0);
  EXPECT_EQ(table.Add(std::make_unique<int>(9)), 0);
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find(36), nullptr);
  EXPECT_EQ(table.Remove(99), nullptr);
}

}  // namespace
