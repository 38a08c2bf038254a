/*
 * Turns the text cells of a table row into what a popup shows: slot and unit numbers, sums, mapped
 * names, decoded TLV text, the filter verdict and the band title. Numeric functions go from Parse
 * through ColumnRef and CellOf to LeadingDecimal, then through the encode table. That table lives
 * in a global memory block, which the setters and EncodeView lock just for the length of a call.
 * Text functions form a key from the cell and look it up in a profile file. Output goes through
 * CopyOut, which cuts the text to the caller's buffer.
 */
#include "gridpop/celldec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "agentrec/mibinstance.h"
#include "corlan/corlan.h"
#include "gridpop/tblpopreq.h"
#include "win/memory.h"
#include "win/profile.h"
#include "win/strings.h"

namespace gridpop {

namespace {

// A locked encode table for the length of a lookup, bounded by its block.
class EncodeView {
 public:
  // A null handle, a block shorter than the header or a failed lock leaves p_ null, which valid()
  // reports. The stored count is limited to what the block can hold: a stored count of 10 in a
  // block with room for 3 gives 3, so lookups stay inside the memory.
  explicit EncodeView(HGLOBAL h) : h_(h) {
    if (!h_) return;
    const DWORD size = GlobalSize(h_);
    if (size < kEncEntries) return;
    p_ = static_cast<std::uint8_t*>(corlan::TrackedLock(h_, __FILE__, __LINE__));
    if (!p_) return;
    const WORD stored = Get16(p_ + kEncCount);
    const DWORD fit = (size - kEncEntries) / kEncEntrySize;
    count_ = WORD(stored < fit ? stored : fit);
  }
  ~EncodeView() {
    if (p_) corlan::TrackedUnlock(h_, __FILE__, __LINE__);
  }
  EncodeView(const EncodeView&) = delete;
  EncodeView& operator=(const EncodeView&) = delete;
  bool valid() const { return p_ != nullptr; }
  // Reads through p_ without a check, so callers test valid() first.
  WORD factor() const { return Get16(p_ + kEncFactor); }
  WORD count() const { return count_; }
  // Neither argument is checked: i must be below count(), and at must be one of the field offsets
  // within an entry.
  WORD field(WORD i, std::size_t at) const { return Get16(p_ + kEncEntries + kEncEntrySize * i + at); }

 private:
  HGLOBAL h_;
  std::uint8_t* p_ = nullptr;
  WORD count_ = 0;
};

bool Contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

// The leading decimal of a cell as the C library's atoi reads it, in the
// given width's wrap-around arithmetic (cells come from an agent).
DWORD LeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  DWORD v = 0;
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" reads as 1,
  // and "12ab" as 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + DWORD(text[i] - '0');
  return negative ? DWORD(0u - v) : v;
}

// "C%ld" at the start of an argument: the column number.
std::optional<LONG> ColumnRef(std::string_view arg, std::size_t* used = nullptr) {
  if (arg.empty() || arg[0] != 'C') return std::nullopt;
  std::size_t i = 1;
  bool negative = false;
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) negative = arg[i++] == '-';
  const std::size_t digits = i;
  long long v = 0;
  for (; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i) {
    v = v * 10 + (arg[i] - '0');
    // Testing after each digit keeps v far below the long long limit, however many digits the
    // argument has.
    if (v > 0x7FFFFFFF) return std::nullopt;
  }
  if (i == digits) return std::nullopt;
  // Offset just behind the last digit. For "C2:C5" it is 2, where the Sum code expects the colon.
  if (used) *used = i;
  return LONG(negative ? -v : v);
}

// The expression cut to its limit, and its arguments after the first "(".
struct Expression {
  std::string name;
  std::vector<std::string> args;
  bool valid = false;
};

Expression Parse(const char* expression) {
  Expression e;
  if (!expression) return e;
  const std::string_view text(expression, std::min(std::strlen(expression), kExpressionMax));
  const std::size_t open = text.find('(');
  e.name = std::string(text.substr(0, open));
  // Without a "(" the name still holds the whole text, but valid stays false and there are no
  // arguments.
  if (open == std::string_view::npos || e.name.empty()) return e;
  std::string_view rest = text.substr(open + 1);
  for (;;) {
    std::size_t comma = rest.find(',');
    // Arguments are kept raw, so the last one still carries the closing parenthesis: "F(C1,C2)"
    // gives "C1" and "C2)". Even "F()" gives one argument, ")".
    e.args.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  e.valid = true;
  return e;
}

// The single argument without its closing parenthesis.
std::string ArgText(const Expression& e) {
  std::string a = e.args.empty() ? std::string() : e.args[0];
  if (!a.empty() && a.back() == ')') a.pop_back();
  return a;
}

std::string CellOf(const CellRow& row, LONG column) {
  // Columns count from 1. One outside the row reads as an empty cell, which LeadingDecimal turns
  // into 0.
  if (column < 1 || column > row.ColumnCount()) return std::string();
  return row.CellText(column);
}

void CopyOut(char* out, int size, std::string_view text) {
  if (!out || size <= 0) return;
  // One byte is kept back for the terminator, so a text that is too long is cut and still ends
  // properly.
  std::size_t n = std::min(text.size(), std::size_t(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string Lookup(const char* section, const std::string& key, const char* def, const char* path) {
  char buffer[256];
  int n = GetPrivateProfileString(section, key.c_str(), def, buffer, int(sizeof buffer), path);
  // The call returns the number of characters copied, so a value longer than the buffer arrives
  // cut to 255 characters.
  return std::string(buffer, std::size_t(n < 0 ? 0 : n));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Agent data has the high byte first: 0x01 0x02 gives 0x0102. The casts in Be32 keep the top byte
// from being shifted into a sign bit.
WORD Be16(const std::uint8_t* p) { return WORD((p[0] << 8) | p[1]); }
DWORD Be32(const std::uint8_t* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

// The most bytes decoded from one cell, which is 160 hex digits.
constexpr std::size_t kTlvBytes = 80;
// A two-byte number followed by a four-byte length. The whole cell and each record inside it start
// this way.
constexpr std::size_t kTlvHeader = 6;
constexpr std::size_t kRecordTextSize = 255;

std::string Hex4(WORD v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", unsigned(v));
  return b;
}

// Gives the text for one record, or an empty string when the profile has no entry for it. A
// two-byte value is first tried with its own key: table 1, type 2, value 3 asks for
// "Tlv000100020003". Otherwise "Tlv00010002" supplies either a fixed text or a label and a format
// letter, so "Port ,d" with the bytes 00 05 becomes "Port 5". The caller must have checked that
// length bytes can be read at value.
std::string RecordText(WORD table, WORD type, const std::uint8_t* value, DWORD length, const TlvLookup& lookup) {
  std::string text;
  if (length == 2) text = lookup("Tlv" + Hex4(table) + Hex4(type) + Hex4(Be16(value)));
  if (text.empty()) {
    const std::string spec = lookup("Tlv" + Hex4(table) + Hex4(type));
    if (spec.empty()) return std::string();
    const std::size_t comma = spec.find(',');
    if (comma == std::string::npos) {
      text = spec;
    } else {
      text = spec.substr(0, comma);
      const char letter = comma + 1 < spec.size() ? spec[comma + 1] : '\0';
      char b[kRecordTextSize + 1] = {};
      // Each numeric format needs its exact length. With another length, or an unknown letter, b
      // stays empty and the label stands alone.
      switch (letter) {
        case 'L':
          if (length == 4) std::snprintf(b, sizeof b, "%lX", static_cast<unsigned long>(Be32(value)));
          break;
        case 'l':
          if (length == 4) std::snprintf(b, sizeof b, "%ld", static_cast<long>(LONG(Be32(value))));
          break;
        case 'X':
          if (length == 2) std::snprintf(b, sizeof b, "%X", unsigned(Be16(value)));
          break;
        case 'd':
          if (length == 2) std::snprintf(b, sizeof b, "%d", int(std::int16_t(Be16(value))));
          break;
        case 'x':
          if (length == 2) std::snprintf(b, sizeof b, "%x", unsigned(Be16(value)));
          break;
        case 'm':
          if (length == 6)
            std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x", value[0], value[1], value[2], value[3], value[4],
                          value[5]);
          break;
        case 'n':
          if (length == 4) std::snprintf(b, sizeof b, "%d.%d.%d.%d", value[0], value[1], value[2], value[3]);
          break;
        case 's': {
          std::size_t n = 0;
          while (n < length && n < kRecordTextSize && value[n] != 0) ++n;
          // The copy stops at a zero byte or at 255 characters. As b was zero-filled and is one
          // byte longer, the text stays terminated.
          std::memcpy(b, value, n);
          break;
        }
        default:
          break;
      }
      text += b;
    }
  }
  if (text.size() > kRecordTextSize - 1) text.resize(kRecordTextSize - 1);
  return text;
}

}  // namespace

// --- encode table ---

HGLOBAL hAllocEncodeTable(WORD entries) {
  // GHND zero-fills the block, so the factor starts at 0, which the lookups take as no division.
  // The caller owns the returned handle.
  HGLOBAL h = corlan::TrackedAlloc(GHND, EncodeTableSize(entries), __FILE__, __LINE__);
  if (!h) return h;
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, __FILE__, __LINE__));
  if (!p) {
    corlan::TrackedFree(h, __FILE__, __LINE__);
    return HGLOBAL();
  }
  Set16(p + kEncCount, entries);
  corlan::TrackedUnlock(h, __FILE__, __LINE__);
  return h;
}

BOOL bSetEncodeEntry(HGLOBAL table, WORD i, WORD group, WORD component, WORD relPos) {
  // The test for 0xFFFF is needed because i + 1 would wrap to 0 there and pass the size check. The
  // limit is the size of the block, not the stored count, and lookups ignore entries beyond that
  // count.
  if (!table || GlobalSize(table) < EncodeTableSize(WORD(i + 1)) || i == 0xFFFF) return FALSE;
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(table, __FILE__, __LINE__));
  if (!p) return FALSE;
  std::uint8_t* e = p + kEncEntries + kEncEntrySize * i;
  Set16(e + kEncGroup, group);
  Set16(e + kEncComponent, component);
  Set16(e + kEncRelPos, relPos);
  corlan::TrackedUnlock(table, __FILE__, __LINE__);
  return TRUE;
}

BOOL bSetEncodeFactor(HGLOBAL table, WORD factor) {
  if (!table || GlobalSize(table) < kEncEntries) return FALSE;
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(table, __FILE__, __LINE__));
  if (!p) return FALSE;
  Set16(p + kEncFactor, factor);
  corlan::TrackedUnlock(table, __FILE__, __LINE__);
  return TRUE;
}

// Starts from value / factor, or from the value itself when there is no table or the factor is 0.
// An entry of group 3 whose component equals the value then overrides the quotient. With factor
// 100, 205 gives 2 unless such an entry names another position. If several entries match, the last
// one counts.
WORD wRelativePosition(HGLOBAL table, WORD value) {
  EncodeView t(table);
  if (!t.valid()) return value;
  WORD result = t.factor() ? WORD(value / t.factor()) : value;
  for (WORD i = 0; i < t.count(); ++i)
    if (t.field(i, kEncGroup) == 3 && t.field(i, kEncComponent) == value) result = t.field(i, kEncRelPos);
  return result;
}

// The remainder is the slot within its unit: with factor 100, 205 gives slot 5. The zero test also
// prevents a division by zero.
WORD wRealSlot(HGLOBAL table, WORD value) {
  EncodeView t(table);
  if (!t.valid() || t.factor() == 0) return value;
  return WORD(value % t.factor());
}

// The quotient is the unit: with factor 100, 205 gives unit 2. Without a table or factor the
// answer is 1, so iBuildBandText checks for a table before it asks.
WORD wIntUnit(HGLOBAL table, WORD value) {
  EncodeView t(table);
  if (!t.valid() || t.factor() == 0) return 1;
  return WORD(value / t.factor());
}

// --- filters and band ---

BOOL bFilterDropsRow(const char* name, LONG value, const std::uint8_t* start, const std::uint8_t* end) {
  if (!name || !start || !end) return FALSE;
  using namespace agentsrv;
  const LONG firstStart = LONG(Get32(start + kMiFirstIndex));
  const bool firstFixed = firstStart == LONG(Get32(end + kMiFirstIndex));
  const BYTE slot = start[kMiSlot], index = start[kMiIndexByte], port = start[kMiPort];
  const bool slotFixed = slot == end[kMiSlot];
  const bool indexFixed = index == end[kMiIndexByte];
  const bool portFixed = port == end[kMiPort];
  if ((Contains(name, "matrixSDIndex") || Contains(name, "matrixDSIndex")) && firstFixed && value != firstStart)
    return TRUE;
  if (Contains(name, "IfInd") && indexFixed && value != LONG(index)) return TRUE;
  if (slotFixed &&
      (Contains(name, "SlotIndex") || Contains(name, "BoardIndex") || Contains(name, "SlotNum") ||
       Contains(name, "BrdIndx")) &&
      value != LONG(slot))
    return TRUE;
  if (portFixed && (Contains(name, "PortInd") || Contains(name, "PortNum")) && value != LONG(port)) return TRUE;
  // This column packs slot and index into one number, so both must be fixed: slot 2 and index 5
  // match 102005.
  if (Contains(name, "SrcInd") && slotFixed && indexFixed && value != 100000L + 1000L * slot + index) return TRUE;
  return FALSE;
}

int iBuildBandText(const char* deviceName, const std::uint8_t* start, const std::uint8_t* end, HGLOBAL encodeTable,
                   char* out, int size) {
  if (!out || size <= 0) return 0;
  // At most 63 characters of the device name are used, which leaves room for the position behind
  // it.
  std::string text(deviceName ? std::string_view(deviceName, std::min<std::size_t>(std::strlen(deviceName), 63))
                              : std::string_view());
  if (start && end) {
    using namespace agentsrv;
    if (start[kMiSlot] == end[kMiSlot]) {
      const WORD slotByte = start[kMiSlot];
      // Unit 0 stands for no table here, so the text then shows the raw slot byte and no unit.
      // With factor 100, slot byte 205 and port 3, a device "SW" reads "SW - Unit 2 Slot 5 Port
      // 3".
      const bool table = EncodeView(encodeTable).valid();
      const WORD unit = table ? wIntUnit(encodeTable, slotByte) : 0;
      const WORD slot = table ? wRealSlot(encodeTable, slotByte) : slotByte;
      text += " -";
      if (unit) text += win::Format(" Unit %d", unit);
      if (slot) text += win::Format(" Slot %d", slot);
    }
    if (start[kMiPort] == end[kMiPort]) text += win::Format(" Port %d", WORD(start[kMiPort]));
  }
  CopyOut(out, size, text);
  // Measured after the copy, so it is the length of what fitted and not of the full text.
  return int(std::strlen(out));
}

// --- function columns ---

int iParseExpression(const char* expression, char* name, int size) {
  const Expression e = Parse(expression);
  CopyOut(name, size, e.name);
  // A parsed expression counts at least one argument, so 0 means there was no function call to
  // read.
  return e.valid ? int(e.args.size()) : 0;
}

BOOL bIsNumericFunction(const char* name) {
  if (!name) return FALSE;
  // The names must match the branches of lNumericFunction, which answers 0 for a name it does not
  // know.
  return !std::strcmp(name, "RelPos") || !std::strcmp(name, "RealSlot") || !std::strcmp(name, "IntUnit") ||
         !std::strcmp(name, "Sum");
}

LONG lNumericFunction(const char* name, const char* expression, int argCount, WORD extraInfoMode,
                      HGLOBAL encodeTable, const CellRow& row) {
  if (!name || argCount != 1) return 0;
  const Expression e = Parse(expression);
  if (!e.valid || e.args.size() != 1) return 0;
  // This is a view into e, which must stay alive while arg is used. The trailing ")" does no harm,
  // as ColumnRef stops behind the digits.
  const std::string_view arg = e.args[0];
  if (!std::strcmp(name, "Sum")) {
    std::size_t used = 0;
    auto a = ColumnRef(arg, &used);
    if (!a || used >= arg.size() || arg[used] != ':') return 0;
    auto b = ColumnRef(arg.substr(used + 1));
    if (!b) return 0;
    // Only the row's own columns can add anything.
    const LONG first = std::max<LONG>(*a, 1), last = std::min<LONG>(*b, row.ColumnCount());
    DWORD sum = 0;
    for (LONG c = first; c <= last; ++c) sum += LeadingDecimal(row.CellText(c));
    return LONG(sum);
  }
  auto column = ColumnRef(arg);
  if (!column) return 0;
  // The encode functions work on 16 bits, so the upper half of a larger number is dropped: 65537
  // becomes 1.
  const WORD v = WORD(LeadingDecimal(CellOf(row, *column)));
  if (!std::strcmp(name, "RelPos"))
    return extraInfoMode == 1 && EncodeView(encodeTable).valid() ? wRelativePosition(encodeTable, v) : v;
  if (!std::strcmp(name, "RealSlot")) return wRealSlot(encodeTable, v);
  if (!std::strcmp(name, "IntUnit")) return wIntUnit(encodeTable, v);
  return 0;
}

// Returns FALSE and leaves out untouched when the expression has no usable column. A key missing
// from the profile still succeeds, with "N/A" as the text.
BOOL bMapName(const char* expression, int argCount, char* out, int size, const CellRow& row, const char* section,
              const char* path) {
  if (argCount != 1) return FALSE;
  const Expression e = Parse(expression);
  if (!e.valid || e.args.size() != 1) return FALSE;
  const std::string arg = ArgText(e);
  auto column = ColumnRef(arg);
  if (!column) return FALSE;
  // The key is the argument's own text followed by the cell: argument "C3" with cell "7" looks up
  // "C37". That is why ArgText has to remove the parenthesis first.
  std::string value = Lookup(section, arg + CellOf(row, *column), "N/A", path);
  CopyOut(out, std::min(size, kFunctionTextSize), value);
  return TRUE;
}

BOOL bTlvFunction(const char* expression, int argCount, char* out, int size, int kind, const CellRow& row,
                  const char* section, const char* path) {
  // Emptied before the checks, so a caller that ignores FALSE does not show old text.
  CopyOut(out, size, "");
  if (argCount != 1) return FALSE;
  const Expression e = Parse(expression);
  if (!e.valid || e.args.size() != 1) return FALSE;
  auto column = ColumnRef(ArgText(e));
  if (!column) return FALSE;
  const std::string cell = CellOf(row, *column);
  // A std::string must not be built from a null pointer, so null becomes empty text.
  const std::string sectionName = section ? section : "";
  const std::string file = path ? path : "";
  // The lambda refers to locals of this call, so it must not be kept. Its empty default lets the
  // decoder tell that a key is missing.
  return bDecodeTlv(cell.c_str(), kind, out, size,
                    [&](const std::string& key) { return Lookup(sectionName.c_str(), key, "", file.c_str()); });
}

// Decodes hex text laid out as a table number, the byte length of the records, and then the
// records. Depending on kind, out receives the table's name or the record texts joined by ", ". A
// bad digit, an unknown table or incomplete records return FALSE with out empty.
BOOL bDecodeTlv(const char* hexText, int kind, char* out, int size, const TlvLookup& lookup) {
  CopyOut(out, size, "");
  if (!hexText || (kind != kTlvType && kind != kTlvMember)) return FALSE;
  // Zero-filled, so fields that a short cell does not reach read as 0.
  std::uint8_t bytes[kTlvBytes] = {};
  const std::size_t length = std::strlen(hexText);
  std::size_t count = 0;
  for (std::size_t i = 0; i < length && count < kTlvBytes; i += 2) {
    const int hi = HexDigit(hexText[i]);
    if (hi < 0) return FALSE;
    if (i + 1 >= length) break;  // a lone last digit is ignored
    const int lo = HexDigit(hexText[i + 1]);
    if (lo < 0) return FALSE;
    bytes[count++] = std::uint8_t(hi * 16 + lo);
  }

  const WORD table = Be16(bytes);
  const DWORD whole = Be32(bytes + 2);
  const std::string entry = lookup("Tlv" + Hex4(table));
  if (entry.empty()) return FALSE;
  const std::size_t comma = entry.find(',');
  const std::string name = entry.substr(0, comma);
  long records = 0;
  // The entry reads "name,count", where count is the number of records expected. A missing or
  // negative count becomes 0.
  if (comma != std::string::npos) records = long(LONG(LeadingDecimal(std::string_view(entry).substr(comma + 1))));
  if (records < 0) records = 0;

  if (kind == kTlvType) {
    CopyOut(out, std::min(size, kFunctionTextSize), name);
    return TRUE;
  }
  std::string result;
  if (records == 0) return TRUE;
  // The length comes from the agent, so it is limited to the 74 bytes behind the header. From here
  // at + left stays within the buffer, since both move by the same amount for each record.
  DWORD left = std::min<DWORD>(whole, DWORD(kTlvBytes - kTlvHeader));
  std::size_t at = kTlvHeader;
  long read = 0;
  while (read < records && left > kTlvHeader) {
    const WORD type = Be16(bytes + at);
    const DWORD recordLength = Be32(bytes + at + 2);
    left -= kTlvHeader;
    // The value must lie within the bytes that are left, or RecordText would read beyond them.
    // With 8 bytes left, the header takes 6, and a length of 2 just fits.
    if (recordLength > left) break;
    const std::string text = RecordText(table, type, bytes + at + kTlvHeader, recordLength, lookup);
    // A text equal to the whole result so far is skipped, so two records that both read "Up" give
    // "Up" once.
    if (!text.empty() && text != result) {
      if (!result.empty()) result += ", ";
      result += text;
    }
    left -= recordLength;
    at += kTlvHeader + recordLength;
    ++read;
  }
  // Bytes remain but do not form the records still expected, so the partial result is dropped. If
  // the bytes ran out exactly, the texts read so far are kept.
  if (read < records && left > 0) return FALSE;
  CopyOut(out, std::min(size, kFunctionTextSize), result);
  return TRUE;
}

}  // namespace gridpop
