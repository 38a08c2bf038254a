/*
 * Tests the grid module's exported functions the way a program reaches them: the module is loaded
 * by name, each function is fetched with GetProcAddress, and the grid is addressed by its window
 * handle. The fixture registers the module, loads it and puts a grid of 4 columns and 3 rows on
 * kWindow, while kNoGrid stands for a window without a grid. The tests cover text ownership,
 * refused arguments, unit conversion, custom functions, string handles and saving to a tab file.
 * Files go below a temporary station root, and the saved sheet is compared byte for byte with a
 * golden file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grid/exports.h"
#include "grid/tabfile.h"
#include "grid_test_support.h"
#include "win/modules.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace grid::prop;
using grid_test::Num;

// Binary mode keeps CR LF as stored, so line ends are compared too. A file that cannot be opened
// reads as an empty string, so a caller that needs the file must check for that.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The grid module loaded by name, as the binding reaches it, with a grid
// control on window 0x0101 and a station root of the test's own.
class GridExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first, since LoadLibrary is to find the module by its name.
    grid::RegisterGridModule();
    module_ = LoadLibrary("SSPP20.VBX");
    // LoadLibrary reports failure by a value of 32 or less, in the manner of 16-bit Windows, so a
    // test for null would not do.
    ASSERT_GT(module_.value(), 32);
    win::VbxCreateInfo info;
    info.window = kWindow;
    info.font = win::VbxFont{"Arial", -165, 400};
    info.initialValues = {{kColumnCount, 4}, {kRowCount, 3}};
    grid_ = std::make_unique<grid::SpreadSheet>(info);
  }
  void TearDown() override {
    // The grid goes before its module is freed and unregistered, the reverse of the order in
    // SetUp.
    grid_.reset();
    FreeLibrary(module_);
    grid::UnregisterGridModule();
  }
  template <class T>
  T Export(const char* name) {
    // The cast is unchecked: T has to be the export_type that belongs to the name, or the call
    // passes its arguments wrongly. An absent name gives a null pointer.
    return reinterpret_cast<T>(GetProcAddress(module_, name));
  }

  static constexpr HWND kWindow = HWND(0x0101);
  static constexpr HWND kNoGrid = HWND(0x0202);
  win::testing::TempStation station_;
  // Members are initialised in the order of declaration, so station_ has to stay above root_.
  const fs::path root_ = station_.root();
  HINSTANCE module_;
  std::unique_ptr<grid::SpreadSheet> grid_;
};

TEST_F(GridExports, ExportsAreFoundByNameAndOthersAreAbsent) {
  for (const char* name : {"_SpreadGetText", "_SpreadSetText", "_SpreadSaveTabFile", "_SpreadAddCustomFunction",
                           "_SpreadColWidthToTwips", "_SpreadRowHeightToTwips", "_SSFreeString", "_SSDerefHlstrLen"})
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  for (const char* name : {"_SpreadCFGetLongParam", "_SpreadGetCellPos", "SSSaveToFile", "_SpreadIsVisible", ""})
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
}

TEST_F(GridExports, TextsGoInAndComeBackUntilFreed) {
  auto setText = Export<grid::export_type::SpreadSetText>("_SpreadSetText");
  auto getText = Export<grid::export_type::SpreadGetText>("_SpreadGetText");
  auto freeString = Export<grid::export_type::SSFreeString>("_SSFreeString");
  // Counted as a difference, because texts from elsewhere in the process may still be outstanding.
  const std::size_t before = grid::OutstandingTexts();
  EXPECT_EQ(setText(kWindow, 2, 3, "192.1.2.10"), TRUE);
  EXPECT_EQ(setText(kWindow, 1, 0, "Subnet IP"), TRUE);
  char* first = getText(kWindow, 2, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "192.1.2.10");
  char* title = getText(kWindow, 1, 0);
  EXPECT_STREQ(title, "Subnet IP");
  // Column 5 lies outside the sheet, yet the caller gets an empty text of its own and not null. It
  // counts as the third outstanding text and must be freed like the others.
  char* outside = getText(kWindow, 5, 1);
  EXPECT_STREQ(outside, "");
  EXPECT_EQ(grid::OutstandingTexts(), before + 3);
  freeString(first);
  freeString(first);  // a second free is ignored
  // An address the grid never handed out must be ignored, as must null; neither may change the
  // count.
  char foreign[] = "not ours";
  freeString(foreign);
  freeString(nullptr);
  freeString(title);
  freeString(outside);
  EXPECT_EQ(grid::OutstandingTexts(), before);
}

TEST_F(GridExports, TextsATaskNeverGaveBackGoWhenItEnds) {
  win::testing::ResetDesktop();
  auto getText = Export<grid::export_type::SpreadGetText>("_SpreadGetText");
  const std::size_t before = grid::OutstandingTexts();
  // The text is fetched inside a task of its own, whose end has to release it: the count is one
  // higher within the task and back at its old value after it.
  win::testing::RunInTask([&] {
    ASSERT_NE(getText(kWindow, 1, 1), nullptr);  // the binding's last text is never freed
    EXPECT_EQ(grid::OutstandingTexts(), before + 1);
  });
  EXPECT_EQ(grid::OutstandingTexts(), before);
  win::testing::ResetDesktop();
}

TEST_F(GridExports, BadWindowsAndCellsFailCleanly) {
  auto setText = Export<grid::export_type::SpreadSetText>("_SpreadSetText");
  auto getText = Export<grid::export_type::SpreadGetText>("_SpreadGetText");
  auto colTwips = Export<grid::export_type::SpreadColWidthToTwips>("_SpreadColWidthToTwips");
  auto rowTwips = Export<grid::export_type::SpreadRowHeightToTwips>("_SpreadRowHeightToTwips");
  auto save = Export<grid::export_type::SpreadSaveTabFile>("_SpreadSaveTabFile");
  auto addFunction = Export<grid::export_type::SpreadAddCustomFunction>("_SpreadAddCustomFunction");
  EXPECT_EQ(getText(kNoGrid, 1, 1), nullptr);
  EXPECT_EQ(setText(kNoGrid, 1, 1, "x"), FALSE);
  // The sheet has columns 1 to 4 and rows 0 to 3 for setting text, so column 0, row 4 and row -1
  // are refused. A null text in a valid cell is no error.
  EXPECT_EQ(setText(kWindow, 0, 1, "x"), FALSE);
  EXPECT_EQ(setText(kWindow, 1, 4, "x"), FALSE);
  EXPECT_EQ(setText(kWindow, 1, -1, "x"), FALSE);
  EXPECT_EQ(setText(kWindow, 1, 1, nullptr), TRUE);
  // Starting from 99 proves that a failing call writes 0 to the result and does not leave it as it
  // was.
  LONG twips = 99;
  EXPECT_EQ(colTwips(kNoGrid, 10.0f, &twips), FALSE);
  EXPECT_EQ(twips, 0);
  EXPECT_EQ(colTwips(kWindow, 10.0f, nullptr), FALSE);
  twips = 99;
  EXPECT_EQ(rowTwips(kWindow, 4, 12.0f, &twips), FALSE);
  EXPECT_EQ(twips, 0);
  EXPECT_EQ(save(kNoGrid, (root_ / "x.tab").c_str()), FALSE);
  EXPECT_EQ(addFunction(kNoGrid, "RelPos", 1), FALSE);
  EXPECT_FALSE(fs::exists(root_ / "x.tab"));
}

TEST_F(GridExports, WidthsAndHeightsInTwipsFollowTheFontMetric) {
  auto colTwips = Export<grid::export_type::SpreadColWidthToTwips>("_SpreadColWidthToTwips");
  auto rowTwips = Export<grid::export_type::SpreadRowHeightToTwips>("_SpreadRowHeightToTwips");
  struct Case {
    float width;
    LONG twips;
  };
  // Arial -165: 6-pixel characters, 15 twips a pixel.
  for (auto c : {Case{10.0f, 900}, Case{1.5f, 135}, Case{0.0f, 0}, Case{-4.0f, 0}}) {
    // Starting from -1 tells a written 0 from an untouched result. Width 10 gives 10 x 6 x 15 =
    // 900 twips, and 1.5 gives 9 pixels or 135 twips. A negative width succeeds with 0.
    LONG twips = -1;
    EXPECT_EQ(colTwips(kWindow, c.width, &twips), TRUE);
    EXPECT_EQ(twips, c.twips) << c.width;
  }
  LONG twips = -1;
  // The default height is 11.25 points, and at 20 twips a point that is 225; the 12 points below
  // give 240.
  float height = grid_->GetFloatProperty(kRowHeight, 0);
  EXPECT_EQ(rowTwips(kWindow, 0, height, &twips), TRUE);
  EXPECT_EQ(twips, 225);  // 15 pixels
  EXPECT_EQ(rowTwips(kWindow, 3, 12.0f, &twips), TRUE);
  EXPECT_EQ(twips, 240);
}

TEST_F(GridExports, CustomFunctionsAreKept) {
  auto addFunction = Export<grid::export_type::SpreadAddCustomFunction>("_SpreadAddCustomFunction");
  EXPECT_EQ(addFunction(kWindow, "RelPos", 1), TRUE);
  EXPECT_EQ(addFunction(kWindow, "Sum", 1), TRUE);
  // Adding a name again replaces its number, so Sum ends with 2 and the map holds two entries.
  // Null, empty and 64-character names are refused and leave no entry.
  EXPECT_EQ(addFunction(kWindow, "Sum", 2), TRUE);
  EXPECT_EQ(addFunction(kWindow, nullptr, 1), FALSE);
  EXPECT_EQ(addFunction(kWindow, "", 1), FALSE);
  EXPECT_EQ(addFunction(kWindow, std::string(64, 'F').c_str(), 1), FALSE);
  EXPECT_EQ(grid_->CustomFunctions(), (std::map<std::string, WORD>{{"RelPos", 1}, {"Sum", 2}}));
}

TEST_F(GridExports, StringHandlesOfEventTexts) {
  auto deref = Export<grid::export_type::SSDerefHlstrLen>("_SSDerefHlstrLen");
  win::HLSTR text = grid::MakeHlstr("RelPos");
  WORD length = 0;
  char* chars = deref(text, &length);
  ASSERT_NE(chars, nullptr);
  EXPECT_EQ(std::string(chars, length), "RelPos");
  grid::FreeHlstr(text);
  // Set to 7 so that the 0 expected below must come from the call. A freed handle gives null and
  // length 0, and a null handle works even without a place for the length.
  length = 7;
  EXPECT_EQ(deref(text, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(deref(nullptr, nullptr), nullptr);
}

// The sheet of the golden tab file: a hidden column, empty cells, a tab inside
// a cell, rows sorted by the integer column, the block set to one cell only.
void FillGoldenSheet(grid::SpreadSheet& g) {
  grid_test::SetTitles(g, {"Index", "Name", "Hidden", "Speed"});
  // The rows start in the order 10, 2, 1. Sorted as texts, 10 would come before 2; sorted as
  // numbers, it comes last.
  const char* rows[][4] = {{"10", "a\tb", "z", "4294967295"}, {"2", "", "y", ""}, {"1", "eth0", "x", "100"}};
  for (LONG r = 1; r <= 3; ++r)
    for (LONG c = 1; c <= 4; ++c) g.SetCellTextAt(c, r, rows[r - 1][c - 1]);
  Num(g, kActiveColumn, 3);
  Num(g, kColumnHidden, 1);
  grid_test::SelectBlock(g, 1, 1, 1, 3);
  // While this is on, the cell kind goes to the whole block, here column 1 in rows 1 to 3. It is
  // turned off again before the sort is set up.
  Num(g, kApplyToBlock, 1);
  Num(g, kCellKind, grid::cell_kind::kInteger);
  Num(g, kApplyToBlock, 0);
  // The index 1 names the first sort key; the value 1 makes column 1 that key.
  Num(g, kSortKeyColumn, 1, 1);
  Num(g, kSortKeyDirection, 1, 1);
  grid_test::SelectBlock(g, 1, 1, 4, 3);
  Num(g, kGridCommand, grid::command::kSort);
  grid_test::SelectBlock(g, 2, 2, 2, 2);
}

TEST_F(GridExports, TabFileMatchesTheGoldenFile) {
  auto save = Export<grid::export_type::SpreadSaveTabFile>("_SpreadSaveTabFile");
  FillGoldenSheet(*grid_);
  fs::path suite = win::StationFolder("suite");
  // A program's path, with backslashes and a doubled separator.
  std::string programPath = suite.string() + "\\\\Table.TAB";
  ASSERT_EQ(save(kWindow, programPath.c_str()), TRUE);
  // The golden file is found through this environment variable, and without it the test fails. An
  // empty golden text is refused as well, since ReadFile also returns one for a missing file.
  const char* source = std::getenv("TESSARON_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string golden = ReadFile(fs::path(source) / "platform/grid/tests/data/sheet.tab");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFile(suite / "Table.TAB"), golden);
}

TEST_F(GridExports, FailedSaveKeepsTheOldFile) {
  auto save = Export<grid::export_type::SpreadSaveTabFile>("_SpreadSaveTabFile");
  fs::path file = root_ / "old.tab";
  { std::ofstream(file, std::ios::binary) << "old\r\n"; }
  win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });  // the new file cannot be put in place
  EXPECT_EQ(save(kWindow, file.c_str()), FALSE);
  // The hook is cleared before the later cases, so that they fail through their own paths: an
  // existing folder, a missing parent folder, a null or empty path, and a name of 300 characters.
  // Left set, it would also break saves in later tests.
  win::detail::SetAtomicWriteHook({});
  EXPECT_EQ(ReadFile(file), "old\r\n");
  fs::create_directory(root_ / "folder.tab");
  EXPECT_EQ(save(kWindow, (root_ / "folder.tab").c_str()), FALSE);
  EXPECT_EQ(save(kWindow, (root_ / "missing" / "x.tab").c_str()), FALSE);
  EXPECT_EQ(save(kWindow, nullptr), FALSE);
  EXPECT_EQ(save(kWindow, ""), FALSE);
  std::string tooLong = (root_ / std::string(300, 'a')).string();
  EXPECT_EQ(save(kWindow, tooLong.c_str()), FALSE);
}

TEST(TabFile, Format) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> sheet;
    const char* text;
  };
  // Each offending character becomes one blank, so CR LF inside a cell leaves two. Tabs stand
  // between cells only: three empty cells give two tabs, and a row without columns gives a bare
  // line end.
  const Case cases[] = {
      {"titles only", {{"A", "B"}}, "A\tB\r\n"},
      {"no columns: one empty line per row", {{}, {}}, "\r\n\r\n"},
      {"line breaks inside a cell become blanks", {{"a\r\nb", "c"}}, "a  b\tc\r\n"},
      {"empty cells keep their tabs", {{"", "", ""}}, "\t\t\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(grid::FormatTabFile(c.sheet), c.text) << c.what;
}

}  // namespace
