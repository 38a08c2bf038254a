// The program's state of the grid library, shared by the binding's sources.
#pragma once

#include "win/types.h"

namespace spreadbind::detail {

struct LibraryState {
  WORD useCount = 0;
  HINSTANCE handle;
};

// The current program's; throws outside any task.
LibraryState& Library();

}  // namespace spreadbind::detail
