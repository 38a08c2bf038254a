// The framework's string: characters in the task's ordinary heap, with the
// operations, block rules and archive form described in basic_string.h.
#pragma once

#include "framework/basic_string.h"

namespace framework {
struct NearHeap;
}

using CString = framework::BasicString<framework::NearHeap>;
