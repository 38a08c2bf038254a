// IPSEED, the new-hub address assigner: a single-instance program that lives
// as an icon. The application decides whether the suite runs over IP,
// starts the programs it depends on and creates the hidden, always-minimised
// frame "IpSeed", which owns all run-time state: the IP block model, the
// module map, the pending pings and the open policy dialog. The frame takes
// the BOOTP requests the new-device installer relays, pings a free range for
// each, hands out the first address nobody answered, writes the hub's
// configuration file and host line and restarts the image server.
//
// Handlers may be re-entered: the server restart yields to other tasks, and
// a close or the suite's stop during it destroys the frame under the
// handler, which then touches nothing of the frame any more.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "corlan/netaddr.h"
#include "framework/app.h"
#include "framework/frame.h"
#include "ipseed/bootpreq.h"
#include "ipseed/iprange.h"
#include "ipseed/problog.h"
#include "win/tasks.h"
#include "win/types.h"

namespace ipseed {

constexpr char kProgramName[] = "ipseed";
constexpr char kAppTitle[] = "Vantrel IpSeed Application";
constexpr char kFrameTitle[] = "IpSeed";
constexpr char kImgservClass[] = "IMGSERV";
constexpr char kXltrClass[] = "VTRL-iphub";

constexpr char kShutdownMessage[] = "WM_CRLX_SYSTEM_SHUTDOWN";
constexpr char kConfigRequestMessage[] = "WM_NMS_CONFIG_REQUEST";
constexpr char kArrivalToIpSeedMessage[] = "VTRL_ARRIVAL_TO_IPSEED";
constexpr char kIpSeedToArrivalMessage[] = "VTRL_IPSEED_TO_ARRIVAL";
constexpr char kInitCompleteMessage[] = "VTRL_IPSEED_INIT_COMPLETE";
constexpr char kRestoreMessage[] = "uiRestoreWindow from VTRL IpSeed";
constexpr char kPingCompleteMessage[] = "uiPingComplete from VTRL IpSeed";
constexpr char kInvitePolicyMessage[] = "uiInvitePolicy from VTRL IpSeed";
constexpr char kReserveDlgMessage[] = "Vantrel Hub IpSeed reserve IP Dlg";

constexpr int kMaxPending = 64;
constexpr int kMaxFailed = 256;
// Echoes per silent address.
constexpr WORD kPingEchoes = 5;
// The longest wait for the image server's window to go.
constexpr DWORD kServerStopWaitMs = 10000;
// Retry of a completion whose post found the frame's queue full.
constexpr UINT kRetryTimerId = 1;
constexpr UINT kRetryMs = 100;

// One request waiting for its ping run.
class CPingRequest {
 public:
  CPingRequest(const std::uint8_t* rangeStart, WORD count, const std::uint8_t* request);
  ~CPingRequest();
  CPingRequest(const CPingRequest&) = delete;
  CPingRequest& operator=(const CPingRequest&) = delete;
  bool bOk() const { return m_pAnswered != nullptr && m_token != 0; }

  BYTE* m_pAnswered;  // count bytes, 1 = answered
  WORD m_wCount;
  corlan::NetAddr m_rangeStart;
  std::uint8_t m_request[kBootpRequestSize];
  DWORD m_token;  // far token travelling in the completion's lParam
};

struct PendingPing {
  WORD wId = 0;  // 0: free
  CPingRequest* pRequest = nullptr;
};

// Program-wide state of one IPSEED task.
struct IpSeedState {
  UINT uShutdown = 0, uConfigRequest = 0, uArrivalToIpSeed = 0, uIpSeedToArrival = 0, uInitComplete = 0,
       uRestore = 0, uPingComplete = 0, uMainError = 0, uInvitePolicy = 0, uReserveDlg = 0;
  HWND hwndArrival;
  HWND hwndFrame;  // published for a second instance once start-up finished
  corlan::NetAddr defaultRouter;
  corlan::NetAddr localAddress;
  PendingPing pending[kMaxPending];
  std::vector<std::uint8_t> failed = std::vector<std::uint8_t>(std::size_t(kMaxFailed) * 6, 0);
  WORD wFailedCount = 0;
  PROCINSTANCE pingCallback = 0;
  // Every request not yet deleted, and those whose completion post failed.
  std::set<CPingRequest*> live;
  std::vector<CPingRequest*> unposted;
  bool bRestarting = false;
  CLogQueue logQueue;
};
IpSeedState& State();

// The callback PINGER calls (exported as WPINGRESP, ordinal 13).
BOOL WPINGRESP(WORD wStatus, WORD wId, WORD wCount, HGLOBAL hResp);

// Registers the program, its templates and the libraries it loads by name.
void vRegisterIpSeedProgram();
int iIpSeedEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow);

}  // namespace ipseed

class CMainFrame : public CFrameWnd {
  DECLARE_DYNAMIC(CMainFrame)
 public:
  CMainFrame();
  ~CMainFrame() override;

  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  // The window is gone; the object may live on until the framework's idle
  // time, so handlers that yielded look at m_alive.
  void PostNcDestroy() override;
  void OnClose();
  void OnEndSession(BOOL bEnding);
  BOOL OnQueryOpen();
  void OnTimer(UINT nIDEvent);
  LRESULT OnSystemShutdown(WPARAM wParam, LPARAM lParam);
  LRESULT OnConfigRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnArrivalToIpSeed(WPARAM wParam, LPARAM lParam);
  LRESULT OnInitComplete(WPARAM wParam, LPARAM lParam);
  LRESULT OnRestoreWindow(WPARAM wParam, LPARAM lParam);
  LRESULT OnPingComplete(WPARAM wParam, LPARAM lParam);

  // Starts the ping of the block's free runs for the request in pending
  // entry `entry`: 1 started, 0 not (logged or traced; nothing kept).
  LONG lDiscRangePing(ipseed::CIpRange* pRange, int entry, const ipseed::BootpRequestRef& request);

  ipseed::CIpClassList& Model() { return m_model; }
  HWND hwndPolicyDlg() const { return m_hwndPolicyDlg; }
  void vSetPolicyDlg(HWND hwnd) { m_hwndPolicyDlg = hwnd; }
  const std::uint8_t* pModuleMap() const { return m_pModuleMap; }
  WORD wModuleCount() const { return m_wModuleCount; }

  DECLARE_MESSAGE_MAP()

 private:
  int iStartUp();
  void vLog(const char* text, const ipseed::BootpRequestRef& request);
  void vRestartServer();
  void vDeleteRequest(ipseed::CPingRequest* pRequest);

  std::uint8_t* m_pModuleMap = nullptr;
  WORD m_wModuleCount = 0;
  HWND m_hwndPolicyDlg;
  ipseed::CIpClassList m_model;
  HGLOBAL m_hModuleMap;
  // False once the frame is gone, for handlers that yielded meanwhile.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CIpSeedApp : public CWinApp {
  DECLARE_DYNAMIC(CIpSeedApp)
 public:
  CIpSeedApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
  void WinHelp(DWORD dwData, UINT nCmd) override;

  // corlan.ini [Preference] ContextHelp.
  virtual WORD wContextHelp() const { return m_wContextHelp; }

 private:
  WORD m_wContextHelp = 0;
  std::string m_profile;
  bool m_bCtl3d = false;
};

CIpSeedApp* pIpSeedApp();
