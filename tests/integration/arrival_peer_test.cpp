// arrival.exe against a real BOOTP client: the test's namespace (the station,
// 198.18.0.1) and the client's (198.18.0.2, MAC 0a:3f:d6:01:02:03) joined by
// a veth pair; `bootptest` asks the station about once a second. A stand-in
// frame "IpSeed" in the desktop takes what the installer relays: it counts
// the first request handled, hands the second back, and then the host table
// gets the hub's line. Clock: real. Root, else skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "arrival/arrival.h"
#include "arrival/bootreq.h"
#include "peer/netns.h"
#include "peer/process.h"
#include "win/memory_ledger.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame the installer talks to, as the assigner's intake sees it.
struct Frame {
  UINT configRequest = 0, fromArrival = 0, toArrival = 0;
  HWND installer;
  // Blocks, handles and sizes grow together, one entry per request. The bytes are copies, so they
  // stay readable after the installer has freed the memory.
  std::vector<Bytes> blocks;
  std::vector<HGLOBAL> handles;
  std::vector<DWORD> sizes;
  int handBackFrom = 1;  // requests from this index on are handed back
};

// One instance shared by the window procedure, which gets no pointer of its own, and the test
// body. SetUp and TearDown reset it by assigning a fresh Frame.
Frame& F() {
  static Frame f;
  return f;
}

// Plays the assigner's side of the exchange. The numbers come from RegisterWindowMessage at run
// time, so they are compared with ifs and cannot be switch cases.
LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Frame& f = F();
  if (message == f.fromArrival) {
    f.installer = HWND(WORD(wParam));
    return 0;
  }
  if (message == f.configRequest) {
    // The block's handle travels in the low word of lParam.
    const HGLOBAL h(LOWORD(DWORD(lParam)));
    auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
    if (!p) return 0;
    f.sizes.push_back(GlobalSize(h));
    f.handles.push_back(h);
    // Copied before the handled count is written below, so the test sees the block as the
    // installer sent it. The length is the fixed block size; the real allocation size is kept in
    // `sizes` for its own check.
    f.blocks.emplace_back(p, p + arrival::kRequestBlockSize);
    // The size already includes this request: the first gives 1 > 1, false, and is counted as
    // handled; the second gives 2 > 1 and is handed back.
    const bool handBack = int(f.blocks.size()) > f.handBackFrom;
    if (!handBack) arrival::SetBlockWord(p + arrival::kBlkHandledCount, 1);
    GlobalUnlock(h);
    // Sent only after the unlock, with the same lParam, so the installer gets its own handle back
    // and this side holds no lock on it.
    if (handBack) SendMessage(f.installer, f.toArrival, 0, lParam);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// 64 bytes of vendor area: the cookie and the maker's option 43.
Bytes VendorArea() {
  Bytes v = {99, 130, 83, 99, 43, 14, 251, 1, 3, 252, 3, 2, 1, 0, 254, 4, 0, 0, 0x12, 0x34, 255};
  // Padded to the full 64 bytes because the test compares this with everything from kBlkVendorArea
  // to the end of the block.
  v.resize(64, 0);
  return v;
}

// Reads a counter as the installer displays it, label included, such as "Sent to IpSeed: 2". The
// window is looked up afresh on each call.
std::string CountText(arrival::Count c) {
  HWND window = FindWindow(arrival::kWindowClass, nullptr);
  return win::StoredWindowTitle(GetDlgItem(window, arrival::kCountIdBase + c));
}

class ArrivalPeer : public ::testing::Test {
 protected:
  // The skips come before anything is built. The station's namespace is entered before the
  // installer is registered or started.
  void SetUp() override {
    if (const std::string why = peer::NamespaceSkipReason(); !why.empty()) GTEST_SKIP() << why;
    bootptest_ = peer::FindProgram("bootptest").value_or("");
    if (bootptest_.empty()) GTEST_SKIP() << "no bootptest (Debian package bootp)";
    pair_ = std::make_unique<peer::StationAndDevice>("arrival", "arrivalc", "0a:3f:d6:01:02:03", "198.18.0.2");
    ASSERT_TRUE(pair_->ok()) << pair_->error();
    station_ = &pair_->station();
    client_ = &pair_->device();
    ASSERT_TRUE(station_->Enter()) << station_->error();
    station_root_ = std::make_unique<win::testing::TempStation>();
    table_ = station_root_->root() / "bootptab";
    win::testing::ResetDesktop(win::ClockKind::Real);
    arrival::RegisterArrivalProgram();
    F() = Frame{};
  }
  // Runs after a skipped SetUp too, so each pointer may still be empty. The client goes first and
  // the namespace pair last, because the client runs inside one of the namespaces.
  void TearDown() override {
    bootp_.reset();
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    F() = Frame{};
    station_root_.reset();
    pair_.reset();
  }

  void StartClient(const peer::TempDir& dir) {
    const std::filesystem::path vend = dir.path() / "vend";
    const Bytes v = VendorArea();
    std::ofstream(vend, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
    // The test itself sits in the station's namespace, so the client has to be launched through
    // `ip netns exec` to ask from the other end of the pair.
    bootp_ = std::make_unique<peer::Child>(
        std::vector<std::string>{peer::FindProgram("ip").value(), "netns", "exec", client_->name(), bootptest_, "-h",
                                 "198.18.0.1", vend.string()},
        std::vector<std::string>{}, dir.path() / "bootptest.log");
    ASSERT_TRUE(bootp_->started());
  }

  std::string bootptest_;
  std::unique_ptr<peer::StationAndDevice> pair_;
  // Both point into pair_, which owns the namespaces, and are valid only while it lives.
  peer::NetNamespace* station_ = nullptr;
  peer::NetNamespace* client_ = nullptr;
  std::unique_ptr<win::testing::TempStation> station_root_;
  // Only the path is set up; the test writes the file later, so the first requests meet no host
  // table.
  std::filesystem::path table_;
  std::unique_ptr<peer::Child> bootp_;
};

TEST_F(ArrivalPeer, RelaysRealRequestsAsFreedShareableBlocksUntilTheHostTableHasTheHub) {
  peer::TempDir dir("arrival");
  win::testing::StartTask(
      [this] {
        Frame& f = F();
        f.configRequest = RegisterWindowMessage("WM_NMS_CONFIG_REQUEST");
        f.fromArrival = RegisterWindowMessage("VTRL_ARRIVAL_TO_IPSEED");
        f.toArrival = RegisterWindowMessage("VTRL_IPSEED_TO_ARRIVAL");
        WriteProfileString("IMGSERV", "BootpFile", table_.string().c_str());
        WNDCLASS wc;
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = win::CurrentInstance();
        wc.lpszClassName = "FrameStandIn";
        RegisterClass(&wc);
        // The window must exist under this title before arrival.exe starts, as the installer sends
        // its greeting to it.
        CreateWindow("FrameStandIn", "IpSeed", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), wc.hInstance, nullptr);
        // WinExec reports success with a value above 32.
        EXPECT_GT(WinExec("arrival.exe", SW_SHOWMINIMIZED), 32);
        MSG msg;
        while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
      },
      "IPSEED");
  ASSERT_TRUE(win::testing::PumpUntil([] { return bool(F().installer); }, std::chrono::seconds(5)));
  HWND installer = FindWindow(arrival::kWindowClass, nullptr);
  ASSERT_TRUE(installer);
  EXPECT_EQ(win::StoredWindowTitle(installer), "New Device Installer");
  EXPECT_EQ(win::StoredWindowTitle(GetDlgItem(installer, arrival::kStatusId)), "Watching BOOTP requests to UDP port 67");
  EXPECT_EQ(F().installer, installer);

  StartClient(dir);
  ASSERT_TRUE(win::testing::PumpUntil([] { return CountText(arrival::kSent) == "Sent to IpSeed: 2"; },
                                      std::chrono::seconds(15)));
  const Bytes& first = F().blocks[0];
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), (Bytes{0x0A, 0x3F, 0xD6, 1, 2, 3}));
  EXPECT_EQ(first[arrival::kBlkHwType], 1);
  EXPECT_EQ(Bytes(first.begin() + arrival::kBlkSourceAddress, first.begin() + arrival::kBlkSourceAddress + 4),
            (Bytes{198, 18, 0, 2}));
  EXPECT_EQ(Bytes(first.begin() + arrival::kBlkRelayAddress, first.begin() + arrival::kBlkRelayAddress + 4),
            (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(first.begin() + arrival::kBlkVendorArea, first.end()), VendorArea());
  // Each block was the installer's, shareable, 723 bytes, and freed by it
  // once the send was over.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(F().sizes[i], arrival::kRequestBlockSize);
    const auto freed = win::ledger::LastFreeOf(F().handles[i]);
    ASSERT_TRUE(freed);
    EXPECT_TRUE(freed->block.flags & GMEM_SHARE);
    EXPECT_EQ(freed->freedBy, GetWindowTask(installer));
  }
  EXPECT_EQ(CountText(arrival::kHandedBack), "Handed back by IpSeed: 1");
  EXPECT_EQ(CountText(arrival::kHandled), "Handled by IpSeed: 1");

  // Once the hub has its line, its requests stay with the BOOTP server.
  std::ofstream(table_) << "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=198.18.0.2\r\n";
  ASSERT_TRUE(win::testing::PumpUntil([] { return CountText(arrival::kInTable) == "Already in the host table: 1"; },
                                      std::chrono::seconds(10)));
  // The client keeps asking while the checks run, so more than two requests may have been relayed.
  // The displayed count is compared with what the frame received, not with a fixed number.
  const std::size_t relayed = F().blocks.size();
  EXPECT_EQ(CountText(arrival::kSent), "Sent to IpSeed: " + std::to_string(relayed));
  EXPECT_EQ(CountText(arrival::kNoAssigner), "No IpSeed to send to: 0");
  EXPECT_TRUE(win::ledger::Faults().empty());
}

}  // namespace
