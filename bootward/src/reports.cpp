/*
 * Turns an array of device records into two plain-text reports, a line per device and a count per
 * module type, writes them into the suite directory and offers to open the result. The text
 * builders touch no file; the two save functions hand their output to WriteFileAtomically and ask
 * the question once the write has succeeded. The summary dialog shows the same counts in a list
 * box. It reads the chassis group names when it opens and keeps them, because its OK button builds
 * the file from those names.
 */
#include "bootward/reports.h"

#include <cstdio>
#include <cstring>

#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "bootward/cfgfile.h"
#include "bootward/settings.h"
#include "corlan/corlan.h"
#include "framework/controls.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/strings.h"
#include "win/tasks.h"
#include "win/trace.h"
#include "win/window.h"

namespace bootward {

namespace {

constexpr char kCrLf[] = "\r\n";

// The name is joined on with no separator, so the directory has to end in one. An empty result
// means the directory could not be had, and both save functions then return FALSE.
std::string SuitePath(const char* name) {
  char dir[260] = {};
  if (corlan::GetSuiteDirectory(win::CurrentInstance(), dir, int(sizeof dir)) <= 0) return "";
  return std::string(dir) + name;
}

// Minor and maintenance numbers run together after the point: 3, 1 and 0 give "3.10".
std::string Version(const DeviceRec& r) {
  return win::Format("%1d.%1d%1d", int(r.nMajorVer), int(r.nMinorVer), int(r.nMaintVer));
}

// Stops at size, so a field filled to its last byte with no terminator is not read past its end.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

bool Offer(HWND owner, UINT question, const std::string& path) {
  if (MessageBox(owner, win::Format(sLoadText(question).c_str(), path.c_str()).c_str(), kAppName,
                 MB_YESNO | MB_ICONQUESTION) == IDYES)
    uOpenInEditor(owner, path);
  return true;
}

}  // namespace

// View 1 is the host name and view 2 the MAC address as bare hex pairs (0x00, 0x1A gives "001A");
// any other value falls through to the network address.
std::string sDeviceKey(const DeviceRec& rec, int nViewBy) {
  if (nViewBy == 1) return Field(rec.szHostName, sizeof rec.szHostName);
  if (nViewBy == 2) {
    std::string text;
    for (std::uint8_t b : rec.abMacAddr) text += win::Format("%02X", unsigned(b));
    return text;
  }
  char address[corlan::kNetAddrTextMax + 1];
  corlan::NetAddrToText(rec.naAgent, address);
  return address;
}

std::string sDeviceReport(const DeviceRec* recs, int count, int nViewBy) {
  std::string out = win::Format("%-23s%-9s%-7s%-9s  %-15s%s", "Device:", "Module:", "Rev:", "Ver:", "Config:",
                                "Rcmd:");
  out += std::string(kCrLf) + kCrLf + kCrLf;
  for (int i = 0; i < count; ++i) {
    const DeviceRec& r = recs[i];
    // Revision 0 prints as "Rev A", 2 as "Rev C".
    const std::string rev = win::Format("Rev %s", std::string(1, char('A' + r.nHwRev)).c_str());
    out += win::Format("%-23s", sDeviceKey(r, nViewBy).c_str());
    out += win::Format("%-9s", Field(r.szModuleName, sizeof r.szModuleName).c_str());
    out += win::Format("%-7s", rev.c_str());
    out += win::Format("%-9s", Version(r).c_str());
    // Both forms are two characters wide, like the gap before "Config:" in the header, so the
    // columns stay aligned.
    out += r.bCfgPresent ? "  " : "? ";
    out += win::Format("%-15s", sShortFileName(Field(r.szCfgFile, sizeof r.szCfgFile).c_str()).c_str());
    out += Field(r.szTargetVer, sizeof r.szTargetVer);
    out += kCrLf;
  }
  return out;
}

namespace {
int CountType(const DeviceRec* recs, int count, int type) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += recs[i].nModuleType == type ? 1 : 0;
  return n;
}
}  // namespace

std::string sSummaryReport(const DeviceRec* recs, int count, const std::vector<std::string>& groups) {
  std::string out = win::Format("%-15s%s", "Module ID", "Total") + kCrLf + kCrLf + kCrLf;
  if (!recs) return out;
  // Group names start at module type 2: with three groups the lines count types 2, 3 and 4.
  // vSummaryLines and the dialog's name lookup use the same offset, so all three must change
  // together.
  for (std::size_t i = 0; i < groups.size(); ++i)
    out += win::Format("%-15s%-d", groups[i].c_str(), CountType(recs, count, int(i) + 2)) + kCrLf;
  out += win::Format("%-15s%-d", "Unknown", CountType(recs, count, -1)) + kCrLf;
  return out;
}

std::vector<std::string> vSummaryLines(const DeviceRec* recs, int count, const std::vector<std::string>& groups) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < groups.size(); ++i)
    lines.push_back(win::Format("%s\t%d", groups[i].c_str(), CountType(recs, count, int(i) + 2)));
  lines.push_back(win::Format("%s\t%d", "Unknown", CountType(recs, count, -1)));
  return lines;
}

BOOL bSaveDeviceReport(HWND owner, const DeviceRec* recs, int count, int nViewBy) {
  if (!recs || count <= 0) return FALSE;
  const std::string path = SuitePath("device.txt");
  if (path.empty() || !win::WriteFileAtomically(win::ResolvePath(path), sDeviceReport(recs, count, nViewBy)))
    return FALSE;
  Offer(owner, IDS_VIEW_DEVICES, path);
  return TRUE;
}

// An empty table still writes a file, holding just the heading, but then no question is asked.
// bSaveDeviceReport refuses such input instead.
BOOL bSaveSummaryReport(HWND owner, const DeviceRec* recs, int count, const std::vector<std::string>& groups) {
  const std::string path = SuitePath("summary.txt");
  const bool table = recs && count > 0;
  if (path.empty() ||
      !win::WriteFileAtomically(win::ResolvePath(path), sSummaryReport(table ? recs : nullptr, count, groups)))
    return FALSE;
  if (table) Offer(owner, IDS_VIEW_SUMMARY, path);
  return TRUE;
}

// --- Device Summary ---

IMPLEMENT_DYNAMIC(CSummaryDlg, CDialog)

BEGIN_MESSAGE_MAP(CSummaryDlg, CDialog)
  ON_BN_CLICKED(173, OnHelp)
END_MESSAGE_MAP()

CSummaryDlg::CSummaryDlg(CWnd* pParent, std::vector<DeviceRec> recs, WORD wContextHelp, bool debug)
    : CDialog(IDD_SUMMARY, pParent), m_recs(std::move(recs)), m_wContextHelp(wContextHelp), m_debug(debug) {}

BOOL CSummaryDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_wContextHelp == 0) ::ShowWindow(::GetDlgItem(GetSafeHwnd(), 173), SW_HIDE);
  CListBox list;
  // The wrapper only borrows the control's handle, so both paths below call Detach before it goes
  // out of scope.
  if (!list.Attach(::GetDlgItem(GetSafeHwnd(), IDC_SUMMARY_LIST))) return TRUE;
  const int stops[] = {10, 111};
  list.SetTabStops(2, stops);
  const std::string ini = sBootWardIni();
  const int groups = iChassisGroupCount(ini);
  if (groups <= 0) {
    if (m_debug) OutputDebugString("No Of Chassis Group is Invalid.\n");
    list.Detach();
    EndDialog(IDCANCEL);
    return TRUE;
  }
  for (int i = 0; i < groups; ++i) m_groups.push_back(sChassisGroupName(i + 2, 32, ini));
  for (const std::string& line : vSummaryLines(m_recs.data(), int(m_recs.size()), m_groups))
    list.AddString(line.c_str());
  list.Detach();
  return TRUE;
}

// CDialog::OnOK is not called, so the dialog stays open after the file is written.
void CSummaryDlg::OnOK() {
  bSaveSummaryReport(GetSafeHwnd(), m_recs.empty() ? nullptr : m_recs.data(), int(m_recs.size()), m_groups);
}

void CSummaryDlg::OnHelp() { vOpenHelp(GetSafeHwnd(), kHelpSummary); }

// LBS_USETABSTOPS is what makes the tab in each summary line jump to the stops set in
// OnInitDialog.
void vRegisterSummaryTemplate() {
  win::DialogTemplate t;
  t.caption = "Device Summary";
  t.cx = 200;
  t.cy = 120;
  t.items = {
      {"STATIC", 0xFFFF, "&Module ID", 8, 6, 60, 10, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Total", 84, 6, 40, 10, WS_VISIBLE},
      {"LISTBOX", IDC_SUMMARY_LIST, "", 6, 18, 130, 90,
       WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_USETABSTOPS},
      {"BUTTON", IDOK, "Output To &File", 142, 18, 52, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "E&xit", 142, 36, 52, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", 173, "&Help", 142, 54, 52, 14, WS_VISIBLE | WS_TABSTOP},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_SUMMARY, t);
}

}  // namespace bootward
