// Codec round trips, bytes as net-snmp's own tools send them, and hostile input.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmp/codec.h"
#include "test_bytes.h"

namespace snmp {
namespace {

using testbytes::Bytes;
using testbytes::Cat;
using testbytes::FromHex;
using testbytes::Str;
using testbytes::Tlv;

// Captured from `snmpget -v1 -c public -m "" 127.0.0.1:<port> .1.3.6.1.2.1.1.2.0
// .1.3.6.1.4.1.63217.4294967295.128.127.0` (request id 0x41b9a11f).
constexpr const char* kSnmpGet =
    "304002010004067075626c6963a033020441b9a11f0201000201003025300c06082b060102010102000500"
    "301506112b0601040183ed718fffffff7f81007f000500";
// `snmpset -v1 -c private ...  .2.1.0 i -129 .2.2.0 s hello .2.3.0 a 10.1.2.3
// .2.5.0 u 4294967295 .2.6.0 t 0 .2.7.0 o .1.3.6.1.4.1.63217.1 .2.8.0 x 0102ff
// .2.9.0 i 2147483647 .2.10.0 s ""` under .1.3.6.1.4.1.63217 (request id 0x057345f4).
constexpr const char* kSnmpSet =
    "3081d8020100040770726976617465a381c90204057345f40201000201003081ba3011060b2b0601040183ed"
    "710201000202ff7f3014060b2b0601040183ed71020200040568656c6c6f3013060b2b0601040183ed710203"
    "0040040a0102033014060b2b0601040183ed71020500420500ffffffff3010060b2b0601040183ed71020600"
    "4301003018060b2b0601040183ed7102070006092b0601040183ed71013012060b2b0601040183ed71020800"
    "04030102ff3013060b2b0601040183ed7102090002047fffffff300f060b2b0601040183ed71020a000400";
// `snmptrap -v1 -c public -m "" 127.0.0.1:<port> .1.3.6.1.4.1.63217.1 127.0.0.2 6 17 1234
// .1.3.6.1.4.1.63217.1.1.0 i 42`
constexpr const char* kSnmpTrap =
    "303c02010004067075626c6963a42f06092b0601040183ed710140047f000002020106020111430204d23012"
    "3010060b2b0601040183ed7101010002012a";

Bytes Community(const char* s) { return Str(s); }

// Builds a name below 1.3.6.1.4.1.63217, the subtree used in the captures: Under({1, 1, 0}) is
// 1.3.6.1.4.1.63217.1.1.0. An empty tail gives the seven-sub-id prefix itself, which is still a
// valid OID.
Oid Under(std::initializer_list<uint32_t> tail) {
  Oid o{1, 3, 6, 1, 4, 1, 63217};
  o.insert(o.end(), tail);
  return o;
}

TEST(SnmpCodec, DecodesWhatSnmpgetSends) {
  Message m;
  ASSERT_EQ(Decode(FromHex(kSnmpGet), m), Error::Ok);
  EXPECT_EQ(m.version, 0);
  EXPECT_EQ(m.community, Community("public"));
  EXPECT_EQ(m.pduType, PduType::Get);
  EXPECT_EQ(m.requestId, 0x41b9a11f);
  EXPECT_EQ(m.errorStatus, 0);
  EXPECT_EQ(m.errorIndex, 0);
  ASSERT_EQ(m.varbinds.size(), 2u);
  EXPECT_EQ(m.varbinds[0].oid, (Oid{1, 3, 6, 1, 2, 1, 1, 2, 0}));
  EXPECT_EQ(m.varbinds[0].value, Value::Null());
  // The four sub-ids cover different encoded widths: 4294967295 takes five bytes (8fffffff7f), 128
  // takes two (8100), while 127 and 0 take one each.
  EXPECT_EQ(m.varbinds[1].oid, Under({0xFFFFFFFFu, 128, 127, 0}));
}

TEST(SnmpCodec, DecodesWhatSnmpsetSends) {
  Message m;
  ASSERT_EQ(Decode(FromHex(kSnmpSet), m), Error::Ok);
  EXPECT_EQ(m.pduType, PduType::Set);
  EXPECT_EQ(m.community, Community("private"));
  EXPECT_EQ(m.requestId, 0x057345f4);
  ASSERT_EQ(m.varbinds.size(), 9u);
  const uint8_t ip[4] = {10, 1, 2, 3};
  const uint8_t hex[3] = {1, 2, 0xFF};
  // Listed in the order of the captured command. These factories compute raw by encoding the
  // number or OID, whereas Decode copies raw from the datagram, so the two sides reach their
  // content by separate routes.
  const std::vector<Value> want = {
      Value::Integer(-129),
      Value::Octets(tag::OctetString, Str("hello")),
      Value::IpAddress(ip),
      Value::Unsigned(tag::Gauge, 0xFFFFFFFFu),
      Value::Unsigned(tag::TimeTicks, 0),
      Value::ObjectId(Under({1})),
      Value::Octets(tag::OctetString, hex),
      Value::Integer(std::numeric_limits<int32_t>::max()),
      Value::Octets(tag::OctetString, {}),
  };
  // The captured command has no leaf 4, so from the fourth entry on the leaf is no longer the
  // index plus one and has to be looked up.
  const uint32_t leaf[9] = {1, 2, 3, 5, 6, 7, 8, 9, 10};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.varbinds[i].oid, Under({2, leaf[i], 0}));
    EXPECT_EQ(m.varbinds[i].value, want[i]);
  }
}

TEST(SnmpCodec, DecodesWhatSnmptrapSends) {
  Message m;
  ASSERT_EQ(Decode(FromHex(kSnmpTrap), m), Error::Ok);
  EXPECT_EQ(m.pduType, PduType::Trap);
  EXPECT_EQ(m.community, Community("public"));
  EXPECT_EQ(m.enterprise, Under({1}));
  EXPECT_EQ(m.agentAddr, (std::array<uint8_t, 4>{127, 0, 0, 2}));
  EXPECT_EQ(m.genericTrap, 6);
  EXPECT_EQ(m.specificTrap, 17);
  // The capture carries the time stamp as 43 02 04d2, and 0x04d2 is 1234.
  EXPECT_EQ(m.timeStamp, 1234u);
  ASSERT_EQ(m.varbinds.size(), 1u);
  EXPECT_EQ(m.varbinds[0].oid, Under({1, 1, 0}));
  EXPECT_EQ(m.varbinds[0].value, Value::Integer(42));
}

// What we build is what net-snmp's tools put on the wire, byte for byte.
TEST(SnmpCodec, EncodesTheBytesNetSnmpToolsSend) {
  // Decoding first and encoding the result means no field may be lost or normalised on the way
  // through Message: anything Decode dropped would show up as a difference in the hex.
  for (const char* captured : {kSnmpGet, kSnmpSet, kSnmpTrap}) {
    SCOPED_TRACE(captured);
    Message m;
    ASSERT_EQ(Decode(FromHex(captured), m), Error::Ok);
    std::vector<uint8_t> out;
    ASSERT_EQ(Encode(m, out), Error::Ok);
    EXPECT_EQ(testbytes::Hex(out), captured);
  }
}

TEST(SnmpCodec, BuildsRequestAndTrapFromTheirFields) {
  // The count only sizes the varbind list. Names are filled in afterwards, and the values stay
  // default-constructed, which is the same as Value::Null() and is what a Get carries.
  Message get = MakeRequest(PduType::Get, Community("public"), 0x41b9a11f, 2);
  get.varbinds[0].oid = {1, 3, 6, 1, 2, 1, 1, 2, 0};
  get.varbinds[1].oid = Under({0xFFFFFFFFu, 128, 127, 0});
  std::vector<uint8_t> out;
  ASSERT_EQ(Encode(get, out), Error::Ok);
  EXPECT_EQ(testbytes::Hex(out), kSnmpGet);

  const uint8_t agent[4] = {127, 0, 0, 2};
  // The last four arguments are generic trap 6, specific trap 17, time stamp 1234 and one varbind.
  // Swapping the neighbouring integers would still compile, so the byte comparison below is what
  // pins their order.
  Message trap = MakeTrap(Community("public"), Under({1}), agent, 6, 17, 1234, 1);
  trap.varbinds[0] = {Under({1, 1, 0}), Value::Integer(42)};
  ASSERT_EQ(Encode(trap, out), Error::Ok);
  EXPECT_EQ(testbytes::Hex(out), kSnmpTrap);
}

struct ValueCase {
  const char* name;
  Value value;
  const char* content;  // expected BER content bytes, hex; nullptr = not checked
};

std::vector<ValueCase> ValueCases() {
  const uint8_t ip[4] = {192, 168, 0, 255};
  // The first two sub-ids share one encoded number, 1 * 40 + 3 = 43 = 0x2b. The rest follow as 00,
  // 7f, 8100 and 8fffffff7f, so the widths of one, two and five bytes are all present.
  const uint32_t oidEdges[] = {1, 3, 0, 127, 128, 0xFFFFFFFFu};
  const uint32_t oidZero[] = {0, 0};
  // Under a first sub-id of 2 the second one is not limited to 39. Here 2 * 40 + (0xFFFFFFFF - 80)
  // is exactly 0xFFFFFFFF, the largest combined number that fits in 32 bits.
  const uint32_t oidTwo[] = {2, 0xFFFFFFFFu - 80};
  std::vector<uint8_t> big(1400);
  // The cast wraps modulo 256, so i = 37 gives 259 and is stored as 3. As 7 is odd, the first 256
  // bytes take on every byte value once before the pattern repeats.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  // Integer content is two's complement, so an unsigned value with its top bit set needs a zero
  // byte in front: 0x7fffffff stays four bytes, 0x80000000 becomes 0080000000. In the Opaque
  // string the letter z ends the \x04 escape, because a hex escape takes in as many hex digits as
  // follow it; the 0x9F start also sends that value through MaskOpaqueWrappers on decoding.
  return {
      {"null", Value::Null(), ""},
      {"int 0", Value::Integer(0), "00"},
      {"int -1", Value::Integer(-1), "ff"},
      {"int 127", Value::Integer(127), "7f"},
      {"int 128", Value::Integer(128), "0080"},
      {"int -128", Value::Integer(-128), "80"},
      {"int -129", Value::Integer(-129), "ff7f"},
      {"int min", Value::Integer(std::numeric_limits<int32_t>::min()), "80000000"},
      {"int max", Value::Integer(std::numeric_limits<int32_t>::max()), "7fffffff"},
      {"counter 0", Value::Unsigned(tag::Counter, 0), "00"},
      {"counter 7fffffff", Value::Unsigned(tag::Counter, 0x7FFFFFFF), "7fffffff"},
      {"counter 80000000", Value::Unsigned(tag::Counter, 0x80000000u), "0080000000"},
      {"counter ffffffff", Value::Unsigned(tag::Counter, 0xFFFFFFFFu), "00ffffffff"},
      {"gauge 0", Value::Unsigned(tag::Gauge, 0), "00"},
      {"gauge 80000000", Value::Unsigned(tag::Gauge, 0x80000000u), "0080000000"},
      {"gauge ffffffff", Value::Unsigned(tag::Gauge, 0xFFFFFFFFu), "00ffffffff"},
      {"ticks 0", Value::Unsigned(tag::TimeTicks, 0), "00"},
      {"ticks 7fffffff", Value::Unsigned(tag::TimeTicks, 0x7FFFFFFF), "7fffffff"},
      {"ticks ffffffff", Value::Unsigned(tag::TimeTicks, 0xFFFFFFFFu), "00ffffffff"},
      {"octets empty", Value::Octets(tag::OctetString, {}), ""},
      {"octets 1400", Value::Octets(tag::OctetString, big), nullptr},
      {"opaque empty", Value::Octets(tag::Opaque, {}), ""},
      {"opaque", Value::Octets(tag::Opaque, Str("\x9f\x78\x04zzzz")), "9f78047a7a7a7a"},
      {"ipaddress", Value::IpAddress(ip), "c0a800ff"},
      {"oid edges", Value::ObjectId(oidEdges), "2b007f81008fffffff7f"},
      {"oid 0.0", Value::ObjectId(oidZero), "00"},
      {"oid 2.max", Value::ObjectId(oidTwo), "8fffffff7f"},
  };
}

TEST(SnmpCodec, ValuesRoundTripWithExactContent) {
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.name);
    // The 1400-byte case has no expected hex; its content is still compared with the tail of the
    // datagram and through the round trip below.
    if (c.content) {
      EXPECT_EQ(testbytes::Hex(c.value.raw), c.content);
    }
    // Set and Response fill the request id and error fields, while Trap goes through the separate
    // enterprise and agent address branch in both Encode and Decode, so each value is tried behind
    // both kinds of header.
    for (PduType type : {PduType::Set, PduType::Response, PduType::Trap}) {
      const uint8_t agent[4] = {10, 0, 0, 1};
      Message m = type == PduType::Trap
                      ? MakeTrap(Community("c"), Under({9}), agent, 6, 1, 0, 1)
                      : MakeRequest(type, Community("private"), 77, 1);
      // The name has edge sub-ids of its own, so a mistake in the length of the name would move or
      // damage the value that follows it.
      m.varbinds[0] = {Under({0, 127, 128, 0xFFFFFFFFu}), c.value};
      std::vector<uint8_t> out;
      ASSERT_EQ(Encode(m, out), Error::Ok);
      // The value is the message's last element: its content ends the datagram.
      ASSERT_GE(out.size(), c.value.raw.size());
      EXPECT_TRUE(std::equal(c.value.raw.begin(), c.value.raw.end(),
                             out.end() - static_cast<std::ptrdiff_t>(c.value.raw.size())));
      Message back;
      ASSERT_EQ(Decode(out, back), Error::Ok);
      // Encode works from number, oid or raw depending on the tag, and Decode sets them again from
      // the datagram. Equality therefore also covers the header fields and the name, not just the
      // content bytes.
      EXPECT_EQ(back, m);
      EXPECT_EQ(back.varbinds[0].value.length(), c.value.raw.size());
    }
  }
}

// Past the first build buffer libsnmp grows it; the message must still come out whole.
TEST(SnmpCodec, EncodesMessagesLargerThanADatagram) {
  // Encode starts with a 2048-byte buffer, and three values of 1400 bytes need more than 4200.
  // snmp_build then reallocates, and Encode has to take back the new pointer and size before it
  // looks for the message at the end of the buffer.
  Message m = MakeRequest(PduType::Set, Str("private"), 9, 3);
  for (size_t i = 0; i < 3; ++i) {
    // Each varbind is filled with its own letter, a, b or c, so a swapped or overwritten block
    // would not compare equal.
    Bytes big(1400, static_cast<uint8_t>('a' + i));
    m.varbinds[i] = {Under({2, uint32_t(i), 0}), Value::Octets(tag::OctetString, big)};
  }
  std::vector<uint8_t> out;
  ASSERT_EQ(Encode(m, out), Error::Ok);
  EXPECT_GT(out.size(), 4200u);
  Message back;
  // Encode applies no datagram limit, but Decode does: the default of 2048 refuses this message
  // before its contents are looked at.
  EXPECT_EQ(Decode(out, back), Error::TooLong);
  Limits roomy;
  // The limit is inclusive, so the exact size of the message is enough.
  roomy.maxDatagram = out.size();
  ASSERT_EQ(Decode(out, back, roomy), Error::Ok);
  EXPECT_EQ(back, m);
}

TEST(SnmpCodec, HeaderFieldsRoundTripAtTheirEdges) {
  // These ids need one, two or four content bytes, and both signs occur. The value -1 is refused
  // as an error status or error index, but it is an ordinary request id and must survive.
  for (int32_t id : {0, 1, 127, 128, std::numeric_limits<int32_t>::max(),
                     std::numeric_limits<int32_t>::min(), -1}) {
    SCOPED_TRACE(id);
    Message m = MakeRequest(PduType::Response, Community(""), id, 0);
    m.errorStatus = 5;
    // 128 has to be sent as 0080; as the single byte 80 it would read back as -128.
    m.errorIndex = 128;
    std::vector<uint8_t> out;
    ASSERT_EQ(Encode(m, out), Error::Ok);
    Message back;
    ASSERT_EQ(Decode(out, back), Error::Ok);
    EXPECT_EQ(back, m);
  }
  const uint8_t agent[4] = {0, 0, 0, 0};
  // The largest time stamp has its top bit set and must come back as 4294967295, not as a negative
  // number. The enterprise is the bare prefix and the varbind list is empty, which is allowed for
  // a trap.
  Message t = MakeTrap(Community("public"), Under({}), agent, 0, 0, 0xFFFFFFFFu, 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(Encode(t, out), Error::Ok);
  Message back;
  ASSERT_EQ(Decode(out, back), Error::Ok);
  EXPECT_EQ(back, t);  // a zero agent address is sent as given, not replaced
}

// An empty community goes out empty, never as libsnmp's default.
TEST(SnmpCodec, EmptyCommunityIsSentEmptyForEveryPduType) {
  // As a snmp.conf "defCommunity" would set it.
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_COMMUNITY, "public");
  const uint8_t agent[4] = {127, 0, 0, 1};
  // All five PDU types are listed because the community is set before Encode branches into trap
  // and request fields, and the rule must hold on both branches.
  const Message cases[] = {
      MakeRequest(PduType::Get, Community(""), 7, 1),
      MakeRequest(PduType::GetNext, Community(""), 7, 1),
      MakeRequest(PduType::Set, Community(""), 7, 1),
      MakeRequest(PduType::Response, Community(""), 7, 1),
      MakeTrap(Community(""), Under({1}), agent, 6, 1, 5, 1),
  };
  // Each message is copied because the array is const and the varbind still needs a name; with its
  // name left empty Encode would return BadMessage.
  for (Message m : cases) {
    SCOPED_TRACE(static_cast<int>(m.pduType));
    m.varbinds[0].oid = Under({1, 0});
    std::vector<uint8_t> out;
    ASSERT_EQ(Encode(m, out), Error::Ok);
    // SEQUENCE, version 0, then the community: an OCTET STRING of length zero.
    ASSERT_GE(out.size(), 7u);
    // Finds the first byte after the outer header. A length byte below 0x80 is the length itself,
    // giving 2; otherwise its low seven bits count the length bytes that follow, so 0x81 gives 3
    // and 0x82 gives 4.
    std::size_t at = out[1] < 0x80 ? 2 : 2 + (out[1] & 0x7F);
    ASSERT_GE(out.size(), at + 5);
    EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 5), FromHex("0201000400"));
    Message back;
    ASSERT_EQ(Decode(out, back), Error::Ok);
    EXPECT_TRUE(back.community.empty());
  }
  // The default store belongs to the whole process, so the community set above is taken out again
  // for the tests that run after this one.
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_COMMUNITY, nullptr);
}

TEST(SnmpCodec, RefusesToEncodeWhatCannotBeSent) {
  const uint8_t agent[4] = {1, 2, 3, 4};
  // Both helpers return a message that is fine apart from the part passed in, so a BadMessage can
  // be put down to that one part.
  auto withValue = [](Value v) {
    Message m = MakeRequest(PduType::Set, Str("private"), 1, 1);
    m.varbinds[0] = {Under({1, 0}), std::move(v)};
    return m;
  };
  auto withName = [](Oid name) {
    Message m = MakeRequest(PduType::Get, Str("public"), 1, 1);
    m.varbinds[0].oid = std::move(name);
    return m;
  };
  Value wideInt = Value::Integer(0);
  // The factory takes an int32_t, so the number is overwritten afterwards. 2^31 is one past the
  // largest value FitsInt32 accepts; raw still holds the content for 0, which does not matter
  // because Encode reads number for integers.
  wideInt.number = int64_t{1} << 31;
  Value negCounter = Value::Unsigned(tag::Counter, 0);
  negCounter.number = -1;
  // Octets copies bytes under whatever tag it is given and checks no length, so a three-byte
  // address can be built. The size check sits in AddVarBind.
  Value shortIp = Value::Octets(tag::IpAddress, Str("abc"));
  // AddVarBind has no case for tag 0x46, so the value reaches the default branch and is refused
  // whatever its bytes are.
  Value counter64 = Value::Octets(0x46, Str("12345678"));
  const uint32_t badFirst[] = {3, 1};
  Message v2 = withName(Under({1}));
  v2.version = 1;
  Message errorMinusOne = withName(Under({1}));
  // This equals SNMP_DEFAULT_ERRSTAT, which Encode turns down before it creates a library PDU.
  errorMinusOne.errorStatus = -1;
  // 128 sub-ids is the most ValidOid accepts (MAX_OID_LEN). The 129 ones in tooLong start with
  // 1.1, a valid pair, so only the length is wrong there.
  Oid longest(128, 1);
  longest[0] = 1;
  longest[1] = 3;
  Oid tooLong(129, 1);

  struct Case {
    const char* name;
    Message msg;
  } cases[] = {
      {"version 1", v2},
      {"error status -1", errorMinusOne},
      {"empty name", withName({})},
      {"one sub-id name", withName({1})},
      {"first sub-id 3", withName({3, 1})},
      {"second sub-id 40 under 1", withName({1, 40})},
      {"129 sub-ids", withName(tooLong)},
      {"integer past 32 bits", withValue(wideInt)},
      {"negative counter", withValue(negCounter)},
      {"3-byte ipaddress", withValue(shortIp)},
      {"counter64", withValue(counter64)},
      {"bad oid value", withValue(Value::ObjectId(badFirst))},
      {"trap without enterprise", MakeTrap(Str("public"), {}, agent, 6, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output starts with stale bytes to show that Encode clears it on failure too; a caller
    // never finds an earlier message in it after an error.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(Encode(c.msg, out), Error::BadMessage);
    EXPECT_TRUE(out.empty());
  }
  std::vector<uint8_t> out;
  // The counterpart of the 129 sub-id case: exactly 128 must still be encoded.
  EXPECT_EQ(Encode(withName(longest), out), Error::Ok);
}

// --- hostile input -------------------------------------------------------------------------

Bytes Int(int64_t v) {
  Bytes content;
  const uint64_t bits = static_cast<uint64_t>(v);
  // Writes five big-endian bytes, enough for any signed or unsigned 32-bit value. The loop below
  // then drops leading bytes that only repeat the sign: 128 goes from 0000000080 to 0080, where
  // the remaining zero must stay, and -1 shrinks from ffffffffff to ff.
  for (int i = 4; i >= 0; --i) content.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  // trim to minimal two's complement
  while (content.size() > 1 && ((content[0] == 0 && !(content[1] & 0x80)) ||
                                (content[0] == 0xFF && (content[1] & 0x80))))
    content.erase(content.begin());
  return Tlv(0x02, content);
}
// Takes the content bytes only; Tlv adds the tag and length. This lets a case hold OID content
// that no encoder would produce, such as an unfinished sub-id.
Bytes OidTlv(const char* hexContent) { return Tlv(0x06, FromHex(hexContent)); }
const char* kName = "2b06010401";  // 1.3.6.1.4.1
Bytes NullVb() { return Tlv(0x30, Cat({OidTlv(kName), Tlv(0x05, {})})); }
// The argument is the varbinds already joined together. They are wrapped here in the list
// SEQUENCE, behind request id 1 and two zero error fields.
Bytes Pdu(uint8_t type, const Bytes& varbinds) {
  return Tlv(type, Cat({Int(1), Int(0), Int(0), Tlv(0x30, varbinds)}));
}
Bytes Msg(const Bytes& pdu, int64_t version = 0) {
  return Tlv(0x30, Cat({Int(version), Tlv(0x04, Str("public")), pdu}));
}
Bytes Response(const Bytes& varbinds) { return Msg(Pdu(0xA2, varbinds)); }
// The value is a whole element with its own tag and length, so a case can plant a wrong tag, a
// false length or odd content while the elements around it stay well formed.
Bytes WithValue(const Bytes& value) {
  return Response(Tlv(0x30, Cat({OidTlv(kName), value})));
}
Bytes Repeat(const Bytes& b, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}
// Only the agent address element is left to the caller; the other trap fields are valid, so an
// error must come from that element.
Bytes Trap(const Bytes& agent) {
  return Msg(Tlv(0xA4, Cat({OidTlv(kName), agent, Int(6), Int(1), Tlv(0x43, {0}),
                             Tlv(0x30, {})})));
}

struct BadCase {
  const char* name;
  Bytes bytes;
  Error want;
};

std::vector<BadCase> BadCases() {
  // The message is shorter than 128 bytes, so its outer length is the single byte at index 1. The
  // variants below rely on that when they patch good[1] directly.
  Bytes good = Response(NullVb());
  Bytes shortOuter = good;
  // The outer SEQUENCE now ends one byte before the PDU inside it does, so the PDU claims more
  // than is left. That makes the error Truncated, not TrailingBytes.
  shortOuter[1] -= 1;
  Bytes indefinite = good;
  indefinite[1] = 0x80;
  // The fifth length byte holds the right value and the other four are zero, so the number of
  // length bytes is the only thing to refuse.
  Bytes fiveLengthBytes = Cat({{0x30, 0x85, 0, 0, 0, 0, static_cast<uint8_t>(good.size() - 2)},
                               Bytes(good.begin() + 2, good.end())});
  Bytes reserved = good;
  reserved[1] = 0xFF;
  Bytes longString = WithValue(Tlv(0x04, Bytes(2100, 'x')));
  // The string claims 200 bytes and has five. The enclosing lengths are computed from the bytes
  // really present, so only the innermost element runs past the end.
  Bytes pastEnd = WithValue(Cat({{0x04, 0x81, 200}, Str("short")}));
  std::string manyHex = "2b";
  // 2b stands for the two sub-ids 1 and 3, and each 01 adds one more: 2 + 255 = 257, one above the
  // limit.
  for (int i = 0; i < 255; ++i) manyHex += "01";  // 257 sub-ids
  // Each entry names the exact error, so the order of checks in the decoder matters too. Some
  // cases turn on form, not value: the six-byte integer is only 1 and the six-byte counter is
  // 4294967295, yet both are too long. In the OID 2b 06 90 80 80 80 00, the group 0x90 contributes
  // 16 * 2^28 = 2^32, one more than a sub-id can hold.
  return {
      {"empty", {}, Error::Truncated},
      {"one byte", {0x30}, Error::Truncated},
      {"missing last byte", Bytes(good.begin(), good.end() - 1), Error::Truncated},
      {"outer length one short", shortOuter, Error::Truncated},
      {"indefinite length", indefinite, Error::BadLength},
      {"five length bytes", fiveLengthBytes, Error::BadLength},
      {"reserved length form", reserved, Error::BadLength},
      {"length past datagram", pastEnd, Error::Truncated},
      {"longer than 2048", longString, Error::TooLong},
      {"not a sequence", Cat({{0x31}, Bytes(good.begin() + 1, good.end())}), Error::BadTag},
      {"version 1", Msg(Pdu(0xA2, NullVb()), 1), Error::BadVersion},
      {"version 3", Msg(Pdu(0xA2, NullVb()), 3), Error::BadVersion},
      {"getbulk", Msg(Pdu(0xA5, NullVb())), Error::BadPduType},
      {"report", Msg(Pdu(0xA8, NullVb())), Error::BadPduType},
      {"community not a string",
       Tlv(0x30, Cat({Int(0), Tlv(0x02, Str("x")), Pdu(0xA2, NullVb())})), Error::BadTag},
      {"bytes after the pdu", Tlv(0x30, Cat({Int(0), Tlv(0x04, Str("p")), Pdu(0xA2, NullVb()),
                                             {0x05, 0x00}})),
       Error::TrailingBytes},
      {"bytes after varbind list",
       Msg(Tlv(0xA2, Cat({Int(1), Int(0), Int(0), Tlv(0x30, NullVb()), {0x05, 0x00}}))),
       Error::TrailingBytes},
      {"third element in varbind",
       Response(Tlv(0x30, Cat({OidTlv(kName), Tlv(0x05, {}), Tlv(0x05, {})}))),
       Error::TrailingBytes},
      {"varbind without value", Response(Tlv(0x30, OidTlv(kName))), Error::Truncated},
      {"request id past 32 bits",
       Msg(Tlv(0xA2, Cat({Tlv(0x02, FromHex("0100000000")), Int(0), Int(0), Tlv(0x30, {})}))),
       Error::BadInteger},
      {"empty request id", Msg(Tlv(0xA2, Cat({Tlv(0x02, {}), Int(0), Int(0), Tlv(0x30, {})}))),
       Error::BadInteger},
      {"sub-id of 2^32", Response(Tlv(0x30, Cat({OidTlv("2b0690808080 00"), Tlv(0x05, {})}))),
       Error::BadOid},
      {"sub-id unterminated", Response(Tlv(0x30, Cat({OidTlv("2b0681"), Tlv(0x05, {})}))),
       Error::BadOid},
      {"sub-id with leading zero group",
       Response(Tlv(0x30, Cat({OidTlv("2b068001"), Tlv(0x05, {})}))), Error::BadOid},
      {"empty oid", Response(Tlv(0x30, Cat({OidTlv(""), Tlv(0x05, {})}))), Error::BadOid},
      {"257 sub-ids", Response(Tlv(0x30, Cat({OidTlv(manyHex.c_str()), Tlv(0x05, {})}))),
       Error::TooManySubIds},
      {"257 sub-ids in a value", WithValue(OidTlv(manyHex.c_str())), Error::TooManySubIds},
      {"129 varbinds", Response(Repeat(NullVb(), 129)), Error::TooManyVarbinds},
      {"name not an oid", Response(Tlv(0x30, Cat({Tlv(0x04, Str("x")), Tlv(0x05, {})}))),
       Error::BadTag},
      {"multi-byte value tag", WithValue(Tlv(0x9F, {0x01})), Error::BadTag},
      {"null with content", WithValue(Tlv(0x05, {0})), Error::BadValue},
      {"5-byte ipaddress", WithValue(Tlv(0x40, {1, 2, 3, 4, 5})), Error::BadValue},
      {"empty integer", WithValue(Tlv(0x02, {})), Error::BadInteger},
      {"6-byte integer", WithValue(Tlv(0x02, FromHex("000000000001"))), Error::BadInteger},
      {"integer past unsigned 32 bits", WithValue(Tlv(0x02, FromHex("0100000000"))),
       Error::BadInteger},
      {"6-byte counter", WithValue(Tlv(0x41, FromHex("0000ffffffff"))), Error::BadInteger},
      {"5-byte counter without zero", WithValue(Tlv(0x41, FromHex("01ffffffff"))),
       Error::BadInteger},
      {"short negative gauge", WithValue(Tlv(0x42, FromHex("80"))), Error::BadInteger},
      {"empty timeticks", WithValue(Tlv(0x43, {})), Error::BadInteger},
      {"trap agent of 3 bytes", Trap(Tlv(0x40, {1, 2, 3})), Error::BadValue},
      {"trap agent as octets", Trap(Tlv(0x04, {1, 2, 3, 4})), Error::BadTag},
  };
}

TEST(SnmpCodec, RefusesMalformedDatagrams) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    Message m;
    // The second Decode call runs only when the comparison fails, to put a readable error name in
    // the test output.
    EXPECT_EQ(Decode(c.bytes, m), c.want) << ErrorName(Decode(c.bytes, m));
  }
}

TEST(SnmpCodec, EveryPrefixOfAMessageIsTruncated) {
  for (const char* captured : {kSnmpGet, kSnmpSet, kSnmpTrap}) {
    Bytes b = FromHex(captured);
    for (size_t n = 0; n < b.size(); ++n) {
      Message m;
      // The span stops at n although the rest of the message is still in memory behind it.
      // Starting at 0 covers the empty datagram, and no cut may be reported as any other error.
      ASSERT_EQ(Decode(std::span(b.data(), n), m), Error::Truncated) << n;
    }
  }
}

struct GoodCase {
  const char* name;
  Bytes bytes;
  uint8_t tag;
  int64_t number;
};

// Forms that are valid BER, or that agents send, and that we read.
TEST(SnmpCodec, AcceptsTolerableForms) {
  Bytes good = Response(NullVb());
  // The length is written as two bytes, the first of them zero. BER allows a length that is longer
  // than necessary, so the contents must decode just as with the short form.
  Bytes longForm = Cat({{0x30, 0x82, 0x00, static_cast<uint8_t>(good.size() - 2)},
                        Bytes(good.begin() + 2, good.end())});
  // Decode takes more than Encode: 00ffffffff under the Integer tag reads as 4294967295, though
  // Encode refuses integers above 2147483647. A counter sent as ffffffff would be -1 in two's
  // complement but is read as unsigned.
  GoodCase cases[] = {
      {"long-form outer length", longForm, tag::Null, 0},
      {"unsigned sent as 5-byte integer", WithValue(Tlv(0x02, FromHex("00ffffffff"))),
       tag::Integer, 0xFFFFFFFFll},
      {"non-minimal integer", WithValue(Tlv(0x02, FromHex("0000002a"))), tag::Integer, 42},
      {"counter without its zero byte", WithValue(Tlv(0x41, FromHex("ffffffff"))), tag::Counter,
       0xFFFFFFFFll},
      {"counter with zero byte", WithValue(Tlv(0x41, FromHex("0080000000"))), tag::Counter,
       0x80000000ll},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    ASSERT_EQ(Decode(c.bytes, m), Error::Ok);
    ASSERT_EQ(m.varbinds.size(), 1u);
    EXPECT_EQ(m.varbinds[0].value.tag, c.tag);
    EXPECT_EQ(m.varbinds[0].value.number, c.number);
  }
  // The content is handed back as received, not re-encoded.
  Message m;
  // Encoding 42 afresh would give the single byte 2a, so the three leading zeros show that raw was
  // copied from the datagram.
  ASSERT_EQ(Decode(WithValue(Tlv(0x02, FromHex("0000002a"))), m), Error::Ok);
  EXPECT_EQ(testbytes::Hex(m.varbinds[0].value.raw), "0000002a");
}

// An Opaque is any bytes to SNMPv1, also bytes that look like libsnmp's own float or
// 64-bit wrappers, well-formed or not.
TEST(SnmpCodec, OpaqueContentIsHandedOnAsReceived) {
  // The list has cut-off and complete wrappers, a lone 9f, and two contents that
  // MaskOpaqueWrappers leaves alone: 30, which has another first byte, and the empty one, which
  // has no first byte to clear.
  for (const char* content : {"9f7804", "9f78047a", "9f78047a7a7a7a7a", "9f780400000000",
                              "9f79080000000000000000", "9f7a0100", "9f", "30", ""}) {
    SCOPED_TRACE(content);
    Message m;
    ASSERT_EQ(Decode(WithValue(Tlv(0x44, FromHex(content))), m), Error::Ok);
    EXPECT_EQ(m.varbinds[0].value.tag, tag::Opaque);
    // The first byte must still be 9f here. It is cleared only in the copy given to libsnmp, and
    // TakeVarBind skips it when comparing the two readings.
    EXPECT_EQ(testbytes::Hex(m.varbinds[0].value.raw), content);
    std::vector<uint8_t> out;
    ASSERT_EQ(Encode(m, out), Error::Ok);
    EXPECT_EQ(out, WithValue(Tlv(0x44, FromHex(content))));
  }
}

TEST(SnmpCodec, LimitsAreInclusive) {
  std::string maxHex = "2b";
  for (int i = 0; i < 254; ++i) maxHex += "01";  // 256 sub-ids in all
  Message m;
  ASSERT_EQ(Decode(Response(Repeat(NullVb(), 128)), m), Error::Ok);
  EXPECT_EQ(m.varbinds.size(), 128u);
  // 256 sub-ids are more than libsnmp reads, so LibraryReads says no and the message is filled in
  // by FromShape alone.
  ASSERT_EQ(Decode(WithValue(OidTlv(maxHex.c_str())), m), Error::Ok);
  EXPECT_EQ(m.varbinds[0].value.oid.size(), 256u);

  // Exactly 2048 bytes decode; one more does not.
  Bytes probe = WithValue(Tlv(0x04, Bytes(1000, 'x')));
  // Adds the missing bytes to the string in one step. This works because 1000 bytes already need a
  // two-byte length at every enclosing level, so growing towards 2048 widens no length field; the
  // assertion below confirms it.
  size_t fill = 1000 + (2048 - probe.size());
  Bytes full = WithValue(Tlv(0x04, Bytes(fill, 'x')));
  ASSERT_EQ(full.size(), 2048u);
  EXPECT_EQ(Decode(full, m), Error::Ok);
  EXPECT_EQ(m.varbinds[0].value.raw.size(), fill);
  Bytes over = WithValue(Tlv(0x04, Bytes(fill + 1, 'x')));
  EXPECT_EQ(Decode(over, m), Error::TooLong);

  Limits tight;
  // Shows that the caller's limit replaces the default of 128 and is inclusive in the same way:
  // three varbinds fail, two pass.
  tight.maxVarbinds = 2;
  EXPECT_EQ(Decode(Response(Repeat(NullVb(), 3)), m, tight), Error::TooManyVarbinds);
  EXPECT_EQ(Decode(Response(Repeat(NullVb(), 2)), m, tight), Error::Ok);
}

TEST(SnmpCodec, BytesAfterTheMessageAreIgnored) {
  // A padded answer, or a caller's whole buffer around one message: the message's own length
  // counts.
  for (const char* captured : {kSnmpGet, kSnmpTrap}) {
    Bytes exact = FromHex(captured);
    Message want;
    ASSERT_EQ(Decode(exact, want), Error::Ok);
    // The last pad, 30 00, is a complete empty SEQUENCE, and it must not be taken for a second
    // message. Decode keeps only the first shape.length bytes. Extra bytes inside the outer
    // SEQUENCE are a different matter and give TrailingBytes.
    for (Bytes pad : {Bytes{0}, Bytes(64, 0), Bytes(7, 0xFF), Bytes{0x30, 0x00}}) {
      Bytes padded = Cat({exact, pad});
      Message got;
      ASSERT_EQ(Decode(padded, got), Error::Ok) << captured;
      EXPECT_EQ(got, want);
    }
  }
}

TEST(SnmpCodec, TagsSnmpV1DoesNotDefineDecodeWithTheirContent) {
  struct Case {
    const char* name;
    Bytes value;
  } cases[] = {
      {"counter64", Tlv(0x46, FromHex("0102030405060708"))},
      {"v2 noSuchObject", Tlv(0x80, {})},
      {"v2 endOfMibView", Tlv(0x82, {})},
      {"private tag with content", Tlv(0x47, FromHex("2a"))},
  };
  // These tags make LibraryReads return false, so the values come from the strict reader through
  // FromShape. Decoding them does not make them sendable: Encode refuses a Counter64, for one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    ASSERT_EQ(Decode(WithValue(c.value), m), Error::Ok);
    ASSERT_EQ(m.varbinds.size(), 1u);
    EXPECT_EQ(m.varbinds[0].value.tag, c.value[0]);
    // The content starts at offset 2, after one tag byte and one length byte, which holds because
    // these values are far shorter than 128 bytes.
    EXPECT_EQ(m.varbinds[0].value.raw, Bytes(c.value.begin() + 2, c.value.end()));
  }
}

TEST(SnmpCodec, OidsUpTo256SubIdsDecode) {
  std::string hex = "2b";
  // Each 8101 is 1 * 128 + 1 = 129, and 2b supplies the leading 1 and 3, which makes 2 + 254 =
  // 256. The same OID is used as name and as value, since LibraryReads checks the length of both.
  for (int i = 0; i < 254; ++i) hex += "8101";  // 256 sub-ids of 129 each, past libsnmp's 128
  Message m;
  ASSERT_EQ(Decode(Response(Tlv(0x30, Cat({OidTlv(hex.c_str()), OidTlv(hex.c_str())}))), m), Error::Ok);
  ASSERT_EQ(m.varbinds.size(), 1u);
  EXPECT_EQ(m.varbinds[0].oid.size(), 256u);
  EXPECT_EQ(m.varbinds[0].oid.back(), 129u);
  EXPECT_EQ(m.varbinds[0].value.oid.size(), 256u);
}

TEST(SnmpCodec, OnlyTheBytesGivenAreRead) {
  // A message whose outer length claims the byte just past the span must not decode, even
  // though memory beyond the span holds a plausible byte.
  Bytes b = FromHex(kSnmpGet);
  b.push_back(0x00);
  Message m;
  // The span leaves out the byte just added, so this is the plain 66-byte capture and must decode.
  EXPECT_EQ(Decode(std::span(b.data(), b.size() - 1), m), Error::Ok);
  Bytes grown = b;
  // Raises the outer length from 0x40 to 0x41, so the message claims 67 bytes while the span holds
  // 66. The zero behind the span would complete it, which is why Truncated proves that byte was
  // not used.
  grown[1] += 1;  // now needs the extra byte
  EXPECT_EQ(Decode(std::span(grown.data(), grown.size() - 1), m), Error::Truncated);
}

}  // namespace
}  // namespace snmp
