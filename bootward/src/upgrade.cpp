/*
 * Runs the image upgrade dialog: it finds devices, lists them, lets the user pick config files and
 * target versions, and routes the agents' replies. OnInitDialog reads the settings and a work
 * list, then starts a timer; its ticks start entries until vEndFindingPass completes the records
 * and enables the list controls. The records sit in one movable global block, m_hDevices, reached
 * between pLockTable and vUnlockTable, and list rows carry indices into it. m_nPass tells timers,
 * sorting and button rules which pass is running. vFreeTables drops this shared state on the way
 * out.
 */
#include "bootward/upgrade.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "agentsrv/agentsrv.h"
#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "bootward/cfgfile.h"
#include "bootward/reports.h"
#include "corlan/corlan.h"
#include "framework/filedialog.h"
#include "nodebase/nodebase.h"
#include "noderec/noderec.h"
#include "provkit/provkit.h"
#include "provkit/records.h"
#include "ticksvc/ticksvc.h"
#include "varpack/varpack.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/strings.h"
#include "win/tasks.h"
#include "win/trace.h"
#include "win/window.h"

namespace bootward {

// The position of a name is its meaning: OnWndMsg passes the index on, sending 0 to 12 to
// vFindingReply and 13 to 26 to vUpgradeReply. A name inserted in the middle shifts the later ones
// and moves that border.
const char* const kReplyMessages[27] = {
    "wm_BootwGetSysObjId",     "wm_BootwGetMySlotId",      "wm_BootwGet46kInfo",
    "wm_BootwGetMaintVer",     "wm_BootwGet52kOthIfTbl",   "wm_BootwGet52kInfo",
    "wm_Get52kComponentTable", "wm_Get52kChasStoreTable",  "wm_CrlxUpgradeGetPRBImageFilename",
    "wm_Get74kChasType",       "wm_Get74kAgInfoVer",       "wm_Get74kAgIfCfgFname",
    "wm_Get74kAgIfImgFname",   "wm_Set46kBoot",            "wm_Set46kBoot2",
    "wm_Set46kBoot3",          "wm_Bootw46kSaveEeprom",    "wm_Bootw46kReset",
    "wm_Set52kBoot",           "wm_Bootw52kSaveEeprom",    "wm_Bootw52kReset",
    "wm_Set74kBoot",           "wm_Bootw74kReset",         "wm_SetTwinBoot",
    "wm_SetTwinBootSchedule",  "wm_CrlxUpgradePRBDownload", "wm_BootwVerify",
};

// An unknown status gives empty text, so the last column of the row stays blank.
const char* szStatusText(std::int16_t nStatus) {
  switch (nStatus) {
    case kStatusInProgress: return "In Progress";
    case kStatusFailed: return "Failed";
    case kStatusSuccess: return "Success";
    case kStatusTimeout: return "Timeout";
    case kStatusDownload: return "Download";
    case kStatusScheduled: return "Scheduled";
    default: return "";
  }
}

namespace {

constexpr const char* kViewItems[] = {"Net Address", "Hostname", "Mac Address"};
// Indexed by the view number, like kViewItems, but spelled differently. OnSelChangeSortBy compares
// the chosen text with these strings, so the two arrays must keep the same order but aren't
// interchangeable.
constexpr const char* kSortKeyNames[] = {"Net Address", "Host Name", "MAC Address"};
constexpr const char* kSortOther[] = {"Module", "Version", "Category"};

// Major 2, minor 3 and maintenance 1 give "2.31".
std::string VersionText(const DeviceRec& r) {
  return win::Format("%1d.%1d%1d", int(r.nMajorVer), int(r.nMinorVer), int(r.nMaintVer));
}

// Record text is a fixed array that may be full to its last byte. strnlen stops at the array size,
// so no terminator is needed.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

int CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Sort keys: 0 address, 1 host name, 2 MAC, 3 module, 4 version, 5 category.
int CompareRecords(const DeviceRec& a, const DeviceRec& b, int key) {
  switch (key) {
    // Byte 0 takes no part in the order. The next four compare as unsigned numbers, so 9 comes
    // before 10, which comparing the address text would reverse.
    case 0: return CompareBytes(a.naAgent + 1, b.naAgent + 1, 4);
    case 1: return std::strcmp(Field(a.szHostName, 27).c_str(), Field(b.szHostName, 27).c_str());
    case 2: return CompareBytes(a.abMacAddr, b.abMacAddr, 6);
    case 3: return std::strcmp(Field(a.szModuleName, 41).c_str(), Field(b.szModuleName, 41).c_str());
    case 4: return std::strcmp(VersionText(a).c_str(), VersionText(b).c_str());
    case 5: return a.nModuleType < b.nModuleType ? -1 : a.nModuleType > b.nModuleType ? 1 : 0;
    default: return 0;
  }
}

// A result above 0 is a handle both open and read-locked, which the caller must hand to
// CloseLockedDeviceDb. 0 means the open failed, -1 that the lock did; in both cases nothing is
// left open.
LONG OpenLockedDeviceDb() {
  const LONG db = nodebase::OpenDeviceDb();
  if (db <= 0) return 0;
  if (!nodebase::ReadLockDeviceDb(db)) {
    nodebase::CloseDeviceDb(db);
    return -1;
  }
  return db;
}

// The lock is released while the handle is still open, so the order of the two calls matters.
void CloseLockedDeviceDb(LONG db) {
  nodebase::UnlockDeviceDb(db);
  nodebase::CloseDeviceDb(db);
}

void Enable(HWND dialog, int id, bool on) { ::EnableWindow(::GetDlgItem(dialog, id), on ? TRUE : FALSE); }

}  // namespace

// The agents' reply messages are absent from the map below because their numbers come from
// RegisterWindowMessage at run time. OnWndMsg looks for them before it hands a message to the base
// class.
IMPLEMENT_DYNAMIC(CUpgradeDlg, CDialog)

BEGIN_MESSAGE_MAP(CUpgradeDlg, CDialog)
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_KEYDOWN()
  ON_WM_DESTROY()
  ON_LBN_SELCHANGE(IDC_DEVICES, OnSelChangeDevices)
  ON_CBN_SELCHANGE(IDC_SHOW_BY, OnSelChangeShowBy)
  ON_CBN_SELCHANGE(IDC_VIEW_BY, OnSelChangeViewBy)
  ON_CBN_SELCHANGE(IDC_IMAGE_FILE, OnSelChangeImageFile)
  ON_CBN_SELCHANGE(IDC_SORT_BY, OnSelChangeSortBy)
  ON_BN_CLICKED(IDC_SET, OnSet)
  ON_BN_CLICKED(IDC_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_CREATE, OnCreate)
  ON_BN_CLICKED(IDC_ADD, OnAdd)
  ON_BN_CLICKED(IDC_SUMMARY, OnSummary)
  ON_BN_CLICKED(IDC_SAVE, OnSave)
  ON_BN_CLICKED(IDC_UPGRADE_HELP, OnHelp)
  ON_MESSAGE(WM_REFRESH_DEVICES, OnRefreshDevices)
  ON_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIcon)
END_MESSAGE_MAP()

CUpgradeDlg::CUpgradeDlg(CWnd* pFrame) : m_pFrame(pFrame) {
  m_bAutoDelete = TRUE;
  char dir[260] = {};
  // Without a suite directory the path is the bare file name, relative to the current directory.
  if (corlan::GetSuiteDirectory(win::CurrentInstance(), dir, int(sizeof dir)) > 0) m_logPath = std::string(dir);
  m_logPath += "bootward.log";
  m_ini = sBootWardIni();
  if (CBootWardApp* app = pBootWardApp()) m_debug = app->bDebug();
}

CUpgradeDlg::~CUpgradeDlg() { vFreeTables(); }

BOOL CUpgradeDlg::bCreate() { return Create(IDD_UPGRADE, m_pFrame); }

void CUpgradeDlg::vTrace(const std::string& text) const {
  if (m_debug) provkit::AppendTrace(m_logPath.c_str(), text.c_str());
}

// The block is movable, so its address holds only until vUnlockTable. Each non-null result needs
// one matching unlock; after null there is nothing to unlock. No record pointer may be kept across
// bAppendDevice, which can move the block.
DeviceRec* CUpgradeDlg::pLockTable() {
  if (!m_hDevices) return nullptr;
  return static_cast<DeviceRec*>(corlan::TrackedLock(m_hDevices, __FILE__, __LINE__));
}

void CUpgradeDlg::vUnlockTable() {
  if (m_hDevices) corlan::TrackedUnlock(m_hDevices, __FILE__, __LINE__);
}

// Returns a copy, so callers can open modal dialogs without holding the lock. Changes to the copy
// don't reach the table: they must be written back under pLockTable. Without a table the result is
// empty.
std::vector<DeviceRec> CUpgradeDlg::vDevices() const {
  std::vector<DeviceRec> out;
  auto* self = const_cast<CUpgradeDlg*>(this);
  if (DeviceRec* recs = self->pLockTable()) {
    out.assign(recs, recs + m_nDevices);
    self->vUnlockTable();
  }
  return out;
}

// Runs from OnCancel, OnDestroy and the destructor, so it can come more than once for one dialog.
// Handles, pointers and counts are zeroed as they are released, which leaves a later run nothing
// to release twice. The timer goes first, while the window may still exist; the destructor can run
// after it is gone, hence the IsWindow test.
void CUpgradeDlg::vFreeTables() {
  if (m_wTimerId && ::IsWindow(GetSafeHwnd())) TICKKILLTIMER(GetSafeHwnd(), m_wTimerId);
  m_wTimerId = 0;
  delete m_pAgent;
  m_pAgent = nullptr;
  if (m_hImages) GlobalFree(m_hImages);
  m_hImages = HGLOBAL();
  m_wImages = 0;
  if (m_hDevices) corlan::TrackedFree(m_hDevices, __FILE__, __LINE__);
  m_hDevices = HGLOBAL();
  m_nDevices = 0;
  m_agcTypes.clear();
  m_subAgents.clear();
  m_prus.clear();
  m_twinBoots.clear();
  m_work.clear();
  m_workIndex.clear();
  m_nWorkIndex = 0;
}

BOOL CUpgradeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const HWND self = GetSafeHwnd();
  provkit::SetupDialog(self);
  CBootWardApp* app = pBootWardApp();
  if (!app || app->wContextHelp() == 0) ::ShowWindow(::GetDlgItem(self, IDC_UPGRADE_HELP), SW_HIDE);
  m_hIcon = LoadIconId(AfxGetInstanceHandle(), IDR_MAINFRAME);
  m_lbDevices.SubclassDlgItem(IDC_DEVICES, this);
  m_cbShowBy.SubclassDlgItem(IDC_SHOW_BY, this);
  m_cbViewBy.SubclassDlgItem(IDC_VIEW_BY, this);
  m_cbImage.SubclassDlgItem(IDC_IMAGE_FILE, this);
  m_cbSortBy.SubclassDlgItem(IDC_SORT_BY, this);

  bool stop = false;
  // The controls are switched off below even when a start fails, so a stopped dialog stays open
  // but can't be used for an upgrade. No device is looked up in that case.
  vStartSpawns(&stop);
  for (int id : {int(IDC_VIEW_BY), int(IDC_SHOW_BY), int(IDC_SORT_BY), int(IDC_IMAGE_FILE), int(IDC_SET), int(IDOK), int(IDC_REBOOT_LABEL),
                 int(IDC_REBOOT_MINUTES), int(IDC_REBOOT_UNIT)})
    Enable(self, id, false);
  if (stop) return TRUE;

  m_rootDir = bootward::sRootDir();
  m_bootpFile = sBootpFile();
  // Both settings are required. OnCancel destroys the window at once, so nothing after it may
  // touch the controls.
  if (m_rootDir.empty() || m_bootpFile.empty()) {
    MessageBox(self, sLoadText(IDS_UKP07).c_str(), kAppName, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    OnCancel();
    return TRUE;
  }

  m_work.clear();
  // The group count must be known before vFillShowBy, which uses it to lay out the list.
  m_nChasGroups = iChassisGroupCount(m_ini);
  vFillShowBy();

  m_agcTypes = vReadAgcTypes(m_ini, m_debug);
  m_subAgents = vReadSubAgents(m_ini);
  m_prus = vReadPrus(m_ini);
  m_twinBoots = vReadTwinBoots(m_ini);

  for (const char* item : kViewItems) m_cbViewBy.AddString(item);
  m_cbViewBy.SetCurSel(0);
  const int stops[] = {6, 89, 121, 149, 221, 226, 282, 308};
  // The stops place the tab-separated columns that vFormatDeviceRow writes, in dialog units, so
  // they belong with the column headings in the template.
  m_lbDevices.SetTabStops(8, stops);
  vBuildSortItems();

  // Simulated addresses take the place of the device database: the database is walked only if they
  // leave the work list empty.
  vReadWorkList();
  if (m_work.empty()) vWalkDeviceDb();

  m_hImages = provkit::ReadImageTable("module.txt", &m_wImages);

  m_wStepState = kStepReady;
  m_nWorkIndex = 0;
  m_nDevices = 0;
  m_pAgent = new CAgentSrv(this);
  // The agent object is of use only with a window. If that couldn't be made, the object is dropped
  // and the timer isn't started, so the finding pass doesn't run.
  if (!::IsWindow(m_pAgent->GetSafeHwnd())) {
    delete m_pAgent;
    m_pAgent = nullptr;
    MessageBox(self, kLowMemoryUkp09, kAppName, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    return TRUE;
  }
  // The pass is set before the timer starts, since OnTimer ignores a scan tick that arrives
  // outside the finding pass.
  m_nPass = kPassFinding;
  m_wTimerId = WORD(TICKSETTIMER(self, IDT_SCAN, kStepMs, 0, 0));
  vTrace("Start Timer\r\n");
  return TRUE;
}

// The two programs differ in weight: a failed start of imgserv.exe is reported and the dialog goes
// on, while a failed feeder.exe also sets *stop. imgserv.exe isn't started again if a window of
// class IMGSERV exists. WinExec reports errors as values below 32.
void CUpgradeDlg::vStartSpawns(bool* stop) {
  const HWND self = GetSafeHwnd();
  if (lIniNumber("Preference", "ImgservSpawn", 0, m_ini) != 0 && !::FindWindow("IMGSERV", nullptr)) {
    const UINT result = WinExec("imgserv.exe", SW_SHOWMINIMIZED);
    if (result < 32) vSpawnError(self, "imgserv.exe", result);
  }
  if (lIniNumber("Preference", "FeederSpawn", 0, m_ini) != 0) {
    const UINT result = WinExec("feeder.exe", SW_SHOWMINIMIZED);
    if (result < 32) {
      vSpawnError(self, "feeder.exe", result);
      *stop = true;
    }
  }
}

// Positions carry meaning: 0 is "All", then come the chassis groups with keys from 2, then the
// modules in table order. With 3 groups, keys 2, 3 and 4 sit at 1, 2 and 3, and the first module
// at 4. vRefillDeviceList reverses this sum.
void CUpgradeDlg::vFillShowBy() {
  m_cbShowBy.ResetContent();
  m_cbShowBy.AddString("All");
  for (int key = 2; key <= m_nChasGroups + 1; ++key)
    m_cbShowBy.AddString(sChassisGroupName(key, 128, m_ini).c_str());
  CBootWardApp* app = pBootWardApp();
  if (app && app->hModuleTable()) {
    HGLOBAL table = app->hModuleTable();
    if (auto* p = static_cast<const std::uint8_t*>(GlobalLock(table))) {
      for (WORD i = 0; i < app->wModuleCount(); ++i)
        m_cbShowBy.AddString(provkit::ModuleInfoRef(p + i * provkit::kModuleInfoSize).show_name().c_str());
      GlobalUnlock(table);
    }
  }
  m_cbShowBy.SetCurSel(0);
}

// The first sort item names whatever the first column shows, so this must run again after a change
// of view. ResetContent also clears the sort choice, and no new one is made here.
void CUpgradeDlg::vBuildSortItems() {
  int view = m_cbViewBy.GetCurSel();
  if (view < 0 || view > 2) view = 0;
  m_cbSortBy.ResetContent();
  m_cbSortBy.AddString(kSortKeyNames[view]);
  for (const char* item : kSortOther) m_cbSortBy.AddString(item);
}

// m_workIndex grows in step with m_work and holds the position of each address in it.
void CUpgradeDlg::vReadWorkList() {
  if (lIniNumber("Preference", "simulation", 0, m_ini) == 0) return;
  for (const auto& addr : vReadSimulation(m_ini)) {
    m_workIndex.push_back(WORD(m_work.size()));
    m_work.push_back(addr);
  }
}

// Collects the addresses the finding pass will ask, up to kWorkListMax. Database failures are
// traced and leave the list as it was, so the pass then simply finds nothing to do.
void CUpgradeDlg::vWalkDeviceDb() {
  std::uint8_t filter[11] = {};
  bool filterOn = false;
  if (lIniNumber("Filter", "Filter", 0, m_ini) != 0) {
    const std::string text = sIniText("Filter", "FilterAddr", "", 128, m_ini);
    // Text that isn't an address leaves the filter off, and the whole database is considered.
    filterOn = corlan::TextToNetAddr(filter, text.c_str()) != 0;
  }
  const LONG db = nodebase::OpenDeviceDb();
  if (db <= 0) {
    vTrace("Cannot open Dev DB\r\n");
    return;
  }
  if (!nodebase::ReadLockDeviceDb(db)) {
    nodebase::CloseDeviceDb(db);
    vTrace("Cannot read lock Dev DB\r\n");
    return;
  }
  std::array<std::uint8_t, 11> slot{};
  for (BOOL got = nodebase::FirstDeviceAddress(db, slot.data()); got && m_work.size() < kWorkListMax;
       got = nodebase::NextDeviceAddress(db, slot.data())) {
    // Both addresses need 1 in byte 0, and the next three bytes must agree; the fourth is ignored.
    // With filter bytes 10, 1, 2, 0 a device with 10, 1, 2, 77 passes and one with 10, 1, 3, 77
    // doesn't.
    if (filterOn && (slot[0] != 1 || filter[0] != 1 || std::memcmp(slot.data() + 1, filter + 1, 3) != 0)) continue;
    const LONG device = noderec::DeviceByAddress(db, slot.data());
    char kind[41] = {};
    noderec::ReadAttribute(db, device, 29, kind, WORD(sizeof kind));
    if (m_debug) {
      char address[corlan::kNetAddrTextMax + 1];
      corlan::NetAddrToText(slot.data(), address);
      OutputDebugString(win::Format("%s %s\n", address, kind).c_str());
    }
    // Attribute 29 must read "box" or "switch", in upper or lower case; other kinds of node are
    // passed over.
    if (strcasecmp(kind, "box") != 0 && strcasecmp(kind, "switch") != 0) continue;
    std::uint8_t hw[6] = {};
    // A device also needs a full six-byte hardware address that provkit accepts. A shorter read is
    // refused before its bytes are looked at.
    if (noderec::ReadAttribute(db, device, 31, hw, WORD(sizeof hw)) < 6 || !provkit::AcceptHardwareAddress(hw))
      continue;
    m_workIndex.push_back(WORD(m_work.size()));
    m_work.push_back(slot);
  }
  nodebase::UnlockDeviceDb(db);
  nodebase::CloseDeviceDb(db);
}

// Adds m_scratch as the last record and returns 0 if the table is full or memory fails. The count
// goes up only after the copy, so a failure at any step leaves the earlier records and their
// number as they were.
BOOL CUpgradeDlg::bAppendDevice() {
  if (m_nDevices >= int(kMaxDevices)) {
    MessageBox(GetSafeHwnd(), sLoadText(IDS_UKP11).c_str(), kAppName, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    return 0;
  }
  const DWORD bytes = DWORD((m_nDevices + 1) * sizeof(DeviceRec));
  HGLOBAL block = m_hDevices;
  if (!block) {
    block = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes, __FILE__, __LINE__);
  } else {
    // The result goes to a local first: when GlobalReAlloc fails the old block is still valid, and
    // m_hDevices must go on naming it.
    block = GlobalReAlloc(m_hDevices, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
  }
  if (!block) return 0;
  m_hDevices = block;
  DeviceRec* recs = pLockTable();
  if (!recs) return 0;
  std::memcpy(&recs[m_nDevices], &m_scratch, sizeof(DeviceRec));
  vUnlockTable();
  ++m_nDevices;
  return 1;
}

// An index outside the table is ignored. The table is unlocked before the refill, which takes its
// own lock.
void CUpgradeDlg::vSetDeviceStatus(int nIndex, std::int16_t nStatus) {
  if (nIndex < 0 || nIndex >= m_nDevices) return;
  if (DeviceRec* recs = pLockTable()) {
    recs[nIndex].nStatus = nStatus;
    vUnlockTable();
  }
  vRefillDeviceList(TRUE);
}

int CUpgradeDlg::iViewBy() const {
  const int view = const_cast<CComboBox&>(m_cbViewBy).GetCurSel();
  return view < 0 || view > 2 ? 0 : view;
}

void CUpgradeDlg::vFormatDeviceRow(const DeviceRec& rec, std::string* out) const {
  // The revision is stored from 0 and shown as a letter: 0 is A, 2 is C. A "?" in the fifth column
  // marks a config file that isn't present.
  const std::string rev = std::string(1, char('A' + rec.nHwRev));
  *out = sDeviceKey(rec, iViewBy()) + "\t" + Field(rec.szModuleName, sizeof rec.szModuleName) + "\t" +
         win::Format(" Rev %s", rev.c_str()) + "\t" + VersionText(rec) + "\t" + (rec.bCfgPresent ? "" : "?") + "\t" +
         sShortFileName(Field(rec.szCfgFile, sizeof rec.szCfgFile).c_str()) + "\t" +
         Field(rec.szTargetVer, sizeof rec.szTargetVer) + "\t" + szStatusText(rec.nStatus);
}

// Rebuilds the list from the table under the current "Show by" choice. The selection is saved and
// restored by row number, not by record, so bKeepSelection suits changes that leave the same rows
// in the same order; sorting and filtering pass FALSE.
BOOL CUpgradeDlg::vRefillDeviceList(BOOL bKeepSelection) {
  std::vector<int> selected;
  if (bKeepSelection) selected = vSelectedRows();
  const int showBy = m_cbShowBy.GetCurSel();
  char text[129] = {};
  if (showBy >= 0 && m_cbShowBy.GetLBTextLen(showBy) < int(sizeof text)) m_cbShowBy.GetLBText(showBy, text, sizeof text);
  int groupKey = 0;
  // Groups are recognised by their text, and the first matching key wins.
  for (int key = 2; key <= m_nChasGroups + 1 && !groupKey; ++key)
    if (sChassisGroupName(key, 100, m_ini) == text) groupKey = key;
  // A module item names the module-table entry at its place after the groups.
  int moduleId = -1;
  bool moduleKnown = false;
  if (showBy > 0 && !groupKey) {
    CBootWardApp* app = pBootWardApp();
    // Reverses the layout of vFillShowBy: with 3 groups, list position 4 gives 4 - 3 - 1 = 0, the
    // first module entry.
    const int entry = showBy - m_nChasGroups - 1;
    if (app && app->hModuleTable() && entry >= 0 && entry < app->wModuleCount()) {
      if (auto* p = static_cast<const std::uint8_t*>(GlobalLock(app->hModuleTable()))) {
        moduleId = provkit::ModuleInfoRef(p + entry * provkit::kModuleInfoSize).module_id();
        moduleKnown = true;
        GlobalUnlock(app->hModuleTable());
      }
    }
  }
  m_lbDevices.ResetContent();
  if (DeviceRec* recs = pLockTable()) {
    for (int i = 0; i < m_nDevices; ++i) {
      const DeviceRec& r = recs[i];
      // "All", or no choice, lists each record. A group compares its key with the module type, a
      // module its id; if the module entry couldn't be read, no record is listed.
      const bool listed = showBy <= 0 ? true : groupKey ? r.nModuleType == groupKey : moduleKnown && r.nModuleId == moduleId;
      if (!listed) continue;
      std::string row;
      vFormatDeviceRow(r, &row);
      const int at = m_lbDevices.AddString(row.c_str());
      // Filtering makes row numbers differ from table indices, so the row carries its index.
      // iRowRecord reads it back.
      if (at >= 0) m_lbDevices.SetItemData(at, DWORD(i));
    }
    vUnlockTable();
  }
  for (int row : selected)
    if (row < m_lbDevices.GetCount()) m_lbDevices.SetSel(row, TRUE);
  return TRUE;
}

// Moves the records themselves, which makes the indices stored in the list rows stale; the caller
// must refill the list afterwards. Since ties keep their order, sorting by version and then by
// module leaves versions in order within a module.
void CUpgradeDlg::vSortDevices(int nKey) {
  DeviceRec* recs = pLockTable();
  if (!recs) return;
  // Adjacent exchanges only when the first is greater: equal records keep their order.
  for (int pass = 0; pass + 1 < m_nDevices; ++pass)
    for (int i = 0; i + 1 < m_nDevices - pass; ++i)
      if (CompareRecords(recs[i], recs[i + 1], nKey) > 0) std::swap(recs[i], recs[i + 1]);
  vUnlockTable();
}

std::vector<int> CUpgradeDlg::vSelectedRows() const {
  auto& list = const_cast<CListBox&>(m_lbDevices);
  const int n = list.GetSelCount();
  std::vector<int> rows(n > 0 ? std::size_t(n) : 0);
  // GetSelItems may return fewer rows than announced, or a negative error. The vector shrinks to
  // what was really filled in, or to nothing.
  if (n > 0) rows.resize(std::size_t(std::max(0, list.GetSelItems(n, rows.data()))));
  return rows;
}

// Gives the table index behind a list row, or -1. A failed GetItemData returns all ones, which
// becomes -1 through the cast, and an index past the end of the table is refused.
int CUpgradeDlg::iRowRecord(int row) const {
  const DWORD data = const_cast<CListBox&>(m_lbDevices).GetItemData(row);
  return int(data) < m_nDevices ? int(data) : -1;
}

// -1 stands for no selection, several rows, or a row without a record.
int CUpgradeDlg::iSingleSelection() const {
  const std::vector<int> rows = vSelectedRows();
  return rows.size() == 1 ? iRowRecord(rows[0]) : -1;
}

bool CUpgradeDlg::bInSkipList(std::int16_t nModuleId) const {
  CBootWardApp* app = pBootWardApp();
  if (!app) return false;
  const auto& skip = app->vSkipList();
  return std::find(skip.begin(), skip.end(), nModuleId) != skip.end();
}

// Offers the versions of the image table that belong to the module. The list is emptied first, so
// without a table, or without a match, it ends up empty.
void CUpgradeDlg::vFillImageList(std::int16_t nModuleId) {
  m_cbImage.ResetContent();
  if (!m_hImages) return;
  if (auto* p = static_cast<const std::uint8_t*>(corlan::TrackedLock(m_hImages, __FILE__, __LINE__))) {
    for (WORD i = 0; i < m_wImages; ++i) {
      provkit::ModuleImageRef image(p + i * provkit::kModuleImageSize);
      if (image.module_id() == nModuleId) m_cbImage.AddString(image.version().c_str());
    }
    corlan::TrackedUnlock(m_hImages, __FILE__, __LINE__);
  }
}

void CUpgradeDlg::OnSelChangeDevices() { vApplySelectionRules(); }

// Sets the buttons from the number of selected rows, the records behind them and whether a pass is
// running. It works on one copy of the table, which lives as long as the pointers that rec hands
// out. Call it after whatever changes the selection from code, as the list box notifies only for
// the user's own changes.
void CUpgradeDlg::vApplySelectionRules() {
  const HWND self = GetSafeHwnd();
  const std::vector<int> rows = vSelectedRows();
  const std::vector<DeviceRec> recs = vDevices();
  auto rec = [&](int row) -> const DeviceRec* {
    const int i = iRowRecord(row);
    return i >= 0 && i < int(recs.size()) ? &recs[std::size_t(i)] : nullptr;
  };
  const bool pass = bPassRunning();
  bool twin = false;
  // With nothing selected, Edit and Create still work, since OnEdit then asks for a file and
  // OnCreate opens its dialog without a record.
  if (rows.empty()) {
    Enable(self, IDC_SET, false);
    Enable(self, IDC_CREATE, true);
    Enable(self, IDC_EDIT, true);
    Enable(self, IDOK, false);
    Enable(self, IDC_IMAGE_FILE, false);
  } else if (rows.size() == 1) {
    const DeviceRec* r = rec(rows[0]);
    if (!r) return;
    vFillImageList(r->nModuleId);
    Enable(self, IDC_IMAGE_FILE, true);
    const bool skip = bInSkipList(r->nModuleId);
    Enable(self, IDC_SET, !skip);
    Enable(self, IDC_EDIT, !skip);
    Enable(self, IDC_CREATE, !skip && !(r->bCfgPresent && !pass));
    // An upgrade can't start during another pass, and the record needs a config file that is
    // present or the twin boot flag.
    Enable(self, IDOK, !pass && (r->bCfgPresent || r->bTwinBoot));
    twin = r->bTwinBoot != 0;
  } else {
    Enable(self, IDC_SET, false);
    Enable(self, IDC_EDIT, false);
    Enable(self, IDC_CREATE, false);
    bool all = true, sameModule = true;
    const DeviceRec* first = nullptr;
    std::int16_t module = 0;
    bool haveModule = false;
    for (int row : rows) {
      const DeviceRec* r = rec(row);
      if (!r) continue;
      if (!first) first = r;
      all = all && (r->bTwinBoot || r->bCfgPresent);
      twin = twin || r->bTwinBoot;
      // Rows with a sub-module index don't count in the test for one common module, so an agent
      // selected with its sub-modules can still be given an image version.
      if (r->nSubIndx != 0) continue;
      if (haveModule && r->nModuleId != module) sameModule = false;
      module = r->nModuleId;
      haveModule = true;
    }
    // One selected record with neither a config file nor twin boot is enough to keep Upgrade off.
    Enable(self, IDOK, !pass && all);
    if (!sameModule || !first) {
      Enable(self, IDC_IMAGE_FILE, false);
    } else {
      vFillImageList(first->nModuleId);
      Enable(self, IDC_IMAGE_FILE, true);
    }
  }
  for (int id : {int(IDC_REBOOT_LABEL), int(IDC_REBOOT_MINUTES), int(IDC_REBOOT_UNIT)}) Enable(self, id, twin);
  if (twin) {
    char minutes[16] = {};
    GetDlgItemText(IDC_REBOOT_MINUTES, minutes, int(sizeof minutes));
    // 60 is filled in only when the field is empty, so minutes typed earlier survive a new
    // selection.
    if (!*minutes) SetDlgItemText(IDC_REBOOT_MINUTES, "60");
  }
}

void CUpgradeDlg::OnSelChangeShowBy() {
  vRefillDeviceList(FALSE);
  SetDlgItemText(IDC_STATUS, win::Format("Total Device = %d", m_lbDevices.GetCount()).c_str());
  // The refill dropped the selection, so the buttons go back to their state for no selected row.
  vApplySelectionRules();
}

// Only the first column changes, so rows and selection can stay. The records aren't sorted again
// here.
void CUpgradeDlg::OnSelChangeViewBy() {
  vRefillDeviceList(TRUE);
  vBuildSortItems();
}

void CUpgradeDlg::OnSelChangeImageFile() {
  const int choice = m_cbImage.GetCurSel();
  char version[16] = {};
  // Text that wouldn't fit with its terminator is refused before GetLBText, which takes no notice
  // of the buffer by itself in the Windows message behind it.
  if (choice < 0 || m_cbImage.GetLBTextLen(choice) >= int(sizeof version)) return;
  m_cbImage.GetLBText(choice, version, int(sizeof version));
  const std::vector<int> rows = vSelectedRows();
  DeviceRec* recs = pLockTable();
  if (!recs) return;
  for (int row : rows) {
    const int i = iRowRecord(row);
    if (i < 0) continue;
    std::memset(recs[i].szTargetVer, 0, sizeof recs[i].szTargetVer);
    std::memcpy(recs[i].szTargetVer, version, std::min(std::strlen(version), sizeof recs[i].szTargetVer - 1));
    std::string text;
    vFormatDeviceRow(recs[i], &text);
    // A list box can't change the text of a row, so the row is deleted and put back at the same
    // place. That loses its item data and selection, and both are set again. The number of rows is
    // unchanged after each round, so the remaining row numbers stay right.
    m_lbDevices.DeleteString(UINT(row));
    m_lbDevices.InsertString(row, text.c_str());
    m_lbDevices.SetItemData(row, DWORD(i));
    m_lbDevices.SetSel(row, TRUE);
  }
  vUnlockTable();
}

void CUpgradeDlg::OnSelChangeSortBy() {
  // Sorting moves records under the table indices a pass holds.
  if (m_nPass == kPassUpgrade || m_nPass == kPassVerify) return;
  const int choice = m_cbSortBy.GetCurSel();
  char text[32] = {};
  if (choice < 0 || m_cbSortBy.GetLBTextLen(choice) >= int(sizeof text)) return;
  m_cbSortBy.GetLBText(choice, text, int(sizeof text));
  // The key is the number CompareRecords expects: the first three names give 0 to 2, the others 3
  // to 5. "Version" is entry 1 of kSortOther and so becomes 4.
  int key = -1;
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(text, kSortKeyNames[i]) == 0) key = i;
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(text, kSortOther[i]) == 0) key = 3 + i;
  if (key < 0) return;
  vSortDevices(key);
  vRefillDeviceList(FALSE);
}

// A tick counts only if its timer id fits the running pass, so a late one from an earlier pass
// does nothing. While a finding request is out the scan ticks are skipped, which keeps the pass to
// one open request; the entry after the last one ends it.
void CUpgradeDlg::OnTimer(UINT nIDEvent) {
  if (m_debug) {
    const int count = m_nPass == kPassVerify ? iVerifyCount() : iWorkCount();
    const std::string text = win::Format(sLoadText(IDS_TRACE_PROCESSING).c_str(), m_nWorkIndex, count,
                                         int(m_wStepState));
    vTrace(text);
    OutputDebugString(text.c_str());
  }
  if (nIDEvent == IDT_UPGRADE && m_nPass == kPassUpgrade) return vUpgradeTick();
  if (nIDEvent == IDT_VERIFY && m_nPass == kPassVerify) return vVerifyTick();
  if (nIDEvent != IDT_SCAN || m_nPass != kPassFinding || m_wStepState == kStepRequestOut) return;
  if (m_nWorkIndex >= iWorkCount()) {
    vEndFindingPass();
    return;
  }
  vStartFindingEntry();
}

// Stops the timer and clears the work list first, then completes the records from the database,
// and finally opens the list controls to the user. If the database can't be opened, the records
// keep what they have and the list is still shown.
void CUpgradeDlg::vEndFindingPass() {
  if (m_wTimerId) TICKKILLTIMER(GetSafeHwnd(), m_wTimerId);
  m_wTimerId = 0;
  m_nPass = kPassNone;
  m_work.clear();
  m_workIndex.clear();
  m_nWorkIndex = 0;
  const LONG db = OpenLockedDeviceDb();
  if (db > 0) {
    if (DeviceRec* recs = pLockTable()) {
      for (int i = 0; i < m_nDevices; ++i) {
        DeviceRec& r = recs[i];
        const LONG device = noderec::DeviceByAddress(db, r.naAgent);
        // The field is cleared before the read, so a short or failed read can't leave old bytes
        // behind.
        std::memset(r.abMacAddr, 0, sizeof r.abMacAddr);
        noderec::ReadAttribute(db, device, 31, r.abMacAddr, WORD(sizeof r.abMacAddr));
        std::memset(r.szHostName, 0, sizeof r.szHostName);
        // A device without a name shows its address text instead, so the host name column and its
        // sort key aren't blank.
        if (noderec::ReadAttribute(db, device, 20, r.szHostName, WORD(sizeof r.szHostName)) == 0 || !*r.szHostName)
          corlan::NetAddrToText(r.naAgent, r.szHostName, sizeof r.szHostName);
      }
      vUnlockTable();
    }
    CloseLockedDeviceDb(db);
  }
  const HWND self = GetSafeHwnd();
  for (int id : {int(IDC_VIEW_BY), int(IDC_SHOW_BY), int(IDC_IMAGE_FILE), int(IDC_SORT_BY)}) Enable(self, id, true);
  m_cbSortBy.SetCurSel(0);
  // SetCurSel sends no notification, so the handler is called directly. It sorts by the first key
  // and fills the list, and the device count below depends on that.
  OnSelChangeSortBy();
  SetDlgItemText(IDC_STATUS, win::Format("Total Device = %d", m_lbDevices.GetCount()).c_str());
  Enable(self, IDOK, false);
}

// Copies the config file of a record with sub-rows to the other records with the same agent
// address, so they all name one file. For a record without sub-rows it does nothing. The caller
// refills the list.
void CUpgradeDlg::vShareCfgWithChassis(int nIndex) {
  DeviceRec* recs = pLockTable();
  if (!recs) return;
  if (nIndex >= 0 && nIndex < m_nDevices && recs[nIndex].nSubRows) {
    const DeviceRec& agent = recs[nIndex];
    for (int i = 0; i < m_nDevices; ++i) {
      if (i == nIndex || std::memcmp(recs[i].naAgent, agent.naAgent, sizeof agent.naAgent) != 0) continue;
      std::memcpy(recs[i].szCfgFile, agent.szCfgFile, sizeof agent.szCfgFile);
      recs[i].bCfgPresent = agent.bCfgPresent;
    }
  }
  vUnlockTable();
}

// Records the chosen path even if no such file exists yet; the row then shows "?" and the editor
// stays closed. For an existing file the editor opens, and sub-rows of the same agent get the same
// file.
void CUpgradeDlg::OnSet() {
  const int index = iSingleSelection();
  if (index < 0) return;
  std::vector<DeviceRec> recs = vDevices();
  DeviceRec rec = recs[std::size_t(index)];
  char address[corlan::kNetAddrTextMax + 1];
  corlan::NetAddrToText(rec.naAgent, address);
  CFileDialog dlg(TRUE, "cfg", rec.bCfgPresent ? nullptr : rec.szCfgFile, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                  "Config File(*.cfg) | *.cfg||", this);
  const std::string title = win::Format("Set Config File for %s", address);
  // Takes off the separator that sRootDir put at the end: "C:\boot\" becomes "C:\boot".
  const std::string folder = m_rootDir.empty() ? m_rootDir : m_rootDir.substr(0, m_rootDir.size() - 1);
  dlg.m_ofn.lpstrTitle = title.c_str();
  dlg.m_ofn.lpstrInitialDir = folder.c_str();
  if (dlg.DoModal() != IDOK) return;
  const std::string path = sLowerFileName(std::string(dlg.GetPathName()));
  // The path must leave room for its terminator in the record. A longer one is dropped without a
  // message, and the record stays unchanged.
  if (path.size() >= kCfgPathSize) return;
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(win::ResolvePath(path), ec);
  if (DeviceRec* table = pLockTable()) {
    // The table is looked at afresh here, because messages went on being handled while the file
    // dialog was open.
    if (index < m_nDevices) {
      std::memset(table[index].szCfgFile, 0, sizeof table[index].szCfgFile);
      std::memcpy(table[index].szCfgFile, path.c_str(), path.size());
      table[index].bCfgPresent = exists ? 1 : 0;
    }
    vUnlockTable();
  }
  vRefillDeviceList(TRUE);
  if (!exists) return;
  vEditRecord(index);
  if (rec.nSubRows) {
    vShareCfgWithChassis(index);
    vRefillDeviceList(TRUE);
  }
}

// Passes attributes 21 and 22 of the device to provkit before the editor opens. The database is
// closed again before that call. If it can't be opened, this preparation is skipped and the file
// is still edited.
void CUpgradeDlg::vEditRecord(int nIndex) {
  const std::vector<DeviceRec> recs = vDevices();
  if (nIndex < 0 || nIndex >= int(recs.size())) return;
  const DeviceRec& rec = recs[std::size_t(nIndex)];
  const LONG db = OpenLockedDeviceDb();
  if (db > 0) {
    const LONG device = noderec::DeviceByAddress(db, rec.naAgent);
    char a21[31] = {}, a22[31] = {};
    noderec::ReadAttribute(db, device, 21, a21, WORD(sizeof a21));
    noderec::ReadAttribute(db, device, 22, a22, WORD(sizeof a22));
    CloseLockedDeviceDb(db);
    provkit::BeforeConfigEdit(rec.szCfgFile, a21, a22, 0, rec.nFamily == kFamily52k ? 1 : 0);
  }
  uOpenInEditor(GetSafeHwnd(), Field(rec.szCfgFile, sizeof rec.szCfgFile));
}

// One selected row edits that record's file, which must be present. No row lets the user pick a
// file from the root directory, without tying it to a record; several rows do nothing.
void CUpgradeDlg::OnEdit() {
  const std::vector<int> rows = vSelectedRows();
  if (rows.size() > 1) return;
  if (rows.size() == 1) {
    const int index = iRowRecord(rows[0]);
    const std::vector<DeviceRec> recs = vDevices();
    if (index < 0 || index >= int(recs.size())) return;
    if (!recs[std::size_t(index)].bCfgPresent) {
      MessageBox(GetSafeHwnd(), sLoadText(IDS_UKP10).c_str(), kAppName, MB_OK | MB_ICONSTOP);
      return;
    }
    vEditRecord(index);
    return;
  }
  CFileDialog dlg(TRUE, "cfg", nullptr, OFN_HIDEREADONLY, "Config File(*.cfg)|*.cfg||", this);
  const std::string folder = m_rootDir.empty() ? m_rootDir : m_rootDir.substr(0, m_rootDir.size() - 1);
  dlg.m_ofn.lpstrTitle = "Edit Config File";
  dlg.m_ofn.lpstrInitialDir = folder.c_str();
  if (dlg.DoModal() == IDOK) uOpenInEditor(GetSafeHwnd(), std::string(dlg.GetPathName()));
}

// With no selection the dialog runs without a record. With one, it works on a copy, and the file
// name and present flag go back to the table only after OK.
void CUpgradeDlg::OnCreate() {
  const std::vector<int> rows = vSelectedRows();
  CBootWardApp* app = pBootWardApp();
  const WORD help = app ? app->wContextHelp() : 0;
  if (rows.empty()) {
    CCreateCfgDlg dlg(this, nullptr, m_rootDir, help);
    dlg.DoModal();
    return;
  }
  if (rows.size() != 1) return;
  const int index = iRowRecord(rows[0]);
  std::vector<DeviceRec> recs = vDevices();
  if (index < 0 || index >= int(recs.size()) || recs[std::size_t(index)].bCfgPresent) return;
  DeviceRec rec = recs[std::size_t(index)];
  CCreateCfgDlg dlg(this, &rec, m_rootDir, help);
  if (dlg.DoModal() != IDOK) return;
  // The table may have been sorted meanwhile: the record is found again by address and sub-module.
  int found = -1;
  if (DeviceRec* table = pLockTable()) {
    for (int i = 0; i < m_nDevices && found < 0; ++i)
      if (std::memcmp(table[i].naAgent, rec.naAgent, sizeof rec.naAgent) == 0 && table[i].nSubIndx == rec.nSubIndx)
        found = i;
    if (found >= 0) {
      std::memcpy(table[found].szCfgFile, rec.szCfgFile, sizeof rec.szCfgFile);
      table[found].bCfgPresent = rec.bCfgPresent;
    }
    vUnlockTable();
  }
  // If the record is no longer in the table, the result isn't stored and there is nothing to
  // share.
  if (found >= 0 && rec.nSubRows) vShareCfgWithChassis(found);
  vRefillDeviceList(TRUE);
}

void CUpgradeDlg::OnAdd() { provkit::NewDeviceInstallation(GetSafeHwnd(), 0, 0); }

void CUpgradeDlg::OnSummary() {
  CBootWardApp* app = pBootWardApp();
  CSummaryDlg dlg(this, vDevices(), app ? app->wContextHelp() : 0, m_debug);
  dlg.DoModal();
}

void CUpgradeDlg::OnSave() {
  const std::vector<DeviceRec> recs = vDevices();
  // An empty vector need not give a null data pointer, so null is passed explicitly along with the
  // count 0.
  bSaveDeviceReport(GetSafeHwnd(), recs.empty() ? nullptr : recs.data(), int(recs.size()), iViewBy());
}

void CUpgradeDlg::OnHelp() { vOpenHelp(GetSafeHwnd(), kHelpUpgrade); }

// m_closing makes a second call harmless while the first is still at work or its window is going
// away. The frame's message is posted, not sent, so it is handled later; the window handle is put
// in it before DestroyWindow ends its life.
void CUpgradeDlg::OnCancel() {
  if (m_closing) return;
  m_closing = true;
  vFreeTables();
  if (m_pFrame && ::IsWindow(m_pFrame->GetSafeHwnd()))
    ::PostMessage(m_pFrame->GetSafeHwnd(), WM_UPGRADE_CLOSED, GetSafeHwnd().value(), 0);
  DestroyWindow();
}

void CUpgradeDlg::OnDestroy() {
  // The suite's stop destroys the dialog with its frame, without Exit.
  vFreeTables();
  CDialog::OnDestroy();
}

void CUpgradeDlg::PostNcDestroy() {
  // The cast gives null for a parent that isn't the main frame, and the call is then left out.
  if (auto* frame = dynamic_cast<CMainFrame*>(m_pFrame)) frame->vUpgradeGone(this);
  CDialog::PostNcDestroy();
}

// Numbers from 0xC000 up are the range of RegisterWindowMessage, so ordinary messages skip the
// name search. Registering a known name again returns the same number, which makes the comparison
// work. A match is answered here with result 0; the rest goes to the base class.
BOOL CUpgradeDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message >= 0xC000) {
    for (int i = 0; i < int(std::size(kReplyMessages)); ++i) {
      if (message != RegisterWindowMessage(kReplyMessages[i])) continue;
      // The high word of lParam is a global handle and the low word a separate value: 0x12340005
      // gives handle 0x1234 and value 5. The low word is passed on for upgrade replies only.
      HGLOBAL hpd{WORD(HIWORD(DWORD(lParam)))};
      if (i <= 12) {
        vFindingReply(i, WORD(LOBYTE(wParam)), hpd);
      } else {
        vUpgradeReply(i, WORD(LOBYTE(wParam)), WORD(LOWORD(DWORD(lParam))), hpd);
      }
      if (pResult) *pResult = 0;
      return TRUE;
    }
  }
  return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

// Only wParam 1 asks for a refill; other values are accepted and ignored.
LRESULT CUpgradeDlg::OnRefreshDevices(WPARAM wParam, LPARAM) {
  if (wParam == 1) vRefillDeviceList(TRUE);
  return 0;
}

LRESULT CUpgradeDlg::OnQueryDragIcon(WPARAM, LPARAM) { return LRESULT(m_hIcon.value()); }

void CUpgradeDlg::OnPaint() {
  const HWND self = GetSafeHwnd();
  // Default leaves a normal window to the standard dialog painting. For an icon, BeginPaint and
  // EndPaint are needed even around a single DrawIcon, or Windows would keep sending paint
  // messages.
  if (!::IsIconic(self)) {
    Default();
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self, &ps);
  DrawIcon(dc, 0, 0, m_hIcon);
  EndPaint(self, &ps);
}

BOOL CUpgradeDlg::OnEraseBkgnd(HDC hDC) {
  // TRUE tells Windows that the background is done, so no dialog background is drawn behind the
  // icon.
  if (::IsIconic(GetSafeHwnd())) return TRUE;
  return CDialog::OnEraseBkgnd(hDC);
}

void CUpgradeDlg::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  // The help key is tried first, and the base class gets the key whatever the outcome.
  bHelpKey(GetSafeHwnd(), nChar);
  CDialog::OnKeyDown(nChar, nRepCnt, nFlags);
}

// Builds the dialog in code and registers it under IDD_UPGRADE, the id that bCreate passes to
// Create.
void vRegisterUpgradeTemplate() {
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  t.caption = "Image Upgrade";
  t.cx = 360;
  t.cy = 214;
  const DWORD tab = WS_VISIBLE | WS_TABSTOP;
  // Some styles carry behaviour. "Show by" and "View device by" have no CBS_SORT because their
  // positions are used as numbers. The device list is unsorted so that it follows the table order,
  // needs LBS_MULTIPLESEL for vSelectedRows, and LBS_USETABSTOPS for its columns.
  t.items = {
      {"STATIC", 0xFFFF, "Show &by", 6, 6, 40, 10, WS_VISIBLE},
      {"COMBOBOX", IDC_SHOW_BY, "", 6, 16, 80, 80, tab | CBS_DROPDOWNLIST | WS_VSCROLL},
      {"STATIC", 0xFFFF, "&View device by", 92, 6, 60, 10, WS_VISIBLE},
      {"COMBOBOX", IDC_VIEW_BY, "", 92, 16, 80, 60, tab | CBS_DROPDOWNLIST},
      {"STATIC", 0xFFFF, "&Image file", 178, 6, 50, 10, WS_VISIBLE},
      {"COMBOBOX", IDC_IMAGE_FILE, "", 178, 16, 60, 60, tab | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL},
      {"STATIC", 0xFFFF, "So&rt by", 244, 6, 40, 10, WS_VISIBLE},
      {"COMBOBOX", IDC_SORT_BY, "", 244, 16, 70, 60, tab | CBS_DROPDOWNLIST},
      {"STATIC", 0xFFFF, "Module", 62, 34, 30, 8, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Revision", 92, 34, 30, 8, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Version", 124, 34, 30, 8, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Config file", 158, 34, 40, 8, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Recommendation", 222, 34, 56, 8, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Status", 284, 34, 30, 8, WS_VISIBLE},
      {"LISTBOX", IDC_DEVICES, "", 6, 44, 348, 100,
       tab | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_USETABSTOPS},
      {"STATIC", IDC_STATUS, kGettingInfo, 6, 148, 220, 10, WS_VISIBLE},
      {"BUTTON", 0xFFFF, "Device", 6, 160, 126, 32, WS_VISIBLE | BS_GROUPBOX},
      {"BUTTON", IDC_ADD, "&Add", 12, 172, 36, 14, tab},
      {"BUTTON", IDC_SUMMARY, "Su&mmary", 52, 172, 36, 14, tab},
      {"BUTTON", IDC_SAVE, "&Save", 92, 172, 36, 14, tab},
      {"BUTTON", 0xFFFF, "Config file", 138, 160, 126, 32, WS_VISIBLE | BS_GROUPBOX},
      {"BUTTON", IDC_SET, "Se&t", 144, 172, 36, 14, tab},
      {"BUTTON", IDC_EDIT, "&Edit", 184, 172, 36, 14, tab},
      {"BUTTON", IDC_CREATE, "&Create", 224, 172, 36, 14, tab},
      {"STATIC", IDC_REBOOT_LABEL, "Reboot in:", 232, 148, 40, 10, WS_VISIBLE},
      {"EDIT", IDC_REBOOT_MINUTES, "", 274, 146, 24, 12, tab | WS_BORDER},
      {"STATIC", IDC_REBOOT_UNIT, "minutes", 302, 148, 40, 10, WS_VISIBLE},
      {"BUTTON", IDOK, "&Upgrade", 272, 164, 40, 14, tab | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "E&xit", 314, 164, 40, 14, tab},
      {"BUTTON", IDC_UPGRADE_HELP, "&Help", 314, 182, 40, 14, tab},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_UPGRADE, t);
}

}  // namespace bootward
