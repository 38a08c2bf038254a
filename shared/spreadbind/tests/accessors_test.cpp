// Property references: every accessor reaches its property with its array
// index, checked on a control that records each call; references hold only
// indexes; a binding without a control reaches nothing. Clock: virtual.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "spreadbind/spreadsheet.h"
#include "spreadbind_test_support.h"
#include "win/gdi.h"
#include "win/testing.h"

namespace {

using spreadbind::IndexRule;
using spreadbind_test::Call;
using win::testing::RunInTask;

// The desktop is reset before and after each test so that windows and tasks of one test don't
// reach the next, and the recording controls stay registered only while a test runs.
class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    spreadbind_test::RegisterRecordingControls();
  }
  void TearDown() override {
    win::testing::ResetDesktop();
    spreadbind_test::UnregisterRecordingControls();
  }
  // Runs `body` with a binding to a recording control.
  template <class Body>
  void WithGrid(Body body) {
    // The binding's constructor counts its use through Library(), which throws outside a task, so
    // the sheet has to be made in here.
    RunInTask([&] {
      HWND dialog = spreadbind_test::MakeDialog({spreadbind_test::VbxItem(1000, "RECORD.VBX;SpreadSheet;Spread1")});
      // A fatal assertion leaves just this lambda: `body` is skipped, but the test function goes
      // on after WithGrid.
      ASSERT_TRUE(dialog);
      auto control = spreadbind_test::Attach(dialog, 1000);
      CSpreadSheet sheet;
      // The binding keeps a plain pointer and doesn't own the control, so `control` is declared
      // first and outlives `sheet`.
      sheet.pControl = control.get();
      body(sheet, *spreadbind_test::Recorder(*control));
      DestroyWindow(dialog);
    });
  }
};

// The accessors whose names are not Prop<n>, and the ones whose array index
// is not 0, as the grid binding's contract names them.
const std::map<WORD, std::string> kNamed = {
    {21, "GridCommand"},      {27, "CellFillColor"},     {29, "CellKind"},
    {30, "BlockText"},        {31, "ActiveColumn"},      {32, "BlockEndColumn"},
    {33, "ColumnWidth"},      {38, "CellTextColor"},     {43, "ColumnCount"},
    {44, "RowCount"},         {47, "RedrawEnabled"},     {50, "ActiveRow"},
    {51, "BlockEndRow"},      {52, "RowHeight"},         {63, "CellText"},
    {75, "CellIntMax"},       {76, "CellIntMin"},        {91, "ApplyToBlock"},
    {122, "PrintJobName"},    {123, "PrintAbortMsg"},    {124, "PrintHeader"},
    {125, "PrintFooter"},     {153, "RowSelectMode"},    {163, "ColumnContentWidth"},
    {192, "SortKeyDirection"}, {193, "SortKeyColumn"},   {194, "SortMode"},
    {200, "ColumnHidden"},    {245, "SelectedRow"},      {246, "SelectedRowCount"},
    {247, "RowIsSelected"},
};
// A property missing from this map is expected to follow IndexRule::Zero. The active column
// addresses 33 and 163, the active row 52 and 161, and the caller's argument 192, 193 and 227.
const std::map<WORD, IndexRule> kIndexed = {
    {33, IndexRule::ActiveColumn}, {163, IndexRule::ActiveColumn}, {52, IndexRule::ActiveRow},
    {161, IndexRule::ActiveRow},   {192, IndexRule::Caller},       {193, IndexRule::Caller},
    {227, IndexRule::Caller},
};
// Numbers from 0 to 250 that must have no accessor, which leaves 251 - 5 = 246 properties for the
// table to cover in that range.
const std::set<WORD> kWithout = {14, 228, 235, 236, 248};

TEST(AccessorTable, OneAccessorPerPropertyWithItsNameAndRule) {
  std::set<WORD> seen;
  std::set<std::string> names;
  for (const spreadbind::AccessorEntry& e : spreadbind::kAccessorTable) {
    EXPECT_TRUE(seen.insert(e.property).second) << "property " << e.property << " twice";
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
    auto named = kNamed.find(e.property);
    // Without an entry in kNamed the name is built from the number, so property 161 has to be
    // called "Prop161".
    EXPECT_EQ(e.name, named != kNamed.end() ? named->second : "Prop" + std::to_string(e.property));
    auto indexed = kIndexed.find(e.property);
    EXPECT_EQ(e.rule, indexed != kIndexed.end() ? indexed->second : IndexRule::Zero) << e.name;
    // Exactly one of the two member pointers may be set: `indexed` for the accessors taking an
    // argument, `plain` for the rest. The next test picks the one to call by testing `plain`.
    EXPECT_EQ(e.rule == IndexRule::Caller, e.indexed != nullptr) << e.name;
    EXPECT_EQ(e.rule != IndexRule::Caller, e.plain != nullptr) << e.name;
  }
  for (WORD p = 0; p <= 250; ++p) EXPECT_EQ(seen.count(p), kWithout.count(p) ? 0u : 1u) << "property " << p;
}

TEST_F(Accessors, EveryAccessorSetsItsPropertyAtItsIndex) {
  WithGrid([](CSpreadSheet& sheet, spreadbind_test::RecordingControl& grid) {
    // Differs from 0, 3 and 4, the indexes the other rules give below, so an accessor following
    // the wrong rule shows up.
    const short callerIndex = 2;
    for (const spreadbind::AccessorEntry& e : spreadbind::kAccessorTable) {
      // Setting ActiveColumn or ActiveRow themselves moves the position.
      grid.activeColumn = 3;
      grid.activeRow = 4;
      short index = 0;
      if (e.rule == IndexRule::ActiveColumn) index = 3;
      if (e.rule == IndexRule::ActiveRow) index = 4;
      if (e.rule == IndexRule::Caller) index = callerIndex;
      grid.calls.clear();
      CSpreadProp prop = e.plain ? (sheet.*e.plain)() : (sheet.*e.indexed)(callerIndex);
      EXPECT_EQ(prop.nProp, e.property) << e.name;
      EXPECT_EQ(prop.nIndex, index) << e.name;
      // The value depends on the property, so a call that went to another property can't match.
      // ColumnWidth, for one, must log property 33, index 3 and "1033".
      prop.SetNum(e.property + 1000);
      // The positional ones read the position once, when the reference is taken.
      std::vector<Call> expected;
      // MakeProp asks the control for its position before the reference exists, so this read comes
      // ahead of the set. Accessors of the other rules log no read at all.
      if (e.rule == IndexRule::ActiveColumn) expected.push_back({"getnum", 31, 0, ""});
      if (e.rule == IndexRule::ActiveRow) expected.push_back({"getnum", 50, 0, ""});
      expected.push_back({"setnum", e.property, index, std::to_string(e.property + 1000)});
      EXPECT_EQ(grid.calls, expected) << e.name;
    }
  });
}

TEST_F(Accessors, OperationsPassStraightToTheControl) {
  WithGrid([](CSpreadSheet& sheet, spreadbind_test::RecordingControl& grid) {
    grid.calls.clear();
    sheet.CellText().SetText("Subnet IP");
    sheet.ColumnWidth().SetFloat(10.0f);
    // The recording control answers with a value derived from the property number, here 44 for a
    // number and 52.5 for a float, so a getter that reads the wrong property is noticed.
    EXPECT_EQ(sheet.RowCount().GetNum(), 44);
    EXPECT_FLOAT_EQ(sheet.RowHeight().GetFloat(), 52.5f);
    EXPECT_STREQ(sheet.SortKeyColumn(1).GetText(), "text 193/1");
    // A null text is passed on to the control as well; the recorder logs it as an empty string.
    sheet.BlockText().SetText(nullptr);
    const std::vector<Call> expected = {
        {"settext", 63, 0, "Subnet IP"}, {"getnum", 31, 0, ""}, {"setfloat", 33, 1, std::to_string(10.0f)},
        {"getnum", 44, 0, ""},           {"getnum", 50, 0, ""}, {"getfloat", 52, 0, ""},
        {"gettext", 193, 1, ""},         {"settext", 30, 0, ""},
    };
    EXPECT_EQ(grid.calls, expected);
  });
}

TEST_F(Accessors, PositionalReferenceKeepsTheColumnItWasTakenAt) {
  WithGrid([](CSpreadSheet& sheet, spreadbind_test::RecordingControl& grid) {
    sheet.ActiveColumn().SetNum(3);
    // The reference stores index 3 here. Moving the active column to 4 afterwards must not change
    // what it addresses.
    CSpreadProp width = sheet.ColumnWidth();
    sheet.ActiveColumn().SetNum(4);
    grid.calls.clear();
    width.SetFloat(12.5f);
    // A reference taken now reads the position anew and gets 4, while `width` above still wrote to
    // column 3 without another read.
    sheet.ColumnContentWidth().GetFloat();
    sheet.ActiveRow().SetNum(7);
    CSpreadProp mark = sheet.Prop161();
    sheet.ActiveRow().SetNum(2);
    mark.SetNum(1);
    const std::vector<Call> expected = {
        {"setfloat", 33, 3, std::to_string(12.5f)},
        {"getnum", 31, 0, ""},
        {"getfloat", 163, 4, ""},
        {"setnum", 50, 0, "7"},
        {"getnum", 50, 0, ""},
        {"setnum", 50, 0, "2"},
        {"setnum", 161, 7, "1"},
    };
    EXPECT_EQ(grid.calls, expected);
  });
}

TEST_F(Accessors, SortKeysTakeTheKeyNumberAsArrayIndex) {
  WithGrid([](CSpreadSheet& sheet, spreadbind_test::RecordingControl& grid) {
    grid.calls.clear();
    sheet.SortKeyColumn(2).SetNum(5);
    sheet.SortKeyDirection(3).SetNum(0);
    // The caller's index isn't range-checked on the way, so even -1 arrives at the control
    // unchanged.
    sheet.Prop227(-1).SetNum(9);
    const std::vector<Call> expected = {{"setnum", 193, 2, "5"}, {"setnum", 192, 3, "0"}, {"setnum", 227, -1, "9"}};
    EXPECT_EQ(grid.calls, expected);
  });
}

TEST_F(Accessors, OwnerPropCarriesItsBinding) {
  WithGrid([](CSpreadSheet& sheet, spreadbind_test::RecordingControl& grid) {
    CSpreadOwnerProp owner = sheet.OwnerProp();
    // The owner reference points back at the binding itself, not at a copy, so the binding has to
    // outlive it.
    EXPECT_EQ(owner.pOwner, &sheet);
    EXPECT_EQ(owner.pControl, sheet.pControl);
    EXPECT_EQ(owner.nProp, 0);
    EXPECT_EQ(owner.nIndex, 0);
    grid.calls.clear();
    // With property and index both 0, the set goes to property 0 like one made through an ordinary
    // reference.
    owner.SetNum(1);
    EXPECT_EQ(grid.calls, (std::vector<Call>{{"setnum", 0, 0, "1"}}));
  });
}

TEST_F(Accessors, WithoutAControlNothingIsReached) {
  RunInTask([] {
    // The default constructor still counts a library use, which is why this test needs a task even
    // though it has no control.
    CSpreadSheet sheet;
    EXPECT_EQ(sheet.pControl, nullptr);
    EXPECT_EQ(sheet.lpLastText, nullptr);
    // The positional accessors have no position to read.
    EXPECT_EQ(sheet.ColumnWidth().nIndex, 0);
    EXPECT_EQ(sheet.RowHeight().nIndex, 0);
    // Setters drop the value when the control is null, and the getters below answer 0, 0.0 or an
    // empty string.
    sheet.RowCount().SetNum(5);
    sheet.ColumnWidth().SetFloat(3.0f);
    sheet.CellText().SetText("x");
    EXPECT_EQ(sheet.RowCount().GetNum(), 0);
    EXPECT_EQ(sheet.ColumnWidth().GetFloat(), 0.0f);
    EXPECT_STREQ(sheet.CellText().GetText(), "");
    EXPECT_EQ(sheet.OwnerProp().pOwner, &sheet);
  });
}

}  // namespace

namespace {

TEST(GridPicture, ABitmapFirstElseAnIcon) {
  // This test doesn't use the fixture, so it resets the desktop itself at both ends.
  win::testing::ResetDesktop();
  win::RegisterBitmap("TEST", "LOGO", 16, 16);
  RunInTask([] {
    CSpreadSheet sheet;
    win::HPIC bitmap = sheet.LoadGridPicture("LOGO");
    ASSERT_TRUE(bitmap);
    std::optional<win::VbxPicture> picture = win::VbxGetPicture(bitmap);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->type, win::kPictureBitmap);
    EXPECT_NE(picture->handle, 0);
    // No bitmap of this name is registered here, so the lookup falls through to the icon.
    win::HPIC icon = sheet.LoadGridPicture("APPICON");
    if (icon) {
      // Headless icons are made up by name, so only the kind can be checked.
      ASSERT_TRUE(win::VbxGetPicture(icon));
      EXPECT_EQ(win::VbxGetPicture(icon)->type, win::kPictureIcon);
      EXPECT_EQ(win::IconName(HICON(win::VbxGetPicture(icon)->handle)), "APPICON");
    }
    // A null name finds neither a bitmap nor an icon, and the result is an empty picture handle.
    EXPECT_FALSE(sheet.LoadGridPicture(nullptr));
    // The picture belongs to the caller of LoadGridPicture; once destroyed, its handle no longer
    // resolves.
    win::VbxDestroyPicture(bitmap);
    EXPECT_FALSE(win::VbxGetPicture(bitmap));
  });
  win::testing::ResetDesktop();
}

}  // namespace
