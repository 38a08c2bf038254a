/*
 * Checks the string class for CString and for a second kind with another heap tag, running the
 * typed tests on both. Store and Load pass one string through an archive, to fix the stored form
 * and what a failed load leaves behind. The other tests follow the text together with GetLength
 * and GetAllocLength, since much of the behaviour lies in when a block is kept, replaced or sized
 * exactly. Two limits recur: a string holds at most 32767 characters, and unallocated empty
 * strings of one kind share a single NUL that must not be written to.
 */
#include "framework/basic_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/cstring.h"
#include "mem_file.h"

namespace {

// Declared but not defined: here it serves only as a template argument that makes a second,
// separate string type.
struct OtherHeap;
using Bytes = std::vector<BYTE>;

template <class S>
class BasicStringTest : public ::testing::Test {};
using StringTypes = ::testing::Types<CString, framework::BasicString<OtherHeap>>;
TYPED_TEST_SUITE(BasicStringTest, StringTypes);

template <class S>
Bytes Store(const S& s) {
  MemFile file;
  CArchive ar(&file, CArchive::store);
  ar << s;
  // The archive is still alive when the bytes are read below, so it is this call that gets the
  // buffered data into the file in time.
  ar.Close();
  return file.bytes();
}

// Loads one string; returns the exception cause, or -1 when none was raised.
template <class S>
int Load(const Bytes& bytes, S& s) {
  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  try {
    ar >> s;
  } catch (CArchiveException& e) {
    return e.m_cause;
  }
  return -1;
}

// A length up to 254 is stored in one byte. FF announces a 16-bit length, low byte first, so 255
// itself needs the long form: 255 is FF FF 00 and 300 is FF 2C 01.
TYPED_TEST(BasicStringTest, ArchiveLengthFormAt254And255) {
  struct Case {
    int length;
    Bytes prefix;
  } cases[] = {{0, {0x00}}, {3, {0x03}}, {254, {0xFE}}, {255, {0xFF, 0xFF, 0x00}}, {300, {0xFF, 0x2C, 0x01}}};
  for (const Case& c : cases) {
    TypeParam s('q', c.length);
    Bytes expected = c.prefix;
    expected.insert(expected.end(), std::size_t(c.length), BYTE('q'));
    EXPECT_EQ(Store(s), expected) << c.length;

    TypeParam back("old text");
    EXPECT_EQ(Load(expected, back), -1) << c.length;
    EXPECT_EQ(back.GetLength(), c.length);
    // Loading sizes the block exactly, even where the old one would do: loading 3 characters over
    // the 8 of "old text" gives a block of 3. Assignment, by contrast, keeps a block that fits.
    EXPECT_EQ(back.GetAllocLength(), c.length);
    EXPECT_TRUE(back == s);
  }
}

TYPED_TEST(BasicStringTest, ArchiveReadingThatFails) {
  // The last row gives length 0x8000, 32768, with no characters after it. The cause is generic and
  // not endOfFile, so the length is refused before any character is read.
  struct Case {
    const char* what;
    Bytes bytes;
    int cause;
  } cases[] = {
      {"characters cut short", {0x05, 'a', 'b'}, CArchiveException::endOfFile},
      {"no length", {}, CArchiveException::endOfFile},
      {"long length cut short", {0xFF, 0x05}, CArchiveException::endOfFile},
      {"length past 32767", {0xFF, 0x00, 0x80}, CArchiveException::generic},
  };
  for (const Case& c : cases) {
    TypeParam s("before");
    EXPECT_EQ(Load(c.bytes, s), c.cause) << c.what;
    // A failed load does not keep the old text: "before" is gone even when no length could be
    // read.
    EXPECT_TRUE(s.IsEmpty()) << c.what;
  }
  TypeParam s;
  EXPECT_EQ(Load(Bytes{0x03, 'a', 'b', 'c'}, s), -1);
  EXPECT_TRUE(s == "abc");
  EXPECT_EQ(s.GetAllocLength(), 3);
}

TYPED_TEST(BasicStringTest, AssignmentKeepsABlockThatFits) {
  TypeParam s("abcdef");
  s = "ab";
  EXPECT_EQ(s.GetLength(), 2);
  // The two new characters fit the block of 6, so it stays; the eight assigned next do not, and
  // bring a block of exactly 8.
  EXPECT_EQ(s.GetAllocLength(), 6);
  s = "abcdefgh";
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_EQ(s.GetAllocLength(), 8);
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  s = 'z';
  EXPECT_TRUE(s == "z");

  TypeParam copy(s = "abcdefgh");
  s = "ab";
  // A copy is sized by the text, not by the source's block: s has 2 characters in a block that has
  // just held 8, and the copy gets 2.
  TypeParam exact(s);
  EXPECT_EQ(exact.GetAllocLength(), 2);
  EXPECT_EQ(copy.GetAllocLength(), 8);
}

TYPED_TEST(BasicStringTest, SourcesInsideTheStringItself) {
  TypeParam s("abcdef");
  // The source overlaps the destination in the same block, so the copy has to allow for overlap.
  s = static_cast<const char*>(s) + 2;
  EXPECT_TRUE(s == "cdef");
  // Doubling "cdef" needs 8 and the block has 6, so a new one is made. The old block must last
  // until its text has been copied, because it is also the source.
  s += s;
  EXPECT_TRUE(s == "cdefcdef");
  EXPECT_EQ(s.GetAllocLength(), 8);
  s += static_cast<const char*>(s);
  EXPECT_TRUE(s == "cdefcdefcdefcdef");
  s = s;
  EXPECT_TRUE(s == "cdefcdefcdefcdef");
}

TYPED_TEST(BasicStringTest, Construction) {
  EXPECT_TRUE(TypeParam('x', 3) == "xxx");
  EXPECT_TRUE(TypeParam('x', 0).IsEmpty());
  EXPECT_TRUE(TypeParam('x', -4).IsEmpty());
  EXPECT_TRUE(TypeParam(static_cast<const char*>(nullptr)).IsEmpty());
  // The explicit length counts the inner NUL, so all 3 characters are kept. GetAt reaches the 'b'
  // behind it, but Find does not.
  TypeParam withNul("a\0b", 3);
  EXPECT_EQ(withNul.GetLength(), 3);
  EXPECT_EQ(withNul.Find('b'), -1);  // searches stop at the first NUL
  EXPECT_EQ(withNul.GetAt(2), 'b');
  EXPECT_TRUE(TypeParam("abc", -1).IsEmpty());
}

TYPED_TEST(BasicStringTest, ExtractionTable) {
  const TypeParam s("abcdef");
  // Arguments out of range are cut to fit instead of raising. Mid(2, 10) takes the four characters
  // there are, Mid(-3, 2) starts at 0 and still takes two, and a start past the end or a negative
  // count gives an empty string.
  struct Case {
    TypeParam got;
    const char* expected;
  } cases[] = {
      {s.Mid(2, 10), "cdef"}, {s.Mid(7, 1), ""},    {s.Mid(6), ""},          {s.Mid(1), "bcdef"},
      {s.Mid(-3, 2), "ab"},   {s.Mid(2, -1), ""},   {s.Right(10), "abcdef"}, {s.Right(2), "ef"},
      {s.Right(-1), ""},      {s.Left(0), ""},      {s.Left(3), "abc"},      {s.Left(99), "abcdef"},
      {s.Left(-2), ""},       {s.SpanIncluding("bac"), "abc"}, {s.SpanIncluding("x"), ""},
      {s.SpanExcluding("ed"), "abc"}, {s.SpanExcluding("xyz"), "abcdef"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(static_cast<const char*>(c.got), c.expected);
    EXPECT_EQ(c.got.GetAllocLength(), c.got.GetLength());
  }
}

TYPED_TEST(BasicStringTest, SearchTable) {
  const TypeParam s("abcabc");
  EXPECT_EQ(s.Find('c'), 2);
  EXPECT_EQ(s.ReverseFind('c'), 5);
  EXPECT_EQ(s.FindOneOf("xb"), 1);
  EXPECT_EQ(s.Find('z'), -1);
  // Searching for NUL finds the terminator, so the result is the length, 6, and not -1.
  EXPECT_EQ(s.Find('\0'), 6);
  EXPECT_EQ(s.ReverseFind('\0'), 6);
  EXPECT_EQ(s.Find("ca"), 2);
  EXPECT_EQ(s.Find("cx"), -1);
  EXPECT_EQ(s.Find(""), 0);
  EXPECT_EQ(s.FindOneOf("xyz"), -1);
  EXPECT_EQ(TypeParam().Find('a'), -1);
}

TYPED_TEST(BasicStringTest, Concatenation) {
  TypeParam ab("ab");
  TypeParam r = ab + "cd";
  EXPECT_TRUE(r == "abcd");
  EXPECT_EQ(r.GetAllocLength(), 4);
  EXPECT_TRUE("x" + ab == "xab");
  EXPECT_TRUE(ab + 'c' == "abc");
  EXPECT_TRUE('c' + ab == "cab");
  EXPECT_TRUE(ab + ab == "abab");
  // A null pointer counts as empty text in + and, below, in +=.
  EXPECT_TRUE(ab + static_cast<const char*>(nullptr) == "ab");
  EXPECT_TRUE((TypeParam() + TypeParam()).IsEmpty());
  ab += 'c';
  ab += static_cast<const char*>(nullptr);
  EXPECT_TRUE(ab == "abc");
}

TYPED_TEST(BasicStringTest, BufferWriteAndRelease) {
  TypeParam s("abc");
  char* p = s.GetBuffer(10);
  std::strcpy(p, "hello");
  // strcpy changed the text without the string's knowledge. ReleaseBuffer measures up to the NUL
  // and sets the length to 5, while the block stays at 10.
  s.ReleaseBuffer();
  EXPECT_TRUE(s == "hello");
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(s.GetAllocLength(), 10);

  // Release never measures or cuts past the block.
  p = s.GetBuffer(0);
  // Fills all 10 characters and the place of the terminator, so no NUL is left in the block. The
  // release must stop at 10 and put the NUL back.
  std::memset(p, 'x', 11);
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 10);
  s.ReleaseBuffer(500);
  EXPECT_EQ(s.GetLength(), 10);
  EXPECT_EQ(static_cast<const char*>(s)[10], '\0');

  p = s.GetBufferSetLength(3);
  EXPECT_EQ(s.GetLength(), 3);
  // The block is kept and the text cut to its first three characters, with the NUL set without a
  // ReleaseBuffer call.
  EXPECT_TRUE(s == "xxx");
  EXPECT_EQ(p, static_cast<const char*>(s));
}

TYPED_TEST(BasicStringTest, EmptyStringsShareTheNulButNeverHandItOut) {
  TypeParam a;
  TypeParam b;
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
  // Even for size 0 the caller gets a block of the string's own, since a write into the shared NUL
  // would show up in the other empty strings.
  char* buffer = a.GetBuffer(0);
  EXPECT_NE(buffer, static_cast<const char*>(b));
  buffer[0] = '\0';
  a.ReleaseBuffer();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.GetBufferSetLength(0), b.GetBuffer(0));
  EXPECT_NE(static_cast<const char*>(b), static_cast<const char*>(TypeParam()));
  // Empty gives up the own block and goes back to the shared NUL; the second call shows that
  // repeating it changes nothing.
  a.Empty();
  a.Empty();
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(TypeParam()));
}

TYPED_TEST(BasicStringTest, GrowthPast32767RaisesAndKeepsTheString) {
  const std::string big(40000, 'x');
  TypeParam s("abc");
  // The size must be checked before the old block is touched, as "abc" and its block of 3 have to
  // survive all three failures on s.
  EXPECT_THROW(s = big.c_str(), CMemoryException);
  EXPECT_THROW(s += big.c_str(), CMemoryException);
  EXPECT_THROW(s.GetBuffer(32768), CMemoryException);
  EXPECT_THROW(TypeParam(big.c_str()), CMemoryException);
  EXPECT_THROW(TypeParam('x', 32768), CMemoryException);
  EXPECT_TRUE(s == "abc");
  EXPECT_EQ(s.GetAllocLength(), 3);

  // Exactly 32767 is still allowed. One more character raises both in += and in +, and the string
  // keeps its length.
  TypeParam most('y', 32767);
  EXPECT_EQ(most.GetLength(), 32767);
  EXPECT_THROW(most += 'y', CMemoryException);
  EXPECT_THROW(most + "y", CMemoryException);
  EXPECT_EQ(most.GetLength(), 32767);
}

// Strings of one kind share a NUL, but the two kinds must not, so each type needs its own.
TEST(StringKinds, EachKindHasItsOwnSharedNul) {
  CString near;
  framework::BasicString<OtherHeap> other;
  EXPECT_NE(static_cast<const void*>(static_cast<const char*>(near)),
            static_cast<const void*>(static_cast<const char*>(other)));
}

TEST(CStringCompare, Comparisons) {
  CString s("Abc");
  EXPECT_TRUE(s == "Abc");
  EXPECT_TRUE("Abc" == s);
  EXPECT_TRUE(s != "abc");
  EXPECT_EQ(s.CompareNoCase("aBC"), 0);
  EXPECT_LT(s.Compare("Abd"), 0);
  EXPECT_TRUE(s == CString("Abc"));
  EXPECT_EQ(s[1], 'b');
  // Reading past the end gives NUL, and SetAt at index 9 below is ignored, so the text stays three
  // characters long.
  EXPECT_EQ(s[5], '\0');
  s.SetAt(0, 'x');
  s.SetAt(9, 'y');
  EXPECT_TRUE(s == "xbc");
}

}  // namespace
