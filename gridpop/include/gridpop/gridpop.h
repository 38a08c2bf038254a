// GRIDPOP, the table popup server: a hidden, single-instance program that
// opens one table dialog per popup request (GRIDREQ's "iCreateTblPopup" or
// its own command line), shares one agent request object among them, cleans
// up closed popups every second and ends by itself after 20 s without one.
#pragma once

#include "framework/app.h"
#include "framework/frame.h"
#include "gridpop/tblsvc.h"
#include "win/types.h"

class CAgentSrv;
class CTagList;

namespace gridpop {

constexpr char kProgramName[] = "gridpop";
constexpr char kMainWindowTitle[] = "Tessaron Table Popups Main Window";
constexpr char kXltrClassName[] = "GridPopXltr";
constexpr char kShutdownMessage[] = "WM_CRLX_SYSTEM_SHUTDOWN";
constexpr UINT kHousekeepingTimer = 1001;
constexpr UINT kHousekeepingMs = 1000;
constexpr WORD kIdleTicksToClose = 20;

// Results of "iCreateTblPopup".
constexpr LRESULT kPopupOpened = 0;
constexpr LRESULT kPopupNotOpened = -2;
constexpr LRESULT kPopupNoArgument = -1;

// Makes the program known to the desktop: its entry, string table, dialog
// template and the grid module. Call before the desktop runs it.
void vRegisterGridPopProgram();

}  // namespace gridpop

class CPopupServerWnd : public CFrameWnd {
  DECLARE_DYNAMIC(CPopupServerWnd)
 public:
  // Creates the hidden main window, starts the translator, makes the list and
  // the agent object; without a window (or translator) GetSafeHwnd() is 0.
  explicit CPopupServerWnd(const char* descriptionPath);
  ~CPopupServerWnd() override;

  LRESULT OnCreateTblPopup(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroyTblPopups(WPARAM wParam, LPARAM lParam);
  LRESULT OnSystemShutdown(WPARAM wParam, LPARAM lParam);
  void OnClose();
  void OnTimer(UINT nIDEvent);
  void OnEndSession(BOOL bEnding);
  BOOL OnQueryOpen();

  void vStartTimer();
  CTagList* pTagList() const { return m_pTagList; }
  CAgentSrv* pAgent() const { return m_pAgent; }
  WORD wIdleTicks() const { return m_wIdleTicks; }

  DECLARE_MESSAGE_MAP()

 private:
  void vCloseSteps();
  void vDropQueuedRequests();

  WORD m_wTimerId = 0;
  WORD m_wIdleTicks = 0;
  HWND m_hXltrWnd;
  CTagList* m_pTagList = nullptr;
  CAgentSrv* m_pAgent = nullptr;
  const char* m_pszDescriptionPath;
  bool m_bClosing = false;
};

class CPopupServerApp : public CWinApp {
  DECLARE_DYNAMIC(CPopupServerApp)
 public:
  CPopupServerApp();
  BOOL InitInstance() override;

  // The description file (TBLPOPUP.INI in the suite directory).
  const char* szDescriptionPath() const { return m_szDescriptionPath; }

 private:
  char m_szDescriptionPath[gridpop::kDescriptionPathSize] = {};
};
