// CORLAN, the suite's base library: NetAddr operations, tracked global memory,
// request tags and ids, the suite directory and the station's subnet mask, and
// the small lookup tables the programs ask about. Every program imports it by
// ordinal; each call below carries its ordinal. NetAddr arguments point at the
// 11 bytes of an address inside a block (corlan/netaddr.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "corlan/netaddr.h"
#include "win/types.h"

namespace corlan {

// The longest address text (an IPX address "NNNNNNNN:HHHHHHHHHHHH" takes 21);
// NetAddrToText writes at most this many characters and a zero.
constexpr std::size_t kNetAddrTextMax = 24;

// --- NetAddr ---

// Ordinal 7: the count bytes at p become 0.
void ClearBytes(void* p, UINT count);
// Ordinal 10: dotted decimal IP ("010" is ten: decimal only, each part 0-255)
// or IPX "NNNNNNNN:HHHHHHHHHHHH" (hex network, ':' or '-', hex node), blanks
// around allowed. Returns 1 and fills the address; 0 leaves it untouched.
int TextToNetAddr(std::uint8_t* out, const char* text);
// Ordinal 11.
void SetNetAddrKind(std::uint8_t* addr, std::uint8_t kind);
// Ordinal 12: 2 means 10 address bytes, anything else 4.
std::uint8_t GetNetAddrKind(const std::uint8_t* addr);
// Ordinal 13: dotted decimal for every kind but IPX; returns the length. Writes
// at most size - 1 characters (callers give at least 25).
int NetAddrToText(const std::uint8_t* addr, char* out, std::size_t size = kNetAddrTextMax + 1);
// Ordinals 14 and 16: 11 bytes from source to destination (they may overlap).
void CopyNetAddr(std::uint8_t* destination, const std::uint8_t* source);
void AssignNetAddr(std::uint8_t* destination, const std::uint8_t* source);
// Ordinal 15: above 0 when a sorts after b, below 0 before, 0 when equal. IP
// sorts before IPX; within a kind the address bytes compare as unsigned.
int CompareNetAddr(const std::uint8_t* a, const std::uint8_t* b);
// Ordinal 17: 1 when every address byte (4, or 10 for IPX) is 0, else 0.
BOOL bIsAddrNull(const std::uint8_t* addr);
// Ordinal 19: nonzero when both sort equal.
BOOL EqualNetAddr(const std::uint8_t* a, const std::uint8_t* b);
// Ordinal 20: all 11 bytes 0.
void ClearNetAddr(std::uint8_t* addr);
// Ordinal 21 (addr, 0, 1): an empty address of the given kind (callers pass
// 1, an empty IP address); the second argument is unused.
void ResetNetAddr(std::uint8_t* addr, WORD unused, WORD kind);

// --- tracked global memory: the same blocks as the Global* calls, with the
// caller's file and line written into the memory ledger ---

// Ordinal 40: 0 on failure.
HGLOBAL TrackedAlloc(UINT flags, DWORD bytes, const char* file, int line);
// Ordinal 41: null on success, the handle when it was stale.
HGLOBAL TrackedFree(HGLOBAL block, const char* file, int line);
// Ordinal 42: null on failure.
void* TrackedLock(HGLOBAL block, const char* file, int line);
// Ordinal 43.
BOOL TrackedUnlock(HGLOBAL block, const char* file, int line);

// --- tags and ids ---

// Ordinal 46: never 0, different from the previous tag.
WORD NewRequestTag();
// Ordinal 47: never 0, positive as an SNMP request-id, and not repeated until
// 2^31 - 1 further ids were handed out; the first id of a desktop is random so
// a late answer to an earlier desktop's request does not match.
DWORD NewRequestId();

// --- tables ---

// Ordinal 50: the media of a device by its sysObjectID (count sub-identifiers
// of 16 bits): 2 Ethernet, 3 token ring. Nonzero when the identifier is known.
BOOL MediaOfObjectId(WORD count, const WORD* subIds, WORD* media);
// Ordinal 52: "1.3.6.1..." into out (size characters with the zero); 1 when it
// fitted and the identifier had at least one sub-identifier.
BOOL ObjectIdToText(WORD count, const WORD* subIds, WORD size, char* out);
// Ordinal 61: nonzero when deviceType (a DeviceType text) belongs to the
// family named ("52000" is the only family callers ask about).
BOOL IsFamilyDeviceType(const char* family, const char* deviceType);

// The tables behind 50 and 61, for the stand-ins that answer as devices.
struct MediaRule {
  const WORD* prefix;  // sysObjectID prefix
  std::size_t length;
  WORD media;
};
const MediaRule* MediaRules(std::size_t* count);
// The DeviceType texts of the 52k family.
const char* const* FamilyDeviceTypes52k(std::size_t* count);

// --- station ---

// Ordinal 54: the suite folder, ending in a separator; returns its length, or
// 0 when it does not fit into size characters with the zero.
int GetSuiteDirectory(HINSTANCE instance, char* buffer, int size);
// Ordinal 55: the subnet mask of the station's own interface (the one of the
// default route, else the first that is up and not loopback, else loopback)
// as an IP NetAddr; nonzero on success.
BOOL GetLocalSubnetMask(std::uint8_t* out);
// Ordinal 66: 0, which asks for three-dimensional controls and the grey
// dialog background.
int LookPreference();
// Ordinal 67: the start-up call every program makes with the address of its
// framework's message-hook word; the word is left as it is.
void StartupHook(WORD* messageHookWord);

// The name of the interface the kernel's default route leaves by (the
// station's own interface), "" when there is none.
std::string DefaultRouteInterface();

namespace detail {
// For tests: the mask GetLocalSubnetMask reports (host order), or nullopt for
// the station's real one.
void SetLocalSubnetMaskOverride(std::optional<std::uint32_t> mask);
}  // namespace detail

}  // namespace corlan
