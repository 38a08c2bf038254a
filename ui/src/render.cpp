// Text renderings of windows for tests, scripts and outside checks.
#include "ui/headless.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/tokens.h"
#include "win/window.h"

namespace ui {
namespace {

// The escapes are the ones Split in the script player undoes, so a quoted text can be copied into
// a script line. Carriage returns are dropped, which turns a CR LF pair into a single \n.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      continue;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, so a char above 127 has to pass through unsigned
  // char first.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each word brings its own leading blank, and a state that is usual (enabled, visible) prints
// nothing, so a plain control's line ends after its text.
void Flags(std::ostringstream& out, HWND hwnd, const win::ControlState& s) {
  if (!s.enabled) out << " disabled";
  if (!s.visible) out << " hidden";
  if (s.focused) out << " focus";
  if (IsIconic(hwnd)) out << " iconic";
  if (s.colored) out << " colour " << ColourText(s.textColor) << " on " << ColourText(s.backColor);
}

// Just the top left corner of r counts, so a text that runs over the box's edge still belongs to
// it. Right and bottom are outside: in a box from 0 to 10, a text starting at 9 is inside and one
// at 10 is not.
bool Inside(const RECT& box, const RECT& r) {
  return r.left >= box.left && r.left < box.right && r.top >= box.top && r.top < box.bottom;
}

// What a person reads of the painting: each box (a fill of at least 3 x 3
// pixels; thinner ones are lines and frames) with its colour and the texts in
// it, then the texts outside every box, in reading order.
void PaintedCompact(std::ostringstream& out, const std::vector<win::PaintOp>& ops, const std::string& indent) {
  using K = win::PaintOp::Kind;
  std::vector<const win::PaintOp*> boxes;
  for (const win::PaintOp& op : ops) {
    if (op.kind != K::Fill || op.rect.right - op.rect.left < 3 || op.rect.bottom - op.rect.top < 3) continue;
    // A later fill of the same place paints over the earlier one.
    auto same = std::find_if(boxes.begin(), boxes.end(), [&](const win::PaintOp* b) {
      return b->rect.left == op.rect.left && b->rect.top == op.rect.top && b->rect.right == op.rect.right &&
             b->rect.bottom == op.rect.bottom;
    });
    // The later fill takes over the earlier one's slot, so the list stays in reading order and a
    // repainted place is reported once, in its last colour.
    if (same != boxes.end()) *same = &op;
    else boxes.push_back(&op);
  }
  // Marks the texts already printed with a box, which the last loop then leaves out. The box loop
  // itself does not look at the marks, so a text inside two nested boxes is listed with both.
  std::vector<bool> used(ops.size(), false);
  for (const win::PaintOp* box : boxes) {
    out << indent << "box " << ColourText(box->color);
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].kind != K::Text || ops[i].text.empty() || !Inside(box->rect, ops[i].rect)) continue;
      out << " " << Quote(ops[i].text);
      used[i] = true;
    }
    out << "\n";
  }
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind != K::Text || ops[i].text.empty() || used[i]) continue;
    out << indent << "text " << Quote(ops[i].text) << "\n";
  }
}

void Painted(std::ostringstream& out, HWND hwnd, const std::string& indent, Rendering how) {
  std::vector<win::PaintOp> ops = win::PaintLog(hwnd);
  // The sort must be stable: operations with the same top left corner stay in the order they were
  // painted, and PaintedCompact counts on this to let the last fill of a place win.
  std::stable_sort(ops.begin(), ops.end(), [](const win::PaintOp& a, const win::PaintOp& b) {
    return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
  });
  // The compact form reports fills and texts; icons, bitmaps, positions and the colours of texts
  // appear in the detailed one.
  if (how == Rendering::kCompact) return PaintedCompact(out, ops, indent);
  for (const win::PaintOp& op : ops) {
    if (op.kind == win::PaintOp::Kind::Text) {
      if (op.text.empty()) continue;
      out << indent << "text " << Quote(op.text) << " " << ColourText(op.color);
      if (!op.transparent) out << " on " << ColourText(op.background);
      out << " at " << op.rect.left << "," << op.rect.top << "\n";
    } else if (op.kind == win::PaintOp::Kind::Fill) {
      out << indent << "fill " << ColourText(op.color) << " at " << op.rect.left << "," << op.rect.top << " "
          << (op.rect.right - op.rect.left) << "x" << (op.rect.bottom - op.rect.top) << "\n";
    } else if (op.kind == win::PaintOp::Kind::Icon || op.kind == win::PaintOp::Kind::Bitmap) {
      out << indent << (op.kind == win::PaintOp::Kind::Icon ? "icon " : "bitmap ") << Quote(op.text) << " at "
          << op.rect.left << "," << op.rect.top << "\n";
    }
  }
}

// Prints one line for the control, then its items or painting, then its children by recursion,
// each level two blanks further in. A VBX control prints its own text instead and returns before
// the children are visited.
void Control(std::ostringstream& out, HWND hwnd, const std::string& indent, Rendering how) {
  const win::ControlState s = win::GetControlState(hwnd);
  const int id = GetDlgCtrlID(hwnd);
  // The low four bits hold a button's type. They mean something else for other classes, so the
  // value is used just where the kind is Button.
  const DWORD type = s.style & 0x0F;
  using Kind = win::ControlState::Kind;
  if (win::VbxControl* vbx = win::VbxControlOf(hwnd)) {
    out << indent << "vbx " << id << " " << vbx->ClassName() << " " << Quote(vbx->Name());
    Flags(out, hwnd, s);
    out << "\n";
    std::istringstream lines(vbx->RenderText());
    // In the compact form a line is cut at its last "  [" if that stands after the last bar: "| a
    // [b | c |  [x" loses "  [x" and keeps the bracket inside the cell. A line without a bar stays
    // whole.
    for (std::string line; std::getline(lines, line);) {
      // A grid row's cell colours follow its last bar; a person reads the cells.
      if (how == Rendering::kCompact)
        if (std::size_t bar = line.rfind('|'), mark = line.rfind("  ["); bar != std::string::npos &&
                                                                         mark != std::string::npos && mark > bar)
          line.resize(mark);
      out << indent << "  " << line << "\n";
    }
    return;
  }
  switch (s.kind) {
    case Kind::Static:
      if ((s.style & 0x1F) == SS_ICON) {
        out << indent << "icon " << id << " " << Quote(s.text);
      } else {
        out << indent << "static " << id << " " << Quote(s.text);
      }
      break;
    case Kind::Edit:
      out << indent << "edit " << id << " " << Quote(s.text);
      break;
    case Kind::Button:
      if (type == BS_GROUPBOX) {
        out << indent << "group " << Quote(s.text);
      } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        out << indent << "check " << id << (s.check == BST_CHECKED ? " [x] " : s.check == BST_INDETERMINATE ? " [-] " : " [ ] ")
            << Quote(s.text);
      } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        out << indent << "radio " << id << (s.check ? " (x) " : " ( ) ") << Quote(s.text);
      } else {
        out << indent << "button " << id << " " << Quote(s.text);
        if (s.defaultButton) out << " default";
        if (type == BS_OWNERDRAW) out << " owner-drawn";
      }
      break;
    case Kind::List:
      out << indent << "list " << id;
      break;
    case Kind::Combo:
      out << indent << "combo " << id << " " << Quote(s.text);
      break;
    case Kind::None:
      out << indent << "control " << id << " " << s.className << " " << Quote(s.text);
      break;
  }
  Flags(out, hwnd, s);
  out << "\n";
  if (s.kind == Kind::List || s.kind == Kind::Combo) {
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      // A list box may have several selected items, each with its own flag, while a combo box has
      // one current index; an index of -1 marks nothing.
      const bool mark = s.kind == Kind::List ? s.items[i].selected : int(i) == s.current;
      out << indent << (mark ? "  * " : "    ") << Quote(s.items[i].text) << "\n";
    }
  }
  // What a program draws itself: its own classes and owner-drawn buttons.
  if (s.kind == Kind::None || (s.kind == Kind::Button && type == BS_OWNERDRAW)) Painted(out, hwnd, indent + "  ", how);
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    Control(out, child, indent + "  ", how);
  }
}

}  // namespace

// A COLORREF keeps red in its lowest byte, so the parts are taken out one by one: RGB(255, 128, 0)
// becomes "#FF8000". The buffer's 8 bytes are the sign, six digits and the closing zero.
std::string ColourText(COLORREF c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", unsigned(GetRValue(c)), unsigned(GetGValue(c)),
                unsigned(GetBValue(c)));
  return buffer;
}

// A handle that is no window gives an empty text, so a caller searching the result for some words
// just does not find them.
std::string RenderWindow(HWND hwnd, Rendering how) {
  if (!IsWindow(hwnd)) return "";
  std::ostringstream out;
  char cls[64] = {};
  GetClassName(hwnd, cls, sizeof cls);
  out << "window " << Quote(win::StoredWindowTitle(hwnd));
  // Class names do not depend on case, so both sides are raised before comparing. The class is
  // printed for windows that are not ordinary dialogs.
  if (Upper(cls) != Upper(win::kDialogClass)) out << " class " << cls;
  if (!IsWindowVisible(hwnd)) out << " hidden";
  if (IsIconic(hwnd)) out << " iconic";
  if (IsZoomed(hwnd)) out << " maximised";
  if (!IsWindowEnabled(hwnd)) out << " disabled";
  out << "\n";
  Painted(out, hwnd, "  ", how);
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    Control(out, child, "  ", how);
  }
  return out.str();
}

namespace {
// A window is named by its title, or by "class=NAME" for a window whose
// title says nothing (a popup without caption).
bool NamesWindow(const std::string& name, HWND hwnd) {
  constexpr std::string_view kClass = "class=";
  // A title has to match exactly, case included, while a class matches in either case:
  // "class=popup" finds a window of class POPUP. A title that itself starts with "class=" cannot
  // be searched for, as the prefix decides first.
  if (name.compare(0, kClass.size(), kClass) != 0) return win::StoredWindowTitle(hwnd) == name;
  char cls[128] = {};
  GetClassName(hwnd, cls, sizeof cls);
  return Upper(cls) == Upper(name.substr(kClass.size()));
}
}  // namespace

std::vector<HWND> TopWindows() {
  std::vector<HWND> tops;
  // The callback narrows its LPARAM to a DWORD, so a token stands for the list's address and
  // ResolveFar turns it back. The token has to live until EnumWindows returns.
  win::ScopedFarToken token(&tops, sizeof tops);
  EnumWindows(
      [](HWND hwnd, LPARAM lParam) -> BOOL {
        if (auto* list = win::ResolveFar<std::vector<HWND>>(DWORD(lParam))) list->push_back(hwnd);
        return TRUE;
      },
      token.lParam());
  return tops;
}

// The first visible match wins and ends the enumeration by returning FALSE. A hidden match is just
// remembered, the first one of them, and is returned when no visible window has the name, so
// callers that need a visible window must check for it.
HWND FindTopWindow(const std::string& title) {
  struct Search {
    const std::string* title;
    HWND visible;
    HWND hidden;
  } search{&title, HWND(), HWND()};
  win::ScopedFarToken token(&search, sizeof search);
  EnumWindows(
      [](HWND hwnd, LPARAM lParam) -> BOOL {
        Search* s = win::ResolveFar<Search>(DWORD(lParam));
        if (!s || !NamesWindow(*s->title, hwnd)) return TRUE;
        if (IsWindowVisible(hwnd)) {
          s->visible = hwnd;
          return FALSE;
        }
        if (!s->hidden) s->hidden = hwnd;
        return TRUE;
      },
      token.lParam());
  return search.visible ? search.visible : search.hidden;
}

// Searches depth first: a child, then all that is below it, then the next sibling. When an id
// occurs twice, the first in this order is found, even if the other one lies nearer to the window.
HWND FindControl(HWND window, int id) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (HWND deeper = FindControl(child, id)) return deeper;
  }
  return HWND();
}

}  // namespace ui
