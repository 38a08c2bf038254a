// The combo box: a list with one selection shown in its face; drop-down lists
// (no edit) as the suite's dialogs use, sorted or in insertion order. The
// styles with an edit keep the typed text as the window text.
#include <algorithm>

#include "controls_internal.h"
#include "win/tokens.h"

namespace win::controls {
namespace {

// The value -1 means no selection and fails this test, so callers can pass c.current without
// checking it first.
bool Valid(const Control& c, int index) { return index >= 0 && index < int(c.items.size()); }

// Copies the selected item's text into the window text, which WM_PAINT draws. With no valid
// selection it stores an empty text, so the face goes blank.
void Show(HWND hwnd, Control& c) {
  StoreText(hwnd, Valid(c, c.current) ? c.items[std::size_t(c.current)].text : std::string());
  InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
  // The low two bits hold the combo type, so a type other than CBS_DROPDOWNLIST counts as having
  // an edit.
  const bool hasEdit = (style & 0x03) != CBS_DROPDOWNLIST;
  Control* c = Find(hwnd);
  // The record exists from WM_NCCREATE until WM_NCDESTROY. Messages outside that span take the
  // default path, so the cases below may use c without a null check.
  if (!c && message != WM_NCCREATE) return DefWindowProc(hwnd, message, wParam, lParam);
  // The cast to short turns a wParam of 0xFFFF into -1, the "none" or "at the end" index.
  const int index = short(wParam);
  switch (message) {
    case WM_NCCREATE:
      Get(hwnd, ControlState::Kind::Combo).limit = kEditDefaultLimit;
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
      Drop(hwnd);
      return 0;
    case WM_GETDLGCODE:
      return 0x0001 | (hasEdit ? 0x0080 : 0);
    case CB_ADDSTRING: {
      int at = AddItem(*c, TokenText(lParam), 0, (style & CBS_SORT) != 0);
      if (at == int(CB_ERRSPACE)) NotifyParent(hwnd, CBN_ERRSPACE);
      return at;
    }
    case CB_INSERTSTRING:
      return InsertItem(*c, index, TokenText(lParam), 0);
    case CB_DELETESTRING:
      if (!Valid(*c, index)) return CB_ERR;
      c->items.erase(c->items.begin() + index);
      // Deleting the selected item clears the selection and the face. Deleting one above it moves
      // the index down to follow its item: with current 3, deleting 1 leaves 2.
      if (c->current == index) {
        c->current = -1;
        Show(hwnd, *c);
      } else if (c->current > index) {
        --c->current;
      }
      return LRESULT(c->items.size());
    case CB_RESETCONTENT:
      c->items.clear();
      c->current = -1;
      Show(hwnd, *c);
      return CB_OKAY;
    case CB_GETCOUNT:
      return LRESULT(c->items.size());
    case CB_GETCURSEL:
      return Valid(*c, c->current) ? c->current : CB_ERR;
    case CB_SETCURSEL:
      // An index out of range, -1 included, clears the selection and the face and still answers
      // CB_ERR.
      c->current = Valid(*c, index) ? index : -1;
      Show(hwnd, *c);
      return Valid(*c, index) ? index : CB_ERR;
    case CB_GETLBTEXT:
      if (!Valid(*c, index)) return CB_ERR;
      return CopyToToken(c->items[std::size_t(index)].text, lParam, 0);
    case CB_GETLBTEXTLEN:
      return Valid(*c, index) ? LRESULT(c->items[std::size_t(index)].text.size()) : CB_ERR;
    case CB_GETITEMDATA:
      return Valid(*c, index) ? LRESULT(c->items[std::size_t(index)].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!Valid(*c, index)) return CB_ERR;
      c->items[std::size_t(index)].data = DWORD(lParam);
      return CB_OKAY;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindItem(*c, index, TokenText(lParam), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      // Matches by prefix. The selection changes without a CBN_SELCHANGE to the parent, as with
      // CB_SETCURSEL.
      int found = FindItem(*c, index, TokenText(lParam), false);
      if (found == int(CB_ERR)) return CB_ERR;
      c->current = found;
      Show(hwnd, *c);
      return found;
    }
    case CB_LIMITTEXT:
      c->limit = wParam == 0 ? kEditDefaultLimit : int(wParam);
      return TRUE;
    case CB_SHOWDROPDOWN:
      // Notifies just when the state really changes. The flag is set before the call, so a parent
      // that asks CB_GETDROPPEDSTATE from its handler sees the new state.
      if (bool(wParam) != c->dropped) {
        c->dropped = wParam != 0;
        NotifyParent(hwnd, c->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c->dropped ? TRUE : FALSE;
    case WM_CHAR: {
      if (!hasEdit) return 0;
      std::string text = Text(hwnd);
      const char ch = char(wParam & 0xFF);
      if (ch == '\b') {
        if (text.empty()) return 0;
        text.pop_back();
      } else if (static_cast<unsigned char>(ch) >= 32) {
        // The limit counts characters already stored: at the limit, a further one beeps and leaves
        // the text alone.
        if (int(text.size()) >= c->limit) {
          MessageBeep(0);
          return 0;
        }
        text += ch;
      } else {
        return 0;
      }
      StoreText(hwnd, text);
      // Typed text no longer stands for a list item. Show is not used here because, with no
      // selection, it would wipe what was typed.
      c->current = -1;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(hwnd, CBN_EDITCHANGE);
      return 0;
    }
    case WM_SETFOCUS:
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (c->dropped) {
        c->dropped = false;
        NotifyParent(hwnd, CBN_CLOSEUP);
      }
      // The parent may have destroyed this window while handling CBN_CLOSEUP.
      if (IsWindow(hwnd)) NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      ParentNotifyButtonDown(hwnd, lParam);
      if (IsWindow(hwnd) && IsWindowEnabled(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT client;
        GetClientRect(hwnd, &client);
        client.bottom = std::min(client.bottom, FontMetrics(HFONT()).tmHeight + 8);  // the face, not the list
        HBRUSH brush = AskColours(hwnd, dc, hasEdit ? CTLCOLOR_EDIT : CTLCOLOR_LISTBOX);
        FillRect(dc, &client, brush);
        // Must follow AskColours, which sets the text colour itself and would undo the grey.
        if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        std::string text = Text(hwnd);
        DrawText(dc, text.c_str(), -1, &client, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      // A registered message number is known at run time, so it cannot be a case label.
      if (message == ChooseItemMessage()) {
        // A person opens the list, clicks the item, and the list closes.
        if (!IsWindowEnabled(hwnd)) return 0;
        SetFocus(hwnd);
        // Setting the focus and each notification can run parent code that destroys this control,
        // so the record is looked up again after them. The answer is 1 when the whole sequence ran
        // and 0 when it stopped early.
        c = Find(hwnd);
        if (!c || !Valid(*c, index)) return 0;
        c->dropped = true;
        NotifyParent(hwnd, CBN_DROPDOWN);
        if (!(c = Find(hwnd))) return 0;
        c->current = index;
        Show(hwnd, *c);
        NotifyParent(hwnd, CBN_SELCHANGE);
        if (!(c = Find(hwnd))) return 0;
        c->dropped = false;
        NotifyParent(hwnd, CBN_CLOSEUP);
        return 1;
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace win::controls
