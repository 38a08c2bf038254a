/*
 * Keeps one list of registered instances and one call log for the whole process. Each Ctl3d
 * function logs its call before it consults the list, so refused calls are logged too. The
 * functions in namespace ctl3d read or clear this state and log nothing.
 */
#include "ctl3d/ctl3d.h"

#include <algorithm>

namespace {

// Desktop-wide, as the library's data was shared by every program using it.
struct State {
  std::vector<HINSTANCE> registered;
  std::vector<std::string> calls;
};

State& state() {
  // Built on first use, so calls from other files' static initialisers find it ready.
  static State s;
  return s;
}

void record(const char* name, HINSTANCE instance) {
  state().calls.push_back(std::string(name) + "(" + std::to_string(instance.value()) + ")");
}

auto find(HINSTANCE instance) {
  auto& r = state().registered;
  return std::find(r.begin(), r.end(), instance);
}

}  // namespace

BOOL Ctl3dRegister(HINSTANCE instance) {
  record("Ctl3dRegister", instance);
  if (!instance) return FALSE;
  // A repeated registration succeeds but adds no second entry, so a single Ctl3dUnregister ends
  // it.
  if (find(instance) == state().registered.end()) state().registered.push_back(instance);
  return TRUE;
}

BOOL Ctl3dAutoSubclass(HINSTANCE instance) {
  record("Ctl3dAutoSubclass", instance);
  return find(instance) != state().registered.end();
}

BOOL Ctl3dUnregister(HINSTANCE instance) {
  record("Ctl3dUnregister", instance);
  auto it = find(instance);
  if (it == state().registered.end()) return FALSE;
  state().registered.erase(it);
  return TRUE;
}

BOOL Ctl3dColorChange() {
  state().calls.push_back("Ctl3dColorChange()");
  return !state().registered.empty();
}

namespace ctl3d {

std::vector<std::string> Calls() { return state().calls; }

bool IsRegistered(HINSTANCE instance) { return find(instance) != state().registered.end(); }

void ResetForTests() { state() = State{}; }

}  // namespace ctl3d
