// The file list of an open dialog made from a program's template: list box
// 1120 lists the files of the dialog's folder that match its filter, and the
// item a person picks is copied into the File Name edit (1152).
#pragma once

#include "win/commdlg.h"

namespace win::detail {

constexpr WORD kFileListBox = 1120;

// Fills list 1120 of the dialog, when it has one; files only, sorted by name
// without case.
void FillTemplateFileList(HWND dialog, const OPENFILENAME& ofn);
// A selection change of list 1120 copies its current item into 1152; true
// when the message was that.
bool CopyChosenFileName(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A "*.cfg"-style pattern (* and ?, no case) against a file name.
bool MatchesFilePattern(const std::string& pattern, const std::string& name);

}  // namespace win::detail
