// The two reports of the device table, written into the suite folder and
// offered for viewing in the editor: device.txt (Save) and summary.txt (the
// Device Summary dialog's Output To File). Both replace an older file whole.
#pragma once

#include <string>
#include <vector>

#include "bootward/devicerec.h"
#include "framework/dialog.h"
#include "win/types.h"

namespace bootward {

constexpr WORD IDD_SUMMARY = 110;
constexpr WORD IDC_SUMMARY_LIST = 164;

// The key of a record by the View by choice (0 address, 1 host name, 2 MAC).
std::string sDeviceKey(const DeviceRec& rec, int nViewBy);

// The texts of the reports; `groups` are the chassis-group names of keys 2, 3, ...
std::string sDeviceReport(const DeviceRec* recs, int count, int nViewBy);
std::string sSummaryReport(const DeviceRec* recs, int count, const std::vector<std::string>& groups);
// The Device Summary list lines: "%s\t%d" per group and "Unknown".
std::vector<std::string> vSummaryLines(const DeviceRec* recs, int count, const std::vector<std::string>& groups);

// Writes device.txt (nothing without records) and offers it; TRUE when written.
BOOL bSaveDeviceReport(HWND owner, const DeviceRec* recs, int count, int nViewBy);
// Writes summary.txt (headings only without a table) and offers it when there is one.
BOOL bSaveSummaryReport(HWND owner, const DeviceRec* recs, int count, const std::vector<std::string>& groups);

// The Device Summary dialog (110), modal.
class CSummaryDlg : public CDialog {
  DECLARE_DYNAMIC(CSummaryDlg)
 public:
  CSummaryDlg(CWnd* pParent, std::vector<DeviceRec> recs, WORD wContextHelp, bool debug);
  BOOL OnInitDialog() override;
  void OnOK() override;  // Output To File
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<DeviceRec> m_recs;
  WORD m_wContextHelp;
  bool m_debug;
  std::vector<std::string> m_groups;
};

void vRegisterSummaryTemplate();

}  // namespace bootward
