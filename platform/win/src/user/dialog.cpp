// Dialogs: templates, creation, the dialog window's default procedure, the
// modal loop, the dialog keys and the item helpers; and the window that holds
// a VBX control made from a template entry.
#include "win/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "win/gdi.h"
#include "win/keyboard.h"
#include "win/modules.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/tokens.h"

namespace {

// One record per dialog window, made in Create and erased at WM_NCDESTROY. EndDialog fills ended
// and result, which RunModal reads; defId names the button that Enter presses; lastFocus is where
// WM_SETFOCUS puts the focus back.
struct DialogState {
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  int result = 0;
  WORD defId = IDOK;
  HWND lastFocus;
};

// The window of a VBX control owns it and keeps its module loaded.
struct VbxEntry {
  std::unique_ptr<win::VbxControl> control;
  HINSTANCE module;
};

// The host given to controls made from templates: it drops their events and answers a request to
// redraw by invalidating the control's window.
class DefaultVbxHost final : public win::VbxHost {
 public:
  void FireEvent(win::VbxControl&, WORD, const win::VbxEventBlock&) override {}
  void InvalidateControl(win::VbxControl& control) override { InvalidateRect(control.Window(), nullptr, TRUE); }
};

struct Dialogs {
  std::map<std::string, std::map<std::string, win::DialogTemplate>> templates;  // module -> "#id" or NAME
  std::map<WORD, DialogState> dialogs;
  std::map<WORD, VbxEntry> vbx;
};

Dialogs& S() {
  static Dialogs dialogs;
  return dialogs;
}

DefaultVbxHost& DefaultHost() {
  static DefaultVbxHost host;
  return host;
}

// Reduces a path to an upper-case base name, so "C:\APPS\Setup.exe" and "setup" both give "SETUP".
// A dot in first place is kept as part of the name.
std::string ModuleKey(std::string name) {
  std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string NameKey(std::string name) {
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT VbxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// May run again at any time: a class that is already registered is refused without harm. Create
// relies on this and calls it for each dialog.
void RegisterClasses() {
  win::RegisterControlClasses();
  WNDCLASS dialog;
  dialog.lpfnWndProc = DialogWndProc;
  dialog.cbWndExtra = DLGWINDOWEXTRA;
  dialog.lpszClassName = win::kDialogClass;
  win::RegisterSystemClass(dialog);
  WNDCLASS vbx;
  vbx.lpfnWndProc = VbxWndProc;
  vbx.style = CS_DBLCLKS;
  vbx.lpszClassName = win::kVbxItemClass;
  win::RegisterSystemClass(vbx);
}

const bool kRegistered = [] {
  RegisterClasses();
  win::testing::AddResetHook([] {
    // The templates are moved out first because the assignment below would drop them with the
    // window records.
    auto templates = std::move(S().templates);
    S() = Dialogs();
    S().templates = std::move(templates);  // program data, like string tables
    RegisterClasses();
  });
  return true;
}();

DialogState* Find(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  auto it = S().dialogs.find(hwnd.value());
  return it == S().dialogs.end() ? nullptr : &it->second;
}

bool ValueMessage(UINT message) {
  // Messages whose answer is the dialog procedure's own return value.
  return message == WM_CTLCOLOR || message == WM_COMPAREITEM || message == WM_INITDIALOG ||
         message == 0x002E /* WM_VKEYTOITEM */ || message == 0x002F /* WM_CHARTOITEM */ ||
         message == 0x0037 /* WM_QUERYDRAGICON */;
}

// The dialog procedure gets the message first. If it declines, the message goes on to DefDlgProc,
// except for WM_INITDIALOG, whose answer is returned as it is.
LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state = Find(hwnd);
  DLGPROC proc = state ? state->proc : nullptr;
  if (proc) {
    // Clears the result slot, so a handler that returns TRUE without setting DWL_MSGRESULT answers
    // 0 and not the result of an earlier message.
    SetWindowLong(hwnd, DWL_MSGRESULT, 0);
    BOOL handled = proc(hwnd, message, wParam, lParam);
    if (ValueMessage(message)) {
      // A zero from WM_INITDIALOG is a real answer: the procedure has placed the focus itself. A
      // zero for the other value messages means unhandled, and they go on to the default.
      if (handled || message == WM_INITDIALOG) return handled;
    } else if (handled) {
      // The handler may have destroyed the dialog, and then there is no slot to read. For the same
      // reason state is not used after the call.
      return IsWindow(hwnd) ? GetWindowLong(hwnd, DWL_MSGRESULT) : 0;
    }
  }
  if (message == WM_INITDIALOG) return TRUE;
  return DefDlgProc(hwnd, message, wParam, lParam);
}

bool IsTabStop(HWND w) {
  const DWORD style = DWORD(GetWindowLong(w, GWL_STYLE));
  // The control's own style: a dialog not shown yet still has its tab order.
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && IsWindowEnabled(w);
}

HWND FirstTabStop(HWND dialog) {
  for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (IsTabStop(w)) return w;
  }
  return HWND();
}

// Finds the button Enter should press. A focused push button wins over the dialog's default id.
// The result is null when the dialog has no control with that id, and callers then fall back to
// IDOK.
HWND DefaultButton(HWND dialog) {
  HWND focus = GetFocus();
  if (focus && IsChild(dialog, focus) &&
      (SendMessage(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    return focus;
  }
  LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  // The id counts just when the high word says DC_HASDEFID, since a dialog procedure may answer
  // DM_GETDEFID in its own way.
  WORD id = HIWORD(DWORD(def)) == DC_HASDEFID ? LOWORD(DWORD(def)) : WORD(IDOK);
  return GetDlgItem(dialog, id);
}

// A VBX entry: the module is loaded for as long as the control lives.
HWND CreateVbxItem(HWND dialog, const win::DialogItem& item, const RECT& r, HINSTANCE instance) {
  std::optional<win::VbxControlText> text = win::ParseVbxControlText(item.text);
  if (!text) {
    std::fprintf(stderr, "dialog: control %u has a bad VBX text \"%s\"\n", unsigned(item.id), item.text.c_str());
    return HWND();
  }
  HINSTANCE module = LoadLibrary(text->module.c_str());
  // LoadLibrary reports failure as a value of 32 or less, not just as zero.
  if (module.value() <= 32) {
    std::fprintf(stderr, "dialog: VBX module %s cannot be loaded\n", text->module.c_str());
    return HWND();
  }
  HWND hwnd = CreateWindow(win::kVbxItemClass, item.text.c_str(), (item.style | WS_CHILD), r.left, r.top,
                           r.right - r.left, r.bottom - r.top, dialog, HMENU(item.id), instance, nullptr);
  if (!hwnd) {
    FreeLibrary(module);
    return HWND();
  }
  win::VbxCreateInfo info;
  info.name = text->name;
  info.window = hwnd;
  info.host = &DefaultHost();
  info.font = item.font;
  info.initialValues = item.initialValues;
  std::unique_ptr<win::VbxControl> control = win::CreateVbxControl(text->module, text->className, info);
  if (!control) {
    std::fprintf(stderr, "dialog: VBX class %s of %s is not available\n", text->className.c_str(),
                 text->module.c_str());
    // The window has no entry in the vbx map yet, so its WM_NCDESTROY frees nothing and the module
    // must be released here, once.
    DestroyWindow(hwnd);
    FreeLibrary(module);
    return HWND();
  }
  control->SetWindow(hwnd);
  // From here on the entry owns both the control and the module reference, and VbxWndProc gives
  // them up at WM_NCDESTROY.
  S().vbx[hwnd.value()] = VbxEntry{std::move(control), module};
  return hwnd;
}

LRESULT VbxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    auto it = S().vbx.find(hwnd.value());
    if (it != S().vbx.end()) {
      // The entry leaves the map before the control is destroyed, so a lookup made during the
      // destruction finds nothing. The control goes before FreeLibrary because its module must
      // stay loaded while it lives.
      VbxEntry entry = std::move(it->second);
      S().vbx.erase(it);
      entry.control.reset();
      FreeLibrary(entry.module);
    }
    return 0;
  }
  if (message == win::VbxCellInputMessage()) {
    win::VbxControl* control = win::VbxControlOf(hwnd);
    if (!control) return 0;
    // The cell comes packed in lParam, column in the low word and row in the high word; wParam 1
    // means a double click and other values a single one.
    const LONG column = LOWORD(DWORD(lParam)), row = HIWORD(DWORD(lParam));
    if (wParam == 1) {
      control->DoubleClickCell(column, row);
    } else {
      control->ClickCell(column, row);
    }
    return 1;
  }
  if (message == WM_LBUTTONDOWN && IsWindowEnabled(hwnd)) SetFocus(hwnd);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Builds the dialog window hidden, then its controls in template order, then sends WM_INITDIALOG,
// sets the focus and shows the window. Code in the dialog procedure can destroy the dialog during
// several of these steps, which is why IsWindow is tested again and again. Returns a null handle
// on failure.
HWND Create(HINSTANCE instance, const win::DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM init,
            bool modal) {
  if (!dialog) return HWND();
  RegisterClasses();
  if (!instance) instance = win::CurrentInstance();
  RECT frame = win::DialogUnitsToPixels(dialog->x, dialog->y, dialog->cx, dialog->cy);
  // Without WS_VISIBLE the window stays hidden until its controls exist and WM_INITDIALOG has run.
  // WS_CHILD gives way to WS_POPUP, so the dialog is a top-level window.
  DWORD style = dialog->style & ~WS_VISIBLE & ~WS_CHILD;
  if (!(style & WS_POPUP)) style |= WS_POPUP;
  HWND hwnd = CreateWindow(win::kDialogClass, dialog->caption.c_str(), style, frame.left, frame.top,
                           frame.right - frame.left, frame.bottom - frame.top, parent, HMENU(), instance, nullptr);
  if (!hwnd) return HWND();
  DialogState& state = S().dialogs[hwnd.value()];
  // The procedure is set after CreateWindow returns, so messages sent during the window's creation
  // go to DefDlgProc and the procedure does not see them.
  state.proc = proc;
  state.modal = modal;
  for (const win::DialogItem& item : dialog->items) {
    RECT r = win::DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    HWND control;
    if (NameKey(item.className) == NameKey(win::kVbxItemClass)) {
      control = CreateVbxItem(hwnd, item, r, instance);
    } else {
      control = CreateWindow(item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, hwnd, HMENU(item.id), instance, nullptr);
    }
    if (!control) {
      // Win16 refused the whole dialog when a control could not be made.
      std::fprintf(stderr, "dialog: \"%s\": control %u of class %s cannot be made\n", dialog->caption.c_str(),
                   unsigned(item.id), item.className.c_str());
      // Destroying the dialog takes the controls already made with it, and erases its state at
      // WM_NCDESTROY.
      DestroyWindow(hwnd);
      return HWND();
    }
    // Making a control can send messages to the dialog procedure, which may destroy the dialog.
    if (!IsWindow(hwnd)) return HWND();
    const DWORD kind = item.style & 0x0F;
    if (NameKey(item.className) == "BUTTON" && kind == BS_DEFPUSHBUTTON) {
      // With several default push buttons in the template, the last one sets the id.
      if (DialogState* s = Find(hwnd)) s->defId = item.id;
    }
  }
  HWND first = FirstTabStop(hwnd);
  // The first tab stop is offered in wParam. A nonzero answer accepts it and the focus goes there;
  // zero leaves the focus where the procedure put it.
  LRESULT focus = SendMessage(hwnd, WM_INITDIALOG, WPARAM(first.value()), init);
  if (!IsWindow(hwnd)) return HWND();
  if (focus && first) SetFocus(first);
  // A modal dialog is shown even if its template lacks WS_VISIBLE, because its owner is disabled
  // while it waits for input.
  if (dialog->style & WS_VISIBLE || modal) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
  }
  return IsWindow(hwnd) ? hwnd : HWND();
}

// Climbs from a child to its top-level window, since disabling just the child would leave the rest
// of that window usable.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

// Disables the owner, creates the dialog and pumps messages until EndDialog marks it, the window
// goes away or WM_QUIT arrives. The result is -1 unless EndDialog was called and the window still
// exists when the loop ends.
int RunModal(HINSTANCE instance, const win::DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM init) {
  if (!dialog) return -1;
  HWND owner = TopLevelOf(parent);
  // When the dialog goes, the focus returns where it was, as activation did.
  const HWND focusBefore = GetFocus();
  // The owner is enabled again later just if it was enabled here. A nested dialog whose owner was
  // already disabled therefore leaves it so.
  const bool disabledOwner = owner && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, FALSE);
  HWND hwnd = Create(instance, dialog, owner, proc, init, true);
  int result = -1;
  if (hwnd) {
    MSG msg;
    bool quit = false;
    for (;;) {
      DialogState* state = Find(hwnd);
      // Tested before GetMessage, so an EndDialog made during WM_INITDIALOG ends the loop without
      // waiting for input.
      if (!state || state->ended) break;
      if (!GetMessage(&msg, HWND(), 0, 0)) {
        quit = true;
        break;
      }
      if (!IsDialogMessage(hwnd, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    // Must be read before DestroyWindow, which erases the state.
    if (DialogState* state = Find(hwnd)) result = state->ended ? state->result : -1;
    // The owner is enabled before the dialog goes; a disabled window could not take over the
    // activation.
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    // The focus is put back just when no window holds it, so a handler that has already moved it
    // elsewhere is respected.
    if (focusBefore && IsWindow(focusBefore) && !GetFocus()) SetFocus(focusBefore);
    // This loop consumed the WM_QUIT, so it is posted again with the same exit code for the loop
    // outside.
    if (quit) PostQuitMessage(int(msg.wParam));
    return result;
  }
  if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  return result;
}

}  // namespace

namespace win {

void RegisterDialogTemplate(const std::string& module, WORD id, DialogTemplate dialog) {
  // A numeric id is stored as a name, 101 as "#101", so both kinds share one map and the string
  // "#101" finds the same template. Registering a key again replaces its template.
  S().templates[ModuleKey(module)]["#" + std::to_string(id)] = std::move(dialog);
}

void RegisterDialogTemplate(const std::string& module, const std::string& name, DialogTemplate dialog) {
  S().templates[ModuleKey(module)][NameKey(name)] = std::move(dialog);
}

void UnregisterDialogTemplates(const std::string& module) { S().templates.erase(ModuleKey(module)); }

// Returns a pointer into the stored map, so it must not be kept once the module's templates are
// unregistered.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const std::string& name) {
  auto mod = S().templates.find(ModuleKey(detail::ModuleNameOf(instance)));
  if (mod == S().templates.end()) return nullptr;
  auto it = mod->second.find(NameKey(name));
  return it == mod->second.end() ? nullptr : &it->second;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, WORD id) {
  return FindDialogTemplate(instance, "#" + std::to_string(id));
}

RECT DialogUnitsToPixels(short x, short y, short cx, short cy) {
  const LONG units = GetDialogBaseUnits();
  const int bx = LOWORD(DWORD(units)), by = HIWORD(DWORD(units));
  // Converts the edges and not the sizes, so items that touch in dialog units also touch in
  // pixels. With a base width of 7, x 5 and cx 3 give left 35/4 = 8 and right 56/4 = 14.
  return RECT{x * bx / 4, y * by / 8, (x + cx) * bx / 4, (y + cy) * by / 8};
}

VbxControl* VbxControlOf(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  auto it = S().vbx.find(hwnd.value());
  return it == S().vbx.end() ? nullptr : it->second.control.get();
}

UINT VbxCellInputMessage() { return RegisterWindowMessage("Tessaron UI VBX cell"); }

bool IsModalDialog(HWND hwnd) {
  DialogState* state = Find(hwnd);
  // A dialog that has been ended no longer counts as modal, even while its window still exists.
  return state && state->modal && !state->ended;
}

}  // namespace win

HWND CreateDialog(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc) {
  return CreateDialogParam(instance, templateId, parent, proc, 0);
}
HWND CreateDialog(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc) {
  return CreateDialogParam(instance, templateName, parent, proc, 0);
}
HWND CreateDialogParam(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc, LPARAM init) {
  // Resolved before the lookup, because templates are found by the name of the instance's module.
  if (!instance) instance = win::CurrentInstance();
  return Create(instance, win::FindDialogTemplate(instance, templateId), parent, proc, init, false);
}
HWND CreateDialogParam(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc, LPARAM init) {
  if (!templateName) return HWND();
  if (!instance) instance = win::CurrentInstance();
  return Create(instance, win::FindDialogTemplate(instance, std::string(templateName)), parent, proc, init, false);
}
HWND CreateDialogIndirectParam(HINSTANCE instance, const win::DialogTemplate& dialog, HWND parent, DLGPROC proc,
                               LPARAM init) {
  return Create(instance, &dialog, parent, proc, init, false);
}

int DialogBox(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc) {
  return DialogBoxParam(instance, templateId, parent, proc, 0);
}
int DialogBox(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc) {
  return DialogBoxParam(instance, templateName, parent, proc, 0);
}
int DialogBoxParam(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc, LPARAM init) {
  if (!instance) instance = win::CurrentInstance();
  return RunModal(instance, win::FindDialogTemplate(instance, templateId), parent, proc, init);
}
int DialogBoxParam(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc, LPARAM init) {
  // The modal calls report failure as -1, since 0 is a result that EndDialog can give.
  if (!templateName) return -1;
  if (!instance) instance = win::CurrentInstance();
  return RunModal(instance, win::FindDialogTemplate(instance, std::string(templateName)), parent, proc, init);
}
int DialogBoxIndirectParam(HINSTANCE instance, const win::DialogTemplate& dialog, HWND parent, DLGPROC proc,
                           LPARAM init) {
  if (!instance) instance = win::CurrentInstance();
  return RunModal(instance, &dialog, parent, proc, init);
}

// Just records the result, so it can be called from inside the dialog procedure; for a modal
// dialog RunModal destroys the window once its loop sees the mark. A second call before that
// replaces the result.
BOOL EndDialog(HWND dialog, int result) {
  DialogState* state = Find(dialog);
  if (!state) return FALSE;
  state->ended = true;
  state->result = result;
  // Wakes the modal loop even when it waits in GetMessage with nothing posted.
  if (state->modal) PostMessage(dialog, WM_NULL, 0, 0);
  return TRUE;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state = Find(dialog);
  switch (message) {
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // While the Cancel button is disabled, closing is ignored. With no such button, IDCANCEL is
      // still sent, with a null handle.
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel.value(), BN_CLICKED));
      return 0;
    }
    case DM_GETDEFID:
      return state ? MAKELONG(state->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (state) state->defId = WORD(wParam);
      return TRUE;
    case WM_CTLCOLOR:
      // Zero means no brush, and a control that asks through AskColours then uses the white one.
      return 0;
    case WM_SETFOCUS: {
      // Goes back to the control that last had the focus, as noted by IsDialogMessage, or to the
      // first tab stop if that control is gone or none was noted.
      HWND target = (state && IsChild(dialog, state->lastFocus)) ? state->lastFocus : FirstTabStop(dialog);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_NCDESTROY:
      S().dialogs.erase(dialog.value());
      return 0;
    case WM_NEXTDLGCTL: {
      // A nonzero lParam makes wParam the handle to focus; otherwise wParam gives the direction,
      // nonzero for backwards.
      HWND target = lParam ? HWND(WORD(wParam)) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
      if (target) SetFocus(target);
      return 0;
    }
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (IsTabStop(w)) stops.push_back(w);
  }
  if (stops.empty()) return HWND();
  auto it = std::find(stops.begin(), stops.end(), control);
  // A control that is not a tab stop, or a null handle, enters the order at its near end: the
  // first stop going forward, the last going back.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  std::size_t i = std::size_t(it - stops.begin());
  // Wraps at both ends. With 3 stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2. Adding
  // the size first keeps the unsigned index from passing below zero.
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

// TRUE means the message has been dealt with, including translation and dispatch, so the caller
// must not dispatch it again. FALSE means it belongs to a window outside this dialog.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    // The focused control says which keys it wants for itself, and those fall through to the
    // normal dispatch below.
    const LRESULT code = msg->hwnd ? SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, 0) : 0;
    const WPARAM key = msg->wParam;
    const bool keyDown = msg->message == WM_KEYDOWN;
    if (key == VK_TAB && !(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) {
      // The matching WM_CHAR is swallowed without acting, so one key press moves the focus once
      // and no tab character reaches the control. Enter and Escape below work the same way.
      if (keyDown) {
        const BOOL back = GetKeyState(int(VK_SHIFT)) < 0 ? TRUE : FALSE;
        if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), back)) SetFocus(next);
      }
      return TRUE;
    }
    if (key == VK_RETURN && !(code & DLGC_WANTALLKEYS)) {
      if (keyDown) {
        HWND button = DefaultButton(dialog);
        // With no default button, IDOK is sent with a null handle; with a disabled one, the key is
        // swallowed and nothing is sent.
        if (!button || IsWindowEnabled(button)) {
          WORD id = button ? WORD(GetDlgCtrlID(button)) : WORD(IDOK);
          SendMessage(dialog, WM_COMMAND, id, MAKELPARAM(button.value(), BN_CLICKED));
        }
      }
      return TRUE;
    }
    if (key == VK_ESCAPE && !(code & DLGC_WANTALLKEYS)) {
      if (keyDown) {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel)) {
          SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel.value(), BN_CLICKED));
        }
      }
      return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  // Looked up after the dispatch, which may have destroyed the dialog.
  if (DialogState* state = Find(dialog)) {
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus)) state->lastFocus = focus;
  }
  return TRUE;
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // Leaves an empty string when the item is missing, so the caller does not read an unset
    // buffer.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return GetWindowText(item, buffer, size);
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowText(item, text) : FALSE;
}

// Returns 0 both for failure and for a real zero; translated tells them apart. Blanks around the
// number are allowed, other trailing text is not: " 12 " gives 12 and "12a" fails.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char buffer[32];
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemText(dialog, id, buffer, sizeof buffer);
  const char* p = buffer;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (isSigned && *p == '-') {
    negative = true;
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + (*p - '0');
    // Stopping here also keeps a long row of digits from overflowing value.
    if (value > 65535) return 0;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (negative) value = -value;
  // "40000" passes as unsigned but fails as signed, where the range is -32768 to 32767.
  if (isSigned ? (value < -32768 || value > 32767) : value > 65535) return 0;
  if (translated) *translated = TRUE;
  return UINT(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char buffer[16];
  // The signed form reads value as 16 bits, so 65535 is written as "-1".
  std::snprintf(buffer, sizeof buffer, isSigned ? "%d" : "%u", isSigned ? int(short(value)) : unsigned(value));
  return SetDlgItemText(dialog, id, buffer);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessage(item, BM_SETCHECK, WPARAM(check), 0);
  return TRUE;
}

// Checks one button and clears the others in the id range. With 10 to 12 and checkId 11, buttons
// 10 and 12 are cleared. Ids without a control are skipped, and the answer is FALSE when none
// exists.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  BOOL any = FALSE;
  for (int id = firstId; id <= lastId; ++id) {
    if (CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED)) any = TRUE;
  }
  return any;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  // A missing button reads the same as an unchecked one.
  return item ? UINT(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessage(item, message, wParam, lParam) : 0;
}

void MapDialogRect(HWND, RECT* rect) {
  // The window is not used, because the conversion depends on the system base units alone. With a
  // base of 8 by 16, a left of 4 becomes 8 and a top of 8 becomes 16.
  if (!rect) return;
  const LONG units = GetDialogBaseUnits();
  const int bx = LOWORD(DWORD(units)), by = HIWORD(DWORD(units));
  *rect = RECT{rect->left * bx / 4, rect->top * by / 8, rect->right * bx / 4, rect->bottom * by / 8};
}
