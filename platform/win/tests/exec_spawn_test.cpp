/*
 * Starts small programs through SpawnExternal and WinExec and checks which names are found, which
 * result codes come back and that arguments arrive unchanged. A global environment points
 * TESSARON_ROOT at a fresh temporary directory, and the fixture fills it with shell-script probes
 * before each test. A probe reports by writing a file named after its first argument, so a test
 * that needs the output polls for that file and must use a name no other test uses.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win/desktop.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;

// One station root for the whole binary, since the station may keep its root
// once it has read TESSARON_ROOT.
fs::path& Root() {
  static fs::path root;
  return root;
}

class StationEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/tsx.XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable array; afterwards it
    // holds the real path used below.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root() = pattern;
    setenv("TESSARON_ROOT", pattern, 1);
  }
  void TearDown() override {
    // With an error_code, remove_all reports failure instead of throwing, for example when a probe
    // is still writing there.
    std::error_code ec;
    fs::remove_all(Root(), ec);
  }
};
// Registered during static initialization, before main runs the tests. GoogleTest takes ownership
// and deletes the environment.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new StationEnvironment);

void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement. A script still open for writing
  // could fail to execute with ETXTBSY.
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// A program that writes its arguments after the first, one a line, to
// out/<first argument>.args, the file appearing whole.
const char kProbe[] =
    "#!/bin/sh\n"
    "out=\"$TESSARON_ROOT/out/$1.args\"\n"
    "shift\n"
    "printf '%s\\n' \"$@\" > \"$out.$$\" && mv \"$out.$$\" \"$out\"\n";

// The spawned program is not our child, so its output is awaited by polling,
// bounded in count and time.
std::optional<std::string> AwaitFile(const fs::path& path) {
  // 1000 tries with 10 ms sleeps give the program about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

class SpawnExternal : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = win::StationFolder("bin");
    // Stops before anything is written if the station resolves to a root other than the temporary
    // one.
    ASSERT_EQ(bin_, Root() / "bin");
    // Programs started by an earlier test may still be running: the folders
    // stay, and each test writes its own output files.
    for (const char* sub : {"bin", "extra", "out", "work", "outside"}) fs::create_directories(Root() / sub);
    const auto exec = fs::perms::owner_all;
    WriteFile(bin_ / "probe", kProbe, exec);
    WriteFile(bin_ / "Sub" / "probe2", kProbe, exec);
    WriteFile(bin_ / "plain.txt", "not a program\n", fs::perms::owner_read | fs::perms::owner_write);
    // Executable but in no runnable format, unlike plain.txt, which lacks the execute permission.
    // Both must give 11, so a fallback that hands the file to a shell would show up here.
    WriteFile(bin_ / "notelf", "no interpreter line, no machine code\n", exec);
    fs::create_directories(bin_ / "adir");
    WriteFile(Root() / "extra" / "listed", kProbe, exec);
    WriteFile(Root() / "outside" / "escape", kProbe, exec);
    // A relative entry, an empty entry and one absolute folder: the last must still be searched
    // after the first two.
    std::string path = "relative/ignored::" + (Root() / "extra").string();
    setenv("TESSARON_PATH", path.c_str(), 1);
  }
  void TearDown() override { unsetenv("TESSARON_PATH"); }

  fs::path bin_;
};

TEST_F(SpawnExternal, FindsProgramsOnlyInTheProgramFolders) {
  struct Case {
    std::string name;
    UINT result;
  };
  // 33 means started, 2 no such program in a permitted folder, 3 a folder that is absent or not
  // permitted, 11 a file that can't be run. "sub\\PROBE2.exe" must reach Sub/probe2 despite case,
  // backslash and suffix. The last name has an explicit length of 7 to keep its embedded NUL; cut
  // there, it would wrongly match probe.
  const Case cases[] = {
      {"probe", 33},
      {"PROBE.EXE", 33},
      {"Probe", 33},
      {"sub\\PROBE2.exe", 33},
      {"./sub//probe2", 33},
      {"listed", 33},
      {(Root() / "bin" / "probe").string(), 33},
      {"missing", 2},
      {"sub/missing", 2},
      {"nosuchdir/probe", 3},
      {"../outside/escape", 3},
      {"sub/../../outside/escape", 3},
      {(Root() / "outside" / "escape").string(), 3},
      {"/bin/sh", 3},
      {"C:\\TESSARON\\PROBE.EXE", 3},
      {"", 2},
      {"adir", 2},
      {"plain.txt", 11},
      {"notelf", 11},
      {std::string("probe\0x", 7), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::detail::SpawnExternal({c.name, "lookup"}), c.result) << "program name: " << c.name;
  }
}

TEST_F(SpawnExternal, ShellMetacharactersReachTheProgramLiterally) {
  const std::vector<std::string> argv = {
      "probe", "literal", "; touch x", "$(touch y)", "`touch z`", "a b  c", "|", "&& touch w", "*", "'\"", "${HOME}", "",
  };
  const fs::path old = fs::current_path();
  // A shell that ran one of the touch commands would leave its file in this empty folder.
  fs::current_path(Root() / "work");
  UINT result = win::detail::SpawnExternal(argv);
  std::optional<std::string> written = AwaitFile(Root() / "out" / "literal.args");
  // Restored before the assertions, because a failing ASSERT returns from the test at once.
  fs::current_path(old);
  ASSERT_EQ(result, 33);
  ASSERT_TRUE(written.has_value()) << "the program did not run";

  std::string expected;
  // The program name and the output name are not echoed, so expectations start at index 2. The
  // empty last argument adds a bare newline.
  for (std::size_t i = 2; i < argv.size(); ++i) expected += argv[i] + "\n";
  EXPECT_EQ(*written, expected);
  for (const char* made : {"x", "y", "z", "w"}) {
    EXPECT_FALSE(fs::exists(Root() / "work" / made)) << made;
    EXPECT_FALSE(fs::exists(old / made)) << made;
  }
}

TEST_F(SpawnExternal, WinExecFromATaskStartsTheProgramWithoutAShell) {
  win::testing::ResetDesktop(win::ClockKind::Real);
  UINT result = 0;
  win::testing::RunInTask([&] { result = WinExec("PROBE.EXE fromtask ; touch x \"$(touch y)\"", 1); });
  ASSERT_EQ(result, 33);
  std::optional<std::string> written = AwaitFile(Root() / "out" / "fromtask.args");
  ASSERT_TRUE(written.has_value()) << "the program did not run";
  // The quotes are removed but keep "$(touch y)" together as one argument, while the bare
  // semicolon is an ordinary one.
  EXPECT_EQ(*written, ";\ntouch\nx\n$(touch y)\n");
}

TEST_F(SpawnExternal, LeavesNoChildToReap) {
  ASSERT_EQ(win::detail::SpawnExternal({"probe", "reaped"}), 33);
  ASSERT_EQ(win::detail::SpawnExternal({"notelf"}), 11);
  ASSERT_TRUE(AwaitFile(Root() / "out" / "reaped.args").has_value());
  errno = 0;
  // -1 with ECHILD means no child exists at all, not even a zombie; a child still running would
  // give 0.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
