// Tokens: how pointers travel in 32- and 16-bit fields (lParam, far pointers in
// records, callbacks in request slots). A far token is 32 bits, a selector in
// the high word and an offset in the low word, so a token plus a small offset
// names a byte inside the same block; a near token is 16 bits. Data tokens and
// code tokens are kept apart: one never resolves as the other.
//
// A token names the task that made it. It resolves in that task, and in
// another task only while the maker is sending a message to it (as Win16's
// shared address space allowed). Foreign, released or stale tokens, and
// tokens of an ended task, resolve to null. A token made outside any task
// belongs to the desktop and resolves everywhere.
#pragma once

#include "win/modules.h"
#include "win/types.h"

namespace win {

// `size` bounds the offsets that resolve (0: only offset 0 resolves).
// Returns 0 when no selector is left.
DWORD MakeFarToken(void* data, DWORD size = 0);
DWORD MakeFarCodeToken(FARPROC proc);
WORD MakeNearToken(void* data);
WORD MakeNearCodeToken(FARPROC proc);

void* ResolveFarToken(DWORD token);
// Also tells how many bytes lie from the resolved byte to the end of the
// block (0 when the maker gave no size).
void* ResolveFarToken(DWORD token, DWORD* available);
FARPROC ResolveFarCodeToken(DWORD token);
void* ResolveNearToken(WORD token);
FARPROC ResolveNearCodeToken(WORD token);

// Only the maker may release a token; FALSE otherwise or when stale.
BOOL ReleaseFarToken(DWORD token);
BOOL ReleaseNearToken(WORD token);

// Typed resolution of a data token.
template <class T>
T* ResolveFar(DWORD token) {
  return static_cast<T*>(ResolveFarToken(token));
}

// A far data token for the life of a scope (a pointer passed in one message).
class ScopedFarToken {
 public:
  ScopedFarToken(void* data, DWORD size) : token_(MakeFarToken(data, size)) {}
  ScopedFarToken(const void* data, DWORD size) : token_(MakeFarToken(const_cast<void*>(data), size)) {}
  ~ScopedFarToken() {
    if (token_) ReleaseFarToken(token_);
  }
  ScopedFarToken(const ScopedFarToken&) = delete;
  ScopedFarToken& operator=(const ScopedFarToken&) = delete;
  DWORD token() const { return token_; }
  LPARAM lParam() const { return static_cast<LPARAM>(token_); }

 private:
  DWORD token_;
};

}  // namespace win
