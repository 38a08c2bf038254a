// Real programs for peer tests: found in the system's program folders, started
// from an argv vector (never a shell), stopped by their process id, every wait
// bounded. Also the small things every peer test needs: a private temporary
// folder and a free loopback UDP port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace peer {

// The program's path in /usr/bin, /usr/sbin, /usr/local/bin or /usr/local/sbin.
std::optional<std::string> FindProgram(const std::string& name);

// A 0700 folder under /tmp, removed with everything in it when this goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "peer");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A program running beside the test, its standard output and error appended
// to `log`. Stopped (SIGTERM, then SIGKILL after 3 s) when this goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        const std::filesystem::path& log);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // False once it has ended (its status is then collected).
  bool Running();
  void Stop();

 private:
  pid_t pid_ = -1;
};

struct RunResult {
  int exitCode = -1;     // -1: did not end by itself within the time
  std::string output;    // standard output
  std::string errors;    // standard error
};
// Runs a program to its end, at most `limit`, and returns what it wrote.
RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Polls `condition` every `step` until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// The running processes of `program` (its file name) whose arguments hold
// `argument` exactly; for servers that leave the process started (a daemon
// forking into the background), found by what they serve.
std::vector<pid_t> ProcessesWithArgument(const std::string& program, const std::string& argument);
// A process's parent, 0 when it is not running.
pid_t ParentOf(pid_t pid);

// A UDP port free on `address` right now (bound and released).
std::uint16_t FreeUdpPort(const char* address = "127.0.0.1");

}  // namespace peer
