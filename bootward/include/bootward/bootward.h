// BOOTWARD, the agent image and configuration manager: a single-instance
// program whose only visible window is the Image Upgrade dialog. The
// application starts the translator, holds the module table and the
// program's settings and creates the hidden main frame, which owns the
// dialog and ends the program when the dialog closes or the suite stops.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/app.h"
#include "framework/frame.h"
#include "win/types.h"

namespace bootward {

constexpr char kFrameClass[] = "BootWard";
constexpr char kFrameTitle[] = "UnitKeep";
constexpr char kXltrClass[] = "BootWardXltrClass";
constexpr char kShutdownMessage[] = "WM_CRLX_SYSTEM_SHUTDOWN";
constexpr char kConfigRequestMessage[] = "WM_NMS_CONFIG_REQUEST";
constexpr char kHelpFile[] = "UNITKEEP.HLP";
constexpr DWORD kHelpApp = 1;
constexpr DWORD kHelpUpgrade = 9;
constexpr DWORD kHelpCreate = 10;
constexpr DWORD kHelpSummary = 12;

constexpr UINT ID_IMAGE_UPGRADE = 32768;
constexpr UINT ID_PROFILE_MANAGEMENT = 32769;
constexpr UINT ID_INSTALLATION = 32771;
constexpr WORD IDR_MAINFRAME = 2;
constexpr WORD IDD_ABOUT = 100;

// Registers the program, its strings, templates and the libraries it loads
// by name, and the messages it registers at load.
void vRegisterBootWardProgram();
// The program's entry: registers its load-time messages and runs the application.
int iBootWardEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow);

// Opens help file UNITKEEP.HLP at a context when the context-help value is nonzero.
void vOpenHelp(HWND owner, DWORD context);
// The help key test: opens context 9 when the key asks for help; TRUE then.
BOOL bHelpKey(HWND owner, UINT nChar);

}  // namespace bootward

namespace bootward {
class CUpgradeDlg;
}

class CMainFrame : public CFrameWnd {
  DECLARE_DYNAMIC(CMainFrame)
 public:
  CMainFrame();
  ~CMainFrame() override;
  BOOL bCreateFrame();

  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  void OnImageUpgrade();
  void OnProfileManagement();
  void OnInstallation();
  LRESULT OnUpgradeClosed(WPARAM wParam, LPARAM lParam);
  LRESULT OnSystemShutdown(WPARAM wParam, LPARAM lParam);
  LRESULT OnConfigRequest(WPARAM wParam, LPARAM lParam);
  void OnSysColorChange();
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);

  bootward::CUpgradeDlg* pUpgradeDlg() const { return m_pUpgrade; }
  // The dialog's window is gone (it deletes itself).
  void vUpgradeGone(bootward::CUpgradeDlg* pDlg);
  CToolBar m_wndToolBar;
  CStatusBar m_wndStatusBar;

  DECLARE_MESSAGE_MAP()

 private:
  bootward::CUpgradeDlg* m_pUpgrade = nullptr;
  bool m_bManagerOpen = false;
};

class CBootWardApp : public CWinApp {
  DECLARE_DYNAMIC(CBootWardApp)
 public:
  CBootWardApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // corlan.ini [Preference] ContextHelp.
  virtual WORD wContextHelp() const { return m_wContextHelp; }

  void OnAppAbout();
  void OnHelp();

  HGLOBAL hModuleTable() const { return m_hModules; }
  WORD wModuleCount() const { return m_wModules; }
  bool bSimulation() const { return m_wSimulation != 0; }
  bool bDebug() const { return m_wDebug != 0; }
  const std::vector<std::int16_t>& vSkipList() const { return m_skip; }
  const std::uint8_t* pOwnAddress() const { return m_ownAddress; }

  DECLARE_MESSAGE_MAP()

 private:
  WORD m_wContextHelp = 0;
  HGLOBAL m_hModules;
  WORD m_wModules = 0;
  WORD m_wSimulation = 0;
  WORD m_wDebug = 0;
  std::vector<std::int16_t> m_skip;
  std::uint8_t m_ownAddress[11] = {};
  bool m_bXltr = false;
};

// The running BOOTWARD application of this task (null elsewhere).
CBootWardApp* pBootWardApp();
