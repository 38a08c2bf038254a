// GDI: fixed metrics, DrawText placement, objects, and the paint log that a
// repaint replaces. Clock: virtual.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win/gdi.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using win::testing::RunInTask;

// Registers the class on every call and leaves the result unchecked, so callers test the returned
// HWND. WS_POPUP gives neither caption nor border, so the client area is the whole width by height
// that the pixel sums below rely on.
HWND Plain(int width, int height) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "Plain";
  RegisterClass(&wc);
  return CreateWindow("Plain", "", WS_POPUP, 0, 0, width, height, HWND(), HMENU(), HINSTANCE(), nullptr);
}

class Gdi : public ::testing::Test {
 protected:
  // Resetting on both sides matters when an ASSERT returns early and skips DestroyWindow: the next
  // test still starts on an empty desktop.
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
};

TEST_F(Gdi, HeadlessMetricsAreFixed) {
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
  EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 17);
  // The width sits in the low word and the height in the high word: 13 * 65536 + 6 = 851974.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  HDC screen = GetDC(HWND());
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  ReleaseDC(HWND(), screen);
}

TEST_F(Gdi, DrawTextPlacesAndClips) {
  struct Case {
    UINT format;
    // "Text" measures 4 * 6 = 24 by 13 pixels. Centred it starts at (60 - 24) / 2 = 18,
    // right-aligned at 60 - 24 = 36, at the bottom at 20 - 13 = 7, and vertically centred at 7 / 2
    // = 3, rounded down.
    RECT expected;
    std::string text;
  };
  // The system font: 6 x 13 pixels a character; the box is 60 x 20.
  const Case cases[] = {
      {DT_SINGLELINE | DT_LEFT, {0, 0, 24, 13}, "Text"},
      {DT_SINGLELINE | DT_CENTER, {18, 0, 42, 13}, "Text"},
      {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, {36, 7, 60, 20}, "Text"},
      {DT_SINGLELINE | DT_VCENTER | DT_CENTER, {18, 3, 42, 16}, "Text"},
  };
  RunInTask([&] {
    HWND w = Plain(100, 100);
    ASSERT_TRUE(w);
    for (const Case& c : cases) {
      // Each case needs an empty log, because the size check below expects exactly one entry.
      win::ClearPaintLog(w);
      HDC dc = GetDC(w);
      RECT box{0, 0, 60, 20};
      DrawText(dc, "Text", -1, &box, c.format);
      ReleaseDC(w, dc);
      auto log = win::PaintLog(w);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].text, c.text);
      EXPECT_EQ(log[0].rect.left, c.expected.left) << c.format;
      EXPECT_EQ(log[0].rect.top, c.expected.top) << c.format;
      EXPECT_EQ(log[0].rect.right, c.expected.right) << c.format;
      EXPECT_EQ(log[0].rect.bottom, c.expected.bottom) << c.format;
    }
    // Clipped: only what fits the box is drawn; &x marks are not shown.
    win::ClearPaintLog(w);
    HDC dc = GetDC(w);
    // A box 30 pixels wide holds 30 / 6 = 5 characters. The mark is dropped before clipping, which
    // gives "Upgra" and not "&Upgr".
    RECT box{0, 0, 30, 13};
    DrawText(dc, "&Upgrade now", -1, &box, DT_SINGLELINE);
    ReleaseDC(w, dc);
    ASSERT_EQ(win::PaintLog(w).size(), 1u);
    EXPECT_EQ(win::PaintLog(w)[0].text, "Upgra");
    DestroyWindow(w);
  });
}

// At 6 pixels a character the first status covers x 0 to 48, the total 200 to 248 and the new
// status 0 to 90. The last one therefore hides the first entry but leaves the total, which then
// comes first in the log as the older of the two.
TEST_F(Gdi, RepaintReplacesWhatItCovers) {
  RunInTask([] {
    HWND w = Plain(300, 100);
    ASSERT_TRUE(w);
    auto paint = [&](int x, const char* text) {
      HDC dc = GetDC(w);
      TextOut(dc, x, 0, text, int(std::strlen(text)));
      ReleaseDC(w, dc);
    };
    paint(0, "  Get...");
    paint(200, "Total: 0");
    paint(0, "Invalid objects");  // the status box again: the old status goes
    auto log = win::PaintLog(w);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Total: 0");
    EXPECT_EQ(log[1].text, "Invalid objects");
    // The window shrinks: what lies beyond its client area is not shown.
    MoveWindow(w, 0, 0, 150, 100, FALSE);
    // The log is read again because the earlier copy is a snapshot. At width 150 the text starting
    // at 200 is outside, while the one ending at 90 stays.
    log = win::PaintLog(w);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Invalid objects");
    DestroyWindow(w);
  });
}

// Icons, lines and rectangles in the paint log, with the pen's and brush's
// colours; a null pen or brush draws nothing of its part.
TEST_F(Gdi, IconsLinesAndRectanglesAreRecorded) {
  using Kind = win::PaintOp::Kind;
  // The pen decides whether Line and Frame appear and the brush decides Fill; the icon depends on
  // neither.
  struct Case {
    int pen;  // PS_SOLID or PS_NULL
    bool hollowBrush;
    std::vector<Kind> expected;
  };
  const Case cases[] = {
      {PS_SOLID, false, {Kind::Icon, Kind::Line, Kind::Fill, Kind::Frame}},
      {PS_NULL, false, {Kind::Icon, Kind::Fill}},
      {PS_SOLID, true, {Kind::Icon, Kind::Line, Kind::Frame}},
  };
  RunInTask([&] {
    HWND w = Plain(200, 100);
    ASSERT_TRUE(w);
    HICON icon = LoadIcon(win::CurrentInstance(), "IPSEED");
    for (const Case& c : cases) {
      win::ClearPaintLog(w);
      HDC dc = GetDC(w);
      // Pen and brush get different colours, so an operation recorded with the wrong one shows up
      // in the checks below.
      HPEN pen = CreatePen(c.pen, 1, RGB(255, 0, 0));
      HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      // The cast gives both arms of the conditional the same type. The solid brush is created even
      // when the hollow one is selected, so the clean-up is the same for each case.
      HGDIOBJ oldBrush = SelectObject(dc, c.hollowBrush ? GetStockObject(HOLLOW_BRUSH) : HGDIOBJ(brush));
      EXPECT_TRUE(DrawIcon(dc, 2, 2, icon));
      // A null icon reports failure and must add no entry; the expected lists hold a single Icon.
      EXPECT_FALSE(DrawIcon(dc, 2, 2, HICON()));
      MoveTo(dc, 40, 10);
      LineTo(dc, 90, 10);
      Rectangle(dc, 100, 20, 150, 60);
      // The old objects go back in before the deletes, since an object still selected into a DC
      // cannot be deleted.
      SelectObject(dc, oldPen);
      SelectObject(dc, oldBrush);
      ReleaseDC(w, dc);
      DeleteObject(pen);
      DeleteObject(brush);
      const auto log = win::PaintLog(w);
      std::vector<Kind> kinds;
      for (const auto& op : log) kinds.push_back(op.kind);
      // Order counts as well: one Rectangle call logs its Fill before its Frame.
      EXPECT_EQ(kinds, c.expected) << c.pen << c.hollowBrush;
      for (const auto& op : log) {
        if (op.kind == Kind::Icon) {
          EXPECT_EQ(op.text, "IPSEED");
          EXPECT_EQ(op.rect.right - op.rect.left, 32);
        }
        if (op.kind == Kind::Line || op.kind == Kind::Frame) {
          EXPECT_EQ(op.color, RGB(255, 0, 0));
        }
        if (op.kind == Kind::Fill) {
          EXPECT_EQ(op.color, RGB(0, 0, 255));
        }
      }
    }
    DestroyWindow(w);
  });
}

// Deletion fails while the font is selected, succeeds once the old font is back, and fails again
// on the dead handle. Stock objects refuse deletion even when nothing has selected them.
TEST_F(Gdi, ObjectsSelectedCannotBeDeleted) {
  HDC dc = CreateCompatibleDC(HDC());
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HFONT font = CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0x21, "Arial");
  HGDIOBJ oldFont = SelectObject(dc, font);
  EXPECT_FALSE(DeleteObject(font));
  SelectObject(dc, oldFont);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font));  // stale now
  EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  COLORREF colour = 0;
  // For a brush, GetObject here fills a bare COLORREF and returns the number of bytes written.
  EXPECT_EQ(GetObject(brush, sizeof colour, &colour), int(sizeof colour));
  EXPECT_EQ(colour, RGB(1, 2, 3));
  // A null font falls back to the system font, whose height is the 13 used in the placement sums.
  EXPECT_EQ(win::FontMetrics(HFONT()).tmHeight, 13);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
