#pragma once
// SNMPv1 message codec (RFC 1157, ASN.1 BER), the only SNMP the translator speaks.
// It builds and reads whole version-0 messages and nothing more: no sessions, no sockets,
// no MIB. Values travel as their BER tag plus the content bytes exactly as on the wire, so
// every rule about field sizes, ranges and lengths stays with the caller.
// Decoding treats its input as hostile: every length, count and sub-identifier is bounded,
// and anything it cannot read completely and exactly is refused with a distinct error. A
// message libsnmp cannot read although it is one whole SNMPv1 message (a value tag v1 does
// not define, an OID past libsnmp's 128 sub-identifiers) is read by the strict reader alone.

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

// One varbind value. `raw` is the BER content (no tag, no length): for INTEGER the two's
// complement bytes, for Counter/Gauge/TimeTicks the unsigned bytes (with a leading 0x00 when
// the top bit is set), for IpAddress 4 bytes, for OBJECT IDENTIFIER the encoded
// sub-identifiers, for NULL nothing. `number` and `oid` are the decoded forms where they apply.
// The builders fill all three consistently, with the shortest content. A decoded value keeps
// its content exactly as received (an agent may send a longer INTEGER form than needed).
// Encode sends `number` for the integer tags, `oid` for OBJECT IDENTIFIER and `raw` for the
// others.
struct Value {
  uint8_t tag = tag::Null;
  std::vector<uint8_t> raw;
  // INTEGER: signed value, decoded from up to 5 bytes, so INT32_MIN..UINT32_MAX (agents send
  // unsigned values as INTEGER with a leading zero byte; the caller checks its range).
  // Counter/Gauge/TimeTicks: 0..0xFFFFFFFF.
  int64_t number = 0;
  Oid oid;  // OBJECT IDENTIFIER values only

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
  TrailingBytes,    // bytes left over inside a structure
  BadLength,        // indefinite, non-minimal or oversized length form
  BadTag,           // an element is not the type its place requires
  BadVersion,       // not version 0
  BadPduType,       // not one of the five v1 PDUs
  BadInteger,       // an integer that is empty or too long for its field
  BadOid,           // empty, malformed, or a sub-identifier past 32 bits
  TooManySubIds,    // more than Limits::maxSubIds sub-identifiers
  TooManyVarbinds,  // more than Limits::maxVarbinds varbinds
  BadValue,         // a value whose content does not fit its tag (IpAddress not 4 bytes, ...)
  LibraryRefused,   // libsnmp refused, or read differently, what our checks let through
  // encoding
  BadMessage,       // a message that cannot be encoded (wrong version, type, value form)
  EncodeFailed,     // libsnmp failed to build the message or built nothing
};

// Short fixed name of an error, for counters and test output; never holds message data.
const char* ErrorName(Error e);

struct Limits {
  size_t maxDatagram = 2048;  // a longer datagram is TooLong, whatever it holds
  size_t maxVarbinds = 128;
  size_t maxSubIds = 256;  // per OID (names, OID values, enterprise)
};

// Builds a request message (Get, GetNext or Set) with `count` NULL varbinds to be bound.
Message MakeRequest(PduType type, std::span<const uint8_t> community, int32_t requestId,
                    size_t count);
// Builds a Trap message with `count` NULL varbinds to be bound.
Message MakeTrap(std::span<const uint8_t> community, const Oid& enterprise,
                 std::span<const uint8_t, 4> agentAddr, int32_t generic, int32_t specific,
                 uint32_t timeStamp, size_t count);

// Encodes `msg` into `out` (replaced) as net-snmp's own tools do, byte for byte. Ok only when
// one complete message was written; otherwise `out` is empty. BadMessage for: a version other
// than 0; an OID (name, value or enterprise) of fewer than 2 or more than 128 sub-identifiers
// or with a first sub-identifier above 2 (or above 1 with a second of 40 or more); an INTEGER
// outside 32 signed bits; an unsigned value outside 32 bits; an IpAddress not of 4 bytes; a
// tag that is not one of the nine above; -1 as error status or index (libsnmp would send 0).
Error Encode(const Message& msg, std::vector<uint8_t>& out);

// Decodes the message at the start of the bytes given into `msg`: one version-0 message of
// any of the five PDU types, with nothing missing inside it; bytes after the message's own
// length are ignored. A 4-byte Counter, Gauge or TimeTicks whose top bit is set is read as
// the unsigned value its sender meant. A value tag SNMPv1 does not define decodes with its
// content kept in `raw` (the receiver's type rules decide). On failure `msg` is left in an
// unspecified but valid state.
Error Decode(std::span<const uint8_t> bytes, Message& msg, const Limits& limits = {});

}  // namespace snmp
