/*
 * Carries out the user calls on the device store. Texts that come as pointers are cut to a bounded
 * copy and checked, a store is opened for that one call, and its outcome is mapped to the
 * library's result codes. Where a password is set, it is hashed before the store is opened, so a
 * failed hash leaves the store untouched. An empty hash marks a user without a password: Verify
 * refuses it whatever is typed, and SetPassword, which ChangePassword and the login dialog both go
 * through, replaces it.
 */
#include "logondb/logondb.h"

#include <sodium.h>

#include <cstring>

#include "users.h"
#include "win/trace.h"

namespace logondb {

namespace detail {

std::unique_ptr<devstore::Store> OpenStore() {
  std::string why;
  std::unique_ptr<devstore::Store> store = devstore::Store::Open(&why);
  if (!store) ::OutputDebugString(("LOGONDB: " + why + "\n").c_str());
  return store;
}

std::string Hash(std::string_view password) {
  // sodium_init gives 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  // The text is zero-terminated and carries its own random salt and cost settings. Hashing one
  // password twice gives different texts, so a check must go through Verify and not compare
  // hashes.
  return out;
}

bool Verify(const std::string& hash, std::string_view password) {
  if (hash.empty() || sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// With max 43, a text of 60 characters comes back as 44, which the validity checks then refuse by
// its length. Null becomes an empty text.
std::string Bounded(const char* text, std::size_t max) {
  if (!text) return {};
  std::size_t n = 0;
  while (n <= max && text[n] != '\0') ++n;
  return std::string(text, n);
}

void Wipe(std::string& s) {
  // The bytes are zeroed before clear(), which only resets the length. sodium_memzero is not
  // optimised away as a plain memset may be.
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

}  // namespace detail

using detail::Bounded;
using detail::OpenStore;
using detail::Wipe;

bool ValidUserName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserName) return false;
  // Read as unsigned, so that bytes from 0x80 up are not taken for negative values and refused as
  // control characters.
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

bool ValidPassword(std::string_view password) {
  if (password.empty() || password.size() > kMaxPassword) return false;
  for (unsigned char c : password)
    if (c < ' ' || c == 0x7F) return false;
  return true;
}

BOOL CheckPassword(const char* name, const char* password) {
  std::string n = Bounded(name, kMaxUserName), p = Bounded(password, kMaxPassword);
  BOOL ok = FALSE;
  if (ValidUserName(n) && ValidPassword(p))
    if (auto store = OpenStore())
      if (auto user = store->UserOf(n)) ok = detail::Verify(user->hash, p) ? TRUE : FALSE;
  Wipe(p);
  return ok;
}

int AddUser(const char* name, const char* password, const char* verify) {
  std::string n = Bounded(name, kMaxUserName);
  if (!ValidUserName(n)) return kBadName;
  // A new user chooses a password at the first login; none is taken here.
  if ((password && *password) || (verify && *verify)) return kBadName;
  auto store = OpenStore();
  if (!store) return kStoreClosed;
  // The empty hash is what makes the login dialog ask this user to choose a password.
  switch (store->AddUser(devstore::User{n, 1, ""}, kMaxUsers)) {
    case devstore::UserChange::kDone: return kUserAdded;
    case devstore::UserChange::kFull: return kStoreFull;
    case devstore::UserChange::kExists: return kUserExists;
    default: return kStoreClosed;
  }
}

int DeleteUser(const char* name) {
  std::string n = Bounded(name, kMaxUserName);
  if (!ValidUserName(n)) return kNoSuchUser;
  auto store = OpenStore();
  if (!store) return kStoreClosed;
  switch (store->RemoveUser(n)) {
    case devstore::UserChange::kDone: return kUserDeleted;
    case devstore::UserChange::kNoSuchUser: return kNoSuchUser;
    case devstore::UserChange::kLastAdministrator: return kLastAdministrator;
    default: return kStoreClosed;
  }
}

int SetPassword(std::string_view name, std::string_view password) {
  if (!ValidUserName(name)) return kNoSuchUser;
  if (!ValidPassword(password)) return kBadName;
  std::string hash = detail::Hash(password);
  if (hash.empty()) return kOutOfMemory;
  auto store = OpenStore();
  if (!store) return kStoreClosed;
  switch (store->SetUserHash(name, hash)) {
    case devstore::UserChange::kDone: return 0;
    case devstore::UserChange::kNoSuchUser: return kNoSuchUser;
    default: return kStoreClosed;
  }
}

BOOL ChangePassword(const char* name, const char* password, const char* verify) {
  std::string n = Bounded(name, kMaxUserName), p = Bounded(password, kMaxPassword), v = Bounded(verify, kMaxPassword);
  // Entries that differ only past the bound compare equal here, but each is then 20 characters
  // long and SetPassword refuses it.
  BOOL ok = p == v && SetPassword(n, p) == 0 ? TRUE : FALSE;
  Wipe(p);
  Wipe(v);
  return ok;
}

// The store is opened before the name is checked, so a closed store is reported even for an
// invalid name; DeleteUser answers kNoSuchUser there.
int FindUser(const char* name) {
  std::string n = Bounded(name, kMaxUserName);
  auto store = OpenStore();
  if (!store) return kStoreClosed;
  return ValidUserName(n) && store->UserOf(n) ? kUserExists : kNoSuchUser;
}

int CreateUser(std::string_view name, int level, std::string_view password) {
  if (!ValidUserName(name)) return kBadName;
  // A level outside 0 to 32767 shares kBadName with an invalid password.
  if (!ValidPassword(password) || level < 0 || level > 0x7FFF) return kBadName;
  std::string hash = detail::Hash(password);
  if (hash.empty()) return kOutOfMemory;
  auto store = OpenStore();
  if (!store) return kStoreClosed;
  switch (store->AddUser(devstore::User{std::string(name), level, hash}, kMaxUsers)) {
    case devstore::UserChange::kDone: return kUserAdded;
    case devstore::UserChange::kFull: return kStoreFull;
    case devstore::UserChange::kExists: return kUserExists;
    default: return kStoreClosed;
  }
}

}  // namespace logondb
