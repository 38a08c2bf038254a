/*
 * Runs each round as a chain of window messages, so a busy lock or a silent agent is waited out on
 * a timer while the message loop keeps turning. StartRound copies the entries to ask into Proc,
 * AskNext sends one request at a time, and OnReadable or OnReplyTimeout leads back to AskNext
 * until the queue is empty; Finish then writes the collected answers and announces the round.
 * These steps share the one Proc that P() returns, and its phase tells ProcWindow whether a
 * trigger may start a round and which step a lock timer resumes.
 */
#include "mplkproc/mplkproc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "corlan/corlan.h"
#include "corlan/netaddr.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "notebase/notebase.h"
#include "snmp/codec.h"
#include "win/desktop.h"
#include "win/fdwatch.h"
#include "win/profile.h"
#include "win/tasks.h"
#include "win/timers.h"
#include "win/trace.h"
#include "win/window.h"

namespace mplkproc {

namespace {

const snmp::Oid kSysObjectId{1, 3, 6, 1, 2, 1, 1, 2, 0};
constexpr UINT kReadable = WM_USER + 1;
constexpr UINT kReplyTimer = 1, kLockTimer = 2;
constexpr int kLockTries = 50;  // 10 s of 200 ms
constexpr UINT kLockMilliseconds = 200;

using PollBytes = std::array<BYTE, mplkstor::kPollEntrySize>;

struct Answer {
  std::array<BYTE, corlan::kNetAddrSize> addr;
  std::vector<WORD> oid;
};

// The processor's state; one instance runs.
struct Proc {
  HWND window;
  LONG tables = -1;
  int fd = -1;
  std::uint16_t port = 161;
  // Idle, waiting for the lock to read the entries, asking, waiting for it
  // to write the answers.
  enum class Phase { Idle, Reading, Asking, Writing } phase = Phase::Idle;
  // Set by a trigger that comes while a round runs. It is a flag and not a count, so several such
  // triggers give one more round.
  bool again = false;
  // Failed lock attempts in a row. Reading and writing both count here, so a phase that gets the
  // lock sets it back to 0 for the other.
  int lockTries = 0;
  // Whole copies of the entries, so the queue stays usable after the tables are unlocked.
  std::deque<PollBytes> asks;
  std::vector<Answer> answers;
  // The request in flight.
  bool waiting = false;
  std::uint32_t agent = 0;  // network order
  // Goes up with each new request and is not reset between rounds, so a late reply to an earlier
  // request does not match.
  std::int32_t id = 0;
  int tries = 0;
  std::vector<std::uint8_t> request;

  Proc() = default;
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;
  // The window's end closes it; a task ended without it (the desktop's reset)
  // must not leave the socket behind.
  ~Proc() {
    if (fd >= 0) ::close(fd);
  }
};
// This instance's state (one instance runs).
Proc& P() {
  static const win::TaskLocal<Proc> proc;
  return *proc;
}

void Trace(const std::string& text) { OutputDebugString(("MPLKPROC: " + text + "\n").c_str()); }

// corlan.ini [Transport] AgentPort, 161 when it is missing or no port.
std::uint16_t ReadAgentPort() {
  char dir[261] = {}, value[16] = {};
  if (corlan::GetSuiteDirectory(win::CurrentInstance(), dir, sizeof dir) <= 0) return 161;
  const std::string file = std::string(dir) + "corlan.ini";
  GetPrivateProfileString("Transport", "AgentPort", "", value, sizeof value, file.c_str());
  char* end = nullptr;
  const unsigned long port = std::strtoul(value, &end, 10);
  // The whole text must be a number: "162x" stops at the x and gives 161, as do "0" and "65536".
  // An empty value gives 161 without a trace.
  if (value[0] && *end == '\0' && port > 0 && port < 65536) return std::uint16_t(port);
  if (value[0]) Trace(file + ": AgentPort=" + value + " is no port; 161 is used");
  return 161;
}

// Sends p.request as it stands, so a second try carries the same id and a late answer to the first
// try still counts. A send that fails is treated like a silent agent: the timer runs out.
void Send() {
  Proc& p = P();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(p.port);
  to.sin_addr.s_addr = p.agent;
  ::sendto(p.fd, p.request.data(), p.request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  SetTimer(p.window, kReplyTimer, kReplyMilliseconds, nullptr);
}

void Finish();

// Asks the next entry's agent; ends the round when none is left.
void AskNext() {
  Proc& p = P();
  p.waiting = false;
  KillTimer(p.window, kReplyTimer);
  // Entries that cannot be asked are passed over within the loop; it returns as soon as one
  // request is out, and the reply or the timer calls again.
  while (!p.asks.empty()) {
    PollBytes e = p.asks.front();
    p.asks.pop_front();
    corlan::NetAddrRef addr(e.data() + mplkstor::kPollAddress);
    char community[notebase::kReadCommunitySize] = {};
    WORD type = 0;
    // Without a description the community is unknown: the agent is not asked.
    if (!notebase::GetCommunity(addr.data(), 0, notebase::kReadCommunity, community, &type)) continue;
    const std::size_t n = strnlen(community, sizeof community);
    snmp::Message m = snmp::MakeRequest(
        snmp::PduType::Get, std::span(reinterpret_cast<const std::uint8_t*>(community), n), ++p.id, 1);
    std::memset(community, 0, sizeof community);
    m.varbinds[0].oid = kSysObjectId;
    p.request.clear();
    const bool encoded = snmp::Encode(m, p.request) == snmp::Error::Ok;
    std::fill(m.community.begin(), m.community.end(), 0);
    if (!encoded || p.fd < 0) continue;
    // Kept in network order, so it goes into sin_addr and compares with a reply's source without
    // conversion.
    std::memcpy(&p.agent, addr.data() + corlan::kNetAddrBytes, 4);
    p.tries = 1;
    p.waiting = true;
    Send();
    return;
  }
  Finish();
}

// Writes the answers into the entries that still have no object identifier;
// false while another task holds the lock.
bool WriteAnswers() {
  Proc& p = P();
  if (p.answers.empty()) return true;
  if (!mplkstor::LockTables(p.tables)) return false;
  for (const Answer& a : p.answers) {
    PollBytes e{};
    // The tables were free while the agents were asked, so the entry is looked up afresh: it may
    // be gone, or may have got an identifier meanwhile, which then stays.
    if (!mplkstor::FindPollEntry(p.tables, a.addr.data(), e.data())) continue;
    mplkstor::PollEntryRef ref(e.data());
    if (ref.object_id_count() != 0) continue;
    for (std::size_t i = 0; i < a.oid.size(); ++i) ref.set_object_id(i, a.oid[i]);
    ref.set_object_id_count(WORD(a.oid.size()));
    ref.set_origin(kOriginProcessor);
    if (!mplkstor::WritePollEntry(p.tables, e.data(), mplkstor::kChangeRewrite))
      Trace("an answer could not be written");
  }
  mplkstor::UnlockTables(p.tables);
  // Cleared only after the writing; when the lock is refused the answers stay for the next try.
  p.answers.clear();
  return true;
}

void StartRound();

void Finish() {
  Proc& p = P();
  p.phase = Proc::Phase::Writing;
  if (!WriteAnswers()) {
    // The first failure makes the count 1 and the 50th still sets the timer, so the 51st attempt,
    // about 10 s after the first, is the last.
    if (++p.lockTries <= kLockTries) {
      SetTimer(p.window, kLockTimer, kLockMilliseconds, nullptr);
      return;
    }
    Trace("the tables stayed locked; the answers are asked for again next time");
    p.answers.clear();
  }
  p.lockTries = 0;
  // Posted even when no agent answered or the answers were dropped, so the end of the asking is
  // announced either way.
  PostMessage(HWND_BROADCAST, RegisterWindowMessage(kProcessTablesMessage), 0, 0);
  p.phase = Proc::Phase::Idle;
  if (p.again) {
    p.again = false;
    StartRound();
  }
}

// Reads the entries to ask under the lock, then asks them one by one.
void StartRound() {
  Proc& p = P();
  p.phase = Proc::Phase::Reading;
  if (p.tables < 0) p.tables = mplkstor::OpenTables();
  if (!mplkstor::LockTables(p.tables)) {
    if (++p.lockTries <= kLockTries) {
      SetTimer(p.window, kLockTimer, kLockMilliseconds, nullptr);
      return;
    }
    Trace("the tables stayed locked; nothing was asked");
    p.lockTries = 0;
    p.phase = Proc::Phase::Idle;
    return;
  }
  p.lockTries = 0;
  // Read once per round: a changed corlan.ini counts from the next round, while the port that
  // replies are checked against stays fixed within this one.
  p.port = ReadAgentPort();
  p.asks.clear();
  PollBytes e{};
  for (BOOL ok = mplkstor::FirstPollEntry(p.tables, e.data()); ok; ok = mplkstor::NextPollEntry(p.tables, e.data())) {
    mplkstor::PollEntryRef ref(e.data());
    // Only IP entries are queued, because AskNext takes four address bytes from each for the
    // socket address.
    if (ref.object_id_count() == 0 && ref.address().kind() == corlan::kNetAddrIp) p.asks.push_back(e);
  }
  mplkstor::UnlockTables(p.tables);
  p.phase = Proc::Phase::Asking;
  AskNext();
}

void OnReadable() {
  Proc& p = P();
  std::array<std::uint8_t, 2048> buf;
  // At most 64 datagrams are looked at for one message, so a stream of stray ones cannot hold up
  // the window's timers and the stop.
  for (int i = 0; i < 64; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(p.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    // A reply must come from the address and port that were asked. Others are dropped without
    // touching the timer, so they do not lengthen the wait.
    if (!p.waiting || from.sin_addr.s_addr != p.agent || ntohs(from.sin_port) != p.port) continue;
    std::optional<std::vector<WORD>> oid = AnsweredObjectId(std::span(buf.data(), std::size_t(n)), p.id);
    if (!oid) continue;
    // The address is rebuilt in the entry's own layout, with the unused bytes zero, as the key for
    // FindPollEntry.
    Answer a{};
    a.addr[corlan::kNetAddrKind] = corlan::kNetAddrIp;
    std::memcpy(a.addr.data() + corlan::kNetAddrBytes, &p.agent, 4);
    a.oid = std::move(*oid);
    p.answers.push_back(std::move(a));
    AskNext();
    return;
  }
}

void OnReplyTimeout() {
  Proc& p = P();
  // A window timer repeats until it is killed; Send sets it again for another try. With kTries at
  // 2 a silent agent costs two waits of 1000 ms before the next entry's turn.
  KillTimer(p.window, kReplyTimer);
  if (!p.waiting) return;
  if (p.tries < kTries) {
    ++p.tries;
    Send();
    return;
  }
  AskNext();
}

LRESULT ProcWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT shutdown = RegisterWindowMessage(kShutdownMessage);
  static const UINT ready = RegisterWindowMessage(kTablesReadyMessage);
  static const UINT changed = RegisterWindowMessage(kDbChangedMessage);
  Proc& p = P();
  // Registered messages get their numbers at run time, so they are compared here and cannot be
  // cases of the switch.
  if (message == shutdown) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == ready || message == changed) {
    if (p.phase != Proc::Phase::Idle) p.again = true;
    else StartRound();
    return 0;
  }
  switch (message) {
    case kReadable:
      OnReadable();
      return 0;
    case WM_TIMER:
      if (wParam == kReplyTimer) OnReplyTimeout();
      if (wParam == kLockTimer) {
        KillTimer(hwnd, kLockTimer);
        if (p.phase == Proc::Phase::Reading) StartRound();
        if (p.phase == Proc::Phase::Writing) Finish();
      }
      return 0;
    case WM_DESTROY:
      if (p.fd >= 0) {
        // The watch ends before the descriptor is closed, since its number can be given out again.
        // Setting fd to -1 then keeps the destructor from closing it twice.
        UnwatchFd(p.fd);
        ::close(p.fd);
        p.fd = -1;
      }
      mplkstor::ReleaseTables(p.tables);
      p.tables = -1;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int Entry(HINSTANCE instance, HINSTANCE previous, const char*, int show) {
  if (previous) return 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = ProcWindow;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  HWND w = CreateWindow(kWindowClass, "MPLKPROC", WS_OVERLAPPEDWINDOW, 0, 0, 200, 80, HWND(), HMENU(), instance, nullptr);
  if (!w) return 1;
  Proc& p = P();
  p.window = w;
  p.tables = mplkstor::OpenTables();
  p.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (p.fd < 0 || !WatchFd(p.fd, w, kReadable)) Trace("no UDP socket; no agent is asked");
  ShowWindow(w, show);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

}  // namespace

std::optional<std::vector<WORD>> AnsweredObjectId(std::span<const std::uint8_t> datagram, std::int32_t id) {
  snmp::Message m;
  if (snmp::Decode(datagram, m) != snmp::Error::Ok) return std::nullopt;
  std::fill(m.community.begin(), m.community.end(), 0);
  // The count of varbinds is checked before the first one is read below, so an empty list is
  // refused and not indexed.
  if (m.pduType != snmp::PduType::Response || m.requestId != id || m.errorStatus != 0 || m.varbinds.size() != 1)
    return std::nullopt;
  const snmp::VarBind& v = m.varbinds[0];
  if (v.oid != kSysObjectId || v.value.tag != snmp::tag::ObjectId || v.value.oid.empty() ||
      v.value.oid.size() > mplkstor::kPollObjectIdMax)
    return std::nullopt;
  std::vector<WORD> out;
  for (std::uint32_t s : v.value.oid) {
    // An entry holds 16-bit sub-identifiers: 65535 passes, while 65536 refuses the whole answer,
    // as cutting it to 0 would name another object.
    if (s > 0xFFFF) return std::nullopt;
    out.push_back(WORD(s));
  }
  return out;
}

void RegisterMplkProcProgram() { win::RegisterProgram(kProgramName, Entry); }

}  // namespace mplkproc
