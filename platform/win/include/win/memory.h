// Global and local memory as Win16 had it: blocks named by 16-bit handles,
// movable blocks reached through a pointer that is valid only while locked,
// lock counts, zero fill and the shareable flag. Every block records the task
// that allocated it; a task's non-shareable blocks are freed when it ends.
#pragma once

#include "win/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_NOT_BANKED = 0x1000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_NOTIFY = 0x4000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// GlobalFlags result bits
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_DISCARDED = 0x4000;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
// The largest global block Win16 could make (16 MiB less one 64 KiB segment).
constexpr DWORD kMaxGlobalBlock = 0xFF0000;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
constexpr UINT LMEM_MODIFY = 0x0080;
constexpr UINT LMEM_DISCARDABLE = 0x0F00;
constexpr UINT LMEM_DISCARDED = 0x4000;
constexpr UINT LMEM_INVALID_HANDLE = 0x8000;
constexpr UINT LMEM_LOCKCOUNT = 0x00FF;

// Returns a null handle on failure (no memory, size above the 16 MiB Win16 limit).
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// Returns the (same or new) handle, or null on failure with the old block intact.
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);
// Returns null for a stale handle. Each call adds one lock.
void* GlobalLock(HGLOBAL block);
// Returns TRUE while the block stays locked, FALSE when the count reached zero
// or the handle is stale.
BOOL GlobalUnlock(HGLOBAL block);
// Returns null on success, the handle itself on failure (stale handle).
HGLOBAL GlobalFree(HGLOBAL block);
DWORD GlobalSize(HGLOBAL block);
UINT GlobalFlags(HGLOBAL block);
// The block whose memory a far pointer (from GlobalLock) starts, as Win16
// found it from the pointer's selector; null for any other pointer.
HGLOBAL GlobalHandle(const void* data);

HLOCAL LocalAlloc(UINT flags, UINT bytes);
HLOCAL LocalReAlloc(HLOCAL block, UINT bytes, UINT flags);
void* LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);
UINT LocalSize(HLOCAL block);
UINT LocalFlags(HLOCAL block);
