#include "ber.h"

#include <limits>

namespace snmp::ber {
namespace {

constexpr uint8_t kSequence = 0x30;

Error Expect(Bytes& in, uint8_t want, Bytes& content) {
  if (in.empty()) return Error::Truncated;
  if (in[0] != want) return Error::BadTag;
  uint8_t tag = 0;
  return ReadElement(in, tag, content);
}

// An INTEGER field of the PDU header: request id, error status and index, trap codes.
Error ExpectInt32(Bytes& in, int64_t& out) {
  Bytes content;
  if (Error e = Expect(in, tag::Integer, content); e != Error::Ok) return e;
  if (Error e = ParseSigned(content, out); e != Error::Ok) return e;
  if (out < std::numeric_limits<int32_t>::min() || out > std::numeric_limits<int32_t>::max())
    return Error::BadInteger;
  return Error::Ok;
}

Error ExpectOid(Bytes& in, size_t maxSubIds, Oid& out) {
  Bytes content;
  if (Error e = Expect(in, tag::ObjectId, content); e != Error::Ok) return e;
  return ParseOid(content, maxSubIds, out);
}

Error ReadValue(Bytes& in, size_t maxSubIds, ValueShape& v) {
  if (in.empty()) return Error::Truncated;
  if (Error e = ReadElement(in, v.tag, v.raw); e != Error::Ok) return e;
  switch (v.tag) {
    case tag::Integer:
      return ParseSigned(v.raw, v.number);
    case tag::Counter:
    case tag::Gauge:
    case tag::TimeTicks: {
      uint32_t u = 0;
      Error e = ParseUnsigned(v.raw, u);
      v.number = u;
      return e;
    }
    case tag::OctetString:
    case tag::Opaque:
      return Error::Ok;
    case tag::Null:
      return v.raw.empty() ? Error::Ok : Error::BadValue;
    case tag::IpAddress:
      return v.raw.size() == 4 ? Error::Ok : Error::BadValue;
    case tag::ObjectId:
      return ParseOid(v.raw, maxSubIds, v.oid);
    default:
      // A tag SNMPv1 does not define (a v2-minded agent's Counter64 or noSuchObject): its
      // content is kept as it came and the receiver's type rules decide. Only the
      // multi-byte tag form cannot be read at all.
      return (v.tag & 0x1F) == 0x1F ? Error::BadTag : Error::Ok;
  }
}

}  // namespace

Error ReadElement(Bytes& in, uint8_t& tag, Bytes& content) {
  if (in.size() < 2) return Error::Truncated;
  tag = in[0];
  size_t length = in[1];
  size_t header = 2;
  if (length & 0x80) {
    size_t n = length & 0x7F;
    if (n == 0 || n > 4) return Error::BadLength;  // indefinite form, or past any datagram
    if (in.size() < 2 + n) return Error::Truncated;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | in[2 + i];
    header += n;
  }
  if (length > in.size() - header) return Error::Truncated;
  content = in.subspan(header, length);
  in = in.subspan(header + length);
  return Error::Ok;
}

Error ParseSigned(Bytes content, int64_t& out) {
  // Five bytes hold an unsigned 32-bit value sent as INTEGER with its leading zero; agents
  // do this, and the caller decides whether it fits.
  if (content.empty() || content.size() > 5) return Error::BadInteger;
  int64_t v = (content[0] & 0x80) ? -1 : 0;
  for (uint8_t b : content) v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8) | b;
  if (v < std::numeric_limits<int32_t>::min() || v > int64_t{std::numeric_limits<uint32_t>::max()})
    return Error::BadInteger;
  out = v;
  return Error::Ok;
}

Error ParseUnsigned(Bytes content, uint32_t& out) {
  if (content.empty() || content.size() > 5) return Error::BadInteger;
  if (content.size() == 5) {
    if (content[0] != 0) return Error::BadInteger;
    content = content.subspan(1);
  } else if ((content[0] & 0x80) && content.size() < 4) {
    // A short negative form has no sensible unsigned reading. Four bytes with the top bit
    // set are a full 32-bit value whose zero byte the sender left out: read as unsigned.
    return Error::BadInteger;
  }
  uint32_t v = 0;
  for (uint8_t b : content) v = (v << 8) | b;
  out = v;
  return Error::Ok;
}

Error ParseOid(Bytes content, size_t maxSubIds, Oid& out) {
  out.clear();
  if (content.empty()) return Error::BadOid;
  bool first = true;
  size_t i = 0;
  while (i < content.size()) {
    if (content[i] == 0x80) return Error::BadOid;  // a sub-identifier with a leading zero group
    uint64_t v = 0;
    for (;;) {
      if (i >= content.size()) return Error::BadOid;  // last group still says "more"
      uint8_t b = content[i++];
      v = (v << 7) | (b & 0x7F);
      if (v > std::numeric_limits<uint32_t>::max()) return Error::BadOid;
      if (!(b & 0x80)) break;
    }
    if (first) {
      // The first encoded sub-identifier carries the first two of the OID.
      uint32_t x = static_cast<uint32_t>(v);
      uint32_t a = x < 40 ? 0 : x < 80 ? 1 : 2;
      out.push_back(a);
      out.push_back(x - 40 * a);
      first = false;
    } else {
      out.push_back(static_cast<uint32_t>(v));
    }
    if (out.size() > maxSubIds) return Error::TooManySubIds;
  }
  return Error::Ok;
}

std::vector<uint8_t> SignedContent(int64_t v) {
  std::vector<uint8_t> out;
  size_t n = 8;
  // Drop leading bytes that only repeat the sign.
  while (n > 1) {
    uint8_t top = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * (n - 1)));
    uint8_t next = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * (n - 2)));
    if ((top == 0x00 && !(next & 0x80)) || (top == 0xFF && (next & 0x80))) {
      --n;
    } else {
      break;
    }
  }
  const uint64_t bits = static_cast<uint64_t>(v);
  for (size_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}

std::vector<uint8_t> UnsignedContent(uint32_t v) { return SignedContent(int64_t{v}); }

bool OidContent(std::span<const uint32_t> oid, std::vector<uint8_t>& out) {
  out.clear();
  if (oid.size() < 2 || oid[0] > 2) return false;
  if (oid[0] < 2 && oid[1] >= 40) return false;
  if (oid[0] == 2 && oid[1] > std::numeric_limits<uint32_t>::max() - 80) return false;
  auto put = [&out](uint32_t v) {
    uint8_t groups[5];
    size_t n = 0;
    do {
      groups[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v);
    while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
  };
  put(oid[0] * 40 + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) put(oid[i]);
  return true;
}

Error Check(Bytes datagram, const Limits& limits, MessageShape& m) {
  if (datagram.size() > limits.maxDatagram) return Error::TooLong;
  Bytes in = datagram;
  Bytes message;
  if (Error e = Expect(in, kSequence, message); e != Error::Ok) return e;
  // The message's own length counts; bytes after it (padding, the rest of a caller's
  // buffer) are not part of it.
  m.length = datagram.size() - in.size();

  Bytes content;
  if (message.empty()) return Error::Truncated;
  if (message[0] != tag::Integer) return Error::BadTag;
  if (Error e = Expect(message, tag::Integer, content); e != Error::Ok) return e;
  if (ParseSigned(content, m.version) != Error::Ok || m.version != 0) return Error::BadVersion;
  if (Error e = Expect(message, tag::OctetString, m.community); e != Error::Ok) return e;

  if (message.empty()) return Error::Truncated;
  m.pduTag = message[0];
  if (m.pduTag < static_cast<uint8_t>(PduType::Get) ||
      m.pduTag > static_cast<uint8_t>(PduType::Trap))
    return Error::BadPduType;
  Bytes pdu;
  uint8_t tagByte = 0;
  if (Error e = ReadElement(message, tagByte, pdu); e != Error::Ok) return e;
  if (!message.empty()) return Error::TrailingBytes;

  const size_t maxSubIds = limits.maxSubIds;
  if (m.pduTag == static_cast<uint8_t>(PduType::Trap)) {
    if (Error e = ExpectOid(pdu, maxSubIds, m.enterprise); e != Error::Ok) return e;
    if (Error e = Expect(pdu, tag::IpAddress, m.agentAddr); e != Error::Ok) return e;
    if (m.agentAddr.size() != 4) return Error::BadValue;
    if (Error e = ExpectInt32(pdu, m.genericTrap); e != Error::Ok) return e;
    if (Error e = ExpectInt32(pdu, m.specificTrap); e != Error::Ok) return e;
    if (Error e = Expect(pdu, tag::TimeTicks, content); e != Error::Ok) return e;
    if (Error e = ParseUnsigned(content, m.timeStamp); e != Error::Ok) return e;
  } else {
    if (Error e = ExpectInt32(pdu, m.requestId); e != Error::Ok) return e;
    if (Error e = ExpectInt32(pdu, m.errorStatus); e != Error::Ok) return e;
    if (Error e = ExpectInt32(pdu, m.errorIndex); e != Error::Ok) return e;
  }

  Bytes list;
  if (Error e = Expect(pdu, kSequence, list); e != Error::Ok) return e;
  if (!pdu.empty()) return Error::TrailingBytes;
  while (!list.empty()) {
    if (m.varbinds.size() >= limits.maxVarbinds) return Error::TooManyVarbinds;
    Bytes vb;
    if (Error e = Expect(list, kSequence, vb); e != Error::Ok) return e;
    VarBindShape& shape = m.varbinds.emplace_back();
    if (Error e = ExpectOid(vb, maxSubIds, shape.name); e != Error::Ok) return e;
    if (Error e = ReadValue(vb, maxSubIds, shape.value); e != Error::Ok) return e;
    if (!vb.empty()) return Error::TrailingBytes;
  }
  return Error::Ok;
}

}  // namespace snmp::ber
