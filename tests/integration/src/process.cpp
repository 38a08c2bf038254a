/*
 * Starts and ends the programs the tests depend on, and offers small helpers for temporary
 * directories, polling, free ports and /proc lookups. Child is for long-running programs that
 * write to a log file; RunProgram is for short ones whose output is collected through pipes under
 * a deadline. Both build their arguments with Argv and end a process that lingers through
 * EndProcess. Once a process has been reaped its pid must not be used again, since the kernel may
 * give it to another.
 */
#include "peer/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace peer {
namespace {

using Clock = std::chrono::steady_clock;

// Holds the null-terminated pointer array posix_spawn wants. The pointers lead into storage, so
// the object must outlive the spawn call, and a copy would still point at the strings of the one
// it was copied from.
struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit Argv(std::vector<std::string> items) : storage(std::move(items)) {
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  // Extra entries come first because getenv returns the first match: an added "MIBS=" wins over an
  // inherited MIBS that follows it.
  std::vector<std::string> env(extra);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

void EndProcess(pid_t pid) {
  // kill treats 0 as the caller's process group and -1 as every process it may signal, so neither
  // may get past here.
  if (pid <= 0) return;
  // A process that has already ended is reaped here and gets no signal. Others have 3 seconds to
  // act on SIGTERM before SIGKILL.
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
  ::kill(pid, SIGTERM);
  const auto hard = Clock::now() + std::chrono::seconds(3);
  while (::waitpid(pid, nullptr, WNOHANG) != pid) {
    if (Clock::now() >= hard) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// Looks in fixed directories, not in PATH, and returns a full path because posix_spawn does not
// search for one.
std::optional<std::string> FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern itself becomes the directory's name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
             const std::filesystem::path& log) {
  Argv args(argv);
  Argv env(Environment(extraEnv));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Has to follow the open of descriptor 1, so that errors land in the same log as the output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (::posix_spawn(&pid_, args.pointers[0], &actions, nullptr, args.pointers.data(), env.pointers.data()) != 0) {
    // Marks the object as having no process, which Running and Stop both accept.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() { Stop(); }

bool Child::Running() {
  if (pid_ <= 0) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
    // waitpid has just reaped the process, so the pid is forgotten here; otherwise a later Stop
    // could signal a stranger that was given the same number.
    pid_ = -1;
    return false;
  }
  return true;
}

void Child::Stop() {
  EndProcess(pid_);
  pid_ = -1;
}

// One deadline covers both the reading and the exit. If the pipes, the spawn or the deadline fail,
// exitCode keeps the value RunResult starts with, while output read before a timeout is still
// returned.
RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  RunResult result;
  int out[2], err[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 copies made as descriptors 1
  // and 2 do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  Argv args(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, args.pointers[0], &actions, nullptr, args.pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed by now. Were they still open, the reads below would never
  // see end of file.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  const auto deadline = Clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  // Both pipes are drained together, since a child blocked on a full error pipe would never finish
  // its output. Reading stops when both have closed or the time is up.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (::poll(fds, 2, int(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, std::size_t(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a closed pipe needs no other bookkeeping.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  bool ended = false;
  // A program can close its output before it exits, so the end is awaited separately, within what
  // is left of the deadline.
  while (Clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    EndProcess(pid);
    return result;
  }
  // Death by a signal is mapped as shells do it: SIGKILL, signal 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a zero limit. A
    // slow condition can overrun the limit, as it is not interrupted.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

// Binds to port 0 so that the kernel picks one, and returns 0 on failure. The port is released
// again before returning, so another process may take it before the caller does.
std::uint16_t FreeUdpPort(const char* address) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &a.sin_addr);
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

std::vector<pid_t> ProcessesWithArgument(const std::string& program, const std::string& argument) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Arguments in cmdline are each ended by a NUL. A process that has gone meanwhile reads as
    // empty and is passed over below.
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = line.find('\0', at);
      argv.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    // argv[0] is compared by file name alone, so "/usr/sbin/snmpd" matches "snmpd", while the
    // argument must match whole.
    if (!argv.empty() && std::filesystem::path(argv[0]).filename() == program &&
        std::find(argv.begin() + 1, argv.end(), argument) != argv.end())
      found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid ...": the name may hold blanks, so after its last ')'.
  const std::size_t close = stat.rfind(')');
  char state = 0;
  long ppid = 0;
  // For "42 (a b) S 7 ..." the scan starts at " S 7" and yields 7. A vanished process leaves stat
  // empty and gives 0.
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return 0;
  return pid_t(ppid);
}

}  // namespace peer
