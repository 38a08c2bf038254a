// The host role (lock and listening socket) and the hand-over of a later start.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "win/host.h"
#include "win/station.h"

namespace win::host {
namespace {

namespace fs = std::filesystem;

// Settles which process is the host for a run folder and carries a later start over to it.
// RunFolder prepares the folder, then Host::TryTake takes a lock there and binds the socket; a
// process that finds the lock held turns to HandOver, which sends its request over that socket and
// waits for one reply. In the host, Serve registers the listening socket through DesktopCalls,
// OnAcceptable fills connections_, and OnReadable feeds a request to its reader, runs start and
// answers. The lock is taken before the socket file is touched and released after it is removed.
constexpr int kBacklog = 16;
// Connections accepted and still sending their request; more are turned away.
constexpr std::size_t kMaxConnections = 16;
// Bounds the work of one wake, so that a burst of starts cannot hold up the caller's other
// descriptors.
constexpr int kAcceptsPerWake = 16;
// With the 4096-byte buffer in OnReadable, one wake takes at most 16 * 4096 = 65536 bytes from a
// connection.
constexpr int kReadsPerWake = 16;
// How long a start waits for the host to run the program to its first wait.
constexpr auto kReplyWait = std::chrono::seconds(60);

// The error number is passed in rather than read from errno here, because cleanup calls such as
// close or umask may run between the failure and the message.
std::string Describe(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// A Unix socket address for path. A path too long for sun_path is reached
// through a descriptor of its folder, so a deep station root still works.
class SocketAddress {
 public:
  // The text needs room for its closing NUL: with the 108-byte sun_path of Linux, 107 bytes fit
  // directly and 108 take the detour through the folder. On failure ok_ stays false, and callers
  // must check it before using the address.
  explicit SocketAddress(const fs::path& path) {
    std::memset(&address_, 0, sizeof address_);
    address_.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof address_.sun_path) {
      // The /proc path resolves through this descriptor, so it must stay open until bind or
      // connect has run; that is why the object keeps it and closes it only in the destructor.
      folderFd_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folderFd_ < 0) return;
      text = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + path.filename().string();
      if (text.size() >= sizeof address_.sun_path) return;
    }
    std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
    ok_ = true;
  }
  ~SocketAddress() {
    if (folderFd_ >= 0) ::close(folderFd_);
  }
  // A copy would close the same folder descriptor a second time.
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  sockaddr_un address_;
  int folderFd_ = -1;
  bool ok_ = false;
};

// Compares the peer's user, as recorded by the kernel, with our effective user. It serves both
// ends: the host checks a client, and HandOver checks the listener. *peer is written only when the
// credentials could be read, so callers set it beforehand.
bool PeerIsUs(int fd, uid_t* peer) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  *peer = credentials.uid;
  return credentials.uid == ::geteuid();
}

void Log(const std::string& text) { std::fprintf(stderr, "tessaron host: %s\n", text.c_str()); }

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into EPIPE
// instead of a SIGPIPE that would end the process. With MSG_DONTWAIT in flags a full buffer also
// returns false; after false, errno tells the caller why.
bool SendAll(int fd, std::string_view bytes, int flags) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Creates folder with mode 0700 when it is missing.
bool MakePrivateFolder(const fs::path& folder, std::string* error) {
  // EEXIST counts as success whatever the existing entry is, so a caller that depends on its type,
  // owner or mode has to check these itself, as RunFolder does for "run".
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  *error = Describe("cannot create", folder, errno);
  return false;
}

}  // namespace

// Returns the "run" folder below the station root, creating what is missing, or nullopt with
// *error set. The folder holds the lock and the socket, so it has to be a real folder, owned by
// this user and closed to others.
std::optional<fs::path> RunFolder(std::string* error) {
  error->clear();
  fs::path root;
  try {
    root = StationRoot();
  } catch (const std::exception& e) {
    *error = std::string("no station root: ") + e.what();
    return std::nullopt;
  }
  std::error_code ec;
  // exists answers false on an error too, and a failure of create_directories is not looked at: in
  // both cases the mkdir that follows fails and supplies the message.
  if (!fs::exists(root, ec)) {
    fs::create_directories(root.parent_path(), ec);
    if (!MakePrivateFolder(root, error)) return std::nullopt;
  }
  fs::path run = root / "run";
  if (!MakePrivateFolder(run, error)) return std::nullopt;
  struct stat info {};
  // lstat does not follow a symbolic link, so a link named "run" fails the S_ISDIR test below even
  // when it points to a folder.
  if (::lstat(run.c_str(), &info) != 0) {
    *error = Describe("cannot read", run, errno);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    *error = run.string() + " must be a folder of this user's own";
    return std::nullopt;
  }
  // Mode 0755 & 077 gives 055, so such a folder is set to 0700; a folder already at 0700 gives 0
  // and is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(run.c_str(), 0700) != 0) {
    *error = Describe("cannot make private", run, errno);
    return std::nullopt;
  }
  return run;
}

// Three results: a Host when this process got the role, nullptr with an empty *error when another
// process holds the lock, and nullptr with a message for a real failure. The caller tells "hand
// over" from "give up" by that empty string, so every new failure path must set it.
std::unique_ptr<Host> Host::TryTake(const fs::path& runFolder, DesktopCalls desktop, std::string* error) {
  error->clear();
  const fs::path lockPath = runFolder / "host.lock";
  // The lock file is left in place when a host ends. Deleting it would let one process lock the
  // old file while another creates and locks a new one, giving two hosts. O_CLOEXEC keeps the lock
  // from passing to programs that are started, which would hold it after the host has gone.
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) {
    *error = Describe("cannot open", lockPath, errno);
    return nullptr;
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so it is saved first.
    int why = errno;
    ::close(lockFd);
    if (why != EWOULDBLOCK) *error = Describe("cannot lock", lockPath, why);
    return nullptr;
  }
  // Closes whatever was opened so far. Closing lockFd also gives up the lock, so a failed attempt
  // does not block the next start. Pass -1 for fd while there is no socket yet.
  auto fail = [&](const std::string& what, const fs::path& path, int why, int fd) -> std::unique_ptr<Host> {
    *error = Describe(what, path, why);
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return nullptr;
  };

  // With the lock free, a socket still there was left by a host that is gone.
  const fs::path socketPath = runFolder / "host.sock";
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) return fail("cannot remove", socketPath, errno, -1);

  int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd < 0) return fail("cannot make a socket for", socketPath, errno, -1);
  SocketAddress address(socketPath);
  if (!address.ok()) return fail("cannot name a socket", socketPath, ENAMETOOLONG, listenFd);
  // bind creates the socket file with a mode cut by the umask, so the file is private from the
  // moment it exists. The umask belongs to the whole process and is put back at once, with bind's
  // errno saved before that.
  mode_t oldMask = ::umask(077);
  int bound = ::bind(listenFd, address.get(), address.size());
  int bindError = errno;
  ::umask(oldMask);
  if (bound != 0) return fail("cannot bind", socketPath, bindError, listenFd);
  // Connections are refused until listen succeeds, so the mode is settled before the first client
  // can get in.
  if (::chmod(socketPath.c_str(), 0700) != 0 || ::listen(listenFd, kBacklog) != 0) {
    int why = errno;
    ::unlink(socketPath.c_str());
    return fail("cannot listen on", socketPath, why, listenFd);
  }
  return std::unique_ptr<Host>(new Host(socketPath, lockFd, listenFd, std::move(desktop)));
}

Host::Host(fs::path socketPath, int lockFd, int listenFd, DesktopCalls desktop)
    : socketPath_(std::move(socketPath)), lockFd_(lockFd), listenFd_(listenFd), desktop_(std::move(desktop)) {
  // This may fail and leave -1; ArmTimer then does nothing, and stalled connections are closed
  // only when OnAcceptable next runs.
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

// Descriptors are unwatched before they are closed, since a closed number can be reused and would
// then reach an old callback. The socket file is removed while the lock is still held: were the
// lock released first, a new host could bind its own socket and have it deleted here.
Host::~Host() {
  if (serving_) desktop_.unwatch(listenFd_);
  if (timerWatched_) desktop_.unwatch(timerFd_);
  if (timerFd_ >= 0) ::close(timerFd_);
  for (const Connection& connection : connections_) {
    if (serving_) desktop_.unwatch(connection.fd);
    ::close(connection.fd);
  }
  // Pending connections are reset: their clients see no reply and try again,
  // by which time the lock is free.
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());
  ::close(lockFd_);
}

// A second call does nothing. The callback captures this, so the Host must outlive the watch; the
// destructor ends it.
void Host::Serve() {
  if (serving_) return;
  serving_ = true;
  desktop_.watch(listenFd_, [this] { OnAcceptable(); });
}

std::size_t Host::pendingConnections() const { return connections_.size(); }

// Stalled connections are closed first, which frees their places in the table for the starts
// accepted here.
void Host::OnAcceptable() {
  CloseStalled();
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    uid_t peer = 0;
    if (!PeerIsUs(fd, &peer)) {
      Log("refused a start from user " + std::to_string(peer));
      Answer(fd, {ReplyStatus::kRefused, 0, "the desktop host serves only its own user"});
      ::close(fd);
      continue;
    }
    if (connections_.size() >= kMaxConnections) {
      Answer(fd, {ReplyStatus::kRefused, 0, "the desktop host has too many starts in progress"});
      ::close(fd);
      continue;
    }
    // The deadline counts from the accept and is not moved by arriving bytes, so a request sent in
    // small pieces gains no time.
    connections_.push_back({fd, {}, std::chrono::steady_clock::now() + kRequestWait});
    desktop_.watch(fd, [this, fd] { OnReadable(fd); });
  }
  ArmTimer();
}

void Host::CloseStalled() {
  const auto now = std::chrono::steady_clock::now();
  // Collected first because Drop erases from connections_, which would invalidate the iteration.
  std::vector<int> stalled;
  for (const Connection& c : connections_)
    if (c.deadline <= now) stalled.push_back(c.fd);
  for (int fd : stalled) {
    Log("closed a start that sent no whole request within " + std::to_string(kRequestWait.count()) + " seconds");
    Drop(fd);
  }
}

// Points the one timer at the earliest deadline in the table, or stops and unwatches it when the
// table is empty. It must run again after a connection is removed, as Drop and OnReadable do.
void Host::ArmTimer() {
  if (timerFd_ < 0) return;
  if (connections_.empty()) {
    const itimerspec off{};
    ::timerfd_settime(timerFd_, 0, &off, nullptr);
    if (timerWatched_) desktop_.unwatch(timerFd_);
    timerWatched_ = false;
    return;
  }
  auto first = connections_.front().deadline;
  for (const Connection& c : connections_) first = std::min(first, c.deadline);
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(first - std::chrono::steady_clock::now());
  // Zero would disarm the timer: a deadline already past fires at once.
  if (left.count() <= 0) left = std::chrono::nanoseconds(1);
  itimerspec at{};
  // 2.5 seconds left is 2500000000 ns, giving tv_sec 2 and tv_nsec 500000000. it_interval stays
  // zero, so the timer fires once and the callback arms it again.
  at.it_value.tv_sec = time_t(left.count() / 1'000'000'000);
  at.it_value.tv_nsec = long(left.count() % 1'000'000'000);
  ::timerfd_settime(timerFd_, 0, &at, nullptr);
  if (!timerWatched_) {
    desktop_.watch(timerFd_, [this] {
      std::uint64_t expirations = 0;
      // The descriptor stays readable until its count is read. It is non-blocking, so a wake
      // without an expiry ends the loop with EAGAIN.
      while (::read(timerFd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
      }
      CloseStalled();
      ArmTimer();
    });
    timerWatched_ = true;
  }
}

// Reads until the request is whole, malformed or out of bytes for now; a partial request stays in
// the connection's reader until the next wake. The lookup by fd makes a late call for a connection
// already gone harmless.
void Host::OnReadable(int fd) {
  auto it = std::find_if(connections_.begin(), connections_.end(), [fd](const Connection& c) { return c.fd == fd; });
  if (it == connections_.end()) return;
  StartRequestReader& reader = it->reader;
  char buffer[4096];
  for (int i = 0; i < kReadsPerWake && reader.state() == StartRequestReader::State::kNeedMore; ++i) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      Drop(fd);  // the client is gone; nobody waits for an answer
      return;
    }
    if (n == 0) {
      reader.Finish();
    } else {
      reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  if (reader.state() == StartRequestReader::State::kNeedMore) return;

  if (reader.state() == StartRequestReader::State::kMalformed) {
    std::string why = reader.error();
    Log("rejected a start request: " + why);
    Answer(fd, {ReplyStatus::kMalformed, 0, "malformed start request: " + why});
    Drop(fd);
    return;
  }

  // The program runs to its first wait inside start(), which may serve other
  // descriptors: the connection leaves the table first.
  StartRequest request = reader.request();
  // The request was copied out because erase destroys the reader that held it. From here only this
  // call owns fd: Drop and CloseStalled no longer find it, so it is closed at the end of this
  // function.
  desktop_.unwatch(fd);
  connections_.erase(it);
  ArmTimer();
  UINT code = desktop_.start(request);
  // As with WinExec, values up to 32 are errors: 33 is answered as kStarted, 2 as kStartFailed
  // with "(error 2)".
  if (code > 32) {
    Answer(fd, {ReplyStatus::kStarted, code, ""});
  } else {
    Answer(fd, {ReplyStatus::kStartFailed, code,
                "cannot start \"" + request.program + "\" (error " + std::to_string(code) + ")"});
  }
  ::close(fd);
}

void Host::Answer(int fd, const StartReply& reply) {
  // A reply fits the socket's buffer; a client that went away just misses it.
  SendAll(fd, EncodeStartReply(reply), MSG_DONTWAIT);
}

// Erasing invalidates iterators and references into connections_, including the reader OnReadable
// works with, so callers must return or stop using them.
void Host::Drop(int fd) {
  auto it = std::find_if(connections_.begin(), connections_.end(), [fd](const Connection& c) { return c.fd == fd; });
  if (it == connections_.end()) return;
  desktop_.unwatch(fd);
  ::close(fd);
  connections_.erase(it);
  ArmTimer();
}

// Only kAnswered fills *reply. kNoHost leaves *error empty and means the caller may try for the
// host role again; kFailed carries a message and is final.
HandOverResult HandOver(const fs::path& runFolder, const StartRequest& request, StartReply* reply,
                        std::string* error) {
  error->clear();
  const fs::path socketPath = runFolder / "host.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Describe("cannot make a socket for", socketPath, errno);
    return HandOverResult::kFailed;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  SocketAddress address(socketPath);
  if (!address.ok()) {
    *error = Describe("cannot name a socket", socketPath, ENAMETOOLONG);
    return HandOverResult::kFailed;
  }
  if (::connect(fd, address.get(), address.size()) != 0) {
    int why = errno;
    // No socket, nobody listening, or a backlog full of starts: try again.
    if (why == ENOENT || why == ECONNREFUSED || why == EAGAIN) return HandOverResult::kNoHost;
    *error = Describe("cannot reach the desktop host at", socketPath, why);
    return HandOverResult::kFailed;
  }
  uid_t peer = 0;
  // Checked before the request is sent, so the command line does not reach another user's process.
  if (!PeerIsUs(fd, &peer)) {
    *error = "the desktop host at " + socketPath.string() + " belongs to another user (" + std::to_string(peer) + ")";
    return HandOverResult::kFailed;
  }
  if (!SendAll(fd, EncodeStartRequest(request), 0)) {
    if (errno == EPIPE || errno == ECONNRESET) return HandOverResult::kNoHost;
    *error = Describe("cannot send to the desktop host at", socketPath, errno);
    return HandOverResult::kFailed;
  }

  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
  // Header, status, code, message length and the longest message: 9 bytes plus kMaxReplyMessage.
  constexpr std::size_t kLongestReply = 4 + 1 + 2 + 2 + kMaxReplyMessage;
  for (;;) {
    // Decoded from the start after each read. An empty *error with no reply means more bytes are
    // needed, which is also the result for the empty string of the first pass.
    std::optional<StartReply> decoded = DecodeStartReply(received, error);
    if (decoded) {
      *reply = std::move(*decoded);
      return HandOverResult::kAnswered;
    }
    if (!error->empty()) return HandOverResult::kFailed;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "the desktop host did not answer within " + std::to_string(kReplyWait.count()) + " seconds";
      return HandOverResult::kFailed;
    }
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      *error = Describe("cannot wait for the desktop host at", socketPath, errno);
      return HandOverResult::kFailed;
    }
    // A time-out or an interrupted poll goes back to the deadline check above.
    if (ready <= 0) continue;
    if (received.size() >= kLongestReply) {
      *error = "the desktop host sent an overlong reply";
      return HandOverResult::kFailed;
    }
    char buffer[kLongestReply];
    // Asks only for what a longest reply still lacks. The check above keeps that count over zero,
    // since a recv of zero bytes would look like a closed connection.
    ssize_t n = ::recv(fd, buffer, kLongestReply - received.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Closed before reading the request: the host was ending.
      if (received.empty()) return HandOverResult::kNoHost;
      *error = "the desktop host closed the connection in the middle of its reply";
      return HandOverResult::kFailed;
    }
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace win::host
