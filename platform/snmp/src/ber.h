#pragma once
// Strict reader of the BER shapes an SNMPv1 message may take. It runs before libsnmp sees a
// datagram, so that libsnmp only ever parses bytes whose every length, count and
// sub-identifier is already known to be in bounds, and it keeps the content bytes of each
// value exactly as received, which libsnmp's decoded forms do not.

#include <cstdint>
#include <span>
#include <vector>

#include "snmp/codec.h"

namespace snmp::ber {

using Bytes = std::span<const uint8_t>;

struct ValueShape {
  uint8_t tag = 0;
  Bytes raw;
  int64_t number = 0;  // integer tags
  Oid oid;             // OBJECT IDENTIFIER
};

struct VarBindShape {
  Oid name;
  ValueShape value;
};

struct MessageShape {
  size_t length = 0;  // bytes of the message itself, from its first byte
  int64_t version = -1;
  Bytes community;
  uint8_t pduTag = 0;
  int64_t requestId = 0, errorStatus = 0, errorIndex = 0;
  Oid enterprise;
  Bytes agentAddr;
  int64_t genericTrap = 0, specificTrap = 0;
  uint32_t timeStamp = 0;
  std::vector<VarBindShape> varbinds;
};

// Reads one element: tag byte, length, content. `in` moves past the element.
Error ReadElement(Bytes& in, uint8_t& tag, Bytes& content);

// Content decoders (content only, no tag or length).
Error ParseSigned(Bytes content, int64_t& out);     // 1..5 bytes, INT32_MIN..UINT32_MAX
Error ParseUnsigned(Bytes content, uint32_t& out);  // Counter, Gauge, TimeTicks
Error ParseOid(Bytes content, size_t maxSubIds, Oid& out);

// Encoded content of the forms our builders make; libsnmp writes the same bytes.
std::vector<uint8_t> SignedContent(int64_t v);
std::vector<uint8_t> UnsignedContent(uint32_t v);
bool OidContent(std::span<const uint32_t> oid, std::vector<uint8_t>& out);

// Checks the message at the start of `datagram`; Ok only when it is one complete version-0
// SNMPv1 message. Bytes after it are ignored.
Error Check(Bytes datagram, const Limits& limits, MessageShape& out);

}  // namespace snmp::ber
