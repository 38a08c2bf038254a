/*
 * Keeps a doubly linked list of object pointers. Nodes are allocated in blocks and recycled
 * through a free list, and the blocks are released together once the list is empty. A position is
 * a node's address in disguise, and Checked tests the ones callers pass in before they are
 * followed. The list does not own its elements: removing one frees the node, never the object.
 */
#include "framework/oblist.h"

#include <new>

IMPLEMENT_DYNAMIC(CObList, CObject)

struct CObList::Node {
  // Links the free list while the node is unused.
  Node* pNext;
  Node* pPrev;
  CObject* data;
  const CObList* owner;  // so a position of another list is refused
};

// One batch of nodes. Each holds m_nBlockSize of them, which Checked relies on, so that size must
// not change while blocks exist.
struct CObList::Block {
  Block* pNext;
  Node* nodes;
};

// With a size below 1 a new block would add no nodes, and NewNode would then follow a null
// pointer.
CObList::CObList(int nBlockSize) : m_nBlockSize(nBlockSize < 1 ? 1 : nBlockSize) {}

CObList::~CObList() {
  RemoveAll();
}

// Takes a node from the free list and sets its own links only; the caller must connect the
// neighbours, the head and the tail.
CObList::Node* CObList::NewNode(Node* prev, Node* next, CObject* data) {
  // Tested before anything changes, so a full list stays as it was.
  if (m_nCount >= kMaxCount) ThrowMemoryException();
  if (m_pNodeFree == nullptr) {
    // Neither allocation throws by itself, so a failure of the second can free the first before
    // the framework's exception goes out.
    Block* block = new (std::nothrow) Block{};
    Node* nodes = block ? new (std::nothrow) Node[std::size_t(m_nBlockSize)] : nullptr;
    if (nodes == nullptr) {
      delete block;
      ThrowMemoryException();
    }
    block->nodes = nodes;
    block->pNext = m_pBlocks;
    m_pBlocks = block;
    // Chain the new nodes so the first one is used first.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      nodes[i].pNext = m_pNodeFree;
      // No owner marks the node as unused, and Checked refuses a position that points to it.
      nodes[i].owner = nullptr;
      m_pNodeFree = &nodes[i];
    }
  }
  Node* node = m_pNodeFree;
  m_pNodeFree = node->pNext;
  node->pPrev = prev;
  node->pNext = next;
  node->data = data;
  node->owner = this;
  ++m_nCount;
  return node;
}

// Puts the node back on the free list. A position is good only until its element is removed,
// because the node may be handed out again for another element.
void CObList::FreeNode(Node* node) {
  node->owner = nullptr;
  node->data = nullptr;
  node->pNext = m_pNodeFree;
  m_pNodeFree = node;
  --m_nCount;
  // Removing the last element deletes the blocks, this node included, so neither this function nor
  // its caller may touch the node afterwards.
  if (m_nCount == 0) RemoveAll();
}

void CObList::FreeBlocks() {
  while (m_pBlocks != nullptr) {
    Block* next = m_pBlocks->pNext;
    delete[] m_pBlocks->nodes;
    delete m_pBlocks;
    m_pBlocks = next;
  }
  // The free nodes lay in the blocks just deleted.
  m_pNodeFree = nullptr;
}

CObList::Node* CObList::Checked(POSITION position) const {
  Node* node = reinterpret_cast<Node*>(position);
  if (node == nullptr) return nullptr;
  // Only nodes carved from this list's blocks are followed.
  for (const Block* block = m_pBlocks; block != nullptr; block = block->pNext) {
    // The address is compared with the block's range before the node is read, so a position from
    // elsewhere is refused without being followed. The cost grows with the number of blocks: 25
    // elements in blocks of 10 mean up to three tests.
    if (node >= block->nodes && node < block->nodes + m_nBlockSize) return node->owner == this ? node : nullptr;
  }
  return nullptr;
}

CObject* CObList::GetHead() const { return m_pNodeHead ? m_pNodeHead->data : nullptr; }
CObject* CObList::GetTail() const { return m_pNodeTail ? m_pNodeTail->data : nullptr; }

CObject* CObList::RemoveHead() {
  if (m_pNodeHead == nullptr) return nullptr;
  // Read first, because RemoveAt clears the node and may delete it.
  CObject* data = m_pNodeHead->data;
  RemoveAt(reinterpret_cast<POSITION>(m_pNodeHead));
  return data;
}

CObject* CObList::RemoveTail() {
  if (m_pNodeTail == nullptr) return nullptr;
  CObject* data = m_pNodeTail->data;
  RemoveAt(reinterpret_cast<POSITION>(m_pNodeTail));
  return data;
}

POSITION CObList::AddHead(CObject* newElement) {
  Node* node = NewNode(nullptr, m_pNodeHead, newElement);
  if (m_pNodeHead) {
    m_pNodeHead->pPrev = node;
  } else {
    // In an empty list the new node is both head and tail.
    m_pNodeTail = node;
  }
  m_pNodeHead = node;
  return reinterpret_cast<POSITION>(node);
}

POSITION CObList::AddTail(CObject* newElement) {
  Node* node = NewNode(m_pNodeTail, nullptr, newElement);
  if (m_pNodeTail) {
    m_pNodeTail->pNext = node;
  } else {
    m_pNodeHead = node;
  }
  m_pNodeTail = node;
  return reinterpret_cast<POSITION>(node);
}

void CObList::AddHead(CObList* pNewList) {
  if (pNewList == nullptr) return;
  if (pNewList == this) {
    // Adding a list to itself doubles it; take the elements first.
    int n = m_nCount;
    // The count fixed above stops the loop before it reaches the copies. For A, B: B goes in
    // front, then A, which gives A, B, A, B.
    POSITION pos = GetTailPosition();
    for (int i = 0; i < n && pos; ++i) {
      POSITION here = pos;
      // Steps back before AddHead, which changes the old head's back link.
      GetPrev(pos);
      AddHead(GetAt(here));
    }
    return;
  }
  // Going from tail to head keeps the order: A, B added to C gives A, B, C.
  for (POSITION pos = pNewList->GetTailPosition(); pos;) AddHead(pNewList->GetPrev(pos));
}

void CObList::AddTail(CObList* pNewList) {
  if (pNewList == nullptr) return;
  // Counted beforehand, so a list added to its own tail doubles once instead of chasing the
  // elements it appends.
  int n = pNewList->m_nCount;
  POSITION pos = pNewList->GetHeadPosition();
  for (int i = 0; i < n && pos; ++i) AddTail(pNewList->GetNext(pos));
}

POSITION CObList::InsertBefore(POSITION position, CObject* newElement) {
  Node* old = Checked(position);
  // A null or refused position falls back to the head; InsertAfter falls back to the tail.
  if (old == nullptr) return AddHead(newElement);
  // This may throw, so it comes before any existing link is changed.
  Node* node = NewNode(old->pPrev, old, newElement);
  if (old->pPrev) {
    old->pPrev->pNext = node;
  } else {
    m_pNodeHead = node;
  }
  old->pPrev = node;
  return reinterpret_cast<POSITION>(node);
}

POSITION CObList::InsertAfter(POSITION position, CObject* newElement) {
  Node* old = Checked(position);
  if (old == nullptr) return AddTail(newElement);
  Node* node = NewNode(old, old->pNext, newElement);
  if (old->pNext) {
    old->pNext->pPrev = node;
  } else {
    m_pNodeTail = node;
  }
  old->pNext = node;
  return reinterpret_cast<POSITION>(node);
}

void CObList::RemoveAll() {
  // The nodes are not walked one by one; their blocks are dropped whole.
  m_pNodeHead = m_pNodeTail = nullptr;
  m_nCount = 0;
  FreeBlocks();
}

POSITION CObList::GetHeadPosition() const { return reinterpret_cast<POSITION>(m_pNodeHead); }
POSITION CObList::GetTailPosition() const { return reinterpret_cast<POSITION>(m_pNodeTail); }

CObject* CObList::GetNext(POSITION& rPosition) const {
  Node* node = Checked(rPosition);
  if (node == nullptr) {
    // A refused position becomes null, which ends the usual loop on the position.
    rPosition = nullptr;
    return nullptr;
  }
  // The position moves on before the element is returned, so the caller may remove that element
  // and carry on.
  rPosition = reinterpret_cast<POSITION>(node->pNext);
  return node->data;
}

CObject* CObList::GetPrev(POSITION& rPosition) const {
  Node* node = Checked(rPosition);
  if (node == nullptr) {
    rPosition = nullptr;
    return nullptr;
  }
  rPosition = reinterpret_cast<POSITION>(node->pPrev);
  return node->data;
}

CObject* CObList::GetAt(POSITION position) const {
  Node* node = Checked(position);
  return node ? node->data : nullptr;
}

void CObList::SetAt(POSITION pos, CObject* newElement) {
  if (Node* node = Checked(pos)) node->data = newElement;
}

void CObList::RemoveAt(POSITION position) {
  Node* node = Checked(position);
  // A null or refused position changes nothing.
  if (node == nullptr) return;
  if (node->pPrev) {
    node->pPrev->pNext = node->pNext;
  } else {
    m_pNodeHead = node->pNext;
  }
  if (node->pNext) {
    node->pNext->pPrev = node->pPrev;
  } else {
    m_pNodeTail = node->pPrev;
  }
  FreeNode(node);
}

POSITION CObList::Find(CObject* searchValue, POSITION startAfter) const {
  Node* node = m_pNodeHead;
  if (startAfter != nullptr) {
    Node* after = Checked(startAfter);
    // A refused start finds nothing rather than searching again from the head. Passing in the last
    // hit finds the next one, as the search begins after it.
    if (after == nullptr) return nullptr;
    node = after->pNext;
  }
  for (; node; node = node->pNext)
    if (node->data == searchValue) return reinterpret_cast<POSITION>(node);
  return nullptr;
}

POSITION CObList::FindIndex(int nIndex) const {
  // Counts from 0, so index 2 takes two steps from the head.
  if (nIndex < 0 || nIndex >= m_nCount) return nullptr;
  Node* node = m_pNodeHead;
  while (nIndex-- > 0) node = node->pNext;
  return reinterpret_cast<POSITION>(node);
}
