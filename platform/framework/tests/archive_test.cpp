/*
 * Checks the bytes CArchive writes for numbers and objects, and the exception cause it raises for
 * input it cannot accept. Stored runs a lambda against a storing archive and returns the bytes,
 * which are compared with images put together by ClassHeader and Cat and, in several tests, loaded
 * again. LoadCause reduces one load to its cause, so that bad images can be listed in a table.
 * Classes and objects draw their indexes from one sequence that starts at 1, and the object tests
 * depend on storing and loading counting in the same order.
 */
#include "framework/archive.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mem_file.h"
#include "test_classes.h"

TEST_CLASSES_IMPLEMENTATION

namespace {

using Bytes = std::vector<BYTE>;

template <class Fill>
Bytes Stored(Fill fill, int nBufSize = 512) {
  MemFile file;
  {
    CArchive ar(&file, CArchive::store, nBufSize);
    fill(ar);
    // Writes out what the buffer still holds, so the image is complete when file.bytes() is read.
    ar.Close();
  }
  return file.bytes();
}

// Builds what precedes an object the first time its class appears: the tag FF FF, the schema and
// the name length, both low byte first, then the name. ClassHeader(1, "CShape") starts FF FF 01 00
// 06 00. The high byte of the length is fixed at 0, so names must stay under 256 characters.
Bytes ClassHeader(WORD schema, const char* name) {
  Bytes b = {0xFF, 0xFF, BYTE(schema), BYTE(schema >> 8), BYTE(std::strlen(name)), 0};
  AppendText(b, name);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Returns the cause of the exception, or -1 if the object loads, in which case the unique_ptr
// deletes it. A null requested asks for no particular class.
int LoadCause(const Bytes& bytes, const CRuntimeClass* requested) {
  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  try {
    std::unique_ptr<CObject> object(ar.ReadObject(requested));
  } catch (CArchiveException& e) {
    return e.m_cause;
  }
  return -1;
}

TEST(CArchiveTest, NumbersAreLittleEndian) {
  // The values are chosen so that low byte first gives 1 to 7 in order: 0x0302 becomes 02 03 and
  // 0x07060504 becomes 04 05 06 07. The last, -2, becomes FE FF FF FF.
  Bytes bytes = Stored([](CArchive& ar) { ar << BYTE(1) << WORD(0x0302) << DWORD(0x07060504) << LONG(-2); });
  EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF, 0xFF, 0xFF}));

  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  BYTE by = 0;
  WORD w = 0;
  DWORD dw = 0;
  LONG l = 0;
  ar >> by >> w >> dw >> l;
  EXPECT_EQ(by, 1);
  EXPECT_EQ(w, 0x0302);
  EXPECT_EQ(dw, 0x07060504u);
  EXPECT_EQ(l, -2);
  // The four reads used up all 1 + 2 + 4 + 4 = 11 bytes, so even a single byte more must raise.
  EXPECT_THROW(ar >> by, CArchiveException);
}

TEST(CArchiveTest, ValueCutShortRaisesEndOfFileButReadReturnsShortCount) {
  // The first WORD takes 34 12 and leaves one byte, half of what the second one needs.
  MemFile file(Bytes{0x34, 0x12, 0x01});
  CArchive ar(&file, CArchive::load);
  WORD w = 0;
  ar >> w;
  EXPECT_EQ(w, 0x1234);
  try {
    ar >> w;
    FAIL() << "no exception";
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }

  MemFile short_file(Bytes{'a', 'b'});
  CArchive ar2(&short_file, CArchive::load);
  char buf[8] = {};
  // Read reports the end by its count instead of an exception: 2 of the 8 bytes asked for, then 0.
  EXPECT_EQ(ar2.Read(buf, 8), 2);
  EXPECT_EQ(ar2.Read(buf, 8), 0);
}

TEST(CArchiveTest, SmallBufferKeepsByteOrderAcrossRefills) {
  Bytes expected;
  // The pattern i * 7 repeats only after 256 bytes, so a 16-byte block that was lost, doubled or
  // swapped with its neighbour would show. As 1000 is 62 * 16 + 8, the last buffer is also only
  // partly filled.
  for (int i = 0; i < 1000; ++i) expected.push_back(BYTE(i * 7));
  Bytes bytes = Stored([&](CArchive& ar) { ar.Write(expected.data(), UINT(expected.size())); }, 16);
  EXPECT_EQ(bytes, expected);

  MemFile file(bytes);
  CArchive ar(&file, CArchive::load, 16);
  for (int i = 0; i < 1000; ++i) {
    BYTE by = 0;
    ar >> by;
    ASSERT_EQ(by, expected[std::size_t(i)]) << i;
  }
}

// The cause names the one direction the archive has: reading from a storing archive raises
// writeOnly, and writing to a loading one raises readOnly.
TEST(CArchiveTest, WrongDirectionRaises) {
  MemFile file;
  CArchive storing(&file, CArchive::store);
  WORD w = 0;
  try {
    storing >> w;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  MemFile input(Bytes{1, 2});
  CArchive loading(&input, CArchive::load);
  try {
    loading << w;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
}

// Covers the four forms of a tag. A new class is written as a full header, a known class as its
// index with the top bit set (class 1 is 0x8001, bytes 01 80), a known object as its plain index,
// and null as 0.
TEST(CArchiveTest, ObjectTagsGolden) {
  CShape a;
  a.m_wSide = 0x1111;
  CShape b;
  b.m_wSide = 0x2222;
  CCircle c;
  c.m_wSide = 0x3333;
  c.m_dwRadius = 0x44444444;
  Bytes bytes = Stored([&](CArchive& ar) { ar << &a << &b << &a << static_cast<CObject*>(nullptr) << &c; });

  Bytes expected = Cat({ClassHeader(1, "CShape"), {0x11, 0x11},  // class 1, object 2
                        {0x01, 0x80, 0x22, 0x22},                // class 1 again, object 3
                        {0x02, 0x00},                            // object 2 again
                        {0x00, 0x00},                            // null
                        ClassHeader(2, "CCircle"),               // class 4, object 5
                        {0x33, 0x33, 0x44, 0x44, 0x44, 0x44}});
  EXPECT_EQ(bytes, expected);

  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  CShape* a2 = nullptr;
  CShape* b2 = nullptr;
  CShape* a3 = nullptr;
  // Starts as a valid pointer, so the null check below shows that >> really stored a null.
  CObject* none = &a;
  CCircle* c2 = nullptr;
  ar >> a2 >> b2 >> a3 >> none >> c2;
  // a3 gets no owner because it is the same object as a2, and a second unique_ptr would delete it
  // twice.
  std::unique_ptr<CShape> own_a(a2), own_b(b2);
  std::unique_ptr<CCircle> own_c(c2);
  ASSERT_TRUE(a2 && b2 && c2);
  EXPECT_EQ(a2->m_wSide, 0x1111);
  EXPECT_EQ(b2->m_wSide, 0x2222);
  EXPECT_EQ(a3, a2);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(c2->GetRuntimeClass(), RUNTIME_CLASS(CCircle));
  EXPECT_EQ(c2->m_dwRadius, 0x44444444u);
}

TEST(CArchiveTest, NestedObjectsShareOneIndexSequence) {
  CFrame outer;
  auto* inner = new CFrame;
  outer.m_pInner = inner;
  inner->m_pInner = new CShape;
  Bytes bytes = Stored([&](CArchive& ar) { ar << &outer; });
  // An object takes its index before its contents are stored, so outer is 2 although inner, 3, is
  // written inside it. The closing 00 00 is the side of the shape, not a null tag.
  Bytes expected = Cat({ClassHeader(1, "CFrame"),   // class 1, outer 2
                        {0x01, 0x80},               // inner 3
                        ClassHeader(1, "CShape"),   // class 4, shape 5
                        {0x00, 0x00}});
  EXPECT_EQ(bytes, expected);

  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  CFrame* loaded = nullptr;
  ar >> loaded;
  std::unique_ptr<CFrame> own(loaded);
  ASSERT_NE(loaded, nullptr);
  auto* loadedInner = static_cast<CFrame*>(loaded->m_pInner);
  // The cast above is unchecked, so the runtime class is tested before the inner pointer is
  // followed.
  ASSERT_TRUE(loadedInner && loadedInner->IsKindOf(RUNTIME_CLASS(CFrame)));
  ASSERT_TRUE(loadedInner->m_pInner && loadedInner->m_pInner->IsKindOf(RUNTIME_CLASS(CShape)));
}

TEST(CArchiveTest, BadObjectDataRaisesItsCause) {
  // A sound image of one shape with side 5. Asked for as a CCircle, it can fail on its class
  // alone.
  Bytes shape = Cat({ClassHeader(1, "CShape"), {0x05, 0x00}});
  // The order of the checks shows in the causes. A name length of 0x012C, 300, has no characters
  // after it and still gives badClass, so the length is refused before the name is read. A length
  // of 6 with two characters present is accepted first and then gives endOfFile.
  struct Case {
    const char* what;
    Bytes bytes;
    const CRuntimeClass* requested;
    int cause;
  } cases[] = {
      {"unknown class", Cat({ClassHeader(1, "CNoSuch"), {0, 0}}), nullptr, CArchiveException::badClass},
      {"schema mismatch", Cat({ClassHeader(2, "CShape"), {0, 0}}), nullptr, CArchiveException::badSchema},
      {"wrong class asked", shape, RUNTIME_CLASS(CCircle), CArchiveException::badClass},
      {"class only creatable", ClassHeader(kNoSchema, "CTool"), nullptr, CArchiveException::badClass},
      {"class only typed", ClassHeader(kNoSchema, "CMarker"), nullptr, CArchiveException::badClass},
      {"object index never read", {0x05, 0x00}, nullptr, CArchiveException::badIndex},
      {"class index never read", {0x01, 0x80}, nullptr, CArchiveException::badIndex},
      {"name length zero", {0xFF, 0xFF, 1, 0, 0, 0}, nullptr, CArchiveException::badClass},
      {"name length huge", {0xFF, 0xFF, 1, 0, 0x2C, 0x01}, nullptr, CArchiveException::badClass},
      {"cut in tag", {0xFF}, nullptr, CArchiveException::endOfFile},
      {"cut in name", {0xFF, 0xFF, 1, 0, 6, 0, 'C', 'S'}, nullptr, CArchiveException::endOfFile},
      {"cut in object", Cat({ClassHeader(1, "CShape"), {0x05}}), nullptr, CArchiveException::endOfFile},
      {"cut in nested object", Cat({ClassHeader(1, "CFrame"), ClassHeader(1, "CShape")}), nullptr,
       CArchiveException::endOfFile},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadCause(c.bytes, c.requested), c.cause) << c.what;
}

TEST(CArchiveTest, ReferenceToAClassIndexAsObjectIsBad) {
  // Index 1 is the class, 2 the object: a later reference to 1 names no object.
  Bytes bytes = Cat({ClassHeader(1, "CShape"), {0x05, 0x00}, {0x01, 0x00}});
  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  CShape* first = nullptr;
  ar >> first;
  std::unique_ptr<CShape> own(first);
  CObject* second = nullptr;
  try {
    // Reads 01 00. With the top bit clear this is an object reference; 01 80 would have named the
    // class, which does exist.
    ar >> second;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
}

TEST(CArchiveTest, ClassesWithoutSchemaAreNotStored) {
  CTool tool;
  CMarker marker;
  // Each object gets a fresh archive, so the second result does not depend on the state left by
  // the first failure.
  for (CObject* object : {static_cast<CObject*>(&tool), static_cast<CObject*>(&marker)}) {
    MemFile file;
    CArchive ar(&file, CArchive::store);
    try {
      ar << object;
      FAIL();
    } catch (CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
  }
}

TEST(CArchiveTest, IndexesPastTheTagRangeRaise) {
  // One class and 0x7FFD objects use the indexes 1 to 0x7FFE.
  std::vector<CShape> shapes(0x7FFE);
  MemFile file;
  CArchive ar(&file, CArchive::store, 16384);
  // The shapes must be distinct objects: storing the same address again would write a reference
  // and use up no index.
  for (int i = 0; i < 0x7FFD; ++i) ar << &shapes[std::size_t(i)];
  try {
    // This shape, not stored before, would need index 0x7FFF. The class took 1 and the loop took 2
    // to 0x7FFE.
    ar << &shapes.back();
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
}

}  // namespace

namespace {

TEST(CArchiveTest, ObjectsOfAFailedLoadCannotBeReferencedLater) {
  // A pair (class 1, object 2) whose first member, a shape (class 3, object
  // 4), loads and whose second names an unknown class. The pair is deleted
  // with its shape; a later reference to object 4 must not reach the shape.
  Bytes bytes = Cat({ClassHeader(1, "CPair"), ClassHeader(1, "CShape"), {0x05, 0x00},
                     ClassHeader(1, "CNoSuch"), {0x04, 0x00}});
  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  CObject* pair = nullptr;
  try {
    // The failed load must also withdraw the indexes it gave out, or index 4 would still lead to
    // the deleted shape.
    ar >> pair;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }
  try {
    // The archive now stands just past the name CNoSuch, so this reads the last two bytes, 04 00.
    ar >> pair;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
}

}  // namespace
