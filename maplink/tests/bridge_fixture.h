// A station with the platform, MAPLINK and the programs it talks to, the
// platform set to start MAPLINK, an administrator, and the login played by a
// script.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "logondb/logondb.h"
#include "maplink/maplink.h"
#include "mplkproc/mplkproc.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "openview/ov.h"
#include "openview/testing.h"
#include "poller/poller.h"
#include "snmp/codec.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace bridgetest {

namespace ovt = openview::testing;
using win::testing::PumpUntil;

// The number is only picked here, not held open; the platform binds it later, when it reads
// TrapPort.
inline std::uint16_t FreePort() { return openview::testing::FreeLoopbackPort(); }
inline void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  openview::testing::SendDatagram(port, bytes);
}

// Builds an encoded trap from the given agent. The alarm's address comes from this field and not
// from the loopback sender, so tests can play several devices. Generic 6 is SNMP's
// enterprise-specific trap, for which the specific code counts.
inline std::vector<std::uint8_t> Trap(int generic, int specific, std::array<std::uint8_t, 4> agent = {10, 1, 1, 5}) {
  const std::string community = "public";
  // The span points into community, which lives until the function returns and so covers Encode as
  // well.
  snmp::Message m = snmp::MakeTrap(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(community.data()), community.size()),
      {1, 3, 6, 1, 4, 1, 63217, 1}, agent, generic, specific, 100, 0);
  std::vector<std::uint8_t> out;
  snmp::Encode(m, out);
  return out;
}

// Empty args match any arguments, so this cannot ask for a call that had none. It searches the
// whole log: once a call is there, the answer stays true.
inline bool Logged(const std::string& call, const std::string& args = "") {
  for (const auto& r : ovt::CallLog())
    if (r.call == call && (args.empty() || r.args == args)) return true;
  return false;
}

// Resolves the id to a name so that tests do not depend on the order in which categories were
// registered; an unknown id gives "".
inline std::string CategoryOf(const ovt::Alarm& a) {
  for (const auto& c : ovt::Categories())
    if (c.id == a.category) return c.name;
  return "";
}

// Compares the whole text, not a part of it.
inline bool Told(const std::string& text) {
  for (const win::UiRequest& r : win::RecordedRequests())
    if (r.text == text) return true;
  return false;
}

// The parse result is dropped, so text must be a valid address.
inline std::array<BYTE, corlan::kNetAddrSize> Addr(const std::string& text) {
  std::array<BYTE, corlan::kNetAddrSize> a{};
  corlan::TextToNetAddr(a.data(), text.c_str());
  return a;
}

// The poll entry of an address, read as another program of the station would.
inline std::optional<std::vector<BYTE>> PollEntry(const std::string& address) {
  // A negative handle means the tables did not open. That case and a missing entry both end as
  // nullopt, and only an opened handle is released.
  LONG t = mplkstor::OpenTables();
  std::vector<BYTE> entry(mplkstor::kPollEntrySize);
  bool found = t >= 0 && mplkstor::FindPollEntry(t, Addr(address).data(), entry.data());
  if (t >= 0) mplkstor::ReleaseTables(t);
  if (!found) return std::nullopt;
  return entry;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // clock_ is read here, so a derived fixture that wants another clock must set it before SetUp
    // runs.
    win::testing::ResetDesktop(clock_);
    openview::RegisterPlatformProgram();
    maplink::vRegisterMapLinkProgram();
    poller::RegisterPollerProgram();
    mplkproc::RegisterMplkProcProgram();
    folder_ = station_.root() / "openview";
    std::filesystem::create_directories(folder_);
    settings_ = (folder_ / "ov.ini").string();
    // The profile leads the platform to ov.ini, whose App1 entry makes it start MAPLINK and whose
    // TrapPort is where SendTo(port_, ...) must arrive. All of it has to be written before
    // StartBridge.
    WriteProfileString("OpenView", "OVPath", folder_.string().c_str());
    WriteProfileString("OpenView", "OViniString", settings_.c_str());
    WritePrivateProfileString("Applications", "App1", "maplink", settings_.c_str());
    port_ = FreePort();
    WritePrivateProfileString("SNMP", "TrapPort", std::to_string(port_).c_str(), settings_.c_str());
    // The same name and password are the defaults of LoginScript. A failure here skips the test
    // body.
    ASSERT_EQ(logondb::CreateUser("admin", 0, "s3cret"), logondb::kUserAdded);
  }
  void TearDown() override { win::testing::ResetDesktop(); }

  void Corlan(const char* section, const char* key, const char* value) {
    WritePrivateProfileString(section, key, value, (station_.suite() / "CORLAN.INI").string().c_str());
  }

  static std::string LoginScript(const std::string& user = "admin", const std::string& password = "s3cret") {
    return "wait window \"Tessaron Login\"\n"
           "type \"Tessaron Login\" 1000 \"" + user + "\"\n"
           "type \"Tessaron Login\" 1001 \"" + password + "\"\n"
           "click \"Tessaron Login\" 1\n";
  }

  // Inside a task: plays the script, starts the platform, which starts
  // MAPLINK, and waits for MAPLINK's start-up to end (its +202).
  void StartBridge(const std::string& script) {
    ui::ParsedScript parsed = ui::ParseScript(script);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    // The script starts before the platform, so it is already waiting when the login window opens.
    ASSERT_TRUE(ui::StartScript(parsed.actions));
    ASSERT_GT(WinExec("openview", SW_SHOW), 32u);
    // Any arguments will do: a failed start-up also reports +202, with a code such as 212, and
    // ends the wait. The test itself checks the code.
    ASSERT_TRUE(PumpUntil([] { return Logged("+202"); }, std::chrono::seconds(30)));
    // The script may still have boxes to answer after +202. The result is not checked here,
    // because the next line reports a script that failed.
    PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(10));
    ASSERT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
  }

  static HWND Client() { return FindWindow("maplink1", nullptr); }
  static HWND Platform() { return FindWindow(openview::kWindowClass, nullptr); }

  win::ClockKind clock_ = win::ClockKind::Virtual;
  win::testing::TempStation station_;
  std::filesystem::path folder_;
  std::string settings_;
  std::uint16_t port_ = 0;
};

}  // namespace bridgetest
