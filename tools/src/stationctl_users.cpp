// stationctl's user commands: the first administrator and password resets.
// The password comes only from standard input, never from the command line.
#include <sodium.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "logondb/logondb.h"

namespace tools {

// i is the index of the user name. Names, options and level are all settled before the password is
// read, and every usage error returns 2.
int UserCommand(std::string_view command, int i, int argc, char** argv, std::istream& in, std::ostream& err,
                int (*usage)(std::ostream&, const std::string&)) {
  if (i >= argc) return usage(err, "no user name");
  std::string name = argv[i++];
  // Means no level was given; a valid one is 0 to 0x7FFF.
  int level = -1;
  bool fromStdin = false;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    // With set-password, --level falls through to the unexpected option error.
    if (a == "--level" && command == "add-user" && i + 1 < argc) {
      std::string_view v = argv[++i];
      auto r = std::from_chars(v.data(), v.data() + v.size(), level);
      if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || level < 0 || level > 0x7FFF)
        return usage(err, "bad level");
    } else if (a == "--password-from-stdin") {
      fromStdin = true;
    } else {
      return usage(err, "unexpected \"" + std::string(a) + "\"");
    }
  }
  if (!logondb::ValidUserName(name))
    return usage(err, "a user name has 1 to 43 characters, no blanks and no control characters");
  if (command == "add-user" && level < 0) return usage(err, "add-user needs --level N");
  if (!fromStdin) return usage(err, "the password is read only with --password-from-stdin");
  std::string password;
  if (!std::getline(in, password)) return usage(err, "no password on standard input");
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // The name has already passed its check, so kBadName here stands for a refused password, and the
  // switch words it so.
  int result = logondb::kBadName;
  if (logondb::ValidPassword(password)) {
    result = command == "add-user" ? logondb::CreateUser(name, level, password) : logondb::SetPassword(name, password);
    // Success becomes 0 for both commands, and an existing user becomes -1 for add-user alone, so
    // the switch can tell them apart.
    if (result == logondb::kUserAdded) result = 0;
    else if (command == "add-user" && result == logondb::kUserExists) result = -1;
  }
  // Done before the switch so that every exit below comes after the wipe. A plain memset on a
  // string about to die could be optimised away; sodium_memzero is not.
  sodium_memzero(password.data(), password.size());
  switch (result) {
    case 0: return 0;
    case logondb::kBadName: err << "stationctl: a password has 1 to 19 characters and no control characters\n"; return 2;
    case -1: err << "stationctl: user " << name << " exists\n"; return 1;
    case logondb::kNoSuchUser: err << "stationctl: no user " << name << "\n"; return 1;
    case logondb::kStoreFull: err << "stationctl: the store holds 50 users\n"; return 1;
    default: err << "stationctl: cannot store the user\n"; return 1;
  }
}

}  // namespace tools
