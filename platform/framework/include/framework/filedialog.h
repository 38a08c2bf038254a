// The common open and save dialogs as an object: the program sets the title,
// filter and flags, DoModal shows the dialog (through the desktop's recorder,
// so a script or a test answers it), and the chosen path is read back.
// Filters are written as "Tab Files (*.TAB)|*.tab||": pairs of a description
// and a pattern separated by '|'.
#pragma once

#include <string>

#include "framework/cstring.h"
#include "framework/wnd.h"
#include "win/commdlg.h"

class CFileDialog : public CObject {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  // The name buffer holds 260 characters, as the programs ask.
  static constexpr int kMaxPath = 260;

  explicit CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr);

  // The record passed to the desktop; a program may set lpstrTitle, lpstrInitialDir...
  OPENFILENAME m_ofn;

  // IDOK with a path chosen, IDCANCEL otherwise (cancelled, or the dialog failed).
  virtual int DoModal();

  CString GetPathName() const;
  // The name without its folder, its extension, and the name without either.
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;

 private:
  BOOL m_bOpenFileDialog;
  std::string m_filter;
  std::string m_defExt;
  char m_szFileName[kMaxPath] = {};
  char m_szFileTitle[64] = {};
};
