// The trap record the SNMP session hands its callback: the agent's 35-byte
// OpenView address, the codes and an error word at fixed offsets, then the
// community, enterprise and varbinds of the datagram. The tail holds a
// secret (the community): the record is wiped before it is freed.
#pragma once

#include <cstddef>

namespace openview {

constexpr std::size_t kTrapAgent = 0;         // 35: OpenView address (kOvAddressSize)
constexpr std::size_t kTrapWordA = 18;        // 16, inside the address area, cleared by the taker
constexpr std::size_t kTrapWordB = 20;        // 16
constexpr std::size_t kTrapTimeStamp = 296;   // 32
constexpr std::size_t kTrapSource = 300;      // 32: the sender's IPv4 address
constexpr std::size_t kTrapGeneric = 304;     // 16
constexpr std::size_t kTrapSpecific = 308;    // 32
constexpr std::size_t kTrapError = 320;       // 16
constexpr std::size_t kTrapTail = 324;        // 16: bytes of the tail that follows
constexpr std::size_t kTrapTailStart = 326;
// Tail: 16 community length, community; 16 enterprise count, 32-bit
// sub-identifiers; 16 varbind count, per varbind: 16 count and 32-bit
// sub-identifiers of its name, 8 tag, 16 length and the value's BER content.

// The OpenView address: family (1 IP, 2 IPX), then the address bytes (4 or
// 10); the rest is zero.
constexpr std::size_t kOvAddressSize = 35;
constexpr std::size_t kOvAddrFamily = 0;
constexpr std::size_t kOvAddrBytes = 1;

// At most this many records wait for their taker; more are dropped.
constexpr std::size_t kMaxWaitingTraps = 100;

}  // namespace openview
