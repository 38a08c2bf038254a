/*
 * Exercises the device store on temporary stations, both through Store and through the nodebase,
 * noderec and notebase calls that read the same database. The fixture tests cover round trips,
 * read snapshots, undone writes and text cut to buffers. The later groups open their own stations
 * to check file modes, secrets in the log, locks, refused paths, damaged files and the store
 * shared by lookups. The statement hook is process-wide, so tests that set it clear it again
 * before they go on.
 */
#include "devstore/devstore.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "corlan/corlan.h"
#include "nodebase/nodebase.h"
#include "noderec/noderec.h"
#include "notebase/notebase.h"
#include "win/temp_station.h"
#include "win/trace.h"

namespace {

using win::testing::TempStation;

using namespace devstore;

// Uses EXPECT because a function that returns a value cannot use ASSERT; a bad text is reported
// with its spelling and the test goes on.
corlan::NetAddr Addr(const char* text) {
  corlan::NetAddr a;
  EXPECT_TRUE(corlan::TextToNetAddr(a.bytes.data(), text)) << text;
  return a;
}

// Stores the characters without the terminating zero, so "alpha" becomes five bytes.
Attribute Text(const char* s) { return {true, std::vector<std::uint8_t>(s, s + std::strlen(s))}; }

class DeviceStore : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use store_ without
  // checking it.
  void SetUp() override {
    store_ = Store::Open();
    ASSERT_NE(store_, nullptr);
  }
  // An ASSERT that fails in here leaves only this helper; the calling test carries on.
  void Device(const char* addr, const char* host, const char* kind, std::vector<std::uint8_t> hw) {
    auto id = store_->AddDevice(Addr(addr));
    ASSERT_TRUE(id);
    ASSERT_TRUE(store_->SetAttribute(*id, kAttrHostName, Text(host)));
    ASSERT_TRUE(store_->SetAttribute(*id, kAttrKind, Text(kind)));
    ASSERT_TRUE(store_->SetAttribute(*id, kAttrHwAddr, {false, std::move(hw)}));
  }
  // The order matters: the station exists before SetUp opens a store in it, and members are
  // destroyed in reverse, so the store closes before the station goes.
  TempStation station_;
  std::unique_ptr<Store> store_;
};

TEST_F(DeviceStore, DevicesRoundTripThroughNodebaseAndNoderec) {
  Device("10.0.0.20", "beta", "switch", {0, 1, 2, 3, 4, 5});
  Device("10.0.0.3", "alpha", "box", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
  Device("00000001:0000C0A80001", "ipx-one", "box", {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(store_->AddDevice(Addr("10.0.0.3")), store_->DeviceByAddress(Addr("10.0.0.3")));  // no duplicate

  LONG db = nodebase::OpenDeviceDb();
  ASSERT_GT(db, 0);
  ASSERT_TRUE(nodebase::ReadLockDeviceDb(db));
  // Address order: IP before IPX, then the bytes.
  std::vector<std::string> order;
  std::uint8_t slot[11];
  // The slot is both input and output: NextDeviceAddress reads the address last given and
  // overwrites it with the following one.
  for (BOOL more = nodebase::FirstDeviceAddress(db, slot); more; more = nodebase::NextDeviceAddress(db, slot)) {
    char text[32];
    corlan::NetAddrToText(slot, text, sizeof text);
    order.emplace_back(text);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.3", "10.0.0.20", "00000001:0000C0A80001"}));

  corlan::NetAddr a = Addr("10.0.0.3");
  LONG device = noderec::DeviceByAddress(db, a.bytes.data());
  ASSERT_GT(device, 0);
  char host[27];
  EXPECT_EQ(noderec::ReadAttribute(db, device, kAttrHostName, host, sizeof host), 5);
  EXPECT_STREQ(host, "alpha");
  // Four bytes hold three characters and the terminator. The result is 3, the number copied, not
  // the 5 that are stored.
  char cut[4];
  EXPECT_EQ(noderec::ReadAttribute(db, device, kAttrHostName, cut, sizeof cut), 3);
  EXPECT_STREQ(cut, "alp");
  std::uint8_t hw[6];
  EXPECT_EQ(noderec::ReadAttribute(db, device, kAttrHwAddr, hw, sizeof hw), 6);
  EXPECT_EQ(hw[5], 0xFF);
  // Device never sets this attribute; the store answers it from the device's own address.
  std::uint8_t addr[11];
  EXPECT_EQ(noderec::ReadAttribute(db, device, kAttrNetAddr, addr, sizeof addr), 11);
  EXPECT_EQ(std::memcmp(addr, a.bytes.data(), 11), 0);
  // The buffer starts as "x" to show that a missing attribute empties it as well as returning 0.
  char none[8] = "x";
  EXPECT_EQ(noderec::ReadAttribute(db, device, 77, none, sizeof none), 0);
  EXPECT_STREQ(none, "");
  corlan::NetAddr unknown = Addr("10.9.9.9");
  EXPECT_EQ(noderec::DeviceByAddress(db, unknown.bytes.data()), 0);

  char text[nodebase::kHwAddrTextSize];
  // Six bytes make 12 hex digits and 5 colons, hence 17.
  EXPECT_EQ(nodebase::HardwareAddressText(db, hw, text), 17);
  EXPECT_STREQ(text, "AA:BB:CC:DD:EE:FF");
  nodebase::UnlockDeviceDb(db);
  nodebase::CloseDeviceDb(db);
  // A closed connection answers nothing.
  EXPECT_FALSE(nodebase::ReadLockDeviceDb(db));
  EXPECT_EQ(noderec::DeviceByAddress(db, a.bytes.data()), 0);
  EXPECT_EQ(nodebase::HardwareAddressText(db, hw, text), 0);
  EXPECT_FALSE(nodebase::FirstDeviceAddress(db, slot));
}

TEST_F(DeviceStore, AReadLockSeesOneStateAndRefusesWritesOnItsConnection) {
  Device("10.0.0.1", "one", "box", {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(store_->BeginRead());
  // Refused by Write before any SQL runs, because this store has its own read open.
  EXPECT_FALSE(store_->AddDevice(Addr("10.0.0.2")));
  // Another connection writes meanwhile; the locked view does not change.
  auto other = Store::Open();
  ASSERT_NE(other, nullptr);
  // Write-ahead logging lets this commit go through although the first store is still reading.
  ASSERT_TRUE(other->AddDevice(Addr("10.0.0.2")));
  EXPECT_FALSE(store_->DeviceByAddress(Addr("10.0.0.2")));
  store_->EndRead();
  // The read has ended, so a new lookup sees the other connection's commit.
  EXPECT_TRUE(store_->DeviceByAddress(Addr("10.0.0.2")));
}

TEST_F(DeviceStore, AFailedWriteLeavesNothingHalfDone) {
  auto id = store_->AddDevice(Addr("10.0.0.1"));
  ASSERT_TRUE(id);
  // Refuses just the attribute insert. BEGIN and ROLLBACK still pass, so the failure arises inside
  // the transaction and is undone there.
  detail::SetStatementHook([](std::string_view sql) { return sql.find("INSERT OR REPLACE INTO attributes") == sql.npos; });
  EXPECT_FALSE(store_->SetAttribute(*id, kAttrHostName, Text("lost")));
  // The device insert succeeds, its read-back fails: the whole add is undone.
  detail::SetStatementHook([](std::string_view sql) { return sql.find("SELECT id FROM devices") == sql.npos; });
  EXPECT_FALSE(store_->AddDevice(Addr("10.0.0.9")));
  // Cleared before the checks: DeviceByAddress uses the very SELECT the hook refuses, so with the
  // hook still set the device would seem absent even if its row had stayed.
  detail::SetStatementHook(nullptr);
  EXPECT_FALSE(store_->GetAttribute(*id, kAttrHostName));
  EXPECT_FALSE(store_->DeviceByAddress(Addr("10.0.0.9")));
}

TEST_F(DeviceStore, DescriptionsServeNamesCommunitiesAndDeviceTypes) {
  // The values are the name, the device type, the read community and the write community, in that
  // order.
  ASSERT_TRUE(store_->PutDescription(Addr("10.0.0.7"), {"core-switch", 0x2316, "r3ad-s3cret", "wr1te-s3cret"}));
  Device("10.0.0.8", "hostname-only", "box", {0, 0, 0, 0, 0, 1});
  corlan::NetAddr a = Addr("10.0.0.7"), b = Addr("10.0.0.8"), c = Addr("10.0.0.99");

  char name[notebase::kNameSize];
  EXPECT_EQ(notebase::GetDeviceName(a.bytes.data(), name), 11);
  EXPECT_STREQ(name, "core-switch");
  EXPECT_EQ(notebase::GetDeviceName(b.bytes.data(), name), 13);  // the host name when there is no description
  EXPECT_STREQ(name, "hostname-only");
  EXPECT_EQ(notebase::GetDeviceName(c.bytes.data(), name), 0);
  EXPECT_STREQ(name, "");

  // "untouched" and 0x4444 are put into the outputs before the call, so a case can tell a value
  // left alone from one written. A failed read lookup empties the community but leaves the type;
  // the unknown kind 9 changes neither.
  struct Case {
    const std::uint8_t* addr;
    WORD kind;
    BOOL found;
    const char* community;
    WORD type;
  } cases[] = {
      {a.bytes.data(), notebase::kReadCommunity, TRUE, "r3ad-s3cret", 0x2316},
      {a.bytes.data(), notebase::kWriteCommunity, TRUE, "wr1te-s3cret", 0x2316},
      {a.bytes.data(), notebase::kDeviceTypeOnly, TRUE, "untouched", 0x2316},
      {c.bytes.data(), notebase::kReadCommunity, FALSE, "", 0x4444},
      {a.bytes.data(), 9, FALSE, "untouched", 0x4444},
  };
  for (const auto& k : cases) {
    // Reset on each pass, or the result of one case would hide what the next one leaves alone.
    char community[notebase::kWriteCommunitySize] = "untouched";
    WORD type = 0x4444;
    EXPECT_EQ(notebase::GetCommunity(k.addr, 0, k.kind, community, &type), k.found) << k.kind;
    EXPECT_STREQ(community, k.community) << k.kind;
    EXPECT_EQ(type, k.type) << k.kind;
  }
  WORD type = 0;
  // A request for the type alone takes a null community buffer.
  EXPECT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kDeviceTypeOnly, nullptr, &type));
  EXPECT_EQ(type, 0x2316);
}

TEST_F(DeviceStore, CommunitiesAreCutToTheCallersBuffers) {
  // Both are longer than the callers' buffers: 70 characters come back as 61 and 90 as 79, with
  // the terminator after them.
  std::string longRead(70, 'r'), longWrite(90, 'w');
  ASSERT_TRUE(store_->PutDescription(Addr("10.0.0.7"), {"n", 1, longRead, longWrite}));
  corlan::NetAddr a = Addr("10.0.0.7");
  // One byte more than the size the call may use, filled with 'Z'. If it is still 'Z' afterwards,
  // nothing was written past the end.
  char read[notebase::kReadCommunitySize + 1];
  std::memset(read, 'Z', sizeof read);
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, read, nullptr));
  EXPECT_EQ(std::strlen(read), 61u);
  EXPECT_EQ(read[notebase::kReadCommunitySize], 'Z');
  char write[notebase::kWriteCommunitySize + 1];
  std::memset(write, 'Z', sizeof write);
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kWriteCommunity, write, nullptr));
  EXPECT_EQ(std::strlen(write), 79u);
  EXPECT_EQ(write[notebase::kWriteCommunitySize], 'Z');
}

TEST(DeviceStoreSecrets, TheDatabaseIsPrivateAndTheOnlyFileThatHoldsTheCommunity) {
  TempStation station;
  ::chmod(station.suite().c_str(), 0755);  // a folder someone widened
  // Starts before the store is opened, so that what opening and writing trace is searched too.
  win::TraceCapture trace;
  {
    auto store = Store::Open();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->PutDescription(Addr("10.0.0.7"), {"n", 1, "the-read-secret", "the-write-secret"}));
    struct stat st {};
    ASSERT_EQ(::stat(DatabasePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(station.suite().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Runs while the store is still open, because SQLite removes the log when the last connection
    // closes and there would be nothing beside the database to look at.
    for (const auto& e : std::filesystem::directory_iterator(station.suite())) {
      struct stat fs {};
      ASSERT_EQ(::stat(e.path().c_str(), &fs), 0);
      // A match at position 0 means the name begins with the database's name, which takes in the
      // log and shared-memory files. Only the database itself skips the search below, as it is
      // meant to hold the communities.
      if (e.path().filename().string().rfind(kDatabaseFileName, 0) == 0) {
        EXPECT_EQ(fs.st_mode & 0077, 0u) << e.path();  // the journal files too
        if (e.path().filename() == kDatabaseFileName) continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content.find("secret"), std::string::npos) << e.path();
    }
  }
  char community[notebase::kReadCommunitySize];
  corlan::NetAddr a = Addr("10.0.0.7");
  // A successful lookup comes before the trace is searched, so reading a community is covered as
  // well as writing one.
  EXPECT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, nullptr));
  EXPECT_EQ(trace.Text().find("secret"), std::string::npos);
}

// Files beside the database (its write-ahead log) that hold a secret.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& secret) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename() == kDatabaseFileName) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(secret) != std::string::npos) out.push_back(e.path().filename().string());
  }
  return out;
}

// A read lock held while a community is written keeps the log from being
// emptied; it is emptied as soon as the read ends, with both stores open.
TEST(DeviceStoreSecrets, ACommunityWrittenDuringAReadLeavesTheLogWhenTheReadEnds) {
  TempStation station;
  auto reader = Store::Open();
  auto writer = Store::Open();
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(reader->BeginRead());
  // The writer tries to empty the log after its commit, but the open read prevents it; the job
  // falls to the reader's EndRead.
  ASSERT_TRUE(writer->PutDescription(Addr("10.0.0.8"), {"n", 1, "late-read-secret", "late-write-secret"}));
  reader->EndRead();
  // "late-" begins both communities, so one search covers the two.
  EXPECT_TRUE(FilesHolding(station.suite(), "late-").empty());
  EXPECT_TRUE(writer->DescriptionOf(Addr("10.0.0.8")));
}

// Whether another process could take a write lock on the bytes the
// database's readers share: not while a store of this process holds them.
bool OthersCouldLock(const std::filesystem::path& file) {
  // A child process has to ask: these locks belong to a process, and F_GETLK does not report the
  // caller's own. It also keeps the open and close of the file out of this process, where the
  // close would drop the locks under test.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    // A write lock conflicts with any reader's shared lock, so asking for one finds a single
    // reader.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000002;  // the shared range above the pending byte
    lock.l_len = 510;
    // F_GETLK only asks and takes nothing; it sets l_type to F_UNLCK when the range is free. The
    // child exits with 0 for free, 1 for held and 2 when the question failed.
    const int rc = fd >= 0 ? ::fcntl(fd, F_GETLK, &lock) : -1;
    ::_exit(rc != 0 ? 2 : lock.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  // A failed probe is reported and also answers true, which fails callers that expect the lock to
  // be held.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
    ADD_FAILURE() << "the lock could not be looked at";
    return true;
  }
  return WEXITSTATUS(status) == 0;
}

// The programs of one desktop share a process: a store opened beside
// another must leave the other's locks in place.
TEST(DeviceStoreSecrets, OpeningAStoreKeepsTheLocksOfTheOnesOpen) {
  TempStation station;
  auto first = Store::Open();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->BeginRead());
  // Shows first that the probe sees the lock at all; without this the same check after the second
  // open would prove nothing.
  ASSERT_FALSE(OthersCouldLock(DatabasePath()));
  auto second = Store::Open();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(OthersCouldLock(DatabasePath()));
  first->EndRead();
  // A database file someone widened is made private again.
  ASSERT_EQ(::chmod(DatabasePath().c_str(), 0644), 0);
  // Opened while two other stores are still open on the file, so the mode is put right without
  // closing them. 0644 is not 0600, which makes PrivateFile call chmod.
  EXPECT_NE(Store::Open(), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(DatabasePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DeviceStoreSecrets, APlaceThatIsNoFileIsRefused) {
  TempStation station;
  // The name exists, so PrivateFile creates nothing, and its check for a regular file then fails
  // on the directory.
  std::filesystem::create_directory(station.suite() / kDatabaseFileName);
  std::string why;
  EXPECT_EQ(Store::Open(&why), nullptr);
  EXPECT_FALSE(why.empty());
  // The other interfaces open the same path and report the refusal in their own way: a handle of
  // 0, a name length of 0, and FALSE.
  EXPECT_EQ(nodebase::OpenDeviceDb(), 0);
  char name[notebase::kNameSize] = "x";
  corlan::NetAddr a = Addr("10.0.0.7");
  EXPECT_EQ(notebase::GetDeviceName(a.bytes.data(), name), 0);
  EXPECT_FALSE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, name, nullptr));
}

TEST(DeviceStoreSecrets, ALinkInPlaceOfTheDatabaseIsNotFollowed) {
  TempStation station;
  std::filesystem::path elsewhere = station.suite().parent_path() / "elsewhere.db";
  // An empty file is a valid empty SQLite database, so the target itself gives no reason to
  // refuse; the link does.
  std::ofstream(elsewhere) << "";
  std::filesystem::create_symlink(elsewhere, station.suite() / kDatabaseFileName);
  EXPECT_EQ(Store::Open(), nullptr);
}

}  // namespace

namespace {

// Binary mode keeps the bytes as they are on disk, which the comparison after a refused open
// depends on.
std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A store of a few hundred devices, so it spans many pages; then damaged.
TEST(DeviceStoreDamage, ADamagedFileIsReportedByNameAndLeftAsItIs) {
  // The first case destroys the header. The second keeps it and overwrites bytes 4112 to 12287,
  // which with 4096-byte pages is most of page 2 and all of page 3. The third leaves a good header
  // that promises more pages than the file has.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"not a database at all", [](std::string& b) { b.assign(8192, 'x'); }},
      {"a page overwritten", [](std::string& b) { std::fill(b.begin() + 4096 + 16, b.begin() + 3 * 4096, '\xFF'); }},
      {"cut short", [](std::string& b) { b.resize(b.size() / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempStation station;
    {
      // The store lives in an inner block so that it is closed, and its log merged into the
      // database, before the bytes are read and altered.
      auto store = Store::Open();
      ASSERT_NE(store, nullptr);
      for (int i = 1; i < 250; ++i) {
        const std::string addr = "10.9." + std::to_string(i) + ".1";
        auto id = store->AddDevice(Addr(addr.c_str()));
        ASSERT_TRUE(id);
        ASSERT_TRUE(store->SetAttribute(*id, kAttrHostName, Text(("host-with-a-longer-name-" + addr).c_str())));
        ASSERT_TRUE(store->PutDescription(Addr(addr.c_str()), {"n", 1, "rd", "wr"}));
      }
    }
    const std::filesystem::path file = DatabasePath();
    std::string bytes = Bytes(file);
    // More than 16384 bytes, so the range that ends at 12288 lies within the file.
    ASSERT_GT(bytes.size(), 4u * 4096);
    c.damage(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    std::string why;
    EXPECT_EQ(Store::Open(&why), nullptr);
    EXPECT_NE(why.find(file.string()), std::string::npos) << why;
    // Callers that take no reason: the trace and standard error name the file.
    win::TraceCapture trace;
    ::testing::internal::CaptureStderr();
    char community[notebase::kWriteCommunitySize] = "x";
    corlan::NetAddr a = Addr("10.9.1.1");
    EXPECT_FALSE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, nullptr));
    EXPECT_EQ(nodebase::OpenDeviceDb(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    EXPECT_NE(trace.Text().find(file.string()), std::string::npos) << trace.Text();
    // Neither the direct open nor the two through the other interfaces changed a byte.
    EXPECT_EQ(Bytes(file), bytes);
  }
}

}  // namespace

namespace {

// A program asks the community of every request it sends: the lookups keep
// one store open instead of opening (checking and preparing) it each time,
// yet each reads what is committed, a changed or damaged file is opened and
// checked again, and another station's file is the one read.
TEST(DeviceStoreLookups, LookupsShareOneOpenStoreAndStillSeeEveryChange) {
  const corlan::NetAddr a = Addr("10.0.0.7"), b = Addr("10.0.0.8");
  // "(none)" stands for a failed lookup, so it cannot be confused with a community that is empty.
  auto read = [](const corlan::NetAddr& at) {
    char community[notebase::kReadCommunitySize] = "x";
    return notebase::GetCommunity(at.bytes.data(), 0, notebase::kReadCommunity, community, nullptr)
               ? std::string(community)
               : std::string("(none)");
  };
  {
    TempStation station;
    auto writer = Store::Open();
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->PutDescription(a, {"hub-a", 5, "first", "w"}));
    int opens = 0;
    detail::SetStatementHook([&](std::string_view sql) {
      opens += sql == "PRAGMA foreign_keys = ON";
      return true;
    });
    for (int i = 0; i < 100; ++i) ASSERT_EQ(read(a), "first") << i;
    EXPECT_EQ(opens, 1);
    // The hook refers to the local `opens`, so it must be gone before the block ends.
    detail::SetStatementHook(nullptr);

    // Committed on another connection, yet the next lookup must give the new value: sharing an
    // open store must not mean keeping old answers.
    ASSERT_TRUE(writer->PutDescription(a, {"hub-a", 5, "second", "w"}));
    EXPECT_EQ(read(a), "second");
    writer.reset();

    // Replaces the content under the same path while the lookups still have their store. They must
    // notice the change, check the file again and report it instead of serving "second".
    std::ofstream(DatabasePath(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read(a), "(none)");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(DatabasePath().string()), std::string::npos);
  }
  TempStation other;
  ASSERT_TRUE(Store::Open()->PutDescription(b, {"hub-b", 5, "elsewhere", "w"}));
  EXPECT_EQ(read(b), "elsewhere");
  // Address a was described only in the first station, so finding nothing shows that the earlier
  // store is no longer consulted.
  EXPECT_EQ(read(a), "(none)");
}

}  // namespace
