// The framework's exceptions. Only the framework raises them (memory running
// out or a block passing its 16-bit limit, an archive that ends early or holds
// bad tags, a file call that fails); the suite's own code reports errors by
// return codes and lets these pass through its clean-up. They are thrown by
// value and caught by reference: catch (CMemoryException&) { ... }.
#pragma once

#include "framework/object.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  CException() = default;
  CException(const CException&) = default;
  CException& operator=(const CException&) = default;
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  CMemoryException() = default;
};

class CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)
 public:
  enum {
    none = 0,
    generic = 1,     // bad data (a count or length that does not fit)
    readOnly = 2,    // a write to an archive that loads
    endOfFile = 3,   // the archive ended inside a value
    writeOnly = 4,   // a read from an archive that stores
    badIndex = 5,    // an object or class tag that names nothing read so far
    badClass = 6,    // unknown class, a class that cannot be stored, or the wrong class
    badSchema = 7,   // the stored schema differs from the class's
  };
  explicit CArchiveException(int cause = none) : m_cause(cause) {}
  int m_cause;
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum {
    none = 0,
    generic = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };
  explicit CFileException(int cause = none, LONG lOsError = -1) : m_cause(cause), m_lOsError(lOsError) {}
  // The cause for a system error number.
  static int OsErrorToException(LONG lOsError);
  int m_cause;
  LONG m_lOsError;
};

[[noreturn]] void ThrowMemoryException();
[[noreturn]] void ThrowArchiveException(int cause);
[[noreturn]] void ThrowFileException(int cause, LONG lOsError = -1);
