/*
 * Creates, finds, edits and deletes device configuration files, and provides the line-by-line text
 * editing that such files need. Names are reduced to their last component and placed in the root
 * directory, which is joined by plain appending and so must end in a separator. The create dialog
 * turns a typed name into a target path, copies a template there, and only then updates the device
 * record and tells its parent window. The manager is a common file dialog whose hook adds deleting
 * and editing, and reaches the root directory through a global that is set only while the dialog
 * runs.
 */
#include "bootward/cfgfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "framework/filedialog.h"
#include "provkit/provkit.h"
#include "win/controls.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/strings.h"
#include "win/tokens.h"
#include "win/window.h"

namespace bootward {

namespace fs = std::filesystem;

namespace {

// The DOS end-of-file mark; text after it is not treated as lines.
constexpr char kCtrlZ = 26;

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which plain char gives for
  // accented letters where it is signed.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A colon also ends the directory part, so C:A.CFG has its leaf at index 2. A path that ends in a
// separator gives its own length, hence an empty leaf.
std::size_t LeafStart(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? 0 : sep + 1;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  // The error_code form turns a failed check into false instead of an exception. A directory is
  // not accepted either.
  return !path.empty() && fs::is_regular_file(win::ResolvePath(path), ec);
}

// ROOTDIR without its final separator, as the file dialogs start in it.
std::string DialogFolder(const std::string& dir) {
  return dir.empty() ? dir : dir.substr(0, dir.size() - 1);
}

}  // namespace

// Copies one line and ends it with CR LF whatever ending it had: "abc" plus a lone LF gives a
// return of 5 and a consumed count of 4. lpLine needs room for kLineLimit + 2 bytes, since the
// longest accepted line has kLineLimit - 1 characters and gains CR, LF and a zero. A return of 0
// with nothing consumed covers an empty line, an overlong one and the end of the text, so the
// caller has to step over empty lines itself.
int iReadLine(const char* lpBlock, std::size_t left, char* lpLine, std::size_t* lpConsumed) {
  std::size_t n = 0;
  if (lpConsumed) *lpConsumed = 0;
  lpLine[0] = '\0';
  while (n < left && n < kLineLimit) {
    const char c = lpBlock[n];
    if (c == '\r' || c == '\n' || c == kCtrlZ) break;
    lpLine[n] = c;
    ++n;
  }
  if (n >= kLineLimit) {
    lpLine[0] = '\0';
    return 0;
  }
  lpLine[n] = '\0';
  // The mark is left unconsumed and no CR LF is added; that missing ending is how sEditLines
  // recognises this case.
  if (n < left && lpBlock[n] == kCtrlZ) {
    if (lpConsumed) *lpConsumed = n;
    return int(n);
  }
  if (n == 0) return 0;
  // Counts the bytes of the real ending: 2 for CR LF, 1 for a lone CR or LF, 0 when the text
  // simply stops. The line receives CR LF in each case, so only the consumed count tells the
  // difference.
  std::size_t ending = 0;
  if (n < left && lpBlock[n] == '\r') ending = (n + 1 < left && lpBlock[n + 1] == '\n') ? 2 : 1;
  else if (n < left && lpBlock[n] == '\n') ending = 1;
  lpLine[n] = '\r';
  lpLine[n + 1] = '\n';
  lpLine[n + 2] = '\0';
  if (lpConsumed) *lpConsumed = n + ending;
  return int(n + 2);
}

// Passes each non-empty line to edit without its ending; a returned string replaces the line, and
// nullopt keeps it. Endings are copied from the source, so mixed styles survive. With "a=1", LF,
// "b=2" and an edit that turns a=1 into a=9, textLen is 3 and consumed is 4, so the one LF byte is
// carried over behind a=9.
std::string sEditLines(const std::string& text, const LineEdit& edit) {
  std::string out;
  std::size_t pos = 0;
  char line[kLineBufferSize];
  while (pos < text.size()) {
    // An empty line goes back as it stands; the walk goes on after it.
    if (text[pos] == '\r' || text[pos] == '\n') {
      const std::size_t ending = (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
      out.append(text, pos, ending);
      pos += ending;
      continue;
    }
    std::size_t consumed = 0;
    const int got = iReadLine(text.data() + pos, text.size() - pos, line, &consumed);
    // Reached for an overlong line or a Ctrl-Z at the start of a line. Editing stops there, and
    // the final append keeps the rest.
    if (got <= 0 || consumed == 0) break;
    // Only a line stopped by a Ctrl-Z comes back without CR LF; the count,
    // not a zero, ends the text (a file may hold zero bytes).
    const bool ctrlZ = line[got - 1] != '\n';
    const std::string plain(line, std::size_t(ctrlZ ? got : got - 2));
    const std::size_t textLen = plain.size();
    std::optional<std::string> replaced = edit ? edit(plain) : std::nullopt;
    if (replaced) {
      out += *replaced;
      out.append(text, pos + textLen, consumed - textLen);
    } else {
      out.append(text, pos, consumed);
    }
    pos += consumed;
    if (ctrlZ) break;
  }
  // Whatever was not walked, including a Ctrl-Z and all that follows it, is copied unchanged, so
  // stopping early loses no text.
  out.append(text, pos, std::string::npos);
  return out;
}

// Accepts 8.3 names and overwrites a refused one with INVALID, cut to fit the buffer. The counts
// restart at each separator, so the length limits apply to the last component only.
// C:\CFG\ROUTER1.CFG passes with 7 and 3, while ROUTER123.CFG fails with 9. An empty name passes,
// so callers must test for that themselves.
BOOL bCheckCfgName(char* lpszName, std::size_t size) {
  if (!lpszName || size == 0) return FALSE;
  const std::size_t len = strnlen(lpszName, size);
  std::size_t i = (len >= 2 && lpszName[1] == ':') ? 2 : 0;
  int base = 0, ext = 0;
  bool inExt = false, bad = false;
  for (; i < len && !bad; ++i) {
    const char c = lpszName[i];
    // A blank or control character names no file a person could pick.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
      bad = true;
    } else if (c == '\\' || c == '/') {
      base = ext = 0;
      inExt = false;
    } else if (c == '.') {
      if (inExt) bad = true;
      inExt = true;
    } else if (inExt) {
      ++ext;
    } else {
      ++base;
    }
  }
  // A length equal to size means that no terminator was found within the buffer.
  if (bad || base > 8 || ext > 3 || len == size) {
    std::strncpy(lpszName, "INVALID", size - 1);
    lpszName[size - 1] = '\0';
    return FALSE;
  }
  return TRUE;
}

BOOL bLookupCfgFile(DeviceRec& rec, const std::string& rootDir) {
  // Forces an end within the name area, so that the check and the string copy below stay inside
  // it.
  rec.szCfgFile[kAgentCfgNameMax] = '\0';
  if (!bCheckCfgName(rec.szCfgFile, kAgentCfgNameMax + 1)) return FALSE;
  const std::string name = rec.szCfgFile;
  const std::string leaf = name.substr(LeafStart(name));
  if (leaf.empty() || rootDir.empty()) return FALSE;
  const std::string path = rootDir + leaf;
  // The length must stay below kCfgPathSize to leave room for the terminator that the copy
  // includes.
  if (!IsFile(path) || path.size() >= kCfgPathSize) return FALSE;
  std::memcpy(rec.szCfgFile, path.c_str(), path.size() + 1);
  return TRUE;
}

// Reads the whole template before touching the target, so an unreadable or oversized one leaves an
// existing file as it was. Binary mode keeps line endings and any Ctrl-Z byte for byte. An empty
// template is accepted and gives an empty target, because only in.bad() is tested after the read.
BOOL bCopyTemplate(const char* lpszTarget, const char* lpszTemplate) {
  if (!lpszTarget || !*lpszTarget || !lpszTemplate || !IsFile(lpszTemplate)) return FALSE;
  std::ifstream in(win::ResolvePath(lpszTemplate), std::ios::binary);
  std::ostringstream all;
  if (!in) return FALSE;
  all << in.rdbuf();
  if (in.bad()) return FALSE;
  const std::string content = all.str();
  if (content.size() > kTemplateMax) return FALSE;
  return win::WriteFileAtomically(win::ResolvePath(lpszTarget), content) ? TRUE : FALSE;
}

std::string sNewCfgTarget(const std::string& typed, const std::string& rootDir) {
  std::string leaf = typed.substr(LeafStart(typed));
  const std::size_t dot = leaf.find('.');
  if (dot != std::string::npos) leaf.resize(dot);
  while (!leaf.empty() && leaf.back() == ' ') leaf.pop_back();
  while (!leaf.empty() && leaf.front() == ' ') leaf.erase(0, 1);
  if (leaf.empty() || leaf.size() > 8 || rootDir.empty()) return "";
  return rootDir + Lower(leaf) + ".cfg";
}

std::string sLowerFileName(const std::string& path) {
  const std::size_t leaf = LeafStart(path);
  return path.substr(0, leaf) + Lower(path.substr(leaf));
}

// Cuts only the part before the first dot to 8 characters, so longfilename.cfg becomes
// longfile.cfg. Null gives an empty string.
std::string sShortFileName(const char* lpszPath) {
  const std::string path = lpszPath ? lpszPath : "";
  const std::string leaf = path.substr(LeafStart(path));
  const std::size_t dot = leaf.find('.');
  const std::string base = leaf.substr(0, dot);
  return base.substr(0, 8) + (dot == std::string::npos ? "" : leaf.substr(dot));
}

// --- Create Config File ---

IMPLEMENT_DYNAMIC(CCreateCfgDlg, CDialog)

BEGIN_MESSAGE_MAP(CCreateCfgDlg, CDialog)
  ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
  ON_BN_CLICKED(IDC_HELP, OnHelp)
END_MESSAGE_MAP()

CCreateCfgDlg::CCreateCfgDlg(CWnd* pParent, DeviceRec* pRec, const std::string& rootDir, WORD wContextHelp)
    : CDialog(IDD_CREATE_CFG, pParent), m_pRec(pRec), m_rootDir(rootDir), m_wContextHelp(wContextHelp) {}

BOOL CCreateCfgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  provkit::SetupDialog(GetSafeHwnd());
  if (m_wContextHelp == 0) ::ShowWindow(::GetDlgItem(GetSafeHwnd(), IDC_HELP), SW_HIDE);
  // The record is optional; without it the file field starts empty and the template's caption
  // stays.
  if (m_pRec) {
    SetDlgItemText(IDC_CFG_FILE, m_pRec->szCfgFile);
    char address[corlan::kNetAddrTextMax + 1];
    corlan::NetAddrToText(m_pRec->naAgent, address);
    SetWindowText(win::Format("Create Config File: %s", address).c_str());
  }
  return TRUE;
}

void CCreateCfgDlg::OnBrowse() {
  CFileDialog dlg(TRUE, "cfg", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Config File(*.cfg) | *.cfg||",
                  this);
  dlg.m_ofn.lpstrTitle = "Select Template File";
  const std::string profileDir = sProfileDir();
  // The dialog structure keeps only a pointer into this string, so it has to live until DoModal
  // returns.
  const std::string folder = DialogFolder(profileDir);
  if (!profileDir.empty()) dlg.m_ofn.lpstrInitialDir = folder.c_str();
  if (dlg.DoModal() == IDOK) SetDlgItemText(IDC_TEMPLATE, dlg.GetPathName());
}

void CCreateCfgDlg::OnHelp() { vOpenHelp(GetSafeHwnd(), kHelpCreate); }

// Each failure returns before EndDialog, which leaves the dialog open with the user's entries for
// another try.
void CCreateCfgDlg::OnOK() {
  char cfg[128] = {}, templ[128] = {};
  GetDlgItemText(IDC_CFG_FILE, cfg, int(sizeof cfg));
  GetDlgItemText(IDC_TEMPLATE, templ, int(sizeof templ));
  if (!IsFile(templ)) {
    MessageBox(GetSafeHwnd(), sLoadText(IDS_UKP02).c_str(), kAppName, MB_OK | MB_ICONSTOP);
    return;
  }
  const std::string target = sNewCfgTarget(Lower(cfg), m_rootDir);
  // The length is checked before the copy, so that no file is made whose path would not fit into
  // the record.
  if (target.empty() || target.size() >= kCfgPathSize || !bCopyTemplate(target.c_str(), templ)) {
    MessageBox(GetSafeHwnd(), sLoadText(IDS_UKP03).c_str(), kAppName, MB_OK | MB_ICONSTOP);
    return;
  }
  m_created = target;
  if (m_pRec) {
    std::memcpy(m_pRec->szCfgFile, target.c_str(), target.size() + 1);
    m_pRec->bCfgPresent = 1;
    if (m_pParentWnd) {
      // The token has to outlive the message that carries its lParam. SendMessage returns only
      // after the parent has handled it, so this scope is long enough; a posted message would
      // arrive too late.
      win::ScopedFarToken token(target.c_str(), DWORD(target.size() + 1));
      ::SendMessage(m_pParentWnd->GetSafeHwnd(), WM_REFRESH_DEVICES, 1, token.lParam());
    }
  }
  EndDialog(IDOK);
}

// --- Config File Manager ---

namespace {

struct ManagerContext {
  std::string rootDir;
};
// The dialog hook is a plain function with no object of its own, so it finds the running manager
// here. Null outside vRunConfigFileManager.
ManagerContext* g_manager = nullptr;

std::string TypedName(HWND dialog) {
  char name[128] = {};
  GetDlgItemText(dialog, IDC_MGR_NAME, name, int(sizeof name));
  std::string text = name;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// A bare name means the file in ROOTDIR, where the dialog lists them.
std::string ManagerPath(const std::string& name) {
  if (!g_manager || name.find_first_of("\\/:") != std::string::npos) return name;
  return g_manager->rootDir + name;
}

void ManagerDelete(HWND dialog) {
  const std::string name = TypedName(dialog);
  if (name.empty()) return;
  if (MessageBox(dialog, win::Format(sLoadText(IDS_REMOVE_FILE).c_str(), name.c_str()).c_str(), kAppName,
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  std::error_code ec;
  const std::string path = ManagerPath(name);
  // fs::remove gives false when there was nothing to delete and sets ec on an error, so both are
  // tested.
  if (!IsFile(path) || !fs::remove(win::ResolvePath(path), ec) || ec) {
    MessageBox(dialog, win::Format(sLoadText(IDS_CANNOT_REMOVE).c_str(), name.c_str()).c_str(), kAppName,
               MB_OK | MB_ICONSTOP);
    return;
  }
  // The list is not read again after a deletion, so the entry is taken out by hand. That happens
  // only if the selected entry is the deleted file, since the user may have typed a different
  // name.
  HWND list = GetDlgItem(dialog, IDC_MGR_FILES);
  const LRESULT current = list ? SendMessage(list, LB_GETCURSEL, 0, 0) : LB_ERR;
  if (current != LB_ERR) {
    char item[260] = {};
    win::ScopedFarToken token(item, DWORD(sizeof item));
    // LB_GETTEXTLEN does not count the terminator, hence the strict comparison with the buffer
    // size.
    if (SendMessage(list, LB_GETTEXTLEN, WPARAM(current), 0) < LRESULT(sizeof item)) {
      SendMessage(list, LB_GETTEXT, WPARAM(current), token.lParam());
      const std::string leaf = name.substr(LeafStart(name));
      // Case is ignored and the leaf is tried too, so a typed C:\CFG\R1.CFG matches the list entry
      // r1.cfg.
      if (Lower(item) == Lower(name) || Lower(item) == Lower(leaf))
        SendMessage(list, LB_DELETESTRING, WPARAM(current), 0);
    }
  }
  SetDlgItemText(dialog, IDC_MGR_NAME, "");
}

void ManagerEdit(HWND dialog) {
  const std::string name = TypedName(dialog);
  const std::string path = ManagerPath(name);
  // An empty name ends up here as well: it resolves to the root directory itself, which is not a
  // regular file.
  if (!IsFile(path)) {
    MessageBox(dialog, win::Format(sLoadText(IDS_NO_SUCH_FILE).c_str(), name.c_str()).c_str(), kAppName,
               MB_OK | MB_ICONSTOP);
    return;
  }
  uOpenInEditor(dialog, path);
}

// TRUE keeps a message from the common dialog's own handling, and FALSE passes it on, which is how
// Exit and the list still work.
BOOL ManagerHook(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    provkit::SetupDialog(dialog);
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (wParam) {
    case IDC_MGR_DELETE: ManagerDelete(dialog); return TRUE;
    case IDC_MGR_EDIT: ManagerEdit(dialog); return TRUE;
    case IDC_MGR_CREATE: return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// The context lives on this stack frame, so the global must be put back before returning.
// Restoring the earlier value instead of null keeps an outer manager working if calls nest.
void vRunConfigFileManager(CWnd* pParent, const std::string& rootDir) {
  ManagerContext context{rootDir};
  ManagerContext* outer = g_manager;
  g_manager = &context;
  CFileDialog dlg(TRUE, "cfg", nullptr, OFN_HIDEREADONLY, "Config File (*.cfg) | *.cfg", pParent);
  dlg.m_ofn.lpstrTitle = "Config File Manager";
  const std::string folder = DialogFolder(rootDir);
  if (!rootDir.empty()) dlg.m_ofn.lpstrInitialDir = folder.c_str();
  // Without these two flags the common dialog would ignore the template and the hook set below.
  dlg.m_ofn.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  dlg.m_ofn.hInstance = AfxGetInstanceHandle();
  dlg.m_ofn.templateId = IDD_CFG_MANAGER;
  dlg.m_ofn.lpfnHook = ManagerHook;
  dlg.DoModal();
  g_manager = outer;
}

// The control ids tie these layouts to the dialog code, so an id changed here must change there
// too. Controls numbered 0xFFFF are plain labels that no code addresses. The manager's OK button
// is laid out here but hidden by ManagerHook.
void vRegisterCfgTemplates() {
  win::DialogTemplate create;
  create.caption = "Create Config File";
  create.cx = 230;
  create.cy = 70;
  create.items = {
      {"STATIC", 0xFFFF, "Config &File:", 6, 8, 50, 10, WS_VISIBLE},
      {"EDIT", IDC_CFG_FILE, "", 60, 6, 110, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {"STATIC", 0xFFFF, "&Template:", 6, 26, 50, 10, WS_VISIBLE},
      {"EDIT", IDC_TEMPLATE, "", 60, 24, 110, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {"BUTTON", IDC_BROWSE, "&Browse", 176, 24, 48, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", IDOK, "&OK", 40, 48, 48, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "&Cancel", 94, 48, 48, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", IDC_HELP, "&Help", 148, 48, 48, 14, WS_VISIBLE | WS_TABSTOP},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_CREATE_CFG, create);

  win::DialogTemplate manager;
  manager.caption = "Config File Manager";
  manager.cx = 260;
  manager.cy = 130;
  manager.items = {
      {"STATIC", 0xFFFF, "File &Name:", 6, 6, 76, 10, WS_VISIBLE},
      {"EDIT", IDC_MGR_NAME, "", 6, 18, 120, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {"LISTBOX", IDC_MGR_FILES, "", 6, 34, 120, 80, WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY},
      {"STATIC", 0xFFFF, "Directory:", 134, 6, 50, 10, WS_VISIBLE},
      {"STATIC", 1088, "", 134, 18, 120, 10, WS_VISIBLE | SS_NOPREFIX},
      {"BUTTON", IDOK, "OK", 200, 34, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Exit", 200, 52, 50, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", IDC_MGR_DELETE, "&Delete", 200, 70, 50, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", IDC_MGR_EDIT, "&Edit", 200, 88, 50, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", IDC_MGR_CREATE, "&Create", 200, 106, 50, 14, WS_VISIBLE | WS_TABSTOP},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_CFG_MANAGER, manager);
}

}  // namespace bootward
