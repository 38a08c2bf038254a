/*
 * Stores poll and network records in two SQLite tables behind LONG handles. Write, Step and Find
 * serve both tables, steered by a Table descriptor that gives the name, record size and field
 * offsets. The connection, the handle map and the task lock are shared, while each handle keeps
 * its own walk position per table. The lock holds back writes from other tasks but not reads.
 * Releasing the last handle closes the connection and drops the lock.
 */
#include "mplkstor/mplkstor.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "devstore/statement.h"
#include "mplkstor/records.h"
#include "win/messages.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/trace.h"

namespace mplkstor {

namespace {

constexpr int kBusyTimeoutMs = 2000;
// Runs at each opening of the connection, so every statement must be harmless when repeated: OR
// IGNORE keeps the sequence's value instead of setting it back to 0, and the CHECK holds that
// table to one row.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS mplk_networks (addr BLOB PRIMARY KEY, record BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS mplk_polls (addr BLOB PRIMARY KEY, record BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS mplk_sequence (id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO mplk_sequence VALUES (1, 0);";

using Key = std::array<BYTE, corlan::kNetAddrSize>;
using Record = std::array<BYTE, kPollEntrySize>;  // the larger of the two

// What differs between the two tables.
struct Table {
  const char* name;
  std::size_t size;
  std::size_t change;
  std::size_t origin;
  std::size_t stamp;
  void (*normalise)(BYTE*);
};
const Table kPolls{"mplk_polls", kPollEntrySize, kPollChange, kPollOrigin, kPollStamp,
                   [](BYTE* p) { PollEntryRef(p).Normalise(); }};
const Table kNetworks{"mplk_networks", kNetworkEntrySize, kNetChange, kNetOrigin, kNetStamp,
                      [](BYTE* p) { NetworkEntryRef(p).Normalise(); }};
// Both records keep their address at the same offset.
static_assert(kPollAddress == kNetAddress);

// Where one handle's walk of one table stands.
struct Walk {
  // A fresh handle counts as ended, so a Next call fails until a First or From call starts the
  // walk.
  bool ended = true;
  std::optional<Key> last;  // none: at the start
};

struct Handle {
  Walk polls, networks;
  // Compares the descriptor's address, not its contents: pass kPolls or kNetworks themselves,
  // since a copy of kPolls would select the networks walk.
  Walk& walk(const Table& table) { return &table == &kPolls ? polls : networks; }
};

struct Tables {
  std::map<LONG, Handle> handles;
  LONG next = 1;
  sqlite3* db = nullptr;
  HTASK owner{};
  // Counts the owner's nested locks; owner has a meaning only while this is above 0.
  int depth = 0;
};

void Close(Tables& t) {
  if (t.db) sqlite3_close(t.db);
  t.db = nullptr;
}

Tables& T() {
  static Tables t;
  static const bool hooked = [] {
    win::testing::AddResetHook([] {
      // The connection must be closed before the assignment, which overwrites the only pointer to
      // it.
      Close(t);
      t = Tables();
    });
    return true;
  }();
  (void)hooked;
  return t;
}

void Trace(const std::string& what) { ::OutputDebugString(("MPLKSTOR: " + what + "\n").c_str()); }

using devstore::Statement;

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The station database, opened on first use. The device store opens it
// first, so it is created private and checked whole before these tables go in.
sqlite3* Db() {
  Tables& t = T();
  if (t.db) return t.db;
  std::string error;
  if (!devstore::Store::Open(&error)) {
    Trace(error);
    return nullptr;
  }
  sqlite3* db = nullptr;
  std::string path = devstore::DatabasePath().string();
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    Trace("the station database " + path + " cannot be opened");
    // SQLite usually hands back a connection even when opening fails, and it must still be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // IMMEDIATE takes the write lock at the start, so programs preparing the tables together queue
  // up within the busy timeout. If a step fails, closing the connection rolls the transaction
  // back.
  if (!Exec(db, "BEGIN IMMEDIATE") || !Exec(db, kSchema) || !Exec(db, "COMMIT")) {
    Trace(std::string("the tables cannot be prepared: ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  t.db = db;
  return db;
}

// The address as the tables key it: the kind byte and the address bytes of
// that kind, the rest zero, so addresses that compare equal share one entry.
Key KeyOf(const BYTE* addr) {
  Key key{};
  std::memcpy(key.data(), addr, key.size());
  // For an IP address, used is 1 + 4 = 5, so bytes 5 to 10 of the key are cleared.
  std::size_t used = 1 + corlan::NetAddrRef(key.data()).address_length();
  std::memset(key.data() + used, 0, key.size() - used);
  return key;
}

bool Known(LONG handle) { return T().handles.count(handle) != 0; }

// FALSE while another live task holds the lock.
bool Free() {
  Tables& t = T();
  if (t.depth == 0 || t.owner == GetCurrentTask()) return true;
  if (t.owner && !IsTask(t.owner)) {
    t.depth = 0;  // its task ended holding it
    return true;
  }
  return false;
}

// Adds, marks or deletes one entry in a single transaction. Add and rewrite take the same path, so
// either creates a missing entry or replaces a present one; the code is just recorded. Remove
// works in two steps, first storing the entry marked as removed, then deleting it when called
// again.
BOOL Write(const Table& table, LONG handle, const BYTE* entry, WORD code) {
  if (!entry || !Known(handle) || !Free()) return FALSE;
  if (code != kChangeAdd && code != kChangeRemove && code != kChangeRewrite) return FALSE;
  Record rec{};
  std::memcpy(rec.data(), entry, table.size);
  table.normalise(rec.data());
  detail::Set16(rec.data() + table.change, code);
  if (corlan::bIsAddrNull(rec.data() + kPollAddress)) return FALSE;
  Key key = KeyOf(rec.data() + kPollAddress);
  sqlite3* db = Db();
  if (!db || !Exec(db, "BEGIN IMMEDIATE")) return FALSE;
  std::string name = table.name;
  auto body = [&]() -> bool {
    Record old{};
    bool present = false;
    {
      // The block ends this SELECT before the statements below change the same table.
      Statement s(db, "SELECT record FROM " + name + " WHERE addr = ?");
      s.Blob(1, key.data(), key.size());
      int rc = s.Step();
      if (rc == SQLITE_ROW) {
        present = s.ColumnBlob(0, old.data(), table.size);
      } else if (rc != SQLITE_DONE) {
        return false;
      }
    }
    if (code == kChangeRemove) {
      if (!present) return false;
      // Only an entry already marked is deleted. An unmarked one falls through and is stored
      // again, from the caller's record, with the remove code in it.
      if (detail::ReadLe16(old.data() + table.change) == kChangeRemove) {
        Statement del(db, "DELETE FROM " + name + " WHERE addr = ?");
        return del.Blob(1, key.data(), key.size()).Run();
      }
    }
    WORD origin = detail::ReadLe16(rec.data() + table.origin);
    // Bridge and label writes keep the stored stamp, or 0 for a new entry, whatever stamp the
    // caller's record carries.
    DWORD stamp = present ? detail::ReadLe32(old.data() + table.stamp) : 0;
    if (origin != kOriginBridge && origin != kOriginLabel) {
      // Shares the record's transaction, so a failed write gives its number back. The modulus
      // keeps the value within 32 bits: 4294967295 is followed by 0.
      Statement next(db, "UPDATE mplk_sequence SET value = (value + 1) % 4294967296 WHERE id = 1");
      if (!next.Run()) return false;
      Statement read(db, "SELECT value FROM mplk_sequence WHERE id = 1");
      if (read.Step() != SQLITE_ROW) return false;
      stamp = DWORD(read.ColumnInt(0));
    }
    detail::Set32(rec.data() + table.stamp, stamp);
    Statement put(db, "INSERT OR REPLACE INTO " + name + " (addr, record) VALUES (?, ?)");
    return put.Blob(1, key.data(), key.size()).Blob(2, rec.data(), table.size).Run();
  };
  if (!body() || !Exec(db, "COMMIT")) {
    // A failed COMMIT can leave the transaction open, and the next BEGIN on this shared connection
    // would then fail.
    Exec(db, "ROLLBACK");
    return FALSE;
  }
  return TRUE;
}

std::uint64_t& Walked() {
  static std::uint64_t walked = 0;
  return walked;
}

// The entry of the first address above `after` (any with none), or at it
// when `at` is set.
bool ReadAfter(const Table& table, const std::optional<Key>& after, BYTE* entry, Key& key, bool at = false) {
  sqlite3* db = Db();
  if (!db) return false;
  std::string name = table.name;
  // Each step is a new query from the last key, so no cursor stays open between calls and the
  // entry stood on may be deleted. Blobs compare byte by byte, which orders entries by kind and
  // then by address.
  Statement s(db, after ? "SELECT addr, record FROM " + name + " WHERE addr " + (at ? ">=" : ">") +
                              " ? ORDER BY addr LIMIT 1"
                        : "SELECT addr, record FROM " + name + " ORDER BY addr LIMIT 1");
  if (after) s.Blob(1, after->data(), after->size());
  if (s.Step() != SQLITE_ROW || !s.ColumnBlob(0, key.data(), key.size())) return false;
  // Read into a local record first, so the caller's buffer stays untouched on failure.
  Record rec{};
  if (!s.ColumnBlob(1, rec.data(), table.size)) return false;
  std::memcpy(entry, rec.data(), table.size);
  ++Walked();
  return true;
}

// The next entry of the handle's walk; with `from`, the walk starts at that
// address (or the first above it).
BOOL Step(const Table& table, LONG handle, BYTE* entry, bool first, const BYTE* from = nullptr) {
  Tables& t = T();
  auto it = t.handles.find(handle);
  if (!entry || it == t.handles.end()) return FALSE;
  Walk& walk = it->second.walk(table);
  if (first) walk = Walk{false, std::nullopt};
  if (from) walk = Walk{false, KeyOf(from)};
  if (walk.ended) return FALSE;
  Key key{};
  if (!ReadAfter(table, walk.last, entry, key, from != nullptr)) {
    // A database error ends the walk just as running out of entries does.
    walk.ended = true;
    return FALSE;
  }
  walk.last = key;
  return TRUE;
}

BOOL Find(const Table& table, LONG handle, const BYTE* addr, BYTE* entry) {
  if (!addr || !entry || !Known(handle)) return FALSE;
  sqlite3* db = Db();
  if (!db) return FALSE;
  Key key = KeyOf(addr);
  Statement s(db, std::string("SELECT record FROM ") + table.name + " WHERE addr = ?");
  s.Blob(1, key.data(), key.size());
  Record rec{};
  if (s.Step() != SQLITE_ROW || !s.ColumnBlob(0, rec.data(), table.size)) return FALSE;
  std::memcpy(entry, rec.data(), table.size);
  return TRUE;
}

}  // namespace

LONG OpenTables() {
  Tables& t = T();
  if (!Db()) return -1;
  LONG h = t.next;
  while (t.handles.count(h)) h = h == 0x7FFFFFFF ? 1 : h + 1;
  // Handles run from 1 to 0x7FFFFFFF and wrap to 1, so none can be mistaken for the -1 of a failed
  // open.
  t.next = h == 0x7FFFFFFF ? 1 : h + 1;
  t.handles[h] = Handle{};
  return h;
}

void ReleaseTables(LONG handle) {
  Tables& t = T();
  // Releasing an unknown handle stops here, so a repeated release cannot close the tables.
  if (!t.handles.erase(handle) || !t.handles.empty()) return;
  Close(t);
  t.depth = 0;
}

int OpenHandles() { return int(T().handles.size()); }
std::uint64_t EntriesWalked() { return Walked(); }

// The lock belongs to the task, not to the handle: any open handle can take it, nest it or undo
// one level.
BOOL LockTables(LONG handle) {
  Tables& t = T();
  if (!Known(handle) || !Free()) return FALSE;
  if (t.depth == 0) t.owner = GetCurrentTask();
  ++t.depth;
  return TRUE;
}

void UnlockTables(LONG handle) {
  Tables& t = T();
  if (Known(handle) && t.depth > 0 && t.owner == GetCurrentTask()) --t.depth;
}

BOOL WritePollEntry(LONG handle, const BYTE* entry, WORD code) { return Write(kPolls, handle, entry, code); }
BOOL FirstPollEntry(LONG handle, BYTE* entry) { return Step(kPolls, handle, entry, true); }
BOOL NextPollEntry(LONG handle, BYTE* entry) { return Step(kPolls, handle, entry, false); }
BOOL PollEntryFrom(LONG handle, const BYTE* addr, BYTE* entry) {
  // Step reads a null start as "carry on with the current walk", so null is refused here.
  return addr ? Step(kPolls, handle, entry, false, addr) : FALSE;
}
BOOL FindPollEntry(LONG handle, const BYTE* addr, BYTE* entry) { return Find(kPolls, handle, addr, entry); }

BOOL WriteNetworkEntry(LONG handle, const BYTE* entry, WORD code) { return Write(kNetworks, handle, entry, code); }
BOOL FirstNetworkEntry(LONG handle, BYTE* entry) { return Step(kNetworks, handle, entry, true); }
BOOL NextNetworkEntry(LONG handle, BYTE* entry) { return Step(kNetworks, handle, entry, false); }
BOOL FindNetworkEntry(LONG handle, const BYTE* addr, BYTE* entry) { return Find(kNetworks, handle, addr, entry); }

BOOL BroadcastChange(HINSTANCE, const char* name) {
  if (!name || !*name) return FALSE;
  UINT message = RegisterWindowMessage(name);
  return message != 0 && PostMessage(HWND_BROADCAST, message, 0, 0);
}

DWORD CurrentStamp(WORD) {
  Tables& t = T();
  sqlite3* db = Db();
  if (!db) return 0;
  DWORD value = 0;
  {
    // The block destroys the statement before Close, because sqlite3_close refuses a connection
    // that still has one.
    Statement s(db, "SELECT value FROM mplk_sequence WHERE id = 1");
    if (s.Step() == SQLITE_ROW) value = DWORD(s.ColumnInt(0));
  }
  // With no handle open, the connection was needed for this read alone.
  if (t.handles.empty()) Close(t);
  return value;
}

// Positive when b is the later stamp. Subtracting as double keeps the sign: 5 and 3 give -2, where
// DWORD would wrap.
double StampDifference(DWORD a, DWORD b) { return double(b) - double(a); }

}  // namespace mplkstor
