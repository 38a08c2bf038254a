// NOTEBASE over a connection: the record's fields through the store and
// back, the add and replace codes, the access calls, and which writes are
// announced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"
#include "db_change_listener.h"

namespace {

using namespace notebase;

struct Record {
  std::uint8_t bytes[kRecordSize] = {};
  DescriptionRecordRef ref() { return DescriptionRecordRef(bytes); }
  const std::uint8_t* data() const { return bytes; }
};

Record MakeRecord(const char* addr, const char* name, const char* read = "rd", const char* write = "wr") {
  Record r;
  EXPECT_TRUE(corlan::TextToNetAddr(r.bytes, addr)) << addr;
  r.ref().set_name(name);
  r.ref().set_read_community(read);
  r.ref().set_write_community(write);
  return r;
}

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    db_ = OpenDescriptionDb();
    ASSERT_GT(db_, 0);
  }
  void TearDown() override {
    nodebase::CloseDeviceDb(db_);
    win::testing::ResetDesktop();
  }
  win::testing::TempStation station_;
  LONG db_ = 0;
};

// Every field of the record comes back where it was written, each text
// within its field.
TEST_F(Records, RecordFieldsComeBackWithinTheirFields) {
  struct Case {
    const char* what;
    std::string name, read, write, text220;
    std::string wantName, wantRead, wantWrite, wantText220;
  };
  const std::string n40(40, 'n'), r80(80, 'r'), w80(80, 'w'), t40(40, 't');
  const Case cases[] = {
      {"short texts", "hub-1", "r3ad", "wr1te", "rack 4", "hub-1", "r3ad", "wr1te", "rack 4"},
      {"empty texts", "", "", "", "", "", "", "", ""},
      {"fields full without their zero", n40, r80, w80, t40, n40.substr(0, 39), r80.substr(0, 79), w80.substr(0, 79),
       t40.substr(0, 39)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r;
    std::string addr = "10.9.0." + std::to_string(++n);
    ASSERT_TRUE(corlan::TextToNetAddr(r.bytes, addr.c_str()));
    // Fill the fields byte for byte, so a full field has no zero.
    std::memcpy(r.bytes + kRecName, c.name.data(), c.name.size());
    std::memcpy(r.bytes + kRecReadCommunity, c.read.data(), c.read.size());
    std::memcpy(r.bytes + kRecWriteCommunity, c.write.data(), c.write.size());
    std::memcpy(r.bytes + kRecText220, c.text220.data(), c.text220.size());
    r.ref().set_word211(0xBEEF);
    r.ref().set_byte213(0x7F);
    r.ref().set_device_type(0x2316);
    LONG id = WriteDescription(db_, 5, kWriteAdd, r.data());
    ASSERT_GT(id, 0);

    auto store = devstore::Store::Open();
    auto found = store->DescriptionById(id);
    ASSERT_TRUE(found);
    EXPECT_TRUE(corlan::EqualNetAddr(found->first.bytes.data(), r.bytes));
    const devstore::Description& d = found->second;
    EXPECT_EQ(d.kind, 5);
    EXPECT_EQ(d.name, c.wantName);
    EXPECT_EQ(d.readCommunity, c.wantRead);
    EXPECT_EQ(d.writeCommunity, c.wantWrite);
    EXPECT_EQ(d.text220, c.wantText220);
    EXPECT_EQ(d.word211, 0xBEEF);
    EXPECT_EQ(d.byte213, 0x7F);
    EXPECT_EQ(d.deviceType, 0x2316);

    char community[kRecCommunitySize + 1];
    std::memset(community, 'Z', sizeof community);
    WORD value = 0;
    ASSERT_TRUE(ReadCommunity(db_, r.bytes, kReadCommunity, community, &value));
    EXPECT_EQ(std::string(community), c.wantRead);
    EXPECT_EQ(community[kRecCommunitySize], 'Z');
    EXPECT_EQ(value, 0x2316);
    ASSERT_TRUE(ReadCommunity(db_, r.bytes, kWriteCommunity, community, nullptr));
    EXPECT_EQ(std::string(community), c.wantWrite);
    value = 0;
    ASSERT_TRUE(ReadDeviceValue(db_, r.bytes, &value));
    EXPECT_EQ(value, 0x2316);

    char name[kNameSize + 1];
    std::memset(name, 'Z', sizeof name);
    ASSERT_TRUE(ReadDescriptionAttribute(db_, DWORD(id), kAttrName, name));
    EXPECT_EQ(std::string(name), c.wantName);
    EXPECT_EQ(name[kNameSize], 'Z');
    std::uint8_t got[corlan::kNetAddrSize + 1];
    std::memset(got, 0xEE, sizeof got);
    ASSERT_TRUE(ReadDescriptionAttribute(db_, DWORD(id), kAttrNetAddr, got));
    EXPECT_EQ(std::memcmp(got, r.bytes, corlan::kNetAddrSize), 0);
    EXPECT_EQ(got[corlan::kNetAddrSize], 0xEE);

    // The suite's readers of ordinals 45 and 67 see the same description.
    char shown[kNameSize];
    EXPECT_EQ(GetDeviceName(r.bytes, shown), int(c.wantName.size()));
    char read[kReadCommunitySize];
    WORD type = 0;
    EXPECT_TRUE(GetCommunity(r.bytes, 0, kReadCommunity, read, &type));
    EXPECT_EQ(std::string(read), c.wantRead.substr(0, kReadCommunitySize - 1));
    EXPECT_EQ(type, 0x2316);
  }
}

TEST_F(Records, AddAndReplaceCodesAndWhatIsRefused) {
  Record hub = MakeRecord("10.1.1.5", "hub");
  LONG id = WriteDescription(db_, 5, kWriteAdd, hub.data());
  ASSERT_GT(id, 0);
  Record renamed = MakeRecord("10.1.1.5", "renamed");
  struct Case {
    const char* what;
    WORD kind, code;
    const Record* record;
    bool ok;
  };
  Record noKind = hub;
  noKind.bytes[0] = 0;
  Record unknownKind = hub;
  unknownKind.bytes[0] = 7;
  const Case cases[] = {
      {"an add of a described address and kind", 5, kWriteAdd, &renamed, false},
      {"a replace", 5, kWriteReplace, &renamed, true},
      {"a replace with nothing to replace", 4, kWriteReplace, &hub, false},
      {"class 0", 0, kWriteAdd, &hub, false},
      {"class 6", 6, kWriteAdd, &hub, false},
      {"kind 17 is no class", 17, kWriteAdd, &hub, false},
      {"code 31", 5, 31, &hub, false},
      {"no record", 5, kWriteAdd, nullptr, false},
      {"an address of no kind", 3, kWriteAdd, &noKind, false},
      {"an address of an unknown kind", 3, kWriteAdd, &unknownKind, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LONG got = WriteDescription(db_, c.kind, c.code, c.record ? c.record->data() : nullptr);
    EXPECT_EQ(got > 0, c.ok);
    if (c.ok) {
      EXPECT_EQ(got, id);  // a replaced description keeps its id
    }
  }
  EXPECT_EQ(WriteDescription(db_ + 100, 5, kWriteAdd, MakeRecord("10.1.1.6", "x").data()), 0);

  // A flat network and the box behind it share the repeater's address: two
  // records, each with its own id; the box has no name of its own, so the
  // address shows the network's.
  Record net = MakeRecord("10.1.2.9", "LAB NET");
  LONG netId = WriteDescription(db_, 1, kWriteAdd, net.data());
  Record box = net;
  box.bytes[kRecName] = 0;
  LONG boxId = WriteDescription(db_, 5, kWriteAdd, box.data());
  ASSERT_GT(netId, 0);
  ASSERT_GT(boxId, 0);
  EXPECT_NE(netId, boxId);
  char name[kNameSize];
  EXPECT_EQ(GetDeviceName(net.bytes, name), 7);
  EXPECT_STREQ(name, "LAB NET");
  char label[kNameSize];
  ASSERT_TRUE(ReadDescriptionAttribute(db_, DWORD(boxId), kAttrName, label));
  EXPECT_STREQ(label, "");

  // The bytes behind an IP address's four are no part of it.
  Record junk = MakeRecord("10.1.3.1", "j");
  std::memset(junk.bytes + 5, 0x55, 6);
  ASSERT_GT(WriteDescription(db_, 3, kWriteAdd, junk.data()), 0);
  Record clean = MakeRecord("10.1.3.1", "j");
  WORD value = 1;
  EXPECT_TRUE(ReadDeviceValue(db_, clean.bytes, &value));

  EXPECT_FALSE(ReadDescriptionAttribute(db_, 999, kAttrName, name));
  EXPECT_FALSE(ReadDescriptionAttribute(db_, DWORD(id), 29, name));
  char community[kRecCommunitySize] = "x";
  EXPECT_FALSE(ReadCommunity(db_, MakeRecord("10.7.7.7", "").bytes, kReadCommunity, community, nullptr));
  EXPECT_STREQ(community, "");
  EXPECT_FALSE(ReadCommunity(db_, hub.bytes, 3, community, nullptr));
}

TEST_F(Records, AccessCallsNestAndAReadLockHoldsOffWrites) {
  EXPECT_FALSE(BeginAccess(db_ + 100));
  EXPECT_FALSE(LockDescriptions(db_ + 100));
  EXPECT_FALSE(BeginWriteRun(db_ + 100));
  ReleaseDescriptions(db_ + 100);  // nothing to end
  EndWriteRun(db_ + 100);

  // The synchronisation's run: 63 and 24, writes, 64 and 26.
  ASSERT_TRUE(BeginWriteRun(db_));
  ASSERT_TRUE(BeginAccess(db_));
  EXPECT_GT(WriteDescription(db_, 3, kWriteAdd, MakeRecord("10.2.0.1", "a").data()), 0);
  EndWriteRun(db_);
  ReleaseDescriptions(db_);

  // A read lock gives a steady view: writes on the connection wait for its end.
  ASSERT_TRUE(LockDescriptions(db_));
  ASSERT_TRUE(LockDescriptions(db_));
  EXPECT_EQ(WriteDescription(db_, 3, kWriteAdd, MakeRecord("10.2.0.2", "b").data()), 0);
  ReleaseDescriptions(db_);
  EXPECT_EQ(WriteDescription(db_, 3, kWriteAdd, MakeRecord("10.2.0.2", "b").data()), 0);
  ReleaseDescriptions(db_);
  EXPECT_GT(WriteDescription(db_, 3, kWriteAdd, MakeRecord("10.2.0.2", "b").data()), 0);

  // A closed connection's handle opens nothing, and a new connection that
  // gets the handle again starts with no lock.
  ASSERT_TRUE(LockDescriptions(db_));
  nodebase::CloseDeviceDb(db_);
  EXPECT_FALSE(LockDescriptions(db_));
  db_ = OpenDescriptionDb();
  ASSERT_GT(db_, 0);
  EXPECT_GT(WriteDescription(db_, 3, kWriteAdd, MakeRecord("10.2.0.3", "c").data()), 0);
}

// Ordinal 74 stores a described device and announces it; the bulk writes of
// ordinal 28 announce nothing.
TEST_F(Records, StoringADeviceIsAnnouncedBulkWritesAreNot) {
  LONG deviceDb = nodebase::OpenDeviceDb();
  ASSERT_GT(deviceDb, 0);
  LONG hubId = 0, bridgeId = 0, netId = 0;
  win::testing::RunInTask([&] {
    ASSERT_TRUE(notebase::testing::ListenForChanges());
    ASSERT_GT(WriteDescription(db_, 5, kWriteAdd, MakeRecord("10.3.0.1", "bulk").data()), 0);
    ASSERT_GT(WriteDescription(db_, 5, kWriteReplace, MakeRecord("10.3.0.1", "bulk2").data()), 0);
    EXPECT_FALSE(win::testing::PumpUntil([] { return !notebase::testing::Changes().empty(); }, std::chrono::milliseconds(300)));

    Record hub = MakeRecord("10.3.0.2", "hub");
    hubId = StoreDevice(HWND(), deviceDb, 0, 0, 5, 2002, hub.data(), "");
    bridgeId = StoreDevice(HWND(), deviceDb, 0, 0, 4, 2002, MakeRecord("10.3.0.3", "br").data(), "");
    netId = StoreDevice(HWND(), deviceDb, 0, 0, 1, 2002, MakeRecord("10.3.0.0", "NET").data(), "");
    // A second store of the same device and kind replaces it under its id.
    EXPECT_EQ(StoreDevice(HWND(), deviceDb, 0, 0, 5, 2002, MakeRecord("10.3.0.2", "hub-b").data(), ""), hubId);
    // Refused: no kind, a kind not listed, a closed connection, no record.
    EXPECT_EQ(StoreDevice(HWND(), deviceDb, 0, 0, 0, 2002, hub.data(), ""), 0);
    EXPECT_EQ(StoreDevice(HWND(), deviceDb, 0, 0, 6, 2002, hub.data(), ""), 0);
    EXPECT_EQ(StoreDevice(HWND(), deviceDb + 100, 0, 0, 5, 2002, hub.data(), ""), 0);
    EXPECT_EQ(StoreDevice(HWND(), deviceDb, 0, 0, 5, 2002, nullptr, ""), 0);
    EXPECT_TRUE(win::testing::PumpUntil([] { return notebase::testing::Changes().size() >= 4; }, std::chrono::seconds(5)));
    win::testing::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  });
  ASSERT_GT(hubId, 0);
  const std::vector<notebase::testing::Change>& seen = notebase::testing::Changes();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, 5);
  EXPECT_EQ(seen[0].second, hubId);
  EXPECT_EQ(seen[1].first, 4);
  EXPECT_EQ(seen[1].second, bridgeId);
  EXPECT_EQ(seen[2].first, 1);
  EXPECT_EQ(seen[2].second, netId);
  EXPECT_EQ(seen[3].second, hubId);

  // Devices join the device database; a network does not.
  auto store = devstore::Store::Open();
  corlan::NetAddr a;
  ASSERT_TRUE(corlan::TextToNetAddr(a.bytes.data(), "10.3.0.2"));
  EXPECT_TRUE(store->DeviceByAddress(a));
  ASSERT_TRUE(corlan::TextToNetAddr(a.bytes.data(), "10.3.0.0"));
  EXPECT_FALSE(store->DeviceByAddress(a));
  EXPECT_TRUE(store->DescriptionOf(a, 1));
  nodebase::CloseDeviceDb(deviceDb);
}

}  // namespace
