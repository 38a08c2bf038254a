// A HOSTDB.NMS file: the lookup reads within the caller's record and matches
// only a whole, terminated name.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "maplink/hostdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < maplink::kHostHeaderSize) return 0;  // the open refuses a short header
  int fd = ::memfd_create("hostdb", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != ssize_t(size)) {
    ::close(fd);
    return 0;
  }
  for (const char* name : {"HUB1", "ab", ""}) {
    for (WORD type : {0, 1, 3}) {
      BYTE record[maplink::kHostRecordSize + 16];
      std::memset(record, 0xAB, sizeof record);
      int n = maplink::detail::FindHost(fd, data, name, type, record);
      for (std::size_t i = maplink::kHostRecordSize; i < sizeof record; ++i)
        if (record[i] != 0xAB) __builtin_trap();
      if (n > 0 && std::strcmp(reinterpret_cast<const char*>(record + maplink::kHostRecName), name) != 0)
        __builtin_trap();
    }
  }
  ::close(fd);
  return 0;
}
