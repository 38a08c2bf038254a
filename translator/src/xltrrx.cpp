// Response translation: a decoded GetResponse matched with its waiting record
// through the pending table, checked against the record's template and
// written into it; the get-next rewrite; walks row after row until the table
// ends, the end index is passed, the data area is full or an error occurs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "corlan/corlan.h"
#include "translator/value_coding.h"
#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

namespace {

// An OCTET STRING or Opaque slot of a get-next result holds its length and a
// zero byte besides the bytes.
constexpr std::size_t kMaxGetNextOctets = 1440;

std::size_t CursorAfterHeader(Job& job) {
  std::size_t cursor = 1;
  WORD kind = job.header.kind;
  if (kind >= kKindWalk && kind <= kKindRangedPackedWalk && job.tmpl->item(cursor).op() == kOpRows) ++cursor;
  if (job.tmpl->item(cursor).op() == kOpMarker) ++cursor;
  return cursor;
}

std::size_t SkipToVarbind(SvcTemplate& tmpl, std::size_t i) {
  for (WORD o = tmpl.item(i).op(); !(o == kOpEnd || IsVarbindOp(o) || o == kOpRowPart); o = tmpl.item(i).op()) ++i;
  return i;
}

// 0 when the OID begins with the base; 33 when shorter, 9 when it differs.
int BaseTest(const snmp::Oid& oid, const SubIds& base) {
  if (oid.size() < base.size()) return kStShortOid;
  return std::equal(base.begin(), base.end(), oid.begin()) ? kStOk : kStOidMismatch;
}

// Ends a walk: the rows field is written in every case; a normal end posts
// the result of writing it.
void EndWalk(XltrState& s, Job& job, bool normal, int status) {
  int rows = WriteRowsField(job);
  job.walkP = nullptr;
  FreeWalkContext(job.walk);
  if (job.entry >= 0) s.pending[std::size_t(job.entry)] = PendingEntry();
  FinishJob(s, job, normal ? rows : status);
}

// A record without a data area gets one after its fixed area.
int AddDataArea(XltrState& s, Job& job) {
  if (job.rec.hpd_hasData() != 0) return kStOk;
  if (int st = ReallocWithDataArea(job.handle, job.p, job.header.fixedSize)) return st;
  job.Bind(job.handle, job.p);
  job.rec.set_hpd_hasData(1);
  return LoadTemplate(s, job);
}

void ReadGet(XltrState& s, Job& job, const snmp::Message& msg) {
  if (int st = AddDataArea(s, job)) return FailJob(s, job, st);
  if (int st = LockDataArea(job)) return FailJob(s, job, st);
  SvcTemplate& tmpl = *job.tmpl;
  std::size_t cursor = CursorAfterHeader(job);
  SubIds buffer, instance, base;
  for (const snmp::VarBind& vb : msg.varbinds) {
    TemplateItemRef item = tmpl.item(cursor);
    if (!IsVarbindOp(item.op())) return FailJob(s, job, kStNotVarbindItem);
    InstanceResult r = BuildInstance(tmpl, cursor, job.fixed, kKindGet, false, buffer, instance);
    if (r.status) return FailJob(s, job, r.status);
    if (int st = CheckValueTag(item.type(), vb.value.tag)) return FailJob(s, job, st);
    if (!tmpl.ReadOid(item.oid_offset(), base)) return FailJob(s, job, kStNoHeaderItem);
    if (int st = BaseTest(vb.oid, base)) return FailJob(s, job, st);
    if (vb.oid.size() - base.size() != instance.size() ||
        !std::equal(instance.begin(), instance.end(), vb.oid.begin() + std::ptrdiff_t(base.size()))) {
      return FailJob(s, job, kStInstanceMismatch);
    }
    DecodeResult d = DecodeValue(item, tmpl.item(r.next), vb.value, job.data);
    if (d.status) return FailJob(s, job, d.status);
    cursor = r.next + d.itemsUsed - 1;
  }
  // Fewer varbinds than the template asked for: not every value was written.
  if (msg.varbinds.size() < job.header.varbindCount) return FailJob(s, job, kStInstanceMismatch);
  FinishJob(s, job, kStOk);
}

std::size_t GetNextSlotSize(const snmp::Value& v) {
  switch (v.tag) {
    case kTagInteger: case kTagCounter: case kTagGauge: case kTagTimeTicks: return 4;
    case kTagOctetString: case kTagOpaque: return 2 + v.raw.size() + 1;
    case kTagOid: return 2 * v.oid.size() + 2;
    case kTagIpAddress: return corlan::kNetAddrSize;
    default: return 0;
  }
}

void ReadGetNext(XltrState& s, Job& job, const snmp::Message& msg) {
  if (int st = AddDataArea(s, job)) return FailJob(s, job, st);
  SvcTemplate& tmpl = *job.tmpl;
  // Sized by the slots themselves (each octet slot holds 3 bytes more than
  // its value), with the customary 100 spare bytes.
  std::size_t total = 100;
  for (const snmp::VarBind& vb : msg.varbinds) total += GetNextSlotSize(vb.value);
  if (HGLOBAL old = job.rec.hpd_hData()) {
    if (job.lockedData == old) GlobalUnlock(old);
    job.lockedData = HGLOBAL();
    // A data handle naming the record itself would free the block being written.
    if (old != job.handle) GlobalFree(old);
    job.rec.set_hpd_hData(HGLOBAL());
  }
  HGLOBAL block = GlobalAlloc(kHpdAllocFlags, DWORD(total));
  if (!block) return FailJob(s, job, kStNoMemory);
  job.rec.set_hpd_hData(block);
  auto* dp = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!dp) return FailJob(s, job, kStLockFailed);
  job.lockedData = block;
  ByteArea data(dp, total);

  std::size_t cursor = SkipToVarbind(tmpl, CursorAfterHeader(job));
  std::size_t oidAt = tmpl.item(cursor).oid_offset();
  std::size_t dataAt = 0;
  for (const snmp::VarBind& vb : msg.varbinds) {
    cursor = SkipToVarbind(tmpl, cursor);
    TemplateItemRef item = tmpl.item(cursor);
    if (!IsVarbindOp(item.op())) return FailJob(s, job, kStNotVarbindItem);
    // The whole returned OID over the fixed area, where the item now points.
    const std::size_t oidBytes = 2 + 2 * vb.oid.size();
    if (!job.fixed.Contains(oidAt, oidBytes)) return FailJob(s, job, kStOidTooLong);
    std::uint8_t* o = job.fixed.at(oidAt);
    WriteLe16(o, WORD(vb.oid.size()));
    for (std::size_t k = 0; k < vb.oid.size(); ++k) WriteLe16(o + 2 + 2 * k, WORD(vb.oid[k]));
    item.set_oid_offset(WORD(oidAt));
    oidAt += oidBytes;

    const snmp::Value& v = vb.value;
    std::size_t slot = GetNextSlotSize(v);
    if (slot == 0) {
      ++cursor;
      continue;
    }
    if (!data.Contains(dataAt, slot)) return FailJob(s, job, kStNoResponseBuffer);
    std::uint8_t* d = data.at(dataAt);
    switch (v.tag) {
      case kTagInteger:
        item.set_type(kTypeInteger);
        item.set_size(4);
        WriteLe32(d, std::uint32_t(v.number));
        break;
      case kTagCounter: case kTagGauge: case kTagTimeTicks:
        item.set_type(v.tag == kTagCounter ? kTypeCounter : v.tag == kTagGauge ? kTypeGauge : kTypeTimeTicks);
        item.set_size(4);
        WriteLe32(d, std::uint32_t(v.number));
        break;
      case kTagOctetString: case kTagOpaque:
        if (v.raw.size() >= kMaxGetNextOctets) return FailJob(s, job, kStValueCut);
        item.set_type(v.tag == kTagOpaque ? kTypeOpaque : kTypeOctets);
        item.set_size(WORD(v.raw.size() + 3));
        WriteLe16(d, WORD(v.raw.size()));
        if (!v.raw.empty()) std::memcpy(d + 2, v.raw.data(), v.raw.size());
        d[2 + v.raw.size()] = 0;
        break;
      case kTagOid:
        item.set_type(kTypeOid);
        item.set_size(4);
        WriteLe16(d, WORD(v.oid.size()));
        for (std::size_t k = 0; k < v.oid.size(); ++k) WriteLe16(d + 2 + 2 * k, WORD(v.oid[k]));
        break;
      case kTagIpAddress: {
        item.set_type(kTypeIpAddress);
        item.set_size(WORD(v.raw.size()));
        std::size_t n = std::min<std::size_t>(v.raw.size(), 10);
        d[0] = v.raw.size() == 4 ? corlan::kNetAddrIp : corlan::kNetAddrIpx;
        if (n) std::memcpy(d + 1, v.raw.data(), n);
        break;
      }
    }
    item.set_offset(WORD(dataAt));
    dataAt += slot;
    ++cursor;
  }
  // Fewer varbinds than the template asked for: items left unrewritten would
  // name places the new data block does not hold.
  if (msg.varbinds.size() < job.header.varbindCount) return FailJob(s, job, kStInstanceMismatch);
  FinishJob(s, job, kStOk);
}

// Asks for the next row, or ends the walk when the data area has no room for it.
void ContinueWalk(XltrState& s, Job& job) {
  WORD used = ReadLe16(job.walkP + kWalkBytesUsed);
  WORD rowSize = ReadLe16(job.walkP + kWalkRowSize);
  if (std::size_t(used) + rowSize >= job.rec.hpd_dataLen()) return EndWalk(s, job, false, kStDataAreaFull);
  if (int st = SendWalkContinuation(s, job, job.entry)) return EndWalk(s, job, false, st);
  ReleaseJob(job);
}

void ClearRetransmitted(Job& job) {
  WriteLe16(job.walkP + kWalkFlags, WORD(ReadLe16(job.walkP + kWalkFlags) & ~kWalkRetransmitted));
}

// The instance a returned OID carries after its column's base: the row it names.
bool InstanceLess(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void ReadWalkRow(XltrState& s, Job& job, const snmp::Message& msg) {
  if (int st = LockDataArea(job)) return FailJob(s, job, st);
  SvcTemplate& tmpl = *job.tmpl;
  const WORD kind = job.header.kind;
  const std::size_t rowSize = ReadLe16(job.walkP + kWalkRowSize);
  ByteArea row = job.data.From(ReadLe16(job.walkP + kWalkBytesUsed));
  // Fewer varbinds than the template asked for: the row is not whole.
  if (msg.varbinds.size() < job.header.varbindCount) return FailJob(s, job, kStInstanceMismatch);

  // Each column's get-next answers with the next row that has a value in that
  // column. The row is the lowest instance among the columns still in the
  // table; a column that answered from a later row has no value in this one,
  // and is asked again from this row next time. The table has ended when
  // every column has left it.
  struct Column {
    std::size_t item = 0;
    SubIds base;
    bool inTable = false;
  };
  std::vector<Column> columns(msg.varbinds.size());
  std::span<const std::uint32_t> rowInstance;
  bool haveRow = false;
  std::size_t cursor = CursorAfterHeader(job);
  for (std::size_t i = 0; i < msg.varbinds.size(); ++i) {
    const snmp::VarBind& vb = msg.varbinds[i];
    TemplateItemRef item = tmpl.item(cursor);
    if (!IsVarbindOp(item.op())) return FailJob(s, job, kStNotVarbindItem);
    Column& c = columns[i];
    c.item = cursor;
    if (!tmpl.ReadOid(item.oid_offset(), c.base)) return FailJob(s, job, kStNoHeaderItem);
    c.inTable = BaseTest(vb.oid, c.base) == kStOk;
    if (!c.inTable && item.op() != kOpIndexed) return EndWalk(s, job, true, 0);  // past the table
    if (c.inTable && item.op() == kOpIndexed) {
      std::span<const std::uint32_t> instance(vb.oid.data() + c.base.size(), vb.oid.size() - c.base.size());
      if (!haveRow || InstanceLess(instance, rowInstance)) rowInstance = instance;
      haveRow = true;
    }
    // The next varbind item: past this one's index items and a length item.
    std::size_t next = cursor + 1;
    while (tmpl.item(next).op() == kOpIndex || tmpl.item(next).op() == kOpEndIndex) ++next;
    if (tmpl.item(next).op() == kOpLength) ++next;
    cursor = next;
  }
  bool anyIndexed = false;
  for (const Column& c : columns) anyIndexed |= tmpl.item(c.item).op() == kOpIndexed;
  if (anyIndexed && !haveRow) return EndWalk(s, job, true, 0);  // every column has left the table

  ClearRetransmitted(job);
  if (row.Contains(0, rowSize)) std::memset(row.data(), 0, rowSize);
  SubIds buffer, rowOid;
  for (std::size_t i = 0; i < msg.varbinds.size(); ++i) {
    const snmp::VarBind& vb = msg.varbinds[i];
    const Column& c = columns[i];
    TemplateItemRef item = tmpl.item(c.item);
    const bool indexed = item.op() == kOpIndexed;
    const bool present = !indexed || (c.inTable && vb.oid.size() - c.base.size() == rowInstance.size() &&
                                      std::equal(rowInstance.begin(), rowInstance.end(),
                                                 vb.oid.begin() + std::ptrdiff_t(c.base.size())));
    if (present && CheckValueTag(item.type(), vb.value.tag) != kStOk) return FailJob(s, job, kStTagMismatch);
    std::span<const std::uint32_t> oid = vb.oid;
    if (!present) {
      rowOid = c.base;
      rowOid.insert(rowOid.end(), rowInstance.begin(), rowInstance.end());
      oid = rowOid;
    }
    InstanceResult r = ReadIndexFields(tmpl, c.item, oid, job.fixed, kind, IndexFor::kWalk, 0, buffer);
    if (r.status) return FailJob(s, job, r.status);
    if (kind == kKindRangedWalk && indexed) {
      bool past = false;
      if (int st = IsPastEnd(tmpl, job.fixed, past)) return FailJob(s, job, st);
      if (past) return EndWalk(s, job, true, 0);
    }
    if (!present) continue;  // an empty cell of this row
    TemplateItemRef next = tmpl.item(r.next);
    DecodeResult d = DecodeValue(item, next, vb.value, row);
    // A value longer than its field is cut to it; the rest of the table stays.
    if (d.status && d.status != kStValueCut) return FailJob(s, job, d.status);
    // A length item after a value of another type tells a cell that has a
    // value from an empty one (the row was cleared): it takes the value's
    // length on the wire, at least 1.
    if (d.itemsUsed == 1 && next.op() == kOpLength) {
      const std::size_t length = std::max<std::size_t>(1, std::min<std::size_t>(vb.value.raw.size(), 0xFF));
      if (next.size() >= 1 && row.Contains(next.offset(), next.size())) row.at(next.offset())[0] = std::uint8_t(length);
    }
  }
  WriteLe16(job.walkP + kWalkRowsDone, WORD(ReadLe16(job.walkP + kWalkRowsDone) + 1));
  WriteLe16(job.walkP + kWalkBytesUsed, WORD(ReadLe16(job.walkP + kWalkBytesUsed) + rowSize));
  ContinueWalk(s, job);
}

// One row part of a packed record into its destination (a data row at the
// part's offset, or an index field from its start).
int CopyRowPart(TemplateItemRef part, std::span<const std::uint8_t> record, ByteArea dest, bool intoIndex) {
  std::size_t from = part.row_word();
  std::size_t length = part.length_word();
  if (from > record.size() || length > record.size() - from) return kStValueCut;
  const std::uint8_t* src = record.data() + from;
  std::size_t at = intoIndex ? 0 : part.offset();
  switch (part.type()) {
    case kCopyBytes:
      if (!dest.Contains(at, length)) return kStNoResponseBuffer;
      if (length) std::memcpy(dest.at(at), src, length);
      return kStOk;
    case kCopyReversedInteger: {
      if (length < 1 || length > 4) return kStIntegerSize;
      if (!dest.Contains(at, length)) return kStNoResponseBuffer;
      for (std::size_t k = 0; k < length; ++k) dest.at(at)[k] = src[length - 1 - k];
      return kStOk;
    }
    case kCopyAddress:
      if (length != 4 && length != 10) return kStBadKind;
      if (!dest.Contains(at, 1 + length)) return kStNoResponseBuffer;
      // Into an index field the kind byte stays as it is.
      if (!intoIndex) dest.at(at)[0] = length == 4 ? corlan::kNetAddrIp : corlan::kNetAddrIpx;
      std::memcpy(dest.at(at) + 1, src, length);
      return kStOk;
    default:
      return kStBadIndexType;
  }
}

void ReadPackedRows(XltrState& s, Job& job, const snmp::Message& msg) {
  if (int st = LockDataArea(job)) return FailJob(s, job, st);
  SvcTemplate& tmpl = *job.tmpl;
  const WORD kind = job.header.kind;
  std::vector<std::size_t> parts;
  for (std::size_t i = 1; i < tmpl.item_capacity() && tmpl.item(i).op() != kOpEnd; ++i) {
    if (tmpl.item(i).op() == kOpRowPart) {
      for (std::size_t k = i; k < tmpl.item_capacity() && tmpl.item(k).op() != kOpEnd; ++k) parts.push_back(k);
      break;
    }
  }
  const std::size_t recordSize = ReadLe16(job.walkP + kWalkRecordSize);
  const std::size_t rowSize = ReadLe16(job.walkP + kWalkRowSize);
  std::size_t cursor = CursorAfterHeader(job);
  SubIds base;
  for (const snmp::VarBind& vb : msg.varbinds) {
    TemplateItemRef item = tmpl.item(cursor);
    if (!IsVarbindOp(item.op())) return FailJob(s, job, kStNotVarbindItem);
    ClearRetransmitted(job);
    if (!tmpl.ReadOid(item.oid_offset(), base)) return FailJob(s, job, kStNoHeaderItem);
    if (BaseTest(vb.oid, base) != kStOk || CheckValueTag(item.type(), vb.value.tag) != kStOk) {
      return EndWalk(s, job, true, 0);
    }
    if (vb.value.tag != kTagOctetString) return FailJob(s, job, kStNotOctetString);
    std::vector<std::size_t> indexItems;
    for (std::size_t k = cursor + 1;; ++k) {
      WORD op = tmpl.item(k).op();
      if (op == kOpIndex) {
        indexItems.push_back(k);
      } else if (op != kOpEndIndex) {
        break;
      }
    }
    const std::vector<std::uint8_t>& bytes = vb.value.raw;
    std::size_t left = bytes.size();
    std::size_t b = 0;
    const std::size_t used = ReadLe16(job.walkP + kWalkBytesUsed);
    // The index of the last row stored: what a continuation after a full data
    // area starts from.
    std::vector<std::uint8_t> lastStored;
    while (recordSize > 0 && left >= recordSize) {
      std::span<const std::uint8_t> record(bytes.data() + b * recordSize, recordSize);
      lastStored.assign(job.fixed.data(), job.fixed.data() + job.fixed.size());
      std::size_t next = 0;
      for (std::size_t part : parts) {
        TemplateItemRef p = tmpl.item(part);
        if (p.oid_offset() == 0) continue;
        if (next >= indexItems.size()) return FailJob(s, job, kStBadIndexType);
        TemplateItemRef field = tmpl.item(indexItems[next++]);
        if (!job.fixed.Contains(field.offset(), field.size())) return FailJob(s, job, kStNoHeaderItem);
        ByteArea dest = job.fixed.From(field.offset()).Prefix(field.size());
        if (int st = CopyRowPart(p, record, dest, true)) return FailJob(s, job, st);
      }
      if (kind == kKindRangedPackedWalk) {
        bool past = false;
        if (int st = IsPastEnd(tmpl, job.fixed, past)) return FailJob(s, job, st);
        if (past) {
          WriteLe16(job.walkP + kWalkRowsDone, WORD(ReadLe16(job.walkP + kWalkRowsDone) + b));
          return EndWalk(s, job, true, 0);
        }
      }
      if (job.rec.hpd_dataLen() < used + rowSize * (b + 1)) {
        // The rows written so far stay counted; the index goes back to the last
        // of them, so the record that did not fit is asked for again.
        if (!lastStored.empty()) std::memcpy(job.fixed.data(), lastStored.data(), lastStored.size());
        WriteLe16(job.walkP + kWalkRowsDone, WORD(ReadLe16(job.walkP + kWalkRowsDone) + b));
        WriteLe16(job.walkP + kWalkBytesUsed, WORD(used + b * rowSize));
        return EndWalk(s, job, false, kStDataAreaFull);
      }
      ByteArea rowArea = job.data.From(used + rowSize * b).Prefix(rowSize);
      for (std::size_t part : parts) {
        TemplateItemRef p = tmpl.item(part);
        if (p.size() == 0) continue;
        if (int st = CopyRowPart(p, record, rowArea, false)) return FailJob(s, job, st);
      }
      left -= recordSize;
      ++b;
    }
    WriteLe16(job.walkP + kWalkRowsDone, WORD(ReadLe16(job.walkP + kWalkRowsDone) + b));
    WriteLe16(job.walkP + kWalkBytesUsed, WORD(used + b * rowSize));
    if (left > 0) return FailJob(s, job, kStValueCut);
    cursor = SkipToVarbind(tmpl, cursor + 1);
  }
  ContinueWalk(s, job);
}

int SnmpErrorStatus(std::int32_t errorStatus) {
  // v1 knows 1 (tooBig) to 5 (genErr); anything else reads as genErr.
  return kStSnmpErrorBase + ((errorStatus >= 1 && errorStatus <= 5) ? errorStatus : 5);
}

HGLOBAL TranslateResponse(XltrState& s, const snmp::Message& msg, const BYTE* ipxSender) {
  int index = -1;
  for (std::size_t i = 0; i < s.pending.size() && index < 0; ++i) {
    if (s.pending[i].record && s.pending[i].requestId == DWORD(msg.requestId)) index = int(i);
  }
  if (index < 0) {
    ++s.unmatched;
    return HGLOBAL();
  }
  PendingEntry& e = s.pending[std::size_t(index)];
  auto* p = static_cast<std::uint8_t*>(GlobalLock(e.record));
  if (!p) {
    ++s.unmatched;
    return HGLOBAL();
  }
  Job job;
  job.Bind(e.record, p);
  if (!job.rec.Valid()) {
    GlobalUnlock(e.record);
    ++s.unmatched;
    return HGLOBAL();
  }
  // Over IPX the sender is known: only the agent the request went to answers it.
  corlan::NetAddrRef dest = job.rec.hpd_dest();
  const bool fromIpx = ipxSender != nullptr;
  if (fromIpx != (dest.kind() == corlan::kNetAddrIpx && !e.async) ||
      (fromIpx && std::memcmp(dest.address(), ipxSender, 10) != 0)) {
    GlobalUnlock(e.record);
    ++s.unmatched;
    return HGLOBAL();
  }
  if (e.key != job.rec.request_key()) {
    // The owner reused the record for another request.
    CancelForRecord(s, job.rec, e.requestId, e.async);
    FreeWalkContext(e.walk);
    e = PendingEntry();
    GlobalUnlock(job.handle);
    ++s.unmatched;
    return HGLOBAL();
  }
  e.ticksLeft = 0;
  // The link may forget this send now.
  CancelForRecord(s, job.rec, e.requestId, e.async);
  if (!e.walk) {
    e = PendingEntry();
  } else {
    job.walkP = static_cast<std::uint8_t*>(GlobalLock(e.walk));
    if (!job.walkP) {
      GlobalUnlock(job.handle);
      ++s.unmatched;
      return HGLOBAL();
    }
    job.walk = e.walk;
    job.entry = index;
    job.keptTemplate = e.libraryTemplate;
  }
  if (int st = LoadTemplate(s, job)) {
    FailJob(s, job, st);
    return job.handle;
  }
  const WORD kind = job.header.kind;
  if (msg.errorStatus != 0) {
    job.rec.set_hpd_errorIndex(BYTE(msg.errorIndex & 0xFF));
    if (job.walk) {
      bool normal = msg.errorStatus == 2 && ReadLe16(job.walkP + kWalkRowsDone) >= 1;
      EndWalk(s, job, normal, SnmpErrorStatus(msg.errorStatus));
    } else {
      FinishJob(s, job, SnmpErrorStatus(msg.errorStatus));
    }
    return job.handle;
  }
  switch (kind) {
    case kKindSet: FinishJob(s, job, kStOk); break;
    case kKindGet: ReadGet(s, job, msg); break;
    case kKindGetNext: ReadGetNext(s, job, msg); break;
    case kKindWalk: case kKindRangedWalk: ReadWalkRow(s, job, msg); break;
    case kKindPackedWalk: case kKindRangedPackedWalk: ReadPackedRows(s, job, msg); break;
    default: FailJob(s, job, kStBadKind); break;
  }
  return job.handle;
}

}  // namespace

HGLOBAL DispatchDatagram(XltrState& s, std::span<const std::uint8_t> bytes, BYTE link, const BYTE* ipxSender,
                         bool fromCaller) {
  snmp::Message msg;
  if (snmp::Decode(bytes, msg) != snmp::Error::Ok) {
    ++s.undecodable;
    return HGLOBAL();
  }
  switch (msg.pduType) {
    case snmp::PduType::Response:
      // The record is posted to its reply window, or still waits for the walk's next row:
      // either way it is not the caller's.
      TranslateResponse(s, msg, ipxSender);
      return HGLOBAL();
    case snmp::PduType::Trap: return TranslateTrap(s, msg, link, fromCaller);
    default: ++s.foreign; return HGLOBAL();
  }
}

}  // namespace translator
