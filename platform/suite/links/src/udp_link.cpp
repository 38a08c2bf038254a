// UDP sessions of the IP links. Sockets are non-blocking and watched by the
// desktop, so a datagram that waits becomes one posted notification for the
// translator window; the translator then reads it through Read.
#include "udp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corlan/corlan.h"
#include "translator/hpd.h"
#include "translator/link_forms.h"
#include "win/fdwatch.h"
#include "win/messages.h"
#include "win/profile.h"
#include "win/task_hooks.h"
#include "win/tasks.h"
#include "win/trace.h"

namespace links::detail {
namespace {

// Datagrams taken off socket 1 at one read, whatever they are: enough for any
// socket buffer, bounded so a sender faster than the reader cannot hold it.
constexpr int kMaxTakenPerRead = 1 << 16;
// Accepted datagrams kept for later reads; one per outstanding send is the
// most a well-behaved agent gives.
constexpr std::size_t kMaxHeld = kMaxOutstandingSends;

WORD CurrentTaskKey() { return win::detail::CurrentTaskOrNull().value(); }

int OpenSocket(std::uint16_t port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    error = "bind to port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string SettingsFile() {
  char dir[261] = {};
  if (corlan::GetSuiteDirectory(win::CurrentInstance(), dir, sizeof dir) <= 0) return {};
  return std::string(dir) + "corlan.ini";
}

// Strictly 1..65535 in decimal, blanks around allowed (the profile reader trims).
bool ParsePort(const char* text, WORD& port) {
  if (!*text) return true;  // keep the default
  unsigned long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + unsigned(*p - '0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = WORD(value);
  return true;
}

}  // namespace

bool ReadPorts(Ports& ports, std::string& error) {
  const std::string file = SettingsFile();
  if (file.empty()) {
    error = "no suite folder";
    return false;
  }
  for (auto [key, port] : {std::pair{"AgentPort", &ports.agent}, std::pair{"TrapPort", &ports.trap}}) {
    char value[32] = {};
    GetPrivateProfileString("Transport", key, "", value, sizeof value, file.c_str());
    if (!ParsePort(value, *port)) {
      error = file + ": [Transport] " + key + "=" + value + " is not a port number from 1 to 65535";
      return false;
    }
  }
  return true;
}

UdpLink& WsLink() {
  static UdpLink link(translator::links::kWsLink, Notice::PacketReceived);
  return link;
}
UdpLink& NmLink() {
  static UdpLink link(translator::links::kNmLink, Notice::IpData);
  return link;
}
UdpLink& NvIpLink() {
  static UdpLink link(translator::links::kNvIpLink, Notice::IpRead);
  return link;
}

void UdpLink::Trace(const std::string& text) const { OutputDebugString((module_ + ": " + text + "\n").c_str()); }

UdpLink::Session* UdpLink::Current() {
  auto it = sessions_.find(CurrentTaskKey());
  return it == sessions_.end() ? nullptr : &it->second;
}

const UdpLink::Session* UdpLink::Current() const {
  auto it = sessions_.find(CurrentTaskKey());
  return it == sessions_.end() ? nullptr : &it->second;
}

int UdpLink::Init(int trapMode, HWND window) {
  const WORD task = CurrentTaskKey();
  if (sessions_.count(task)) {
    Trace("already started by this program");
    return -1;
  }
  Session s;
  s.window = window;
  s.trapMode = trapMode == 1;
  Ports ports;
  std::string error;
  if (!ReadPorts(ports, error)) {
    // The translator shows only that the link did not start; the person who
    // mistyped the setting needs its name and value.
    Trace(error);
    std::fprintf(stderr, "%s: %s\n", module_.c_str(), error.c_str());
    return -1;
  }
  s.agentPort = ports.agent;
  s.trapPort = ports.trap;

  UINT message = 0;
  switch (notice_) {
    case Notice::PacketReceived:
      message = RegisterWindowMessage(translator::links::kPacketReceivedMessage);
      break;
    case Notice::IpData:
      message = WM_XLTR_IP_DATA;
      break;
    case Notice::IpRead:
      message = WM_XLTR_IP_READ;
      break;
  }
  if (message == 0) {
    Trace("no notification message");
    return -1;
  }
  s.requestFd = OpenSocket(0, error);
  if (s.requestFd < 0) {
    Trace(error);
    return -1;
  }
  if (s.trapMode) {
    s.trapFd = OpenSocket(s.trapPort, error);
    if (s.trapFd < 0) {
      Trace("trap socket: " + error);
      Close(s);
      return -1;
    }
  }
  // Socket 1 is watched from the first send on: a link that never sends (a
  // stack of lower priority, bound beside the one that serves) is never read,
  // and a stray datagram on it must not be announced again and again.
  s.message = message;
  if (s.trapFd >= 0 && !WatchFd(s.trapFd, window, message)) {
    Trace("the window given is not one of this program's");
    Close(s);
    return -1;
  }
  sessions_.emplace(task, std::move(s));
  return 0;
}

void UdpLink::Close(Session& s) {
  for (int* fd : {&s.requestFd, &s.trapFd}) {
    if (*fd < 0) continue;
    if (fd != &s.requestFd || s.watching) UnwatchFd(*fd);
    ::close(*fd);
    *fd = -1;
  }
  s.watching = false;
  s.outstanding.clear();
  s.held.clear();
}

void UdpLink::Release(WORD) {
  auto it = sessions_.find(CurrentTaskKey());
  if (it == sessions_.end()) return;
  Close(it->second);
  sessions_.erase(it);
}

void UdpLink::CloseTask(WORD task) {
  auto it = sessions_.find(task);
  if (it == sessions_.end()) return;
  Close(it->second);
  sessions_.erase(it);
}

void UdpLink::CloseAll() {
  for (auto& [task, s] : sessions_) Close(s);
  sessions_.clear();
}

int UdpLink::Send(HWND window, DWORD requestId, const BYTE* datagram, WORD length, const BYTE* address) {
  Session* s = Current();
  if (!s || !datagram || !address || length > translator::links::kReceiveBufferSize) return -1;
  // Window 0 marks a send-trap: it goes to the destination's trap port and
  // awaits no answer.
  const bool trap = !window;
  if (!trap && !s->outstanding.count(requestId) && s->outstanding.size() >= kMaxOutstandingSends) {
    Trace("too many sends outstanding; send refused");
    return -1;
  }
  if (!s->watching) {
    if (!WatchFd(s->requestFd, s->window, s->message)) {
      Trace("the window given at start is gone");
      return -1;
    }
    s->watching = true;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  std::memcpy(&to.sin_addr.s_addr, address, 4);
  to.sin_port = htons(trap ? s->trapPort : s->agentPort);
  ssize_t n = ::sendto(s->requestFd, datagram, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n != ssize_t(length)) return -1;
  if (!trap) s->outstanding[requestId] = to.sin_addr.s_addr;
  return 0;
}

int UdpLink::Read(HWND, DWORD socket, BYTE* buffer, WORD size) {
  Session* s = Current();
  if (!s || !buffer) return -1;
  if (socket == translator::links::kTrapSocket) {
    if (s->trapFd < 0) return -1;
    ssize_t n = ::recv(s->trapFd, buffer, size, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) return -1;
    ++s->counters.handedOut;
    return int(n);
  }
  if (socket != translator::links::kRequestSocket) return -1;
  // Everything queued comes off the socket now, so a flood of strangers'
  // datagrams cannot fill the socket's buffer and push out the answers behind.
  Drain(*s);
  if (s->held.empty()) return -1;
  Session::Held next = std::move(s->held.front());
  s->held.pop_front();
  std::memcpy(buffer, next.bytes.data(), std::min<std::size_t>(next.bytes.size(), size));
  ++s->counters.handedOut;
  // The socket is empty now: the desktop would not announce what is held.
  if (!s->held.empty()) PostMessage(s->window, s->message, WPARAM(s->requestFd), 0);
  return int(next.length);
}

void UdpLink::Drain(Session& s) {
  BYTE scratch[translator::links::kReceiveBufferSize];
  for (int taken = 0; taken < kMaxTakenPerRead; ++taken) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC gives the datagram's whole length, so an oversized one is
    // reported as such and not taken for a short one.
    ssize_t n = ::recvfrom(s.requestFd, scratch, sizeof scratch, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const std::size_t kept = std::min<std::size_t>(std::size_t(n), sizeof scratch);
    if (!Accepted(s, from, scratch, kept)) continue;
    if (s.held.size() >= kMaxHeld) {
      ++s.counters.unknownRequest;
      continue;
    }
    s.held.push_back({std::vector<BYTE>(scratch, scratch + kept), std::size_t(n)});
  }
}

bool UdpLink::Accepted(Session& s, const sockaddr_in& from, const BYTE* bytes, std::size_t held) {
  // The port first: the cheapest test drops a stranger's flood.
  if (from.sin_family != AF_INET || ntohs(from.sin_port) != s.agentPort) {
    ++s.counters.foreignSender;
    return false;
  }
  std::optional<std::int32_t> id = PeekRequestId(std::span<const std::uint8_t>(bytes, held));
  if (id) {
    auto it = s.outstanding.find(DWORD(*id));
    if (it == s.outstanding.end() || it->second != from.sin_addr.s_addr) {
      ++s.counters.unknownRequest;
      return false;
    }
    return true;
  }
  // Not a request-id message (a trap, or bytes that do not decode): only an
  // agent we are waiting for may hand it over; the translator judges it.
  for (const auto& [request, agent] : s.outstanding)
    if (agent == from.sin_addr.s_addr) return true;
  ++s.counters.foreignSender;
  return false;
}

void UdpLink::Cancel(HWND, DWORD requestId) {
  if (Session* s = Current()) s->outstanding.erase(requestId);
}

std::optional<LinkCounters> UdpLink::Counters() const {
  const Session* s = Current();
  if (!s) return std::nullopt;
  return s->counters;
}

int UdpLink::Outstanding() const {
  const Session* s = Current();
  return s ? int(s->outstanding.size()) : -1;
}

WORD UdpLink::Port(WORD socket) const {
  const Session* s = Current();
  if (!s) return 0;
  int fd = socket == translator::links::kTrapSocket ? s->trapFd : s->requestFd;
  if (fd < 0) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace links::detail
