// The translator's work area (one per program, kept per task) and the calls
// its modules make of one another.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "snmp/codec.h"
#include "translator/hpd.h"
#include "translator/index_coding.h"
#include "translator/link_forms.h"
#include "translator/template_lookup.h"
#include "translator/xltr.h"
#include "win/types.h"

namespace translator {

constexpr std::size_t kPendingEntries = 100;
constexpr UINT kTickId = 1000;
constexpr UINT kTickMs = 400;
constexpr int kBindFailed = -37;

enum Busy : WORD { kIdle = 0, kTranslating = 1, kScanning = 2, kReading = 3 };

// WalkContext block (movable, zero-filled, shareable), 16-bit fields.
constexpr std::size_t kWalkBytesUsed = 0;
constexpr std::size_t kWalkRowSize = 2;
constexpr std::size_t kWalkRowsDone = 4;
constexpr std::size_t kWalkFlags = 6;
constexpr std::size_t kWalkRecordSize = 8;
constexpr std::size_t kWalkContextSize = 10;
constexpr WORD kWalkRetransmitted = 0x1;

struct PendingEntry {
  DWORD key = 0;
  DWORD requestId = 0;
  HGLOBAL record;  // null = free
  WORD ticksLeft = 0;
  HGLOBAL walk;
  // The send went over the asynchronous link. hpd_link keeps 2 once a record
  // went that way, so it cannot tell where a later send of the record went.
  bool async = false;
  BYTE destKind = 0;  // hpd_dest's kind byte at the send
  // A walk's library template: the copy its rows write into (the counts of a
  // text index) lives as long as the walk.
  std::shared_ptr<SvcTemplate> libraryTemplate;
};

// One transport library: its handle, bound flag and entry points.
struct Link {
  HINSTANCE module;
  bool bound = false;
  links::InitProc init = nullptr;
  links::ReleaseProc release = nullptr;
  links::IpSendProc send = nullptr;
  links::IpxSendProc ipxSend = nullptr;
  links::ReadProc read = nullptr;
  links::NvIpReadProc nvRead = nullptr;
  links::IpxReadProc ipxRead = nullptr;
  links::CancelProc cancel = nullptr;
  links::HostIdProc hostId = nullptr;
  links::IpxAddressProc ipxAddress = nullptr;
  links::HostByNameProc hostByName = nullptr;
  links::NvIpHostByNameProc nvHostByName = nullptr;
  links::EchoProc echo = nullptr;
  links::SelfIdentifyProc selfIdentify = nullptr;
};

struct SerLink {
  HINSTANCE module;
  links::IsOutOfBandProc isOutOfBand = nullptr;
  links::AsyncSendProc writeTo = nullptr;
  links::CancelProc cancel = nullptr;
};

// A result the receiver's queue could not take; posted again on the next tick.
struct Undelivered {
  HWND window;
  UINT message = 0;
  HGLOBAL record;
};

struct XltrState {
  // Lifecycle.
  bool started = false;
  HINSTANCE instance;
  HWND notify;
  std::string className;
  bool classRegistered = false;
  HWND window;
  bool trapMode = false;
  UINT pktRcvdMessage = 0;
  bool timerStarted = false;
  bool destroying = false;

  // Work area.
  WORD busy = kIdle;
  WORD missed = 0;
  WORD trapListen = 0;
  std::array<BYTE, 10> ipxSource{};
  DWORD foreign = 0;
  DWORD unmatched = 0;
  DWORD undecodable = 0;
  DWORD reposts = 0;
  std::array<PendingEntry, kPendingEntries> pending;
  // A read notification refused while busy: served once the busy handler ends.
  bool readDeferred = false;
  std::deque<Undelivered> undelivered;

  TemplateLibrary library;
  SerLink ser;
  Link ws, nm, nvip, ipx;
  WORD netTicks = 2;
  WORD asyncTicks = 12;

  HGLOBAL trapTable;
  std::uint8_t* trapTableP = nullptr;
};

XltrState& State();

// --- snmpmain: result posting ---
// Posts (or keeps for the next tick) a finished record.
void DeliverResult(XltrState& s, HWND window, UINT message, HGLOBAL record);
// Frees a record nobody will receive, with its separate data block.
void DiscardRecord(HGLOBAL record);

// --- xltrmem ---
// Reallocates a record to header + fixed area + hpd_dataLen bytes; the new
// handle and locked pointer replace the old ones (the old block is freed).
int ReallocWithDataArea(HGLOBAL& handle, std::uint8_t*& p, std::size_t fixedSize);
HGLOBAL AllocWalkContext();
void FreeWalkContext(HGLOBAL& walk);
void AppendLockFailureLog();
// A new request id no pending entry holds.
DWORD NewUniqueRequestId(const XltrState& s);

// --- xltrstak ---
int BindTransports(XltrState& s);
void ReleaseTransports(XltrState& s);
void ReadSettings(XltrState& s);
// Sends a request datagram for a record; 0 or 11. async tells whether it
// went over the asynchronous link.
int SendForRecord(XltrState& s, HpdRef& rec, DWORD requestId, std::span<const std::uint8_t> datagram, bool sendTrap,
                  bool& async);
// Cancels a send on the link it went over.
void CancelForRecord(XltrState& s, const HpdRef& rec, DWORD requestId, bool async);
// The same by the destination kind, for an entry whose record is gone.
void CancelSend(XltrState& s, BYTE destKind, DWORD requestId, bool async);
// Reads and dispatches a datagram from the IP (ipx false) or IPX transport;
// true when one was read.
bool ReadTransport(XltrState& s, bool ipx);
Link* IpByPriority(XltrState& s);

// --- xltrtx ---
void TranslateRequest(XltrState& s, HGLOBAL record);
// True when a pending entry holds this very record for this key (the record
// was posted again while it waits).
bool HeldByPending(const XltrState& s, HGLOBAL record, DWORD key);
void TimeoutScan(XltrState& s);

// What a request or response holds while it is worked on.
struct Job {
  HGLOBAL handle;
  std::uint8_t* p = nullptr;
  HpdRef rec{nullptr, 0};
  SvcTemplate ownTemplate;
  SvcTemplate* tmpl = &ownTemplate;
  std::shared_ptr<SvcTemplate> keptTemplate;  // a walk's library copy
  TemplateHeader header;
  ByteArea fixed;
  ByteArea data;
  HGLOBAL lockedData;  // hpd_hData while locked
  HGLOBAL walk;
  std::uint8_t* walkP = nullptr;
  bool walkBuilt = false;  // created for this request, not yet in the table
  int entry = -1;
  DWORD requestId = 0;
  bool sentAsync = false;  // the last send went over the asynchronous link

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  void Bind(HGLOBAL h, std::uint8_t* block) {
    handle = h;
    p = block;
    rec = HpdRef(block, block ? GlobalSizeOf(h) : 0);
  }
  static std::size_t GlobalSizeOf(HGLOBAL h);
};

// Fetches the template of the job's record (or uses a kept copy) and reads
// its header and fixed area.
int LoadTemplate(XltrState& s, Job& job);
// Locks the data area: inline, or hpd_hData (106 when it does not lock).
int LockDataArea(Job& job);
// Sends the next get-next of a walk from the index fields as they are.
int SendWalkContinuation(XltrState& s, Job& job, int entry);
// Unlocks everything the job holds and posts the record with |status|.
void FinishJob(XltrState& s, Job& job, int status, UINT message = WM_XLTR_RESULT);
void ReleaseJob(Job& job);
// The error path: also writes a locked walk's rows field and frees its walk
// context (and the pending entry that held it).
void FailJob(XltrState& s, Job& job, int status, UINT message = WM_XLTR_RESULT);
// The rows field of a walk: 0, or 56, 57, 111, 2.
int WriteRowsField(Job& job);

// --- xltrrx ---
// Decodes and dispatches one received datagram; returns what
// hProcessSNMPDataServer returns.
HGLOBAL DispatchDatagram(XltrState& s, std::span<const std::uint8_t> bytes, BYTE link, const BYTE* ipxSender,
                        bool fromCaller = false);

// --- xltrtrap ---
int SetTrapTable(XltrState& s, HGLOBAL table);
void UnlockTrapTable(XltrState& s);
HGLOBAL TranslateTrap(XltrState& s, const snmp::Message& msg, BYTE link, bool fromCaller);

// --- xltrbox ---
void ShowXltrBox(const char* text);

}  // namespace translator
