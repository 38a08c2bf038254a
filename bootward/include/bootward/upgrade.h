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
#include <map>
#include <string>
#include <vector>

#include "bootward/devicerec.h"
#include "bootward/finding.h"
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
  // A finding, upgrade or verification pass is running (Upgrade and Sort by stay off).
  bool bPassRunning() const { return m_nPass != kPassNone; }
  void vEndFindingPass();
  // The finding pass's replies (finding.cpp): message is the place in kReplyMessages.
  void vStartFindingEntry();
  void vFindingReply(int nMessage, WORD wCode, HGLOBAL hHpd);

  // --- upgrade and verification (sequence.cpp, upgwrite.cpp) ---
  // The image of the record's target into lpszImage (64 characters): its length, 0 for none.
  int bFindModuleImage(char* lpszImage, const DeviceRec& rec) const;
  void vStartVerify();
  // Ends the running upgrade or verification pass (Upgrade and Sort by come back).
  void vEndPass(bool bTraceStop = false);
  // The table records of the upgrade pass's work list, in order.
  std::vector<int> vWorkRecords() const { return std::vector<int>(m_workIndex.begin(), m_workIndex.end()); }
  // The minute the upgrade pass started (seconds since 1970 / 60).
  long lUpgradeMinute() const { return m_lUpgradeMinute; }
  DWORD dwVerifyLimit() const { return m_dwVerifyLimit; }
  WORD wRequestsPerTick() const { return m_wPerTick; }
  // A reply of the upgrade pass or the verification; nMessage is its place in kReplyMessages.
  void vUpgradeReply(int nMessage, WORD wCode, WORD wId, HGLOBAL hHpd);
  // The request ids of the upgrade and verify requests whose reply is awaited.
  std::vector<WORD> vRequestsOut() const {
    std::vector<WORD> ids;
    for (const auto& entry : m_pending) ids.push_back(entry.first);
    return ids;
  }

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
  int iSendFinding(int nMessage, const char* names, WORD count, const std::uint8_t* target, WORD kind,
                   const std::uint8_t* instance);
  void vEndEntry(int nAdvance = 1);
  void vEndAgentEntry();
  void vModuleLookup(DeviceRec& rec) const;
  std::vector<ImageEntry> vImageEntries() const;
  bool bAppendListed();
  void vFinishEntry();
  int iFirstRecord(const std::uint8_t* addr, bool bSubRow);
  int iAddPrbRows(int nAgent, const std::vector<ReplyRow>& rows);
  bool bListPrbRows(int nStart, const std::vector<ReplyRow>& rows);
  void vOn46kReply(bool bInfo, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows);

  // Upgrade pass.
  struct SentSet {
    std::vector<std::string> names, values;
  };
  struct Pending {
    int nRecord = -1;
    int nMessage = -1;
    SentSet sent;
    bool bMaint = false;  // the 46k maintenance-version get of the verification
  };
  void vUpgradeTick();
  void vVerifyTick();
  int iVerifyCount() const;
  void vEndUpgradeEntry(int nRecord, std::int16_t nStatus);
  void vSetStatusQuiet(int nRecord, std::int16_t nStatus);
  int iSendSet(int nMessage, int nRecord, const std::vector<const char*>& names, const std::string& values,
               const std::uint8_t* instance);
  int iSendUpgradeGet(int nMessage, int nRecord, const char* names, WORD count, WORD kind,
                      const std::uint8_t* instance, bool bMaint = false);
  std::string sStationAddress() const;
  void v52kInstance(const DeviceRec& rec, std::uint8_t* instance) const;
  int iStep46k(int nRecord, const DeviceRec& rec);
  int iStep52k(int nRecord, const DeviceRec& rec);
  int iStep74k(int nRecord, const DeviceRec& rec);
  int iStepTwinBoot(int nRecord, const DeviceRec& rec);
  int iStepPrbDownload(int nRecord, const DeviceRec& rec);
  int iSendPoll(int nRecord, const DeviceRec& rec);
  bool bCheckSent(const std::vector<ReplyRow>& rows, const SentSet& sent) const;
  void vWriteReply(const Pending& p, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows,
                   const std::uint8_t* dest);
  void vVerifyReply(const Pending& p, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows);
  void vPollReply(const Pending& p, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows);
  bool bVersionCheck(int nRecord);
  bool bSubModulesDone(int nAgent);
  bool bImageCheck(int nRecord, const std::vector<ReplyRow>& rows, bool* pbImage2);
  int iSendSchedule(int nRecord, bool bImage2);
  void vTraceMibError(WORD wCode, const std::uint8_t* addr, const char* label) const;
  void vReadStoreRows(int nStart, const std::vector<ReplyRow>& rows, bool bRefreshRows);

  CWnd* m_pFrame;
  CListBox m_lbDevices;
  CComboBox m_cbShowBy, m_cbViewBy, m_cbImage, m_cbSortBy;

  std::vector<std::array<std::uint8_t, 11>> m_work;
  std::vector<WORD> m_workIndex;
  int m_nWorkIndex = 0;
  WORD m_wStepState = kStepReady;
  WORD m_wTimerId = 0;
  WORD m_wPair = 0;
  int m_nAgentEnd = 0;  // the work entry after a chassis agent's last placeholder

  enum Pass { kPassNone, kPassFinding, kPassUpgrade, kPassVerify };
  Pass m_nPass = kPassNone;
  long m_lUpgradeMinute = 0;
  DWORD m_dwVerifyLimit = 0, m_dwVerifyStart = 0;
  WORD m_wPerTick = 1;
  DWORD m_dwPollStart = 0;  // the download poll's first tick
  WORD m_wPollId = 0;       // the download poll out, 0 for none
  WORD m_wSetId = 0;        // the write request of the entry out, 0 for none
  std::map<WORD, Pending> m_pending;  // upgrade and verify requests out, by request id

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
