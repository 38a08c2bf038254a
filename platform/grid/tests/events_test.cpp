/*
 * Checks which events a grid fires, when it asks for repaints, and how controls are made through
 * the VBX class registry. The event tests click cells of a small grid and compare what a
 * RecordingHost saw; its onEvent hook runs while the event is being fired, so a handler can change
 * or even destroy the grid between two events. Where a test has a host, it is declared before the
 * grid and so outlives it. The registry tests run after RegisterGridModule, because creating a
 * control by name depends on that registration.
 */
#include <gtest/gtest.h>

#include "grid/exports.h"
#include "grid_test_support.h"

namespace {

using namespace grid::prop;
using grid_test::MakeGrid;
using grid_test::Num;
using grid_test::RecordedEvent;
using grid_test::RecordingHost;


TEST(GridEvents, ClicksRaiseEventsWithRowThenColumn) {
  struct Case {
    const char* what;
    bool twice;
    LONG column, row;
    std::vector<RecordedEvent> events;
  };
  // The click calls take column then row, but the event carries row then column: a click at column
  // 2, row 3 is recorded as {3, 2}. Titles and row headers count as cells, while a position
  // outside the 3 x 3 sheet fires nothing.
  const Case cases[] = {
      {"click on a data cell", false, 2, 3, {{grid::event::kClick, {3, 2}}}},
      {"click on a title", false, 1, 0, {{grid::event::kClick, {0, 1}}}},
      {"click on a row header", false, 0, 1, {{grid::event::kClick, {1, 0}}}},
      {"double click: its first press, then the double click", true, 3, 0,
       {{grid::event::kClick, {0, 3}}, {grid::event::kDblClick, {0, 3}}}},
      {"click right of the last column", false, 4, 1, {}},
      {"click below the last row", false, 1, 4, {}},
      {"double click at a negative cell", true, -1, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    auto g = MakeGrid(3, 3, &host);
    if (c.twice)
      g->DoubleClickCell(c.column, c.row);
    else
      g->ClickCell(c.column, c.row);
    EXPECT_EQ(host.events, c.events);
  }
}

TEST(GridEvents, EventNamesAndNumbers) {
  auto g = MakeGrid(1, 1);
  // Names are matched without regard to case but as a whole, so CLICKS does not pass for CLICK. An
  // unknown name gives no number, and an unknown number gives a null name.
  EXPECT_EQ(g->EventNumber("CLICK"), grid::event::kClick);
  EXPECT_EQ(g->EventNumber("DblClick"), grid::event::kDblClick);
  EXPECT_EQ(g->EventNumber("customfunction"), grid::event::kCustomFunction);
  EXPECT_EQ(g->EventNumber("CLICKS"), std::nullopt);
  EXPECT_EQ(g->EventNumber(""), std::nullopt);
  EXPECT_STREQ(g->EventName(grid::event::kDblClick), "DBLCLICK");
  EXPECT_EQ(g->EventName(29), nullptr);
}

TEST(GridEvents, HandlerMayWriteIntoTheBlock) {
  RecordingHost host;
  auto g = MakeGrid(2, 2, &host);
  // The host copies the entries before it calls this handler, so the 70000 written here could show
  // up in the second event only if the grid used the same block again.
  host.onEvent = [](win::VbxControl&, WORD, const win::VbxEventBlock& block) {
    ASSERT_EQ(block.count, grid::event::kCellEntryCount);
    *static_cast<LONG*>(block.entries[grid::event::kCellRowEntry]) = 70000;
  };
  g->DoubleClickCell(1, 1);
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[1].entries, (std::vector<LONG>{1, 1}));  // each event gets a fresh block
}

TEST(GridEvents, HandlerMayDestroyTheControl) {
  RecordingHost host;
  auto g = MakeGrid(2, 2, &host);
  host.onEvent = [&](win::VbxControl&, WORD, const win::VbxEventBlock&) { g.reset(); };
  // The handler empties g during the call, so the call goes through a plain pointer. Once the
  // first event returns, the grid is gone and the double click must stop without touching its
  // members.
  grid::SpreadSheet* raw = g.get();
  raw->DoubleClickCell(1, 1);  // the dialog closed on the first click
  EXPECT_EQ(g, nullptr);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].number, grid::event::kClick);
}

TEST(GridEvents, HandlerMayChangeTheSheet) {
  RecordingHost host;
  auto g = MakeGrid(2, 3, &host);
  Num(*g, kRowSelectMode, 3);
  // All data rows vanish during the first event, although the double click is on row 3. The second
  // event is still fired, and no row may remain selected.
  host.onEvent = [&](win::VbxControl&, WORD, const win::VbxEventBlock&) { Num(*g, kRowCount, 0); };
  g->DoubleClickCell(1, 3);
  EXPECT_EQ(host.events.size(), 2u);
  EXPECT_EQ(Num(*g, kSelectedRowCount), 0);
}

TEST(GridEvents, RepaintsAreAskedOnlyWhileRedrawIsOn) {
  RecordingHost host;
  auto g = MakeGrid(2, 2, &host);
  Num(*g, kRedrawEnabled, 0);
  // Read after redraw goes off, so repaints asked for while the grid was being set up do not
  // count.
  int before = host.invalidations;
  g->SetCellTextAt(1, 1, "a");
  Num(*g, kRowCount, 5);
  EXPECT_EQ(host.invalidations, before);
  Num(*g, kRedrawEnabled, 1);
  EXPECT_GT(host.invalidations, before);
}

TEST(GridEvents, NoHostNoEvents) {
  auto g = MakeGrid(2, 2);
  g->DoubleClickCell(1, 1);  // nothing to tell, nothing breaks
  SUCCEED();
}

// ---- the VBX class registry ----

class VbxRegistry : public ::testing::Test {
 protected:
  void SetUp() override { grid::RegisterGridModule(); }
  void TearDown() override { grid::UnregisterGridModule(); }
};

TEST_F(VbxRegistry, TemplateEntryCreatesTheGrid) {
  auto text = win::ParseVbxControlText("SSPP20.VBX;SpreadSheet;Spread2");
  ASSERT_TRUE(text);
  win::VbxCreateInfo info;
  info.name = text->name;
  // No real window is needed: the handle serves as the key by which FindSpreadSheet finds the
  // control.
  info.window = HWND(0x1234);
  info.font = win::VbxFont{"Arial", -180, 700};
  info.initialValues = {{kColumnCount, 9}, {kRowCount, 0}, {kIntegerTextColor, 0xA0A0A0}, {kRowSelectMode, 4}};
  // The module is found despite its folder and lower case, and the class despite its upper case;
  // ClassName still gives the registered spelling.
  auto control = win::CreateVbxControl("c:\\windows\\system\\sspp20.vbx", "SPREADSHEET", info);
  ASSERT_TRUE(control);
  EXPECT_STREQ(control->ClassName(), "SpreadSheet");
  EXPECT_EQ(control->Name(), "Spread2");
  EXPECT_EQ(control->Font().weight, 700);
  EXPECT_EQ(control->GetNumProperty(kColumnCount, 0), 9);
  EXPECT_EQ(control->GetNumProperty(kIntegerTextColor, 0), 0xA0A0A0);
  EXPECT_EQ(grid::FindSpreadSheet(HWND(0x1234)), control.get());
  // A new window must replace the old key, not add a second one, and destroying the control must
  // remove it, or the lookup would return a dead pointer.
  control->SetWindow(HWND(0x2000));
  EXPECT_EQ(grid::FindSpreadSheet(HWND(0x1234)), nullptr);
  EXPECT_EQ(grid::FindSpreadSheet(HWND(0x2000)), control.get());
  control.reset();
  EXPECT_EQ(grid::FindSpreadSheet(HWND(0x2000)), nullptr);
}

TEST_F(VbxRegistry, UnknownClassesCreateNothing) {
  EXPECT_TRUE(win::IsVbxClassRegistered("SSPP20.VBX", "SpreadSheet"));
  EXPECT_FALSE(win::IsVbxClassRegistered("SSPP20.VBX", "Chart"));
  EXPECT_EQ(win::CreateVbxControl("SSPP20.VBX", "Chart", {}), nullptr);
  EXPECT_EQ(win::CreateVbxControl("OTHER.VBX", "SpreadSheet", {}), nullptr);
  // TearDown unregisters again after this, so the call has to bear being repeated.
  grid::UnregisterGridModule();
  EXPECT_EQ(win::CreateVbxControl("SSPP20.VBX", "SpreadSheet", {}), nullptr);
}

// A control text needs exactly three parts, none of them empty; a missing or a fourth part makes
// the whole text invalid.
TEST(VbxControlText, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    const char* module;
    const char* className;
    const char* name;
  };
  const Case cases[] = {
      {"SSPP20.VBX;SpreadSheet;Spread1", true, "SSPP20.VBX", "SpreadSheet", "Spread1"},
      {"SSPP20.VBX;SpreadSheet", false, "", "", ""},
      {"SSPP20.VBX;;Spread1", false, "", "", ""},
      {";SpreadSheet;Spread1", false, "", "", ""},
      {"SSPP20.VBX;SpreadSheet;", false, "", "", ""},
      {"A;B;C;D", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = win::ParseVbxControlText(c.text);
    ASSERT_EQ(bool(parsed), c.ok);
    // A refused text has no parsed value to look into.
    if (!c.ok) continue;
    EXPECT_EQ(parsed->module, c.module);
    EXPECT_EQ(parsed->className, c.className);
    EXPECT_EQ(parsed->name, c.name);
  }
}

}  // namespace
