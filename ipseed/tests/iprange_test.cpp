// The IP block model and its file: address steps, merging and setting spans
// with their marks, the cascade delete, the free run list, and ipseed.cfg
// loaded, saved and reloaded. Clock: virtual; boxes are answered from the
// queue inside a task.
#include "ipseed/iprange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"

namespace {

namespace fs = std::filesystem;
using corlan::NetAddr;
using namespace ipseed;

NetAddr A(const char* text) {
  NetAddr a;
  // EXPECT is used because ASSERT cannot leave a function that returns a value. A bad text in a
  // test table is reported with the text itself, and the test goes on.
  EXPECT_EQ(corlan::TextToNetAddr(a.bytes.data(), text), 1) << text;
  return a;
}
std::string T(const std::uint8_t* addr) { return IpText(addr); }
std::string T(const NetAddr& a) { return IpText(a.bytes.data()); }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every block as "start/count", with its 'U' addresses after a colon.
std::vector<std::string> Blocks(const CIpClassList& model) {
  std::vector<std::string> out;
  for (int c = 0; c < model.GetSize(); ++c)
    for (int s = 0; s < model.ClassAt(c)->iSubnetCount(); ++s) {
      CIpSubnet* subnet = model.ClassAt(c)->SubnetAt(s);
      for (int r = 0; r < subnet->iRangeCount(); ++r) {
        CIpRange* range = subnet->RangeAt(r);
        std::string text = T(range->Start()) + "/" + std::to_string(range->wCount());
        std::uint8_t addr[corlan::kNetAddrSize];
        // The marks are numbered from 0 in address order, whatever the order in which they were
        // set.
        for (WORD n = 0; n < range->wAssignedCount(); ++n) {
          range->bGetNthAssigned(n, addr);
          text += (n == 0 ? ":" : ",") + T(addr);
        }
        out.push_back(text);
      }
    }
  return out;
}

// The answer must be queued before the call that shows the box, one answer for each box expected.
void AnswerOk() { win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK}); }

std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const auto& r : win::RecordedRequests()) texts.push_back(r.text);
  return texts;
}

class IpRange : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    // The mark is taken after the desktop reset, so that TearDown judges only what the test itself
    // allocated.
    mark_ = win::ledger::MarkNow();
  }
  void TearDown() override {
    // A test may have set a hook that makes writes fail. It is not part of the fixture, so without
    // this it would stay in force for the tests that follow.
    win::detail::SetAtomicWriteHook({});
    // model_ is destroyed only after TearDown, so this check runs while its blocks are still in
    // place.
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
    win::testing::ResetDesktop();
  }
  fs::path Cfg() const { return station_.suite() / "ipseed.cfg"; }
  void WriteCfg(const std::string& text) { station_.WriteSuiteFile("ipseed.cfg", text); }
  // The result is 0 for a new block, 1 for a span merged into a block that was there, and -1 for a
  // refused span. Blocks that vanish in a merge are listed in absorbed when the caller passes it.
  int Add(const char* mask, const char* start, WORD count, std::vector<IpSpan>* absorbed = nullptr) {
    NetAddr m = A(mask), s = A(start);
    return model_.iAddRange(m.bytes.data(), s.bytes.data(), count, absorbed);
  }
  // This marks through the block, not through the model's bMarkAssigned, which also saves the
  // file. An address outside all blocks gives FALSE.
  BOOL Mark(const char* addr) {
    NetAddr a = A(addr);
    CIpRange* r = model_.pFindRange(a.bytes.data());
    return r && r->bMarkIpAssigned(a.bytes.data());
  }

  win::testing::TempStation station_;
  win::ledger::Mark mark_ = 0;
  CIpClassList model_;
};

TEST_F(IpRange, AddressSteps) {
  struct Case {
    const char* addr;
    WORD n;
    // A class step adds to the last byte of the network part: the first byte for 10.x, the second
    // for 172.16.x and the third for 192.1.x. Otherwise the step adds to the fourth byte.
    bool classLevel;
    BOOL ok;
    const char* result;
  } cases[] = {
      {"192.1.2.250", 6, false, FALSE, "192.1.2.250"}, {"192.1.2.250", 5, false, TRUE, "192.1.2.255"},
      {"192.1.2.0", 256, false, FALSE, "192.1.2.0"},   {"192.1.2.0", 1, true, TRUE, "192.1.3.0"},
      {"172.16.5.0", 1, true, TRUE, "172.17.5.0"},     {"10.1.2.3", 1, true, TRUE, "11.1.2.3"},
      {"192.1.255.7", 2, true, TRUE, "192.1.1.7"},     {"10.1.2.3", 256, true, FALSE, "10.1.2.3"},
  };
  for (const Case& c : cases) {
    win::TraceCapture trace;
    NetAddr a = A(c.addr);
    BOOL ok = c.classLevel ? bIncrementClassIp(a.bytes.data(), c.n) : bIncrementIp(a.bytes.data(), c.n);
    EXPECT_EQ(ok, c.ok) << c.addr << " + " << c.n;
    EXPECT_EQ(T(a), c.result) << c.addr << " + " << c.n;
    const std::string expected = c.ok ? ""
                                      : std::string(c.classLevel ? "bIncrementClassIp(" : "bIncrementIp(") + c.addr +
                                            ", " + std::to_string(c.n) + ") invalid\n";
    EXPECT_EQ(trace.Text(), expected);
  }
  EXPECT_FALSE(bIncrementClassIp(nullptr, 1));
}

TEST_F(IpRange, ClassNetworksMasksAndSubnetBits) {
  struct Case {
    const char* addr;
    const char* network;
    WORD bits;
    const char* mask;  // nullptr: the bits pass the class's limit
  } cases[] = {
      {"10.1.2.5", "10.0.0.0", 0, "255.0.0.0"},
      {"10.1.2.5", "10.0.0.0", 23, "255.255.255.254"},
      {"10.1.2.5", "10.0.0.0", 24, nullptr},
      {"172.16.5.9", "172.16.0.0", 2, "255.255.192.0"},
      {"172.16.5.9", "172.16.0.0", 15, "255.255.255.254"},
      {"172.16.5.9", "172.16.0.0", 16, nullptr},
      {"192.1.2.3", "192.1.2.0", 7, "255.255.255.254"},
      {"192.1.2.3", "192.1.2.0", 8, nullptr},
      {"230.1.2.3", "230.1.2.0", 0, "255.255.255.0"},
  };
  for (const Case& c : cases) {
    NetAddr a = A(c.addr);
    NetAddr network = a;
    vClassNetwork(network.bytes.data());
    EXPECT_EQ(T(network), c.network) << c.addr;
    // The mask starts with a value that no case expects, so the check below can show that a
    // refused call leaves the caller's buffer alone.
    NetAddr mask = A("1.2.3.4");
    EXPECT_EQ(bMaskFromSubnetBits(a.bytes.data(), c.bits, mask.bytes.data()), c.mask != nullptr) << c.addr;
    if (c.mask == nullptr) {
      EXPECT_EQ(T(mask), "1.2.3.4");
      continue;
    }
    EXPECT_EQ(T(mask), c.mask) << c.addr << " bits " << c.bits;
    // The way back must give the same count, also for 0 bits, where the mask is the class's own.
    EXPECT_EQ(wSubnetBits(a.bytes.data(), mask.bytes.data()), c.bits) << c.addr;
  }
  NetAddr a = A("172.16.77.9"), mask = A("255.255.192.0");
  // The third byte is 77 & 192 = 64, and the fourth is cleared by the mask's 0.
  vMaskIp(a.bytes.data(), mask.bytes.data());
  EXPECT_EQ(T(a), "172.16.64.0");
  NetAddr e = A("9.9.9.9");
  vEmptyIp(e.bytes.data());
  // An emptied address still carries its type byte; only the four address bytes become zero.
  EXPECT_EQ(e.bytes[0], corlan::kNetAddrIp);
  EXPECT_EQ(T(e), "0.0.0.0");
  NetAddr n;
  // The highest byte of the number is the first byte of the address: 0xC0 is 192. dwIpNumber is
  // the inverse, and numbers in this order can be compared and counted like the addresses.
  vIpFromNumber(n.bytes.data(), 0xC0010203);
  EXPECT_EQ(n, A("192.1.2.3"));
  EXPECT_EQ(dwIpNumber(n.bytes.data()), 0xC0010203u);
}

TEST_F(IpRange, BlockFindsItsClassNetworkAndSubnet) {
  ASSERT_EQ(Add("255.255.0.0", "10.1.2.5", 5), 0);
  ASSERT_EQ(model_.GetSize(), 1);
  EXPECT_EQ(T(model_.ClassAt(0)->Network()), "10.0.0.0");
  EXPECT_EQ(T(model_.ClassAt(0)->Mask()), "255.255.0.0");
  ASSERT_EQ(model_.ClassAt(0)->iSubnetCount(), 1);
  EXPECT_EQ(T(model_.ClassAt(0)->SubnetAt(0)->Address()), "10.1.0.0");
  NetAddr inside = A("10.1.2.9"), outside = A("10.1.2.10"), other = A("10.2.2.9");
  EXPECT_NE(model_.pFindRange(inside.bytes.data()), nullptr);
  win::TraceCapture trace;
  EXPECT_EQ(model_.pFindRange(outside.bytes.data()), nullptr);
  // A miss leaves a trace line, and it goes by the name pGetRange. Tests that compare whole traces
  // have to allow for it.
  EXPECT_EQ(trace.Text(), "pGetRange(10.1.2.10)=NULL\n");
  EXPECT_EQ(model_.pFindSubnet(other.bytes.data()), nullptr);
}

TEST_F(IpRange, MaskOtherThanTheNetworksIsRefusedWithItsBox) {
  // Boxes are answered inside a task. A failed ASSERT in the lambda leaves the lambda only, so the
  // checks after it still run.
  win::testing::RunInTask([&] {
    ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
    AnswerOk();
    // A network has one mask, set by its first block. The second span is refused although it does
    // not overlap the first, and the model stays as it was.
    EXPECT_EQ(Add("255.255.255.128", "192.1.2.200", 5), -1);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "You have specified a subnet mask 255.255.255.128 for 192.1.2.200\n\nIt is different from "
                            "the subnet mask 255.255.255.0 previously specified for this network\n\nPlease use the "
                            "correct subnet mask"}));
  EXPECT_EQ(Blocks(model_), (std::vector<std::string>{"192.1.2.10/10"}));
}

TEST_F(IpRange, SpanLeavingItsSubnetIsRefusedWithItsBox) {
  win::testing::RunInTask([&] {
    ASSERT_EQ(Add("255.255.255.128", "192.1.2.10", 10), 0);
    CIpSubnet* subnet = model_.ClassAt(0)->SubnetAt(0);
    NetAddr starts = A("192.1.2.130"), ends = A("192.1.2.120");
    // The test gives -1 when the start is outside, 1 when only the end is, and 0 when the span
    // fits. Ten addresses from .120 end at .129, outside, while eight end at .127, the last one
    // inside.
    EXPECT_EQ(subnet->iSubnetTest(starts.bytes.data(), 2), -1);
    EXPECT_EQ(subnet->iSubnetTest(ends.bytes.data(), 10), 1);
    EXPECT_EQ(subnet->iSubnetTest(ends.bytes.data(), 8), 0);
    AnswerOk();
    AnswerOk();
    // iReserveRange turns both kinds of misfit into -1; only the text of the box tells them apart.
    // Each call uses up one of the two queued answers.
    EXPECT_EQ(subnet->iReserveRange(starts.bytes.data(), 2), -1);
    EXPECT_EQ(subnet->iReserveRange(ends.bytes.data(), 10), -1);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"New range (192.1.2.130, 2) starts outside of current subnet\n",
                                                  "New range (192.1.2.120, 10) ends outside of current subnet\n"}));
  EXPECT_EQ(Blocks(model_), (std::vector<std::string>{"192.1.2.10/10"}));
}

TEST_F(IpRange, SpansMergeWithTheBlocksTheyTouchAndKeepEachMarkAtItsAddress) {
  struct Case {
    const char* name;
    const char* mask;
    std::vector<std::pair<const char*, WORD>> before;
    std::vector<const char*> marks;
    const char* start;
    WORD count;
    int result;
    std::vector<std::string> after;
    // These are the blocks that vanished into another one. The block that grew is not listed, so a
    // plain extension leaves this empty.
    std::vector<std::string> absorbed;
  } cases[] = {
      {"beside the end", "255.255.255.0", {{"192.1.2.10", 10}}, {}, "192.1.2.20", 5, 1, {"192.1.2.10/15"}, {}},
      {"one apart",
       "255.255.255.0",
       {{"192.1.2.10", 10}},
       {},
       "192.1.2.21",
       5,
       0,
       {"192.1.2.10/10", "192.1.2.21/5"},
       {}},
      {"over the start",
       "255.255.255.0",
       {{"192.1.2.10", 10}},
       {"192.1.2.12"},
       "192.1.2.5",
       10,
       1,
       {"192.1.2.5/15:192.1.2.12"},
       {}},
      {"inside",
       "255.255.255.0",
       {{"192.1.2.10", 10}},
       {"192.1.2.19"},
       "192.1.2.12",
       3,
       1,
       {"192.1.2.10/10:192.1.2.19"},
       {}},
      // The union of the first merge touches a third block: all become one.
      {"bridging three",
       "255.255.255.0",
       {{"192.1.2.10", 10}, {"192.1.2.30", 5}, {"192.1.2.40", 5}},
       {"192.1.2.11", "192.1.2.31", "192.1.2.44"},
       "192.1.2.18",
       22,
       1,
       {"192.1.2.10/35:192.1.2.11,192.1.2.31,192.1.2.44"},
       {"192.1.2.30/5", "192.1.2.40/5"}},
      // Spans of two fourth-byte ranges never join, even in one subnet.
      {"across .255",
       "255.255.0.0",
       {{"172.16.1.250", 6}},
       {},
       "172.16.2.0",
       5,
       0,
       {"172.16.1.250/6", "172.16.2.0/5"},
       {}},
  };
  // In "bridging three" the span runs from .18 to .39. It overlaps the first block, covers the
  // second and lies beside the third at .40, so the result runs from .10 to .44, which is 35
  // addresses. In "one apart" .20 stays free between the two, and they remain separate.
  for (const Case& c : cases) {
    // Each case has its own model, so no block of one case can merge with those of the next.
    CIpClassList model;
    const char* mask = c.mask;
    for (auto [start, count] : c.before) {
      NetAddr m = A(mask), s = A(start);
      // The blocks of the starting state must not touch each other, or one of these calls would
      // return 1 and the case would stop being what its name says.
      ASSERT_EQ(model.iAddRange(m.bytes.data(), s.bytes.data(), count), 0) << c.name;
    }
    for (const char* addr : c.marks) {
      NetAddr a = A(addr);
      // Each marked address must lie in one of the blocks just added, because pFindRange gives
      // nullptr for any other.
      ASSERT_TRUE(model.pFindRange(a.bytes.data())->bMarkIpAssigned(a.bytes.data())) << c.name;
    }
    std::vector<IpSpan> absorbed;
    NetAddr m = A(mask), s = A(c.start);
    EXPECT_EQ(model.iAddRange(m.bytes.data(), s.bytes.data(), c.count, &absorbed), c.result) << c.name;
    EXPECT_EQ(Blocks(model), c.after) << c.name;
    std::vector<std::string> gone;
    for (const IpSpan& span : absorbed) gone.push_back(T(span.start) + "/" + std::to_string(span.wCount));
    EXPECT_EQ(gone, c.absorbed) << c.name;
  }
}

TEST_F(IpRange, RefusedSpanLeavesNoEmptySubnetOrNetwork) {
  ASSERT_EQ(Add("255.255.255.128", "192.1.2.10", 10), 0);
  win::TraceCapture trace;
  // The start is in the upper half, a subnet the model does not hold yet, and 200 + 60 = 260
  // passes the fourth byte. The next two calls would need a new network, 192.1.9.0. These refusals
  // only trace, so no box has to be answered.
  EXPECT_EQ(Add("255.255.255.128", "192.1.2.200", 60), -1);  // passes .255
  EXPECT_EQ(Add("255.255.255.0", "192.1.9.250", 10), -1);
  EXPECT_EQ(Add("255.255.255.0", "192.1.9.1", 0), -1);
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"iReserveRange(192.1.2.200, 60) invalid",
                                                     "iReserveRange(192.1.9.250, 10) invalid",
                                                     "iReserveRange(192.1.9.1, 0) invalid"}));
  // Whatever was made to hold a refused span must be gone again, leaving the one network and the
  // one subnet of the first block.
  ASSERT_EQ(model_.GetSize(), 1);
  EXPECT_EQ(model_.ClassAt(0)->iSubnetCount(), 1);
}

TEST_F(IpRange, MergedMarkKeepsItsAddressAtANewIndex) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
  ASSERT_TRUE(Mark("192.1.2.12"));
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.5", 10), 1);
  CIpRange* r = model_.ClassAt(0)->SubnetAt(0)->RangeAt(0);
  // The merged block starts at .5 instead of .10, so the mark of .12 moves from index 12 - 10 = 2
  // to 12 - 5 = 7. The map is indexed from the block's start and has to be shifted whenever the
  // start moves.
  EXPECT_EQ(r->bMapAt(7), kIpAssigned);
  EXPECT_EQ(r->wAssignedCount(), 1);
}

TEST_F(IpRange, SetKeepsMarksInsideAndDropsTheOthers) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
  ASSERT_TRUE(Mark("192.1.2.12"));
  ASSERT_TRUE(Mark("192.1.2.18"));
  CIpRange* r = model_.ClassAt(0)->SubnetAt(0)->RangeAt(0);
  NetAddr start = A("192.1.2.12");
  // The new span, .12 to .16, lies wholly inside the block before it is set.
  ASSERT_TRUE(r->bHolds(start.bytes.data(), 5));
  // The block shrinks in place. The mark of .12 moves from index 2 to index 0, while .18 is now
  // outside and its mark is lost.
  r->vSet(start.bytes.data(), 5);
  EXPECT_EQ(Blocks(model_), (std::vector<std::string>{"192.1.2.12/5:192.1.2.12"}));
  EXPECT_EQ(r->bMapAt(0), kIpAssigned);
}

TEST_F(IpRange, BlockQueries) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
  CIpRange* r = model_.ClassAt(0)->SubnetAt(0)->RangeAt(0);
  for (const char* addr : {"192.1.2.10", "192.1.2.11", "192.1.2.15", "192.1.2.19"}) ASSERT_TRUE(Mark(addr));
  NetAddr twice = A("192.1.2.11"), outside = A("192.1.2.20"), free = A("192.1.2.12");
  {
    win::TraceCapture trace;
    // Marking an address twice is refused silently, and only the address outside the block leaves
    // a trace, so the text below has one line.
    EXPECT_FALSE(r->bMarkIpAssigned(twice.bytes.data()));
    EXPECT_FALSE(r->bMarkIpAssigned(outside.bytes.data()));
    EXPECT_EQ(trace.Text(), "bMarkIpAssigned(192.1.2.20) invalid\n");
  }
  EXPECT_TRUE(r->bIsFree(free.bytes.data()));
  EXPECT_FALSE(r->bIsFree(twice.bytes.data()));
  // Not free covers two cases, an address already handed out and one the block does not hold.
  EXPECT_FALSE(r->bIsFree(outside.bytes.data()));
  EXPECT_EQ(r->wAssignedCount(), 4);
  EXPECT_EQ(r->wFreeRunCount(), 2);  // .12-.14 and .16-.18
  std::uint8_t addr[corlan::kNetAddrSize];
  // The number counts from 0, so 2 asks for the third mark: .10, .11, then .15. With four marks, 4
  // is the first number out of range, and that is traced.
  ASSERT_TRUE(r->bGetNthAssigned(2, addr));
  EXPECT_EQ(T(addr), "192.1.2.15");
  win::TraceCapture trace;
  EXPECT_FALSE(r->bGetNthAssigned(4, addr));
  EXPECT_EQ(trace.Text(), "CIpRange()::bGetNthAssigned(4)=FALSE\n");

  struct Span {
    const char* start;
    WORD count;
    // Touching includes lying side by side, the condition under which spans merge; holding needs
    // the whole span inside.
    BOOL touches, holds;
  } spans[] = {{"192.1.2.5", 5, TRUE, FALSE},   {"192.1.2.4", 5, FALSE, FALSE}, {"192.1.2.20", 1, TRUE, FALSE},
               {"192.1.2.21", 1, FALSE, FALSE}, {"192.1.2.10", 10, TRUE, TRUE}, {"192.1.2.19", 2, TRUE, FALSE},
               {"192.1.2.12", 0, FALSE, FALSE}};
  // Five addresses from .5 end at .9, right beside the block, but five from .4 end at .8 and leave
  // a gap. A span of 0 addresses neither touches nor is held, even when its start is inside.
  for (const Span& s : spans) {
    NetAddr start = A(s.start);
    EXPECT_EQ(r->bTouches(start.bytes.data(), s.count), s.touches) << s.start << "/" << s.count;
    EXPECT_EQ(r->bHolds(start.bytes.data(), s.count), s.holds) << s.start << "/" << s.count;
  }
}

TEST_F(IpRange, FreeRunListNamesEachRunFirstAndLast) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
  CIpRange* r = model_.ClassAt(0)->SubnetAt(0)->RangeAt(0);
  for (const char* addr : {"192.1.2.10", "192.1.2.15", "192.1.2.16"}) ASSERT_TRUE(Mark(addr));
  // The odd starting value shows that the call writes the count itself.
  WORD runs = 99;
  HGLOBAL h = r->hFreeRunList(&runs);
  ASSERT_TRUE(h);
  EXPECT_EQ(runs, 2);
  // The memory holds exactly one record for each run, with no header and no closing record, so a
  // reader depends on the count that came with it.
  EXPECT_EQ(GlobalSize(h), 2 * kFreeRunSize);
  EXPECT_EQ(GlobalFlags(h) & GMEM_SHARE, GMEM_SHARE);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  std::vector<std::string> records;
  // The texts are copied out while the memory is locked, as p may not be used after GlobalUnlock.
  // The runs are what the marks at .10, .15 and .16 leave: .11 to .14 and .17 to .19.
  for (WORD i = 0; i < runs; ++i)
    records.push_back(T(p + i * kFreeRunSize + kFreeRunFirst) + "-" + T(p + i * kFreeRunSize + kFreeRunLast));
  EXPECT_EQ(p[kFreeRunFirst], corlan::kNetAddrIp);
  EXPECT_EQ(p[kFreeRunLast], corlan::kNetAddrIp);
  GlobalUnlock(h);
  EXPECT_EQ(records, (std::vector<std::string>{"192.1.2.11-192.1.2.14", "192.1.2.17-192.1.2.19"}));
  // The list belongs to the caller, who has to free it; TearDown checks for leaks.
  EXPECT_FALSE(corlan::TrackedFree(h, __FILE__, __LINE__));

  for (const char* addr :
       {"192.1.2.11", "192.1.2.12", "192.1.2.13", "192.1.2.14", "192.1.2.17", "192.1.2.18", "192.1.2.19"})
    ASSERT_TRUE(Mark(addr));
  // Once all ten addresses are marked there is no list at all rather than an empty one, and the
  // count is set to 0. There is nothing to free in that case.
  EXPECT_FALSE(r->hFreeRunList(&runs));
  EXPECT_EQ(runs, 0);
}

TEST_F(IpRange, FreeRangeIsTheFirstBlockOfTheGatewaysSubnetWithAFreeAddress) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 2), 0);
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.20", 2), 0);
  ASSERT_EQ(Add("255.255.255.0", "192.1.3.20", 2), 0);
  // The gateway is in no block itself; its subnet alone decides. The other two addresses have no
  // subnet in the model.
  NetAddr gw = A("192.1.2.1"), elsewhere = A("10.0.0.1"), noSubnet = A("192.1.4.1");
  EXPECT_EQ(T(model_.pFindFreeRange(gw.bytes.data())->Start()), "192.1.2.10");
  ASSERT_TRUE(Mark("192.1.2.10"));
  ASSERT_TRUE(Mark("192.1.2.11"));
  // The first block is full now, so the search moves on to the next one in the same subnet.
  EXPECT_EQ(T(model_.pFindFreeRange(gw.bytes.data())->Start()), "192.1.2.20");
  ASSERT_TRUE(Mark("192.1.2.20"));
  ASSERT_TRUE(Mark("192.1.2.21"));
  EXPECT_EQ(model_.pFindFreeRange(gw.bytes.data()), nullptr);
  EXPECT_EQ(model_.pFindFreeRange(elsewhere.bytes.data()), nullptr);
  EXPECT_EQ(model_.pFindFreeRange(noSubnet.bytes.data()), nullptr);
}

TEST_F(IpRange, DeletingTheLastBlockTakesItsSubnetAndNetworkWithIt) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.30", 10), 0);
  ASSERT_EQ(Add("255.255.0.0", "10.1.2.5", 5), 0);
  CIpSubnet* subnet = model_.ClassAt(0)->SubnetAt(0);
  // Deleting a block takes it out of its subnet, so index 0 names the next block when the same
  // statement runs again below.
  delete subnet->RangeAt(0);
  EXPECT_EQ(Blocks(model_), (std::vector<std::string>{"192.1.2.30/10", "10.1.2.5/5"}));
  // This was the subnet's last block, so the subnet and its network are deleted too, and the
  // pointer subnet must not be used after this line.
  delete subnet->RangeAt(0);
  EXPECT_EQ(model_.GetSize(), 1);
  EXPECT_EQ(T(model_.ClassAt(0)->Network()), "10.0.0.0");
  // The cascade also runs upwards from a subnet: its network has no other subnet and goes as well,
  // which leaves the model empty.
  delete model_.ClassAt(0)->SubnetAt(0);  // its blocks go with it
  EXPECT_EQ(model_.GetSize(), 0);
  win::TraceCapture trace;
  NetAddr s = A("1.1.1.1");
  // A block may exist without a subnet; deleting it only traces the fact.
  delete new CIpRange(nullptr, s.bytes.data(), 1);
  EXPECT_EQ(trace.Text(), "CIpRange object w/o parent CIpSubnet\n");
}

TEST_F(IpRange, SavedFileHasEachBlockThenItsHandedOutAddresses) {
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.10", 10), 0);
  ASSERT_EQ(Add("255.255.0.0", "10.1.2.5", 5), 0);
  // The later address is marked first, yet the file lists .10 before .13, since the marks are
  // written in address order.
  ASSERT_TRUE(Mark("192.1.2.13"));
  ASSERT_TRUE(Mark("192.1.2.10"));
  // The result is not checked, because a load without a file returns FALSE. The blocks already in
  // the model stay, and the save below writes them.
  model_.bCreateFromFile(Cfg().c_str());  // records the path; there is no file yet
  ASSERT_TRUE(model_.bSaveToFile());
  // The fields are subnet, mask, first address, last address and count; ten addresses from .10 end
  // at .19. The marks of a block follow it directly, and each line ends with CR and LF.
  EXPECT_EQ(ReadFile(Cfg()),
            "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\r\n# 192.1.2.10\r\n# 192.1.2.13\r\n"
            "10.1.0.0, 255.255.0.0, 10.1.2.5, 10.1.2.9, 5\r\n");
}

TEST_F(IpRange, MarkingAnAddressSavesTheFile) {
  WriteCfg("192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\n");
  ASSERT_TRUE(model_.bCreateFromFile(Cfg().c_str()));
  NetAddr a = A("192.1.2.11"), outside = A("192.1.2.30");
  // Unlike a mark set through the block, this one rewrites the file at once, and with it the line
  // end that was a bare LF in the input.
  EXPECT_TRUE(model_.bMarkAssigned(a.bytes.data()));
  EXPECT_EQ(ReadFile(Cfg()), "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\r\n# 192.1.2.11\r\n");
  // An address already handed out and one outside all blocks are both refused.
  EXPECT_FALSE(model_.bMarkAssigned(a.bytes.data()));
  EXPECT_FALSE(model_.bMarkAssigned(outside.bytes.data()));
}

TEST_F(IpRange, LoadKeepsTheGoodBlocksAndTracesEachRefusedLineOnce) {
  // The text has 49 characters and the spaces bring it to 300. Its fields would make a good block,
  // so length alone is the reason it is skipped.
  const std::string longLine = "192.1.9.0, 255.255.255.0, 192.1.9.1, 192.1.9.5, 5" + std::string(251, ' ');
  // The first marks stand ahead of the blocks they belong to, so marks can be applied only after
  // all blocks are read. Runs of commas count as one separator, and the spaces around a field are
  // dropped.
  WriteCfg(
      "; reserved blocks\r\n"
      "# 192.1.2.11,,, 192.1.2.12 ,10.1.2.6\r\n"
      "192.1.2.0,, 255.255.255.0 ,,192.1.2.10, 192.1.2.19,,,10\r\n"
      "192.1.3.0, 255.255.255.0, 192.1.3.10\r\n" +
      longLine +
      "\r\n"
      "192.1.4.0, 255.255.255.0, 192.1.4.10, 192.1.4.10, 0\r\n"
      "192.1.5.0, 255.255.255.0, 192.1.5.250, 192.1.5.255, 10\r\n"
      "10.1.0.0, 255.255.0.0, 10.1.2.5, 10.1.2.9, 5\r\n"
      "\r\n"
      "# 10.1.2.9\r\n"
      "# 192.1.9.1\r\n");
  ASSERT_GT(longLine.size(), 255u);
  win::TraceCapture trace;
  EXPECT_TRUE(model_.bCreateFromFile(Cfg().c_str()));
  EXPECT_EQ(Blocks(model_),
            (std::vector<std::string>{"192.1.2.10/10:192.1.2.11,192.1.2.12", "10.1.2.5/5:10.1.2.6,10.1.2.9"}));
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{
                               "bCreateFromFile(): fewer than five fields in \"192.1.3.0, 255.255.255.0, 192.1.3.10\"",
                               "bCreateFromFile(): line of 300 characters skipped",
                               "bCreateFromFile(): bad address count \"0\"",
                               "bCreateFromFile(): block (192.1.5.250, 10) passes 192.1.5.255",
                           }));
  EXPECT_EQ(model_.Assigned().dwCount(), 5u);
}

TEST_F(IpRange, BadFieldsAreRefusedOneTraceEach) {
  struct Case {
    // Each line has a single bad field, apart from the x in the first and fourth places. Those are
    // not checked, as the last load of this test shows by accepting them.
    const char* line;
    const char* trace;
  } cases[] = {
      {"x, 255.255.255.0x, 192.1.2.10, x, 5", "bCreateFromFile(): bad subnet mask \"255.255.255.0x\""},
      {"x, 255.0.255.0, 192.1.2.10, x, 5", "bCreateFromFile(): bad subnet mask \"255.0.255.0\""},
      {"x, 255.255.255.0, 192.1.2, x, 5", "bCreateFromFile(): bad start address \"192.1.2\""},
      {"x, 255.255.255.0, 00000001:0a3fd6010203, x, 5",
       "bCreateFromFile(): bad start address \"00000001:0a3fd6010203\""},
      {"x, 255.255.255.0, 192.1.2.10, x, 256", "bCreateFromFile(): bad address count \"256\""},
      {"x, 255.255.255.0, 192.1.2.10, x, 5a", "bCreateFromFile(): bad address count \"5a\""},
      {"x, 255.255.255.0, 192.1.2.10, x, -1", "bCreateFromFile(): bad address count \"-1\""},
      {"x, 255.255.255.0, 192.1.2.10, x,  ", "bCreateFromFile(): bad address count \"\""},
      {"#192.1.2.300", "bCreateFromFile(): bad assigned address \"192.1.2.300\""},
  };
  for (const Case& c : cases) {
    // The good block after the bad line shows that reading goes on, and it is what makes the load
    // return TRUE.
    WriteCfg(std::string(c.line) + "\n192.1.7.0, 255.255.255.0, 192.1.7.1, 192.1.7.1, 1\n");
    // A new model is needed for each case, because a load adds to the blocks that are already
    // there.
    CIpClassList model;
    win::TraceCapture trace;
    EXPECT_TRUE(model.bCreateFromFile(Cfg().c_str())) << c.line;
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{c.trace}) << c.line;
    EXPECT_EQ(Blocks(model), std::vector<std::string>{"192.1.7.1/1"}) << c.line;
  }
  // Leading zeros are decimal.
  WriteCfg("x, 255.255.255.0, 192.1.2.10, x, 010\n");
  CIpClassList model;
  ASSERT_TRUE(model.bCreateFromFile(Cfg().c_str()));
  // Read as octal, 010 would give 8 addresses; the block has 10.
  EXPECT_EQ(Blocks(model), std::vector<std::string>{"192.1.2.10/10"});
}

TEST_F(IpRange, LoadReportsMergesAndMaskConflicts) {
  // The second span runs from .15 to .24 and overlaps the first, so the two become .10 to .24, 15
  // addresses. The third is refused because the network already has another mask.
  WriteCfg(
      "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\n"
      "192.1.2.0, 255.255.255.0, 192.1.2.15, 192.1.2.24, 10\n"
      "192.1.2.0, 255.255.255.128, 192.1.2.100, 192.1.2.104, 5\n");
  // The lines are kept outside the lambda because the capture ends with it.
  std::vector<std::string> lines;
  win::testing::RunInTask([&] {
    AnswerOk();
    win::TraceCapture trace;
    EXPECT_TRUE(model_.bCreateFromFile(Cfg().c_str()));
    lines = trace.Lines();
  });
  // A merge is traced although it succeeds, and the load returns TRUE despite the refused line.
  // Only the mask conflict shows a box, so one queued answer is enough.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "bCreateFromFile(): iAddRange(255.255.255.0, 192.1.2.15, 10) overlap some existing CIpRange",
                       "bCreateFromFile(): iAddRange(255.255.255.128, 192.1.2.100, 5) error",
                   }));
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(Blocks(model_), std::vector<std::string>{"192.1.2.10/15"});
}

TEST_F(IpRange, FileWithoutAGoodBlockLoadsNothingAndMarksNothing) {
  WriteCfg("# 192.1.2.11\n192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 0\n");
  // A count of 0 makes the only block line bad, and a "#" line does not count as a block, so the
  // load reports failure.
  EXPECT_FALSE(model_.bCreateFromFile(Cfg().c_str()));
  EXPECT_EQ(model_.GetSize(), 0);
  // The path is recorded for a later save, also for a missing file.
  const fs::path missing = station_.suite() / "none.cfg";
  EXPECT_FALSE(model_.bCreateFromFile(missing.c_str()));
  EXPECT_EQ(model_.Path(), missing.string());
}

TEST_F(IpRange, ThousandsOfMarksSurviveSaveAndReload) {
  // 1,200 marks over five blocks of one class B subnet.
  for (int third = 1; third <= 5; ++third) {
    const std::string start = "172.16." + std::to_string(third) + ".1";
    // Each block runs from .1 to .254 of its own third byte. They share a subnet but stay five
    // blocks, so each call returns 0.
    ASSERT_EQ(Add("255.255.0.0", start.c_str(), 254), 0);
  }
  int marked = 0;
  // Five blocks hold 5 * 254 = 1270 addresses. The count stops the marking at 1200, so the last
  // block keeps 70 free and the file covers full blocks and a partly used one.
  for (int third = 1; third <= 5 && marked < 1200; ++third)
    for (int fourth = 1; fourth <= 254 && marked < 1200; ++fourth, ++marked) {
      const std::string addr = "172.16." + std::to_string(third) + "." + std::to_string(fourth);
      ASSERT_TRUE(Mark(addr.c_str()));
    }
  // This only records the path for the save, since the file does not exist yet.
  model_.bCreateFromFile(Cfg().c_str());
  ASSERT_TRUE(model_.bSaveToFile());
  const std::string saved = ReadFile(Cfg());
  const std::vector<std::string> before = Blocks(model_);
  ASSERT_TRUE(model_.bReload());
  // The reload replaces what the model held: the count is 1200 again, not doubled, and no block
  // was merged with an old copy of itself.
  EXPECT_EQ(model_.Assigned().dwCount(), 1200u);
  EXPECT_EQ(Blocks(model_), before);
  CIpClassList again;
  ASSERT_TRUE(again.bCreateFromFile(Cfg().c_str()));
  // A second model loaded from the file must write the same text, so nothing is lost or reordered
  // on the way.
  EXPECT_EQ(again.SaveText(), saved);
}

TEST_F(IpRange, SpanTouchingTwoBlocksIsSavedAsOneLine) {
  WriteCfg(
      "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\r\n# 192.1.2.10\r\n"
      "192.1.2.0, 255.255.255.0, 192.1.2.30, 192.1.2.39, 10\r\n# 192.1.2.39\r\n");
  ASSERT_TRUE(model_.bCreateFromFile(Cfg().c_str()));
  std::vector<IpSpan> absorbed;
  // The span from .20 to .29 fills the gap between the two blocks exactly and touches both. One of
  // them grows to .10 to .39 and the other is absorbed.
  ASSERT_EQ(Add("255.255.255.0", "192.1.2.20", 10, &absorbed), 1);
  ASSERT_EQ(absorbed.size(), 1u);
  ASSERT_TRUE(model_.bSaveToFile());
  // Two block lines become one of 30 addresses, and the marks of both old blocks follow it. A line
  // left over for the absorbed block would overlap on the next load.
  EXPECT_EQ(ReadFile(Cfg()),
            "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.39, 30\r\n# 192.1.2.10\r\n# 192.1.2.39\r\n");
}

TEST_F(IpRange, FailedSaveLeavesTheOldFileWhole) {
  const std::string old = "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\r\n";
  WriteCfg(old);
  ASSERT_TRUE(model_.bCreateFromFile(Cfg().c_str()));
  // The hook's false makes each write of the file fail until TearDown clears it.
  win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
  NetAddr a = A("192.1.2.12");
  win::TraceCapture trace;
  EXPECT_TRUE(model_.bMarkAssigned(a.bytes.data()));  // the mark stays, the file does not change
  EXPECT_FALSE(model_.bSaveToFile());
  EXPECT_EQ(ReadFile(Cfg()), old);
  // Both saves fail and each leaves its own line: the one inside bMarkAssigned and the direct
  // call.
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>(2, "bSaveToFile(" + Cfg().string() + ") failed")));
  // Memory and file now differ, as the mark is kept although it could not be saved. A later save
  // that succeeds would write it.
  EXPECT_EQ(Blocks(model_), std::vector<std::string>{"192.1.2.10/10:192.1.2.12"});
}

TEST_F(IpRange, FilePathsComeFromTheProfile) {
  // Without an entry in the profile the name is ipseed.cfg in the suite folder.
  EXPECT_EQ(BlockFilePath(), (station_.suite() / "ipseed.cfg").string());
  const std::string ini = (station_.suite() / "IPSEED.INI").string();
  // The entry holds a bare file name, which is placed in the suite folder too.
  WritePrivateProfileString("Files", "Cfg", "blocks.cfg", ini.c_str());
  EXPECT_EQ(BlockFilePath(), (station_.suite() / "blocks.cfg").string());
}

}  // namespace
