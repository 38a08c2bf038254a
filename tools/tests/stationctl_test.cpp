/*
 * Runs StationCtl in process with string streams for input and output, then reads the results back
 * through the libraries that use the store, such as noderec, notebase and logondb. A test makes
 * its TempStation before the first command, so that the commands work on a station of its own. Two
 * tests fork and run the built program instead, for what only a process can show: its exit status
 * and its core file limit.
 */
#include "tools/stationctl.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "logondb/logondb.h"
#include "nodebase/nodebase.h"
#include "noderec/noderec.h"
#include "notebase/notebase.h"
#include "varsess/mib.h"
#include "win/temp_station.h"

namespace {

using win::testing::TempStation;

// argv as a program gets it: writable strings.
class Args {
 public:
  Args(std::initializer_list<std::string> words) : Args(std::vector<std::string>(words)) {}
  // argv_ points into the strings of words_, so it is filled only after the program name is
  // inserted; changing words_ later would leave the pointers stale.
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "stationctl");
    for (auto& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  // Copied pointers would still lead into the other object's strings, so they are taken anew from
  // this one's. Declaring this also rules out an implicit move, which would go wrong for short
  // strings kept inside the string object. The program name is already in the copied words.
  Args(const Args& other) : words_(other.words_) {
    for (auto& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  // Leaves out the closing null pointer, as main's argc does.
  int argc() const { return int(argv_.size() - 1); }
  char** argv() { return argv_.data(); }
  // Skips the program name: word(0) is the command.
  const std::string& word(std::size_t i) const { return words_[i + 1]; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

struct CtlResult {
  int status;
  std::string out, err;
};

// With the default input the first getline meets the end at once, as with an empty standard input.
CtlResult Ctl(Args args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = tools::StationCtl(args.argc(), args.argv(), in, out, err);
  return {status, out.str(), err.str()};
}

// Ignores the parse result, so text must be a valid address.
corlan::NetAddr Addr(const char* text) {
  corlan::NetAddr a;
  corlan::TextToNetAddr(a.bytes.data(), text);
  return a;
}

// Stores one device with every add-device option and reads it back by address through nodebase and
// noderec.
TEST(StationCtl, AddsDevicesTheProgramsFind) {
  TempStation station;
  CtlResult r = Ctl({"add-device", "10.1.1.5", "--name", "edge", "--kind", "switch", "--hwaddr", "00:a0:24:01:02:03",
               "--attr", "21=cfg.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  LONG db = nodebase::OpenDeviceDb();
  ASSERT_GT(db, 0);
  corlan::NetAddr a = Addr("10.1.1.5");
  LONG device = noderec::DeviceByAddress(db, a.bytes.data());
  ASSERT_GT(device, 0);
  char text[41];
  noderec::ReadAttribute(db, device, devstore::kAttrKind, text, sizeof text);
  EXPECT_STREQ(text, "switch");
  noderec::ReadAttribute(db, device, 21, text, sizeof text);
  EXPECT_STREQ(text, "cfg.txt");
  std::uint8_t hw[6];
  ASSERT_EQ(noderec::ReadAttribute(db, device, devstore::kAttrHwAddr, hw, sizeof hw), 6);
  char hwText[nodebase::kHwAddrTextSize];
  nodebase::HardwareAddressText(db, hw, hwText);
  // The address was typed in lower case; it is stored as six bytes, so its text form comes back in
  // capitals.
  EXPECT_STREQ(hwText, "00:A0:24:01:02:03");
  // Closed before the commands below open the store for themselves.
  nodebase::CloseDeviceDb(db);

  r = Ctl({"list"});
  EXPECT_EQ(r.status, 0);
  // No brackets follow the host name, because the device has no description.
  EXPECT_EQ(r.out, "10.1.1.5 edge\n");
  EXPECT_EQ(Ctl({"remove-device", "10.1.1.5"}).status, 0);
  EXPECT_EQ(Ctl({"list"}).out, "");
}

// Reads both communities back through notebase, then checks that neither list nor an error message
// repeats one.
TEST(StationCtl, CommunitiesComeOnlyFromStandardInputAndNeverLeaveTheStore) {
  TempStation station;
  ASSERT_EQ(Ctl({"describe", "10.1.1.6", "--name", "core", "--type", "8982", "--communities-from-stdin"},
                "rd-secret\nwr-secret\n")
                .status,
            0);
  corlan::NetAddr a = Addr("10.1.1.6");
  char community[notebase::kWriteCommunitySize];
  WORD type = 0;
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, &type));
  EXPECT_STREQ(community, "rd-secret");
  EXPECT_EQ(type, 8982);
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kWriteCommunity, community, &type));
  EXPECT_STREQ(community, "wr-secret");
  char name[notebase::kNameSize];
  notebase::GetDeviceName(a.bytes.data(), name);
  EXPECT_STREQ(name, "core");

  CtlResult list = Ctl({"list"});
  // The address was only described, never added as a device, so the name stands in brackets and no
  // host name precedes it.
  EXPECT_EQ(list.out, "10.1.1.6 [core, type 8982]\n");
  EXPECT_EQ(list.out.find("secret"), std::string::npos);

  // What is not given stays; CRLF lines are taken without the CR.
  ASSERT_EQ(Ctl({"describe", "10.1.1.6", "--communities-from-stdin"}, "new-read\r\nnew-write\n").status, 0);
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, &type));
  EXPECT_STREQ(community, "new-read");
  // The second describe gave no --type, so the first one's value must still be there.
  EXPECT_EQ(type, 8982);

  // The old command-line forms are refused without repeating the community.
  for (const char* option : {"--read", "--write"}) {
    // The parser stops at the unknown option and names it alone; the word after it must not show
    // up in the message.
    CtlResult r = Ctl({"describe", "10.1.1.6", option, "cmd-secret"});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.err.find("cmd-secret"), std::string::npos) << r.err;
  }
  // The refused commands must have left the stored community as it was.
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, &type));
  EXPECT_STREQ(community, "new-read");
}

TEST(StationCtl, RemovingADeviceRemovesItsDescription) {
  TempStation station;
  ASSERT_EQ(Ctl({"add-device", "10.1.1.7", "--name", "gone"}).status, 0);
  ASSERT_EQ(Ctl({"describe", "10.1.1.7", "--name", "old", "--communities-from-stdin"}, "rd\nwr\n").status, 0);
  // A description alone, of an address never added as a device.
  ASSERT_EQ(Ctl({"describe", "10.1.1.8", "--communities-from-stdin"}, "rd8\n").status, 0);
  ASSERT_EQ(Ctl({"add-device", "10.1.1.9"}).status, 0);
  for (const char* addr : {"10.1.1.7", "10.1.1.8"}) {
    ASSERT_EQ(Ctl({"remove-device", addr}).status, 0) << addr;
    corlan::NetAddr a = Addr(addr);
    // Starts empty so that the check after the failed lookup can show that no community was put
    // there.
    char community[notebase::kWriteCommunitySize] = "";
    WORD type = 0;
    EXPECT_FALSE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, &type)) << addr;
    EXPECT_STREQ(community, "");
  }
  EXPECT_EQ(Ctl({"list"}).out, "10.1.1.9\n");
}

// Tries both sides of each limit: 25 and 27 characters are taken, 26 and 28 are refused. In the
// refused cases the other community is short enough, so only the long one can be the cause.
TEST(StationCtl, CommunitiesLongerThanAPopupRequestHoldsAreRefused) {
  TempStation station;
  struct Case {
    std::string read, write;
    bool taken;
  } cases[] = {
      {std::string(25, 'r'), std::string(27, 'w'), true},
      {std::string(26, 'r'), "w", false},
      {"r", std::string(28, 'w'), false},
      {std::string(61, 'r'), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read.size());
    CtlResult r = Ctl({"describe", "10.1.1.7", "--communities-from-stdin"}, c.read + "\n" + c.write + "\n");
    // c.taken says whether the status must be 0.
    EXPECT_EQ(r.status == 0, c.taken) << r.err;
    if (!c.taken) {
      EXPECT_NE(r.err.find("a popup request holds no more"), std::string::npos) << r.err;
    }
  }
}

TEST(StationCtl, BadCommandLinesAreRefusedWithTheUsage) {
  TempStation station;
  // Each case fails for its own reason. "25=x" has a proper positive number and is refused only as
  // the address attribute, the last word --name has no value, 70000 is above 65535, a name of 40
  // characters is one too long, and --communities-from-stdin meets an empty input.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"add-device"},
      {"add-device", "10.1.1"},
      {"add-device", "10.1.1.1", "--hwaddr", "00:11"},
      {"add-device", "10.1.1.1", "--attr", "25=x"},
      {"add-device", "10.1.1.1", "--attr", "x=1"},
      {"add-device", "10.1.1.1", "--communities-from-stdin"},
      {"add-device", "10.1.1.1", "--name"},
      {"describe", "10.1.1.1", "--type", "70000"},
      {"describe", "10.1.1.1", "--read"},
      {"describe", "10.1.1.1", "--name", std::string(40, 'n')},
      {"describe", "10.1.1.1", "--communities-from-stdin"},
      {"list", "extra"},
  };
  for (const auto& words : cases) {
    CtlResult r = Ctl(Args(words));
    // The empty case has no first word to show, hence the test.
    EXPECT_EQ(r.status, 2) << (words.empty() ? "" : words[0]);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  // None of the refused commands may have left a device or description behind.
  EXPECT_EQ(Ctl({"list"}).out, "");
}

// Overwrites a working store with 8192 letters and runs each device command on it. Each must fail
// with status 1, name the file on err and print nothing on out.
TEST(StationCtl, ADamagedStoreIsReportedAndNeverWritten) {
  TempStation station;
  ASSERT_EQ(Ctl({"add-device", "10.1.1.5", "--name", "edge"}).status, 0);
  const std::filesystem::path file = devstore::DatabasePath();
  const std::string garbage(8192, 'x');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << garbage;
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"add-device", "10.1.1.6"}, {"remove-device", "10.1.1.5"}, {"describe", "10.1.1.5", "--name", "x"}};
  for (const auto& words : commands) {
    CtlResult r = Ctl(Args(words));
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
    std::ifstream read(file, std::ios::binary);
    // Compared after each command, so the message shows which one changed the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), garbage) << words[0];
  }
}

// The directory given with --root must win over the station already set up, so the file is
// expected under other.
TEST(StationCtl, InstallsTheMibFileIntoTheRootGiven) {
  TempStation station;
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/tsc.XXXXXX";
  std::string other = ::mkdtemp(pattern);
  CtlResult r = Ctl({"--root", other, "install-mib"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, other + "/suite/suite.mib\n");
  EXPECT_TRUE(std::filesystem::exists(other + "/suite/suite.mib"));
  std::filesystem::remove_all(other);
}

// The child inherits the environment, and so the station, which lets the list run in this process
// find the device it added.
TEST(StationCtl, TheProgramRunsAsAProcess) {
  TempStation station;
  pid_t pid = ::fork();
  if (pid == 0) {
    // If execv fails, the child leaves with 127, which the status check reports. _exit keeps it
    // from running the test program's own exit handlers.
    const char* argv[] = {STATIONCTL_PATH, "add-device", "10.2.2.2", "--name", "proc", nullptr};
    ::execv(STATIONCTL_PATH, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Ctl({"list"}).out, "10.2.2.2 proc\n");
}

// While it waits for the communities on standard input, a core of it would
// hold them: core files are off.
TEST(StationCtl, TheProgramLeavesNoCoreFile) {
  TempStation station;
  // The pipe holds the child at its first read: while the parent keeps the write end open and
  // sends nothing, its limits can be looked at.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], 0);
    ::close(input[1]);
    const char* argv[] = {STATIONCTL_PATH, "describe", "10.2.2.3", "--communities-from-stdin", nullptr};
    ::execv(STATIONCTL_PATH, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::close(input[0]);
  const std::string limits = "/proc/" + std::to_string(pid) + "/limits";
  // Soft and hard limit both 0 (the hard one cannot be raised again).
  auto none = [](const std::string& line) {
    constexpr std::string_view kName = "Max core file size";
    if (!line.starts_with(kName)) return false;
    // Behind the label come the soft limit, the hard limit and the unit; the first two are
    // compared as text, so "unlimited" simply does not match.
    std::istringstream words(line.substr(kName.size()));
    std::string soft, hard;
    words >> soft >> hard;
    return soft == "0" && hard == "0";
  };
  std::string coreLine;
  // Bounded wait until the child runs stationctl and its limits show the change.
  for (int i = 0; i < 500 && !none(coreLine); ++i) {
    // Opened anew each time to get the current values. Until the child has run execv and lowered
    // its limits, the file shows those inherited from the test. 500 rounds of 10 ms bound the wait
    // to about 5 seconds.
    std::ifstream in(limits);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("Max core file size")) coreLine = line;
    if (!none(coreLine)) ::usleep(10000);
  }
  EXPECT_TRUE(none(coreLine)) << coreLine;
  // Sent only after the limits were checked; the two lines let the child finish and exit with 0.
  ASSERT_EQ(::write(input[1], "rd\nwr\n", 6), 6);
  ::close(input[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Follows one user from creation to a password change, with the two refusals that give status 1: a
// name already taken and a name not in the store.
TEST(StationCtl, MakesUsersWithPasswordsFromStandardInput) {
  TempStation station;
  CtlResult r = Ctl({"add-user", "admin", "--level", "0", "--password-from-stdin"}, "first-secret\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The input line ended in CRLF, so this passes only if the CR was dropped.
  EXPECT_TRUE(logondb::CheckPassword("admin", "first-secret"));
  EXPECT_EQ(Ctl({"add-user", "admin", "--level", "1", "--password-from-stdin"}, "x\n").status, 1);
  ASSERT_EQ(Ctl({"set-password", "admin", "--password-from-stdin"}, "second\n").status, 0);
  EXPECT_TRUE(logondb::CheckPassword("admin", "second"));
  EXPECT_EQ(Ctl({"set-password", "nobody", "--password-from-stdin"}, "second\n").status, 1);
  auto users = devstore::Store::Open()->Users();
  ASSERT_EQ(users.size(), 1u);
  // Level 0 shows that the refused second add-user, which asked for level 1, changed nothing.
  EXPECT_EQ(users[0].level, 0);
  // What is stored begins as an Argon2id hash string, not as the password.
  EXPECT_EQ(users[0].hash.rfind("$argon2id$", 0), 0u);
}

TEST(StationCtl, RefusesBadUserCommands) {
  TempStation station;
  // The vector copies its elements out of the braces, so this relies on the copy constructor of
  // Args. The last three inputs are no line at all, an empty password and one of 20 characters,
  // one above the limit.
  std::vector<std::pair<Args, std::string>> cases = {
      {{"add-user"}, ""},
      {{"add-user", "admin", "--password-from-stdin"}, "pw\n"},             // no level
      {{"add-user", "admin", "--level", "x", "--password-from-stdin"}, "pw\n"},
      {{"add-user", "admin", "--level", "0"}, "pw\n"},                      // password only from stdin
      {{"add-user", "admin", "--level", "0", "--password", "pw"}, ""},
      {{"add-user", "two words", "--level", "0", "--password-from-stdin"}, "pw\n"},
      {{"add-user", "admin", "--level", "0", "--password-from-stdin"}, ""},  // nothing on stdin
      {{"add-user", "admin", "--level", "0", "--password-from-stdin"}, "\n"},
      {{"add-user", "admin", "--level", "0", "--password-from-stdin"}, std::string(20, 'p') + "\n"},
  };
  for (auto& [args, input] : cases) {
    // "add-user" alone has no second word, and word(1) would then read past the end.
    SCOPED_TRACE(args.word(0) + " " + (args.argc() > 2 ? args.word(1) : ""));
    EXPECT_EQ(Ctl(args, input).status, 2);
  }
  // No refused command may have stored a user.
  EXPECT_TRUE(devstore::Store::Open()->Users().empty());
}

}  // namespace
