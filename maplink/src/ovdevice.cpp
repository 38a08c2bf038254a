// The device-type tables from the platform's Devices file, and the
// symbol-kind table.
#include "maplink/ovdevice.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/station.h"

namespace maplink {

namespace {

// Loads device types from the Devices file into two tables, keeps a third table pairing symbols
// with kinds, and answers lookups by type, sysObjectID or symbol. The tables live in the shared
// bridge state as blocks of 16-bit handles, one per entry, so bLoadDeviceTypes must run before the
// lookups and vFreeDeviceTypes ends their use. Lookups walk a table in file order through one
// visitor that locks each entry only briefly, and the first fitting entry wins. Poll kinds combine
// both sorts of table: type to symbol, then symbol to kind. The last function is separate and
// copies an SNMP result value into a block of its own.
constexpr char kModule[] = "OVDEVICE";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;

std::string CorlanIni() {
  char dir[256] = {};
  corlan::GetSuiteDirectory(B().hInstance, dir, sizeof dir);
  return std::string(dir) + "CORLAN.INI";
}

// Text settings are read into 255 characters unless told otherwise.
std::string Mplk(const char* key, const char* def, int size = 256) {
  char value[256] = {};
  // The smaller of the two sizes is passed, so a caller can shorten the text but not run past the
  // buffer.
  GetPrivateProfileString("MPLK", key, def, value, std::min<int>(size, sizeof value), CorlanIni().c_str());
  return value;
}

// One handle per entry, each in its own block.
bool Append(HGLOBAL table, WORD& count, const BYTE* bytes, std::size_t size) {
  // The table block has room for exactly kMaxDeviceTypes two-byte handles, so a further entry must
  // be refused before anything is allocated.
  if (count >= kMaxDeviceTypes) return false;
  HGLOBAL h = corlan::TrackedAlloc(kBlockFlags, DWORD(size), kModule, __LINE__);
  auto* p = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__));
  bool ok = p && t;
  if (ok) {
    std::memcpy(p, bytes, size);
    translator::WriteLe16(t + 2 * count, h.value());
    // Counted only after the handle is stored, so each index below count refers to a filled slot.
    ++count;
  }
  if (p) corlan::TrackedUnlock(h, kModule, __LINE__);
  if (t) corlan::TrackedUnlock(table, kModule, __LINE__);
  // The table did not take the handle, so the new block is still owned here and would otherwise be
  // lost.
  if (!ok && h) corlan::TrackedFree(h, kModule, __LINE__);
  return ok;
}

void FreeTable(HGLOBAL& table, WORD& count) {
  if (auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__))) {
    // The entry handles are stored nowhere but in the table, so they must be freed before the
    // table block itself.
    for (WORD i = 0; i < count; ++i) corlan::TrackedFree(HGLOBAL(translator::ReadLe16(t + 2 * i)), kModule, __LINE__);
    corlan::TrackedUnlock(table, kModule, __LINE__);
  }
  if (table) corlan::TrackedFree(table, kModule, __LINE__);
  table = HGLOBAL();
  count = 0;
}

// Finds the file in two steps: CORLAN.INI names the section and key, and those are then looked up
// in the Windows profile for the directory. With the default names and a directory of C:\OV the
// result is C:\OV\OVFiles\Devices; the backslash is added only when the directory lacks one.
std::string DevicesPath() {
  std::string section = Mplk("OVSection", "OpenView"), key = Mplk("OVPath", "OVPath");
  char dir[256] = {};
  GetProfileString(section.c_str(), key.c_str(), "", dir, sizeof dir);
  std::string path = dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + Mplk("DevicesPath", "OVFiles") + "\\" + Mplk("DevicesFile", "Devices");
}

}  // namespace

// Reads a quoted description, object ID, hexadecimal type, symbol and decimal number, and refuses
// the line unless all seven conversions succeed. For example, "Hub A" 1.3.6.1.4.1.9.1.5 2329 HUB 3
// gives type 0x2329, which is 9001. The entry buffer must hold kDteSize bytes and stays untouched
// when the line is refused.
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
  // Zeroing the record first supplies the end of each text field, since the copies below leave out
  // the terminating zero.
  std::memset(entry, 0, kDteSize);
  std::memcpy(entry + kDteSymbol, symbol, std::strlen(symbol));
  std::memcpy(entry + kDteDescription, description, std::strlen(description));
  std::memcpy(entry + kDteObjectId, oid, std::strlen(oid));
  translator::WriteLe16(entry + kDteType, WORD(type));
  translator::WriteLe16(entry + kDteNumber, WORD(number));
  return true;
}

// Looks for the listed IDs anywhere in the text, so the longer 1.3.6.1.4.1.33.1.1.5 also goes to
// table 1. A null ID goes to table 2.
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
    // Some of the three allocations may have succeeded, so all tables go through the common
    // cleanup, which also resets the handles and counts.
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
  // The built-in kinds are set before the poll list is read, so a setting in CORLAN.INI for HUB or
  // BRIDGE replaces them.
  bSetSymbolKind("HUB", "BOX");
  bSetSymbolKind("BRIDGE", "BRIDGE");
  // Each listed name is itself a key in the MPLK section whose value is its kind. For HUB,BRIDGE
  // the walk takes HUB at 0, moves to 4, takes BRIDGE and stops. Allowing at to equal the size
  // lets a trailing comma end in an empty name, which is passed over.
  for (std::size_t at = 0; at <= b.pollList.size();) {
    std::size_t comma = b.pollList.find(',', at);
    std::string name = b.pollList.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!name.empty()) {
      std::string kind = Mplk(name.c_str(), "");
      if (!kind.empty()) bSetSymbolKind(name.c_str(), kind.c_str());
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
    // A last line without a newline is still parsed, because the end of the file has been reached
    // by then; elsewhere a missing newline means the buffer was too short.
    bool whole = n > 0 && line[n - 1] == '\n';
    // The rest of a line too long for the buffer is skipped with it.
    if (skipping || (!whole && !std::feof(f))) {
      skipping = !whole;
      continue;
    }
    BYTE entry[kDteSize];
    // Lines that do not have the expected form are passed over without ending the load.
    if (!bParseDeviceLine(line, entry)) continue;
    const char* oid = reinterpret_cast<const char*>(entry + kDteObjectId);
    // Chosen once at load time; lookups that use only table 1 will not see entries put in table 2.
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

namespace {

// Visits the entries of a table in order, each locked only while seen, until
// visit returns true; true when it did.
template <class Visit>
bool bVisit(HGLOBAL table, WORD count, Visit visit) {
  // The table stays locked for the whole walk, but an entry pointer is valid only during its visit
  // call, so visitors copy out what they need.
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__));
  if (!t) return false;
  bool stopped = false;
  for (WORD i = 0; i < count && !stopped; ++i) {
    HGLOBAL h(translator::ReadLe16(t + 2 * i));
    auto* p = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
    // An entry that cannot be locked is passed over and the walk goes on.
    if (!p) continue;
    stopped = visit(p, i);
    corlan::TrackedUnlock(h, kModule, __LINE__);
  }
  corlan::TrackedUnlock(table, kModule, __LINE__);
  return stopped;
}

// An unknown table number gives false, the same answer as a table with no fitting entry.
template <class Visit>
bool bVisitTypes(int table, Visit visit) {
  const BridgeState& b = B();
  if (table == kTypeTable1) return bVisit(b.typeTable1, b.typeCount1, visit);
  if (table == kTypeTable2) return bVisit(b.typeTable2, b.typeCount2, visit);
  return false;
}

WORD wTypeOf(const BYTE* entry) { return translator::ReadLe16(entry + kDteType); }

// A text field of a record, read no further than its size.
std::string strField(const BYTE* at, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), size - 1));
}

bool bSymbolIs(const BYTE* entry, const char* symbol) {
  return symbol && strcasecmp(strField(entry + kDteSymbol, kDteSymbolSize).c_str(), symbol) == 0;
}

// Copies text into a field of size bytes, cut to fit.
void vPutText(char* out, std::size_t size, const std::string& text) {
  // The size must be at least 1; with 0 the subtraction would wrap to a huge value and the cut
  // would be lost.
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// One component of a dotted sysObjectID read as a signed 32-bit decimal
// number: leading blanks and a sign, then digits up to the first other
// character; no digits read as 0. Values beyond 32 bits count as out of range.
long long llComponent(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping here keeps the next multiplication by ten from overflowing. The value is already
    // far beyond 65535, so the comparison in bOidMatches refuses it anyway.
    if (v > LLONG_MAX / 20) break;
  }
  return negative ? -v : v;
}

}  // namespace

bool bOidMatches(const char* objectId, const WORD* words, WORD count) {
  if (!objectId || !words || count == 0) return false;
  WORD matched = 0;
  std::size_t at = 0;
  const std::string text = objectId;
  while (matched < count) {
    while (at < text.size() && text[at] == '.') ++at;  // consecutive dots count as one
    if (at >= text.size()) return false;               // fewer components than the answer
    std::size_t end = text.find('.', at);
    if (end == std::string::npos) end = text.size();
    long long v = llComponent(text.substr(at, end - at));
    // The range is checked before narrowing, as 65537 would otherwise become 1 and match a word of
    // 1.
    if (v < 0 || v > 65535 || WORD(v) != words[matched]) return false;
    ++matched;
    at = end;
  }
  return true;
}

BOOL bIsKnownType(WORD type) {
  return bVisitTypes(kTypeTable1, [&](const BYTE* e, WORD) { return wTypeOf(e) == type; });
}

// Any entry of the type may supply the symbol, unlike bFirstOfTypeIs, which judges by the first
// entry of that type alone.
BOOL bTypeHasSymbol(const char* symbol, WORD type) {
  return bVisitTypes(kTypeTable1, [&](const BYTE* e, WORD) { return wTypeOf(e) == type && bSymbolIs(e, symbol); });
}

namespace {

// The first entry of a table whose sysObjectID matches the answer.
template <class Found>
bool bFirstOidMatch(int table, const WORD* words, WORD count, Found found) {
  return bVisitTypes(table, [&](const BYTE* e, WORD) {
    if (!bOidMatches(strField(e + kDteObjectId, kDteObjectIdSize).c_str(), words, count)) return false;
    found(e);
    return true;
  });
}

// The first entry of a table of that type.
template <class Found>
bool bFirstOfType(int table, WORD type, Found found) {
  return bVisitTypes(table, [&](const BYTE* e, WORD) {
    if (wTypeOf(e) != type) return false;
    found(e);
    return true;
  });
}

}  // namespace

// With several fitting entries the earliest in the Devices file decides. The type is written only
// on success.
BOOL bTypeOfOid(const WORD* words, WORD count, WORD* type) {
  WORD found = 0;
  if (!bFirstOidMatch(kTypeTable1, words, count, [&](const BYTE* e) { found = wTypeOf(e); })) return FALSE;
  if (type) *type = found;
  return TRUE;
}

// Both conditions must hold in the same entry, so a matching ID with another symbol does not end
// the search.
BOOL bIsHubOid(const WORD* words, WORD count) {
  return bVisitTypes(kTypeTable1, [&](const BYTE* e, WORD) {
    return bSymbolIs(e, "HUB") && bOidMatches(strField(e + kDteObjectId, kDteObjectIdSize).c_str(), words, count);
  });
}

// TRUE means the first matching entry has the expected type, and the outputs are left alone. FALSE
// covers two cases: no entry matches, with the outputs untouched, or the type differs, with the
// entry's description and type handed back. A caller that must tell them apart has to preset the
// outputs.
BOOL bCheckTypeOfOid(int table, const WORD* words, WORD count, WORD type, char* description, WORD* entryType) {
  std::string text;
  WORD found = 0;
  if (!bFirstOidMatch(table, words, count, [&](const BYTE* e) {
        found = wTypeOf(e);
        text = strField(e + kDteDescription, kDteDescriptionSize);
      }))
    return FALSE;
  if (found == type) return TRUE;
  if (description) vPutText(description, kDteDescriptionSize, text);
  if (entryType) *entryType = found;
  return FALSE;
}

// A null entry turns this into a plain test for the type; otherwise the buffer must hold kDteSize
// bytes.
BOOL bGetTypeEntry(int table, WORD type, BYTE* entry) {
  return bFirstOfType(table, type, [&](const BYTE* e) {
    if (entry) std::memcpy(entry, e, kDteSize);
  });
}

namespace {

// The optional found result separates a type that is absent from one whose first entry has another
// symbol.
bool bFirstOfTypeIs(int table, WORD type, const char* symbol, bool* found = nullptr) {
  bool is = false;
  bool any = bFirstOfType(table, type, [&](const BYTE* e) { is = bSymbolIs(e, symbol); });
  if (found) *found = any;
  return is;
}

}  // namespace

BOOL bIsHubType(WORD type) { return bFirstOfTypeIs(kTypeTable1, type, "HUB"); }

BOOL bIsRouterType(WORD type) {
  bool inFirst = false;
  bool is = bFirstOfTypeIs(kTypeTable1, type, "Router", &inFirst);
  // Table 1 has the last word on any type it contains; table 2 is asked only when the type is
  // absent there.
  return inFirst ? is : bFirstOfTypeIs(kTypeTable2, type, "Router");
}

// Start with a cursor of 0 and call until FALSE. For the symbols HUB, Router, HUB a search for HUB
// leaves the cursor at 1, then at 3, then returns FALSE with it still at 3. A null symbol accepts
// each entry.
BOOL bNextTypeBySymbol(int table, const char* symbol, UINT* cursor, WORD* type) {
  if (!cursor) return FALSE;
  // The cursor counts the entries already passed, so a walk from 0 sees the
  // first entry too and each one once.
  const UINT from = *cursor;
  UINT next = from;
  WORD found = 0;
  bool any = bVisitTypes(table, [&](const BYTE* e, WORD i) {
    if (i < from || (symbol && !bSymbolIs(e, symbol))) return false;
    next = UINT(i) + 1;
    found = wTypeOf(e);
    return true;
  });
  if (!any) return FALSE;
  *cursor = next;
  if (type) *type = found;
  return TRUE;
}

BOOL bKindOfSymbol(const char* symbol, char* kind, WORD type) {
  // These switch types are polled as switches whatever symbol stands for them.
  static const WORD kSwitchTypes[] = {8992, 8997, 8998, 9025, 9026, 9042, 9043};
  std::string found;
  // The type is tested first, so for these types the kind table is not consulted and even a null
  // symbol succeeds.
  if (std::find(std::begin(kSwitchTypes), std::end(kSwitchTypes), type) != std::end(kSwitchTypes)) {
    found = "SWITCH";
  } else {
    const BridgeState& b = B();
    bool any = symbol && bVisit(b.kindTable, b.kindCount, [&](const BYTE* p, WORD) {
                 if (strcasecmp(strField(p + kKindSymbol, kKindFieldSize).c_str(), symbol) != 0) return false;
                 found = strField(p + kKindKind, kKindFieldSize);
                 return true;
               });
    if (!any) return FALSE;
  }
  if (kind) vPutText(kind, kKindFieldSize, found);
  return TRUE;
}

BOOL bSetSymbolKind(const char* symbol, const char* kind) {
  if (!symbol || !kind) return FALSE;
  BYTE pair[kKindPairSize] = {};
  // The symbol is cut before the search below, so an overlong name still finds the entry it was
  // stored under earlier.
  vPutText(reinterpret_cast<char*>(pair + kKindSymbol), kKindFieldSize, symbol);
  vPutText(reinterpret_cast<char*>(pair + kKindKind), kKindFieldSize, kind);
  BridgeState& b = B();
  // A later setting replaces the kind of a symbol already there.
  bool replaced = bVisit(b.kindTable, b.kindCount, [&](BYTE* p, WORD) {
    if (strncasecmp(reinterpret_cast<const char*>(p + kKindSymbol), reinterpret_cast<const char*>(pair + kKindSymbol),
                    kKindFieldSize) != 0)
      return false;
    std::memcpy(p + kKindKind, pair + kKindKind, kKindFieldSize);
    return true;
  });
  return replaced || Append(b.kindTable, b.kindCount, pair, sizeof pair);
}

// Walks past entries of the type whose symbol is not in the poll list, since a later entry of the
// same type may have one that is. Once a listed symbol is found its kind settles the result, and
// FALSE then means that the symbol has no kind. The fixed types below are reached only when no
// listed symbol was found.
BOOL bPollKindOfType(WORD type, char* kind) {
  const std::string pollList = B().pollList;
  std::string symbol;
  bool listed = bVisitTypes(kTypeTable1, [&](const BYTE* e, WORD) {
    if (wTypeOf(e) != type) return false;
    symbol = strField(e + kDteSymbol, kDteSymbolSize);
    return pollList.find(symbol) != std::string::npos;  // case matters here
  });
  if (listed) return bKindOfSymbol(symbol.c_str(), kind, type);
  if (type == 8973 || type == 8978 || type == 8979) {
    if (kind) vPutText(kind, kKindFieldSize, "BOX");
    return TRUE;
  }
  return FALSE;
}

// Reads a symbol and a hexadecimal type from the key DEFAULT_ plus the kind. A value of Hub,2329
// gives the symbol Hub and type 9001; further pieces are ignored. A symbol that does not fit with
// its terminating zero is refused, not cut.
BOOL bDefaultSymbol(char* symbol, WORD* type, const char* kind, int symbolSize) {
  if (!kind) return FALSE;
  const std::string value = Mplk(("DEFAULT_" + std::string(kind)).c_str(), "", 81);
  // Split at commas; empty pieces between commas count for nothing.
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < value.size();) {
    std::size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    if (comma > at) parts.push_back(value.substr(at, comma - at));
    at = comma + 1;
  }
  if (parts.size() < 2 || symbolSize <= 0 || parts[0].size() >= std::size_t(symbolSize) || parts[1].size() >= 40)
    return FALSE;
  unsigned number = 0;
  if (std::sscanf(parts[1].c_str(), "%x", &number) != 1) number = 0;
  if (symbol) vPutText(symbol, std::size_t(symbolSize), parts[0]);
  if (type) *type = WORD(number);
  // A type that is zero or unreadable gives FALSE, although symbol and type have already been
  // written by then.
  return WORD(number) != 0;
}

BOOL bMayChangeType(WORD) { return TRUE; }

// TRUE means only that the hpd block could be locked. The outputs are written only when a value
// was copied, so the caller should clear them beforehand. A returned block is still locked and
// belongs to the caller, who must unlock and free it.
BOOL bGetResultValue(HGLOBAL hpd, HGLOBAL* block, BYTE** pointer) {
  auto* p = static_cast<BYTE*>(GlobalLock(hpd));
  if (!p) return FALSE;
  translator::HpdRef r(p, GlobalSize(hpd));
  // An invalid header gives a null descriptor handle, which skips the lookup below but still
  // reaches the final unlock.
  HGLOBAL hd(r.Valid() ? r.hpd_descriptor() : 0);
  auto* d = hd ? static_cast<BYTE*>(GlobalLock(hd)) : nullptr;
  LONG value = 0;
  const BYTE* at = nullptr;
  WORD type = 0, length = 0;
  char name[48], text[48];
  if (d && varpack::GetResultValue(p, d, &value, &at, &type, &length, name, text) == 0 && at) {
    // Type 8 is copied as two bytes per unit, so a length of 3 needs 6 bytes; the maximum matters
    // at length 0, where it still asks for 1 byte. Other types get one extra byte, left zero by
    // the allocation, to end a text.
    const DWORD size = type == 8 ? std::max<DWORD>(length + 1u, 2u * length) : length + 1u;
    HGLOBAL h = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size, kModule, __LINE__);
    auto* out = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
    if (out) {
      if (type == 1 || type == 7) {
        // The whole integer, low byte first, so its first byte is the value a
        // byte-sized reader expects.
        std::memcpy(out, at, std::min<DWORD>(length, size));
      } else if (type == 8) {
        std::memcpy(out, at, 2u * length);
      } else {
        std::memcpy(out, at, length);  // the block's last byte is its zero
      }
      if (block) *block = h;
      if (pointer) *pointer = out;
    } else if (h) {
      corlan::TrackedFree(h, kModule, __LINE__);
    }
  }
  // Unlocking waits until the copy is done, because the value's address was obtained from these
  // locked blocks.
  if (d) GlobalUnlock(hd);
  GlobalUnlock(hpd);
  return TRUE;
}

}  // namespace maplink
