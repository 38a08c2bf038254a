// Renderings: a window that paints coloured text, and controls whose parent
// colours them through WM_CTLCOLOR. Clock: virtual.
#include <gtest/gtest.h>

#include "ui/headless.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;
using win::testing::RunInTask;

LRESULT Bands(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT status{4, 2, 80, 18};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &status, blue);
    DeleteObject(blue);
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
  if (message == WM_CTLCOLOR && HIWORD(DWORD(lParam)) == CTLCOLOR_STATIC) {
    SetTextColor(HDC(WORD(wParam)), RGB(255, 0, 0));
    return LRESULT(GetStockObject(LTGRAY_BRUSH).value());
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(Render, PaintedColouredTextAndColouredControls) {
  win::testing::ResetDesktop();
  std::string rendering;
  RunInTask([&] {
    WNDCLASS wc;
    wc.lpfnWndProc = Bands;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "Bands";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("Bands", "Table Dialog - hub1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                          HWND(), HMENU(), HINSTANCE(), nullptr);
    HWND label = CreateWindow("STATIC", "Device", WS_CHILD | WS_VISIBLE, 4, 40, 60, 13, w, HMENU(7), HINSTANCE(), nullptr);
    HWND hidden = CreateWindow("BUTTON", "&Help", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 70, 40, 40, 14, w, HMENU(173),
                               HINSTANCE(), nullptr);
    ShowWindow(hidden, SW_HIDE);
    // The task paints when its queue is empty, as Win16 did.
    PumpUntil([&] { return !win::PaintLog(w).empty() && !win::PaintLog(label).empty(); });
    rendering = ui::RenderWindow(w);
    EXPECT_EQ(ui::FindTopWindow("Table Dialog - hub1"), w);
    EXPECT_FALSE(ui::FindTopWindow("Table Dialog"));
    DestroyWindow(w);
  });
  EXPECT_EQ(rendering,
            "window \"Table Dialog - hub1\" class Bands\n"
            "  text \"Total: 3\" #000080 on #C0C0C0 at 84,4\n"
            "  text \"  Get...\" #FFFFFF at 4,5\n"
            "  static 7 \"Device\" colour #FF0000 on #FFFFFF\n"
            "  button 173 \"&Help\" hidden\n");
  win::testing::ResetDesktop();
}

}  // namespace
