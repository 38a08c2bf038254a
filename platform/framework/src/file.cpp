/*
 * Implements binary file access over POSIX descriptors, with m_hFile holding the open descriptor
 * or hFileNull. Open reports failure by its return value and an optional exception object, while
 * later operations throw CFileException, and most of them refuse a closed file. Names pass through
 * win::ResolvePath before they reach the system. Close reports errors, whereas Abort, which the
 * destructor uses, drops them.
 */
#include "framework/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "win/station.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {

std::string NativePath(const char* lpszFileName) {
  return win::ResolvePath(lpszFileName ? lpszFileName : "").string();
}

// The error number arrives by value, so it is read at the call before anything else can change
// errno.
[[noreturn]] void ThrowErrno(int error) { ThrowFileException(CFileException::OsErrorToException(error), error); }

int LockFor(UINT nOpenFlags) {
  // The sharing mode lies in these bits. Denying readers needs the exclusive lock because flock
  // has no narrower kind for it; denying writers takes the shared lock, and other modes take none.
  switch (nOpenFlags & 0x70) {
    case CFile::shareExclusive:
    case CFile::shareDenyRead:
      return LOCK_EX;
    case CFile::shareDenyWrite:
      return LOCK_SH;
    default:
      return 0;
  }
}

}  // namespace

CFile::CFile(const char* lpszFileName, UINT nOpenFlags) {
  CFileException error;
  // A constructor has no return value, so the error that Open filled in is thrown.
  if (!Open(lpszFileName, nOpenFlags, &error)) throw error;
}

// Abort is used because Close may throw, which a destructor must not do.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError) {
  auto fail = [&](int cause, int osError) {
    if (pError != nullptr) *pError = CFileException(cause, osError);
    return FALSE;
  };
  // An object that is already open is refused, since overwriting its descriptor would leak it.
  if (m_hFile != hFileNull) return fail(CFileException::generic, -1);
  if (lpszFileName == nullptr || *lpszFileName == '\0') return fail(CFileException::badPath, -1);

  int flags = O_CLOEXEC;
  // The low two bits select the access mode; three of their four values are valid and the fourth
  // is refused.
  switch (nOpenFlags & 0x3) {
    case modeRead:
      flags |= O_RDONLY;
      break;
    case modeWrite:
      flags |= O_WRONLY;
      break;
    case modeReadWrite:
      flags |= O_RDWR;
      break;
    default:
      return fail(CFileException::generic, -1);
  }
  if (nOpenFlags & modeCreate) flags |= O_CREAT | O_TRUNC;

  std::string path = NativePath(lpszFileName);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    int error = errno;
    return fail(CFileException::OsErrorToException(error), error);
  }
  struct stat st {};
  // POSIX allows a directory to be opened for reading, so it has to be turned away explicitly.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(CFileException::accessDenied, EISDIR);
  }
  // LOCK_NB makes a conflict fail at once instead of waiting. The lock goes with the descriptor
  // and ends when the file is closed.
  if (int lock = LockFor(nOpenFlags); lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return fail(CFileException::sharingViolation, error);
  }
  // Stored only after every check has passed, so a failed Open leaves the object closed.
  m_hFile = fd;
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (m_hFile == hFileNull) ThrowFileException(CFileException::invalidFile);
  char* p = static_cast<char*>(lpBuf);
  std::size_t done = 0;
  while (done < nCount) {
    // A read may return less than asked: if 60 of 100 bytes arrive, the next turn asks for 40 at
    // offset 60. A result below nCount therefore means the end of the file.
    ssize_t n = ::read(m_hFile, p + done, nCount - done);
    if (n < 0) {
      // A signal interrupted the call before any data moved, so it is simply repeated.
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    done += std::size_t(n);
  }
  return UINT(done);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (m_hFile == hFileNull) ThrowFileException(CFileException::invalidFile);
  const char* p = static_cast<const char*>(lpBuf);
  std::size_t done = 0;
  while (done < nCount) {
    ssize_t n = ::write(m_hFile, p + done, nCount - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    // A write that makes no progress is reported as a full disk; without this the loop would never
    // end.
    if (n == 0) ThrowFileException(CFileException::diskFull);
    done += std::size_t(n);
  }
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
  if (m_hFile == hFileNull) ThrowFileException(CFileException::invalidFile);
  // An unknown origin becomes -1 and is refused as a bad seek before the system is called.
  int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : -1;
  if (whence < 0) ThrowFileException(CFileException::badSeek);
  off_t pos = ::lseek(m_hFile, off_t(lOff), whence);
  if (pos < 0) ThrowErrno(errno);
  if (pos > off_t(LONG_MAX)) ThrowFileException(CFileException::badSeek);
  return LONG(pos);
}

DWORD CFile::GetPosition() const {
  if (m_hFile == hFileNull) ThrowFileException(CFileException::invalidFile);
  // Moving by zero from the current position reports it without changing it.
  off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
  if (pos < 0) ThrowErrno(errno);
  return DWORD(pos);
}

DWORD CFile::GetLength() const {
  if (m_hFile == hFileNull) ThrowFileException(CFileException::invalidFile);
  struct stat st {};
  if (::fstat(m_hFile, &st) != 0) ThrowErrno(errno);
  return DWORD(st.st_size);
}

void CFile::SetLength(DWORD dwNewLen) {
  if (m_hFile == hFileNull) ThrowFileException(CFileException::invalidFile);
  // Growing the file fills the new part with zeros. The file position does not move, even if it
  // now lies past the end.
  if (::ftruncate(m_hFile, off_t(dwNewLen)) != 0) ThrowErrno(errno);
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  // EINVAL comes from descriptors that cannot be synchronized, such as pipes, and is not treated
  // as a failure.
  if (::fsync(m_hFile) != 0 && errno != EINVAL) ThrowErrno(errno);
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  int fd = m_hFile;
  // Forgotten before the close, so if that throws, the destructor does not close the same number
  // again, which might by then belong to another file.
  m_hFile = hFileNull;
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

void CFile::Abort() {
  if (m_hFile == hFileNull) return;
  ::close(m_hFile);
  m_hFile = hFileNull;
}

void CFile::Rename(const char* lpszOldName, const char* lpszNewName) {
  std::string from = NativePath(lpszOldName);
  std::string to = NativePath(lpszNewName);
  // An existing file under the new name is replaced, as POSIX rename does.
  if (std::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(errno);
}

void CFile::Remove(const char* lpszFileName) {
  std::string path = NativePath(lpszFileName);
  if (::unlink(path.c_str()) != 0) ThrowErrno(errno);
}
