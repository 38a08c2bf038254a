// Everything of the Win16 subset that programs call, in one include.
#pragma once

#include "win/desktop.h"
#include "win/fdwatch.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/timers.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/types.h"
#include "win/vbx.h"
#include "win/window.h"
#include "win/zorder.h"
#include "win/winhelp.h"
