// The station's device store: one SQLite database ("devices.db" in the suite
// folder) behind NODEBASE and NODEREC (devices and their numbered attributes)
// and NOTEBASE (descriptions: name, device type and the community strings).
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

struct Description {
  std::string name;
  int deviceType = 0;
  std::string readCommunity;   // secret
  std::string writeCommunity;  // secret
};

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
  bool PutDescription(const corlan::NetAddr& addr, const Description& description);
  std::optional<Description> DescriptionOf(const corlan::NetAddr& addr);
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
