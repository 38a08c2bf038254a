// Growable arrays whose element block lies in the far heap, so that big
// collections do not eat the data segment. Seven classes of one family, each
// an object with its own run-time class record; five of them (byte, word,
// double word, object pointer, string) can be written to and read from an
// archive as a 16-bit count followed by the elements.
//
// Growth follows one rule in every class: a new block is exactly the size
// asked for, or the capacity plus the growth step when that is larger, and a
// block shrinks only through FreeExtra or SetSize(0). CFarObArray uses the
// growth step 5 in its own operations, and does not own the objects it points
// to. A block holds at most 65535 bytes of 16-bit-era elements and counts are
// 16-bit signed; growth past that raises CMemoryException and leaves the array
// as it was.
//
// Indexes and counts are checked: an operation given an index or count that
// does not fit changes nothing (GetAt and ElementAt answer 0 or null).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "farcoll/farstring.h"
#include "framework/archive.h"
#include "framework/exceptions.h"
#include "framework/object.h"

namespace farcoll::detail {

// Most elements of kWidth bytes (their 16-bit size) one block may hold.
constexpr int MaxElements(int kWidth) { return std::min(32767, 65535 / kWidth); }

// The growth step passed by an array's own operations: -1 keeps the array's.
constexpr int kKeepStep = -1;

template <class Derived, class T, int kWidth, int kOwnStep>
class FarArray : public CObject {
 public:
  static constexpr int kMaxSize = MaxElements(kWidth);

  FarArray() = default;
  FarArray(const FarArray&) = delete;
  FarArray& operator=(const FarArray&) = delete;
  ~FarArray() override { std::free(pData); }

  int GetSize() const { return nSize; }
  int GetUpperBound() const { return nSize - 1; }
  int GetCapacity() const { return nCapacity; }
  int GetGrowBy() const { return nGrowBy; }
  const T* GetData() const { return pData; }

  // The element, or 0 (null) outside 0..GetSize()-1.
  T GetAt(int nIndex) const { return InRange(nIndex) ? pData[nIndex] : T{}; }
  // The element in place, or null outside 0..GetSize()-1.
  T* ElementAt(int nIndex) { return InRange(nIndex) ? &pData[nIndex] : nullptr; }
  void SetAt(int nIndex, T newElement) {
    if (InRange(nIndex)) pData[nIndex] = newElement;
  }
  // Returns the index of the new element.
  int Add(T newElement) {
    int nIndex = nSize;
    SetAtGrow(nIndex, newElement);
    return nIndex;
  }
  void RemoveAll() { SetSize(0, kOwnStep); }

  // nGrowBy other than -1 becomes the array's growth step.
  void SetSize(int nNewSize, int nGrowByArg = -1) {
    if (nGrowByArg != -1) nGrowBy = std::clamp(nGrowByArg, -32768, 32767);
    if (nNewSize < 0) return;
    if (nNewSize > kMaxSize) ThrowMemoryException();
    if (nNewSize == 0) {
      std::free(pData);
      pData = nullptr;
      nSize = nCapacity = 0;
    } else if (pData == nullptr) {
      pData = NewBlock(nNewSize);
      std::fill_n(pData, nNewSize, T{});
      nSize = nCapacity = nNewSize;
    } else if (nNewSize <= nCapacity) {
      if (nNewSize > nSize) std::fill_n(pData + nSize, nNewSize - nSize, T{});
      nSize = nNewSize;
    } else {
      long grown = std::max(long(nCapacity) + nGrowBy, long(nNewSize));
      int newCapacity = int(std::min(grown, long(kMaxSize)));
      T* block = NewBlock(newCapacity);
      std::memcpy(static_cast<void*>(block), pData, std::size_t(nSize) * sizeof(T));
      std::fill_n(block + nSize, nNewSize - nSize, T{});
      std::free(pData);
      pData = block;
      nSize = nNewSize;
      nCapacity = newCapacity;
    }
  }

  void FreeExtra() {
    if (nSize == nCapacity) return;
    T* block = nSize > 0 ? NewBlock(nSize) : nullptr;
    if (block) std::memcpy(static_cast<void*>(block), pData, std::size_t(nSize) * sizeof(T));
    std::free(pData);
    pData = block;
    nCapacity = nSize;
  }

  void SetAtGrow(int nIndex, T newElement) {
    if (nIndex < 0) return;
    if (nIndex >= nSize) SetSize(Checked(long(nIndex) + 1), kOwnStep);
    pData[nIndex] = newElement;
  }

  // nCount copies of newElement at nIndex; a gap behind the old end is zeroed.
  void InsertAt(int nIndex, T newElement, int nCount = 1) {
    if (nIndex < 0 || nCount <= 0) return;
    OpenGap(nIndex, nCount);
    std::fill_n(pData + nIndex, nCount, newElement);
  }

  // The elements of another array (or of this one) at nStartIndex.
  void InsertAt(int nStartIndex, const Derived* pNewArray) {
    if (nStartIndex < 0 || pNewArray == nullptr || pNewArray->nSize == 0) return;
    const int nCount = pNewArray->nSize;
    const int oldSize = nSize;
    OpenGap(nStartIndex, nCount);
    if (pNewArray != this) {
      std::memcpy(static_cast<void*>(pData + nStartIndex), pNewArray->pData, std::size_t(nCount) * sizeof(T));
      return;
    }
    // Inserting into itself: the elements at and behind the gap moved up.
    for (int i = 0; i < nCount; ++i) {
      bool moved = nStartIndex < oldSize && i >= nStartIndex;
      pData[nStartIndex + i] = pData[moved ? i + nCount : i];
    }
  }

  void RemoveAt(int nIndex, int nCount = 1) {
    if (!InRange(nIndex) || nCount <= 0) return;
    nCount = std::min(nCount, nSize - nIndex);
    std::memmove(static_cast<void*>(pData + nIndex), pData + nIndex + nCount,
                 std::size_t(nSize - nIndex - nCount) * sizeof(T));
    nSize -= nCount;
  }

 protected:
  // Archive form: the 16-bit count, then the elements.
  void SerializeElements(CArchive& ar) {
    if (ar.IsStoring()) {
      ar << WORD(nSize);
      if constexpr (std::is_same_v<T, BYTE>) {
        ar.Write(pData, UINT(nSize));
      } else {
        for (int i = 0; i < nSize; ++i) ar << pData[i];
      }
      return;
    }
    WORD count = 0;
    ar >> count;
    if (count > kMaxSize) ThrowArchiveException(CArchiveException::generic);
    SetSize(count, kOwnStep);
    if constexpr (std::is_same_v<T, BYTE>) {
      if (count > 0 && ar.Read(pData, count) != count) ThrowArchiveException(CArchiveException::endOfFile);
    } else {
      for (int i = 0; i < count; ++i) ar >> pData[i];
    }
  }

 private:
  bool InRange(int nIndex) const { return nIndex >= 0 && nIndex < nSize; }
  static int Checked(long n) {
    if (n > kMaxSize) ThrowMemoryException();
    return int(n);
  }
  static T* NewBlock(int n) {
    T* block = static_cast<T*>(std::malloc(std::size_t(n) * sizeof(T)));
    if (block == nullptr) ThrowMemoryException();
    return block;
  }
  // Makes nCount zeroed places at nIndex, moving what was there up.
  void OpenGap(int nIndex, int nCount) {
    if (nIndex < nSize) {
      const int oldSize = nSize;
      SetSize(Checked(long(nSize) + nCount), kOwnStep);
      std::memmove(static_cast<void*>(pData + nIndex + nCount), pData + nIndex,
                   std::size_t(oldSize - nIndex) * sizeof(T));
      std::fill_n(pData + nIndex, nCount, T{});
    } else {
      SetSize(Checked(long(nIndex) + nCount), kOwnStep);
    }
  }

  T* pData = nullptr;
  int nSize = 0;
  int nCapacity = 0;
  int nGrowBy = 0;
};

}  // namespace farcoll::detail

class CFarByteArray : public farcoll::detail::FarArray<CFarByteArray, BYTE, 1, farcoll::detail::kKeepStep> {
  DECLARE_SERIAL(CFarByteArray)
 public:
  void Serialize(CArchive& ar) override { SerializeElements(ar); }
};

class CFarWordArray : public farcoll::detail::FarArray<CFarWordArray, WORD, 2, farcoll::detail::kKeepStep> {
  DECLARE_SERIAL(CFarWordArray)
 public:
  void Serialize(CArchive& ar) override { SerializeElements(ar); }
};

class CFarDWordArray : public farcoll::detail::FarArray<CFarDWordArray, DWORD, 4, farcoll::detail::kKeepStep> {
  DECLARE_SERIAL(CFarDWordArray)
 public:
  void Serialize(CArchive& ar) override { SerializeElements(ar); }
};

// Run-time type information only: not stored in archives.
class CFarUIntArray : public farcoll::detail::FarArray<CFarUIntArray, UINT, 2, farcoll::detail::kKeepStep> {
  DECLARE_DYNAMIC(CFarUIntArray)
};

// Run-time type information only: not stored in archives.
class CFarPtrArray : public farcoll::detail::FarArray<CFarPtrArray, void*, 2, farcoll::detail::kKeepStep> {
  DECLARE_DYNAMIC(CFarPtrArray)
};

// Elements are not owned: whoever fills the array deletes the objects.
class CFarObArray : public farcoll::detail::FarArray<CFarObArray, CObject*, 2, 5> {
  DECLARE_SERIAL(CFarObArray)
 public:
  // The element itself, as GetAt.
  CObject* ElementAt(int nIndex) const { return GetAt(nIndex); }
  // Each element through the archive's object writer and reader.
  void Serialize(CArchive& ar) override { SerializeElements(ar); }
};

// The block of string objects is an ordinary allocation; each string's
// characters lie in the far heap. Places behind GetSize() hold no strings.
class CFarStringArray : public CObject {
  DECLARE_SERIAL(CFarStringArray)
 public:
  // A CFarString object took 12 bytes.
  static constexpr int kMaxSize = farcoll::detail::MaxElements(12);

  CFarStringArray() = default;
  CFarStringArray(const CFarStringArray&) = delete;
  CFarStringArray& operator=(const CFarStringArray&) = delete;
  ~CFarStringArray() override;

  int GetSize() const { return nSize; }
  int GetUpperBound() const { return nSize - 1; }
  int GetCapacity() const { return nCapacity; }
  int GetGrowBy() const { return nGrowBy; }
  const CFarString* GetData() const { return pData; }

  // A copy of the element, or the empty string outside 0..GetSize()-1.
  CFarString GetAt(int nIndex) const;
  // The element in place, or null outside 0..GetSize()-1.
  CFarString* ElementAt(int nIndex) { return InRange(nIndex) ? &pData[nIndex] : nullptr; }
  void SetAt(int nIndex, const char* newElement);
  int Add(const char* newElement);
  void RemoveAll() { SetSize(0); }

  void SetSize(int nNewSize, int nGrowBy = -1);
  void FreeExtra();
  void SetAtGrow(int nIndex, const char* newElement);
  void InsertAt(int nIndex, const char* newElement, int nCount = 1);
  void InsertAt(int nStartIndex, const CFarStringArray* pNewArray);
  void RemoveAt(int nIndex, int nCount = 1);

  void Serialize(CArchive& ar) override;

 private:
  bool InRange(int nIndex) const { return nIndex >= 0 && nIndex < nSize; }
  void OpenGap(int nIndex, int nCount);

  CFarString* pData = nullptr;
  int nSize = 0;
  int nCapacity = 0;
  int nGrowBy = 0;
};
