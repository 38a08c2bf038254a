// What the platform's tests share: a station with the platform program
// registered, a client task's window that records the platform's notices
// and takes waiting traps, and datagrams made by the codec.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openview/ov.h"
#include "openview/testing.h"
#include "openview/traprecord.h"
#include "snmp/codec.h"
#include "translator/bytes.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace ovtest {

namespace ovt = openview::testing;
using win::testing::PumpUntil;
using win::testing::RunInTask;

// The platform's log holds a call of that name.
inline bool Logged(const std::string& call) {
  for (const auto& r : ovt::CallLog())
    if (r.call == call) return true;
  return false;
}

// The number is the message less WM_USER, so tests compare small values such as 103.
struct Notice {
  UINT number;
  WPARAM wParam;
  LPARAM lParam;
};
// The first two lists grow together, so index i is the same notice in both. A record whose
// encoding fails is missing from encoded, so the last two may differ in length.
struct Seen {
  std::vector<UINT> notices;
  std::vector<Notice> withArgs;
  std::vector<std::vector<BYTE>> records;  // what the trap callback was handed
  std::vector<std::vector<BYTE>> encoded;  // OVSnmpEncode of each record
};
// One instance shared by the window procedure, the trap callback and the test body.
// Platform::SetUp empties it, so nothing carries over between tests.
inline Seen& Got() {
  static Seen s;
  return s;
}

inline void OnTrap(DWORD session, DWORD farRecord) {
  DWORD avail = 0;
  // The far pointer arrives as a token. Resolving it also gives the number of bytes available from
  // there, and that many are copied so tests can read the record after the callback has returned.
  auto* p = static_cast<BYTE*>(win::ResolveFarToken(farRecord, &avail));
  if (!p) return;
  Got().records.emplace_back(p, p + avail);
  BYTE buffer[2048];
  // Goes in as the room in the buffer and comes back as the length of the encoded message.
  WORD length = sizeof buffer;
  if (openview::OVSnmpEncode(session, p, buffer, &length) == 0) Got().encoded.emplace_back(buffer, buffer + length);
}

inline LRESULT ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER + 100 && message <= WM_USER + 700) {
    Got().notices.push_back(message - WM_USER);
    Got().withArgs.push_back({UINT(message - WM_USER), wParam, lParam});
    if (message == openview::kNoticeTrapWaiting) {
      PROCINSTANCE cb = MakeProcInstance(FARPROC(&OnTrap), HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE)));
      // The trap is taken while its notice is being handled, with lParam passed on to say which
      // one. The call hands the record to OnTrap through the instance thunk, which is freed
      // afterwards.
      openview::OVSnmpTakeTrap(lParam, cb);
      FreeProcInstance(cb);
    }
    return 0;
  }
  return openview::OVDefProc(hwnd, message, wParam, lParam);
}

class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    openview::RegisterPlatformProgram();
    Got() = Seen();
  }
  void TearDown() override { win::testing::ResetDesktop(); }

  // Inside a task: starts the platform and this task's client.
  HWND StartClient() {
    // WinExec reports success by a value above 32.
    EXPECT_GT(WinExec("openview", SW_SHOW), 32u);
    HWND platform = FindWindow(openview::kWindowClass, nullptr);
    // The third number is the platform's window handle, through which the client finds it. The
    // second, 3, ends up in the client's window class name, as in "trapapp3".
    std::string cmd = "trapapp.exe 1 3 " + std::to_string(platform.value()) + " 0";
    HWND client;
    EXPECT_EQ(openview::OVClientStart(win::CurrentInstance(), ClientProc, cmd.c_str(), &client), 0);
    return client;
  }

  // The settings file the platform wrote, given a trap port.
  void SetTrapPort(int port) {
    char settings[260] = {};
    // The path of the settings file comes from the profile entry the platform writes, so
    // StartClient must have run first. The tests then call this before they open SNMP and register
    // for traps.
    GetProfileString("OpenView", "OViniString", "", settings, sizeof settings);
    ASSERT_TRUE(settings[0]);
    WritePrivateProfileString("SNMP", "TrapPort", std::to_string(port).c_str(), settings);
  }

  win::testing::TempStation station_;
};

inline std::uint16_t FreePort() { return openview::testing::FreeLoopbackPort(); }
inline void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  openview::testing::SendDatagram(port, bytes);
}

inline std::vector<std::uint8_t> TrapBytes(const snmp::Oid& enterprise, int generic, int specific,
                                           std::vector<snmp::VarBind> varbinds = {}) {
  const std::string community = "trap-secret";
  std::array<std::uint8_t, 4> agent{10, 9, 8, 7};
  snmp::Message m = snmp::MakeTrap(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(community.data()), community.size()),
      enterprise, agent, generic, specific, 4242, 0);
  m.varbinds = std::move(varbinds);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(snmp::Encode(m, out), snmp::Error::Ok);
  return out;
}

}  // namespace ovtest
