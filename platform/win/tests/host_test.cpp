/*
 * Exercises the hand-over of a program start to a host process that is already running, through a
 * Unix socket in a private run folder. The frame tests feed bytes straight to the encoder and
 * decoders. The fixture tests run a Host in this process: a small poll loop plays the desktop on
 * the main thread while a client blocks on another thread or in a forked child. The process tests
 * spawn this same binary again, and an environment variable makes main() run a probe program
 * instead of the tests. Those probes report back through their exit status and a log file under
 * the station root.
 */
#include "win/host.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "win/messages.h"
#include "win/timers.h"
#include "win/station.h"
#include "win/tasks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using win::host::DesktopCalls;
using win::host::HandOver;
using win::host::HandOverResult;
using win::host::Host;
using win::host::ReplyStatus;
using win::host::StartReply;
using win::host::StartRequest;
using win::host::StartRequestReader;
using State = StartRequestReader::State;

// Lowest byte first, whatever the machine's own order: Le32(7) gives 07 00 00 00.
std::string Le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// A request built field by field, so a test can write any length it likes.
std::string RawRequest(const std::string& program, const std::string& tail, const std::string& dir) {
  // The layout is a four-byte tag, then program, command line and folder, each behind its 32-bit
  // length. An empty field still takes four zero bytes.
  return "TSQ1" + Le32(program.size()) + program + Le32(tail.size()) + tail + Le32(dir.size()) + dir;
}

// The spaces and the semicolon in the command line have to arrive as plain data, so the tests
// compare the whole request for equality.
const StartRequest kGridpop{"gridpop", "-a 10.1.2.3 ; touch x", "/tmp/work"};

TEST(HostFrames, RequestRoundTripsHoweverItsBytesArrive) {
  const std::string bytes = win::host::EncodeStartRequest(kGridpop);
  // The whole frame, single bytes, and sevens: the first chunk of seven holds the tag and three of
  // the four length bytes, so a field is split in the middle. The last substr is cut to what
  // remains.
  for (std::size_t chunk : {bytes.size(), std::size_t(1), std::size_t(7)}) {
    StartRequestReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      // Checked before each chunk, so a reader that declares itself done or malformed too early
      // fails here and not at the end.
      ASSERT_EQ(reader.state(), State::kNeedMore) << "chunk " << chunk << " at " << at;
      reader.Feed(std::string_view(bytes).substr(at, chunk));
    }
    ASSERT_EQ(reader.state(), State::kDone) << "chunk " << chunk;
    EXPECT_EQ(reader.request(), kGridpop);
  }
}

TEST(HostFrames, MalformedRequestsAreRejectedWithTheReason) {
  struct Case {
    std::string bytes;
    // A frame that is merely short looks like one still on its way. Only Finish, which marks the
    // end of the stream, turns it into an error.
    bool closeAfter;
    const char* reason;
  };
  // The oversized lengths are one past the limit, 256 and 4097, or far beyond it. Le32(7) followed
  // by "gri" promises seven bytes and brings three. The string with the NUL passes its length 3,
  // because otherwise the constructor would stop after "a".
  const Case cases[] = {
      {"GET / HTTP/1.0\r\n", false, "bad header"},
      {"", true, "closed before a request"},
      {"TSQ1" + Le32(7) + "gri", true, "cut short"},
      {RawRequest(std::string(256, 'p'), "", "/"), false, "program name longer than 255"},
      // A huge length is refused as soon as it arrives, before any of its bytes.
      {"TSQ1" + Le32(7) + "gridpop" + Le32(0xFFFFFFFF), false, "command line longer than 4096"},
      {"TSQ1" + Le32(3) + "ipx" + Le32(0) + Le32(4097), false, "working folder longer than 4096"},
      {RawRequest("gridpop", std::string("a\0b", 3), "/"), false, "command line holds a NUL"},
      {RawRequest("", "x", "/"), false, "empty program name"},
      {RawRequest("gridpop", "", "relative/dir"), false, "not an absolute path"},
  };
  for (const Case& c : cases) {
    StartRequestReader reader;
    reader.Feed(c.bytes);
    if (c.closeAfter) reader.Finish();
    EXPECT_EQ(reader.state(), State::kMalformed) << c.reason;
    EXPECT_NE(reader.error().find(c.reason), std::string::npos) << "got: " << reader.error();
  }
}

TEST(HostFrames, RepliesDecodeOnlyWhenWholeAndWellFormed) {
  const StartReply failed{ReplyStatus::kStartFailed, 2, "cannot start \"gridpop\" (error 2)"};
  const std::string bytes = win::host::EncodeStartReply(failed);
  std::string error;
  // A proper prefix gives no value and no error, which tells a caller to read on. RawExchange
  // depends on this when it decodes after each receive.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(win::host::DecodeStartReply(bytes.substr(0, cut), &error).has_value());
    EXPECT_EQ(error, "") << "cut at " << cut;
  }
  std::optional<StartReply> whole = win::host::DecodeStartReply(bytes, &error);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->status, failed.status);
  EXPECT_EQ(whole->code, failed.code);
  EXPECT_EQ(whole->message, failed.message);

  // The two binary strings contain NUL bytes, so their length of 9 is passed explicitly: four for
  // the tag and five after it.
  const std::string bad[] = {
      "HTTP/1.1 200",
      std::string("TSP1\x09\x00\x00\x00\x00", 9),           // unknown kind
      std::string("TSP1\x01\x02\x00\xFF\xFF", 9) + "text",  // message longer than any reply's
  };
  for (const std::string& b : bad) {
    EXPECT_FALSE(win::host::DecodeStartReply(b, &error).has_value());
    EXPECT_NE(error, "");
  }
}

// Stands in for the desktop's scheduler: polls the watched descriptors and runs
// their callbacks, and records the starts it is asked for.
class LoopDesktop {
 public:
  // The lambdas hold a pointer to this object, so it must outlive the Host that receives them.
  DesktopCalls Calls() {
    DesktopCalls calls;
    calls.start = [this](const StartRequest& r) {
      starts.push_back(r);
      return startResult;
    };
    // There is one callback per descriptor; watching the same one again replaces the earlier
    // callback.
    calls.watch = [this](int fd, std::function<void()> cb) { watched_[fd] = std::move(cb); };
    calls.unwatch = [this](int fd) { watched_.erase(fd); };
    return calls;
  }

  // Bounded in rounds, each waiting at most 20 ms.
  bool RunUntil(const std::function<bool()>& done) {
    // Idle rounds add up to at most 1000 * 20 ms = 20 s, which has to be longer than the host's
    // own wait for a stalled request.
    for (int round = 0; round < 1000 && !done(); ++round) {
      // Built anew in each round, since callbacks add and remove descriptors.
      std::vector<pollfd> fds;
      for (const auto& [fd, cb] : watched_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (const pollfd& p : fds) {
        // An earlier callback of the same round may have unwatched this descriptor, so it is
        // looked up again before use.
        auto it = watched_.find(p.fd);
        if (p.revents != 0 && it != watched_.end()) {
          // The callback runs from a copy: it may unwatch its own descriptor, and that would
          // destroy the stored function while it is still executing.
          std::function<void()> cb = it->second;
          cb();
        }
      }
    }
    return done();
  }
  std::size_t watchedCount() const { return watched_.size(); }

  std::vector<StartRequest> starts;
  // Passed back to the host as the outcome of a start. The cases below use 0x40 for a start that
  // worked and 2 for one that failed with error 2.
  UINT startResult = 0x40;

 private:
  std::map<int, std::function<void()>> watched_;
};

// Connects as a client that may send anything, and reads what comes back.
std::optional<StartReply> RawExchange(const fs::path& socketPath, const std::string& bytes, bool closeWrite) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array holds keeps the final NUL, because the structure was
  // zeroed above.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Closes the sending half alone: the host sees the end of the request while the reply can still
  // come back.
  if (closeWrite) ::shutdown(fd, SHUT_WR);
  std::string received;
  char buffer[1024];
  std::string error;
  std::optional<StartReply> reply;
  // Waits at most 100 * 100 ms = 10 s. A reply may arrive in pieces, so the bytes are collected
  // and decoded again after each receive. If the host closes first, the result stays empty.
  for (int i = 0; i < 100 && !reply; ++i) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    reply = win::host::DecodeStartReply(received, &error);
  }
  ::close(fd);
  return reply;
}

// Gives each test its own run folder and desktop loop. The hosts are locals of the test bodies and
// so are destroyed before desktop_, which their callbacks point into.
class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array. The
    // short path also leaves room for the socket name in sun_path, which is a small fixed array.
    char pattern[] = "/tmp/tsh.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    run_ = top_ / "run";
    ASSERT_EQ(::mkdir(run_.c_str(), 0700), 0);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal cannot break the
    // teardown.
    fs::remove_all(top_, ec);
  }

  // Expects an empty error even when no host comes back: finding the folder already taken is an
  // ordinary outcome, shown by the null pointer alone.
  std::unique_ptr<Host> Take() {
    std::string error;
    std::unique_ptr<Host> host = Host::TryTake(run_, desktop_.Calls(), &error);
    EXPECT_EQ(error, "");
    return host;
  }

  // Runs one hand-over from a thread while the loop serves the host.
  HandOverResult HandOverServed(const StartRequest& request, StartReply* reply, std::string* error) {
    // HandOver blocks until it is answered, and the answer comes from callbacks run by the loop on
    // this thread, so the client needs a thread of its own.
    std::atomic<bool> done{false};
    HandOverResult result = HandOverResult::kFailed;
    std::thread client([&] {
      result = HandOver(run_, request, reply, error);
      done = true;
    });
    bool finished = desktop_.RunUntil([&] { return done.load(); });
    // The join comes before result is read and before the captured locals go out of scope, even if
    // the loop gave up first.
    client.join();
    EXPECT_TRUE(finished);
    return result;
  }

  fs::path top_;
  fs::path run_;
  LoopDesktop desktop_;
};

TEST_F(HostTest, HostStartsWhatALaterStartHandsOver) {
  std::unique_ptr<Host> host = Take();
  ASSERT_NE(host, nullptr);
  host->Serve();
  struct stat info {};
  ASSERT_EQ(::stat(host->socketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  struct Case {
    UINT startResult;
    ReplyStatus status;
    const char* message;
  };
  // The start's result travels back unchanged as the reply's code; the status and message follow
  // from it.
  const Case cases[] = {{0x40, ReplyStatus::kStarted, ""}, {2, ReplyStatus::kStartFailed, "(error 2)"}};
  for (const Case& c : cases) {
    desktop_.starts.clear();
    desktop_.startResult = c.startResult;
    StartReply reply;
    std::string error;
    ASSERT_EQ(HandOverServed(kGridpop, &reply, &error), HandOverResult::kAnswered) << error;
    ASSERT_EQ(desktop_.starts.size(), 1u);
    EXPECT_EQ(desktop_.starts[0], kGridpop);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.code, c.startResult);
    EXPECT_NE(reply.message.find(c.message), std::string::npos) << reply.message;
  }
  EXPECT_EQ(host->pendingConnections(), 0u);
}

TEST_F(HostTest, MalformedRequestIsRejectedAndTheHostKeepsServing) {
  std::unique_ptr<Host> host = Take();
  ASSERT_NE(host, nullptr);
  host->Serve();
  struct Case {
    std::string bytes;
    bool closeWrite;
  };
  // The first two must be refused while the client still holds its side open. The third is a valid
  // beginning, so it takes the end of the stream to show that it is cut short.
  const Case cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"TSQ1" + Le32(7) + "gridpop" + Le32(0x7FFFFFFF), false},
      {"TSQ1" + Le32(7) + "grid", true},
  };
  for (const Case& c : cases) {
    std::atomic<bool> done{false};
    std::optional<StartReply> reply;
    std::thread client([&] {
      reply = RawExchange(host->socketPath(), c.bytes, c.closeWrite);
      done = true;
    });
    EXPECT_TRUE(desktop_.RunUntil([&] { return done.load(); }));
    client.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, ReplyStatus::kMalformed);
    EXPECT_NE(reply->message.find("malformed start request"), std::string::npos) << reply->message;
  }
  EXPECT_TRUE(desktop_.starts.empty());
  EXPECT_EQ(host->pendingConnections(), 0u);
  // Every refused connection must also be unwatched, or the loop would go on polling a dead
  // descriptor.
  EXPECT_EQ(desktop_.watchedCount(), 1u);  // only the listening socket

  StartReply reply;
  std::string error;
  ASSERT_EQ(HandOverServed(kGridpop, &reply, &error), HandOverResult::kAnswered) << error;
  EXPECT_EQ(reply.status, ReplyStatus::kStarted);
  EXPECT_EQ(desktop_.starts.size(), 1u);
}

TEST_F(HostTest, StartsThatStallMidRequestAreClosedAndFreeTheirPlaces) {
  std::unique_ptr<Host> host = Take();
  ASSERT_NE(host, nullptr);
  host->Serve();
  // Every place taken by a client that sends two bytes and stops.
  std::vector<int> stalled;
  // Connecting and sending succeed through the socket's backlog although the host accepts nothing
  // until the loop runs, so all of this can happen on one thread.
  for (int i = 0; i < 16; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, host->socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, "TS", 2, MSG_NOSIGNAL), 2);
    stalled.push_back(fd);
  }
  ASSERT_TRUE(desktop_.RunUntil([&] { return host->pendingConnections() == 16; }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(desktop_.RunUntil([&] { return host->pendingConnections() == 0; }));
  // The clock starts once all 16 are accepted, when part of the first client's wait may already
  // have passed. The 500 ms margin allows for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, win::host::kRequestWait - std::chrono::milliseconds(500));
  for (int fd : stalled) {
    char byte;
    // A return of 0 means the other end closed; a connection still open would give -1 here because
    // of MSG_DONTWAIT.
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "closed by the host";
    ::close(fd);
  }
  EXPECT_EQ(desktop_.watchedCount(), 1u);  // only the listening socket
  StartReply reply;
  std::string error;
  ASSERT_EQ(HandOverServed(kGridpop, &reply, &error), HandOverResult::kAnswered) << error;
  EXPECT_EQ(reply.status, ReplyStatus::kStarted) << reply.message;
}

TEST_F(HostTest, OneHostPerRunFolderAndTheSocketGoesWithIt) {
  std::unique_ptr<Host> first = Take();
  ASSERT_NE(first, nullptr);
  // The second attempt fails although it comes from the same process, and Take also checks that
  // this sets no error.
  EXPECT_EQ(Take(), nullptr);
  fs::path socketPath = first->socketPath();
  // Destroying the host removes its socket file, which is why the hand-over below reports that
  // there is no host and not a failure.
  first.reset();
  EXPECT_FALSE(fs::exists(socketPath));

  StartReply reply;
  std::string error;
  EXPECT_EQ(HandOver(run_, kGridpop, &reply, &error), HandOverResult::kNoHost);
  EXPECT_NE(Take(), nullptr);
}

TEST_F(HostTest, SocketOfACrashedHostIsRemovedAndTheNextStartBecomesHost) {
  pid_t crashed = ::fork();
  ASSERT_GE(crashed, 0);
  if (crashed == 0) {
    std::string error;
    // The child never calls Serve, so it can do with empty callbacks.
    std::unique_ptr<Host> host = Host::TryTake(run_, DesktopCalls{}, &error);
    ::_exit(host ? 0 : 1);  // no destructor: the socket file stays, as after a crash
  }
  int status = 0;
  // Waiting for the child makes sure that its hold on the folder has ended before the file it left
  // behind is examined.
  ASSERT_EQ(::waitpid(crashed, &status, 0), crashed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::is_socket(run_ / "host.sock"));

  StartReply reply;
  std::string error;
  // A socket file that nobody listens on counts as no host, which tells the caller that it may
  // take the role itself.
  EXPECT_EQ(HandOver(run_, kGridpop, &reply, &error), HandOverResult::kNoHost) << error;

  std::unique_ptr<Host> host = Take();
  ASSERT_NE(host, nullptr);
  host->Serve();
  ASSERT_EQ(HandOverServed(kGridpop, &reply, &error), HandOverResult::kAnswered) << error;
  EXPECT_EQ(reply.status, ReplyStatus::kStarted);
}

TEST_F(HostTest, StartFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root to switch users";
  std::unique_ptr<Host> host = Take();
  ASSERT_NE(host, nullptr);
  host->Serve();
  // Open the way to the socket, so that the host's own check is what refuses.
  ASSERT_EQ(::chmod(top_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(run_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(host->socketPath().c_str(), 0777), 0);

  constexpr uid_t kNobody = 65534;
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The order is fixed: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
    std::optional<StartReply> reply = RawExchange(host->socketPath(), win::host::EncodeStartRequest(kGridpop), false);
    if (!reply) ::_exit(11);
    if (reply->status != ReplyStatus::kRefused) ::_exit(12);
    // The client side checks the host's user too.
    StartReply ignored;
    std::string error;
    if (HandOver(run_, kGridpop, &ignored, &error) != HandOverResult::kFailed) ::_exit(13);
    if (error.find("belongs to another user") == std::string::npos) ::_exit(14);
    ::_exit(0);
  }
  int status = -1;
  bool reaped = false;
  // The child waits for a reply from this very loop, so it is reaped with WNOHANG between rounds.
  // RunUntil calls the predicate once more on its way out; remembering reaped avoids a second
  // waitpid, which would fail as the child is gone.
  EXPECT_TRUE(desktop_.RunUntil([&] { return reaped = reaped || ::waitpid(other, &status, WNOHANG) == other; }));
  // The initial -1 does not count as a normal exit, so a child that was never reaped fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 no reply, 12 not refused, 13/14 client accepted the host";
  EXPECT_TRUE(desktop_.starts.empty());

  StartReply reply;
  std::string error;
  ASSERT_EQ(HandOverServed(kGridpop, &reply, &error), HandOverResult::kAnswered) << error;
  EXPECT_EQ(desktop_.starts.size(), 1u);
}

// The run folder lies under the station root, which may be read once per
// process: one root for the whole binary.
class StationEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/tsr.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::path(pattern) / "station";  // missing, so the host creates it
    setenv("TESSARON_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_.parent_path(), ec);
  }
  static fs::path root_;
};
fs::path StationEnvironment::root_;
// Registered during static initialisation, after root_ is defined above; googletest takes
// ownership. SetUp runs from RUN_ALL_TESTS, so a spawned probe program skips it and keeps the root
// its parent passed.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new StationEnvironment);

TEST(HostRunFolder, IsPrivateToItsUser) {
  const fs::path root = StationEnvironment::root_;
  auto mode = [](const fs::path& p) {
    struct stat info {};
    // lstat looks at a link itself and not at its target. A missing path gives 0, which matches
    // none of the expected modes.
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  std::string error;
  std::optional<fs::path> run = win::host::RunFolder(&error);
  ASSERT_TRUE(run.has_value()) << error;
  EXPECT_EQ(*run, root / "run");
  EXPECT_EQ(mode(root), 0700u);
  EXPECT_EQ(mode(*run), 0700u);

  // A run folder others could enter is closed again.
  ASSERT_EQ(::chmod(run->c_str(), 0755), 0);
  ASSERT_TRUE(win::host::RunFolder(&error).has_value()) << error;
  EXPECT_EQ(mode(*run), 0700u);

  // Something else in its place, or a link to elsewhere, is refused.
  fs::remove(*run);
  // The link leads to a folder that exists, so a check that followed it would find nothing wrong.
  fs::create_directory_symlink(root.parent_path(), *run);
  EXPECT_FALSE(win::host::RunFolder(&error).has_value());
  EXPECT_NE(error.find("must be a folder"), std::string::npos) << error;
  fs::remove(*run);
}

// Two real processes of one station: this test binary, started again with
// TESSARON_HOST_TEST_PROGRAM set, is a suite program whose main() is
// RunAsDesktopProgram. The program "hostprobe" records each start in
// <root>/probe.log; started with "wait" it waits until a later instance of it
// posts to it, so the host is still running when the second start comes.

HTASK& Waiter() {
  static HTASK waiter;
  return waiter;
}

// Appends one line of command line, first or second instance, and working folder, then either
// wakes the waiting instance and ends or becomes that instance itself. The exit status tells the
// paths apart: 0 for a short run, 7 when woken by WM_USER, 8 when the message loop ends without
// it.
int ProbeMain(HINSTANCE, HINSTANCE hPrevInstance, const char* cmdLine, int) {
  std::string line = std::string(cmdLine) + "|" + (hPrevInstance ? "second" : "first") + "|" +
                     win::TaskWorkDir(GetCurrentTask()) + "\n";
  std::string log = std::string(getenv("TESSARON_ROOT")) + "/probe.log";
  // With O_APPEND and a single write per line, lines from different processes each land at the end
  // of the log and do not overwrite one another.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
  if (std::string_view(cmdLine) != "wait") {
    if (Waiter()) PostAppMessage(Waiter(), WM_USER, 0, 0);
    return 0;
  }
  Waiter() = GetCurrentTask();
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    if (msg.message == WM_USER) return 7;
    DispatchMessage(&msg);
  }
  return 8;
}

// Exits 0 when its desktop runs on the wall clock.
int ClockProbeMain(HINSTANCE, HINSTANCE, const char*, int) {
  return win::DesktopClock() == win::ClockKind::Real ? 0 : 3;
}

// What a crash of a program could leave: no core file, and no other process
// of the user may read its memory.
int CoreProbeMain(HINSTANCE, HINSTANCE, const char*, int) {
  rlimit core{};
  // The hard limit must be 0 as well, or the process could raise its soft limit again.
  if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) return 4;
  return ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 5;
}

// Runs this binary as a probe program with its own station root and working folder. The object
// owns the child: Poll reaps it at most once, and the destructor kills and reaps one that has not
// been seen to end.
class ProgramProcess {
 public:
  ProgramProcess(const fs::path& root, const fs::path& workDir, const std::string& program,
                 std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      // Inherited values of the two variables are dropped, since with duplicates in the block the
      // child might read the old one.
      if (!entry.starts_with("TESSARON_ROOT=") && !entry.starts_with("TESSARON_HOST_TEST_PROGRAM=")) env.emplace_back(entry);
    }
    env.push_back("TESSARON_ROOT=" + root.string());
    env.push_back("TESSARON_HOST_TEST_PROGRAM=" + program);
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    // argv and envp point into the strings of args and env, so neither vector may change between
    // here and the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child alone; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool Running() {
    Poll();
    return !exited_;
  }
  // The exit status, or -1 when the process did not end within 30 s (bounded
  // polling; the process is then killed by the destructor).
  int AwaitExit() {
    for (int i = 0; i < 3000 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exited_) return -1;
    // Death by a signal is reported as 128 plus its number, so SIGKILL gives 137 and cannot be
    // taken for one of the probes' own codes.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

 private:
  void Poll() {
    // After a successful waitpid the system may give the pid to another process, so exited_ blocks
    // any further wait or kill.
    if (!exited_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  }
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

// A file that does not exist yet yields an empty list, which lets a caller poll for the first
// line.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HostProcesses, LaterStartsHandTheirCommandLineAndFolderToTheHost) {
  char pattern[] = "/tmp/tsp.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  const fs::path root = top / "station";
  fs::create_directories(top / "w1");
  fs::create_directories(top / "w2 x");
  // Declared before the processes so that it is destroyed after them: the folder goes once they
  // have been killed and reaped, also when an ASSERT returns early.
  struct Cleanup {
    fs::path top;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(top, ec);
    }
  } cleanup{top};

  ProgramProcess host(root, top / "w1", "hostprobe", {"wait"});
  ASSERT_TRUE(host.started());
  bool waiting = false;
  // The first log line shows that the host is up and has started its program. The loop ends early
  // if the process dies, and after about 30 s at the latest.
  for (int i = 0; i < 3000 && !waiting && host.Running(); ++i) {
    waiting = !ReadLines(root / "probe.log").empty();
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waiting) << "the first start did not become host";
  EXPECT_TRUE(fs::is_socket(root / "run" / "host.sock"));
  // The command line (which may hold a community) is gone from the process list.
  std::ifstream cmdline("/proc/" + std::to_string(host.pid()) + "/cmdline");
  std::string shown((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_EQ(shown.find("wait"), std::string::npos) << shown;
  // Nine letters and the NUL that ends the first argument make 10 characters; the explicit length
  // keeps that NUL in the expected string.
  EXPECT_EQ(shown.substr(0, 10), std::string("hostprobe\0", 10));

  // A program the host does not know: the later start fails with a message.
  ProgramProcess unknown(root, top / "w2 x", "nosuchprogram", {});
  EXPECT_EQ(unknown.AwaitExit(), 1);
  EXPECT_TRUE(host.Running());

  // The arguments would mean something to a shell. They are joined with spaces and logged as they
  // stand, so the last "|" sits right before the log's own separator, and no file named "made" may
  // appear.
  ProgramProcess second(root, top / "w2 x", "hostprobe", {"a;b", "$(touch made)", "|"});
  EXPECT_EQ(second.AwaitExit(), 0);
  // Exit status 7 shows that the second instance ran inside the host's process, because it woke
  // the waiting task through the shared Waiter.
  EXPECT_EQ(host.AwaitExit(), 7);

  const std::vector<std::string> expected = {
      "wait|first|" + (top / "w1").string(),
      "a;b $(touch made) ||second|" + (top / "w2 x").string(),
  };
  EXPECT_EQ(ReadLines(root / "probe.log"), expected);
  EXPECT_FALSE(fs::exists(top / "w2 x" / "made"));
  EXPECT_FALSE(fs::exists(root / "run" / "host.sock"));
}

TEST(HostProcesses, StartsRacingForTheHostRoleEachRunOnce) {
  char pattern[] = "/tmp/tsp.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  const fs::path root = top / "station";
  struct Cleanup {
    fs::path top;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(top, ec);
    }
  } cleanup{top};

  // Each instance ends at once, so hosts come and go while the others start.
  constexpr int kStarts = 6;
  // Held by pointer because the vector moves its elements as it grows, and destroying a
  // ProgramProcess left behind would kill its child.
  std::vector<std::unique_ptr<ProgramProcess>> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.push_back(std::make_unique<ProgramProcess>(root, top, "hostprobe",
                                                      std::vector<std::string>{"race", std::to_string(i)}));
  }
  for (int i = 0; i < kStarts; ++i) EXPECT_EQ(starts[i]->AwaitExit(), 0) << "start " << i;

  std::vector<std::string> lines = ReadLines(root / "probe.log");
  ASSERT_EQ(lines.size(), std::size_t(kStarts));
  for (int i = 0; i < kStarts; ++i) {
    // The match stops after the command line: whether an instance logs "first" or "second" depends
    // on timing. Together with the total of six lines, one match per number proves that no start
    // was lost or run twice.
    std::string tail = "race " + std::to_string(i) + "|";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(tail); }), 1)
        << tail;
  }
  EXPECT_FALSE(fs::exists(root / "run" / "host.sock"));
}

// What a suite program's process is set up with, each checked by a probe
// program that exits 0 when it holds: the wall clock (on the virtual one every
// request to a real agent timed out before its answer came), and no core file.
TEST(HostProcesses, ProgramProcessesRunOnTheWallClockAndLeaveNoCoreFile) {
  for (const char* program : {"clockprobe", "coreprobe"}) {
    char pattern[] = "/tmp/tsp.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path top = pattern;
    // Each probe gets a fresh root, so it becomes host itself and its exit status describes its
    // own process.
    ProgramProcess probe(top / "station", top, program, {"x"});
    EXPECT_EQ(probe.AwaitExit(), 0) << program;
    std::error_code ec;
    fs::remove_all(top, ec);
  }
}

TEST(HostProcesses, FirstStartOfAnUnknownProgramFailsAndLeavesNoHost) {
  char pattern[] = "/tmp/tsp.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  ProgramProcess unknown(top / "station", top, "nosuchprogram", {"x"});
  EXPECT_EQ(unknown.AwaitExit(), 1);
  // The failed start had no host to turn to, so it took the role itself and must give up the
  // socket again on its way out.
  EXPECT_FALSE(fs::exists(top / "station" / "run" / "host.sock"));
  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace

int main(int argc, char** argv) {
  // Decided before googletest sees the arguments, so a probe program gets its command line
  // untouched. An empty variable counts as unset. All three probes are registered whichever one
  // was asked for, since a later start hands the host a program name to look up.
  if (const char* program = getenv("TESSARON_HOST_TEST_PROGRAM"); program && program[0]) {
    win::RegisterProgram("hostprobe", ProbeMain);
    win::RegisterProgram("clockprobe", ClockProbeMain);
    win::RegisterProgram("coreprobe", CoreProbeMain);
    return win::RunAsDesktopProgram(argc, argv, program);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
