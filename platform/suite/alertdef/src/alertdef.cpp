/*
 * Packs one trap definition into a fixed-size byte block, and releases a whole trap table with the
 * blocks it names. MakeDescriptor writes each number little-endian at its kDesc offset and takes
 * the varbind fields from FieldOf, which the trap service also uses for its templates, so both
 * give a value the same type and size. FreeTrapTable goes the other way, from the table through
 * the code entries to templates and descriptors.
 */
#include "alertdef/alertdef.h"

#include <algorithm>
#include <cstring>

#include "corlan/corlan.h"
#include "translator/hpd.h"
#include "translator/svctemplate.h"
#include "translator/traptable.h"
#include "win/memory.h"

namespace alertdef {

namespace {

constexpr char kModule[] = "ALERTDEF";
using translator::ReadLe16;
using translator::WriteLe16;

// Writes no zero itself: the terminator is the block's zero fill, so the target must still be
// untouched. With room 80, a text of 100 bytes is cut to 79.
void PutText(std::uint8_t* at, std::size_t room, const std::string& text) {
  std::memcpy(at, text.data(), std::min(text.size(), room - 1));
}

}  // namespace

VarbindField FieldOf(const varsess::MibObject& o) {
  using varsess::SmiType;
  switch (o.type) {
    case SmiType::kInteger: return {translator::kTypeInteger, 4};
    case SmiType::kCounter: return {translator::kTypeCounter, 4};
    case SmiType::kGauge: return {translator::kTypeGauge, 4};
    case SmiType::kTimeTicks: return {translator::kTypeTimeTicks, 4};
    // One byte more than the object's size, for the terminating zero: size 20 gives a field of 21.
    case SmiType::kText: return {translator::kTypeText, WORD(o.size + 1)};
    case SmiType::kOctets: return {translator::kTypeOctets, WORD(o.size)};
    case SmiType::kHwAddr: return {translator::kTypeHwAddress, 6};
    case SmiType::kIpAddr: return {translator::kTypeIpAddress, 11};
    case SmiType::kOid: return {translator::kTypeOid, 2 + 2 * 40};
  }
  return {translator::kTypeInteger, 4};
}

HGLOBAL MakeDescriptor(const varsess::Mib& mib, const varsess::TrapDefinition& def) {
  HGLOBAL h = corlan::TrackedAlloc(translator::kHpdAllocFlags, kDescriptorSize, kModule, __LINE__);
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, kModule, __LINE__));
  if (!p) {
    if (h) corlan::TrackedFree(h, kModule, __LINE__);
    return HGLOBAL();
  }
  // Forty sub-identifiers end at 2 + 2 * 40 = 82, exactly where kDescCode starts; a larger count
  // would run into the code.
  std::size_t n = std::min<std::size_t>(def.enterprise.size(), 40);
  WriteLe16(p + kDescEnterpriseCount, WORD(n));
  for (std::size_t i = 0; i < n; ++i) WriteLe16(p + kDescEnterprise + 2 * i, WORD(def.enterprise[i]));
  WriteLe16(p + kDescCode, def.code);
  WriteLe16(p + kDescSeverity, WORD(def.severity));
  WriteLe16(p + kDescCategory, def.categoryValue);
  std::size_t count = 0;
  for (const std::string& name : def.varbinds) {
    const varsess::MibObject* o = mib.Find(name);
    // A name the MIB does not know takes up no slot, which is why the count is written only after
    // the loop.
    if (!o || count == varsess::kMaxTrapVarbinds) continue;
    VarbindField f = FieldOf(*o);
    WriteLe16(p + kDescVarbinds + kDescVarbindSize * count, f.type);
    WriteLe16(p + kDescVarbinds + kDescVarbindSize * count + 2, f.size);
    ++count;
  }
  WriteLe16(p + kDescVarbindCount, WORD(count));
  PutText(p + kDescCategoryName, 80, def.categoryName);
  PutText(p + kDescDetail, 256, def.detail);
  corlan::TrackedUnlock(h, kModule, __LINE__);
  return h;
}

void FreeTrapTable(HGLOBAL table) {
  if (!table) return;
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(table, kModule, __LINE__));
  if (p) {
    translator::TrapTableRef t(p, GlobalSize(table));
    for (std::size_t i = 0; i < t.count(); ++i) {
      if (HGLOBAL codes = t.codes_block(i)) {
        if (auto* c = static_cast<std::uint8_t*>(corlan::TrackedLock(codes, kModule, __LINE__))) {
          // The stored count is held to what the block can contain: 18 bytes of 6-byte entries
          // allow 3, whatever the count says.
          std::size_t fit = GlobalSize(codes) / translator::kTrapCodeEntrySize;
          for (std::size_t k = 0; k < std::min<std::size_t>(t.code_count(i), fit); ++k) {
            translator::TrapCodeEntryRef e(c + k * translator::kTrapCodeEntrySize);
            if (e.template_block()) corlan::TrackedFree(e.template_block(), kModule, __LINE__);
            if (e.descriptor()) corlan::TrackedFree(HGLOBAL(e.descriptor()), kModule, __LINE__);
          }
          corlan::TrackedUnlock(codes, kModule, __LINE__);
        }
        // Freed only now, because the template and descriptor handles were read out of this block.
        corlan::TrackedFree(codes, kModule, __LINE__);
      }
      if (t.oid_block(i)) corlan::TrackedFree(t.oid_block(i), kModule, __LINE__);
    }
    corlan::TrackedUnlock(table, kModule, __LINE__);
  }
  corlan::TrackedFree(table, kModule, __LINE__);
}

}  // namespace alertdef
