// The application object. Every program instance (task) has exactly one: the
// program's entry makes it on the task's own stack, and the framework keeps a
// pointer to it in the task's state, so two instances of a program, or two
// programs, never see each other's application. AfxWinMain runs it:
//
//   InitApplication (first instance only), InitInstance, then Run until the
//   task's WM_QUIT; ExitInstance runs in every case, also when an
//   initialisation failed, and its result is the program's exit code.
//
// Every message the task's framework loops retrieve (Run and the framework's
// modal loops) passes ProcessMessageFilter, whose default is PreTranslateMessage:
// the window of the message and its parents, then the application. A program
// overrides either to filter messages before they are dispatched.
#pragma once

#include <string>

#include "framework/cstring.h"
#include "framework/msgmap.h"
#include "framework/wnd.h"
#include "win/desktop.h"
#include "win/messages.h"
#include "win/types.h"

// Codes of the loops that call ProcessMessageFilter.
constexpr int MSGF_DIALOGBOX = 0;
constexpr int MSGF_MAINLOOP = 0x7FFF;

// Commands the framework knows.
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_HELP = 0xE146;
constexpr UINT ID_CONTEXT_HELP = 0xE145;
constexpr UINT ID_DEFAULT_HELP = 0xE147;
constexpr UINT ID_HELP_INDEX = 0xE142;
constexpr UINT ID_VIEW_TOOLBAR = 0xE800;
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;

// The string resource that names the application when its constructor does not.
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;

class CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)
 public:
  // The current task's application becomes this one.
  explicit CWinApp(const char* lpszAppName = nullptr);
  ~CWinApp() override;

  // Set by AfxWinMain before InitApplication.
  HINSTANCE m_hInstance;
  HINSTANCE m_hPrevInstance;  // the instance already running, 0 for the first
  const char* m_lpCmdLine = "";
  int m_nCmdShow = 0;
  // Program name in capitals ("IPSEED"); the application's title (the
  // constructor's name, else string AFX_IDS_APP_TITLE, else the program name);
  // the profile ("IPSEED.INI", which a program may point elsewhere) and help file.
  const char* m_pszExeName = "";
  const char* m_pszAppName = "";
  const char* m_pszProfileName = "";
  const char* m_pszHelpFilePath = "";

  // The main window: its destruction ends Run.
  CWnd* m_pMainWnd = nullptr;
  MSG m_msgCur;

  virtual BOOL InitApplication();
  virtual BOOL InitInstance();
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // The task's message filter: code is MSGF_MAINLOOP for Run, MSGF_DIALOGBOX
  // for the framework's modal dialogs. TRUE when the message is consumed.
  virtual BOOL ProcessMessageFilter(int code, MSG* lpMsg);
  // Called when the task's queue is empty; the default drops temporary objects.
  virtual BOOL OnIdle(LONG lCount);
  // Returns the exit code (by default wParam of the WM_QUIT, 0 when none came).
  virtual int ExitInstance();
  // The application's help request; the desktop has no help viewer, so the
  // default does nothing.
  virtual void WinHelp(DWORD dwData, UINT nCmd);

  // Retrieves and dispatches one message through the filter; FALSE on WM_QUIT.
  BOOL PumpMessage(int code);

  // The profile of m_pszProfileName.
  UINT GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault);
  CString GetProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszDefault = nullptr);
  BOOL WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue);
  BOOL WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue);

  // Every dialog of the task answers WM_CTLCOLOR with these colours.
  void SetDialogBkColor(COLORREF clrCtlBk = 0xC0C0C0, COLORREF clrCtlText = 0x000000);
  // Dialogs of the task host their VBX controls (CVBControl objects).
  void EnableVBX();

  // The framework's exit command: closes the main window.
  void OnAppExit();

  DECLARE_MESSAGE_MAP()

 private:
  std::string m_exeName, m_appName, m_profileName, m_helpPath;
  friend int AfxWinMain(CWinApp& app, HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine,
                        int nCmdShow);
};

// The current task's application (null when none runs).
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
CWnd* AfxGetMainWnd();
const char* AfxGetAppName();
// The word whose address a program hands to its start-up hook (one per task).
WORD* AfxGetMessageHookWord();
// VBX events are registered messages named by the event ("CLICK").
UINT AfxRegisterVBEvent(const char* lpszEventName);

// The application's message box: the text titled with the application's name,
// owned by the main window; returns the button. The second form shows string
// resource nIDPrompt of the application's instance.
int AfxMessageBox(const char* lpszText, UINT nType = 0, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = 0, UINT nIDHelp = 0);

// Runs an application object on the current task; see the header comment.
// A framework exception that leaves the application is reported on the debug
// output and ends it with -1.
int AfxWinMain(CWinApp& app, HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine, int nCmdShow);

// The program entry that makes an App on the task's stack and runs it:
//   win::RegisterProgram("ipseed", AfxProgramEntry<CIpSeedApp>);
template <class App>
int AfxProgramEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine, int nCmdShow) {
  App app;
  return AfxWinMain(app, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
