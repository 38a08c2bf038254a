// Reading a reply HPD that VARPACK built back as display texts, the way the
// programs show them: VARPACK's own value conversion over every object of the
// descriptor, row after row for a walk.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace peer {

// The objects of `hpd` as display texts in descriptor order, row after row.
std::vector<std::string> HpdTexts(HGLOBAL hpd);

}  // namespace peer
