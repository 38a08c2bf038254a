// Value coding: a returned varbind value (as the message codec decoded it)
// into its record field by the item's type code (get, walk rows, traps), and a
// record field into the codec value a set or a send-trap binds. Fields lie at
// the item's offset in the data area the caller gives (for walks: the area
// from the current row on); nothing is written or read outside that area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "snmp/codec.h"

#include "translator/bytes.h"
#include "translator/svctemplate.h"
#include "win/types.h"

namespace translator {

enum class DecodeFor {
  kResponse,  // get results and walk rows
  kTrap,      // trap values: type 13 is stored as a NetAddr like type 5; 14 and 20 fail with 8
};

// The tag check of responses and traps: the type's own tag (type 5 also
// accepts OCTET STRING), else 24.
int CheckValueTag(WORD type, BYTE tag);

struct DecodeResult {
  int status = 0;
  // 1, or 2 when the item's length item (op 8) was written and is to be passed over.
  std::size_t itemsUsed = 1;
};

// Writes a returned value into the field of item (at item.offset() in data).
// next is the item that follows the value item and its index items (an op-8
// item there is its length field). Statuses: 4,
// 5, 6, 8, 23, 30, 32, 56, 57 as the value coding says, and 17 when a field
// lies outside data. Bytes written before a failure stay.
DecodeResult DecodeValue(TemplateItemRef item, TemplateItemRef next, const snmp::Value& value, ByteArea data,
                         DecodeFor mode = DecodeFor::kResponse);

struct EncodeResult {
  int status = 0;  // 0, or 16 for every failure
  std::size_t itemsUsed = 1;
};

// Reads the field of item from data into a value to set. destKind is the kind
// byte of the request's destination (type 13 sends 10 address bytes to an IPX
// destination, else 4).
EncodeResult EncodeValue(TemplateItemRef item, TemplateItemRef next, ByteArea data, BYTE destKind, snmp::Value& out);

}  // namespace translator
