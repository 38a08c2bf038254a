// Service templates: how one HPD maps to an SNMP PDU and back. A template is a
// list of 14-byte TemplateItems (seven little-endian words) ending with an item
// whose op is 0, plus an OID store of base OIDs and literal instances, each a
// 16-bit count followed by that many 16-bit sub-identifiers; items name OIDs by
// byte offset into the store. The template library (PDUFORMS.DLL) serves
// templates in exactly this layout through the three entry points below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/bytes.h"
#include "win/types.h"

namespace translator {

constexpr std::size_t kTemplateItemSize = 14;

// Word offsets inside a TemplateItem.
constexpr std::size_t kItemOp = 0;
constexpr std::size_t kItemOidOffset = 2;  // base OID; inline index items: literal; row parts: copy-into-index flag
constexpr std::size_t kItemType = 4;       // type code; header: request kind; row parts: copy kind
constexpr std::size_t kItemOffset = 6;     // field offset; header: fixed-area size; row parts: offset in a row
constexpr std::size_t kItemSize = 8;       // field size; header: varbind count; row parts: copy-into-row flag
constexpr std::size_t kItemRowWord = 10;   // rows item: bytes per row; row parts: offset in a packed record
constexpr std::size_t kItemLengthWord = 12;  // rows item: bytes per packed record; row parts: length; type-4 walk index: count

// Operations.
constexpr WORD kOpEnd = 0;
constexpr WORD kOpHeader = 1;
constexpr WORD kOpScalar = 2;
constexpr WORD kOpIndexed = 3;
constexpr WORD kOpPrevInstance = 5;
constexpr WORD kOpIndex = 7;
constexpr WORD kOpLength = 8;
constexpr WORD kOpMarker = 9;
constexpr WORD kOpRows = 10;
constexpr WORD kOpEndIndex = 11;
constexpr WORD kOpRowPart = 12;

constexpr bool IsVarbindOp(WORD op) { return op == kOpScalar || op == kOpIndexed || op == kOpPrevInstance; }

// Type codes.
constexpr WORD kTypeInteger = 1;
constexpr WORD kTypeNone = 2;
constexpr WORD kTypeOctets = 3;
constexpr WORD kTypeText = 4;
constexpr WORD kTypeIpAddress = 5;
constexpr WORD kTypeHwAddress = 6;
constexpr WORD kTypeInteger7 = 7;
constexpr WORD kTypeOid = 8;
constexpr WORD kTypeCounter = 9;
constexpr WORD kTypeGauge = 10;
constexpr WORD kTypeTimeTicks = 11;
constexpr WORD kTypeUnsignedInteger = 12;
constexpr WORD kTypeAddressOctets = 13;
constexpr WORD kTypeNull = 14;
constexpr WORD kTypeOpaque = 15;
constexpr WORD kTypeCounted = 16;
constexpr WORD kTypeCountedText = 17;
constexpr WORD kTypeOid16 = 18;
constexpr WORD kTypeOid32 = 19;
constexpr WORD kTypeCounted20 = 20;
constexpr WORD kTypeLast = 20;

// BER tags.
constexpr BYTE kTagInteger = 0x02;
constexpr BYTE kTagOctetString = 0x04;
constexpr BYTE kTagNull = 0x05;
constexpr BYTE kTagOid = 0x06;
constexpr BYTE kTagIpAddress = 0x40;
constexpr BYTE kTagCounter = 0x41;
constexpr BYTE kTagGauge = 0x42;
constexpr BYTE kTagTimeTicks = 0x43;
constexpr BYTE kTagOpaque = 0x44;

// The tag a returned value must carry, by type code (0 for codes without one).
constexpr BYTE kExpectedTag[kTypeLast + 1] = {0x00, 0x02, 0x00, 0x04, 0x04, 0x40, 0x04, 0x02, 0x06, 0x41, 0x42,
                                              0x43, 0x02, 0x04, 0x05, 0x44, 0x04, 0x04, 0x06, 0x06, 0x04};
constexpr BYTE ExpectedTag(WORD type) { return type <= kTypeLast ? kExpectedTag[type] : 0; }

// Copy kinds of row parts (packed-record walks).
constexpr WORD kCopyBytes = 0x20;
constexpr WORD kCopyReversedInteger = 0x21;
constexpr WORD kCopyAddress = 0x22;

// A view of one item's 14 bytes.
class TemplateItemRef {
 public:
  explicit TemplateItemRef(std::uint8_t* p) : p_(p) {}
  WORD op() const { return ReadLe16(p_ + kItemOp); }
  WORD oid_offset() const { return ReadLe16(p_ + kItemOidOffset); }
  WORD type() const { return ReadLe16(p_ + kItemType); }
  WORD offset() const { return ReadLe16(p_ + kItemOffset); }
  WORD size() const { return ReadLe16(p_ + kItemSize); }
  WORD row_word() const { return ReadLe16(p_ + kItemRowWord); }
  WORD length_word() const { return ReadLe16(p_ + kItemLengthWord); }
  void set_op(WORD v) { WriteLe16(p_ + kItemOp, v); }
  void set_oid_offset(WORD v) { WriteLe16(p_ + kItemOidOffset, v); }
  void set_type(WORD v) { WriteLe16(p_ + kItemType, v); }
  void set_offset(WORD v) { WriteLe16(p_ + kItemOffset, v); }
  void set_size(WORD v) { WriteLe16(p_ + kItemSize, v); }
  void set_row_word(WORD v) { WriteLe16(p_ + kItemRowWord, v); }
  void set_length_word(WORD v) { WriteLe16(p_ + kItemLengthWord, v); }
  std::uint8_t* data() const { return p_; }

 private:
  std::uint8_t* p_;
};

// The template library, loaded by name and reached through these exports only.
constexpr char kDefaultTemplateLibrary[] = "PDUFORMS.DLL";
constexpr char kInitSvcTemplateExport[] = "iInitSvcTemplate";
constexpr char kFreeSvcTemplateExport[] = "iFreeSvcTemplate";
constexpr char kGetServiceTemplateExport[] = "iGetServiceTemplate";

// 0 = ready.
using InitSvcTemplateProc = int (*)();
using FreeSvcTemplateProc = void (*)();
// (1, service id, out item list, out OID store) -> 0, or negative on failure.
// The library keeps ownership of what it returns, and every OID offset its
// items name lies inside the store it returns.
using GetServiceTemplateProc = int (*)(int, WORD, const std::uint8_t**, const std::uint8_t**);

}  // namespace translator
