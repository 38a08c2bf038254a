// The popup server closing with requests still queued for it: their blocks,
// which hold the communities, are freed by the server and not lost with its
// window. Clock: virtual.
#include <gtest/gtest.h>

#include <cstring>

#include "gridpop/gridpop.h"
#include "gridpop/tblpopreq.h"
#include "gridreq/gridreq.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/temp_station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using win::testing::PumpUntil;

TEST(GridPopServerClose, RequestsQueuedAtCloseAreFreedByTheServer) {
  win::testing::TempStation station;
  win::testing::ResetDesktop();
  gridpop::vRegisterGridPopProgram();
  win::testing::StartTask([] { WinExec("gridpop", SW_HIDE); });
  ASSERT_TRUE(PumpUntil([] { return bool(gridreq::PopupServerWindow()); }, std::chrono::seconds(5)));
  const win::ledger::Mark mark = win::ledger::MarkNow();
  int delivered = -1;
  win::testing::RunInTask([&] {
    std::uint8_t block[gridpop::kTblPopupRequestSize] = {};
    gridpop::TblPopupRequestRef request(block);
    request.set_group("Interfaces");
    request.set_read_community("s3cret");
    delivered = gridreq::iCreateTblPopup(block);
    // Closed before the posted request is served.
    SendMessage(gridreq::PopupServerWindow(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(delivered, gridreq::kDelivered);
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
  for (const auto& b : win::ledger::LeakedSince(mark)) ADD_FAILURE() << "left: " << b.file << ":" << b.line;
  bool freedByServer = false;
  for (const auto& f : win::ledger::FreedBlocks()) {
    if (f.block.file.find("gridreq") == std::string::npos) continue;
    EXPECT_FALSE(f.atTaskExit) << "the request copy was left to the end of a task";
    freedByServer = freedByServer || f.file.find("gridpop/src/gridpop.cpp") != std::string::npos;
  }
  EXPECT_TRUE(freedByServer);
  win::testing::ResetDesktop();
}

}  // namespace
