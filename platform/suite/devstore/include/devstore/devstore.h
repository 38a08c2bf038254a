// The station's device store: one SQLite database ("devices.db" in the suite
// folder) behind NODEBASE and NODEREC (devices and their numbered attributes)
// and NOTEBASE (descriptions: one per address and kind, each with a 32-bit
// record id, a name, the community strings and the description record's
// other fields).
// The same database holds LOGONDB's users: a name, a level and a libsodium
// password hash (never a password). Community strings are secrets: the file is created mode 0600 in a folder
// that is narrowed to 0700, they are never traced, and no other file holds
// them. Every statement is prepared with bound values; every write is one
// transaction, so a crash never leaves half a device behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corlan/netaddr.h"

struct sqlite3;

namespace devstore {

constexpr char kDatabaseFileName[] = "devices.db";

// Attribute numbers the programs read.
constexpr int kAttrHostName = 20;  // text
constexpr int kAttrNetAddr = 25;   // the device's NetAddr (11 bytes), from its key
constexpr int kAttrKind = 29;      // text: "box", "switch", ...
constexpr int kAttrHwAddr = 31;    // 6 bytes

std::filesystem::path DatabasePath();

struct Attribute {
  bool text = false;
  std::vector<std::uint8_t> bytes;
};

struct User {
  std::string name;
  int level = 1;
  std::string hash;  // crypto_pwhash_str text; empty until the user chose a password
};

enum class UserChange { kDone, kExists, kNoSuchUser, kFull, kLastAdministrator, kFailed };

// Kind of a description written without one (a device of no known kind).
constexpr int kOtherDeviceKind = 3;
// Record ids stay inside 32 bits, above 0.
constexpr std::int64_t kMaxRecordId = 0x7FFFFFFF;

struct Description {
  std::string name;
  int deviceType = 0;
  std::string readCommunity;   // secret
  std::string writeCommunity;  // secret
  int kind = kOtherDeviceKind;
  std::int64_t id = 0;  // record id, given by the store
  int word211 = 0;
  int byte213 = 0;
  std::string text220;
};

enum class Put { kAdd, kReplace, kAddOrReplace };

class Store {
 public:
  // Opens (creating when needed) the station's database. Null, with the
  // reason in *error (never a secret), when it cannot be opened safely.
  static std::unique_ptr<Store> Open(std::string* error = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A consistent view for a run of reads; writes are refused meanwhile.
  bool BeginRead();
  void EndRead();
  bool reading() const { return reading_; }

  // --- devices ---
  // Adds the device or finds the one with that address; its id (above 0).
  std::optional<std::int64_t> AddDevice(const corlan::NetAddr& addr);
  bool SetAttribute(std::int64_t device, int number, const Attribute& value);
  // Removes the device and the description of its address, in one write.
  bool RemoveDevice(const corlan::NetAddr& addr);
  std::optional<std::int64_t> DeviceByAddress(const corlan::NetAddr& addr);
  std::optional<corlan::NetAddr> AddressOf(std::int64_t device);
  // Address order: kind byte, then the address bytes.
  std::optional<corlan::NetAddr> FirstAddress();
  std::optional<corlan::NetAddr> NextAddress(const corlan::NetAddr& after);
  std::optional<Attribute> GetAttribute(std::int64_t device, int number);

  // --- descriptions ---
  // Adds or replaces the description of (addr, description.kind), by `put`:
  // kAdd fails when there is one, kReplace when there is none; a replaced
  // description keeps its id. With `addDevice` the address also joins the
  // devices, in the same write. The record id, or nothing on failure.
  std::optional<std::int64_t> StoreDescription(const corlan::NetAddr& addr, const Description& description, Put put,
                                               bool addDevice = false);
  bool PutDescription(const corlan::NetAddr& addr, const Description& description) {
    return StoreDescription(addr, description, Put::kAddOrReplace).has_value();
  }
  // An address's descriptions, a device's before a network's, then by kind;
  // DescriptionOf gives the first.
  std::vector<Description> DescriptionsOf(const corlan::NetAddr& addr);
  std::optional<Description> DescriptionOf(const corlan::NetAddr& addr);
  std::optional<Description> DescriptionOf(const corlan::NetAddr& addr, int kind);
  std::optional<std::pair<corlan::NetAddr, Description>> DescriptionById(std::int64_t id);
  // Every described address, in address order.
  std::vector<corlan::NetAddr> DescribedAddresses();

  // --- users (names compare without case) ---
  std::optional<User> UserOf(std::string_view name);
  // kDone, kExists, kFull (maxUsers held) or kFailed.
  UserChange AddUser(const User& user, std::size_t maxUsers);
  // kDone, kNoSuchUser, kLastAdministrator (the last level-0 user) or kFailed.
  UserChange RemoveUser(std::string_view name);
  // kDone, kNoSuchUser or kFailed.
  UserChange SetUserHash(std::string_view name, std::string_view hash);
  std::vector<User> Users();

  const std::string& last_error() const { return error_; }

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  bool Exec(const char* sql);
  bool Migrate();
  bool Write(const std::function<bool()>& body);
  sqlite3* db_;
  bool reading_ = false;
  std::string error_;
};

namespace detail {
// For tests: called with each statement's SQL text before it runs; a false
// result fails the statement (an injected write failure).
void SetStatementHook(std::function<bool(std::string_view)> hook);
}  // namespace detail

}  // namespace devstore
