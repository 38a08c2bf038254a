// Trap translation: every SNMPv1 Trap that reaches the translator becomes a
// trap record (an HPD with a TrapInfo and, when the program's trap table
// names a template, the trap's values). The table's blocks are the program's:
// they are locked and unlocked through the tracked calls, never freed.
#include <cstring>
#include <ctime>
#include <vector>

#include "corlan/corlan.h"
#include "translator/trapinfo.h"
#include "translator/traptable.h"
#include "translator/value_coding.h"
#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

namespace {

constexpr char kModule[] = "xltrtrap";

// Both fields are filled together from one code entry; a null templateBlock means the trap has no
// template.
struct TrapMatch {
  HGLOBAL templateBlock;
  WORD descriptor = 0;
};

// Walks the table from its last entry to its first and takes the first whose OID is a prefix of
// the key. An entry for 1.3.6.1.4.1.9 therefore matches a trap from 1.3.6.1.4.1.9.1, and an entry
// of length 0 matches every key.
TrapMatch Lookup(XltrState& s, const snmp::Message& msg) {
  TrapMatch match;
  if (!s.trapTableP) return match;
  TrapTableRef table(s.trapTableP, GlobalSize(s.trapTable));
  // Generic trap 6 means enterprise-specific in SNMPv1. Such a trap is looked up by its own
  // enterprise and specific code; a generic trap 3 is looked up under the standard enterprise with
  // code 3.
  const bool specific = msg.genericTrap == 6;
  snmp::Oid key = specific ? msg.enterprise
                           : snmp::Oid(std::begin(kSnmpTrapsEnterprise), std::end(kSnmpTrapsEnterprise));
  const WORD code = WORD(specific ? msg.specificTrap : msg.genericTrap);
  // The index is unsigned, so it is tested before it is decremented; an empty table skips the
  // loop.
  for (std::size_t i = table.count(); i-- > 0;) {
    HGLOBAL oidBlock = table.oid_block(i);
    auto* q = static_cast<const std::uint8_t*>(corlan::TrackedLock(oidBlock, kModule, __LINE__));
    if (!q) continue;
    std::size_t size = GlobalSize(oidBlock);
    bool matches = false;
    if (size >= 2) {
      std::size_t n = ReadLe16(q);
      // Dividing the room left keeps a damaged count from overflowing the test. A 10-byte block
      // holds at most (10 - 2) / 2 = 4 sub-identifiers.
      if (n <= (size - 2) / 2 && key.size() >= n) {
        matches = true;
        for (std::size_t k = 0; k < n && matches; ++k) matches = ReadLe16(q + 2 + 2 * k) == WORD(key[k]);
      }
    }
    corlan::TrackedUnlock(oidBlock, kModule, __LINE__);
    if (!matches) continue;
    // The last matching entry decides, even when its list lacks the code.
    HGLOBAL codes = table.codes_block(i);
    if (!codes) return match;
    auto* c = static_cast<std::uint8_t*>(corlan::TrackedLock(codes, kModule, __LINE__));
    if (!c) return match;
    std::size_t fit = GlobalSize(codes) / kTrapCodeEntrySize;
    // The stated count is cut to what the block can hold, so the loop stays inside it.
    std::size_t n = std::min<std::size_t>(table.code_count(i), fit);
    for (std::size_t k = 0; k < n; ++k) {
      TrapCodeEntryRef entry(c + k * kTrapCodeEntrySize);
      if (entry.code() != code) continue;
      // The first entry with the code ends the search. Without both a template and a descriptor it
      // gives no match at all.
      if (entry.template_block() && entry.descriptor()) {
        match.templateBlock = entry.template_block();
        match.descriptor = entry.descriptor();
      }
      break;
    }
    corlan::TrackedUnlock(codes, kModule, __LINE__);
    return match;
  }
  return match;
}

// The values of an enterprise-specific trap: 0 or the first failure.
int ReadTrapValues(SvcTemplate& tmpl, const TemplateHeader& header, const snmp::Message& msg, ByteArea fixed,
                   ByteArea values, BYTE link) {
  // Item 0 is the header, so the varbinds start at item 1, or at 2 behind a marker item.
  std::size_t cursor = 1;
  if (tmpl.item(cursor).op() == kOpMarker) ++cursor;
  SubIds buffer, base;
  for (const snmp::VarBind& vb : msg.varbinds) {
    TemplateItemRef item = tmpl.item(cursor);
    if (!IsVarbindOp(item.op())) return kStNotVarbindItem;
    InstanceResult r = ReadIndexFields(tmpl, cursor, vb.oid, fixed, header.kind, IndexFor::kTrap, link, buffer);
    if (r.status) return r.status;
    if (int st = CheckValueTag(item.type(), vb.value.tag)) return st;
    if (!tmpl.ReadOid(item.oid_offset(), base)) return kStNoHeaderItem;
    // std::equal reads as many elements of vb.oid as base has, so a shorter OID must be turned
    // away first.
    if (vb.oid.size() < base.size()) return kStShortOid;
    if (!std::equal(base.begin(), base.end(), vb.oid.begin())) return kStOidMismatch;
    DecodeResult d = DecodeValue(item, tmpl.item(r.next), vb.value, values, DecodeFor::kTrap);
    if (d.status) return d.status;
    // itemsUsed includes the item at r.next - 1, which is why one is taken off: with r.next 4 and
    // one item used the next varbind starts at 4, with two it starts at 5.
    cursor = r.next + d.itemsUsed - 1;
  }
  return kStOk;
}

}  // namespace

// The table stays locked after this so that Lookup can read it through trapTableP; UnlockTrapTable
// ends that lock. Call it before setting another table, since both fields are overwritten here. A
// null table or a failed lock gives -1.
int SetTrapTable(XltrState& s, HGLOBAL table) {
  s.trapTable = table;
  s.trapTableP = nullptr;
  if (!table) return -1;
  s.trapTableP = static_cast<std::uint8_t*>(corlan::TrackedLock(table, kModule, __LINE__));
  if (!s.trapTableP) {
    s.trapTable = HGLOBAL();
    return -1;
  }
  return int(kTrapTableEntries);
}

void UnlockTrapTable(XltrState& s) {
  if (s.trapTable && s.trapTableP) corlan::TrackedUnlock(s.trapTable, kModule, __LINE__);
  s.trapTable = HGLOBAL();
  s.trapTableP = nullptr;
}

// The record lies in one block: short header, fixed area, TrapInfo, then values. The handle is
// returned only if fromCaller is set and the record was not posted; a null result also covers a
// failed allocation.
HGLOBAL TranslateTrap(XltrState& s, const snmp::Message& msg, BYTE link, bool fromCaller) {
  TrapMatch match = Lookup(s, msg);
  SvcTemplate tmpl;
  TemplateHeader header;
  int status = kStOk;
  bool haveTemplate = false;
  if (match.templateBlock) {
    auto* q = static_cast<std::uint8_t*>(corlan::TrackedLock(match.templateBlock, kModule, __LINE__));
    if (q) {
      tmpl = SvcTemplate::InPlace(ByteArea(q, GlobalSize(match.templateBlock)), TemplateSource::kAttached);
      haveTemplate = true;
      status = ReadTemplateHeader(tmpl, header);
    } else {
      // A template that does not lock or has a bad header does not stop the trap: the record is
      // still built, without values, and carries the status.
      status = kStLockFailed;
    }
  }
  const bool specific = msg.genericTrap == 6;
  const std::size_t n = std::min<std::size_t>(msg.enterprise.size(), 0xFFFF);
  const std::size_t infoSize = TrapInfoSizeFor(n);
  // Only enterprise-specific traps get a values area. Its size is the sum of the template's
  // varbind item sizes up to the end item.
  std::size_t valuesSize = 0;
  if (specific && haveTemplate && status == kStOk) {
    for (std::size_t i = 1; i < tmpl.item_capacity() && tmpl.item(i).op() != kOpEnd; ++i) {
      if (IsVarbindOp(tmpl.item(i).op())) valuesSize += tmpl.item(i).size();
    }
  }
  const std::size_t fixedSize = haveTemplate ? header.fixedSize : 0;
  const std::size_t total = kHpdShortHeaderSize + fixedSize + infoSize + valuesSize;
  auto unlockTemplate = [&] {
    if (haveTemplate) corlan::TrackedUnlock(match.templateBlock, kModule, __LINE__);
  };
  // The record keeps its lengths in 16-bit fields, so a larger total is treated like a failed
  // allocation.
  HGLOBAL h = total <= 0xFFFF ? corlan::TrackedAlloc(kHpdAllocFlags, DWORD(total), kModule, __LINE__) : HGLOBAL();
  if (!h) {
    unlockTemplate();
    return HGLOBAL();
  }
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, kModule, __LINE__));
  if (!p) {
    unlockTemplate();
    corlan::TrackedFree(h, kModule, __LINE__);
    return HGLOBAL();
  }
  HpdRef rec(p, total);
  rec.set_hpd_form(kHpdShortForm);
  rec.set_hpd_hwndReply(s.notify);
  rec.set_hpd_tag(0);
  rec.set_hpd_service(kServiceTrapRecord);
  rec.set_hpd_hTemplate(match.templateBlock);
  rec.set_hpd_descriptor(match.descriptor);
  rec.set_hpd_hasData(1);
  rec.set_hpd_hData(HGLOBAL());
  rec.set_hpd_dataLen(WORD(infoSize + valuesSize));
  rec.set_hpd_fixedSize(WORD(fixedSize));

  // With a fixed area of 10 bytes and a TrapInfo of 60, the info starts 10 bytes after the header
  // and the values 70 bytes after it.
  std::uint8_t* infoAt = p + kHpdShortHeaderSize + fixedSize;
  TrapInfoRef info(infoAt, infoSize);
  info.set_size_word(WORD(infoSize));
  // A trap from the IPX trap socket takes its sender's 10-byte address, which ReadTransport stored
  // before the dispatch; otherwise the 4-byte agent address of the PDU is used.
  if (link == 2) {
    info.agent().set_kind(corlan::kNetAddrIpx);
    std::memcpy(info.agent().address(), s.ipxSource.data(), 10);
  } else {
    info.agent().set_kind(corlan::kNetAddrIp);
    std::memcpy(info.agent().address(), msg.agentAddr.data(), 4);
  }
  info.set_generic(DWORD(msg.genericTrap));
  info.set_specific(DWORD(msg.specificTrap));
  // This is the local clock at translation, not the time stamp carried by the trap.
  info.set_time(DWORD(std::time(nullptr)));
  info.set_community(std::string_view(reinterpret_cast<const char*>(msg.community.data()), msg.community.size()));
  info.set_oid_count(WORD(n));
  for (std::size_t k = 0; k < n; ++k) info.set_oid(k, WORD(msg.enterprise[k]));

  if (specific && haveTemplate && status == kStOk) {
    ByteArea fixed(p + kHpdShortHeaderSize, fixedSize);
    ByteArea values(infoAt + infoSize, valuesSize);
    status = ReadTrapValues(tmpl, header, msg, fixed, values, link);
  }
  // Written last, so it covers the values too. A record with a failure status is still delivered.
  rec.set_hpd_status(BYTE(status));
  const bool finished = !(haveTemplate && header.kind == kKindWalk);
  // The template is a view into the locked block, so it is let go before that block is unlocked.
  tmpl.Reset();
  unlockTemplate();
  corlan::TrackedUnlock(h, kModule, __LINE__);

  if (finished && s.trapMode) {
    // Posted: the notify window owns it now, so the caller is not handed it too.
    DeliverResult(s, s.notify, WM_XLTR_TRAP, h);
    return HGLOBAL();
  }
  if (fromCaller) return h;
  // Trap mode off (or a kind-4 template) and nobody asked: nobody would own it.
  corlan::TrackedFree(h, kModule, __LINE__);
  return HGLOBAL();
}

}  // namespace translator
