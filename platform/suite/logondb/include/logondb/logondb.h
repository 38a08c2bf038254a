// LOGONDB, the suite's user store: user names with a level (0 may administer
// users) and a password kept only as a libsodium crypto_pwhash_str hash, in
// the station's device store. There is no built-in account: the first
// administrator is made with stationctl. A user added through ordinal 5 has
// level 1 and no password yet; the login asks such a user to choose one.
// Every password buffer this library fills or reads for itself is wiped
// after use. Each call carries its ordinal.
#pragma once

#include <cstddef>
#include <string_view>

#include "win/types.h"

namespace logondb {

// Buffer sizes of the callers (with the zero).
constexpr std::size_t kUserNameSize = 44;
constexpr std::size_t kPasswordSize = 20;
constexpr std::size_t kMaxUserName = kUserNameSize - 1;
constexpr std::size_t kMaxPassword = kPasswordSize - 1;
constexpr std::size_t kMaxUsers = 50;

// Results of ordinals 5, 6 and 11.
constexpr int kUserExists = 0;
constexpr int kNoSuchUser = 1;
constexpr int kStoreClosed = 2;
constexpr int kUserAdded = 3;
constexpr int kStoreFull = 4;
constexpr int kUserDeleted = 7;
constexpr int kOutOfMemory = 8;
constexpr int kBadName = 9;            // blanks, control characters, empty or too long
constexpr int kLastAdministrator = 10; // the last level-0 user is kept

// Ordinal 4: nonzero when the password is the user's current one.
BOOL CheckPassword(const char* name, const char* password);
// Ordinal 5: adds a level-1 user without password (both texts must be empty).
int AddUser(const char* name, const char* password, const char* verify);
// Ordinal 6.
int DeleteUser(const char* name);
// Ordinal 7: nonzero when both entries agree, are a valid password and the
// user's hash was replaced.
BOOL ChangePassword(const char* name, const char* password, const char* verify);
// Ordinal 10: shows the login dialog owned by `owner`; on a valid login the
// name and password are copied into the buffers (kUserNameSize,
// kPasswordSize) and the user's level returned; -1 when none was made.
int Login(HWND owner, char* name, char* password);
// Ordinal 11: kUserExists, kNoSuchUser, kStoreClosed or kOutOfMemory.
int FindUser(const char* name);

// For stationctl: a user of any level with a password; kUserAdded, else a
// result above (kUserExists when the name is taken).
int CreateUser(std::string_view name, int level, std::string_view password);
// 0 when the password was set, else kNoSuchUser, kBadName (not a valid
// password), kOutOfMemory or kStoreClosed.
int SetPassword(std::string_view name, std::string_view password);

// 1 to kMaxUserName characters, none a blank or a control character.
bool ValidUserName(std::string_view name);
// 1 to kMaxPassword characters, none a control character.
bool ValidPassword(std::string_view password);

}  // namespace logondb
