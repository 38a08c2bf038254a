// CFarString: the collections' string, whose characters lie in the far heap
// so that many strings cost the data segment only their small objects. It has
// the framework string's operations, block rules and archive form (see
// framework/basic_string.h) with its own shared empty NUL.
#pragma once

#include "framework/basic_string.h"

namespace farcoll {
struct FarHeap;
}

using CFarString = framework::BasicString<farcoll::FarHeap>;
