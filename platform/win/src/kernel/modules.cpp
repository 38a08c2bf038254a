// The module registry and the shared instance/module handle table. Module names
// are kept as Win16 kept them: upper case, no folder, ".DLL" when no extension
// was given.
#include "win/modules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "win/handle_table.h"
#include "win/task_hooks.h"

namespace win {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Cuts at the last backslash, slash or colon, then drops trailing spaces: "C:\LIB\calc " becomes
// "calc".
std::string BaseName(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/:");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

// Gives the form used as key in the registry and in loaded entries: "c:\lib\calc" becomes
// "CALC.DLL", while "x.drv" becomes "X.DRV".
std::string ModuleKey(std::string_view name) {
  std::string base = Upper(BaseName(name));
  if (!base.empty() && base.find('.') == std::string::npos) base += ".DLL";
  return base;
}

// Program names compare without folder and without ".EXE".
std::string ProgramKey(std::string_view name) {
  std::string base = Upper(BaseName(name));
  // The length test keeps a name that is just ".EXE" from becoming empty.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".EXE") == 0) base.resize(base.size() - 4);
  return base;
}

// Shared between the registry and the loaded entry, so a loaded module keeps its definition after
// it is unregistered or registered anew.
struct Registered {
  std::string displayName;
  ModuleDefinition def;
  std::unordered_map<std::string, FARPROC> byUpperName;
};

// One table serves running programs and loaded modules, so code that finds an entry checks
// isModule before using the module fields.
struct Entry {
  bool isModule = false;
  std::string name;  // as registered or started
  std::string key;
  // Modules only.
  int usage = 0;
  std::shared_ptr<const Registered> module;
  std::map<WORD, int> usesByTask;  // task handle value -> loads not yet freed
};

struct State {
  std::unordered_map<std::string, std::shared_ptr<const Registered>> registry;
  // Handles start at 33, above the values 2, 8 and 20 that LoadLibrary returns as errors, so a
  // caller can tell the two apart.
  HandleTable<Entry> handles{33, 0xFFFF};
  State() {
    detail::AddTaskExitHook([](HTASK task) { ReleaseTaskModules(task); });
  }
  static void ReleaseTaskModules(HTASK task);
};

State& S() {
  static State state;
  return state;
}

[[maybe_unused]] const bool kExitHookRegistered = (S(), true);

WORD HandleOfLoaded(const std::string& key) {
  State& s = S();
  for (WORD h : s.handles.Handles()) {
    Entry* e = s.handles.Find(h);
    if (e->isModule && e->key == key) return h;
  }
  return 0;
}

// The last use destroys the entry, so the caller must not touch e afterwards without finding it
// again.
void DropOneUse(WORD h, Entry* e, HTASK task) {
  auto it = e->usesByTask.find(task.value());
  if (it != e->usesByTask.end() && --it->second == 0) e->usesByTask.erase(it);
  if (--e->usage > 0) return;
  // This reference keeps the definition alive past Remove, which destroys the entry's own. The
  // unload callback then runs with the handle already gone.
  auto module = e->module;
  S().handles.Remove(h);
  if (module->def.onUnload) module->def.onUnload();
}

void State::ReleaseTaskModules(HTASK task) {
  State& s = S();
  for (WORD h : s.handles.Handles()) {
    Entry* e = s.handles.Find(h);
    if (!e || !e->isModule) continue;
    auto it = e->usesByTask.find(task.value());
    if (it == e->usesByTask.end()) continue;
    // Copied first, because DropOneUse erases the task's count when it reaches zero and so
    // invalidates the iterator.
    int uses = it->second;
    for (int i = 0; i < uses; ++i) {
      // Found again on each turn: a drop may have removed the entry, and an unload callback may
      // itself free modules.
      e = s.handles.Find(h);
      if (!e) break;
      DropOneUse(h, e, task);
    }
  }
}

}  // namespace

void RegisterModule(const std::string& name, ModuleDefinition definition) {
  auto reg = std::make_shared<Registered>();
  reg->displayName = BaseName(name);
  // The export names are folded to upper case before the definition is moved away on the next
  // step; GetProcAddress folds its argument the same way.
  for (const auto& [exportName, proc] : definition.exportsByName) reg->byUpperName[Upper(exportName)] = proc;
  reg->def = std::move(definition);
  S().registry[ModuleKey(name)] = std::move(reg);
}

void UnregisterModule(const std::string& name) { S().registry.erase(ModuleKey(name)); }

namespace detail {

HINSTANCE NewInstanceHandle(const std::string& programName) {
  auto e = std::make_unique<Entry>();
  e->name = programName;
  e->key = ProgramKey(programName);
  return HINSTANCE(S().handles.Add(std::move(e)));
}

// Leaves module entries alone, since those end only through their use counts.
void ReleaseInstanceHandle(HINSTANCE instance) {
  Entry* e = S().handles.Find(instance.value());
  if (e && !e->isModule) S().handles.Remove(instance.value());
}

std::string ModuleNameOf(HINSTANCE instance) {
  Entry* e = S().handles.Find(instance.value());
  return e ? e->name : std::string();
}

}  // namespace detail
}  // namespace win

using win::S;

HINSTANCE LoadLibrary(const char* name) {
  if (name == nullptr || name[0] == '\0') return HINSTANCE(2);
  const std::string key = win::ModuleKey(name);
  const HTASK task = win::detail::CurrentTaskOrNull();
  // A module that is already loaded only gains a use, for the module and for the calling task;
  // onLoad does not run again.
  if (WORD h = win::HandleOfLoaded(key)) {
    win::Entry* e = S().handles.Find(h);
    ++e->usage;
    ++e->usesByTask[task.value()];
    return HINSTANCE(h);
  }
  auto it = S().registry.find(key);
  if (it == S().registry.end()) return HINSTANCE(2);
  // Holds the definition by itself, as onLoad may change the registry and invalidate the iterator.
  auto module = it->second;
  if (module->def.onLoad && !module->def.onLoad()) return HINSTANCE(20);
  auto e = std::make_unique<win::Entry>();
  e->isModule = true;
  e->name = module->displayName;
  e->key = key;
  e->usage = 1;
  e->module = module;
  e->usesByTask[task.value()] = 1;
  WORD h = S().handles.Add(std::move(e));
  if (h == 0) {
    // onLoad has already succeeded here, so its work is undone when no handle is available.
    if (module->def.onUnload) module->def.onUnload();
    return HINSTANCE(8);  // out of memory
  }
  return HINSTANCE(h);
}

void FreeLibrary(HINSTANCE module) {
  win::Entry* e = S().handles.Find(module.value());
  if (!e || !e->isModule) return;
  win::DropOneUse(module.value(), e, win::detail::CurrentTaskOrNull());
}

FARPROC GetProcAddress(HINSTANCE module, const char* name) {
  if (name == nullptr) return nullptr;
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  // A pointer value that fits in 16 bits is an ordinal passed in place of a name and must not be
  // read as a string.
  if (value <= 0xFFFF) return GetProcAddressOrdinal(module, WORD(value));
  win::Entry* e = S().handles.Find(module.value());
  if (!e || !e->isModule) return nullptr;
  auto it = e->module->byUpperName.find(win::Upper(name));
  return it == e->module->byUpperName.end() ? nullptr : it->second;
}

FARPROC GetProcAddressOrdinal(HINSTANCE module, WORD ordinal) {
  win::Entry* e = S().handles.Find(module.value());
  if (!e || !e->isModule) return nullptr;
  const auto& byOrdinal = e->module->def.exportsByOrdinal;
  auto it = byOrdinal.find(ordinal);
  return it == byOrdinal.end() ? nullptr : it->second;
}

int GetModuleUsage(HINSTANCE module) {
  win::Entry* e = S().handles.Find(module.value());
  if (!e) return 0;
  if (e->isModule) return e->usage;
  // A program's usage is the number of its running instances.
  int count = 0;
  for (WORD h : S().handles.Handles()) {
    win::Entry* other = S().handles.Find(h);
    if (!other->isModule && other->key == e->key) ++count;
  }
  return count;
}

// Modules are tried before programs: "calc" is first sought as CALC.DLL, then as the program CALC.
// The usage count does not change, so the result must not be passed to FreeLibrary.
HMODULE GetModuleHandle(const char* name) {
  if (name == nullptr || name[0] == '\0') return HMODULE();
  if (WORD h = win::HandleOfLoaded(win::ModuleKey(name))) return HMODULE(h);
  const std::string program = win::ProgramKey(name);
  for (WORD h : S().handles.Handles()) {
    win::Entry* e = S().handles.Find(h);
    if (!e->isModule && e->key == program) return HMODULE(h);
  }
  return HMODULE();
}
