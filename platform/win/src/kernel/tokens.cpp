// The token service and proc instances.
#include "win/tokens.h"

#include "desktop_state.h"

namespace win::detail {
namespace {

// A token of another task resolves while its maker waits on a send to us.
bool MayResolve(const TokenEntry& entry) {
  // An entry made while no task was current has no owner and resolves for everyone.
  if (!entry.owner) return true;
  Task* me = D().current;
  if (entry.owner == me) return true;
  if (!me) return false;
  const auto& sending = entry.owner->sending;
  // Only the owner's innermost send counts. Once it is done, the receiver loses access to the
  // owner's tokens.
  return !sending.empty() && sending.back()->receiver == me && !sending.back()->done;
}

TokenEntry* FarEntry(DWORD token, bool code) {
  TokenEntry* entry = D().farTokens.Find(HIWORD(token));
  // The code flag must match, so a data token never comes back as a function, nor a function as
  // data.
  if (!entry || entry->code != code || !MayResolve(*entry)) return nullptr;
  return entry;
}

TokenEntry* NearEntry(WORD token, bool code) {
  TokenEntry* entry = D().nearTokens.Find(token);
  if (!entry || entry->code != code || !MayResolve(*entry)) return nullptr;
  return entry;
}

// The current task becomes the owner, which later decides who may resolve or release the entry and
// when DropTaskTokens removes it.
WORD AddEntry(HandleTable<TokenEntry>& table, bool code, void* data, FARPROC proc, DWORD size) {
  auto entry = std::make_unique<TokenEntry>();
  entry->code = code;
  entry->owner = D().current;
  entry->data = data;
  entry->proc = proc;
  entry->size = size;
  return table.Add(std::move(entry));
}

BOOL Release(HandleTable<TokenEntry>& table, WORD handle) {
  TokenEntry* entry = table.Find(handle);
  // Being allowed to resolve a token is not enough to release it: the receiver of a send can read
  // the sender's data but cannot drop the entry.
  if (!entry || entry->owner != D().current) return FALSE;
  table.Remove(handle);
  return TRUE;
}

void DropOwned(HandleTable<TokenEntry>& table, Task* task) {
  for (WORD handle : table.Handles()) {
    if (table.Find(handle)->owner == task) table.Remove(handle);
  }
}

}  // namespace

// Clears both tables of a task's entries, so that its tokens stop resolving.
void DropTaskTokens(Task* task) {
  DropOwned(D().farTokens, task);
  DropOwned(D().nearTokens, task);
}

// Looks the entry up directly rather than through FarEntry, so the ownership test does not apply
// and a task can resolve a proc instance made by another. The owner's handle is handed back with
// the function, or a null handle if there is none.
bool ResolveProcInstance(PROCINSTANCE proc, FARPROC* function, HTASK* owner) {
  TokenEntry* entry = D().farTokens.Find(HIWORD(proc));
  if (!entry || !entry->code || LOWORD(proc) != 0) return false;
  *function = entry->proc;
  *owner = entry->owner ? entry->owner->handle : HTASK();
  return true;
}

}  // namespace win::detail

using namespace win::detail;

DWORD win::MakeFarToken(void* data, DWORD size) {
  if (!data) return 0;
  // The table handle goes in the high word and leaves the low word as a byte offset. Handle 5
  // gives 0x00050000, and a caller may add to it to point further into the data.
  return DWORD(AddEntry(D().farTokens, false, data, nullptr, size)) << 16;
}

DWORD win::MakeFarCodeToken(FARPROC proc) {
  if (!proc) return 0;
  return DWORD(AddEntry(D().farTokens, true, nullptr, proc, 0)) << 16;
}

WORD win::MakeNearToken(void* data) { return data ? AddEntry(D().nearTokens, false, data, nullptr, 0) : 0; }

WORD win::MakeNearCodeToken(FARPROC proc) { return proc ? AddEntry(D().nearTokens, true, nullptr, proc, 0) : 0; }

void* win::ResolveFarToken(DWORD token) { return ResolveFarToken(token, nullptr); }

void* win::ResolveFarToken(DWORD token, DWORD* available) {
  if (available) *available = 0;
  TokenEntry* entry = FarEntry(token, false);
  if (!entry) return nullptr;
  const DWORD offset = LOWORD(token);
  // A size of 0 means the extent is not known, so only the start resolves. Otherwise the offset
  // must lie inside: with size 20, offset 12 resolves and leaves 8 bytes available, while offset
  // 20 fails.
  if (entry->size == 0 ? offset != 0 : offset >= entry->size) return nullptr;
  if (available && entry->size) *available = entry->size - offset;
  return static_cast<char*>(entry->data) + offset;
}

FARPROC win::ResolveFarCodeToken(DWORD token) {
  // Code has no interior, so a token with an offset is refused.
  if (LOWORD(token) != 0) return nullptr;
  TokenEntry* entry = FarEntry(token, true);
  return entry ? entry->proc : nullptr;
}

void* win::ResolveNearToken(WORD token) {
  TokenEntry* entry = NearEntry(token, false);
  return entry ? entry->data : nullptr;
}

FARPROC win::ResolveNearCodeToken(WORD token) {
  TokenEntry* entry = NearEntry(token, true);
  return entry ? entry->proc : nullptr;
}

BOOL win::ReleaseFarToken(DWORD token) {
  // Only the token as it was made can be released, not one moved along by an offset.
  if (LOWORD(token) != 0) return FALSE;
  return Release(D().farTokens, HIWORD(token));
}

BOOL win::ReleaseNearToken(WORD token) { return Release(D().nearTokens, token); }

// The instance is ignored; the proc instance is a far code token owned by the current task, so
// FreeProcInstance has an effect only in that same task.
PROCINSTANCE MakeProcInstance(FARPROC proc, HINSTANCE) { return win::MakeFarCodeToken(proc); }

void FreeProcInstance(PROCINSTANCE proc) { win::ReleaseFarToken(proc); }
