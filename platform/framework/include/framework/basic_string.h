// The one implementation behind the framework's CString and the far string of
// the shared collections: a NUL-terminated text in an exact-size block with a
// 16-bit signed length. Empty strings point at a shared constant NUL of their
// kind, which is never freed and never handed out for writing.
//
// Blocks follow the Win16 rules: copies allocate exactly the length, an
// assignment that fits keeps the block, GetBuffer grows to exactly what is
// asked. A string longer than 32767 characters raises CMemoryException, and
// every operation that raises leaves the string as it was.
//
// Archive form: the length as one byte when below 255, else 0xFF and the
// length as a little-endian word; then the characters without terminator.
#pragma once

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "framework/archive.h"
#include "framework/exceptions.h"

namespace framework {

constexpr int kMaxStringLength = 32767;

// Heap names the kind of storage (and so the shared empty NUL) a string uses.
template <class Heap>
class BasicString {
 public:
  BasicString() noexcept : lpData(SharedNul()) {}
  BasicString(const BasicString& s) : BasicString() { InitCopy(s.lpData, s.nLength); }
  BasicString(BasicString&& s) noexcept : lpData(s.lpData), nLength(s.nLength), nCapacity(s.nCapacity) {
    s.MakeShared();
  }
  // A null pointer gives the empty string.
  BasicString(const char* lpsz) : BasicString() { InitCopy(lpsz, SafeLength(lpsz)); }
  // nRepeat copies of ch; empty when nRepeat is below 1.
  BasicString(char ch, int nRepeat) : BasicString() {
    if (nRepeat < 1) return;
    InitCopy(nullptr, nRepeat);
    std::memset(lpData, ch, std::size_t(nRepeat));
  }
  // The first nLength characters as they are (NULs included).
  BasicString(const char* lpch, int nLength) : BasicString() {
    if (lpch != nullptr && nLength > 0) InitCopy(lpch, nLength);
  }
  virtual ~BasicString() { FreeBlock(); }

  BasicString& operator=(const BasicString& s) {
    if (this != &s) Assign(s.lpData, s.nLength);
    return *this;
  }
  BasicString& operator=(BasicString&& s) noexcept {
    if (this != &s) {
      FreeBlock();
      lpData = s.lpData;
      nLength = s.nLength;
      nCapacity = s.nCapacity;
      s.MakeShared();
    }
    return *this;
  }
  BasicString& operator=(const char* lpsz) {
    Assign(lpsz, SafeLength(lpsz));
    return *this;
  }
  BasicString& operator=(char ch) {
    Assign(&ch, 1);
    return *this;
  }

  void Empty() {
    FreeBlock();
    MakeShared();
  }

  int GetLength() const { return nLength; }
  // Characters the block holds without its terminator.
  int GetAllocLength() const { return nCapacity; }
  BOOL IsEmpty() const { return nLength == 0; }
  operator const char*() const { return lpData; }
  // 0 for an index outside the text.
  char GetAt(int nIndex) const { return nIndex >= 0 && nIndex < nLength ? lpData[nIndex] : '\0'; }
  char operator[](int nIndex) const { return GetAt(nIndex); }
  // Ignored for an index outside the text.
  void SetAt(int nIndex, char ch) {
    if (nIndex >= 0 && nIndex < nLength) lpData[nIndex] = ch;
  }

  // Room for at least nMinBufLength characters, text kept. The buffer is
  // always the string's own block, so it may be written up to that length.
  char* GetBuffer(int nMinBufLength) {
    if (nMinBufLength < 0) nMinBufLength = 0;
    if (nCapacity < nMinBufLength || IsShared()) {
      char* block = NewBlock(nMinBufLength);
      std::memcpy(block, lpData, std::size_t(nLength));
      block[nLength] = '\0';
      FreeBlock();
      lpData = block;
      nCapacity = nMinBufLength;
    }
    return lpData;
  }
  // The new length, or (when negative) the text up to its first NUL; never
  // past the block.
  void ReleaseBuffer(int nNewLength = -1) {
    if (IsShared()) return;
    if (nNewLength < 0) nNewLength = int(strnlen(lpData, std::size_t(nCapacity)));
    if (nNewLength > nCapacity) nNewLength = nCapacity;
    nLength = nNewLength;
    lpData[nLength] = '\0';
  }
  char* GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    GetBuffer(nNewLength);
    nLength = nNewLength;
    lpData[nLength] = '\0';
    return lpData;
  }

  BasicString& operator+=(const char* lpsz) {
    Append(lpsz, SafeLength(lpsz));
    return *this;
  }
  BasicString& operator+=(char ch) {
    Append(&ch, 1);
    return *this;
  }
  BasicString& operator+=(const BasicString& s) {
    Append(s.lpData, s.nLength);
    return *this;
  }

  friend BasicString operator+(const BasicString& a, const BasicString& b) {
    return Concat(a.lpData, a.nLength, b.lpData, b.nLength);
  }
  friend BasicString operator+(const BasicString& a, const char* b) {
    return Concat(a.lpData, a.nLength, b, SafeLength(b));
  }
  friend BasicString operator+(const char* a, const BasicString& b) {
    return Concat(a, SafeLength(a), b.lpData, b.nLength);
  }
  friend BasicString operator+(const BasicString& a, char ch) { return Concat(a.lpData, a.nLength, &ch, 1); }
  friend BasicString operator+(char ch, const BasicString& b) { return Concat(&ch, 1, b.lpData, b.nLength); }

  // Negative positions and counts count as 0.
  BasicString Mid(int nFirst, int nCount) const {
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    if (nFirst >= nLength) return BasicString();
    if (nCount > nLength - nFirst) nCount = nLength - nFirst;
    return BasicString(lpData + nFirst, nCount);
  }
  BasicString Mid(int nFirst) const { return Mid(nFirst, kMaxStringLength); }
  BasicString Left(int nCount) const { return Mid(0, nCount); }
  BasicString Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount > nLength) nCount = nLength;
    return BasicString(lpData + nLength - nCount, nCount);
  }
  BasicString SpanIncluding(const char* lpszCharSet) const {
    return Left(lpszCharSet ? int(std::strspn(lpData, lpszCharSet)) : 0);
  }
  BasicString SpanExcluding(const char* lpszCharSet) const {
    return Left(lpszCharSet ? int(std::strcspn(lpData, lpszCharSet)) : nLength);
  }

  // Positions from 0, or -1. The terminator counts: Find('\0') is the length.
  int Find(char ch) const { return Position(std::strchr(lpData, ch)); }
  // An empty or null text is found at 0.
  int Find(const char* lpszSub) const { return lpszSub ? Position(std::strstr(lpData, lpszSub)) : 0; }
  int ReverseFind(char ch) const { return Position(std::strrchr(lpData, ch)); }
  int FindOneOf(const char* lpszCharSet) const {
    return lpszCharSet ? Position(std::strpbrk(lpData, lpszCharSet)) : -1;
  }

  int Compare(const char* lpsz) const { return std::strcmp(lpData, lpsz ? lpsz : ""); }
  int CompareNoCase(const char* lpsz) const { return strcasecmp(lpData, lpsz ? lpsz : ""); }
  friend bool operator==(const BasicString& a, const BasicString& b) {
    return a.nLength == b.nLength && std::memcmp(a.lpData, b.lpData, std::size_t(a.nLength)) == 0;
  }
  friend bool operator==(const BasicString& a, const char* b) { return a.Compare(b) == 0; }

  friend CArchive& operator<<(CArchive& ar, const BasicString& s) {
    if (s.nLength < 0xFF) {
      ar << BYTE(s.nLength);
    } else {
      ar << BYTE(0xFF);
      ar << WORD(s.nLength);
    }
    ar.Write(s.lpData, UINT(s.nLength));
    return ar;
  }
  // The string is emptied first. A cut-short text raises endOfFile and leaves
  // the string empty; a length above 32767 raises generic.
  friend CArchive& operator>>(CArchive& ar, BasicString& s) {
    s.Empty();
    BYTE shortLength = 0;
    ar >> shortLength;
    int n = shortLength;
    if (shortLength == 0xFF) {
      WORD longLength = 0;
      ar >> longLength;
      n = longLength;
    }
    if (n > kMaxStringLength) ThrowArchiveException(CArchiveException::generic);
    if (n == 0) return ar;
    char* block = NewBlock(n);
    if (ar.Read(block, UINT(n)) != UINT(n)) {
      std::free(block);
      ThrowArchiveException(CArchiveException::endOfFile);
    }
    s.lpData = block;
    s.nLength = s.nCapacity = n;
    return ar;
  }

 private:
  static constexpr char kNul = '\0';
  static char* SharedNul() { return const_cast<char*>(&kNul); }

  bool IsShared() const { return lpData == SharedNul(); }
  void MakeShared() {
    lpData = SharedNul();
    nLength = nCapacity = 0;
  }
  void FreeBlock() {
    if (!IsShared()) std::free(lpData);
  }
  // A block for n characters and the terminator, or CMemoryException.
  static char* NewBlock(int n) {
    if (n < 0 || n > kMaxStringLength) ThrowMemoryException();
    char* block = static_cast<char*>(std::malloc(std::size_t(n) + 1));
    if (block == nullptr) ThrowMemoryException();
    block[n] = '\0';
    return block;
  }
  // Length of a text that may be null; a text too long for a string raises.
  static int SafeLength(const char* lpsz) {
    if (lpsz == nullptr) return 0;
    std::size_t n = strnlen(lpsz, std::size_t(kMaxStringLength) + 1);
    if (n > std::size_t(kMaxStringLength)) ThrowMemoryException();
    return int(n);
  }
  int Position(const char* p) const { return p ? int(p - lpData) : -1; }

  // On an empty string: an exact block of n characters (copied from p when given).
  void InitCopy(const char* p, int n) {
    if (n == 0) return;
    lpData = NewBlock(n);
    if (p) std::memcpy(lpData, p, std::size_t(n));
    nLength = nCapacity = n;
  }
  // The new block is made before the old one goes, so a failure keeps the old
  // text and a source inside the string's own characters stays readable.
  void Assign(const char* p, int n) {
    if (nCapacity < n) {
      char* block = NewBlock(n);
      std::memcpy(block, p, std::size_t(n));
      FreeBlock();
      lpData = block;
      nCapacity = n;
    } else if (n > 0) {
      std::memmove(lpData, p, std::size_t(n));
    }
    if (IsShared()) return;
    nLength = n;
    lpData[n] = '\0';
  }
  void Append(const char* p, int n) {
    if (n == 0) return;
    if (nLength + n > nCapacity) {
      char* block = NewBlock(nLength + n);
      std::memcpy(block, lpData, std::size_t(nLength));
      std::memcpy(block + nLength, p, std::size_t(n));
      FreeBlock();
      lpData = block;
      nCapacity = nLength + n;
    } else {
      std::memmove(lpData + nLength, p, std::size_t(n));
    }
    nLength += n;
    lpData[nLength] = '\0';
  }
  static BasicString Concat(const char* a, int na, const char* b, int nb) {
    BasicString result;
    if (na + nb == 0) return result;
    result.InitCopy(nullptr, na + nb);
    if (na > 0) std::memcpy(result.lpData, a, std::size_t(na));
    if (nb > 0) std::memcpy(result.lpData + na, b, std::size_t(nb));
    return result;
  }

  char* lpData;
  int nLength = 0;
  int nCapacity = 0;
};

}  // namespace framework
