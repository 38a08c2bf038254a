// The static control: a text, an icon, or a filled or framed rectangle.
#include "controls_internal.h"

namespace win::controls {

// Keeps no separate icon or caption: both live in the window text, which painting reads according
// to the style.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
  switch (message) {
    case WM_NCCREATE:
      Get(hwnd, ControlState::Kind::Static);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
      Drop(hwnd);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the text first, then the whole control is marked for
      // repainting.
      LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case STM_SETICON: {
      // Only the icon's name is kept, as the window text; painting loads the icon from it.
      StoreText(hwnd, IconName(HICON(wParam)));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN:
      ParentNotifyButtonDown(hwnd, lParam);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      // The low five bits hold the kind of static; flags such as SS_NOPREFIX lie above them.
      const DWORD kind = style & 0x1F;
      // The DC is null when no provider is set. BeginPaint has then still cleared the update, so
      // WM_PAINT does not keep coming back.
      if (dc) {
        if (kind == SS_BLACKRECT || kind == SS_GRAYRECT || kind == SS_WHITERECT) {
          int colour = kind == SS_BLACKRECT ? COLOR_WINDOWFRAME : kind == SS_GRAYRECT ? COLOR_BACKGROUND : COLOR_WINDOW;
          HBRUSH brush = CreateSolidBrush(GetSysColor(colour));
          FillRect(dc, &client, brush);
          DeleteObject(brush);
        } else if (kind == SS_ICON) {
          DrawIcon(dc, 0, 0, LoadIcon(HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE)), Text(hwnd).c_str()));
        } else if (kind != SS_BLACKFRAME) {
          HBRUSH brush = AskColours(hwnd, dc, CTLCOLOR_STATIC);
          FillRect(dc, &client, brush);
          // Set after AskColours, so the grey of a disabled control wins over a text colour chosen
          // there.
          if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
          // Simple and no-wrap texts stay on one line; the other kinds wrap at words. A message
          // box's text, SS_LEFT with SS_NOPREFIX, is drawn left-aligned, wrapped and with its
          // ampersands shown.
          UINT format = kind == SS_CENTER ? DT_CENTER | DT_WORDBREAK
                        : kind == SS_RIGHT ? DT_RIGHT | DT_WORDBREAK
                        : (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE
                                                                           : DT_LEFT | DT_WORDBREAK;
          if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
          const std::string text = Text(hwnd);
          DrawText(dc, text.c_str(), -1, &client, format | DT_EXPANDTABS);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace win::controls
