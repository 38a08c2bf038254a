/*
 * Tests the session calls that programs use to build name lists, look up agent names and check
 * objects. A fixture opens a session on a temporary station before each test and afterwards
 * demands that no memory is left over, so a test must free the lists it gets. Success is 0 for the
 * list and lookup calls, but a positive handle for the open calls.
 */
#include "varsess/varsess.h"

#include <gtest/gtest.h>

#include <cstring>

#include "translator/bytes.h"
#include "varsess/mib.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/temp_station.h"

namespace {

using win::testing::TempStation;

using namespace varsess;

class VarsessSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mark precedes OpenSession, so memory taken by the session itself is counted as well.
    mark_ = win::ledger::MarkNow();
    session_ = OpenSession();
    ASSERT_GT(session_, 0);
  }
  void TearDown() override {
    // Closing has to come before the leak check, or the open session's own memory could be
    // reported.
    CloseSession(session_);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
  }
  // As a member it is built before SetUp runs, so the temporary station is in place when the
  // session opens.
  TempStation station_;
  win::ledger::Mark mark_ = 0;
  LONG session_ = 0;
};

TEST_F(VarsessSession, NameListHoldsTheNamesInOrder) {
  HGLOBAL list;
  ASSERT_EQ(MakeNameList(session_, 0, "hvChasComType\nhvAgInfoVer\nsysObjectID", 0, 3, &list), 0);
  ASSERT_TRUE(list);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(list));
  WORD count = 0;
  LONG key = -1;
  ASSERT_TRUE(ReadNameList(p, GlobalSize(list), &count, &key));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(key, 0);
  EXPECT_STREQ(NameAt(p, 0), "hvChasComType");
  EXPECT_STREQ(NameAt(p, 2), "sysObjectID");
  GlobalUnlock(list);
  FreeNameList(list);
}

// A count that disagrees with the names is refused either way, too high or too low. An empty
// string with count 1 counts as one unknown name.
TEST_F(VarsessSession, NameListRefusals) {
  struct Case {
    LONG session;
    LONG key;
    const char* names;
    WORD count;
    int result;
  } cases[] = {
      {-1, 0, "sysObjectID", 1, kErrNoSession},
      {0, 0, "sysObjectID", 2, kErrBadNames},
      {0, 0, "sysObjectID\nsysUpTime", 1, kErrBadNames},
      {0, 0, "sysObjectID\nnoSuchThing", 2, kErrUnknownObject},
      {0, 0, "SYSOBJECTID", 1, kErrUnknownObject},
      {0, 0, "", 1, kErrUnknownObject},
      {0, 0, "sysObjectID", 0, kErrBadNames},
      {0, 123456, "sysObjectID", 1, kErrUnknownProfile},
  };
  for (const auto& c : cases) {
    // Starts as a non-null handle, so the check below proves that a refused call clears it.
    HGLOBAL list(7);
    // A 0 in the session column stands for the fixture's open session; -1 is passed on as it is.
    EXPECT_EQ(MakeNameList(c.session ? c.session : session_, c.key, c.names, 0, c.count, &list), c.result)
        << c.names;
    EXPECT_FALSE(list) << c.names;
  }
  std::string many;
  // The loop includes its limit and builds kMaxNames + 1 names. The count passed agrees, leaving
  // the limit as the reason for refusal.
  for (std::size_t i = 0; i <= kMaxNames; ++i) many += i ? "\nsysUpTime" : "sysUpTime";
  HGLOBAL list;
  EXPECT_EQ(MakeNameList(session_, 0, many.c_str(), 0, WORD(kMaxNames + 1), &list), kErrBadNames);
}

TEST_F(VarsessSession, NamedListTakesTheKeyFromTheIdentificationBlock) {
  std::uint8_t ident[kIdentBlockSize] = {};
  // The profile key sits at offset 8 of the block, low byte first.
  translator::WriteLe32(ident + 8, 9101);
  HGLOBAL list;
  ASSERT_EQ(MakeNamedList(session_, ident, "sysObjectID\nsysUpTime", &list), 0);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(list));
  WORD count = 0;
  LONG key = 0;
  ASSERT_TRUE(ReadNameList(p, GlobalSize(list), &count, &key));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(key, 9101);
  GlobalUnlock(list);
  FreeNameList(list);
  // A null block is accepted too.
  ASSERT_EQ(MakeNamedList(session_, nullptr, "sysObjectID", &list), 0);
  FreeNameList(list);
}

TEST_F(VarsessSession, AgentNamesAtTheirOffsets) {
  char buffer[kAgentNamesSize];
  // The filler has no zero bytes, so the string checks pass only if the call writes the
  // terminators itself.
  std::memset(buffer, 0x5A, sizeof buffer);
  ASSERT_EQ(GetAgentNames(session_, 9101, buffer), 0);
  EXPECT_STREQ(buffer + kAgentNamesFirst, "NETSNMP");
  EXPECT_STREQ(buffer + kAgentNamesSecond, "Agent");
  // Key 0 is refused here, although MakeNameList accepts it.
  EXPECT_EQ(GetAgentNames(session_, 0, buffer), kErrUnknownProfile);
  EXPECT_EQ(GetAgentNames(session_ + 1000, 9101, buffer), kErrNoSession);
}

TEST_F(VarsessSession, ObjectCheck) {
  EXPECT_EQ(CheckAgentObject(session_, 5201, "hvChasComType"), 0);
  EXPECT_EQ(CheckAgentObject(session_, 0, "sysObjectID"), 0);
  EXPECT_NE(CheckAgentObject(session_, 5201, "nothing"), 0);
  EXPECT_NE(CheckAgentObject(session_, 42, "sysObjectID"), 0);
  EXPECT_NE(CheckAgentObject(session_, 0, nullptr), 0);
}

// A context handle works wherever these calls take a session, until CloseContext ends it.
TEST_F(VarsessSession, ContextsAndLocks) {
  LONG context = OpenContext();
  ASSERT_GT(context, 0);
  EXPECT_NE(context, session_);
  EXPECT_TRUE(LockSession(context, 0));
  HGLOBAL list;
  EXPECT_EQ(MakeNameList(context, 0, "sysObjectID", 0, 1, &list), 0);
  UnlockSession(context);
  FreeNameList(list);
  CloseContext(context);
  EXPECT_FALSE(LockSession(context, 0));
  EXPECT_EQ(MakeNameList(context, 0, "sysObjectID", 0, 1, &list), kErrNoSession);
}

TEST_F(VarsessSession, FreeLeavesBlocksThatAreNoNameList) {
  HGLOBAL other = GlobalAlloc(GHND, 64);
  FreeNameList(other);
  // An unchanged size shows the block was not freed, so the test must free it itself.
  EXPECT_EQ(GlobalSize(other), 64u);
  GlobalFree(other);
  FreeNameList(HGLOBAL());
}

// Stands outside the fixture, whose SetUp requires a session to open.
TEST(VarsessWithoutMib, OpenFailsWhenTheMibDoesNotParse) {
  TempStation station;
  station.WriteSuiteFile(kMibFileName, "garbage\n");
  EXPECT_EQ(OpenSession(), 0);
}

}  // namespace
