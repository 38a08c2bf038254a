/*
 * Runs one stationctl command per call and returns its exit status. A leading --root goes into the
 * environment first; the commands that take no device address then finish in their own branches,
 * and the remaining three share one address and option parser. Command-line mistakes leave through
 * Usage with 2, while failed operations write one line to err and give 1. The device commands open
 * the store only after all options are parsed, so a bad option never reaches it.
 */
#include "tools/stationctl.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "tools/hostdb.h"
#include "varsess/mib.h"
#include "win/station.h"

namespace tools {

// Declared by hand, so it must match the definition in stationctl_users.cpp or the link fails.
// Usage is passed as a pointer because it lives in this file's unnamed namespace and cannot be
// named from there.
int UserCommand(std::string_view command, int i, int argc, char** argv, std::istream& in, std::ostream& err,
                int (*usage)(std::ostream&, const std::string&));

namespace {

constexpr const char* kUsage =
    "usage: stationctl [--root DIR] add-device ADDR [--name TEXT] [--kind TEXT] [--hwaddr HH:HH:HH:HH:HH:HH]"
    " [--attr N=TEXT]...\n"
    "       stationctl [--root DIR] describe ADDR [--name TEXT] [--type N] [--communities-from-stdin]\n"
    "       stationctl [--root DIR] remove-device ADDR\n"
    "       stationctl [--root DIR] list\n"
    "       stationctl [--root DIR] install-mib\n"
    "       stationctl [--root DIR] hostdb < LINES   (each: TYPE ADDR NAME [deleted])\n"
    "       stationctl [--root DIR] add-user NAME --level N --password-from-stdin\n"
    "       stationctl [--root DIR] set-password NAME --password-from-stdin\n";

// Prints why as it stands, so a caller must not put a community or password into it.
int Usage(std::ostream& err, const std::string& why) {
  err << "stationctl: " << why << "\n" << kUsage;
  return 2;
}

// The whole text must be a number: "12x", "+5", " 5" and the empty string fail, as does a value
// too large for int. out can change even on failure ("12x" leaves 12), so use it only after true.
bool ParseInt(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Takes six pairs of hex digits; the separator between pairs may be ':' or '-' or left out, so
// "00a024010203" is as good as "00:a0:24:01:02:03". On failure out may hold the pairs read so far.
bool ParseHw(std::string_view s, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t at = 0;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 6; ++i) {
    // Skips one separator at most and none before the first pair, so "::" or a leading ':' fails
    // the digit test below.
    if (i && at < s.size() && (s[at] == ':' || s[at] == '-')) ++at;
    if (at + 2 > s.size() || digit(s[at]) < 0 || digit(s[at + 1]) < 0) return false;
    out.push_back(std::uint8_t(digit(s[at]) * 16 + digit(s[at + 1])));
    at += 2;
  }
  // Anything left after the sixth pair makes the address bad.
  return at == s.size();
}

// The flag is true for text; add-device passes false with the raw hardware address bytes. No
// terminating zero is added.
devstore::Attribute Text(std::string_view s) { return {true, std::vector<std::uint8_t>(s.begin(), s.end())}; }

}  // namespace

int StationCtl(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  int i = 1;
  // Taken only as the first word. Without a directory after it, --root is read as the command and
  // refused as unknown.
  if (i + 1 < argc && std::strcmp(argv[i], "--root") == 0) {
    ::setenv("TESSARON_ROOT", argv[i + 1], 1);
    i += 2;
  }
  if (i >= argc) return Usage(err, "no command");
  std::string_view command = argv[i++];

  if (command == "install-mib") {
    if (i != argc) return Usage(err, "install-mib takes no arguments");
    if (!varsess::InstallMibFile()) {
      err << "stationctl: cannot write " << varsess::MibFilePath().string() << "\n";
      return 1;
    }
    out << varsess::MibFilePath().string() << "\n";
    return 0;
  }

  if (command == "hostdb") {
    if (i != argc) return Usage(err, "hostdb takes no arguments");
    std::vector<HostRecord> records;
    std::string line;
    // Every line is parsed before the file is opened, which is why one bad line leaves an existing
    // file as it was.
    for (int number = 1; std::getline(in, line); ++number) {
      std::vector<std::string> w;
      // Splits at blanks; '\r' counts as one, so CRLF input works. When a word ends the line, end
      // is npos, substr takes the rest and the next search finds nothing, which ends the loop.
      for (std::size_t at = 0; (at = line.find_first_not_of(" \t\r", at)) != std::string::npos;) {
        std::size_t end = line.find_first_of(" \t\r", at);
        w.push_back(line.substr(at, end - at));
        at = end;
      }
      // Skipped lines still count, so an error names the line as the input has it.
      if (w.empty() || w[0][0] == '#') continue;
      HostRecord r;
      int type = 0;
      // The word count is tested first because the later tests index w[0] to w[2]. A type may be
      // anything from 1 to 65535, not just 1 to 3, and a name has at most 65 characters, so
      // PutText never cuts it.
      bool ok = (w.size() == 3 || (w.size() == 4 && w[3] == "deleted")) && ParseInt(w[0], type) && type > 0 &&
                type < 65536 && corlan::TextToNetAddr(r.addr.bytes.data(), w[1].c_str()) &&
                w[2].size() < kHostNameSize;
      if (!ok) return Usage(err, "bad hostdb line " + std::to_string(number));
      r.type = std::uint16_t(type);
      r.name = w[2];
      r.deleted = w.size() == 4;
      records.push_back(r);
    }
    std::filesystem::path file = win::StationFolder("suite") / kHostDbFileName;
    // Replaces the whole file: records from an earlier run are not kept.
    if (!WriteHostDb(file, HostDbBytes(records))) {
      err << "stationctl: cannot write " << file.string() << "\n";
      return 1;
    }
    out << file.string() << "\n";
    return 0;
  }

  // i now stands at the user name, where UserCommand goes on parsing.
  if (command == "add-user" || command == "set-password") return UserCommand(command, i, argc, argv, in, err, Usage);

  std::string why;
  if (command == "list") {
    if (i != argc) return Usage(err, "list takes no arguments");
    auto store = devstore::Store::Open(&why);
    if (!store) {
      err << "stationctl: " << why << "\n";
      return 1;
    }
    // Devices and described addresses, in address order, each once.
    std::vector<corlan::NetAddr> all = store->DescribedAddresses();
    for (auto a = store->FirstAddress(); a; a = store->NextAddress(*a)) all.push_back(*a);
    // Sorting puts equal addresses side by side, which std::unique needs: a device that also has a
    // description comes from both sources.
    std::sort(all.begin(), all.end(), [](const corlan::NetAddr& x, const corlan::NetAddr& y) { return x.bytes < y.bytes; });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const corlan::NetAddr& a : all) {
      char text[corlan::kNetAddrTextMax + 1];
      corlan::NetAddrToText(a.bytes.data(), text, sizeof text);
      out << text;
      // A described address need not be a device, and a device need not have a host name; then
      // only the address is printed here.
      if (auto id = store->DeviceByAddress(a))
        if (auto host = store->GetAttribute(*id, devstore::kAttrHostName))
          out << " " << std::string(host->bytes.begin(), host->bytes.end());
      // d holds the communities as well; only the name and type may be printed.
      if (auto d = store->DescriptionOf(a)) out << " [" << d->name << ", type " << d->deviceType << "]";
      out << "\n";
    }
    return 0;
  }

  // Tested before the address, so a mistyped command is reported as unknown even when nothing
  // follows it.
  if (command != "add-device" && command != "describe" && command != "remove-device")
    return Usage(err, "unknown command \"" + std::string(command) + "\"");
  if (i >= argc) return Usage(err, "no address");
  corlan::NetAddr addr;
  if (!corlan::TextToNetAddr(addr.bytes.data(), argv[i])) return Usage(err, "bad address \"" + std::string(argv[i]) + "\"");
  ++i;

  std::string name, kind;
  // The flags tell an option given with empty text from one not given: --name "" stores an empty
  // name.
  bool haveName = false, haveKind = false, fromStdin = false;
  int type = 0;
  bool haveType = false;
  std::vector<std::uint8_t> hw;
  std::vector<std::pair<int, std::string>> attrs;
  // An option that lacks its value or belongs to another command matches no branch and ends in the
  // last else.
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--communities-from-stdin" && command == "describe") {
      fromStdin = true;
    } else if (a == "--name" && more && command != "remove-device") {
      name = argv[++i];
      haveName = true;
    } else if (a == "--kind" && more && command == "add-device") {
      kind = argv[++i];
      haveKind = true;
    } else if (a == "--hwaddr" && more && command == "add-device") {
      if (!ParseHw(argv[++i], hw)) return Usage(err, "bad hardware address");
    } else if (a == "--attr" && more && command == "add-device") {
      std::string_view v = argv[++i];
      std::size_t eq = v.find('=');
      int number = 0;
      // Splits at the first '=', so "21=a=b" sets attribute 21 to "a=b", and "=x" fails for want
      // of a number. The address attribute is refused because ADDR sets it.
      if (eq == std::string_view::npos || !ParseInt(v.substr(0, eq), number) || number <= 0 ||
          number == devstore::kAttrNetAddr)
        return Usage(err, "bad attribute \"" + std::string(v) + "\"");
      attrs.emplace_back(number, std::string(v.substr(eq + 1)));
    } else if (a == "--type" && more && command == "describe") {
      if (!ParseInt(argv[++i], type) || type < 0 || type > 0xFFFF) return Usage(err, "bad device type");
      haveType = true;
    } else {
      // Names only the option: "--read secret" stops at --read, before the community is looked at.
      return Usage(err, "unexpected \"" + std::string(a) + "\"");
    }
  }

  auto store = devstore::Store::Open(&why);
  if (!store) {
    err << "stationctl: " << why << "\n";
    return 1;
  }
  if (command == "remove-device") {
    if (!store->RemoveDevice(addr)) {
      err << "stationctl: cannot remove the device\n";
      return 1;
    }
    return 0;
  }
  // ok chains the calls, so the first failure skips the rest; the --attr values come last, in the
  // order given.
  if (command == "add-device") {
    auto id = store->AddDevice(addr);
    bool ok = id.has_value();
    if (ok && haveName) ok = store->SetAttribute(*id, devstore::kAttrHostName, Text(name));
    if (ok && haveKind) ok = store->SetAttribute(*id, devstore::kAttrKind, Text(kind));
    // An empty hw means --hwaddr was not given, since ParseHw succeeds only with six bytes.
    if (ok && !hw.empty()) ok = store->SetAttribute(*id, devstore::kAttrHwAddr, {false, hw});
    for (const auto& [number, value] : attrs)
      if (ok) ok = store->SetAttribute(*id, number, Text(value));
    if (!ok) {
      err << "stationctl: cannot store the device\n";
      return 1;
    }
    return 0;
  }
  // describe: what is not given stays as it was.
  devstore::Description d = store->DescriptionOf(addr).value_or(devstore::Description{});
  // Communities come only from standard input: a command line is visible to
  // every local user for as long as the process lives.
  if (fromStdin) {
    std::string readCommunity, writeCommunity;
    if (!std::getline(in, readCommunity)) return Usage(err, "no read community on standard input");
    // A missing second line counts as an empty write community. Both are replaced together below,
    // so one line of input clears a stored write community.
    if (!std::getline(in, writeCommunity)) writeCommunity.clear();
    for (std::string* s : {&readCommunity, &writeCommunity})
      if (!s->empty() && s->back() == '\r') s->pop_back();
    d.readCommunity = readCommunity;
    d.writeCommunity = writeCommunity;
  }
  if (haveName) d.name = name;
  if (haveType) d.deviceType = type;
  // A table popup's request carries at most 25 and 27 characters: a longer
  // community would be cut there, and the device would never answer.
  if (d.readCommunity.size() > 25 || d.writeCommunity.size() > 27)
    return Usage(err, "read community above 25 or write community above 27 characters: a popup request holds no more");
  // The limits are tested on the merged description, kept values included, and before the store is
  // written.
  if (d.name.size() > 39) return Usage(err, "name above 39 characters");
  if (!store->PutDescription(addr, d)) {
    err << "stationctl: cannot store the description\n";
    return 1;
  }
  return 0;
}

}  // namespace tools
