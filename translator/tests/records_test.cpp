/*
 * Checks the byte layout of the records the translator lays over raw memory. The tests write
 * through a reference type such as HpdRef or TrapInfoRef and read the underlying bytes back, or
 * plant bytes and read them through the accessors, so a moved offset or changed byte order shows
 * up. They also pin what happens when a count or a string exceeds its space: it is cut to what the
 * block holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translator/hpd.h"
#include "translator/trapinfo.h"
#include "translator/traptable.h"

namespace {

using namespace translator;

TEST(HpdRecord, ShortFormFieldsAtTheirOffsets) {
  std::vector<std::uint8_t> block(kHpdShortHeaderSize + 8, 0);
  HpdRef r(block.data(), block.size());
  // The form byte picks the header size, so it has to be set before Valid() or any field that only
  // one form has.
  r.set_hpd_form(kHpdShortForm);
  ASSERT_TRUE(r.Valid());
  r.set_hpd_hwndReply(HWND(0x1234));
  r.set_hpd_tag(0xABCD);
  r.set_hpd_service(0x4005);
  r.set_hpd_hTemplate(HGLOBAL(0x0102));
  r.set_hpd_status(52);
  r.set_hpd_errorIndex(3);
  r.set_hpd_timeoutMs(3000);
  r.set_hpd_dataLen(0xFFFF);
  r.set_hpd_fixedSize(40);
  EXPECT_EQ(block[1], 0x34);
  EXPECT_EQ(block[2], 0x12);
  EXPECT_EQ(block[3], 0xCD);
  EXPECT_EQ(block[4], 0xAB);
  // The key is the tag in the high word and the reply window in the low word: 0xABCD and 0x1234
  // give 0xABCD1234.
  EXPECT_EQ(r.request_key(), 0xABCD1234u);
  EXPECT_EQ(ReadLe16(&block[5]), 0x4005);
  EXPECT_EQ(ReadLe16(&block[9]), 0x0102);
  EXPECT_EQ(block[23], 52);
  EXPECT_EQ(block[24], 3);
  EXPECT_EQ(ReadLe16(&block[25]), 3000);
  EXPECT_EQ(ReadLe16(&block[33]), 0xFFFF);
  EXPECT_EQ(ReadLe16(&block[46]), 40);
  EXPECT_EQ(r.header_size(), 128u);
  EXPECT_EQ(r.after_header().size(), 8u);
}

TEST(HpdRecord, LongFormLeavesShortFormFieldsAlone) {
  // The 0x5A fill makes a stray write visible: a setter that ignored the form would change bytes
  // 9, 24 or 46, which the long form uses otherwise.
  std::vector<std::uint8_t> block(kHpdLongHeaderSize, 0x5A);
  HpdRef r(block.data(), block.size());
  r.set_hpd_form(0x28);
  ASSERT_TRUE(r.Valid());
  EXPECT_EQ(r.header_size(), 288u);
  EXPECT_FALSE(r.hpd_hTemplate());
  EXPECT_EQ(r.hpd_errorIndex(), 0);
  EXPECT_EQ(r.hpd_fixedSize(), 0);
  r.set_hpd_hTemplate(HGLOBAL(1));
  r.set_hpd_errorIndex(9);
  r.set_hpd_fixedSize(9);
  EXPECT_EQ(block[9], 0x5A);
  EXPECT_EQ(block[24], 0x5A);
  EXPECT_EQ(block[46], 0x5A);
  // A block shorter than its header is not a record.
  EXPECT_FALSE(HpdRef(block.data(), 200).Valid());
}

TEST(HpdRecord, CommunityIsBoundedByTheHeader) {
  std::vector<std::uint8_t> block(kHpdShortHeaderSize + 4, 'x');
  HpdRef r(block.data(), block.size());
  r.set_hpd_form(kHpdShortForm);
  // No zero byte in the field: read up to the end of the header only.
  EXPECT_EQ(r.hpd_community().size(), 80u);
  r.set_hpd_community(std::string(100, 'c'));
  // The field is 80 bytes, so 79 characters and a closing zero fit. The 'x' just past the header
  // shows that the longer string did not spill over.
  EXPECT_EQ(r.hpd_community(), std::string(79, 'c'));
  EXPECT_EQ(block[kHpdShortHeaderSize], 'x');
  r.set_hpd_community("public");
  EXPECT_EQ(r.hpd_community(), "public");
}

TEST(TrapRecords, TrapInfoLayoutAndBounds) {
  std::vector<std::uint8_t> block(TrapInfoSizeFor(3), 0);
  TrapInfoRef t(block.data(), block.size());
  ASSERT_TRUE(t.Valid());
  t.set_size_word(WORD(block.size()));
  t.agent().set_ip(0x0A000001);
  t.set_generic(6);
  t.set_specific(0x01020304);
  t.set_time(1000);
  t.set_community(std::string(30, 'k'));
  t.set_oid_count(3);
  t.set_oid(2, 63217);
  EXPECT_EQ(ReadLe16(&block[0]), 59);
  EXPECT_EQ(block[2], 1);
  // The address is stored with its highest octet first, so 10 leads, unlike the little-endian
  // words around it.
  EXPECT_EQ(block[3], 10);
  EXPECT_EQ(ReadLe32(&block[13]), 6u);
  EXPECT_EQ(ReadLe32(&block[17]), 0x01020304u);
  EXPECT_EQ(ReadLe32(&block[21]), 1000u);
  EXPECT_EQ(t.community(), std::string(25, 'k'));
  EXPECT_EQ(block[50], 0);
  EXPECT_EQ(ReadLe16(&block[51]), 3);
  // The ids are words that start at offset 53, after the count, so index 2 lies at 53 + 2 * 2 =
  // 57.
  EXPECT_EQ(ReadLe16(&block[57]), 63217);
  // A count past the block is cut to what the block holds.
  t.set_oid_count(50);
  EXPECT_EQ(t.oid_count(), 3u);
}

TEST(TrapRecords, TableCountIsCutToTheBlock) {
  std::vector<std::uint8_t> table(2 + 2 * kTrapTableEntrySize, 0);
  WriteLe16(&table[0], 9);
  WriteLe16(&table[2 + kTrapTableEntrySize + kTrapEntryOid], 0x77);
  WriteLe16(&table[2 + kTrapTableEntrySize + kTrapEntryCodes], 0x78);
  WriteLe16(&table[2 + kTrapTableEntrySize + kTrapEntryCodeCount], 4);
  TrapTableRef t(table.data(), table.size());
  EXPECT_EQ(t.count(), 2u);
  EXPECT_EQ(t.oid_block(1).value(), 0x77);
  EXPECT_EQ(t.codes_block(1).value(), 0x78);
  EXPECT_EQ(t.code_count(1), 4);
  std::uint8_t code[kTrapCodeEntrySize] = {6, 0, 0x10, 0, 0x22, 0x11};
  TrapCodeEntryRef c(code);
  EXPECT_EQ(c.code(), 6);
  EXPECT_EQ(c.template_block().value(), 0x10);
  EXPECT_EQ(c.descriptor(), 0x1122);
  // One byte cannot hold the count word, so the table reads as empty.
  EXPECT_EQ(TrapTableRef(table.data(), 1).count(), 0u);
}

}  // namespace
