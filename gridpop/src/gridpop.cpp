/*
 * Runs the hidden server window that opens table popups on request. The first instance creates the
 * window, registers it as the server and submits its own command line; a later one just passes its
 * command line on and ends. A request arrives as a global block, becomes a CTagObject and joins
 * the tag list. A timer purges closed popups and shuts the server down after enough idle ticks.
 * Closing, system shutdown and session end share one sequence in OnClose.
 */
#include "gridpop/gridpop.h"

#include <cstring>

#include "agentsrv/agentsrv.h"
#include "corlan/corlan.h"
#include "gridpop/cmdline.h"
#include "gridpop/gpmsg.h"
#include "gridpop/tagobj.h"
#include "gridpop/tbldlg.h"
#include "gridpop/tblpopreq.h"
#include "gridreq/gridreq.h"
#include "grid/exports.h"
#include "links/links.h"
#include "pduforms/pduforms.h"
#include "unitprof/unitprof.h"
#include "ticksvc/ticksvc.h"
#include "win/desktop.h"
#include "win/memory.h"
#include "win/window.h"

using namespace gridpop;

IMPLEMENT_DYNAMIC(CPopupServerWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(CPopupServerApp, CWinApp)

BEGIN_MESSAGE_MAP(CPopupServerWnd, CFrameWnd)
  ON_REGISTERED_MESSAGE(gridreq::kCreateTblPopupMessage, OnCreateTblPopup)
  ON_REGISTERED_MESSAGE(gridreq::kDestroyTblPopupsMessage, OnDestroyTblPopups)
  ON_REGISTERED_MESSAGE(kShutdownMessage, OnSystemShutdown)
  ON_WM_CLOSE()
  ON_WM_TIMER()
  ON_WM_ENDSESSION()
  ON_WM_QUERYOPEN()
END_MESSAGE_MAP()

CPopupServerWnd::CPopupServerWnd(const char* descriptionPath) : m_pszDescriptionPath(descriptionPath) {
  // On failure the members stay unset, and InitInstance notices that there is no window.
  if (!Create(nullptr, kMainWindowTitle, WS_OVERLAPPEDWINDOW, rectDefault, nullptr, nullptr)) return;
  m_hXltrWnd = hInitAgentXltr(AfxGetInstanceHandle(), GetSafeHwnd(), kXltrClassName, FALSE);
  if (!m_hXltrWnd) {
    // The start-up deletes the object itself once the window is gone.
    m_bAutoDelete = FALSE;
    DestroyWindow();
    return;
  }
  m_pTagList = new CTagList;
  m_pAgent = new CAgentSrv(this);
}

CPopupServerWnd::~CPopupServerWnd() {
  // A window destroyed without WM_CLOSE (the task ending) still frees its popups.
  delete m_pTagList;
  m_pTagList = nullptr;
  delete m_pAgent;
  m_pAgent = nullptr;
}

void CPopupServerWnd::vStartTimer() {
  m_wTimerId = WORD(TICKSETTIMER(GetSafeHwnd(), kHousekeepingTimer, kHousekeepingMs, 0, 0));
}

LRESULT CPopupServerWnd::OnCreateTblPopup(WPARAM, LPARAM lParam) {
  // The handle travels in the low word of lParam. From here on the server owns the block and frees
  // it on the paths below.
  HGLOBAL block{WORD(LOWORD(DWORD(lParam)))};
  if (!block) {
    iShowGpMessage(GetSafeHwnd(), IDS_GP_NO_ARGUMENT);
    return kPopupNoArgument;
  }
  if (!m_pTagList) m_pTagList = new CTagList;
  // A block that cannot be read whole counts as no argument.
  auto* p = GlobalSize(block) >= kTblPopupRequestSize
                ? static_cast<std::uint8_t*>(corlan::TrackedLock(block, __FILE__, __LINE__))
                : nullptr;
  if (!p) {
    if (GlobalSize(block) > 0) corlan::TrackedFree(block, __FILE__, __LINE__);
    iShowGpMessage(GetSafeHwnd(), IDS_GP_NO_ARGUMENT);
    return kPopupNoArgument;
  }
  TblPopupRequestRef request(p);
  // The block was filled by another task, so its text fields are terminated before they are read
  // as strings.
  request.TerminateFields();
  if (request.title().empty()) vFillRequestTitle(p, m_pszDescriptionPath);
  // The object must take what it needs from the block in its constructor, because the block is
  // wiped and freed next.
  auto* tag = new CTagObject(p);
  // The communities leave memory with the block.
  std::memset(p, 0, kTblPopupRequestSize);
  corlan::TrackedUnlock(block, __FILE__, __LINE__);
  corlan::TrackedFree(block, __FILE__, __LINE__);
  if (!tag->bCreate(m_pAgent, m_pszDescriptionPath)) {
    delete tag;
    return kPopupNotOpened;
  }
  // The list may have gone while the identification served other messages.
  if (!m_pTagList) {
    delete tag;
    return kPopupNotOpened;
  }
  // From here the list holds the tag; on the failure paths above it is still deleted by hand.
  m_pTagList->AddTail(tag);
  return kPopupOpened;
}

LRESULT CPopupServerWnd::OnDestroyTblPopups(WPARAM wParam, LPARAM) {
  if (!m_pTagList) {
    iShowGpMessage(GetSafeHwnd(), IDS_GP_NO_ARGUMENT);
    return -1;
  }
  m_pTagList->iDestroyOwner(WORD(wParam));
  return 0;
}

LRESULT CPopupServerWnd::OnSystemShutdown(WPARAM, LPARAM) {
  OnClose();
  return 1;
}

// The order matters. The timer stops first, so no tick meets a half-closed server. Popups go
// before the agent object they were created with. The server unregisters before the queue is
// emptied, so that new requests stop coming. Cleared members make a second pass, or the
// destructor, harmless.
void CPopupServerWnd::vCloseSteps() {
  if (m_wTimerId) {
    TICKKILLTIMER(GetSafeHwnd(), m_wTimerId);
    m_wTimerId = 0;
  }
  delete m_pTagList;
  m_pTagList = nullptr;
  if (m_hXltrWnd) {
    vDeInitAgentXltr();
    m_hXltrWnd = HWND();
  }
  gridreq::RegisterPopupServer(HWND());
  vDropQueuedRequests();
  delete m_pAgent;
  m_pAgent = nullptr;
}

void CPopupServerWnd::vDropQueuedRequests() {
  // Requests posted before the server unregistered would go with the window,
  // their blocks (communities included) lost: wipe and free them here.
  const UINT create = RegisterWindowMessage(gridreq::kCreateTblPopupMessage);
  MSG msg;
  // A task being ended is handed a quit message instead: that ends the search.
  for (int i = 0; i < 64 && PeekMessage(&msg, GetSafeHwnd(), create, create, PM_REMOVE | PM_NOYIELD) &&
                  msg.message == create;
       ++i) {
    HGLOBAL block{WORD(LOWORD(DWORD(msg.lParam)))};
    if (!block || GlobalSize(block) == 0) continue;
    // A shorter block is not a full request, so wiping the full size would write past its end. It
    // is just freed.
    if (GlobalSize(block) >= kTblPopupRequestSize) {
      if (void* p = corlan::TrackedLock(block, __FILE__, __LINE__)) {
        explicit_bzero(p, kTblPopupRequestSize);
        corlan::TrackedUnlock(block, __FILE__, __LINE__);
      }
    }
    corlan::TrackedFree(block, __FILE__, __LINE__);
  }
}

void CPopupServerWnd::OnClose() {
  // Shutdown, session end and WM_CLOSE can all lead here, so the flag lets the steps run once.
  if (m_bClosing) return;
  m_bClosing = true;
  vCloseSteps();
  CFrameWnd::OnClose();
}

void CPopupServerWnd::OnTimer(UINT) {
  if (!m_pTagList) return;
  // Purging first means that the list counts as empty once its last popup has closed.
  m_pTagList->iPurgeClosed();
  if (!m_pTagList->IsEmpty()) {
    m_wIdleTicks = 0;
    return;
  }
  // Comparing with == posts the close just once, when the limit is reached. Any open popup sets
  // the count back to 0.
  if (++m_wIdleTicks == kIdleTicksToClose) PostMessage(WM_CLOSE);
}

void CPopupServerWnd::OnEndSession(BOOL bEnding) {
  if (bEnding) OnClose();
}

// Refuses to be opened from its icon, since the window has nothing to show.
BOOL CPopupServerWnd::OnQueryOpen() { return FALSE; }

CPopupServerApp::CPopupServerApp() : CWinApp(nullptr) {}

BOOL CPopupServerApp::InitInstance() {
  corlan::StartupHook(AfxGetMessageHookWord());
  // The first instance may still be starting, so this one waits a while for its server. Returning
  // FALSE then ends the second instance.
  if (m_hPrevInstance) {
    iSubmitCmdLineRequest(m_lpCmdLine, kServerStartWaitMs);
    return FALSE;
  }
  if (corlan::LookPreference() == 0) SetDialogBkColor(0xC0C0C0, 0x000000);
  EnableVBX();
  // The window keeps the pointer to the path buffer, which is filled further down, before the
  // first request is submitted.
  auto* wnd = new CPopupServerWnd(m_szDescriptionPath);
  if (!::IsWindow(wnd->GetSafeHwnd())) {
    delete wnd;
    return FALSE;
  }
  m_pMainWnd = wnd;
  // Must come before the command line is submitted, as that request looks for the registered
  // server.
  gridreq::RegisterPopupServer(wnd->GetSafeHwnd());
  wnd->ShowWindow(SW_HIDE);
  wnd->UpdateWindow();
  wnd->vStartTimer();
  iBuildDescriptionPath(m_hInstance, m_szDescriptionPath, int(sizeof m_szDescriptionPath));
  iSubmitCmdLineRequest(m_lpCmdLine);
  return TRUE;
}

namespace gridpop {

// Has to run before the program starts, so that the libraries, strings and dialog template can be
// found by name.
void vRegisterGridPopProgram() {
  // The libraries GRIDPOP loads by name.
  links::RegisterLinks();
  pduforms::RegisterPduforms();
  unitprof::RegisterUnitprof();
  grid::RegisterGridModule();
  vRegisterGridPopStrings();
  vRegisterTblDlgTemplate();
  win::RegisterProgram(kProgramName, AfxProgramEntry<CPopupServerApp>);
}

}  // namespace gridpop
