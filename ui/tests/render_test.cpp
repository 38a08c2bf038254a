// Renderings: a window that paints coloured text, controls whose parent
// colours them through WM_CTLCOLOR, owner-drawn bitmap buttons. Clock: virtual.
#include <gtest/gtest.h>

#include <cctype>

#include "ui/headless.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;
using win::testing::RunInTask;

// Paints one text on a filled box and one beside it, and answers its children's colour requests,
// so a single window yields the fills, texts and control colours that the Render test compares.
LRESULT Bands(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // The edges 4,2 to 80,18 give the 76x16 fill in the rendering. DT_BOTTOM puts the text at y 5,
    // 13 above the bottom edge of 18.
    RECT status{4, 2, 80, 18};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &status, blue);
    DeleteObject(blue);
    // With a transparent background the text is reported by its own colour alone; the OPAQUE text
    // further down also reports the colour behind it, "on #C0C0C0".
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawText(dc, "  Get...", -1, &status, DT_SINGLELINE | DT_BOTTOM | DT_LEFT);
    SetBkMode(dc, OPAQUE);
    SetTextColor(dc, RGB(0, 0, 128));
    SetBkColor(dc, RGB(192, 192, 192));
    TextOut(dc, 84, 4, "Total: 3", 8);
    EndPaint(hwnd, &ps);
    return 0;
  }
  // In Win16 the high word of lParam holds the control type and wParam holds the device context.
  // Other control types fall through to DefWindowProc.
  if (message == WM_CTLCOLOR && HIWORD(DWORD(lParam)) == CTLCOLOR_STATIC) {
    SetTextColor(HDC(WORD(wParam)), RGB(255, 0, 0));
    // The returned brush does not alter the text background, which stays at its default because
    // SetBkColor is not called: the label reads "on #FFFFFF", not light gray. A stock brush needs
    // no DeleteObject.
    return LRESULT(GetStockObject(LTGRAY_BRUSH).value());
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(Render, PaintedColouredTextAndColouredControls) {
  // There is no fixture here, so the test resets the shared desktop itself, before and after.
  win::testing::ResetDesktop();
  std::string rendering, compact;
  RunInTask([&] {
    WNDCLASS wc;
    wc.lpfnWndProc = Bands;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "Bands";
    // A failed ASSERT leaves only this lambda; the comparisons after RunInTask still run, then
    // against empty strings.
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("Bands", "Table Dialog - hub1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                          HWND(), HMENU(), HINSTANCE(), nullptr);
    HWND label = CreateWindow("STATIC", "Device", WS_CHILD | WS_VISIBLE, 4, 40, 60, 13, w, HMENU(7), HINSTANCE(), nullptr);
    HWND hidden = CreateWindow("BUTTON", "&Help", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 70, 40, 40, 14, w, HMENU(173),
                               HINSTANCE(), nullptr);
    // A hidden control keeps its line in both renderings, marked "hidden".
    ShowWindow(hidden, SW_HIDE);
    // The task paints when its queue is empty, as Win16 did.
    PumpUntil([&] { return !win::PaintLog(w).empty() && !win::PaintLog(label).empty(); });
    // Both renderings must be taken before DestroyWindow; the strings live outside the lambda so
    // they can be compared afterwards.
    rendering = ui::RenderWindow(w);
    compact = ui::RenderWindow(w, ui::Rendering::kCompact);
    EXPECT_EQ(ui::FindTopWindow("Table Dialog - hub1"), w);
    // A title has to match in full: the leading part "Table Dialog" finds nothing.
    EXPECT_FALSE(ui::FindTopWindow("Table Dialog"));
    DestroyWindow(w);
  });
  // "Total: 3" is painted last but listed before "  Get...": it sits at y 4, the other at y 5.
  EXPECT_EQ(rendering,
            "window \"Table Dialog - hub1\" class Bands\n"
            "  fill #0000FF at 4,2 76x16\n"
            "  text \"Total: 3\" #000080 on #C0C0C0 at 84,4\n"
            "  text \"  Get...\" #FFFFFF at 4,5\n"
            "  static 7 \"Device\" colour #FF0000 on #FFFFFF\n"
            "  button 173 \"&Help\" hidden\n");
  // As a person reads it: the box with its colour and its text, the text
  // outside it; no places.
  EXPECT_EQ(compact,
            "window \"Table Dialog - hub1\" class Bands\n"
            "  box #0000FF \"  Get...\"\n"
            "  text \"Total: 3\"\n"
            "  static 7 \"Device\" colour #FF0000 on #FFFFFF\n"
            "  button 173 \"&Help\" hidden\n");
  win::testing::ResetDesktop();
}

}  // namespace

namespace {

// The parent draws its owner-drawn buttons with bitmaps named after their
// text and state, as the framework's bitmap buttons do.
BOOL ButtonsProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  // TRUE for WM_INITDIALOG lets the dialog set the default focus; FALSE for other messages leaves
  // them to the dialog's default handling.
  if (message != WM_DRAWITEM) return message == WM_INITDIALOG;
  const auto* dis = win::ResolveFar<DRAWITEMSTRUCT>(DWORD(lParam));
  if (!dis) return FALSE;
  std::string name = win::StoredWindowTitle(dis->hwndItem);
  // The cast keeps toupper defined for characters with a negative char value.
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Disabled is tested before selected, so a button in both states gets "X". "Save" disabled
  // becomes "SAVEX", and "Print" in neither state becomes "PRINTU".
  name += (dis->itemState & ODS_DISABLED) ? "X" : (dis->itemState & ODS_SELECTED) ? "D" : "U";
  HDC memory = CreateCompatibleDC(dis->hDC);
  HBITMAP bitmap = LoadBitmap(win::CurrentInstance(), name.c_str());
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dis->hDC, 0, 0, 24, 22, memory, 0, 0, SRCCOPY);
  // The bitmap must be out of the memory context before it is deleted, since GDI does not delete a
  // bitmap that is still selected.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return TRUE;
}

TEST(Render, OwnerDrawnBitmapButtonsShowTheirBitmap) {
  win::testing::ResetDesktop();
  // Each button has a bitmap for all three suffixes, so the name in the rendering shows which
  // state ButtonsProc chose.
  for (const char* name : {"PRINTU", "PRINTD", "PRINTX", "SAVEU", "SAVED", "SAVEX"}) {
    win::RegisterBitmap("TEST", name, 24, 22);
  }
  std::string rendering;
  RunInTask([&] {
    win::DialogTemplate t;
    t.caption = "Bitmaps";
    t.cx = 100;
    t.cy = 40;
    // Nothing calls ShowWindow on this dialog, so the template itself must make it visible for its
    // buttons to be painted.
    t.style |= WS_VISIBLE;
    t.items = {{"BUTTON", 105, "Print", 18, 2, 16, 14, WS_VISIBLE | BS_OWNERDRAW},
               {"BUTTON", 106, "Save", 34, 2, 16, 14, WS_VISIBLE | BS_OWNERDRAW | WS_DISABLED}};
    // This dialog is modeless: the call returns at once, the test pumps the messages itself, and
    // DestroyWindow ends it rather than EndDialog.
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), ButtonsProc, 0);
    ASSERT_TRUE(dlg);
    PumpUntil([&] { return !win::PaintLog(GetDlgItem(dlg, 106)).empty(); });
    rendering = ui::RenderWindow(dlg);
    DestroyWindow(dlg);
  });
  // The parent does the drawing, but into each button's own context, so the bitmaps are listed
  // under their buttons at 0,0.
  EXPECT_EQ(rendering,
            "window \"Bitmaps\"\n"
            "  button 105 \"Print\" owner-drawn\n"
            "    bitmap \"PRINTU\" at 0,0\n"
            "  button 106 \"Save\" owner-drawn disabled\n"
            "    bitmap \"SAVEX\" at 0,0\n");
  win::testing::ResetDesktop();
}

}  // namespace
