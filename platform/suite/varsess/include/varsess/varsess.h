// VARSESS, the MIB access sessions: object names to a request's name list,
// and what the suite MIB says about an agent profile. Programs import it by
// ordinal; each call carries its ordinal. Sessions and one-shot contexts are
// desktop-wide handles (library data was shared by all its users); a name
// list is a global block (layout below) that VARPACK 10 and 11 read and that
// VARPACK 11 takes over when it builds the HPD, so only a request that fails
// before that frees it with ordinal 405.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace varsess {

// Error codes of 407 and 402 (callers pass them on unchanged); none collides
// with the agent object's result codes 100 to 110.
constexpr int kErrNoSession = 201;      // not an open session or context
constexpr int kErrBadNames = 202;       // empty list, count mismatch, more than kMaxNames
constexpr int kErrUnknownObject = 203;  // a name the MIB does not know
constexpr int kErrNoMemory = 204;
constexpr int kErrNoMib = 205;          // the station's MIB file cannot be read
constexpr int kErrUnknownProfile = 206; // a profile key the MIB has no profile for

constexpr std::size_t kMaxNames = 32;

// --- name list block ---
constexpr std::size_t kNlMagic = 0;       // "NL"
constexpr std::size_t kNlCount = 2;       // 16: names
constexpr std::size_t kNlProfileKey = 4;  // 32: AID 3 or 0
constexpr std::size_t kNlNames = 8;       // count entries of kNlNameSize bytes, zero-terminated
constexpr std::size_t kNlNameSize = 41;
constexpr std::size_t NameListSize(std::size_t count) { return kNlNames + count * kNlNameSize; }

// --- agent names buffer (506) ---
constexpr std::size_t kAgentNamesSize = 170;
constexpr std::size_t kAgentNamesFirst = 4;    // 80 bytes
constexpr std::size_t kAgentNamesSecond = 84;  // 86 bytes

// --- identification block (402) ---
constexpr std::size_t kIdentBlockSize = 18;  // AID 1, 2, 3 (32 each), 4 zero bytes, query kind (16)

// Ordinal 2: a positive handle, 0 when the station's MIB cannot be read.
LONG OpenSession();
// Ordinal 3.
void CloseSession(LONG session);
// Ordinals 4 and 5: taken around one call; nonzero when the session is open.
BOOL LockSession(LONG session, WORD reserved);
void UnlockSession(LONG session);
// Ordinals 6 and 7: a one-shot access context, usable where a session is.
LONG OpenContext();
void CloseContext(LONG context);

// Ordinal 407: session or context, profile key (0 = not identified),
// newline-separated names, 0, name count, out list handle. 0 with the list,
// else an error code above and *out null.
int MakeNameList(LONG session, LONG profileKey, const char* names, WORD reserved, WORD count, HGLOBAL* out);
// Ordinal 402: as 407 with the profile key from an 18-byte identification
// block (AID 3 at byte 8; null = 0) and the count from the names.
int MakeNamedList(LONG session, const std::uint8_t* identification, const char* names, HGLOBAL* out);
// Ordinal 405.
void FreeNameList(HGLOBAL list);

// Ordinal 506: the profile's two names into a 170-byte buffer (profile key
// at 0, first name at 4, second at 84, each zero-terminated); 0, or
// kErrUnknownProfile / kErrNoSession / kErrNoMib.
int GetAgentNames(LONG session, LONG profileKey, char* buffer);
// Ordinal 510: the argument is a zero-terminated object name. 0 when the MIB
// knows the object and the profile key is 0 or names a profile; nonzero
// otherwise.
int CheckAgentObject(LONG session, LONG profileKey, const char* objectName);

// For VARPACK: the names of a locked name list block of `size` bytes; false
// when it is not a name list.
bool ReadNameList(const std::uint8_t* block, std::size_t size, WORD* count, LONG* profileKey);
const char* NameAt(const std::uint8_t* block, std::size_t index);

}  // namespace varsess
