/*
 * Checks the conversion between index fields in a record's fixed area and the instance part of an
 * OID. Templates are assembled in code; BuildInstance turns the fields into sub-identifiers for a
 * request, and ReadIndexFields puts a returned OID back into the fields. IsPastEnd and
 * CompareNetAddr supply the comparisons that end a ranged walk. Template items are numbered from 1
 * and index items follow the object they belong to, so the calls start at the object's item.
 * Besides results and status codes, several tests check the bytes a refused call must leave alone.
 */
#include "translator/index_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pduforms/template_builder.h"
#include "translator/hpd.h"

namespace {

using namespace translator;
using pduforms::TemplateBuilder;

// Ten sub-identifiers that stand before the instance in most of the OIDs below.
const pduforms::Oid16 kBase = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};

// The compiled template is a local, so the result has to hold its own copy of both byte areas.
SvcTemplate Library(const TemplateBuilder& b) {
  pduforms::CompiledTemplate c = b.Build();
  return SvcTemplate::Copied(c.items, c.oids);
}

// Makes the full OID as an agent would return it, which is what ReadIndexFields expects.
SubIds WithBase(const SubIds& instance) {
  SubIds oid(kBase.begin(), kBase.end());
  oid.insert(oid.end(), instance.begin(), instance.end());
  return oid;
}

struct RoundTrip {
  const char* name;
  WORD type;
  WORD size;
  std::vector<std::uint8_t> field;  // at fixed offset 8
  SubIds instance;
  // Used by the raw sub-identifier row alone: 2 says that two of the three 4 byte places in its 12
  // byte field are filled.
  WORD lengthWord = 0;
};

class IndexRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Fields -> instance for a request, then the returned OID -> the same fields.
TEST_P(IndexRoundTrip, FieldsToSubIdsAndBack) {
  const RoundTrip& c = GetParam();
  // A ranged walk reads a text index as characters, a plain walk as raw 32 bit sub-identifiers.
  // The text row holds raw ones, so it needs the plain walk.
  WORD kind = c.type == kTypeText ? kKindWalk : kKindRangedWalk;
  SvcTemplate t = Library(TemplateBuilder(kind, 64).Indexed(kBase, kTypeInteger, 0, 4).Index(c.type, 8, c.size, c.lengthWord));
  std::vector<std::uint8_t> fixed(64, 0);
  std::copy(c.field.begin(), c.field.end(), fixed.begin() + 8);
  SubIds buffer, instance;
  InstanceResult built = BuildInstance(t, 1, ByteArea(fixed.data(), fixed.size()), kind, false, buffer, instance);
  ASSERT_EQ(built.status, 0) << c.name;
  // The object is item 1 and its index item 2, so the next item to handle is 3.
  EXPECT_EQ(built.next, 3u);
  EXPECT_EQ(instance, c.instance) << c.name;

  // The kind byte of an address field says how many sub-identifiers it takes.
  std::vector<std::uint8_t> back(64, 0);
  if (c.type == kTypeIpAddress || c.type == kTypeAddressOctets) back[8] = c.field[0];
  SubIds oid = WithBase(instance);
  InstanceResult read = ReadIndexFields(t, 1, oid, ByteArea(back.data(), back.size()), kind, IndexFor::kWalk, 1, buffer);
  ASSERT_EQ(read.status, 0) << c.name;
  // Only the bytes the case lists are compared: the IP row checks 5 of its 11 bytes, the kind and
  // four address bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 8, back.begin() + 8 + long(c.field.size())), c.field) << c.name;
}

// Integers are little-endian and unsigned: 1, 2, 3, 4 becomes 0x04030201, and two 0xFF bytes
// become 65535, not -1. For the type with OID words the size counts words, so size 3 covers 6
// bytes. The kind byte of an address is not sent, while the count of a counted field is.
INSTANTIATE_TEST_SUITE_P(
    PerIndexType, IndexRoundTrip,
    ::testing::Values(
        RoundTrip{"int1", 1, 1, {200}, {200}},
        RoundTrip{"int2 read unsigned", 1, 2, {0xFF, 0xFF}, {65535}},
        RoundTrip{"int4", 7, 4, {1, 2, 3, 4}, {0x04030201}},
        RoundTrip{"counter", 9, 2, {5, 0}, {5}},
        RoundTrip{"ticks", 11, 4, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFFFFFFFF}},
        RoundTrip{"octets", 3, 3, {0, 255, 7}, {0, 255, 7}},
        RoundTrip{"ip", 5, 11, {1, 192, 168, 0, 9}, {192, 168, 0, 9}},
        RoundTrip{"ipx", 13, 11, {2, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, {0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        RoundTrip{"hwaddr", 6, 6, {0, 1, 2, 3, 4, 255}, {0, 1, 2, 3, 4, 255}},
        RoundTrip{"oid words", 8, 3, {1, 0, 0xFF, 0xFF, 3, 0}, {1, 65535, 3}},
        RoundTrip{"counted", 16, 5, {3, 'a', 'b', 'c'}, {3, 97, 98, 99}},
        RoundTrip{"counted empty", 16, 1, {0}, {0}},
        RoundTrip{"raw subids of a walk", 4, 12, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 0xFFFFFFFF}, 2}),
    [](const auto& info) {
      // GoogleTest allows no spaces in these names, so "int2 read unsigned" becomes
      // int2_read_unsigned. The results must stay distinct, so two names may not differ in
      // punctuation alone.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Builds the instance for the object at item 1. Without a status pointer success is expected here;
// with one, the caller judges the status and the returned instance need not be complete.
SubIds Build(SvcTemplate& t, std::vector<std::uint8_t>& fixed, WORD kind = kKindGet, bool adjust = false,
             int* status = nullptr) {
  SubIds buffer, instance;
  InstanceResult r = BuildInstance(t, 1, ByteArea(fixed.data(), fixed.size()), kind, adjust, buffer, instance);
  if (status) *status = r.status;
  else EXPECT_EQ(r.status, 0);
  return instance;
}

TEST(BuildInstance, CountedIndexSendsItsCountOnlyAsType16) {
  std::vector<std::uint8_t> fixed = {3, 'a', 'b', 'c', 0, 0, 0, 0};
  // Both fields are 8 bytes wide and hold the same bytes. The count 3 limits what is sent in both
  // forms, though only the first form sends the count itself.
  SvcTemplate t16 = Library(TemplateBuilder(kKindGet, 8).Indexed(kBase, 1, 0, 4).Index(kTypeCounted, 0, 8));
  SvcTemplate t20 = Library(TemplateBuilder(kKindGet, 8).Indexed(kBase, 1, 0, 4).Index(kTypeCounted20, 0, 8));
  EXPECT_EQ(Build(t16, fixed), (SubIds{3, 97, 98, 99}));
  EXPECT_EQ(Build(t20, fixed), (SubIds{97, 98, 99}));
}

TEST(BuildInstance, TextIndexIsReadAsNumbers) {
  struct Case {
    std::string text;
    SubIds want;
  } cases[] = {{"1.2.3", {1, 2, 3}}, {"", {}}, {"10,20", {10, 20}}, {"7.", {7}}, {"4294967295", {0xFFFFFFFF}}};
  SvcTemplate t = Library(TemplateBuilder(kKindGet, 16).Indexed(kBase, 1, 0, 4).Index(kTypeText, 0, 12));
  for (const Case& c : cases) {
    std::vector<std::uint8_t> fixed(16, 0);
    std::copy(c.text.begin(), c.text.end(), fixed.begin());
    EXPECT_EQ(Build(t, fixed), c.want) << c.text;
  }
  // Read up to the field's size when no zero ends it.
  std::vector<std::uint8_t> fixed(16, '9');
  // This zero lies outside the 3 byte field used next, so the size alone ends the read and the
  // result is 999.
  fixed[12] = 0;
  SvcTemplate t2 = Library(TemplateBuilder(kKindGet, 16).Indexed(kBase, 1, 0, 4).Index(kTypeText, 0, 3));
  EXPECT_EQ(Build(t2, fixed), (SubIds{999}));
  std::vector<std::uint8_t> big(16, 0);
  // One more than the largest 32 bit value accepted above.
  std::string n = "4294967296";
  std::copy(n.begin(), n.end(), big.begin());
  int status = 0;
  Build(t, big, kKindGet, false, &status);
  EXPECT_EQ(status, kStLargeOid);
}

TEST(BuildInstance, RangedWalkStartsAtTheStartRow) {
  // A get-next returns the first row after the OID sent, so to receive row 2.5 the request must
  // name 2.4. A last part of 0 cannot be lowered; it is dropped instead, as 2 sorts directly
  // before 2.0. Without the adjustment the fields are sent as they are.
  SvcTemplate t = Library(TemplateBuilder(kKindRangedWalk, 8).Indexed(kBase, 1, 0, 4).Index(kTypeInteger, 0, 1).Index(kTypeInteger, 1, 1));
  std::vector<std::uint8_t> fixed = {2, 5, 0, 0};
  EXPECT_EQ(Build(t, fixed, kKindRangedWalk, true), (SubIds{2, 4}));
  fixed = {2, 0, 0, 0};
  EXPECT_EQ(Build(t, fixed, kKindRangedWalk, true), (SubIds{2}));
  EXPECT_EQ(Build(t, fixed, kKindRangedWalk, false), (SubIds{2, 0}));
}

TEST(BuildInstance, ScalarAndPreviousInstance) {
  // Items: 1 the scalar, 2 the indexed object, 3 its index, 4 the object that repeats the previous
  // instance.
  SvcTemplate t = Library(TemplateBuilder(kKindGet, 8)
                              .Scalar(kBase, 1, 0, 4)
                              .Indexed(kBase, 1, 0, 4)
                              .Index(kTypeInteger, 0, 1)
                              .PrevInstance(kBase, 1, 4, 4));
  std::vector<std::uint8_t> fixed = {9, 0, 0, 0};
  ByteArea area(fixed.data(), fixed.size());
  // The same buffer goes through all three calls. It carries the instance from item 2 to item 4,
  // so the order of the calls matters.
  SubIds buffer, instance;
  ASSERT_EQ(BuildInstance(t, 1, area, kKindGet, false, buffer, instance).status, 0);
  EXPECT_EQ(instance, SubIds{0});
  InstanceResult r = BuildInstance(t, 2, area, kKindGet, false, buffer, instance);
  // The object at 2 consumed its index at 3.
  EXPECT_EQ(r.next, 4u);
  EXPECT_EQ(instance, SubIds{9});
  ASSERT_EQ(BuildInstance(t, 4, area, kKindGet, false, buffer, instance).status, 0);
  EXPECT_EQ(instance, SubIds{9});
}

TEST(BuildInstance, InlineTemplateUsesItsLiteral) {
  // The block is both the template and the fixed area passed to Build, as for a template lying in
  // the record itself. InPlace refers to these bytes, so the block must live as long as the
  // template.
  std::vector<std::uint8_t> block =
      TemplateBuilder(kKindGet, 96).Indexed(kBase, 1, 0, 4).LiteralIndex({5, 6, 7}).BuildBlock(96);
  SvcTemplate t = SvcTemplate::InPlace(ByteArea(block.data(), block.size()), TemplateSource::kInline);
  EXPECT_EQ(Build(t, block), (SubIds{5, 6, 7}));
}

TEST(BuildInstance, Failures) {
  // The fixed area is 16 bytes. Octets at 10 with size 8 would end at 18, and the address at 14
  // would end at 25. OID sizes count words: 9 words need 18 bytes and are refused, while the last
  // row's 8 words fill the 16 bytes exactly and succeed with status 0.
  struct Case {
    const char* name;
    WORD type, offset, size;
    int status;
  } cases[] = {
      {"integer size 3", kTypeInteger, 0, 3, kStBadType},
      {"gauge is no index", kTypeGauge, 0, 4, kStBadIndexType},
      {"opaque is no index", kTypeOpaque, 0, 4, kStBadIndexType},
      {"field past the fixed area", kTypeOctets, 10, 8, kStNoHeaderItem},
      {"address past the fixed area", kTypeIpAddress, 14, 11, kStNoHeaderItem},
      {"oid words past the fixed area", kTypeOid, 0, 9, kStNoHeaderItem},
      {"too many sub-identifiers", kTypeOid, 0, 8, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> fixed(16, 1);
    SvcTemplate t = Library(TemplateBuilder(kKindGet, 16).Indexed(kBase, 1, 0, 4).Index(c.type, c.offset, c.size));
    // Starts at a value no case expects, so a status that was not written shows up.
    int status = -1;
    Build(t, fixed, kKindGet, false, &status);
    EXPECT_EQ(status, c.status) << c.name;
  }
  // 81 sub-identifiers do not fit the instance.
  std::vector<std::uint8_t> fixed(100, 1);
  // The area has 100 bytes, so the field itself is in range and the number of sub-identifiers is
  // what gets refused.
  SvcTemplate t = Library(TemplateBuilder(kKindGet, 100).Indexed(kBase, 1, 0, 4).Index(kTypeOctets, 0, 81));
  int status = 0;
  Build(t, fixed, kKindGet, false, &status);
  EXPECT_EQ(status, kStOidTooLong);
  // A counted field whose count runs past it.
  std::vector<std::uint8_t> counted = {9, 1, 2, 3};
  SvcTemplate tc = Library(TemplateBuilder(kKindGet, 4).Indexed(kBase, 1, 0, 4).Index(kTypeCounted, 0, 4));
  Build(tc, counted, kKindGet, false, &status);
  EXPECT_EQ(status, kStBadOctetLength);
}

// The second call would give 3 + 254 = 257 sub-identifiers, which is over the limit.
TEST(VarbindOid, BaseThenInstanceWithinLimit) {
  SvcTemplate t = Library(TemplateBuilder(kKindGet, 8).Scalar({1, 3, 6}, 1, 0, 4));
  SubIds oid;
  ASSERT_EQ(VarbindOid(t, t.item(1), {0}, oid), 0);
  EXPECT_EQ(oid, (SubIds{1, 3, 6, 0}));
  EXPECT_EQ(VarbindOid(t, t.item(1), SubIds(254, 1), oid), kStOidTooLong);
}

// Reads with a fresh buffer, so nothing carries over between calls. The link matters for address
// fields in trap mode, where it supplies the kind.
InstanceResult Read(SvcTemplate& t, const SubIds& oid, std::vector<std::uint8_t>& fixed, IndexFor mode = IndexFor::kWalk,
                    BYTE link = 1, WORD kind = kKindWalk) {
  SubIds buffer;
  return ReadIndexFields(t, 1, oid, ByteArea(fixed.data(), fixed.size()), kind, mode, link, buffer);
}

TEST(ReadIndexFields, ValuesThatDoNotFitTheirFields) {
  // Many rows sit just over a limit: 256 for a byte, 65536 for a word, 4 bytes for an IP address
  // that needs 5 with its kind, and a count of 3 in a 3 byte field that needs 4. The last two
  // types are accepted when reading a walk but not a trap.
  struct Case {
    const char* name;
    WORD type, size;
    SubIds instance;
    int status;
    IndexFor mode = IndexFor::kWalk;
  } cases[] = {
      {"int1 256", kTypeInteger, 1, {256}, kStIntegerRange},
      {"int2 65536", kTypeCounter, 2, {65536}, kStIntegerRange},
      {"int size 3", kTypeInteger, 3, {1}, kStBadType},
      {"octet 256", kTypeOctets, 2, {1, 256}, kStNotOctetString},
      {"address byte 256", kTypeIpAddress, 11, {1, 2, 3, 256}, kStBadNetAddr},
      {"address field too small for kind and bytes", kTypeIpAddress, 4, {1, 2, 3, 4}, kStAddressField},
      {"hwaddr field too small", kTypeHwAddress, 5, {1, 2, 3, 4, 5, 6}, kStAddressField},
      {"hwaddr byte 300", kTypeHwAddress, 6, {1, 2, 3, 4, 5, 300}, kStBadNetAddr},
      {"oid word 65536", kTypeOid, 2, {1, 65536}, kStOidTooLong},
      {"counted count past field", kTypeCounted, 3, {3, 1, 2, 3}, kStOidTooLong},
      {"counted byte 256", kTypeCounted, 4, {2, 1, 256}, kStNotOctetString},
      {"one short", kTypeOctets, 4, {1, 2, 3}, kStOidTooShortForIndex},
      {"gauge", kTypeGauge, 4, {1}, kStBadIndexType},
      {"type 7 in a trap", kTypeInteger7, 4, {1}, kStBadIndexType, IndexFor::kTrap},
      {"type 13 in a trap", kTypeAddressOctets, 11, {1, 2, 3, 4}, kStBadIndexType, IndexFor::kTrap},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> fixed(32, 0);
    // The kind byte for the address rows of a walk: 1 means IP, so four sub-identifiers are taken.
    fixed[8] = 1;
    SvcTemplate t = Library(TemplateBuilder(kKindWalk, 32).Indexed(kBase, 1, 0, 4).Index(c.type, 8, c.size));
    EXPECT_EQ(Read(t, WithBase(c.instance), fixed, c.mode).status, c.status) << c.name;
  }
}

TEST(ReadIndexFields, FieldPastTheFixedAreaIsRefusedUntouched) {
  // The vector has 32 bytes but only 16 are passed as the fixed area. The field ends at 20, so a
  // stray write would land in the vector and show as a changed 0xEE.
  std::vector<std::uint8_t> block(32, 0xEE);
  SvcTemplate t = Library(TemplateBuilder(kKindWalk, 16).Indexed(kBase, 1, 0, 4).Index(kTypeOctets, 12, 8));
  SubIds buffer;
  SubIds oid = WithBase({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(ReadIndexFields(t, 1, oid, ByteArea(block.data(), 16), kKindWalk, IndexFor::kWalk, 1, buffer).status,
            kStNoHeaderItem);
  EXPECT_EQ(std::count(block.begin(), block.end(), 0xEE), 32);
}

TEST(ReadIndexFields, TrapAddressTakesTheLinkAsKind) {
  SvcTemplate t = Library(TemplateBuilder(kKindGet, 16).Indexed(kBase, 1, 0, 4).Index(kTypeIpAddress, 0, 11));
  // The kind byte starts as zero, so the 1 found afterwards, and the 2 in the IPX field, can only
  // come from the link argument.
  std::vector<std::uint8_t> fixed(16, 0);
  ASSERT_EQ(Read(t, WithBase({10, 0, 0, 1}), fixed, IndexFor::kTrap, 1).status, 0);
  EXPECT_EQ((std::vector<std::uint8_t>(fixed.begin(), fixed.begin() + 5)), (std::vector<std::uint8_t>{1, 10, 0, 0, 1}));
  std::vector<std::uint8_t> ipx(16, 0);
  SubIds ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(Read(t, WithBase(ten), ipx, IndexFor::kTrap, 2).status, 0);
  EXPECT_EQ(ipx[0], 2);
  EXPECT_EQ(ipx[10], 10);
}

TEST(ReadIndexFields, TextIndexTakesWhatTheOtherItemsLeaveAndRemembersItsCount) {
  std::vector<std::uint8_t> fixed(64, 0);
  // The instance has 4 sub-identifiers and the integer takes one, which leaves 3 for the text
  // field. They are stored as 32 bit values at 4, 8 and 12.
  SvcTemplate t = Library(
      TemplateBuilder(kKindWalk, 64).Indexed(kBase, 1, 0, 4).Index(kTypeInteger, 0, 1).Index(kTypeText, 4, 40));
  ASSERT_EQ(Read(t, WithBase({7, 100, 200, 300}), fixed).status, 0);
  EXPECT_EQ(fixed[0], 7);
  EXPECT_EQ(ReadLe32(&fixed[4]), 100u);
  EXPECT_EQ(ReadLe32(&fixed[12]), 300u);
  // The count is kept in the template item, not in the record, so the next request must be built
  // with the same template object.
  EXPECT_EQ(t.item(3).length_word(), 3);
  // The next get-next of the walk sends them again.
  SubIds buffer, instance;
  ASSERT_EQ(BuildInstance(t, 1, ByteArea(fixed.data(), 64), kKindWalk, false, buffer, instance).status, 0);
  EXPECT_EQ(instance, (SubIds{7, 100, 200, 300}));
  // More than the field holds.
  EXPECT_EQ(Read(t, WithBase(SubIds(12, 1)), fixed).status, kStOidTooLong);
  // The other items need more than the OID holds.
  EXPECT_EQ(Read(t, WithBase({}), fixed).status, kStOidTooShortForIndex);
}

// A ranged walk sends its text index as text, so each row read back is kept
// as text: the next request, and a repost after a full data area, go on from
// that row instead of from whatever its raw sub-identifiers read as.
TEST(ReadIndexFields, RangedWalkKeepsItsTextIndexAsText) {
  std::vector<std::uint8_t> fixed(64, 0);
  SvcTemplate t = Library(TemplateBuilder(kKindRangedWalk, 64).Indexed(kBase, 1, 0, 4).Index(kTypeText, 8, 16));
  const char start[] = "1.2.3";
  // Five characters without a terminator; the zeros already in the field end the text.
  std::copy(start, start + 5, fixed.begin() + 8);
  ByteArea area(fixed.data(), fixed.size());
  SubIds buffer, instance;
  ASSERT_EQ(BuildInstance(t, 1, area, kKindRangedWalk, true, buffer, instance).status, 0);
  // The start row is lowered by one so that the get-next returns 1.2.3 itself.
  EXPECT_EQ(instance, (SubIds{1, 2, 2}));
  ASSERT_EQ(ReadIndexFields(t, 1, WithBase({1, 2, 3, 4000000000u}), area, kKindRangedWalk, IndexFor::kWalk, 0, buffer)
                .status,
            0);
  // Exactly 16 characters, so it fills the field with no room for a closing zero. Both the write
  // and the later reads must manage without one.
  const std::string text = "1.2.3.4000000000";
  EXPECT_EQ(std::string(fixed.begin() + 8, fixed.begin() + 8 + 16), text);
  // The flag goes in as the adjust argument. A repost asks for the row held in the field once
  // more, hence 3999999999; a plain continuation sends it unchanged to get the row after it.
  for (bool repost : {false, true}) {
    ASSERT_EQ(BuildInstance(t, 1, area, kKindRangedWalk, repost, buffer, instance).status, 0);
    EXPECT_EQ(instance, repost ? (SubIds{1, 2, 3, 3999999999u}) : (SubIds{1, 2, 3, 4000000000u})) << repost;
  }
  // Text longer than the field: refused, the field as it was.
  EXPECT_EQ(ReadIndexFields(t, 1, WithBase({10, 20, 30, 40, 50, 60}), area, kKindRangedWalk, IndexFor::kWalk, 0, buffer)
                .status,
            kStOidTooLong);
  EXPECT_EQ(std::string(fixed.begin() + 8, fixed.begin() + 8 + 16), text);
  // A shorter row clears what the longer one left.
  ASSERT_EQ(ReadIndexFields(t, 1, WithBase({9}), area, kKindRangedWalk, IndexFor::kWalk, 0, buffer).status, 0);
  // If the old characters had stayed behind the 9, this would read as 9.2.3.4000000000.
  ASSERT_EQ(BuildInstance(t, 1, area, kKindRangedWalk, false, buffer, instance).status, 0);
  EXPECT_EQ(instance, (SubIds{9}));
}

// An address index takes 4 sub-identifiers (10 for IPX), so a text index after
// it gets all the rest, and the next get-next of the walk sends the same row.
TEST(ReadIndexFields, TextIndexAfterAnAddressGetsAllTheRest) {
  struct Case {
    const char* name;
    IndexFor mode;
    BYTE fieldKind;  // kind byte the field holds (walks) or the link (traps)
    SubIds address;
  } cases[] = {
      {"walk ip", IndexFor::kWalk, 1, {10, 0, 0, 1}},
      {"walk ipx", IndexFor::kWalk, 2, {0, 0, 0, 9, 1, 2, 3, 4, 5, 6}},
      {"trap ip", IndexFor::kTrap, 1, {10, 0, 0, 1}},
      {"trap ipx", IndexFor::kTrap, 2, {0, 0, 0, 9, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> fixed(64, 0);
    // In a walk the field must hold the kind before the read, since it decides between 4 and 10
    // sub-identifiers. In a trap it stays zero here and the link decides.
    if (c.mode == IndexFor::kWalk) fixed[0] = c.fieldKind;
    // The address takes bytes 0 to 10 and the text field starts at 12, clear of it even for IPX.
    SvcTemplate t = Library(TemplateBuilder(kKindWalk, 64)
                                .Indexed(kBase, 1, 0, 4)
                                .Index(kTypeIpAddress, 0, 11)
                                .Index(kTypeText, 12, 40));
    SubIds instance = c.address;
    instance.insert(instance.end(), {97, 98, 99});
    ASSERT_EQ(Read(t, WithBase(instance), fixed, c.mode, c.fieldKind).status, 0) << c.name;
    EXPECT_EQ(fixed[0], c.fieldKind) << c.name;
    // The address follows the kind byte, so its last byte is at index 4 for IP and at index 10 for
    // IPX.
    EXPECT_EQ(fixed[c.address.size()], c.address.back()) << c.name;
    EXPECT_EQ(t.item(3).length_word(), 3) << c.name;
    EXPECT_EQ(ReadLe32(&fixed[12]), 97u) << c.name;
    // The third value lies 8 bytes into the text field, at 12 + 8.
    EXPECT_EQ(ReadLe32(&fixed[20]), 99u) << c.name;
    SubIds buffer, again;
    ASSERT_EQ(BuildInstance(t, 1, ByteArea(fixed.data(), 64), kKindWalk, false, buffer, again).status, 0);
    // Building from the fields just read must give the same row, or the walk would continue from
    // the wrong place.
    EXPECT_EQ(again, instance) << c.name;
  }
}

// A trap's address index field that cannot hold the kind byte and the address
// is refused before anything is written, also the kind byte.
TEST(ReadIndexFields, TrapAddressTooBigForItsFieldWritesNothing) {
  struct Case {
    const char* name;
    WORD size;
    BYTE link;
  } cases[] = {{"no room at all", 0, 1}, {"ip in 4", 4, 1}, {"ipx in 10", 10, 2}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> fixed(32, 0xEE);
    SvcTemplate t = Library(TemplateBuilder(kKindGet, 32).Indexed(kBase, 1, 0, 4).Index(kTypeIpAddress, 8, c.size));
    // Enough sub-identifiers for either kind, so a short OID cannot be the reason for the refusal.
    SubIds ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Read(t, WithBase(ten), fixed, IndexFor::kTrap, c.link).status, kStAddressField) << c.name;
    EXPECT_EQ(std::count(fixed.begin(), fixed.end(), 0xEE), 32) << c.name;
  }
}

TEST(ReadIndexFields, ScalarSetsBufferToZeroInstance) {
  SvcTemplate t = Library(TemplateBuilder(kKindWalk, 8).Scalar(kBase, 1, 0, 4));
  std::vector<std::uint8_t> fixed(8, 0);
  // Filled with something else first, so the test shows that the old instance is replaced and not
  // kept or extended.
  SubIds buffer = {5, 5};
  ASSERT_EQ(ReadIndexFields(t, 1, WithBase({0}), ByteArea(fixed.data(), 8), kKindWalk, IndexFor::kWalk, 1, buffer).status, 0);
  EXPECT_EQ(buffer, SubIds{0});
}

struct EndCase {
  const char* name;
  std::vector<std::pair<WORD, WORD>> parts;  // type, size (index at 0.., end at 32..)
  std::vector<std::uint8_t> index;
  std::vector<std::uint8_t> end;
  // Whether the row in index lies after the end row. A row equal to the end still belongs to the
  // range.
  bool past;
  int status = 0;
};

class EndOfRange : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfRange, ComparesThePartsAsOneSequenceInIndexOrder) {
  const EndCase& c = GetParam();
  TemplateBuilder b(kKindRangedWalk, 64);
  b.Rows(60, 2, 8).Indexed(kBase, 1, 0, 4);
  // Parts are laid out one after the other, the index from 0 and the end from 32. For the parts
  // (3, 2) and (1, 1) the index uses bytes 0 to 2 and the end bytes 32 to 34.
  WORD at = 0;
  for (auto [type, size] : c.parts) {
    b.Index(type, at, size);
    at = WORD(at + size);
  }
  at = 32;
  for (auto [type, size] : c.parts) {
    b.EndIndex(type, at, size);
    at = WORD(at + size);
  }
  SvcTemplate t = Library(b);
  std::vector<std::uint8_t> fixed(64, 0);
  std::copy(c.index.begin(), c.index.end(), fixed.begin());
  std::copy(c.end.begin(), c.end.end(), fixed.begin() + 32);
  // Starts as the opposite of the expected answer, so a call that leaves it unset fails the check.
  bool past = !c.past;
  EXPECT_EQ(IsPastEnd(t, ByteArea(fixed.data(), 64), past), c.status) << c.name;
  if (c.status == 0) {
    EXPECT_EQ(past, c.past) << c.name;
  }
}

// The first part that differs decides, and later parts are not consulted. Integers compare by
// value: 0, 1, 0, 0 is 256 and lies past 255, although its first byte is smaller. A counted field
// compares its count first, so 2, 1, 1 is past 1, 9, 9. Kind 0 against kind 1 with the same
// address counts as equal. Text is refused with a status instead of an answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfRange,
    ::testing::Values(
        // (1,9) comes before (5,3) in index order: a walk over (1,1)-(5,3) goes on.
        EndCase{"second part greater, first smaller", {{1, 1}, {1, 1}}, {1, 9}, {5, 3}, false},
        EndCase{"slot inside, port past its own end", {{1, 1}, {1, 1}}, {2, 9}, {4, 8}, false},
        EndCase{"first parts equal, second greater", {{1, 1}, {1, 1}}, {4, 9}, {4, 8}, true},
        EndCase{"first part greater", {{1, 1}, {1, 1}}, {5, 0}, {4, 8}, true},
        EndCase{"all parts equal", {{1, 1}, {1, 1}}, {4, 8}, {4, 8}, false},
        EndCase{"bytes part decides before an integer", {{3, 2}, {1, 1}}, {0, 1, 9}, {0, 2, 0}, false},
        EndCase{"equal", {{1, 2}}, {7, 0}, {7, 0}, false},
        EndCase{"integers of their own sizes", {{9, 4}}, {0, 1, 0, 0}, {0xFF, 0, 0, 0}, true},
        EndCase{"bytes smaller first ends the pair", {{3, 2}}, {0, 9}, {1, 0}, false},
        EndCase{"bytes greater", {{3, 2}}, {1, 4}, {1, 3}, true},
        EndCase{"hwaddr", {{6, 6}}, {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 1}, true},
        EndCase{"counted count first", {{16, 4}}, {2, 1, 1}, {1, 9, 9}, true},
        EndCase{"address", {{5, 11}}, {1, 10, 0, 0, 5}, {1, 10, 0, 0, 4}, true},
        EndCase{"address below", {{5, 11}}, {1, 10, 0, 0, 3}, {1, 10, 0, 0, 4}, false},
        EndCase{"address kind 0 taken as IP", {{13, 11}}, {0, 10, 0, 0, 5}, {1, 10, 0, 0, 5}, false},
        EndCase{"text is no range type", {{4, 4}}, {1}, {1}, false, kStTagMismatch}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(CompareNetAddr, KindThenBytes) {
  std::uint8_t a[11] = {1, 10, 0, 0, 1};
  std::uint8_t b[11] = {1, 10, 0, 0, 2};
  // Its first address byte is smaller than that of b, but the kind is compared first and 2 is
  // greater than 1.
  std::uint8_t x[11] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_LT(CompareNetAddr(a, b), 0);
  EXPECT_GT(CompareNetAddr(b, a), 0);
  EXPECT_EQ(CompareNetAddr(a, a), 0);
  EXPECT_GT(CompareNetAddr(x, b), 0);
}

}  // namespace
