// Dialogs. A CDialog runs a template the program registered (win/dialog.h):
// modally with DoModal, or modelessly with Create. Its window is attached at
// the dialog's first message, so WM_INITDIALOG reaches OnInitDialog, and every
// later message goes through the dialog's message map first. When the
// application enabled VBX support, each VBX control of the template gets its
// CVBControl before OnInitDialog runs.
//
// DoModal runs the framework's own modal loop: every message it retrieves
// passes the task's message filter (CWinApp::ProcessMessageFilter with
// MSGF_DIALOGBOX) before the dialog keys and dispatch, and the loop ends when
// EndDialog is called or the dialog's window is gone. A WM_QUIT ends the loop
// and is posted again for the task's own loop.
//
// A modeless dialog's OnOK and OnCancel destroy its window (a hidden dialog
// nobody can reach would otherwise stay); one that sets m_bAutoDelete is
// deleted once its window is gone and its handlers have returned.
#pragma once

#include "framework/wnd.h"
#include "win/dialog.h"

class CDataExchange;

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  // Modeless: construct, then Create.
  CDialog();
  // Modal: construct with the template, then DoModal.
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CDialog(const char* lpszTemplateName, CWnd* pParentWnd = nullptr);

  // FALSE when the template is missing or the dialog refused to start.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  BOOL Create(const char* lpszTemplateName, CWnd* pParentWnd = nullptr);
  BOOL CreateIndirect(const win::DialogTemplate& dialog, CWnd* pParentWnd = nullptr);

  // The EndDialog value; -1 when the dialog could not be made, or its window
  // went away without EndDialog.
  virtual int DoModal();
  // Modal: ends the loop with nResult. Modeless: destroys the window.
  void EndDialog(int nResult);
  BOOL IsModal() const { return m_bModal; }

  // The default exchanges the data (UpdateData(FALSE)) and asks for the
  // default focus (TRUE).
  virtual BOOL OnInitDialog();
  // The default takes the data back (UpdateData(TRUE)) and, when that succeeds, ends with IDOK.
  virtual void OnOK();
  virtual void OnCancel();

  // Runs DoDataExchange; FALSE when a check failed (its message was shown and
  // the focus put on the control).
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* pDX);

  // The dialog keys (Tab, Enter, Escape) of the dialog and its controls.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  void GotoDlgCtrl(CWnd* pWndCtrl);
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void SetDefID(UINT nID);
  DWORD GetDefID() const;

  // The task's dialog colours (CWinApp::SetDialogBkColor) for the dialog and
  // its statics and buttons, else the default.
  HBRUSH OnCtlColor(HDC hDC, CWnd* pWnd, UINT nCtlColor);

  DECLARE_MESSAGE_MAP()

 protected:
  friend BOOL AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
  BOOL StartCreate(CWnd* pParentWnd);
  HWND ParentHandle(CWnd* pParentWnd) const;

  UINT m_nIDTemplate = 0;
  const char* m_lpszTemplateName = nullptr;
  CWnd* m_pParentWnd = nullptr;

 private:
  BOOL m_bModal = FALSE;
  BOOL m_bEnded = FALSE;
  int m_nModalResult = -1;
};

// The dialog procedure of framework dialogs.
BOOL AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
