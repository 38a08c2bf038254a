// The trap table a program hands the translator: per enterprise and trap code,
// the service template that describes a trap's varbinds. Built by another
// library (ALERTSVC for MAPLINK), so this layout is a boundary format. Every
// handle in it names a global block; the translator locks them, never frees them.
#pragma once

#include <cstddef>

#include "translator/bytes.h"
#include "win/types.h"

namespace translator {

// TrapTable: a count, then that many TrapTableEntry.
constexpr std::size_t kTrapTableCount = 0;
constexpr std::size_t kTrapTableEntries = 2;

// TrapTableEntry (8 bytes).
constexpr std::size_t kTrapTableEntrySize = 8;
constexpr std::size_t kTrapEntryOid = 0;        // block: 16-bit count, 16-bit sub-identifiers
constexpr std::size_t kTrapEntryCodes = 4;      // block of TrapCodeEntry; 0 = none
constexpr std::size_t kTrapEntryCodeCount = 6;

// TrapCodeEntry (6 bytes).
constexpr std::size_t kTrapCodeEntrySize = 6;
constexpr std::size_t kTrapCodeCode = 0;        // specific trap for generic 6, else the generic trap
constexpr std::size_t kTrapCodeTemplate = 2;    // block: items and OID store from its first byte
constexpr std::size_t kTrapCodeDescriptor = 4;  // copied into the trap record's hpd_descriptor

// Standard traps are looked up under this enterprise with the generic number.
constexpr WORD kSnmpTrapsEnterprise[] = {1, 3, 6, 1, 2, 1, 11};

class TrapTableRef {
 public:
  TrapTableRef(std::uint8_t* p, std::size_t size) : p_(p), size_(p ? size : 0) {}
  // The entry count, cut to the entries the block holds.
  std::size_t count() const {
    if (size_ < kTrapTableEntries) return 0;
    std::size_t n = ReadLe16(p_ + kTrapTableCount);
    std::size_t fit = (size_ - kTrapTableEntries) / kTrapTableEntrySize;
    return n < fit ? n : fit;
  }
  HGLOBAL oid_block(std::size_t i) const { return HGLOBAL(ReadLe16(entry(i) + kTrapEntryOid)); }
  HGLOBAL codes_block(std::size_t i) const { return HGLOBAL(ReadLe16(entry(i) + kTrapEntryCodes)); }
  WORD code_count(std::size_t i) const { return ReadLe16(entry(i) + kTrapEntryCodeCount); }

 private:
  std::uint8_t* entry(std::size_t i) const { return p_ + kTrapTableEntries + i * kTrapTableEntrySize; }
  std::uint8_t* p_;
  std::size_t size_;
};

class TrapCodeEntryRef {
 public:
  explicit TrapCodeEntryRef(std::uint8_t* p) : p_(p) {}
  WORD code() const { return ReadLe16(p_ + kTrapCodeCode); }
  HGLOBAL template_block() const { return HGLOBAL(ReadLe16(p_ + kTrapCodeTemplate)); }
  WORD descriptor() const { return ReadLe16(p_ + kTrapCodeDescriptor); }

 private:
  std::uint8_t* p_;
};

}  // namespace translator
