// The bridge's checks of the device database, through a description-database
// connection (NOTEBASE 22) as through a device-database one.
#include "noderec/noderec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "win/temp_station.h"

namespace {

TEST(NodeRec, CountsWhatTheConnectionReads) {
  win::testing::TempStation station;
  {
    // The store is closed at the end of this block, before the connection under test is opened.
    auto store = devstore::Store::Open();
    corlan::NetAddr a, b;
    corlan::TextToNetAddr(a.bytes.data(), "10.0.0.1");
    corlan::TextToNetAddr(b.bytes.data(), "10.0.0.2");
    ASSERT_TRUE(store->AddDevice(a));
    ASSERT_TRUE(store->AddDevice(b));
    ASSERT_TRUE(store->PutDescription(a, {"hub", 1, "r", "w"}));
  }
  // The connection comes from NOTEBASE but is closed through NODEBASE and counted by NODEREC: the
  // three share one kind of connection number.
  LONG db = notebase::OpenDescriptionDb();
  ASSERT_GT(db, 0);
  // Two devices but one description: the differing counts show that each function reads its own
  // records.
  EXPECT_EQ(noderec::CountDevices(db), 2);
  EXPECT_EQ(noderec::CountDescriptions(db), 1);
  nodebase::CloseDeviceDb(db);
  // After the close the answer is -1, which a caller can tell from the 0 of an open but empty
  // database.
  EXPECT_EQ(noderec::CountDevices(db), -1);
  EXPECT_EQ(noderec::CountDescriptions(db), -1);
}

}  // namespace

namespace {

corlan::NetAddr Addr(const char* text) {
  corlan::NetAddr a;
  corlan::TextToNetAddr(a.bytes.data(), text);
  return a;
}

TEST(NodeRec, RecordsWalkInOrderAndAreFoundByHostName) {
  win::testing::TempStation station;
  {
    auto store = devstore::Store::Open();
    // Added in descending order, so the ascending walk checked below cannot be mere insertion
    // order.
    for (const char* text : {"10.0.0.9", "10.0.0.2"}) ASSERT_TRUE(store->AddDevice(Addr(text)));
    auto id = store->DeviceByAddress(Addr("10.0.0.9"));
    const std::string host = "Closet-Hub";
    ASSERT_TRUE(store->SetAttribute(*id, devstore::kAttrHostName,
                                    {true, std::vector<std::uint8_t>(host.begin(), host.end())}));
  }
  LONG db = nodebase::OpenDeviceDb();
  ASSERT_GT(db, 0);
  ASSERT_TRUE(noderec::BeginRecordUse(db));
  std::vector<std::string> walked;
  for (LONG r = noderec::FirstDevice(db); r; r = noderec::NextDevice(db)) {
    std::uint8_t a[corlan::kNetAddrSize] = {};
    // The address is not a text, so it fills the buffer exactly, with no byte kept for a zero.
    ASSERT_EQ(noderec::ReadAttribute(db, r, devstore::kAttrNetAddr, a, sizeof a), int(sizeof a));
    char text[32] = {};
    corlan::NetAddrToText(a, text, sizeof text);
    walked.push_back(text);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"10.0.0.2", "10.0.0.9"}));
  // The loop has already run off the end; asking again must not restart the walk.
  EXPECT_EQ(noderec::NextDevice(db), 0);
  const struct {
    const char* name;
    bool found;
  } names[] = {{"Closet-Hub", true}, {"closet-hub", true}, {"Closet", false}, {"", false}};
  // "Closet" is only the start of the stored name and must not match; the empty name is refused
  // before the walk begins.
  for (const auto& n : names) EXPECT_EQ(noderec::DeviceByName(db, n.name) != 0, n.found) << n.name;
  // Both lookups must lead to the same reference, not merely to some device.
  EXPECT_EQ(noderec::DeviceByName(db, "closet-hub"), noderec::DeviceByAddress(db, Addr("10.0.0.9").bytes.data()));
  noderec::EndRecordUse(db);
  nodebase::CloseDeviceDb(db);
  // A closed connection gives nothing.
  EXPECT_FALSE(noderec::BeginRecordUse(db));
  EXPECT_EQ(noderec::FirstDevice(db), 0);
  EXPECT_EQ(noderec::DeviceByName(db, "Closet-Hub"), 0);
}

}  // namespace
