// A station for IPSEED as a program (its files from station_files.h) with a
// stand-in installer that announces itself to the frame and records what is
// handed back. Request blocks are built as the installer builds them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ipseed/bootpreq.h"
#include "ipseed/mainfrm.h"
#include "imgserv/imgserv.h"
#include "provkit/provkit.h"
#include "ui/headless.h"
#include "win/desktop.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"
#include "station_files.h"

namespace ipseedtest {

// Top-level windows of a class, in every task.
inline int WindowsOfClass(const char* className) {
  int n = 0;
  for (HWND w : ui::TopWindows()) {
    char name[64] = {};
    GetClassName(w, name, sizeof name);
    if (std::strcmp(name, className) == 0) ++n;
  }
  return n;
}

// What the hub says of itself in option 43.
struct Hub {
  std::uint8_t mac[6] = {0x0A, 0x3F, 0xD6, 0x01, 0x02, 0x03};
  std::uint8_t htype = 1;
  std::uint8_t giaddr[4] = {0, 0, 0, 0};
  bool option43 = true;
  std::uint16_t moduleType = 258;
  std::uint8_t ifIndex = 2;
};

inline std::vector<std::uint8_t> RequestBytes(const Hub& hub) {
  std::vector<std::uint8_t> b(ipseed::kBootpRequestSize, 0);
  std::memcpy(b.data() + ipseed::kReqHardwareAddress, hub.mac, 6);
  b[ipseed::kReqHardwareType] = hub.htype;
  std::memcpy(b.data() + ipseed::kReqRelayAddress, hub.giaddr, 4);
  std::uint8_t* v = b.data() + ipseed::kReqVendorArea;
  const std::uint8_t head[] = {99, 130, 83, 99};
  std::memcpy(v, head, 4);
  if (hub.option43) {
    const std::uint8_t opt[] = {43, 18, 251, 1, hub.ifIndex, 252, 3, 2, 0, 7, 253, 4, 'v', '1', '.', '2',
                                254, 2, std::uint8_t(hub.moduleType >> 8), std::uint8_t(hub.moduleType), 255};
    std::memcpy(v + 4, opt, sizeof opt);
  } else {
    v[4] = 255;
  }
  return b;
}

// The stand-in installer's records (test process, one desktop at a time).
struct InstallerLog {
  std::vector<LPARAM> handedBack;
  bool announce = true;
};
inline InstallerLog& Installer() {
  static InstallerLog log;
  return log;
}

inline LRESULT InstallerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RegisterWindowMessage(ipseed::kIpSeedToArrivalMessage)) {
    Installer().handedBack.push_back(lParam);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

inline int InstallerEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = InstallerProc;
  wc.hInstance = instance;
  wc.lpszClassName = "ARRIVAL";
  if (!RegisterClass(&wc)) return 1;
  HWND w = CreateWindow("ARRIVAL", "New Device Installer", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND(), HMENU(),
                        instance, nullptr);
  if (!w) return 1;
  if (Installer().announce)
    if (HWND frame = FindWindow(nullptr, ipseed::kFrameTitle))
      SendMessage(frame, RegisterWindowMessage(ipseed::kArrivalToIpSeedMessage), WPARAM(w.value()), 0);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

// Stand-in image servers (one window of class IMGSERV): a late-going one
// answers WM_CLOSE at once but goes only on its next turn, first running the
// test's `beforeGoing` (a message to the frame while IPSEED waits for the
// server to go); a stuck one never goes.
struct ServerStandIn {
  int starts = 0;
  int closes = 0;
  std::function<void()> beforeGoing;
};
inline ServerStandIn& Server() {
  static ServerStandIn server;
  return server;
}

inline LRESULT LateGoingServerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  constexpr UINT kGoNow = WM_USER + 1;
  if (message == WM_CLOSE) {
    ++Server().closes;
    PostMessage(hwnd, kGoNow, 0, 0);
    return 0;
  }
  if (message == kGoNow) {
    if (std::function<void()> hook = std::exchange(Server().beforeGoing, nullptr)) hook();
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

inline LRESULT StuckServerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ++Server().closes;
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

template <WNDPROC Proc>
int ServerEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  ++Server().starts;
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.lpszClassName = "IMGSERV";
  RegisterClass(&wc);
  if (!CreateWindow("IMGSERV", "Image Server", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), instance, nullptr))
    return 1;
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

class IpSeedStation : public ::testing::Test {
 public:
  explicit IpSeedStation(win::ClockKind clock = win::ClockKind::Virtual) : clock_(clock) {}
  void SetUp() override {
    win::testing::ResetDesktop(clock_);
    win::ClearRecordedRequests();
    Installer() = InstallerLog();
    Server() = ServerStandIn();
    ipseed::vRegisterIpSeedProgram();
    win::RegisterProgram("arrival", InstallerEntry);
    imgserv::RegisterImgserv();
    WriteStationFiles(station_, tftp_, profiles_, router_);
  }
  void TearDown() override {
    win::ClearQueuedAnswers();
    win::testing::ResetDesktop(win::ClockKind::Virtual);
  }

  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const win::UiRequest& r : win::RecordedRequests())
      if (r.kind == win::UiRequest::Kind::MessageBox) out.push_back(r.text);
    return out;
  }
  static void AnswerBoxes(int n) {
    for (int i = 0; i < n; ++i) win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  }
  // Sends a request block as the installer does; its handled count after.
  static int Send(const std::vector<std::uint8_t>& bytes, DWORD size = ipseed::kBootpRequestSize) {
    int handled = -1;
    HWND frame = Frame();
    win::testing::RunInTask([&] {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size);
      auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
      std::memcpy(p, bytes.data(), std::min<std::size_t>(size, bytes.size()));
      GlobalUnlock(block);
      SendMessage(frame, RegisterWindowMessage(ipseed::kConfigRequestMessage), 0, MAKELPARAM(block.value(), 0));
      p = static_cast<std::uint8_t*>(GlobalLock(block));
      if (size >= ipseed::kReqHandledCount + 2)
        handled = p[ipseed::kReqHandledCount] | (p[ipseed::kReqHandledCount + 1] << 8);
      EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 1u) << "the block stays locked";
      GlobalUnlock(block);
      GlobalFree(block);
    });
    return handled;
  }
  // No block of IPSEED's task outlived it or was left for its end to free.
  static void ExpectLedgerClean() {
    for (const auto& f : win::ledger::FreedBlocks())
      EXPECT_FALSE(f.atTaskExit) << f.block.file << ":" << f.block.line << " size " << f.block.size;
    for (const auto& b : win::ledger::LiveBlocks())
      EXPECT_EQ(b.file.find("ipseed"), std::string::npos) << b.file << ":" << b.line;
  }

  win::ClockKind clock_;
  win::testing::TempStation station_;
  fs::path tftp_ = station_.root() / "tftp";
  fs::path profiles_ = station_.root() / "profiles";
  std::string router_ = "127.0.0.1";
};

}  // namespace ipseedtest
