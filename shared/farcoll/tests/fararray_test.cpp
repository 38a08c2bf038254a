/*
 * Checks the far arrays by replaying tables of operations and by comparing their archive bytes
 * with fixed ones. A table drives one array from step to step; Values turns its small numbers into
 * elements and back, so one table can serve several element types. The archive tests use Store and
 * Load, which run Serialize over a file in memory. Further cases cover size limits, elements that
 * are their own source, ownership and the run-time class records.
 */
#include "farcoll/fararray.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mem_file.h"

namespace {

using Bytes = std::vector<BYTE>;

// Element values are written as small numbers; pointer arrays map them to
// fixed objects (0 is null), string arrays to their decimal text (0 is empty).
CFarByteArray objects[16];
CObject* Obj(int v) { return v == 0 ? nullptr : &objects[v]; }
// Answers -1 for a pointer that is neither null nor one of the fixed objects, so a stray element
// cannot pass for a table value.
int ObjValue(const void* p) {
  for (int v = 1; v < 16; ++v)
    if (p == Obj(v)) return v;
  return p == nullptr ? 0 : -1;
}

// Make and Read have to be inverse for the numbers the tables use, and 0 has to stand for the
// element that a new place holds.
template <class A>
struct Values;
template <>
struct Values<CFarByteArray> {
  static BYTE Make(int v) { return BYTE(v); }
  static int Read(BYTE e) { return e; }
};
template <>
struct Values<CFarWordArray> {
  // Repeats the value in both bytes: 3 becomes 0x0303 and reads back as 3, while an element with
  // only one byte moved would not read back right.
  static WORD Make(int v) { return WORD(v * 0x101); }
  static int Read(WORD e) { return e / 0x101; }
};
template <>
struct Values<CFarDWordArray> {
  // Fills all four bytes in the same way, so 3 is stored as 0x03030303.
  static DWORD Make(int v) { return DWORD(v) * 0x01010101u; }
  static int Read(DWORD e) { return int(e / 0x01010101u); }
};
template <>
struct Values<CFarUIntArray> : Values<CFarWordArray> {};
template <>
struct Values<CFarPtrArray> {
  static void* Make(int v) { return Obj(v); }
  static int Read(void* e) { return ObjValue(e); }
};
template <>
struct Values<CFarObArray> {
  static CObject* Make(int v) { return Obj(v); }
  static int Read(CObject* e) { return ObjValue(e); }
};
template <>
struct Values<CFarStringArray> {
  static std::string Text(int v) { return v == 0 ? std::string() : std::to_string(v); }
  // The texts are static because the caller gets a bare pointer that must outlive this call. Only
  // 0 to 9 have an entry.
  static const char* Make(int v) {
    static const std::string texts[] = {Text(0), Text(1), Text(2), Text(3), Text(4), Text(5),
                                        Text(6), Text(7), Text(8), Text(9)};
    return texts[v].c_str();
  }
  static int Read(const CFarString& e) { return e.IsEmpty() ? 0 : std::stoi(static_cast<const char*>(e)); }
};

enum Op { SetSize, FreeExtra, SetAt, SetAtGrow, Add, InsertAt, InsertSelf, RemoveAt, RemoveAll };

// One operation with its arguments, then the size, capacity and contents expected after it.
struct Step {
  Op op;
  // The meaning depends on op: SetSize takes size and step, Add a value, RemoveAt index and count,
  // InsertAt index, value and count, and the two setters index and value.
  int a = 0, b = 0, c = 0;
  int size;
  int capacity;
  std::vector<int> contents;
};

template <class A>
void Apply(A& array, const Step& s) {
  using V = Values<A>;
  switch (s.op) {
    // The step is always passed on, so a row needs -1 to keep the current one; 0 in that place
    // sets the step to 0.
    case SetSize: array.SetSize(s.a, s.b); break;
    case FreeExtra: array.FreeExtra(); break;
    case SetAt: array.SetAt(s.a, V::Make(s.b)); break;
    case SetAtGrow: array.SetAtGrow(s.a, V::Make(s.b)); break;
    case Add: {
      int expected = array.GetSize();
      // Add answers the place of the new element, which is the size before the call.
      EXPECT_EQ(array.Add(V::Make(s.a)), expected);
      break;
    }
    case InsertAt: array.InsertAt(s.a, V::Make(s.b), s.c); break;
    // The source is the array itself, so its elements may move while they are still to be copied.
    case InsertSelf: array.InsertAt(s.a, &array); break;
    case RemoveAt: array.RemoveAt(s.a, s.b); break;
    case RemoveAll: array.RemoveAll(); break;
  }
}

template <class A>
void RunTable(const std::vector<Step>& table) {
  // The same array goes through the whole table, so each row starts from the state the row before
  // it left.
  A array;
  int line = 0;
  for (const Step& s : table) {
    ++line;
    Apply(array, s);
    // These checks end the run at the first wrong step, as the rows behind it would only repeat
    // the failure.
    ASSERT_EQ(array.GetSize(), s.size) << "step " << line;
    ASSERT_EQ(array.GetCapacity(), s.capacity) << "step " << line;
    // The block is null exactly when the capacity is 0; an array without elements may still have
    // one.
    ASSERT_EQ(array.GetData() == nullptr, s.capacity == 0) << "step " << line;
    std::vector<int> got;
    for (int i = 0; i < array.GetSize(); ++i) got.push_back(Values<A>::Read(array.GetAt(i)));
    ASSERT_EQ(got, s.contents) << "step " << line;
    // Reading just below and just past the elements must answer the zero value, whatever the step
    // did.
    ASSERT_EQ(Values<A>::Read(array.GetAt(-1)), 0);
    ASSERT_EQ(Values<A>::Read(array.GetAt(array.GetSize())), 0);
  }
}

// Every member keeps its own growth step in its own operations (CFarObArray
// has its own table below).
const std::vector<Step> kKeepStepTable = {
    {SetSize, 3, -1, 0, 3, 3, {0, 0, 0}},
    {SetAt, 0, 1, 0, 3, 3, {1, 0, 0}},
    {SetAt, 2, 3, 0, 3, 3, {1, 0, 3}},
    {SetAt, 3, 9, 0, 3, 3, {1, 0, 3}},   // outside: no write
    {SetAt, -1, 9, 0, 3, 3, {1, 0, 3}},
    {SetSize, 5, -1, 0, 5, 5, {1, 0, 3, 0, 0}},   // exact growth, new places zero
    {SetAt, 4, 5, 0, 5, 5, {1, 0, 3, 0, 5}},
    {SetSize, 2, -1, 0, 2, 5, {1, 0}},            // block kept
    {SetSize, 4, -1, 0, 4, 5, {1, 0, 0, 0}},      // regrown places are zeroed
    {FreeExtra, 0, 0, 0, 4, 4, {1, 0, 0, 0}},
    {Add, 6, 0, 0, 5, 5, {1, 0, 0, 0, 6}},
    {SetSize, 5, 10, 0, 5, 5, {1, 0, 0, 0, 6}},   // step 10 from now on
    {Add, 7, 0, 0, 6, 15, {1, 0, 0, 0, 6, 7}},
    {InsertAt, 1, 8, 2, 8, 15, {1, 8, 8, 0, 0, 0, 6, 7}},
    {InsertAt, 10, 9, 2, 12, 15, {1, 8, 8, 0, 0, 0, 6, 7, 0, 0, 9, 9}},
    {RemoveAt, 0, 3, 0, 9, 15, {0, 0, 0, 6, 7, 0, 0, 9, 9}},
    {RemoveAt, 7, 5, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},   // count cut at the end
    {RemoveAt, 7, 1, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},   // checked: nothing there
    {RemoveAt, -1, 1, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},
    {RemoveAt, 0, -2, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},
    {InsertAt, -1, 5, 1, 7, 15, {0, 0, 0, 6, 7, 0, 0}},
    {InsertAt, 0, 5, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},
    {SetAtGrow, -2, 4, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},
    {SetSize, -1, -1, 0, 7, 15, {0, 0, 0, 6, 7, 0, 0}},
    {SetAtGrow, 1, 4, 0, 7, 15, {0, 4, 0, 6, 7, 0, 0}},
    {SetAtGrow, 16, 2, 0, 17, 25, {0, 4, 0, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
    {SetSize, 2, 0, 0, 2, 25, {0, 4}},
    {InsertSelf, 1, 0, 0, 4, 25, {0, 0, 4, 4}},
    {RemoveAll, 0, 0, 0, 0, 0, {}},
    {SetSize, 3, -1, 0, 3, 3, {0, 0, 0}},
    {RemoveAt, 0, 3, 0, 0, 3, {}},
    {FreeExtra, 0, 0, 0, 0, 0, {}},   // no elements: the block goes
    {InsertAt, 2, 7, 2, 4, 4, {0, 0, 7, 7}},
};

// CFarObArray passes the step 5 in Add, SetAtGrow when it grows, InsertAt and
// RemoveAll.
const std::vector<Step> kObArrayTable = {
    {SetSize, 2, -1, 0, 2, 2, {0, 0}},
    {SetAtGrow, 1, 1, 0, 2, 2, {0, 1}},            // no growth: step stays 0
    {SetSize, 3, -1, 0, 3, 3, {0, 1, 0}},
    {SetAtGrow, 3, 2, 0, 4, 8, {0, 1, 0, 2}},      // grows with step 5
    {RemoveAll, 0, 0, 0, 0, 0, {}},
    {Add, 1, 0, 0, 1, 1, {1}},                     // first block is exact
    {Add, 2, 0, 0, 2, 6, {1, 2}},                  // then by 5
    {Add, 3, 0, 0, 3, 6, {1, 2, 3}},
    {Add, 4, 0, 0, 4, 6, {1, 2, 3, 4}},
    {Add, 5, 0, 0, 5, 6, {1, 2, 3, 4, 5}},
    {InsertAt, 7, 9, 2, 9, 11, {1, 2, 3, 4, 5, 0, 0, 9, 9}},
    {RemoveAt, 1, 3, 0, 6, 11, {1, 5, 0, 0, 9, 9}},
    {InsertSelf, 6, 0, 0, 12, 16, {1, 5, 0, 0, 9, 9, 1, 5, 0, 0, 9, 9}},
    {SetSize, 2, -1, 0, 2, 16, {1, 5}},
    {FreeExtra, 0, 0, 0, 2, 2, {1, 5}},
    {InsertSelf, 0, 0, 0, 4, 7, {1, 5, 1, 5}},
};

template <class A>
class PlainArrayTest : public ::testing::Test {};
using PlainArrays = ::testing::Types<CFarByteArray, CFarWordArray, CFarDWordArray, CFarUIntArray, CFarPtrArray>;
TYPED_TEST_SUITE(PlainArrayTest, PlainArrays);

TYPED_TEST(PlainArrayTest, OperationTable) { RunTable<TypeParam>(kKeepStepTable); }

TYPED_TEST(PlainArrayTest, InsertingAnArrayIntoItself) {
  using V = Values<TypeParam>;
  // An index inside the array splits the source around the gap: at 1, {1, 2, 3} becomes {1, 1, 2,
  // 3, 2, 3}. At 5, past the end, the two places between are filled with zero.
  struct Case {
    int at;
    std::vector<int> expected;
  } cases[] = {{0, {1, 2, 3, 1, 2, 3}}, {1, {1, 1, 2, 3, 2, 3}}, {2, {1, 2, 1, 2, 3, 3}},
               {3, {1, 2, 3, 1, 2, 3}}, {5, {1, 2, 3, 0, 0, 1, 2, 3}}};
  for (const Case& c : cases) {
    TypeParam array;
    for (int v : {1, 2, 3}) array.Add(V::Make(v));
    array.InsertAt(c.at, &array);
    std::vector<int> got;
    for (int i = 0; i < array.GetSize(); ++i) got.push_back(V::Read(array.GetAt(i)));
    EXPECT_EQ(got, c.expected) << "at " << c.at;
  }
}

// In these arrays ElementAt answers the address of the element, so a write through it changes the
// array, and null for an index outside.
TYPED_TEST(PlainArrayTest, ElementAtReachesTheElementInPlace) {
  TypeParam array;
  array.SetSize(2);
  *array.ElementAt(1) = Values<TypeParam>::Make(3);
  EXPECT_EQ(Values<TypeParam>::Read(array.GetAt(1)), 3);
  EXPECT_EQ(array.ElementAt(2), nullptr);
  EXPECT_EQ(array.ElementAt(-1), nullptr);
  EXPECT_EQ(array.GetUpperBound(), 1);
}

TEST(FarObArray, OperationTable) { RunTable<CFarObArray>(kObArrayTable); }

// Unlike the plain arrays, the object array answers the stored pointer itself, so a null here can
// also mean a null element.
TEST(FarObArray, ElementAtAnswersTheElement) {
  CFarObArray array;
  array.Add(Obj(4));
  EXPECT_EQ(array.ElementAt(0), Obj(4));
  EXPECT_EQ(array.ElementAt(1), nullptr);
  EXPECT_EQ(array.ElementAt(-1), nullptr);
}

// The array's destructor must leave the object alone; otherwise the delete at the end would be a
// second one.
TEST(FarObArray, DoesNotOwnItsObjects) {
  auto* object = new CFarByteArray;
  {
    CFarObArray array;
    array.Add(object);
  }
  object->SetSize(1);  // still alive
  delete object;
}

TEST(FarArrays, GrowthPastTheBlockLimitRaisesAndKeepsTheArray) {
  CFarByteArray bytes;
  bytes.SetSize(10);
  // A byte array holds at most 32767 elements. The refused size must change neither size nor
  // capacity.
  EXPECT_THROW(bytes.SetSize(32768), CMemoryException);
  EXPECT_EQ(bytes.GetSize(), 10);
  EXPECT_EQ(bytes.GetCapacity(), 10);
  bytes.SetSize(32767);
  // The array is full now, so one more element must raise by whichever method it comes.
  EXPECT_THROW(bytes.Add(1), CMemoryException);
  EXPECT_THROW(bytes.InsertAt(0, 1), CMemoryException);
  EXPECT_THROW(bytes.SetAtGrow(40000, 1), CMemoryException);
  EXPECT_EQ(bytes.GetSize(), 32767);

  CFarDWordArray dwords;
  // The first block is exact, 16000 elements; the step of 1000 counts from the next growth on.
  dwords.SetSize(16000, 1000);
  dwords.SetSize(16001);  // the step would pass the limit: the block stops at it
  EXPECT_EQ(dwords.GetCapacity(), 16383);
  dwords.SetSize(16383);
  EXPECT_THROW(dwords.SetSize(16384), CMemoryException);
  // Doubling would need 32766 places, so the insertion has to fail before any element moves.
  EXPECT_THROW(dwords.InsertAt(0, &dwords), CMemoryException);
  EXPECT_EQ(dwords.GetSize(), 16383);

  CFarObArray objects;
  objects.SetSize(32767);
  EXPECT_THROW(objects.Add(nullptr), CMemoryException);

  CFarStringArray strings;
  EXPECT_EQ(CFarStringArray::kMaxSize, 5461);
  // One more than the limit, on an array that has no block yet.
  EXPECT_THROW(strings.SetSize(5462), CMemoryException);
  strings.SetSize(5461);
  EXPECT_THROW(strings.Add("x"), CMemoryException);
  EXPECT_EQ(strings.GetSize(), 5461);
}

// --- strings ---

TEST(FarStringArray, OperationTable) {
  // Growth is exact until the row that sets step 4: inserting at 5 takes the capacity from 3 to 6,
  // and the four elements inserted into themselves take it from 6 to 8. After that row, Add at
  // size 9 gives 9 + 4 = 13.
  RunTable<CFarStringArray>({
      {SetSize, 3, -1, 0, 3, 3, {0, 0, 0}},
      {SetAt, 0, 1, 0, 3, 3, {1, 0, 0}},
      {SetAt, 1, 2, 0, 3, 3, {1, 2, 0}},
      {SetAt, 2, 3, 0, 3, 3, {1, 2, 3}},
      {SetAt, 3, 9, 0, 3, 3, {1, 2, 3}},
      {RemoveAt, 0, 2, 0, 1, 3, {3}},                      // the old third stays
      {InsertAt, 0, 4, 2, 3, 3, {4, 4, 3}},
      {InsertAt, 5, 5, 1, 6, 6, {4, 4, 3, 0, 0, 5}},
      {SetSize, 2, -1, 0, 2, 6, {4, 4}},
      {SetSize, 4, -1, 0, 4, 6, {4, 4, 0, 0}},             // cut strings come back empty
      {InsertSelf, 1, 0, 0, 8, 8, {4, 4, 4, 0, 0, 4, 0, 0}},
      {RemoveAt, 6, 9, 0, 6, 8, {4, 4, 4, 0, 0, 4}},
      {FreeExtra, 0, 0, 0, 6, 6, {4, 4, 4, 0, 0, 4}},
      {SetAtGrow, 7, 7, 0, 8, 8, {4, 4, 4, 0, 0, 4, 0, 7}},
      {Add, 8, 0, 0, 9, 9, {4, 4, 4, 0, 0, 4, 0, 7, 8}},
      {SetSize, 9, 4, 0, 9, 9, {4, 4, 4, 0, 0, 4, 0, 7, 8}},
      {Add, 9, 0, 0, 10, 13, {4, 4, 4, 0, 0, 4, 0, 7, 8, 9}},
      {RemoveAt, 0, 9, 0, 1, 13, {9}},
      {RemoveAll, 0, 0, 0, 0, 0, {}},
  });
}

TEST(FarStringArray, StringsKeepTheirCharactersWhenTheBlockMoves) {
  CFarStringArray array;
  array.Add("first");
  // This is the address of the characters, not of the string object. The object moves with the
  // block, but the characters must stay where they are.
  const char* chars = *array.ElementAt(0);
  // The step is 0, so each of these calls fills the block exactly and the next one has to move it.
  for (int i = 0; i < 20; ++i) array.Add("more");
  EXPECT_EQ(static_cast<const char*>(*array.ElementAt(0)), chars);
  EXPECT_STREQ(static_cast<const char*>(array.GetAt(0)), "first");
  // A text that lies in one of the elements stays readable while the array grows.
  array.SetAtGrow(100, *array.ElementAt(0));
  // The source at 100 is itself pushed up by the three new elements and ends at 103, while places
  // 0 to 2 get its text.
  array.InsertAt(0, *array.ElementAt(100), 3);
  EXPECT_STREQ(static_cast<const char*>(array.GetAt(103)), "first");
  EXPECT_STREQ(static_cast<const char*>(array.GetAt(2)), "first");
}

TEST(FarStringArray, ElementsAreWorkedOnInPlace) {
  CFarStringArray log;
  log.SetSize(5);
  // The pointer leads into the block, so it holds only as long as nothing makes the array move or
  // free that block.
  CFarString* line = log.ElementAt(2);
  ASSERT_NE(line, nullptr);
  *line = "12^link down";
  // Asks for room for 40 characters before the text grows in place from 12 to 18.
  char* buf = line->GetBuffer(40);
  std::strcat(buf, " again");
  // Must follow the direct write, so that the string takes its length from the new end of the
  // text.
  line->ReleaseBuffer();
  EXPECT_STREQ(static_cast<const char*>(log.GetAt(2)), "12^link down again");
  EXPECT_EQ(log.ElementAt(5), nullptr);
  EXPECT_TRUE(log.GetAt(9).IsEmpty());
}

// --- archive forms ---

template <class T>
Bytes Store(T& object) {
  MemFile file;
  CArchive ar(&file, CArchive::store);
  object.Serialize(ar);
  // Closing flushes what the archive still buffers; the file's bytes are complete only after that.
  ar.Close();
  return file.bytes();
}

// Loads into `object`; the archive exception's cause, or -1.
template <class T>
int Load(const Bytes& bytes, T& object) {
  MemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  // Only archive exceptions become a result; another kind would fail the test. The object keeps
  // what it had read up to then, which the tests for short input look at.
  try {
    object.Serialize(ar);
  } catch (CArchiveException& e) {
    return e.m_cause;
  }
  return -1;
}

TEST(FarArrayArchive, PlainArraysGolden) {
  CFarByteArray bytes;
  for (BYTE b : {1, 2, 0xFF}) bytes.Add(b);
  // The count comes first as 16 bits, low byte first, and the elements follow without padding.
  EXPECT_EQ(Store(bytes), (Bytes{3, 0, 1, 2, 0xFF}));

  CFarWordArray words;
  for (WORD w : {0x0102, 0x0304, 0xFFFE}) words.Add(w);
  Bytes wordBytes = Store(words);
  EXPECT_EQ(wordBytes, (Bytes{3, 0, 0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF}));
  CFarWordArray back;
  ASSERT_EQ(Load(wordBytes, back), -1);
  ASSERT_EQ(back.GetSize(), 3);
  EXPECT_EQ(back.GetAt(0), 0x0102);
  EXPECT_EQ(back.GetAt(2), 0xFFFE);

  CFarDWordArray dwords;
  dwords.Add(0x01020304);
  EXPECT_EQ(Store(dwords), (Bytes{1, 0, 4, 3, 2, 1}));

  CFarByteArray empty;
  // An empty array still writes its count.
  EXPECT_EQ(Store(empty), (Bytes{0, 0}));
}

// A string of up to 254 characters has its length in one byte. From 255 on that byte is 0xFF and
// the length follows in 16 bits.
TEST(FarArrayArchive, StringArrayGoldenAt254And255) {
  CFarStringArray strings;
  strings.Add("ab");
  strings.Add("");
  strings.Add(std::string(254, 'x').c_str());
  strings.Add(std::string(255, 'y').c_str());
  Bytes expected = {4, 0, 2, 'a', 'b', 0, 254};
  expected.insert(expected.end(), 254, 'x');
  // The first 0xFF is the mark; 0xFF, 0x00 is the length 255, low byte first.
  expected.insert(expected.end(), {0xFF, 0xFF, 0x00});
  expected.insert(expected.end(), 255, 'y');
  Bytes bytes = Store(strings);
  EXPECT_EQ(bytes, expected);

  CFarStringArray back;
  ASSERT_EQ(Load(bytes, back), -1);
  ASSERT_EQ(back.GetSize(), 4);
  EXPECT_STREQ(static_cast<const char*>(back.GetAt(0)), "ab");
  EXPECT_TRUE(back.GetAt(1).IsEmpty());
  EXPECT_EQ(back.GetAt(2).GetLength(), 254);
  EXPECT_EQ(back.GetAt(3).GetLength(), 255);
}

TEST(FarArrayArchive, ObjectArrayWritesEachElementWithItsClass) {
  CFarByteArray inner;
  inner.Add(7);
  CFarObArray objects;
  objects.Add(&inner);
  objects.Add(nullptr);
  objects.Add(&inner);
  // After the count of 3 come the tag 0xFFFF for a class not yet seen, schema 0 and the name's
  // length, 13.
  Bytes expected = {3, 0, 0xFF, 0xFF, 0, 0, 13, 0};
  AppendText(expected, "CFarByteArray");
  // The inner array is 1, 0, 7. Then 0, 0 is the null element, and 2, 0 refers back to the first
  // object: the class took index 1 and the object index 2.
  expected.insert(expected.end(), {1, 0, 7, 0, 0, 2, 0});
  Bytes bytes = Store(objects);
  EXPECT_EQ(bytes, expected);

  CFarObArray back;
  ASSERT_EQ(Load(bytes, back), -1);
  ASSERT_EQ(back.GetSize(), 3);
  EXPECT_EQ(back.GetCapacity(), 3);
  // Loading leaves the step of 5 behind, though the block itself is exact.
  EXPECT_EQ(back.GetGrowBy(), 5);
  // Places 0 and 2 hold the same object, so a single owner frees it, and only once.
  std::unique_ptr<CObject> own(back.GetAt(0));
  ASSERT_TRUE(back.GetAt(0)->IsKindOf(RUNTIME_CLASS(CFarByteArray)));
  EXPECT_EQ(static_cast<CFarByteArray*>(back.GetAt(0))->GetAt(0), 7);
  EXPECT_EQ(back.GetAt(1), nullptr);
  EXPECT_EQ(back.GetAt(2), back.GetAt(0));
}

// Loading sets the size from the count before it reads elements, so after an early end the size is
// the full count and the unread places are still zero or empty.
TEST(FarArrayArchive, CutShortInputKeepsWhatWasRead) {
  CFarWordArray words;
  // The second word has only one of its two bytes, so it must stay 0 rather than become 2.
  EXPECT_EQ(Load(Bytes{3, 0, 1, 0, 2}, words), CArchiveException::endOfFile);
  ASSERT_EQ(words.GetSize(), 3);
  EXPECT_EQ(words.GetAt(0), 1);
  EXPECT_EQ(words.GetAt(1), 0);

  CFarByteArray bytes;
  EXPECT_EQ(Load(Bytes{4, 0, 9, 8}, bytes), CArchiveException::endOfFile);
  EXPECT_EQ(bytes.GetAt(1), 8);

  CFarStringArray strings;
  // The second string announces five characters and one is there; the part that was read is not
  // kept.
  EXPECT_EQ(Load(Bytes{2, 0, 2, 'a', 'b', 5, 'x'}, strings), CArchiveException::endOfFile);
  ASSERT_EQ(strings.GetSize(), 2);
  EXPECT_STREQ(static_cast<const char*>(strings.GetAt(0)), "ab");
  EXPECT_TRUE(strings.GetAt(1).IsEmpty());

  CFarDWordArray empty;
  // Half a count: the failure comes before the array is resized.
  EXPECT_EQ(Load(Bytes{1}, empty), CArchiveException::endOfFile);
  EXPECT_EQ(empty.GetSize(), 0);
}

TEST(FarArrayArchive, CountsThatDoNotFitRaise) {
  CFarByteArray bytes;
  // The count is 0x8000, 32768, one above the limit for bytes.
  EXPECT_EQ(Load(Bytes{0x00, 0x80}, bytes), CArchiveException::generic);
  CFarDWordArray dwords;
  EXPECT_EQ(Load(Bytes{0x00, 0x40}, dwords), CArchiveException::generic);  // 16384
  CFarStringArray strings;
  EXPECT_EQ(Load(Bytes{0x56, 0x15}, strings), CArchiveException::generic);  // 5462
  // The count is refused before SetSize runs, so all three arrays are still empty.
  EXPECT_EQ(bytes.GetSize() + dwords.GetSize() + strings.GetSize(), 0);
}

// Classes without a serial record add nothing in Serialize, and storing one through a pointer
// raises, because their class cannot be written.
TEST(FarArrayArchive, TypeOnlyArraysWriteNothing) {
  CFarUIntArray uints;
  uints.Add(5);
  EXPECT_TRUE(Store(uints).empty());
  MemFile file;
  CArchive ar(&file, CArchive::store);
  try {
    ar << &uints;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }
}

TEST(FarArrayArchive, ExtractionAcceptsOnlyItsOwnClass) {
  CFarWordArray words;
  words.Add(1);
  MemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // The second store of the same object writes only a reference to the first, which the wrong
    // extraction below then meets.
    ar << &words << &words;
    ar.Close();
  }
  MemFile input(file.bytes());
  CArchive ar(&input, CArchive::load);
  CFarWordArray* loaded = nullptr;
  ar >> loaded;
  // Takes the object over before the second extraction, which raises and creates nothing that
  // would need freeing.
  std::unique_ptr<CFarWordArray> own(loaded);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetAt(0), 1);
  CFarByteArray* wrong = nullptr;
  try {
    // The reference leads to a word array that is already loaded; its class must be checked all
    // the same.
    ar >> wrong;
    FAIL();
  } catch (CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }
}

// The sizes are those stated in the records, not sizeof in this build. Schema 0xFFFF marks the two
// classes that cannot be archived.
TEST(FarArrayClasses, RunTimeRecords) {
  struct Case {
    const CRuntimeClass* pClass;
    const char* name;
    int size;
    UINT schema;
  } cases[] = {
      {RUNTIME_CLASS(CFarByteArray), "CFarByteArray", 14, 0},
      {RUNTIME_CLASS(CFarWordArray), "CFarWordArray", 14, 0},
      {RUNTIME_CLASS(CFarDWordArray), "CFarDWordArray", 14, 0},
      {RUNTIME_CLASS(CFarUIntArray), "CFarUIntArray", 14, 0xFFFF},
      {RUNTIME_CLASS(CFarPtrArray), "CFarPtrArray", 14, 0xFFFF},
      {RUNTIME_CLASS(CFarObArray), "CFarObArray", 14, 0},
      {RUNTIME_CLASS(CFarStringArray), "CFarStringArray", 12, 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.pClass->m_lpszClassName, c.name);
    EXPECT_EQ(c.pClass->m_nObjectSize, c.size) << c.name;
    EXPECT_EQ(c.pClass->m_wSchema, c.schema) << c.name;
    EXPECT_EQ(c.pClass->m_pBaseClass, RUNTIME_CLASS(CObject)) << c.name;
    // Looking up the name must lead to this very record, since loading finds a class by the name
    // in the archive.
    EXPECT_EQ(CRuntimeClass::FromName(c.name), c.pClass) << c.name;
    std::unique_ptr<CObject> created(c.pClass->CreateObject());
    // Only the serial classes can create an object from their record; the others answer null.
    EXPECT_EQ(created != nullptr, c.schema == 0) << c.name;
    if (created) {
      EXPECT_EQ(created->GetRuntimeClass(), c.pClass) << c.name;
    }
  }
}

}  // namespace
