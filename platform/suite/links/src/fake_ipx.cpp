// The in-memory IPX stack. A socket here is a local datagram pair: Deliver
// writes the sender's 10 bytes and the datagram into one end, the desktop
// watches the other, and a read splits them again.
#include "links/fake_ipx.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "translator/hpd.h"
#include "translator/link_forms.h"
#include "win/fdwatch.h"
#include "win/modules.h"
#include "win/task_hooks.h"
#include "win/testing.h"

namespace links::fake_ipx {
namespace {

namespace tl = translator::links;

// -1 means not open, because 0 is a valid descriptor.
struct Pair {
  int readFd = -1;
  int writeFd = -1;
};

// Copying a session copies descriptor numbers only; they are closed by CloseSession, not by a
// destructor. Outside trap mode socket 2 stays at -1, which is how reads and Deliver recognise
// that it doesn't exist.
struct Session {
  HWND window;
  Pair sockets[2];  // socket 1, socket 2 (trap mode only)
};

struct State {
  int initResult = 0;
  IpxAddress local{};
  BOOL echo = FALSE;
  std::function<void(const Sent&)> responder;
  std::vector<Sent> sent;
  std::vector<DWORD> cancelled;
  std::vector<WORD> releases;
  // One session per task: the entry points find theirs through the calling task, whereas Deliver
  // searches by window.
  std::map<WORD, Session> sessions;  // by task
};

State& S() {
  static State state;
  return state;
}

void ClosePair(Pair& p) {
  if (p.readFd >= 0) {
    // The watch is removed before the close, since the system may give the same number to the next
    // descriptor opened, which would then inherit the watch.
    UnwatchFd(p.readFd);
    ::close(p.readFd);
  }
  if (p.writeFd >= 0) ::close(p.writeFd);
  // Back to -1, so closing the same pair twice is harmless.
  p = Pair();
}

void CloseSession(Session& s) {
  for (Pair& p : s.sockets) ClosePair(p);
}

void CloseAll() {
  for (auto& [task, s] : S().sessions) CloseSession(s);
  S().sessions.clear();
}

bool OpenPair(Pair& p, HWND window) {
  int fds[2];
  // A datagram pair keeps message boundaries: one Deliver is read back by exactly one receive.
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return false;
  p.readFd = fds[0];
  p.writeFd = fds[1];
  // When the watch fails the descriptors remain in the pair, so the caller must close it;
  // iInitializeIPX does so through CloseSession.
  return WatchFd(p.readFd, window, WM_XLTR_IPX_READ) != FALSE;
}

Session* Current() {
  auto it = S().sessions.find(win::detail::CurrentTaskOrNull().value());
  return it == S().sessions.end() ? nullptr : &it->second;
}

int iInitializeIPX(int trapMode, HWND window) {
  State& s = S();
  // A negative result set by the test is returned before anything is opened, so no session is left
  // behind.
  if (s.initResult < 0) return s.initResult;
  const WORD task = win::detail::CurrentTaskOrNull().value();
  // A second init without a release in between is refused, which keeps the first session's
  // descriptors from being lost.
  if (s.sessions.count(task)) return -1;
  Session session;
  session.window = window;
  // Only a mode of exactly 1 opens socket 2. If that second pair fails, the first is closed again
  // as well.
  if (!OpenPair(session.sockets[0], window) || (trapMode == 1 && !OpenPair(session.sockets[1], window))) {
    CloseSession(session);
    return -1;
  }
  s.sessions.emplace(task, session);
  return s.initResult;
}

void vDeinitIPX(WORD trapListen) {
  // Recorded before the lookup, so a test also sees a release made without a session.
  S().releases.push_back(trapListen);
  auto it = S().sessions.find(win::detail::CurrentTaskOrNull().value());
  if (it == S().sessions.end()) return;
  CloseSession(it->second);
  S().sessions.erase(it);
}

// Takes one queued frame and splits it into the 10 sender bytes and the datagram. A frame of 60
// bytes gives a return value of 50. The sender pointer may be null, the buffer may not.
int iRecvIPXData(HWND, WORD socket, BYTE* buffer, BYTE* sender) {
  Session* s = Current();
  if (!s || !buffer || (socket != 1 && socket != 2)) return -1;
  Pair& p = s->sockets[socket - 1];
  if (p.readFd < 0) return -1;
  std::vector<BYTE> frame(10 + 65536);
  ssize_t n = ::recv(p.readFd, frame.data(), frame.size(), MSG_DONTWAIT);
  // Also covers the -1 that recv gives when nothing is waiting.
  if (n < 10) return -1;
  if (sender) std::memcpy(sender, frame.data(), 10);
  const std::size_t length = std::size_t(n) - 10;
  // At most kReceiveBufferSize bytes are copied, but the full length is returned, so the caller
  // can tell that a datagram was too long.
  std::memcpy(buffer, frame.data() + 10, std::min<std::size_t>(length, tl::kReceiveBufferSize));
  return int(length);
}

// Nothing is transmitted: the send is put on the list and the responder is told. A call without a
// session, with a null pointer or with too long a datagram returns -1 and leaves no record.
int iSendIPXData(HWND window, DWORD id, const BYTE* address, const BYTE* datagram, WORD length) {
  if (!Current() || !address || !datagram || length > tl::kReceiveBufferSize) return -1;
  Sent sent;
  sent.window = window;
  sent.requestId = id;
  std::memcpy(sent.to.data(), address, 10);
  sent.bytes.assign(datagram, datagram + length);
  S().sent.push_back(sent);
  // The responder is called through a copy and given the local record, so it may replace itself or
  // call TakeSent during the call.
  if (auto responder = S().responder) responder(sent);
  return 0;
}

void OurIPXGetInternetworkAddress(BYTE* address) {
  if (address) std::memcpy(address, S().local.data(), 10);
}

// Cancelling is only noted; a later Deliver still goes through.
void vCancelIPXSendReq(HWND, DWORD id) { S().cancelled.push_back(id); }

BOOL NVIPX_Echo(const BYTE* address, int) { return address ? S().echo : FALSE; }

// The casts to FARPROC below discard the signatures, so these checks make the compiler reject an
// entry point that differs from the form the translator calls.
static_assert(std::is_same_v<decltype(&iInitializeIPX), tl::InitProc>);
static_assert(std::is_same_v<decltype(&vDeinitIPX), tl::ReleaseProc>);
static_assert(std::is_same_v<decltype(&iRecvIPXData), tl::IpxReadProc>);
static_assert(std::is_same_v<decltype(&iSendIPXData), tl::IpxSendProc>);
static_assert(std::is_same_v<decltype(&OurIPXGetInternetworkAddress), tl::IpxAddressProc>);
static_assert(std::is_same_v<decltype(&vCancelIPXSendReq), tl::CancelProc>);
static_assert(std::is_same_v<decltype(&NVIPX_Echo), tl::EchoProc>);

}  // namespace

void RegisterFakeIpx() {
  // Hooks are added once per process, however often tests register the fake; the state below is
  // cleared every time.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // The ending task is passed in and used for the lookup, so a task that never released its
    // session doesn't leave open descriptors.
    win::detail::AddTaskExitHook([](HTASK task) {
      auto it = S().sessions.find(task.value());
      if (it == S().sessions.end()) return;
      CloseSession(it->second);
      S().sessions.erase(it);
    });
    win::testing::AddResetHook([] { CloseAll(); });
  }
  // Descriptors must be closed while the sessions still list them.
  CloseAll();
  State& s = S();
  s.initResult = 0;
  s.local = IpxAddress{};
  s.echo = FALSE;
  s.responder = nullptr;
  s.sent.clear();
  s.cancelled.clear();
  s.releases.clear();
  win::ModuleDefinition d;
  d.exportsByName[tl::ipx::kInit] = reinterpret_cast<FARPROC>(&iInitializeIPX);
  d.exportsByName[tl::ipx::kRelease] = reinterpret_cast<FARPROC>(&vDeinitIPX);
  d.exportsByName[tl::ipx::kRead] = reinterpret_cast<FARPROC>(&iRecvIPXData);
  d.exportsByName[tl::ipx::kSend] = reinterpret_cast<FARPROC>(&iSendIPXData);
  d.exportsByName[tl::ipx::kAddress] = reinterpret_cast<FARPROC>(&OurIPXGetInternetworkAddress);
  d.exportsByName[tl::ipx::kCancel] = reinterpret_cast<FARPROC>(&vCancelIPXSendReq);
  d.exportsByName[tl::ipx::kEcho] = reinterpret_cast<FARPROC>(&NVIPX_Echo);
  win::RegisterModule(tl::kIpxLink, std::move(d));
}

void SetInitResult(int result) { S().initResult = result; }
void SetLocalAddress(const IpxAddress& address) { S().local = address; }
void SetEchoAnswer(BOOL answered) { S().echo = answered; }
void SetResponder(std::function<void(const Sent&)> responder) { S().responder = std::move(responder); }

// The exchange leaves an empty list, so each call returns just what was added since the last one.
std::vector<Sent> TakeSent() { return std::exchange(S().sent, {}); }
std::vector<DWORD> TakeCancelled() { return std::exchange(S().cancelled, {}); }
std::vector<WORD> TakeReleases() { return std::exchange(S().releases, {}); }
int OpenSessions() { return int(S().sessions.size()); }

bool Deliver(HWND window, WORD socket, const IpxAddress& sender, std::span<const BYTE> bytes) {
  if (socket != 1 && socket != 2) return false;
  Session* target = nullptr;
  for (auto& [task, s] : S().sessions) {
    // A null window stands for the only session; with two sessions open it doesn't select one by
    // that rule.
    if (s.window == window || (!window && S().sessions.size() == 1)) target = &s;
  }
  if (!target) return false;
  Pair& p = target->sockets[socket - 1];
  if (p.writeFd < 0) return false;
  // The sender's 10 bytes go in front, as iRecvIPXData expects: a 5-byte datagram travels as 15
  // bytes.
  std::vector<BYTE> frame(sender.begin(), sender.end());
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  // The send doesn't wait, so a full queue gives false instead of blocking the test.
  return ::send(p.writeFd, frame.data(), frame.size(), MSG_DONTWAIT) == ssize_t(frame.size());
}

}  // namespace links::fake_ipx
