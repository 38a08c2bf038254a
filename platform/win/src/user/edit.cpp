// The edit control: one text with a selection, a length limit (EM_LIMITTEXT;
// typing past it beeps and sends EN_MAXTEXT), password, upper- and
// lower-case and read-only styles, and focus notifications.
#include <algorithm>
#include <cctype>

#include "controls_internal.h"
#include "win/keyboard.h"
#include "win/tokens.h"

namespace win::controls {
namespace {

// Brings the selection back into 0..length and puts its ends in order. Text and selection are kept
// apart, so callers clamp against the current length before using the offsets. With length 5, a
// selection of 8 and 3 becomes 5 and 3, then 3 and 5.
void Clamp(Control& c, int length) {
  c.selStart = std::clamp(c.selStart, 0, length);
  c.selEnd = std::clamp(c.selEnd, 0, length);
  if (c.selStart > c.selEnd) std::swap(c.selStart, c.selEnd);
}

// Looked up again: a handler of EN_MAXTEXT may have destroyed the edit.
void Changed(HWND hwnd) {
  Control* c = Find(hwnd);
  if (!c) return;
  c->modified = true;
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyParent(hwnd, EN_UPDATE);
  // The EN_UPDATE handler has run by now and may have destroyed the window, so the second
  // notification needs its own check.
  if (IsWindow(hwnd)) NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection; false (and a beep) when the limit refuses it.
bool Replace(HWND hwnd, Control& c, std::string insert) {
  const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
  std::string text = Text(hwnd);
  Clamp(c, int(text.size()));
  // A single-line edit loses line breaks before the length is measured, so they use up none of the
  // limit.
  if (!(style & ES_MULTILINE)) std::erase_if(insert, [](char ch) { return ch == '\r' || ch == '\n'; });
  // Upper case wins when both styles are set. The cast to unsigned char keeps bytes of 0x80 and
  // above from reaching toupper as negative values, which it does not accept.
  if (style & ES_UPPERCASE) {
    for (char& ch : insert) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  } else if (style & ES_LOWERCASE) {
    for (char& ch : insert) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  }
  // The length left once the selection is cut out. Ten characters with 2..5 selected keep 7; at a
  // limit of 8, an insertion of three is then cut to one.
  const int keep = int(text.size()) - (c.selEnd - c.selStart);
  bool truncated = false;
  if (keep + int(insert.size()) > c.limit) {
    // keep alone can exceed the limit, since WM_SETTEXT does not consult it, so the room is
    // floored at 0 before it becomes an unsigned size.
    insert.resize(std::size_t(std::max(0, c.limit - keep)));
    truncated = true;
  }
  text.replace(std::size_t(c.selStart), std::size_t(c.selEnd - c.selStart), insert);
  // Leaves an empty selection, the caret, just after the inserted characters.
  c.selStart = c.selEnd = c.selStart + int(insert.size());
  StoreText(hwnd, text);
  // The text is stored before the parent hears of the refusal, so its handler reads the shortened
  // result. c must not be used past the notification.
  if (truncated) {
    MessageBeep(0);
    NotifyParent(hwnd, EN_MAXTEXT);
  }
  // False only when the limit cut the insertion down to nothing.
  return !truncated || !insert.empty();
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
  switch (message) {
    case WM_NCCREATE:
      Get(hwnd, ControlState::Kind::Edit);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
      Drop(hwnd);
      return 0;
    case WM_GETDLGCODE:
      return 0x0080 | 0x0008 | 0x0001;  // wants characters, has a selection, wants arrows
    case WM_SETTEXT: {
      Control* c = Find(hwnd);
      // The limit is for typing; a program may set a longer text, up to what an edit can hold.
      std::string text = TokenText(lParam);
      if (int(text.size()) > kEditDefaultLimit) text.resize(std::size_t(kEditDefaultLimit));
      StoreText(hwnd, text);
      if (c) {
        c->selStart = c->selEnd = 0;
        // Text set by the program does not count as a modification. Selection and flag are reset
        // before the notifications, so a handler that asks sees the new state.
        c->modified = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, EN_UPDATE);
        if (IsWindow(hwnd)) NotifyParent(hwnd, EN_CHANGE);
      }
      return TRUE;
    }
    case WM_CHAR: {
      Control* c = Find(hwnd);
      if (!c) return 0;
      const char ch = char(wParam & 0xFF);
      if (style & ES_READONLY) {
        MessageBeep(0);
        return 0;
      }
      // Backspace is a replacement by nothing. An empty selection is first widened by one to the
      // left: a caret at 4 becomes 3..4, and at 0 there is nothing to delete.
      if (ch == '\b') {
        std::string text = Text(hwnd);
        Clamp(*c, int(text.size()));
        if (c->selStart == c->selEnd) {
          if (c->selStart == 0) return 0;
          --c->selStart;
        }
        Replace(hwnd, *c, "");
        Changed(hwnd);
        return 0;
      }
      // Other control characters are dropped, tab and a plain line feed among them. Enter passes
      // only in a multi-line edit and is stored as a single line feed, the separator EM_GETLINE
      // searches for.
      if (static_cast<unsigned char>(ch) < 32 && !(ch == '\r' && (style & ES_MULTILINE))) return 0;
      std::string insert(1, ch == '\r' ? '\n' : ch);
      if (Replace(hwnd, *c, insert)) Changed(hwnd);
      return 0;
    }
    case EM_GETSEL: {
      Control* c = Find(hwnd);
      if (!c) return 0;
      Clamp(*c, int(Text(hwnd).size()));
      return MAKELONG(WORD(c->selStart), WORD(c->selEnd));
    }
    case EM_SETSEL: {
      Control* c = Find(hwnd);
      if (!c) return 0;
      const int length = int(Text(hwnd).size());
      // Read as signed so that 0xFFFF arrives as -1, the marker tested below.
      const short start = short(LOWORD(DWORD(lParam)));
      const short end = short(HIWORD(DWORD(lParam)));
      if (start == -1) {
        c->selStart = c->selEnd = std::clamp(c->selEnd, 0, length);  // no selection, caret kept
      } else {
        c->selStart = start;
        // An end of -1 selects to the end of the text. Clamp then orders the pair, so 6 and 2
        // select 2..6.
        c->selEnd = (end == -1 || end >= length) ? length : end;
        Clamp(*c, length);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case EM_REPLACESEL: {
      Control* c = Find(hwnd);
      if (!c) return 0;
      // The read-only style stops typing and Delete but not this message, which comes from a
      // program.
      Replace(hwnd, *c, TokenText(lParam));
      Changed(hwnd);
      return 0;
    }
    case EM_LIMITTEXT: {
      // Text already longer than the new limit stays as it is; the limit takes effect at the next
      // Replace.
      if (Control* c = Find(hwnd)) c->limit = wParam == 0 ? kEditDefaultLimit : int(wParam);
      return 0;
    }
    case EM_GETMODIFY: {
      Control* c = Find(hwnd);
      return (c && c->modified) ? TRUE : FALSE;
    }
    case EM_SETMODIFY: {
      if (Control* c = Find(hwnd)) c->modified = wParam != 0;
      return 0;
    }
    case EM_SETPASSWORDCHAR: {
      if (Control* c = Find(hwnd)) {
        c->passwordChar = char(wParam ? wParam : '*');
        // The style bit decides whether WM_PAINT masks the text; passwordChar only says with what.
        SetWindowLong(hwnd, GWL_STYLE, LONG(wParam ? style | ES_PASSWORD : style & ~ES_PASSWORD));
      }
      return 0;
    }
    case EM_SETREADONLY:
      SetWindowLong(hwnd, GWL_STYLE, LONG(wParam ? style | ES_READONLY : style & ~ES_READONLY));
      return TRUE;
    case EM_GETLINE: {
      // wParam the line, the buffer's first word its size (as Win16's).
      std::string text = Text(hwnd);
      std::size_t start = 0;
      // Steps past wParam line breaks, leaving start on the first character of the wanted line. A
      // line number past the last one returns 0.
      for (int line = 0; line < int(wParam); ++line) {
        start = text.find('\n', start);
        if (start == std::string::npos) return 0;
        ++start;
      }
      std::size_t end = text.find('\n', start);
      std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      DWORD available = 0;
      char* buffer = static_cast<char*>(win::ResolveFarToken(DWORD(lParam), &available));
      if (!buffer || (available && available < 2)) return 0;
      // The size has to be read before the copy overwrites it. It is stored low byte first, so
      // 0x50 0x00 gives 80.
      std::size_t room = std::size_t(BYTE(buffer[0]) | (BYTE(buffer[1]) << 8));
      if (available) room = std::min<std::size_t>(room, available);
      std::size_t n = std::min(one.size(), room);
      std::copy_n(one.begin(), n, buffer);  // not terminated, as Win16's
      return LRESULT(n);
    }
    case WM_SETFOCUS:
      NotifyParent(hwnd, EN_SETFOCUS);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(hwnd, EN_KILLFOCUS);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      ParentNotifyButtonDown(hwnd, lParam);
      if (IsWindow(hwnd) && IsWindowEnabled(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_KEYDOWN: {
      // The caret keys and Delete; characters come as WM_CHAR.
      Control* c = Find(hwnd);
      if (!c) return 0;
      const int length = int(Text(hwnd).size());
      Clamp(*c, length);
      const bool empty = c->selStart == c->selEnd;
      int caret = c->selEnd;
      switch (wParam) {
        // With a selection, Left and Right collapse it to that side instead of moving: from 2..5,
        // Left gives 2 and Right gives 5.
        case VK_LEFT: caret = empty ? std::max(0, caret - 1) : c->selStart; break;
        case VK_RIGHT: caret = empty ? std::min(length, caret + 1) : c->selEnd; break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = length; break;
        case VK_DELETE:
          if ((style & ES_READONLY) || (empty && caret >= length)) return 0;
          // Widens an empty selection over the character to the right, the mirror of Backspace.
          if (empty) ++c->selEnd;
          Replace(hwnd, *c, "");
          Changed(hwnd);
          return 0;
        default: return 0;
      }
      c->selStart = c->selEnd = caret;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Control* c = Find(hwnd);
      if (dc && c) {
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH brush = AskColours(hwnd, dc, CTLCOLOR_EDIT);
        FillRect(dc, &client, brush);
        // Set after AskColours so that grey has the last word on the text colour.
        if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        std::string text = Text(hwnd);
        // Masks the local copy only, one character for each one stored.
        if (style & ES_PASSWORD) text.assign(text.size(), c->passwordChar);
        UINT format = DT_NOPREFIX | ((style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
        if (style & ES_CENTER) format |= DT_CENTER;
        if (style & ES_RIGHT) format |= DT_RIGHT;
        DrawText(dc, text.c_str(), -1, &client, format);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace win::controls
