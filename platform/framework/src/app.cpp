/*
 * Carries an application through its life in one task. AfxWinMain fills in the CWinApp object,
 * runs its initialization, hands control to Run and then clears away leftover windows, objects and
 * the dialog brush. Run alternates idle work with PumpMessage, which offers a message to the
 * windows it concerns before dispatching it. The Afx functions find the running application
 * through State(), so their answers depend on the current task.
 */
#include "framework/app.h"

#include <algorithm>
#include <cctype>

#include "framework/exceptions.h"
#include "task_state.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/tasks.h"
#include "win/trace.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

using framework::detail::State;

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName) {
  if (lpszAppName) m_appName = lpszAppName;
  m_pszAppName = m_appName.c_str();
  m_msgCur = MSG{};
  auto& st = State();
  // The first application object built in a task is the one AfxGetApp finds; AfxWinMain later puts
  // in the one it is given.
  if (st.app == nullptr) st.app = this;
}

CWinApp::~CWinApp() {
  // Without a current task there is no state to clear, so it is left alone.
  if (!GetCurrentTask()) return;
  auto& st = State();
  if (st.app == this) st.app = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
// The exit code is the wParam of the last message pumped, which after Run is WM_QUIT's:
// PostQuitMessage(3) makes it 3. If nothing was pumped, the message zeroed by the constructor
// gives 0.
int CWinApp::ExitInstance() { return int(m_msgCur.wParam); }
void CWinApp::WinHelp(DWORD, UINT) {}

// Run passes 0 on the first call after each message and counts up while this returns TRUE.
// Temporary objects go on that first call, so a pointer from CWnd::FromHandle must not be kept
// across messages unless the object is permanent.
BOOL CWinApp::OnIdle(LONG lCount) {
  if (lCount == 0) AfxDeleteTemporaries();
  return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
  // The window of the message and the windows above it, up to the top.
  for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
    // Asks permanent objects only; FromHandle would make a temporary one for each window without
    // an object.
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd && pWnd->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

BOOL CWinApp::ProcessMessageFilter(int, MSG* lpMsg) { return PreTranslateMessage(lpMsg); }

BOOL CWinApp::PumpMessage(int code) {
  MSG msg;
  if (!::GetMessage(&msg, HWND(), 0, 0)) {
    // WM_QUIT is kept as well, because ExitInstance reads its wParam.
    m_msgCur = msg;
    return FALSE;
  }
  // Dispatching goes on with the local msg, since a handler that pumps messages itself overwrites
  // m_msgCur.
  m_msgCur = msg;
  if (!ProcessMessageFilter(code, &msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  // At depth 2 or more a handler further out is still on the stack, and its object may be among
  // those waiting for deletion.
  if (State().loopDepth <= 1) AfxDeleteZombies();
  return TRUE;
}

int CWinApp::Run() {
  auto& st = State();
  // Without a main window there is nothing to run: the instance ends at once.
  if (m_pMainWnd == nullptr) PostQuitMessage(0);
  ++st.loopDepth;
  for (;;) {
    MSG peek;
    // PM_NOREMOVE leaves the message for PumpMessage. Once OnIdle returns FALSE the loop stops
    // polling, and GetMessage does the waiting.
    for (LONG lIdleCount = 0; !::PeekMessage(&peek, HWND(), 0, 0, PM_NOREMOVE);) {
      if (!OnIdle(lIdleCount++)) break;
    }
    if (!PumpMessage(MSGF_MAINLOOP)) break;
  }
  --st.loopDepth;
  return ExitInstance();
}

UINT CWinApp::GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault) {
  return UINT(::GetPrivateProfileInt(lpszSection, lpszEntry, nDefault, m_pszProfileName));
}

CString CWinApp::GetProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszDefault) {
  char buffer[4096];
  ::GetPrivateProfileString(lpszSection, lpszEntry, lpszDefault ? lpszDefault : "", buffer, int(sizeof buffer),
                            m_pszProfileName);
  return CString(buffer);
}

BOOL CWinApp::WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue) {
  // The longest value, -2147483648, takes 11 characters and a terminator.
  char text[16];
  wsprintf(text, "%d", nValue);
  return ::WritePrivateProfileString(lpszSection, lpszEntry, text, m_pszProfileName);
}

BOOL CWinApp::WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue) {
  return ::WritePrivateProfileString(lpszSection, lpszEntry, lpszValue, m_pszProfileName);
}

void CWinApp::SetDialogBkColor(COLORREF clrCtlBk, COLORREF clrCtlText) {
  auto& st = State();
  st.dialogColors = true;
  st.dialogBkColor = clrCtlBk;
  st.dialogTextColor = clrCtlText;
}

void CWinApp::EnableVBX() { State().vbxEnabled = true; }

void CWinApp::OnAppExit() {
  // Sending WM_CLOSE instead of destroying the window leaves the decision to its close handler.
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

CWinApp* AfxGetApp() { return GetCurrentTask() ? State().app : nullptr; }

HINSTANCE AfxGetInstanceHandle() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_hInstance : win::CurrentInstance();
}

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

const char* AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszAppName : "";
}

// Null once the main window is gone, so a stale handle is never given out as an owner.
HWND framework::detail::ModalOwner() {
  CWnd* pMain = AfxGetMainWnd();
  return pMain && ::IsWindow(pMain->m_hWnd) ? pMain->m_hWnd : HWND();
}

WORD* AfxGetMessageHookWord() { return &State().messageHookWord; }

int AfxMessageBox(const char* lpszText, UINT nType, UINT) {
  CWnd* pMain = AfxGetMainWnd();
  return ::MessageBox(pMain ? pMain->m_hWnd : HWND(), lpszText ? lpszText : "", AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  char text[512];
  LoadString(AfxGetInstanceHandle(), nIDPrompt, text, int(sizeof text));
  return AfxMessageBox(text, nType, nIDHelp);
}

UINT AfxRegisterVBEvent(const char* lpszEventName) { return RegisterWindowMessage(lpszEventName); }

namespace {

// "C:\\TESSARON\\IPSEED.EXE" and "ipseed" both give "IPSEED".
std::string ExeNameOf(HINSTANCE hInstance) {
  std::string name = win::detail::ModuleNameOf(hInstance);
  auto slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The path goes first, so a dot in a directory name is not taken for the extension:
  // "C:\\A.B\\RUN" gives "RUN".
  auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return name;
}

// Windows the application left behind are destroyed while the task still runs,
// so their objects see their last messages as their own task.
void DestroyLeftWindows() {
  auto& st = State();
  std::vector<HWND> left;
  // The handles are collected first because destroying a window detaches its object and so changes
  // the map being walked. Child windows are left out; they go with their parents.
  for (auto& [handle, pWnd] : st.permanent) {
    HWND hWnd(handle);
    if (!(::GetWindowLong(hWnd, GWL_STYLE) & LONG(WS_CHILD))) left.push_back(hWnd);
  }
  // Destroying one window can take others of the list with it, such as those it owns, hence the
  // IsWindow test.
  for (HWND hWnd : left)
    if (IsWindow(hWnd)) ::DestroyWindow(hWnd);
}

}  // namespace

int AfxWinMain(CWinApp& app, HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine, int nCmdShow) {
  auto& st = State();
  st.app = &app;
  app.m_hInstance = hInstance;
  app.m_hPrevInstance = hPrevInstance;
  app.m_lpCmdLine = lpCmdLine ? lpCmdLine : "";
  app.m_nCmdShow = nCmdShow;
  app.m_exeName = ExeNameOf(hInstance);
  if (app.m_appName.empty()) {
    char title[256];
    if (LoadString(hInstance, AFX_IDS_APP_TITLE, title, int(sizeof title)) > 0) app.m_appName = title;
  }
  if (app.m_appName.empty()) app.m_appName = app.m_exeName;
  // An executable IPSEED.EXE gets the profile IPSEED.INI and the help file IPSEED.HLP.
  app.m_profileName = app.m_exeName + ".INI";
  app.m_helpPath = app.m_exeName + ".HLP";
  // The pointers are taken after the last change to the strings, since an assignment can move a
  // string's characters.
  app.m_pszExeName = app.m_exeName.c_str();
  app.m_pszAppName = app.m_appName.c_str();
  app.m_pszProfileName = app.m_profileName.c_str();
  app.m_pszHelpFilePath = app.m_helpPath.c_str();

  int code = -1;
  try {
    // InitApplication runs for the first instance only; a later one, with hPrevInstance set, goes
    // straight to InitInstance.
    bool started = (hPrevInstance || app.InitApplication()) && app.InitInstance();
    if (started) {
      code = app.Run();
    } else {
      // InitInstance can fail after making the main window, which then has to go before
      // ExitInstance runs.
      if (app.m_pMainWnd && IsWindow(app.m_pMainWnd->m_hWnd)) app.m_pMainWnd->DestroyWindow();
      AfxDeleteZombies();
      code = app.ExitInstance();
    }
  } catch (CException& e) {
    OutputDebugString("framework: the application ended on an unhandled ");
    OutputDebugString(e.GetRuntimeClass()->m_lpszClassName);
    OutputDebugString("\n");
    code = -1;
  }
  // Windows go first: destroying them can add self-deleting objects to those AfxDeleteZombies then
  // frees.
  DestroyLeftWindows();
  AfxDeleteZombies();
  AfxDeleteTemporaries();
  if (st.dialogBrush) {
    ::DeleteObject(st.dialogBrush);
    st.dialogBrush = HGDIOBJ();
  }
  if (st.app == &app) st.app = nullptr;
  return code;
}
