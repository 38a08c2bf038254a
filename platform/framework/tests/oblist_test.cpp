// The object list: operations against a model, positions of other lists and
// removed nodes, self-appending, and the 16-bit count limit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/oblist.h"

namespace {

class Item : public CObject {
 public:
  explicit Item(int v) : value(v) {}
  int value;
};

// GetNext returns the object at pos and moves pos on, to null after the tail, so the loop has no
// step of its own. The cast holds because these tests put only Item objects in the lists.
std::vector<int> Values(const CObList& list) {
  std::vector<int> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(static_cast<Item*>(list.GetNext(pos))->value);
  return out;
}

// Follows the links from tail to head, so a broken backward link shows even when Values is right.
std::vector<int> ValuesBackwards(const CObList& list) {
  std::vector<int> out;
  for (POSITION pos = list.GetTailPosition(); pos;) out.push_back(static_cast<Item*>(list.GetPrev(pos))->value);
  return out;
}

// Owns the items, as the lists under test hold plain pointers. Growing the vector moves the
// unique_ptrs but not the items, so pointers handed out earlier stay valid.
struct Items {
  std::vector<std::unique_ptr<Item>> all;
  Item* operator()(int v) {
    all.push_back(std::make_unique<Item>(v));
    return all.back().get();
  }
};

TEST(ObList, OperationsKeepOrderBothWays) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing and get the list and the item
    // maker as arguments.
    void (*run)(CObList&, Items&);
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"tail appends", [](CObList& l, Items& it) { l.AddTail(it(1)); l.AddTail(it(2)); l.AddTail(it(3)); }, {1, 2, 3}},
      {"head prepends", [](CObList& l, Items& it) { l.AddHead(it(1)); l.AddHead(it(2)); }, {2, 1}},
      {"insert before head",
       [](CObList& l, Items& it) { POSITION p = l.AddTail(it(2)); l.InsertBefore(p, it(1)); }, {1, 2}},
      {"insert after tail", [](CObList& l, Items& it) { POSITION p = l.AddTail(it(1)); l.InsertAfter(p, it(2)); }, {1, 2}},
      {"remove middle",
       [](CObList& l, Items& it) {
         l.AddTail(it(1));
         POSITION p = l.AddTail(it(2));
         l.AddTail(it(3));
         l.RemoveAt(p);
       },
       {1, 3}},
      {"remove head and tail",
       [](CObList& l, Items& it) {
         for (int i = 1; i <= 4; ++i) l.AddTail(it(i));
         l.RemoveHead();
         l.RemoveTail();
       },
       {2, 3}},
      {"set at", [](CObList& l, Items& it) { POSITION p = l.AddTail(it(1)); l.SetAt(p, it(9)); }, {9}},
      {"remove while walking (the popup purge)",
       [](CObList& l, Items& it) {
         for (int i = 1; i <= 25; ++i) l.AddTail(it(i));
         for (POSITION pos = l.GetHeadPosition(); pos;) {
           // Keeps the current position before GetNext moves pos on, so the removal never hits the
           // node the walk needs next. At value 2, here is that node and pos already stands at 3;
           // removing here leaves the walk intact.
           POSITION here = pos;
           auto* item = static_cast<Item*>(l.GetNext(pos));
           if (item->value % 2 == 0) l.RemoveAt(here);
         }
       },
       {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}},
      {"add a list to itself",
       [](CObList& l, Items& it) {
         l.AddTail(it(1));
         l.AddTail(it(2));
         // The list grows while it is being read, so the copy has to stop at the old tail: {1, 2}
         // becomes {1, 2, 1, 2}, and AddHead then doubles that to eight.
         l.AddTail(&l);
         l.AddHead(&l);
       },
       {1, 2, 1, 2, 1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the list so that it is destroyed after it, and the list never outlives the
    // items it points to.
    Items items;
    CObList list;
    c.run(list, items);
    EXPECT_EQ(Values(list), c.expected);
    std::vector<int> backwards(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(ValuesBackwards(list), backwards);
    EXPECT_EQ(list.GetCount(), int(c.expected.size()));
  }
}

TEST(ObList, FindAndIndex) {
  Items it;
  CObList list(10);
  Item* a = it(1);
  Item* b = it(2);
  list.AddTail(a);
  POSITION pb = list.AddTail(b);
  list.AddTail(a);
  EXPECT_EQ(list.Find(b), pb);
  // The item a sits at indexes 0 and 2; the inner Find gives the place from which the outer one
  // searches on.
  EXPECT_EQ(list.GetAt(list.Find(a, list.Find(a))), a);
  EXPECT_EQ(list.Find(it(7)), nullptr);
  EXPECT_EQ(list.FindIndex(1), pb);
  // Three entries make 0 to 2 the valid indexes, so 3 is the first one past the end.
  EXPECT_EQ(list.FindIndex(3), nullptr);
  EXPECT_EQ(list.FindIndex(-1), nullptr);
  EXPECT_EQ(list.GetBlockSize(), 10);
}

TEST(ObList, EmptyListAndForeignPositionsAreRefused) {
  Items it;
  CObList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  EXPECT_EQ(list.RemoveTail(), nullptr);

  CObList other;
  POSITION foreign = other.AddTail(it(5));
  list.AddTail(it(1));
  // A position of another list is neither followed nor removed.
  EXPECT_EQ(list.GetAt(foreign), nullptr);
  list.RemoveAt(foreign);
  EXPECT_EQ(other.GetCount(), 1);
  // GetNext changes its argument, so a copy is passed. The copy comes back null, which ends a walk
  // begun at a foreign position instead of looping forever.
  POSITION walk = foreign;
  EXPECT_EQ(list.GetNext(walk), nullptr);
  EXPECT_EQ(walk, nullptr);

  // A removed node's position is dead.
  POSITION p = list.AddTail(it(2));
  list.RemoveAt(p);
  EXPECT_EQ(list.GetAt(p), nullptr);
  // Removing the same position twice must do nothing; the remaining {1} shows that no other node
  // was taken.
  list.RemoveAt(p);
  EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

TEST(ObList, CountStopsAtSixteenBitLimit) {
  CObList list(100);
  Item item(0);
  // One item is added over and over: the list accepts duplicates, and the limit counts entries,
  // not distinct objects.
  for (int i = 0; i < CObList::kMaxCount; ++i) list.AddTail(&item);
  EXPECT_THROW(list.AddTail(&item), CMemoryException);
  // The refused add must leave the count as it was.
  EXPECT_EQ(list.GetCount(), CObList::kMaxCount);
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  list.AddTail(&item);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(ObList, RuntimeClassIsTheFrameworks) {
  CObList list;
  EXPECT_TRUE(list.IsKindOf(RUNTIME_CLASS(CObList)));
  EXPECT_STREQ(list.GetRuntimeClass()->m_lpszClassName, "CObList");
}

}  // namespace
