/*
 * Runs the dialogs that change a password and add or delete a user name, with logondb doing the
 * checks and the storing. vRegisterUserDialogs builds their templates in code, and has to run
 * before a dialog is created from them. The add and delete dialogs share the name field and cancel
 * handling of CUserNameDlg and differ in what OK does. An OK handler closes its window only when
 * logondb reports success; otherwise the dialog stays open for another try.
 */
#include "maplink/userdlg.h"

#include <cstring>

#include "bridge.h"
#include "logondb/logondb.h"
#include "maplink/maplink.h"
#include "win/controls.h"
#include "win/dialog.h"

IMPLEMENT_DYNAMIC(CNoBlankEdit, CEdit)
IMPLEMENT_DYNAMIC(CChangePasswordDlg, CDialog)
IMPLEMENT_DYNAMIC(CUserNameDlg, CDialog)
IMPLEMENT_DYNAMIC(CAddUserDlg, CUserNameDlg)
IMPLEMENT_DYNAMIC(CDeleteUserDlg, CUserNameDlg)

BEGIN_MESSAGE_MAP(CNoBlankEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {

using maplink::vWarnMessage;

// kPrevious and kName share 1000 without a clash, since they belong to different dialogs.
constexpr UINT kPrevious = 1000, kNew = 1001, kVerify = 1002, kName = 1000;

// A password edit's text; the caller wipes it.
std::string Secret(CWnd* dlg, UINT id) {
  char buffer[logondb::kPasswordSize] = {};
  ::GetDlgItemText(dlg->GetSafeHwnd(), int(id), buffer, sizeof buffer);
  std::string s(buffer);
  // Clears the local copy, so the returned string is the one left for the caller to wipe.
  std::memset(buffer, 0, sizeof buffer);
  return s;
}

void Wipe(std::string& s) {
  // clear() alone would only reset the length and leave the characters in memory, so they are
  // overwritten first.
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

win::DialogItem Label(const char* text, short y) { return {"STATIC", 0xFFFF, text, 6, y, 50, 10, WS_VISIBLE}; }
win::DialogItem Edit(WORD id, short y, DWORD extra) {
  // The edit sits 2 units above the given y because it is taller than its label. Passing the same
  // y for both, such as 26, puts the edit at 24 and lines up the text.
  return {"EDIT", id, "", 60, short(y - 2), 110, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | extra};
}
win::DialogItem Button(WORD id, const char* text, short x, short y, DWORD extra) {
  return {"BUTTON", id, text, x, y, 46, 14, WS_VISIBLE | WS_TABSTOP | extra};
}

}  // namespace

// A typed blank is dropped with a beep by not passing it to the base class; other characters go
// through as usual.
void CNoBlankEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == ' ') {
    MessageBeep(0);
    return;
  }
  CEdit::OnChar(nChar, nRepCnt, nFlags);
}

BOOL CChangePasswordDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (UINT id : {kPrevious, kNew, kVerify}) ::SendDlgItemMessage(GetSafeHwnd(), int(id), EM_LIMITTEXT, 15, 0);
  return TRUE;
}

// The old password is checked before the new pair is compared. No branch returns early, so the
// three strings are wiped on success and on failure alike; a return added above would skip that.
void CChangePasswordDlg::OnOK() {
  std::string previous = Secret(this, kPrevious), fresh = Secret(this, kNew), verify = Secret(this, kVerify);
  if (!logondb::CheckPassword(m_strUser.c_str(), previous.c_str())) {
    vWarnMessage(maplink::IDS_BAD_PASSWORD);
  } else if (fresh != verify) {
    vWarnMessage(maplink::IDS_VERIFY_MISMATCH);
  } else if (logondb::ChangePassword(m_strUser.c_str(), fresh.c_str(), verify.c_str())) {
    DestroyWindow();
  } else {
    vWarnMessage(maplink::IDS_PASSWORD_FILE);
  }
  Wipe(previous);
  Wipe(fresh);
  Wipe(verify);
}

// Destroys the window directly, because the base handler calls EndDialog, which only hides a
// modeless dialog.
void CChangePasswordDlg::OnCancel() { DestroyWindow(); }

BOOL CUserNameDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Attaches m_editName to the control already in the dialog. LimitText works on that window, so
  // it must come second.
  m_editName.SubclassDlgItem(kName, this);
  m_editName.LimitText(int(logondb::kMaxUserName));
  return TRUE;
}

void CUserNameDlg::OnCancel() { DestroyWindow(); }

std::string CUserNameDlg::strUserName() {
  char name[logondb::kUserNameSize] = {};
  ::GetDlgItemText(GetSafeHwnd(), int(kName), name, sizeof name);
  return name;
}

void CAddUserDlg::OnOK() {
  // Only an administrator adds users, whoever asked for the dialog.
  if (maplink::B().userLevel != 0) return;
  std::string name = strUserName();
  // Only an existing name stops here. Other results, such as a closed store, go on to AddUser,
  // whose own result picks the message.
  if (logondb::FindUser(name.c_str()) == logondb::kUserExists) {
    vWarnMessage(maplink::IDS_USER_EXISTS, name.c_str());
    return;
  }
  switch (logondb::AddUser(name.c_str(), "", "")) {
    case logondb::kUserAdded: DestroyWindow(); return;
    case logondb::kStoreClosed: vWarnMessage(maplink::IDS_OPEN_PASSWORD_FILE); return;
    case logondb::kStoreFull: vWarnMessage(maplink::IDS_TOO_MANY_USERS, int(logondb::kMaxUsers)); return;
    default: vWarnMessage(maplink::IDS_ADD_USER_ERROR); return;
  }
}

void CDeleteUserDlg::OnOK() {
  if (maplink::B().userLevel != 0) return;
  std::string name = strUserName();
  int result = logondb::FindUser(name.c_str());
  if (result == logondb::kUserExists) {
    // result is reused, so the switch below reports either why the name wasn't found or why the
    // deletion failed.
    result = logondb::DeleteUser(name.c_str());
    if (result == logondb::kUserDeleted) {
      DestroyWindow();
      return;
    }
  }
  switch (result) {
    case logondb::kNoSuchUser: vWarnMessage(maplink::IDS_NO_SUCH_USER, name.c_str()); return;
    case logondb::kStoreClosed: vWarnMessage(maplink::IDS_OPEN_PASSWORD_FILE); return;
    case logondb::kOutOfMemory: maplink::iOutOfMemory(); return;
    default: vWarnMessage(maplink::IDS_DELETE_USER_ERROR); return;
  }
}

namespace maplink {

void vRegisterUserDialogs() {
  win::DialogTemplate change;
  // A modeless dialog isn't shown by its creation alone, so the template asks for visibility.
  change.style |= WS_VISIBLE;
  change.caption = "Change Password";
  change.cx = 180;
  change.cy = 84;
  change.items = {Label("Previous:", 8),      Edit(WORD(kPrevious), 8, ES_PASSWORD), Label("New:", 26),
                  Edit(WORD(kNew), 26, ES_PASSWORD), Label("Verify:", 44),        Edit(WORD(kVerify), 44, ES_PASSWORD),
                  Button(IDOK, "OK", 38, 64, BS_DEFPUSHBUTTON), Button(IDCANCEL, "Cancel", 96, 64, BS_PUSHBUTTON)};
  win::RegisterDialogTemplate(kProgramName, WORD(IDD_CHANGE_PASSWORD), change);
  // The two name dialogs differ only in id and caption. Both use kName for the edit, the id by
  // which CUserNameDlg finds it.
  for (auto [id, caption] : {std::pair{IDD_ADD_USER, "Add User Name"}, std::pair{IDD_DELETE_USER, "Delete User Name"}}) {
    win::DialogTemplate d;
    d.style |= WS_VISIBLE;
    d.caption = caption;
    d.cx = 180;
    d.cy = 48;
    d.items = {Label("User Name:", 8), Edit(WORD(kName), 8, 0), Button(IDOK, "OK", 38, 28, BS_DEFPUSHBUTTON),
               Button(IDCANCEL, "Cancel", 96, 28, BS_PUSHBUTTON)};
    win::RegisterDialogTemplate(kProgramName, WORD(id), d);
  }
}

}  // namespace maplink
