// The device-type tables from the platform's Devices file, and the
// symbol-kind table.
#include "maplink/ovdevice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bridge.h"
#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/station.h"

namespace maplink {

namespace {

constexpr char kModule[] = "OVDEVICE";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
constexpr std::size_t kKindPairSize = 82;  // symbol (41), kind (41)

std::string CorlanIni() {
  char dir[256] = {};
  corlan::GetSuiteDirectory(B().hInstance, dir, sizeof dir);
  return std::string(dir) + "CORLAN.INI";
}

std::string Mplk(const char* key, const char* def) {
  char value[256] = {};
  GetPrivateProfileString("MPLK", key, def, value, sizeof value, CorlanIni().c_str());
  return value;
}

// One handle per entry, each in its own block.
bool Append(HGLOBAL table, WORD& count, const BYTE* bytes, std::size_t size) {
  if (count >= kMaxDeviceTypes) return false;
  HGLOBAL h = corlan::TrackedAlloc(kBlockFlags, DWORD(size), kModule, __LINE__);
  auto* p = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__));
  bool ok = p && t;
  if (ok) {
    std::memcpy(p, bytes, size);
    translator::WriteLe16(t + 2 * count, h.value());
    ++count;
  }
  if (p) corlan::TrackedUnlock(h, kModule, __LINE__);
  if (t) corlan::TrackedUnlock(table, kModule, __LINE__);
  if (!ok && h) corlan::TrackedFree(h, kModule, __LINE__);
  return ok;
}

void FreeTable(HGLOBAL& table, WORD& count) {
  if (auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__))) {
    for (WORD i = 0; i < count; ++i) corlan::TrackedFree(HGLOBAL(translator::ReadLe16(t + 2 * i)), kModule, __LINE__);
    corlan::TrackedUnlock(table, kModule, __LINE__);
  }
  if (table) corlan::TrackedFree(table, kModule, __LINE__);
  table = HGLOBAL();
  count = 0;
}

void SetSymbolKind(const std::string& symbol, const std::string& kind) {
  BYTE pair[kKindPairSize] = {};
  std::memcpy(pair, symbol.data(), std::min<std::size_t>(symbol.size(), 40));
  std::memcpy(pair + 41, kind.data(), std::min<std::size_t>(kind.size(), 40));
  // A later setting replaces the kind of a symbol already there.
  BridgeState& b = B();
  if (auto* t = static_cast<BYTE*>(corlan::TrackedLock(b.kindTable, kModule, __LINE__))) {
    for (WORD i = 0; i < b.kindCount; ++i) {
      HGLOBAL h(translator::ReadLe16(t + 2 * i));
      if (auto* p = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__))) {
        bool same = strncasecmp(reinterpret_cast<char*>(p), reinterpret_cast<char*>(pair), 41) == 0;
        if (same) std::memcpy(p + 41, pair + 41, 41);
        corlan::TrackedUnlock(h, kModule, __LINE__);
        if (same) {
          corlan::TrackedUnlock(b.kindTable, kModule, __LINE__);
          return;
        }
      }
    }
    corlan::TrackedUnlock(b.kindTable, kModule, __LINE__);
  }
  Append(b.kindTable, b.kindCount, pair, sizeof pair);
}

std::string DevicesPath() {
  std::string section = Mplk("OVSection", "OpenView"), key = Mplk("OVPath", "OVPath");
  char dir[256] = {};
  GetProfileString(section.c_str(), key.c_str(), "", dir, sizeof dir);
  std::string path = dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + Mplk("DevicesPath", "OVFiles") + "\\" + Mplk("DevicesFile", "Devices");
}

}  // namespace

bool bParseDeviceLine(const char* line, BYTE* entry) {
  if (!line || !entry) return false;
  // Each field is read within its size plus one, so a field too long is seen
  // as such instead of running over.
  char open = 0, close = 0, description[42] = {}, oid[82] = {}, symbol[42] = {};
  unsigned type = 0;
  int number = 0;
  if (std::sscanf(line, " %c %41[^\"]%c %81s %x %41s %d", &open, description, &close, oid, &type, symbol, &number) != 7)
    return false;
  if (std::strlen(description) > 40 || std::strlen(oid) > 80 || std::strlen(symbol) > 40 || close != '"') return false;
  std::memset(entry, 0, kDteSize);
  std::memcpy(entry + kDteSymbol, symbol, std::strlen(symbol));
  std::memcpy(entry + kDteDescription, description, std::strlen(description));
  std::memcpy(entry + kDteObjectId, oid, std::strlen(oid));
  translator::WriteLe16(entry + kDteType, WORD(type));
  translator::WriteLe16(entry + kDteNumber, WORD(number));
  return true;
}

int iTableOfObjectId(const char* objectId) {
  static const char* const kFirst[] = {"1.3.6.1.4.1.63217", "1.3.6.1.4.1.60829", "1.3.6.1.4.1.33.1.1",
                                       "1.3.6.1.4.1.197.2.1", "1.3.6.1.4.1.9.1.5"};
  for (const char* p : kFirst)
    if (objectId && std::strstr(objectId, p)) return 1;
  return 2;
}

BOOL bLoadDeviceTypes(HINSTANCE) {
  BridgeState& b = B();
  b.typeTable1 = corlan::TrackedAlloc(kBlockFlags, 2 * kMaxDeviceTypes, kModule, __LINE__);
  b.typeTable2 = corlan::TrackedAlloc(kBlockFlags, 2 * kMaxDeviceTypes, kModule, __LINE__);
  b.kindTable = corlan::TrackedAlloc(kBlockFlags, 2 * kMaxDeviceTypes, kModule, __LINE__);
  if (!b.typeTable1 || !b.typeTable2 || !b.kindTable) {
    vFreeDeviceTypes();
    return FALSE;
  }
  char dir[256] = {};
  corlan::GetSuiteDirectory(b.hInstance, dir, sizeof dir);
  b.symbolDir = std::string(dir) + "symbols\\";
  b.flatnetIconE = Mplk("FlatnetIconE", "ENETS.ICO");
  b.flatnetIconT = Mplk("FlatnetIconT", "TKRNGS.ICO");
  b.pollList = Mplk("PollList", "HUB,BRIDGE");
  b.numberOfYields = GetPrivateProfileInt("MPLK", "NumberOfYields", 10, CorlanIni().c_str());
  SetSymbolKind("HUB", "BOX");
  SetSymbolKind("BRIDGE", "BRIDGE");
  for (std::size_t at = 0; at <= b.pollList.size();) {
    std::size_t comma = b.pollList.find(',', at);
    std::string name = b.pollList.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!name.empty()) {
      std::string kind = Mplk(name.c_str(), "");
      if (!kind.empty()) SetSymbolKind(name, kind);
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::string path = DevicesPath();
  std::FILE* f = std::fopen(win::ResolvePath(path).c_str(), "r");
  if (!f) {
    std::string text = "Could Not Open " + path + " File ";
    MessageBox(HWND(), text.c_str(), " Error ", MB_OK);
    return FALSE;
  }
  char line[kMaxDevicesLine + 2];
  bool skipping = false;
  while (std::fgets(line, sizeof line, f)) {
    std::size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
    // The rest of a line too long for the buffer is skipped with it.
    if (skipping || (!whole && !std::feof(f))) {
      skipping = !whole;
      continue;
    }
    BYTE entry[kDteSize];
    if (!bParseDeviceLine(line, entry)) continue;
    const char* oid = reinterpret_cast<const char*>(entry + kDteObjectId);
    if (iTableOfObjectId(oid) == 1) Append(b.typeTable1, b.typeCount1, entry, sizeof entry);
    else Append(b.typeTable2, b.typeCount2, entry, sizeof entry);
  }
  std::fclose(f);
  return TRUE;
}

void vFreeDeviceTypes() {
  BridgeState& b = B();
  FreeTable(b.typeTable1, b.typeCount1);
  FreeTable(b.typeTable2, b.typeCount2);
  FreeTable(b.kindTable, b.kindCount);
}

}  // namespace maplink
