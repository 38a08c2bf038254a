// The installer's window and its relay. Each datagram the raw socket reads is
// decoded; a BOOTREQUEST whose hardware address has no host-table line goes
// to the assigner's frame by a synchronous send, so the block can be freed
// as soon as the send returns: the assigner has counted it handled, handed
// it back inside the send, or done neither.
#include "arrival/arrival.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "arrival/bootreq.h"
#include "arrival/hosttable.h"
#include "win/controls.h"
#include "win/desktop.h"
#include "win/windows.h"

namespace arrival {
namespace {

constexpr UINT kSocketReadable = WM_USER + 1;
// A later start of the installer asks the running one to announce itself again.
constexpr UINT kAnnounceAgain = WM_USER + 2;
// Datagrams read per notification before giving the turn back.
constexpr int kMaxReadsPerNotice = 64;

constexpr const char* kCountLabels[kCountKinds] = {
    "BOOTP requests seen: ", "Already in the host table: ", "Sent to IpSeed: ", "Handled by IpSeed: ",
    "Handed back by IpSeed: ", "No IpSeed to send to: ", "Not BOOTP requests: ",
};

struct App {
  HWND window;
  int fd = -1;
  UINT configRequest = 0;  // "WM_NMS_CONFIG_REQUEST"
  UINT toIpSeed = 0;       // "VTRL_ARRIVAL_TO_IPSEED"
  UINT fromIpSeed = 0;     // "VTRL_IPSEED_TO_ARRIVAL"
  UINT shutdown = 0;       // "WM_CRLX_SYSTEM_SHUTDOWN"
  HWND announcedTo;
  HGLOBAL inFlight;
  unsigned long counts[kCountKinds] = {};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);
};

const win::TaskLocal<App> kApp;

void Trace(const std::string& text) { OutputDebugString(("ARRIVAL: " + text + "\n").c_str()); }

void ShowCount(App& a, Count c) {
  SetWindowText(GetDlgItem(a.window, kCountIdBase + c), (kCountLabels[c] + std::to_string(a.counts[c])).c_str());
}

void Bump(App& a, Count c) {
  ++a.counts[c];
  ShowCount(a, c);
}

std::filesystem::path HostTable() {
  char path[261] = {};
  GetProfileString("IMGSERV", "BootpFile", "", path, sizeof path);
  return path[0] ? win::ResolvePath(path) : std::filesystem::path();
}

// Tells the frame which window relays; sent when `send` (inside a handler),
// else posted (at start, while the frame's program may still be starting us).
void Announce(App& a, bool send) {
  HWND frame = FindWindow(nullptr, kFrameTitle);
  if (!frame) return;
  if (send) {
    SendMessage(frame, a.toIpSeed, WPARAM(a.window.value()), 0);
  } else if (!PostMessage(frame, a.toIpSeed, WPARAM(a.window.value()), 0)) {
    return;
  }
  a.announcedTo = frame;
}

void Relay(App& a, const BootRequest& request) {
  Bump(a, kSeen);
  const std::span<const std::uint8_t, 6> address(request.chaddr.data(), 6);
  if (HostTableHasHardwareAddress(HostTable(), address)) {
    Bump(a, kInTable);
    return;
  }
  HWND frame = FindWindow(nullptr, kFrameTitle);
  if (!frame) {
    Bump(a, kNoAssigner);
    return;
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kRequestBlockSize);
  auto* p = block ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
  if (!p) {
    if (block) GlobalFree(block);
    Trace("no memory for a request block");
    return;
  }
  FillRequestBlock(request, p);
  GlobalUnlock(block);
  if (frame != a.announcedTo) Announce(a, true);
  a.inFlight = block;
  SendMessage(frame, a.configRequest, 0, MAKELPARAM(block.value(), 0));
  a.inFlight = HGLOBAL();
  Bump(a, kSent);
  if (auto* q = static_cast<const std::uint8_t*>(GlobalLock(block))) {
    if (GetBlockWord(q + kBlkHandledCount) != 0) Bump(a, kHandled);
    GlobalUnlock(block);
  }
  GlobalFree(block);
}

void ReadDatagrams(App& a) {
  for (int i = 0; i < kMaxReadsPerNotice && a.fd >= 0; ++i) {
    const ssize_t n = ::recv(a.fd, a.buffer.data(), a.buffer.size(), 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      continue;
    }
    BootRequest request;
    switch (DecodeBootRequest(std::span<const std::uint8_t>(a.buffer.data(), std::size_t(n)), request)) {
      case Decoded::Request:
        Relay(a, request);
        break;
      case Decoded::NotRequest:
        Bump(a, kUndecoded);
        break;
      case Decoded::NotForUs:
        break;
    }
  }
}

void OpenSocket(App& a) {
  a.fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  std::string status;
  if (a.fd < 0) {
    status = std::string("Cannot see BOOTP requests: a raw UDP socket needs root (") + std::strerror(errno) + ")";
  } else if (!WatchFd(a.fd, a.window, kSocketReadable)) {
    ::close(a.fd);
    a.fd = -1;
    status = "Cannot see BOOTP requests: the socket cannot be watched";
  } else {
    status = "Watching BOOTP requests to UDP port 67";
  }
  Trace(status);
  SetWindowText(GetDlgItem(a.window, kStatusId), status.c_str());
}

void CloseSocket(App& a) {
  if (a.fd < 0) return;
  UnwatchFd(a.fd);
  ::close(a.fd);
  a.fd = -1;
}

void MakeControls(HWND hwnd, HINSTANCE instance) {
  CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 8, 8, 420, 16, hwnd, HMENU(WORD(kStatusId)), instance, nullptr);
  for (int c = 0; c < kCountKinds; ++c)
    CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 8, 32 + 18 * c, 420, 16, hwnd, HMENU(WORD(kCountIdBase + c)),
                 instance, nullptr);
}

LRESULT ArrivalWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  App& a = kApp.get();
  if (message == kSocketReadable) {
    ReadDatagrams(a);
    return 0;
  }
  if (message == kAnnounceAgain) {
    Announce(a, true);
    return 0;
  }
  if (a.fromIpSeed && message == a.fromIpSeed) {
    // Only the block of the send in progress is ours to count; it is freed
    // when that send returns.
    if (a.inFlight && HGLOBAL(LOWORD(DWORD(lParam))) == a.inFlight) {
      Bump(a, kHandedBack);
    } else {
      Trace("hand-back of a block not in flight ignored");
    }
    return 0;
  }
  if (a.shutdown && message == a.shutdown) {
    DestroyWindow(hwnd);
    return 1;
  }
  switch (message) {
    case WM_DESTROY:
      CloseSocket(a);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int ArrivalEntry(HINSTANCE hInstance, HINSTANCE, const char*, int nCmdShow) {
  // One installer a station: a second would relay every request twice.
  if (HWND running = FindWindow(kWindowClass, nullptr)) {
    PostMessage(running, kAnnounceAgain, 0, 0);
    return 0;
  }
  App& a = kApp.get();
  a.configRequest = RegisterWindowMessage("WM_NMS_CONFIG_REQUEST");
  a.toIpSeed = RegisterWindowMessage("VTRL_ARRIVAL_TO_IPSEED");
  a.fromIpSeed = RegisterWindowMessage("VTRL_IPSEED_TO_ARRIVAL");
  a.shutdown = RegisterWindowMessage("WM_CRLX_SYSTEM_SHUTDOWN");
  WNDCLASS wc;
  wc.lpfnWndProc = ArrivalWndProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  a.window = CreateWindow(kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 440, 190,
                          HWND(), HMENU(), hInstance, nullptr);
  if (!a.window) {
    Trace("no window");
    return 1;
  }
  MakeControls(a.window, hInstance);
  for (int c = 0; c < kCountKinds; ++c) ShowCount(a, Count(c));
  ShowWindow(a.window, nCmdShow);
  OpenSocket(a);
  Announce(a, false);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return int(msg.wParam);
}

void RegisterArrivalProgram() { win::RegisterProgram(kProgramName, ArrivalEntry); }

}  // namespace arrival
