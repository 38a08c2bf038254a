// Where a record's service template comes from, checked in this order: inline
// at the start of the fixed area (service bit 0x4000), an attached block named
// by hpd_hTemplate (short form only), or the template library by service id.
// Library templates are copied for the request that uses them, so nothing a
// request writes into its items (a get-next rewrite, the counts of a walk's
// text index) reaches the library or another request: keep the SvcTemplate for
// the whole request. Every read of an item or an OID is bounded by the block
// the template lies in; an item list that runs off its block reads as ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/svctemplate.h"
#include "win/types.h"

namespace translator {

// The loaded template library. With nothing loaded every entry acts as a call
// that returns -1, so every request fails with status 1.
class TemplateLibrary {
 public:
  TemplateLibrary() = default;
  TemplateLibrary(const TemplateLibrary&) = delete;
  TemplateLibrary& operator=(const TemplateLibrary&) = delete;
  ~TemplateLibrary() { Release(); }

  // Loads the named library (null or empty: "PDUFORMS.DLL") and calls its
  // iInitSvcTemplate. -1 when it cannot be loaded or lacks an entry point;
  // otherwise the init call's result, and on a nonzero result the library is
  // freed again (negative: the start fails; positive: run without templates).
  int Load(const char* name);
  // iFreeSvcTemplate, then FreeLibrary. Harmless when nothing is loaded.
  void Release();
  bool loaded() const { return get_ != nullptr; }

  int GetServiceTemplate(WORD service, const std::uint8_t** items, const std::uint8_t** oids) const;

 private:
  HINSTANCE module_;
  InitSvcTemplateProc init_ = nullptr;
  FreeSvcTemplateProc free_ = nullptr;
  GetServiceTemplateProc get_ = nullptr;
};

enum class TemplateSource { kNone, kInline, kAttached, kLibrary };

// At most this many items are taken from a library template.
constexpr std::size_t kMaxLibraryTemplateItems = 1024;

// A template fetched for one request: its items and its OID store, each a
// bounded area. Move-only; an attached block stays locked while it lives.
class SvcTemplate {
 public:
  SvcTemplate() = default;
  SvcTemplate(SvcTemplate&& other) noexcept { *this = std::move(other); }
  SvcTemplate& operator=(SvcTemplate&& other) noexcept;
  SvcTemplate(const SvcTemplate&) = delete;
  SvcTemplate& operator=(const SvcTemplate&) = delete;
  ~SvcTemplate() { Reset(); }

  TemplateSource source() const { return source_; }
  // Items that lie wholly inside the template's area.
  std::size_t item_capacity() const { return items_.size() / kTemplateItemSize; }
  // Item i; past the area this is a scratch item whose op is 0 (writes to it go nowhere).
  TemplateItemRef item(std::size_t i);
  // The OID at a store offset: count and 16-bit sub-identifiers, all inside the store.
  bool ReadOid(WORD offset, std::vector<std::uint32_t>& out) const;
  ByteArea oid_store() const { return oids_; }
  ByteArea item_area() const { return items_; }

  // For an inline template, once the header item gave the fixed size: the
  // template may use only the fixed area.
  void LimitTo(std::size_t bytes);

  // Unlocks an attached block, drops a copy.
  void Reset();

  // Used by the fetch and by tests that make templates in code.
  static SvcTemplate InPlace(ByteArea area, TemplateSource source, HGLOBAL lockedBlock = HGLOBAL());
  static SvcTemplate Copied(std::vector<std::uint8_t> items, std::vector<std::uint8_t> oids);

 private:
  TemplateSource source_ = TemplateSource::kNone;
  HGLOBAL locked_;
  std::vector<std::uint8_t> ownedItems_;
  std::vector<std::uint8_t> ownedOids_;
  ByteArea items_;
  ByteArea oids_;
  std::array<std::uint8_t, kTemplateItemSize> scratch_{};
};

// Fetches the template of a locked, valid record. Returns 0, or a positive
// status: the library's negative result as its magnitude (1 when nothing is
// loaded), 106 when an attached block does not lock, 2 when the library's
// item list has no end within kMaxLibraryTemplateItems.
int FetchTemplate(const HpdRef& record, const TemplateLibrary& library, SvcTemplate& out);
// The same for a template block of a trap table's code entry.
int FetchBlockTemplate(HGLOBAL block, SvcTemplate& out);

struct TemplateHeader {
  WORD kind = 0;
  WORD fixedSize = 0;
  WORD varbindCount = 0;
};
// The header item (item 0): 2 when item 0 is not op 1. For an inline template
// also 2 when the fixed size it gives does not fit the record's block; the
// template is then limited to the fixed area.
int ReadTemplateHeader(SvcTemplate& tmpl, TemplateHeader& header);
// A varbind count of 0 fails with 15 except for kind 8.
int CheckVarbindCount(const TemplateHeader& header);

// The record's fixed area of the template's size: 2 when the block is shorter.
int FixedAreaOf(const HpdRef& record, const TemplateHeader& header, ByteArea& fixed);
// The inline data area after the fixed area: hpd_dataLen bytes, cut to the
// block, so that a field past the block is refused like one past the area.
ByteArea InlineDataAreaOf(const HpdRef& record, const TemplateHeader& header);

}  // namespace translator
