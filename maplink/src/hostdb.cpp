/*
 * Looks up a host by name in a file of fixed-size records in the suite directory. Opening reads
 * the header once and keeps it with the descriptor in state of the running task; a lookup then
 * starts at the offset the header gives and reads record after record until one matches or the
 * file ends. The name's hash is compared before the name itself. bOpenHostDb must have succeeded
 * before iFindHostByName can find anything.
 */
#include "maplink/hostdb.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "win/msgbox.h"
#include "win/tasks.h"

namespace maplink {

namespace {

// The open file of the task that opened it; the task's end closes it.
struct HostDb {
  HostDb() = default;
  HostDb(const HostDb&) = delete;
  HostDb& operator=(const HostDb&) = delete;
  ~HostDb() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
  BYTE header[kHostHeaderSize] = {};
  std::string path;
};

const win::TaskLocal<HostDb> g_hostDb;

HostDb& H() { return g_hostDb.get(); }

// Reads up to n bytes; fewer only at the end of the file or on an error.
std::size_t ReadFull(int fd, BYTE* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  return got;
}

bool Matches(const BYTE* record, const char* name, std::size_t nameLength, WORD type, DWORD hash) {
  // A record with the lowest flag bit set never matches, but it still takes up a number in
  // FindHost's count.
  if (translator::ReadLe16(record + kHostRecFlags) & 1) return false;
  // Type 0 in the request accepts a record of any type.
  if (type != 0 && translator::ReadLe16(record + kHostRecType) != type) return false;
  if (translator::ReadLe32(record + kHostRecHash) != hash) return false;
  const BYTE* stored = record + kHostRecName;
  // A name filling its field without a zero is no name.
  return nameLength < kHostRecNameSize && stored[nameLength] == 0 && std::memcmp(stored, name, nameLength) == 0;
}

}  // namespace

BOOL bOpenHostDb() {
  HostDb& h = H();
  // Closes a file left open by an earlier call, whose descriptor would otherwise be lost.
  vCloseHostDb();
  char dir[260];
  if (corlan::GetSuiteDirectory(HINSTANCE(), dir, sizeof dir) <= 0) return FALSE;
  h.path = std::string(dir) + kHostDbFile;
  h.fd = ::open(h.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (h.fd < 0) return FALSE;
  if (ReadFull(h.fd, h.header, kHostHeaderSize) != kHostHeaderSize) {
    vCloseHostDb();
    return FALSE;
  }
  return TRUE;
}

void vCloseHostDb() { H().Close(); }

// Each character is added to three times the sum so far, wrapping at 32 bits: "AB" gives 65 * 3 +
// 66 = 261. Only the first 20 characters count and bytes above 127 are taken as negative. The
// stored hashes must come from the same rule.
LONG lHostNameHash(const char* name) {
  DWORD h = 0;
  for (int i = 0; name && i < 20 && name[i] != 0; ++i) h = h * 3 + DWORD(LONG(static_cast<signed char>(name[i])));
  return LONG(h);
}

int iFindHostByName(const char* name, WORD type, BYTE* record) {
  HostDb& h = H();
  if (h.fd < 0 || !name || !record) return 0;
  return detail::FindHost(h.fd, h.header, name, type, record);
}

namespace detail {

// Returns the record's number counted from 1, or 0 when there is none. The caller's record buffer
// is used for reading, so it is overwritten even when nothing is found.
int FindHost(int fd, const BYTE* header, const char* name, WORD type, BYTE* record) {
  DWORD hash = DWORD(lHostNameHash(name));
  std::size_t nameLength = std::strlen(name);
  off_t first = off_t(translator::ReadLe32(header + kHostHeaderFirst));
  if (::lseek(fd, first, SEEK_SET) != first) {
    MessageBox(HWND(), "llseek() Fail", "HOSTDB", MB_OK);
    return 0;
  }
  for (int number = 1;; ++number) {
    if (ReadFull(fd, record, kHostRecordSize) != kHostRecordSize) return 0;
    if (Matches(record, name, nameLength, type, hash)) return number;
  }
}

}  // namespace detail

}  // namespace maplink
