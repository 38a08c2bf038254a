// CTL3D: the product family's three-dimensional control look. Programs
// register with it at start, subclass their dialogs' controls and unregister
// at exit; the desktop draws every control in one look, so here the calls
// only keep each program's registration and record what was asked, in order,
// for tests to read.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

BOOL Ctl3dRegister(HINSTANCE instance);
// Nonzero only for a registered instance.
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
// Nonzero when the instance was registered; the registration ends.
BOOL Ctl3dUnregister(HINSTANCE instance);
// The system colours changed; nonzero while any program is registered.
BOOL Ctl3dColorChange();

namespace ctl3d {

// Each call as "Ctl3dRegister(<instance>)", "Ctl3dColorChange()", ... in order.
std::vector<std::string> Calls();
bool IsRegistered(HINSTANCE instance);
void ResetForTests();

}  // namespace ctl3d
