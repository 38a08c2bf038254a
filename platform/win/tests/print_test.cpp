// Print jobs: one PDF per job in the spool folder, named safely and uniquely,
// read back with pdftotext; an aborted job leaves nothing. Clock: virtual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "win/gdi.h"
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

// Resets the desktop around each test. station_ is a member, so it is built before SetUp and
// destroyed after TearDown: both resets run while the temporary station exists.
class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
  }
  void TearDown() override {
    win::testing::ResetDesktop();
  }
  win::testing::TempStation station_;
};

// Returns true only when StartDoc, StartPage and EndPage for both pages, and EndDoc give values
// above zero. The first failure ends the loop and skips EndDoc but still reaches DeleteDC, so the
// device context is released either way. With a null abort the job has no abort procedure set.
bool PrintTwoPages(const char* name, ABORTPROC abort) {
  HDC dc = CreatePrinterDC();
  if (abort) SetAbortProc(dc, abort);
  DOCINFO info;
  info.lpszDocName = name;
  bool ok = StartDoc(dc, &info) > 0;
  for (int page = 1; ok && page <= 2; ++page) {
    ok = StartPage(dc) > 0;
    std::string line = "Reserved IP Blocks page " + std::to_string(page);
    TextOut(dc, 36, 36, line.c_str(), int(line.size()));
    RECT footer{36, 740, 576, 756};
    DrawText(dc, "Footer", -1, &footer, DT_CENTER | DT_SINGLELINE);
    // Testing ok first keeps a failed StartPage from being hidden by a successful EndPage.
    ok = ok && EndPage(dc) > 0;
  }
  if (ok) ok = EndDoc(dc) > 0;
  DeleteDC(dc);
  return ok;
}

TEST_F(Printing, JobBecomesOnePdfReadBack) {
  RunInTask([] { EXPECT_TRUE(PrintTwoPages("Hub IpSeed print job", nullptr)); });
  const fs::path pdf = win::StationFolder("spool") / "Hub IpSeed print job.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(win::LastSpoolFile(), pdf);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Reserved IP Blocks page 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Reserved IP Blocks page 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Footer"), std::string::npos);
  EXPECT_NE(text.find('\f'), std::string::npos);  // two pages
}

TEST_F(Printing, JobNamesAreMadeSafeAndUnique) {
  struct Case {
    const char* job;
    const char* file;
  };
  const Case cases[] = {
      {"../../etc/passwd", "____etc_passwd.pdf"},
      {"Table - 10.0.0.1", "Table - 10.0.0.1.pdf"},
      {"Table - 10.0.0.1", "Table - 10.0.0.1 (2).pdf"},
      {"", "print job.pdf"},
      {"a\\b:c*?", "a_b_c__.pdf"},
      {".hidden", "hidden.pdf"},
  };
  for (const Case& c : cases) {
    RunInTask([&] { EXPECT_TRUE(PrintTwoPages(c.job, nullptr)); });
    EXPECT_EQ(win::LastSpoolFile(), win::StationFolder("spool") / c.file) << c.job;
  }
  for (const auto& entry : fs::directory_iterator(win::StationFolder("spool"))) {
    EXPECT_EQ(entry.path().parent_path(), win::StationFolder("spool"));
  }
}

TEST_F(Printing, AbortedJobLeavesNoFile) {
  RunInTask([] {
    EXPECT_FALSE(PrintTwoPages("stopped", [](HDC, int) -> BOOL { return FALSE; }));
  });
  EXPECT_TRUE(fs::is_empty(win::StationFolder("spool")));
}

}  // namespace

namespace {

// AbortDoc in the middle of a job: no file, and the job takes no more pages.
TEST_F(Printing, AbortDocLeavesNoFileAndEndsTheJob) {
  RunInTask([] {
    HDC dc = CreatePrinterDC();
    DOCINFO info;
    info.lpszDocName = "aborted";
    // A failed ASSERT returns from the lambda only; the spool check after RunInTask still runs.
    ASSERT_GT(StartDoc(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    TextOut(dc, 36, 36, "page", 4);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_EQ(AbortDoc(dc), 1);
    // The context outlives the aborted job: page and document calls on it are refused, yet
    // DeleteDC still succeeds.
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_TRUE(DeleteDC(dc));
  });
  EXPECT_TRUE(fs::is_empty(win::StationFolder("spool")));
}

// A program that ends in the middle of a job (its abort window closed it, it
// failed) leaves no half-written file and keeps no name reserved.
TEST_F(Printing, JobOfAnEndedTaskLeavesNoFile) {
  RunInTask([] {
    HDC dc = CreatePrinterDC();
    DOCINFO info;
    info.lpszDocName = "left";
    ASSERT_GT(StartDoc(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    // The lambda returns with the page open and without EndDoc, AbortDoc or DeleteDC, so the
    // cleanup has to come from the end of the task.
    TextOut(dc, 36, 36, "half", 4);
  });
  EXPECT_TRUE(fs::is_empty(win::StationFolder("spool")));
  // The same name is used again on purpose: "left (2).pdf" here would mean the ended job still
  // held "left.pdf".
  RunInTask([] { EXPECT_TRUE(PrintTwoPages("left", nullptr)); });
  EXPECT_EQ(win::LastSpoolFile(), win::StationFolder("spool") / "left.pdf");
}

}  // namespace
