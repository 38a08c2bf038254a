// Adding devices, the pieces that need no platform: the kind of an object
// type and its add action, [Add Device] values, the address masks and the
// empty-address test, the identification entry's layout, the queue's bound,
// ARPINPUT.INI and the WM_REPAGC_ADDED block check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../src/bridge.h"
#include "bridge_task.h"
#include "corlan/corlan.h"
#include "maplink/identify.h"
#include "maplink/maplink.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using namespace maplink;
using win::testing::RunInTask;

// Each test writes its ini entries through station_ and does its work in AsBridge, so that the
// functions that read B() or open handles run inside a MAPLINK task. The tests of pure address and
// layout code below use plain TEST and need no station.
class AddPieces : public bridgetest::BridgeTask {};

// A text that does not parse is reported but does not stop the test, and the bytes come back as
// far as they were filled. The array is returned by value, so Addr(x).data() is valid only to the
// end of the full expression; keep a copy, as mask does, to use it longer.
std::array<BYTE, corlan::kNetAddrSize> Addr(const char* text) {
  std::array<BYTE, corlan::kNetAddrSize> a{};
  EXPECT_TRUE(corlan::TextToNetAddr(a.data(), text)) << text;
  return a;
}

TEST_F(AddPieces, ObjectTypesGiveTheirKindsAndActions) {
  const std::string ini = (station_.suite() / "maplink.ini").string();
  // The key is the type in hex digits. 0x2400 and 0x2401 have a value here, so they give an empty
  // kind but count as handled; 0x2402 has none and falls back to UNKNOWN.
  WritePrivateProfileString("Add Device", "2400", "HUB", ini.c_str());
  WritePrivateProfileString("Add Device", "2401", "SNIFFER,OV_SNIFF_ADD,x", ini.c_str());
  AsBridge([&] {
    const struct {
      WORD type;
      const char* kind;
      bool handled;
    } cases[] = {
        {4898, "FLATNET", true}, {4899, "", false},       {4900, "", false},       {4902, "", false},
        {8966, "UNKNOWN", true}, {8981, "UNKNOWN", true}, {8968, "EFLATNET", true}, {8969, "ESEGMENT", true},
        {8970, "TFLATNET", true}, {8972, "TSEGMENT", true}, {8973, "HUB", true},    {8987, "HUB", true},
        {8990, "HUB", true},     {8975, "BRIDGE", true},  {8988, "BRIDGE", true},  {8977, "ROUTER", true},
        {8991, "52KHUB", true},  {9024, "SWITCH", true},  {9043, "SWITCH", true},  {9041, "UNKNOWN", true},
        {0x2400, "", true},      {0x2401, "", true},      {0x2402, "UNKNOWN", true},
    };
    for (const auto& c : cases) {
      // Starts true so that the unhandled types, such as 4899, pass only if the function really
      // writes false.
      bool handled = true;
      EXPECT_EQ(strKindOfType(c.type, &handled), c.kind) << c.type;
      EXPECT_EQ(handled, c.handled) << c.type;
    }
    EXPECT_FALSE(hOnAddDevice(HWND(), 4900, 7));
    // The lower-case tflatnet gets the same action as TFLATNET would, so the lookup must ignore
    // case. SNIFFER is a kind known only from the ini file and has no action of its own.
    const std::pair<const char*, const char*> actions[] = {
        {"FLATNET", "OV_FLATNET_ADD"}, {"tflatnet", "OV_FLATNET_ADD"}, {"ESEGMENT", "OV_SEGMENT_ADD"},
        {"BRIDGE", "OV_BRIDGE_ADD"},   {"HUB", "OV_HUB_ADD"},          {"SWITCH", "OV_SWITCH_ADD"},
        {"52KHUB", "OV_52KHUB_ADD"},   {"UNKNOWN", "OV_UNKNOWN_ADD"},  {"ROUTER", "OV_ROUTER_ADD"},
        {"SNIFFER", ""},
    };
    for (const auto& [kind, action] : actions) EXPECT_EQ(strActionOfKind(kind), action) << kind;
  });
  std::string kind, action;
  // Without a comma the action must come back empty, not untouched.
  vSplitAddDevice("HUB", &kind, &action);
  EXPECT_EQ(kind, "HUB");
  EXPECT_EQ(action, "");
  // Only the first comma splits; later ones stay in the action, so the rest arrives as
  // "OV_SNIFF_ADD,x". The strings still hold the previous result, so both must be overwritten.
  vSplitAddDevice("SNIFFER,OV_SNIFF_ADD,x", &kind, &action);
  EXPECT_EQ(kind, "SNIFFER");
  EXPECT_EQ(action, "OV_SNIFF_ADD,x");
}

TEST(AddressForms, MasksAndEmptyAddresses) {
  auto mask = Addr("255.255.255.0");
  const struct {
    const char* addr;
    const char* network;  // null: masking fails
    bool empty;
  } cases[] = {
      {"10.1.2.3", "10.1.2.0", false},
      {"10.0.0.0", "10.0.0.0", true},
      {"0.1.2.3", "0.1.2.0", true},
      {"10.1.2.0", "10.1.2.0", true},
  };
  for (const auto& c : cases) {
    auto a = Addr(c.addr);
    BYTE out[corlan::kNetAddrSize];
    ASSERT_TRUE(bMaskNetAddr(a.data(), mask.data(), out)) << c.addr;
    // out is not initialised and the whole buffer is compared, so masking must also set the bytes
    // an IP address does not use.
    EXPECT_EQ(std::memcmp(out, Addr(c.network).data(), sizeof out), 0) << c.addr;
    EXPECT_EQ(bool(bIsAddrEmpty(a.data())), c.empty) << c.addr;
  }
  // IPX: the network number stays, the node goes; only the node counts for
  // emptiness.
  BYTE ipx[corlan::kNetAddrSize] = {corlan::kNetAddrIpx, 0, 0, 0, 0x2A, 0, 0x60, 0x8C, 1, 2, 3};
  BYTE out[corlan::kNetAddrSize];
  // The IP mask is passed on purpose: for IPX it must not touch the network number 0x2A, while the
  // six node bytes after it become zero.
  ASSERT_TRUE(bMaskNetAddr(ipx, mask.data(), out));
  const BYTE network[corlan::kNetAddrSize] = {corlan::kNetAddrIpx, 0, 0, 0, 0x2A};
  EXPECT_EQ(std::memcmp(out, network, sizeof out), 0);
  EXPECT_FALSE(bIsAddrEmpty(ipx));
  EXPECT_TRUE(bIsAddrEmpty(network));
  // A first byte of 7 is neither address type, so masking must refuse it.
  BYTE other[corlan::kNetAddrSize] = {7, 1, 2, 3, 4};
  EXPECT_FALSE(bMaskNetAddr(other, mask.data(), out));
}

TEST(IdentifyEntry, FieldsSitAtTheirOffsets) {
  BYTE block[kIdentifyEntrySize] = {};
  IdentifyEntryRef e(block);
  // A kind longer than its field is cut to kIeKindSize - 1 characters, which leaves room for the
  // NUL.
  e.set_kind(std::string(100, 'K'));
  EXPECT_EQ(e.kind().size(), kIeKindSize - 1);
  e.set_state(kStateWaiting);
  e.set_request_id(0x1234);
  e.set_purpose(kPurposeRepeater);
  e.set_answer(39, 0xBEEF);
  e.set_answer_length(60);
  EXPECT_EQ(block[394], 101);
  EXPECT_EQ(translator::ReadLe16(block + 480), 0x1234);
  EXPECT_EQ(translator::ReadLe16(block + 488), 101);
  // Answer word i lies at 398 + 2 * i, so word 39, the last of 40, is at 476 and the area ends
  // before the request id at 480.
  EXPECT_EQ(translator::ReadLe16(block + 398 + 78), 0xBEEF);
  // A length past the answer area reads as the area's 40 words.
  WORD words[kIeAnswerWords];
  EXPECT_EQ(e.CopyAnswer(words), kIeAnswerWords);
  EXPECT_EQ(words[39], 0xBEEF);
}

TEST_F(AddPieces, TheQueueHoldsAHundredEntries) {
  AsBridge([&] {
    // The mark comes before both table allocations, so the check at the end demands that
    // vCloseIdentifyQueue frees the tables as well as the queue.
    const win::ledger::Mark mark = win::ledger::MarkNow();
    B().identifyTable = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 200, __FILE__, __LINE__);
    B().allNetsTable = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 200, __FILE__, __LINE__);
    BYTE record[notebase::kRecordSize] = {};
    // The fourth argument runs from 1 to 100 and the next call passes 101, so that call is refused
    // because the queue is full and not because it repeats an entry.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(iIdentifyQueueAdd(record, "HUB", 8973, WORD(i + 1), 1, 5, 100), 1) << i;
    EXPECT_EQ(iIdentifyQueueAdd(record, "HUB", 8973, 101, 1, 5, 100), 0);
    EXPECT_EQ(B().queueCount, 100);
    vCloseIdentifyQueue();
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  });
}

TEST_F(AddPieces, ArpInputListsEachAddressItIsGivenAfterEachClear) {
  const std::string file = (station_.suite() / "ARPINPUT.INI").string();
  AsBridge([&] {
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(bClearArpInput());
      EXPECT_TRUE(bAddArpSubnet(Addr("10.1.2.0").data()));
      EXPECT_TRUE(bAddArpSubnet(Addr("10.1.2.0").data()));
      EXPECT_TRUE(bAddArpRouter(Addr("10.1.2.1").data()));
    }
  });
  char value[40] = {};
  // Each pass adds the same subnet twice. A total of 2 shows that duplicates are kept and that the
  // second clear removed the first pass; without the clear it would be 4.
  EXPECT_EQ(GetPrivateProfileInt("Subnets", "Total Subnets", 0, file.c_str()), 2);
  GetPrivateProfileString("Subnets", "Subnet2", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "10.1.2.0");
  EXPECT_EQ(GetPrivateProfileInt("Routers", "Total Routers", 0, file.c_str()), 1);
  GetPrivateProfileString("Routers", "Router1", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "10.1.2.1");
  GetPrivateProfileString("Subnets", "Subnet3", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "");
}

TEST_F(AddPieces, ARepeaterBlockSmallerThanAnAddressIsFreedAndIgnored) {
  AsBridge([&] {
    const win::ledger::Mark mark = win::ledger::MarkNow();
    // Both sizes are below that of a network address. The handler owns the block it is given, so
    // it must free it even when it returns 0; the ledger check after the loop proves that.
    for (DWORD size : {1u, 10u}) {
      HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, size);
      ASSERT_TRUE(h);
      EXPECT_EQ(iOnRepeaterAgentAdded(h), 0);
    }
    EXPECT_EQ(iOnRepeaterAgentAdded(HGLOBAL()), 0);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
    EXPECT_EQ(B().queueCount, 0);
  });
}

}  // namespace
