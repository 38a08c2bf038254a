// A VBX control from a dialog template: made through the control registry
// with its initial values, rendered with its own text, and double-clicked by
// a script line. Clock: virtual.
#include <gtest/gtest.h>

#include "grid/exports.h"
#include "grid/properties.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "win/dialog.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;

// Keeps event names in arrival order and ignores the event block, so the test can check which
// events fired and in what sequence, but not their arguments.
struct Events final : win::VbxHost {
  std::vector<std::string> seen;
  void FireEvent(win::VbxControl& control, WORD number, const win::VbxEventBlock&) override {
    seen.push_back(control.EventName(number));
  }
};

// One static instance links TableProc, which attaches it to the control, with the test body, which
// reads the list.
Events& Host() {
  static Events events;
  return events;
}

BOOL TableProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    DestroyWindow(hwnd);  // a modeless dialog's close
    return TRUE;
  }
  if (message == WM_INITDIALOG) {
    win::VbxControl* grid = win::VbxControlOf(GetDlgItem(hwnd, 102));
    EXPECT_TRUE(grid);
    // EXPECT_TRUE records a failure but carries on, so this return prevents a null dereference
    // below.
    if (!grid) return TRUE;
    grid->SetHost(&Host());
    // The active row and column pick the cell that kCellText writes, so both are set before the
    // text.
    grid->SetNumProperty(grid::prop::kActiveRow, 0, 0);
    grid->SetNumProperty(grid::prop::kActiveColumn, 0, 1);
    grid->SetStrProperty(grid::prop::kCellText, 0, "ifIndex");
    return TRUE;
  }
  return FALSE;
}

int TableApp(HINSTANCE instance, HINSTANCE, const char*, int) {
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  t.caption = "Table Dialog";
  t.cx = 214;
  t.cy = 180;
  // The id 102 must match the GetDlgItem call in TableProc and the script lines.
  win::DialogItem item{win::kVbxItemClass, 102, "SSPP20.VBX;SpreadSheet;IDC_SPREAD1", 0, 40, 213, 96,
                       WS_VISIBLE | WS_BORDER};
  item.initialValues = {{grid::prop::kColumnCount, 2}, {grid::prop::kRowCount, 3}};
  t.items.push_back(item);
  HWND dlg = CreateDialogIndirectParam(instance, t, HWND(), TableProc, 0);
  if (!dlg) return 1;
  MSG msg;
  // Nothing here posts a quit message; the loop ends once TableProc has destroyed the dialog and
  // IsWindow turns false.
  while (IsWindow(dlg) && GetMessage(&msg, HWND(), 0, 0)) {
    if (!IsDialogMessage(dlg, &msg)) DispatchMessage(&msg);
  }
  return 0;
}

TEST(Vbx, GridFromTemplateRenderedAndDoubleClicked) {
  win::testing::ResetDesktop();
  grid::RegisterGridModule();
  win::RegisterProgram("tableapp", TableApp);
  // The host is static and would otherwise keep names from an earlier run in the same process.
  Host().seen.clear();
  ui::ParsedScript script = ui::ParseScript(
      "start tableapp\n"
      "wait text \"Table Dialog\" \"vbx 102 SpreadSheet \\\"IDC_SPREAD1\\\"\"\n"
      "dblclick \"Table Dialog\" 102 1 0\n"
      "dblclick \"Table Dialog\" 102 9 9\n"
      "close \"Table Dialog\"\n");
  ASSERT_FALSE(script.error) << script.error->message;
  ASSERT_TRUE(ui::StartScript(script.actions));
  // StartScript only begins the run, so the error is read after running turns false.
  ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
  ASSERT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
  // A double click on the title cell: a click, then the double click; outside the grid: nothing.
  EXPECT_EQ(Host().seen, (std::vector<std::string>{"CLICK", "DBLCLICK"}));
  // Lets the app's task finish before the desktop is reset and the grid module unregistered.
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }));
  win::testing::ResetDesktop();
  grid::UnregisterGridModule();
}

}  // namespace
