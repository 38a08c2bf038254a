// The user administration dialogs of the Security menu: Change Password for
// the logged-in user, Add User Name and Delete User Name for level-0 users.
// Each is modeless, owned by the bridge's frame; every refused entry and
// store error leaves the dialog open with its message.
#pragma once

#include <string>

#include "framework/controls.h"
#include "framework/dialog.h"

// An edit that refuses blanks (with a beep).
class CNoBlankEdit : public CEdit {
  DECLARE_DYNAMIC(CNoBlankEdit)
 public:
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  DECLARE_MESSAGE_MAP()
};

class CChangePasswordDlg : public CDialog {
  DECLARE_DYNAMIC(CChangePasswordDlg)
 public:
  explicit CChangePasswordDlg(const std::string& user) : m_strUser(user) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  std::string m_strUser;
};

// Add User Name and Delete User Name share the layout and the user-name edit.
class CUserNameDlg : public CDialog {
  DECLARE_DYNAMIC(CUserNameDlg)
 public:
  BOOL OnInitDialog() override;
  void OnCancel() override;

 protected:
  std::string strUserName();
  CNoBlankEdit m_editName;
};

class CAddUserDlg : public CUserNameDlg {
  DECLARE_DYNAMIC(CAddUserDlg)
 public:
  void OnOK() override;
};

class CDeleteUserDlg : public CUserNameDlg {
  DECLARE_DYNAMIC(CDeleteUserDlg)
 public:
  void OnOK() override;
};

namespace maplink {
constexpr UINT IDD_CHANGE_PASSWORD = 101;
constexpr UINT IDD_ADD_USER = 102;
constexpr UINT IDD_DELETE_USER = 103;
void vRegisterUserDialogs();
}  // namespace maplink
