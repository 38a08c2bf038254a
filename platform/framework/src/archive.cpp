/*
 * Turns values and object graphs into a byte stream and back, through one buffer in front of a
 * CFile. When storing, m_end counts the bytes not yet written; when loading, the unread bytes lie
 * between m_begin and m_end. Classes and objects share one sequence of indexes, which writer and
 * reader build in the same order, so a repeated class or object is just a WORD tag. Loading
 * therefore has to read exactly what was stored, in the same order.
 */
#include "framework/archive.h"

#include <algorithm>
#include <cstring>

#include "framework/file.h"

namespace {

// A tag below 0x8000 is an object's index, and one with the top bit set is a class's. The first
// object stored writes 0xFFFF and its class description, taking index 1 for the class and 2 for
// itself. A second object of that class writes 0x8001 and becomes 3; the first one stored again
// writes just 0x0002.
constexpr WORD kNullTag = 0x0000;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
// Class indexes are tagged with 0x8000, so 0x7FFF would read as a new class.
constexpr WORD kMaxIndex = 0x7FFE;
// No registered class has a longer name; a longer one is bad data.
constexpr WORD kMaxClassName = 255;

}  // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize) : m_pFile(pFile), m_nMode(nMode) {
  // The lower bound also keeps Write going: with an empty buffer it would copy nothing and never
  // finish.
  m_buffer.resize(std::size_t(std::clamp(nBufSize, 16, 16384)));
  m_loaded.emplace_back();  // index 0 is the null object
}

CArchive::~CArchive() {
  if (m_pFile != nullptr && IsStoring() && (m_nMode & bNoFlushOnDelete) == 0) {
    try {
      Flush();
    } catch (...) {
      // A destructor cannot report; Close() does.
    }
  }
}

// Errors of the last write reach the caller here. The null file then makes later reads and writes
// throw, and leaves the destructor nothing to flush.
void CArchive::Close() {
  if (m_pFile != nullptr && IsStoring()) Flush();
  m_pFile = nullptr;
}

void CArchive::Flush() {
  if (m_pFile == nullptr || IsLoading()) return;
  if (m_end > 0) {
    std::size_t n = m_end;
    // Emptied before the write, so if Write throws the destructor does not try the same bytes
    // again.
    m_end = 0;
    m_pFile->Write(m_buffer.data(), UINT(n));
  }
}

void CArchive::CheckStoring() {
  if (m_pFile == nullptr) ThrowArchiveException(CArchiveException::generic);
  if (IsLoading()) ThrowArchiveException(CArchiveException::readOnly);
}

void CArchive::CheckLoading() {
  if (m_pFile == nullptr) ThrowArchiveException(CArchiveException::generic);
  if (IsStoring()) ThrowArchiveException(CArchiveException::writeOnly);
}

// Fills the buffer and flushes only when more has to go in. With an empty 16-byte buffer, 40 bytes
// cause two flushes of 16 and leave 8 waiting.
void CArchive::Write(const void* lpBuf, UINT nMax) {
  CheckStoring();
  const BYTE* p = static_cast<const BYTE*>(lpBuf);
  std::size_t left = nMax;
  while (left > 0) {
    if (m_end == m_buffer.size()) Flush();
    std::size_t n = std::min(left, m_buffer.size() - m_end);
    std::memcpy(m_buffer.data() + m_end, p, n);
    m_end += n;
    p += n;
    left -= n;
  }
}

// Makes at least `needed` bytes available from m_begin, or as many as the file
// still has.
void CArchive::FillBuffer(std::size_t needed) {
  // Unread bytes move to the front so that the rest of the buffer is free for the file. A request
  // must not exceed the buffer's size.
  if (m_begin > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  while (!m_eof && m_end < needed) {
    UINT got = m_pFile->Read(m_buffer.data() + m_end, UINT(m_buffer.size() - m_end));
    // A read of 0 bytes is taken as the end for good; the file is not asked again.
    if (got == 0) m_eof = true;
    m_end += got;
  }
}

// Returns fewer than nMax bytes at the end of the file; ReadExact turns that into an exception.
UINT CArchive::Read(void* lpBuf, UINT nMax) {
  CheckLoading();
  BYTE* p = static_cast<BYTE*>(lpBuf);
  std::size_t done = 0;
  while (done < nMax) {
    if (m_begin == m_end) {
      FillBuffer(1);
      if (m_begin == m_end) break;
    }
    std::size_t n = std::min(std::size_t(nMax) - done, m_end - m_begin);
    std::memcpy(p + done, m_buffer.data() + m_begin, n);
    m_begin += n;
    done += n;
  }
  return UINT(done);
}

void CArchive::ReadExact(void* p, std::size_t n) {
  if (Read(p, UINT(n)) != n) ThrowArchiveException(CArchiveException::endOfFile);
}

CArchive& CArchive::operator<<(BYTE by) {
  Write(&by, 1);
  return *this;
}

CArchive& CArchive::operator<<(WORD w) {
  // Low byte first whatever the machine's own order: 0x1234 is stored as 34 12.
  BYTE b[2] = {BYTE(w), BYTE(w >> 8)};
  Write(b, 2);
  return *this;
}

CArchive& CArchive::operator<<(DWORD dw) {
  BYTE b[4] = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
  Write(b, 4);
  return *this;
}

// The bit pattern is kept, so -1 travels as 0xFFFFFFFF and comes back as -1.
CArchive& CArchive::operator<<(LONG l) { return *this << DWORD(l); }

CArchive& CArchive::operator>>(BYTE& by) {
  CheckLoading();
  ReadExact(&by, 1);
  return *this;
}

CArchive& CArchive::operator>>(WORD& w) {
  CheckLoading();
  BYTE b[2];
  ReadExact(b, 2);
  w = WORD(b[0] | (b[1] << 8));
  return *this;
}

CArchive& CArchive::operator>>(DWORD& dw) {
  CheckLoading();
  BYTE b[4];
  ReadExact(b, 4);
  dw = DWORD(b[0]) | (DWORD(b[1]) << 8) | (DWORD(b[2]) << 16) | (DWORD(b[3]) << 24);
  return *this;
}

CArchive& CArchive::operator>>(LONG& l) {
  DWORD dw = 0;
  *this >> dw;
  l = LONG(dw);
  return *this;
}

// When loading, m_loaded grows along with the counter, so the index returned is that of the new,
// empty slot.
WORD CArchive::NextIndex() {
  if (m_nextIndex > kMaxIndex) ThrowArchiveException(CArchiveException::badIndex);
  if (IsLoading()) m_loaded.emplace_back();
  return m_nextIndex++;
}

void CArchive::WriteObject(const CObject* pOb) {
  CheckStoring();
  if (pOb == nullptr) {
    *this << kNullTag;
    return;
  }
  // Objects are known by address. One deleted while the archive is in use could leave its address
  // to another, which would then be stored as a reference to the first.
  if (auto known = m_stored.find(pOb); known != m_stored.end()) {
    *this << known->second;
    return;
  }
  const CRuntimeClass* pClass = pOb->GetRuntimeClass();
  // Tested before any tag goes out, so a refused object leaves no bytes of its own.
  if (!pClass->IsSerializable()) ThrowArchiveException(CArchiveException::badClass);
  if (auto known = m_stored.find(pClass); known != m_stored.end()) {
    *this << WORD(kClassTag | known->second);
  } else {
    WORD index = NextIndex();
    std::size_t nameLength = std::strlen(pClass->m_lpszClassName);
    *this << kNewClassTag << pClass->m_wSchema << WORD(nameLength);
    Write(pClass->m_lpszClassName, UINT(nameLength));
    m_stored.emplace(pClass, index);
  }
  // Entered before Serialize, so an object that leads back to itself is written as a reference
  // instead of recursing forever. The class has taken its index already, as in ReadObject.
  m_stored.emplace(pOb, NextIndex());
  const_cast<CObject*>(pOb)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadClass(WORD tag) {
  if (tag != kNewClassTag) {
    WORD index = WORD(tag & ~kClassTag);
    // The slot may belong to an object, in which case pClass is null and the tag is bad.
    if (index >= m_loaded.size() || m_loaded[index].pClass == nullptr)
      ThrowArchiveException(CArchiveException::badIndex);
    return m_loaded[index].pClass;
  }
  WORD schema = 0;
  WORD nameLength = 0;
  *this >> schema >> nameLength;
  if (nameLength == 0 || nameLength > kMaxClassName) ThrowArchiveException(CArchiveException::badClass);
  // The extra zeroed byte ends even a name of 255 characters.
  char name[kMaxClassName + 1] = {};
  ReadExact(name, nameLength);
  const CRuntimeClass* pClass = CRuntimeClass::FromName(name);
  if (pClass == nullptr || !pClass->IsSerializable()) ThrowArchiveException(CArchiveException::badClass);
  if (pClass->m_wSchema != schema) ThrowArchiveException(CArchiveException::badSchema);
  WORD index = NextIndex();
  m_loaded[index].pClass = pClass;
  return pClass;
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested) {
  CheckLoading();
  if (pClassRefRequested == nullptr) pClassRefRequested = RUNTIME_CLASS(CObject);
  WORD tag = 0;
  *this >> tag;
  if (tag == kNullTag) return nullptr;
  if (tag != kNewClassTag && (tag & kClassTag) == 0) {
    // A slot without an object belongs to a class or to an object whose loading failed.
    if (tag >= m_loaded.size() || m_loaded[tag].pObject == nullptr)
      ThrowArchiveException(CArchiveException::badIndex);
    // Each reference yields the same pointer, so several holders may share one object and must not
    // each delete it.
    CObject* pOb = m_loaded[tag].pObject;
    if (!pOb->IsKindOf(pClassRefRequested)) ThrowArchiveException(CArchiveException::badClass);
    return pOb;
  }
  const CRuntimeClass* pClass = ReadClass(tag);
  // Tested before CreateObject, so a class of the wrong kind leaves nothing to delete.
  if (!pClass->IsDerivedFrom(pClassRefRequested)) ThrowArchiveException(CArchiveException::badClass);
  WORD index = NextIndex();
  CObject* pOb = pClass->CreateObject();
  // Entered before Serialize, so references back to this object from inside it can be resolved.
  m_loaded[index].pObject = pOb;
  try {
    pOb->Serialize(*this);
  } catch (...) {
    // The half-read object is of no use to anyone. It and whatever was read
    // inside it may point at each other, so later references to any of them
    // read as bad indexes instead of handing out a deleted object.
    for (std::size_t i = index; i < m_loaded.size(); ++i) m_loaded[i].pObject = nullptr;
    delete pOb;
    throw;
  }
  return pOb;
}
