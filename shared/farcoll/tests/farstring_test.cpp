// The far string shares the framework string's implementation (tested in
// full there); these cases pin its own archive bytes and its own empty NUL.
#include "farcoll/farstring.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/cstring.h"
#include "mem_file.h"

namespace {

using Bytes = std::vector<BYTE>;

// The bytes are taken after Close, since until then part of them may still be in the archive's
// buffer.
Bytes Store(const CFarString& s) {
  MemFile file;
  CArchive ar(&file, CArchive::store);
  ar << s;
  ar.Close();
  return file.bytes();
}

TEST(FarString, ArchiveBytesAtTheLengthEdges) {
  EXPECT_EQ(Store(CFarString()), Bytes{0x00});
  Bytes b254 = Store(CFarString('a', 254));
  // One length byte and 254 characters make 255 bytes. One character more needs the three-byte
  // length, so 3 + 255 = 258.
  ASSERT_EQ(b254.size(), 255u);
  EXPECT_EQ(b254[0], 254);
  Bytes b255 = Store(CFarString('a', 255));
  ASSERT_EQ(b255.size(), 258u);
  EXPECT_EQ((Bytes{b255[0], b255[1], b255[2], b255[3]}), (Bytes{0xFF, 0xFF, 0x00, 'a'}));
}

TEST(FarString, ReadingBack) {
  {
    MemFile file(Bytes{0x03, 'a', 'b', 'c'});
    CArchive ar(&file, CArchive::load);
    // Starts with a text so that the test shows it is replaced, not added to.
    CFarString s("old");
    ar >> s;
    EXPECT_STREQ(static_cast<const char*>(s), "abc");
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetAllocLength(), 3);
  }
  // Five characters are announced and two are there, so the read must raise and leave the string
  // empty.
  MemFile file(Bytes{0x05, 'a', 'b'});
  CArchive ar(&file, CArchive::load);
  CFarString s;
  try {
    ar >> s;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
  EXPECT_TRUE(s.IsEmpty());
}

TEST(FarString, HasItsOwnEmptyNul) {
  // An empty string points at its type's shared NUL; equal addresses would mean that both types
  // use the same one.
  EXPECT_NE(static_cast<const void*>(static_cast<const char*>(CFarString())),
            static_cast<const void*>(static_cast<const char*>(CString())));
}

}  // namespace
