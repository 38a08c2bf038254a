#pragma once
// SNMPv1 message codec (RFC 1157, ASN.1 BER), the only SNMP the translator speaks.
// It builds and reads whole version-0 messages and nothing more: no sessions, no sockets,
// no MIB. Values travel as their BER tag plus the content bytes exactly as on the wire, so
// every rule about field sizes, ranges and lengths stays with the caller.
// Decoding treats its input as hostile: every length, count and sub-identifier is bounded,
// and anything it cannot read completely and exactly is refused with a distinct error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace snmp {

// PDU tags (context-specific, constructed).
enum class PduType : uint8_t {
  Get = 0xA0,
  GetNext = 0xA1,
  Response = 0xA2,
  Set = 0xA3,
  Trap = 0xA4,
};

// Value tags of SNMPv1 varbinds.
namespace tag {
inline constexpr uint8_t Integer = 0x02;
inline constexpr uint8_t OctetString = 0x04;
inline constexpr uint8_t Null = 0x05;
inline constexpr uint8_t ObjectId = 0x06;
inline constexpr uint8_t IpAddress = 0x40;
inline constexpr uint8_t Counter = 0x41;
inline constexpr uint8_t Gauge = 0x42;
inline constexpr uint8_t TimeTicks = 0x43;
inline constexpr uint8_t Opaque = 0x44;
}  // namespace tag

// An object identifier as 32-bit sub-identifiers.
using Oid = std::vector<uint32_t>;

// One varbind value. `raw` is the BER content (no tag, no length): for INTEGER the minimal
// two's complement bytes, for Counter/Gauge/TimeTicks the unsigned bytes (with a leading
// 0x00 when the top bit is set), for IpAddress 4 bytes, for OBJECT IDENTIFIER the encoded
// sub-identifiers, for NULL nothing. `number` and `oid` are the decoded forms where they apply.
struct Value {
  uint8_t tag = tag::Null;
  std::vector<uint8_t> raw;
  int64_t number = 0;  // INTEGER: signed value; Counter/Gauge/TimeTicks: 0..0xFFFFFFFF
  Oid oid;             // OBJECT IDENTIFIER values only

  // Builders for the forms the translator's fields take.
  static Value Null();
  static Value Integer(int32_t v);
  static Value Unsigned(uint8_t tag, uint32_t v);  // Counter, Gauge or TimeTicks
  static Value Octets(uint8_t tag, std::span<const uint8_t> bytes);  // OCTET STRING or Opaque
  static Value IpAddress(std::span<const uint8_t, 4> addr);
  static Value ObjectId(std::span<const uint32_t> subIds);

  size_t length() const { return raw.size(); }
  bool operator==(const Value&) const = default;
};

struct VarBind {
  Oid oid;
  Value value;
  bool operator==(const VarBind&) const = default;
};

struct Message {
  int32_t version = 0;  // only 0 is encoded or decoded
  std::vector<uint8_t> community;  // a secret: never log or show it
  PduType pduType = PduType::Get;
  // Get, GetNext, Set, Response
  int32_t requestId = 0;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  // Trap
  Oid enterprise;
  std::array<uint8_t, 4> agentAddr{};
  int32_t genericTrap = 0;
  int32_t specificTrap = 0;
  uint32_t timeStamp = 0;

  std::vector<VarBind> varbinds;
  bool operator==(const Message&) const = default;
};

enum class Error : int {
  Ok = 0,
  // decoding
  TooLong,          // datagram longer than Limits::maxDatagram
  Truncated,        // a length runs past the bytes given, or bytes are missing
  TrailingBytes,    // bytes left over after the message or inside a structure
  BadLength,        // indefinite, non-minimal or oversized length form
  BadTag,           // an element is not the type its place requires
  BadVersion,       // not version 0
  BadPduType,       // not one of the five v1 PDUs
  BadInteger,       // an integer that is empty or too long for its field
  BadOid,           // empty, malformed, or a sub-identifier past 32 bits
  TooManySubIds,    // more than Limits::maxSubIds sub-identifiers
  TooManyVarbinds,  // more than Limits::maxVarbinds varbinds
  BadValue,         // a value whose content does not fit its tag (IpAddress not 4 bytes, ...)
  LibraryRefused,   // libsnmp would not parse what our checks let through
  // encoding
  BadMessage,       // a message that cannot be encoded (wrong version, type, value form)
  EncodeFailed,     // libsnmp failed to build the message or built nothing
};

// Short fixed name of an error, for counters and test output; never holds message data.
const char* ErrorName(Error e);

struct Limits {
  size_t maxDatagram = 2048;
  size_t maxVarbinds = 128;
  size_t maxSubIds = 128;  // per OID, for varbind names, OID values and the enterprise
};

// Builds a request message (Get, GetNext or Set) with `count` NULL varbinds to be bound.
Message MakeRequest(PduType type, std::span<const uint8_t> community, int32_t requestId,
                    size_t count);
// Builds a Trap message with `count` NULL varbinds to be bound.
Message MakeTrap(std::span<const uint8_t> community, const Oid& enterprise,
                 std::span<const uint8_t, 4> agentAddr, int32_t generic, int32_t specific,
                 uint32_t timeStamp, size_t count);

// Encodes `msg` into `out` (replaced). Ok only when a complete message was written.
Error Encode(const Message& msg, std::vector<uint8_t>& out);

// Decodes exactly the bytes given into `msg`. On failure `msg` is left in an unspecified
// but valid state.
Error Decode(std::span<const uint8_t> bytes, Message& msg, const Limits& limits = {});

}  // namespace snmp
