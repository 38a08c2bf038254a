/*
 * Checks the corlan library through its public calls: addresses, tracked memory, request numbers,
 * the object id tables and the station calls. Most address tests go through Parse and Text, which
 * wrap the library's two conversions and so exercise both directions. Tables of cases drive the
 * parsing, ordering and lookup tests, and buffers are filled with marker values beforehand so that
 * a stray or missing write shows. The station tests run on a temporary station and clear the mask
 * override after each test, because that override is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "corlan/corlan.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/temp_station.h"

namespace {

using corlan::NetAddr;

// A refused text yields a default NetAddr, so a caller that must tell it from a real address
// passes ok.
NetAddr Parse(const char* text, bool* ok = nullptr) {
  NetAddr a;
  int r = corlan::TextToNetAddr(a.bytes.data(), text);
  if (ok) *ok = r == 1;
  return a;
}

// Fills the buffer with 'X' first, to catch a write past the end. The longest text allowed is 24
// characters and a terminator, bytes 0 to 24, so byte 25 must still be 'X'.
std::string Text(const NetAddr& a) {
  char buf[64];
  std::memset(buf, 'X', sizeof buf);
  int n = corlan::NetAddrToText(a.bytes.data(), buf);
  EXPECT_EQ(std::strlen(buf), std::size_t(n));
  EXPECT_LE(n, 24);
  EXPECT_EQ(buf[25], 'X');
  return buf;
}

// Each accepted text is also written back and parsed again, which ties the two conversions
// together; a refused one must change nothing.
TEST(CorlanNetAddrTest, TextToAddressTable) {
  struct Case {
    const char* text;
    bool ok;
    int kind;
    std::string back;  // ordinal 13's text
  } cases[] = {
      {"192.1.2.10", true, 1, "192.1.2.10"},
      {"010.001.000.255", true, 1, "10.1.0.255"},  // decimal, never octal
      {" 10.0.0.1\t", true, 1, "10.0.0.1"},
      {"0.0.0.0", true, 1, "0.0.0.0"},
      {"255.255.255.255", true, 1, "255.255.255.255"},
      {"00000001:0000C0A80101", true, 2, "00000001:0000C0A80101"},
      {"deadbeef-00a0c9123456", true, 2, "DEADBEEF:00A0C9123456"},
      {"256.1.1.1", false, 0, ""},
      {"1.2.3", false, 0, ""},
      {"1.2.3.4.5", false, 0, ""},
      {"1.2.3.4x", false, 0, ""},
      {"1..2.3", false, 0, ""},
      {"0010.1.1.1", false, 0, ""},
      {"0x10.1.1.1", false, 0, ""},
      {"-1.2.3.4", false, 0, ""},
      {"", false, 0, ""},
      {"host.example", false, 0, ""},
      {"0000001:0000C0A80101", false, 0, ""},
      {"00000001:0000C0A8010G", false, 0, ""},
      {"00000001:0000C0A801011", false, 0, ""},
  };
  for (const auto& c : cases) {
    NetAddr a;
    // A nonzero fill makes even a partly written or cleared address differ from before.
    a.bytes.fill(0x77);
    const NetAddr before = a;
    int r = corlan::TextToNetAddr(a.bytes.data(), c.text);
    EXPECT_EQ(r, c.ok ? 1 : 0) << c.text;
    if (!c.ok) {
      EXPECT_EQ(a, before) << "a failed parse must leave the address: " << c.text;
      continue;
    }
    EXPECT_EQ(corlan::GetNetAddrKind(a.bytes.data()), c.kind) << c.text;
    EXPECT_EQ(Text(a), c.back) << c.text;
    // What 13 writes, 10 reads back to the same address.
    NetAddr again = Parse(Text(a).c_str());
    EXPECT_TRUE(corlan::EqualNetAddr(a.bytes.data(), again.bytes.data())) << c.text;
  }
  EXPECT_EQ(corlan::TextToNetAddr(nullptr, "1.2.3.4"), 0);
  NetAddr a;
  EXPECT_EQ(corlan::TextToNetAddr(a.bytes.data(), nullptr), 0);
}

TEST(CorlanNetAddrTest, TextIsCutToTheBuffer) {
  NetAddr a = Parse("192.168.100.200");
  char small[8];
  // Seven characters and the terminator fill the 8 bytes exactly.
  EXPECT_EQ(corlan::NetAddrToText(a.bytes.data(), small, sizeof small), 7);
  EXPECT_STREQ(small, "192.168");
  NetAddr cleared;
  EXPECT_EQ(Text(cleared), "0.0.0.0");  // any kind but IPX is shown as IP
}

// Each pair is compared both ways round, so the sign must flip, and EqualNetAddr must agree with
// an order of 0.
TEST(CorlanNetAddrTest, OrderAndEquality) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1", 0},
      {"10.0.0.2", "10.0.0.1", 1},
      {"9.255.255.255", "10.0.0.0", -1},
      {"200.0.0.1", "10.0.0.1", 1},  // bytes compare unsigned
      {"00000001:000000000000", "255.255.255.255", 1},
      {"00000001:000000000001", "00000001:000000000002", -1},
      {"00000002:000000000000", "00000001:FFFFFFFFFFFF", 1},
  };
  for (const auto& c : cases) {
    NetAddr a = Parse(c.a), b = Parse(c.b);
    EXPECT_EQ(corlan::CompareNetAddr(a.bytes.data(), b.bytes.data()), c.order) << c.a << " " << c.b;
    EXPECT_EQ(corlan::CompareNetAddr(b.bytes.data(), a.bytes.data()), -c.order) << c.a << " " << c.b;
    EXPECT_EQ(corlan::EqualNetAddr(a.bytes.data(), b.bytes.data()) != 0, c.order == 0) << c.a << " " << c.b;
  }
  // Bytes past the kind's length do not count.
  NetAddr x = Parse("1.2.3.4"), y = x;
  y.bytes[7] = 9;
  EXPECT_TRUE(corlan::EqualNetAddr(x.bytes.data(), y.bytes.data()));
}

// Emptiness depends on the address bytes of the current kind, not on the kind byte.
TEST(CorlanNetAddrTest, EmptyAddresses) {
  NetAddr a = Parse("1.2.3.4");
  EXPECT_EQ(corlan::bIsAddrNull(a.bytes.data()), 0);
  corlan::ClearNetAddr(a.bytes.data());
  EXPECT_EQ(a, NetAddr());
  EXPECT_EQ(corlan::bIsAddrNull(a.bytes.data()), 1);
  // Giving a cleared address a kind must not make it count as set.
  corlan::SetNetAddrKind(a.bytes.data(), 1);
  EXPECT_EQ(corlan::bIsAddrNull(a.bytes.data()), 1);

  NetAddr r = Parse("00000001:000000000001");
  // Resetting IPX to IP must clear the node bytes too, not just change the kind.
  corlan::ResetNetAddr(r.bytes.data(), 0, 1);
  EXPECT_EQ(corlan::GetNetAddrKind(r.bytes.data()), 1);
  EXPECT_EQ(corlan::bIsAddrNull(r.bytes.data()), 1);
  EXPECT_EQ(Text(r), "0.0.0.0");

  NetAddr ipx = Parse("00000000:000000000001");
  EXPECT_EQ(corlan::bIsAddrNull(ipx.bytes.data()), 0);  // the node counts for IPX
  EXPECT_EQ(corlan::bIsAddrNull(Parse("0.0.0.0").bytes.data()), 1);

  std::uint8_t block[20];
  std::memset(block, 0xAA, sizeof block);
  // Clears bytes 2 to 6; the checks on 1 and 7 show that the neighbours are kept.
  corlan::ClearBytes(block + 2, 5);
  EXPECT_EQ(block[1], 0xAA);
  EXPECT_EQ(block[2], 0);
  EXPECT_EQ(block[6], 0);
  EXPECT_EQ(block[7], 0xAA);
}

// Addresses are copied to and from places inside a larger block, where a copy that is too long
// would damage the bytes next to them.
TEST(CorlanNetAddrTest, CopiesInsideBlocks) {
  std::uint8_t block[30] = {};
  NetAddr a = Parse("00000001:0000C0A80101");
  corlan::CopyNetAddr(block + 3, a.bytes.data());
  EXPECT_EQ(std::memcmp(block + 3, a.bytes.data(), 11), 0);
  // The 11 bytes fill 3 to 13, so 14 is the first byte that must stay untouched.
  EXPECT_EQ(block[14], 0);
  // Source 3 to 13 and target 5 to 15 share nine bytes. The result is compared with a, because the
  // copy has overwritten part of its own source.
  corlan::AssignNetAddr(block + 5, block + 3);  // overlapping
  EXPECT_EQ(std::memcmp(block + 5, a.bytes.data(), 11), 0);
}

// Follows one block through the tracked and plain calls: both must work on the same handles, and
// the ledger must keep the file and line given for the allocation and for the free.
TEST(CorlanMemoryTest, TrackedCallsShareTheHandleSpaceAndRecordCallers) {
  const auto mark = win::ledger::MarkNow();
  // 0x2042 is the share flag 0x2000 with movable 0x02 and zero-filled 0x40, which is why the last
  // byte, p[148], is expected to be 0.
  HGLOBAL h = corlan::TrackedAlloc(0x2042, 149, "agentsrv.cpp", 310);
  ASSERT_TRUE(h);
  EXPECT_EQ(GlobalSize(h), 149u);
  EXPECT_EQ(GlobalFlags(h) & GMEM_SHARE, GMEM_SHARE);
  auto info = win::ledger::FindGlobal(h);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->file, "agentsrv.cpp");
  EXPECT_EQ(info->line, 310);
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, "agentsrv.cpp", 311));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[148], 0);
  EXPECT_EQ(GlobalLock(h), p);  // a plain lock reaches the same block
  GlobalUnlock(h);
  // The block was locked twice, once by each kind of call. The plain unlock leaves one lock, and
  // this one releases the last, for which GlobalUnlock returns FALSE.
  EXPECT_EQ(corlan::TrackedUnlock(h, "agentsrv.cpp", 312), FALSE);
  // Freed by another module's code, through the tracked free.
  EXPECT_EQ(corlan::TrackedFree(h, "bridge.cpp", 90), HGLOBAL());
  auto freed = win::ledger::LastFreeOf(h);
  ASSERT_TRUE(freed);
  EXPECT_EQ(freed->file, "bridge.cpp");
  EXPECT_EQ(freed->line, 90);
  // The record of a free also keeps the allocation's tag, so both places can be named.
  EXPECT_EQ(freed->block.file, "agentsrv.cpp");
  // The handle is dead now: a lock gives null, and a free signals failure by handing the same
  // handle back.
  EXPECT_EQ(corlan::TrackedLock(h, "x", 1), nullptr);
  EXPECT_EQ(corlan::TrackedFree(h, "x", 2), h);
  EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  // The two calls on the dead handle were deliberate, so the faults are cleared before the next
  // part.
  win::ledger::ClearFaults();
  // A plain block freed through the tracked call, and the reverse.
  HGLOBAL plain = GlobalAlloc(GHND, 4);
  EXPECT_EQ(corlan::TrackedFree(plain, "x", 3), HGLOBAL());
  HGLOBAL tracked = corlan::TrackedAlloc(0x42, 4, "x", 4);
  EXPECT_EQ(GlobalFree(tracked), HGLOBAL());
  // One byte over the largest block must fail with a null handle.
  EXPECT_EQ(corlan::TrackedAlloc(0x42, kMaxGlobalBlock + 1, "x", 5), HGLOBAL());
}

// 70000 steps pass the point where the tag goes from 65535 to 1, skipping 0.
TEST(CorlanIdsTest, TagsAndIdsAreNeverZeroAndDoNotRepeat) {
  std::set<WORD> tags;
  WORD previous = corlan::NewRequestTag();
  for (int i = 0; i < 70000; ++i) {  // past the 16-bit wrap
    WORD t = corlan::NewRequestTag();
    EXPECT_NE(t, 0);
    EXPECT_NE(t, previous);
    previous = t;
    // Only the first 1000 tags are collected, since tags do come round again after 65535 calls.
    if (i < 1000) tags.insert(t);
  }
  EXPECT_EQ(tags.size(), 1000u);
  std::set<DWORD> ids;
  for (int i = 0; i < 10000; ++i) {
    DWORD id = corlan::NewRequestId();
    EXPECT_NE(id, 0u);
    EXPECT_LE(id, 0x7FFFFFFFu);
    ids.insert(id);
  }
  // Ids start from a seed, but even a start near the top wraps to 1 and goes on upward, so 10000
  // in a row stay distinct.
  EXPECT_EQ(ids.size(), 10000u);
}

// Covers an id that ends at the media arc, longer ones, one that stops just before it, a foreign
// one and an empty one.
TEST(CorlanTablesTest, MediaOfObjectIds) {
  struct Case {
    std::vector<WORD> oid;
    bool known;
    WORD media;
  } cases[] = {
      {{1, 3, 6, 1, 4, 1, 63217, 3, 16, 1, 4}, true, 2},
      {{1, 3, 6, 1, 4, 1, 63217, 3, 16, 2}, true, 3},
      {{1, 3, 6, 1, 4, 1, 63217, 3, 33, 1, 1}, true, 2},
      {{1, 3, 6, 1, 4, 1, 63217, 3, 33, 2, 7}, true, 3},
      {{1, 3, 6, 1, 4, 1, 63217, 3, 33}, false, 0},
      {{1, 3, 6, 1, 4, 1, 9, 1, 1}, false, 0},
      {{}, false, 0},
  };
  for (const auto& c : cases) {
    // 99 is not a media value in the table, so it shows whether a failed lookup wrote to media.
    WORD media = 99;
    EXPECT_EQ(corlan::MediaOfObjectId(WORD(c.oid.size()), c.oid.data(), &media) != 0, c.known);
    if (c.known) EXPECT_EQ(media, c.media);
    else EXPECT_EQ(media, 99);
  }
}

// The same id is tried with ample room and with too little; the short buffer must end up empty,
// not hold a cut id.
TEST(CorlanTablesTest, ObjectIdText) {
  const WORD oid[] = {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1};
  char buf[254];
  EXPECT_EQ(corlan::ObjectIdToText(10, oid, sizeof buf, buf), 1);
  EXPECT_STREQ(buf, "1.3.6.1.4.1.63217.3.33.1");
  char small[10];
  EXPECT_EQ(corlan::ObjectIdToText(10, oid, sizeof small, small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(corlan::ObjectIdToText(0, oid, sizeof buf, buf), 0);
}

// Blanks around a type are ignored, while an empty or null type belongs to no family.
TEST(CorlanTablesTest, FamilyTest) {
  struct Case {
    const char* family;
    const char* type;
    bool member;
  } cases[] = {{"52000", "52400", true}, {"52000", " 52000 ", true}, {"52000", "46000", false},
               {"52000", "", false},     {"46000", "52400", false},  {"52000", nullptr, false}};
  for (const auto& c : cases)
    EXPECT_EQ(corlan::IsFamilyDeviceType(c.family, c.type) != 0, c.member) << (c.type ? c.type : "null");
}

class CorlanStationTest : public ::testing::Test {
 protected:
  // The override outlives a test, so without this a later test would read a mask set by an earlier
  // one.
  void TearDown() override { corlan::detail::SetLocalSubnetMaskOverride(std::nullopt); }
  win::testing::TempStation station_;
};

TEST_F(CorlanStationTest, SuiteDirectoryEndsInSeparator) {
  char buf[260];
  int n = corlan::GetSuiteDirectory(HINSTANCE(), buf, sizeof buf);
  const std::string expected = (station_.root() / "suite").string() + "/";
  EXPECT_EQ(std::string(buf), expected);
  EXPECT_EQ(n, int(expected.size()));
  // A file name can be appended directly because the directory ends in a separator.
  EXPECT_TRUE(std::filesystem::exists(std::string(buf) + "corlan.ini"));
  char tiny[5];
  EXPECT_EQ(corlan::GetSuiteDirectory(HINSTANCE(), tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
}

// The first part reads the machine's real mask, so it needs an IPv4 interface that is up; the
// second uses a fixed override.
TEST_F(CorlanStationTest, LocalSubnetMask) {
  NetAddr mask;
  ASSERT_NE(corlan::GetLocalSubnetMask(mask.bytes.data()), 0);
  EXPECT_EQ(mask.kind(), 1);
  // A mask is ones then zeros.
  const std::uint32_t m = mask.ref().ip();
  const std::uint32_t hostBits = ~m;
  // Ones then zeros means the inverse plus one shares no bit with the inverse: 0xFFFFFF00 gives
  // 0xFF & 0x100 = 0, while 0xFF00FF00 gives 0x00FF00FF & 0x00FF0100, which is not 0.
  EXPECT_EQ(hostBits & (hostBits + 1), 0u) << std::hex << m;
  corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00);
  ASSERT_NE(corlan::GetLocalSubnetMask(mask.bytes.data()), 0);
  EXPECT_EQ(Text(mask), "255.255.255.0");
}

// The hook must leave the caller's word alone and accept null.
TEST(CorlanStartupTest, LookAndHook) {
  EXPECT_EQ(corlan::LookPreference(), 0);
  WORD hookWord = 0x1234;
  corlan::StartupHook(&hookWord);
  EXPECT_EQ(hookWord, 0x1234);
  corlan::StartupHook(nullptr);
}

}  // namespace
