/*
 * Keeps the devices, attributes, descriptions and users of a station in one SQLite file.
 * Store::Open checks the folder and the file, looks for damage, switches to write-ahead logging
 * and brings the schema up to date before it hands out a store. Changes go through Write, which
 * runs a body of statements as one transaction and then empties the log. BeginRead and EndRead
 * bracket lookups that must see one state, and Write refuses on that store in between. Exec and
 * HookedStatement first ask a process-wide hook that can refuse a statement.
 */
#include "devstore/devstore.h"
#include "devstore/statement.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win/station.h"
#include "win/trace.h"

namespace devstore {

namespace {

// How long a statement waits for another connection's lock before it fails. EmptyLog sets the wait
// to zero for its checkpoint and then restores this value.
constexpr int kBusyTimeoutMs = 2000;
// Attributes hang on a device by foreign key and go with it. Descriptions are keyed by address and
// kind with no link to devices, so an address can be described without being a device, and
// removing a device has to delete them explicitly. User names compare without regard to ASCII
// case, so "Admin" and "admin" are one user.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS devices (id INTEGER PRIMARY KEY, addr BLOB NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS attributes (device INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,"
    " number INTEGER NOT NULL, is_text INTEGER NOT NULL, value BLOB NOT NULL, PRIMARY KEY (device, number));"
    "CREATE TABLE IF NOT EXISTS descriptions (id INTEGER PRIMARY KEY, addr BLOB NOT NULL, kind INTEGER NOT NULL,"
    " name TEXT NOT NULL, device_type INTEGER NOT NULL, read_community TEXT NOT NULL, write_community TEXT NOT NULL,"
    " word211 INTEGER NOT NULL DEFAULT 0, byte213 INTEGER NOT NULL DEFAULT 0, text220 TEXT NOT NULL DEFAULT '',"
    " UNIQUE (addr, kind));"
    "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY COLLATE NOCASE, level INTEGER NOT NULL,"
    " hash TEXT NOT NULL);";

// A store made before descriptions had ids and kinds keyed them by address
// alone: its rows move to the new table as devices of no known kind, ids in
// address order, in the same write that creates the schema.
constexpr const char* kMigrateDescriptions =
    "ALTER TABLE descriptions RENAME TO descriptions_by_addr;";
// Needs the rename and kSchema to have run first, since it copies from the renamed table into the
// new one. The columns not listed take their defaults of 0, 0 and an empty text.
constexpr const char* kMigrateRows =
    "INSERT INTO descriptions (addr, kind, name, device_type, read_community, write_community)"
    " SELECT addr, 3, name, device_type, read_community, write_community FROM descriptions_by_addr ORDER BY addr;"
    "DROP TABLE descriptions_by_addr;";

// DescriptionFrom reads these by position, so a change of order or number here needs the same
// change there.
constexpr const char* kDescriptionColumns =
    "id, kind, name, device_type, read_community, write_community, word211, byte213, text220";

// One hook serves all the stores of the process. While it is empty, statements pass unasked.
std::function<bool(std::string_view)>& Hook() {
  static std::function<bool(std::string_view)> hook;
  return hook;
}

void Trace(const std::string& what) { ::OutputDebugString(("DEVSTORE: " + what + "\n").c_str()); }

// A prepared statement the failure-injection hook may refuse.
class HookedStatement : public devstore::Statement {
 public:
  // A refused statement is left unprepared, so its binds do nothing and Step gives SQLITE_ERROR.
  // Callers thus meet a refusal on the same path as a real SQLite failure.
  HookedStatement(sqlite3* db, const char* sql) : devstore::Statement(db, sql, !Hook() || Hook()(sql)) {}
  HookedStatement(sqlite3* db, const std::string& sql) : HookedStatement(db, sql.c_str()) {}
};

// Copies only a blob of exactly kNetAddrSize bytes, because the address array has a fixed size; a
// blob of another length gives no address.
std::optional<corlan::NetAddr> AddrFrom(const std::vector<std::uint8_t>& b) {
  if (b.size() != corlan::kNetAddrSize) return std::nullopt;
  corlan::NetAddr a;
  std::memcpy(a.bytes.data(), b.data(), b.size());
  return a;
}

// The folder holding secrets is the owner's alone.
bool PrivateFolder(const std::filesystem::path& dir, std::string& error) {
  // lstat looks at the entry itself, so a symbolic link in place of the folder is refused even
  // when it leads to a real one.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the suite folder is missing";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = "the suite folder belongs to another user";
    return false;
  }
  // Only bits for group and others call for a change: 0755 & 0077 leaves 0055, so the folder is
  // set to 0700, while a folder already at 0700 is not touched.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    error = "the suite folder cannot be made private";
    return false;
  }
  return true;
}

// Checked by its path, never by opening it: closing any descriptor of the
// file would drop every lock this process holds on it, and the stores other
// programs of the desktop keep open hold theirs (another process could then
// take the file as unused, check the log into it and delete the log).
bool PrivateFile(const std::filesystem::path& file, std::string& error) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    // No one locks a file that does not exist: a new one may be opened.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // EEXIST means that another opener made the file between the lstat and this open. That is no
    // failure: the second lstat fetches what is there now, and the checks below judge it like a
    // file that existed from the start.
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != EEXIST) {
      error = "the database file cannot be created";
      return false;
    }
    if (::lstat(file.c_str(), &st) != 0) {
      error = "the database file cannot be created";
      return false;
    }
  }
  // The folder is the owner's alone, so the file cannot be swapped between
  // the look and the change of its mode.
  bool ok = S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ((st.st_mode & 07777) == 0600 || ::chmod(file.c_str(), 0600) == 0);
  // A link, a folder or a file of another user fails before chmod is tried, since the conditions
  // are joined in that order. A file at 0644 passes once its mode has been set to 0600.
  if (!ok) error = "the database file is not a private file of this user";
  return ok;
}

// The write-ahead log keeps the pages a write changed, communities among
// them, until a checkpoint copies them into the database. Each write and
// each read's end empties it at once (without waiting: a read in progress
// keeps it until that read ends), so no file beside the database holds a
// secret for longer than a read lock.
void EmptyLog(sqlite3* db) {
  // With no busy wait the checkpoint gives up at once when a reader is in the way. Its result is
  // ignored on purpose: the write is already committed, and the end of a later read or write tries
  // again.
  sqlite3_busy_timeout(db, 0);
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

// Empty when the file reads as a whole database; else what is wrong with it.
std::string Damage(sqlite3* db) {
  // Uses a raw statement, so the failure-injection hook has no say in this check.
  sqlite3_stmt* st = nullptr;
  std::string damage;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK) {
    damage = sqlite3_errmsg(db);
  } else {
    // quick_check(1) gives one row: "ok", or the first problem found. A file too broken to be read
    // as a database fails in the prepare or in this step instead, and then SQLite's own message is
    // returned.
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (!text || std::strcmp(text, "ok") != 0) damage = "the database is damaged";
    } else {
      damage = sqlite3_errmsg(db);
    }
  }
  // Finalised only after sqlite3_errmsg has been copied into the string, because later calls on
  // the connection may change that message.
  sqlite3_finalize(st);
  return damage;
}

}  // namespace

namespace detail {
// Passing nullptr stores an empty function, which lets statements through again.
void SetStatementHook(std::function<bool(std::string_view)> hook) { Hook() = std::move(hook); }
}  // namespace detail

std::filesystem::path DatabasePath() { return win::StationFolder("suite") / kDatabaseFileName; }

std::unique_ptr<Store> Store::Open(std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  std::filesystem::path path = DatabasePath();
  // A caller that takes no reason has nobody to tell it: standard error does,
  // naming the file, so a store that cannot be read is not mistaken for an
  // empty one.
  auto fail = [&](sqlite3* db, const std::string& why) -> std::unique_ptr<Store> {
    // `why` may be a reference to `err` itself, as in the first call below. That works because the
    // joined text is complete before it is assigned.
    err = "the device store " + path.string() + " cannot be used: " + why;
    if (db) sqlite3_close(db);
    Trace(err);
    if (!error) std::fprintf(stderr, "%s\n", err.c_str());
    return nullptr;
  };
  if (!PrivateFolder(path.parent_path(), err) || !PrivateFile(path, err)) return fail(nullptr, err);
  // SQLITE_OPEN_CREATE is left out because PrivateFile has already made the file with mode 0600;
  // SQLite is not to create one with a mode of its own.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
    return fail(db, "the database cannot be opened");
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Checked before anything is written to it: a damaged file is reported and
  // left exactly as it is, for its owner to recover.
  if (std::string damage = Damage(db); !damage.empty()) return fail(db, damage);
  std::unique_ptr<Store> store(new Store(db));
  if (!store->Exec("PRAGMA foreign_keys = ON") || !store->Exec("PRAGMA journal_mode = WAL") ||
      !store->Write([&] { return store->Migrate() && store->Exec(kSchema); })) {
    std::string why = "the database cannot be prepared (" + store->error_ + ")";
    // The handle is taken back from the store so that it is closed once, by fail. The store's
    // destructor then closes a null handle, which SQLite treats as a no-op.
    store->db_ = nullptr;
    return fail(db, why);
  }
  return store;
}

Store::~Store() {
  // An open read is ended before the close, so a caller may drop a store without calling EndRead.
  if (reading_) Exec("COMMIT");
  sqlite3_close(db_);
}

// Runs inside the Write of Open and changes nothing unless the old table is found. Calling it
// outside a transaction would let a failure halfway leave the rows under the temporary name.
bool Store::Migrate() {
  bool moved = false;
  {
    // The inner block finalises this SELECT before the tables change, since SQLite refuses to drop
    // a table while a statement is still reading on the connection.
    Statement s(db_,
                "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'descriptions'),"
                " (SELECT count(*) FROM pragma_table_info('descriptions') WHERE name = 'kind')");
    if (s.Step() != SQLITE_ROW) return false;
    // A new file counts 0 tables and has nothing to move; a current one counts 1 table and 1
    // `kind` column. Only 1 table with 0 such columns goes on to the move.
    moved = s.ColumnInt(0) == 0 || s.ColumnInt(1) != 0;
  }
  if (moved) return true;
  Trace("descriptions move to the table with record ids and kinds");
  // The rename has to come first: kSchema creates `descriptions` only if the name is free. Open
  // runs kSchema again afterwards, which then finds its tables in place.
  return Exec(kMigrateDescriptions) && Exec(kSchema) && Exec(kMigrateRows);
}

// Runs SQL that returns no rows and leaves the reason for a failure in error_. BEGIN, COMMIT and
// ROLLBACK pass the hook here too, so a test can make those fail as well.
bool Store::Exec(const char* sql) {
  if (Hook() && !Hook()(sql)) {
    error_ = "statement refused";
    return false;
  }
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// Runs `body` as one transaction: true commits, false undoes all it did. The body must not call
// Write again, as SQLite does not nest BEGIN.
bool Store::Write(const std::function<bool()>& body) {
  if (reading_) {
    error_ = "a read is in progress";
    return false;
  }
  // IMMEDIATE takes the write lock up front, so what the body reads cannot be changed by another
  // connection before it writes. AddUser and RemoveUser rely on this for their counts.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (!body()) {
    // SQLite's message is fetched before ROLLBACK, whose own result would replace it.
    if (error_.empty()) error_ = sqlite3_errmsg(db_);
    Exec("ROLLBACK");
    return false;
  }
  if (!Exec("COMMIT")) {
    // A COMMIT that fails, for instance on a busy lock, can leave the transaction open; rolling
    // back frees the connection for the next BEGIN.
    Exec("ROLLBACK");
    return false;
  }
  EmptyLog(db_);
  return true;
}

// Reads do not nest: a second call before EndRead returns false and leaves the first read running.
bool Store::BeginRead() {
  if (reading_) return false;
  if (!Exec("BEGIN DEFERRED")) return false;
  // The first read takes the snapshot the rest of the run sees.
  HookedStatement s(db_, "SELECT count(*) FROM devices");
  if (s.Step() != SQLITE_ROW) {
    Exec("ROLLBACK");
    return false;
  }
  // Set only once the snapshot exists, so a failed start leaves the store free to write.
  reading_ = true;
  return true;
}

void Store::EndRead() {
  if (!reading_) return;
  Exec("COMMIT");
  reading_ = false;
  // Has to follow the COMMIT, because this connection's own read would otherwise keep the log from
  // being emptied.
  EmptyLog(db_);
}

// Gives the id of the device at this address, adding it if needed. The id is read back with a
// SELECT because an insert ignored as a duplicate sets no new row id.
std::optional<std::int64_t> Store::AddDevice(const corlan::NetAddr& addr) {
  std::optional<std::int64_t> id;
  bool ok = Write([&] {
    HookedStatement ins(db_, "INSERT OR IGNORE INTO devices (addr) VALUES (?1)");
    if (!ins.Blob(1, addr.bytes.data(), int(addr.bytes.size())).Run()) return false;
    HookedStatement sel(db_, "SELECT id FROM devices WHERE addr = ?1");
    if (sel.Blob(1, addr.bytes.data(), int(addr.bytes.size())).Step() != SQLITE_ROW) return false;
    id = sel.ColumnInt(0);
    return true;
  });
  return ok ? id : std::nullopt;
}

// Replaces the value already held under the same device and number. An unknown device id breaks
// the foreign key, so the call returns false and stores nothing.
bool Store::SetAttribute(std::int64_t device, int number, const Attribute& value) {
  return Write([&] {
    HookedStatement s(db_, "INSERT OR REPLACE INTO attributes (device, number, is_text, value) VALUES (?1, ?2, ?3, ?4)");
    // An empty value is still a value: bind a zero-length blob, not NULL.
    static const std::uint8_t kNone = 0;
    return s.Int(1, device)
        .Int(2, number)
        .Int(3, value.text ? 1 : 0)
        .Blob(4, value.bytes.empty() ? &kNone : value.bytes.data(), int(value.bytes.size()))
        .Run();
  });
}

// Attributes go by the cascade, and descriptions of all kinds go by address. An address that is
// not stored still gives true, because a DELETE that matches no row also ends in SQLITE_DONE.
bool Store::RemoveDevice(const corlan::NetAddr& addr) {
  // The description goes too: its communities must not outlive the device.
  return Write([&] {
    HookedStatement device(db_, "DELETE FROM devices WHERE addr = ?1");
    HookedStatement description(db_, "DELETE FROM descriptions WHERE addr = ?1");
    return device.Blob(1, addr.bytes.data(), int(addr.bytes.size())).Run() &&
           description.Blob(1, addr.bytes.data(), int(addr.bytes.size())).Run();
  });
}

std::optional<std::int64_t> Store::DeviceByAddress(const corlan::NetAddr& addr) {
  HookedStatement s(db_, "SELECT id FROM devices WHERE addr = ?1");
  if (s.Blob(1, addr.bytes.data(), int(addr.bytes.size())).Step() != SQLITE_ROW) return std::nullopt;
  return s.ColumnInt(0);
}

std::optional<corlan::NetAddr> Store::AddressOf(std::int64_t device) {
  HookedStatement s(db_, "SELECT addr FROM devices WHERE id = ?1");
  if (s.Int(1, device).Step() != SQLITE_ROW) return std::nullopt;
  return AddrFrom(s.ColumnBlob(0));
}

std::optional<corlan::NetAddr> Store::FirstAddress() {
  HookedStatement s(db_, "SELECT addr FROM devices ORDER BY addr LIMIT 1");
  if (s.Step() != SQLITE_ROW) return std::nullopt;
  return AddrFrom(s.ColumnBlob(0));
}

// `after` need not be stored: the next greater address is found by comparing bytes. Starting from
// FirstAddress and passing back the result walks the devices in order; a walk that must not shift
// under other writers belongs between BeginRead and EndRead.
std::optional<corlan::NetAddr> Store::NextAddress(const corlan::NetAddr& after) {
  HookedStatement s(db_, "SELECT addr FROM devices WHERE addr > ?1 ORDER BY addr LIMIT 1");
  if (s.Blob(1, after.bytes.data(), int(after.bytes.size())).Step() != SQLITE_ROW) return std::nullopt;
  return AddrFrom(s.ColumnBlob(0));
}

std::optional<Attribute> Store::GetAttribute(std::int64_t device, int number) {
  // The address is answered from the devices table, so it is there for a device that has had no
  // attribute set.
  if (number == kAttrNetAddr) {
    auto addr = AddressOf(device);
    if (!addr) return std::nullopt;
    return Attribute{false, std::vector<std::uint8_t>(addr->bytes.begin(), addr->bytes.end())};
  }
  HookedStatement s(db_, "SELECT is_text, value FROM attributes WHERE device = ?1 AND number = ?2");
  if (s.Int(1, device).Int(2, number).Step() != SQLITE_ROW) return std::nullopt;
  return Attribute{s.ColumnInt(0) != 0, s.ColumnBlob(1)};
}

namespace {

// Reads nine columns laid out as kDescriptionColumns, starting at `first`: 0 when they are the
// whole row, 1 when an address stands before them.
Description DescriptionFrom(Statement& s, int first) {
  Description d;
  d.id = s.ColumnInt(first);
  d.kind = int(s.ColumnInt(first + 1));
  d.name = s.ColumnText(first + 2);
  d.deviceType = int(s.ColumnInt(first + 3));
  d.readCommunity = s.ColumnText(first + 4);
  d.writeCommunity = s.ColumnText(first + 5);
  d.word211 = int(s.ColumnInt(first + 6));
  d.byte213 = int(s.ColumnInt(first + 7));
  d.text220 = s.ColumnText(first + 8);
  return d;
}

}  // namespace

// `put` decides what an existing or missing description means: kAdd refuses an existing one,
// kReplace refuses a missing one, and otherwise the row is updated or inserted as needed. Returns
// the record id, which an update keeps.
std::optional<std::int64_t> Store::StoreDescription(const corlan::NetAddr& addr, const Description& d, Put put,
                                                    bool addDevice) {
  std::optional<std::int64_t> id;
  bool ok = Write([&] {
    const std::uint8_t* a = addr.bytes.data();
    HookedStatement find(db_, "SELECT id FROM descriptions WHERE addr = ?1 AND kind = ?2");
    int step = find.Blob(1, a, addr.bytes.size()).Int(2, d.kind).Step();
    // An error must not pass for "not found", or a failed lookup would go on to the insert.
    if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
    if (step == SQLITE_ROW) {
      if (put == Put::kAdd) {
        error_ = "the address already has a description of that kind";
        return false;
      }
      id = find.ColumnInt(0);
      HookedStatement upd(db_,
                          "UPDATE descriptions SET name = ?2, device_type = ?3, read_community = ?4,"
                          " write_community = ?5, word211 = ?6, byte213 = ?7, text220 = ?8 WHERE id = ?1");
      if (!upd.Int(1, *id).Text(2, d.name).Int(3, d.deviceType).Text(4, d.readCommunity).Text(5, d.writeCommunity)
               .Int(6, d.word211).Int(7, d.byte213).Text(8, d.text220).Run())
        return false;
    } else {
      if (put == Put::kReplace) {
        error_ = "the address has no description of that kind";
        return false;
      }
      HookedStatement ins(db_,
                          "INSERT INTO descriptions (addr, kind, name, device_type, read_community, write_community,"
                          " word211, byte213, text220) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      if (!ins.Blob(1, a, addr.bytes.size()).Int(2, d.kind).Text(3, d.name).Int(4, d.deviceType)
               .Text(5, d.readCommunity).Text(6, d.writeCommunity).Int(7, d.word211).Int(8, d.byte213)
               .Text(9, d.text220).Run())
        return false;
      id = sqlite3_last_insert_rowid(db_);
      // SQLite row ids can exceed what a record id may be. Returning false here rolls back the row
      // just inserted.
      if (*id <= 0 || *id > kMaxRecordId) {
        error_ = "no record id is left";
        return false;
      }
    }
    // Done in the same transaction, so the description and its device appear together or not at
    // all. A device already there is left alone.
    if (addDevice) {
      HookedStatement dev(db_, "INSERT OR IGNORE INTO devices (addr) VALUES (?1)");
      if (!dev.Blob(1, a, addr.bytes.size()).Run()) return false;
    }
    return true;
  });
  return ok ? id : std::nullopt;
}

// The sort puts kinds 1 and 2 last: the IN test is 0 for other kinds and 1 for those two, so kinds
// 1, 2, 3 and 5 come out as 3, 5, 1, 2. DescriptionOf without a kind takes the first.
std::vector<Description> Store::DescriptionsOf(const corlan::NetAddr& addr) {
  std::vector<Description> out;
  HookedStatement s(db_, std::string("SELECT ") + kDescriptionColumns +
                             " FROM descriptions WHERE addr = ?1 ORDER BY kind IN (1, 2), kind");
  s.Blob(1, addr.bytes.data(), addr.bytes.size());
  while (s.Step() == SQLITE_ROW) out.push_back(DescriptionFrom(s, 0));
  return out;
}

std::optional<Description> Store::DescriptionOf(const corlan::NetAddr& addr) {
  std::vector<Description> all = DescriptionsOf(addr);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Description> Store::DescriptionOf(const corlan::NetAddr& addr, int kind) {
  HookedStatement s(db_, std::string("SELECT ") + kDescriptionColumns +
                             " FROM descriptions WHERE addr = ?1 AND kind = ?2");
  if (s.Blob(1, addr.bytes.data(), addr.bytes.size()).Int(2, kind).Step() != SQLITE_ROW) return std::nullopt;
  return DescriptionFrom(s, 0);
}

std::optional<std::pair<corlan::NetAddr, Description>> Store::DescriptionById(std::int64_t id) {
  HookedStatement s(db_, std::string("SELECT addr, ") + kDescriptionColumns + " FROM descriptions WHERE id = ?1");
  if (s.Int(1, id).Step() != SQLITE_ROW) return std::nullopt;
  std::optional<corlan::NetAddr> addr = AddrFrom(s.ColumnBlob(0));
  if (!addr) return std::nullopt;
  return std::make_pair(*addr, DescriptionFrom(s, 1));
}

std::vector<corlan::NetAddr> Store::DescribedAddresses() {
  std::vector<corlan::NetAddr> out;
  // DISTINCT because an address has one row for each kind it is described as.
  HookedStatement s(db_, "SELECT DISTINCT addr FROM descriptions ORDER BY addr");
  while (s.Step() == SQLITE_ROW)
    if (auto a = AddrFrom(s.ColumnBlob(0))) out.push_back(*a);
  return out;
}

// The match ignores ASCII case, and the name returned is in its stored spelling, not the caller's.
std::optional<User> Store::UserOf(std::string_view name) {
  HookedStatement s(db_, "SELECT name, level, hash FROM users WHERE name = ?1");
  if (s.Text(1, name).Step() != SQLITE_ROW) return std::nullopt;
  return User{s.ColumnText(0), int(s.ColumnInt(1)), s.ColumnText(2)};
}

UserChange Store::AddUser(const User& user, std::size_t maxUsers) {
  UserChange result = UserChange::kFailed;
  Write([&] {
    // sum(name = ?1) counts matching names. On an empty table it is NULL, which reads as 0, so the
    // first user can be added.
    HookedStatement count(db_, "SELECT count(*), sum(name = ?1) FROM users");
    if (count.Text(1, user.name).Step() != SQLITE_ROW) return false;
    if (count.ColumnInt(1) > 0) {
      result = UserChange::kExists;
      return false;
    }
    // The existing name was looked for first, so a duplicate in a full table is reported as
    // kExists, not kFull.
    if (std::size_t(count.ColumnInt(0)) >= maxUsers) {
      result = UserChange::kFull;
      return false;
    }
    HookedStatement ins(db_, "INSERT INTO users (name, level, hash) VALUES (?1, ?2, ?3)");
    if (!ins.Text(1, user.name).Int(2, user.level).Text(3, user.hash).Run()) return false;
    result = UserChange::kDone;
    return true;
  });
  return result;
}

UserChange Store::RemoveUser(std::string_view name) {
  UserChange result = UserChange::kFailed;
  Write([&] {
    HookedStatement find(db_, "SELECT level, (SELECT count(*) FROM users WHERE level = 0) FROM users WHERE name = ?1");
    int step = find.Text(1, name).Step();
    if (step == SQLITE_DONE) {
      result = UserChange::kNoSuchUser;
      return false;
    }
    if (step != SQLITE_ROW) return false;
    // Level 0 is the administrator level here. With two such users the count is 2 and one may go;
    // the one left gives 1 and is refused.
    if (find.ColumnInt(0) == 0 && find.ColumnInt(1) <= 1) {
      result = UserChange::kLastAdministrator;
      return false;
    }
    HookedStatement del(db_, "DELETE FROM users WHERE name = ?1");
    if (!del.Text(1, name).Run()) return false;
    result = UserChange::kDone;
    return true;
  });
  return result;
}

UserChange Store::SetUserHash(std::string_view name, std::string_view hash) {
  UserChange result = UserChange::kFailed;
  Write([&] {
    HookedStatement s(db_, "UPDATE users SET hash = ?2 WHERE name = ?1");
    if (!s.Text(1, name).Text(2, hash).Run()) return false;
    // An UPDATE that matches no row still succeeds, so the number of changed rows is what tells a
    // missing user from a changed one.
    if (sqlite3_changes(db_) == 0) {
      result = UserChange::kNoSuchUser;
      return false;
    }
    result = UserChange::kDone;
    return true;
  });
  return result;
}

std::vector<User> Store::Users() {
  std::vector<User> out;
  HookedStatement s(db_, "SELECT name, level, hash FROM users ORDER BY name");
  while (s.Step() == SQLITE_ROW) out.push_back(User{s.ColumnText(0), int(s.ColumnInt(1)), s.ColumnText(2)});
  return out;
}

}  // namespace devstore
