// A station for IPSEED as a program: win.ini [IMGSERV] with its folders and
// an empty host table, the module list with one template, a translator
// configuration with a default router, and a stand-in installer that
// announces itself to the frame and records what is handed back. Request
// blocks are built as the installer builds them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

namespace ipseedtest {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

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

class IpSeedStation : public ::testing::Test {
 public:
  explicit IpSeedStation(win::ClockKind clock = win::ClockKind::Virtual) : clock_(clock) {}
  void SetUp() override {
    win::testing::ResetDesktop(clock_);
    win::ClearRecordedRequests();
    Installer() = InstallerLog();
    ipseed::vRegisterIpSeedProgram();
    win::RegisterProgram("arrival", InstallerEntry);
    imgserv::RegisterImgserv();
    fs::create_directories(tftp_);
    fs::create_directories(profiles_);
    Write(tftp_ / "bootptab", "");
    WriteWinIni("ROOTDIR=" + tftp_.string() + "/\r\nProfileDir=" + profiles_.string() +
                "/\r\nBootpFile=" + (tftp_ / "bootptab").string() + "\r\n");
    station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\nDefaultRouter=" + router_ +
                                              "\r\n");
    station_.WriteSuiteFile("modlist.txt", "258, hub46k.img, hub46k.cfg\r\n");
    Write(profiles_ / "hub46k.cfg", "hvAgMyIfImgFname.1 \"old.img\"\r\n");
  }
  void TearDown() override {
    win::ClearQueuedAnswers();
    win::testing::ResetDesktop(win::ClockKind::Virtual);
  }

  void WriteWinIni(const std::string& imgserv) {
    Write(win::StationFolder("windows") / "win.ini", "[windows]\r\n[IMGSERV]\r\n" + imgserv);
  }
  static HWND Frame() { return FindWindow(nullptr, ipseed::kFrameTitle); }
  // Starts IPSEED and waits for its start-up to end (a frame, or the task gone).
  static HWND Start() {
    win::testing::RunInTask([] { WinExec("ipseed.exe", SW_SHOW); });
    win::testing::PumpUntil([] { return Frame() || GetNumTasks() == 0; }, std::chrono::seconds(10));
    return Frame();
  }
  // Ends IPSEED by the suite's stop and waits for its task to end.
  static bool Stop() {
    const int tasks = GetNumTasks();
    HWND frame = Frame();
    if (!frame) return false;
    win::testing::RunInTask([frame] { SendMessage(frame, RegisterWindowMessage(ipseed::kShutdownMessage), 0, 0); });
    return win::testing::PumpUntil([tasks] { return !Frame() && GetNumTasks() < tasks; }, std::chrono::seconds(20));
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
