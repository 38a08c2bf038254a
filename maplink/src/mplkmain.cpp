// The bridge application: the hidden frame, the login, the ordered start-up
// that registers with the platform and brings up the traps and the
// synchronisation, the client window's procedure, the Security menu and the
// exit the platform asks for.
#include <cstring>
#include <memory>
#include <string>

#include "alertsvc/alertsvc.h"
#include "bridge.h"
#include "corlan/corlan.h"
#include "ctl3d/ctl3d.h"
#include "farcoll/fararray.h"
#include "framework/app.h"
#include "framework/frame.h"
#include "launcher.h"
#include "links/links.h"
#include "logondb/logondb.h"
#include "maplink/maplink.h"
#include "maplink/userdlg.h"
#include "menus.h"
#include "nodebase/nodebase.h"
#include "noderec/noderec.h"
#include "notebase/notebase.h"
#include "openview/ov.h"
#include "ovmap.h"
#include "pduforms/pduforms.h"
#include "translator/xltr.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/memory.h"
#include "win/module_file.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/window.h"

namespace maplink {

// The function-local static is built on the first call, so the state can be used whatever the
// order in which the files' own statics are initialised.
BridgeState& B() {
  static const win::TaskLocal<BridgeState> state;
  return *state;
}

}  // namespace maplink

using namespace maplink;

// Owns the menus, the launcher and the Security dialogs that a picked menu item works with. The
// client window's procedure reaches it through B().frame, which is set only once the window has
// been created.
class CBridgeFrame : public CFrameWnd {
  DECLARE_DYNAMIC(CBridgeFrame)
 public:
  ~CBridgeFrame() override;
  void OnSysColorChange() { Ctl3dColorChange(); }
  CMenuManager m_menus;
  std::string m_strUserName;
  // Key of the configured item picked last. It is stored before the launch and stays until the
  // next pick, so FramePendingKey can still read it afterwards.
  std::string m_strLauncherKey;
  maplink::CLauncher m_launcher;
  maplink::CMibGet m_mibGet;
  std::unique_ptr<CChangePasswordDlg> m_pChangePasswordDlg;
  std::unique_ptr<CAddUserDlg> m_pAddUserDlg;
  std::unique_ptr<CDeleteUserDlg> m_pDeleteUserDlg;
  LRESULT OnDbChange(WPARAM wParam, LPARAM lParam);
  LRESULT OnRepeaterAgentAdded(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// InitApplication does the whole start-up, while InitInstance only turns away a second copy of the
// program. ExitInstance cleans up after both a normal end and a start-up that stopped half way.
class CBridgeApp : public CWinApp {
  DECLARE_DYNAMIC(CBridgeApp)
 public:
  CBridgeApp() : CWinApp(kAppName) {}
  BOOL InitApplication() override;
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
};

IMPLEMENT_DYNAMIC(CBridgeFrame, CFrameWnd)
IMPLEMENT_DYNAMIC(CBridgeApp, CWinApp)

BEGIN_MESSAGE_MAP(CBridgeFrame, CFrameWnd)
ON_WM_SYSCOLORCHANGE()
ON_REGISTERED_MESSAGE("WM_CRLX_DB_CHANGE", OnDbChange)
ON_REGISTERED_MESSAGE("WM_REPAGC_ADDED", OnRepeaterAgentAdded)
END_MESSAGE_MAP()

CBridgeFrame::~CBridgeFrame() {
  // The body runs before any member is destroyed, so the dialogs go while the user name and the
  // launcher still exist.
  m_pChangePasswordDlg.reset();
  m_pAddUserDlg.reset();
  m_pDeleteUserDlg.reset();
}

namespace {

// These must agree with the ids that CMenuManager::bBuildMenus hands to the platform, where they
// are written as plain numbers. Configured entries start at 110, so a new fixed item has to stay
// below that.
constexpr WORD kItemChangePassword = 100, kItemAddUser = 101, kItemDeleteUser = 102;
constexpr WORD kItemDescribe = 37, kItemDescribeAlso = 38, kItemIdentify = 103, kItemStatus = 104, kItemFindNode = 105;
// Object identifier prefixes: one under the private enterprises branch, then RMON and the repeater
// MIB under mib-2. The registration loop passes their length as a literal 7, so a filter with
// another number of arcs needs that call changed as well.
const DWORD kFilterMaker[] = {1, 3, 6, 1, 4, 1, 63217};
const DWORD kFilterRmon[] = {1, 3, 6, 1, 2, 1, 16};
const DWORD kFilterRepeater[] = {1, 3, 6, 1, 2, 1, 22};

void SyncBox(UINT id) { MessageBox(B().hwndClient, strLoad(id).c_str(), kSyncCaption, MB_OK); }

// Start-up failure after the client start: the platform shows its warning.
BOOL Failure() {
  // The result is reported while the bridge is still a client, and only then does it leave. Trap
  // and synchronisation resources are not touched here; ExitInstance releases them because
  // b.exited is still false.
  openview::OVInitComplete(openview::kErrFailed);
  openview::OVClientExit();
  return FALSE;
}

template <class Dlg, class... A>
void OpenDialog(std::unique_ptr<Dlg>& slot, UINT id, A&&... args) {
  // The old dialog is destroyed before the new one is built. With the assignment alone, the second
  // would be constructed while the first still existed.
  slot.reset();
  slot = std::make_unique<Dlg>(std::forward<A>(args)...);
  slot->Create(id, nullptr);
}

void vExitBridge(HWND hwnd) {
  BridgeState& b = B();
  // The flag is set before anything is taken down, so a repeated or nested call returns at once.
  // It also tells ExitInstance that the trap and synchronisation clean-up has been done.
  if (b.exited) return;
  b.exited = true;
  PostMessage(HWND_BROADCAST, RegisterWindowMessage(kShutdownMessage), 0, 0);
  vCloseTrapLog();
  vEndMapSync();
  if (b.wTrapRegistration) openview::OVSnmpEndTraps(hwnd);
  openview::OVSnmpClose(b.hInstance);
  openview::OVClientExit();
  // The translator has stopped: the trap table can go.
  vFreeTrapTable();
  // Freed only after the trap session is closed, since the thunk is what incoming traps are
  // delivered through. Zeroing the field keeps it from being freed a second time.
  if (b.trapCallback) FreeProcInstance(b.trapCallback);
  b.trapCallback = 0;
  if (b.frame) b.frame->DestroyWindow();
}

}  // namespace

// wParam carries the kind of the changed entry and lParam its id in the description database. The
// new label is read from there and put on the matching map objects.
LRESULT CBridgeFrame::OnDbChange(WPARAM wParam, LPARAM lParam) {
  LONG db = B().descriptionDb;
  if (db <= 0 || !notebase::LockDescriptions(db)) {
    SyncBox(IDS_DB_OPEN_ERROR);
    return 0;
  }
  BYTE addr[corlan::kNetAddrSize] = {};
  char label[notebase::kNameSize] = {};
  notebase::ReadDescriptionAttribute(db, DWORD(lParam), notebase::kAttrNetAddr, addr);
  notebase::ReadDescriptionAttribute(db, DWORD(lParam), notebase::kAttrName, label);
  // A name that fills the whole buffer would have no terminator, so the last byte is forced to
  // NUL.
  label[sizeof label - 1] = '\0';
  notebase::ReleaseDescriptions(db);
  WORD kind = WORD(wParam);
  // Kind 1 is masked in place, so the search below and the text made from the address when the
  // label is empty both use the masked form. The other kinds keep the address as stored.
  if (kind == 1) bMaskNetAddr(addr, B().subnetMask.bytes.data(), addr);
  std::string text = label;
  if (text.empty()) {
    char address[corlan::kNetAddrTextMax + 1] = {};
    corlan::NetAddrToText(addr, address, sizeof address);
    text = address;
  }
  // Kinds 1 and 2 rename a network object and answer 0 whether or not one was found. The rest set
  // labels by address, limited to a symbol name for 5, 4 and 17 and with no such limit for other
  // kinds.
  switch (kind) {
    case 1:
    case 2: {
      WORD object = 0;
      if (bFindNetObject(addr, kind, &object, nullptr)) bRenameFlatNet(object, text.c_str());
      return 0;
    }
    case 5:
      return bSetLabelsByAddress("HUB", text.c_str(), addr);
    case 4:
      return bSetLabelsByAddress("BRIDGE", text.c_str(), addr);
    case 17:
      return bSetLabelsByAddress("ROUTER", text.c_str(), addr);
    default:
      return bSetLabelsByAddress(nullptr, text.c_str(), addr);
  }
}

LRESULT CBridgeFrame::OnRepeaterAgentAdded(WPARAM wParam, LPARAM) {
  // Global handles travel as 16-bit values, so only the low word counts. The client window's
  // procedure unpacks its handles from lParam in the same way.
  return iOnRepeaterAgentAdded(HGLOBAL(WORD(wParam)));
}

void CMenuManager::vOnMenuItem(HWND window, WORD item, WORD selection) {
  CBridgeFrame* frame = B().frame;
  if (!frame) return;
  // The platform's current submap is drawn in its main window.
  HWND owner = openview::PlatformWindow();
  // A memory exception is handled here so that it does not unwind through the window procedure
  // into the code that called it.
  try {
    switch (item) {
      case kItemDescribe:
      case kItemDescribeAlso:
        bDescribe(owner, window, selection, frame->m_launcher);
        break;
      case kItemIdentify:
        bIdentifyPopup(owner, selection, frame->m_launcher);
        break;
      case kItemStatus:
        bStatusPopup(owner, selection, frame->m_launcher);
        break;
      case kItemFindNode:
        bRunProgram(IDS_SEEKHOST);
        break;
      case kItemChangePassword:
        OpenDialog(frame->m_pChangePasswordDlg, IDD_CHANGE_PASSWORD, frame->m_strUserName);
        break;
      // Anyone may post the platform's menu message: the administration
      // dialogs open only for a level-0 login.
      case kItemAddUser:
        if (B().userLevel == 0) OpenDialog(frame->m_pAddUserDlg, IDD_ADD_USER);
        break;
      case kItemDeleteUser:
        if (B().userLevel == 0) OpenDialog(frame->m_pDeleteUserDlg, IDD_DELETE_USER);
        break;
      default:
        // An id that belongs to no configured entry gives an empty key, which is stored and passed
        // on like any other.
        frame->m_strLauncherKey = strEntryKey(item);
        bLaunchKey(frame->m_launcher, frame->m_mibGet, selection, frame->m_strLauncherKey, window);
        break;
    }
  } catch (CMemoryException&) {
    iOutOfMemory();
  }
}

// The order matters: login, client start, menus, message ids, device count, traps, map
// synchronisation, then the SNMP session. Once the client start has been tried, each early return
// goes through Failure, so the platform gets an answer.
BOOL CBridgeApp::InitApplication() {
  BridgeState& b = B();
  b.hInstance = m_hInstance;
  SetHandleCount(40);
  Ctl3dRegister(m_hInstance);
  auto* frame = new CBridgeFrame();
  // On 16-bit Windows this replaces the task's queue and drops the messages waiting in it, so it
  // has to come before the first window is created.
  SetMessageQueue(100);
  // If creation fails, nothing else holds the frame yet, so it is deleted here and B().frame never
  // points to it.
  if (!frame->Create(nullptr, strLoad(IDS_FRAME_TITLE).c_str(), WS_OVERLAPPEDWINDOW | WS_MINIMIZE | WS_VISIBLE)) {
    delete frame;
    return FALSE;
  }
  frame->ShowWindow(SW_HIDE);
  m_pMainWnd = frame;
  b.frame = frame;

  char name[logondb::kUserNameSize] = {}, password[logondb::kPasswordSize] = {};
  // A negative level means the login was refused. Level 0 is the one that gets the user
  // administration items; the menus and vOnMenuItem both test for it.
  int level = logondb::Login(frame->GetSafeHwnd(), name, password);
  // The bridge never needs the password itself.
  std::memset(password, 0, sizeof password);
  HWND client;
  if (level < 0) {
    // A refused login still answers the platform, then ends.
    if (openview::OVClientStart(m_hInstance, COMMWNDPROC, m_lpCmdLine, &client) == 0) {
      // Completion is reported with 0, so a refused login does not count as a failed start and
      // brings no warning, unlike Failure.
      openview::OVInitComplete(0);
      openview::OVClientExit();
    }
    return FALSE;
  }
  b.userLevel = level;
  frame->m_strUserName = name;
  if (openview::OVClientStart(m_hInstance, COMMWNDPROC, m_lpCmdLine, &client) != 0) return Failure();
  b.hwndClient = client;
  vOpenTrapLog(client);
  // The result is not tested: a menu that the platform would not add does not stop the start-up.
  frame->m_menus.bBuildMenus(level);
  if (openview::OVAdlRegister(client, 62) != 0) return Failure();
  // The same string gives the same id in every program of the session, which is how the other
  // programs can address the bridge. The names must therefore match theirs letter for letter.
  b.wmAddCrlxDevice = RegisterWindowMessage("WM_ADD_CRLX_DEVICE");
  b.wmProcessCrlxBuffers = RegisterWindowMessage("WM_PROCESS_CRLX_BUFFERS");
  b.wmUpdateOvLable = RegisterWindowMessage("WM_UPDATE_OV_LABLE");
  b.wmCrlxDbChange = RegisterWindowMessage("WM_CRLX_DB_CHANGE");
  b.wmRepagcAdded = RegisterWindowMessage("WM_REPAGC_ADDED");
  b.wmProcessMplkTables = RegisterWindowMessage("WM_PROCESS_MPLKTABLES");
  b.wmUpdatePollList = RegisterWindowMessage("WM_UPDATE_POLL_LIST");
  // Opened just to count the devices and closed again straight after. Zero and negative values
  // both mean that the open failed.
  LONG db = nodebase::OpenDeviceDb();
  if (db <= 0) {
    MessageBeep(MB_ICONEXCLAMATION);
    MessageBox(HWND(), strLoad(IDS_DB_OPEN_ERROR).c_str(), kAppName, MB_OK | MB_ICONEXCLAMATION);
    return Failure();
  }
  noderec::CountDevices(db);
  nodebase::CloseDeviceDb(db);
  // RegisterWindowMessage returns 0 on failure, and COMMWNDPROC passes over ids that are 0.
  // Without this test the bridge would run on while ignoring that message.
  for (UINT id : {b.wmAddCrlxDevice, b.wmProcessCrlxBuffers, b.wmUpdateOvLable, b.wmCrlxDbChange, b.wmRepagcAdded,
                  b.wmProcessMplkTables, b.wmUpdatePollList})
    if (id == 0) return Failure();
  // From here on a failed start can leave trap and synchronisation resources behind, which
  // ExitInstance releases.
  if (!bSetUpTraps(client)) return Failure();
  if (bInitMapSync(client) != TRUE) return Failure();
  // The buffers go in with only the first byte set, 1 or 2, which is all that tells
  // vGetLocalAddress which kind of address is wanted.
  BYTE ip[corlan::kNetAddrSize] = {1}, ipx[corlan::kNetAddrSize] = {2};
  vGetLocalAddress(ip);
  vGetLocalAddress(ipx);
  alertsvc::SetLocalAddresses(ip, ipx);
  // Made before the SNMP session opens, because the trap message of that session hands this
  // callback on. It has to outlive this function, so it is kept in the shared state until exit.
  b.trapCallback = MakeProcInstance(FARPROC(&vOnSnmpTrap), m_hInstance);
  if (!b.trapCallback) {
    LogTrap("MakeProcInstance() failed");
    return Failure();
  }
  if (openview::OVSnmpOpen(m_hInstance, m_lpCmdLine) != 0) {
    openview::WinSnmpCleanup(0);
    SyncBox(IDS_SNMP_OPEN);
    return Failure();
  }
  const struct {
    const DWORD* filter;
    const char* trace;
  } kRegistrations[] = {{kFilterMaker, "MPLKMAIN: Error in registering for CRLX traps!\n"},
                        {kFilterRmon, "MPLKMAIN: Error in registering for RMON traps!\n"},
                        {kFilterRepeater, "MPLKMAIN: Error in registering for Repeater traps!\n"}};
  for (const auto& r : kRegistrations) {
    if (openview::OVSnmpRegisterTraps(client, r.filter, 7) != 0) {
      openview::WinSnmpCleanup(0);
      // Zero keeps vExitBridge from ending a trap registration that is not in place.
      b.wTrapRegistration = 0;
      OutputDebugString(r.trace);
      SyncBox(IDS_TRAP_PORT);
      return Failure();
    }
  }
  // Reported only now, when the client, the synchronisation and all three trap registrations are
  // in place.
  openview::OVInitComplete(0);
  // Until a synchronisation names it, the synchronised map is the one open
  // at the start.
  b.syncedMapName = strMapPath();
  return TRUE;
}

BOOL CBridgeApp::InitInstance() {
  corlan::StartupHook(AfxGetMessageHookWord());
  // On 16-bit Windows m_hPrevInstance is nonzero when another copy is already running, and FALSE
  // then ends this one.
  return m_hPrevInstance ? FALSE : TRUE;
}

BOOL CBridgeApp::PreTranslateMessage(MSG* pMsg) {
  // The launcher's modeless window first, then every open description dialog
  // (several may be open).
  if (CBridgeFrame* frame = B().frame) {
    HWND describe = hDescribeWindow(frame->m_launcher);
    if (describe && IsDialogMessage(describe, pMsg)) return TRUE;
  }
  // The loop runs over a copy: IsDialogMessage can dispatch the message to a dialog that closes
  // itself and changes B().adds, which would invalidate the iteration. For the same reason
  // IsWindow checks each handle again just before use.
  for (const AddState& s : std::vector<AddState>(B().adds))
    if (s.dialog && IsWindow(s.dialog) && IsDialogMessage(s.dialog, pMsg)) return TRUE;
  return CWinApp::PreTranslateMessage(pMsg);
}

int CBridgeApp::ExitInstance() {
  BridgeState& b = B();
  // A start-up that failed after the trap set-up leaves what it took.
  if (!b.exited && !m_hPrevInstance) {
    vCloseTrapLog();
    // Each step depends on how far the start-up got. As in vExitBridge, the translator is stopped
    // before the trap table is freed.
    if (b.keptWindow || b.xltrStarted) vEndMapSync();
    if (b.xltrStarted) iDeInitXltr();
    vFreeTrapTable();
    if (b.trapCallback) FreeProcInstance(b.trapCallback);
    b.trapCallback = 0;
  }
  b.frame = nullptr;
  Ctl3dUnregister(m_hInstance);
  return CWinApp::ExitInstance();
}

// Registered ids are known only at run time and cannot be case labels, so they are compared one by
// one before the switch on the fixed messages. What neither part handles goes to the platform's
// default procedure.
LRESULT COMMWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BridgeState& b = B();
  // Only registered (nonzero) ids are compared: before start-up registers
  // them, no plain message can be taken for one.
  if (b.wmUpdateOvLable && message == b.wmUpdateOvLable)
    return bOnUpdateLabel(WORD(wParam), HGLOBAL(LOWORD(DWORD(lParam))));
  if (b.wmUpdatePollList && message == b.wmUpdatePollList) return bUpdatePollEntry(WORD(wParam));
  if (b.wmProcessMplkTables && message == b.wmProcessMplkTables) return bProcessMplkTables(hwnd, DWORD(wParam));
  if (message == RegisterWindowMessage("WM_ENUMERATE_DEVICES")) return bEnumerateDeviceBatch(hwnd);
  if (b.wmAddCrlxDevice && message == b.wmAddCrlxDevice)
    return hOnAddDevice(hwnd, WORD(wParam), LOWORD(DWORD(lParam))) ? 1 : 0;
  if (b.wmProcessCrlxBuffers && message == b.wmProcessCrlxBuffers) {
    vPumpIdentifyQueue(hwnd);
    return 0;
  }
  if (b.internalTrapMessage && message == b.internalTrapMessage) {
    vAddTrapToAlarm(HGLOBAL(LOWORD(DWORD(lParam))));
    return 0;
  }
  // Two kinds of result arrive under this number. The launcher looks first, and a block it does
  // not take falls through to the switch, where it is treated as an identify result.
  if (message == WM_USER + 1 && bTakeLauncherResult(HGLOBAL(LOWORD(DWORD(lParam))))) return 0;
  switch (message) {
    case WM_USER + 22:
      vAddTrapToAlarm(HGLOBAL(LOWORD(DWORD(lParam))));
      return 0;
    case WM_CREATE:
      return bRegisterTrapPopup(HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE))) ? 0 : 1;
    // Answering 0 to this message keeps the minimised window from being opened; the beep is all
    // the user notices.
    case WM_QUERYOPEN:
      MessageBeep(0);
      return 0;
    case WM_TIMER:
      vOnSyncTimer(hwnd, UINT(wParam));
      return 0;
    case WM_USER + 103:
      vSyncStep(hwnd, wParam);
      return 0;
    case WM_USER + 130:
      bSyncNetworksOnly(hwnd);
      return 0;
    case WM_USER + 140:
      bProcessMplkTables(hwnd, 0);
      bRunArpUtility(hwnd, IDS_ARP_QUESTION);
      return 0;
    case WM_USER + 142:
      ov::AdlArpEnded(hwnd);
      return 0;
    case WM_USER + 1:
      iOnIdentifyResult(hwnd, HGLOBAL(LOWORD(DWORD(lParam))));
      return 0;
    case WM_USER + 106:
      // Both copies need the previous name, so it is replaced only after them. With map A
      // synchronised and saved as B, both calls get A and the name then becomes B. An empty path
      // leaves the old name in place.
      if (wParam == 0) {
        bMoveRepeaterAddrs(b.syncedMapName.c_str());
        bCopyPollList(b.syncedMapName.c_str());
        // A later Save As copies from the map as it is named now.
        std::string now = strMapPath();
        if (!now.empty()) b.syncedMapName = now;
      }
      // Values 0 and 1 are answered with 1, any other with 0.
      return wParam <= 1 ? 1 : 0;
    case WM_USER + 100:
      if (b.frame) b.frame->m_menus.vOnMenuItem(hwnd, WORD(wParam), LOWORD(DWORD(lParam)));
      return 0;
    case WM_USER + 101: {
      // The block is not freed here; its handle is the answer, so it passes to the receiver. The
      // 64 bytes must hold kAppString and two NULs, which limits the string to 62 characters. If
      // the allocation fails, the lock gives null and the answer is 0.
      HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 64);
      if (auto* p = static_cast<char*>(GlobalLock(h))) {
        // The text, then a second NUL.
        std::memcpy(p, kAppString, std::strlen(kAppString));
        p[std::strlen(kAppString)] = p[std::strlen(kAppString) + 1] = '\0';
        GlobalUnlock(h);
      }
      return LRESULT(h.value());
    }
    case WM_USER + 112:
      return 1;
    case WM_USER + 113:
      // With wParam 0 nothing is shut down and the bridge goes on running.
      if (wParam) vExitBridge(hwnd);
      return 0;
    case WM_USER + 116:
      // The flag is bit 5 of lParam's high word; the low word is the value the add handler uses,
      // so 0x00200012 leads to an add with 0x0012. Posting lets this notification return before
      // the device is added.
      if ((DWORD(lParam) & 0x00200000) && b.wmAddCrlxDevice) PostMessage(hwnd, b.wmAddCrlxDevice, wParam, lParam);
      return 0;
    case WM_USER + 118: {
      vOnAlarmDeleted(WORD(wParam));
      DWORD avail = 0;
      auto* record = static_cast<const BYTE*>(win::ResolveFarToken(DWORD(lParam), &avail));
      // A token that does not resolve, or has fewer bytes left than a full alarm record, is passed
      // on as null, so a short block is never read as a record.
      vOnAlarmCleared(record && avail >= openview::kAlarmRecordSize ? record : nullptr);
      return 0;
    }
    case WM_USER + 122:
      vShowTrapDetail(hwnd, WORD(wParam));
      return 0;
    case WM_USER + 601:
      // Hands the trap to vOnSnmpTrap through the thunk made at start-up.
      openview::OVSnmpTakeTrap(lParam, b.trapCallback);
      return 0;
    default:
      return openview::OVDefProc(hwnd, message, wParam, lParam);
  }
}

namespace maplink {

// CBridgeFrame is defined only in this source file, so other files hold a bare pointer and reach
// its members through these accessors. The frame must not be null, and the references last only as
// long as it does.
CLauncher& FrameLauncher(CBridgeFrame* frame) { return frame->m_launcher; }
CMibGet& FrameMibGet(CBridgeFrame* frame) { return frame->m_mibGet; }
const std::string& FramePendingKey(CBridgeFrame* frame) { return frame->m_strLauncherKey; }

// Must run before the program starts: the frame's menu list opens the INI file named by
// IDS_MAPLINK_INI, and the frame title is loaded from this table as well. Texts with %s, %-s or %d
// are formats, so a changed placeholder needs the same change where the text is filled in.
void vRegisterMapLinkProgram() {
  win::RegisterStringTable(
      kProgramName,
      {{IDS_MAPLINK_INI, "maplink.ini"},
       {IDS_DB_OPEN_ERROR, "(DBSYNC-001) Error Opening Database"},
       {IDS_XLTR_INIT, "(DBSYNC-006) Failed To Initialize Xltr "},
       {IDS_TIMED_OUT, "(DBSYNC-007) Device %s Timed Out. Do You Still Want To Add To Map?"},
       {IDS_NO_DEVICE, "(DBSYNC-008) Device %s Does not exist. Do You Still Want To Add To Map?"},
       {IDS_XLTR_ERROR, "(DBSYNC-009) Unknown Error In Xltr"},
       {IDS_BAD_PARAMETER, "(ADDDEV-001) Invalid Parameter Passed To AddDev"},
       {IDS_DEVICE_EXISTS, "(ADDDEV-004) Device %s Already Exists In The Submap. Add Failed"},
       {IDS_NOT_ADVANCED, "(ADDDEV-006) Device Is Not running advanced agent"},
       {IDS_OV_API, "(ADDDEV-009) An Internal Error Occured In Using OV APIs"},
       {IDS_FLATNET_IN_SUBMAP, "(ADDDEV-007) Flatnet Cannot Be Added To The Submap"},
       {IDS_SEGMENT_IN_SUBMAP, "(ADDDEV-008) Segment Cannot Be Added To The Submap"},
       {IDS_EXPECTED_ETHERNET, "(ADDDEV-010) Invalid Media Type For Device %-s. (Expected Ethernet)"},
       {IDS_EXPECTED_TOKENRING, "(ADDDEV-011) Invalid Media Type For Device %-s. (Expected TokenRing)"},
       {IDS_COMPOUND_SYMBOL,
        "(DBSYNC-014) Unable To Synchronise Open View Database With Host Name For The Compound Symbol"},
       {IDS_OTHER_TYPE, "(DBSYNC-015) Device %s Belongs To The Type %s. Do You Still Want To Add To The Map?"},
       {IDS_TYPE_UNKNOWN, "(DBSYNC-017) Unable To Determine Device Type For %s. Do You Still Want To Add To The Map?"},
       {IDS_NOT_HUB, "(DBSYNC-018) Device %s Is Not Hub"},
       {IDS_MPLKPROC_GONE, "(DBSYNC-013) MPLKPROC Process Not Running !!!"},
       {IDS_NO_HOSTDB, "(DBSYNC-016) Unable To Open HOSTDB.NMS"},
       {IDS_ARP_QUESTION, " Do You Want To Run Tessaron's Hub Discovery Utility ? "},
       {IDS_SNMP_OPEN, "(MPLKMAIN-002) Internal Error"},
       {IDS_TRAP_PORT, "(MPLKMAIN-003) Internal Error, Trap port 162 is not available."},
       {IDS_FRAME_TITLE, "Database Synchronization Tool"},
       {IDS_BAD_PASSWORD, "Invalid Password.  Please reenter it."},
       {IDS_VERIFY_MISMATCH, "The new password entry does not match the verify entry."},
       {IDS_PASSWORD_FILE, "Error in opening password file."},
       {IDS_OPEN_PASSWORD_FILE, "Could not open password file."},
       {IDS_TOO_MANY_USERS, "Number of users can not be more than %d.  Could not add more user."},
       {IDS_ADD_USER_ERROR, "Error in adding user name."},
       {IDS_NO_SUCH_USER, "The user name '%s' does not exist."},
       {IDS_DELETE_USER_ERROR, "Error in deleting user name."},
       {IDS_USER_EXISTS, "The user name '%s' has been added previously."},
       {IDS_DESCRIBE_SECTION, "Describe"},
       {IDS_ADD_DEVICE_SECTION, "Add Device"}});
  // The libraries the translator loads by name.
  links::RegisterLinks();
  pduforms::RegisterPduforms();
  vRegisterUserDialogs();
  // Registered last, once the strings, linked libraries, forms and dialogs that the program relies
  // on are in place.
  win::RegisterProgram(kProgramName, AfxProgramEntry<CBridgeApp>);
}

}  // namespace maplink
