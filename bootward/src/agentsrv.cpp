/*
 * Sends SNMP requests for a window and brings each result back to whoever asked. The public send
 * forms fill a Request and hand it to iSend, which builds the name list, takes a slot in the
 * request table, builds an HPD and posts it to the translator with the slot's id as its tag. The
 * result comes back as a message to the object's hidden window, where the tag finds the slot again
 * and the result goes out as a window message or through a callback. Identification asks
 * UNITPROF.DLL for the three aids of the object's own target and holds its caller in a message
 * wait meanwhile. Sending and identifying both need the hidden window and an open VARSESS session.
 */
#include "agentsrv/agentsrv.h"

#include <cstdio>
#include <cstring>

#include "corlan/corlan.h"
#include "notebase/notebase.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/xltr.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/timers.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/window.h"
#include "ticksvc/ticksvc.h"

using namespace agentsrv;
using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using translator::WriteLe32;

namespace {

constexpr char kUnitProf[] = "UNITPROF.DLL";
constexpr UINT kIdentifyTimerId = 0x4153;    // the identification's poll tick on the hidden window
// The longest sleep between two polls; a message for the hidden window ends it sooner.
constexpr UINT kIdentifyTickMs = 250;
constexpr DWORD kTableFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
// Community texts looked up for an explicit target are cut to 61 characters for reading and 79 for
// writing.
constexpr std::size_t kReadCommunityBuffer = 62;
constexpr std::size_t kWriteCommunityBuffer = 80;

// Macros rather than functions, so that __FILE__ and __LINE__ name the place of the call.
#define TRACKED_ALLOC(flags, bytes) corlan::TrackedAlloc(flags, bytes, __FILE__, __LINE__)
#define TRACKED_FREE(h) corlan::TrackedFree(h, __FILE__, __LINE__)
#define TRACKED_LOCK(h) static_cast<std::uint8_t*>(corlan::TrackedLock(h, __FILE__, __LINE__))
#define TRACKED_UNLOCK(h) corlan::TrackedUnlock(h, __FILE__, __LINE__)

// Cuts the text to size - 1 characters and ends it in any case. size must be at least 1, because
// size - 1 would wrap for 0.
void CopyText(char* out, std::size_t size, const char* in) {
  std::size_t n = ::strnlen(in, size - 1);
  std::memcpy(out, in, n);
  out[n] = 0;
}

// An HPD the translator or VARPACK gave back, freed whatever it turned out to be.
void FreeResultHpd(HGLOBAL hpd) {
  // A block too short for the short header is no HPD VARPACK could take apart, so it goes back as
  // plain memory. Size 0 means the handle has no block, and there is nothing to free.
  if (GlobalSize(hpd) < translator::kHpdShortHeaderSize) {
    if (GlobalSize(hpd) != 0) GlobalFree(hpd);
    return;
  }
  varpack::FreeHpd(hpd);
}

}  // namespace

// --- translator start and stop ---

void vAgentXltrClassName(HWND hWnd, const char* name, BOOL exact, char* out80) {
  if (exact && name) {
    CopyText(out80, 80, name);
  } else if (name) {
    // The window handle in hex keeps the class names of two owner windows apart: name "Abc" and
    // window 0x1A2 give "Abc1a2". Exact without a name falls through to the default form below.
    std::snprintf(out80, 80, "%s%x", name, unsigned(hWnd.value()));
  } else {
    std::snprintf(out80, 80, "DefXltrClass%x", unsigned(hWnd.value()));
  }
}

// Gives a null window when the translator does not start; the reason code of iInitXltr is dropped.
HWND hInitAgentXltr(HINSTANCE hInstance, HWND hWnd, const char* name, BOOL exact) {
  char className[80];
  vAgentXltrClassName(hWnd, name, exact, className);
  HWND xltr;
  if (iInitXltr(hInstance, hWnd, className, nullptr, 0, 0, &xltr, HGLOBAL()) != 0) return HWND();
  return xltr;
}

void vDeInitAgentXltr() { iDeInitXltr(); }

// --- the object ---

IMPLEMENT_DYNAMIC(CAgentSrv, CWnd)

BEGIN_MESSAGE_MAP(CAgentSrv, CWnd)
  ON_MESSAGE(WM_XLTR_RESULT, OnXltrResult)
END_MESSAGE_MAP()

// Everything one send needs, gathered by the request forms.
struct CAgentSrv::Request {
  // A far code token, resolved when the result is delivered. It counts only when replyMsg is 0.
  DWORD callback = 0;
  // Nonzero chooses delivery by message, even when a callback is given too. A request with neither
  // is refused.
  UINT replyMsg = 0;
  const char* names = nullptr;
  // For a set this is also the number of lines taken from values.
  WORD count = 0;
  bool named = false;  // names resolved without a count (VARSESS 402)
  // Null sends to the object's own target with its stored communities and device type; otherwise
  // these are looked up for the given address.
  const BYTE* target = nullptr;
  WORD kind = 1;
  const BYTE* start = nullptr;
  const BYTE* end = nullptr;  // range walks
  const char* values = nullptr;  // sets
  bool ex = false;               // instance through VARPACK 25
  // Gets the slot id before the HPD is posted, and 0 whenever the send fails.
  WORD* outId = nullptr;
  WORD option1 = 1, option2 = 1;
  // TRUE builds the name list without the aids, so no identification is started.
  BOOL skipIdent = TRUE;
  // Null sends the reply message to the parent of the hidden window.
  HWND replyWnd;

  // What every request form carries; each form adds its own fields.
  Request(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const BYTE* lpTarget, WORD wKind, WORD* lpId,
          WORD wOption1, WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd)
      : callback(lpCallback),
        replyMsg(wReplyMsg),
        names(lpszNames),
        target(lpTarget),
        kind(wKind),
        outId(lpId),
        option1(wOption1),
        option2(wOption2),
        skipIdent(bSkipIdent),
        replyWnd(hReplyWnd) {}
};

// Made without WS_VISIBLE and with an empty rectangle: the window exists to receive translator
// results and the identification's messages. As a child of pOwner it also leads vDeliver to the
// default receiver.
BOOL CAgentSrv::bCreateHandler(CWnd* pOwner) {
  RECT rect{5, 5, 5, 5};
  return Create(nullptr, "Agent Object Message Handler", WS_CHILD, rect, pOwner, 0);
}

// A window or session that could not be had is not reported here; iSend and iIdentifyAgent check
// both and answer kAgentNotMade.
CAgentSrv::CAgentSrv(CWnd* pOwner) {
  vResetTarget();
  bCreateHandler(pOwner);
  m_lSession = varsess::OpenSession();
  OutputDebugString("CAgentSrv:CAgentSrv exit.\n");
}

// Without lpTarget the remaining arguments are ignored and the object starts with an empty target.
CAgentSrv::CAgentSrv(CWnd* pOwner, const BYTE* lpTarget, const char* lpszRead, const char* lpszWrite,
                     WORD wDeviceType, LONG lAid1, LONG lAid2, LONG lAid3, WORD wQueryKind, const BYTE* lpInstance) {
  vResetTarget();
  bCreateHandler(pOwner);
  m_lSession = varsess::OpenSession();
  if (lpTarget) vAssignNewTarget(lpTarget, lpszRead, lpszWrite, wDeviceType, lAid1, lAid2, lAid3, wQueryKind,
                                 lpInstance);
  OutputDebugString("CAgentSrv:CAgentSrv exit.\n");
}

CAgentSrv::~CAgentSrv() {
  // The window may already have gone with its parent, hence the IsWindow test.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
  if (m_lSession > 0) varsess::CloseSession(m_lSession);
  m_lSession = 0;
  if (m_hRequestTable) TRACKED_FREE(m_hRequestTable);
  m_hRequestTable = HGLOBAL();
}

// Returns the object to the state without target, session and slots. Requests still out lose their
// slots, and a result that arrives while there is no table is freed undelivered. vAssignNewTarget
// opens the next session.
void CAgentSrv::vResetTarget() {
  // What the object held is released, not just forgotten.
  if (m_lSession > 0) varsess::CloseSession(m_lSession);
  if (m_hRequestTable) TRACKED_FREE(m_hRequestTable);
  m_lSession = 0;
  m_lAid1 = m_lAid2 = m_lAid3 = 0;
  m_wDeviceType = 0;
  m_hRequestTable = HGLOBAL();
  m_wSlotCount = 0;
  m_wNextId = 1;
  corlan::ClearNetAddr(m_target);
  m_szRead[0] = 0;
  m_szWrite[0] = 0;
}

// A null address or community keeps the earlier one, but device type, aids and query kind are
// overwritten on every call and a null instance becomes all zeros. Passing 0 for lAid3 makes the
// next name or object query identify the agent first.
void CAgentSrv::vAssignNewTarget(const BYTE* lpTarget, const char* lpszRead, const char* lpszWrite,
                                 WORD wDeviceType, LONG lAid1, LONG lAid2, LONG lAid3, WORD wQueryKind,
                                 const BYTE* lpInstance) {
  if (lpTarget) corlan::AssignNetAddr(m_target, lpTarget);
  if (lpszRead) CopyText(m_szRead, sizeof m_szRead, lpszRead);
  if (lpszWrite) CopyText(m_szWrite, sizeof m_szWrite, lpszWrite);
  m_wDeviceType = wDeviceType;
  m_lAid1 = lAid1;
  m_lAid2 = lAid2;
  m_lAid3 = lAid3;
  m_wQueryKind = wQueryKind;
  if (m_lSession <= 0) m_lSession = varsess::OpenSession();
  if (lpInstance) {
    std::memcpy(m_defaultInstance, lpInstance, kMibInstanceSize);
  } else {
    std::memset(m_defaultInstance, 0, kMibInstanceSize);
  }
  OutputDebugString("CAgentSrv:vAssignNewTarget exit.\n");
}

void CAgentSrv::vGetAgentTriple(LONG* lpAid1, LONG* lpAid2, LONG* lpAid3) const {
  if (lpAid1) *lpAid1 = m_lAid1;
  if (lpAid2) *lpAid2 = m_lAid2;
  if (lpAid3) *lpAid3 = m_lAid3;
}

// Copies the community fields whole, not just up to their terminator, so the caller's buffers must
// be as large as m_szRead and m_szWrite however short the texts are.
void CAgentSrv::vGetTarget(BYTE* lpTarget, char* lpszRead, char* lpszWrite, WORD* lpDeviceType) const {
  if (lpTarget) corlan::CopyNetAddr(lpTarget, m_target);
  if (lpszRead) std::memcpy(lpszRead, m_szRead, sizeof m_szRead);
  if (lpszWrite) std::memcpy(lpszWrite, m_szWrite, sizeof m_szWrite);
  if (lpDeviceType) *lpDeviceType = m_wDeviceType;
}

void CAgentSrv::vAgentLocalAddress(BYTE* lpNetAddr) const { vGetLocalAddress(lpNetAddr); }

// --- identification ---

// One message found for the hidden window during the wait: 110 when it ends
// the wait, else 0 after dispatching it. Only WM_CLOSE is posted again: a
// posted WM_DESTROY would run the window's destruction a second time.
int CAgentSrv::iServeIdentifyMessage(const MSG& msg) {
  if (msg.message == WM_CLOSE) {
    ::PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    return kAgentAbandoned;
  }
  if (msg.message == WM_DESTROY) return kAgentAbandoned;
  // The tick has done its work by waking the wait, so it is swallowed.
  if (msg.message == WM_TIMER && msg.wParam == kIdentifyTimerId) return 0;
  // Translator results for other requests are dispatched here too, so callbacks and reply messages
  // can run while iIdentifyAgent is still waiting.
  DispatchMessage(&msg);
  return 0;
}

// Packs target, instance, query kind and read community into a query block, starts the query in
// UNITPROF and polls until there is an answer, the limit passes or the window or program ends. The
// aids change only when the result holds an entry for this target and instance. kAgentAbandoned
// stands for a wait broken off or a query cancelled or shut down; a timeout gives kAgentNoAid.
int CAgentSrv::iIdentifyAgent() {
  if (!m_hWnd || corlan::bIsAddrNull(m_target) || m_lSession <= 0 || !IsWindow(m_hWnd)) return kAgentNotMade;

  // Shared, because the block is read by another module.
  HGLOBAL query = TRACKED_ALLOC(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kQuerySize);
  if (!query) return kAgentNoMemory;
  std::uint8_t* q = TRACKED_LOCK(query);
  if (!q) {
    TRACKED_FREE(query);
    return kAgentNoMemory;
  }
  WriteLe16(q + kQueryWindow, m_hWnd.value());
  WriteLe16(q + kQueryVersion, 1);
  corlan::CopyNetAddr(q + kQueryTarget, m_target);
  std::memcpy(q + kQueryInstance, m_defaultInstance, kMibInstanceSize);
  WriteLe16(q + kQueryKind, m_wQueryKind);
  CopyText(reinterpret_cast<char*>(q + kQueryCommunity), kQueryCommunitySize, m_szRead);
  TRACKED_UNLOCK(query);

  // The window handle in the name tells the requests of several agent objects apart.
  char requester[32];
  std::snprintf(requester, sizeof requester, "AgentObj%d", int(m_hWnd.value()));

  HINSTANCE library = LoadLibrary(kUnitProf);
  // LoadLibrary reports errors as values up to 32, so a test for null would not be enough.
  if (library.value() <= 32) {
    TRACKED_FREE(query);
    return kAgentNoAid;
  }
  auto request = reinterpret_cast<ProfileRequestProc>(GetProcAddress(library, "iRequestProfileInfo"));
  auto info = reinterpret_cast<ProfileInfoProc>(GetProcAddress(library, "iGetProfileInfo"));
  // Used on every way out once the library is loaded. The library must stay loaded through the
  // whole wait, since request and info point into it.
  auto release = [&] {
    TRACKED_FREE(query);
    FreeLibrary(library);
  };
  if (!request || !info) {
    release();
    return kAgentNoAid;
  }
  int number = request(requester, query);
  if (number <= 0) {
    release();
    return kAgentNoAid;
  }

  // Between polls the task sleeps until the next tick or until a message for
  // the hidden window arrives (a result, UNITPROF's socket notice). Every
  // message taken is followed by a poll: a socket notice left unanswered is
  // announced again at once while its data waits, and serving only those
  // would spin until the tick. Other windows stay unserved.
  HWND self = m_hWnd;
  TICKSETTIMER(self, kIdentifyTimerId, kIdentifyTickMs, 0, 0);
  const DWORD started = GetTickCount();
  HGLOBAL result;
  int answer = kProfilePending;
  int ended = 0;
  for (;;) {
    // A message served in the previous round may have destroyed the window. The check uses the
    // copied handle and comes before anything else touches the window or its timer.
    if (!IsWindow(self)) {
      ended = kAgentAbandoned;
      break;
    }
    // The poll comes before the sleep, so an answer that is already there costs no wait.
    answer = info(number, &result);
    if (answer != kProfilePending) break;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 it
    // gives 0x200, which is 512 ms.
    const DWORD elapsed = GetTickCount() - started;
    // Leaves the answer at kProfilePending, which ends as kAgentNoAid and not as abandoned.
    if (elapsed >= kIdentifyLimitMs) break;
    // The last sleep ends with the limit, not a tick after it.
    if (kIdentifyLimitMs - elapsed < kIdentifyTickMs)
      TICKSETTIMER(self, kIdentifyTimerId, UINT(kIdentifyLimitMs - elapsed), 0, 0);
    MSG msg;
    if (!GetMessage(&msg, self, 0, 0)) {
      // The program is ending: keep its quit for its own loop.
      PostQuitMessage(int(msg.wParam));
      ended = kAgentAbandoned;
      break;
    }
    ended = iServeIdentifyMessage(msg);
    if (ended) break;
  }
  if (IsWindow(self)) TICKKILLTIMER(self, kIdentifyTimerId);
  release();
  // A broken-off wait reads no aids, but a block already handed over is still freed.
  if (ended) {
    if (result) GlobalFree(result);
    return ended;
  }

  bool identified = false;
  if (result) {
    const std::uint8_t* r = static_cast<const std::uint8_t*>(GlobalLock(result));
    DWORD size = GlobalSize(result);
    if (r && size >= kResultEntries) {
      // The count comes from another module: never trusted past the block.
      std::size_t count = ReadLe16(r + kResultCount);
      // Whole entries that fit behind the header: a block with room for 3 entries that claims 5 is
      // read for 3.
      std::size_t fit = (size - kResultEntries) / kEntrySize;
      if (count > fit) count = fit;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = r + kResultEntries + i * kEntrySize;
        // Address and instance must both match, and the first entry that matches decides; later
        // ones are not looked at.
        if (!corlan::EqualNetAddr(e + kEntryTarget, m_target)) continue;
        if (std::memcmp(e + kEntryInstance, m_defaultInstance, kMibInstanceSize) != 0) continue;
        m_lAid1 = LONG(ReadLe32(e + kEntryAid1));
        m_lAid2 = LONG(ReadLe32(e + kEntryAid2));
        m_lAid3 = LONG(ReadLe32(e + kEntryAid3));
        // The aids are stored as they came, but a single 0 among them means the agent does not
        // count as identified.
        identified = m_lAid1 != 0 && m_lAid2 != 0 && m_lAid3 != 0;
        break;
      }
    }
    if (r) GlobalUnlock(result);
    GlobalFree(result);
  }
  if (answer == kProfileCancelled || answer == kProfileShutDown) return kAgentAbandoned;
  // A finished query that names no matching entry did not identify the agent.
  return answer == 0 && identified ? kAgentOk : kAgentNoAid;
}

// Identifies the agent first when the third aid is missing, which can hold the caller for the
// whole wait. The buffer is checked after that, so a call with null still fills the aids before it
// fails. Otherwise the VARSESS result is passed on as it is.
int CAgentSrv::iGetAgentNames(char* lpBuffer) {
  if (m_lAid3 == 0) {
    int r = iIdentifyAgent();
    if (r != 0) return r;
  }
  if (!lpBuffer) return kAgentNotMade;
  varsess::LockSession(m_lSession, 0);
  int r = varsess::GetAgentNames(m_lSession, m_lAid3, lpBuffer);
  varsess::UnlockSession(m_lSession);
  return r;
}

// Identifies first when needed, like iGetAgentNames, but turns any VARSESS failure into
// kAgentNoObject. Codes of a failed identification are returned unchanged.
int CAgentSrv::iCheckAgentObject(const char* lpArgument) {
  if (m_lAid3 == 0) {
    int r = iIdentifyAgent();
    if (r != 0) return r;
  }
  varsess::LockSession(m_lSession, 0);
  int r = varsess::CheckAgentObject(m_lSession, m_lAid3, lpArgument);
  varsess::UnlockSession(m_lSession);
  return r != 0 ? kAgentNoObject : kAgentOk;
}

// --- slots ---

BOOL CAgentSrv::bInitRequestTable() {
  // An earlier table is dropped with all its waiting slots.
  if (m_hRequestTable) TRACKED_FREE(m_hRequestTable);
  m_hRequestTable = TRACKED_ALLOC(kTableFlags, DWORD(kSlotGrowth) * kSlotSize);
  // Stays 0 until the new block is ready, so a failure leaves no slots for the loops to walk.
  m_wSlotCount = 0;
  if (!m_hRequestTable) return FALSE;
  std::uint8_t* t = TRACKED_LOCK(m_hRequestTable);
  if (!t) {
    TRACKED_FREE(m_hRequestTable);
    m_hRequestTable = HGLOBAL();
    return FALSE;
  }
  // A slot with id 0 is free, so a zeroed block is an empty table.
  std::memset(t, 0, std::size_t(kSlotGrowth) * kSlotSize);
  TRACKED_UNLOCK(m_hRequestTable);
  m_wSlotCount = kSlotGrowth;
  m_wNextId = 1;
  return TRUE;
}

// Takes the first free slot, gives it an unused id and fills it in; a full table grows by
// kSlotGrowth and the search runs again. Returns 0 when there is no memory or the table is at its
// limit. The first request creates the table.
WORD CAgentSrv::wAddRequestSlot(HWND hReplyWnd, WORD wKind, DWORD lpCallback, UINT wReplyMsg) {
  if (!m_hRequestTable && !bInitRequestTable()) return 0;
  for (;;) {
    std::uint8_t* t = TRACKED_LOCK(m_hRequestTable);
    if (!t) return 0;
    std::uint8_t* freeSlot = nullptr;
    for (WORD i = 0; i < m_wSlotCount && !freeSlot; ++i)
      if (ReadLe16(t + i * kSlotSize + kSlotId) == 0) freeSlot = t + i * kSlotSize;
    if (freeSlot) {
      // After the wrap an id may still be held by a slot that waits for its
      // result: take the next one nobody holds.
      WORD id = 0;
      // Ids run from 1 to 65535 and skip 0: after 65535 comes 1. The table has at most 65535 slots
      // and one of them is free here, so at most 65534 ids are held and one full round finds an
      // unused one.
      for (DWORD tries = 0; tries < 0xFFFF && id == 0; ++tries) {
        WORD candidate = m_wNextId;
        m_wNextId = m_wNextId == 0xFFFF ? 1 : WORD(m_wNextId + 1);
        bool held = false;
        for (WORD i = 0; i < m_wSlotCount && !held; ++i) held = ReadLe16(t + i * kSlotSize + kSlotId) == candidate;
        if (!held) id = candidate;
      }
      if (id != 0) {
        WriteLe16(freeSlot + kSlotId, id);
        WriteLe16(freeSlot + kSlotKind, wKind);
        WriteLe32(freeSlot + kSlotCallback, lpCallback);
        WriteLe16(freeSlot + kSlotMessage, wReplyMsg);
        WriteLe16(freeSlot + kSlotWindow, hReplyWnd.value());
      }
      TRACKED_UNLOCK(m_hRequestTable);
      return id;
    }
    // The block must be unlocked before it is resized, because a locked block cannot move.
    TRACKED_UNLOCK(m_hRequestTable);
    // The slot count is a WORD, so growth stops before it would pass 65535.
    if (DWORD(m_wSlotCount) + kSlotGrowth > 0xFFFF) return 0;
    WORD grown = WORD(m_wSlotCount + kSlotGrowth);
    HGLOBAL bigger = GlobalReAlloc(m_hRequestTable, DWORD(grown) * kSlotSize, kTableFlags);
    if (!bigger) return 0;  // the old table stays as it was
    m_hRequestTable = bigger;
    t = TRACKED_LOCK(m_hRequestTable);
    if (!t) return 0;
    // Clears just the added slots; the earlier ones still wait for their results.
    std::memset(t + std::size_t(m_wSlotCount) * kSlotSize, 0, std::size_t(kSlotGrowth) * kSlotSize);
    TRACKED_UNLOCK(m_hRequestTable);
    // Raised last: if the lock above fails, the block is larger but the count still covers the old
    // slots alone.
    m_wSlotCount = grown;
  }
}

// Gives back the slot of a request that was not posted. Id 0 is turned away because it would match
// a free slot, and an unknown id changes nothing.
void CAgentSrv::vFreeRequestSlot(WORD wId) {
  if (!m_hRequestTable || wId == 0) return;
  std::uint8_t* t = TRACKED_LOCK(m_hRequestTable);
  if (!t) return;
  for (WORD i = 0; i < m_wSlotCount; ++i) {
    std::uint8_t* s = t + i * kSlotSize;
    if (ReadLe16(s + kSlotId) == wId) {
      std::memset(s, 0, kSlotSize);
      break;
    }
  }
  TRACKED_UNLOCK(m_hRequestTable);
}

// The number of requests whose result has not yet been matched; 0 also when the table cannot be
// locked.
int CAgentSrv::iPendingCount() const {
  if (!m_hRequestTable) return 0;
  const std::uint8_t* t = static_cast<const std::uint8_t*>(GlobalLock(m_hRequestTable));
  if (!t) return 0;
  int n = 0;
  for (WORD i = 0; i < m_wSlotCount; ++i) n += ReadLe16(t + i * kSlotSize + kSlotId) != 0;
  GlobalUnlock(m_hRequestTable);
  return n;
}

// --- sending ---

int CAgentSrv::iBuildHpd(HGLOBAL hList, WORD wKind, HGLOBAL hStart, const BYTE* lpTarget, const char* lpszCommunity,
                         WORD wDeviceType, WORD wOption1, WORD wOption2, HGLOBAL* lphHpd) {
  *lphHpd = HGLOBAL();
  // Takes over hList: on failure it is freed here, on success it goes with the HPD, as does the
  // descriptor. hStart stays the caller's in both cases.
  HGLOBAL descriptor = varpack::MakeDescriptor(nullptr, hList, -1, wKind, 0);
  if (!descriptor) {
    varsess::FreeNameList(hList);
    return kAgentNoMibService;
  }
  HGLOBAL hpd = varpack::BuildHpd(nullptr, hList, descriptor, hStart, 0, m_hWnd, wOption2, wOption1, 0, lpTarget,
                                  lpszCommunity, wDeviceType);
  if (!hpd) {
    varsess::FreeNameList(hList);
    TRACKED_FREE(descriptor);
    return kAgentNoMibService;
  }
  *lphHpd = hpd;
  return 0;
}

// Writes the reply window and the slot id into the HPD; bDispatchResult finds the slot by that
// tag. After a 0 the HPD is out of the caller's hands, after any other value the caller still has
// to free it.
int CAgentSrv::iPostHpd(WORD wId, HGLOBAL hHpd) {
  if (!hHpd || !m_hWnd) return kAgentNotMade;
  std::uint8_t* p = static_cast<std::uint8_t*>(GlobalLock(hHpd));
  if (!p) return kAgentNotMade;
  WriteLe16(p + translator::kHpdHwndReply, m_hWnd.value());
  WriteLe16(p + translator::kHpdTag, wId);
  GlobalUnlock(hHpd);
  return iPostXltrRequest(hHpd) == 0 ? 0 : kAgentNotMade;
}

// The common path of all send forms. It returns kAgentOk once the request is posted; the result
// follows later. Codes from identification, VARSESS and VARPACK are passed on unchanged. Name
// list, slot, instances and HPD are taken in that order, and each failure gives back what is held
// by then.
int CAgentSrv::iSend(const Request& r) {
  if (r.outId) *r.outId = 0;
  if (!m_hWnd || (!r.target && corlan::bIsAddrNull(m_target)) || m_lSession <= 0 || (!r.callback && !r.replyMsg) ||
      !r.names)
    return kAgentNotMade;
  const bool set = r.kind == translator::kKindSet;
  if (set && !r.values) return kAgentNotMade;

  // The names go to VARSESS in a block of the program's own.
  std::size_t length = std::strlen(r.names);
  HGLOBAL copy = TRACKED_ALLOC(GMEM_MOVEABLE, DWORD(length + 1));
  if (!copy) return kAgentNotMade;
  char* names = reinterpret_cast<char*>(TRACKED_LOCK(copy));
  if (!names) {
    TRACKED_FREE(copy);
    return kAgentNotMade;
  }
  std::memcpy(names, r.names, length + 1);

  // Identification works on the object's own target, even when the request names another one. With
  // no target set in the object it fails and so does the send.
  if (!r.skipIdent && (m_lAid1 == 0 || m_lAid2 == 0 || m_lAid3 == 0)) {
    int identified = iIdentifyAgent();
    if (identified != 0) {
      TRACKED_UNLOCK(copy);
      TRACKED_FREE(copy);
      return identified;
    }
  }

  HGLOBAL list;
  varsess::LockSession(m_lSession, 0);
  int listed;
  if (r.named) {
    // The aids stand at offsets 0, 4 and 8 and the query kind at 16; the bytes between and after
    // them stay 0.
    std::uint8_t ident[varsess::kIdentBlockSize] = {};
    WriteLe32(ident + 0, DWORD(m_lAid1));
    WriteLe32(ident + 4, DWORD(m_lAid2));
    WriteLe32(ident + 8, DWORD(m_lAid3));
    WriteLe16(ident + 16, m_wQueryKind);
    listed = varsess::MakeNamedList(m_lSession, r.skipIdent ? nullptr : ident, names, &list);
  } else {
    listed = varsess::MakeNameList(m_lSession, r.skipIdent ? 0 : m_lAid3, names, 0, r.count, &list);
  }
  varsess::UnlockSession(m_lSession);
  TRACKED_UNLOCK(copy);
  TRACKED_FREE(copy);
  if (listed != 0) return listed;

  // Taken after the name list, so a name that does not resolve uses up no slot. The caller gets
  // the id before the post and therefore knows it before a result can arrive.
  WORD id = wAddRequestSlot(r.replyWnd, r.kind, r.callback, r.replyMsg);
  if (r.outId) *r.outId = id;
  if (id == 0) {
    varsess::FreeNameList(list);
    return kAgentNotMade;
  }
  // From here every failure gives the slot back.
  auto fail = [&](int code) {
    vFreeRequestSlot(id);
    if (r.outId) *r.outId = 0;
    return code;
  };

  // Both converters are called the same way, so start and end go through the same one.
  auto convert = r.ex ? &varpack::MakeInstanceEx : &varpack::MakeInstance;
  HGLOBAL start, end;
  if (r.start && convert(list, -1, r.start, &start) != 0) {
    varsess::FreeNameList(list);
    return fail(kAgentNotMade);
  }
  // An end has an effect only together with a start; alone it is converted and freed again.
  if (r.end && convert(list, -1, r.end, &end) != 0) {
    varsess::FreeNameList(list);
    if (start) TRACKED_FREE(start);
    return fail(kAgentNotMade);
  }
  auto freeInstances = [&] {
    if (start) TRACKED_FREE(start);
    if (end) TRACKED_FREE(end);
    start = end = HGLOBAL();
  };

  const BYTE* destination = m_target;
  char community[kWriteCommunityBuffer] = {};
  WORD deviceType = m_wDeviceType;
  if (r.target) {
    // For an explicit target, community and device type come from NOTEBASE, and the object's own
    // are left out. A set asks for the write community, every other kind for the read one.
    destination = r.target;
    deviceType = 0;
    notebase::GetCommunity(r.target, 0, set ? notebase::kWriteCommunity : notebase::kReadCommunity, community,
                           &deviceType);
    community[(set ? kWriteCommunityBuffer : kReadCommunityBuffer) - 1] = 0;
  } else {
    CopyText(community, sizeof community, set ? m_szWrite : m_szRead);
  }

  HGLOBAL hpd;
  int built = iBuildHpd(list, r.kind, start, destination, community, deviceType, r.option1, r.option2, &hpd);
  std::memset(community, 0, sizeof community);
  if (built != 0) {
    // The name list is not freed here, since iBuildHpd has already done so.
    freeInstances();
    return fail(built);
  }
  // The range end is made from the instance handles, so they go only after it.
  if (start && end) {
    int ranged = varpack::SetRangeEnd(hpd, start, end);
    if (ranged != 0) {
      freeInstances();
      varpack::FreeHpd(hpd);
      return fail(ranged);
    }
  }
  freeInstances();

  if (set) {
    const char* v = r.values;
    // One value per line, in the order of the names: "5\nabc" with count 2 sets "5" and then
    // "abc". With count 3 the pointer rests on the terminator and the third value is an empty
    // text.
    for (WORD i = 0; i < r.count; ++i) {
      const char* stop = std::strchr(v, '\n');
      std::size_t n = stop ? std::size_t(stop - v) : std::strlen(v);
      // A value is handed on as its own text, ended where its line ends.
      char value[256] = {};
      std::size_t take = n < sizeof value - 1 ? n : sizeof value - 1;
      std::memcpy(value, v, take);
      // 255 characters are the most a value may have. A longer one makes the whole send fail
      // instead of being written cut off.
      int setResult = n < sizeof value ? varpack::SetValue(hpd, i, value, WORD(take), nullptr) : varpack::kErrValueTooLong;
      if (setResult != 0) {
        varpack::FreeHpd(hpd);
        return fail(setResult);
      }
      v = stop ? stop + 1 : v + n;
    }
  }

  // A failed post leaves the HPD here to be freed; after a successful one it must not be touched
  // again.
  if (iPostHpd(id, hpd) != 0) {
    varpack::FreeHpd(hpd);
    return fail(kAgentNotMade);
  }
  return kAgentOk;
}

// Reads or walks wCount names from one optional instance; a null lpInstance sends none.
int CAgentSrv::iSendRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, WORD wCount,
                            const BYTE* lpTarget, WORD wKind, const BYTE* lpInstance, WORD* lpId, WORD wOption1,
                            WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd) {
  Request r(lpCallback, wReplyMsg, lpszNames, lpTarget, wKind, lpId, wOption1, wOption2, bSkipIdent, hReplyWnd);
  r.count = wCount;
  r.start = lpInstance;
  return iSend(r);
}

// Differs from iSendRequest just in the VARPACK call that converts the instance.
int CAgentSrv::iSendRequestEx(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, WORD wCount,
                              const BYTE* lpTarget, WORD wKind, const BYTE* lpInstance, WORD* lpId, WORD wOption1,
                              WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd) {
  Request r(lpCallback, wReplyMsg, lpszNames, lpTarget, wKind, lpId, wOption1, wOption2, bSkipIdent, hReplyWnd);
  r.count = wCount;
  r.start = lpInstance;
  r.ex = true;
  return iSend(r);
}

// Takes no count: VARSESS resolves the names as a named list, using all three aids and the query
// kind unless bSkipIdent is set.
int CAgentSrv::iSendNamedRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const BYTE* lpTarget,
                                 WORD wKind, const BYTE* lpInstance, WORD* lpId, WORD wOption1, WORD wOption2,
                                 BOOL bSkipIdent, HWND hReplyWnd) {
  Request r(lpCallback, wReplyMsg, lpszNames, lpTarget, wKind, lpId, wOption1, wOption2, bSkipIdent, hReplyWnd);
  r.named = true;
  r.start = lpInstance;
  return iSend(r);
}

// Adds an end instance, which bounds the walk only when lpStart is given as well.
int CAgentSrv::iSendRangeRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, WORD wCount,
                                 const BYTE* lpTarget, WORD wKind, const BYTE* lpStart, const BYTE* lpEnd, WORD* lpId,
                                 WORD wOption1, WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd) {
  Request r(lpCallback, wReplyMsg, lpszNames, lpTarget, wKind, lpId, wOption1, wOption2, bSkipIdent, hReplyWnd);
  r.count = wCount;
  r.start = lpStart;
  r.end = lpEnd;
  return iSend(r);
}

// lpszValues holds the values separated by line feeds, one for each of the wCount names.
int CAgentSrv::iSendSetRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const char* lpszValues,
                               WORD wCount, const BYTE* lpTarget, const BYTE* lpInstance, WORD* lpId, WORD wOption1,
                               WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd) {
  return iSendSet(false, lpCallback, wReplyMsg, lpszNames, lpszValues, wCount, lpTarget, lpInstance, lpId, wOption1,
                  wOption2, bSkipIdent, hReplyWnd);
}

int CAgentSrv::iSendSetRequestEx(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const char* lpszValues,
                                 WORD wCount, const BYTE* lpTarget, const BYTE* lpInstance, WORD* lpId,
                                 WORD wOption1, WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd) {
  return iSendSet(true, lpCallback, wReplyMsg, lpszNames, lpszValues, wCount, lpTarget, lpInstance, lpId, wOption1,
                  wOption2, bSkipIdent, hReplyWnd);
}

// Fixes the kind to kKindSet, which makes iSend demand values and use the write community.
int CAgentSrv::iSendSet(bool bEx, DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const char* lpszValues,
                        WORD wCount, const BYTE* lpTarget, const BYTE* lpInstance, WORD* lpId, WORD wOption1,
                        WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd) {
  Request r(lpCallback, wReplyMsg, lpszNames, lpTarget, translator::kKindSet, lpId, wOption1, wOption2, bSkipIdent,
            hReplyWnd);
  r.values = lpszValues;
  r.count = wCount;
  r.start = lpInstance;
  r.ex = bEx;
  return iSend(r);
}

// Sends an HPD that is already built once more under a new slot. iPostHpd overwrites its old reply
// window and tag, so the result finds the new slot. wKind is just noted in the slot and does not
// change the HPD.
int CAgentSrv::iRepostRequest(DWORD lpCallback, UINT wReplyMsg, HGLOBAL hHpd, WORD* lpId, WORD wKind,
                              HWND hReplyWnd) {
  if (lpId) *lpId = 0;
  if (!hHpd) return kAgentNotMade;
  // The HPD is the object's from here: every failure frees it.
  if (!m_hWnd || (!lpCallback && !wReplyMsg)) {
    varpack::FreeHpd(hHpd);
    return kAgentNotMade;
  }
  WORD id = wAddRequestSlot(hReplyWnd, wKind, lpCallback, wReplyMsg);
  if (id == 0) {
    varpack::FreeHpd(hHpd);
    return kAgentNotMade;
  }
  if (lpId) *lpId = id;
  if (iPostHpd(id, hHpd) != 0) {
    vFreeRequestSlot(id);
    if (lpId) *lpId = 0;
    varpack::FreeHpd(hHpd);
    return kAgentNotMade;
  }
  return kAgentOk;
}

// --- results ---

WORD CAgentSrv::wResultCode(BYTE bStatus, BYTE bErrorIndex) {
  // The status goes into the high byte and its kind into the low one: status 3 gives 768 plus the
  // kind. SNMP error 2, noSuchName, has a kind of its own so that callers can tell it from other
  // errors.
  if (bStatus != 0) {
    WORD kind = bStatus == translator::kStTimeout ? kAgentTimeout
                : bStatus == translator::kStSnmpErrorBase + 2 ? kAgentNoSuchName
                                                               : kAgentXltrErr;
    return WORD(bStatus * 256 + kind);
  }
  // With status 0 an error index still marks a failure, and the high byte is then 0.
  return bErrorIndex != 0 ? WORD(kAgentBadIndex) : WORD(kAgentOk);
}

// The translator passes the HPD handle in the low word of lParam.
LRESULT CAgentSrv::OnXltrResult(WPARAM, LPARAM lParam) {
  bDispatchResult(HGLOBAL(LOWORD(DWORD(lParam))));
  return 0;
}

void CAgentSrv::vDeliver(WORD wId, DWORD lpCallback, UINT wReplyMsg, HWND hReplyWnd, WORD wCode, HGLOBAL hHpd,
                         std::uint8_t* lpHpd) {
  // By message, wParam carries the code, the low word of lParam the id and the high word the HPD
  // handle, and the receiver becomes the HPD's owner. By callback the HPD stays here and is freed
  // on return, so the callback must copy what it wants to keep.
  if (wReplyMsg) {
    HWND to = hReplyWnd ? hReplyWnd : ::GetParent(m_hWnd);
    // Unlocked before the post, because the receiver may free the block as soon as it has the
    // message.
    if (lpHpd) GlobalUnlock(hHpd);
    LPARAM lParam = MAKELPARAM(wId, hHpd.value());
    if (::PostMessage(to, wReplyMsg, wCode, lParam)) return;
    // A full queue must not lose the result: hand it over at once instead.
    if (IsWindow(to)) {
      ::SendMessage(to, wReplyMsg, wCode, lParam);
      return;
    }
    // The receiving window is gone and nobody will take the HPD over.
    if (hHpd) FreeResultHpd(hHpd);
    return;
  }
  // A token that resolves to nothing skips the call, but the HPD is freed all the same.
  auto proc = reinterpret_cast<AgentResultProc>(win::ResolveFarCodeToken(lpCallback));
  if (proc) proc(wId, wCode, lpHpd);
  if (lpHpd) GlobalUnlock(hHpd);
  if (hHpd) FreeResultHpd(hHpd);
}

// Matches a result with its slot and delivers it. TRUE means a waiting request was ended, even if
// with an error. FALSE means no slot claimed the result, and a block that could be locked has been
// freed.
BOOL CAgentSrv::bDispatchResult(HGLOBAL hHpd) {
  if (!m_hRequestTable) {
    // No request can own it: freed, not left behind.
    FreeResultHpd(hHpd);
    return FALSE;
  }
  std::uint8_t* p = static_cast<std::uint8_t*>(GlobalLock(hHpd));
  if (!p) return FALSE;
  // Checked before the tag is read, since a shorter block does not hold the header fields.
  if (GlobalSize(hHpd) < translator::kHpdShortHeaderSize) {
    GlobalUnlock(hHpd);
    FreeResultHpd(hHpd);
    return FALSE;
  }
  WORD tag = ReadLe16(p + translator::kHpdTag);
  // Tag 0 would match a free slot in the search below.
  if (tag == 0) {
    GlobalUnlock(hHpd);
    FreeResultHpd(hHpd);
    return FALSE;
  }
  WORD id = 0, message = 0;
  DWORD callback = 0;
  HWND window;
  if (std::uint8_t* t = TRACKED_LOCK(m_hRequestTable)) {
    for (WORD i = 0; i < m_wSlotCount; ++i) {
      std::uint8_t* s = t + i * kSlotSize;
      if (ReadLe16(s + kSlotId) != tag) continue;
      callback = ReadLe32(s + kSlotCallback);
      message = ReadLe16(s + kSlotMessage);
      if (callback || message) {
        id = tag;
        window = HWND(ReadLe16(s + kSlotWindow));
        // Cleared before delivery, and the table is unlocked too, so the receiver can send again
        // from within its callback and even make the table grow. A second result with the same tag
        // finds no slot.
        std::memset(s, 0, kSlotSize);
      }
      break;
    }
    TRACKED_UNLOCK(m_hRequestTable);
  }
  if (id == 0) {
    GlobalUnlock(hHpd);
    FreeResultHpd(hHpd);
    return FALSE;
  }
  WORD code = wResultCode(p[translator::kHpdStatus], p[translator::kHpdErrorIndex]);
  if (ReadLe16(p + translator::kHpdDescriptor) == 0) {
    // Nothing can read such a result; the caller still learns that its
    // request ended, as an error without an HPD.
    GlobalUnlock(hHpd);
    FreeResultHpd(hHpd);
    vDeliver(id, callback, message, window, WORD(kAgentNoMibService), HGLOBAL(), nullptr);
    return TRUE;
  }
  // The lock goes along with the HPD: vDeliver unlocks it and either passes it on or frees it.
  vDeliver(id, callback, message, window, code, hHpd, p);
  return TRUE;
}
