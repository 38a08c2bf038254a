/*
 * Checks the formatting behind win::Format, win::FormatTo and wsprintf: 16-bit and 32-bit
 * conversions, arguments that do not suit their conversion, and limits on output length. CASE
 * formats once and pairs the text with whether the error count moved, so a table row carries both
 * results. The first two tests compare those rows, one expecting no errors and the other expecting
 * an error in every row.
 */
#include <gtest/gtest.h>

#include <climits>

#include "win/strings.h"

namespace {

struct Case {
  std::string expected;
  std::string text;
  bool error;
};

Case MakeCase(const std::string& expected, std::string text, int errorsBefore) {
  return {expected, std::move(text), win::FormatErrorCount() != errorsBefore};
}

// The lambda fixes the order: read the count, format, then compare. Inside one argument list that
// order would not be guaranteed.
#define CASE(expected, ...)                            \
  [&] {                                                \
    int before = win::FormatErrorCount();              \
    std::string text = win::Format(__VA_ARGS__);       \
    return MakeCase(expected, std::move(text), before);     \
  }()

TEST(WsprintfTest, ConversionsTable) {
  const char* name = "IPSEED";
  unsigned short word = 0xBEEF;
  // Plain %d keeps 16 bits, so 40000 becomes 40000 - 65536 = -25536 without counting as an error,
  // while %ld prints it whole. A width includes the sign: -42 in %05d gives -0042.
  Case ok[] = {
      CASE("plain", "plain"),
      CASE("100%", "%d%%", 100),
      CASE("-17|65535|ffff|FFFF", "%d|%u|%x|%X", -17, -1, -1, 65535),
      CASE("-25536", "%d", 40000),  // a 16-bit int, as Win16 formatted it
      CASE("40000|-1|4294967295", "%ld|%ld|%lu", 40000, -1L, 4294967295UL),
      CASE("2147483647|-2147483648", "%li|%ld", INT32_MAX, INT32_MIN),
      CASE("beef|0xbeef|0XBEEF", "%x|%#x|%#X", word, word, word),
      CASE("[   42]|[42   ]|[00042]|[-0042]", "[%5d]|[%-5d]|[%05d]|[%05d]", 42, 42, 42, -42),
      CASE("[  007]|[]|[1]", "[%5.3d]|[%.0d]|[%.0d]", 7, 0, 1),  // precision 0 prints no zero
      CASE("IPSEED|IPS|[    IPSEED]|[IPSEED    ]", "%s|%.3s|[%10s]|[%-10s]", name, name, name, name),
      CASE("x:A", "%c:%c", 'x', 65),
      CASE("hub 00078", "hub %05lu", 78UL),
      CASE("Module IPHUB - 3 - 1.2\n", "Module %s - %d - %d.%d\n", std::string("IPHUB"), 3, 1, 2),
  };
  for (const auto& c : ok) {
    EXPECT_EQ(c.text, c.expected);
    EXPECT_FALSE(c.error) << c.expected;
  }
}

TEST(WsprintfTest, MismatchesWriteNothingAndAreFlagged) {
  const char* null = nullptr;
  // Only the failing conversion drops out; the text around it stays, which leaves two spaces in "a
  // b".
  Case bad[] = {
      CASE("a  b", "a %d b", "text"),
      CASE("a  b", "a %s b", 5),
      CASE("[]", "[%s]", null),
      CASE("x=", "x=%d"),  // missing argument
      CASE("1 ", "%d %d", 1),
      CASE("", "%d", 70000),            // not a 16-bit value
      CASE("", "%lu", 1ULL << 40),      // not a 32-bit value
      CASE("ab", "a%qb", 1),            // unknown conversion
      CASE("end", "end%"),              // incomplete
      CASE("", "%c", "s"),
  };
  for (const auto& c : bad) {
    EXPECT_EQ(c.text, c.expected);
    EXPECT_TRUE(c.error) << c.expected;
  }
  EXPECT_NE(win::LastFormatError(), "");
}

TEST(WsprintfTest, OutputIsBounded) {
  char small[8];
  // Eight bytes hold seven characters and the terminator, so the text is cut just after the dash.
  EXPECT_EQ(wsprintf(small, "%s-%d", "abcdef", 12345), 7);
  EXPECT_STREQ(small, "abcdef-");
  std::string big(2000, 'z');
  char large[2048];
  // The result stops at 1023 characters even though the buffer has room for 2048.
  EXPECT_EQ(wsprintf(large, "%s", big), 1023);
  EXPECT_EQ(std::string(large).size(), 1023u);
  char one[1];
  EXPECT_EQ(wsprintf(one, "abc"), 0);
  EXPECT_EQ(one[0], '\0');
  // The limit of 4 includes the terminator, leaving room for three digits.
  EXPECT_EQ(win::FormatTo(large, 4, "%ld", 123456L), 3);
  EXPECT_STREQ(large, "123");
  EXPECT_EQ(win::Format("%2000d", 1).size(), 1023u);
}

}  // namespace
