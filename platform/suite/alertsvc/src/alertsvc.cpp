/*
 * Turns the MIB's trap definitions into a tree of global memory blocks, and builds and reads trap
 * records that point into that tree. BuildTrapTable makes the blocks and remembers the table's
 * handle in the shared ServiceState; RaiseInternalTrap searches that table for a descriptor, puts
 * its handle into a new record and posts the record to the registered window. TrapDetailText later
 * follows the handle back to the definition's text. Internal traps therefore need
 * RegisterInternalTraps first, and find a descriptor only after BuildTrapTable.
 */
#include "alertsvc/alertsvc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alertdef/alertdef.h"
#include "corlan/corlan.h"
#include "corlan/netaddr.h"
#include "pduforms/template_builder.h"
#include "translator/hpd.h"
#include "translator/svctemplate.h"
#include "translator/trapinfo.h"
#include "translator/traptable.h"
#include "varsess/mib.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/trace.h"

namespace alertsvc {

namespace {

constexpr char kModule[] = "ALERTSVC";
using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;

struct ServiceState {
  std::array<BYTE, corlan::kNetAddrSize> ip{}, ipx{};
  HWND internalWindow;
  UINT internalMessage = 0;
  // The table built last, kept for lookups only; the caller of BuildTrapTable owns it and frees
  // it.
  HGLOBAL lastTable;
};
ServiceState& State() {
  static ServiceState s;
  return s;
}

HGLOBAL BlockOf(const std::vector<std::uint8_t>& bytes) {
  // At least 2 bytes are asked for, so empty input still yields a real block rather than a
  // zero-size request.
  HGLOBAL h = corlan::TrackedAlloc(translator::kHpdAllocFlags, DWORD(std::max<std::size_t>(bytes.size(), 2)), kModule,
                                   __LINE__);
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, kModule, __LINE__));
  if (!p) {
    if (h) corlan::TrackedFree(h, kModule, __LINE__);
    return HGLOBAL();
  }
  std::memcpy(p, bytes.data(), bytes.size());
  corlan::TrackedUnlock(h, kModule, __LINE__);
  return h;
}

// Two bytes per word, low byte first: {1, 63217} becomes 01 00 F1 F6.
std::vector<std::uint8_t> Words(const std::vector<WORD>& words) {
  std::vector<std::uint8_t> out(words.size() * 2);
  for (std::size_t i = 0; i < words.size(); ++i) WriteLe16(out.data() + 2 * i, words[i]);
  return out;
}

std::vector<std::uint8_t> TemplateOf(const varsess::Mib& mib, const varsess::TrapDefinition& def) {
  pduforms::TemplateBuilder b(translator::kKindGet, 0);
  // Values lie packed one after another without alignment, so each offset is the sum of the sizes
  // before it: after a 21-byte text the next value starts at 21. TrapDetailText steps through the
  // values by the same sizes.
  WORD offset = 0;
  for (const std::string& name : def.varbinds) {
    const varsess::MibObject* o = mib.Find(name);
    if (!o) continue;
    alertdef::VarbindField f = alertdef::FieldOf(*o);
    b.Scalar(pduforms::Oid16(o->oid.begin(), o->oid.end()), f.type, offset, f.size);
    offset = WORD(offset + f.size);
  }
  return b.BuildBlock();
}

// The text of one varbind value as the definition's field holds it.
std::string ValueText(WORD type, const std::uint8_t* v, WORD size) {
  char buf[64];
  switch (type) {
    case translator::kTypeInteger:
      // The cast brings back the sign: FF FF FF FF prints as -1 here, but as 4294967295 for the
      // unsigned types below.
      std::snprintf(buf, sizeof buf, "%d", std::int32_t(ReadLe32(v)));
      return buf;
    case translator::kTypeCounter:
    case translator::kTypeGauge:
    case translator::kTypeTimeTicks:
      std::snprintf(buf, sizeof buf, "%u", unsigned(ReadLe32(v)));
      return buf;
    case translator::kTypeText: {
      // Stops at the field's end too, since a value that fills its field may have no zero.
      std::size_t n = 0;
      while (n < size && v[n] != 0) ++n;
      return std::string(reinterpret_cast<const char*>(v), n);
    }
    case translator::kTypeIpAddress: {
      char text[corlan::kNetAddrTextMax + 1] = {};
      corlan::NetAddrToText(v, text, sizeof text);
      return text;
    }
    default: {
      std::string out;
      // At most 32 bytes are shown, as 64 hex digits; a 6-byte hardware address gives 12.
      for (WORD i = 0; i < size && i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", v[i]);
        out += buf;
      }
      return out;
    }
  }
}

}  // namespace

BOOL BuildTrapTable(HWND, HGLOBAL* table) {
  if (!table) return FALSE;
  *table = HGLOBAL();
  varsess::MibError error;
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib(&error);
  if (!mib) return FALSE;
  // Enterprises in the order they first appear.
  std::vector<std::vector<std::uint32_t>> enterprises;
  for (const auto& t : mib->traps())
    if (std::find(enterprises.begin(), enterprises.end(), t.enterprise) == enterprises.end())
      enterprises.push_back(t.enterprise);
  // Every block made so far, so that a failure at any point can free them all; on success they
  // belong to the table.
  std::vector<HGLOBAL> made;
  // Table layout: the number of enterprises, then four words for each (identifier block, 0, code
  // block, number of codes). Two enterprises take 1 + 2 * 4 = 9 words, or 18 bytes.
  std::vector<WORD> words{WORD(enterprises.size())};
  bool ok = true;
  for (const auto& e : enterprises) {
    // The identifier block starts with its count, which RaiseInternalTrap compares before the
    // sub-identifiers.
    std::vector<WORD> oid{WORD(e.size())};
    oid.insert(oid.end(), e.begin(), e.end());
    HGLOBAL oidBlock = BlockOf(Words(oid));
    std::vector<WORD> codes;
    WORD count = 0;
    for (const auto& t : mib->traps()) {
      if (t.enterprise != e) continue;
      HGLOBAL tmpl = BlockOf(TemplateOf(*mib, t));
      HGLOBAL desc = alertdef::MakeDescriptor(*mib, t);
      if (tmpl) made.push_back(tmpl);
      if (desc) made.push_back(desc);
      // A failure only clears the flag; the loops run on and the cleanup happens once, at the end.
      ok = ok && tmpl && desc;
      // One code entry is three words: the code, the template's handle and the descriptor's
      // handle.
      codes.insert(codes.end(), {t.code, tmpl.value(), desc.value()});
      ++count;
    }
    HGLOBAL codeBlock = BlockOf(Words(codes));
    for (HGLOBAL h : {oidBlock, codeBlock})
      if (h) made.push_back(h);
    ok = ok && oidBlock && codeBlock;
    words.insert(words.end(), {oidBlock.value(), 0, codeBlock.value(), count});
  }
  HGLOBAL t = ok ? BlockOf(Words(words)) : HGLOBAL();
  if (!t) {
    for (HGLOBAL h : made) corlan::TrackedFree(h, kModule, __LINE__);
    return FALSE;
  }
  // Set only on success, so a failed build leaves the earlier handle in place.
  State().lastTable = t;
  *table = t;
  return TRUE;
}

void SetLocalAddresses(const BYTE* ip, const BYTE* ipx) {
  // A null argument keeps the address stored before.
  if (ip) std::memcpy(State().ip.data(), ip, corlan::kNetAddrSize);
  if (ipx) std::memcpy(State().ipx.data(), ipx, corlan::kNetAddrSize);
}

void LocalAddresses(BYTE* ip, BYTE* ipx) {
  if (ip) std::memcpy(ip, State().ip.data(), corlan::kNetAddrSize);
  if (ipx) std::memcpy(ipx, State().ipx.data(), corlan::kNetAddrSize);
}

WORD ForwardTrap(HGLOBAL, const BYTE*, const BYTE*) { return 0; }

BOOL GetTrapNetAddr(const BYTE* record, DWORD size, BYTE* out) {
  if (!record || !out) return FALSE;
  translator::HpdRef rec(const_cast<BYTE*>(record), size);
  if (!rec.Valid() || rec.hpd_service() != translator::kServiceTrapRecord) return FALSE;
  // The trap information follows the header and the fixed part; RaiseInternalTrap sets the fixed
  // part to 0, so there it follows the header directly.
  std::size_t at = rec.header_size() + rec.hpd_fixedSize();
  if (at + translator::kTrapInfoFixedSize > size) return FALSE;
  std::memcpy(out, record + at + translator::kTrapInfoAgent, corlan::kNetAddrSize);
  return TRUE;
}

void RegisterInternalTraps(HWND window, UINT message) {
  State().internalWindow = window;
  State().internalMessage = message;
}

int TrapDetailText(HGLOBAL hpd, WORD room, char* out) {
  if (!out || room == 0) return 0;
  // Emptied first, so that the early return below leaves a valid empty string.
  out[0] = '\0';
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(hpd, kModule, __LINE__));
  if (!p) return 0;
  const DWORD size = GlobalSize(hpd);
  translator::HpdRef rec(p, size);
  std::string text;
  HGLOBAL desc = rec.Valid() ? HGLOBAL(rec.hpd_descriptor()) : HGLOBAL();
  auto* d = desc ? static_cast<std::uint8_t*>(corlan::TrackedLock(desc, kModule, __LINE__)) : nullptr;
  // The size is checked before any field is read, as the handle comes out of the record.
  if (d && GlobalSize(desc) >= alertdef::kDescriptorSize) {
    const char* detail = reinterpret_cast<const char*>(d + alertdef::kDescDetail);
    text.assign(detail, strnlen(detail, 255));
    // The values follow the trap information, in the definition's order.
    std::size_t info = rec.header_size() + rec.hpd_fixedSize();
    WORD count = std::min<WORD>(ReadLe16(d + alertdef::kDescVarbindCount), WORD(varsess::kMaxTrapVarbinds));
    if (rec.hpd_status() == 0 && count > 0 && info + translator::kTrapInfoFixedSize <= size) {
      // The information's first word is its own length, so the values start that many bytes after
      // it.
      std::size_t at = info + ReadLe16(p + info + translator::kTrapInfoSize);
      std::string values;
      for (WORD i = 0; i < count; ++i) {
        WORD type = ReadLe16(d + alertdef::kDescVarbinds + alertdef::kDescVarbindSize * i);
        WORD field = ReadLe16(d + alertdef::kDescVarbinds + alertdef::kDescVarbindSize * i + 2);
        // A field that would pass the end of the record ends the list; the values read so far are
        // kept.
        if (at + field > size) break;
        values += (i ? ", " : "") + ValueText(type, p + at, field);
        at += field;
      }
      // "Power lost" with the single value "hub1" becomes "Power lost: hub1"; without values no
      // colon is added.
      if (!values.empty()) text += ": " + values;
    }
  }
  // Outside the size check, so that a descriptor which is too short is unlocked as well.
  if (d) corlan::TrackedUnlock(desc, kModule, __LINE__);
  corlan::TrackedUnlock(hpd, kModule, __LINE__);
  std::size_t n = std::min<std::size_t>(text.size(), room - 1u);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return int(n);
}

BOOL RaiseInternalTrap(const BYTE* agent, WORD generic, DWORD specific, const WORD* enterprise, WORD count) {
  ServiceState& s = State();
  if (!agent || !s.internalWindow || !s.internalMessage || count > translator::kTrapInfoMaxEnterprise) return FALSE;
  // The descriptor of the trap: standard traps under snmpTraps by generic code.
  std::vector<WORD> ent(enterprise, enterprise + count);
  WORD code = WORD(specific);
  // Generic 6 is SNMP's enterpriseSpecific: the caller's enterprise and specific code are looked
  // up. Any other generic code is itself the code to find, so 2 searches for code 2. This affects
  // the lookup only; the record keeps the values passed in.
  if (generic != 6) {
    ent.assign(std::begin(translator::kSnmpTrapsEnterprise), std::end(translator::kSnmpTrapsEnterprise));
    code = generic;
  }
  // Stays 0 when no definition matches; the trap is posted all the same, and TrapDetailText then
  // returns 0.
  WORD descriptor = 0;
  if (auto* t = static_cast<std::uint8_t*>(corlan::TrackedLock(s.lastTable, kModule, __LINE__))) {
    translator::TrapTableRef table(t, GlobalSize(s.lastTable));
    for (std::size_t i = 0; i < table.count() && !descriptor; ++i) {
      auto* o = static_cast<std::uint8_t*>(corlan::TrackedLock(table.oid_block(i), kModule, __LINE__));
      // The counts must agree, so an enterprise that is merely a prefix of another does not match.
      bool same = o && ReadLe16(o) == ent.size() && GlobalSize(table.oid_block(i)) >= 2 + 2 * ent.size();
      for (std::size_t k = 0; same && k < ent.size(); ++k) same = ReadLe16(o + 2 + 2 * k) == ent[k];
      if (o) corlan::TrackedUnlock(table.oid_block(i), kModule, __LINE__);
      auto* c = same ? static_cast<std::uint8_t*>(corlan::TrackedLock(table.codes_block(i), kModule, __LINE__)) : nullptr;
      if (!c) continue;
      for (WORD k = 0; k < table.code_count(i); ++k) {
        translator::TrapCodeEntryRef e(c + k * translator::kTrapCodeEntrySize);
        // No break here: if a code is listed twice under one enterprise, the later entry wins.
        if (e.code() == code) descriptor = e.descriptor();
      }
      corlan::TrackedUnlock(table.codes_block(i), kModule, __LINE__);
    }
    corlan::TrackedUnlock(s.lastTable, kModule, __LINE__);
  }
  const std::size_t infoSize = translator::TrapInfoSizeFor(count);
  const std::size_t total = translator::kHpdShortHeaderSize + infoSize;
  HGLOBAL h = corlan::TrackedAlloc(translator::kHpdAllocFlags, DWORD(total), kModule, __LINE__);
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, kModule, __LINE__));
  if (!p) {
    if (h) corlan::TrackedFree(h, kModule, __LINE__);
    return FALSE;
  }
  translator::HpdRef rec(p, total);
  rec.set_hpd_form(translator::kHpdShortForm);
  rec.set_hpd_hwndReply(s.internalWindow);
  rec.set_hpd_service(translator::kServiceTrapRecord);
  // Only the handle goes into the record. The block still belongs to the trap table, which must
  // outlive any call of TrapDetailText for this record.
  rec.set_hpd_descriptor(descriptor);
  rec.set_hpd_hasData(1);
  rec.set_hpd_dataLen(WORD(infoSize));
  rec.set_hpd_fixedSize(0);
  translator::TrapInfoRef info(p + translator::kHpdShortHeaderSize, infoSize);
  info.set_size_word(WORD(infoSize));
  std::memcpy(info.agent().data(), agent, corlan::kNetAddrSize);
  info.set_generic(generic);
  info.set_specific(specific);
  info.set_time(DWORD(std::time(nullptr)));
  info.set_oid_count(count);
  for (WORD i = 0; i < count; ++i) info.set_oid(i, enterprise[i]);
  // Unlocked before posting, because from then on the record is the receiver's.
  corlan::TrackedUnlock(h, kModule, __LINE__);
  if (!PostMessage(s.internalWindow, s.internalMessage, 0, LPARAM(h.value()))) {
    // Nobody received the record, so it is still ours to free.
    corlan::TrackedFree(h, kModule, __LINE__);
    return FALSE;
  }
  return TRUE;
}

}  // namespace alertsvc
