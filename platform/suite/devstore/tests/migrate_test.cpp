// A store made before descriptions had record ids and kinds opens with every
// row kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "win/temp_station.h"

namespace {

corlan::NetAddr Addr(const char* text) {
  corlan::NetAddr a;
  EXPECT_TRUE(corlan::TextToNetAddr(a.bytes.data(), text)) << text;
  return a;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

void Bind(sqlite3* db, const char* sql, const corlan::NetAddr& a) {
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_blob(st, 1, a.bytes.data(), int(a.bytes.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
}

// A store as it was before descriptions had ids and kinds: a device at a,
// descriptions of a and b, a user.
void MakeOldStore(const corlan::NetAddr& a, const corlan::NetAddr& b) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(devstore::DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr),
            SQLITE_OK);
  Exec(db,
       "CREATE TABLE devices (id INTEGER PRIMARY KEY, addr BLOB NOT NULL UNIQUE);"
       "CREATE TABLE attributes (device INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,"
       " number INTEGER NOT NULL, is_text INTEGER NOT NULL, value BLOB NOT NULL, PRIMARY KEY (device, number));"
       "CREATE TABLE descriptions (addr BLOB PRIMARY KEY, name TEXT NOT NULL, device_type INTEGER NOT NULL,"
       " read_community TEXT NOT NULL, write_community TEXT NOT NULL);"
       "CREATE TABLE users (name TEXT PRIMARY KEY COLLATE NOCASE, level INTEGER NOT NULL, hash TEXT NOT NULL);"
       "INSERT INTO users VALUES ('admin', 0, '$argon2id$x');");
  Bind(db, "INSERT INTO devices (addr) VALUES (?1)", a);
  Bind(db, "INSERT INTO descriptions VALUES (?1, 'nine', 8982, 'rd-nine', 'wr-nine')", a);
  Bind(db, "INSERT INTO descriptions VALUES (?1, 'four', 0, 'rd-four', '')", b);
  sqlite3_close(db);
}

TEST(DeviceStoreMigration, DescriptionsKeyedByAddressGainIdsAndKinds) {
  win::testing::TempStation station;
  const corlan::NetAddr a = Addr("10.0.0.9"), b = Addr("10.0.0.4");
  MakeOldStore(a, b);
  for (int open = 0; open < 2; ++open) {  // the second open finds nothing to move
    SCOPED_TRACE(open);
    auto store = devstore::Store::Open();
    ASSERT_NE(store, nullptr);
    auto nine = store->DescriptionOf(a);
    auto four = store->DescriptionOf(b);
    ASSERT_TRUE(nine && four);
    EXPECT_EQ(four->id, 1);  // ids in address order
    EXPECT_EQ(nine->id, 2);
    EXPECT_EQ(nine->kind, devstore::kOtherDeviceKind);
    EXPECT_EQ(nine->name, "nine");
    EXPECT_EQ(nine->deviceType, 8982);
    EXPECT_EQ(nine->readCommunity, "rd-nine");
    EXPECT_EQ(nine->writeCommunity, "wr-nine");
    EXPECT_EQ(four->readCommunity, "rd-four");
    EXPECT_TRUE(store->DeviceByAddress(a));
    EXPECT_TRUE(store->UserOf("admin"));
    auto byId = store->DescriptionById(2);
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->first, a);
  }
  // The moved table takes new kinds beside the old rows.
  auto store = devstore::Store::Open();
  devstore::Description net{"NET", 0, "rd", "wr", 1};
  auto id = store->StoreDescription(a, net, devstore::Put::kAdd);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 3);
  EXPECT_EQ(store->DescriptionsOf(a).size(), 2u);
  EXPECT_EQ(store->DescriptionOf(a)->name, "nine");  // a device's before a network's
}

}  // namespace

namespace {

// A move that fails leaves the old store as it was, and the next open moves it.
TEST(DeviceStoreMigration, AFailedMoveLosesNothing) {
  win::testing::TempStation station;
  const corlan::NetAddr a = Addr("10.0.0.9"), b = Addr("10.0.0.4");
  MakeOldStore(a, b);
  devstore::detail::SetStatementHook([](std::string_view sql) { return sql.find("DROP TABLE") == sql.npos; });
  std::string error;
  EXPECT_EQ(devstore::Store::Open(&error), nullptr);
  EXPECT_NE(error.find("cannot be prepared"), std::string::npos) << error;
  devstore::detail::SetStatementHook(nullptr);
  auto store = devstore::Store::Open();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->DescriptionOf(a));
  EXPECT_EQ(store->DescriptionOf(a)->readCommunity, "rd-nine");
  EXPECT_EQ(store->DescribedAddresses().size(), 2u);
}

// Record ids travel in 32 bits: past the last one an add is refused and
// nothing is written.
TEST(DeviceStoreRecordIds, AnAddPastTheLast32BitIdIsRefused) {
  win::testing::TempStation station;
  auto store = devstore::Store::Open();
  ASSERT_NE(store, nullptr);
  devstore::Description d{"a", 0, "rd", "wr"};
  ASSERT_TRUE(store->StoreDescription(Addr("10.0.1.1"), d, devstore::Put::kAdd));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(devstore::DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    Exec(db, "UPDATE descriptions SET id = 2147483647");
    sqlite3_close(db);
  }
  EXPECT_FALSE(store->StoreDescription(Addr("10.0.1.2"), d, devstore::Put::kAdd));
  EXPECT_FALSE(store->DescriptionOf(Addr("10.0.1.2")));
  // Replacing the last one still works, under its id.
  EXPECT_EQ(store->StoreDescription(Addr("10.0.1.1"), d, devstore::Put::kReplace), devstore::kMaxRecordId);
}

}  // namespace
