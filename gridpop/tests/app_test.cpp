// The popup server as a program on the desktop: its hidden single instance,
// the idle exit, the popup requests without a usable block, closing an
// owner's popups, the shutdown message and a second start. Clock: virtual.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/app.h"
#include "gridpop/gridpop.h"
#include "gridpop/tbldlg.h"
#include "gridpop/tblpopreq.h"
#include "gridreq/gridreq.h"
#include "silent_agent.h"
#include "ui/headless.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/trace.h"
#include "win/window.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;

constexpr char kIfTableIni[] =
    "[Interfaces]\nTitle=Interfaces\nHUB46K:*=IfTable\n"
    "[IfTable]\nTotalObjs=2\nTotalCols=2\nC1=Index,K1\nC2=Descr,K2\n"
    "K1=ifIndex\nK2=ifDescr\nTotalGrps=1\nG1=K1,K2\n";

class GridPopApp : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    gridpop::vRegisterGridPopProgram();
    win::ClearRecordedRequests();
    // Whatever a test sends goes to loopback ports of its own that never answer.
    ASSERT_TRUE(quiet_.ok());
    station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=" +
                                              std::to_string(quiet_.port()) + "\r\nTrapPort=" +
                                              std::to_string(quiet_.trapPort()) + "\r\n");
  }
  void TearDown() override {
    win::ClearQueuedAnswers();
    win::testing::ResetDesktop();
  }

  // Starts GRIDPOP with a command line from a task of the test and waits for its window.
  HWND StartServer(const char* cmdLine = "gridpop") {
    win::testing::StartTask([cmdLine] { WinExec(cmdLine, SW_HIDE); });
    EXPECT_TRUE(PumpUntil([] { return bool(gridreq::PopupServerWindow()); }, std::chrono::seconds(5)));
    return gridreq::PopupServerWindow();
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const win::UiRequest& r : win::RecordedRequests()) out.push_back(r.text);
    return out;
  }
  // Checks that nothing the program allocated is alive or was left to the
  // end of its task, and that it made no faulty memory call; how many of its
  // blocks it freed itself.
  static int FreedByTheProgram() {
    auto ours = [](const std::string& file) { return file.find("gridpop/src") != std::string::npos; };
    for (const auto& b : win::ledger::LiveBlocks()) EXPECT_FALSE(ours(b.file)) << b.file << ":" << b.line;
    int freed = 0;
    for (const auto& f : win::ledger::FreedBlocks()) {
      EXPECT_FALSE(f.atTaskExit && ours(f.block.file)) << f.block.file << ":" << f.block.line;
      freed += ours(f.block.file) ? 1 : 0;
    }
    for (const auto& f : win::ledger::Faults())
      EXPECT_FALSE(ours(f.file)) << f.call << " " << f.what << " " << f.file;
    return freed;
  }
  win::testing::TempStation station_;
  SilentAgent quiet_;
};

TEST_F(GridPopApp, HiddenWindowEndsAfterTwentyIdleTicks) {
  HWND server = StartServer();
  ASSERT_TRUE(server);
  EXPECT_FALSE(IsWindowVisible(server));
  EXPECT_EQ(win::StoredWindowTitle(server), gridpop::kMainWindowTitle);
  const DWORD started = GetTickCount();
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  const DWORD elapsed = GetTickCount() - started;
  // Twenty ticks of one second, and the close right after the twentieth.
  EXPECT_GE(elapsed, 20000u);
  EXPECT_LT(elapsed, 21500u);
  EXPECT_FALSE(gridreq::PopupServerWindow());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GridPopApp, RequestsWithoutAUsableBlockShowNoArgument) {
  HWND server = StartServer();
  ASSERT_TRUE(server);
  const UINT create = RegisterWindowMessage(gridreq::kCreateTblPopupMessage);
  struct Case {
    const char* name;
    DWORD size;  // 0: no block at all
  };
  for (const Case& c : {Case{"no handle", 0}, Case{"short block", 100}}) {
    SCOPED_TRACE(c.name);
    win::ClearRecordedRequests();
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    LRESULT result = 99;
    win::testing::RunInTask([&] {
      HGLOBAL block = c.size ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, c.size) : HGLOBAL();
      result = SendMessage(server, create, 0, LPARAM(block.value()));
    });
    EXPECT_EQ(result, gridpop::kPopupNoArgument);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"GP-002 : No Argument."});
  }
  // Both blocks were the server's to free.
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
}

TEST_F(GridPopApp, DestroyForAnOwnerWithoutPopupsClosesNothing) {
  HWND server = StartServer();
  ASSERT_TRUE(server);
  LRESULT result = 99;
  win::testing::RunInTask([&] { result = gridreq::iDestroyTblPopups(0x1234); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(IsWindow(server));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GridPopApp, ShutdownMessageClosesTheServerAtOnce) {
  HWND server = StartServer();
  ASSERT_TRUE(server);
  LRESULT result = 0;
  const DWORD started = GetTickCount();
  win::testing::RunInTask(
      [&] { result = SendMessage(server, RegisterWindowMessage(gridpop::kShutdownMessage), 0, 0); });
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
  EXPECT_LT(GetTickCount() - started, 2000u);
  EXPECT_FALSE(gridreq::PopupServerWindow());
}

TEST_F(GridPopApp, SecondStartWithAnEmptyLineSubmitsNothingAndEnds) {
  HWND server = StartServer();
  ASSERT_TRUE(server);
  win::testing::RunInTask([] { WinExec("gridpop", SW_HIDE); });
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(gridreq::PopupServerWindow(), server);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GridPopApp, SecondStartWithoutAnAddressComplainsAndLeavesTheServerAlone) {
  HWND server = StartServer();
  ASSERT_TRUE(server);
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  win::testing::RunInTask([] { WinExec("gridpop /Interfaces", SW_HIDE); });
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"GP-003 : Need netaddress."});
  EXPECT_TRUE(IsWindow(server));
}

// An agent that never answers, given with its identification (-A), so no
// identification wait comes first: the first table request ends red with
// "  Time out" and Validate enabled, not blue for ever.
TEST_F(GridPopApp, SilentAgentEndsTheFirstRequestInRed) {
  station_.WriteSuiteFile("TBLPOPUP.INI", kIfTableIni);
  HWND server = StartServer("gridpop -n127.0.0.1 -rpublic -A46,16,4601 /Interfaces");
  ASSERT_TRUE(server);
  HWND popup;
  ASSERT_TRUE(PumpUntil([&] { return bool(popup = ui::FindTopWindow("Interfaces - 127.0.0.1")); },
                        std::chrono::seconds(10)));
  std::string rendering = ui::RenderWindow(popup);
  EXPECT_NE(rendering.find("  Get..."), std::string::npos) << rendering;
  ASSERT_TRUE(PumpUntil(
      [&] { return IsWindow(popup) && (rendering = ui::RenderWindow(popup)).find("Time out") != std::string::npos; },
      std::chrono::seconds(20)))
      << rendering;
  // Red box (0x0000FF is #FF0000 as RGB), white text.
  EXPECT_NE(rendering.find("fill #FF0000 at 5,"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("text \"  Time out\" #FFFFFF"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("Total: 0"), std::string::npos) << rendering;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(popup, gridpop::IDC_VALIDATE)));
  EXPECT_TRUE(Boxes().empty());
  // The popup closed by its user goes at the next tick; the idle count then ends the server.
  PostMessage(popup, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(20)));
  // The work block, the description and the request copy were freed by the
  // program itself, not left to the end of its task (the work block is
  // shareable and would outlive it).
  EXPECT_GE(FreedByTheProgram(), 2);  // at least the description and the work block
}

// No AIDs given (no -A), and the agent never answers: the identification
// fails, "GP-006" is shown and no popup opens; nothing the program allocated
// is left behind or left to the end of its task.
TEST_F(GridPopApp, UnidentifiedDeviceShowsGp006AndOpensNoPopup) {
  SilentAgent agent;
  ASSERT_TRUE(agent.ok());
  station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=" +
                                            std::to_string(agent.port()) + "\r\nTrapPort=" +
                                            std::to_string(agent.trapPort()) + "\r\n");
  station_.WriteSuiteFile("TBLPOPUP.INI", kIfTableIni);
  const win::ledger::Mark mark = win::ledger::MarkNow();
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  HWND server = StartServer("gridpop -n127.0.0.1 -rpublic /Interfaces");
  ASSERT_TRUE(server);
  ASSERT_TRUE(PumpUntil([] { return !Boxes().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"GP-006 : Cannot identify the device."});
  EXPECT_GT(agent.Datagrams(), 0) << "the identification never reached the agent";
  EXPECT_FALSE(ui::FindTopWindow("Interfaces - 127.0.0.1"));
  EXPECT_FALSE(ui::FindTopWindow("Table Dialog"));
  // With no popup open, the idle count ends the server.
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(20)));
  FreedByTheProgram();
  // The request copy and whatever the identification used were freed by
  // their users, not left to the end of the program's task.
  for (const auto& b : win::ledger::LeakedSince(mark)) ADD_FAILURE() << "left: " << b.file << ":" << b.line;
  for (const auto& f : win::ledger::FreedBlocks())
    if (f.block.serial >= mark && f.atTaskExit) ADD_FAILURE() << "freed at exit: " << f.block.file << ":" << f.block.line;
}

}  // namespace

namespace {

// A description that cannot be built shows GP-005 (or, for an object the MIB
// does not know, the status box's "Invalid objects") and says on the trace
// which file, section and key is at fault.
TEST_F(GridPopApp, DescriptionFaultsNameTheFileSectionAndKey) {
  struct Case {
    const char* name;
    const char* ini;
    const char* box;    // the box shown, or null for none
    const char* trace;  // what the trace line holds after the file's path
  } cases[] = {
      {"no group section", "[Other]\nHUB46K:*=IfTable\n", "GP-005 : Cannot find the MIB definitions.",
       "no section [Interfaces]"},
      {"no key for the profile", "[Interfaces]\nHUB52K:*=IfTable\n", "GP-005 : Cannot find the MIB definitions.",
       "section [Interfaces] has no key \"HUB46K:"},
      {"missing table section", "[Interfaces]\nHUB46K:*=IfTable\n", "GP-005 : Cannot find the MIB definitions.",
       "no table section [IfTable], which [Interfaces] names"},
      {"no TotalObjs", "[Interfaces]\nHUB46K:*=IfTable\n[IfTable]\nTotalCols=2\n",
       "GP-005 : Cannot find the MIB definitions.", "section [IfTable] needs TotalObjs and TotalCols"},
      {"count not a number", "[Interfaces]\nHUB46K:*=IfTable\n[IfTable]\nTotalObjs=two\nTotalCols=2\n",
       "GP-005 : Cannot find the MIB definitions.", "section [IfTable] needs TotalObjs and TotalCols"},
      {"count out of range", "[Interfaces]\nHUB46K:*=IfTable\n[IfTable]\nTotalObjs=1\nTotalCols=9999\n",
       "GP-005 : Cannot find the MIB definitions.", "section [IfTable]: TotalCols is more than 255"},
      {"object the MIB does not know",
       "[Interfaces]\nHUB46K:*=IfTable\n[IfTable]\nTotalObjs=1\nTotalCols=1\nC1=Index,K1\nK1=ifIndexx\n"
       "TotalGrps=1\nG1=K1\n",
       nullptr, "section [IfTable]: object \"ifIndexx\" is not in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::testing::ResetDesktop();
    gridpop::vRegisterGridPopProgram();
    win::ClearRecordedRequests();
    station_.WriteSuiteFile("TBLPOPUP.INI", c.ini);
    if (c.box) win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    win::TraceCapture trace;
    HWND server = StartServer("gridpop -n127.0.0.1 -rpublic -A46,16,4601 /Interfaces");
    ASSERT_TRUE(server);
    if (c.box) {
      ASSERT_TRUE(PumpUntil([] { return !Boxes().empty(); }, std::chrono::seconds(10)));
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    } else {
      HWND popup;
      std::string rendering;
      ASSERT_TRUE(PumpUntil(
          [&] {
            popup = ui::FindTopWindow("Interfaces - 127.0.0.1");
            return popup && (rendering = ui::RenderWindow(popup)).find("\"Invalid object") != std::string::npos;
          },
          std::chrono::seconds(10)))
          << rendering;
      EXPECT_TRUE(Boxes().empty());
    }
    const std::string path = (station_.suite() / "TBLPOPUP.INI").string();
    EXPECT_NE(trace.Text().find("gridpop: " + path + ": " + c.trace), std::string::npos) << trace.Text();
    win::testing::RunInTask([server] { SendMessage(server, RegisterWindowMessage(gridpop::kShutdownMessage), 0, 0); });
    ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  }
}

}  // namespace
