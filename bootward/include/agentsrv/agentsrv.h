// CAgentSrv, the agent request object: the one road by which BOOTWARD and
// GRIDPOP send SNMP requests. It is the framework object of a hidden child
// window of its owner; each request (newline-separated MIB object names, an
// optional MibInstance, values for a set) becomes an HPD built through
// VARSESS and VARPACK, tagged with a request id of the object's own and posted
// to the program's translator. When the result comes back to the hidden
// window the pending slot of that id decides where it goes: a posted reply
// message (wParam the result code, lParam the id and the HPD handle) or a
// callback. Identification asks UNITPROF.DLL, loaded by name, and waits up
// to 61 s serving only the hidden window's own messages.
//
// Also here: hInitAgentXltr and vDeInitAgentXltr, how a program starts and
// stops its translator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agentrec/mibinstance.h"
#include "agentrec/profile.h"
#include "framework/wnd.h"
#include "win/types.h"

// Result codes (posted replies carry them in wParam; 106 to 108 with the HPD
// status in the high byte).
constexpr int kAgentOk = 0;
constexpr int kAgentNotMade = -1;
constexpr int kAgentNoMemory = 100;     // "not enough memory"
constexpr int kAgentNoAid = 101;        // "No AID"
constexpr int kAgentNoInstance = 102;   // "No Instance" (never produced here)
constexpr int kAgentNoMibService = 103; // "No mib service"
constexpr int kAgentOutOfSync = 104;    // "Out of Sync" (never produced here)
constexpr int kAgentBadIndex = 105;     // "Bad Index"
constexpr int kAgentTimeout = 106;      // "Timeout"
constexpr int kAgentNoSuchName = 107;   // "No such name"
constexpr int kAgentXltrErr = 108;      // "Xltr err"
constexpr int kAgentNoObject = 109;     // "No object"
constexpr int kAgentAbandoned = 110;

// The wait of an identification, on the tick counter (0xEE48).
constexpr DWORD kIdentifyLimitMs = 61000;

// Starts the program's translator: its window class is `name` when `exact` is
// nonzero, else "<name><window in lower-case hex>" ("DefXltrClass<hex>" for a
// null name). The translator window, or 0.
HWND hInitAgentXltr(HINSTANCE hInstance, HWND hWnd, const char* name, BOOL exact);
void vDeInitAgentXltr();
// The class name hInitAgentXltr builds, into 80 characters.
void vAgentXltrClassName(HWND hWnd, const char* name, BOOL exact, char* out80);

// A callback: (request id, result code, locked HPD). It is held in a slot as
// a far code token (win::MakeFarCodeToken); the HPD pointer lives only for
// the call. A result that cannot be read (its HPD lost its descriptor)
// reaches the callback as code 103 with a null pointer.
using AgentResultProc = void (*)(WORD wId, WORD wResult, std::uint8_t* lpHpd);

// One pending request in the table, 12 bytes.
namespace agentsrv {
constexpr std::size_t kSlotSize = 12;
constexpr std::size_t kSlotId = 0;        // 16: 0 = free
constexpr std::size_t kSlotKind = 2;      // 16
constexpr std::size_t kSlotCallback = 4;  // 32: far code token, 0 = none
constexpr std::size_t kSlotMessage = 8;   // 16: reply message, 0 = none
constexpr std::size_t kSlotWindow = 10;   // 16: reply window, 0 = the owner
constexpr WORD kSlotGrowth = 100;
}  // namespace agentsrv

class CAgentSrv : public CWnd {
  DECLARE_DYNAMIC(CAgentSrv)
 public:
  explicit CAgentSrv(CWnd* pOwner);
  // With a whole target (no caller uses it).
  CAgentSrv(CWnd* pOwner, const BYTE* lpTarget, const char* lpszRead, const char* lpszWrite, WORD wDeviceType,
            LONG lAid1, LONG lAid2, LONG lAid3, WORD wQueryKind, const BYTE* lpInstance);
  ~CAgentSrv() override;

  virtual int iCheckAgentObject(const char* lpArgument);

  // --- target ---
  void vResetTarget();
  void vAssignNewTarget(const BYTE* lpTarget, const char* lpszRead, const char* lpszWrite, WORD wDeviceType,
                        LONG lAid1, LONG lAid2, LONG lAid3, WORD wQueryKind, const BYTE* lpInstance);
  void vGetAgentTriple(LONG* lpAid1, LONG* lpAid2, LONG* lpAid3) const;
  void vGetTarget(BYTE* lpTarget, char* lpszRead, char* lpszWrite, WORD* lpDeviceType) const;
  void vAgentLocalAddress(BYTE* lpNetAddr) const;

  // --- identification and agent information ---
  int iIdentifyAgent();
  // 170 bytes: names at 4 (80) and 84 (86).
  int iGetAgentNames(char* lpBuffer);

  // --- requests: 0 when the HPD was handed to the translator ---
  int iSendRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, WORD wCount, const BYTE* lpTarget,
                   WORD wKind, const BYTE* lpInstance, WORD* lpId, WORD wOption1, WORD wOption2, BOOL bSkipIdent,
                   HWND hReplyWnd);
  int iSendRangeRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, WORD wCount, const BYTE* lpTarget,
                        WORD wKind, const BYTE* lpStart, const BYTE* lpEnd, WORD* lpId, WORD wOption1, WORD wOption2,
                        BOOL bSkipIdent, HWND hReplyWnd);
  int iSendSetRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const char* lpszValues, WORD wCount,
                      const BYTE* lpTarget, const BYTE* lpInstance, WORD* lpId, WORD wOption1, WORD wOption2,
                      BOOL bSkipIdent, HWND hReplyWnd);
  int iRepostRequest(DWORD lpCallback, UINT wReplyMsg, HGLOBAL hHpd, WORD* lpId, WORD wKind, HWND hReplyWnd);
  int iSendNamedRequest(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const BYTE* lpTarget, WORD wKind,
                        const BYTE* lpInstance, WORD* lpId, WORD wOption1, WORD wOption2, BOOL bSkipIdent,
                        HWND hReplyWnd);
  int iSendRequestEx(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, WORD wCount, const BYTE* lpTarget,
                     WORD wKind, const BYTE* lpInstance, WORD* lpId, WORD wOption1, WORD wOption2, BOOL bSkipIdent,
                     HWND hReplyWnd);
  int iSendSetRequestEx(DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const char* lpszValues,
                        WORD wCount, const BYTE* lpTarget, const BYTE* lpInstance, WORD* lpId, WORD wOption1,
                        WORD wOption2, BOOL bSkipIdent, HWND hReplyWnd);

  // --- slots and results ---
  // Takes a slot: the request id, or 0 (no memory, or every id in use).
  WORD wAddRequestSlot(HWND hReplyWnd, WORD wKind, DWORD lpCallback, UINT wReplyMsg);
  // Frees the slot of a request that failed before its HPD was handed on.
  void vFreeRequestSlot(WORD wId);
  // (hpd_status, hpd_errorIndex) -> the result code.
  static WORD wResultCode(BYTE bStatus, BYTE bErrorIndex);
  BOOL bDispatchResult(HGLOBAL hHpd);
  LRESULT OnXltrResult(WPARAM wParam, LPARAM lParam);

  // For tests and diagnostics.
  LONG lSession() const { return m_lSession; }
  WORD wSlotCount() const { return m_wSlotCount; }
  WORD wNextId() const { return m_wNextId; }
  int iPendingCount() const;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  struct Request;
  BOOL bCreateHandler(CWnd* pOwner);
  BOOL bInitRequestTable();
  int iSend(const Request& r);
  // The set forms differ only in the extended flag.
  int iSendSet(bool bEx, DWORD lpCallback, UINT wReplyMsg, const char* lpszNames, const char* lpszValues, WORD wCount,
               const BYTE* lpTarget, const BYTE* lpInstance, WORD* lpId, WORD wOption1, WORD wOption2,
               BOOL bSkipIdent, HWND hReplyWnd);
  int iBuildHpd(HGLOBAL hList, WORD wKind, HGLOBAL hStart, const BYTE* lpTarget, const char* lpszCommunity,
                WORD wDeviceType, WORD wOption1, WORD wOption2, HGLOBAL* lphHpd);
  int iPostHpd(WORD wId, HGLOBAL hHpd);
  int iServeIdentifyMessage(const MSG& msg);
  void vDeliver(WORD wId, DWORD lpCallback, UINT wReplyMsg, HWND hReplyWnd, WORD wCode, HGLOBAL hHpd,
                std::uint8_t* lpHpd);

  LONG m_lSession = 0;
  LONG m_lAid1 = 0, m_lAid2 = 0, m_lAid3 = 0;
  HGLOBAL m_hRequestTable;
  WORD m_wSlotCount = 0;
  WORD m_wNextId = 1;
  BYTE m_target[11] = {};
  WORD m_wQueryKind = 0;
  char m_szRead[80] = {};
  char m_szWrite[80] = {};
  WORD m_wDeviceType = 0;
  BYTE m_defaultInstance[agentsrv::kMibInstanceSize] = {};
};
