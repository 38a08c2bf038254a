// The two records PINGER exchanges with its callers, as byte blocks read and
// written at fixed offsets (little-endian numbers, addresses as NetAddr):
// the run list a caller hands in, one 22-byte record per run of addresses,
// and the answer block PINGER hands back, one record per answering address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corlan/netaddr.h"
#include "win/types.h"

namespace pinger {

// Run list: no header, records back to back.
constexpr std::size_t kRunFirst = 0;  // NetAddr, kind IP
constexpr std::size_t kRunLast = 11;  // NetAddr, kind IP, not below the first
constexpr std::size_t kRunRecordSize = 22;
static_assert(kRunLast + corlan::kNetAddrSize == kRunRecordSize);

// Answer block: records back to back, each as long as its handle count makes it.
constexpr std::size_t kAnswerAddress = 0;       // NetAddr of the answering host
constexpr std::size_t kAnswerReserved = 11;     // 81 bytes, zero
constexpr std::size_t kAnswerHandleCount = 92;  // unsigned 16-bit n
constexpr std::size_t kAnswerHandles = 94;      // n global handles, 16 bits each
static_assert(kAnswerAddress + corlan::kNetAddrSize == kAnswerReserved);
static_assert(kAnswerReserved + 81 == kAnswerHandleCount);

constexpr std::size_t AnswerRecordSize(WORD handleCount) { return kAnswerHandles + 2 * std::size_t(handleCount); }

inline WORD GetWord(const std::uint8_t* p) { return WORD(p[0] | (p[1] << 8)); }
inline void SetWord(std::uint8_t* p, WORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}

// Writes one run record for [first, last] (host-order IP numbers).
inline void SetRun(std::uint8_t* record, std::uint32_t first, std::uint32_t last) {
  corlan::NetAddrRef(record + kRunFirst).set_ip(first);
  corlan::NetAddrRef(record + kRunLast).set_ip(last);
}

// Writes one answer record without handles; returns its size.
inline std::size_t SetAnswer(std::uint8_t* record, std::uint32_t address) {
  for (std::size_t i = 0; i < kAnswerHandles; ++i) record[i] = 0;
  corlan::NetAddrRef(record + kAnswerAddress).set_ip(address);
  SetWord(record + kAnswerHandleCount, 0);
  return AnswerRecordSize(0);
}

}  // namespace pinger
