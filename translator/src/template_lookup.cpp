/*
 * Finds the template that describes a record's fields and gives it out as a SvcTemplate, which
 * either views existing memory or owns copies. FetchTemplate tries the record itself, then an
 * attached block, then the loaded library. ReadTemplateHeader should follow, since it checks the
 * first item and trims an inline template to its real size. The sizes it reads then let
 * FixedAreaOf and InlineDataAreaOf split the record's remaining bytes.
 */
#include "translator/template_lookup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "win/memory.h"
#include "win/modules.h"

namespace translator {

// The previous library goes first, so after any failure none is loaded.
int TemplateLibrary::Load(const char* name) {
  Release();
  std::string file = (name && *name) ? std::string(name).substr(0, 127) : std::string(kDefaultTemplateLibrary);
  HINSTANCE module = LoadLibrary(file.c_str());
  // LoadLibrary of 16-bit Windows reports errors as values up to 32 instead of null.
  if (module.value() <= 32) return -1;
  auto init = reinterpret_cast<InitSvcTemplateProc>(GetProcAddress(module, kInitSvcTemplateExport));
  auto free = reinterpret_cast<FreeSvcTemplateProc>(GetProcAddress(module, kFreeSvcTemplateExport));
  auto get = reinterpret_cast<GetServiceTemplateProc>(GetProcAddress(module, kGetServiceTemplateExport));
  if (!init || !free || !get) {
    FreeLibrary(module);
    return -1;
  }
  int result = init();
  if (result != 0) {
    FreeLibrary(module);
    return result;
  }
  // Members are set only after init succeeded, so a non-null get_ means a library that is loaded
  // and initialised.
  module_ = module;
  init_ = init;
  free_ = free;
  get_ = get;
  return 0;
}

void TemplateLibrary::Release() {
  if (!get_) return;
  // Must run before FreeLibrary, because the function's code lives in that module.
  free_();
  FreeLibrary(module_);
  module_ = HINSTANCE();
  init_ = nullptr;
  free_ = nullptr;
  get_ = nullptr;
}

int TemplateLibrary::GetServiceTemplate(WORD service, const std::uint8_t** items, const std::uint8_t** oids) const {
  if (!get_) return -1;
  return get_(1, service, items, oids);
}

// Drops its own lock first, then takes over the other's. Clearing other.locked_ keeps the same
// lock from being given back twice.
SvcTemplate& SvcTemplate::operator=(SvcTemplate&& other) noexcept {
  if (this == &other) return *this;
  Reset();
  source_ = other.source_;
  locked_ = other.locked_;
  // Moving a vector keeps its buffer, so the areas stay valid.
  ownedItems_ = std::move(other.ownedItems_);
  ownedOids_ = std::move(other.ownedOids_);
  items_ = other.items_;
  oids_ = other.oids_;
  other.source_ = TemplateSource::kNone;
  other.locked_ = HGLOBAL();
  other.items_ = ByteArea();
  other.oids_ = ByteArea();
  return *this;
}

void SvcTemplate::Reset() {
  if (locked_) GlobalUnlock(locked_);
  locked_ = HGLOBAL();
  source_ = TemplateSource::kNone;
  ownedItems_.clear();
  ownedOids_.clear();
  items_ = ByteArea();
  oids_ = ByteArea();
}

// Items and OIDs share one area, so OID offsets count from the start of the template. The block
// must already be locked; Reset unlocks it.
SvcTemplate SvcTemplate::InPlace(ByteArea area, TemplateSource source, HGLOBAL lockedBlock) {
  SvcTemplate t;
  t.source_ = source;
  t.locked_ = lockedBlock;
  t.items_ = area;
  t.oids_ = area;
  return t;
}

SvcTemplate SvcTemplate::Copied(std::vector<std::uint8_t> items, std::vector<std::uint8_t> oids) {
  SvcTemplate t;
  t.source_ = TemplateSource::kLibrary;
  t.ownedItems_ = std::move(items);
  t.ownedOids_ = std::move(oids);
  // Taken from the members after the move, since the parameters no longer hold the bytes.
  t.items_ = ByteArea(t.ownedItems_.data(), t.ownedItems_.size());
  t.oids_ = ByteArea(t.ownedOids_.data(), t.ownedOids_.size());
  return t;
}

// An index past the end gives a zeroed scratch item instead of failing. All such references share
// that one buffer, and the next such call clears it.
TemplateItemRef SvcTemplate::item(std::size_t i) {
  if (i < item_capacity()) return TemplateItemRef(items_.at(i * kTemplateItemSize));
  scratch_.fill(0);
  return TemplateItemRef(scratch_.data());
}

// With offset 10 and a stored count of 3, the count is at 10 and the sub-identifiers at 12, 14 and
// 16. On failure out is empty.
bool SvcTemplate::ReadOid(WORD offset, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (!oids_.Contains(offset, 2)) return false;
  std::size_t count = ReadLe16(oids_.at(offset));
  if (!oids_.Contains(offset + 2u, count * 2)) return false;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(ReadLe16(oids_.at(offset + 2 + 2 * i)));
  return true;
}

void SvcTemplate::LimitTo(std::size_t bytes) {
  items_ = items_.Prefix(bytes);
  oids_ = oids_.Prefix(bytes);
}

namespace {

// Copies a library template: its items up to the end item, and as much of its
// store as the varbind items' base OIDs reach.
int CopyLibraryTemplate(const std::uint8_t* items, const std::uint8_t* oids, SvcTemplate& out) {
  // The library gives pointers without sizes, so the scan for the end item is limited by the
  // maximum count.
  std::size_t n = 0;
  while (n < kMaxLibraryTemplateItems && ReadLe16(items + n * kTemplateItemSize + kItemOp) != kOpEnd) ++n;
  if (n == kMaxLibraryTemplateItems) return kStNoHeaderItem;
  std::vector<std::uint8_t> itemCopy(items, items + (n + 1) * kTemplateItemSize);
  std::size_t storeEnd = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* item = items + i * kTemplateItemSize;
    if (!IsVarbindOp(ReadLe16(item + kItemOp))) continue;
    std::size_t at = ReadLe16(item + kItemOidOffset);
    // An OID at offset 20 with 5 sub-identifiers ends at 20 + 2 + 10 = 32; the furthest end
    // decides the copy's size.
    std::size_t end = at + 2 + 2 * std::size_t(ReadLe16(oids + at));
    storeEnd = std::max(storeEnd, end);
  }
  std::vector<std::uint8_t> oidCopy(oids, oids + storeEnd);
  out = SvcTemplate::Copied(std::move(itemCopy), std::move(oidCopy));
  return kStOk;
}

}  // namespace

// The inline flag wins over an attached handle, and that over the library. On failure out stays
// empty.
int FetchTemplate(const HpdRef& record, const TemplateLibrary& library, SvcTemplate& out) {
  out.Reset();
  if (record.hpd_service() & kServiceInlineTemplate) {
    out = SvcTemplate::InPlace(record.after_header(), TemplateSource::kInline);
    return kStOk;
  }
  if (HGLOBAL attached = record.hpd_hTemplate()) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(attached));
    if (!p) return kStLockFailed;
    out = SvcTemplate::InPlace(ByteArea(p, GlobalSize(attached)), TemplateSource::kAttached, attached);
    return kStOk;
  }
  const std::uint8_t* items = nullptr;
  const std::uint8_t* oids = nullptr;
  int result = library.GetServiceTemplate(record.hpd_service(), &items, &oids);
  // The library reports errors as negative numbers, while statuses here are positive.
  if (result < 0) return -result;
  if (!items || !oids) return kStNoLibrary;
  return CopyLibraryTemplate(items, oids, out);
}

int FetchBlockTemplate(HGLOBAL block, SvcTemplate& out) {
  out.Reset();
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!p) return kStLockFailed;
  out = SvcTemplate::InPlace(ByteArea(p, GlobalSize(block)), TemplateSource::kAttached, block);
  return kStOk;
}

// The first item reuses its fields: type holds the kind, offset the fixed size and size the
// varbind count.
int ReadTemplateHeader(SvcTemplate& tmpl, TemplateHeader& header) {
  header = TemplateHeader();
  TemplateItemRef first = tmpl.item(0);
  if (first.op() != kOpHeader) return kStNoHeaderItem;
  header.kind = first.type();
  header.fixedSize = first.offset();
  header.varbindCount = first.size();
  if (tmpl.source() == TemplateSource::kInline) {
    // The fixed size must cover at least the header item and stay inside the record.
    if (header.fixedSize < kTemplateItemSize || header.fixedSize > tmpl.item_area().size()) return kStNoHeaderItem;
    tmpl.LimitTo(header.fixedSize);
  }
  return kStOk;
}

// Only a trap to be sent may have no varbinds.
int CheckVarbindCount(const TemplateHeader& header) {
  return (header.varbindCount == 0 && header.kind != kKindSendTrap) ? kStNoValues : kStOk;
}

int FixedAreaOf(const HpdRef& record, const TemplateHeader& header, ByteArea& fixed) {
  ByteArea rest = record.after_header();
  if (header.fixedSize > rest.size()) {
    fixed = ByteArea();
    return kStNoHeaderItem;
  }
  fixed = rest.Prefix(header.fixedSize);
  return kStOk;
}

// The data follows the fixed area: with fixedSize 60 and hpd_dataLen 40 it is bytes 60 to 99 after
// the header.
ByteArea InlineDataAreaOf(const HpdRef& record, const TemplateHeader& header) {
  return record.after_header().From(header.fixedSize).Prefix(record.hpd_dataLen());
}

}  // namespace translator
