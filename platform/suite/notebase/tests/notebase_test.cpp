// Description kinds: their texts and which are polled.
#include "notebase/notebase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "notebase/record.h"

namespace {

// The buffer is filled with 'z' before a call that gets it, so a text left unwritten or unended
// cannot pass; kinds 0 and 6 must therefore write an empty string, not just report failure.
TEST(NoteBase, KindTextsAndPolledKinds) {
  struct Case {
    WORD kind;
    const char* text;
    BOOL polled;
  };
  const Case cases[] = {
      {1, "FLATNET", 0}, {2, "SEGMENT", 0}, {3, "UNKNOWN", 0}, {4, "BRIDGE", 1},
      {5, "HUB", 1},     {17, "ROUTER", 1}, {0, "", 0},        {6, "", 0},
  };
  for (const Case& c : cases) {
    char text[notebase::kKindTextSize];
    std::memset(text, 'z', sizeof text);
    // The first character of the expected text gives the expected result: 'H' of "HUB" makes kind
    // 5 succeed, the zero of "" makes kind 6 fail.
    EXPECT_EQ(bool(notebase::GetKindText(c.kind, text)), *c.text != 0) << c.kind;
    EXPECT_STREQ(text, c.text) << c.kind;
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(notebase::IsPolledKind(c.kind, text), c.polled) << c.kind;
    EXPECT_STREQ(text, c.text) << c.kind;
    // The text is optional here: without a buffer the answer must stay the same.
    EXPECT_EQ(notebase::IsPolledKind(c.kind, nullptr), c.polled) << c.kind;
  }
  // Kind 5 has a text, so only the null buffer can cause this failure.
  EXPECT_FALSE(notebase::GetKindText(5, nullptr));
}

}  // namespace

namespace {

// Each text stays inside its field and a shorter value leaves nothing of a
// longer one behind.
TEST(NoteBase, DescriptionRecordFields) {
  // Four guard bytes follow the record; a setter that runs past its end would change their 0xAB.
  std::uint8_t block[notebase::kRecordSize + 4];
  std::memset(block, 0, sizeof block);
  std::memset(block + notebase::kRecordSize, 0xAB, 4);
  notebase::DescriptionRecordRef r(block);
  r.set_name(std::string(60, 'n'));
  r.set_read_community(std::string(100, 'r'));
  r.set_write_community("w");
  r.set_text220(std::string(50, 't'));
  r.set_device_type(0x1234);
  r.set_word211(7);
  r.set_byte213(9);
  EXPECT_EQ(r.name(), std::string(39, 'n'));
  EXPECT_EQ(r.read_community(), std::string(79, 'r'));
  // This is the last byte of the read community field: 100 characters are cut to 79 and a zero.
  EXPECT_EQ(block[notebase::kRecWriteCommunity - 1], 0);
  EXPECT_EQ(r.write_community(), "w");
  EXPECT_EQ(r.text220(), std::string(39, 't'));
  // The word is stored low byte first, whatever the host's byte order.
  EXPECT_EQ(block[214], 0x34);
  EXPECT_EQ(block[215], 0x12);
  EXPECT_EQ(r.word211(), 7);
  EXPECT_EQ(r.byte213(), 9);
  r.set_read_community("s");
  for (std::size_t i = notebase::kRecReadCommunity + 1; i < notebase::kRecWriteCommunity; ++i) EXPECT_EQ(block[i], 0) << i;
  for (std::size_t i = notebase::kRecordSize; i < sizeof block; ++i) EXPECT_EQ(block[i], 0xAB) << i;
  // A field without its zero reads to its width, no further.
  std::memset(block + notebase::kRecName, 'x', notebase::kRecNameSize);
  EXPECT_EQ(r.name(), std::string(40, 'x'));
}

}  // namespace
