// The desktop host. All tasks of one station form one desktop, held by the one
// process that was started first for the station root, as all Win16 programs of
// a session shared one machine. Every later start of a suite program hands its
// command line and working folder to that host and returns; the host starts the
// program as a task and ends when its last task ends.
//
// The host holds an exclusive lock on <root>/run/host.lock for its whole life and
// listens on <root>/run/host.sock; the folder and the socket are 0700 and the
// host serves only its own user. Whoever takes the lock is host, so a socket left
// by a crashed host (lock free) is simply removed by the next start.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace win {

// A suite program's whole main(): becomes the host and runs the desktop with
// the program as its first task, or hands the start to the running host. The
// command tail is argv[1..] joined by single spaces; those arguments are
// blanked once copied, so a community string on the command line does not stay
// in the process list. Returns the process's exit status: the host's is the
// last task's exit code; a hand-over's is 0 when the host started the program,
// otherwise 1 with the reason on standard error.
int RunAsDesktopProgram(int argc, char** argv, const char* programName);

// Turns core dumps off for the process (a zero core limit, and not dumpable,
// which also keeps other processes of the user from reading its memory): the
// memory of a program holds community strings. RunAsDesktopProgram calls it
// first; other programs that handle communities call it at start.
void KeepSecretsOutOfCoreFiles();

namespace host {

// One start handed to the host.
struct StartRequest {
  std::string program;
  std::string cmdTail;
  std::string workDir;  // absolute
  friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

// Limits of a request; a longer field makes the whole request malformed.
inline constexpr std::size_t kMaxProgramName = 255;
inline constexpr std::size_t kMaxCmdTail = 4096;
inline constexpr std::size_t kMaxWorkDir = 4096;
inline constexpr std::size_t kMaxReplyMessage = 512;
// A connection that has not sent its whole request by then is closed, so
// clients that stall cannot hold every place of the host.
inline constexpr std::chrono::seconds kRequestWait{3};

// "TSQ1", then program name, command tail and working folder, each a 32-bit
// little-endian length and its bytes (no NUL inside).
std::string EncodeStartRequest(const StartRequest& request);

// Reads a request as its bytes arrive, checking every length before use.
class StartRequestReader {
 public:
  enum class State { kNeedMore, kDone, kMalformed };
  // Bytes after a complete request are ignored.
  State Feed(std::string_view bytes);
  // The peer closed its end.
  State Finish();
  State state() const { return state_; }
  const StartRequest& request() const { return request_; }
  // Why the request is malformed, for the host's log and the reply.
  const std::string& error() const { return error_; }

 private:
  State Fail(std::string why);
  State Check();
  std::string buffer_;
  StartRequest request_;
  std::string error_;
  State state_ = State::kNeedMore;
};

enum class ReplyStatus : BYTE { kStarted = 0, kStartFailed = 1, kMalformed = 2, kRefused = 3 };

// The host's answer: for kStarted the new task's instance handle, for
// kStartFailed the Win16 error code (0-31); a message for anything but kStarted.
struct StartReply {
  ReplyStatus status = ReplyStatus::kStarted;
  UINT code = 0;
  std::string message;
};

// "TSP1", status byte, 16-bit code, 16-bit message length, message.
std::string EncodeStartReply(const StartReply& reply);
// nullopt while bytes are missing; error set (and nullopt) when they never can
// make a reply.
std::optional<StartReply> DecodeStartReply(std::string_view bytes, std::string* error);

// The station's run folder (<root>/run), created 0700 with the root when they
// are missing; fails when it is not a folder of this user's with mode 0700.
std::optional<std::filesystem::path> RunFolder(std::string* error);

// What the host needs of the desktop. Real() is the desktop itself; tests may
// serve a host from a loop of their own.
struct DesktopCalls {
  std::function<UINT(const StartRequest&)> start;
  std::function<void(int fd, std::function<void()> onReadable)> watch;
  std::function<void(int fd)> unwatch;
  static DesktopCalls Real();
};

// The host role over one run folder: the lock held and the socket listening.
class Host {
 public:
  // Takes the role when no live host holds the folder's lock, removing a socket
  // a crashed host left. Returns null when another host runs (error empty) or
  // when the role cannot be taken (error set).
  static std::unique_ptr<Host> TryTake(const std::filesystem::path& runFolder, DesktopCalls desktop,
                                       std::string* error);
  // Stops serving, removes the socket, then gives up the lock.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Hands the listening socket to the desktop; starts are served from then on.
  void Serve();
  const std::filesystem::path& socketPath() const { return socketPath_; }
  // Connections accepted and not yet answered.
  std::size_t pendingConnections() const;

 private:
  struct Connection {
    int fd;
    StartRequestReader reader;
    std::chrono::steady_clock::time_point deadline;
  };
  Host(std::filesystem::path socketPath, int lockFd, int listenFd, DesktopCalls desktop);
  void OnAcceptable();
  void OnReadable(int fd);
  void Answer(int fd, const StartReply& reply);
  void Drop(int fd);
  // Closes the connections past their deadline and sets the timer for the next.
  void CloseStalled();
  void ArmTimer();

  std::filesystem::path socketPath_;
  int lockFd_;
  int listenFd_;
  bool serving_ = false;
  int timerFd_ = -1;  // a timerfd, watched while connections are pending
  bool timerWatched_ = false;
  DesktopCalls desktop_;
  std::vector<Connection> connections_;
};

enum class HandOverResult { kAnswered, kNoHost, kFailed };

// Hands one start to the host of runFolder and waits (bounded) for its reply.
// kNoHost: nothing listens, or the host closed without reading the request (it
// was ending); the caller may try to become host. kFailed: error says why.
HandOverResult HandOver(const std::filesystem::path& runFolder, const StartRequest& request, StartReply* reply,
                        std::string* error);

}  // namespace host
}  // namespace win
