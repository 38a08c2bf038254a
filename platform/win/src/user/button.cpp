// The button control: push and default push buttons, check boxes, radio
// buttons, group boxes and owner-drawn buttons (whose parent draws them on
// WM_DRAWITEM). A click is the button going down and coming up on it.
#include <algorithm>

#include "controls_internal.h"
#include "win/keyboard.h"
#include "win/tokens.h"

namespace win::controls {
namespace {

// The low four bits of the style hold the button type; the style flags lie above them.
DWORD Type(HWND hwnd) { return DWORD(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F; }

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// An automatic radio button checks itself and clears the others of its group.
void CheckInGroup(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  std::vector<HWND> siblings;
  // The siblings are gathered before any message is sent, so the walk does not depend on what the
  // handlers do to the window list.
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) siblings.push_back(w);
  auto self = std::find(siblings.begin(), siblings.end(), hwnd);
  if (self == siblings.end()) return;
  // A group runs from the nearest WS_GROUP at or before the button to just before the next one.
  // With siblings A, B, C, D and the flag on A and D, a click on C steps back to A, clears A and
  // B, checks C and stops at D.
  auto first = self;
  while (first != siblings.begin() && !(GetWindowLong(*first, GWL_STYLE) & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    if (it != first && (GetWindowLong(*it, GWL_STYLE) & WS_GROUP)) break;
    if (Type(*it) == BS_AUTORADIOBUTTON) SendMessage(*it, BM_SETCHECK, *it == hwnd ? 1 : 0, 0);
  }
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even when there is no control state, because the window would
  // otherwise stay invalid and keep getting WM_PAINT.
  HDC dc = BeginPaint(hwnd, &ps);
  Control* c = Find(hwnd);
  if (dc && c) {
    RECT client;
    GetClientRect(hwnd, &client);
    const DWORD type = Type(hwnd);
    if (type == BS_OWNERDRAW) {
      DRAWITEMSTRUCT dis;
      dis.CtlType = ODT_BUTTON;
      dis.CtlID = UINT(GetDlgCtrlID(hwnd));
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (c->pushed ? ODS_SELECTED : 0) | (GetFocus() == hwnd ? ODS_FOCUS : 0) |
                      (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
      dis.hwndItem = hwnd;
      dis.hDC = dc;
      dis.rcItem = client;
      // The parent receives the structure as a token in lParam. SendMessage returns only after the
      // parent has drawn, so the local structure and its token last long enough.
      win::ScopedFarToken token(&dis, sizeof dis);
      if (HWND parent = GetParent(hwnd)) SendMessage(parent, WM_DRAWITEM, WPARAM(dis.CtlID), token.lParam());
    } else {
      HBRUSH brush = AskColours(hwnd, dc, CTLCOLOR_BTN);
      // A group box surrounds other controls, so its inside is not filled.
      if (type != BS_GROUPBOX) FillRect(dc, &client, brush);
      // Set after AskColours, so that grey wins over a text colour chosen there.
      if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      const std::string text = Text(hwnd);
      RECT r = client;
      UINT format = DT_SINGLELINE | DT_VCENTER;
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) format |= DT_CENTER;
      if (IsCheck(type) || IsRadio(type)) r.left += 16;  // the box
      if (type == BS_GROUPBOX) {
        format = DT_SINGLELINE | DT_LEFT;
        r.left += 8;
      }
      DrawText(dc, text.c_str(), -1, &r, format);
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD type = Type(hwnd);
  switch (message) {
    case WM_NCCREATE:
      // The state is set up here and dropped on WM_NCDESTROY. The other messages use Find and cope
      // with finding none.
      Get(hwnd, ControlState::Kind::Button);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
      Drop(hwnd);
      return 0;
    // Tells the dialog code what kind of button this is; a default push button answers 0x2000 |
    // 0x0010 = 0x2010.
    case WM_GETDLGCODE: {
      constexpr LRESULT kButton = 0x2000, kDefPush = 0x0010, kUndefPush = 0x0020, kRadio = 0x0040, kStatic = 0x0100;
      if (type == BS_GROUPBOX) return kStatic;
      if (type == BS_DEFPUSHBUTTON) return kButton | kDefPush;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return kButton | kUndefPush;
      return IsRadio(type) ? kButton | kRadio : kButton;
    }
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // Only WM_SETTEXT needs the default handling, which stores the new caption. All four
      // messages change how the button looks, so each one repaints it.
      LRESULT r = message == WM_SETTEXT ? DefWindowProc(hwnd, message, wParam, lParam) : 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
      // The space bar presses the focused button as the mouse does.
      if (wParam != VK_SPACE) return DefWindowProc(hwnd, message, wParam, lParam);
      if (message == WM_KEYUP) return ButtonProc(hwnd, WM_LBUTTONUP, 0, 0);
      [[fallthrough]];
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Reached by mouse only, as a key press is not reported to the parent this way. The parent
      // may destroy or disable the button in response, hence the checks that follow.
      if (message != WM_KEYDOWN) ParentNotifyButtonDown(hwnd, lParam);
      if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd) || type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      if (Control* c = Find(hwnd)) c->pushed = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      Control* c = Find(hwnd);
      // A release without an earlier press on this button is no click.
      if (!c || !c->pushed) return 0;
      // Cleared before the parent is told, so a BM_GETSTATE from its BN_CLICKED handler no longer
      // sees the button as pushed.
      c->pushed = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      // Automatic types change their check before BN_CLICKED, so the parent reads the new value.
      // The plain types stay as they are, and the parent has to send BM_SETCHECK itself.
      if (type == BS_AUTOCHECKBOX) {
        SendMessage(hwnd, BM_SETCHECK, c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      } else if (type == BS_AUTO3STATE) {
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        SendMessage(hwnd, BM_SETCHECK, (c->check + 1) % 3, 0);
      } else if (type == BS_AUTORADIOBUTTON) {
        CheckInGroup(hwnd);
      }
      NotifyParent(hwnd, BN_CLICKED);
      return 0;
    }
    case BM_GETCHECK: {
      Control* c = Find(hwnd);
      return c ? LRESULT(c->check) : 0;
    }
    case BM_SETCHECK: {
      Control* c = Find(hwnd);
      if (!c || !(IsCheck(type) || IsRadio(type))) return 0;
      // Any value above 2 counts as checked, and so does 2 itself on a button without a third
      // state.
      UINT want = wParam > BST_INDETERMINATE ? BST_CHECKED : UINT(wParam);
      if (want == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) want = BST_CHECKED;
      // Repaints only on a real change, so clearing radio buttons that are already clear does not
      // make them flicker.
      if (c->check != want) {
        c->check = want;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case BM_GETSTATE: {
      Control* c = Find(hwnd);
      if (!c) return 0;
      // The check value and the two flags use separate bits: checked with the focus is 1 | 8 = 9.
      return LRESULT(c->check | (c->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0));
    }
    case BM_SETSTATE: {
      // Changes the look only; no click is reported.
      if (Control* c = Find(hwnd)) c->pushed = wParam != 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case BM_SETSTYLE: {
      DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
      // Only the type bits are replaced, so flags such as WS_GROUP survive.
      SetWindowLong(hwnd, GWL_STYLE, LONG((style & ~DWORD(0x0F)) | (wParam & 0x0F)));
      if (LOWORD(DWORD(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace win::controls
