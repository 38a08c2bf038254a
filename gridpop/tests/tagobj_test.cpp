// The instances a popup's requests carry and the walk-row reader's bounds.
// Clock: virtual (no task needed).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agentrec/mibinstance.h"
#include "gridpop/tagobj.h"
#include "gridpop/tbldlg.h"
#include "translator/hpd.h"

namespace {

using agentsrv::kMibInstanceSize;
using agentsrv::MibInstanceRef;

TEST(GridPopInstances, DefaultInstanceTakesSlotAndIndexLessOne) {
  struct Case {
    BYTE slot, index;
    DWORD at35;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{3, 1, 0}, Case{3, 2, 1}, Case{7, 255, 254}}) {
    std::uint8_t start[kMibInstanceSize];
    std::memset(start, 0xAB, sizeof start);
    start[agentsrv::kMiSlot] = c.slot;
    start[agentsrv::kMiIndexByte] = c.index;
    std::uint8_t out[kMibInstanceSize];
    gridpop::vBuildDefaultInstance(start, out);
    MibInstanceRef r(out);
    EXPECT_EQ(r.slot(), c.slot);
    EXPECT_EQ(DWORD(r.value35()), c.at35) << int(c.index);
    // Nothing else of the start instance leaks into it.
    EXPECT_EQ(r.port(), 0);
    EXPECT_EQ(r.first_index(), 0);
    EXPECT_EQ(r.index_byte(), 0);
  }
}

TEST(GridPopInstances, RangeOpensOnlyTheFieldsStartAndEndShare) {
  std::uint8_t start[kMibInstanceSize] = {}, end[kMibInstanceSize] = {};
  MibInstanceRef s(start), e(end);
  s.set_first_index(5);
  e.set_first_index(5);  // same: opened
  s.set_slot(3);
  e.set_slot(3);  // same: opened; the row filters keep slot 3
  s.set_port(1);
  e.set_port(9);  // differ: kept
  s.set_index_byte(2);
  e.set_index_byte(2);
  const DWORD tokens[4] = {0x11, 0x22, 0x33, 0x44};
  std::uint8_t os[kMibInstanceSize], oe[kMibInstanceSize];
  gridpop::vBuildRangeInstances(start, end, os, oe, tokens);
  MibInstanceRef rs(os), re(oe);
  EXPECT_EQ(rs.first_index(), 0);
  EXPECT_EQ(re.first_index(), 2147483647);
  EXPECT_EQ(rs.slot(), 0);
  EXPECT_EQ(re.slot(), 255);
  EXPECT_EQ(rs.port(), 1);
  EXPECT_EQ(re.port(), 9);
  EXPECT_EQ(rs.index_byte(), 0);
  EXPECT_EQ(re.index_byte(), 255);
  EXPECT_EQ(rs.buffer1(), 0x11u);
  EXPECT_EQ(rs.buffer2(), 0x22u);
  EXPECT_EQ(re.buffer1(), 0x33u);
  EXPECT_EQ(re.buffer2(), 0x44u);
  // Without a work block the instances keep their own buffer fields.
  gridpop::vBuildRangeInstances(start, end, os, oe, nullptr);
  EXPECT_EQ(MibInstanceRef(os).buffer1(), 0u);
}

TEST(GridPopWalkRows, RowCountIsBoundedByTheBlock) {
  // Not a descriptor: no rows at all.
  std::vector<std::uint8_t> hpd(translator::kHpdShortHeaderSize + 8 + 40, 0);
  hpd[translator::kHpdForm] = translator::kHpdShortForm;
  hpd[translator::kHpdFixedSize] = 8;
  std::vector<std::uint8_t> notDescriptor(64, 0);
  gridpop::WalkRows rows;
  EXPECT_FALSE(gridpop::bFindWalkRows(hpd.data(), DWORD(hpd.size()), notDescriptor.data(), &rows));
  EXPECT_EQ(rows.count, 0);
  // A block shorter than its header, or of the long form.
  EXPECT_FALSE(gridpop::bFindWalkRows(hpd.data(), 100, notDescriptor.data(), &rows));
  hpd[translator::kHpdForm] = 0;
  EXPECT_FALSE(gridpop::bFindWalkRows(hpd.data(), DWORD(hpd.size()), notDescriptor.data(), &rows));
}

}  // namespace
