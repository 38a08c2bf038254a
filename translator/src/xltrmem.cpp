// Memory the translator handles itself: the reallocation of a record that
// gets a data area, walk contexts, request ids, and the log of lock failures.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "corlan/corlan.h"
#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

int ReallocWithDataArea(HGLOBAL& handle, std::uint8_t*& p, std::size_t fixedSize) {
  HpdRef old(p, GlobalSize(handle));
  std::size_t keep = old.header_size() + fixedSize;
  std::size_t total = keep + old.hpd_dataLen();
  HGLOBAL fresh = GlobalAlloc(kHpdAllocFlags, DWORD(total));
  if (!fresh) return kStNoMemory;
  auto* q = static_cast<std::uint8_t*>(GlobalLock(fresh));
  if (!q) {
    GlobalFree(fresh);
    return kStLockFailed;
  }
  std::memcpy(q, p, std::min(keep, old.block_size()));
  GlobalUnlock(handle);
  GlobalFree(handle);
  handle = fresh;
  p = q;
  return kStOk;
}

HGLOBAL AllocWalkContext() { return GlobalAlloc(kHpdAllocFlags, kWalkContextSize); }

void FreeWalkContext(HGLOBAL& walk) {
  if (!walk) return;
  while (GlobalFlags(walk) & GMEM_LOCKCOUNT) {
    if (!GlobalUnlock(walk)) break;
  }
  GlobalFree(walk);
  walk = HGLOBAL();
}

DWORD NewUniqueRequestId(const XltrState& s) {
  for (;;) {
    DWORD id = corlan::NewRequestId();
    bool held = false;
    for (const PendingEntry& e : s.pending) held = held || (e.record && e.requestId == id);
    if (!held) return id;
  }
}

void AppendLockFailureLog() {
  char name[80] = {};
  GetPrivateProfileString("ZEDA", "xltrlog", "xltrlog.err", name, sizeof name, "CORLAN.INI");
  std::filesystem::path file = win::ResolvePath(name);
  if (file.is_relative()) {
    // A bare name lies in the program's working folder, as a Win16 open had it.
    std::string dir = win::TaskWorkDir(GetCurrentTask());
    if (!dir.empty()) file = std::filesystem::path(dir) / file;
  }
  std::FILE* f = std::fopen(file.c_str(), "a");
  if (!f) return;
  std::time_t now = std::time(nullptr);
  char stamp[64] = {};
  if (const char* text = std::ctime(&now)) std::snprintf(stamp, sizeof stamp, "%s", text);
  std::fprintf(f, "XLTR: Memory lock/unlock problem.\n");
  std::fprintf(f, "%s\n", stamp);
  std::fclose(f);
}

}  // namespace translator
