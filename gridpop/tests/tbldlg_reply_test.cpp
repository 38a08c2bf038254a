// The table dialog's failure paths: requests that never leave (the factor
// request, the table request after it, the first request, the second list, a
// continuation after a full data area), error replies of a continuation,
// replies still queued when the dialog goes, the band font and a tab file
// that cannot be written. GRIDPOP runs as a program against an agent that
// never answers; the replies a real agent would give are built here and
// posted to the dialog with the ids of its own pending requests. Clock:
// virtual.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agentsrv/agentsrv.h"
#include "corlan/corlan.h"
#include "framework/wnd.h"
#include "gridpop/gridpop.h"
#include "gridpop/tbldlg.h"
#include "gridreq/gridreq.h"
#include "translator/hpd.h"
#include "silent_agent.h"
#include "ui/headless.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/vbx.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kRed = 0x0000FF;
// "Invalid objects" as the status box shows it: its last letter is clipped.
constexpr char kInvalidObjects[] = "Invalid object";

// The sections the tests open. "Extra" asks for the extra information first;
// "Scalar" names a scalar first, which no range walk can be made of; "Merged"
// has a second list the MIB does not know.
constexpr char kIni[] =
    "[Extra]\nTitle=Extra\nHUB46K:*=ExtraTable\n"
    "[ExtraScalar]\nTitle=ExtraScalar\nHUB46K:*=ScalarTable\n"
    "[Scalar]\nTitle=Scalar\nHUB46K:*=PlainScalar\n"
    "[Unknown]\nTitle=Unknown\nHUB46K:*=UnknownTable\n"
    "[Mtu]\nTitle=Mtu\nHUB46K:*=MtuTable\n"
    "[Merged]\nTitle=Merged\nHUB46K:*=MergedTable\n"
    "[ExtraTable]\nExtraInfo=RelPos\nTotalObjs=2\nTotalCols=2\nC1=Index,K1\nC2=Mtu,K2\n"
    "K1=ifIndex\nK2=ifMtu\nTotalGrps=1\nG1=K1,K2\n"
    "[ScalarTable]\nExtraInfo=RelPos\nTotalObjs=2\nTotalCols=2\nC1=Descr,K1\nC2=Mtu,K2\n"
    "K1=sysDescr\nK2=ifMtu\nTotalGrps=1\nG1=K1,K2\n"
    "[PlainScalar]\nTotalObjs=2\nTotalCols=2\nC1=Descr,K1\nC2=Mtu,K2\n"
    "K1=sysDescr\nK2=ifMtu\nTotalGrps=1\nG1=K1,K2\n"
    "[UnknownTable]\nTotalObjs=2\nTotalCols=2\nC1=Index,K1\nC2=Odd,K2\n"
    "K1=ifIndex\nK2=noSuchObjectAnywhere\nTotalGrps=1\nG1=K1,K2\n"
    "[MtuTable]\nTotalObjs=2\nTotalCols=2\nC1=Index,K1\nC2=Mtu,K2\n"
    "K1=ifIndex\nK2=ifMtu\nTotalGrps=1\nG1=K1,K2\n"
    "[MergedTable]\nTotalObjs=4\nTotalCols=3\nC1=Index,K1\nC2=Mtu,K2\nC3=Odd,K4\n"
    "K1=ifIndex\nK2=ifMtu\nK3=ipAdEntIfIndex\nK4=noSuchObjectAnywhere\nTotalGrps=2\nG1=K1,K2\nG2=K3,K4\n";

// The suite MIB without one of its objects.
std::string MibWithout(const std::string& object) {
  std::string mib(varsess::BuiltInMibText());
  const std::size_t at = mib.find("object " + object + " ");
  if (at == std::string::npos) return mib;
  mib.erase(at, mib.find('\n', at) + 1 - at);
  return mib;
}

// One row of a built reply: ifIndex and ifMtu.
using Row = std::pair<LONG, LONG>;

// A table reply as the agent object hands it on: a range walk HPD of ifIndex
// and ifMtu holding `rows`. Built in the running task.
HGLOBAL MakeReplyHpd(const std::vector<Row>& rows, bool readyForRepost = true) {
  LONG session = varsess::OpenSession();
  HGLOBAL list;
  if (session <= 0 || varsess::MakeNameList(session, 0, "ifIndex\nifMtu", 0, 2, &list) != 0) {
    if (session > 0) varsess::CloseSession(session);
    return HGLOBAL();
  }
  varsess::CloseSession(session);
  HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, 5, 0);
  if (!desc) {
    varsess::FreeNameList(list);
    return HGLOBAL();
  }
  std::uint8_t dest[corlan::kNetAddrSize] = {};
  corlan::TextToNetAddr(dest, "127.0.0.1");
  HGLOBAL hpd = varpack::BuildHpd(nullptr, list, desc, HGLOBAL(), 0, HWND(), 1, 1, 0, dest, "public", 0);
  if (!hpd) {
    varsess::FreeNameList(list);
    corlan::TrackedFree(desc, __FILE__, __LINE__);
    return HGLOBAL();
  }
  auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
  translator::HpdRef r(p, GlobalSize(hpd));
  auto* d = static_cast<std::uint8_t*>(GlobalLock(HGLOBAL(r.hpd_descriptor())));
  const std::size_t fixed = r.hpd_fixedSize();
  const WORD stride = varpack::RowStride(d);
  std::uint8_t* data = p + translator::kHpdShortHeaderSize + fixed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LONG values[2] = {rows[i].first, rows[i].second};
    for (WORD o = 0; o < 2; ++o) {
      const std::uint8_t* entry = nullptr;
      varpack::GetObjectEntry(d, o, &entry);
      const WORD at = WORD(entry[varpack::kEntValueOffset] | (entry[varpack::kEntValueOffset + 1] << 8));
      std::memcpy(data + i * stride + at, &values[o], 4);
      // Marked as a cell with a value, as the translator marks it.
      const WORD lengthAt = WORD(entry[varpack::kEntLengthAt] | (entry[varpack::kEntLengthAt + 1] << 8));
      if (lengthAt) data[i * stride + at + lengthAt] = 4;
    }
  }
  const WORD count = WORD(rows.size());
  std::memcpy(p + translator::kHpdShortHeaderSize + fixed - 4, &count, 2);
  // A block the translator does not take: every repost of it fails.
  if (!readyForRepost) r.set_hpd_ready(0);
  GlobalUnlock(HGLOBAL(r.hpd_descriptor()));
  GlobalUnlock(hpd);
  return hpd;
}

// Tells the tasks that posted a test's replies that they may end.
bool postingMayEnd = false;

class TblDlgReply : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent_.ok());
    win::testing::ResetDesktop();
    gridpop::vRegisterGridPopProgram();
    win::ClearRecordedRequests();
    station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=" +
                                              std::to_string(agent_.port()) + "\r\nTrapPort=" +
                                              std::to_string(agent_.trapPort()) + "\r\n");
    station_.WriteSuiteFile("TBLPOPUP.INI", kIni);
  }
  void TearDown() override {
    win::ClearQueuedAnswers();
    EndProgram();
    win::testing::ResetDesktop();
  }
  // Ends GRIDPOP as the system's shutdown does, and the posting tasks with it,
  // so every object of the program is deleted by the program itself.
  static void EndProgram() {
    Stop() = true;
    if (HWND server = gridreq::PopupServerWindow()) {
      win::testing::RunInTask(
          [server] { SendMessage(server, RegisterWindowMessage(gridpop::kShutdownMessage), 0, 0); });
    }
    EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
    Stop() = false;
  }
  static bool& Stop() { return postingMayEnd; }

  // Starts GRIDPOP for one section of an identified agent; the popup's window.
  static HWND Open(const std::string& section) {
    const std::string line = "gridpop -n127.0.0.1 -rpublic -A46,16,4601 /" + section;
    win::testing::StartTask([line] { WinExec(line.c_str(), SW_HIDE); });
    HWND popup;
    const std::string title = section + " - 127.0.0.1";
    EXPECT_TRUE(PumpUntil([&] { return bool(popup = ui::FindTopWindow(title)); }, std::chrono::seconds(10)));
    return popup;
  }
  // The status box as the bottom band shows it: its text and fill colour.
  static std::string Status(HWND popup, COLORREF* colour) {
    if (!IsWindow(popup)) return "(gone)";
    ui::RenderWindow(popup);
    std::string text;
    *colour = 0;
    for (const win::PaintOp& op : win::PaintLog(popup)) {
      if (op.kind == win::PaintOp::Kind::Fill && op.rect.left == 5 && op.rect.right == 79) *colour = op.color;
      if (op.kind == win::PaintOp::Kind::Text && op.rect.left == 6) text = op.text;
    }
    return text;
  }
  // Pumps until the status box is red; its text.
  static std::string WaitRed(HWND popup, std::chrono::seconds limit = std::chrono::seconds(30)) {
    COLORREF colour = 0;
    std::string text;
    PumpUntil(
        [&] {
          text = Status(popup, &colour);
          return colour == kRed;
        },
        limit);
    EXPECT_EQ(colour, kRed) << text;
    return text;
  }
  static bool ValidateEnabled(HWND popup) { return IsWindowEnabled(GetDlgItem(popup, gridpop::IDC_VALIDATE)); }
  static std::string Rendering(HWND popup) { return ui::RenderWindow(popup); }
  // Lets the virtual clock run `time` with nothing else to do.
  static void Idle(std::chrono::seconds time) {
    win::testing::RunInTask([time] {
      const DWORD until = GetTickCount() + DWORD(std::chrono::milliseconds(time).count());
      PumpUntil([until] { return LONG(GetTickCount() - until) >= 0; }, std::chrono::seconds(10));
    });
  }
  // Posts a built reply to the popup from a task that keeps the blocks it
  // made (a reposted HPD stays in use) until the test ends; the HPD posted.
  struct Posted {
    HGLOBAL hpd;
    std::uint64_t serial = 0;
    // The dialog (or the agent object) has freed it.
    bool Freed() const {
      auto b = win::ledger::FindGlobal(hpd);
      return !b || b->serial != serial;
    }
  };
  static Posted PostReply(HWND popup, const char* message, WORD code, WORD id, const std::vector<Row>& rows,
                          bool readyForRepost = true) {
    auto posted = std::make_shared<Posted>();
    std::vector<Row> copy = rows;
    win::testing::StartTask([=] {
      HGLOBAL hpd = MakeReplyHpd(copy, readyForRepost);
      if (!hpd) return;
      posted->hpd = hpd;
      posted->serial = win::ledger::FindGlobal(hpd)->serial;
      PostMessage(popup, RegisterWindowMessage(message), code, MAKELPARAM(id, hpd.value()));
      PumpUntil([] { return Stop(); }, std::chrono::seconds(600));
    });
    EXPECT_TRUE(posted->hpd) << "no HPD was built";
    return *posted;
  }

  // The agent object numbers its requests from 1; with the AIDs given nothing
  // comes before the popup's first table request.
  static constexpr WORD kFirstId = 1;
  SilentAgent agent_;
  win::testing::TempStation station_;
};

TEST(TblDlgSendFailureCode, StatusGoesInTheHighByte) {
  struct Case {
    int result;
    int status;
  };
  const Case cases[] = {
      {varsess::kErrUnknownObject, 52},  // shows "Invalid objects"
      {kAgentNotMade, translator::kStSendRefused},
      {kAgentNoMibService, kAgentNoMibService},
      {kAgentNoMemory, kAgentNoMemory},
      {varpack::kErrBadInstance, varpack::kErrBadInstance},
      {0x1234, translator::kStSendRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const WORD code = gridpop::wSendFailureCode(c.result);
    EXPECT_EQ(HIBYTE(code), c.status);
    EXPECT_NE(code, 0);
  }
}

// A MIB without the encode factor: its request cannot be made, and the table
// is asked for at once instead of the extra information again and again.
TEST_F(TblDlgReply, FactorTheMibLacksStillAsksForTheTable) {
  station_.WriteSuiteFile(varsess::kMibFileName, MibWithout("hvChasGrpEncodeFactor"));
  HWND popup = Open("Extra");
  ASSERT_TRUE(popup);
  // Extra-info walk, then the table walk: each times out.
  EXPECT_EQ(WaitRed(popup), "  Time out");
  EXPECT_TRUE(ValidateEnabled(popup));
  EXPECT_GT(agent_.Datagrams(), 0);
  // Nothing more is sent once the table request ended.
  Idle(std::chrono::seconds(60));
  EXPECT_EQ(agent_.Datagrams(), 0);
  COLORREF colour = 0;
  EXPECT_EQ(Status(popup, &colour), "  Time out");
}

// Each request that never left ends red with its status and Validate enabled.
TEST_F(TblDlgReply, RequestsThatNeverLeaveEndRed) {
  struct Case {
    const char* what;
    const char* section;
    bool mibWithoutFactor;
    const char* text;
  };
  const Case cases[] = {
      // The factor cannot be asked for, and the table request fails too.
      {"factor and table", "ExtraScalar", true, " Error(103)"},
      // The factor reply came (a time-out), the table request then fails.
      {"table after the factor reply", "ExtraScalar", false, " Error(103)"},
      // The first request itself: not " Error(0)".
      {"first request", "Scalar", false, " Error(103)"},
      {"first request, object unknown", "Unknown", false, kInvalidObjects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndProgram();
    win::testing::ResetDesktop();
    gridpop::vRegisterGridPopProgram();
    station_.WriteSuiteFile(varsess::kMibFileName, c.mibWithoutFactor ? MibWithout("hvChasGrpEncodeFactor")
                                                                      : std::string(varsess::BuiltInMibText()));
    HWND popup = Open(c.section);
    ASSERT_TRUE(popup);
    EXPECT_EQ(WaitRed(popup), c.text);
    EXPECT_TRUE(ValidateEnabled(popup));
    EXPECT_NE(Rendering(popup).find(std::string("text \"") + c.text + "\" #FFFFFF"), std::string::npos)
        << Rendering(popup);
  }
}

// A second-list request that cannot be made leaves the merged columns "N/A":
// the box says so in red instead of green.
TEST_F(TblDlgReply, FailedSecondListEndsRed) {
  HWND popup = Open("Merged");
  ASSERT_TRUE(popup);
  PostReply(popup, gridpop::kValidateMessage, 0, kFirstId, {{1, 1500}, {2, 9000}});
  EXPECT_EQ(WaitRed(popup, std::chrono::seconds(1)), kInvalidObjects);
  EXPECT_TRUE(ValidateEnabled(popup));
  const std::string rendering = Rendering(popup);
  EXPECT_NE(rendering.find("Total: 2"), std::string::npos) << rendering;
  // The first request's own time-out comes for an id no longer kept: dropped.
  Idle(std::chrono::seconds(60));
  COLORREF colour = 0;
  EXPECT_EQ(Status(popup, &colour), kInvalidObjects);
}

// A full data area whose continuation cannot be posted: nothing is pending,
// so the box turns red instead of "Get more info...", and the row held back
// for the continuation is shown.
TEST_F(TblDlgReply, FailedContinuationEndsRedWithEveryRow) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  const WORD full = WORD((translator::kStDataAreaFull << 8) | kAgentXltrErr);
  PostReply(popup, gridpop::kValidateMessage, full, kFirstId, {{1, 1500}, {2, 1500}, {3, 9000}}, false);
  EXPECT_EQ(WaitRed(popup, std::chrono::seconds(1)), " Error(11)");
  EXPECT_TRUE(ValidateEnabled(popup));
  const std::string rendering = Rendering(popup);
  EXPECT_NE(rendering.find("Total: 3"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("9000"), std::string::npos) << rendering;
  EXPECT_EQ(rendering.find("Get more info"), std::string::npos) << rendering;
}

// A reply whose block is no HPD cannot be read: the request ends red, and a
// full data area's code on it does not leave "Get more info..." with nothing
// pending.
TEST_F(TblDlgReply, UnreadableReplyEndsRed) {
  for (const WORD code : {WORD(0), WORD((translator::kStDataAreaFull << 8) | kAgentXltrErr)}) {
    SCOPED_TRACE(code);
    EndProgram();
    win::testing::ResetDesktop();
    gridpop::vRegisterGridPopProgram();
    HWND popup = Open("Mtu");
    ASSERT_TRUE(popup);
    win::testing::StartTask([=] {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
      PostMessage(popup, RegisterWindowMessage(gridpop::kValidateMessage), code, MAKELPARAM(kFirstId, block.value()));
      PumpUntil([] { return Stop(); }, std::chrono::seconds(600));
    });
    EXPECT_EQ(WaitRed(popup, std::chrono::seconds(1)), " Error(103)");
    EXPECT_TRUE(ValidateEnabled(popup));
  }
}

// The continuation was posted but ends in an error: the rows already read stay,
// the last one included, and the box shows the error.
TEST_F(TblDlgReply, ContinuationErrorKeepsEveryRow) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  const WORD full = WORD((translator::kStDataAreaFull << 8) | kAgentXltrErr);
  PostReply(popup, gridpop::kValidateMessage, full, kFirstId, {{1, 1500}, {2, 1500}, {3, 9000}});
  WaitRed(popup);
  EXPECT_TRUE(ValidateEnabled(popup));
  const std::string rendering = Rendering(popup);
  EXPECT_NE(rendering.find("Total: 3"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("9000"), std::string::npos) << rendering;
}

// The row held back at an overflow comes again only when the continuation
// starts at it (a ranged walk); one that starts after it (a table indexed by a
// tail) loses no row, and none shows twice either way.
TEST_F(TblDlgReply, HeldRowIsDroppedOnlyWhenTheContinuationBringsItAgain) {
  struct Case {
    const char* name;
    std::vector<Row> continuation;
    std::vector<std::string> mtus;
  } cases[] = {
      {"starts again at the held row", {{3, 9000}, {4, 1400}}, {"1500", "1501", "9000", "1400"}},
      {"starts after the held row", {{4, 1400}, {5, 1300}}, {"1500", "1501", "9000", "1400", "1300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndProgram();
    win::testing::ResetDesktop();
    gridpop::vRegisterGridPopProgram();
    HWND popup = Open("Mtu");
    ASSERT_TRUE(popup);
    const WORD full = WORD((translator::kStDataAreaFull << 8) | kAgentXltrErr);
    PostReply(popup, gridpop::kValidateMessage, full, kFirstId, {{1, 1500}, {2, 1501}, {3, 9000}});
    ASSERT_TRUE(PumpUntil([&] { return Rendering(popup).find("Total: 2") != std::string::npos; },
                          std::chrono::seconds(5)));
    PostReply(popup, gridpop::kValidateMessage, 0, WORD(kFirstId + 1), c.continuation);
    ASSERT_TRUE(PumpUntil([&] { return ValidateEnabled(popup); }, std::chrono::seconds(5)));
    const std::string rendering = Rendering(popup);
    EXPECT_NE(rendering.find("Total: " + std::to_string(c.mtus.size())), std::string::npos) << rendering;
    for (const std::string& mtu : c.mtus) {
      const std::size_t first = rendering.find("| " + mtu + " ");
      EXPECT_NE(first, std::string::npos) << mtu << "\n" << rendering;
      EXPECT_EQ(rendering.find("| " + mtu + " ", first + 1), std::string::npos) << mtu << " twice\n" << rendering;
    }
  }
}

// The grid is made with the font and the values its dialog template gives it.
TEST_F(TblDlgReply, TableGridStartsFromItsTemplate) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  win::VbxControl* grid = win::VbxControlOf(GetDlgItem(popup, gridpop::IDC_SPREAD1));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->Name(), "Spread1");
  EXPECT_EQ(grid->Font(), (win::VbxFont{"Arial", -165, 400}));
  // Those the dialog's own set-up leaves alone.
  for (auto [property, value] : {std::pair<WORD, LONG>{12, 0}, {13, 17}, {35, 0}, {94, 0}})
    EXPECT_EQ(grid->GetNumProperty(property, 0), value) << property;
}

// A stale reply (an id the dialog no longer waits for) touches nothing: a
// newer request is pending, Validate stays disabled.
TEST_F(TblDlgReply, StaleReplyLeavesTheNewerRequestPending) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  const Posted posted =
      PostReply(popup, gridpop::kValidateMessage, WORD((3 << 8) | kAgentTimeout), WORD(kFirstId + 100), {{7, 7}});
  ASSERT_TRUE(PumpUntil([&] { return posted.Freed(); }, std::chrono::seconds(5)));
  COLORREF colour = 0;
  EXPECT_EQ(Status(popup, &colour), "  Get...");
  EXPECT_EQ(colour, kBlue);
  EXPECT_FALSE(ValidateEnabled(popup));
  // The request it did not end is still the one the box waits for.
  EXPECT_EQ(WaitRed(popup), "  Time out");
}

// Replies still queued when the dialog closes are freed by it, not dropped
// with its window.
TEST_F(TblDlgReply, RepliesQueuedAtCloseAreFreed) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  const WORD id = kFirstId;
  win::testing::RunInTask([&] {
    const char* messages[] = {gridpop::kValidateMessage, gridpop::kExtraInfoMessage, gridpop::kExtraInfo2Message};
    std::vector<std::pair<HGLOBAL, std::uint64_t>> sent;
    PostMessage(popup, WM_CLOSE, 0, 0);
    for (const char* m : messages) {
      HGLOBAL hpd = MakeReplyHpd({{1, 1500}});
      ASSERT_TRUE(hpd);
      sent.emplace_back(hpd, win::ledger::FindGlobal(hpd)->serial);
      PostMessage(popup, RegisterWindowMessage(m), 0, MAKELPARAM(id, hpd.value()));
    }
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(popup); }, std::chrono::seconds(5)));
    for (const auto& [hpd, serial] : sent) {
      auto b = win::ledger::FindGlobal(hpd);
      EXPECT_TRUE(!b || b->serial != serial) << "HPD " << hpd.value() << " left behind";
    }
  });
}

// The band texts are drawn in 8-point Arial at the screen's own LOGPIXELSY.
TEST_F(TblDlgReply, BandFontHeightFollowsTheScreen) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  int lpy = 0;
  win::testing::RunInTask([&] {
    HDC screen = GetDC(HWND());
    lpy = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(HWND(), screen);
  });
  ASSERT_GT(lpy, 0);
  ui::RenderWindow(popup);
  int bandTexts = 0;
  for (const win::PaintOp& op : win::PaintLog(popup)) {
    if (op.kind != win::PaintOp::Kind::Text || op.text.find("Total: ") != 0) continue;
    ++bandTexts;
    EXPECT_EQ(op.font, "Arial," + std::to_string(-((8 * lpy + 36) / 72)) + ",400");
  }
  EXPECT_EQ(bandTexts, 1);
}

// A tab file that cannot be written is said so, not passed over.
TEST_F(TblDlgReply, UnwritableTabFileIsReported) {
  HWND popup = Open("Mtu");
  ASSERT_TRUE(popup);
  // A folder that is not there.
  const std::filesystem::path target = station_.root() / "missing" / "table.tab";
  win::ClearRecordedRequests();
  win::UiAnswer path{win::UiAnswer::Kind::Path, 0, target.string(), true};
  win::QueueAnswer(path);
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  win::testing::RunInTask([&] {
    PostMessage(popup, WM_COMMAND, gridpop::IDC_SAVE, MAKELPARAM(GetDlgItem(popup, gridpop::IDC_SAVE).value(), 0));
    PumpUntil([] { return win::RecordedRequests().size() >= 2; }, std::chrono::seconds(5));
  });
  const auto requests = win::RecordedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, win::UiRequest::Kind::SaveFile);
  EXPECT_EQ(requests[1].kind, win::UiRequest::Kind::MessageBox);
  EXPECT_EQ(requests[1].text, "The tab file could not be written.");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
