/*
 * Creates dialogs from templates, ties each window to its CDialog object and runs the modal loop.
 * MakeDialog leaves the object in the shared task state, where AfxDlgProc picks it up at the
 * window's first message and subclasses the window. WM_INITDIALOG then leads to OnInitDialog,
 * which loads the controls through UpdateData(FALSE). DoModal disables the owner and pumps
 * messages until EndDialog sets m_bEnded, then undoes its changes in a fixed order.
 */
#include "framework/dialog.h"

#include "framework/app.h"
#include "framework/ddx.h"
#include "framework/vbctrl.h"
#include "task_state.h"
#include "win/gdi.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

using framework::detail::State;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(const char* lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

BOOL AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
  auto& st = State();
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  if (pWnd == nullptr) {
    auto* pDlg = dynamic_cast<CDialog*>(st.creating);
    // The window is not one MakeDialog is creating, so it is left to default handling.
    if (pDlg == nullptr) return FALSE;
    // Clearing this tells MakeDialog that the object was attached, and stops another dialog window
    // created meanwhile from claiming the same object.
    st.creating = nullptr;
    // From here on the dialog's messages go through its map first, and the
    // dialog's own procedure (which calls this one) handles the rest.
    if (!pDlg->SubclassWindow(hWnd)) return FALSE;
    pWnd = pDlg;
  }
  if (message != WM_INITDIALOG) return FALSE;
  auto* pDlg = dynamic_cast<CDialog*>(pWnd);
  if (pDlg == nullptr) return FALSE;
  // Has to come before OnInitDialog, whose exchange may look these controls up with DDX_VBControl.
  if (st.vbxEnabled) AfxHostVbxControls(pDlg);
  // The result tells the dialog manager whether to set the initial focus: TRUE lets it, FALSE
  // means the dialog has set it itself.
  return pDlg->OnInitDialog();
}

HWND CDialog::ParentHandle(CWnd* pParentWnd) const {
  if (pParentWnd && pParentWnd->m_hWnd) return pParentWnd->m_hWnd;
  return HWND();
}

BOOL CDialog::StartCreate(CWnd* pParentWnd) {
  // An object holds one window at a time, so creating a second is refused.
  if (m_hWnd) return FALSE;
  m_pParentWnd = pParentWnd;
  return TRUE;
}

namespace {

// Makes the dialog's window with `make`, the object attached at its first message.
template <class Make>
BOOL MakeDialog(CDialog* pDlg, Make make) {
  auto& st = State();
  // The earlier value is put back afterwards because creations nest: an OnInitDialog may itself
  // create another dialog.
  CWnd* saved = st.creating;
  st.creating = pDlg;
  HWND hWnd = make();
  // AfxDlgProc clears the field when it takes the object, so an unchanged pointer means it never
  // did.
  bool attached = st.creating != pDlg;
  st.creating = saved;
  if (!hWnd) return FALSE;
  // A dialog whose procedure never ran (no message reached it) is attached now.
  if (!attached && !CWnd::FromHandlePermanent(hWnd)) pDlg->SubclassWindow(hWnd);
  return pDlg->m_hWnd == hWnd ? TRUE : FALSE;
}

}  // namespace

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  if (!StartCreate(pParentWnd)) return FALSE;
  m_nIDTemplate = nIDTemplate;
  // Makes EndDialog destroy the window directly, as no modal loop is waiting for a result.
  m_bModal = FALSE;
  HWND parent = ParentHandle(pParentWnd);
  return MakeDialog(this, [&] {
    return ::CreateDialogParam(AfxGetInstanceHandle(), WORD(nIDTemplate), parent, AfxDlgProc, 0);
  });
}

BOOL CDialog::Create(const char* lpszTemplateName, CWnd* pParentWnd) {
  if (!StartCreate(pParentWnd) || lpszTemplateName == nullptr) return FALSE;
  m_lpszTemplateName = lpszTemplateName;
  m_bModal = FALSE;
  HWND parent = ParentHandle(pParentWnd);
  return MakeDialog(this, [&] {
    return ::CreateDialogParam(AfxGetInstanceHandle(), lpszTemplateName, parent, AfxDlgProc, 0);
  });
}

BOOL CDialog::CreateIndirect(const win::DialogTemplate& dialog, CWnd* pParentWnd) {
  if (!StartCreate(pParentWnd)) return FALSE;
  m_bModal = FALSE;
  HWND parent = ParentHandle(pParentWnd);
  return MakeDialog(this, [&] {
    return ::CreateDialogIndirectParam(AfxGetInstanceHandle(), dialog, parent, AfxDlgProc, 0);
  });
}

int CDialog::DoModal() {
  if (m_hWnd) return -1;
  // The owner is the top-level window above the parent (without one, the main
  // window), which stays disabled while the dialog runs.
  HWND owner = ParentHandle(m_pParentWnd);
  if (!owner) owner = framework::detail::ModalOwner();
  while (owner && (::GetWindowLong(owner, GWL_STYLE) & LONG(WS_CHILD))) owner = ::GetParent(owner);
  // Only an owner that was enabled is disabled and later enabled again. One already disabled by an
  // outer modal dialog stays so when this one closes.
  const bool disabledOwner = owner && ::IsWindowEnabled(owner);
  // When the dialog goes, the focus returns where it was, as activation did.
  const HWND focusBefore = ::GetFocus();
  if (disabledOwner) ::EnableWindow(owner, FALSE);

  m_bModal = TRUE;
  // Reset before the window is made, because OnInitDialog may already call EndDialog.
  m_bEnded = FALSE;
  m_nModalResult = -1;
  HINSTANCE instance = AfxGetInstanceHandle();
  BOOL made = MakeDialog(this, [&] {
    return m_lpszTemplateName ? ::CreateDialogParam(instance, m_lpszTemplateName, owner, AfxDlgProc, 0)
                              : ::CreateDialogParam(instance, WORD(m_nIDTemplate), owner, AfxDlgProc, 0);
  });
  // A copy is needed because the object may lose its window while the loop runs, and the cleanup
  // still has to test this handle.
  HWND hWnd = m_hWnd;
  // A dialog that ended itself during initialization is never shown.
  if (made && !m_bEnded) {
    ::ShowWindow(hWnd, SW_SHOWNORMAL);
    ::UpdateWindow(hWnd);
  }

  auto& st = State();
  ++st.loopDepth;
  bool quit = false;
  MSG msg{};
  // Ends on EndDialog or when the window is destroyed by other means; if creation failed, it does
  // not run at all.
  while (made && !m_bEnded && ::IsWindow(hWnd)) {
    if (!::GetMessage(&msg, HWND(), 0, 0)) {
      quit = true;
      break;
    }
    CWinApp* app = st.app;
    // A message the application's filter consumes goes no further, and the loop conditions are
    // tested again.
    if (app && app->ProcessMessageFilter(MSGF_DIALOGBOX, &msg)) continue;
    // IsDialogMessage handles the dialog keys and dispatches what it accepts, so translating and
    // dispatching here would process such a message twice.
    if (!::IsDialogMessage(hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
  --st.loopDepth;

  // The owner is enabled before the dialog goes, since the system would otherwise pass over the
  // disabled window when choosing what to activate next.
  if (disabledOwner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (::IsWindow(hWnd)) {
    ::ShowWindow(hWnd, SW_HIDE);
    ::DestroyWindow(hWnd);
  }
  // The focus is restored only if nothing holds it, so a choice made while closing is kept.
  if (focusBefore && ::IsWindow(focusBefore) && !::GetFocus()) ::SetFocus(focusBefore);
  m_bModal = FALSE;
  // This loop consumed the quit message, so it is posted again with the same exit code for the
  // loop outside.
  if (quit) PostQuitMessage(int(msg.wParam));
  // Without an EndDialog call, as after a failed creation or a quit, the result is -1.
  return m_bEnded ? m_nModalResult : -1;
}

void CDialog::EndDialog(int nResult) {
  if (!m_hWnd) return;
  // A modal dialog only records its result here, and DoModal destroys the window once its loop has
  // stopped.
  if (m_bModal) {
    m_nModalResult = nResult;
    m_bEnded = TRUE;
    ::EndDialog(m_hWnd, nResult);
    // Wakes the loop when this came from outside it (a message another task sent).
    ::PostMessage(m_hWnd, WM_NULL, 0, 0);
  } else {
    DestroyWindow();
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A refused value keeps the dialog open, with the focus already on the control at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  if (!m_hWnd) return FALSE;
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // Only keys: other messages take their ordinary way.
  if (!m_hWnd || pMsg->message < WM_KEYDOWN || pMsg->message > 0x0108) return FALSE;
  // Keys for windows outside this dialog are left alone.
  if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
  return ::IsDialogMessage(m_hWnd, pMsg);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (!m_hWnd || pWndCtrl == nullptr || !::IsChild(m_hWnd, pWndCtrl->m_hWnd)) return;
  ::SetFocus(pWndCtrl->m_hWnd);
  // An edit gets the focus with its whole text selected, as the dialog keys give it.
  if (::SendMessage(pWndCtrl->m_hWnd, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    ::SendMessage(pWndCtrl->m_hWnd, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

void CDialog::NextDlgCtrl() const {
  // The search starts from the focused control; FALSE goes forward in tab order and TRUE, in
  // PrevDlgCtrl, goes back.
  HWND next = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE);
  if (next) ::SetFocus(next);
}

void CDialog::PrevDlgCtrl() const {
  HWND prev = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE);
  if (prev) ::SetFocus(prev);
}
void CDialog::SetDefID(UINT nID) { ::SendMessage(m_hWnd, DM_SETDEFID, WPARAM(nID), 0); }
DWORD CDialog::GetDefID() const { return DWORD(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }

HBRUSH CDialog::OnCtlColor(HDC hDC, CWnd* pWnd, UINT nCtlColor) {
  auto& st = State();
  if (st.dialogColors &&
      (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_BTN ||
       nCtlColor == CTLCOLOR_MSGBOX)) {
    // The brush is made at first use and kept in the task state for later calls, so a caller must
    // not delete the returned handle.
    if (!st.dialogBrush) st.dialogBrush = ::CreateSolidBrush(st.dialogBkColor);
    ::SetBkColor(hDC, st.dialogBkColor);
    ::SetTextColor(hDC, st.dialogTextColor);
    return st.dialogBrush;
  }
  // Edit and list box colors, and everything when dialog colors are off, take the ordinary route.
  return CWnd::OnCtlColor(hDC, pWnd, nCtlColor);
}
