// The bridge's side files: the poll list beside each map (the devices added
// to it), REPIP.INI (each network's repeater agent, per map) and ARPINPUT.INI
// (what the ARP utility examines).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "corlan/corlan.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "openview/ov.h"
#include "ovmap.h"
#include "win/profile.h"
#include "win/station.h"

namespace maplink {

namespace {

constexpr char kPollSection[] = "PollList";
constexpr char kUntitled[] = "UNTITLED";
constexpr int kPollLineSize = 80;   // at most 79 characters are read
constexpr int kRepeaterSize = 25;   // at most 24

std::string SuiteDir() {
  char dir[256] = {};
  if (corlan::GetSuiteDirectory(B().hInstance, dir, sizeof dir) <= 0) return {};
  return dir;
}

// An untitled map has no path of its own, so its list goes in the suite folder. Any other map has
// the extension added to its full name: "A.OVM" gives "A.OVM.OPT". An empty result means the suite
// folder is unknown.
std::string PollListFile(const std::string& mapPath) {
  if (strcasecmp(mapPath.c_str(), kUntitled) == 0) {
    std::string dir = SuiteDir();
    return dir.empty() ? std::string() : dir + kUntitled + ".OPT";
  }
  return mapPath + ".OPT";
}

// The numbers k of the section's "Device<k>" keys with 1 <= k <= total, in
// order. A total beyond the keys there reads only those keys, so a damaged
// total costs nothing.
std::vector<long> DeviceKeys(const std::string& file, long total) {
  std::vector<char> keys(32768);
  // A null key name asks for the section's key names, packed one after another with a null after
  // each; n bounds the walk over them.
  int n = GetPrivateProfileString(kPollSection, nullptr, "", keys.data(), int(keys.size()), file.c_str());
  std::vector<long> out;
  for (int at = 0; at < n && keys[std::size_t(at)];) {
    const char* key = keys.data() + at;
    // Requiring a first digit of 1 to 9 rejects "Device0", "Device01" and "Device-1", which strtol
    // would accept. DeviceKey could not rebuild "Device01" from the number 1.
    if (strncasecmp(key, "Device", 6) == 0 && key[6] >= '1' && key[6] <= '9') {
      char* end = nullptr;
      long k = std::strtol(key + 6, &end, 10);
      // The whole rest of the name must be a number, so "Device3x" is skipped.
      if (end && *end == '\0' && k >= 1 && k <= total) out.push_back(k);
    }
    at += int(std::strlen(key)) + 1;
  }
  // The file may hold the keys in any order and repeat them: Device10, Device2, Device2 gives 2,
  // 10. Callers rely on the last element being the highest number.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string DeviceKey(long k) { return "Device" + std::to_string(k); }

std::string ReadDeviceLine(const std::string& file, long k) {
  char line[kPollLineSize] = {};
  GetPrivateProfileString(kPollSection, DeviceKey(k).c_str(), "", line, sizeof line, file.c_str());
  return line;
}

// ARPINPUT.INI's path, kept by bClearArpInput for the two writers.
std::string& ArpInput() {
  static const win::TaskLocal<std::string> path;
  return *path;
}

// Appends one numbered line and raises the section's total. bClearArpInput must have succeeded
// first, since until then the path is empty and this returns FALSE. With a total of 1, the next
// subnet gets "Total Subnets=2" and its address under "Subnet2". lineFormat must take exactly one
// int.
BOOL bAddArpLine(const BYTE* addr, const char* section, const char* totalKey, const char* lineFormat) {
  const std::string& file = ArpInput();
  if (file.empty() || !addr) return FALSE;
  int n = GetPrivateProfileInt(section, totalKey, 0, file.c_str()) + 1;
  char number[16], key[32];
  std::snprintf(number, sizeof number, "%-d", n);
  std::snprintf(key, sizeof key, lineFormat, n);
  WritePrivateProfileString(section, totalKey, number, file.c_str());
  // Only this write decides the result; the total has already been raised if it fails.
  return WritePrivateProfileString(section, key, strAddrText(addr).c_str(), file.c_str());
}

}  // namespace

std::string strAddrText(const BYTE* addr) {
  char text[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(addr, text, sizeof text);
  return text;
}

std::string strUpper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can have, hence the
  // cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string strMapPath() {
  char name[openview::kMapNameSize] = {}, second[openview::kMapNameSize] = {};
  // A nonzero return counts as failure and gives an empty path, which callers take as having no
  // map to work on.
  if (openview::OVGetMapName(name, second, sizeof name) != 0) return {};
  return name;
}

// A failed search and an empty result both give FALSE.
BOOL bObjectOfTypeHasAddress(WORD type, const char* address) {
  std::vector<WORD> objects;
  return address && ov::ObjectsWithAddress(type, address, &objects) == 0 && !objects.empty() ? TRUE : FALSE;
}

// Adds a device to the current map's poll list unless the same line is there already, which also
// counts as success. A null address or an unknown map path gives FALSE before anything is written.
BOOL bAddToPollList(const BYTE* addr, WORD type, const char* kind) {
  std::string path = strMapPath();
  if (path.empty() || !addr || corlan::bIsAddrNull(addr)) return FALSE;
  std::string file = PollListFile(path);
  if (file.empty()) return FALSE;
  long total = GetPrivateProfileInt(kPollSection, "Total", 0, file.c_str());
  WritePrivateProfileString(kPollSection, "Total", std::to_string(total).c_str(), file.c_str());
  char line[kPollLineSize] = {};
  // The line is cut to the same 79 characters that ReadDeviceLine returns, so an overlong entry
  // still matches its stored copy in the comparison below.
  std::snprintf(line, sizeof line, "%s,%d,%s", strAddrText(addr).c_str(), int(type), kind ? kind : "");
  std::vector<long> keys = DeviceKeys(file, total);
  for (long k : keys)
    if (strcasecmp(ReadDeviceLine(file, k).c_str(), line) == 0) return TRUE;
  // After the last line there is, so a total beyond the keys is mended.
  long next = (keys.empty() ? 0 : keys.back()) + 1;
  // With Total=9 but only Device1 and Device2 present, next is 3 and Total becomes 3. Gaps aren't
  // filled: Device1 and Device4 under Total=4 lead to Device5.
  WritePrivateProfileString(kPollSection, "Total", std::to_string(next).c_str(), file.c_str());
  return WritePrivateProfileString(kPollSection, DeviceKey(next).c_str(), line, file.c_str());
}

// Carries the poll list from the previous map's file to the current map's, and does nothing when
// both paths are the same apart from case.
BOOL bCopyPollList(const char* previousPath) {
  std::string current = strMapPath();
  if (!previousPath || !*previousPath || current.empty() || strcasecmp(current.c_str(), previousPath) == 0)
    return FALSE;
  std::string from = PollListFile(previousPath), to = PollListFile(current);
  if (from.empty() || to.empty()) return FALSE;
  long total = GetPrivateProfileInt(kPollSection, "Total", 0, from.c_str());
  std::vector<long> keys = DeviceKeys(from, total);
  // Lines keep their numbers, so Total must be the highest number and not the count: Device1 and
  // Device4 need Total=4, or DeviceKeys would pass over the last one.
  WritePrivateProfileString(kPollSection, "Total", std::to_string(keys.empty() ? 0 : keys.back()).c_str(),
                            to.c_str());
  for (long k : keys) WritePrivateProfileString(kPollSection, DeviceKey(k).c_str(), ReadDeviceLine(from, k).c_str(), to.c_str());
  return TRUE;
}

// Turns the stored lines into poll entries in the given table. Unusable lines are skipped one by
// one, so TRUE means that the file was gone through, even if no entry was written.
BOOL bLoadPollList(LONG table) {
  std::string path = strMapPath();
  if (path.empty()) return FALSE;
  std::string file = PollListFile(path);
  if (file.empty()) return FALSE;
  long total = GetPrivateProfileInt(kPollSection, "Total", 0, file.c_str());
  for (long k : DeviceKeys(file, total)) {
    std::string line = ReadDeviceLine(file, k);
    if (line.empty()) continue;
    BYTE entry[mplkstor::kPollEntrySize] = {};
    mplkstor::PollEntryRef e(entry);
    std::size_t comma = line.find(',');
    // Without a comma this takes the whole line, and the address is then cleared below so that the
    // entry isn't written.
    std::string address = line.substr(0, comma);
    if (comma != std::string::npos) {
      const char* rest = line.c_str() + comma + 1;
      char* end = nullptr;
      // strtol stops at the second comma, which marks the start of the kind. "A,3,HUB main" gives
      // address "A", type 3 and kind "HUB".
      e.set_type(WORD(std::strtol(rest, &end, 10)));
      if (end && *end == ',') {
        std::string kind = end + 1;
        // The kind ends at its first blank and is held to 39 characters. With no blank, find
        // returns the largest size_t and min picks 39.
        e.set_kind(kind.substr(0, std::min(kind.find(' '), std::size_t(39))));
      }
    }
    if (comma == std::string::npos || !corlan::TextToNetAddr(entry + mplkstor::kPollAddress, address.c_str()))
      corlan::ClearNetAddr(entry + mplkstor::kPollAddress);
    // A listed device is loaded only if the map holds an object of that type with that address.
    if (!bObjectOfTypeHasAddress(e.type(), address.c_str())) continue;
    e.set_origin(mplkstor::kOriginBridge);
    e.set_node_id(0);
    e.set_change(mplkstor::kChangeAdd);
    e.set_poll_class(2);
    // Drops the entries whose address was cleared above because it was missing or could not be
    // converted.
    if (!corlan::bIsAddrNull(entry + mplkstor::kPollAddress))
      mplkstor::WritePollEntry(table, entry, mplkstor::kChangeAdd);
  }
  return TRUE;
}

// Looks up the repeater for a network in REPIP.INI, where the section is the map path and the key
// is the network's address text. The output is cleared before the other checks, so a FALSE return
// doesn't leave an old address in it.
BOOL bReadRepeaterAddr(const BYTE* network, BYTE* repeater) {
  if (!repeater) return FALSE;
  corlan::ClearNetAddr(repeater);
  if (!network || corlan::bIsAddrNull(network)) return FALSE;
  std::string dir = SuiteDir(), path = strMapPath();
  if (dir.empty()) return FALSE;
  char value[kRepeaterSize] = {};
  GetPrivateProfileString(path.c_str(), strAddrText(network).c_str(), "", value, sizeof value, (dir + "REPIP.INI").c_str());
  if (!value[0] || !corlan::TextToNetAddr(repeater, value)) {
    // Cleared again because the conversion may have written to it before failing.
    corlan::ClearNetAddr(repeater);
    return FALSE;
  }
  return corlan::bIsAddrNull(repeater) ? FALSE : TRUE;
}

namespace {

// Both addresses must be non-null and the section non-empty, so an unknown map path writes
// nothing.
BOOL bWriteRepeaterIn(const std::string& section, const BYTE* network, const BYTE* repeater) {
  if (!network || !repeater || corlan::bIsAddrNull(network) || corlan::bIsAddrNull(repeater)) return FALSE;
  std::string dir = SuiteDir();
  if (dir.empty() || section.empty()) return FALSE;
  return WritePrivateProfileString(section.c_str(), strAddrText(network).c_str(), strAddrText(repeater).c_str(),
                                   (dir + "REPIP.INI").c_str());
}

}  // namespace

BOOL bWriteRepeaterAddr(const BYTE* network, const BYTE* repeater) {
  return bWriteRepeaterIn(strMapPath(), network, repeater);
}

// Writes the repeaters held in the network table under the current map's section; the previous
// path serves only to detect an unchanged map, and a null one skips that test. TRUE means the
// table had an entry, not that a repeater was written.
BOOL bMoveRepeaterAddrs(const char* previousPath) {
  std::string current = strMapPath();
  if (previousPath && strcasecmp(current.c_str(), previousPath) == 0) return FALSE;
  LONG table = B().tableHandle;
  // The lock is held for the whole walk. A return added inside the loop would have to unlock
  // first.
  if (!mplkstor::LockTables(table)) return FALSE;
  BYTE entry[mplkstor::kNetworkEntrySize] = {};
  mplkstor::NetworkEntryRef e(entry);
  bool any = false;
  for (BOOL more = mplkstor::FirstNetworkEntry(table, entry); more; more = mplkstor::NextNetworkEntry(table, entry)) {
    any = true;
    // Only entries with a zero repeater flag and a real repeater address are stored.
    if (e.repeater_flag() == 0 && !corlan::bIsAddrNull(e.repeater().data()))
      bWriteRepeaterIn(current, e.address().data(), e.repeater().data());
  }
  mplkstor::UnlockTables(table);
  return any ? TRUE : FALSE;
}

BOOL bClearArpInput() {
  std::string dir = SuiteDir();
  if (dir.empty()) return FALSE;
  std::string path = dir + "ARPINPUT.INI";
  // Opening with "w+" creates the file or empties it, so the totals start again from 0 in
  // bAddArpLine.
  std::FILE* f = std::fopen(win::ResolvePath(path).c_str(), "w+");
  if (!f) return FALSE;
  std::fclose(f);
  // Stored only after the file was opened. The profile calls get this unresolved path, while fopen
  // gets the resolved one.
  ArpInput() = path;
  return TRUE;
}

BOOL bAddArpSubnet(const BYTE* addr) { return bAddArpLine(addr, "Subnets", "Total Subnets", "Subnet%-d"); }

BOOL bAddArpRouter(const BYTE* addr) { return bAddArpLine(addr, "Routers", "Total Routers", "Router%-d"); }

}  // namespace maplink
