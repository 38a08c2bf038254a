// The grid's print jobs on the headless desktop: one PDF with header, rows,
// footer and page numbers, read back with pdftotext; Cancel in the abort
// window between pages ends the job and leaves no file. Clock: virtual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/headless.h"
#include "ui/printing.h"
#include "win/dialog.h"
#include "win/pdf_text.h"
#include "win/print.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

namespace fs = std::filesystem;
using win::testing::PdfText;
using win::testing::RunInTask;

grid::PrintJob Job(int pages) {
  grid::PrintJob job;
  job.jobName = "Hub IpSeed print job";
  job.abortMessage = "Aborting print operation ...";
  job.header = "Hub IpSeed - Reserved IP Blocks";
  job.footer = "Footer";
  for (int p = 1; p <= pages; ++p) {
    grid::PrintPage page;
    page.number = p;
    page.lines = {"Subnet IP    Subnet Mask    Range Start", "192.1.2.0    255.255.255.0  192.1.2." + std::to_string(p)};
    job.pages.push_back(page);
  }
  return job;
}

class GridPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
  }
  void TearDown() override {
    win::testing::ResetDesktop();
  }
  win::testing::TempStation station_;
};

TEST_F(GridPrinting, JobPrintsHeaderRowsFooterAndPages) {
  BOOL ok = FALSE;
  RunInTask([&] { ok = ui::PrintGridJob(Job(2)); });
  ASSERT_TRUE(ok);
  const fs::path pdf = win::StationFolder("spool") / "Hub IpSeed print job.pdf";
  ASSERT_EQ(win::LastSpoolFile(), pdf);
  const std::string text = PdfText(pdf);
  for (const char* want : {"Hub IpSeed - Reserved IP Blocks", "Subnet IP", "192.1.2.1\n", "192.1.2.2\n", "Footer",
                           "Page 1", "Page 2"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}

LRESULT Canceller(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    // A person presses Cancel in the abort window, which is a window like any other.
    HWND abort = ui::FindTopWindow(ui::kAbortWindowTitle);
    EXPECT_NE(ui::RenderWindow(abort).find("Aborting print operation ..."), std::string::npos);
    PostMessage(abort, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(GridPrinting, CancelBetweenPagesLeavesNoFile) {
  BOOL ok = TRUE;
  RunInTask([&] {
    WNDCLASS wc;
    wc.lpfnWndProc = Canceller;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "Canceller";
    RegisterClass(&wc);
    HWND w = CreateWindow("Canceller", "c", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr);
    PostMessage(w, WM_USER, 0, 0);  // dispatched by the abort procedure after page 1
    ok = ui::PrintGridJob(Job(5));
    EXPECT_FALSE(ui::FindTopWindow(ui::kAbortWindowTitle));
  });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::is_empty(win::StationFolder("spool")));
}

TEST_F(GridPrinting, SinkIsInstalledForTheGrid) {
  ui::InstallGridPrinting();
  BOOL ok = FALSE;
  RunInTask([&] { ok = grid::detail::SubmitPrintJob(Job(1)); });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(fs::exists(win::StationFolder("spool") / "Hub IpSeed print job.pdf"));
  grid::SetPrintSink({});
}

}  // namespace
