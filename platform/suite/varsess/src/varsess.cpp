/*
 * Hands out session handles and answers name and profile queries from the station's MIB. Sessions
 * and contexts share one handle table, which is why either is accepted by the calls. Each query
 * first checks the handle and then asks StationMib again, so a changed MIB file takes effect at
 * the next call. Build makes the name list block; a reader must have it accepted by ReadNameList
 * before using NameAt.
 */
#include "varsess/varsess.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "varsess/mib.h"
#include "win/memory.h"

namespace varsess {

namespace {

using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using translator::WriteLe32;

// `lock` guards both other fields. Handles start at 1 because 0 reports failure.
struct Sessions {
  std::mutex lock;
  std::map<LONG, int> open;  // handle -> lock depth
  LONG next = 1;
};

// Desktop-wide, as the library's data segment was.
Sessions& State() {
  static Sessions s;
  return s;
}

LONG Open() {
  // The MIB is loaded before the table is locked, so other sessions do not wait for the file.
  if (!StationMib()) return 0;
  Sessions& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  LONG h = s.next;
  // After 0x7FFFFFFF the counter returns to 1 instead of overflowing. Old handles may still be
  // open then, so the loop below steps past them.
  s.next = s.next == 0x7FFFFFFF ? 1 : s.next + 1;
  while (s.open.count(h)) h = h == 0x7FFFFFFF ? 1 : h + 1;
  s.open[h] = 0;
  return h;
}

void Close(LONG h) {
  Sessions& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.open.erase(h);
}

bool IsOpen(LONG h) {
  Sessions& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.open.count(h) != 0;
}

// Always gives at least one line, and a final newline adds an empty one: "a\nb\n" becomes "a", "b"
// and "". The views point into the caller's text.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text = text.substr(nl + 1);
  }
  return lines;
}

// A negative count means "take it from the names". All checks come before the allocation, so only
// a failed lock has a block to free.
int Build(LONG session, LONG profileKey, const char* names, int count, HGLOBAL* out) {
  if (out) *out = HGLOBAL();
  if (!out || !names) return kErrBadNames;
  if (!IsOpen(session)) return kErrNoSession;
  std::shared_ptr<const Mib> mib = StationMib();
  if (!mib) return kErrNoMib;
  if (profileKey != 0 && !mib->ProfileByKey(profileKey)) return kErrUnknownProfile;
  std::vector<std::string_view> lines = SplitLines(names);
  if (count < 0) count = int(lines.size());
  if (count <= 0 || std::size_t(count) > kMaxNames || std::size_t(count) != lines.size()) return kErrBadNames;
  // An empty line fails here too, as no object has an empty name. A name that is found has at most
  // 40 characters, which the copy below depends on.
  for (std::string_view n : lines)
    if (!mib->Find(n)) return kErrUnknownObject;
  // Two names take 8 + 2 * 41 = 90 bytes. GMEM_ZEROINIT supplies the zero after each name, since
  // only the characters are copied.
  HGLOBAL block = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, DWORD(NameListSize(lines.size())),
                                       __FILE__, __LINE__);
  if (!block) return kErrNoMemory;
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(block, __FILE__, __LINE__));
  if (!p) {
    corlan::TrackedFree(block, __FILE__, __LINE__);
    return kErrNoMemory;
  }
  p[kNlMagic] = 'N';
  p[kNlMagic + 1] = 'L';
  WriteLe16(p + kNlCount, WORD(lines.size()));
  WriteLe32(p + kNlProfileKey, DWORD(profileKey));
  for (std::size_t i = 0; i < lines.size(); ++i)
    std::memcpy(p + kNlNames + i * kNlNameSize, lines[i].data(), lines[i].size());  // names are at most 40
  corlan::TrackedUnlock(block, __FILE__, __LINE__);
  *out = block;
  return 0;
}

}  // namespace

LONG OpenSession() { return Open(); }
void CloseSession(LONG session) { Close(session); }

BOOL LockSession(LONG session, WORD) {
  Sessions& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.open.find(session);
  if (it == s.open.end()) return FALSE;
  ++it->second;
  return TRUE;
}

void UnlockSession(LONG session) {
  Sessions& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.open.find(session);
  // Surplus unlocks are ignored, so the depth does not go below 0.
  if (it != s.open.end() && it->second > 0) --it->second;
}

LONG OpenContext() { return Open(); }
void CloseContext(LONG context) { Close(context); }

int MakeNameList(LONG session, LONG profileKey, const char* names, WORD, WORD count, HGLOBAL* out) {
  // A WORD is never negative, so a count of 0 gives kErrBadNames rather than being worked out from
  // the names.
  return Build(session, profileKey, names, count, out);
}

int MakeNamedList(LONG session, const std::uint8_t* identification, const char* names, HGLOBAL* out) {
  // Reads bytes 8 to 11, so a block that is not null must have at least 12 bytes.
  LONG key = identification ? LONG(ReadLe32(identification + 8)) : 0;
  return Build(session, key, names, -1, out);
}

void FreeNameList(HGLOBAL list) {
  if (!list) return;
  // The size is checked before the mark is read. A block without "NL" at its start is left
  // allocated.
  if (GlobalSize(list) < kNlNames) return;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(list));
  if (!p) return;
  bool ours = p[kNlMagic] == 'N' && p[kNlMagic + 1] == 'L';
  GlobalUnlock(list);
  if (ours) corlan::TrackedFree(list, __FILE__, __LINE__);
}

int GetAgentNames(LONG session, LONG profileKey, char* buffer) {
  if (!buffer) return kErrBadNames;
  if (!IsOpen(session)) return kErrNoSession;
  std::shared_ptr<const Mib> mib = StationMib();
  if (!mib) return kErrNoMib;
  // Key 0 gives kErrUnknownProfile here, because profile keys are positive.
  const AgentProfile* p = mib->ProfileByKey(profileKey);
  if (!p) return kErrUnknownProfile;
  // Clearing all 170 bytes supplies the terminators: at most 79 of 80 bytes are copied at 4, and
  // at most 85 of 86 at 84. On an error the buffer is not touched.
  std::memset(buffer, 0, kAgentNamesSize);
  WriteLe32(reinterpret_cast<std::uint8_t*>(buffer), DWORD(profileKey));
  std::memcpy(buffer + kAgentNamesFirst, p->first.data(), std::min<std::size_t>(p->first.size(), kMaxFirstName));
  std::memcpy(buffer + kAgentNamesSecond, p->second.data(), std::min<std::size_t>(p->second.size(), kMaxSecondName));
  return 0;
}

int CheckAgentObject(LONG session, LONG profileKey, const char* objectName) {
  if (!objectName || !IsOpen(session)) return 1;
  std::shared_ptr<const Mib> mib = StationMib();
  if (!mib) return 1;
  if (profileKey != 0 && !mib->ProfileByKey(profileKey)) return 1;
  // Reads up to 41 characters, one more than a name can have, so an overlong name matches nothing
  // instead of being cut to a known one.
  std::string_view name(objectName, strnlen(objectName, kMaxObjectName + 1));
  return mib->Find(name) ? 0 : 1;
}

bool ReadNameList(const std::uint8_t* block, std::size_t size, WORD* count, LONG* profileKey) {
  if (!block || size < kNlNames || block[kNlMagic] != 'N' || block[kNlMagic + 1] != 'L') return false;
  WORD n = ReadLe16(block + kNlCount);
  // The block may be larger than needed, as a global block's size can be rounded up. A smaller one
  // is refused before any name is read.
  if (n == 0 || n > kMaxNames || NameListSize(n) > size) return false;
  // A zero in the last byte of each entry guarantees that the string NameAt returns ends within
  // its entry.
  for (std::size_t i = 0; i < n; ++i)
    if (block[kNlNames + i * kNlNameSize + kNlNameSize - 1] != 0) return false;
  if (count) *count = n;
  if (profileKey) *profileKey = LONG(ReadLe32(block + kNlProfileKey));
  return true;
}

// Does no checking: index must be below the count that ReadNameList gave, and the block must stay
// locked while the pointer is used.
const char* NameAt(const std::uint8_t* block, std::size_t index) {
  return reinterpret_cast<const char*>(block + kNlNames + index * kNlNameSize);
}

}  // namespace varsess
