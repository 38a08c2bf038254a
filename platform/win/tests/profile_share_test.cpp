// One profile file rewritten by two processes at once, as a program and
// stationctl, or two stations sharing a folder, do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "win/profile.h"
#include "win/station.h"
#include "win/temp_station.h"

namespace {
namespace fs = std::filesystem;

constexpr int kKeys = 500;

// A writer: keys w<id>k0 .. w<id>k499 of one section, each its own write.
pid_t StartWriter(const fs::path& file, int id) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "w" + std::to_string(id) + "k" + std::to_string(i);
      if (!WritePrivateProfileString("Shared", key.c_str(), ("v" + std::to_string(i)).c_str(), file.c_str()))
        ::_exit(2);
    }
    ::_exit(0);
  }
  return pid;
}

// "w<0|1>k<n>=v<n>", as a writer writes it.
bool WriterLine(const std::string& line) {
  if (line.size() < 6 || line[0] != 'w' || (line[1] != '0' && line[1] != '1') || line[2] != 'k') return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos || eq <= 3 || eq + 1 >= line.size() || line[eq + 1] != 'v') return false;
  const std::string number = line.substr(3, eq - 3);
  return number.find_first_not_of("0123456789") == std::string::npos && line.substr(eq + 2) == number;
}

// The keys of a whole file: every line a header or a key of the writers,
// each line ended; nullopt for a file that is empty, cut or mixed.
std::optional<std::set<std::string>> WholeKeys(const std::string& text) {
  if (text.empty() || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return std::nullopt;
  std::set<std::string> keys;
  std::istringstream in(text);
  bool header = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.back() != '\r') return std::nullopt;
    line.pop_back();
    if (line == "[Shared]" && !header) {
      header = true;
      continue;
    }
    if (!header || !WriterLine(line)) return std::nullopt;
    keys.insert(line.substr(0, line.find('=')));
  }
  if (!header) return std::nullopt;
  return keys;
}

TEST(ProfileShare, TwoWritersKilledAtRandomNeverLeaveTheFileCutAndLoseNoKey) {
  win::testing::TempStation station;
  const fs::path file = win::StationFolder("suite") / "shared.ini";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(0, 15);

  pid_t writers[2] = {StartWriter(file, 0), StartWriter(file, 1)};
  std::size_t seen = 0;
  auto check = [&] {
    std::string why;
    std::optional<std::string> text = win::ReadBoundedFile(file, &why);
    if (!text) return;  // not written yet
    auto keys = WholeKeys(*text);
    ASSERT_TRUE(keys) << "a reader saw a file that is not whole:\n" << *text;
    // Each write starts from the file as the other left it, so the keys only grow.
    EXPECT_GE(keys->size(), seen);
    seen = keys->size();
  };
  // Kills at random moments, each writer started again after its kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int kill = 0; kill < 40 && std::chrono::steady_clock::now() < deadline; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    check();
    const int victim = kill % 2;
    ::kill(writers[victim], SIGKILL);
    ::waitpid(writers[victim], nullptr, 0);
    check();
    writers[victim] = StartWriter(file, victim);
  }
  // Then both run to their end: every key of both is there.
  for (pid_t& w : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(w, &status, 0), w);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string why;
  std::optional<std::string> text = win::ReadBoundedFile(file, &why);
  ASSERT_TRUE(text);
  auto keys = WholeKeys(*text);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), std::size_t(2 * kKeys));
  // The temporary files of the killed writes went with the next write.
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".shared.ini.")) << e.path();
  char value[16];
  EXPECT_EQ(GetPrivateProfileString("Shared", "w1k499", "", value, sizeof value, file.c_str()), 4);
  EXPECT_STREQ(value, "v499");
}

}  // namespace
