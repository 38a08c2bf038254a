// The common open and save dialogs. Each is a dialog of the desktop (its own
// layout, or the program's template with extra buttons and a hook procedure)
// and goes through the recorder of win/msgbox.h, so the backend answers it as
// a person would: a file name (checked as the flags ask: the file must exist,
// its folder must exist, the overwrite question), Cancel, or an extra button.
// The chosen path is copied only when it fits the caller's buffer.
#pragma once

#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/types.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;

// Control ids of the standard layout.
constexpr WORD kFileNameEdit = 1152;
constexpr WORD kFolderText = 1088;

// CommDlgExtendedError.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

using LPOFNHOOKPROC = DLGPROC;

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner;
  HINSTANCE hInstance;                 // where lpTemplateName / templateId is found
  const char* lpstrFilter = nullptr;   // "Text\0*.txt\0All\0*.*\0\0"
  char* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  char* lpstrFile = nullptr;           // in: the initial name; out: the chosen path
  DWORD nMaxFile = 0;
  char* lpstrFileTitle = nullptr;      // out: the file name without folder
  DWORD nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
  UINT nFileOffset = 0;
  UINT nFileExtension = 0;
  const char* lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;    // WM_INITDIALOG's lParam is a far token of this record
  const char* lpTemplateName = nullptr;
  WORD templateId = 0;                 // used when lpTemplateName is null
};

BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();

namespace win {
// The message the recorder posts to a file dialog to answer it.
UINT FileAnswerMessage();
}  // namespace win
