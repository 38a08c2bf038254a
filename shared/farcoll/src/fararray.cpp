/*
 * Registers the run-time class records of the collection arrays and implements the string array
 * over a raw block: slots below nSize hold live strings, and those from nSize up to nCapacity are
 * unconstructed memory. SetAtGrow, both InsertAt forms and loading grow through SetSize, so the
 * growth step and the size limit are applied in one place. Growth gets its new block before it
 * touches the old one, so a failed allocation leaves the elements as they were.
 */
#include "farcoll/fararray.h"

#include <memory>
#include <new>
#include <utility>

// Record order is link order; the 16-bit object size is what the records state.
IMPLEMENT_SERIAL_AS(CFarByteArray, CObject, 0, 14)
IMPLEMENT_SERIAL_AS(CFarDWordArray, CObject, 0, 14)
IMPLEMENT_DYNAMIC_AS(CFarPtrArray, CObject, 14)
IMPLEMENT_DYNAMIC_AS(CFarUIntArray, CObject, 14)
IMPLEMENT_SERIAL_AS(CFarObArray, CObject, 0, 14)
IMPLEMENT_SERIAL_AS(CFarWordArray, CObject, 0, 14)
IMPLEMENT_SERIAL_AS(CFarStringArray, CObject, 0, 12)

namespace {

// Returns memory without strings in it: slots must be constructed before they are assigned to, and
// destroyed before FreeStringBlock.
CFarString* NewStringBlock(int n) {
  void* block = ::operator new(std::size_t(n) * sizeof(CFarString), std::nothrow);
  if (block == nullptr) ThrowMemoryException();
  return static_cast<CFarString*>(block);
}

void FreeStringBlock(CFarString* block) { ::operator delete(block); }

int Checked(long n) {
  if (n > CFarStringArray::kMaxSize) ThrowMemoryException();
  return int(n);
}

}  // namespace

CFarStringArray::~CFarStringArray() {
  std::destroy_n(pData, nSize);
  FreeStringBlock(pData);
}

CFarString CFarStringArray::GetAt(int nIndex) const { return InRange(nIndex) ? pData[nIndex] : CFarString(); }

void CFarStringArray::SetAt(int nIndex, const char* newElement) {
  if (InRange(nIndex)) pData[nIndex] = newElement;
}

int CFarStringArray::Add(const char* newElement) {
  int nIndex = nSize;
  SetAtGrow(nIndex, newElement);
  return nIndex;
}

// Strings move between blocks as objects, so each keeps its own characters.
void CFarStringArray::SetSize(int nNewSize, int nGrowByArg) {
  // The value -1 keeps the present step. A new step is stored before the size is checked, so it
  // stays even if the size is then refused.
  if (nGrowByArg != -1) nGrowBy = std::clamp(nGrowByArg, -32768, 32767);
  if (nNewSize < 0) return;
  if (nNewSize > kMaxSize) ThrowMemoryException();
  if (nNewSize == 0) {
    std::destroy_n(pData, nSize);
    FreeStringBlock(pData);
    pData = nullptr;
    nSize = nCapacity = 0;
  } else if (pData == nullptr) {
    pData = NewStringBlock(nNewSize);
    std::uninitialized_default_construct_n(pData, nNewSize);
    nSize = nCapacity = nNewSize;
  } else if (nNewSize <= nCapacity) {
    // Within the block only the slots between the old and the new size are constructed or
    // destroyed, so strings that come back after a cut are empty.
    if (nNewSize > nSize)
      std::uninitialized_default_construct_n(pData + nSize, nNewSize - nSize);
    else
      std::destroy_n(pData + nNewSize, nSize - nNewSize);
    nSize = nNewSize;
  } else {
    // With capacity 9 and step 4, size 10 gives a block of 13. With step 0, or a jump past the
    // step, the block is exactly the size asked for.
    long grown = std::max(long(nCapacity) + nGrowBy, long(nNewSize));
    int newCapacity = int(std::min(grown, long(kMaxSize)));
    CFarString* block = NewStringBlock(newCapacity);
    std::uninitialized_move_n(pData, nSize, block);
    std::destroy_n(pData, nSize);
    std::uninitialized_default_construct_n(block + nSize, nNewSize - nSize);
    FreeStringBlock(pData);
    pData = block;
    nSize = nNewSize;
    nCapacity = newCapacity;
  }
}

void CFarStringArray::FreeExtra() {
  if (nSize == nCapacity) return;
  CFarString* block = nSize > 0 ? NewStringBlock(nSize) : nullptr;
  if (block) std::uninitialized_move_n(pData, nSize, block);
  std::destroy_n(pData, nSize);
  FreeStringBlock(pData);
  pData = block;
  nCapacity = nSize;
}

void CFarStringArray::SetAtGrow(int nIndex, const char* newElement) {
  if (nIndex < 0) return;
  // The text may lie in one of the elements; strings keep their characters
  // when the block grows, so it stays readable.
  if (nIndex >= nSize) SetSize(Checked(long(nIndex) + 1));
  pData[nIndex] = newElement;
}

void CFarStringArray::OpenGap(int nIndex, int nCount) {
  if (nIndex < nSize) {
    const int oldSize = nSize;
    SetSize(Checked(long(nSize) + nCount));
    // The ranges may overlap with the target higher up, so the last element has to move first.
    std::move_backward(pData + nIndex, pData + oldSize, pData + oldSize + nCount);
    for (int i = nIndex; i < nIndex + nCount; ++i) pData[i].Empty();
  } else {
    SetSize(Checked(long(nIndex) + nCount));
  }
}

void CFarStringArray::InsertAt(int nIndex, const char* newElement, int nCount) {
  if (nIndex < 0 || nCount <= 0) return;
  // Copied before the gap opens, because newElement may point into an element that OpenGap moves
  // or empties.
  const CFarString value(newElement);
  OpenGap(nIndex, nCount);
  for (int i = nIndex; i < nIndex + nCount; ++i) pData[i] = value;
}

void CFarStringArray::InsertAt(int nStartIndex, const CFarStringArray* pNewArray) {
  if (nStartIndex < 0 || pNewArray == nullptr || pNewArray->nSize == 0) return;
  const int nCount = pNewArray->nSize;
  const int oldSize = nSize;
  const bool self = pNewArray == this;
  OpenGap(nStartIndex, nCount);
  // With {1, 2, 3} inserted into itself at 1, the gap leaves 2 and 3 at places 4 and 5; i = 0
  // reads place 0, and i = 1 and 2 read 4 and 5, giving {1, 1, 2, 3, 2, 3}.
  for (int i = 0; i < nCount; ++i) {
    // Inserting into itself: the elements at and behind the gap moved up.
    int from = self && nStartIndex < oldSize && i >= nStartIndex ? i + nCount : i;
    pData[nStartIndex + i] = pNewArray->pData[from];
  }
}

void CFarStringArray::RemoveAt(int nIndex, int nCount) {
  if (!InRange(nIndex) || nCount <= 0) return;
  nCount = std::min(nCount, nSize - nIndex);
  // The tail moves down over the removed strings, and the last nCount slots are then destroyed to
  // keep slots past nSize raw. The capacity does not change.
  std::move(pData + nIndex + nCount, pData + nSize, pData + nIndex);
  std::destroy_n(pData + nSize - nCount, nCount);
  nSize -= nCount;
}

void CFarStringArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << WORD(nSize);
    for (int i = 0; i < nSize; ++i) ar << pData[i];
    return;
  }
  WORD count = 0;
  ar >> count;
  if (count > kMaxSize) ThrowArchiveException(CArchiveException::generic);
  // All places exist before the first string is read, so input that ends early leaves the full
  // count in nSize.
  SetSize(count);
  for (int i = 0; i < count; ++i) ar >> pData[i];
}
