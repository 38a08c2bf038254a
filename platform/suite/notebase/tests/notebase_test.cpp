// Description kinds: their texts and which are polled.
#include "notebase/notebase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
    EXPECT_EQ(bool(notebase::GetKindText(c.kind, text)), *c.text != 0) << c.kind;
    EXPECT_STREQ(text, c.text) << c.kind;
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(notebase::IsPolledKind(c.kind, text), c.polled) << c.kind;
    EXPECT_STREQ(text, c.text) << c.kind;
    EXPECT_EQ(notebase::IsPolledKind(c.kind, nullptr), c.polled) << c.kind;
  }
  EXPECT_FALSE(notebase::GetKindText(5, nullptr));
}

}  // namespace
