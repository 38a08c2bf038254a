// The open and save dialogs.
#include "win/commdlg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "filelist.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/tokens.h"

namespace {

namespace fs = std::filesystem;

// What the dialog procedure needs to know about one open dialog. ofn belongs to the calling
// program and is read again at OK, so the record must not outlive the Run call that stored it.
struct FileDialog {
  OPENFILENAME* ofn = nullptr;
  bool save = false;
  // Number of the matching UiRequest; the request is looked up by it at each use instead of being
  // held by pointer.
  int serial = 0;
  std::string title;
};

struct State {
  // Keyed by the dialog's window handle. Run adds the record once the window exists and erases it
  // before destroying the window.
  std::map<WORD, FileDialog> dialogs;
  // Shared by all callers and set back to 0 at the start of Run, so FALSE together with 0 means
  // the dialog was cancelled.
  DWORD lastError = 0;
};

State& S() {
  static State state;
  return state;
}

const bool kResetHook = [] {
  win::testing::AddResetHook([] { S() = State(); });
  return true;
}();

// Null while the window is still being created, since Run stores the record afterwards, and null
// again once Run has erased it.
FileDialog* Find(HWND hwnd) {
  auto it = S().dialogs.find(hwnd.value());
  return it == S().dialogs.end() ? nullptr : &it->second;
}

// Joins the filter list into one line for the request: a bar between a description and its
// pattern, a semicolon between pairs. "Text\0*.txt\0All\0*.*\0\0" becomes "Text|*.txt;All|*.*".
std::string FilterText(const char* filter) {
  // Pairs of zero-terminated texts, ended by an empty one; at most 64 pairs.
  std::string out;
  if (!filter) return out;
  const char* p = filter;
  // The limit of 128 texts ends the walk when the closing empty text is missing.
  for (int n = 0; *p && n < 128; ++n) {
    std::size_t len = std::strlen(p);
    if (!out.empty()) out += n % 2 ? "|" : ";";
    out.append(p, len);
    p += len + 1;
  }
  return out;
}

// The path a typed name means, or "" when the dialog should stay open.
std::string Accept(HWND hwnd, FileDialog& fd) {
  char typed[1024];
  GetDlgItemText(hwnd, kFileNameEdit, typed, sizeof typed);
  std::string name = typed;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.empty()) return "";
  std::replace(name.begin(), name.end(), '\\', '/');
  fs::path path(name);
  // With "/data" as initial folder and "txt" as default extension, a typed "sub\..\cfg" becomes
  // "/data/sub/../cfg.txt" and is returned as "/data/cfg.txt".
  if (path.is_relative()) {
    std::string base = fd.ofn->lpstrInitialDir ? fd.ofn->lpstrInitialDir : win::TaskWorkDir(GetCurrentTask());
    std::replace(base.begin(), base.end(), '\\', '/');
    if (!base.empty()) path = fs::path(base) / path;
  }
  // A name that already has an extension keeps it, whatever the default is.
  if (fd.ofn->lpstrDefExt && *fd.ofn->lpstrDefExt && !path.has_extension()) {
    path += std::string(".") + fd.ofn->lpstrDefExt;
  }
  const std::string text = path.lexically_normal().string();
  std::error_code ec;
  const DWORD flags = fd.ofn->Flags;
  // A folder is refused even under OFN_NOVALIDATE. The error_code overloads do not throw for a
  // file system error; the test then simply reads as false.
  if (fs::is_directory(path, ec)) {
    MessageBox(hwnd, (text + "\nThis is a folder, not a file.").c_str(), fd.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return "";
  }
  if (!(flags & OFN_NOVALIDATE)) {
    // OFN_FILEMUSTEXIST implies the folder test too, so a missing folder gets its own message
    // before the file is looked for.
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !fs::is_directory(path.parent_path(), ec)) {
      MessageBox(hwnd, (text + "\nPath does not exist.\nPlease verify the correct path was given.").c_str(),
                 fd.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return "";
    }
    if ((flags & OFN_FILEMUSTEXIST) && !fs::exists(path, ec)) {
      MessageBox(hwnd, (text + "\nFile not found.\nPlease verify the correct filename was given.").c_str(),
                 fd.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return "";
    }
  }
  // Stands outside the OFN_NOVALIDATE block, so the overwrite question is asked even when the
  // other checks are turned off.
  if (fd.save && (flags & OFN_OVERWRITEPROMPT) && fs::exists(path, ec)) {
    if (MessageBox(hwnd, (text + " already exists.\nDo you want to replace it?").c_str(), fd.title.c_str(),
                   MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
      return "";
    }
  }
  return text;
}

// Handles three things in order: scripted answers, the program's hook, then the dialog's own
// commands. A TRUE from the hook ends the handling of a message, except for WM_INITDIALOG.
BOOL FileProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  FileDialog* fd = Find(hwnd);
  if (message == win::FileAnswerMessage()) {
    if (!fd) return TRUE;
    win::UiRequest* request = win::detail::FindRequest(fd->serial);
    // A scripted path is typed into the edit and OK is pressed, so it passes through the hook and
    // Accept as a person's input does. A path that Accept refuses leaves the dialog open.
    if (wParam == 1 && request) {
      SetDlgItemText(hwnd, kFileNameEdit, request->path.c_str());
      SendMessage(hwnd, WM_COMMAND, IDOK, MAKELPARAM(GetDlgItem(hwnd, IDOK).value(), BN_CLICKED));
    } else if (wParam == 2) {
      SendMessage(hwnd, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(hwnd, IDCANCEL).value(), BN_CLICKED));
    } else if (wParam == 3) {
      HWND button = GetDlgItem(hwnd, int(lParam));
      SendMessage(hwnd, WM_COMMAND, WPARAM(lParam), MAKELPARAM(button.value(), BN_CLICKED));
    }
    return TRUE;
  }
  if (!fd) return FALSE;
  // Both the function and OFN_ENABLEHOOK are needed; a hook pointer without the flag is ignored.
  if (fd->ofn->lpfnHook && (fd->ofn->Flags & OFN_ENABLEHOOK)) {
    if (message == WM_INITDIALOG) {
      // The hook receives the OPENFILENAME as a token in lParam. The token ends with this block,
      // so it serves for the duration of the call.
      win::ScopedFarToken token(fd->ofn, sizeof(OPENFILENAME));
      fd->ofn->lpfnHook(hwnd, message, wParam, token.lParam());
      fd = Find(hwnd);
      if (!fd) return TRUE;
    } else if (fd->ofn->lpfnHook(hwnd, message, wParam, lParam)) {
      return TRUE;
    }
    // The hook runs program code that may have ended the dialog, so the record is looked up again
    // before it is used.
    fd = Find(hwnd);
    if (!fd) return TRUE;
  }
  if (message == WM_INITDIALOG) return TRUE;
  if (win::detail::CopyChosenFileName(hwnd, message, wParam, lParam)) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  if (wParam == IDOK) {
    std::string path = Accept(hwnd, *fd);
    // An empty path means Accept has refused the name; the request then stays open and the person
    // can try again.
    if (!path.empty()) win::detail::FinishRequest(fd->serial, IDOK, path, win::UiRequest::AnsweredBy::Person);
    return TRUE;
  }
  if (wParam == IDCANCEL) {
    win::detail::FinishRequest(fd->serial, IDCANCEL, "", win::UiRequest::AnsweredBy::Person);
    return TRUE;
  }
  return FALSE;
}

// Uses the same edit id as program templates, so Run and Accept treat both alike. It has no list
// box, so FillTemplateFileList finds nothing to fill here.
win::DialogTemplate StandardLayout(const std::string& title, bool save) {
  win::DialogTemplate t;
  t.caption = title;
  t.cx = 280;
  t.cy = 80;
  t.items = {
      {"STATIC", 0xFFFF, "File &Name:", 6, 6, 76, 10, WS_VISIBLE},
      {"EDIT", kFileNameEdit, "", 6, 18, 200, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
      {"STATIC", 0xFFFF, "Directory:", 6, 36, 50, 10, WS_VISIBLE},
      {"STATIC", kFolderText, "", 60, 36, 150, 10, WS_VISIBLE | SS_NOPREFIX},
      {"BUTTON", IDOK, save ? "Save" : "OK", 220, 6, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Cancel", 220, 24, 50, 14, WS_VISIBLE | WS_TABSTOP},
  };
  return t;
}

BOOL Run(OPENFILENAME* ofn, bool save) {
  S().lastError = 0;
  // The dialog waits for its answer, which takes a running task.
  if (!ofn || !GetCurrentTask()) {
    S().lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (ofn->lStructSize != sizeof(OPENFILENAME)) {
    S().lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    S().lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  const std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : save ? "Save As" : "Open";
  // Copied now because the same buffer receives the result later; strnlen stops at nMaxFile if the
  // text has no terminating zero.
  const std::string initialFile(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));

  win::DialogTemplate layout;
  std::vector<WORD> extras;
  if (ofn->Flags & OFN_ENABLETEMPLATE) {
    HINSTANCE from = ofn->hInstance ? ofn->hInstance : win::CurrentInstance();
    const win::DialogTemplate* custom = ofn->lpTemplateName ? win::FindDialogTemplate(from, ofn->lpTemplateName)
                                                             : win::FindDialogTemplate(from, ofn->templateId);
    if (!custom) {
      S().lastError = CDERR_FINDRESFAILURE;
      return FALSE;
    }
    // A copy, so that the new caption does not alter the registered template.
    layout = *custom;
    layout.caption = title;
    for (const win::DialogItem& item : layout.items) {
      std::string cls = item.className;
      for (char& c : cls) c = char(std::toupper(static_cast<unsigned char>(c)));
      // The low four style bits hold the button type. Types up to BS_DEFPUSHBUTTON are push
      // buttons; check boxes, radio buttons and group boxes have higher values and are left out.
      if (cls == "BUTTON" && item.id != IDOK && item.id != IDCANCEL && (item.style & 0x0F) <= BS_DEFPUSHBUTTON) {
        extras.push_back(item.id);
      }
    }
  } else {
    layout = StandardLayout(title, save);
  }

  win::UiRequest request;
  request.kind = save ? win::UiRequest::Kind::SaveFile : win::UiRequest::Kind::OpenFile;
  request.title = title;
  request.text = FilterText(ofn->lpstrFilter);
  request.type = UINT(ofn->Flags & 0xFFFF);
  request.buttons = {IDOK, IDCANCEL};
  request.defaultButton = IDCANCEL;
  request.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  request.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  request.initialFile = initialFile;
  request.extraButtons = extras;
  // Opened before the window is created, because the dialog record stored below needs the serial.
  const int serial = win::detail::OpenRequest(request);

  HWND owner = ofn->hwndOwner;
  while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  // An owner that was disabled already is not touched, and so is not enabled by mistake at the
  // end.
  const bool disable = owner && IsWindowEnabled(owner);
  // When the dialog goes, the focus returns where it was, as activation did.
  const HWND focusBefore = GetFocus();
  // Gives the focus back only if no window has taken it meanwhile and the old one still exists.
  auto restoreFocus = [focusBefore] {
    if (focusBefore && IsWindow(focusBefore) && !GetFocus()) SetFocus(focusBefore);
  };
  if (disable) EnableWindow(owner, FALSE);
  HWND dialog = CreateDialogIndirectParam(win::CurrentInstance(), layout, owner, FileProc, 0);
  win::UiRequest done;
  if (dialog) {
    // Must be stored before the WM_INITDIALOG below is sent, or FileProc would find no record and
    // skip the hook.
    S().dialogs[dialog.value()] = FileDialog{ofn, save, serial, title};
    // WM_INITDIALOG has passed already; the hook sees it now, with the record.
    SendMessage(dialog, WM_INITDIALOG, 0, 0);
    // The hook may have destroyed the window during WM_INITDIALOG.
    if (IsWindow(dialog)) {
      SetDlgItemText(dialog, kFileNameEdit, initialFile.c_str());
      SetDlgItemText(dialog, kFolderText, request.initialDir.c_str());
      win::detail::FillTemplateFileList(dialog, *ofn);
      ShowWindow(dialog, SW_SHOWNORMAL);
      if (HWND edit = GetDlgItem(dialog, kFileNameEdit)) SetFocus(edit);
    }
    win::detail::FindRequest(serial)->window = dialog;
    // A queued answer is given as the script would give it.
    win::UiAnswer queued;
    if (win::detail::TakeQueuedFileAnswer(&queued)) win::AnswerOpenRequest(queued, win::UiRequest::AnsweredBy::Queue);
    // The wait can end in an exception, for example when the task is being ended. The record,
    // window, owner and focus are put right before it travels on.
    try {
      done = win::detail::RunRequest(serial, dialog);
    } catch (...) {
      S().dialogs.erase(dialog.value());
      if (IsWindow(dialog)) DestroyWindow(dialog);
      if (disable && IsWindow(owner)) EnableWindow(owner, TRUE);
      restoreFocus();
      throw;
    }
    // Erased first, so messages sent while the window is destroyed no longer reach the hook.
    S().dialogs.erase(dialog.value());
    if (IsWindow(dialog)) DestroyWindow(dialog);
  } else {
    // Closes the request that was opened above, so that none stays open without a window.
    win::detail::FinishRequest(serial, IDCANCEL, "", win::UiRequest::AnsweredBy::Nobody);
    S().lastError = CDERR_INITIALIZATION;
  }
  if (disable && IsWindow(owner)) EnableWindow(owner, TRUE);
  restoreFocus();
  if (win::UiRequest* r = win::detail::FindRequest(serial)) r->window = HWND();
  if (done.button != IDOK || done.path.empty()) return FALSE;

  // The path goes back only when it fits, with its terminating zero.
  const std::string& path = done.path;
  if (path.size() + 1 > ofn->nMaxFile) {
    if (ofn->nMaxFile >= 2) {
      // The needed size, terminating zero included, goes into the first two bytes, low byte first:
      // a path of 299 characters needs 300, stored as 0x2C, 0x01.
      const std::size_t need = path.size() + 1;
      ofn->lpstrFile[0] = char(need & 0xFF);
      ofn->lpstrFile[1] = char((need >> 8) & 0xFF);
    }
    S().lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  const std::size_t slash = path.find_last_of('/');
  const std::size_t offset = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  ofn->nFileOffset = UINT(offset);
  // For "/data/cfg.txt" the name starts at 6 and the extension at 10. In "/data.d/cfg" the dot
  // lies before the name, so the result is the path's length, 11.
  ofn->nFileExtension = UINT((dot == std::string::npos || dot < offset) ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::string leaf = path.substr(offset);
    // A longer name is cut to leave room for the terminating zero.
    std::size_t n = std::min<std::size_t>(leaf.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, leaf.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  return TRUE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return Run(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return Run(ofn, true); }
DWORD CommDlgExtendedError() { return S().lastError; }

namespace win {
UINT FileAnswerMessage() { return RegisterWindowMessage("Tessaron UI file answer"); }
}  // namespace win
