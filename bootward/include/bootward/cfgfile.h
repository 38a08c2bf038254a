// Agent configuration files: the line reader the editors walk a file with,
// the 8.3 name check, the lookup of an agent's file in ROOTDIR, the template
// copy, the Create Config File dialog (111) and the Config File Manager (109).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "bootward/devicerec.h"
#include "framework/dialog.h"
#include "win/types.h"

namespace bootward {

// The line buffer: 252 characters, CR, LF and a zero.
constexpr std::size_t kLineBufferSize = 256;
constexpr std::size_t kLineLimit = 253;
// Templates above this size are refused (the copy's size was 16-bit).
constexpr std::size_t kTemplateMax = 65534;

constexpr WORD IDD_CREATE_CFG = 111;
constexpr WORD IDC_CFG_FILE = 148;
constexpr WORD IDC_TEMPLATE = 170;
constexpr WORD IDC_BROWSE = 171;
constexpr WORD IDC_HELP = 173;
constexpr WORD IDD_CFG_MANAGER = 109;
constexpr WORD IDC_MGR_DELETE = 118;
constexpr WORD IDC_MGR_EDIT = 119;
constexpr WORD IDC_MGR_CREATE = 116;
constexpr WORD IDC_MGR_FILES = 1120;
constexpr WORD IDC_MGR_NAME = 1152;

// Reads one line of the `left` bytes at lpBlock into lpLine (kLineBufferSize).
// A line ends at CR LF, LF, CR, a Ctrl-Z or the end of the block. Result:
// 0 for an empty line and for kLineLimit characters without an end (the
// callers stop there); at a Ctrl-Z the characters before it, without CR LF;
// otherwise the characters with CR LF appended, plus 2. *lpConsumed gets the
// bytes of the block the line took: its characters and its own ending (0
// when the result is 0; the Ctrl-Z is left in the block).
int iReadLine(const char* lpBlock, std::size_t left, char* lpLine, std::size_t* lpConsumed);

// Walks a file's text line by line; `edit` gets each line that is not empty
// (without its ending) and returns a replacement or nothing. Empty lines are
// passed over; the walk stops where the reader stops otherwise (a line of
// kLineLimit characters, a Ctrl-Z). Replaced lines keep their own ending (a
// last line without one gets none); untouched lines and everything after the
// stop go back byte for byte.
using LineEdit = std::function<std::optional<std::string>(const std::string& line)>;
std::string sEditLines(const std::string& text, const LineEdit& edit);

// The 8.3 name check (an optional drive and folders): a text that fails
// becomes "INVALID". TRUE when it passed.
BOOL bCheckCfgName(char* lpszName, std::size_t size);

// The lookup when an agent is found: the name check, then the name's file
// name alone in ROOTDIR (only there: a folder or drive the agent names is
// not followed). Found: szCfgFile becomes that path. The result goes to bCfgPresent.
BOOL bLookupCfgFile(DeviceRec& rec, const std::string& rootDir);

// Copies the template over the target through a temporary file renamed into
// place (a failure leaves an old target as it was). 0 for a missing or
// unreadable template, one above kTemplateMax bytes, or a write that failed.
BOOL bCopyTemplate(const char* lpszTarget, const char* lpszTemplate);

// The target a typed configuration name makes: ROOTDIR, the base name in
// lower case (drive, folders and any extension dropped), ".cfg"; "" when the
// base name is empty or longer than 8 characters.
std::string sNewCfgTarget(const std::string& typed, const std::string& rootDir);

// Set's new path: only the file name is lower-cased.
std::string sLowerFileName(const std::string& path);
// "c:\\x\\a.cfg" -> "a.cfg"; the base name cut to 8 characters, then its extension.
std::string sShortFileName(const char* lpszPath);

class CUpgradeDlg;

// The Create Config File dialog (111), modal; for a device when pRec is not null.
class CCreateCfgDlg : public CDialog {
  DECLARE_DYNAMIC(CCreateCfgDlg)
 public:
  CCreateCfgDlg(CWnd* pParent, DeviceRec* pRec, const std::string& rootDir, WORD wContextHelp);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnBrowse();
  void OnHelp();
  // The file made (empty until OK succeeded).
  const std::string& sCreated() const { return m_created; }

  DECLARE_MESSAGE_MAP()

 private:
  DeviceRec* m_pRec;
  std::string m_rootDir;
  WORD m_wContextHelp;
  std::string m_created;
};

// The Config File Manager (the frame's Profile Management command): an open
// dialog on template 109 in ROOTDIR whose Delete and Edit buttons act on the
// name in its File Name edit; Exit (Cancel) ends it.
void vRunConfigFileManager(CWnd* pParent, const std::string& rootDir);

// Registers templates 109 and 111.
void vRegisterCfgTemplates();

}  // namespace bootward
