/*
 * Exercises the translation between one SNMP value and its fixed-layout field in a record's data
 * area, in both directions. DecodeValue writes a received value into the field that a template
 * item describes, and EncodeValue reads such a field back into a value to send. Two parameterised
 * tables cover the type codes row by row, and separate tests cover the optional length item, the
 * end of the data area, trap decoding and the wire bytes. Each of these tests builds an Items
 * pair, hands both items over with a ByteArea, then checks the status and the bytes or value
 * produced. Multi-byte fields are little-endian throughout.
 */
#include "translator/value_coding.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "translator/hpd.h"

namespace {

using namespace translator;

// Two items (a value item and the one after it) over a data area.
struct Items {
  // The two items lie back to back, so next starts kTemplateItemSize bytes after item. Until
  // WithLength is called the second item stays all zero, and the coding functions then report one
  // item used.
  std::array<std::uint8_t, 2 * kTemplateItemSize> bytes{};
  TemplateItemRef item{bytes.data()};
  TemplateItemRef next{bytes.data() + kTemplateItemSize};
  Items(WORD type, WORD offset, WORD size) {
    item.set_op(kOpScalar);
    item.set_type(type);
    item.set_offset(offset);
    item.set_size(size);
  }
  // Turns the second item into the length item of the first, which makes the coding functions
  // consume two items. Offset and size place the length field in the same data area as the value,
  // so a test must keep the two apart.
  Items& WithLength(WORD offset, WORD size) {
    next.set_op(kOpLength);
    next.set_offset(offset);
    next.set_size(size);
    return *this;
  }
};

// Takes 64 bits so that a row can hold numbers past the 32-bit range, such as 4294967296. Only the
// tag and the number are filled in.
snmp::Value Int(std::int64_t v) {
  snmp::Value x;
  x.tag = kTagInteger;
  x.number = v;
  return x;
}
snmp::Value Uns(BYTE tag, std::uint32_t v) { return snmp::Value::Unsigned(tag, v); }
snmp::Value Str(std::string_view s, BYTE tag = kTagOctetString) {
  return snmp::Value::Octets(tag, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
snmp::Value Octs(std::vector<std::uint8_t> b, BYTE tag = kTagOctetString) { return snmp::Value::Octets(tag, b); }
snmp::Value Oid(std::vector<std::uint32_t> ids) { return snmp::Value::ObjectId(ids); }

struct DecodeCase {
  const char* name;
  WORD type;
  WORD size;
  snmp::Value value;
  int status;
  // A row usually ends with one or more E bytes, which prove that the write stopped where it
  // should. Bytes beyond the row's list are not compared.
  std::vector<std::uint8_t> field;  // expected bytes at offset 0 (when status allows writing)
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// The area is 64 bytes, larger than any field in the table, so a status here comes from the type,
// the tag, the field size or the value and not from the end of the area. One item is used even
// when the value is refused.
TEST_P(DecodeTable, WritesFieldAndStatus) {
  const DecodeCase& c = GetParam();
  std::vector<std::uint8_t> data(64, 0xEE);
  Items it(c.type, 0, c.size);
  DecodeResult r = DecodeValue(it.item, it.next, c.value, ByteArea(data.data(), data.size()));
  EXPECT_EQ(r.status, c.status) << c.name;
  EXPECT_EQ(r.itemsUsed, 1u);
  std::vector<std::uint8_t> got(data.begin(), data.begin() + long(c.field.size()));
  EXPECT_EQ(got, c.field) << c.name;
}

// Must equal the fill byte in DecodeTable, or rows that expect untouched bytes fail.
const std::uint8_t E = 0xEE;  // untouched

// Integer fields of 1 and 2 bytes take the signed range, but 4 bytes also take 4294967295, stored
// as FF FF FF FF. Octets are cut without a status, while text reserves a byte for its zero: "abcd"
// in 4 bytes becomes "abc" plus zero with kStValueCut. Type 8 stores a 16-bit count, then the low
// 16 bits of each identifier, so 70000 (0x11170) becomes 70 11. Types 15 to 18 and 20 start with
// size minus 4, then the count; type 19 starts with size minus 8, so 20 gives 12. An identifier
// list that is too long leaves its header words but no identifiers.
INSTANTIATE_TEST_SUITE_P(
    PerTypeCode, DecodeTable,
    ::testing::Values(
        DecodeCase{"int1 127", 1, 1, Int(127), 0, {0x7F, E}},
        DecodeCase{"int1 128", 1, 1, Int(128), kStIntegerRange, {E}},
        DecodeCase{"int1 -128", 1, 1, Int(-128), 0, {0x80, E}},
        DecodeCase{"int1 -129", 1, 1, Int(-129), kStIntegerRange, {E}},
        DecodeCase{"int2 -32768", 1, 2, Int(-32768), 0, {0x00, 0x80, E}},
        DecodeCase{"int2 32768", 1, 2, Int(32768), kStIntegerRange, {E, E}},
        DecodeCase{"int4 min", 7, 4, Int(-2147483647 - 1), 0, {0, 0, 0, 0x80, E}},
        DecodeCase{"int size 3", 1, 3, Int(1), kStIntegerSize, {E}},
        DecodeCase{"int1 unsigned max", 1, 1, Int(4294967295), kStIntegerRange, {E}},
        DecodeCase{"int4 unsigned max", 1, 4, Int(4294967295), 0, {0xFF, 0xFF, 0xFF, 0xFF, E}},
        DecodeCase{"int4 past 32 bits", 1, 4, Int(4294967296), kStIntegerRange, {E}},
        DecodeCase{"counter2 65535", 9, 2, Uns(kTagCounter, 65535), 0, {0xFF, 0xFF, E}},
        DecodeCase{"counter2 65536", 9, 2, Uns(kTagCounter, 65536), kStIntegerRange, {E, E}},
        DecodeCase{"gauge4 max", 10, 4, Uns(kTagGauge, 0xFFFFFFFF), 0, {0xFF, 0xFF, 0xFF, 0xFF, E}},
        DecodeCase{"ticks1 255", 11, 1, Uns(kTagTimeTicks, 255), 0, {0xFF, E}},
        DecodeCase{"counter with gauge tag", 9, 4, Uns(kTagGauge, 1), kStBadType, {E}},
        DecodeCase{"unsigned int -1 in 4", 12, 4, Int(-1), 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        DecodeCase{"unsigned int -1 in 2", 12, 2, Int(-1), kStIntegerRange, {E, E}},
        DecodeCase{"type 2", 2, 4, Int(1), kStBadType, {E}},
        DecodeCase{"type 0", 0, 4, Int(1), kStBadType, {E}},
        DecodeCase{"type 14", 14, 4, Str(""), kStBadType, {E}},
        DecodeCase{"type 21", 21, 4, Int(1), kStBadType, {E}},
        DecodeCase{"octets short", 3, 4, Str("ab"), 0, {'a', 'b', E, E}},
        DecodeCase{"octets empty", 3, 2, Str(""), 0, {E, E}},
        DecodeCase{"octets long cut silently", 3, 3, Str("abcdef"), 0, {'a', 'b', 'c', E}},
        DecodeCase{"octets wrong tag", 3, 3, Str("ab", kTagOpaque), kStNotOctetString, {E}},
        DecodeCase{"hwaddr", 6, 6, Str("\x01\x02\x03\x04\x05\x06"), 0, {1, 2, 3, 4, 5, 6, E}},
        DecodeCase{"text fits", 4, 4, Str("abc"), 0, {'a', 'b', 'c', 0, E}},
        DecodeCase{"text of size bytes", 4, 4, Str("abcd"), kStValueCut, {'a', 'b', 'c', 0, E}},
        DecodeCase{"text empty", 4, 4, Str(""), 0, {0, E}},
        DecodeCase{"text size 0", 4, 0, Str(""), kStValueCut, {E}},
        DecodeCase{"ip", 5, 11, Octs({10, 0, 0, 1}, kTagIpAddress), 0, {1, 10, 0, 0, 1, E}},
        DecodeCase{"ipx as octets", 5, 11, Str("NNNNnnnnnn"), 0, {2, 'N', 'N', 'N', 'N', 'n', 'n', 'n', 'n', 'n', 'n', E}},
        DecodeCase{"address of 5 bytes", 5, 11, Str("12345"), kStValueCut, {E}},
        DecodeCase{"address wrong tag", 5, 11, Int(1), kStBadNetAddr, {E}},
        DecodeCase{"addr octets copy to start", 13, 11, Octs({10, 0, 0, 2}), 0, {10, 0, 0, 2, E}},
        DecodeCase{"oid fits", 8, 8, Oid({1, 3, 70000}), 0, {3, 0, 1, 0, 3, 0, 0x70, 0x11, E}},
        DecodeCase{"oid too long", 8, 6, Oid({1, 3, 6}), kStOidTooLong, {3, 0, E}},
        DecodeCase{"oid field of 1 byte", 8, 1, Oid({}), kStOidTooLong, {E}},
        DecodeCase{"opaque", 15, 8, Str("xy", kTagOpaque), 0, {4, 0, 2, 0, 'x', 'y', E}},
        DecodeCase{"opaque cut", 15, 6, Str("xyz", kTagOpaque), kStValueCut, {2, 0, 2, 0, 'x', 'y', E}},
        DecodeCase{"opaque wrong tag", 15, 6, Str("x"), kStNotOctetString, {E}},
        DecodeCase{"counted empty", 16, 4, Str(""), 0, {0, 0, 0, 0, E}},
        DecodeCase{"counted maximal", 20, 7, Str("abc"), 0, {3, 0, 3, 0, 'a', 'b', 'c', E}},
        DecodeCase{"counted field below 4", 16, 3, Str(""), kStValueCut, {E}},
        DecodeCase{"counted text", 17, 8, Str("ab"), 0, {4, 0, 2, 0, 'a', 'b', 0, E}},
        // The zero stays inside the field: a value that fills the capacity is cut by one.
        DecodeCase{"counted text full", 17, 6, Str("ab"), kStValueCut, {2, 0, 1, 0, 'a', 0, E}},
        DecodeCase{"oid16", 18, 10, Oid({1, 2}), 0, {6, 0, 2, 0, 1, 0, 2, 0, E}},
        DecodeCase{"oid16 too long", 18, 8, Oid({1, 2}), kStOidTooLong, {4, 0, 2, 0, E}},
        DecodeCase{"oid32", 19, 20, Oid({1, 0x12345678}), 0, {12, 0, 2, 0, 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, E}},
        DecodeCase{"oid32 too long", 19, 15, Oid({1}), kStOidTooLong, {7, 0, 1, 0, E}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, and must stay distinct after the
      // replacement: "int1 128" becomes int1_128 and "int1 -128" becomes int1__128. The cast is
      // needed because isalnum is undefined for negative char values.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// With a length item the cut of an octet string is reported, although the same cut without one
// gives status 0. The length field receives the 16 bytes copied, not the 20 that arrived. A length
// field of 3 bytes is refused and left untouched.
TEST(DecodeValue, LengthItemReceivesCopiedCountAndReportsCut) {
  struct Case {
    WORD lengthSize;
    int status;
    std::vector<std::uint8_t> lengthField;
  } cases[] = {
      {1, kStValueCut, {16}},
      {2, kStValueCut, {16, 0}},
      {4, kStValueCut, {16, 0, 0, 0}},
      {3, kStRowsFieldSize, {E, E, E}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data(64, E);
    Items it(kTypeOctets, 0, 16);
    it.WithLength(40, c.lengthSize);
    snmp::Value v = Str("0123456789abcdefghij");  // 20 bytes into 16
    DecodeResult r = DecodeValue(it.item, it.next, v, ByteArea(data.data(), data.size()));
    EXPECT_EQ(r.status, c.status) << c.lengthSize;
    EXPECT_EQ(r.itemsUsed, 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 40, data.begin() + 40 + c.lengthField.size()), c.lengthField);
    // The sixteenth character of the value is 'f', so the whole field was filled, even in the row
    // whose length field is refused. The next byte shows that nothing ran past it.
    EXPECT_EQ(data[15], 'f');
    EXPECT_EQ(data[16], E);
  }
}

// The value fits its 300-byte field, so the failure comes from the count alone: 300 does not fit
// in one unsigned byte. The length field lies at 350, clear of the value.
TEST(DecodeValue, OneByteLengthRefusesMoreThan255) {
  std::vector<std::uint8_t> data(400, 0);
  Items it(kTypeOctets, 0, 300);
  it.WithLength(350, 1);
  std::string s(300, 'x');
  EXPECT_EQ(DecodeValue(it.item, it.next, Str(s), ByteArea(data.data(), data.size())).status, kStTooManyRows);
}

// The check uses the field's declared size, not the length of the value. "abc" at offset 10 would
// end at 13, but the field of 7 ends at 17, past the 16-byte area, and is refused. Size 0xFFFF
// covers the largest size a WORD can hold.
TEST(DecodeValue, FieldsPastTheDataAreaAreRefusedUntouched) {
  struct Case {
    WORD type, offset, size;
    snmp::Value v;
  } cases[] = {
      {kTypeInteger, 14, 4, Int(1)},
      {kTypeOctets, 10, 7, Str("abc")},
      {kTypeText, 0, 17, Str("a")},
      {kTypeIpAddress, 12, 11, Str("\x01\x02\x03\x04", kTagIpAddress)},
      {kTypeOid, 0, 40, Oid({1})},
      {kTypeCounted, 8, 9, Str("")},
      {kTypeOid32, 0, 0xFFFF, Oid({1})},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block(32, E);
    ByteArea data(block.data(), 16);  // the rest of the block is not the data area
    Items it(c.type, c.offset, c.size);
    EXPECT_EQ(DecodeValue(it.item, it.next, c.v, data).status, kStNoResponseBuffer) << c.type;
    // All 32 bytes are counted, so a write inside the area before the refusal would fail the test
    // as well as one beyond it.
    EXPECT_EQ(std::count(block.begin(), block.end(), E), 32) << c.type;
  }
  // The length item too.
  std::vector<std::uint8_t> block(32, E);
  // The value field at 0 to 3 fits. The length field starts on the last byte of the area and needs
  // 15 + 2 = 17 bytes, so it alone causes the status.
  Items it(kTypeOctets, 0, 4);
  it.WithLength(15, 2);
  EXPECT_EQ(DecodeValue(it.item, it.next, Str("ab"), ByteArea(block.data(), 16)).status, kStNoResponseBuffer);
  EXPECT_EQ(block[16], E);
}

TEST(DecodeValue, TrapsStoreAddressOctetsAsNetAddrAndRefuseType20) {
  std::vector<std::uint8_t> data(16, 0);
  Items it(kTypeAddressOctets, 0, 11);
  ASSERT_EQ(DecodeValue(it.item, it.next, Octs({10, 0, 0, 7}), ByteArea(data.data(), 16), DecodeFor::kTrap).status, 0);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[4], 7);
  Items t20(kTypeCounted20, 0, 8);
  EXPECT_EQ(DecodeValue(t20.item, t20.next, Str("a"), ByteArea(data.data(), 16), DecodeFor::kTrap).status, kStBadType);
  Items t14(kTypeNull, 0, 8);
  EXPECT_EQ(DecodeValue(t14.item, t14.next, Str("a"), ByteArea(data.data(), 16), DecodeFor::kTrap).status, kStBadType);
}

// Returns 0 for an accepted pairing and kStTagMismatch for the others, including a type code it
// does not know. DecodeValue reports more specific statuses for wrong tags, such as
// kStNotOctetString, so the two are not interchangeable.
TEST(CheckValueTag, TypeFiveAlsoTakesOctetString) {
  EXPECT_EQ(CheckValueTag(kTypeIpAddress, kTagOctetString), 0);
  EXPECT_EQ(CheckValueTag(kTypeIpAddress, kTagIpAddress), 0);
  EXPECT_EQ(CheckValueTag(kTypeOctets, kTagIpAddress), kStTagMismatch);
  EXPECT_EQ(CheckValueTag(kTypeCounter, kTagGauge), kStTagMismatch);
  EXPECT_EQ(CheckValueTag(kTypeUnsignedInteger, kTagInteger), 0);
  EXPECT_EQ(CheckValueTag(99, kTagInteger), kStTagMismatch);
}

// ---- set side ----

struct EncodeCase {
  const char* name;
  WORD type;
  WORD size;
  std::vector<std::uint8_t> field;
  // Matters in the type 13 rows, where it decides how many octets are taken from the field: 1
  // gives four and 2 gives ten. The other rows pass 1.
  BYTE destKind;
  int status;
  // Compared only when status is 0, so refused rows leave it empty.
  snmp::Value expected;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

// The field is laid over a zeroed area and the item's size is set separately, so a row may supply
// more bytes than the item covers. That is how the "stays in field" and "past field" rows show
// that the declared size is the limit.
TEST_P(EncodeTable, BindsValue) {
  const EncodeCase& c = GetParam();
  std::vector<std::uint8_t> data(64, 0);
  std::copy(c.field.begin(), c.field.end(), data.begin());
  Items it(c.type, 0, c.size);
  snmp::Value out;
  EncodeResult r = EncodeValue(it.item, it.next, ByteArea(data.data(), data.size()), c.destKind, out);
  EXPECT_EQ(r.status, c.status) << c.name;
  if (c.status == 0) {
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

snmp::Value Bytes(std::vector<std::uint8_t> b, BYTE tag = kTagOctetString) { return snmp::Value::Octets(tag, b); }

// The type decides the sign: byte FF is -1 for types 1 and 12 but 255 for a counter. Text is sent
// with its zero, so "abc" gives four bytes, while counted types send just the counted bytes. A
// count beyond the field is cut for octets (9 in a 6-byte field sends 2) but refused for
// identifiers: three of them need 2 + 6 = 8 bytes, and the field has 6. Type 5 reads its kind from
// the first byte; type 13 skips that byte and follows destKind.
INSTANTIATE_TEST_SUITE_P(
    PerTypeCode, EncodeTable,
    ::testing::Values(
        EncodeCase{"int1 negative", 1, 1, {0xFF}, 1, 0, snmp::Value::Integer(-1)},
        EncodeCase{"int2 negative", 7, 2, {0x00, 0x80}, 1, 0, snmp::Value::Integer(-32768)},
        EncodeCase{"int4", 1, 4, {0x78, 0x56, 0x34, 0x12}, 1, 0, snmp::Value::Integer(0x12345678)},
        EncodeCase{"unsigned int reads signed", 12, 1, {0xFF}, 1, 0, snmp::Value::Integer(-1)},
        EncodeCase{"int size 3", 1, 3, {1}, 1, kStBindFailed, {}},
        EncodeCase{"counter1 unsigned", 9, 1, {0xFF}, 1, 0, snmp::Value::Unsigned(kTagCounter, 255)},
        EncodeCase{"gauge4 top bit", 10, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, snmp::Value::Unsigned(kTagGauge, 0xFFFFFFFF)},
        EncodeCase{"ticks2", 11, 2, {0x34, 0x12}, 1, 0, snmp::Value::Unsigned(kTagTimeTicks, 0x1234)},
        EncodeCase{"octets whole field", 3, 3, {'a', 0, 'c'}, 1, 0, Bytes({'a', 0, 'c'})},
        EncodeCase{"text abc sends its zero", 4, 8, {'a', 'b', 'c', 0, 'x'}, 1, 0, Bytes({'a', 'b', 'c', 0})},
        EncodeCase{"text without zero stays in field", 4, 3, {'a', 'b', 'c', 'd'}, 1, 0, Bytes({'a', 'b', 'c'})},
        EncodeCase{"text empty", 4, 4, {0}, 1, 0, Bytes({0})},
        EncodeCase{"ip", 5, 11, {1, 10, 1, 2, 3}, 1, 0, Bytes({10, 1, 2, 3}, kTagIpAddress)},
        EncodeCase{"ipx", 5, 11, {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        EncodeCase{"address kind 0", 5, 11, {0, 1, 2, 3, 4}, 1, kStBindFailed, {}},
        EncodeCase{"addr octets to ip", 13, 11, {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 0, Bytes({1, 2, 3, 4})},
        EncodeCase{"addr octets to ipx", 13, 11, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2, 0,
                   Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        // One layout for get and set: count at byte 0, then 16-bit sub-identifiers.
        EncodeCase{"oid", 8, 8, {3, 0, 1, 0, 3, 0, 6, 0}, 1, 0, snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 3, 6})},
        EncodeCase{"oid count past field", 8, 6, {3, 0, 1, 0, 3, 0, 6, 0}, 1, kStBindFailed, {}},
        EncodeCase{"opaque", 15, 8, {4, 0, 2, 0, 'x', 'y'}, 1, 0, Bytes({'x', 'y'}, kTagOpaque)},
        EncodeCase{"null type sent as opaque", 14, 8, {4, 0, 1, 0, 'x'}, 1, 0, Bytes({'x'}, kTagOpaque)},
        EncodeCase{"counted length cut to field", 16, 6, {2, 0, 9, 0, 'a', 'b'}, 1, 0, Bytes({'a', 'b'})},
        EncodeCase{"counted text", 17, 8, {4, 0, 1, 0, 'z', 0}, 1, 0, Bytes({'z'})},
        EncodeCase{"counted 20 empty", 20, 4, {0, 0, 0, 0}, 1, 0, Bytes({})},
        EncodeCase{"oid16", 18, 8, {4, 0, 2, 0, 1, 0, 2, 0}, 1, 0, snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 2})},
        EncodeCase{"oid16 past field", 18, 6, {4, 0, 2, 0, 1, 0, 2, 0}, 1, kStBindFailed, {}},
        EncodeCase{"oid32", 19, 12, {4, 0, 2, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0,
                   snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 0xFFFFFFFF})},
        EncodeCase{"type 2", 2, 4, {}, 1, kStBindFailed, {}},
        EncodeCase{"type 0", 0, 4, {}, 1, kStBindFailed, {}},
        EncodeCase{"type 30", 30, 4, {}, 1, kStBindFailed, {}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The length is read as a signed number of 1, 2 or 4 bytes and must lie between 0 and the size of
// the value field. Too large a length is refused, not cut. Both items count as used even then.
TEST(EncodeValue, LengthFieldGivesTheBytesToSend) {
  struct Case {
    WORD lengthSize;
    std::vector<std::uint8_t> length;
    int status;
    std::size_t sent;
  } cases[] = {
      {1, {3}, 0, 3},
      {1, {0x80}, kStBindFailed, 0},         // -128
      {2, {5, 0}, 0, 5},
      {2, {0xFF, 0xFF}, kStBindFailed, 0},   // -1
      {4, {0xFF, 0x7F, 0, 0}, kStBindFailed, 0},  // 32767 is allowed but past the 8-byte field
      {4, {0x00, 0x80, 0, 0}, kStBindFailed, 0},  // 32768
      {4, {8, 0, 0, 0}, 0, 8},
      {4, {9, 0, 0, 0}, kStBindFailed, 0},   // past the field
      {3, {1, 0, 0}, kStBindFailed, 0},
  };
  for (const Case& c : cases) {
    // The nonzero fill means that reading too wide a length field gives a different number: the
    // one-byte length 3 read as two bytes would be 0x7103.
    std::vector<std::uint8_t> data(64, 'q');
    std::copy(c.length.begin(), c.length.end(), data.begin() + 40);
    Items it(kTypeOctets, 0, 8);
    it.WithLength(40, c.lengthSize);
    snmp::Value out;
    EncodeResult r = EncodeValue(it.item, it.next, ByteArea(data.data(), data.size()), 1, out);
    EXPECT_EQ(r.status, c.status) << c.lengthSize;
    EXPECT_EQ(r.itemsUsed, 2u);
    if (c.status == 0) {
      EXPECT_EQ(out.raw.size(), c.sent);
    }
  }
}

// Offset 12 plus size 8 ends at 20, past the 16-byte area. The block behind it is 64 bytes, so a
// wrong read would still touch real memory and show up as a wrong status.
TEST(EncodeValue, FieldsPastTheDataAreaAreRefused) {
  std::vector<std::uint8_t> block(64, 1);
  ByteArea data(block.data(), 16);
  for (WORD type : {1, 3, 4, 5, 8, 9, 13, 15, 16, 18, 19}) {
    Items it(type, 12, 8);
    snmp::Value out;
    EXPECT_EQ(EncodeValue(it.item, it.next, data, 1, out).status, kStBindFailed) << type;
  }
}

// Seven identifiers take 2 + 14 = 16 of the 20 bytes. The last one, 63217, fits in 16 bits but has
// the top bit set, so reading it back as signed would change it.
TEST(ValueCoding, OidValueRoundTripsThroughOneLayout) {
  std::vector<std::uint8_t> data(32, 0);
  Items it(kTypeOid, 0, 20);
  snmp::Value in = Oid({1, 3, 6, 1, 4, 1, 63217});
  ASSERT_EQ(DecodeValue(it.item, it.next, in, ByteArea(data.data(), 32)).status, 0);
  snmp::Value out;
  ASSERT_EQ(EncodeValue(it.item, it.next, ByteArea(data.data(), 32), 1, out).status, 0);
  // Only the identifiers are compared, not the whole value.
  EXPECT_EQ(out.oid, in.oid);
}

}  // namespace

namespace {

// What a set puts on the wire: minimal two's complement for INTEGER, a leading
// zero byte for unsigned values whose top bit is set.
TEST(EncodeValue, WireContentOfIntegers) {
  // Fields are little-endian and raw is big-endian. The field 80 00 is 128 and needs 00 80, since
  // 80 alone would mean -128; 7F FF is -129 and cannot be shortened to one byte. The same byte 80
  // gives 00 80 as a gauge but 80 as kTypeUnsignedInteger, which is sent as a signed INTEGER.
  struct Case {
    WORD type, size;
    std::vector<std::uint8_t> field;
    std::vector<std::uint8_t> raw;
  } cases[] = {
      {kTypeInteger, 1, {0xFF}, {0xFF}},
      {kTypeInteger, 2, {0x80, 0x00}, {0x00, 0x80}},
      {kTypeInteger, 2, {0x7F, 0xFF}, {0xFF, 0x7F}},
      {kTypeInteger, 4, {0, 0, 0, 0}, {0x00}},
      {kTypeInteger, 4, {0x00, 0x00, 0x00, 0x80}, {0x80, 0x00, 0x00, 0x00}},
      {kTypeCounter, 4, {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kTypeGauge, 1, {0x80}, {0x00, 0x80}},
      {kTypeTimeTicks, 2, {0x7F, 0x00}, {0x7F}},
      {kTypeUnsignedInteger, 1, {0x80}, {0x80}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data(8, 0);
    std::copy(c.field.begin(), c.field.end(), data.begin());
    Items it(c.type, 0, c.size);
    snmp::Value out;
    ASSERT_EQ(EncodeValue(it.item, it.next, ByteArea(data.data(), 8), 1, out).status, 0);
    EXPECT_EQ(out.raw, c.raw) << c.type << "/" << c.size;
  }
}

}  // namespace
