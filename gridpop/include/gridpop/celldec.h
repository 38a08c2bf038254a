// Cell value decoding: what turns an agent's encoded index values into what an
// operator recognises. The encode table (from the extra-info replies) maps
// encoded component numbers to relative positions and splits a slot number
// into unit and real slot by the encode factor; the index filters keep only
// the rows of the slot, port or index a popup was asked for; function columns
// compute a cell from other cells of the row (RelPos, RealSlot, IntUnit, Sum,
// MapName, TlvType, TlvMember). Cell texts and TLV values come from an agent,
// so every number is read in fixed width and every TLV length is checked
// against the bytes actually decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "win/types.h"

namespace gridpop {

// --- encode table: factor, entry count n, n x {group, component, relative position} ---
constexpr std::size_t kEncFactor = 0;  // 16-bit each
constexpr std::size_t kEncCount = 2;
constexpr std::size_t kEncEntries = 4;
constexpr std::size_t kEncEntrySize = 6;
constexpr std::size_t kEncGroup = 0;
constexpr std::size_t kEncComponent = 2;
constexpr std::size_t kEncRelPos = 4;
constexpr DWORD EncodeTableSize(WORD entries) { return DWORD(kEncEntrySize * entries + kEncEntries); }

// A movable, zero-filled table of `entries` entries with its count set; 0 on failure.
HGLOBAL hAllocEncodeTable(WORD entries);
// i from 0; FALSE for a stale handle or an entry past the block.
BOOL bSetEncodeEntry(HGLOBAL table, WORD i, WORD group, WORD component, WORD relPos);
BOOL bSetEncodeFactor(HGLOBAL table, WORD factor);

// Lookups of a 16-bit value. A null or stale table counts as none. A zero
// factor never divides: it leaves the value as the relative position and the
// real slot, and gives unit 1.
WORD wRelativePosition(HGLOBAL table, WORD value);  // no table: the value
WORD wRealSlot(HGLOBAL table, WORD value);          // no table: the value
WORD wIntUnit(HGLOBAL table, WORD value);           // no table: 1

// --- index filters and the band text ---

// For an INTEGER object of a list 1 row: TRUE when its value drops the row
// (the row is not of the fixed slot, port, index or first index of the two
// 52-byte instances). Values compare as 32-bit numbers.
BOOL bFilterDropsRow(const char* name, LONG value, const std::uint8_t* startInstance,
                     const std::uint8_t* endInstance);

// The band above the grid: the device name (at most 63 characters), then for
// a fixed slot " -", " Unit %d" and " Slot %d" (each when not 0; without an
// encode table the unit is 0 and the slot the slot byte), then for a fixed port
// " Port %d". Returns the length.
int iBuildBandText(const char* deviceName, const std::uint8_t* startInstance, const std::uint8_t* endInstance,
                   HGLOBAL encodeTable, char* out, int size = 80);

// --- function columns ---

// The cells of the row being filled.
class CellRow {
 public:
  virtual ~CellRow() = default;
  virtual LONG ColumnCount() const = 0;
  // Column from 1; "" for a column the row does not have.
  virtual std::string CellText(LONG column) const = 0;
};

constexpr std::size_t kExpressionMax = 63;
constexpr int kFunctionTextSize = 80;

// The function name (text before the first "(", cut to size) and the number
// of comma-separated arguments after it; 0 without "(" or without a name.
int iParseExpression(const char* expression, char* name, int size);

BOOL bIsNumericFunction(const char* name);
// RelPos, RealSlot, IntUnit or Sum of the row; 0 for another name or count.
LONG lNumericFunction(const char* name, const char* expression, int argCount, WORD extraInfoMode,
                      HGLOBAL encodeTable, const CellRow& row);

// MapName: the section's value of the argument text followed by the cell text,
// "N/A" when there is none, cut to size (at most 79 characters). FALSE, with
// nothing written, for a wrong count or an argument that is no column.
BOOL bMapName(const char* expression, int argCount, char* out, int size, const CellRow& row, const char* section,
              const char* path);

constexpr int kTlvType = 1;
constexpr int kTlvMember = 2;
// TlvType or TlvMember of the column's hexadecimal text; FALSE when it cannot
// be decoded (the row is then dropped).
BOOL bTlvFunction(const char* expression, int argCount, char* out, int size, int kind, const CellRow& row,
                  const char* section, const char* path);

// The TLV decoding itself, with the section's keys read through `lookup`
// ("" for a missing key).
using TlvLookup = std::function<std::string(const std::string& key)>;
BOOL bDecodeTlv(const char* hexText, int kind, char* out, int size, const TlvLookup& lookup);

}  // namespace gridpop
