// What the data processor's tests share: a station whose corlan.ini names the
// agent port, poll entries and descriptions written as MAPLINK and NOTEBASE
// write them, and a window of the test's task that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "mplkproc/mplkproc.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace mptest {

using Poll = std::array<BYTE, mplkstor::kPollEntrySize>;

// Builds an entry without storing it. The default empty oid leaves the count at 0, which is what
// makes the processor ask; the bridge's origin lets a test see whether the processor has rewritten
// the entry.
inline Poll PollOf(const char* address, std::vector<WORD> oid = {}) {
  Poll p{};
  mplkstor::PollEntryRef e(p.data());
  EXPECT_TRUE(corlan::TextToNetAddr(e.address().data(), address)) << address;
  e.set_label(address);
  e.set_kind("HUB");
  e.set_type(8973);
  e.set_poll_class(2);
  e.set_origin(mplkstor::kOriginBridge);
  for (std::size_t i = 0; i < oid.size(); ++i) e.set_object_id(i, oid[i]);
  e.set_object_id_count(WORD(oid.size()));
  return p;
}

// Works on a copy because PollEntryRef also has setters and so needs writable bytes.
inline std::vector<WORD> OidOf(const Poll& p) {
  Poll copy = p;
  mplkstor::PollEntryRef e(copy.data());
  std::vector<WORD> out;
  for (std::size_t i = 0; i < e.object_id_count(); ++i) out.push_back(e.object_id(i));
  return out;
}

// What the processor's messages told the test's window.
struct Seen {
  int processTables = 0;
  std::vector<std::pair<WPARAM, LPARAM>> args;
};
// One record shared by the window procedure and the test body; SetUp empties it so that counts do
// not carry over from an earlier test.
inline Seen& Got() {
  static Seen s;
  return s;
}
inline LRESULT RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RegisterWindowMessage(mplkproc::kProcessTablesMessage)) {
    ++Got().processTables;
    Got().args.emplace_back(wParam, lParam);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Holds its own handle to the tables, so a test can write entries before the processor starts and
// read them after it has ended and released its handle.
class Processor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reply and lock timers run on the desktop's clock while the agents answer over real
    // sockets, so the clock has to be the real one.
    win::testing::ResetDesktop(win::ClockKind::Real);
    mplkproc::RegisterMplkProcProgram();
    Got() = Seen();
    tables_ = mplkstor::OpenTables();
    ASSERT_GT(tables_, 0);
  }
  void TearDown() override {
    mplkstor::ReleaseTables(tables_);
    win::testing::ResetDesktop();
  }

  void SetAgentPort(std::uint16_t port) {
    station_.WriteSuiteFile("corlan.ini", "[Transport]\r\nAgentPort=" + std::to_string(port) + "\r\nTrapPort=162\r\n");
  }
  void Write(const Poll& p) {
    Poll copy = p;
    ASSERT_TRUE(mplkstor::WritePollEntry(tables_, copy.data(), mplkstor::kChangeAdd));
  }
  // An entry that is not found records a failure and comes back zeroed, so its list of
  // sub-identifiers reads as empty.
  Poll Read(const char* address) {
    Poll p{};
    std::array<BYTE, 11> addr{};
    EXPECT_TRUE(corlan::TextToNetAddr(addr.data(), address));
    EXPECT_TRUE(mplkstor::FindPollEntry(tables_, addr.data(), p.data())) << address;
    return p;
  }
  // NOTEBASE's description of a hub with its read community.
  void Describe(const char* address, const char* community) {
    // Without this record GetCommunity finds no community for the address and the processor passes
    // it over, so a test that expects a request must call it before the round.
    LONG db = notebase::OpenDescriptionDb();
    ASSERT_GT(db, 0);
    std::uint8_t r[notebase::kRecordSize] = {};
    ASSERT_TRUE(corlan::TextToNetAddr(r, address));
    notebase::DescriptionRecordRef ref(r);
    ref.set_name("hub");
    ref.set_read_community(community);
    ref.set_write_community("unused");
    EXPECT_GT(notebase::WriteDescription(db, 5, notebase::kWriteAdd, r), 0);
    nodebase::CloseDeviceDb(db);
  }

  // Inside a task: the recorder window, and the processor started.
  HWND StartProcessor() {
    // The recorder is created before the processor starts, since a broadcast reaches only windows
    // that exist when it is posted.
    WNDCLASS wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "MplkRecorder";
    RegisterClass(&wc);
    HWND w = CreateWindow("MplkRecorder", "recorder", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(),
                          win::CurrentInstance(), nullptr);
    EXPECT_GT(WinExec("MPLKPROC", SW_SHOW), 32u);
    // The window must exist as soon as WinExec returns; otherwise a trigger announced right
    // afterwards would miss it.
    EXPECT_TRUE(FindWindow(mplkproc::kWindowClass, nullptr));
    return w;
  }
  static void Announce(const char* name) { PostMessage(HWND_BROADCAST, RegisterWindowMessage(name), 0, 0); }
  static void StopProcessor() {
    // Posting only queues the stop. The pumping that follows lets the processor take it and
    // destroy its window, which releases its socket and tables.
    PostMessage(HWND_BROADCAST, RegisterWindowMessage(mplkproc::kShutdownMessage), 0, 0);
    win::testing::PumpUntil([] { return !FindWindow(mplkproc::kWindowClass, nullptr); }, std::chrono::seconds(5));
  }

  win::testing::TempStation station_;
  LONG tables_ = 0;
};

}  // namespace mptest
