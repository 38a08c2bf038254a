// The template file: readable text compiled into the binary template layout.
//
//   # a comment; blank lines are ignored
//   template <service id> kind <1-8> fixed <fixed-area bytes> [varbinds <n>]
//     scalar   <dotted OID> type <code> offset <data offset> size <bytes>
//     indexed  <dotted OID> type <code> offset <data offset> size <bytes>
//     prev     <dotted OID> type <code> offset <data offset> size <bytes>
//     index    type <code> offset <fixed offset> size <bytes> [count <n>]
//     length   offset <data offset> size <1|2|4>
//     marker
//     rows     offset <fixed offset> size <1|2|4> row <bytes per row> [record <bytes per packed record>]
//     endindex type <code> offset <fixed offset> size <bytes>
//     rowpart  copy <bytes|integer|address> [index] [row <row offset>] at <record offset> length <bytes>
//   end
//
// Numbers are decimal or 0x hexadecimal, 0 to 65535. Keys after an item's
// word may come in any order. The varbind count defaults to the number of
// scalar, indexed and prev items. Type codes: 1 integer, 3 octets, 4 text,
// 5 IP/IPX address, 6 hardware address, 7 integer, 8 OID (count, then
// sub-identifiers), 9 counter, 10 gauge, 11 timeticks, 12 unsigned integer,
// 13 address octets, 15 opaque, 16/17/20 counted octets, 18/19 counted OIDs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "pduforms/template_builder.h"

namespace pduforms {

struct CompileError {
  std::size_t line = 0;
  std::string message;
};

// Compiles the whole text; false with the first error's line and reason.
bool CompileTemplateFile(std::string_view text, std::map<WORD, CompiledTemplate>& out, CompileError& error);

}  // namespace pduforms
