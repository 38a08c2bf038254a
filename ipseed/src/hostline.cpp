/*
 * Builds the text line that describes one client, appends such lines to a host table file and
 * searches the table for a hardware address. The append asks for an exclusive lock and the search
 * for a shared one, both on a lock file beside the table, so the two must derive the same path
 * from the table name. Addresses are written and searched as "ha=" plus twelve lower-case hex
 * digits.
 */
#include "ipseed/hostline.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win/station.h"

namespace ipseed {

namespace {

// Holds flock(kind) on "<table>.lock" while alive.
class TableLock {
 public:
  TableLock(const std::string& table, int kind) {
    fd_ = ::open((table + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      while (::flock(fd_, kind) != 0 && errno == EINTR) {
      }
    }
  }
  ~TableLock() {
    // Closing the descriptor also drops the flock, so the lock lasts until the end of the caller's
    // scope.
    if (fd_ >= 0) ::close(fd_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, const char* p, std::size_t n) {
  // write may take only part of the data; each round goes on from the first unwritten byte.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// A '|' would start a new field and CR or LF a new line, so such text, like null, is refused.
bool FitsOnLine(const char* text) { return text && std::strpbrk(text, "|\r\n") == nullptr; }

}  // namespace

// Sequence 7 gives "iphub00007". The address is read from ip[1] to ip[4], and an unknown hardware
// type leaves "ht=" empty. Home directory and boot file are added together or not at all.
std::string HostLine(unsigned seq, const BootpRequestRef& request, const std::uint8_t* ip, const char* homeDir,
                     const char* bootFile) {
  char text[512];
  const std::uint8_t* ha = request.hardware_address();
  const char* type = pszHardwareTypeName(request.hardware_type());
  std::snprintf(text, sizeof text, "iphub%.5u|ht=%s|ha=%.2x%.2x%.2x%.2x%.2x%.2x|ip=%u.%u.%u.%u", seq,
                type ? type : "", ha[0], ha[1], ha[2], ha[3], ha[4], ha[5], ip[1], ip[2], ip[3], ip[4]);
  std::string line = text;
  if (bootFile && *bootFile && FitsOnLine(homeDir) && FitsOnLine(bootFile))
    line += std::string("|hd=") + homeDir + "|bf=" + bootFile;
  return line + "\r\n";
}

BOOL bAppendHostLine(const std::string& table, const std::string& line) {
  const std::string path = win::ResolvePath(table).string();
  TableLock lock(path, LOCK_EX);
  // Without O_CREAT the table must already exist; otherwise the append returns FALSE.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return FALSE;
  bool ok = true;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  // A table whose last line lacks its newline gets one first, or the new entry would run on from
  // that line.
  if (end > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, end - 1) == 1 && last != '\n') ok = WriteAll(fd, "\r\n", 2);
  }
  ok = ok && WriteAll(fd, line.data(), line.size());
  if (::close(fd) != 0) ok = false;
  return ok ? TRUE : FALSE;
}

BOOL bHostTableHasHardwareAddress(const std::string& table, const std::uint8_t* hwAddr) {
  if (table.empty() || !hwAddr) return FALSE;
  const std::string path = win::ResolvePath(table).string();
  TableLock lock(path, LOCK_SH);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  ::close(fd);
  // Three characters, twelve digits and the NUL fill the 16 bytes exactly. The digits are lower
  // case, so the table's text is folded to lower case before comparing.
  char want[16];
  std::snprintf(want, sizeof want, "ha=%.2x%.2x%.2x%.2x%.2x%.2x", hwAddr[0], hwAddr[1], hwAddr[2], hwAddr[3],
                hwAddr[4], hwAddr[5]);
  const std::size_t wantLen = std::strlen(want);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A tag begins the line's field: after '|' or ':' (either table form).
    for (std::size_t at = text.find("ha=", start); at != std::string::npos && at < end;
         at = text.find("ha=", at + 1)) {
      // Rejects "ha=" found inside another field's text.
      if (at == start || text[at - 1] == '|' || text[at - 1] == ':') {
        bool same = at + wantLen <= end;
        for (std::size_t i = 0; same && i < wantLen; ++i)
          same = std::tolower(static_cast<unsigned char>(text[at + i])) == want[i];
        const bool ends = at + wantLen == end || text[at + wantLen] == '|' || text[at + wantLen] == ':' ||
                          text[at + wantLen] == '\r';
        if (same && ends) return TRUE;
      }
    }
    start = end + 1;
  }
  return FALSE;
}

}  // namespace ipseed
