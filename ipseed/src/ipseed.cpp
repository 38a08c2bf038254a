// The application: the IP or IPX decision, the programs IPSEED starts and
// the frame's creation.
#include <cstring>
#include <string>

#include "corlan/corlan.h"
#include "ctl3d/ctl3d.h"
#include "ipseed/mainfrm.h"
#include "iptrace.h"
#include "grid/exports.h"
#include "ipseed/policydlg.h"
#include "ipseed/reservedlg.h"
#include "links/links.h"
#include "translator/xltr.h"
#include "pduforms/pduforms.h"
#include "win/desktop.h"
#include "win/gdi.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/window.h"
#include "win/winhelp.h"

namespace ipseed {

namespace {

// State is kept per task, so a second instance has its own copy and must reach the first one's
// through Of().
const win::TaskLocal<IpSeedState> kState;

constexpr char kHelpFile[] = "IPSEED.HLP";
constexpr DWORD kHelpContext = 7;

std::string SuiteDirectory() {
  char dir[261] = {};
  // A length of zero or less gives an empty string; callers then use bare file names such as
  // "corlan.ini", and InitInstance leaves the profile name alone.
  if (corlan::GetSuiteDirectory(AfxGetInstanceHandle(), dir, int(sizeof dir)) <= 0) return "";
  return dir;
}

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The strings are equal when both end here: "IPX" matches "ipx", but "ipx,ip" does not, since a
  // comma is left against the terminator.
  return *a == *b;
}

}  // namespace

IpSeedState& State() { return *kState; }

void vRegisterIpSeedProgram() {
  links::RegisterLinks();
  pduforms::RegisterPduforms();
  grid::RegisterGridModule();
  vRegisterPolicyTemplate();
  vRegisterReserveTemplate();
  win::RegisterProgram(kProgramName, iIpSeedEntry);
}

int iIpSeedEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow) {
  // Registered when the program is loaded, before the application starts.
  IpSeedState& s = State();
  // A registered message has the same number in every program that registers the same string,
  // which lets ARRIVAL and IPSEED agree on one at run time.
  s.uArrivalToIpSeed = RegisterWindowMessage(kArrivalToIpSeedMessage);
  s.uIpSeedToArrival = RegisterWindowMessage(kIpSeedToArrivalMessage);
  s.uInitComplete = RegisterWindowMessage(kInitCompleteMessage);
  s.uReserveDlg = RegisterWindowMessage(kReserveDlgMessage);
  // Without this, the ON_VBXEVENT("CLICK") entry in the policy dialog's map would not match the
  // grid's event.
  AfxRegisterVBEvent("CLICK");
  return AfxProgramEntry<CIpSeedApp>(hInstance, hPrevInstance, cmdLine, nCmdShow);
}

}  // namespace ipseed

using namespace ipseed;

IMPLEMENT_DYNAMIC(CIpSeedApp, CWinApp)

CIpSeedApp::CIpSeedApp() : CWinApp(kAppTitle) {}

CIpSeedApp* pIpSeedApp() { return dynamic_cast<CIpSeedApp*>(AfxGetApp()); }

BOOL CIpSeedApp::InitInstance() {
  corlan::StartupHook(AfxGetMessageHookWord());
  IpSeedState& s = State();
  s.uShutdown = RegisterWindowMessage(kShutdownMessage);
  s.uConfigRequest = RegisterWindowMessage(kConfigRequestMessage);
  s.uRestore = RegisterWindowMessage(kRestoreMessage);
  s.uPingComplete = RegisterWindowMessage(kPingCompleteMessage);
  s.uMainError = RegisterWindowMessage(kMainErrorMessageName);
  s.uInvitePolicy = RegisterWindowMessage(kInvitePolicyMessage);

  if (m_hPrevInstance) {
    // A second instance asks the first frame to open its policy dialog and ends. The handle is
    // null while that frame is still being created.
    const IpSeedState* first = kState.Of(m_hPrevInstance);
    if (first && first->hwndFrame) ::PostMessage(first->hwndFrame, s.uRestore, 0, 0);
    return FALSE;
  }

  const std::string suite = SuiteDirectory();
  const std::string corlanIni = suite + "corlan.ini";
  m_wContextHelp = WORD(GetPrivateProfileInt("Preference", "ContextHelp", 0, corlanIni.c_str()));
  char protocols[128] = {};
  GetPrivateProfileString("Tessaron", "Protocols", "", protocols, int(sizeof protocols), corlanIni.c_str());
  const std::string bootwardIni = suite + "bootward.ini";

  if (EqualsNoCase(protocols, "ipx")) {
    // WinExec reports failure with a value below 32, so presetting 32 leads to the IP stack
    // message when no TFTP server is wanted. With "ipx" configured the program ends either way.
    UINT started = 32;
    if (GetPrivateProfileInt("Preference", "FeederSpawn", 0, bootwardIni.c_str()) != 0)
      started = WinExec("feeder.exe", SW_SHOWMINIMIZED);
    if (started < 32) AfxMessageBox("Failed to start TFTP server");
    else
      AfxMessageBox("IpSeed requires an IP Stack to work. Please exit IpSeed, install an IP stack and run Setup again!",
                    MB_OK | MB_ICONSTOP);
    return FALSE;
  }

  // A BOOTP server whose window exists already is left running, so no second one is started.
  if (GetPrivateProfileInt("Preference", "ImgservSpawn", 0, bootwardIni.c_str()) != 0 &&
      !::FindWindow(kImgservClass, nullptr)) {
    if (WinExec("imgserv.exe", SW_SHOWMINIMIZED) < 32) {
      AfxMessageBox("Failed to start BOOTP server");
      return FALSE;
    }
  }
  Ctl3dRegister(m_hInstance);
  m_bCtl3d = true;
  if (corlan::LookPreference() == 0) {
    Ctl3dAutoSubclass(m_hInstance);
    if (corlan::LookPreference() == 0) SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
  }
  EnableVBX();
  if (!suite.empty()) {
    m_profile = suite + m_pszProfileName;
    // m_pszProfileName points into m_profile, so that member must stay unchanged while profile
    // calls are made. This comes before the TraceLevel read below, which uses it.
    m_pszProfileName = m_profile.c_str();
  }
  vSetTraceLevel(WORD(GetProfileInt("IpSeed", "TraceLevel", 0)));

  auto* frame = new CMainFrame;
  m_pMainWnd = frame;
  // Create runs OnCreate and with it iStartUp, so a failed start-up step ends here too.
  if (!frame->Create(nullptr, kFrameTitle, WS_OVERLAPPEDWINDOW, rectDefault, nullptr, nullptr)) {
    // A failed creation has destroyed the window, and with it the object.
    m_pMainWnd = nullptr;
    Tracef("IpSeed: CMainFrame::Create() failed\n");
    // The program ends: its translator goes with it.
    iDeInitXltr();
    return FALSE;
  }
  frame->ShowWindow(SW_SHOWMINIMIZED);
  frame->UpdateWindow();
  if (WinExec("arrival.exe", SW_SHOWMINIMIZED) >= 32) return TRUE;
  AfxMessageBox("Failed to start New Device Installer");
  // The message box dispatches messages, so the frame may have been closed meanwhile and
  // m_pMainWnd cleared.
  if (m_pMainWnd) m_pMainWnd->DestroyWindow();
  m_pMainWnd = nullptr;
  return FALSE;
}

int CIpSeedApp::ExitInstance() {
  if (m_bCtl3d) Ctl3dUnregister(m_hInstance);
  m_bCtl3d = false;
  return CWinApp::ExitInstance();
}

// The caller's dwData is ignored: help opens at kHelpContext, and a zero ContextHelp setting turns
// the call into nothing.
void CIpSeedApp::WinHelp(DWORD dwData, UINT nCmd) {
  if (m_wContextHelp == 0) return;
  (void)dwData;
  ::WinHelp(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : HWND(), kHelpFile, nCmd, kHelpContext);
}
