/*
 * Checks how INI-style profile files are read and written through the Windows profile calls, using
 * a temporary folder made anew for each test. A typical test puts raw bytes on disk, makes a
 * profile call, and compares the returned count and buffer, or the file's bytes afterwards, with
 * what is expected. Tables cover lookup, truncation, integer parsing and edits; later tests turn
 * to failed writes, links, special files and changes made outside the profile calls. The fixture
 * removes the folder and clears the write hook after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "win/profile.h"
#include "win/station.h"
#include "win/trace.h"

namespace {
namespace fs = std::filesystem;

// Reads in binary so that line endings and NUL bytes compare exactly. A file that can't be opened
// gives an empty string, the same as an empty file.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The list a double-zero-terminated buffer holds, joined with '|'.
std::string List(const char* buf, int n) {
  // Each item is read up to its zero, then i steps over that zero. For "a", zero, "bb", zero with
  // n = 5, i goes 0, 2, 5 and the result is "a|bb". An empty entry shows up as an extra '|', so
  // stray zeros inside the count are not hidden.
  std::string out;
  for (int i = 0; i < n;) {
    std::string item(buf + i);
    if (!out.empty() || i > 0) out += '|';
    out += item;
    i += int(item.size()) + 1;
  }
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/h2prXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    base_ = name;
    ::setenv("TESSARON_ROOT", (base_ / "r").c_str(), 1);
    suite_ = win::StationFolder("suite");
    file_ = (suite_ / "test.ini").string();
  }
  void TearDown() override {
    // Clearing the hook here as well keeps a test that stops early from making the next test's
    // writes fail.
    win::detail::SetAtomicWriteHook({});
    ::unsetenv("TESSARON_ROOT");
    fs::remove_all(base_);
  }
  // The temporary stream truncates the old content and closes at the end of the statement, so the
  // text is on disk before the next profile call.
  void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  // Also checks that the returned count equals the length of the text. The X fill makes a missing
  // terminator show as a wrong length instead of passing on leftover zeros. size must not exceed
  // the 256 bytes of buf.
  std::string Get(const char* section, const char* key, const char* def = "dflt", int size = 64) {
    char buf[256];
    std::memset(buf, 'X', sizeof buf);
    int n = GetPrivateProfileString(section, key, def, buf, size, file_.c_str());
    EXPECT_EQ(std::strlen(buf), std::size_t(n));
    return buf;
  }
  fs::path base_, suite_;
  std::string file_;
};

constexpr const char* kSample =
    "; leading comment\r\n"
    "[Tessaron]\r\n"
    "Protocols = IP, IPX \r\n"
    "  stacks=WINSOCK\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    ";Commented=yes\r\n"
    "NoEquals\r\n"
    "Empty=\r\n"
    "Inline=a ; not a comment\r\n"
    "\r\n"
    "[ Spaced Section ]\r\n"
    "k=v\r\n"
    "[tessaron]\r\n"
    "Late=ignored\r\n";

TEST_F(ProfileTest, ReadsFollowWindowsRules) {
  Put(kSample);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"Tessaron", "Protocols", "IP, IPX"},
      {"TESSARON", "STACKS", "WINSOCK"},
      {"Tessaron", "Quoted", "  spaced  "},
      {"Tessaron", "Single", "x"},
      {"Tessaron", "Half", "\"open"},
      {"Tessaron", "Dup", "first"},
      {"Tessaron", "Commented", "dflt"},
      {"Tessaron", ";Commented", "dflt"},
      {"Tessaron", "NoEquals", "dflt"},
      {"Tessaron", "Empty", ""},
      {"Tessaron", "Inline", "a ; not a comment"},
      {"Tessaron", "Late", "dflt"},  // a second section of the same name is not read
      {"spaced section", "K", "v"},
      {"Missing", "k", "dflt"},
      {"Tessaron", "Missing", "dflt"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  // A null default acts as an empty string, and the next check shows that a default loses its
  // trailing blanks.
  EXPECT_EQ(Get("Tessaron", "Missing", nullptr), "");
  EXPECT_EQ(Get("Tessaron", "Missing", "trail   "), "trail");
}

// A NUL byte in a file (a damaged or binary file) ends that line's text: the
// count returned is the length of the text the caller sees, and enumerations
// stay one name per entry. A write elsewhere keeps the line as it was.
TEST_F(ProfileTest, NulByteEndsTheLinesText) {
  using namespace std::string_literals;
  // The s suffix keeps the whole length; built from a plain literal, the string would stop at the
  // first NUL, after "[S".
  const std::string text = "[S\0junk]\nNul=ab\0cd\nK\0ey=x\nafter=1\n"s;
  Put(text);
  char buf[32];
  EXPECT_EQ(GetPrivateProfileString("S", "Nul", "", buf, sizeof buf, file_.c_str()), 2);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(Get("S", "after"), "1");
  int n = GetPrivateProfileString("S", nullptr, "", buf, sizeof buf, file_.c_str());
  // The line with K has its NUL before the '=', so its text is just "K", which is no entry and is
  // not listed.
  EXPECT_EQ(List(buf, n), "Nul|after");
  n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(List(buf, n), "S");
  ASSERT_TRUE(WritePrivateProfileString("S", "after", "2", file_.c_str()));
  // Only the value of "after" differs. The bytes behind each NUL are still there, so a write must
  // work from the raw lines and not from the shortened text.
  EXPECT_EQ(Slurp(file_), "[S\0junk]\nNul=ab\0cd\nK\0ey=x\nafter=2\n"s);
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
  char buf[16];
  EXPECT_EQ(GetPrivateProfileString("A", "b", "def", buf, sizeof buf, (suite_ / "none.ini").c_str()), 3);
  EXPECT_STREQ(buf, "def");
  EXPECT_EQ(GetPrivateProfileInt("A", "b", 77, (suite_ / "none.ini").c_str()), 77);
  // With a null section the default is not used: the result is an empty list, with count 0 and two
  // zeros in the buffer.
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "def", buf, sizeof buf, (suite_ / "none.ini").c_str()), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\0');
  EXPECT_FALSE(fs::exists(suite_ / "none.ini"));
}

// A single value is cut to size - 1 characters, a list to size - 2. The full key list of S takes 4
// + 2 + 3 + 4 = 13 bytes with a zero after each name, so size 14 holds it with the closing zero,
// while size 13 leaves room for 11 and cuts "ccc" to "cc".
TEST_F(ProfileTest, TruncationTable) {
  Put("[S]\nkey=abcdefghij\na=1\nbb=22\nccc=333\n[T]\n[U]\n");
  struct Case {
    const char* section;
    const char* key;
    int size;
    int result;
    std::string list;  // for lists, joined with '|'
  } cases[] = {
      {"S", "key", 64, 10, "abcdefghij"}, {"S", "key", 11, 10, "abcdefghij"}, {"S", "key", 10, 9, "abcdefghi"},
      {"S", "key", 1, 0, ""},
      // Lists: the count includes the zeros between names but not the last one.
      {"S", nullptr, 64, 13, "key|a|bb|ccc"},
      {"S", nullptr, 14, 13, "key|a|bb|ccc"},
      {"S", nullptr, 13, 11, "key|a|bb|cc"},  // cut: size - 2, ends in two zeros
      {"S", nullptr, 12, 10, "key|a|bb|c"},
      {"S", nullptr, 6, 4, "key"},
      {"S", nullptr, 2, 0, ""},
      {nullptr, nullptr, 64, 6, "S|T|U"},
      {nullptr, nullptr, 5, 3, "S|T"},
      {"T", nullptr, 64, 0, ""},
      {"Missing", nullptr, 64, 0, ""},
  };
  for (const auto& c : cases) {
    char buf[80];
    std::memset(buf, 'X', sizeof buf);
    int n = GetPrivateProfileString(c.section, c.key, "d", buf, c.size, file_.c_str());
    EXPECT_EQ(n, c.result) << (c.section ? c.section : "null") << " size " << c.size;
    if (c.key == nullptr) {
      EXPECT_EQ(List(buf, n), c.list) << "size " << c.size;
      // Two zeros end the list: right after the count when cut, else the
      // last name's zero and one more.
      const bool cut = n == c.size - 2 && c.size > 2;
      // For the whole list with n = 13 the zeros are at 12 and 13; for the cut one with n = 11
      // they are at 11 and 12. An empty list has them at 0 and 1.
      const int at = (cut || n == 0) ? n : n - 1;
      EXPECT_EQ(buf[at], '\0') << "size " << c.size;
      EXPECT_EQ(buf[at + 1], '\0') << "size " << c.size;
    } else {
      EXPECT_EQ(std::string(buf), c.list);
    }
    // buf is larger than the biggest size in the table, so the byte just past the stated size is
    // still the X fill unless the call overran.
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the buffer, size " << c.size;
  }
}

TEST_F(ProfileTest, IntParsingTable) {
  // Parsing stops at the first character that is no digit, so "12abc" gives 12 and "0x10" gives 0.
  // Text without a number gives 0, but an empty value gives the default 99. 70000 wraps at 65536
  // to 4464, while 40000 stays positive.
  Put("[N]\na=42\nb=  -17\nc=12abc\nd=abc\ne=\nf=+5\ng=40000\nh=70000\ni=\"9\"\nj=0x10\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"a", 42}, {"b", -17}, {"c", 12},    {"d", 0},    {"e", 99}, {"f", 5},
               {"g", 40000}, {"h", 4464}, {"i", 9}, {"j", 0}, {"missing", 99}};
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileInt("n", c.key, 99, file_.c_str()), c.expected) << c.key;
}

// An edit follows the file's own line endings, and a new file gets CR LF. A replaced key keeps the
// spelling it has in the file, a new key goes before the blank line that closes its section, and a
// null key removes each section of that name, here both [A] and [a].
TEST_F(ProfileTest, WritesKeepStyleAndOrder) {
  struct Case {
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"[A]\nk=v\n", "a", "K", "w", "[A]\nk=w\n"},
      {"[A]\nk=v\n\n[B]\nx=1\n", "A", "n", "2", "[A]\nk=v\nn=2\n\n[B]\nx=1\n"},
      {"[A]\r\nk=v\r\n", "B", "x", "1", "[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n"},
      {"[A]\nk=v\nj=1\n", "A", "k", nullptr, "[A]\nj=1\n"},
      {"[A]\nk=v\n[B]\nx=1\n[a]\nz=2\n", "A", nullptr, nullptr, "[B]\nx=1\n"},
      {"; c\n[A]\nk = v\n", "A", "k", " spaced ", "; c\n[A]\nk= spaced \n"},
      {"[A]\nk=v", "A", "m", "1", "[A]\nk=v\nm=1\n"},
  };
  for (const auto& c : cases) {
    Put(c.before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file_.c_str())) << c.before;
    EXPECT_EQ(Slurp(file_), c.after) << c.before;
  }
  // Deleting what is not there writes nothing and creates no file.
  const std::string none = (suite_ / "absent.ini").string();
  EXPECT_TRUE(WritePrivateProfileString("A", "k", nullptr, none.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, none.c_str()));
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(ProfileTest, WriteReadsBack) {
  ASSERT_TRUE(WritePrivateProfileString("Files", "Cfg", "ipseed.cfg", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Files", "ReqSeq", "78", file_.c_str()));
  EXPECT_EQ(Get("files", "cfg"), "ipseed.cfg");
  EXPECT_EQ(GetPrivateProfileInt("FILES", "reqseq", 77, file_.c_str()), 78);
  char buf[64];
  // The section call returns whole "key=value" entries, unlike the key list that a null key gives.
  int n = GetPrivateProfileSection("Files", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(List(buf, n), "Cfg=ipseed.cfg|ReqSeq=78");
}

// The refused names and values would change the file's structure if written: a line break starts a
// new line, '=' in a key moves the split, and ']' ends a section header early. Empty names and a
// null section are refused too.
TEST_F(ProfileTest, BadNamesAndValuesAreRefused) {
  Put("[A]\nk=v\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"A", "k", "two\nlines"}, {"A", "k\rx", "v"}, {"A", "a=b", "v"}, {"A\n[B", "k", "v"},
               {"A]", "k", "v"},          {"A", "", "v"},   {"", "k", "v"},     {nullptr, "k", "v"}};
  for (const auto& c : cases) EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, file_.c_str()));
  EXPECT_EQ(Slurp(file_), "[A]\nk=v\n");
}

TEST_F(ProfileTest, FailedWriteLeavesOldFileWhole) {
  Put("[A]\nk=v\n");
  // A hook that returns false makes the write fail, which must leave the previous content
  // untouched.
  win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "w", file_.c_str()));
  EXPECT_EQ(Slurp(file_), "[A]\nk=v\n");
  win::detail::SetAtomicWriteHook({});

  const fs::path dir = suite_ / "dir.ini";
  fs::create_directory(dir);
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "w", dir.c_str()));
  // The failed write to the directory has no effect on reads of the ordinary file beside it.
  EXPECT_EQ(Get("A", "k", "none"), "v");
}

TEST_F(ProfileTest, WriteThroughALinkUpdatesItsTarget) {
  const fs::path target = base_ / "shared.ini";
  std::ofstream(target, std::ios::binary) << "[A]\r\nk=v\r\n";
  fs::remove(file_);
  fs::create_symlink(target, file_);
  ASSERT_TRUE(WritePrivateProfileString("A", "k2", "w", file_.c_str()));
  // Renaming a new file over the link itself would replace the link and leave the target old, so
  // both the link and the target's bytes are checked.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(Slurp(target), "[A]\r\nk=v\r\nk2=w\r\n");
  EXPECT_EQ(Get("A", "k2"), "w");
}

TEST_F(ProfileTest, OnlyRegularFilesUpToTheBoundAreRead) {
  const fs::path fifo = suite_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = suite_ / "big.ini";
  std::ofstream(big, std::ios::binary) << "[A]\nk=v\n";
  // Growing the file to one byte past the bound leaves its valid first lines in place, so getting
  // the default below shows that the size was refused, not that the key was absent.
  fs::resize_file(big, win::kMaxReadFileSize + 1);
  for (const fs::path& file : {fifo, fs::path("/dev/zero"), big}) {
    // A new capture for each file means the message found below was written for that file and not
    // for an earlier one.
    win::TraceCapture trace;
    char buf[16];
    // Read as a missing file, and said so: no wait for a writer, no endless read.
    EXPECT_EQ(GetPrivateProfileString("A", "k", "dflt", buf, sizeof buf, file.c_str()), 4) << file;
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(GetPrivateProfileInt("A", "k", 7, file.c_str()), 7);
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str()), 0);
    EXPECT_NE(trace.Text().find(file.string()), std::string::npos) << trace.Text();
    EXPECT_NE(trace.Text().find("read as a missing file"), std::string::npos) << trace.Text();
  }
  // Writes leave what is no regular file alone.
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", fifo.c_str()));
  // Still a FIFO: the refused write did not put a regular file in its place.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", "/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(ProfileTest, ChangesMadeBesideTheReaderAreSeen) {
  // Each step changes the file outside the profile calls, as another
  // process would: other size, same size at once, a new file renamed in.
  Put("[A]\nk=1\n");
  EXPECT_EQ(Get("A", "k"), "1");
  Put("[A]\nk=22\n");
  EXPECT_EQ(Get("A", "k"), "22");
  Put("[A]\nk=33\n");
  // "33" has the same size as "22" and may carry the same timestamp, so comparing size and time
  // alone could return the old value.
  EXPECT_EQ(Get("A", "k"), "33");
  std::ofstream(suite_ / "new.ini", std::ios::binary) << "[A]\nk=44\n";
  fs::rename(suite_ / "new.ini", file_);
  EXPECT_EQ(Get("A", "k"), "44");
  // An old file, read from the parsed copy, still sees a change of its own.
  Put("[A]\nk=55\n");
  const auto old = fs::last_write_time(file_) - std::chrono::hours(1);
  // The file is dated back an hour so that it no longer counts as just changed. The write that
  // follows must still replace what the two reads returned.
  fs::last_write_time(file_, old);
  EXPECT_EQ(Get("A", "k"), "55");
  EXPECT_EQ(Get("A", "k"), "55");
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "66", file_.c_str()));
  EXPECT_EQ(Get("A", "k"), "66");
  fs::remove(file_);
  // Once the file is gone the default comes back, not a value remembered from earlier reads.
  EXPECT_EQ(Get("A", "k"), "dflt");
}

TEST_F(ProfileTest, BareNameMeansWindowsFolderAndBackslashPathsResolve) {
  ASSERT_TRUE(WritePrivateProfileString("ZEDA", "xltrlog", "x.err", "CORLAN.INI"));
  EXPECT_NE(Slurp(win::StationFolder("windows") / "CORLAN.INI").find("xltrlog=x.err"), std::string::npos);
  std::ofstream(suite_ / "tblpopup.ini") << "[Popup]\nKind=3\n";
  // The file on disk is "tblpopup.ini", so the lookup has to accept a backslash as separator and
  // ignore the case of the name.
  const std::string path = suite_.string() + "\\" + "TBLPOPUP.INI";
  EXPECT_EQ(GetPrivateProfileInt("Popup", "Kind", 0, path.c_str()), 3);
  ASSERT_TRUE(WriteProfileString("IMGSERV", "ROOTDIR", "/srv/tftp/"));
  char buf[64];
  // The count is the 10 characters of "/srv/tftp/", without the terminator. These calls name no
  // file, and the read finds what WriteProfileString stored.
  EXPECT_EQ(GetProfileString("imgserv", "rootdir", "", buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "/srv/tftp/");
  EXPECT_EQ(GetProfileInt("imgserv", "none", 5), 5);
  // No step of this test writes Protocols, so "IP" with its count of 2 has to be in place already;
  // the earlier bare-name write went to the windows folder.
  EXPECT_EQ(GetPrivateProfileString("Tessaron", "Protocols", "", buf, sizeof buf,
                                    (win::StationFolder("suite").string() + "\\CORLAN.INI").c_str()),
            2);
  EXPECT_STREQ(buf, "IP");
}

}  // namespace
