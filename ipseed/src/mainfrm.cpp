// The frame: start-up, the relayed BOOTP requests, the range pings and the
// assignment with its configuration file, host line and server restart.
#include "ipseed/mainfrm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "corlan/corlan.h"
#include "ipseed/agentcfg.h"
#include "ipseed/hostline.h"
#include "ipseed/policydlg.h"
#include "iptrace.h"
#include "pinger/pinger.h"
#include "pinger/records.h"
#include "provkit/provkit.h"
#include "ticksvc/ticksvc.h"
#include "translator/xltr.h"
#include "win/memory.h"
#include "win/tokens.h"
#include "win/window.h"
#include "win/zorder.h"

using namespace ipseed;

namespace ipseed {

// Holds what must outlive the relayed block while the pings run: the range start, a copy of the
// request and one zeroed answer byte per address. The array has at least one byte, and a failed
// allocation leaves it null for the caller to detect.
CPingRequest::CPingRequest(const std::uint8_t* rangeStart, WORD count, const std::uint8_t* request)
    : m_pAnswered(new (std::nothrow) BYTE[count ? count : 1]()), m_wCount(count), m_token(0) {
  std::memcpy(m_rangeStart.bytes.data(), rangeStart, corlan::kNetAddrSize);
  std::memcpy(m_request, request, kBootpRequestSize);
  // The token stands for this object in the LPARAM of the completion message; OnPingComplete
  // resolves it back to the pointer.
  m_token = win::MakeFarToken(this, sizeof *this);
}

CPingRequest::~CPingRequest() {
  if (m_token) win::ReleaseFarToken(m_token);
  delete[] m_pAnswered;
}

namespace {

std::string AddrText(const std::uint8_t* addr) {
  char text[64] = {};
  corlan::NetAddrToText(addr, text, sizeof text);
  return text;
}

// The subnet's own address and its broadcast address are no host's.
bool IsSubnetOrBroadcast(const std::uint8_t* addr, const std::uint8_t* mask) {
  const DWORD a = dwIpNumber(addr), m = dwIpNumber(mask);
  return (a & ~m) == 0 || (a | m) == 0xFFFFFFFFu;
}

std::string BootpTablePath() {
  char path[129] = {};
  return provkit::GetBootpFile(path, WORD(sizeof path)) ? std::string(path) : std::string();
}

}  // namespace

// Callback of the ping server. It finds the pending request by transaction id, marks the addresses
// that answered, frees the answer memory and, on the final status, hands the request to the frame
// by a posted message.
BOOL WPINGRESP(WORD wStatus, WORD wId, WORD wCount, HGLOBAL hResp) {
  TraceOnf("wPingResp(): wStatus=%u, wId=%u, wCount=%u, hResp=%u\n", unsigned(wStatus), unsigned(wId),
           unsigned(wCount), unsigned(hResp.value()));
  IpSeedState& s = State();
  PendingPing* entry = nullptr;
  // Id 0 marks a free slot, so an answer carrying 0 matches nothing.
  for (PendingPing& p : s.pending)
    if (p.wId != 0 && p.wId == wId && p.pRequest) entry = &p;
  if (!entry) {
    Tracef("IpSeed: unknown transaction ID from Ping Server\n");
    return 0;
  }
  CPingRequest* req = entry->pRequest;
  if (wCount != 0) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(hResp));
    if (p) {
      // Records are read only as far as the block holds them.
      const DWORD size = GlobalSize(hResp);
      DWORD at = 0;
      for (WORD i = 0; i < wCount; ++i) {
        // Records vary in length, so there are two checks: the fixed part must fit before the
        // handle count is read, then the handles must fit too. A break still reaches the unlock
        // and free below.
        if (at + pinger::kAnswerHandles > size) {
          Tracef("IpSeed: ping answer block of %lu bytes holds no record %u\n", static_cast<unsigned long>(size),
                 unsigned(i));
          break;
        }
        const std::uint8_t* rec = p + at;
        const WORD handles = WORD(pinger::GetWord(rec + pinger::kAnswerHandleCount));
        if (at + pinger::kAnswerHandles + 2u * handles > size) {
          Tracef("IpSeed: ping answer record %u runs past its block\n", unsigned(i));
          break;
        }
        const std::uint8_t* start = req->m_rangeStart.bytes.data();
        if (std::memcmp(rec + 1, start + 1, 3) == 0) {
          const int index = int(rec[4]) - int(start[4]);
          if (index >= 0 && index < int(req->m_wCount)) req->m_pAnswered[index] = 1;
        }
        for (WORD h = 0; h < handles; ++h) {
          // The handles are stored low byte first: bytes 34 and 12 (hex) give 0x1234. Each names a
          // block that is released here, whether or not the address lay in the range.
          const std::uint8_t* hp = rec + pinger::kAnswerHandles + 2 * h;
          corlan::TrackedFree(HGLOBAL(WORD(hp[0] | (hp[1] << 8))), __FILE__, __LINE__);
        }
        at += pinger::kAnswerHandles + 2u * handles;
      }
      GlobalUnlock(hResp);
    }
    GlobalFree(hResp);
  }
  // Status 256 ends the run. The slot is emptied before posting because OnPingComplete ignores a
  // request still listed as pending; the object itself stays in s.live until it is handled.
  if (wStatus == 256) {
    entry->wId = 0;
    entry->pRequest = nullptr;
    if (!s.hwndFrame || !::PostMessage(s.hwndFrame, s.uPingComplete, 0, LPARAM(req->m_token))) {
      // A full queue: the frame's timer posts it again.
      s.unposted.push_back(req);
      if (s.hwndFrame) TICKSETTIMER(s.hwndFrame, kRetryTimerId, kRetryMs, 0, 0);
    }
  }
  return 1;
}

}  // namespace ipseed

IMPLEMENT_DYNAMIC(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_ENDSESSION()
  ON_WM_QUERYOPEN()
  ON_WM_TIMER()
  ON_REGISTERED_MESSAGE(kShutdownMessage, OnSystemShutdown)
  ON_REGISTERED_MESSAGE(kConfigRequestMessage, OnConfigRequest)
  ON_REGISTERED_MESSAGE(kArrivalToIpSeedMessage, OnArrivalToIpSeed)
  ON_REGISTERED_MESSAGE(kInitCompleteMessage, OnInitComplete)
  ON_REGISTERED_MESSAGE(kRestoreMessage, OnRestoreWindow)
  ON_REGISTERED_MESSAGE(kPingCompleteMessage, OnPingComplete)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

// The flag is cleared before the base call, which deletes the frame. OnRestoreWindow and
// vRestartServer hold their own reference to it, so they can still read it afterwards.
void CMainFrame::PostNcDestroy() {
  *m_alive = false;
  CFrameWnd::PostNcDestroy();
}

CMainFrame::~CMainFrame() {
  *m_alive = false;
  IpSeedState& s = State();
  s.hwndFrame = HWND();
  // Pending slots and the unposted list point to objects owned by s.live, so they are emptied
  // without deleting and each request is freed once, through live.
  for (PendingPing& p : s.pending) p = PendingPing();
  for (CPingRequest* r : s.live) delete r;
  s.live.clear();
  s.unposted.clear();
  if (s.pingCallback) FreeProcInstance(s.pingCallback);
  s.pingCallback = 0;
  if (m_hModuleMap) {
    // The map is locked for as long as m_pModuleMap is set, so the lock is undone before the block
    // is freed.
    if (m_pModuleMap) GlobalUnlock(m_hModuleMap);
    GlobalFree(m_hModuleMap);
  }
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  return iStartUp();
}

// Runs inside window creation, and -1 makes that creation fail. Handles of the module map are
// reset on failure, because the destructor frees whatever is still set.
int CMainFrame::iStartUp() {
  IpSeedState& s = State();
  HWND xltr;
  if (iInitXltr(AfxGetInstanceHandle(), m_hWnd, kXltrClass, nullptr, 0, 0, &xltr, HGLOBAL()) < 0) {
    AfxMessageBox("Failed to start SNMP XLTR");
    return -1;
  }
  std::uint8_t* router = s.defaultRouter.bytes.data();
  if (iGetNetworkInfo(AfxGetInstanceHandle(), 3, router, WORD(corlan::kNetAddrSize)) == 0) {
    AfxMessageBox("Failed to obtain default gateway information");
    return -1;
  }
  // Without a default gateway the station's own address stands in, so a request that came without
  // a relay address can still be matched to a range.
  if (corlan::bIsAddrNull(router)) {
    std::uint8_t* local = s.localAddress.bytes.data();
    corlan::SetNetAddrKind(local, 1);
    if (iGetNetworkInfo(AfxGetInstanceHandle(), 1, local, WORD(corlan::kNetAddrSize)) == 0 ||
        corlan::bIsAddrNull(local)) {
      AfxMessageBox("Local host IP address not available");
      return -1;
    }
    corlan::CopyNetAddr(router, local);
  }
  TraceOnf("%s is default router\n", AddrText(router).c_str());
  if (!provkit::InitInstallLibrary()) {
    AfxMessageBox(
        "Error scanning IMG files.\nPlease ensure you have the Agent Images available on this Management Station!");
    return -1;
  }
  constexpr const char* kCfgScanFailed =
      "Error scanning CFG files\nPlease ensure you have the Agent Configuration Files available on this Management "
      "Station!";
  m_hModuleMap = provkit::CreateModuleMap(&m_wModuleCount);
  if (!m_hModuleMap) {
    AfxMessageBox(kCfgScanFailed);
    return -1;
  }
  // A count the block cannot hold is refused, so no entry is read past it.
  if (DWORD(m_wModuleCount) * kModuleMapEntrySize > GlobalSize(m_hModuleMap)) {
    Tracef("IPSEED - module map of %u entries in %lu bytes refused\n", unsigned(m_wModuleCount),
           static_cast<unsigned long>(GlobalSize(m_hModuleMap)));
    GlobalFree(m_hModuleMap);
    m_hModuleMap = HGLOBAL();
    m_wModuleCount = 0;
    AfxMessageBox(kCfgScanFailed);
    return -1;
  }
  // The block stays locked for the frame's life, since OnPingComplete passes this pointer on when
  // a configuration is made.
  m_pModuleMap = static_cast<std::uint8_t*>(GlobalLock(m_hModuleMap));
  if (!m_pModuleMap) {
    GlobalFree(m_hModuleMap);
    m_hModuleMap = HGLOBAL();
    Tracef("IPSEED - GlobalLock(hCreateModuleMap()) failed\n");
    return -1;
  }
  // The result is not checked: with no blocks loaded the frame still starts, and the policy dialog
  // invites the user to define some.
  m_model.bCreateFromFile(BlockFilePath().c_str());
  s.pingCallback = MakeProcInstance(reinterpret_cast<FARPROC>(&WPINGRESP), AfxGetInstanceHandle());
  provkit::RegisterProgramWindow(m_hWnd);
  // Set near the end, so that ping callbacks and second instances see no frame until start-up has
  // succeeded. The message that follows is posted, which leaves closing the translator to the
  // message loop.
  s.hwndFrame = m_hWnd;
  ::PostMessage(m_hWnd, s.uInitComplete, 0, 0);
  Tracef("Exiting OnCreate() ...\n");
  return 0;
}

void CMainFrame::OnClose() {
  // Needs a valid window handle, so it comes before the base call that destroys the window.
  provkit::UnregisterProgramWindow(m_hWnd);
  CFrameWnd::OnClose();
}

void CMainFrame::OnEndSession(BOOL bEnding) {
  // A session end that was cancelled arrives with FALSE and leaves the frame open.
  if (bEnding) OnClose();
}

BOOL CMainFrame::OnQueryOpen() {
  ::PostMessage(m_hWnd, State().uRestore, 0, 0);
  // FALSE keeps the frame an icon; the message posted above opens the policy dialog in its place.
  return FALSE;
}

void CMainFrame::OnTimer(UINT nIDEvent) {
  if (nIDEvent != kRetryTimerId) return;
  IpSeedState& s = State();
  while (!s.unposted.empty()) {
    CPingRequest* req = s.unposted.front();
    // An entry leaves the list after its post has succeeded. On another full queue the timer is
    // left running and the rest is tried at the next tick.
    if (!::PostMessage(m_hWnd, s.uPingComplete, 0, LPARAM(req->m_token))) return;
    s.unposted.erase(s.unposted.begin());
  }
  TICKKILLTIMER(m_hWnd, kRetryTimerId);
}

LRESULT CMainFrame::OnSystemShutdown(WPARAM, LPARAM) {
  OnClose();
  return 1;
}

LRESULT CMainFrame::OnArrivalToIpSeed(WPARAM wParam, LPARAM) {
  State().hwndArrival = HWND(WORD(wParam));
  return 0;
}

LRESULT CMainFrame::OnInitComplete(WPARAM, LPARAM) {
  iDeInitXltr();
  return 0;
}

void CMainFrame::vLog(const char* text, const BootpRequestRef& request) {
  vLogProblem(text, request, m_hwndPolicyDlg, State().logQueue);
}

// Decides what becomes of one relayed BOOTP request, passed as a global handle in the low word of
// lParam. It is either counted as handled here (drop) or sent on to ARRIVAL with its count
// unchanged (handBack).
LRESULT CMainFrame::OnConfigRequest(WPARAM, LPARAM lParam) {
  IpSeedState& s = State();
  HGLOBAL block = HGLOBAL(LOWORD(lParam));
  auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!bytes) return 0;
  const auto opened = BootpRequestRef::Open(bytes, GlobalSize(block));
  if (!opened) {
    Tracef("IpSeed - request block of %lu bytes refused\n", static_cast<unsigned long>(GlobalSize(block)));
    GlobalUnlock(block);
    return 0;
  }
  BootpRequestRef request = *opened;
  auto drop = [&] {
    // The request refers to the locked block, so the count is written before the unlock and the
    // request is not used after it.
    request.set_handled_count(WORD(request.handled_count() + 1));
    GlobalUnlock(block);
    return LRESULT(0);
  };
  auto handBack = [&] {
    // ARRIVAL gets the same handle, so the lock is given up before the send, which waits until
    // ARRIVAL has returned.
    GlobalUnlock(block);
    ::SendMessage(s.hwndArrival, s.uIpSeedToArrival, 0, lParam);
    return LRESULT(0);
  };
  const BYTE type = request.hardware_type();
  if (type == 0 || type > 7) return drop();
  if (std::memcmp(request.hardware_address(), kMakerPrefix, 3) != 0) return drop();
  AgentBootInfo info;
  if (!bParseVendorArea(request.vendor_area(), &info)) {
    if (!s.hwndArrival) {
      Tracef("IpSeed - ARRIVAL.EXE not available\n");
      return drop();
    }
    TraceOnf("pass BOOTP req to ARRIVAL\n");
    return handBack();
  }
  // A hub that has its host line already is served by the server.
  if (bHostTableHasHardwareAddress(BootpTablePath(), request.hardware_address())) {
    Tracef("IpSeed: Boot Request of a hub already in the host table\n");
    return drop();
  }
  // A BOOTP client repeats its request until it gets an answer, so a repeat during a ping run must
  // not take a second slot.
  for (const PendingPing& p : s.pending) {
    if (p.wId != 0 && p.pRequest &&
        std::memcmp(p.pRequest->m_request + kReqHardwareAddress, request.hardware_address(), 6) == 0) {
      TraceOnf("Boot Request already in progress\n");
      return drop();
    }
  }
  // Failed hardware addresses lie packed, six bytes apiece: entry 2 starts at offset 12.
  for (WORD i = 0; i < s.wFailedCount && i < kMaxFailed; ++i) {
    if (std::memcmp(s.failed.data() + i * 6, request.hardware_address(), 6) == 0) {
      TraceOnf("Boot Request already failed before\n");
      return drop();
    }
  }
  int entry = -1;
  for (int i = 0; i < kMaxPending && entry < 0; ++i)
    if (s.pending[i].wId == 0) entry = i;
  if (entry < 0) {
    TraceOnf("Exceeding max number of pending requests\n");
    return drop();
  }
  corlan::NetAddr gateway;
  vEmptyIp(gateway.bytes.data());
  // An all-zero relay address means the request crossed no relay, so the default router stands for
  // the client's network.
  std::memcpy(gateway.bytes.data() + 1, request.relay_address(), 4);
  if (corlan::bIsAddrNull(gateway.bytes.data()))
    corlan::CopyNetAddr(gateway.bytes.data(), s.defaultRouter.bytes.data());
  TraceOnf("%s is giaddr\n", AddrText(gateway.bytes.data()).c_str());
  CIpRange* range = m_model.pFindFreeRange(gateway.bytes.data());
  if (!range) {
    vLog(kProblemNoRange, request);
    if (!s.hwndArrival) return drop();
    TraceOnf("pass BOOTP req to ARRIVAL\n");
    return handBack();
  }
  TraceOnf("Ip Range: %s for %u\n", AddrText(range->Start()).c_str(), unsigned(range->wCount()));
  lDiscRangePing(range, entry, request);
  return drop();
}

LONG CMainFrame::lDiscRangePing(CIpRange* pRange, int entry, const BootpRequestRef& request) {
  IpSeedState& s = State();
  WORD runs = 0;
  HGLOBAL list = pRange->hFreeRunList(&runs);
  // The list belongs to this method once returned, so it is freed on each way out, including when
  // it comes without runs.
  if (runs == 0 || !list) {
    if (list) corlan::TrackedFree(list, __FILE__, __LINE__);
    vLog(kProblemNoReserved, request);
    return 0;
  }
  // The request is made first, so a run never calls back for nothing.
  auto* req = new (std::nothrow) CPingRequest(pRange->Start(), pRange->wCount(), request.data());
  if (!req || !req->bOk()) {
    Tracef("IpSeed: no memory for a ping request\n");
    delete req;
    corlan::TrackedFree(list, __FILE__, __LINE__);
    return 0;
  }
  char reason[pinger::kReasonSize] = {};
  static const char kEmpty[] = "";
  const WORD id = pinger::PingRuns(m_hWnd, runs, list, kPingEchoes, kEmpty, reason, s.pingCallback);
  TraceOnf("lDiscRangePing() = %u\n", unsigned(id));
  corlan::TrackedFree(list, __FILE__, __LINE__);
  // Id 0 means no run was started, so no callback will come and the request is deleted here.
  // Otherwise the id is what WPINGRESP uses to find the slot.
  if (id == 0) {
    Tracef("IpSeed: Ping Server did not start: %.63s\n", reason);
    delete req;
    return 0;
  }
  s.live.insert(req);
  s.pending[entry] = PendingPing{id, req};
  return 1;
}

void CMainFrame::vDeleteRequest(CPingRequest* pRequest) {
  // Taken out of the owning set first, so a late completion message for it is refused by
  // OnPingComplete.
  State().live.erase(pRequest);
  delete pRequest;
}

LRESULT CMainFrame::OnPingComplete(WPARAM, LPARAM lParam) {
  IpSeedState& s = State();
  // Only a request of ours that finished its run is taken.
  auto* req = win::ResolveFar<CPingRequest>(DWORD(lParam));
  // The token alone is not enough: the object must also be in the live set, and the loop below
  // rejects one whose run has not ended.
  if (!req || !s.live.count(req)) {
    Tracef("IpSeed: ping completion for no request of ours\n");
    return 0;
  }
  for (const PendingPing& p : s.pending)
    if (p.pRequest == req) return 0;
  BootpRequestRef request = *BootpRequestRef::Open(req->m_request, kBootpRequestSize);
  // The range is looked up afresh, because the user may have changed or deleted it in the policy
  // dialog during the pings.
  CIpRange* range = m_model.pFindRange(req->m_rangeStart.bytes.data());
  if (!range) {
    vDeleteRequest(req);
    return 0;
  }
  const std::uint8_t* mask = range->Subnet()->Class()->Mask();
  corlan::NetAddr chosen;
  bool found = false;
  corlan::NetAddr candidate = req->m_rangeStart;
  for (WORD i = 0; i < req->m_wCount && !found; ++i) {
    if (req->m_pAnswered[i] == 0 && range->bIsFree(candidate.bytes.data()) &&
        !IsSubnetOrBroadcast(candidate.bytes.data(), mask)) {
      chosen = candidate;
      found = true;
    } else {
      vIpFromNumber(candidate.bytes.data(), dwIpNumber(candidate.bytes.data()) + 1);
    }
  }
  if (!found) {
    vLog(kProblemAllUnavailable, request);
    vDeleteRequest(req);
    return 0;
  }
  // The address is marked and saved before the host line is written, so later requests do not
  // choose it.
  if (range->bMarkIpAssigned(chosen.bytes.data())) m_model.bSaveToFile();
  CfgResult result{};
  CfgContext context;
  context.pDefaultRouter = s.defaultRouter.bytes.data();
  context.pModuleMap = m_pModuleMap;
  context.wModuleCount = m_wModuleCount;
  bMakeCustomCfg(range->Subnet(), request, &result, context);
  CWinApp* app = AfxGetApp();
  // Without a stored value the first number is 78. It is written back at once, so numbering
  // continues after a restart of the program.
  const unsigned seq = unsigned(app->GetProfileInt("Files", "ReqSeq", 77)) + 1;
  app->WriteProfileInt("Files", "ReqSeq", int(seq));
  const std::string line = HostLine(seq, request, chosen.bytes.data(), result.szHomeDir, result.szBootFile);
  const std::string table = BootpTablePath();
  if (!table.empty() && !bAppendHostLine(table, line)) Tracef("IpSeed: host line not written to %s\n", table.c_str());
  // HostLine above still reads the request copy inside req, so it is deleted after that.
  vDeleteRequest(req);
  vRestartServer();
  return 0;
}

void CMainFrame::vRestartServer() {
  IpSeedState& s = State();
  // A restart under way starts the server after every line written meanwhile.
  if (s.bRestarting) {
    TraceOnf("bootp server restart already under way\n");
    return;
  }
  s.bRestarting = true;
  // Yield lets other messages run, and one of them may destroy the frame. This local reference
  // keeps the flag readable without touching members.
  const std::shared_ptr<bool> alive = m_alive;
  if (HWND server = ::FindWindow(kImgservClass, nullptr)) ::SendMessage(server, WM_CLOSE, 0, 0);
  const DWORD deadline = GetTickCount() + kServerStopWaitMs;
  bool gone = true;
  while (*alive && ::FindWindow(kImgservClass, nullptr)) {
    // The signed difference survives a wrap of the tick count: with the deadline at 0x10 and now
    // at 0xFFFFFFF0 it is -32, so waiting goes on.
    if (LONG(GetTickCount() - deadline) >= 0) {
      gone = false;
      break;
    }
    Yield();
  }
  if (*alive && gone) Yield();
  // The frame was closed meanwhile: nothing of it may be touched, no server started.
  if (!*alive) {
    // The state belongs to the task rather than the frame, so the mark can still be cleared.
    State().bRestarting = false;
    return;
  }
  s.bRestarting = false;
  // A server that did not close in time is not joined by a second one; the user is told instead.
  if (!gone || WinExec("imgserv.exe", SW_SHOWMINIMIZED) < 32) AfxMessageBox("Error spawn bootp server");
}

LRESULT CMainFrame::OnRestoreWindow(WPARAM, LPARAM) {
  // A restore while the dialog is open brings it forward instead of a second one.
  if (m_hwndPolicyDlg) {
    // The handle was set by the dialog's OnInitDialog and is cleared below after DoModal.
    BringWindowToTop(m_hwndPolicyDlg);
    return 0;
  }
  const std::shared_ptr<bool> alive = m_alive;
  auto dialog = std::make_unique<CPolicyDlg>(this);
  ShowWindow(SW_HIDE);
  dialog->DoModal();
  // A close or the suite's stop during the dialog took the frame with it.
  if (!*alive) return 0;
  m_hwndPolicyDlg = HWND();
  ShowWindow(SW_SHOWMINIMIZED);
  return 0;
}
