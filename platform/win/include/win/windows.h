// Everything of the Win16 subset in one include, as programs expect.
#pragma once

#include "win/desktop.h"
#include "win/fdwatch.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/timers.h"
#include "win/tokens.h"
#include "win/types.h"
#include "win/window.h"
