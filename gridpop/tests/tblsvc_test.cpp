// Table descriptions from TBLPOPUP.INI.
#include "gridpop/tblsvc.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using gridpop::TblPopupRequestRef;

// Fixture for the description tests. Each test writes its own INI text with Ini, which also fills
// path_, and then calls Build or a lookup against that path. Every handle Build gets is kept in
// built_ until TearDown, so a test can return early from an ASSERT without leaking.
class TblSvc : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    // Taken after the desktop reset, so the leak check in TearDown covers only what happens from
    // here on.
    mark_ = win::ledger::MarkNow();
  }
  void TearDown() override {
    // The handles go first: the ledger check below would otherwise count the blocks Build kept as
    // leaks.
    for (HGLOBAL h : built_) GlobalFree(h);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
    EXPECT_TRUE(win::ledger::NothingLocked());
    win::testing::ResetDesktop();
  }
  // Must run before Build or a lookup, because path_ is empty until iBuildDescriptionPath fills
  // it.
  void Ini(const std::string& text) {
    station_.WriteSuiteFile("tblpopup.ini", text);  // names resolve without case
    gridpop::iBuildDescriptionPath(HINSTANCE(), path_, sizeof path_);
  }
  // A popup copy with recognisable fields.
  std::array<std::uint8_t, gridpop::kPopupCopySize> Popup() {
    std::array<std::uint8_t, gridpop::kPopupCopySize> p{};
    // Bytes in front of the extra info mode count up from 1 and the rest stay zero, so a shifted
    // or shortened copy shows up in a memcmp.
    for (std::size_t i = 0; i < gridpop::kPopExtraInfoMode; ++i) p[i] = std::uint8_t(i + 1);
    return p;
  }
  // A copy of one build's outcome. The error starts at -1, so a code seen after a failed build was
  // really written by hBuildDescription. ref() points into bytes, so the Built must outlive the
  // ref, and after a failure bytes is empty.
  struct Built {
    HGLOBAL handle;
    int error = -1;
    std::vector<std::uint8_t> bytes;
    gridpop::TblDescriptionRef ref() { return gridpop::TblDescriptionRef(bytes.data(), DWORD(bytes.size())); }
  };
  // Copies the block out under a short lock and unlocks it at once, since TearDown expects nothing
  // locked. Checks then work on the copy, while the handle itself stays in built_.
  Built Build(const char* section, std::array<std::uint8_t, gridpop::kPopupCopySize> popup = {}) {
    Built b;
    b.handle = gridpop::hBuildDescription(section, popup.data(), path_, &b.error);
    if (b.handle) {
      built_.push_back(b.handle);
      b.bytes.resize(GlobalSize(b.handle));
      auto* p = static_cast<std::uint8_t*>(GlobalLock(b.handle));
      std::memcpy(b.bytes.data(), p, b.bytes.size());
      GlobalUnlock(b.handle);
    }
    return b;
  }
  win::testing::TempStation station_;
  char path_[gridpop::kDescriptionPathSize] = {};
  win::ledger::Mark mark_ = 0;
  std::vector<HGLOBAL> built_;
};

TEST_F(TblSvc, PathIsInTheSuiteDirectory) {
  char path[gridpop::kDescriptionPathSize];
  int n = gridpop::iBuildDescriptionPath(HINSTANCE(), path, sizeof path);
  EXPECT_EQ(std::string(path), (station_.suite() / "TBLPOPUP.INI").string());
  EXPECT_EQ(n, int(std::strlen(path)));
}

TEST_F(TblSvc, PathOfALongStationRootIsTheSuiteDirectorysToo) {
  // A 200-character station root: its suite directory is longer than 100.
  std::filesystem::path root = station_.root();
  // The 1 taken off is for the slash that /= adds: a 20-character root gets 179 letters, and 20 +
  // 1 + 179 = 200. The station root must be shorter than 200, or the unsigned count wraps.
  root /= std::string(200 - root.string().size() - 1, 'r');
  std::filesystem::create_directories(root);
  // Checked before the environment variable changes, so a failure that returns here leaves it
  // untouched.
  ASSERT_EQ(root.string().size(), 200u);
  ::setenv("TESSARON_ROOT", root.c_str(), 1);
  char path[gridpop::kDescriptionPathSize];
  gridpop::iBuildDescriptionPath(HINSTANCE(), path, sizeof path);
  // Worked out while the variable still names the long root; the line after puts the station's own
  // root back before any check runs.
  const std::string want = (win::StationFolder("suite") / "TBLPOPUP.INI").string();
  ::setenv("TESSARON_ROOT", station_.root().c_str(), 1);
  EXPECT_EQ(std::string(path), want);
  // A starts-with test: rfind from position 0 can match only at the front. It shows that the
  // expected path itself lies under the long root.
  EXPECT_EQ(want.rfind(root.string(), 0), 0u);
}

TEST_F(TblSvc, EmptyTitleComesFromTheGroup) {
  Ini("[Ifaces]\nTitle=Interfaces of the hub\n[Long]\nTitle=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n[Bare]\n");
  struct Case {
    const char* group;
    const char* title;
    const char* expected;
  };
  // The Long title in the INI has 36 characters, so its digits are what the 26-character limit
  // cuts off.
  const Case cases[] = {
      {"Ifaces", "", "Interfaces of the hub"},
      {"Bare", "", "Bare"},                              // no Title: the group name
      {"Missing", "", "Missing"},                         // no section
      {"Long", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},         // at most 26 characters
      {"Ifaces", "Mine", "Mine"},                         // a title given stays
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, gridpop::kTblPopupRequestSize> b{};
    TblPopupRequestRef req(b.data());
    req.set_group(c.group);
    req.set_title(c.title);
    req.set_device_type(0x5555);
    gridpop::vFillRequestTitle(b.data(), path_);
    EXPECT_EQ(req.title(), c.expected) << c.group;
    // Filling the title must leave the group as it was, also where the group name served as the
    // title.
    EXPECT_EQ(req.group(), c.group);
  }
}

// The key is first:second, and first:* is the fallback. Hub46 with Rev3 has no key of its own and
// gets IfTable46, while Hub52 has neither and gives an empty string and 0.
TEST_F(TblSvc, TableSectionByBothNamesThenByTheFirst) {
  Ini("[Ifaces]\nHub46:Rev2=IfTable46r2\nHub46:*=IfTable46\nSw74:*=" + std::string(50, 'S') + "\n");
  struct Case {
    const char* first;
    const char* second;
    const char* section;
  };
  const Case cases[] = {
      {"Hub46", "Rev2", "IfTable46r2"},
      {"Hub46", "Rev3", "IfTable46"},
      {"hub46", "rev2", "IfTable46r2"},  // keys compare without case
      {"Hub52", "Rev2", ""},
      {"Sw74", "", "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},  // at most 39 characters
  };
  for (const Case& c : cases) {
    // Room for 39 characters and the closing zero, which is why the 50-character value for Sw74
    // comes back as 39.
    char out[40];
    int n = gridpop::iFindTableSection("Ifaces", c.first, c.second, out, sizeof out, path_);
    EXPECT_EQ(std::string(out), c.section) << c.first << ":" << c.second;
    EXPECT_EQ(n, int(std::strlen(c.section)));
  }
  // From the agent names buffer; names without their zero are read within their fields.
  std::array<std::uint8_t, gridpop::kAgentNamesSize> names{};
  // The first name starts at offset 4 and the second at 84. The expected 11 is the length of
  // IfTable46r2.
  std::memcpy(names.data() + 4, "Hub46", 5);
  std::memcpy(names.data() + 84, "Rev2", 4);
  char out[40];
  EXPECT_EQ(gridpop::iFindTableSectionFromNames("Ifaces", names.data(), out, sizeof out, path_), 11);
  // With no zero anywhere in the buffer, a read can stop only at the field widths. out still holds
  // the section found before, so the empty string shows that a failed lookup clears it.
  names.fill('x');
  EXPECT_EQ(gridpop::iFindTableSectionFromNames("Ifaces", names.data(), out, sizeof out, path_), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(TblSvc, DescriptionFromATableSection) {
  Ini("[IfTable]\n"
      "TotalObjs=3\nTotalCols=5\nExtraInfo=RelPos and AgentInfo\n"
      "C1=Index,K1\nC2=Descr, K2 ,HIDE\nC3=Position,FPos\n"
      "K1=ifIndex\nK2=ifDescr\nK3=ipAdEntIfIndex\nFPos=RelPos(C1)\n"
      "TotalGrps=3\nG1=K1,K2\nG2=Kmissing\nG3=K3, Knone\n");
  auto popup = Popup();
  Built b = Build("IfTable", popup);
  ASSERT_TRUE(b.handle);
  // 82 bytes for each of the 5 columns plus a fixed 1073 make 1483.
  EXPECT_EQ(b.bytes.size(), 82u * 5 + 1073);
  gridpop::TblDescriptionRef d = b.ref();
  EXPECT_EQ(std::memcmp(b.bytes.data(), popup.data(), gridpop::kPopExtraInfoMode), 0);
  EXPECT_EQ(d.popup().extra_info_mode(), 1);  // RelPos is tested first
  EXPECT_FALSE(d.popup().encode_table());
  // G1 feeds the first list and G3 the second. G2 names only a missing key, so the second list
  // starts straight with K3's object.
  EXPECT_EQ(d.list1(), "ifIndex\nifDescr");
  EXPECT_EQ(d.list1_count(), 2);
  EXPECT_EQ(d.list2(), "ipAdEntIfIndex");  // a missing key adds nothing, not even a separator
  EXPECT_EQ(d.list2_count(), 1);
  ASSERT_EQ(d.column_count(), 5);
  struct Col {
    const char* title;
    const char* object;
    WORD flags;
  };
  // Blanks around K2 are dropped before the key is looked up. FPos gets the function flag and
  // keeps its text as the object. C4 and C5 have no line in the section but still count as blank
  // columns.
  const Col cols[] = {{"Index", "ifIndex", 0},
                      {"Descr", "ifDescr", gridpop::kColHidden},
                      {"Position", "RelPos(C1)", gridpop::kColFunction},
                      {"", "", 0},
                      {"", "", 0}};
  // Columns are numbered from 1, as in the C1 and C2 keys, hence the i - 1 into the array.
  for (WORD i = 1; i <= 5; ++i) {
    EXPECT_EQ(d.column(i).title(), cols[i - 1].title) << i;
    EXPECT_EQ(d.column(i).object(), cols[i - 1].object) << i;
    EXPECT_EQ(d.column(i).flags(), cols[i - 1].flags) << i;
  }
}

TEST_F(TblSvc, ExtraInfoModes) {
  Ini("[A]\nTotalObjs=1\nTotalCols=1\nExtraInfo=AgentInfo\n"
      "[B]\nTotalObjs=1\nTotalCols=1\nExtraInfo=relpos\n"
      "[C]\nTotalObjs=1\nTotalCols=1\n");
  EXPECT_EQ(Build("A").ref().popup().extra_info_mode(), 3);
  EXPECT_EQ(Build("B").ref().popup().extra_info_mode(), 0);  // case-sensitive
  EXPECT_EQ(Build("C").ref().popup().extra_info_mode(), 0);
}

TEST_F(TblSvc, ColumnDefinitions) {
  // C2 shows that a lower-case f or hide sets no flag. C4 keeps its title and hidden flag although
  // its key is missing, and the fourth field of C6 is ignored.
  Ini("[T]\nTotalObjs=1\nTotalCols=6\n"
      "C1=Only\n"
      "C2=Lower,fKey,hide\n"
      "C3=" + std::string(45, 'T') + ",K\n"
      "C4=Missing key,Knone,HIDE\n"
      "C5=,K\n"
      "C6=Extra,K,HIDE,more\n"
      "fKey=lower\nK=" + std::string(45, 'o') + "\n");
  Built b = Build("T");
  ASSERT_TRUE(b.handle);
  gridpop::TblDescriptionRef d = b.ref();
  struct Col {
    std::string title, object;
    WORD flags;
  };
  const Col cols[] = {{"Only", "", 0},
                      {"Lower", "lower", 0},
                      {std::string(39, 'T'), std::string(39, 'o'), 0},
                      {"Missing key", "", gridpop::kColHidden},
                      {"", std::string(39, 'o'), 0},
                      {"Extra", std::string(39, 'o'), gridpop::kColHidden}};
  for (WORD i = 1; i <= 6; ++i) {
    EXPECT_EQ(d.column(i).title(), cols[i - 1].title) << i;
    EXPECT_EQ(d.column(i).object(), cols[i - 1].object) << i;
    EXPECT_EQ(d.column(i).flags(), cols[i - 1].flags) << i;
  }
}

TEST_F(TblSvc, ObjectListsKeepWholeNamesWithinTheirSize) {
  std::string ini = "[T]\nTotalObjs=1\nTotalCols=1\nTotalGrps=1\nG1=";
  for (int i = 0; i < 12; ++i) ini += (i ? "," : "") + std::string("K") + std::to_string(i);
  ini += "\n";
  // Each name repeats its own letter, so the text shows which name landed where.
  for (int i = 0; i < 12; ++i) ini += "K" + std::to_string(i) + "=" + std::string(39, char('a' + i)) + "\n";
  Ini(ini);
  Built b = Build("T");
  ASSERT_TRUE(b.handle);
  gridpop::TblDescriptionRef d = b.ref();
  // Ten names of 39 and nine separators make 399; the eleventh does not fit.
  EXPECT_EQ(d.list1().size(), 399u);
  EXPECT_EQ(d.list1_count(), 10);
  // The count stored in the block must agree with one taken from the text.
  EXPECT_EQ(gridpop::iLineCount(std::string(d.list1()).c_str()), 10);
  // Nine names with their separators take 9 * 40 = 360 characters, so the tenth, made of j, starts
  // there and must be whole.
  EXPECT_EQ(d.list1().substr(360), std::string(39, 'j'));
}

TEST_F(TblSvc, SectionsThatGiveNoDescription) {
  // A total that is absent, zero or not a number gives kDescNoTotals. A column count that is there
  // but negative, or as large as 300, gives kDescBadTotalCols.
  Ini("[NoObjs]\nTotalCols=2\n[NoCols]\nTotalObjs=2\n[ZeroCols]\nTotalObjs=1\nTotalCols=0\n"
      "[Negative]\nTotalObjs=1\nTotalCols=-2\n[TooWide]\nTotalObjs=1\nTotalCols=300\n"
      "[Text]\nTotalObjs=x\nTotalCols=2\n");
  struct Case {
    const char* section;
    int error;
  };
  const Case cases[] = {{"NoObjs", gridpop::kDescNoTotals},      {"NoCols", gridpop::kDescNoTotals},
                        {"ZeroCols", gridpop::kDescNoTotals},    {"Negative", gridpop::kDescBadTotalCols},
                        {"TooWide", gridpop::kDescBadTotalCols}, {"Text", gridpop::kDescNoTotals},
                        {"Absent", gridpop::kDescNoTotals}};
  for (const Case& c : cases) {
    Built b = Build(c.section);
    EXPECT_FALSE(b.handle) << c.section;
    EXPECT_EQ(b.error, c.error) << c.section;
  }
}

TEST_F(TblSvc, NoFileGivesNoDescription) {
  // Sets the path without writing a file, so Build fails with the same code as for an absent
  // section.
  gridpop::iBuildDescriptionPath(HINSTANCE(), path_, sizeof path_);
  Built b = Build("IfTable");
  EXPECT_FALSE(b.handle);
  EXPECT_EQ(b.error, gridpop::kDescNoTotals);
}

TEST_F(TblSvc, ColumnCountIsBoundedByTheBlock) {
  // A block sized for two columns: column_count must go by the size handed to the ref, not by the
  // stored 200.
  std::vector<std::uint8_t> bytes(gridpop::DescriptionSize(2), 0);
  bytes[gridpop::kDescColumnCount] = 200;  // a count the block cannot hold
  gridpop::TblDescriptionRef d(bytes.data(), DWORD(bytes.size()));
  EXPECT_EQ(d.column_count(), 2);
}

// The count is the separators plus one, except that empty text and null give 0.
TEST(LineCount, CountsNames) {
  EXPECT_EQ(gridpop::iLineCount(""), 0);
  EXPECT_EQ(gridpop::iLineCount(nullptr), 0);
  EXPECT_EQ(gridpop::iLineCount("a"), 1);
  EXPECT_EQ(gridpop::iLineCount("a\nb\nc"), 3);
}

TEST(ExtraInfoRequests, BuiltInLists) {
  // An ASSERT, because the next lines read through the pointer. Only 1 to 3 have a list here; 0
  // and 4, just outside, give null. Each wCount equals the number of names in its
  // newline-separated text.
  ASSERT_TRUE(gridpop::pExtraInfoRequest(1));
  EXPECT_STREQ(gridpop::pExtraInfoRequest(1)->szObjects, "hvChasComGrpIndx\nhvChasComIndx\nhvChasComRelPos");
  EXPECT_EQ(gridpop::pExtraInfoRequest(1)->wCount, 3);
  EXPECT_STREQ(gridpop::pExtraInfoRequest(2)->szObjects, "hvChasGrpEncodeFactor");
  EXPECT_EQ(gridpop::pExtraInfoRequest(2)->wCount, 1);
  EXPECT_STREQ(gridpop::pExtraInfoRequest(3)->szObjects, "hvAgMyComIndx\nipAdEntIfIndex");
  EXPECT_EQ(gridpop::pExtraInfoRequest(3)->wCount, 2);
  EXPECT_EQ(gridpop::pExtraInfoRequest(0), nullptr);
  EXPECT_EQ(gridpop::pExtraInfoRequest(4), nullptr);
}

}  // namespace
