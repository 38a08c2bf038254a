// The reader of HOSTDB.NMS, the product family's host database in the suite
// folder: a 16-byte header whose bytes 12-15 give the first record's offset,
// then 584-byte records (address, type, name hash, host name, the texts a
// description record takes). The bridge only reads it, so it is opened for
// reading alone. The file comes from other programs: a short header, a short
// record, a name without its zero or an offset past the end gives no match,
// and nothing is read past the caller's record.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace maplink {

constexpr char kHostDbFile[] = "HOSTDB.NMS";
constexpr std::size_t kHostHeaderSize = 16;
constexpr std::size_t kHostHeaderFirst = 12;  // u32
constexpr std::size_t kHostRecordSize = 584;
constexpr std::size_t kHostRecAddr = 0;    // NetAddr
constexpr std::size_t kHostRecType = 11;   // u16: 1 flat network, 2 segment, 3 device
constexpr std::size_t kHostRecHash = 13;   // u32
constexpr std::size_t kHostRecName = 17;   // 66, zero-terminated
constexpr std::size_t kHostRecNameSize = 66;
constexpr std::size_t kHostRecByte83 = 83;
constexpr std::size_t kHostRecWord84 = 84;
constexpr std::size_t kHostRecWord86 = 86;
constexpr std::size_t kHostRecText97 = 97;    // 81
constexpr std::size_t kHostRecText178 = 178;  // 243
constexpr std::size_t kHostRecText421 = 421;  // 161
constexpr std::size_t kHostRecFlags = 582;    // u16: bit 0 deleted

// The file is open for the calling task only; its end closes it.
// TRUE when the file is open and its header read.
BOOL bOpenHostDb();
void vCloseHostDb();
// h = h * 3 + c over at most 20 characters, c the character as a signed byte.
LONG lHostNameHash(const char* name);
// The number (from 1) of the first live record of that type (0: any) whose
// hash and name match, its bytes in record (584); 0 when none. A failed seek
// shows "llseek() Fail" captioned "HOSTDB".
int iFindHostByName(const char* name, WORD type, BYTE* record);

namespace detail {
// The lookup over an open descriptor and its header (for the fuzz target).
int FindHost(int fd, const BYTE* header, const char* name, WORD type, BYTE* record);
}  // namespace detail

}  // namespace maplink
