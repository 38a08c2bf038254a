// PINGER's runs. Each run owns one non-blocking ICMP socket, watched by the
// caller's hidden PINGER window, and one timer of that window (the run's id):
// the first echo to every address goes out at the start, one more to each
// still-silent address at every 200 ms tick until the asked number went out,
// then the run waits 1 s for late answers. State is desktop-wide, as the
// library's data was shared by every program using it.
#include "pinger/pinger.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pinger/echo_reply.h"
#include "win/memory.h"
#include "win/task_hooks.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/windows.h"

namespace pinger {
namespace {

constexpr char kWindowClass[] = "PINGER";
constexpr UINT kSocketReadable = WM_USER + 1;
// Datagrams read per notification before giving the turn back; the desktop
// announces a socket still readable again.
constexpr int kMaxReadsPerNotice = 256;
constexpr std::array<std::uint8_t, 8> kPayload = {'P', 'I', 'N', 'G', 'E', 'R', 0, 0};

struct Span {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::size_t index = 0;  // index of `first` among the run's addresses
};

struct Run {
  WORD id = 0;
  HWND window;
  HTASK task;
  PROCINSTANCE callback = 0;
  int fd = -1;
  detail::SocketKind kind = detail::SocketKind::Datagram;
  WORD identifier = 0;
  WORD sequence = 0;
  WORD echoes = 0;
  WORD sent = 0;  // echo rounds sent
  std::vector<Span> spans;
  std::vector<std::uint8_t> answered;  // one byte per address
  std::size_t silent = 0;               // addresses not answered yet
  std::vector<std::uint32_t> unreported;  // answered, not yet handed to the caller
};

struct State {
  std::map<WORD, Run> runs;
  std::map<WORD, HWND> windows;  // task -> its hidden window
  WORD lastId = 0;
  bool hooked = false;
};

State& S() {
  static State s;
  return s;
}

void Trace(const std::string& text) { OutputDebugString(("PINGER: " + text + "\n").c_str()); }

void SetReason(char* reason, const std::string& text) {
  if (!reason) return;
  const std::size_t n = std::min(text.size(), kReasonSize - 1);
  std::memcpy(reason, text.data(), n);
  reason[n] = '\0';
}

void CloseRun(Run& run) {
  if (run.fd < 0) return;
  UnwatchFd(run.fd);
  ::close(run.fd);
  run.fd = -1;
}

// Ends every run of a task (or all) without calls.
void DropRuns(HTASK task, bool all) {
  State& s = S();
  for (auto it = s.runs.begin(); it != s.runs.end();) {
    if (all || it->second.task == task) {
      CloseRun(it->second);
      it = s.runs.erase(it);
    } else {
      ++it;
    }
  }
  if (all) {
    s.windows.clear();
  } else {
    s.windows.erase(task.value());
  }
}

void InstallHooks() {
  State& s = S();
  if (s.hooked) return;
  s.hooked = true;
  win::detail::AddTaskExitHook([](HTASK task) { DropRuns(task, false); });
  win::testing::AddResetHook([] { DropRuns(HTASK(), true); });
}

int OpenSocket(detail::SocketKind& kind, std::string& reason) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port 0: the system picks the socket's echo identifier.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
      kind = detail::SocketKind::Datagram;
      return fd;
    }
    ::close(fd);
  }
  const int datagramError = errno;
  fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    kind = detail::SocketKind::Raw;
    return fd;
  }
  reason = std::string("no ICMP socket: ") + std::strerror(datagramError) + "; raw: " + std::strerror(errno);
  return -1;
}

WORD SocketIdentifier(int fd, detail::SocketKind kind, WORD id) {
  if (kind == detail::SocketKind::Datagram) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) return ntohs(local.sin_port);
  }
  // A raw socket sees every echo of the station: mix in the process so two
  // desktops' runs of the same id differ.
  return WORD(id ^ WORD(::getpid() * 40503u));
}

// Index of an address among the run's, or -1.
long IndexOf(const Run& run, std::uint32_t address) {
  for (const Span& span : run.spans)
    if (address >= span.first && address <= span.last) return long(span.index + (address - span.first));
  return -1;
}

void SendRound(Run& run) {
  ++run.sent;
  for (const Span& span : run.spans) {
    for (std::uint64_t a = span.first; a <= span.last; ++a) {
      if (run.answered[span.index + std::size_t(a - span.first)]) continue;
      const std::vector<std::uint8_t> echo = BuildEchoRequest(run.identifier, ++run.sequence, kPayload);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(std::uint32_t(a));
      // A failed send is silence: the address is simply not answered.
      (void)::sendto(run.fd, echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
}

// A block of answer records for the unreported answers; null when there are
// none or no block could be made (the answers then wait for the next call).
HGLOBAL AnswerBlock(Run& run, WORD& count) {
  count = 0;
  if (run.unreported.empty()) return HGLOBAL();
  const std::size_t n = std::min<std::size_t>(run.unreported.size(), 0xFFFF / AnswerRecordSize(0));
  HGLOBAL block = GlobalAlloc(GHND, DWORD(n * AnswerRecordSize(0)));
  auto* p = block ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
  if (!p) {
    if (block) GlobalFree(block);
    Trace("no memory for the answers of run " + std::to_string(run.id));
    return HGLOBAL();
  }
  for (std::size_t i = 0; i < n; ++i) p += SetAnswer(p, run.unreported[i]);
  GlobalUnlock(block);
  run.unreported.erase(run.unreported.begin(), run.unreported.begin() + long(n));
  count = WORD(n);
  return block;
}

void Call(PROCINSTANCE callback, WORD status, WORD id, WORD count, HGLOBAL block) {
  const BOOL taken = win::CallProcInstance<PingCallback>(callback, status, id, count, block);
  if (!taken && block) GlobalFree(block);
}

// The run's last call; the run is gone before the callback runs, so the
// callback may start new runs.
void Finish(WORD id) {
  State& s = S();
  auto it = s.runs.find(id);
  if (it == s.runs.end()) return;
  Run& run = it->second;
  KillTimer(run.window, id);
  CloseRun(run);
  WORD count = 0;
  HGLOBAL block = AnswerBlock(run, count);
  if (!run.unreported.empty()) Trace(std::to_string(run.unreported.size()) + " answers lost");
  const PROCINSTANCE callback = run.callback;
  s.runs.erase(it);
  Call(callback, kStatusLast, id, count, block);
}

void OnTick(WORD id) {
  auto it = S().runs.find(id);
  if (it == S().runs.end()) return;
  Run& run = it->second;
  if (run.sent >= run.echoes) {
    Finish(id);
    return;
  }
  SendRound(run);
  if (run.sent >= run.echoes) SetTimer(run.window, id, kLastWaitMs, nullptr);
}

void OnReadable(WORD id) {
  auto it = S().runs.find(id);
  if (it == S().runs.end()) return;
  Run& run = it->second;
  const bool raw = run.kind == detail::SocketKind::Raw;
  std::array<std::uint8_t, 2048> buffer;
  for (int i = 0; i < kMaxReadsPerNotice; ++i) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(run.fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      continue;  // an error queued on the socket is silence, not an answer
    }
    if (std::size_t(n) > buffer.size()) continue;  // longer than any echo we sent
    const std::optional<EchoReply> reply =
        ParseEchoReply(std::span<const std::uint8_t>(buffer.data(), std::size_t(n)), raw);
    if (!reply || reply->identifier != run.identifier) continue;
    const std::uint32_t source = reply->source.value_or(ntohl(from.sin_addr.s_addr));
    const long index = IndexOf(run, source);
    if (index < 0 || run.answered[std::size_t(index)]) continue;
    run.answered[std::size_t(index)] = 1;
    --run.silent;
    run.unreported.push_back(source);
  }
  if (run.silent == 0) {
    Finish(id);
    return;
  }
  WORD count = 0;
  HGLOBAL block = AnswerBlock(run, count);
  if (count) Call(run.callback, kStatusAnswers, id, count, block);
}

LRESULT PingerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      OnTick(WORD(wParam));
      return 0;
    case kSocketReadable:
      OnReadable(WORD(lParam));
      return 0;
    case WM_DESTROY:
      DropRuns(GetWindowTask(hwnd), false);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

HWND TaskWindow(std::string& reason) {
  State& s = S();
  const HTASK task = GetCurrentTask();
  if (auto it = s.windows.find(task.value()); it != s.windows.end() && IsWindow(it->second)) return it->second;
  const HINSTANCE instance = win::CurrentInstance();
  WNDCLASS existing;
  if (!GetClassInfo(instance, kWindowClass, &existing)) {
    WNDCLASS wc;
    wc.lpfnWndProc = PingerWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClass(&wc);
  }
  HWND window = CreateWindow(kWindowClass, "PINGER", WS_OVERLAPPED, 0, 0, 0, 0, HWND(), HMENU(), instance, nullptr);
  if (!window) {
    reason = "no window for the replies";
    return HWND();
  }
  s.windows[task.value()] = window;
  return window;
}

WORD NewId() {
  State& s = S();
  for (int tries = 0; tries < 0x10000; ++tries) {
    if (++s.lastId == 0) s.lastId = 1;
    if (!s.runs.count(s.lastId)) return s.lastId;
  }
  return 0;
}

// Copies and checks the caller's run list.
bool ReadRuns(WORD runCount, HGLOBAL runs, Run& run, std::string& reason) {
  if (runCount == 0) {
    reason = "no address to ping";
    return false;
  }
  const DWORD need = DWORD(runCount) * kRunRecordSize;
  if (!runs || GlobalSize(runs) < need) {
    reason = "run list smaller than its " + std::to_string(runCount) + " runs";
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(runs));
  if (!p) {
    reason = "run list not readable";
    return false;
  }
  std::vector<std::uint8_t> copy(p, p + need);
  GlobalUnlock(runs);
  std::size_t total = 0;
  for (WORD i = 0; i < runCount; ++i) {
    std::uint8_t* record = copy.data() + std::size_t(i) * kRunRecordSize;
    corlan::NetAddrRef first(record + kRunFirst), last(record + kRunLast);
    if (first.kind() != corlan::kNetAddrIp || last.kind() != corlan::kNetAddrIp || last.ip() < first.ip()) {
      reason = "run " + std::to_string(i + 1) + " is no range of IP addresses";
      return false;
    }
    const std::uint64_t size = std::uint64_t(last.ip()) - first.ip() + 1;
    if (total + size > kMaxAddresses) {
      reason = "more than " + std::to_string(kMaxAddresses) + " addresses";
      return false;
    }
    run.spans.push_back(Span{first.ip(), last.ip(), total});
    total += std::size_t(size);
  }
  run.answered.assign(total, 0);
  run.silent = total;
  return true;
}

}  // namespace

WORD PingRuns(HWND owner, WORD runCount, HGLOBAL runs, WORD echoes, const char* text, char* reason,
              PROCINSTANCE callback) {
  (void)text;
  std::string why;
  Run run;
  if (!GetCurrentTask()) {
    why = "not called from a task";
  } else if (!IsWindow(owner)) {
    why = "no caller window";
  } else if (!callback) {
    why = "no callback";
  } else if (echoes == 0) {
    why = "no echo asked";
  } else if (ReadRuns(runCount, runs, run, why)) {
    run.id = NewId();
    if (run.id == 0) why = "too many runs at once";
  }
  if (why.empty()) run.window = TaskWindow(why);
  if (why.empty()) run.fd = OpenSocket(run.kind, why);
  if (!why.empty()) {
    Trace("cannot start: " + why);
    SetReason(reason, why);
    return 0;
  }
  InstallHooks();
  run.task = GetCurrentTask();
  run.callback = callback;
  run.echoes = echoes;
  run.identifier = SocketIdentifier(run.fd, run.kind, run.id);
  if (!WatchFd(run.fd, run.window, kSocketReadable, LPARAM(run.id)) ||
      !SetTimer(run.window, run.id, kEchoIntervalMs, nullptr)) {
    UnwatchFd(run.fd);
    KillTimer(run.window, run.id);
    ::close(run.fd);
    Trace("cannot start: no watch or timer");
    SetReason(reason, "no watch or timer for the socket");
    return 0;
  }
  const WORD id = run.id;
  Run& kept = S().runs.emplace(id, std::move(run)).first->second;
  SendRound(kept);
  if (kept.sent >= kept.echoes) SetTimer(kept.window, id, kLastWaitMs, nullptr);
  return id;
}

namespace detail {

std::optional<SocketKind> RunSocketKind(WORD id) {
  auto it = S().runs.find(id);
  if (it == S().runs.end()) return std::nullopt;
  return it->second.kind;
}

std::size_t RunningCount() { return S().runs.size(); }

void SetLastId(WORD id) { S().lastId = id; }

}  // namespace detail
}  // namespace pinger
