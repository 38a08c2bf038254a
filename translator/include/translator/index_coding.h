// Instance index coding: the typed index fields of a record's fixed area turned
// into the instance sub-identifiers of a varbind OID when a request is built,
// and returned OIDs turned back into index fields for walk rows and traps; the
// start adjustment of ranged walks and the end-of-range test. Index fields are
// read and written only inside the fixed area the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "translator/bytes.h"
#include "translator/svctemplate.h"
#include "translator/template_lookup.h"
#include "win/types.h"

namespace translator {

constexpr std::size_t kMaxInstance = 80;
constexpr std::size_t kMaxVarbindOid = 256;

// Sub-identifiers of an instance or an OID.
using SubIds = std::vector<std::uint32_t>;

struct InstanceResult {
  int status = 0;
  // The item after the varbind item and the index items that belong to it.
  std::size_t next = 0;
};

// The instance of the varbind item at index `at` (op 2: .0; op 5: the buffer
// as the last op-3 item left it; op 3: built from its index items into the
// buffer). With startAdjust (the first request of a kind-5 or kind-7 walk) the
// last sub-identifier of an op-3 instance is decremented, or removed when 0,
// so the first get-next returns the start row itself. Also gives the expected
// instance of a get response (startAdjust false).
InstanceResult BuildInstance(SvcTemplate& tmpl, std::size_t at, ByteArea fixed, WORD kind, bool startAdjust,
                             SubIds& buffer, SubIds& instance);

// The varbind OID: the item's base OID from the store, then the instance.
// 2 when the base OID lies outside the store, 5 above 256 sub-identifiers.
int VarbindOid(SvcTemplate& tmpl, TemplateItemRef item, const SubIds& instance, SubIds& oid);

enum class IndexFor { kWalk, kTrap };

// Fills the index fields of the varbind item at `at` from a returned OID
// (which begins with the item's base OID). In traps, address fields take the
// link (1 IP, 2 IPX) as their kind. Statuses 5, 6, 7, 8, 23, 29, 30, 103, and
// 2 when a field lies outside the fixed area.
InstanceResult ReadIndexFields(SvcTemplate& tmpl, std::size_t at, std::span<const std::uint32_t> oid,
                               ByteArea fixed, WORD kind, IndexFor mode, BYTE link, SubIds& buffer);

// Kinds 5 and 7: whether the index fields lie past their end-of-range fields
// in index order. The first run of op-7 items and the first run of op-11 items
// are compared pairwise as one sequence: the first pair that differs decides,
// so (2,9) lies inside (2,1)-(4,8). Statuses 8, 24, and 2 when a field lies
// outside the fixed area.
int IsPastEnd(SvcTemplate& tmpl, ByteArea fixed, bool& past);

// The address order of two NetAddrs: kind byte, then the address bytes as
// unsigned numbers; above 0 when a sorts after b.
int CompareNetAddr(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace translator
