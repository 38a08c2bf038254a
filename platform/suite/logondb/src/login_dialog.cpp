// The login dialog of ordinal 10, and the password a new user chooses at the
// first login.
#include <cstring>

#include "logondb/logondb.h"
#include "users.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/tokens.h"

namespace logondb {

namespace {

// The choose dialog uses kPasswordEdit for its first entry too, so Refuse can clear and focus the
// same id in either dialog. The test scripts address the edits by these numbers.
constexpr WORD kNameEdit = 1000;
constexpr WORD kPasswordEdit = 1001;
constexpr WORD kVerifyEdit = 1002;
constexpr char kCaption[] = "Tessaron Login";

// Filled by the dialog procedures and read by Login once the dialog has closed. The level stays -1
// until a login has succeeded, so it also tells whether the texts count.
struct LoginState {
  int level = -1;
  std::string name;
  std::string password;
};

win::DialogItem Label(const char* text, short y) { return {"STATIC", 0xFFFF, text, 8, y, 56, 10, WS_VISIBLE}; }
win::DialogItem Edit(WORD id, short y, DWORD extra) {
  return {"EDIT", id, "", 66, short(y - 2), 100, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | extra};
}
win::DialogItem Button(WORD id, const char* text, short x, short y, DWORD extra) {
  return {"BUTTON", id, text, x, y, 46, 14, WS_VISIBLE | WS_TABSTOP | extra};
}

const win::DialogTemplate& LoginTemplate() {
  static const win::DialogTemplate t = [] {
    win::DialogTemplate d;
    d.caption = kCaption;
    d.cx = 176;
    d.cy = 70;
    d.items = {Label("User Name:", 10), Edit(kNameEdit, 10, 0), Label("Password:", 28), Edit(kPasswordEdit, 28, ES_PASSWORD),
               Button(IDOK, "OK", 36, 48, BS_DEFPUSHBUTTON), Button(IDCANCEL, "Cancel", 94, 48, BS_PUSHBUTTON)};
    return d;
  }();
  return t;
}

const win::DialogTemplate& ChooseTemplate() {
  static const win::DialogTemplate t = [] {
    win::DialogTemplate d;
    d.caption = "Choose Password";
    d.cx = 176;
    d.cy = 70;
    d.items = {Label("New:", 10), Edit(kPasswordEdit, 10, ES_PASSWORD), Label("Verify:", 28),
               Edit(kVerifyEdit, 28, ES_PASSWORD), Button(IDOK, "OK", 36, 48, BS_DEFPUSHBUTTON),
               Button(IDCANCEL, "Cancel", 94, 48, BS_PUSHBUTTON)};
    return d;
  }();
  return t;
}

// The window's DWL_USER slot holds a LONG, so the state travels as a far token and is turned back
// into a pointer here. Callers check the result for null.
LoginState* StateOf(HWND dlg) { return win::ResolveFar<LoginState>(DWORD(GetWindowLong(dlg, DWL_USER))); }

// The text of an edit, read into a buffer that is wiped afterwards.
std::string EditText(HWND dlg, WORD id, std::size_t size) {
  char buffer[kUserNameSize + 1] = {};
  // The size counts the terminating zero: kPasswordSize 20 reads at most 19 characters.
  GetDlgItemText(dlg, id, buffer, int(std::min(size, sizeof buffer)));
  std::string text(buffer);
  std::memset(buffer, 0, sizeof buffer);
  return text;
}

// The message comes first, while the entries are still there; then the password entries are
// emptied so that the next try starts afresh. Only the choose dialog has a verify edit, hence the
// test for it.
void Refuse(HWND dlg, const char* text, WORD focus) {
  MessageBox(dlg, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
  SetDlgItemText(dlg, kPasswordEdit, "");
  if (GetDlgItem(dlg, kVerifyEdit)) SetDlgItemText(dlg, kVerifyEdit, "");
  SetFocus(GetDlgItem(dlg, focus));
}

// Ends with 1 only after the new hash is in the store, and with 0 on Cancel; a refusal leaves the
// dialog open. TryLogin relies on that 1 to count the user as logged in.
BOOL ChooseProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLong(dlg, DWL_USER, LONG(lParam));
    SendDlgItemMessage(dlg, kPasswordEdit, EM_LIMITTEXT, kMaxPassword, 0);
    SendDlgItemMessage(dlg, kVerifyEdit, EM_LIMITTEXT, kMaxPassword, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (wParam == IDCANCEL) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  if (wParam != IDOK) return FALSE;
  LoginState* state = StateOf(dlg);
  std::string p = EditText(dlg, kPasswordEdit, kPasswordSize), v = EditText(dlg, kVerifyEdit, kPasswordSize);
  if (p != v) {
    Refuse(dlg, "The new password entry does not match the verify entry.", kPasswordEdit);
  } else if (!ValidPassword(p)) {
    Refuse(dlg, "A password needs 1 to 19 characters and no control characters.", kPasswordEdit);
  } else if (!state || SetPassword(state->name, p) != 0) {
    // Stands for each failure of SetPassword, among them a user deleted while this dialog was
    // open, and for a state that no longer resolves.
    Refuse(dlg, "Error in opening password file.", kPasswordEdit);
  } else {
    // Login hands the password to its caller, so the chosen one must replace whatever was typed in
    // the login dialog.
    state->password = p;
    SetDlgItemText(dlg, kPasswordEdit, "");
    SetDlgItemText(dlg, kVerifyEdit, "");
    EndDialog(dlg, 1);
  }
  detail::Wipe(p);
  detail::Wipe(v);
  return TRUE;
}

// 1: logged in; 0: refused, the dialog stays.
bool TryLogin(HWND dlg, LoginState& state) {
  std::string name = EditText(dlg, kNameEdit, kUserNameSize);
  std::string password = EditText(dlg, kPasswordEdit, kPasswordSize);
  // The store is open only for the lookup and closed again before a message or the choose dialog
  // appears; SetPassword opens its own.
  std::optional<devstore::User> user;
  bool opened = false;
  if (ValidUserName(name))
    if (auto store = detail::OpenStore()) {
      opened = true;
      user = store->UserOf(name);
    }
  bool ok = false;
  // Only a valid name leads to an attempt to open the store. An invalid one falls through to the
  // last branch and gets the same message as an unknown user or a wrong password.
  if (!opened && ValidUserName(name)) {
    Refuse(dlg, "Could not open password file.", kPasswordEdit);
  } else if (user && user->hash.empty()) {
    // A user added by an administrator chooses the password now.
    state.name = user->name;
    SetDlgItemText(dlg, kPasswordEdit, "");
    // The token must outlive the nested modal dialog, whose procedure resolves it on OK. If that
    // dialog is cancelled, ok stays false and the login dialog remains without a message.
    win::ScopedFarToken token(&state, sizeof state);
    if (DialogBoxIndirectParam(HINSTANCE(GetWindowWord(dlg, GWW_HINSTANCE)), ChooseTemplate(), dlg, ChooseProc,
                               LPARAM(token.token())) == 1) {
      state.level = user->level;
      ok = true;
    }
  } else if (user && detail::Verify(user->hash, password)) {
    state.name = user->name;
    state.password = password;
    state.level = user->level;
    ok = true;
  } else {
    Refuse(dlg, "Invalid user name or password.", kPasswordEdit);
  }
  detail::Wipe(password);
  return ok;
}

// The dialog ends with 1 only when TryLogin succeeds. After a refusal OK still returns TRUE, as
// the command was handled, and the person can try again or cancel.
BOOL LoginProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLong(dlg, DWL_USER, LONG(lParam));
    SendDlgItemMessage(dlg, kNameEdit, EM_LIMITTEXT, kMaxUserName, 0);
    SendDlgItemMessage(dlg, kPasswordEdit, EM_LIMITTEXT, kMaxPassword, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (wParam == IDCANCEL) {
    SetDlgItemText(dlg, kPasswordEdit, "");
    EndDialog(dlg, 0);
    return TRUE;
  }
  if (wParam == IDOK) {
    LoginState* state = StateOf(dlg);
    if (state && TryLogin(dlg, *state)) {
      SetDlgItemText(dlg, kPasswordEdit, "");
      EndDialog(dlg, 1);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int Login(HWND owner, char* name, char* password) {
  LoginState state;
  HINSTANCE instance = owner ? HINSTANCE(GetWindowWord(owner, GWW_HINSTANCE)) : win::CurrentInstance();
  int shown;
  {
    // The block ends the token's life as soon as the dialog is closed; from there on the state is
    // read directly.
    win::ScopedFarToken token(&state, sizeof state);
    shown = DialogBoxIndirectParam(instance, LoginTemplate(), owner, LoginProc, LPARAM(token.token()));
  }
  int level = -1;
  if (shown == 1 && state.level >= 0) {
    level = state.level;
    if (name) {
      // Zeroing the whole buffer first ends the text: at most 43 of the 44 bytes are copied over
      // it, and for the password 19 of 20. Without a login neither buffer is touched.
      std::memset(name, 0, kUserNameSize);
      std::memcpy(name, state.name.data(), std::min(state.name.size(), kMaxUserName));
    }
    if (password) {
      std::memset(password, 0, kPasswordSize);
      std::memcpy(password, state.password.data(), std::min(state.password.size(), kMaxPassword));
    }
  }
  detail::Wipe(state.password);
  return level;
}

}  // namespace logondb
