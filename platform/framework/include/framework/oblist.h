// The framework's object list: a doubly linked list of CObject pointers. Nodes
// are carved from blocks of nBlockSize nodes (GRIDPOP's popup list uses 10), so
// a long list costs few allocations; freed nodes go back to the list's own free
// chain and the blocks are released when the list empties. The list never owns
// the objects it points at.
//
// Positions are the nodes themselves: a position stays valid until its node is
// removed. A position that does not belong to the list, or a null one, is not
// followed: the calls that take one return null or do nothing.
#pragma once

#include <cstddef>

#include "framework/exceptions.h"
#include "framework/object.h"

struct __POSITION;
using POSITION = __POSITION*;

class CObList : public CObject {
  DECLARE_DYNAMIC(CObList)
 public:
  // Win16's list counted its nodes in a 16-bit int.
  static constexpr int kMaxCount = 32767;

  explicit CObList(int nBlockSize = 10);
  ~CObList() override;
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;

  int GetCount() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  // Null on an empty list.
  CObject* GetHead() const;
  CObject* GetTail() const;
  CObject* RemoveHead();
  CObject* RemoveTail();

  // Raise CMemoryException when memory runs out or the list holds kMaxCount.
  POSITION AddHead(CObject* newElement);
  POSITION AddTail(CObject* newElement);
  void AddHead(CObList* pNewList);
  void AddTail(CObList* pNewList);
  POSITION InsertBefore(POSITION position, CObject* newElement);
  POSITION InsertAfter(POSITION position, CObject* newElement);

  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // Returns the element at rPosition and moves rPosition on (null past the end).
  CObject* GetNext(POSITION& rPosition) const;
  CObject* GetPrev(POSITION& rPosition) const;
  CObject* GetAt(POSITION position) const;
  void SetAt(POSITION pos, CObject* newElement);
  void RemoveAt(POSITION position);

  // The first node holding searchValue after startAfter (from the head when null).
  POSITION Find(CObject* searchValue, POSITION startAfter = nullptr) const;
  // Null when nIndex is negative or past the end.
  POSITION FindIndex(int nIndex) const;

  int GetBlockSize() const { return m_nBlockSize; }

 private:
  struct Node;
  struct Block;
  Node* NewNode(Node* prev, Node* next, CObject* data);
  void FreeNode(Node* node);
  Node* Checked(POSITION position) const;
  void FreeBlocks();

  Node* m_pNodeHead = nullptr;
  Node* m_pNodeTail = nullptr;
  int m_nCount = 0;
  Node* m_pNodeFree = nullptr;
  Block* m_pBlocks = nullptr;
  int m_nBlockSize;
};
