// The list box: strings with item data, single or multiple selection, sorted
// or in insertion order, tab stops in dialog units, and redrawing that can be
// switched off while a program refills it.
#include <algorithm>
#include <cstring>

#include "controls_internal.h"
#include "win/tokens.h"

namespace win::controls {
namespace {

bool Multi(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Asks the window itself for its font. Painting and mouse hits both take the row height from here,
// so a click lands on the row that was drawn.
int ItemHeight(HWND hwnd) { return FontMetrics(HFONT(WORD(SendMessage(hwnd, WM_GETFONT, 0, 0)))).tmHeight; }

// Changes to the items go through here, so a program that has switched redrawing off can refill
// the list without a repaint for each string.
void Redraw(HWND hwnd, const Control& c) {
  if (c.redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

bool Valid(const Control& c, int index) { return index >= 0 && index < int(c.items.size()); }

// An index outside the list clears the whole selection, which is how LB_SETCURSEL with -1
// deselects.
void SelectOnly(Control& c, int index) {
  for (Item& item : c.items) item.selected = false;
  if (Valid(c, index)) c.items[std::size_t(index)].selected = true;
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Control* c = Find(hwnd);
  if (dc && c) {
    const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH brush = AskColours(hwnd, dc, CTLCOLOR_LISTBOX);
    FillRect(dc, &client, brush);
    // Taken after AskColours and before the first row. A selected row changes the colours of dc,
    // and the following unselected rows need these back.
    const COLORREF text = GetTextColor(dc);
    const COLORREF back = GetBkColor(dc);
    const int h = ItemHeight(hwnd);
    // Starts at the top item and stops at the first row that would begin below the client area; a
    // row cut by the bottom edge is still drawn.
    for (int i = c->top, y = 0; i < int(c->items.size()) && y < client.bottom; ++i, y += h) {
      const Item& item = c->items[std::size_t(i)];
      RECT row{0, y, client.right, y + h};
      if (style & (LBS_OWNERDRAWFIXED | 0x0020)) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_LISTBOX;
        dis.CtlID = UINT(GetDlgCtrlID(hwnd));
        dis.itemID = UINT(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = item.selected ? ODS_SELECTED : 0;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = row;
        dis.itemData = item.data;
        // The structure goes to the parent as a token, not as a raw pointer. Both live for this
        // one row, so the parent must finish with them before it returns.
        win::ScopedFarToken token(&dis, sizeof dis);
        SendMessage(GetParent(hwnd), WM_DRAWITEM, WPARAM(dis.CtlID), token.lParam());
        // The parent has drawn the row, so the default text and colours are skipped.
        continue;
      }
      SetTextColor(dc, item.selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
      SetBkColor(dc, item.selected ? GetSysColor(COLOR_HIGHLIGHT) : back);
      UINT format = DT_SINGLELINE | DT_NOPREFIX | ((style & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0);
      DrawText(dc, item.text.c_str(), -1, &row, format);
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
  const bool multi = Multi(style);
  // An owner-drawn list without LBS_HASSTRINGS keeps no text: lParam itself is the item's data,
  // and adding, reading and searching all work on that value.
  const bool strings = !(style & (LBS_OWNERDRAWFIXED | 0x0020)) || (style & LBS_HASSTRINGS);
  Control* c = Find(hwnd);
  // Past this line c is null only for WM_NCCREATE, whose case makes the record, so the other cases
  // use c unchecked. A case that lets other code run first has to look it up again.
  if (!c && message != WM_NCCREATE) return DefWindowProc(hwnd, message, wParam, lParam);
  // Sign-extended from 16 bits, so a wParam of 0xFFFF becomes -1, which Valid refuses.
  const int index = short(wParam);
  switch (message) {
    case WM_NCCREATE: {
      Control& made = Get(hwnd, ControlState::Kind::List);
      made.redraw = !(style & LBS_NOREDRAW);
      return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
      Drop(hwnd);
      return 0;
    case WM_GETDLGCODE:
      return 0x0001;  // wants arrows
    case WM_SETREDRAW:
      c->redraw = wParam != 0;
      // Comes after the flag is set: switching redrawing on repaints what changed meanwhile, and
      // switching it off paints nothing.
      Redraw(hwnd, *c);
      return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      std::string text = strings ? TokenText(lParam) : std::string();
      DWORD data = strings ? 0 : DWORD(lParam);
      // Sorting needs text to compare, so a list without strings appends in order. LB_INSERTSTRING
      // uses the given index even when the list is sorted.
      int at = message == LB_ADDSTRING ? AddItem(*c, text, data, (style & LBS_SORT) && strings)
                                       : InsertItem(*c, index, text, data);
      Redraw(hwnd, *c);
      if (at == int(LB_ERRSPACE)) NotifyParent(hwnd, LBN_ERRSPACE);
      return at;
    }
    case LB_DELETESTRING:
      if (!Valid(*c, index)) return LB_ERR;
      c->items.erase(c->items.begin() + index);
      // Keeps current on the same item when an earlier one goes: with current 4, deleting item 2
      // makes it 3. Deleting the current item clears it in a single-selection list; a multiple one
      // moves to the item that took its place, or to the new last one, which is -1 for an empty
      // list.
      if (c->current == index) c->current = multi ? std::min(index, int(c->items.size()) - 1) : -1;
      else if (c->current > index) --c->current;
      Redraw(hwnd, *c);
      return LRESULT(c->items.size());
    case LB_RESETCONTENT:
      c->items.clear();
      c->current = -1;
      c->top = 0;
      Redraw(hwnd, *c);
      return 0;
    case LB_GETCOUNT:
      return LRESULT(c->items.size());
    case LB_GETTEXT:
      if (!Valid(*c, index)) return LB_ERR;
      if (!strings) {
        DWORD available = 0;
        void* buffer = win::ResolveFarToken(DWORD(lParam), &available);
        // The value takes four bytes. A block known to be smaller is refused; a size of 0 is not
        // treated as too small.
        if (!buffer || (available && available < 4)) return LB_ERR;
        std::memcpy(buffer, &c->items[std::size_t(index)].data, 4);
        return 4;
      }
      return CopyToToken(c->items[std::size_t(index)].text, lParam, 0);
    case LB_GETTEXTLEN:
      return Valid(*c, index) ? LRESULT(strings ? c->items[std::size_t(index)].text.size() : 4) : LB_ERR;
    case LB_GETITEMDATA:
      return Valid(*c, index) ? LRESULT(c->items[std::size_t(index)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(*c, index)) return LB_ERR;
      c->items[std::size_t(index)].data = DWORD(lParam);
      return LB_OKAY;
    case LB_SETCURSEL:
      if (multi) return LB_ERR;
      SelectOnly(*c, index);
      c->current = Valid(*c, index) ? index : -1;
      Redraw(hwnd, *c);
      // An index of -1 clears the selection as asked and still returns LB_ERR.
      return Valid(*c, index) ? index : LB_ERR;
    case LB_GETCURSEL:
      // With multiple selection this reports the item last acted on, selected or not, and falls
      // back to 0 while the list has items.
      if (multi) return Valid(*c, c->current) ? c->current : (c->items.empty() ? LB_ERR : 0);
      for (std::size_t i = 0; i < c->items.size(); ++i) {
        if (c->items[i].selected) return LRESULT(i);
      }
      return LB_ERR;
    case LB_SETSEL: {
      if (!multi) return LB_ERR;
      // The index is in lParam here, since wParam carries the new state. -1 applies that state to
      // every item and leaves current alone.
      const int at = short(LOWORD(DWORD(lParam)));
      if (at == -1) {
        for (Item& item : c->items) item.selected = wParam != 0;
      } else if (Valid(*c, at)) {
        c->items[std::size_t(at)].selected = wParam != 0;
        c->current = at;
      } else {
        return LB_ERR;
      }
      Redraw(hwnd, *c);
      return LB_OKAY;
    }
    case LB_SELITEMRANGE: {
      if (!multi) return LB_ERR;
      int first = LOWORD(DWORD(lParam)), last = HIWORD(DWORD(lParam));
      // The ends may come in either order and may run past the list: in a list of five, 7 and 3
      // become 3..7 and touch items 3 and 4.
      if (first > last) std::swap(first, last);
      for (int i = first; i <= last && i < int(c->items.size()); ++i) c->items[std::size_t(i)].selected = wParam != 0;
      Redraw(hwnd, *c);
      return LB_OKAY;
    }
    case LB_GETSEL:
      return Valid(*c, index) ? (c->items[std::size_t(index)].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
      if (!multi) return LB_ERR;
      return LRESULT(std::count_if(c->items.begin(), c->items.end(), [](const Item& i) { return i.selected; }));
    case LB_GETSELITEMS: {
      // An array of int, at most wParam entries and never past the token's block.
      if (!multi) return LB_ERR;
      DWORD available = 0;
      int* out = static_cast<int*>(win::ResolveFarToken(DWORD(lParam), &available));
      if (!out) return LB_ERR;
      std::size_t room = wParam;
      // Whole entries only: with a four-byte int, a block of 10 bytes takes two. The result is the
      // number written, which can be less than the number selected.
      if (available) room = std::min<std::size_t>(room, available / sizeof(int));
      std::size_t n = 0;
      for (std::size_t i = 0; i < c->items.size() && n < room; ++i) {
        if (c->items[i].selected) out[n++] = int(i);
      }
      return LRESULT(n);
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      if (!strings) {
        for (std::size_t i = 0; i < c->items.size(); ++i) {
          if (c->items[i].data == DWORD(lParam)) return LRESULT(i);
        }
        return LB_ERR;
      }
      return FindItem(*c, index, TokenText(lParam), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      if (multi) return LB_ERR;
      int found = FindItem(*c, index, TokenText(lParam), false);
      // Returns before anything is touched, so a failed search keeps the old selection.
      if (found == int(LB_ERR)) return LB_ERR;
      SelectOnly(*c, found);
      c->current = found;
      Redraw(hwnd, *c);
      return found;
    }
    case LB_GETTOPINDEX:
      return c->top;
    case LB_SETTOPINDEX:
      if (!Valid(*c, index)) return LB_ERR;
      c->top = index;
      Redraw(hwnd, *c);
      return LB_OKAY;
    case LB_SETTABSTOPS: {
      // Cleared first, so a token that cannot be resolved leaves the list without custom stops.
      c->tabStops.clear();
      if (wParam == 0) return TRUE;  // every 32 dialog units, the default
      DWORD available = 0;
      const int* stops = static_cast<const int*>(win::ResolveFarToken(DWORD(lParam), &available));
      if (!stops) return FALSE;
      std::size_t n = wParam;
      if (available) n = std::min<std::size_t>(n, available / sizeof(int));
      c->tabStops.assign(stops, stops + n);
      Redraw(hwnd, *c);
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      ParentNotifyButtonDown(hwnd, lParam);
      if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd)) return 0;
      SetFocus(hwnd);
      // SetFocus sends focus messages whose handlers may destroy the list, so the pointer from the
      // top of the procedure cannot be reused.
      c = Find(hwnd);
      if (!c) return 0;
      // With top 3, a row height of 16 and y at 40, the hit is 3 + 2 = item 5. The floor of 1
      // prevents a division by zero.
      const int at = c->top + short(HIWORD(DWORD(lParam))) / std::max(1, ItemHeight(hwnd));
      if (!Valid(*c, at)) return 0;
      // LBS_MULTIPLESEL toggles on a plain click. An extended list toggles only with Ctrl held;
      // otherwise the click replaces the selection.
      if (style & LBS_MULTIPLESEL) {
        c->items[std::size_t(at)].selected = !c->items[std::size_t(at)].selected;
      } else if (multi && (wParam & MK_CONTROL)) {
        c->items[std::size_t(at)].selected = !c->items[std::size_t(at)].selected;
      } else {
        SelectOnly(*c, at);
      }
      c->current = at;
      Redraw(hwnd, *c);
      if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_SELCHANGE);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_DBLCLK);
      return 0;
    case WM_SETFOCUS:
      if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    default:
      // Takes the path of a click, but with the item given by index. An lParam of 1 adds to a
      // multiple selection instead of replacing it. The result is 1 when the item was chosen, and
      // 0 for a disabled or vanished list or a bad index.
      if (message == ChooseItemMessage()) {
        if (!IsWindowEnabled(hwnd)) return 0;
        SetFocus(hwnd);
        c = Find(hwnd);
        if (!c || !Valid(*c, index)) return 0;
        if (multi && lParam == 1) {
          c->items[std::size_t(index)].selected = true;
        } else {
          SelectOnly(*c, index);
        }
        c->current = index;
        Redraw(hwnd, *c);
        if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_SELCHANGE);
        return 1;
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace win::controls
