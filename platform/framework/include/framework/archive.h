// A one-way binary stream over a CFile: an archive either stores or loads.
// Numbers are little-endian. Objects travel with their class: a new class as
// the tag 0xFFFF, its schema word, its name's length word and the name; a class
// already written as 0x8000 | its index; an object already written as its
// index; a null object as 0. Classes and objects share one index sequence from
// 1, in the order they first appear.
//
// Loading raises CArchiveException: endOfFile when a value is cut short, and
// badIndex, badClass or badSchema for tags that do not fit. Read() itself
// returns a short count instead of raising.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "framework/exceptions.h"
#include "framework/object.h"

class CFile;

class CArchive {
 public:
  enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

  // The file must outlive the archive. nBufSize is the size of the transfer
  // buffer between the archive and its file.
  CArchive(CFile* pFile, UINT nMode, int nBufSize = 512);
  // Flushes a storing archive (unless bNoFlushOnDelete); errors are dropped,
  // so call Close() to see them.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return (m_nMode & load) != 0; }
  BOOL IsStoring() const { return (m_nMode & load) == 0; }
  CFile* GetFile() const { return m_pFile; }

  // Flushes what is stored and detaches from the file; later calls raise.
  void Close();
  void Flush();

  // Reads up to nMax bytes; returns how many there were.
  UINT Read(void* lpBuf, UINT nMax);
  void Write(const void* lpBuf, UINT nMax);

  CArchive& operator<<(BYTE by);
  CArchive& operator<<(WORD w);
  CArchive& operator<<(LONG l);
  CArchive& operator<<(DWORD dw);
  CArchive& operator<<(const CObject* pOb) {
    WriteObject(pOb);
    return *this;
  }

  CArchive& operator>>(BYTE& by);
  CArchive& operator>>(WORD& w);
  CArchive& operator>>(LONG& l);
  CArchive& operator>>(DWORD& dw);
  CArchive& operator>>(CObject*& pOb) {
    pOb = ReadObject(RUNTIME_CLASS(CObject));
    return *this;
  }

  void WriteObject(const CObject* pOb);
  // Reads an object (creating it when it is new to this archive) that must be
  // of pClassRefRequested or derived from it; null requests any class.
  CObject* ReadObject(const CRuntimeClass* pClassRefRequested);

 private:
  void CheckStoring();
  void CheckLoading();
  void FillBuffer(std::size_t needed);
  void ReadExact(void* p, std::size_t n);
  WORD NextIndex();
  const CRuntimeClass* ReadClass(WORD tag);

  struct Loaded {
    const CRuntimeClass* pClass = nullptr;  // set for a class entry
    CObject* pObject = nullptr;             // set for an object entry
  };

  CFile* m_pFile;
  UINT m_nMode;
  std::vector<BYTE> m_buffer;
  std::size_t m_begin = 0;  // loading: next unread byte
  std::size_t m_end = 0;    // loading: end of the bytes held; storing: bytes held
  bool m_eof = false;
  WORD m_nextIndex = 1;
  std::unordered_map<const void*, WORD> m_stored;  // classes and objects written
  std::vector<Loaded> m_loaded;                    // index -> class or object read
};
