/*
 * Runs a Windows program whose main frame stays hidden, so that the user works in the upgrade
 * dialog the frame opens. Registration ties strings, dialog templates and the entry point to one
 * program name; the entry point then hands over to the framework, which calls InitInstance. That
 * method turns a second start away, brings up the translator, module table and settings, and
 * creates the frame last, because creating it already opens the dialog. When the dialog reports
 * that it has closed, the frame destroys itself, and ExitInstance releases what start-up acquired.
 */
#include "bootward/bootward.h"

#include "agentsrv/agentsrv.h"
#include "bootward/bwstrings.h"
#include "bootward/cfgfile.h"
#include "bootward/reports.h"
#include "bootward/settings.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "crlxhelp/crlxhelp.h"
#include "ctl3d/ctl3d.h"
#include "framework/dialog.h"
#include "links/links.h"
#include "pduforms/pduforms.h"
#include "provkit/provkit.h"
#include "translator/xltr.h"
#include "win/desktop.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/tasks.h"
#include "win/window.h"
#include "win/zorder.h"

using namespace bootward;

namespace bootward {

// Does nothing unless the ContextHelp number read in InitInstance is nonzero, so callers may call
// it without checking the setting. It also returns quietly while there is no CBootWardApp.
void vOpenHelp(HWND owner, DWORD context) {
  CBootWardApp* app = pBootWardApp();
  if (!app || app->wContextHelp() == 0) return;
  crlxhelp::OpenHelp(owner, kHelpFile, context);
}

// TRUE means that the key was a help key, not that help opened: with ContextHelp at 0 the key is
// still reported as handled.
BOOL bHelpKey(HWND owner, UINT nChar) {
  WORD filled = 0;
  if (!crlxhelp::IsHelpKey(WORD(nChar), 0, 0, &filled)) return FALSE;
  vOpenHelp(owner, kHelpUpgrade);
  return TRUE;
}

namespace {

// The returned ids can be dropped because Windows gives the same id for the same name throughout a
// session. Later registrations of these names get matching numbers.
void RegisterLoadMessages() {
  RegisterWindowMessage(kShutdownMessage);
  RegisterWindowMessage(kConfigRequestMessage);
  for (const char* name : kReplyMessages) RegisterWindowMessage(name);
}

void RegisterAboutTemplate() {
  win::DialogTemplate t;
  t.caption = "About BOOTWARD";
  t.cx = 180;
  t.cy = 60;
  t.items = {
      {"STATIC", 0xFFFF, "2", 8, 8, 20, 20, WS_VISIBLE | SS_ICON},
      {"STATIC", 0xFFFF, "BOOTWARD Application Version 0.1", 36, 12, 136, 10, WS_VISIBLE | SS_NOPREFIX},
      {"BUTTON", IDOK, "OK", 130, 38, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_ABOUT, t);
}

}  // namespace

void vRegisterBootWardProgram() {
  links::RegisterLinks();
  pduforms::RegisterPduforms();
  vRegisterBootWardStrings();
  vRegisterUpgradeTemplate();
  vRegisterCfgTemplates();
  vRegisterSummaryTemplate();
  RegisterAboutTemplate();
  win::RegisterBitmap(kProgramName, "2", 96, 16);
  win::RegisterProgram(kProgramName, iBootWardEntry);
}

int iBootWardEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow) {
  RegisterLoadMessages();
  return AfxProgramEntry<CBootWardApp>(hInstance, hPrevInstance, cmdLine, nCmdShow);
}

}  // namespace bootward

// --- main frame ---

IMPLEMENT_DYNAMIC(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_IMAGE_UPGRADE, OnImageUpgrade)
  ON_COMMAND(ID_PROFILE_MANAGEMENT, OnProfileManagement)
  ON_COMMAND(ID_INSTALLATION, OnInstallation)
  ON_MESSAGE(WM_UPGRADE_CLOSED, OnUpgradeClosed)
  ON_REGISTERED_MESSAGE(kShutdownMessage, OnSystemShutdown)
  ON_REGISTERED_MESSAGE(kConfigRequestMessage, OnConfigRequest)
  ON_WM_SYSCOLORCHANGE()
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::bCreateFrame() {
  return Create(kFrameClass, kFrameTitle, WS_OVERLAPPEDWINDOW, rectDefault, nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
}

// Returning -1 makes Windows give up the window, so bCreateFrame fails and InitInstance stops. The
// upgrade dialog is opened last, once the bars exist, and still inside the Create call.
int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  static const UINT buttons[] = {ID_IMAGE_UPGRADE, ID_SEPARATOR, ID_PROFILE_MANAGEMENT, ID_SEPARATOR,
                                 ID_INSTALLATION};
  static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
  if (!m_wndToolBar.Create(this) || !m_wndToolBar.LoadBitmap(IDR_MAINFRAME) || !m_wndToolBar.SetButtons(buttons, 5))
    return -1;
  if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 4)) return -1;
  OnImageUpgrade();
  return 0;
}

void CMainFrame::OnImageUpgrade() {
  // One upgrade dialog at a time: while the pointer is set, a further request only posts an
  // activation to the existing dialog.
  if (m_pUpgrade) {
    ::PostMessage(m_pUpgrade->GetSafeHwnd(), WM_ACTIVATE, 1, 0);
    return;
  }
  // The pointer is stored before bCreate runs, so a dialog that ends during set-up can have it
  // cleared through vUpgradeGone. Storing it afterwards would leave it pointing at a deleted
  // object.
  m_pUpgrade = new CUpgradeDlg(this);
  // A dialog that ended during its set-up has deleted itself (vUpgradeGone).
  m_pUpgrade->bCreate();
}

// The comparison keeps a late call from an old dialog from clearing the pointer to a newer one.
void CMainFrame::vUpgradeGone(CUpgradeDlg* pDlg) {
  if (m_pUpgrade == pDlg) m_pUpgrade = nullptr;
}

void CMainFrame::OnProfileManagement() {
  // The manager is modal but still pumps messages, so this command can arrive again while it is
  // open. The second call then finds the window by its title, which must stay equal to the one set
  // in vRunConfigFileManager.
  if (m_bManagerOpen) {
    if (HWND open = ::FindWindow(win::kDialogClass, "Config File Manager")) BringWindowToTop(open);
    return;
  }
  m_bManagerOpen = true;
  vRunConfigFileManager(this, bootward::sRootDir());
  m_bManagerOpen = false;
}

void CMainFrame::OnInstallation() { provkit::NewDeviceInstallation(GetSafeHwnd(), 0, 0); }

// The frame is hidden, so it has to go when the dialog does; otherwise the program would run on
// with nothing on screen.
LRESULT CMainFrame::OnUpgradeClosed(WPARAM, LPARAM) {
  DestroyWindow();
  return 0;
}

LRESULT CMainFrame::OnSystemShutdown(WPARAM, LPARAM) {
  DestroyWindow();
  return 1;
}

LRESULT CMainFrame::OnConfigRequest(WPARAM, LPARAM) { return 0; }

// Ctl3d keeps its own copies of the system colours and has to be told when they change.
void CMainFrame::OnSysColorChange() { Ctl3dColorChange(); }

void CMainFrame::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  bHelpKey(GetSafeHwnd(), nChar);
  CFrameWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

// --- application ---

IMPLEMENT_DYNAMIC(CBootWardApp, CWinApp)

BEGIN_MESSAGE_MAP(CBootWardApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
  ON_COMMAND(ID_HELP, OnHelp)
  ON_COMMAND(ID_CONTEXT_HELP, OnHelp)
END_MESSAGE_MAP()

CBootWardApp::CBootWardApp() : CWinApp(kAppName) {}

// Gives null when there is no application object or it is of another class, so callers test the
// result.
CBootWardApp* pBootWardApp() { return dynamic_cast<CBootWardApp*>(AfxGetApp()); }

namespace {

// A second start brings the running Image Upgrade dialog forward (the frame is never shown).
void RaiseRunningInstance(HWND frame) {
  // The title alone could match a dialog of another program, so the dialog must also belong to the
  // same task as the frame that was found.
  HWND dialog = ::FindWindow(win::kDialogClass, "Image Upgrade");
  if (dialog && ::GetWindowTask(dialog) == ::GetWindowTask(frame)) {
    if (::IsIconic(dialog)) ::OpenIcon(dialog);
    else BringWindowToTop(dialog);
    return;
  }
  if (::IsIconic(frame)) ::OpenIcon(frame);
  else BringWindowToTop(frame);
}

// A class that is already registered counts as success, because RegisterClass would fail on the
// duplicate name.
bool RegisterFrameClass(HINSTANCE instance) {
  WNDCLASS wc{};
  if (::GetClassInfo(instance, kFrameClass, &wc)) return true;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = AfxWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconId(instance, IDR_MAINFRAME);
  wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH).value());
  wc.lpszClassName = kFrameClass;
  return ::RegisterClass(&wc) != 0;
}

}  // namespace

BOOL CBootWardApp::InitInstance() {
  corlan::StartupHook(AfxGetMessageHookWord());
  // Checked before the translator, the module table and Ctl3d are set up, so a second start leaves
  // with none of them to undo.
  if (HWND running = ::FindWindow(kFrameClass, nullptr)) {
    RaiseRunningInstance(running);
    return FALSE;
  }
  if (!RegisterFrameClass(m_hInstance)) return FALSE;
  if (!hInitAgentXltr(m_hInstance, HWND(), kXltrClass, FALSE)) {
    MessageBox(HWND(), sLoadText(IDS_UKP01).c_str(), kAppName, MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  // Tells ExitInstance that there is a translator to shut down.
  m_bXltr = true;
  m_hModules = provkit::ReadModuleTable(&m_wModules);
  if (!m_hModules || !provkit::InitInstallLibrary()) return FALSE;
  const std::string ini = sBootWardIni();
  m_wSimulation = WORD(lIniNumber("Preference", "simulation", 0, ini));
  m_wDebug = WORD(lIniNumber("Preference", "debug", 0, ini));
  m_skip = vReadSkipList(ini);
  m_ownAddress[0] = 1;
  vGetLocalAddress(m_ownAddress);
  provkit::SetStationAddress(m_ownAddress);
  Ctl3dRegister(m_hInstance);
  if (corlan::LookPreference() == 0) Ctl3dAutoSubclass(m_hInstance);
  const std::string corlanIni = sLoadText(IDS_CORLAN_INI);
  m_wContextHelp = WORD(lIniNumber(sLoadText(IDS_PREFERENCE).c_str(), sLoadText(IDS_CONTEXT_HELP).c_str(), 0,
                                   corlanIni));
  // The settings above must be read by now, since bCreateFrame already opens the upgrade dialog.
  // m_pMainWnd is set first for the same reason, and taken back if creation fails.
  auto* frame = new CMainFrame;
  m_pMainWnd = frame;
  if (!frame->bCreateFrame()) {
    m_pMainWnd = nullptr;
    delete frame;
    return FALSE;
  }
  frame->ShowWindow(SW_HIDE);
  frame->UpdateWindow();
  return TRUE;
}

// The flag and the module handle are cleared once released, so neither is released twice.
int CBootWardApp::ExitInstance() {
  if (m_bXltr) vDeInitAgentXltr();
  m_bXltr = false;
  Ctl3dUnregister(m_hInstance);
  if (m_hModules) GlobalFree(m_hModules);
  m_hModules = HGLOBAL();
  return CWinApp::ExitInstance();
}

// The framework has first claim on a message, and provkit sees only what it leaves. TRUE means
// that the message is used up and must not be dispatched.
BOOL CBootWardApp::PreTranslateMessage(MSG* pMsg) {
  if (CWinApp::PreTranslateMessage(pMsg)) return TRUE;
  return provkit::FilterMessage(pMsg);
}

void CBootWardApp::OnAppAbout() {
  CDialog about(IDD_ABOUT, m_pMainWnd);
  about.DoModal();
}

void CBootWardApp::OnHelp() { vOpenHelp(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : HWND(), kHelpApp); }
