// Request translation: a record into one SNMPv1 PDU by its service template,
// sent over the transport for its destination and kept in the pending table
// until its response comes or its time runs out; the send-trap road; the
// timeout scan with the one retransmission a walk gets per row.
#include <algorithm>
#include <cstring>
#include <vector>

#include "corlan/corlan.h"
#include "translator/trapinfo.h"
#include "translator/value_coding.h"
#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

namespace {

// Rests on the numeric order of the kind constants: the walk kinds must stay one unbroken run from
// kKindWalk to kKindRangedPackedWalk.
bool IsWalkKind(WORD kind) { return kind >= kKindWalk && kind <= kKindRangedPackedWalk; }
bool IsPackedKind(WORD kind) { return kind == kKindPackedWalk || kind == kKindRangedPackedWalk; }
bool IsRangedKind(WORD kind) { return kind == kKindRangedWalk || kind == kKindRangedPackedWalk; }

std::span<const std::uint8_t> CommunityBytes(std::string_view c) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
}

// A record can lengthen the default wait but not shorten it. Against a default of 12 ticks, a
// timeout worth 5 ticks gives 12 and one worth 20 gives 20; part ticks are dropped.
WORD TicksFor(const XltrState& s, const HpdRef& rec, bool async) {
  WORD fallback = async ? s.asyncTicks : s.netTicks;
  return std::max<WORD>(fallback, WORD(rec.hpd_timeoutMs() / kTickMs));
}

// The first item of a request's varbinds: after the header, and for walks
// after a rows item that follows it.
std::size_t RequestCursor(Job& job) {
  std::size_t cursor = 1;
  if (IsWalkKind(job.header.kind) && job.tmpl->item(1).op() == kOpRows) cursor = 2;
  return cursor;
}

// Binds the varbinds of a request from the template items at cursor on.
int BuildVarbinds(Job& job, std::size_t cursor, bool firstRequest, snmp::Message& msg) {
  SvcTemplate& tmpl = *job.tmpl;
  const WORD kind = job.header.kind;
  const BYTE destKind = job.rec.hpd_dest().kind();
  SubIds buffer, instance, oid;
  std::size_t vb = 0;
  std::size_t i = cursor;
  // The guard bounds the loop by the template's capacity, so a template without an end item gives
  // an error instead of running on.
  for (std::size_t guard = 0; guard <= tmpl.item_capacity(); ++guard) {
    TemplateItemRef item = tmpl.item(i);
    WORD op = item.op();
    if (op == kOpEnd || (IsPackedKind(kind) && op == kOpRowPart)) return kStOk;
    if (!IsVarbindOp(op)) return kStNotVarbindItem;
    // A range whose start already lies past its end is refused before anything is sent.
    if (firstRequest && IsRangedKind(kind) && op == kOpIndexed) {
      bool past = false;
      if (int st = IsPastEnd(tmpl, job.fixed, past)) return st;
      if (past) return kStStartPastEnd;
    }
    InstanceResult r = BuildInstance(tmpl, i, job.fixed, kind, firstRequest && IsRangedKind(kind), buffer, instance);
    if (r.status) return r.status;
    if (int st = VarbindOid(tmpl, item, instance, oid)) return st;
    // The message was made with the header's varbind count. A template listing more varbind items
    // than that fails here instead of writing past the list.
    if (vb >= msg.varbinds.size()) return kStBindFailed;
    msg.varbinds[vb].oid = oid;
    if (kind == kKindSet || kind == kKindSendTrap) {
      snmp::Value value;
      EncodeResult e = EncodeValue(item, tmpl.item(r.next), job.data, destKind, value);
      if (e.status) return kStBindFailed;
      msg.varbinds[vb].value = std::move(value);
      // The item at r.next - 1 counts among itemsUsed, so one is taken off: r.next 3 with two
      // items used leads to item 4.
      i = r.next + e.itemsUsed - 1;
    } else {
      msg.varbinds[vb].value = snmp::Value::Null();
      i = r.next;
      // A read sends Null, so the items that only describe how to store the value are skipped up
      // to the next varbind, row part or end.
      for (WORD o = tmpl.item(i).op(); !(o == kOpEnd || IsVarbindOp(o) || o == kOpRowPart); o = tmpl.item(i).op()) ++i;
    }
    ++vb;
  }
  return kStNotVarbindItem;
}

int EncodeAndSend(XltrState& s, Job& job, const snmp::Message& msg, DWORD requestId, bool sendTrap) {
  std::vector<std::uint8_t> bytes;
  if (snmp::Encode(msg, bytes) != snmp::Error::Ok) return kStEncodeFailed;
  return SendForRecord(s, job.rec, requestId, bytes, sendTrap, job.sentAsync);
}

// The trap's TrapInfo comes from the record's hData block, while its varbind values come from the
// inline data that Translate has already bound. A sent trap takes no pending entry.
int SendTrap(XltrState& s, Job& job) {
  HGLOBAL block = job.rec.hpd_hData();
  if (!block) return kStCreateFailed;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!p) return kStLockFailed;
  // Noted right after the lock, so that ReleaseJob undoes it whichever return is taken below.
  job.lockedData = block;
  TrapInfoRef info(p, GlobalSize(block));
  if (!info.Valid()) return kStCreateFailed;
  std::size_t count = ReadLe16(p + kTrapInfoOidCount);
  // The stored count is checked against both the fixed limit and what the block holds before any
  // sub-identifier is read.
  if (count > kTrapInfoMaxEnterprise || count > info.oid_count()) return kStCreateFailed;
  snmp::Oid enterprise;
  for (std::size_t i = 0; i < count; ++i) enterprise.push_back(info.oid(i));
  std::array<std::uint8_t, 4> agent{};
  std::memcpy(agent.data(), info.agent().address(), 4);
  std::string community(info.community());
  snmp::Message msg = snmp::MakeTrap(CommunityBytes(community), enterprise, agent, std::int32_t(info.generic()),
                                     std::int32_t(info.specific()), info.time(), job.header.varbindCount);
  if (int st = BuildVarbinds(job, RequestCursor(job), false, msg)) return st;
  return EncodeAndSend(s, job, msg, 1, true);
}

// Returns 0 once the request is sent, and then the pending entry holds the record. Any other
// status leaves the table unchanged, and TranslateRequest answers through FailJob.
int Translate(XltrState& s, Job& job, UINT& message) {
  const DWORD key = job.rec.request_key();
  for (const PendingEntry& e : s.pending) {
    // An entry with no ticks left does not block its key, since the next scan will resend or end
    // it.
    if (e.record && e.ticksLeft != 0 && e.key == key) return kStDuplicateKey;
  }
  // The slot is looked for before any work is done but filled only after the send, so a full table
  // costs nothing on the wire.
  int slot = -1;
  for (std::size_t i = 0; i < s.pending.size() && slot < 0; ++i) {
    if (!s.pending[i].record) slot = int(i);
  }
  if (slot < 0) return kStPendingFull;

  if (int st = LoadTemplate(s, job)) return st;
  const WORD kind = job.header.kind;
  job.rec.set_hpd_fixedSize(job.header.fixedSize);
  if (int st = CheckVarbindCount(job.header)) return st;

  if (job.rec.hpd_hasData() != 0) {
    // For a trap hData holds the TrapInfo, not values, so the values are taken from the record
    // itself.
    if (kind == kKindSendTrap || !job.rec.hpd_hData()) {
      job.data = InlineDataAreaOf(job.rec, job.header);
    } else if (int st = LockDataArea(job)) {
      return st;
    }
  }
  if (kind == kKindSendTrap) {
    message = WM_XLTR_TRAPSENT;
    return SendTrap(s, job);
  }

  snmp::PduType type;
  switch (kind) {
    case kKindGet: type = snmp::PduType::Get; break;
    case kKindGetNext: type = snmp::PduType::GetNext; break;
    case kKindSet: type = snmp::PduType::Set; break;
    case kKindWalk: case kKindRangedWalk: case kKindPackedWalk: case kKindRangedPackedWalk:
      type = snmp::PduType::GetNext;
      break;
    default: return kStBadKind;
  }
  const DWORD id = NewUniqueRequestId(s);

  if (IsWalkKind(kind)) {
    job.walk = AllocWalkContext();
    if (!job.walk) return kStNoMemory;
    // Marks the context as owned by this job, so that FinishJob frees it on any failure below. It
    // is set before the lock because the lock can fail too.
    job.walkBuilt = true;
    job.walkP = static_cast<std::uint8_t*>(GlobalLock(job.walk));
    if (!job.walkP) return kStLockFailed;
    std::size_t rows = 0;
    for (std::size_t i = 1; i < job.tmpl->item_capacity() && job.tmpl->item(i).op() != kOpEnd; ++i) {
      if (job.tmpl->item(i).op() == kOpRows) {
        rows = i;
        break;
      }
    }
    // A walk keeps its row layout in the rows item and reports its row count there, so a template
    // without one is refused.
    if (!rows) return kStNoRowsField;
    WriteLe16(job.walkP + kWalkRowSize, job.tmpl->item(rows).row_word());
    if (IsPackedKind(kind)) WriteLe16(job.walkP + kWalkRecordSize, job.tmpl->item(rows).length_word());
    if (job.rec.hpd_hasData() == 0) {
      // Reallocating can move the record, so the job is bound again and the template, fixed area
      // and data area are loaded anew; the old views would point into the former block.
      if (int st = ReallocWithDataArea(job.handle, job.p, job.header.fixedSize)) return st;
      job.Bind(job.handle, job.p);
      job.rec.set_hpd_hasData(1);
      if (int st = LoadTemplate(s, job)) return st;
      if (int st = LockDataArea(job)) return st;
    }
    // The rows write into the template (the counts of a text index): a
    // library copy must live as long as the walk.
    if (job.tmpl == &job.ownTemplate && job.ownTemplate.source() == TemplateSource::kLibrary) {
      job.keptTemplate = std::make_shared<SvcTemplate>(std::move(job.ownTemplate));
      job.tmpl = job.keptTemplate.get();
    }
  }

  std::string community(job.rec.hpd_community());
  snmp::Message msg = snmp::MakeRequest(type, CommunityBytes(community), std::int32_t(id), job.header.varbindCount);
  if (int st = BuildVarbinds(job, RequestCursor(job), true, msg)) return st;
  if (int st = EncodeAndSend(s, job, msg, id, false)) return st;

  // Filled only after the send has succeeded, so a failure above leaves the slot free.
  PendingEntry& e = s.pending[std::size_t(slot)];
  e.record = job.handle;
  e.key = job.rec.request_key();
  e.requestId = id;
  e.walk = job.walk;
  e.libraryTemplate = job.keptTemplate;
  e.async = job.sentAsync;
  e.destKind = job.rec.hpd_dest().kind();
  e.ticksLeft = TicksFor(s, job.rec, job.sentAsync);
  // The entry owns the walk context from here on. The record is then unlocked while it waits, and
  // TimeoutScan locks it again when it needs it.
  job.walkBuilt = false;
  ReleaseJob(job);
  return kStOk;
}

}  // namespace

// A kept template is used again rather than fetched, so that what the rows wrote into it survives
// between requests. The header and fixed area are read anew each time, which makes this the call
// to repeat after the record moves.
int LoadTemplate(XltrState& s, Job& job) {
  if (job.keptTemplate) {
    job.tmpl = job.keptTemplate.get();
  } else {
    job.tmpl = &job.ownTemplate;
    if (int st = FetchTemplate(job.rec, s.library, job.ownTemplate)) return st;
  }
  if (int st = ReadTemplateHeader(*job.tmpl, job.header)) return st;
  return FixedAreaOf(job.rec, job.header, job.fixed);
}

int LockDataArea(Job& job) {
  HGLOBAL block = job.rec.hpd_hData();
  if (!block) {
    job.data = InlineDataAreaOf(job.rec, job.header);
    return kStOk;
  }
  // Already locked by this job: a second lock would not be matched, because ReleaseJob unlocks
  // once.
  if (job.lockedData == block) return kStOk;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!p) return kStLockFailed;
  job.lockedData = block;
  // The view is limited to the record's own data length, as the block may be larger.
  job.data = ByteArea(p, GlobalSize(block)).Prefix(job.rec.hpd_dataLen());
  return kStOk;
}

// Each pointer is cleared along with its lock, so calling this twice unlocks nothing twice. It
// frees no memory: the record and the walk context live on.
void ReleaseJob(Job& job) {
  if (job.lockedData) GlobalUnlock(job.lockedData);
  job.lockedData = HGLOBAL();
  job.data = ByteArea();
  job.ownTemplate.Reset();
  job.tmpl = &job.ownTemplate;
  if (job.walkP && job.walk) GlobalUnlock(job.walk);
  job.walkP = nullptr;
  if (job.p) GlobalUnlock(job.handle);
  job.p = nullptr;
}

// Records how many rows a walk reached before its context goes. A context taken from a pending
// entry is freed here and its entry emptied; one built by this request is left to FinishJob, so
// neither is freed twice.
void FailJob(XltrState& s, Job& job, int status, UINT message) {
  if (job.walkP && job.tmpl->source() != TemplateSource::kNone) WriteRowsField(job);
  if (job.walk && !job.walkBuilt) {
    if (job.entry >= 0 && s.pending[std::size_t(job.entry)].walk == job.walk) s.pending[std::size_t(job.entry)] = PendingEntry();
    // Cleared so that ReleaseJob does not unlock a context that has been freed.
    job.walkP = nullptr;
    FreeWalkContext(job.walk);
  }
  FinishJob(s, job, status, message);
}

void FinishJob(XltrState& s, Job& job, int status, UINT message) {
  HWND reply;
  if (job.p && job.rec.Valid()) {
    // The status is stored without its sign: -7 and 7 both become 7.
    job.rec.set_hpd_status(BYTE(status < 0 ? -status : status));
    reply = job.rec.hpd_hwndReply();
  }
  if (job.walkBuilt) {
    job.walkP = nullptr;
    FreeWalkContext(job.walk);
    job.walkBuilt = false;
  }
  // The record is unlocked before it is delivered, since the receiver may free or reuse it at
  // once. The reply window was read above for the same reason.
  HGLOBAL handle = job.handle;
  ReleaseJob(job);
  DeliverResult(s, reply, message, handle);
}

int WriteRowsField(Job& job) {
  if (!job.walkP) return kStNoRowsField;
  SvcTemplate& tmpl = *job.tmpl;
  for (std::size_t i = 1; i < tmpl.item_capacity() && tmpl.item(i).op() != kOpEnd; ++i) {
    TemplateItemRef item = tmpl.item(i);
    if (item.op() != kOpRows) continue;
    WORD rows = ReadLe16(job.walkP + kWalkRowsDone);
    if (!job.fixed.Contains(item.offset(), item.size())) return kStNoHeaderItem;
    std::uint8_t* field = job.fixed.at(item.offset());
    switch (item.size()) {
      case 1:
        // The count must fit the field the template gives it: 300 rows in a 1-byte field is an
        // error, while a 2-byte or 4-byte field takes any 16-bit count.
        if (rows > 255) return kStTooManyRows;
        field[0] = BYTE(rows);
        return kStOk;
      case 2: WriteLe16(field, rows); return kStOk;
      case 4: WriteLe32(field, rows); return kStOk;
      default: return kStRowsFieldSize;
    }
  }
  return kStNoRowsField;
}

// Sends the next GetNext of a walk under a new id and in the same pending slot. The entry changes
// only after the send succeeds; its record, key and walk context stay as they are.
int SendWalkContinuation(XltrState& s, Job& job, int entry) {
  const DWORD id = NewUniqueRequestId(s);
  std::string community(job.rec.hpd_community());
  snmp::Message msg =
      snmp::MakeRequest(snmp::PduType::GetNext, CommunityBytes(community), std::int32_t(id), job.header.varbindCount);
  if (int st = BuildVarbinds(job, RequestCursor(job), false, msg)) return st;
  if (int st = EncodeAndSend(s, job, msg, id, false)) return st;
  PendingEntry& e = s.pending[std::size_t(entry)];
  e.requestId = id;
  e.async = job.sentAsync;
  e.destKind = job.rec.hpd_dest().kind();
  e.ticksLeft = TicksFor(s, job.rec, job.sentAsync);
  return kStOk;
}

// Both must match: a record reused with another key is a new request, not a repeat.
bool HeldByPending(const XltrState& s, HGLOBAL record, DWORD key) {
  return std::any_of(s.pending.begin(), s.pending.end(),
                     [&](const PendingEntry& e) { return e.record == record && e.key == key; });
}

void TranslateRequest(XltrState& s, HGLOBAL record) {
  auto* p = static_cast<std::uint8_t*>(GlobalLock(record));
  if (!p) return;
  Job job;
  job.Bind(record, p);
  if (!job.rec.Valid()) {
    // Too short to hold its own header: nothing to answer in.
    GlobalUnlock(record);
    return;
  }
  if (HeldByPending(s, record, job.rec.request_key())) {
    // Posted again while it waits: it is answered once, when that request ends.
    GlobalUnlock(record);
    return;
  }
  UINT message = WM_XLTR_RESULT;
  // A request that was sent gets no answer here; its pending entry leads to one later. A failure
  // and a sent trap are answered at once.
  if (int st = Translate(s, job, message)) {
    FailJob(s, job, st, message);
  } else if (message == WM_XLTR_TRAPSENT) {
    FinishJob(s, job, kStOk, message);
  }
}

void TimeoutScan(XltrState& s) {
  for (std::size_t i = 0; i < s.pending.size(); ++i) {
    PendingEntry& e = s.pending[i];
    if (!e.record) continue;
    // An entry set to 2 ticks is counted down by two scans and acted on by the third.
    if (e.ticksLeft > 0) {
      --e.ticksLeft;
      continue;
    }
    auto* p = static_cast<std::uint8_t*>(GlobalLock(e.record));
    if (!p) {
      // A block that does not lock is tried again at the next tick; a record
      // that no longer exists (freed by its owner, or reallocated for a new
      // request of its owner's) would be tried forever: its entry is emptied.
      if (GlobalFlags(e.record) == GMEM_INVALID_HANDLE) {
        // The record cannot be read any more, so the cancel uses the address kind kept in the
        // entry.
        CancelSend(s, e.destKind, e.requestId, e.async);
        FreeWalkContext(e.walk);
        e = PendingEntry();
      }
      continue;
    }
    Job job;
    job.Bind(e.record, p);
    if (!job.rec.Valid()) {
      GlobalUnlock(e.record);
      FreeWalkContext(e.walk);
      e = PendingEntry();
      continue;
    }
    CancelForRecord(s, job.rec, e.requestId, e.async);
    if (e.key != job.rec.request_key()) {
      // The owner reused the record for another request: this entry is stale
      // and its record belongs to that request now.
      GlobalUnlock(e.record);
      FreeWalkContext(e.walk);
      e = PendingEntry();
      continue;
    }
    job.entry = int(i);
    if (e.walk) {
      job.walk = e.walk;
      job.keptTemplate = e.libraryTemplate;
      job.walkP = static_cast<std::uint8_t*>(GlobalLock(e.walk));
      // A walk is sent again only while its flag is clear. The flag is set before the resend, so a
      // second timeout with it still set ends the walk, as does a failed resend.
      bool again = job.walkP && LoadTemplate(s, job) == kStOk &&
                   !(ReadLe16(job.walkP + kWalkFlags) & kWalkRetransmitted);
      if (again) {
        WriteLe16(job.walkP + kWalkFlags, ReadLe16(job.walkP + kWalkFlags) | kWalkRetransmitted);
        if (SendWalkContinuation(s, job, int(i)) == kStOk) {
          ReleaseJob(job);
          continue;
        }
      }
      // Rows already received stay in the record, and this tells the owner how many there are
      // despite the timeout status.
      if (job.walkP && job.tmpl->source() != TemplateSource::kNone) WriteRowsField(job);
      job.walkP = nullptr;
      FreeWalkContext(e.walk);
      job.walk = HGLOBAL();
    }
    // Emptied before the record is delivered. An owner that posts it again at once would otherwise
    // find it held by this entry, and HeldByPending would drop the new request.
    e = PendingEntry();
    FinishJob(s, job, kStTimeout);
  }
}

}  // namespace translator
