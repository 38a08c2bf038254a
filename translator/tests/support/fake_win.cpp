// A temporary stand-in for the desktop's global memory, module and station
// calls, linked only by the translator's and the template library's tests
// while platform/win lacks them (CMake drops each part once it exists).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win/memory.h"
#include "win/modules.h"
#include "win/station.h"

namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

#ifdef TESSARON_FAKE_MEMORY
struct Block {
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};
struct Memory {
  // Pointers to map elements survive other inserts and erases, so the result of Find stays good
  // until its own block is freed.
  std::map<WORD, Block> blocks;
  WORD next = 0x100;
};
Memory& Mem() {
  static Memory m;
  return m;
}
Block* Find(HGLOBAL h) {
  auto it = Mem().blocks.find(h.value());
  return it == Mem().blocks.end() ? nullptr : &it->second;
}
#endif

#ifdef TESSARON_FAKE_MODULES
struct Module {
  std::string name;
  win::ModuleDefinition def;
  int users = 0;
};
struct Modules {
  std::map<std::string, win::ModuleDefinition> registered;
  std::map<WORD, Module> loaded;
  WORD next = 0x200;
};
Modules& Mods() {
  static Modules m;
  return m;
}
#endif

}  // namespace

#ifdef TESSARON_FAKE_MEMORY
// New blocks are zero-filled whatever the flags say, and requests above 16 MB fail with a null
// handle, which lets a test reach the out-of-memory path.
HGLOBAL GlobalAlloc(UINT, DWORD bytes) {
  if (bytes > 16u * 1024 * 1024) return HGLOBAL();
  WORD h = Mem().next++;
  Mem().blocks[h].bytes.assign(bytes, 0);
  return HGLOBAL(h);
}
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT) {
  Block* b = Find(block);
  if (!b) return HGLOBAL();
  // The handle stays the same, but growing may move the bytes, so an address from an earlier
  // GlobalLock must be fetched again.
  b->bytes.resize(bytes, 0);
  return block;
}
void* GlobalLock(HGLOBAL block) {
  Block* b = Find(block);
  if (!b) return nullptr;
  ++b->locks;
  // A zero-size block still has an address.
  return b->bytes.empty() ? static_cast<void*>(b) : b->bytes.data();
}
BOOL GlobalUnlock(HGLOBAL block) {
  Block* b = Find(block);
  if (!b || b->locks == 0) return FALSE;
  // TRUE means the block is still locked. The last unlock takes the count from 1 to 0 and returns
  // FALSE, as does an unknown handle.
  return --b->locks > 0;
}
HGLOBAL GlobalFree(HGLOBAL block) {
  // Success is the null handle, and a failed free hands the argument back. The lock count is not
  // consulted.
  if (!Find(block)) return block;
  Mem().blocks.erase(block.value());
  return HGLOBAL();
}
DWORD GlobalSize(HGLOBAL block) {
  Block* b = Find(block);
  return b ? DWORD(b->bytes.size()) : 0;
}
UINT GlobalFlags(HGLOBAL block) {
  Block* b = Find(block);
  return b ? UINT(b->locks & 0xFF) : 0;
}
#endif

#ifdef TESSARON_FAKE_MODULES
HINSTANCE LoadLibrary(const char* name) {
  auto it = Mods().registered.find(Upper(name));
  // Results below 32 are load errors by Windows convention. Real handles here start at 0x200, so
  // the two cannot be confused.
  if (it == Mods().registered.end()) return HINSTANCE(2);
  for (auto& [h, m] : Mods().loaded)
    if (m.name == it->first) {
      ++m.users;
      return HINSTANCE(h);
    }
  // onLoad runs before the module is entered in the loaded map, so a refusal leaves nothing to
  // undo.
  if (it->second.onLoad && !it->second.onLoad()) return HINSTANCE(20);
  WORD h = Mods().next++;
  Mods().loaded[h] = Module{it->first, it->second, 1};
  return HINSTANCE(h);
}
void FreeLibrary(HINSTANCE module) {
  auto it = Mods().loaded.find(module.value());
  if (it == Mods().loaded.end()) return;
  if (--it->second.users == 0) {
    // The callback is copied out because erase destroys the entry that holds it. By the time it
    // runs, the module no longer counts as loaded.
    auto unload = it->second.def.onUnload;
    Mods().loaded.erase(it);
    if (unload) unload();
  }
}
FARPROC GetProcAddress(HINSTANCE module, const char* name) {
  auto it = Mods().loaded.find(module.value());
  if (it == Mods().loaded.end()) return nullptr;
  for (auto& [n, p] : it->second.def.exportsByName)
    if (Upper(n) == Upper(name)) return p;
  return nullptr;
}
int GetModuleUsage(HINSTANCE module) {
  auto it = Mods().loaded.find(module.value());
  return it == Mods().loaded.end() ? 0 : it->second.users;
}
namespace win {
void RegisterModule(const std::string& name, ModuleDefinition definition) {
  // Registering a name again replaces the definition for later loads only, since a loaded module
  // keeps its own copy.
  Mods().registered[Upper(name)] = std::move(definition);
}
void UnregisterModule(const std::string& name) { Mods().registered.erase(Upper(name)); }
}  // namespace win
#endif

#ifdef TESSARON_FAKE_STATION
namespace win {
std::filesystem::path StationRoot() {
  // The variable is read on each call, so a test can change the root while it runs.
  const char* root = std::getenv("TESSARON_ROOT");
  return root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "tessaron-fake-root";
}
std::filesystem::path StationFolder(std::string_view name) {
  auto p = StationRoot() / std::string(name);
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace win
#endif
