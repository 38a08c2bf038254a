// ALERTDEF, the suite's trap definitions as records: one descriptor block per
// defined trap code (its enterprise, code, alarm severity, category value and
// name, detail text and the varbinds' value fields), named by the descriptor
// word of the trap table's code entries, and the freeing of a whole trap table
// with every block it names. All blocks are movable, shareable and zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "translator/bytes.h"
#include "varsess/mib.h"
#include "win/types.h"

namespace alertdef {

// Descriptor record.
constexpr std::size_t kDescEnterpriseCount = 0;  // 16, then up to 40 16-bit sub-identifiers
constexpr std::size_t kDescEnterprise = 2;
constexpr std::size_t kDescCode = 82;            // 16
constexpr std::size_t kDescSeverity = 84;        // 16
constexpr std::size_t kDescCategory = 86;        // 16: the category value
constexpr std::size_t kDescVarbindCount = 88;    // 16
constexpr std::size_t kDescVarbinds = 90;        // per varbind: 16 type, 16 field size (at most 16 varbinds)
constexpr std::size_t kDescVarbindSize = 4;
constexpr std::size_t kDescCategoryName = 128;   // 80: text, zero-terminated
constexpr std::size_t kDescDetail = 208;         // 256: text, zero-terminated
constexpr std::size_t kDescriptorSize = 464;

// A descriptor block for one definition, or 0.
HGLOBAL MakeDescriptor(const varsess::Mib& mib, const varsess::TrapDefinition& def);
// The translator type and field size of a varbind's object.
struct VarbindField {
  WORD type;
  WORD size;
};
VarbindField FieldOf(const varsess::MibObject& object);

// Ordinal 41: frees the trap table, its enterprise and code blocks, and each
// code's template and descriptor. A null handle does nothing.
void FreeTrapTable(HGLOBAL table);

}  // namespace alertdef
