// The X11 side of the display backend: one X window per visible top-level
// window, each with an off-screen picture its scene is painted into and then
// copied from whole; X events turned into posted window messages. The screen
// is taken to be a 24-bit true-colour one, as every X server of today offers.
//
// Input is taken one event at a time between the tasks' turns: an event that
// gave a task a message is handled before the next is read, so the key state
// a program reads (Shift with Tab) is the one of its own key.
// The desktop's headers come before Xlib's, whose macros (None, Status...)
// would clash with their names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "display_internal.h"
#include "grid/spreadsheet.h"
#include "ui/display.h"
#include "ui/headless.h"
#include "win/controls.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/keyboard.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

namespace ui {
namespace {

using namespace display;

// What DefWindowProc carries out for the backend in the window's task.
constexpr WPARAM kResize = 1;    // lParam: MAKELPARAM(width, height)
// Moves the focus into the window unless it is already on it or on one of its children.
constexpr WPARAM kActivate = 2;
constexpr WPARAM kAskColour = 3;  // the dialog background's colour (WM_CTLCOLOR)

constexpr unsigned kDoubleClickMs = 500;
// In pixels, checked along x and y separately, against the place of the first click.
constexpr int kDoubleClickSlop = 4;

// The X side of one top-level window. Ensure() makes it, Draw() keeps it in step with the desktop,
// and FreeSurface() gives back the X window and the picture, which it owns.
struct Surface {
  HWND hwnd;
  ::Window xwin = 0;
  cairo_surface_t* back = nullptr;  // the off-screen picture, copied whole to the window
  int width = 0, height = 0;
  std::string title;
  HWND owner;
  // The scene last painted. Draw() compares each new scene with it and skips the painting when
  // they are equal.
  Scene shown;
  // Asks for a repaint even though the scene is the same, as after an Expose or a new size.
  bool dirty = true;
  // Whether the X window should be on screen by our last request. It is set before the request
  // goes out, so Handle() can tell our own map and unmap reports from the window manager's.
  bool expectMapped = false;
  std::deque<std::pair<int, int>> requestedSizes;  // ours, not yet reported back
};

// A message waiting to go to a task. Input is kept here first, because PostMessage can refuse when
// the task's queue is full.
struct Post {
  HWND hwnd;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Everything the backend remembers. The maps are keyed by the window handle's value, and Draw()
// drops the entries of windows that are gone.
struct State {
  // Null while no display is open; the hooks and public functions test it before touching X.
  Display* dpy = nullptr;
  int screen = 0;
  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8 = 0;
  bool windowManager = false;
  std::map<WORD, Surface> surfaces;
  std::deque<Post> posts;
  // The scroll position of each grid, kept here and not in the control: Scroll() changes it and
  // BuildScene() reads it.
  GridViews grids;
  std::map<WORD, COLORREF> dialogColours;  // by window, as their owners answered
  std::set<WORD> awaitingColour;           // asked, not answered: not shown yet
  HWND captured;           // the window a button went down on
  Time lastClick = 0;
  int lastX = -100, lastY = -100;
  // Emptied after a double click, so a third quick click starts a new pair.
  HWND lastClickWindow;
  // What StartDisplay() found; StopDisplay() puts it back.
  win::BoxPolicy savedPolicy = win::BoxPolicy::DefaultWhenIdle;
};

using win::BoxPolicy;

State& S() {
  static State state;
  return state;
}

// Null for an X window already freed. Its last events can still be in the connection, and Handle()
// drops them.
Surface* SurfaceOfX(::Window xwin) {
  for (auto& [handle, s] : S().surfaces) {
    if (s.xwin == xwin) return &s;
  }
  return nullptr;
}

// Just stores the message; FlushPosts() sends it. Until then Motion() may still replace a mouse
// move at the end.
void Queue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  S().posts.push_back(Post{hwnd, message, wParam, lParam});
}

// Posts in order; a full queue keeps the rest for the next turn.
bool FlushPosts() {
  bool any = false;
  while (!S().posts.empty()) {
    const Post p = S().posts.front();
    // The window may have been destroyed since the message was stored. Such a message is dropped
    // and does not count as input given to a task.
    if (!IsWindow(p.hwnd)) {
      S().posts.pop_front();
      continue;
    }
    // Taken off the list after it was accepted, so a refused message stays at the front and the
    // order holds.
    if (!PostMessage(p.hwnd, p.message, p.wParam, p.lParam)) break;
    S().posts.pop_front();
    any = true;
  }
  return any;
}

// Runs for the backend's own request message, which Queue() sends to the window like any input. It
// returns 1 for a request it knows and 0 for others.
LRESULT CarryOut(HWND hwnd, WPARAM kind, LPARAM lParam) {
  if (kind == kResize) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Keeps the window's position on the desktop and changes just the size. Draw() then finds the
    // new size and renews the X side.
    MoveWindow(hwnd, r.left, r.top, LOWORD(DWORD(lParam)), HIWORD(DWORD(lParam)), TRUE);
    return 1;
  }
  if (kind == kAskColour) {
    // As Windows erased a dialog with the brush its procedure gave for CTLCOLOR_DLG.
    HDC dc = GetDC(hwnd);
    const HBRUSH brush{WORD(SendMessage(hwnd, WM_CTLCOLOR, WPARAM(dc.value()), MAKELPARAM(hwnd.value(), CTLCOLOR_DLG)))};
    ReleaseDC(hwnd, dc);
    // Taken off the list whatever the answer, since Draw() holds the dialog back while it is
    // there. A dialog that gives no brush is shown without a colour of its own.
    S().awaitingColour.erase(hwnd.value());
    COLORREF colour = 0;
    if (brush && GetObject(brush, sizeof colour, &colour) == int(sizeof colour)) S().dialogColours[hwnd.value()] = colour;
    return 1;
  }
  if (kind == kActivate) {
    HWND focus = GetFocus();
    // Coming back to a dialog leaves the focus on the control that had it.
    if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
    return 1;
  }
  return 0;
}

// Needs an open connection, so StopDisplay() calls it before closing. The fields are cleared,
// which makes a second call harmless; the map entry is left to the caller.
void FreeSurface(Surface& s) {
  if (s.back) cairo_surface_destroy(s.back);
  if (s.xwin) XDestroyWindow(S().dpy, s.xwin);
  s.back = nullptr;
  s.xwin = 0;
}

void SetTitle(Surface& s, const std::string& title) {
  // The original bytes are kept, not the UTF-8 ones, because Draw() compares them with the
  // desktop's title.
  s.title = title;
  // ANSI to UTF-8 for the window manager's title bar.
  std::string utf8;
  for (char ch : title) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      utf8 += ch;
    } else {
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  // Sets the older title property, whose text is Latin-1, beside the UTF-8 one that newer window
  // managers read first.
  XStoreName(S().dpy, s.xwin, title.c_str());
  XChangeProperty(S().dpy, s.xwin, S().netWmName, S().utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
}

// Returns the window's surface, creating it at first use but not showing it: Draw() maps it later.
// The reference stays good while other windows are added, as std::map does not move its entries.
Surface& Ensure(HWND hwnd) {
  Surface& s = S().surfaces[hwnd.value()];
  if (s.xwin) return s;
  s.hwnd = hwnd;
  RECT r{};
  GetWindowRect(hwnd, &r);
  // X refuses a window with a side of 0, so an empty desktop window gets one pixel.
  s.width = std::max(1, r.right - r.left);
  s.height = std::max(1, r.bottom - r.top);
  Display* dpy = S().dpy;
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // nothing cleared before the copy: no flicker
  // StructureNotifyMask brings the size, map and unmap reports that Handle() depends on.
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                          ButtonReleaseMask | PointerMotionMask | FocusChangeMask;
  s.xwin = XCreateWindow(dpy, RootWindow(dpy, S().screen), std::max(0, r.left), std::max(0, r.top),
                         unsigned(s.width), unsigned(s.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixmap | CWEventMask, &attributes);
  XSizeHints hints{};
  hints.flags = PPosition | PSize;
  hints.x = r.left, hints.y = r.top, hints.width = s.width, hints.height = s.height;
  XSetWMNormalHints(dpy, s.xwin, &hints);
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(dpy, s.xwin, &wm);
  XClassHint cls{const_cast<char*>("tessaron"), const_cast<char*>("Tessaron")};
  XSetClassHint(dpy, s.xwin, &cls);
  // With this the window manager sends a message when the close button is pressed, in place of
  // cutting the connection, and the program can still ask or refuse.
  XSetWMProtocols(dpy, s.xwin, &S().wmDelete, 1);
  // Dialogs and boxes ride on their owner's window.
  s.owner = GetWindow(hwnd, GW_OWNER);
  if (s.owner) {
    auto it = S().surfaces.find(s.owner.value());
    // Set if the owner already has an X window, which is why Draw() goes through the owners first.
    if (it != S().surfaces.end() && it->second.xwin) XSetTransientForHint(dpy, s.xwin, it->second.xwin);
  }
  s.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.width, s.height);
  SetTitle(s, win::StoredWindowTitle(hwnd));
  s.dirty = true;
  char className[64] = {};
  GetClassName(hwnd, className, sizeof className);
  if (std::string(className) == win::kDialogClass) {
    // Shown once its colour is known, so it does not flash white first.
    S().awaitingColour.insert(hwnd.value());
    // The question must be put in the dialog's own task, so it goes out as a message. CarryOut()
    // takes the answer, and a later Draw() shows the window.
    Queue(hwnd, win::detail::BackendRequestMessage(), kAskColour, 0);
  }
  return s;
}

// For sizes that come from the desktop. The new picture is blank, so the old scene is forgotten
// and a repaint forced.
void Resize(Surface& s, int width, int height) {
  Display* dpy = S().dpy;
  s.width = width;
  s.height = height;
  if (s.back) cairo_surface_destroy(s.back);
  s.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Remembered so that the server's report of this size is not taken for a person's resize and
  // sent back to the program.
  s.requestedSizes.emplace_back(width, height);
  XResizeWindow(dpy, s.xwin, unsigned(width), unsigned(height));
  s.shown.clear();
  s.dirty = true;
}

// Copies the picture to the window in one request.
void Copy(Surface& s) {
  Display* dpy = S().dpy;
  // Finishes cairo's pending drawing before the pixels are read directly.
  cairo_surface_flush(s.back);
  // The image is a header around cairo's pixels, not a copy. The row length is cairo's stride,
  // which may be more than width * 4.
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, S().screen), unsigned(DefaultDepth(dpy, S().screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(s.back)), unsigned(s.width),
                               unsigned(s.height), 32, cairo_image_surface_get_stride(s.back));
  if (!image) return;
  XPutImage(dpy, s.xwin, DefaultGC(dpy, S().screen), image, 0, 0, 0, 0, unsigned(s.width), unsigned(s.height));
  // XDestroyImage() would free the pixels along with the header, and they still belong to the
  // picture.
  image->data = nullptr;  // cairo's
  XDestroyImage(image);
}

void Present(Surface& s) {
  cairo_t* cr = cairo_create(s.back);
  PaintScene(cr, s.shown);
  cairo_destroy(cr);
  Copy(s);
  s.dirty = false;
}

// Brings the X windows in line with the desktop and repaints what changed.
void Draw() {
  State& st = S();
  Display* dpy = st.dpy;
  // Windows destroyed or no longer top-level lose their X window first; then each top-level window
  // is brought up to date, in the order of existence, visibility, size, title, icon state and
  // content.
  const std::vector<HWND> tops = TopWindows();
  for (auto it = st.surfaces.begin(); it != st.surfaces.end();) {
    if (!IsWindow(it->second.hwnd) || std::find(tops.begin(), tops.end(), it->second.hwnd) == tops.end()) {
      FreeSurface(it->second);
      it = st.surfaces.erase(it);
    } else {
      ++it;
    }
  }
  // Handle values are the keys, so a leftover entry would pass its scroll position or colour to a
  // later window with the same value.
  std::erase_if(st.grids, [](const auto& entry) { return !IsWindow(HWND(entry.first)); });
  std::erase_if(st.dialogColours, [](const auto& entry) { return !IsWindow(HWND(entry.first)); });
  std::erase_if(st.awaitingColour, [](WORD handle) { return !IsWindow(HWND(handle)); });
  // Owners first, so a dialog finds its owner's X window for the transient hint.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    const HWND hwnd = *it;
    const bool visible = IsWindowVisible(hwnd) != FALSE;
    auto found = st.surfaces.find(hwnd.value());
    if (!visible) {
      if (found != st.surfaces.end() && found->second.expectMapped) {
        // Cleared before the request, or the unmap report would look like the window manager
        // minimising the window.
        found->second.expectMapped = false;
        XWithdrawWindow(dpy, found->second.xwin, st.screen);
      }
      continue;
    }
    Surface& s = Ensure(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int width = std::max(1, r.right - r.left), height = std::max(1, r.bottom - r.top);
    if (width != s.width || height != s.height) Resize(s, width, height);
    const std::string title = win::StoredWindowTitle(hwnd);
    if (title != s.title) SetTitle(s, title);
    if (IsIconic(hwnd)) {
      // Asked once, on the change to an icon; later turns find expectMapped false and leave the
      // window alone.
      if (s.expectMapped) {
        s.expectMapped = false;
        XIconifyWindow(dpy, s.xwin, st.screen);
        // Without a window manager nobody takes the request: the window goes.
        if (!st.windowManager) XUnmapWindow(dpy, s.xwin);
      }
      continue;
    }
    // Not mapped until CarryOut() has the dialog's answer. The X window already exists, so the
    // next Draw() needs just the map.
    if (st.awaitingColour.count(hwnd.value())) continue;
    if (!s.expectMapped) {
      // Set first, so the map report counts as ours and is not read as someone opening an icon.
      s.expectMapped = true;
      XMapRaised(dpy, s.xwin);
      s.dirty = true;
    }
    auto colour = st.dialogColours.find(hwnd.value());
    // Built anew on each turn from the desktop's state; the comparison below decides whether it is
    // painted.
    Scene scene = BuildScene(hwnd, st.grids,
                             colour == st.dialogColours.end() ? std::nullopt : std::optional<COLORREF>(colour->second));
    if (scene != s.shown || s.dirty) {
      s.shown = std::move(scene);
      Present(s);
    }
  }
  // Xlib collects requests in a buffer; this sends them before the tasks go back to waiting.
  XFlush(dpy);
}

// X reports the state from just before the event, so a left press does not yet show its own button
// and a release still does. Button() adds MK_LBUTTON to the one and removes it from the other.
WPARAM KeyFlags(unsigned state) {
  WPARAM flags = 0;
  if (state & Button1Mask) flags |= MK_LBUTTON;
  if (state & Button3Mask) flags |= 0x0002;  // MK_RBUTTON
  if (state & ShiftMask) flags |= MK_SHIFT;
  if (state & ControlMask) flags |= MK_CONTROL;
  return flags;
}

bool Contains(HWND hwnd, HWND top, int x, int y) {
  const POINT at = OffsetInTop(hwnd, top);
  RECT r{};
  GetClientRect(hwnd, &r);
  // The right and bottom edges are outside: a child at x = 10 with width 50 takes 10 to 59, so
  // neighbours that touch do not share a pixel.
  return x >= at.x && y >= at.y && x < at.x + r.right && y < at.y + r.bottom;
}

// The deepest visible child under the point; a group box lets clicks through.
HWND HitTest(HWND top, int x, int y) {
  // Goes down one level per round. Among overlapping siblings the last in GW_HWNDNEXT order wins,
  // except that a dropped combo ends the search at once. With no child under the point the window
  // itself is the answer.
  HWND hit = top;
  for (bool deeper = true; deeper;) {
    deeper = false;
    HWND last;
    for (HWND child = GetWindow(hit, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child) || !Contains(child, top, x, y)) continue;
      const win::ControlState s = win::GetControlState(child);
      if (s.kind == win::ControlState::Kind::Button && (s.style & 0x0F) == BS_GROUPBOX) continue;
      // A dropped combo lies over its neighbours.
      if (s.kind == win::ControlState::Kind::Combo && s.dropped) {
        last = child;
        break;
      }
      last = child;
    }
    if (last) {
      hit = last;
      deeper = true;
    }
  }
  return hit;
}

// Coordinates can be negative while a captured window follows the pointer outside. Through short,
// -3 becomes 0xFFFD, which reads back as -3 from a signed 16-bit half.
LPARAM Point(int x, int y) { return MAKELPARAM(WORD(short(x)), WORD(short(y))); }

// Moves from the position the layout really used and stays within 1 and the count: top row 5 with
// a step of -8 gives 1. The inner max keeps the clamp's bounds in order for an empty grid.
void Scroll(HWND grid, int rows, int columns) {
  GridView& v = S().grids[grid.value()];
  const GridLayout g = LayoutGrid(grid, v);
  v.topRow = int(std::clamp<long>(long(g.view.topRow) + rows, 1, std::max<long>(1, g.rowCount)));
  v.leftColumn = int(std::clamp<long>(long(g.view.leftColumn) + columns, 1, std::max<long>(1, g.columnCount)));
}

void GridPress(HWND grid, int x, int y, bool twice, WPARAM flags) {
  GridView& v = S().grids[grid.value()];
  const GridLayout g = LayoutGrid(grid, v);
  // Each scroll bar takes its strip from the other direction, so the corner where the two meet
  // belongs to neither.
  const int innerW = g.width - (g.vscroll ? kScrollBar : 0), innerH = g.height - (g.hscroll ? kScrollBar : 0);
  // Two rows fewer than are laid out, so some stay in view as context: 12 rows give a page of 10.
  // A very low grid still moves by 1.
  const int page = std::max(1, int(g.rows.size()) - 2);
  if (g.vscroll && x >= innerW && y < innerH) {
    // Never more than half the bar, so the two arrows do not overlap in a low grid.
    const int arrow = std::min(kScrollBar, innerH / 2);
    // The bar has four zones. If it is 200 high with arrows of 16, y below 16 goes up a row and
    // from 184 down a row; between them the upper half goes up a page and the lower half down a
    // page.
    Scroll(grid, y < arrow ? -1 : y >= innerH - arrow ? 1 : y < innerH / 2 ? -page : page, 0);
    return;
  }
  if (g.hscroll && y >= innerH && x < innerW) {
    const int arrow = std::min(kScrollBar, innerW / 2);
    // Sideways there is no page: all four zones move by one column.
    Scroll(grid, 0, x < arrow ? -1 : x >= innerW - arrow ? 1 : x < innerW / 2 ? -1 : 1);
    return;
  }
  // The plain mouse message goes first, then the cell message if a cell was hit, so the program
  // hears them in that order.
  Queue(grid, WM_LBUTTONDOWN, flags, Point(x, y));
  // These starting values mean nothing was hit. Row 0 is accepted further down, column 0 is not.
  long column = 0, row = -1;
  // The edges number one more than the columns, column i lying between edges i and i + 1. Writing
  // i + 1 < size() also copes with an empty list, where size() - 1 would wrap round.
  for (std::size_t i = 0; i + 1 < g.columnX.size(); ++i) {
    if (x >= g.columnX[i] && x < g.columnX[i + 1]) column = g.columns[i];
  }
  for (std::size_t i = 0; i + 1 < g.rowY.size(); ++i) {
    if (y >= g.rowY[i] && y < g.rowY[i + 1]) row = g.rows[i];
  }
  if (column < 1 || row < 0) return;
  Queue(grid, win::VbxCellInputMessage(), twice ? 1 : 0, MAKELPARAM(WORD(column), WORD(row)));
}

void ListPress(HWND list, const win::ControlState& s, int x, int y, bool twice, WPARAM flags) {
  RECT r{};
  GetClientRect(list, &r);
  const int visible = std::max(1, (r.bottom - 2) / ListItemHeight());
  // The bar counts when the style asks for it and there are more items than fit; otherwise the
  // strip belongs to the items.
  if ((s.style & WS_VSCROLL) && int(s.items.size()) > visible && x >= r.right - kScrollBar) {
    const int arrow = std::min(kScrollBar, r.bottom / 2);
    const int step = y < arrow ? -1 : y >= r.bottom - arrow ? 1 : y < r.bottom / 2 ? -visible : visible;
    // Stops where the last item stands at the bottom: with 30 items, 10 visible and top 18, a page
    // down gives 28, held to 20.
    const int top = std::clamp(s.top + step, 0, std::max(0, int(s.items.size()) - visible));
    Queue(list, LB_SETTOPINDEX, WPARAM(top), 0);
    return;
  }
  // A border moves the items down by a pixel, which is taken off here so that the row is counted
  // from the first item.
  Queue(list, twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, flags, Point(x, y - ((s.style & WS_BORDER) ? 1 : 0)));
}

void ComboPress(HWND combo, const win::ControlState& s, int y) {
  const int face = ComboFaceHeight();
  if (y < face) {
    // The press goes before the request to open or close, so the combo handles the click first.
    Queue(combo, WM_LBUTTONDOWN, MK_LBUTTON, Point(0, y));
    Queue(combo, CB_SHOWDROPDOWN, s.dropped ? FALSE : TRUE, 0);
    return;
  }
  // The pixel after the face is skipped. With a face of 21 and items of 13, y = 48 gives 26 / 13 =
  // 2, the third item. Clicks below the last item fail the range test and choose nothing.
  const int index = (y - face - 1) / ListItemHeight();
  if (s.dropped && index >= 0 && index < int(s.items.size())) {
    Queue(combo, win::ChooseItemMessage(), WPARAM(index), 0);
  }
}

void Button(Surface& surface, const XButtonEvent& e, bool press) {
  State& st = S();
  const HWND top = surface.hwnd;
  const WPARAM flags = KeyFlags(e.state) | (press && e.button == Button1 ? MK_LBUTTON : 0);
  if (!press) {
    if (e.button != Button1 && e.button != Button3) return;
    // The release goes to the window that took the press, even if the pointer has left it, so a
    // pressed button is not left down. This comes before the enabled tests, which apply to
    // presses.
    HWND target = st.captured;
    st.captured = HWND();
    if (!target || !IsWindow(target)) return;
    const POINT at = OffsetInTop(target, top);
    Queue(target, e.button == Button1 ? WM_LBUTTONUP : WM_RBUTTONUP, flags & ~MK_LBUTTON,
          Point(e.x - at.x, e.y - at.y));
    return;
  }
  if (!IsWindowEnabled(top)) return;  // a modal box is up: its owner takes no input
  const HWND hit = HitTest(top, e.x, e.y);
  if (!IsWindowEnabled(hit)) return;
  const POINT at = OffsetInTop(hit, top);
  const int x = e.x - at.x, y = e.y - at.y;
  const win::ControlState s = win::GetControlState(hit);
  // X reports the wheel as buttons 4 (up) and 5 (down); a notch moves three rows. It returns
  // before the click record is touched, so scrolling does not disturb a double click.
  if (e.button == Button4 || e.button == Button5) {
    const int step = e.button == Button4 ? -3 : 3;
    if (win::VbxControlOf(hit)) {
      Scroll(hit, step, 0);
    } else if (s.kind == win::ControlState::Kind::List) {
      Queue(hit, LB_SETTOPINDEX, WPARAM(std::max(0, s.top + step)), 0);
    }
    return;
  }
  if (e.button == Button3) {
    st.captured = hit;
    Queue(hit, WM_RBUTTONDOWN, flags, Point(x, y));
    return;
  }
  if (e.button != Button1) return;
  // Uses the server's event times, so a slow program does not stretch the interval. Clicks at
  // 1000, 1300 and 1500 ms in one place are a single, a double and a single.
  const bool twice = hit == st.lastClickWindow && e.time - st.lastClick < kDoubleClickMs &&
                     std::abs(e.x - st.lastX) <= kDoubleClickSlop && std::abs(e.y - st.lastY) <= kDoubleClickSlop;
  st.lastClickWindow = twice ? HWND() : hit;
  st.lastClick = e.time;
  st.lastX = e.x;
  st.lastY = e.y;
  if (win::VbxControlOf(hit)) {
    GridPress(hit, x, y, twice, flags);
    st.captured = hit;
    return;
  }
  if (s.kind == win::ControlState::Kind::Combo) {
    ComboPress(hit, s, y);
    return;
  }
  st.captured = hit;
  if (s.kind == win::ControlState::Kind::List) {
    ListPress(hit, s, x, y, twice, flags);
    return;
  }
  // Edits take a second click as a click; buttons and windows hear the double click.
  const bool dbl = twice && s.kind != win::ControlState::Kind::Edit;
  Queue(hit, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, flags, Point(x, y));
}

void Motion(Surface& surface, const XMotionEvent& e) {
  const HWND top = surface.hwnd;
  if (!IsWindowEnabled(top)) return;
  // While a button is held the moves go to the window it went down on, as with mouse capture, so
  // dragging works beyond its edges.
  const HWND target = S().captured ? S().captured : HitTest(top, e.x, e.y);
  const POINT at = OffsetInTop(target, top);
  // Only the latest position waits to be posted.
  if (!S().posts.empty() && S().posts.back().message == WM_MOUSEMOVE && S().posts.back().hwnd == target) {
    S().posts.pop_back();
  }
  Queue(target, WM_MOUSEMOVE, KeyFlags(e.state), Point(e.x - at.x, e.y - at.y));
}

// Returns 0 for a key without a counterpart, and Key() then sends no key message. Both cases of a
// letter give the capital's code, since virtual keys name keys and not characters.
UINT VirtualKey(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return UINT('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return UINT('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return UINT('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return UINT(VK_F1 + (sym - XK_F1));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return UINT(VK_NUMPAD0 + (sym - XK_KP_0));
  switch (sym) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    // X gives this symbol for Shift with Tab, so without it dialogs could not step backwards.
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return VK_MENU;
    case XK_Pause: return VK_PAUSE;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_End: return VK_END;
    case XK_Home: return VK_HOME;
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Num_Lock: return VK_NUMLOCK;
    default: return 0;
  }
}

// The grid scrolls by the arrow and page keys.
void GridKey(HWND grid, UINT vk) {
  const GridLayout g = LayoutGrid(grid, S().grids[grid.value()]);
  const int page = std::max(1, int(g.rows.size()) - 2);
  switch (vk) {
    case VK_UP: Scroll(grid, -1, 0); break;
    case VK_DOWN: Scroll(grid, 1, 0); break;
    case VK_PRIOR: Scroll(grid, -page, 0); break;
    case VK_NEXT: Scroll(grid, page, 0); break;
    // A step as large as the whole grid; Scroll() stops it at the first or last row.
    case VK_HOME: Scroll(grid, -int(g.rowCount), 0); break;
    case VK_END: Scroll(grid, int(g.rowCount), 0); break;
    case VK_LEFT: Scroll(grid, 0, -1); break;
    case VK_RIGHT: Scroll(grid, 0, 1); break;
    default: break;
  }
}

void Key(Surface& surface, XKeyEvent& e, bool press) {
  const HWND top = surface.hwnd;
  char text[8] = {};
  KeySym sym = 0;
  // Gives the symbol and the Latin-1 character together, with Shift and Control already applied.
  // For keys such as arrows n is 0, so no WM_CHAR follows.
  const int n = XLookupString(&e, text, sizeof text, &sym, nullptr);
  const UINT vk = VirtualKey(sym);
  // Recorded before the test for a disabled window, or a Shift released while a box is up would
  // seem held afterwards.
  if (vk) win::detail::SetKeyDown(int(vk), press);
  if (!IsWindowEnabled(top)) return;
  HWND target = GetFocus();
  // The desktop's focus may lie in another top-level window; then the key goes to the window X
  // gave it to.
  if (!target || (target != top && !IsChild(top, target))) target = top;
  // The key code sits in bits 16 to 23, where Windows puts the scan code; the 1 added below is the
  // repeat count.
  const LPARAM scan = LPARAM(DWORD(e.keycode & 0xFF) << 16);
  if (!press) {
    // The two top bits say that the key was down before and is now going up, as Windows sets them
    // for WM_KEYUP.
    if (vk) Queue(target, WM_KEYUP, vk, scan | LPARAM(0xC0000001));
    return;
  }
  // A grid scrolls and still gets the key message, so the program can react to the same key.
  if (win::VbxControlOf(target)) GridKey(target, vk);
  if (vk) Queue(target, WM_KEYDOWN, vk, scan | 1);
  // Delete makes no character, as on Win16.
  if (n == 1 && text[0] != 0x7F) Queue(target, WM_CHAR, WPARAM(static_cast<unsigned char>(text[0])), scan | 1);
}

void Handle(XEvent& ev) {
  State& st = S();
  Surface* s = SurfaceOfX(ev.xany.window);
  if (!s) return;
  const HWND hwnd = s->hwnd;
  switch (ev.type) {
    case Expose:
      // The count tells how many more Expose events follow; waiting for the last saves repaints,
      // as the whole picture is copied anyway.
      if (ev.xexpose.count == 0) s->dirty = true;
      break;
    case ConfigureNotify: {
      const int w = ev.xconfigure.width, h = ev.xconfigure.height;
      auto& mine = s->requestedSizes;
      auto it = std::find(mine.begin(), mine.end(), std::make_pair(w, h));
      if (it != mine.end()) {
        // Older requests go too, since the server may have passed over them: after asking for
        // 300x200 and 400x300, a report of 400x300 clears both.
        mine.erase(mine.begin(), it + 1);
        break;
      }
      RECT r{};
      GetWindowRect(hwnd, &r);
      // Reports come for moves as well; those leave the size equal and queue nothing. For a real
      // resize the surface is left as it is, and Draw() adjusts it once the program's window has
      // the new size.
      if (w != r.right - r.left || h != r.bottom - r.top) {
        Queue(hwnd, win::detail::BackendRequestMessage(), kResize, MAKELPARAM(WORD(w), WORD(h)));
      }
      break;
    }
    case ClientMessage:
      // A window disabled by a modal box cannot be closed from its title bar.
      if (Atom(ev.xclient.data.l[0]) == st.wmDelete && IsWindowEnabled(hwnd)) {
        Queue(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      break;
    case FocusIn:
      // Focus changes caused by keyboard grabs, such as a window manager's shortcuts, have other
      // modes and are passed over.
      if (ev.xfocus.mode == NotifyNormal && IsWindowEnabled(hwnd)) {
        Queue(hwnd, win::detail::BackendRequestMessage(), kActivate, 0);
      }
      break;
    case UnmapNotify:
      // Not ours: the window manager made it an icon.
      if (s->expectMapped) {
        // If the program does not let itself be minimised, the next Draw() finds it visible, not
        // an icon and not mapped, and maps it again.
        s->expectMapped = false;
        Queue(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      }
      break;
    case MapNotify:
      // Not ours: a person opened the icon. A window that refuses stays an icon.
      if (!s->expectMapped) {
        // If the program stays an icon in spite of the request, Draw() sees expectMapped true on
        // an iconic window and sends it back to an icon.
        s->expectMapped = true;
        s->dirty = true;
        if (IsIconic(hwnd)) Queue(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
      }
      break;
    case ButtonPress:
    case ButtonRelease:
      Button(*s, ev.xbutton, ev.type == ButtonPress);
      break;
    case MotionNotify:
      Motion(*s, ev.xmotion);
      break;
    case KeyPress:
    case KeyRelease:
      Key(*s, ev.xkey, ev.type == KeyPress);
      break;
    default:
      break;
  }
}

// Handles the events the connection holds until one of them gave a task
// input; returns whether any did.
bool ReadEvents() {
  Display* dpy = S().dpy;
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    Handle(ev);
    // Also stops when a message could not be delivered, so no further events are read while a
    // task's queue is full.
    if (FlushPosts() || !S().posts.empty()) return true;
  }
  return false;
}

// Every task waits: input first; then, with nothing new for any task, draw.
bool OnIdle() {
  if (!S().dpy) return false;
  // Messages left from the last turn go before any new event, which keeps input in order.
  if (FlushPosts()) return true;
  // The queue is still full, so neither reading nor drawing is done until the task has taken
  // something.
  if (!S().posts.empty()) return false;
  if (ReadEvents()) return true;
  Draw();
  // Drawing may have read events (a reply's round trip).
  return XPending(S().dpy) > 0 && ReadEvents();
}

// Registered while the program's statics are built. On a reset it drops windows, waiting input and
// remembered clicks but keeps the connection, then installs the request handler, idle hook and
// connection watch again.
const bool kResetHook = [] {
  win::testing::AddResetHook([] {
    if (!S().dpy) return;
    for (auto& [handle, s] : S().surfaces) FreeSurface(s);
    S().surfaces.clear();
    S().posts.clear();
    S().grids.clear();
    S().dialogColours.clear();
    S().awaitingColour.clear();
    S().captured = HWND();
    S().lastClickWindow = HWND();
    XFlush(S().dpy);
    win::detail::SetBackendRequestHandler(CarryOut);
    win::detail::SetIdleHook(OnIdle);
    win::detail::WatchDesktopFd(ConnectionNumber(S().dpy), [] {
      if (S().dpy) ReadEvents();
    });
  });
  return true;
}();

// A request on a window someone else destroyed fails harmlessly; Xlib's
// default handler would end the program.
int OnXError(Display* dpy, XErrorEvent* e) {
  char text[128] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  std::fprintf(stderr, "display: X request %d failed: %s\n", int(e->request_code), text);
  return 0;
}

}  // namespace

// Opens the connection, then looks up the atoms, then installs the hooks, which need dpy to be
// set. A second call while running returns true and ignores the name. The error pointer may be
// null.
bool StartDisplay(const std::string& name, std::string* error) {
  if (S().dpy) return true;
  // A null name makes Xlib take the one in the DISPLAY variable.
  Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!dpy) {
    if (error) *error = "cannot open the X display \"" + name + "\"";
    return false;
  }
  XSetErrorHandler(OnXError);
  State& st = S();
  st.dpy = dpy;
  st.screen = DefaultScreen(dpy);
  st.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  st.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  st.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  st.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  // A window manager says so on the root window.
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  // The atom was looked up without creating it, so None means that nobody on this server has used
  // it, hence no such window manager.
  if (check != None) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, RootWindow(dpy, st.screen), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success && data) {
      // The call also succeeds when the property is missing, with a count of 0. The answer decides
      // how Draw() minimises windows.
      st.windowManager = count > 0;
      XFree(data);
    }
  }
  // The static registers the exit handler once, however often the display is started. S() was
  // first used above, so its state is built before the registration and, as exit runs in reverse
  // order, is still alive when StopDisplay() runs.
  static const bool closedAtExit = [] {
    std::atexit(StopDisplay);
    return true;
  }();
  (void)closedAtExit;
  st.savedPolicy = win::GetBoxPolicy();
  win::SetBoxPolicy(BoxPolicy::WaitForPerson);
  win::detail::SetBackendRequestHandler(CarryOut);
  win::detail::SetIdleHook(OnIdle);
  // Gives the desktop the same measure that the painting uses, so sizes computed from text agree
  // with what is drawn. An empty description means the dialog font.
  win::detail::TextMeasurer() = [](const std::string& font, const std::string& text) {
    return TextWidth(font.empty() ? DialogFont() : FontOfDescription(font), text);
  };
  win::detail::WatchDesktopFd(ConnectionNumber(dpy), [] {
    if (S().dpy) ReadEvents();
  });
  return true;
}

// Takes the hooks away first, so nothing calls back while the surfaces are freed, and closes the
// connection after them. A second call, as at exit after an explicit stop, finds dpy null and
// returns.
void StopDisplay() {
  State& st = S();
  if (!st.dpy) return;
  win::detail::UnwatchDesktopFd(ConnectionNumber(st.dpy));
  win::detail::SetIdleHook(nullptr);
  win::detail::SetBackendRequestHandler(nullptr);
  win::detail::TextMeasurer() = nullptr;
  for (auto& [handle, s] : st.surfaces) FreeSurface(s);
  st.surfaces.clear();
  st.posts.clear();
  st.grids.clear();
  st.dialogColours.clear();
  st.awaitingColour.clear();
  XCloseDisplay(st.dpy);
  st.dpy = nullptr;
  win::SetBoxPolicy(st.savedPolicy);
}

bool DisplayRunning() { return S().dpy != nullptr; }

void DisplayDrawNow() {
  if (!S().dpy) return;
  Draw();
  // Waits until the server has carried out the requests, so a caller can look at the window's
  // pixels at once. False keeps the events that arrived meanwhile for ReadEvents().
  XSync(S().dpy, False);
}

// Returns 0 for a window without an X side, such as one not drawn yet or already gone.
unsigned long DisplayWindowOf(HWND top) {
  auto it = S().surfaces.find(top.value());
  return it == S().surfaces.end() ? 0 : it->second.xwin;
}

}  // namespace ui
