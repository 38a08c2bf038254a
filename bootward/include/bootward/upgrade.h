// CUpgradeDlg, the Image Upgrade dialog (101): BOOTWARD's visible main
// window. It owns the work list, the device table (DeviceRec records in one
// movable global block, at most 161), the device list and its selection
// controls, the agent request object and the step timers; its buttons lead
// to the configuration-file operations, the reports and the installation
// library. Its tables are freed whichever way it ends (Exit, or the frame
// destroyed by the suite's stop).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bootward/devicerec.h"
#include "bootward/settings.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "win/types.h"

class CAgentSrv;

namespace bootward {

constexpr WORD IDD_UPGRADE = 101;
constexpr WORD IDC_SHOW_BY = 110;
constexpr WORD IDC_VIEW_BY = 111;
constexpr WORD IDC_IMAGE_FILE = 112;
constexpr WORD IDC_EDIT = 114;
constexpr WORD IDC_CREATE = 116;
constexpr WORD IDC_DEVICES = 120;
constexpr WORD IDC_STATUS = 121;
constexpr WORD IDC_SORT_BY = 122;
constexpr WORD IDC_ADD = 161;
constexpr WORD IDC_SUMMARY = 163;
constexpr WORD IDC_SET = 168;
constexpr WORD IDC_SAVE = 172;
constexpr WORD IDC_UPGRADE_HELP = 173;
constexpr WORD IDC_REBOOT_LABEL = 180;
constexpr WORD IDC_REBOOT_MINUTES = 181;
constexpr WORD IDC_REBOOT_UNIT = 182;

constexpr UINT WM_UPGRADE_CLOSED = WM_USER + 16;
constexpr UINT WM_REFRESH_DEVICES = WM_USER + 19;

constexpr UINT IDT_SCAN = 100;
constexpr UINT IDT_UPGRADE = 101;
constexpr UINT IDT_VERIFY = 102;
constexpr UINT kStepMs = 500;

// Step states.
constexpr WORD kStepRequestOut = 1;
constexpr WORD kStepPolling = 2;
constexpr WORD kStepReady = 3;

constexpr char kGettingInfo[] = "Getting Device Information, Please wait...";

// The 27 reply messages, in the order of their table.
extern const char* const kReplyMessages[27];

class CUpgradeDlg : public CDialog {
  DECLARE_DYNAMIC(CUpgradeDlg)
 public:
  explicit CUpgradeDlg(CWnd* pFrame);
  ~CUpgradeDlg() override;
  // Creates the modeless dialog; FALSE when its window could not be made.
  BOOL bCreate();

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  // --- device table ---
  // Appends the scratch record; 0 when the table is full or the block cannot be had.
  BOOL bAppendDevice();
  void vSetDeviceStatus(int nIndex, std::int16_t nStatus);
  void vFormatDeviceRow(const DeviceRec& rec, std::string* out) const;
  BOOL vRefillDeviceList(BOOL bKeepSelection);
  void vSortDevices(int nKey);
  int iDeviceCount() const { return m_nDevices; }
  // A copy of the table (for tests and the reports).
  std::vector<DeviceRec> vDevices() const;
  // The record being found; bAppendDevice copies it into the table.
  DeviceRec& rScratch() { return m_scratch; }

  // --- work list and passes ---
  int iWorkCount() const { return int(m_work.size()); }
  int iWorkIndex() const { return m_nWorkIndex; }
  WORD wStepState() const { return m_wStepState; }
  bool bPassRunning() const { return m_nWorkIndex < int(m_work.size()); }
  void vEndFindingPass();

  // --- handlers ---
  void OnTimer(UINT nIDEvent);
  void OnSelChangeDevices();
  void OnSelChangeShowBy();
  void OnSelChangeViewBy();
  void OnSelChangeImageFile();
  void OnSelChangeSortBy();
  void OnSet();
  void OnEdit();
  void OnCreate();
  void OnAdd();
  void OnSummary();
  void OnSave();
  void OnHelp();
  void OnPaint();
  BOOL OnEraseBkgnd(HDC hDC);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnDestroy();
  LRESULT OnRefreshDevices(WPARAM wParam, LPARAM lParam);
  LRESULT OnQueryDragIcon(WPARAM wParam, LPARAM lParam);

  const std::string& sRootDir() const { return m_rootDir; }
  const std::string& sLogPath() const { return m_logPath; }
  CAgentSrv* pAgent() const { return m_pAgent; }
  // Traces go to bootward.log through PROVKIT when debug is set.
  void vTrace(const std::string& text) const;

  DECLARE_MESSAGE_MAP()

 private:
  void vFreeTables();
  void vStartSpawns(bool* stop);
  void vFillShowBy();
  void vBuildSortItems();
  void vReadWorkList();
  void vWalkDeviceDb();
  void vApplySelectionRules();
  void vFillImageList(std::int16_t nModuleId);
  std::vector<int> vSelectedRows() const;
  int iRowRecord(int row) const;
  int iViewBy() const;
  // The record of one selected row, or -1.
  int iSingleSelection() const;
  void vShareCfgWithChassis(int nIndex);
  void vEditRecord(int nIndex);
  DeviceRec* pLockTable();
  void vUnlockTable();
  bool bInSkipList(std::int16_t nModuleId) const;

  CWnd* m_pFrame;
  CListBox m_lbDevices;
  CComboBox m_cbShowBy, m_cbViewBy, m_cbImage, m_cbSortBy;

  std::vector<std::array<std::uint8_t, 11>> m_work;
  std::vector<WORD> m_workIndex;
  int m_nWorkIndex = 0;
  WORD m_wStepState = kStepReady;
  WORD m_wTimerId = 0;

  HGLOBAL m_hDevices;
  int m_nDevices = 0;
  DeviceRec m_scratch{};

  CAgentSrv* m_pAgent = nullptr;
  HICON m_hIcon;
  HGLOBAL m_hImages;
  WORD m_wImages = 0;

  std::vector<AgcTypeRow> m_agcTypes;
  std::vector<SubAgentRow> m_subAgents;
  std::vector<PruRow> m_prus;
  std::vector<TwinBootRow> m_twinBoots;

  std::string m_rootDir, m_bootpFile, m_logPath, m_ini;
  int m_nChasGroups = 0;
  bool m_debug = false;
  bool m_closing = false;
};

void vRegisterUpgradeTemplate();

}  // namespace bootward
