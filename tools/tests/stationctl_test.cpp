#include "tools/stationctl.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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
  Args(std::initializer_list<std::string> words) : words_(words) {
    words_.insert(words_.begin(), "stationctl");
    for (auto& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  Args(const Args& other) : words_(other.words_) {
    for (auto& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return int(argv_.size() - 1); }
  char** argv() { return argv_.data(); }
  const std::string& word(std::size_t i) const { return words_[i + 1]; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

struct CtlResult {
  int status;
  std::string out, err;
};

CtlResult Ctl(Args args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = tools::StationCtl(args.argc(), args.argv(), in, out, err);
  return {status, out.str(), err.str()};
}

corlan::NetAddr Addr(const char* text) {
  corlan::NetAddr a;
  corlan::TextToNetAddr(a.bytes.data(), text);
  return a;
}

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
  EXPECT_STREQ(hwText, "00:A0:24:01:02:03");
  nodebase::CloseDeviceDb(db);

  r = Ctl({"list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "10.1.1.5 edge\n");
  EXPECT_EQ(Ctl({"remove-device", "10.1.1.5"}).status, 0);
  EXPECT_EQ(Ctl({"list"}).out, "");
}

TEST(StationCtl, CommunitiesLeaveTheCommandLineAndNeverTheStore) {
  TempStation station;
  Args args{"describe", "10.1.1.6", "--name", "core", "--type", "8982", "--read", "rd-secret", "--write",
            "wr-secret"};
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(tools::StationCtl(args.argc(), args.argv(), in, out, err), 0) << err.str();
  for (int i = 1; i < args.argc(); ++i) EXPECT_EQ(std::string(args.argv()[i]).find("secret"), std::string::npos);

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
  EXPECT_EQ(list.out, "10.1.1.6 [core, type 8982]\n");
  EXPECT_EQ(list.out.find("secret"), std::string::npos);

  // From standard input; what is not given stays.
  ASSERT_EQ(Ctl({"describe", "10.1.1.6", "--communities-from-stdin"}, "new-read\r\nnew-write\n").status, 0);
  ASSERT_TRUE(notebase::GetCommunity(a.bytes.data(), 0, notebase::kReadCommunity, community, &type));
  EXPECT_STREQ(community, "new-read");
  EXPECT_EQ(type, 8982);
}

TEST(StationCtl, BadCommandLinesAreRefusedWithTheUsage) {
  TempStation station;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"add-device"},
      {"add-device", "10.1.1"},
      {"add-device", "10.1.1.1", "--hwaddr", "00:11"},
      {"add-device", "10.1.1.1", "--attr", "25=x"},
      {"add-device", "10.1.1.1", "--attr", "x=1"},
      {"add-device", "10.1.1.1", "--read", "c"},
      {"add-device", "10.1.1.1", "--name"},
      {"describe", "10.1.1.1", "--type", "70000"},
      {"describe", "10.1.1.1", "--read"},
      {"describe", "10.1.1.1", "--name", std::string(40, 'n')},
      {"describe", "10.1.1.1", "--communities-from-stdin"},
      {"list", "extra"},
  };
  for (const auto& words : cases) {
    std::vector<std::string> w = words;
    w.insert(w.begin(), "stationctl");
    std::vector<char*> argv;
    for (auto& s : w) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(tools::StationCtl(int(w.size()), argv.data(), in, out, err), 2) << (w.size() > 1 ? w[1] : "");
    EXPECT_NE(err.str().find("usage:"), std::string::npos);
  }
  EXPECT_EQ(Ctl({"list"}).out, "");
}

TEST(StationCtl, InstallsTheMibFileIntoTheRootGiven) {
  TempStation station;
  char pattern[] = "/tmp/tsc.XXXXXX";
  std::string other = ::mkdtemp(pattern);
  CtlResult r = Ctl({"--root", other, "install-mib"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, other + "/suite/suite.mib\n");
  EXPECT_TRUE(std::filesystem::exists(other + "/suite/suite.mib"));
  std::filesystem::remove_all(other);
}

TEST(StationCtl, TheProgramRunsAsAProcess) {
  TempStation station;
  pid_t pid = ::fork();
  if (pid == 0) {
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

TEST(StationCtl, MakesUsersWithPasswordsFromStandardInput) {
  TempStation station;
  CtlResult r = Ctl({"add-user", "admin", "--level", "0", "--password-from-stdin"}, "first-secret\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(logondb::CheckPassword("admin", "first-secret"));
  EXPECT_EQ(Ctl({"add-user", "admin", "--level", "1", "--password-from-stdin"}, "x\n").status, 1);
  ASSERT_EQ(Ctl({"set-password", "admin", "--password-from-stdin"}, "second\n").status, 0);
  EXPECT_TRUE(logondb::CheckPassword("admin", "second"));
  EXPECT_EQ(Ctl({"set-password", "nobody", "--password-from-stdin"}, "second\n").status, 1);
  auto users = devstore::Store::Open()->Users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].level, 0);
  EXPECT_EQ(users[0].hash.rfind("$argon2id$", 0), 0u);
}

TEST(StationCtl, RefusesBadUserCommands) {
  TempStation station;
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
    SCOPED_TRACE(args.word(0) + " " + (args.argc() > 2 ? args.word(1) : ""));
    EXPECT_EQ(Ctl(args, input).status, 2);
  }
  EXPECT_TRUE(devstore::Store::Open()->Users().empty());
}

}  // namespace
