/*
 * Runs the system's open and save dialogs and takes the chosen path apart. The constructor fills
 * one parameter block that points into the object's own buffers, DoModal passes that block to the
 * system, and the getters then read the buffer the dialog wrote. Before DoModal they answer from
 * the file name given to the constructor.
 */
#include "framework/filedialog.h"

#include <cstring>

#include "framework/app.h"
#include "task_state.h"
#include "win/controls.h"

IMPLEMENT_DYNAMIC(CFileDialog, CObject)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog) {
  if (lpszDefExt) m_defExt = lpszDefExt;
  if (lpszFileName) {
    // strncpy writes no terminator when the name fills the buffer, so the next line sets one.
    std::strncpy(m_szFileName, lpszFileName, sizeof m_szFileName - 1);
    m_szFileName[sizeof m_szFileName - 1] = '\0';
  }
  if (lpszFilter) {
    m_filter = lpszFilter;
    // The system wants zeros between the parts: "Text|*.txt" becomes "Text", a zero, "*.txt", then
    // the two zeros below.
    for (char& c : m_filter)
      if (c == '|') c = '\0';
    // The list ends with two zeros whatever the text gave.
    m_filter.push_back('\0');
    m_filter.push_back('\0');
  }
  m_ofn.hwndOwner = pParentWnd ? pParentWnd->m_hWnd : HWND();
  m_ofn.hInstance = AfxGetInstanceHandle();
  m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.data();
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = sizeof m_szFileName;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
  m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
  m_ofn.Flags = dwFlags;
}

int CFileDialog::DoModal() {
  // Without a parent the main window owns the dialog, and takes no input meanwhile.
  const HWND given = m_ofn.hwndOwner;
  if (!given) m_ofn.hwndOwner = framework::detail::ModalOwner();
  BOOL ok = m_bOpenFileDialog ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
  // Put back, so a later DoModal looks up the main window afresh.
  m_ofn.hwndOwner = given;
  return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_szFileName); }

CString CFileDialog::GetFileName() const {
  const char* slash = std::strrchr(m_szFileName, '\\');
  const char* other = std::strrchr(m_szFileName, '/');
  // The later separator wins: "C:\a/b.txt" gives "b.txt".
  if (!slash || (other && other > slash)) slash = other;
  return CString(slash ? slash + 1 : m_szFileName);
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  // "a.tar.gz" gives "gz", without the dot.
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  // Cuts at the last dot too: "a.tar.gz" gives "a.tar", and ".ini" gives an empty title.
  return dot < 0 ? name : name.Left(dot);
}
