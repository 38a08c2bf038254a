/*
 * Converts between SNMP values and fields in a data area, as told by template items giving type,
 * offset and size. DecodeValue writes a received value into its field, and EncodeValue builds a
 * value to send from one. Both choose a helper by item type, and field bounds are checked before
 * bytes are touched. An octet item may be followed by a length item, so results also carry the
 * number of items used. CheckValueTag is a separate step: DecodeValue itself does not look at the
 * tag for signed, unsigned-integer and OID types. Nothing is kept between calls.
 */
#include "translator/value_coding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "corlan/netaddr.h"
#include "translator/hpd.h"

namespace translator {

namespace {

bool IsIntegerSize(std::size_t size) { return size == 1 || size == 2 || size == 4; }

// Stores the low bytes, least significant first. Size and range must be checked before, since any
// size other than 1 or 2 writes four bytes.
void WriteInteger(std::uint8_t* p, std::size_t size, std::uint32_t v) {
  if (size == 1) p[0] = std::uint8_t(v);
  else if (size == 2) WriteLe16(p, std::uint16_t(v));
  else WriteLe32(p, v);
}

// Checks size, then bounds, then range, and writes only when all pass, so a refused value leaves
// the field as it was.
int DecodeSigned(TemplateItemRef item, const snmp::Value& value, ByteArea data) {
  std::size_t size = item.size();
  if (!IsIntegerSize(size)) return kStIntegerSize;
  if (!data.Contains(item.offset(), size)) return kStNoResponseBuffer;
  // Some agents send unsigned 32-bit values as INTEGER; a 4-byte field takes
  // either reading, smaller fields only what fits their signed range.
  std::int64_t v = value.number;
  // A one-byte field refuses 200, while a four-byte field takes 3000000000 and keeps its bit
  // pattern.
  if ((size == 1 && (v < -128 || v > 127)) || (size == 2 && (v < -32768 || v > 32767)) ||
      (v < INT32_MIN || v > std::int64_t(UINT32_MAX)))
    return kStIntegerRange;
  WriteInteger(data.at(item.offset()), size, std::uint32_t(v));
  return kStOk;
}

int DecodeUnsigned(TemplateItemRef item, const snmp::Value& value, ByteArea data) {
  std::size_t size = item.size();
  if (!IsIntegerSize(size)) return kStIntegerSize;
  if (!data.Contains(item.offset(), size)) return kStNoResponseBuffer;
  // Negative numbers down to INT32_MIN are read as their unsigned 32-bit pattern: -1 becomes
  // 4294967295, which then fits only a four-byte field.
  if (value.number < INT32_MIN || value.number > std::int64_t(UINT32_MAX)) return kStIntegerRange;
  auto v = std::uint32_t(value.number);
  if ((size == 1 && v > 0xFF) || (size == 2 && v > 0xFFFF)) return kStIntegerRange;
  WriteInteger(data.at(item.offset()), size, v);
  return kStOk;
}

// Types 3, 6 and 13 of responses: the bytes that fit, and the length item.
DecodeResult DecodeOctets(TemplateItemRef item, TemplateItemRef next, const snmp::Value& value, ByteArea data) {
  if (value.tag != kTagOctetString) return {kStNotOctetString};
  std::size_t size = item.size();
  if (!data.Contains(item.offset(), size)) return {kStNoResponseBuffer};
  // Eight bytes for a six-byte field: six are copied. A shorter value leaves the rest of the field
  // unchanged.
  std::size_t copied = std::min(size, value.raw.size());
  if (copied) std::memcpy(data.at(item.offset()), value.raw.data(), copied);
  // Without a length item a cut value still counts as success; with one, the cut is reported at
  // the end.
  if (next.op() != kOpLength) return {kStOk};
  // Two items are used even if the length cannot be stored, and by then the octets are already
  // written.
  DecodeResult r{kStOk, 2};
  std::size_t lsize = next.size();
  // An unsupported length size is tested with zero bytes, so that it can reach the last branch and
  // get its own status.
  if (!data.Contains(next.offset(), IsIntegerSize(lsize) ? lsize : 0)) {
    r.status = kStNoResponseBuffer;
  } else if (lsize == 1) {
    if (copied > 0xFF) r.status = kStTooManyRows;
    else data.at(next.offset())[0] = std::uint8_t(copied);
  } else if (lsize == 2) {
    WriteLe16(data.at(next.offset()), std::uint16_t(copied));
  } else if (lsize == 4) {
    WriteLe32(data.at(next.offset()), std::uint32_t(copied & 0xFFFF));
  } else {
    r.status = kStRowsFieldSize;
  }
  // An earlier error about the length item takes precedence over the cut.
  if (r.status == kStOk && value.raw.size() > size) r.status = kStValueCut;
  return r;
}

// The text always ends in a zero inside the field. Eight characters in an eight-byte field become
// seven and the zero, with kStValueCut.
int DecodeText(TemplateItemRef item, const snmp::Value& value, ByteArea data) {
  if (value.tag != kTagOctetString) return kStNotOctetString;
  std::size_t size = item.size();
  if (!data.Contains(item.offset(), size)) return kStNoResponseBuffer;
  if (size == 0) return kStValueCut;  // no room even for the zero
  std::uint8_t* p = data.at(item.offset());
  std::size_t n = value.raw.size();
  int status = kStOk;
  if (n >= size) {
    n = size - 1;
    status = kStValueCut;
  }
  if (n) std::memcpy(p, value.raw.data(), n);
  p[n] = 0;
  return status;
}

int DecodeNetAddr(TemplateItemRef item, const snmp::Value& value, ByteArea data) {
  if (value.tag != kTagIpAddress && value.tag != kTagOctetString) return kStBadNetAddr;
  std::size_t n = value.raw.size();
  // The length alone decides the kind: 4 bytes make an IP address, 10 an IPX address. The item's
  // size is not used; the data area must have room for the kind byte and the address.
  if (n != 4 && n != 10) return kStValueCut;
  if (!data.Contains(item.offset(), 1 + n)) return kStNoResponseBuffer;
  std::uint8_t* p = data.at(item.offset());
  p[corlan::kNetAddrKind] = n == 4 ? corlan::kNetAddrIp : corlan::kNetAddrIpx;
  std::memcpy(p + corlan::kNetAddrBytes, value.raw.data(), n);
  return kStOk;
}

// Type 8: 16-bit count, then the low 16 bits of each sub-identifier.
int DecodeOid(TemplateItemRef item, const snmp::Value& value, ByteArea data) {
  std::size_t size = item.size();
  if (!data.Contains(item.offset(), size)) return kStNoResponseBuffer;
  if (size < 2) return kStOidTooLong;
  std::uint8_t* p = data.at(item.offset());
  std::size_t count = value.oid.size();
  // Written before the size test, so on kStOidTooLong the field still tells how many
  // sub-identifiers came.
  WriteLe16(p, std::uint16_t(count));
  // The count word needs two bytes as well: 9 sub-identifiers take 20.
  if (size < 2 * (count + 1)) return kStOidTooLong;
  for (std::size_t i = 0; i < count; ++i) WriteLe16(p + 2 + 2 * i, std::uint16_t(value.oid[i]));
  return kStOk;
}

// Types 15, 16, 17, 20: 16-bit capacity (size - 4), 16-bit length, bytes; type
// 17 also a zero after the bytes, kept inside the field.
int DecodeCounted(TemplateItemRef item, const snmp::Value& value, ByteArea data, BYTE tag, bool zero) {
  if (value.tag != tag) return kStNotOctetString;
  std::size_t size = item.size();
  if (!data.Contains(item.offset(), size)) return kStNoResponseBuffer;
  if (size < 4) return kStValueCut;
  std::uint8_t* p = data.at(item.offset());
  std::size_t capacity = size - 4;
  std::size_t room = capacity;
  if (zero) {
    // A field of exactly four bytes has no room for the zero, so both words are set to 0.
    if (room == 0) {
      WriteLe16(p, 0);
      WriteLe16(p + 2, 0);
      return kStValueCut;
    }
    room -= 1;
  }
  // For type 17 and a field of 20 the capacity is 16 and the room 15. A 30-byte value gives length
  // 15, with the zero in the last byte, p[19].
  std::size_t n = std::min(room, value.raw.size());
  WriteLe16(p, std::uint16_t(capacity));
  WriteLe16(p + 2, std::uint16_t(n));
  if (n) std::memcpy(p + 4, value.raw.data(), n);
  if (zero) p[4 + n] = 0;
  return value.raw.size() > room ? kStValueCut : kStOk;
}

// Types 18 (16-bit sub-identifiers, capacity size - 4) and 19 (32-bit, size - 8).
int DecodeCountedOid(TemplateItemRef item, const snmp::Value& value, ByteArea data, bool wide) {
  std::size_t size = item.size();
  if (!data.Contains(item.offset(), size)) return kStNoResponseBuffer;
  std::size_t reserve = wide ? 8 : 4;
  if (size < reserve) return kStOidTooLong;
  std::uint8_t* p = data.at(item.offset());
  std::size_t capacity = size - reserve;
  std::size_t count = value.oid.size();
  std::size_t width = wide ? 4 : 2;
  WriteLe16(p, std::uint16_t(capacity));
  WriteLe16(p + 2, std::uint16_t(count));
  // Asks for room for one sub-identifier more than is stored. Ten 16-bit ones need a capacity of
  // 22, hence a field of 26, though bytes 4 to 23 are written. The count above is set even when
  // this fails.
  if (capacity < width * (count + 1)) return kStOidTooLong;
  for (std::size_t i = 0; i < count; ++i) {
    if (wide) WriteLe32(p + 4 + 4 * i, value.oid[i]);
    else WriteLe16(p + 4 + 2 * i, std::uint16_t(value.oid[i]));
  }
  return kStOk;
}

}  // namespace

int CheckValueTag(WORD type, BYTE tag) {
  BYTE expected = ExpectedTag(type);
  if (tag == expected) return kStOk;
  // IPX addresses travel as octet strings, as EncodeValue sends them, so this tag is accepted too.
  if (type == kTypeIpAddress && tag == kTagOctetString) return kStOk;
  return kStTagMismatch;
}

// Of the helpers only DecodeOctets looks at next. The mode changes two types: address octets in a
// trap are stored with a kind byte, and kTypeCounted20 is refused there.
DecodeResult DecodeValue(TemplateItemRef item, TemplateItemRef next, const snmp::Value& value, ByteArea data,
                         DecodeFor mode) {
  WORD type = item.type();
  bool trap = mode == DecodeFor::kTrap;
  switch (type) {
    case kTypeInteger:
    case kTypeInteger7:
      return {DecodeSigned(item, value, data)};
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks:
      // These three share one range check, so the tag is what tells them apart.
      if (value.tag != ExpectedTag(type)) return {kStBadType};
      return {DecodeUnsigned(item, value, data)};
    case kTypeUnsignedInteger:
      return {DecodeUnsigned(item, value, data)};
    case kTypeOctets:
    case kTypeHwAddress:
      return DecodeOctets(item, next, value, data);
    case kTypeAddressOctets:
      if (trap) return {DecodeNetAddr(item, value, data)};
      return DecodeOctets(item, next, value, data);
    case kTypeText:
      return {DecodeText(item, value, data)};
    case kTypeIpAddress:
      return {DecodeNetAddr(item, value, data)};
    case kTypeOid:
      return {DecodeOid(item, value, data)};
    case kTypeOpaque:
      return {DecodeCounted(item, value, data, kTagOpaque, false)};
    case kTypeCounted20:
      if (trap) return {kStBadType};
      [[fallthrough]];
    case kTypeCounted:
      return {DecodeCounted(item, value, data, kTagOctetString, false)};
    case kTypeCountedText:
      return {DecodeCounted(item, value, data, kTagOctetString, true)};
    case kTypeOid16:
      return {DecodeCountedOid(item, value, data, false)};
    case kTypeOid32:
      return {DecodeCountedOid(item, value, data, true)};
    default:  // 0, 2, 14, above 20
      return {kStBadType};
  }
}

namespace {

// Sign-extends short fields: the byte 0xFE gives 0xFFFFFFFE, that is -2. ReadUnsigned gives 254
// for the same byte.
bool ReadSigned(ByteArea data, std::size_t offset, std::size_t size, std::uint32_t& v) {
  if (!IsIntegerSize(size) || !data.Contains(offset, size)) return false;
  const std::uint8_t* p = data.at(offset);
  if (size == 1) v = std::uint32_t(std::int32_t(std::int8_t(p[0])));
  else if (size == 2) v = std::uint32_t(std::int32_t(std::int16_t(ReadLe16(p))));
  else v = ReadLe32(p);
  return true;
}

bool ReadUnsigned(ByteArea data, std::size_t offset, std::size_t size, std::uint32_t& v) {
  if (!IsIntegerSize(size) || !data.Contains(offset, size)) return false;
  const std::uint8_t* p = data.at(offset);
  v = size == 1 ? p[0] : size == 2 ? ReadLe16(p) : ReadLe32(p);
  return true;
}

// A length item after an octet-valued item of a set: the bytes to send.
bool ReadSetLength(TemplateItemRef length, ByteArea data, std::size_t& n) {
  std::uint32_t raw = 0;
  if (!ReadSigned(data, length.offset(), length.size(), raw)) return false;
  auto v = std::int32_t(raw);
  // A two-byte field holding 0xFFFF reads as -1 and is refused.
  if (v < 0) return false;
  // Holds four-byte lengths to the largest value a two-byte signed field can give.
  if (length.size() == 4 && v > 32767) return false;
  n = std::size_t(v);
  return true;
}

// Does the bounds check for its callers, and leaves out unchanged when it fails.
bool Bytes(ByteArea data, std::size_t offset, std::size_t n, BYTE tag, snmp::Value& out) {
  if (!data.Contains(offset, n)) return false;
  out = snmp::Value::Octets(tag, std::span<const std::uint8_t>(data.at(offset), n));
  return true;
}

// Uses the length word at byte 2 and ignores the capacity word before it. A length of 30 in a
// field of 20 is cut to 16, not refused.
bool EncodeCounted(TemplateItemRef item, ByteArea data, BYTE tag, snmp::Value& out) {
  std::size_t size = item.size();
  if (size < 4 || !data.Contains(item.offset(), size)) return false;
  std::size_t n = std::min<std::size_t>(ReadLe16(data.at(item.offset()) + 2), size - 4);
  return Bytes(data, item.offset() + 4u, n, tag, out);
}

// Types 8 (count at byte 0), 18 and 19 (count at byte 2): the sub-identifiers
// that lie inside the field.
bool EncodeOid(TemplateItemRef item, ByteArea data, std::size_t countAt, std::size_t width, snmp::Value& out) {
  std::size_t size = item.size();
  if (size < countAt + 2 || !data.Contains(item.offset(), size)) return false;
  const std::uint8_t* p = data.at(item.offset());
  std::size_t count = ReadLe16(p + countAt);
  std::size_t first = countAt + 2;
  // Here a count that is too large is an error, not cut. Type 18 with a field of 12 has 8 bytes
  // for sub-identifiers, so 4 pass and 5 fail.
  if (count * width > size - first) return false;
  snmp::Oid ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    ids.push_back(width == 4 ? ReadLe32(p + first + 4 * i) : ReadLe16(p + first + 2 * i));
  out = snmp::Value::ObjectId(ids);
  return true;
}

}  // namespace

// On failure out is Null and the status kStBindFailed; the number of items used is valid either
// way, so the caller can step on.
EncodeResult EncodeValue(TemplateItemRef item, TemplateItemRef next, ByteArea data, BYTE destKind, snmp::Value& out) {
  out = snmp::Value::Null();
  WORD type = item.type();
  std::size_t offset = item.offset();
  std::size_t size = item.size();
  bool ok = false;
  std::uint32_t number = 0;
  std::size_t used = 1;
  bool octets = type == kTypeOctets || type == kTypeText || type == kTypeHwAddress || type == kTypeAddressOctets;
  std::size_t given = 0;
  bool haveLength = false;
  // The length item counts as used even when it cannot be read, so it is not taken for the next
  // value.
  if (octets && next.op() == kOpLength) {
    used = 2;
    if (!ReadSetLength(next, data, given)) return {kStBindFailed, used};
    haveLength = true;
  }
  switch (type) {
    case kTypeInteger:
    case kTypeInteger7:
    case kTypeUnsignedInteger:
      // The unsigned type goes out as INTEGER too: a four-byte 4294967295 is sent as -1, which
      // DecodeUnsigned turns back into the same number.
      if ((ok = ReadSigned(data, offset, size, number))) out = snmp::Value::Integer(std::int32_t(number));
      break;
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks:
      if ((ok = ReadUnsigned(data, offset, size, number))) out = snmp::Value::Unsigned(ExpectedTag(type), number);
      break;
    case kTypeOctets:
    case kTypeHwAddress:
      // A given length never reaches past the field.
      ok = (!haveLength || given <= size) && Bytes(data, offset, haveLength ? given : size, kTagOctetString, out);
      break;
    case kTypeText: {
      if (!data.Contains(offset, size)) break;
      std::size_t n = given;
      if (!haveLength) {
        const std::uint8_t* p = data.at(offset);
        // With "abc" in a ten-byte field four bytes are sent; a field without any zero is sent
        // whole.
        n = 0;
        while (n < size && p[n] != 0) ++n;
        // The terminating zero is sent with the text, when the field holds one.
        if (n < size) ++n;
      }
      ok = n <= size && Bytes(data, offset, n, kTagOctetString, out);
      break;
    }
    case kTypeAddressOctets: {
      // Without a length item the destination's kind sets the size, because the kind byte in the
      // field is skipped here and not read.
      std::size_t n = destKind == corlan::kNetAddrIpx ? 10 : 4;
      if (haveLength) n = given;
      ok = n <= 10 && Bytes(data, offset + corlan::kNetAddrBytes, n, kTagOctetString, out);
      break;
    }
    case kTypeIpAddress: {
      // Only the kind byte is checked here; Bytes checks the address once its length is known.
      if (!data.Contains(offset, 1)) break;
      BYTE kind = data.at(offset)[corlan::kNetAddrKind];
      if (kind == corlan::kNetAddrIp) ok = Bytes(data, offset + corlan::kNetAddrBytes, 4, kTagIpAddress, out);
      else if (kind == corlan::kNetAddrIpx) ok = Bytes(data, offset + corlan::kNetAddrBytes, 10, kTagOctetString, out);
      break;
    }
    case kTypeOid:
      ok = EncodeOid(item, data, 0, 2, out);
      break;
    case kTypeOid16:
      ok = EncodeOid(item, data, 2, 2, out);
      break;
    case kTypeOid32:
      ok = EncodeOid(item, data, 2, 4, out);
      break;
    case kTypeNull:
    case kTypeOpaque:
      ok = EncodeCounted(item, data, kTagOpaque, out);
      break;
    case kTypeCounted:
    case kTypeCountedText:
    case kTypeCounted20:
      ok = EncodeCounted(item, data, kTagOctetString, out);
      break;
    default:
      break;
  }
  if (!ok) {
    out = snmp::Value::Null();
    return {kStBindFailed, used};
  }
  return {kStOk, used};
}

}  // namespace translator
