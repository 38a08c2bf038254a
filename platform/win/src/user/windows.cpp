// Window classes and windows.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "desktop_state.h"
#include "win/timers.h"
#include "win/tokens.h"

namespace win::detail {
namespace {

// Null text becomes an empty string. The cast to unsigned char matters because toupper is
// undefined for negative values, which a signed char holds for bytes above 0x7F.
std::string Upper(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameText(const std::string& a, const char* b) { return Upper(a.c_str()) == Upper(b); }

// Expects upperName to be uppercased already; only the stored name is folded here. For system
// classes the instance is ignored, so callers pass a null one.
std::shared_ptr<WindowClass> FindClassExact(HINSTANCE instance, const std::string& upperName, bool system) {
  for (auto& cls : D().classes) {
    if (cls->system == system && (system || cls->instance == instance) && Upper(cls->name.c_str()) == upperName) {
      return cls;
    }
  }
  return nullptr;
}

// Another running instance of the same program: its classes serve this one
// too, as Win16 programs register their classes only in the first instance.
bool SameProgram(HINSTANCE a, HINSTANCE b) {
  Task* ta = TaskOfInstanceOrNull(a);
  Task* tb = TaskOfInstanceOrNull(b);
  // Both instances must belong to known tasks. Without the null checks, two instances that have no
  // task would count as one program.
  return ta && tb && ta->program == tb->program;
}

// An instance of another program's task: not the caller's to register under.
bool ForeignInstance(HINSTANCE instance) {
  Task* me = D().current;
  Task* owner = TaskOfInstanceOrNull(instance);
  // With no current task, or an instance whose task is unknown, the answer is false and the caller
  // may go on.
  return me && owner && owner->program != me->program;
}

// The instance's own class, one of another instance of its program, then a
// global class, then the desktop's.
std::shared_ptr<WindowClass> LookupClass(HINSTANCE instance, const char* name) {
  std::string key = Upper(name);
  if (auto cls = FindClassExact(instance, key, false)) return cls;
  for (auto& cls : D().classes) {
    if (!cls->system && Upper(cls->name.c_str()) == key && SameProgram(cls->instance, instance)) return cls;
  }
  for (auto& cls : D().classes) {
    if (!cls->system && (cls->wc.style & CS_GLOBALCLASS) && Upper(cls->name.c_str()) == key) return cls;
  }
  return FindClassExact(HINSTANCE(), key, true);
}

// Copies the caller's strings into the record and clears the pointers in the stored WNDCLASS,
// because the caller may free its strings after registering. GetClassInfo puts pointers to the
// copies back. The class name must not be null, and callers check for duplicates first.
ATOM AddClass(const WNDCLASS& wc, HINSTANCE instance, bool system) {
  Desktop& d = D();
  auto cls = std::make_shared<WindowClass>();
  cls->instance = instance;
  cls->name = wc.lpszClassName;
  cls->wc = wc;
  cls->wc.hInstance = instance;
  if (wc.lpszMenuName) cls->menuName = wc.lpszMenuName;
  cls->wc.lpszMenuName = nullptr;
  cls->wc.lpszClassName = nullptr;
  cls->system = system;
  cls->atom = ATOM(d.nextClassAtom);
  // Keeps atoms within 16 bits: after 0xFFFF the next one is 0xC000, so the counter does not run
  // over to 0.
  d.nextClassAtom = d.nextClassAtom >= 0xFFFF ? 0xC000 : d.nextClassAtom + 1;
  d.classes.push_back(cls);
  return cls->atom;
}

// A window is listed in exactly one place, chosen by WS_CHILD: its parent's children or the
// desktop's top-level list. Returns null for a child whose parent record is gone. The pointer
// refers to the live list, so changes through it take effect.
std::vector<HWND>* SiblingList(Window* window) {
  if (window->style & WS_CHILD) {
    Window* parent = FindWindowRecord(window->parent);
    return parent ? &parent->children : nullptr;
  }
  return &D().topLevel;
}

// Needs the window's record to exist still, since its style and parent tell which list holds the
// handle.
void Unlink(Window* window) {
  if (std::vector<HWND>* list = SiblingList(window)) {
    list->erase(std::remove(list->begin(), list->end(), window->hwnd), list->end());
  }
}

// Tells a window about a change: a message to the calling task's windows (or
// another task's, from a task), a post when the caller is outside any task.
void Notify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return;
  Desktop& d = D();
  // A sent message runs the window procedure before this returns, and that may destroy the window.
  // Callers therefore go on with the HWND or saved values and not with a Window pointer they
  // looked up earlier.
  if (window->task == d.current || (d.running && d.running == d.current)) {
    SendMessage(hwnd, message, wParam, lParam);
  } else {
    PostMessage(hwnd, message, wParam, lParam);
  }
}

// Asks a window a question; outside any task the answer is TRUE.
LRESULT Ask(HWND hwnd, UINT message) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  Desktop& d = D();
  if (window->task == d.current || (d.running && d.running == d.current)) return SendMessage(hwnd, message, 0, 0);
  return TRUE;
}

// Tears down a window, its children and the windows it owns. WM_DESTROY reaches a parent before
// its children, WM_NCDESTROY after them, and the record is removed last so that handlers can still
// look the window up.
void DestroyTree(HWND hwnd) {
  Desktop& d = D();
  Window* window = FindWindowRecord(hwnd);
  if (!window || window->destroying) return;
  // Set before any message goes out, so a handler that destroys the same window again returns at
  // the check above instead of recursing.
  window->destroying = true;
  window->style &= ~WS_VISIBLE;
  // Climbs from the focus window through its parents to see whether the focus lies in this tree.
  // With the focus in an edit of a dialog being destroyed, the first step is the edit, the second
  // finds the dialog and clears the focus. The climb ends at the first window that is not a child.
  for (HWND f = d.focus; f;) {
    if (f == hwnd) {
      d.focus = HWND();
      break;
    }
    Window* w = FindWindowRecord(f);
    if (!w || !(w->style & WS_CHILD)) break;
    f = w->parent;
  }
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  window = FindWindowRecord(hwnd);
  // Iterates over a copy because each destroyed child takes itself out of the live list.
  for (HWND child : std::vector<HWND>(window->children)) DestroyTree(child);
  // Owned windows are not children, so they are found by scanning the top-level list. Handles in
  // the copy that died meanwhile resolve to null and are skipped.
  for (HWND top : std::vector<HWND>(d.topLevel)) {
    Window* owned = FindWindowRecord(top);
    if (owned && owned->owner == hwnd) DestroyTree(top);
  }
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  // Timers, watches and queued messages go after the last message is sent, so whatever the
  // handlers added for this window is cleared too. DropMessagesFor finds the queue through the
  // record, so it must come before the removal.
  KillWindowTimers(hwnd);
  DropWindowWatches(hwnd);
  DropMessagesFor(hwnd);
  window = FindWindowRecord(hwnd);
  Unlink(window);
  d.windows.Remove(hwnd.value());
}

// Low byte first: bytes 0x34, 0x12 give 0x1234. The caller must have checked that offset and
// offset + 1 lie within the vector.
WORD ReadWord(const std::vector<BYTE>& bytes, int offset) {
  return WORD(bytes[std::size_t(offset)] | (bytes[std::size_t(offset) + 1] << 8));
}

void WriteWord(std::vector<BYTE>& bytes, int offset, WORD value) {
  bytes[std::size_t(offset)] = BYTE(value & 0xFF);
  bytes[std::size_t(offset) + 1] = BYTE(value >> 8);
}

}  // namespace

Window* FindWindowRecord(HWND hwnd) {
  // HWND_BROADCAST is an address for messages and not a window, so it is kept out of the table
  // lookup. The pointer returned is good only until the window is destroyed.
  if (!hwnd || hwnd == HWND_BROADCAST) return nullptr;
  return D().windows.Find(hwnd.value());
}

// Uses DestroyTree directly, since DestroyWindow refuses windows of a task that is not current.
// The search starts afresh after each victim because its handlers may have created or destroyed
// others.
void DestroyTaskWindows(Task* task) {
  Desktop& d = D();
  for (;;) {
    HWND victim;
    for (HWND top : d.topLevel) {
      Window* w = FindWindowRecord(top);
      if (w && w->task == task && !w->destroying) {
        victim = top;
        break;
      }
    }
    if (!victim) {
      // Top-level windows go first and take their children along. This second pass catches what is
      // left, such as a child of the task inside another task's window.
      for (WORD handle : d.windows.Handles()) {
        Window* w = d.windows.Find(handle);
        if (w->task == task && !w->destroying) {
          victim = HWND(handle);
          break;
        }
      }
    }
    if (!victim) return;
    DestroyTree(victim);
  }
}

void ReleaseTaskClasses(Task* task) {
  // Classes pass to a surviving instance of the program, if there is one.
  Task* heir = nullptr;
  for (Task* other : D().order) {
    // If several instances survive, the last one in the task order becomes the heir.
    if (other != task && !other->finished && !other->terminating && other->program == task->program) heir = other;
  }
  auto& classes = D().classes;
  for (auto& cls : classes) {
    // A class moves only if the heir has none of that name, which keeps names unique per instance.
    // Those not moved still carry the old instance and are erased below; windows using them keep
    // the record alive through their shared_ptr.
    if (heir && !cls->system && cls->instance == task->instance &&
        !FindClassExact(heir->instance, Upper(cls->name.c_str()), false)) {
      cls->instance = heir->instance;
      cls->wc.hInstance = heir->instance;
    }
  }
  classes.erase(std::remove_if(classes.begin(), classes.end(),
                               [task](const std::shared_ptr<WindowClass>& cls) {
                                 return !cls->system && cls->instance == task->instance;
                               }),
                classes.end());
}

void DropMessagesFor(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  // Messages are queued per task, so a window without a task has nothing to drop.
  if (!window || !window->task) return;
  auto& posted = window->task->posted;
  posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
               posted.end());
}

}  // namespace win::detail

using namespace win::detail;

ATOM RegisterClass(const WNDCLASS* wc) {
  // Extra bytes must lie between 0 and 0x4000, and the name must not be empty. Each refusal
  // returns atom 0.
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbWndExtra > 0x4000) return 0;
  HINSTANCE instance = wc->hInstance ? wc->hInstance : win::CurrentInstance();
  if (!instance || ForeignInstance(instance)) return 0;
  // Only this very instance is checked for a duplicate. A second instance of the program may
  // register the same name, and LookupClass then prefers its own class to its sibling's.
  if (FindClassExact(instance, Upper(wc->lpszClassName), false)) return 0;
  return AddClass(*wc, instance, false);
}

ATOM win::RegisterSystemClass(const WNDCLASS& wc) {
  if (!wc.lpszClassName || !*wc.lpszClassName || wc.cbWndExtra < 0) return 0;
  // System classes are unique by name over the whole desktop and belong to no instance.
  if (FindClassExact(HINSTANCE(), Upper(wc.lpszClassName), true)) return 0;
  return AddClass(wc, HINSTANCE(), true);
}

BOOL UnregisterClass(const char* className, HINSTANCE instance) {
  if (!className) return FALSE;
  if (!instance) instance = win::CurrentInstance();
  if (ForeignInstance(instance)) return FALSE;
  auto& classes = D().classes;
  auto cls = FindClassExact(instance, Upper(className), false);
  // The lookup's copy plus the list's: more means windows still use it.
  if (!cls || cls.use_count() > 2) return FALSE;
  classes.erase(std::remove(classes.begin(), classes.end(), cls), classes.end());
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* wc) {
  if (!className || !wc) return FALSE;
  auto cls = LookupClass(instance, className);
  if (!cls) return FALSE;
  *wc = cls->wc;
  // The pointers handed out refer to the strings inside the class record, so they last only as
  // long as the class does.
  wc->lpszClassName = cls->name.c_str();
  wc->lpszMenuName = cls->menuName.empty() ? nullptr : cls->menuName.c_str();
  return TRUE;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
  Window* window = FindWindowRecord(hwnd);
  if (!window || !buffer || size <= 0) return 0;
  // Leaves room for the terminator: with size 4 the name "Swatch" is cut to "Swa" and 3 is
  // returned.
  std::size_t n = std::min(window->cls->name.size(), std::size_t(size - 1));
  std::memcpy(buffer, window->cls->name.data(), n);
  buffer[n] = '\0';
  return int(n);
}

HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, void* param) {
  return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menuOrId, instance, param);
}

// Fills in the record and links it before the first message, so the window procedure can already
// use the handle. The order of messages is WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, and then
// those of ShowWindow. Needs a current task, which becomes the window's owner.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param) {
  Desktop& d = D();
  Task* me = d.current;
  if (!me || !className) return HWND();
  if (!instance) instance = me->instance;
  auto cls = LookupClass(instance, className);
  if (!cls) return HWND();
  const bool child = (style & WS_CHILD) != 0;
  Window* parentWindow = FindWindowRecord(parent);
  // A child needs a living parent. A top-level window may come without an owner, but an owner that
  // is given must exist and must not be in destruction, or the new window would miss the teardown
  // of its tree.
  if ((child || parent) && (!parentWindow || parentWindow->destroying)) return HWND();

  auto owned = std::make_unique<Window>();
  Window* window = owned.get();
  window->cls = cls;
  window->proc = cls->wc.lpfnWndProc;
  window->task = me;
  window->instance = instance;
  // One parameter has two meanings: for a child it is the control id, while for other windows it
  // is only passed on in the CREATESTRUCT. The parent argument likewise becomes either parent or
  // owner.
  if (child) {
    window->parent = parent;
    window->id = menuOrId.value();
  } else {
    window->owner = parent;
  }
  window->title = title ? title : "";
  const bool visible = (style & WS_VISIBLE) != 0;
  // Visibility is held back so that ShowWindow at the end sees a change from hidden to visible,
  // sends WM_SHOWWINDOW and invalidates the window. The CREATESTRUCT still shows the style as
  // requested.
  window->style = style & ~WS_VISIBLE;
  window->exStyle = exStyle;
  // The default in x decides for y as well, and the default in width for height, whatever the
  // caller passed there.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 400;
    height = 300;
  }
  window->rect = RECT{x, y, x + width, y + height};
  window->extra.assign(std::size_t(cls->wc.cbWndExtra), 0);
  WORD handle = d.windows.Add(std::move(owned));
  if (!handle) return HWND();
  HWND hwnd(handle);
  window->hwnd = hwnd;
  // New children go to the end of their list, new top-level windows to the front, which is the top
  // of the order that FindWindow and EnumWindows walk.
  if (child) {
    parentWindow->children.push_back(hwnd);
  } else {
    d.topLevel.insert(d.topLevel.begin(), hwnd);
  }

  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = LONG(style);
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // LPARAM carries a token that stands for the structure's address. The token object must stay in
  // scope until both creation messages have returned.
  win::ScopedFarToken token(&cs, sizeof cs);
  // A zero answer to WM_NCCREATE or -1 to WM_CREATE refuses the window. After the first refusal
  // WM_CREATE is not sent, but DestroyWindow still runs the full teardown with its messages.
  if (!SendMessage(hwnd, WM_NCCREATE, 0, token.lParam()) || SendMessage(hwnd, WM_CREATE, 0, token.lParam()) == -1) {
    DestroyWindow(hwnd);
    return HWND();
  }
  // The creation handler may have destroyed its own window, so the handle is checked again here
  // and after the later messages.
  if (!IsWindow(hwnd)) return HWND();
  SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(WORD(width), WORD(height)));
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
  if (visible && IsWindow(hwnd)) {
    // If both style bits are set, WS_MINIMIZE wins.
    ShowWindow(hwnd, (style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  }
  return IsWindow(hwnd) ? hwnd : HWND();
}

BOOL DestroyWindow(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  // Only the owning task destroys a window; others ask it with WM_CLOSE.
  if (!window || window->destroying || window->task != D().current) return FALSE;
  DestroyTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return FindWindowRecord(hwnd) ? TRUE : FALSE; }

// Searches from the top of the order and returns the first match. A null name or title matches
// anything, and comparison ignores case.
HWND FindWindow(const char* className, const char* title) {
  for (HWND top : D().topLevel) {
    Window* w = FindWindowRecord(top);
    if (!w || w->destroying) continue;
    if (className && !SameText(w->cls->name, className)) continue;
    if (title && !SameText(w->title, title)) continue;
    return top;
  }
  return HWND();
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) return FALSE;
  // Works on a copy so the callback may create or destroy windows. Windows created meanwhile are
  // not visited, and destroyed ones are skipped.
  for (HWND top : std::vector<HWND>(D().topLevel)) {
    Window* w = FindWindowRecord(top);
    if (!w || w->destroying) continue;
    if (!callback(top, lParam)) return FALSE;
  }
  return TRUE;
}

namespace {
// Visits depth first, each child before its own descendants. False means that the callback asked
// to stop. A missing window counts as true, so if the callback destroys the child it was given,
// the walk goes on with the next one.
bool EnumChildren(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
  Window* window = FindWindowRecord(parent);
  if (!window) return true;
  for (HWND child : std::vector<HWND>(window->children)) {
    if (!FindWindowRecord(child)) continue;
    if (!callback(child, lParam)) return false;
    if (!EnumChildren(child, callback, lParam)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
  if (!callback || !FindWindowRecord(parent)) return FALSE;
  return EnumChildren(parent, callback, lParam) ? TRUE : FALSE;
}

// Returns the owner for a window without WS_CHILD, so a caller that needs a true parent must test
// the style as well.
HWND GetParent(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return HWND();
  HWND up = (window->style & WS_CHILD) ? window->parent : window->owner;
  return FindWindowRecord(up) ? up : HWND();
}

// Accepts descendants at any depth, but not the window itself. The climb ends at the first window
// without WS_CHILD, so ownership does not count.
BOOL IsChild(HWND parent, HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  while (window && (window->style & WS_CHILD)) {
    if (window->parent == parent) return TRUE;
    window = FindWindowRecord(window->parent);
  }
  return FALSE;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return HWND();
  // Children and owner come from the window's own record; the other relations need the list it is
  // linked in.
  if (relation == GW_CHILD) return window->children.empty() ? HWND() : window->children.front();
  if (relation == GW_OWNER) return FindWindowRecord(window->owner) ? window->owner : HWND();
  std::vector<HWND>* list = SiblingList(window);
  if (!list || list->empty()) return HWND();
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      return list->front();
    case GW_HWNDLAST:
      return list->back();
    case GW_HWNDNEXT:
      // A window that is missing from its list has neither a next nor a previous one. The end
      // check comes first because it + 1 is not valid at the end.
      return (it == list->end() || it + 1 == list->end()) ? HWND() : *(it + 1);
    case GW_HWNDPREV:
      return (it == list->end() || it == list->begin()) ? HWND() : *(it - 1);
    default:
      return HWND();
  }
}

HWND GetDlgItem(HWND parent, int id) {
  Window* window = FindWindowRecord(parent);
  if (!window) return HWND();
  for (HWND child : window->children) {
    Window* c = FindWindowRecord(child);
    // Looks at direct children only and takes the first match. Ids are compared as 16-bit values,
    // so -1 finds a child whose id is 0xFFFF.
    if (c && c->id == WORD(id)) return child;
  }
  return HWND();
}

// The point is relative to the parent. A point outside it gives null, one between the children
// gives the parent itself. Where children overlap, the one created first wins, and hidden or
// disabled children count too.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  Window* window = FindWindowRecord(parent);
  if (!window) return HWND();
  auto inside = [&point](const RECT& r) {
    // Right and bottom edges are exclusive: a rectangle from 0 to 10 contains 9 but not 10.
    return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
  };
  if (!inside(RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top}))
    return HWND();
  for (HWND child : window->children) {
    if (Window* c = FindWindowRecord(child); c && inside(c->rect)) return child;
  }
  return parent;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return window ? window->id : 0;
}

HTASK GetWindowTask(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return (window && window->task) ? window->task->handle : HTASK();
}

WORD GetWindowWord(HWND hwnd, int index) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  switch (index) {
    case GWW_HINSTANCE:
      return window->instance.value();
    case GWW_HWNDPARENT:
      return GetParent(hwnd).value();
    case GWW_ID:
      return window->id;
    default:
      break;
  }
  // The whole word must fit: with 4 extra bytes the last valid index is 2. The negative test comes
  // first because the cast would turn -1 into a huge value.
  if (index < 0 || std::size_t(index) + 2 > window->extra.size()) return 0;
  return ReadWord(window->extra, index);
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  // Read before the switch, since the old value is the result and the write below replaces it.
  WORD old = GetWindowWord(hwnd, index);
  switch (index) {
    case GWW_HINSTANCE:
      window->instance = HINSTANCE(value);
      return old;
    case GWW_ID:
      window->id = value;
      return old;
    // The parent cannot be changed through this index; 0 is returned and nothing is written.
    case GWW_HWNDPARENT:
      return 0;
    default:
      break;
  }
  if (index < 0 || std::size_t(index) + 2 > window->extra.size()) return 0;
  WriteWord(window->extra, index, value);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  if (index == GWL_STYLE) return LONG(window->style);
  if (index == GWL_EXSTYLE) return LONG(window->exStyle);
  if (index < 0 || std::size_t(index) + 4 > window->extra.size()) return 0;
  // The low word is stored first: bytes 0x78, 0x56, 0x34, 0x12 read back as 0x12345678.
  // SetWindowLong writes in the same order.
  return LONG(DWORD(ReadWord(window->extra, index)) | (DWORD(ReadWord(window->extra, index + 2)) << 16));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  LONG old = GetWindowLong(hwnd, index);
  if (index == GWL_STYLE) {
    window->style = DWORD(value);
  } else if (index == GWL_EXSTYLE) {
    // Both style words are replaced as a whole, so a caller that changes one bit must first read
    // the others and pass them back.
    window->exStyle = DWORD(value);
  } else if (index >= 0 && std::size_t(index) + 4 <= window->extra.size()) {
    WriteWord(window->extra, index, LOWORD(DWORD(value)));
    WriteWord(window->extra, index + 2, HIWORD(DWORD(value)));
  } else {
    return 0;
  }
  return old;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return FALSE;
  if (!text) text = "";
  Desktop& d = D();
  // Inside a task the text goes through WM_SETTEXT, so a control or a subclassed procedure can act
  // on it. Outside any task the stored title is written directly and no window procedure runs.
  if (window->task == d.current || (d.running && d.running == d.current)) {
    win::ScopedFarToken token(text, DWORD(std::strlen(text) + 1));
    return SendMessage(hwnd, WM_SETTEXT, 0, token.lParam()) ? TRUE : FALSE;
  }
  window->title = text;
  return TRUE;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptied first, so the caller gets a valid empty string even when the window does not exist.
  buffer[0] = '\0';
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  // Only a window of the current task is asked by message. For others the stored title is copied,
  // which can differ from what their procedure would answer.
  if (window->task == D().current) {
    win::ScopedFarToken token(buffer, DWORD(size));
    return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(std::min(size, 0xFFFF)), token.lParam()));
  }
  std::size_t n = std::min(window->title.size(), std::size_t(size - 1));
  std::memcpy(buffer, window->title.data(), n);
  buffer[n] = '\0';
  return int(n);
}

int GetWindowTextLength(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  if (window->task == D().current) return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
  return int(window->title.size());
}

// Reads the record without sending a message, so it runs no window procedure.
std::string win::StoredWindowTitle(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return window ? window->title : std::string();
}

BOOL ShowWindow(HWND hwnd, int command) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return FALSE;
  // The return value reports whether the window was visible before, not whether the call
  // succeeded.
  const bool wasVisible = (window->style & WS_VISIBLE) != 0;
  DWORD style = window->style;
  switch (command) {
    case SW_HIDE:
      style &= ~WS_VISIBLE;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // Minimized and maximized exclude each other, so setting one bit clears the other, and
      // restoring clears both.
      style = (style | WS_VISIBLE | WS_MINIMIZE) & ~WS_MAXIMIZE;
      break;
    case SW_SHOWMAXIMIZED:
      style = (style | WS_VISIBLE | WS_MAXIMIZE) & ~WS_MINIMIZE;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      style = (style | WS_VISIBLE) & ~(WS_MINIMIZE | WS_MAXIMIZE);
      break;
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      style |= WS_VISIBLE;
      break;
    default:
      return wasVisible ? TRUE : FALSE;
  }
  // Stored before the notification, so a handler that asks IsWindowVisible or IsIconic sees the
  // new state.
  window->style = style;
  const bool visible = (style & WS_VISIBLE) != 0;
  // Minimizing or maximizing a window that is already visible changes only its style and sends no
  // WM_SHOWWINDOW.
  if (visible != wasVisible) {
    Notify(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (visible) InvalidateRect(hwnd, nullptr, TRUE);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  // A window counts as visible only if it and each parent up to the top-level window have
  // WS_VISIBLE. A child whose parent record is missing is reported as hidden.
  while (window) {
    if (!(window->style & WS_VISIBLE)) return FALSE;
    if (!(window->style & WS_CHILD)) return TRUE;
    window = FindWindowRecord(window->parent);
  }
  return FALSE;
}

BOOL IsIconic(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return (window && (window->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return (window && (window->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

BOOL OpenIcon(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  // Only an iconic window is asked, and it can refuse to open by answering 0.
  if (IsIconic(hwnd) && !Ask(hwnd, WM_QUERYOPEN)) return FALSE;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  return TRUE;
}

BOOL CloseWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  // Closing here means minimizing; the window is not destroyed.
  ShowWindow(hwnd, SW_MINIMIZE);
  return TRUE;
}

void GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  *rect = RECT{};
  Window* window = FindWindowRecord(hwnd);
  if (!window) return;
  *rect = window->rect;
  // A child's stored rectangle is relative to its parent, so each parent's corner is added on the
  // way up: left 10 in a parent at 100 gives 110. The loop ends once a window without WS_CHILD has
  // been added.
  for (Window* up = window; up && (up->style & WS_CHILD);) {
    up = FindWindowRecord(up->parent);
    if (!up) break;
    rect->left += up->rect.left;
    rect->right += up->rect.left;
    rect->top += up->rect.top;
    rect->bottom += up->rect.top;
  }
}

void GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  *rect = RECT{};
  if (Window* window = FindWindowRecord(hwnd)) {
    // The client area is the window's full size moved to the origin; no border or caption is taken
    // off.
    rect->right = window->rect.right - window->rect.left;
    rect->bottom = window->rect.bottom - window->rect.top;
  }
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return FALSE;
  RECT old = window->rect;
  window->rect = RECT{x, y, x + width, y + height};
  // Only what changed is reported, size before position. Moving a window without resizing it sends
  // WM_MOVE alone. The new rectangle is already stored, so handlers can query it.
  if (old.right - old.left != width || old.bottom - old.top != height) {
    Notify(hwnd, WM_SIZE, 0, MAKELPARAM(WORD(width), WORD(height)));
  }
  if (old.left != x || old.top != y) Notify(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
  if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return FALSE;
  const bool wasDisabled = (window->style & WS_DISABLED) != 0;
  if (enable) {
    window->style &= ~WS_DISABLED;
  } else {
    window->style |= WS_DISABLED;
    // A disabled window may not keep the focus. It is dropped here directly, without WM_KILLFOCUS.
    if (D().focus == hwnd) D().focus = HWND();
  }
  // True exactly when the state changes: disabled and now enabled, or enabled and now disabled.
  // The cast makes any nonzero argument compare as true.
  if (wasDisabled == bool(enable)) Notify(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return (window && !(window->style & WS_DISABLED)) ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd) {
  Desktop& d = D();
  if (hwnd && !FindWindowRecord(hwnd)) return HWND();
  // A focus handle whose window is gone counts as no focus, so nothing is sent to it.
  HWND old = FindWindowRecord(d.focus) ? d.focus : HWND();
  if (old == hwnd) return old;
  // Changed before the messages, so GetFocus inside a WM_KILLFOCUS handler already gives the new
  // window. Each message carries the other window's handle in wParam.
  d.focus = hwnd;
  if (old) Notify(old, WM_KILLFOCUS, hwnd.value(), 0);
  if (hwnd) Notify(hwnd, WM_SETFOCUS, old.value(), 0);
  return old;
}

HWND GetFocus() {
  Desktop& d = D();
  return FindWindowRecord(d.focus) ? d.focus : HWND();
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  switch (message) {
    case WM_NCCREATE:
      // CreateWindowEx destroys the window on a zero answer, so a procedure that forwards unknown
      // messages here depends on this TRUE.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before the
      // comparison.
      switch (wParam & 0xFFF0) {
        case SC_RESTORE: OpenIcon(hwnd); break;
        case SC_MINIMIZE: CloseWindow(hwnd); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    case WM_PAINT: {
      // An empty paint: in the Windows API this pair marks the area as valid, so that WM_PAINT is
      // not raised for it again.
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_SETTEXT: {
      if (!window) return FALSE;
      DWORD available = 0;
      const char* text = static_cast<const char*>(win::ResolveFarToken(DWORD(lParam), &available));
      if (!text) {
        window->title.clear();
      } else {
        // When the token has a known size, the search for the terminator stops there. Otherwise
        // the text must be terminated.
        window->title.assign(text, available ? strnlen(text, available) : std::strlen(text));
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      DWORD available = 0;
      char* buffer = static_cast<char*>(win::ResolveFarToken(DWORD(lParam), &available));
      if (!window || !buffer || wParam == 0) return 0;
      std::size_t capacity = wParam;
      if (available) capacity = std::min<std::size_t>(capacity, available);
      // The capacity is at least 1 here, because a zero wParam was refused above. With the title
      // "start" and a capacity of 4, n is 3 and the buffer receives "sta".
      std::size_t n = std::min(window->title.size(), capacity - 1);
      std::memcpy(buffer, window->title.data(), n);
      buffer[n] = '\0';
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
      return window ? LRESULT(window->title.size()) : 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null procedure falls back to the default handling.
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

// For subclassing: the caller keeps the returned procedure and passes on what it does not handle
// through CallWindowProc. Null is returned when there is no such window.
WNDPROC win::SetWindowProc(HWND hwnd, WNDPROC proc) {
  Window* window = FindWindowRecord(hwnd);
  if (!window) return nullptr;
  WNDPROC old = window->proc;
  window->proc = proc;
  return old;
}

WNDPROC win::GetWindowProc(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  return window ? window->proc : nullptr;
}
