// The control classes' registration and what every control shares.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "controls_internal.h"
#include "win/messages.h"
#include "win/testing.h"
#include "win/tokens.h"

namespace win::controls {
namespace {

// Records are keyed by window handle. Map nodes do not move, so a Control pointer survives the
// creation of other controls, but not the erasing of its own entry.
struct Store {
  std::map<WORD, Control> controls;
  std::vector<UINT> beeps;
};

// Built on first use, so static initialisers in other source files can call in before this file's
// own have run.
Store& S() {
  static Store store;
  return store;
}

void Register() {
  struct Entry {
    const char* name;
    WNDPROC proc;
  };
  const Entry entries[] = {{"STATIC", StaticProc},
                           {"BUTTON", ButtonProc},
                           {"EDIT", EditProc},
                           {"LISTBOX", ListBoxProc},
                           {"COMBOBOX", ComboBoxProc}};
  for (const Entry& e : entries) {
    WNDCLASS wc;
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = e.proc;
    wc.lpszClassName = e.name;
    win::RegisterSystemClass(wc);  // FALSE when already there
  }
}

// Registers the classes at program start and again after a reset, once the old records and beeps
// are gone.
const bool kRegistered = [] {
  Register();
  win::testing::AddResetHook([] {
    S() = Store();
    Register();
  });
  return true;
}();

}  // namespace

Control* Find(HWND hwnd) {
  // Checked before the lookup, so a record left under a dead handle is not returned.
  if (!IsWindow(hwnd)) return nullptr;
  auto it = S().controls.find(hwnd.value());
  return it == S().controls.end() ? nullptr : &it->second;
}

Control& Get(HWND hwnd, ControlState::Kind kind) {
  Control& c = S().controls[hwnd.value()];
  // The kind is fixed by the first caller that names one; a later Get with another kind leaves it
  // as it is.
  if (c.kind == ControlState::Kind::None) c.kind = kind;
  return c;
}

void Drop(HWND hwnd) { S().controls.erase(hwnd.value()); }

// Sends the control id in wParam, and the handle and code in the low and high words of lParam. The
// parent runs before this returns and may destroy the control, so callers must look it up again
// before using its record.
void NotifyParent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, WPARAM(GetDlgCtrlID(hwnd)), MAKELPARAM(hwnd.value(), code));
}

void ParentNotifyButtonDown(HWND hwnd, LPARAM point) {
  // Every ancestor hears it, nearest first, with the point in its own coordinates.
  RECT mine;
  GetWindowRect(hwnd, &mine);
  // The point goes through screen coordinates: with the control at 100, its parent at 40 and a
  // click at 5, the screen x is 105 and the parent gets 65. The short casts keep negative
  // coordinates negative.
  const int x = mine.left + short(LOWORD(DWORD(point)));
  const int y = mine.top + short(HIWORD(DWORD(point)));
  for (HWND child = hwnd; GetWindowLong(child, GWL_STYLE) & WS_CHILD;) {
    HWND parent = GetParent(child);
    if (!parent) break;
    RECT outer;
    GetWindowRect(parent, &outer);
    SendMessage(parent, WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(WORD(x - outer.left), WORD(y - outer.top)));
    // A handler may destroy the window the climb has just come from; the walk then stops.
    if (!IsWindow(child)) break;
    child = parent;
  }
}

HBRUSH AskColours(HWND hwnd, HDC dc, WORD kind) {
  const COLORREF defaultText = GetSysColor(kind == CTLCOLOR_BTN ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
  const COLORREF defaultBack = GetSysColor(COLOR_WINDOW);
  // The defaults go in before the parent is asked, so a parent that leaves the colours alone gets
  // them, and the comparison below shows whether it changed something.
  SetTextColor(dc, defaultText);
  SetBkColor(dc, defaultBack);
  HWND parent = GetParent(hwnd);
  LRESULT answer = parent ? SendMessage(parent, WM_CTLCOLOR, WPARAM(dc.value()), MAKELPARAM(hwnd.value(), kind)) : 0;
  HBRUSH brush(WORD(answer & 0xFFFF));
  if (Control* c = Find(hwnd)) {
    c->textColor = GetTextColor(dc);
    c->backColor = GetBkColor(dc);
    COLORREF brushColour = 0;
    // In transparent mode the brush shows behind the text, so its colour is recorded instead of
    // the DC's background colour.
    if (brush && GetObject(brush, sizeof brushColour, &brushColour) == int(sizeof brushColour) &&
        GetBkMode(dc) == TRANSPARENT) {
      c->backColor = brushColour;
    }
    c->colored = c->textColor != defaultText || c->backColor != defaultBack;
  }
  return brush ? brush : HBRUSH(GetStockObject(WHITE_BRUSH));
}

void StoreText(HWND hwnd, const std::string& text) {
  // The size counts the closing zero. Calling DefWindowProc directly bypasses the control's own
  // procedure, so it sees no WM_SETTEXT.
  win::ScopedFarToken token(text.c_str(), DWORD(text.size() + 1));
  DefWindowProc(hwnd, WM_SETTEXT, 0, token.lParam());
}

std::string Text(HWND hwnd) { return win::StoredWindowTitle(hwnd); }

std::string TokenText(LPARAM lParam) {
  DWORD available = 0;
  const char* text = static_cast<const char*>(win::ResolveFarToken(DWORD(lParam), &available));
  if (!text) return "";
  // A block size of 0 is taken as unknown, and the text is read up to its zero. Otherwise the read
  // stops at the end of the block even if no zero is found.
  return available ? std::string(text, strnlen(text, available)) : std::string(text);
}

int CopyToToken(const std::string& text, LPARAM lParam, std::size_t capacity) {
  DWORD available = 0;
  char* buffer = static_cast<char*>(win::ResolveFarToken(DWORD(lParam), &available));
  if (!buffer) return -1;
  // Room includes the closing zero. "Courier" into a block of 5 bytes copies "Cour" and returns 4;
  // a block of unknown size is assumed to hold the whole text.
  std::size_t room = available ? available : text.size() + 1;
  if (capacity) room = std::min(room, capacity);
  if (room == 0) return -1;
  std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return int(n);
}

int CompareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can have.
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text begins the other, the shorter sorts first: "Arial" comes before "Arial Black".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches every text.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

int AddItem(Control& c, const std::string& text, DWORD data, bool sorted) {
  if (int(c.items.size()) >= kListItemLimit) return int(LB_ERRSPACE);
  std::size_t at = c.items.size();
  if (sorted) {
    // upper_bound places a new item after its equals: "arial" added to "Arial", "Times" goes to
    // index 1. The search relies on the list already being in this order, which InsertItem does
    // not maintain.
    at = std::size_t(std::upper_bound(c.items.begin(), c.items.end(), text,
                                      [](const std::string& t, const Item& i) { return CompareNoCase(t, i.text) < 0; }) -
                     c.items.begin());
  }
  c.items.insert(c.items.begin() + std::ptrdiff_t(at), Item{text, data, false});
  // Keeps the same item current: with current 1, an insertion at 0 makes it 2. A current of -1
  // stays, because the position is at least 0.
  if (c.current >= int(at)) ++c.current;
  return int(at);
}

int InsertItem(Control& c, int index, const std::string& text, DWORD data) {
  if (int(c.items.size()) >= kListItemLimit) return int(LB_ERRSPACE);
  // Index -1 appends, and so does an index equal to the count.
  if (index == -1) index = int(c.items.size());
  if (index < 0 || index > int(c.items.size())) return int(LB_ERR);
  c.items.insert(c.items.begin() + index, Item{text, data, false});
  if (c.current >= index) ++c.current;
  return index;
}

int FindItem(const Control& c, int after, const std::string& text, bool exact) {
  const int n = int(c.items.size());
  if (n == 0) return int(LB_ERR);
  // The search starts after the given item and wraps, trying that item last: with 4 items and
  // after 2, the order is 3, 0, 1, 2. An index outside the list starts at 0.
  int start = (after < 0 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::string& t = c.items[std::size_t(i)].text;
    if (exact ? CompareNoCase(t, text) == 0 : StartsWithNoCase(t, text)) return i;
  }
  return int(LB_ERR);
}

}  // namespace win::controls

void MessageBeep(UINT type) { win::controls::S().beeps.push_back(type); }

namespace win {

void RegisterControlClasses() { controls::Register(); }

UINT ChooseItemMessage() { return RegisterWindowMessage("Tessaron UI choose item"); }

std::vector<UINT> Beeps() { return controls::S().beeps; }

ControlState GetControlState(HWND hwnd) {
  ControlState state;
  if (!IsWindow(hwnd)) return state;
  char name[64] = {};
  GetClassName(hwnd, name, sizeof name);
  state.className = name;
  state.style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
  state.text = StoredWindowTitle(hwnd);
  state.enabled = IsWindowEnabled(hwnd) != FALSE;
  state.visible = IsWindowVisible(hwnd) != FALSE;
  state.focused = GetFocus() == hwnd;
  const controls::Control* c = controls::Find(hwnd);
  // A window with no control record keeps Kind::None and the defaults for the fields below.
  if (!c) return state;
  state.kind = c->kind;
  state.check = c->check;
  state.pushed = c->pushed;
  state.limit = c->limit;
  state.selStart = c->selStart;
  state.selEnd = c->selEnd;
  state.current = c->current;
  state.top = c->top;
  state.dropped = c->dropped;
  state.tabStops = c->tabStops;
  state.redraw = c->redraw;
  state.textColor = c->textColor;
  state.backColor = c->backColor;
  state.colored = c->colored;
  if (c->kind == ControlState::Kind::Button) {
    state.defaultButton = (state.style & 0x0F) == BS_DEFPUSHBUTTON;
  }
  if (c->kind == ControlState::Kind::Edit && (state.style & ES_PASSWORD)) {
    // Password text is reported as it is displayed, with the length kept and the characters
    // replaced.
    state.text.assign(state.text.size(), c->passwordChar);
  }
  for (const controls::Item& item : c->items) state.items.push_back(ListItemState{item.text, item.data, item.selected});
  return state;
}

}  // namespace win
