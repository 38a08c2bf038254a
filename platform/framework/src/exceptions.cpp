/*
 * Registers the exception classes, translates operating system error numbers into CFileException
 * causes, and offers functions that throw each kind by value.
 */
#include "framework/exceptions.h"

#include <cerrno>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

int CFileException::OsErrorToException(LONG lOsError) {
  // Several system errors share one cause, so the translation cannot be reversed: ENOSPC, EDQUOT
  // and EFBIG all become diskFull.
  switch (lOsError) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
      return accessDenied;
    case EBADF:
      return invalidFile;
    case EBUSY:
      return removeCurrentDir;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW:
      return badSeek;
    case EIO:
      return hardIO;
    // A non-blocking lock request fails with this code when another holder is in the way.
    case EWOULDBLOCK:
      return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return diskFull;
    default:
      return generic;
  }
}

void ThrowMemoryException() { throw CMemoryException(); }
void ThrowArchiveException(int cause) { throw CArchiveException(cause); }
// Keeps the raw system code beside the cause, so the detail lost in translation is still
// available.
void ThrowFileException(int cause, LONG lOsError) { throw CFileException(cause, lOsError); }
