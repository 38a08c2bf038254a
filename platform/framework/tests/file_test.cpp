/*
 * Checks CFile against real files in a temporary directory, from opening and sharing to renaming
 * and use under a CArchive. Contents are prepared or checked through standard streams in several
 * cases, so that CFile is not judged by its own reading alone. Failures are looked at both ways
 * they are reported: Open returns false and fills an exception object, while constructors and the
 * other calls throw.
 */
#include "framework/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "framework/archive.h"
#include "framework/cstring.h"
#include "win/temp_station.h"

namespace fs = std::filesystem;

namespace {

// Every case gets its own station root, so paths inside it map as the
// programs' paths do.
class CFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "suite"); }

  std::string Path(const char* name) const { return (root_ / name).string(); }

  // Must stay declared before root_, which is initialised from it.
  win::testing::TempStation station_;
  const fs::path root_ = station_.root();
};

TEST_F(CFileTest, WriteSeekReadAndLength) {
  std::string path = Path("suite/data.bin");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(file.GetPosition(), 11u);
    // Offset 6 is the start of "world", so the read asks for 16 bytes and gets the 5 that are
    // left; the next read, at the end, gets 0.
    EXPECT_EQ(file.Seek(6, CFile::begin), 6);
    char buf[16] = {};
    EXPECT_EQ(file.Read(buf, 16), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(file.Read(buf, 16), 0);
    // The position still stands at 11, beyond the new end; SeekToEnd then brings it to 5.
    file.SetLength(5);
    EXPECT_EQ(file.SeekToEnd(), 5u);
    file.Close();
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
}

TEST_F(CFileTest, ProgramPathsMapToTheStationFiles) {
  // The temporary stream closes at the end of the statement, so the byte is in the file before it
  // is opened below.
  std::ofstream(root_ / "suite" / "IPSEED.cfg") << "x";
  // Differs from the real name in three ways: backslashes, a doubled separator and the case of the
  // letters.
  std::string programPath = root_.string() + "\\SUITE\\\\ipseed.CFG";
  CFile file;
  ASSERT_TRUE(file.Open(programPath.c_str(), CFile::modeRead));
  EXPECT_EQ(file.GetLength(), 1u);
}

TEST_F(CFileTest, OpenFailuresReportTheirCause) {
  // A directory with a file's name: it exists but cannot be opened as a file, which gives
  // accessDenied for reading and creating alike.
  fs::create_directories(root_ / "suite" / "folder.dat");
  struct Case {
    std::string path;
    UINT flags;
    int cause;
  } cases[] = {
      {Path("suite/missing.dat"), CFile::modeRead, CFileException::fileNotFound},
      {Path("nowhere/x.dat"), CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
      {Path("suite/folder.dat"), CFile::modeRead, CFileException::accessDenied},
      {Path("suite/folder.dat"), CFile::modeCreate | CFile::modeWrite, CFileException::accessDenied},
      {"", CFile::modeRead, CFileException::badPath},
  };
  for (const Case& c : cases) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error)) << c.path;
    EXPECT_EQ(error.m_cause, c.cause) << c.path;
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  }
  try {
    CFile file(Path("suite/missing.dat").c_str(), CFile::modeRead);
    // Reached only if the constructor failed to throw.
    FAIL();
  } catch (CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  }
}

TEST_F(CFileTest, ExclusiveUseIsGrantedOnce) {
  std::string path = Path("suite/shared.dat");
  CFile first(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
  CFile second;
  CFileException error;
  EXPECT_FALSE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  first.Close();
  // Closing the first file gives up its exclusive hold. Two readers that deny only writing can
  // then share the file.
  EXPECT_TRUE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
  CFile third;
  EXPECT_TRUE(third.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
}

TEST_F(CFileTest, CallsOnAClosedFileRaise) {
  CFile file;
  char c = 0;
  EXPECT_THROW(file.Read(&c, 1), CFileException);
  EXPECT_THROW(file.Write(&c, 1), CFileException);
  EXPECT_THROW(file.Seek(0, CFile::begin), CFileException);
  // Unlike the calls above, Close and Abort accept a file that was never opened.
  file.Close();
  file.Abort();
}

TEST_F(CFileTest, RenameAndRemove) {
  std::string from = Path("suite/a.dat");
  std::string to = Path("suite/b.dat");
  std::ofstream(from) << "a";
  CFile::Rename(from.c_str(), to.c_str());
  EXPECT_TRUE(fs::exists(to));
  CFile::Remove(to.c_str());
  EXPECT_FALSE(fs::exists(to));
  try {
    CFile::Remove(to.c_str());
    FAIL();
  } catch (CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  }
}

TEST_F(CFileTest, ArchiveOverAFile) {
  std::string path = Path("suite/strings.dat");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    ar << CString("first") << WORD(7);
    // Closing the archive writes out what it has buffered, so it must come before the file closes.
    ar.Close();
  }
  CFile file(path.c_str(), CFile::modeRead);
  // One byte for the string's length, five for "first" and two for the WORD make 8.
  EXPECT_EQ(file.GetLength(), 8u);
  CArchive ar(&file, CArchive::load);
  CString s;
  WORD w = 0;
  ar >> s >> w;
  EXPECT_TRUE(s == "first");
  EXPECT_EQ(w, 7);
}

}  // namespace
