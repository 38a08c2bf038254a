// What reaches GRIDPOP from outside: a command line (bParseCmdLine) and a
// popup request block of 245 bytes handed to the running server
// (OnCreateTblPopup). The first input byte picks which; the rest is the line
// or the block. The block's agent address is set to loopback, where a socket
// of the fuzzer's own takes whatever is sent and never answers, so nothing
// leaves the machine; every other byte is the input's. The desktop runs on the
// virtual clock, boxes take their default button, and every popup is closed
// after each input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gridpop/cmdline.h"
#include "gridpop/gridpop.h"
#include "gridpop/tblpopreq.h"
#include "gridreq/gridreq.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/tasks.h"
#include "win/testing.h"

namespace {

int QuietPort() {
  static int port = [] {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      __builtin_trap();
    return int(ntohs(a.sin_port));  // the socket stays open, unread, for the whole run
  }();
  return port;
}

HWND Server() {
  if (HWND server = gridreq::PopupServerWindow()) return server;
  win::testing::StartTask([] { WinExec("gridpop", SW_HIDE); });
  win::testing::PumpUntil([] { return bool(gridreq::PopupServerWindow()); }, std::chrono::seconds(5));
  return gridreq::PopupServerWindow();
}

void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  static win::testing::TempStation station;
  win::testing::ResetDesktop();
  gridpop::vRegisterGridPopProgram();
  station.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=" +
                                           std::to_string(QuietPort()) + "\r\nTrapPort=" +
                                           std::to_string(QuietPort()) + "\r\n");
  station.WriteSuiteFile("TBLPOPUP.INI",
                         "[Ifaces]\nTitle=Interfaces\nHUB46K:*=IfTable\n*:*=IfTable\n"
                         "[IfTable]\nTotalObjs=2\nTotalCols=3\nExtraInfo=RelPos\nC1=Index,K1\nC2=Descr,K2,HIDE\n"
                         "C3=Pos,F1\nK1=ifIndex\nK2=ifDescr\nF1=RelPos(C1)\nTotalGrps=2\nG1=K1\nG2=K1,K2\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  SetUp();
  win::SetBoxPolicy(win::BoxPolicy::DefaultWhenIdle);
  const bool block = data[0] & 1;
  ++data;
  --size;
  if (!block) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    win::testing::RunInTask([&] {
      std::uint8_t request[gridpop::kTblPopupRequestSize] = {};
      gridpop::bParseCmdLine(line.c_str(), request);
    });
    return 0;
  }
  std::uint8_t bytes[gridpop::kTblPopupRequestSize] = {};
  std::memcpy(bytes, data, std::min(size, sizeof bytes));
  const std::uint8_t loopback[11] = {1, 127, 0, 0, 1};
  std::memcpy(bytes + gridpop::kReqAddress, loopback, sizeof loopback);
  HWND server = Server();
  if (!server) __builtin_trap();
  const UINT create = RegisterWindowMessage(gridreq::kCreateTblPopupMessage);
  const UINT destroy = RegisterWindowMessage(gridreq::kDestroyTblPopupsMessage);
  const WORD owner = WORD(bytes[0] | (bytes[1] << 8));
  win::testing::RunInTask([&] {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, sizeof bytes);
    if (auto* p = static_cast<std::uint8_t*>(GlobalLock(h))) {
      std::memcpy(p, bytes, sizeof bytes);
      GlobalUnlock(h);
    }
    SendMessage(server, create, 0, LPARAM(h.value()));
    win::testing::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    SendMessage(server, destroy, WPARAM(owner), 0);
  }, std::chrono::seconds(120));
  return 0;
}
