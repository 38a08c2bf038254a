// The translator's entry points, its hidden window and the order of start and
// stop. Everything runs inside the program's message loop through the window
// procedure; the busy state keeps a request, a timeout scan and an IP read
// from starting inside one another when a transport call or a box lets the
// loop run.
#include <algorithm>
#include <cstring>

#include "corlan/corlan.h"
#include "ticksvc/ticksvc.h"
#include "translator/xltr.h"
#include "win/gdi.h"
#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

namespace {

// The entry points and the window procedure share this one state through State(), which gives out
// a mutable reference although the holder itself is const.
const win::TaskLocal<XltrState> kState;

constexpr char kWindowTitle[] = "SNMP Translator";
constexpr UINT kClassStyle = 0x4B;
// Longer class names are cut to this length once, in iInitXltr. The cut string is kept in
// s.className, because registering, creating and unregistering must all use the same name.
constexpr std::size_t kMaxClassName = 79;

// Serves a read the busy state refused, once the handler that set it is done.
void ServeDeferredReads(XltrState& s) {
  // Bounded: every read takes one datagram off the transport.
  for (int i = 0; s.readDeferred && i < int(kPendingEntries) && s.busy == kIdle; ++i) {
    // Marked busy during the read, so a data message dispatched from inside it is deferred instead
    // of starting a nested read.
    s.busy = kReading;
    bool got = ReadTransport(s, false);
    s.busy = kIdle;
    if (!got) s.readDeferred = false;
  }
  // Also cleared when the bound ends the loop; reading then goes on with the next data message.
  s.readDeferred = false;
}

// The queue is swapped into a local first because DeliverResult appends to s.undelivered when a
// post fails again. With three waiting and only the second failing, the queue afterwards holds
// just that one.
void RepostUndelivered(XltrState& s) {
  std::deque<Undelivered> waiting;
  waiting.swap(s.undelivered);
  for (const Undelivered& u : waiting) DeliverResult(s, u.window, u.message, u.record);
}

// Takes ownership of the block: once locked, it is unlocked and freed here whether or not its
// bytes were dispatched.
void TakeAsyncPacket(XltrState& s, WPARAM length, HGLOBAL block) {
  if (!block) return;
  auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  if (!p) return;
  std::size_t size = Job::GlobalSizeOf(block);
  if (length < links::kReceiveBufferSize) {
    // Only the bytes the block holds are taken.
    std::size_t n = std::min<std::size_t>(length, size);
    std::array<std::uint8_t, links::kReceiveBufferSize> buffer;
    std::memcpy(buffer.data(), p, n);
    // The message claims more than the block holds, say 200 bytes against 120, so the datagram is
    // incomplete and only counted.
    if (n < length) {
      ++s.undecodable;
    } else {
      DispatchDatagram(s, std::span<const std::uint8_t>(buffer.data(), n), 1, nullptr);
    }
  }
  // GlobalUnlock returns nonzero while another lock remains on the block; that is logged before
  // the block goes.
  if (GlobalUnlock(block)) AppendLockFailureLog();
  GlobalFree(block);
}

void ReleaseAll(XltrState& s);

LRESULT XltrWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  XltrState& s = State();
  // The registered number is known only at run time and cannot be a case label, so it is mapped to
  // a constant. The zero test matters because a failed registration gives 0, which is also
  // WM_NULL.
  if (s.pktRcvdMessage != 0 && message == s.pktRcvdMessage) message = WM_XLTR_IP_DATA;
  switch (message) {
    case WM_XLTR_IP_DATA:
      // Several refused messages share one flag; the handler that holds the busy state picks it up
      // through ServeDeferredReads.
      if (s.busy != kIdle) {
        ++s.missed;
        s.readDeferred = true;
        return 0;
      }
      s.busy = kReading;
      ReadTransport(s, false);
      s.busy = kIdle;
      ServeDeferredReads(s);
      return 0;
    case WM_XLTR_IP_READ:
      ReadTransport(s, false);
      return 0;
    case WM_XLTR_IPX_READ:
      ReadTransport(s, true);
      return 0;
    case WM_XLTR_ASYNC_PACKET:
      TakeAsyncPacket(s, wParam, HGLOBAL(LOWORD(DWORD(lParam))));
      return 0;
    case WM_TIMER:
      // A missed tick is counted but not deferred, since the next tick does the same work.
      if (s.busy != kIdle) {
        ++s.missed;
        return 0;
      }
      s.busy = kScanning;
      RepostUndelivered(s);
      TimeoutScan(s);
      s.busy = kIdle;
      ServeDeferredReads(s);
      return 0;
    case WM_XLTR_REQUEST: {
      HGLOBAL h(LOWORD(DWORD(lParam)));
      if (!h) return 0;
      if (s.busy != kIdle) {
        auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
        if (!p) return 0;
        HpdRef rec(p, Job::GlobalSizeOf(h));
        // A block that a pending entry already holds must stay untouched. Marking it busy and
        // posting it back would give it to the receiver while the entry still uses it. The size
        // test keeps the four key bytes inside the block.
        if (rec.block_size() >= kHpdRequestKey + 4 && HeldByPending(s, h, rec.request_key())) {
          GlobalUnlock(h);
          return 0;
        }
        // Read before the unlock, as rec points into the locked memory.
        HWND reply = rec.block_size() > kHpdStatus ? rec.hpd_hwndReply() : HWND();
        if (rec.block_size() > kHpdStatus) rec.set_hpd_status(kStBusy);
        GlobalUnlock(h);
        ++s.missed;
        DeliverResult(s, reply, WM_XLTR_RESULT, h);
        return 0;
      }
      s.busy = kTranslating;
      TranslateRequest(s, h);
      s.busy = kIdle;
      ServeDeferredReads(s);
      return 0;
    }
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // DestroyWindow leads here synchronously, so iDeInitXltr and UndoStart need no release of
      // their own once a window exists.
      ReleaseAll(s);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Cancels every pending request: its send through its transport, its record
// and its walk context freed, nothing posted.
void CancelPending(XltrState& s) {
  for (PendingEntry& e : s.pending) {
    if (!e.record) continue;
    if (auto* p = static_cast<std::uint8_t*>(GlobalLock(e.record))) {
      HpdRef rec(p, Job::GlobalSizeOf(e.record));
      // Cancelled while the block is still locked, because rec reads from it; DiscardRecord then
      // takes its own lock.
      if (rec.Valid()) CancelForRecord(s, rec, e.requestId, e.async);
      GlobalUnlock(e.record);
      DiscardRecord(e.record);
    }
    FreeWalkContext(e.walk);
    e = PendingEntry();
  }
}

// Must cope with a start that got only part way, so the timer and trap table depend on their
// flags. Pending sends are cancelled before the transports are released, and s.window must still
// be set for the timer call.
void ReleaseAll(XltrState& s) {
  CancelPending(s);
  // Results still waiting for room: one last try, else nobody gets them.
  std::deque<Undelivered> waiting;
  waiting.swap(s.undelivered);
  for (const Undelivered& u : waiting) {
    if (!PostMessage(u.window, u.message, 0, MAKELPARAM(u.record.value(), 0))) DiscardRecord(u.record);
  }
  if (s.trapMode) UnlockTrapTable(s);
  s.library.Release();
  ReleaseTransports(s);
  if (s.timerStarted) TICKKILLTIMER(s.window, kTickId);
  s.timerStarted = false;
  s.started = false;
}

// Undoes a start that failed part way.
void UndoStart(XltrState& s) {
  // Without a window no WM_DESTROY will come, so the release is called directly.
  if (s.window) {
    HWND w = s.window;
    DestroyWindow(w);  // WM_DESTROY releases what the steps took
  } else {
    ReleaseAll(s);
  }
  s.window = HWND();
  // Windows refuses to unregister a class that still has a window, so this follows DestroyWindow.
  if (s.classRegistered) UnregisterClass(s.className.c_str(), s.instance);
  s.classRegistered = false;
  s.started = false;
}

}  // namespace

XltrState& State() { return kState.get(); }

std::size_t Job::GlobalSizeOf(HGLOBAL h) { return h ? GlobalSize(h) : 0; }

// Frees a record together with the data block it names. A handle of size zero is taken as no
// longer a block and left alone.
void DiscardRecord(HGLOBAL record) {
  if (!record || GlobalSize(record) == 0) return;
  if (auto* p = static_cast<std::uint8_t*>(GlobalLock(record))) {
    HpdRef rec(p, GlobalSize(record));
    HGLOBAL data = rec.Valid() ? rec.hpd_hData() : HGLOBAL();
    GlobalUnlock(record);
    // The record may name itself as its data; the comparison prevents freeing it twice.
    if (data && data != record && GlobalSize(data) != 0) GlobalFree(data);
  }
  GlobalFree(record);
}

// After a successful post the record belongs to the receiver. If the post fails although the
// window exists, the record is queued and the timer handler tries again.
void DeliverResult(XltrState& s, HWND window, UINT message, HGLOBAL record) {
  if (PostMessage(window, message, 0, MAKELPARAM(record.value(), 0))) return;
  if (window && !IsWindow(window)) {
    // The receiver is gone: nobody can take the record any more.
    DiscardRecord(record);
    return;
  }
  ++s.reposts;
  s.undelivered.push_back(Undelivered{window, message, record});
}

XltrCounters GetXltrCounters() {
  XltrState& s = State();
  return XltrCounters{s.missed, s.foreign, s.unmatched, s.undecodable, s.reposts};
}

int PendingRequestCount() {
  XltrState& s = State();
  return int(std::count_if(s.pending.begin(), s.pending.end(), [](const PendingEntry& e) { return bool(e.record); }));
}

}  // namespace translator

using namespace translator;

// Returns 0 when everything is up and -1 otherwise. A failure after the class is registered goes
// through UndoStart; a second start is refused while a window exists.
int iInitXltr(HINSTANCE hInstance, HWND hwndNotify, const char* lpszClass, const char* lpszTemplateLib, int trapMode,
              WORD /*reserved*/, HWND* lphwndXltr, HGLOBAL hTrapTable) {
  XltrState& s = State();
  if (s.started || s.window) return -1;
  s.instance = hInstance;
  s.notify = hwndNotify;
  s.trapMode = (trapMode == 1);
  s.className = std::string(lpszClass ? lpszClass : "").substr(0, kMaxClassName);
  s.busy = kIdle;

  s.pktRcvdMessage = RegisterWindowMessage(links::kPacketReceivedMessage);

  WNDCLASS wc;
  wc.style = kClassStyle;
  wc.lpfnWndProc = XltrWndProc;
  wc.hInstance = hInstance;
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  // The desktop has no cursors; the window is never shown anyway.
  wc.lpszClassName = s.className.c_str();
  if (!RegisterClass(&wc)) return -1;
  s.classRegistered = true;
  // WM_CREATE arrives inside this call, before s.window is assigned, so state the window procedure
  // reads must be set earlier.
  s.window = CreateWindow(s.className.c_str(), kWindowTitle, WS_OVERLAPPED | WS_THICKFRAME, 30, 30, 150, 50, HWND(),
                          HMENU(), hInstance, nullptr);
  if (!s.window) {
    UndoStart(s);
    return -1;
  }
  ShowWindow(s.window, SW_HIDE);

  if (s.trapMode) SetTrapTable(s, hTrapTable);

  if (s.library.Load(lpszTemplateLib) < 0) {
    UndoStart(s);
    return -1;
  }

  s.missed = 0;
  s.foreign = 0;
  s.unmatched = 0;
  s.undecodable = 0;
  s.trapListen = 0;
  for (PendingEntry& e : s.pending) e = PendingEntry();

  ReadSettings(s);
  if (BindTransports(s) < 0) {
    UndoStart(s);
    return -1;
  }
  if (TICKSETTIMER(s.window, kTickId, kTickMs, 0, 0) == 0) {
    UndoStart(s);
    return -1;
  }
  // Set only after the timer call succeeded, so ReleaseAll never stops a timer that was not
  // started.
  s.timerStarted = true;
  s.started = true;
  if (lphwndXltr) *lphwndXltr = s.window;
  return 0;
}

int iDeInitXltr() {
  XltrState& s = State();
  if (!s.window) return 0;
  HWND w = s.window;
  DestroyWindow(w);
  s.window = HWND();
  if (s.classRegistered) UnregisterClass(s.className.c_str(), s.instance);
  s.classRegistered = false;
  s.started = false;
  return 0;
}

// Only queues the request; translation happens when the message loop dispatches it. On -1 the
// block stays with the caller.
int iPostXltrRequest(HGLOBAL hHpd) {
  XltrState& s = State();
  if (!s.window) return -1;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(hHpd));
  if (!p) return -1;
  HpdRef rec(p, GlobalSize(hHpd));
  bool ready = rec.block_size() >= kHpdReady + 2 && rec.hpd_ready() == kHpdReadyValue;
  GlobalUnlock(hHpd);
  if (!ready) return -1;
  return PostMessage(s.window, WM_XLTR_REQUEST, 0, MAKELPARAM(hHpd.value(), 0)) ? 0 : -1;
}

int iSetTrapTable(HGLOBAL hTable) { return SetTrapTable(State(), hTable); }

// Handles a datagram given directly by the caller, without the window or the busy state, and
// returns what DispatchDatagram produces.
HGLOBAL hProcessSNMPDataServer(WORD wLength, const BYTE* lpData, const BYTE* lpSource) {
  XltrState& s = State();
  if (!lpData) return HGLOBAL();
  if (wLength > links::kReceiveBufferSize) {
    // Longer than the receive buffer: it cannot be one whole message.
    ++s.undecodable;
    return HGLOBAL();
  }
  std::array<std::uint8_t, links::kReceiveBufferSize> buffer;
  std::memcpy(buffer.data(), lpData, wLength);
  BYTE link = 1;
  const BYTE* sender = nullptr;
  if (lpSource && lpSource[0] == corlan::kNetAddrIpx) {
    // The caller's address must have this many bytes after the kind byte. The copy lets the sender
    // pointer outlive the caller's buffer.
    std::memcpy(s.ipxSource.data(), lpSource + 1, s.ipxSource.size());
    link = 2;
    sender = s.ipxSource.data();
  }
  return DispatchDatagram(s, std::span<const std::uint8_t>(buffer.data(), wLength), link, sender, true);
}
