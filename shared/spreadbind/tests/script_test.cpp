// A person's double click, played by a UI script, reaching a program's
// binding: the program sorts by the double-clicked title and the rendering
// shows the new order and the sort mark. Clock: virtual.
#include <gtest/gtest.h>

#include <memory>

#include "framework/wnd.h"
#include "grid/exports.h"
#include "spreadbind/spreadsheet.h"
#include "spreadbind_test_support.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "win/dialog.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;

// The handler turns a header double click into property writes: the block and sort key first, then
// the command, then the marks on the titles. TablePop builds the dialog, binds the sheet to its
// control and pumps messages, while Parent hands the control's events on to the sheet. The test
// drives that program with a script and reads the rendered text.
class SortingSheet : public CSpreadSheet {
 public:
  void OnSpreadEvent4(LONG column, LONG row) override {
    // Row 0 holds the titles, so a double click on a data row changes nothing.
    if (row != 0) return;
    ActiveRow().SetNum(1);
    BlockEndRow().SetNum(RowCount().GetNum());
    ActiveColumn().SetNum(1);
    BlockEndColumn().SetNum(ColumnCount().GetNum());
    SortMode().SetNum(0);
    SortKeyColumn(1).SetNum(column);
    SortKeyDirection(1).SetNum(1);
    // The sort uses the block, key and direction written above, so this write follows them.
    GridCommand().SetNum(25);
    ActiveRow().SetNum(0);
    for (LONG c = 1; c <= ColumnCount().GetNum(); ++c) {
      ActiveColumn().SetNum(c);
      // Writing 0 to the other titles clears an earlier mark: for column 2 of two, column 1 gets 0
      // and column 2 gets 1.
      Prop5().SetNum(c == column ? 1 : 0);
    }
  }
};

class Parent : public CWnd {
 public:
  // Borrowed, and set before Attach, because OnVbxEvent dereferences it.
  CSpreadSheet* sheet = nullptr;
  BOOL OnVbxEvent(UINT, const VBXEVENT& event) override {
    sheet->OnVBXEvent(event.iEvent, event.pControl, event.lpParams, event.cParams);
    return TRUE;
  }
};

BOOL TableProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    // The dialog is modeless, so it is ended with DestroyWindow, not EndDialog.
    DestroyWindow(hwnd);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

int TablePop(HINSTANCE instance, HINSTANCE, const char*, int) {
  SortingSheet sheet;
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  t.caption = "Table Dialog";
  t.cx = 214;
  t.cy = 180;
  t.items = {spreadbind_test::VbxItem(102, "SSPP20.VBX;SpreadSheet;IDC_SPREAD1", {{43, 2}, {44, 0}})};
  HWND dlg = CreateDialogIndirectParam(instance, t, HWND(), TableProc, 0);
  if (!dlg) return 1;
  CVBControl control;
  if (!control.AttachControl(GetDlgItem(dlg, 102))) return 1;
  sheet.pControl = &control;
  Parent parent;
  parent.sheet = &sheet;
  parent.Attach(dlg);
  sheet.ActiveRow().SetNum(0);
  const char* titles[] = {"ifIndex", "ifDescr"};
  for (LONG c = 1; c <= 2; ++c) {
    sheet.ActiveColumn().SetNum(c);
    sheet.CellText().SetText(titles[c - 1]);
  }
  const char* rows[] = {"1\tzeta", "2\talpha", "3\tmu"};
  for (const char* row : rows) {
    LONG r = sheet.RowCount().GetNum() + 1;
    sheet.RowCount().SetNum(r);
    sheet.ActiveRow().SetNum(r);
    sheet.BlockEndRow().SetNum(r);
    sheet.ActiveColumn().SetNum(1);
    sheet.BlockEndColumn().SetNum(2);
    sheet.GridCommand().SetNum(7);
    sheet.BlockText().SetText(row);
  }
  MSG msg;
  // TableProc posts no quit message, so the loop ends by testing the window before it waits again.
  while (IsWindow(dlg) && GetMessage(&msg, HWND(), 0, 0)) {
    if (!IsDialogMessage(dlg, &msg)) DispatchMessage(&msg);
  }
  parent.Detach();
  return 0;
}

TEST(Script, ADoubleClickedTitleSortsThroughTheBinding) {
  win::testing::ResetDesktop();
  grid::RegisterGridModule();
  win::RegisterProgram("tablepop", TablePop);
  // The handler sets the mark after sorting, so once "ifDescr ^" shows, the rows are already in
  // their new order.
  ui::ParsedScript script = ui::ParseScript(
      "start tablepop\n"
      "wait text \"Table Dialog\" \"zeta\"\n"
      "dblclick \"Table Dialog\" 102 2 0\n"
      "wait text \"Table Dialog\" \"ifDescr ^\"\n");
  ASSERT_FALSE(script.error) << script.error->message;
  ASSERT_TRUE(ui::StartScript(script.actions));
  ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
  ASSERT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
  std::string shown = ui::RenderWindow(ui::FindTopWindow("Table Dialog"));
  std::size_t alpha = shown.find("alpha"), mu = shown.find("mu"), zeta = shown.find("zeta");
  // Checking zeta is enough: npos is the largest size_t, so a missing alpha or mu fails a
  // comparison below.
  ASSERT_NE(zeta, std::string::npos) << shown;
  EXPECT_LT(alpha, mu) << shown;
  EXPECT_LT(mu, zeta) << shown;
  ui::ParsedScript close = ui::ParseScript("close \"Table Dialog\"\n");
  ASSERT_TRUE(ui::StartScript(close.actions));
  // The program must have ended before the grid module it uses is unregistered.
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }));
  win::testing::ResetDesktop();
  grid::UnregisterGridModule();
}

}  // namespace
