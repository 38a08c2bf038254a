// The upgrade's file edits: the key and address matches (interface 1 is not
// 12, 10.1.1.5 is not 10.1.1.50), each edit over tables of texts with every
// line end, then the files: hand-written expected files byte for byte, and
// every failure (missing, unreadable, unwritable, locked by another process)
// leaving the file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bootward/imgedit.h"
#include "win/station.h"
#include "win/temp_station.h"

namespace {

namespace fs = std::filesystem;
using namespace bootward;
using namespace std::chrono_literals;

using win::testing::ReadFileText;
using win::testing::WriteFileText;

TEST(ImgEditMatch, KeyIsAWordOfItsOwn) {
  struct Case {
    const char* line;
    const char* key;
    bool has;
  };
  // A key must have the line's start or white space before it and white space or the line's end
  // behind it, so neither '=' nor a further digit will do. A failed hit does not end the search:
  // in the line with .12 and then .1, the second one counts. Case matters, and an empty key
  // matches nothing.
  const Case cases[] = {
      {"hvAgMyIfImgFname.1 \"a.img\"", "hvAgMyIfImgFname.1", true},
      {"hvAgMyIfImgFname.12 \"a.img\"", "hvAgMyIfImgFname.1", false},
      {"hvAgMyIfImgFname.1", "hvAgMyIfImgFname.1", true},
      {"hvAgMyIfImgFname.1\t\"a.img\"", "hvAgMyIfImgFname.1", true},
      {"  hvAgMyIfImgFname.1 x", "hvAgMyIfImgFname.1", true},
      {"hvAgMyIfImgFname.12 x hvAgMyIfImgFname.1 y", "hvAgMyIfImgFname.1", true},
      {"xhvAgMyIfImgFname.1 x", "hvAgMyIfImgFname.1", false},
      {"hvAgMyIfImgFname.1=x", "hvAgMyIfImgFname.1", false},
      {"hvAgMyIfImgFname.2 x", "hvAgMyIfImgFname.1", false},
      {"hvagmyifimgfname.1 x", "hvAgMyIfImgFname.1", false},
      {"anything", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(bLineHasKey(c.line, c.key), c.has);
  }
}

TEST(ImgEditMatch, IpFieldEqualsTheAddress) {
  struct Case {
    const char* line;
    const char* addr;
    bool has;
  };
  const Case cases[] = {
      {"iphub00001|ht=ethernet|ha=0a3fd6000005|ip=10.1.1.5|hd=/srv|bf=old.img", "10.1.1.5", true},
      {"iphub00002|ht=ethernet|ha=0a3fd6000050|ip=10.1.1.50|hd=/srv|bf=old.img", "10.1.1.5", false},
      {"iphub00001|ht=ethernet|ha=0a3fd6000005|ip=10.1.1.5|hd=/srv|bf=old.img", "10.1.1.50", false},
      {"iphub00001|ip=10.1.1.5", "10.1.1.5", true},
      {"iphub00001|ip=10.1.1.5", "10.1.1", false},
      {"hub5:ht=1:ha=0a3fd6000005:ip=10.1.1.5:bf=old.img:", "10.1.1.5", true},
      {"\tip=10.1.1.5:\\", "10.1.1.5", true},
      {"iphub00001|zip=10.1.1.5", "10.1.1.5", false},
      {"iphub00001|hd=/srv/ip=10.1.1.5|ip=10.1.1.6", "10.1.1.5", false},
      {"iphub00001|ha=0a3fd6000005|bf=/boot/10.1.1.5", "10.1.1.5", false},
      {"ip=10.1.1.5", "10.1.1.5", false},  // a host name, not a tag
      {"iphub00001|ip=", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(bLineHasIp(c.line, c.addr), c.has);
  }
}

// One row for the text edits, which work on strings without touching a file. Where the result is
// not kEditWritten, out repeats in, because a refused edit must hand back its input unchanged.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
  int result;
};

TEST(ImgEditText, Cfg46kReplacesTheFirstImageLine) {
  // With CR LF this line takes 255 characters. The edit stops there and reports kEditNoLine
  // instead of going on to the image line behind it.
  const std::string x253(253, 'x');
  const TextCase cases[] = {
      {"comments first", "# a\r\n# b\r\nold.img\r\nnext\r\n", "# a\r\n# b\r\nnew.img\r\nnext\r\n", kEditWritten},
      {"an empty line is passed over", "\r\n# a\r\n\r\nold.img\r\n", "\r\n# a\r\n\r\nnew.img\r\n", kEditWritten},
      {"LF ends", "# a\nold.img\nnext\n", "# a\nnew.img\nnext\n", kEditWritten},
      {"no final end", "old.img", "new.img", kEditWritten},
      {"only comments", "# a\r\n#old.img\r\n", "# a\r\n#old.img\r\n", kEditNoLine},
      {"empty file", "", "", kEditNoLine},
      {"a long line stops the reader", "# a\r\n" + x253 + "\r\nold.img\r\n", "# a\r\n" + x253 + "\r\nold.img\r\n",
       kEditNoLine},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    EXPECT_EQ(s46kCfgText(c.in, "new.img", &result), c.out);
    EXPECT_EQ(result, c.result);
  }
  // An empty name would blank the image line, and a line break would split it in two. Such values
  // are refused before the text is touched.
  for (const char* bad : {"", "new\r\nx.img", "new\x1a.img"}) {
    int result = -1;
    EXPECT_EQ(s46kCfgText("old.img\r\n", bad, &result), "old.img\r\n");
    EXPECT_EQ(result, kEditBadValue);
  }
}

TEST(ImgEditText, Cfg52kEditsTheAgentsInterfaceOnly) {
  // A matching line is rewritten whole, so text before the key, like the "x" in the third case, is
  // lost. That line also holds two keys, and the image key wins. The image line is the condition
  // for the rest: without one for this interface, even a matching configuration line stays as it
  // was.
  const TextCase cases[] = {
      {"interface 2 of 2, 3 and 12",
       "# agent\r\n"
       "hvAgMyIfImgFname.2 \"old.img\"\r\n"
       "hvAgMyIfImgFname.3 \"old.img\"\r\n"
       "hvAgMyIfImgFname.12 \"old.img\"\r\n"
       "hvAgMyIfCfgFname.2 \"old.cfg\"\r\n"
       "hvAgMyIfCfgFname.3 \"old.cfg\"\r\n"
       "hvAgMyIfNxtBootIpAddr.2 10.9.9.9\r\n"
       "hvAgMyIfNxtBootIpAddr.12 10.9.9.9\r\n"
       "hvAgInfoNxtBootDfltGwAddr.0 10.1.1.1\r\n",
       "# agent\r\n"
       "hvAgMyIfImgFname.2 \"/srv/tftp/new.img\"\r\n"
       "hvAgMyIfImgFname.3 \"old.img\"\r\n"
       "hvAgMyIfImgFname.12 \"old.img\"\r\n"
       "hvAgMyIfCfgFname.2 \"/srv/tftp/hub52.cfg\"\r\n"
       "hvAgMyIfCfgFname.3 \"old.cfg\"\r\n"
       "hvAgMyIfNxtBootIpAddr.2 10.1.1.5\r\n"
       "hvAgMyIfNxtBootIpAddr.12 10.9.9.9\r\n"
       "hvAgInfoNxtBootDfltGwAddr.0 10.1.1.1\r\n",
       kEditWritten},
      {"comments, empty lines and LF ends",
       "#hvAgMyIfImgFname.2 \"old.img\"\n\nhvAgMyIfImgFname.2 \"old.img\"\n\n",
       "#hvAgMyIfImgFname.2 \"old.img\"\n\nhvAgMyIfImgFname.2 \"/srv/tftp/new.img\"\n\n", kEditWritten},
      {"the image key decides before the others",
       "x hvAgMyIfCfgFname.2 hvAgMyIfImgFname.2\r\n", "hvAgMyIfImgFname.2 \"/srv/tftp/new.img\"\r\n", kEditWritten},
      {"every image line", "hvAgMyIfImgFname.2 a\r\nhvAgMyIfImgFname.2 b",
       "hvAgMyIfImgFname.2 \"/srv/tftp/new.img\"\r\nhvAgMyIfImgFname.2 \"/srv/tftp/new.img\"", kEditWritten},
      {"no image line: nothing changes", "hvAgMyIfImgFname.12 \"old.img\"\r\nhvAgMyIfCfgFname.2 \"old.cfg\"\r\n",
       "hvAgMyIfImgFname.12 \"old.img\"\r\nhvAgMyIfCfgFname.2 \"old.cfg\"\r\n", kEditNoLine},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    // The image value is the folder and the name joined as they are, so the folder has to bring
    // its own slash. The configuration path is written as given, in quotes, and the address
    // without quotes.
    EXPECT_EQ(s52kCfgText(c.in, 2, "/srv/tftp/", "new.img", "/srv/tftp/hub52.cfg", "10.1.1.5", &result), c.out);
    EXPECT_EQ(result, c.result);
  }
  struct Bad {
    const char* image;
    const char* cfg;
    const char* addr;
  };
  // A quote inside a name would end the quoted value early, and a line break in the address would
  // add a line of its own to the file. One bad value refuses the whole edit, even when the image
  // name is good.
  for (const Bad& b : {Bad{"", "a.cfg", "10.1.1.5"}, Bad{"n\"ew.img", "a.cfg", "10.1.1.5"},
                       Bad{"new.img", "a\".cfg", "10.1.1.5"}, Bad{"new.img", "a.cfg", "10.1.1.5\r\nx"}}) {
    int result = -1;
    const std::string in = "hvAgMyIfImgFname.2 \"old.img\"\r\n";
    EXPECT_EQ(s52kCfgText(in, 2, "/srv/tftp/", b.image, b.cfg, b.addr, &result), in);
    EXPECT_EQ(result, kEditBadValue);
  }
}

TEST(ImgEditText, PrbEditsItsSubIndexOnly) {
  // Row 1 gets the new image and the save mode writeIfDiff, whatever mode stood there, while row
  // 11 and the commented line keep their text. A save mode line alone is not enough: without the
  // image line nothing is written.
  const TextCase cases[] = {
      {"row 1 of 1 and 11",
       "hvPRBImgFname.1 \"old.img\"\r\nhvPRBImgFname.11 \"old.img\"\r\n"
       "hvPRBInfoImgSaveMode.1 always\r\nhvPRBInfoImgSaveMode.11 always\r\n#hvPRBImgFname.1 x\r\n",
       "hvPRBImgFname.1 \"/srv/tftp/prb.img\"\r\nhvPRBImgFname.11 \"old.img\"\r\n"
       "hvPRBInfoImgSaveMode.1 writeIfDiff\r\nhvPRBInfoImgSaveMode.11 always\r\n#hvPRBImgFname.1 x\r\n",
       kEditWritten},
      {"the image key is tested first", "hvPRBInfoImgSaveMode.1 hvPRBImgFname.1\n",
       "hvPRBImgFname.1 \"/srv/tftp/prb.img\"\n", kEditWritten},
      {"no image line", "hvPRBInfoImgSaveMode.1 always\r\n", "hvPRBInfoImgSaveMode.1 always\r\n", kEditNoLine},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    EXPECT_EQ(sPrbCfgText(c.in, 1, "/srv/tftp/", "prb.img", &result), c.out);
    EXPECT_EQ(result, c.result);
  }
}

TEST(ImgEditText, BootpRewritesTheAgentsBootFile) {
  const std::string five = "iphub00005|ht=ethernet|ha=0a3fd6000005|ip=10.1.1.5|hd=/srv/tftp|bf=old.img";
  const std::string fifty = "iphub00050|ht=ethernet|ha=0a3fd6000050|ip=10.1.1.50|hd=/srv/tftp|bf=old.img";
  // The new value itself has a colon after the drive letter, although ':' can also separate tags
  // in these tables.
  const std::string newFive = "iphub00005|ht=ethernet|ha=0a3fd6000005|ip=10.1.1.5|hd=/srv/tftp|bf=c:\\boot\\new.img";
  // In the line separated by colons, everything from bf= to the line's end is replaced, so hd=/x:
  // goes too; in the one separated by bars, the tag behind bf= is kept. Only the first line with
  // the address is looked at: if it has no bf=, a later line that has one is not tried.
  const TextCase cases[] = {
      {".50 before .5", fifty + "\r\n" + five + "\r\n", fifty + "\r\n" + newFive + "\r\n", kEditWritten},
      {"LF ends, no final end", five + "\n" + fifty, newFive + "\n" + fifty, kEditWritten},
      {"comments and empty lines first", "# ip=10.1.1.5|bf=x\r\n\r\n" + five + "\r\n",
       "# ip=10.1.1.5|bf=x\r\n\r\n" + newFive + "\r\n", kEditWritten},
      {"only the first line of the address", five + "\r\n" + five + "\r\n", newFive + "\r\n" + five + "\r\n",
       kEditWritten},
      {"bf= to the line's end", "hub5:ip=10.1.1.5:bf=old.img:hd=/x:\n", "hub5:ip=10.1.1.5:bf=c:\\boot\\new.img\n",
       kEditWritten},
      {"tags behind bf= stay", "iphub00005|bf=old.img|ip=10.1.1.5|hd=/x\r\n",
       "iphub00005|bf=c:\\boot\\new.img|ip=10.1.1.5|hd=/x\r\n", kEditWritten},
      {"no line for the address", fifty + "\r\n", fifty + "\r\n", kEditNoLine},
      {"the line without bf=", "iphub00005|ip=10.1.1.5\r\n" + five + "\r\n", "iphub00005|ip=10.1.1.5\r\n" + five + "\r\n",
       kEditNoBootFile},
      {"bf= inside another value is no tag", "iphub00005|ip=10.1.1.5|hd=/a/bf=x\r\n",
       "iphub00005|ip=10.1.1.5|hd=/a/bf=x\r\n", kEditNoBootFile},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    EXPECT_EQ(sBootpText(c.in, "10.1.1.5", "c:\\boot\\", "new.img", &result), c.out);
    EXPECT_EQ(result, c.result);
    // A table without a line for the agent, or with one that has no bf=, counts as done just like
    // a written one. Only the refused values below make bBootpRewriteDone return false.
    EXPECT_EQ(bBootpRewriteDone(result), true);
  }
  // A '|' in the name would smuggle a further tag into the line, here a new hd=.
  for (const char* bad : {"", "new|hd=/etc", "new\r\n.img"}) {
    int result = -1;
    EXPECT_EQ(sBootpText(five, "10.1.1.5", "/srv/", bad, &result), five);
    EXPECT_EQ(result, kEditBadValue);
    EXPECT_FALSE(bBootpRewriteDone(result));
  }
}

// Runs fn on a thread of its own without the capabilities that let root pass
// over file modes (capabilities are per thread), so a folder's mode counts.
void WithoutFileOverride(const std::function<void()>& fn) {
  // The raw system calls change the calling thread alone, so the reduced rights end with this
  // thread and the test's own thread keeps its rights. The join makes it sound to capture fn by
  // reference and lets the caller read results at once.
  std::thread worker([&] {
    // Without root the file modes already apply, and nothing has to be dropped.
    if (::geteuid() == 0) {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      // Version 3 of the interface spreads 64 capabilities over two 32-bit words, so the kernel
      // fills two elements. Capability 1, for example, is bit 1 of element 0.
      __user_cap_data_struct data[2] = {};
      ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
      // Only the effective set is cleared, as that is the one the kernel checks on file access.
      // The current sets are read first so that all other capabilities are written back unchanged.
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
      ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
    fn();
  });
  worker.join();
}

// Gives each test a folder of its own to edit in, and undoes what a test may do to writing: the
// hook and the folder's mode.
class ImgEditFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_); }
  // Runs even after a failed assertion and before station_ is destroyed. The hook is not part of
  // the fixture and would outlive it, and in a folder left at 0555 nothing could be deleted.
  void TearDown() override {
    win::detail::SetAtomicWriteHook({});
    ::chmod(root_.c_str(), 0755);
  }
  // Files of the folder other than the ones named.
  int Others(std::initializer_list<const char*> names) {
    // Looks at the folder's own entries only, subfolders included. A result of 0 means nothing
    // unexpected is there, not that every named file exists.
    int n = 0;
    for (const auto& e : fs::directory_iterator(root_)) {
      bool named = false;
      for (const char* name : names) named = named || e.path().filename() == name;
      if (!named) ++n;
    }
    return n;
  }
  // Members are initialised in the order they are declared, and each of the next two is built from
  // the one before, so this order must stay.
  win::testing::TempStation station_;
  fs::path root_ = station_.root() / "tftp";
  // The closing slash is needed because the edits put the file name directly behind this text.
  std::string rootDir_ = root_.string() + "/";
};

TEST_F(ImgEditFiles, Cfg52kAndItsPrbRowsEqualTheHandWrittenFile) {
  const fs::path cfg = root_ / "hub52.cfg";
  WriteFileText(cfg,
        "# 52k agent, interface 1\r\n"
        "\r\n"
        "hvAgInfoNxtBootDfltGwAddr.0 10.1.1.1\r\n"
        "hvAgMyIfImgFname.1 \"/old/hub52.img\"\r\n"
        "hvAgMyIfImgFname.12 \"/old/hub52.img\"\r\n"
        "hvAgMyIfCfgFname.1 \"/old/hub52.cfg\"\r\n"
        "hvAgMyIfNxtBootIpAddr.1 0.0.0.0\r\n"
        "hvAgMyIfNxtBootNetMask.1 255.255.255.0\r\n"
        "# PRB rows\r\n"
        "hvPRBImgFname.1 \"/old/prb.img\"\r\n"
        "hvPRBInfoImgSaveMode.1 never\r\n"
        "hvPRBImgFname.2 \"/old/prb.img\"\r\n"
        "hvPRBInfoImgSaveMode.2 never\r\n"
        "hvPRBImgFname.3 \"/old/prb.img\"\r\n");
  const std::string path = cfg.string();
  // The path is passed twice: first as the file to edit, then as the value of its own
  // configuration line. The three edits run one after the other on the same file, so each must
  // keep what the one before wrote.
  ASSERT_EQ(iEdit52kCfg(path, 1, rootDir_, "h52v311.img", path, "10.1.1.25"), kEditWritten);
  ASSERT_EQ(iEditPrbCfg(path, 1, rootDir_, "prbv120.img"), kEditWritten);
  ASSERT_EQ(iEditPrbCfg(path, 2, rootDir_, "prbv121.img"), kEditWritten);
  EXPECT_EQ(ReadFileText(cfg),
            "# 52k agent, interface 1\r\n"
            "\r\n"
            "hvAgInfoNxtBootDfltGwAddr.0 10.1.1.1\r\n"
            "hvAgMyIfImgFname.1 \"" + rootDir_ + "h52v311.img\"\r\n"
            "hvAgMyIfImgFname.12 \"/old/hub52.img\"\r\n"
            "hvAgMyIfCfgFname.1 \"" + path + "\"\r\n"
            "hvAgMyIfNxtBootIpAddr.1 10.1.1.25\r\n"
            "hvAgMyIfNxtBootNetMask.1 255.255.255.0\r\n"
            "# PRB rows\r\n"
            "hvPRBImgFname.1 \"" + rootDir_ + "prbv120.img\"\r\n"
            "hvPRBInfoImgSaveMode.1 writeIfDiff\r\n"
            "hvPRBImgFname.2 \"" + rootDir_ + "prbv121.img\"\r\n"
            "hvPRBInfoImgSaveMode.2 writeIfDiff\r\n"
            "hvPRBImgFname.3 \"/old/prb.img\"\r\n");
  // Only the lock file is left beside it: no temporary file.
  EXPECT_EQ(Others({"hub52.cfg", "hub52.cfg.lock"}), 0);
}

TEST_F(ImgEditFiles, BootpTableEqualsTheHandWrittenFile) {
  const fs::path table = root_ / "bootptab";
  // The line for .250 stands before the one for .25, so a match on the beginning of the address
  // would rewrite the wrong host.
  WriteFileText(table,
        "# hosts\r\n"
        "iphub00250|ht=ethernet|ha=0a3fd60000fa|ip=10.1.1.250|hd=/srv/tftp|bf=h74v200.img\r\n"
        "\r\n"
        "iphub00025|ht=ethernet|ha=0a3fd6000019|ip=10.1.1.25|hd=/srv/tftp|bf=h74v200.img\r\n"
        "iphub00026|ht=ethernet|ha=0a3fd600001a|ip=10.1.1.26\r\n");
  ASSERT_EQ(iRewriteBootpLine(table.string(), "10.1.1.25", rootDir_, "h74v311.img"), kEditWritten);
  EXPECT_EQ(ReadFileText(table),
            "# hosts\r\n"
            "iphub00250|ht=ethernet|ha=0a3fd60000fa|ip=10.1.1.250|hd=/srv/tftp|bf=h74v200.img\r\n"
            "\r\n"
            "iphub00025|ht=ethernet|ha=0a3fd6000019|ip=10.1.1.25|hd=/srv/tftp|bf=" + rootDir_ + "h74v311.img\r\n"
            "iphub00026|ht=ethernet|ha=0a3fd600001a|ip=10.1.1.26\r\n");
  // No line for the address, or one without bf=: the table stays, the set may go on.
  const std::string before = ReadFileText(table);
  EXPECT_EQ(iRewriteBootpLine(table.string(), "10.1.1.2", rootDir_, "h74v311.img"), kEditNoLine);
  EXPECT_EQ(iRewriteBootpLine(table.string(), "10.1.1.26", rootDir_, "h74v311.img"), kEditNoBootFile);
  EXPECT_EQ(ReadFileText(table), before);
  EXPECT_EQ(Others({"bootptab", "bootptab.lock"}), 0);
}

TEST_F(ImgEditFiles, FailuresLeaveTheFileAsItWas) {
  const std::string old = "# 46k\r\nold.img\r\n";
  struct Case {
    const char* name;
    // Prepares the folder when its case is reached, not when the table is built, because the cases
    // reuse the same names.
    std::function<fs::path()> setUp;  // the file to edit
    int result;
    bool asUser;  // run without root's override of file modes
  };
  const Case cases[] = {
      {"missing file", [&] { return root_ / "none.cfg"; }, kEditUnreadable, false},
      {"a folder in its place",
       [&] {
         fs::create_directory(root_ / "dir.cfg");
         return root_ / "dir.cfg";
       },
       kEditUnreadable, false},
      {"no image line",
       [&] {
         WriteFileText(root_ / "a.cfg", "# only\r\n# comments\r\n");
         return root_ / "a.cfg";
       },
       kEditNoLine, false},
      {"the write fails",
       [&] {
         WriteFileText(root_ / "a.cfg", old);
         // A hook that returns false makes the atomic write fail, which gives a write error
         // without depending on file modes.
         win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
         return root_ / "a.cfg";
       },
       kEditUnwritable, false},
      {"unreadable file",
       [&] {
         // Mode 0200 lets the owner write but not read, so the edit has to fail on reading.
         WriteFileText(root_ / "a.cfg", old);
         ::chmod((root_ / "a.cfg").c_str(), 0200);
         return root_ / "a.cfg";
       },
       kEditUnreadable, true},
      {"unwritable folder",
       [&] {
         WriteFileText(root_ / "a.cfg", old);
         // The lock file is made beforehand because none can be created in a 0555 folder. The edit
         // thus gets its lock and fails only at the write; the next case leaves the file out and
         // ends at the lock, with kEditLocked.
         WriteFileText(root_ / "a.cfg.lock", "");
         ::chmod(root_.c_str(), 0555);
         return root_ / "a.cfg";
       },
       kEditUnwritable, true},
      {"unwritable folder without a lock file",
       [&] {
         WriteFileText(root_ / "a.cfg", old);
         ::chmod(root_.c_str(), 0555);
         return root_ / "a.cfg";
       },
       kEditLocked, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is set up on the test's own thread with its full rights; only the edit may run with
    // reduced ones.
    const fs::path file = c.setUp();
    const std::string before = fs::is_regular_file(file) ? ReadFileText(file) : "";
    int result = -1;
    const auto edit = [&] { result = iEdit46kCfg(file.string(), "new.img"); };
    if (c.asUser) WithoutFileOverride(edit);
    else edit();
    EXPECT_EQ(result, c.result);
    // The hook and the modes are put back before the checks, so that the file can be read again
    // and the clean-up below can delete it.
    win::detail::SetAtomicWriteHook({});
    ::chmod(root_.c_str(), 0755);
    if (fs::is_regular_file(file)) {
      ::chmod(file.c_str(), 0644);
      EXPECT_EQ(ReadFileText(file), before);
    }
    // Checked after every case, but it is the first one that matters: a missing file has to be
    // noticed before a lock file is created for it.
    EXPECT_FALSE(fs::exists(root_ / "none.cfg.lock")) << "a lock file for a missing file";
    EXPECT_EQ(Others({"a.cfg", "a.cfg.lock", "dir.cfg"}), 0) << "a temporary file left";
    std::error_code ec;
    // Each case must start from an empty folder. A lock file left by the unwritable folder case
    // would let the last case get its lock, and it would no longer end in kEditLocked. Names that
    // do not exist are no error here.
    for (const char* name : {"a.cfg", "a.cfg.lock", "dir.cfg"}) fs::remove_all(root_ / name, ec);
  }
}

TEST_F(ImgEditFiles, LockHeldByAnotherProcessBoundsTheWait) {
  const fs::path table = root_ / "bootptab";
  const std::string line = "iphub00025|ht=ethernet|ha=0a3fd6000019|ip=10.1.1.25|bf=old.img\r\n";
  WriteFileText(table, line);
  // Another process holds the table's lock (as IPSEED's append does) until told to go.
  int go[2], held[2];
  // The held pipe tells the test that the child has the lock, and the go pipe tells the child to
  // let it go.
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(held), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The lock is taken on the table's name with ".lock" added, not on the table itself. It is
    // opened after the fork, so the parent has no descriptor that could keep the lock alive.
    const int fd = ::open((table.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    char c = locked ? 'y' : 'n';
    if (::write(held[1], &c, 1) != 1) _exit(2);
    // Blocks with the lock held until the parent writes a byte. Leaving the process closes the
    // descriptor and so frees the lock, and _exit does it without running the test program's exit
    // handlers a second time.
    if (::read(go[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c = 0;
  // Waits until the child has reported, so the rewrite below is certain to meet a held lock and
  // not one still to be taken.
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const auto start = std::chrono::steady_clock::now();
  // The last argument bounds the wait. The call must use up the full 300 ms before it gives up,
  // and then leave the table untouched.
  EXPECT_EQ(iRewriteBootpLine(table.string(), "10.1.1.25", rootDir_, "new.img", 300ms), kEditLocked);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(ReadFileText(table), line);

  // Released within the wait: the rewrite goes through once it is free.
  std::thread release([&] {
    // The delay lets the rewrite start waiting first; 200 ms is far below its bound of 10 s, so it
    // should get the lock once the child exits.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
  });
  EXPECT_EQ(iRewriteBootpLine(table.string(), "10.1.1.25", rootDir_, "new.img", 10s), kEditWritten);
  release.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 0 shows that the child left because it was told to; 2 and 3 stand for a failed
  // write or read on its pipes.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileText(table), "iphub00025|ht=ethernet|ha=0a3fd6000019|ip=10.1.1.25|bf=" + rootDir_ + "new.img\r\n");
  for (int fd : {go[0], go[1], held[0], held[1]}) ::close(fd);
}

}  // namespace
