// The file list of template open dialogs.
#include "filelist.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "win/controls.h"
#include "win/dialog.h"
#include "win/tasks.h"
#include "win/tokens.h"
#include "win/window.h"

namespace win::detail {

namespace {

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
  // have.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The patterns of the chosen filter pair ("*.cfg;*.txt"); "*.*" when there is none.
std::vector<std::string> Patterns(const OPENFILENAME& ofn) {
  std::vector<std::string> texts;
  if (ofn.lpstrFilter) {
    const char* p = ofn.lpstrFilter;
    // Collects descriptions and patterns alternately, so pair k, counted from 0, has its pattern
    // at 2k + 1.
    for (int n = 0; *p && n < 128; ++n) {
      texts.emplace_back(p);
      p += std::strlen(p) + 1;
    }
  }
  // nFilterIndex counts from 1, and 0 is read as the first pair. Index 2 gives pair 1 and so
  // texts[3]; an index past the list falls back to "*.*".
  const std::size_t pair = ofn.nFilterIndex ? ofn.nFilterIndex - 1 : 0;
  std::vector<std::string> out;
  if (2 * pair + 1 < texts.size()) {
    std::string list = texts[2 * pair + 1];
    std::size_t start = 0;
    // Equality is allowed so that a list ending in a semicolon ends with an empty piece, which is
    // dropped. "*.cfg; *.txt" gives two patterns, without the space.
    while (start <= list.size()) {
      std::size_t semi = list.find(';', start);
      std::string one = Trim(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (!one.empty()) out.push_back(one);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  if (out.empty()) out.emplace_back("*.*");
  return out;
}

bool Match(const char* p, const char* n) {
  for (; *p; ++p, ++n) {
    if (*p == '*') {
      // Tries the rest of the pattern at each position, the end of the name included. For "*.cfg"
      // against "a.b.cfg" the star first stops at "a", fails, and succeeds with "a.b".
      for (const char* rest = n;; ++rest) {
        if (Match(p + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*n) return false;
    if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
      return false;
  }
  // The pattern is used up, so the name must be too; "a.c" does not match "a.cfg".
  return *n == '\0';
}

}  // namespace

bool MatchesFilePattern(const std::string& pattern, const std::string& name) {
  // "*.*" means every file, with an extension or without, as DOS read it.
  if (pattern == "*.*") return true;
  return Match(pattern.c_str(), name.c_str());
}

void FillTemplateFileList(HWND dialog, const OPENFILENAME& ofn) {
  HWND list = GetDlgItem(dialog, kFileListBox);
  // The standard layout has no such list box.
  if (!list) return;
  std::string folder = ofn.lpstrInitialDir && *ofn.lpstrInitialDir ? ofn.lpstrInitialDir
                                                                     : win::TaskWorkDir(GetCurrentTask());
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::vector<std::string> patterns = Patterns(ofn);
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code forms, a missing or unreadable folder leaves the list empty instead of
  // throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const std::string& p) { return MatchesFilePattern(p, name); }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names) {
    // Carries the text's address through lParam; it has to live until SendMessage returns.
    win::ScopedFarToken token(name.c_str(), DWORD(name.size() + 1));
    SendMessage(list, LB_ADDSTRING, 0, token.lParam());
  }
}

bool CopyChosenFileName(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_COMMAND has the control's id in wParam and the notification code in the high word of
  // lParam.
  if (message != WM_COMMAND || wParam != kFileListBox || HIWORD(DWORD(lParam)) != LBN_SELCHANGE) return false;
  HWND list = GetDlgItem(dialog, kFileListBox);
  const LRESULT index = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return true;
  char text[260] = {};
  // The length excludes the terminating zero, so at most 259 characters fit. For a longer name the
  // edit keeps its text.
  if (SendMessage(list, LB_GETTEXTLEN, WPARAM(index), 0) < LRESULT(sizeof text)) {
    win::ScopedFarToken token(text, DWORD(sizeof text));
    SendMessage(list, LB_GETTEXT, WPARAM(index), token.lParam());
    SetDlgItemText(dialog, kFileNameEdit, text);
  }
  return true;
}

}  // namespace win::detail
