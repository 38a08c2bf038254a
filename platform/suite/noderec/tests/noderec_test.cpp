// The bridge's checks of the device database, through a description-database
// connection (NOTEBASE 22) as through a device-database one.
#include "noderec/noderec.h"

#include <gtest/gtest.h>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "win/temp_station.h"

namespace {

TEST(NodeRec, CountsWhatTheConnectionReads) {
  win::testing::TempStation station;
  {
    auto store = devstore::Store::Open();
    corlan::NetAddr a, b;
    corlan::TextToNetAddr(a.bytes.data(), "10.0.0.1");
    corlan::TextToNetAddr(b.bytes.data(), "10.0.0.2");
    ASSERT_TRUE(store->AddDevice(a));
    ASSERT_TRUE(store->AddDevice(b));
    ASSERT_TRUE(store->PutDescription(a, {"hub", 1, "r", "w"}));
  }
  LONG db = notebase::OpenDescriptionDb();
  ASSERT_GT(db, 0);
  EXPECT_EQ(noderec::CountDevices(db), 2);
  EXPECT_EQ(noderec::CountDescriptions(db), 1);
  nodebase::CloseDeviceDb(db);
  EXPECT_EQ(noderec::CountDevices(db), -1);
  EXPECT_EQ(noderec::CountDescriptions(db), -1);
}

}  // namespace
