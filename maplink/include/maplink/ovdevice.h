// The platform's Devices file as the bridge reads it: one device type a line,
// "<open>description<close> sysObjectID type-in-hex symbol number", kept in
// DeviceTypeEntry records.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace maplink {

// DeviceTypeEntry.
constexpr std::size_t kDteSymbol = 0;        // 41: text, at most 40 characters
constexpr std::size_t kDteDescription = 41;  // 41
constexpr std::size_t kDteObjectId = 82;     // 81: dotted text, at most 80
constexpr std::size_t kDteType = 163;        // 16
constexpr std::size_t kDteNumber = 165;      // 16
constexpr std::size_t kDteFlag = 167;        // 16, always 0
constexpr std::size_t kDteSize = 169;
constexpr std::size_t kDteSymbolSize = 41;
constexpr std::size_t kDteDescriptionSize = 41;
constexpr std::size_t kDteObjectIdSize = 81;

// One pair of the symbol-kind table: symbol, then the kind it is polled as.
constexpr std::size_t kKindSymbol = 0;
constexpr std::size_t kKindKind = 41;
constexpr std::size_t kKindFieldSize = 41;  // text, at most 40 characters
constexpr std::size_t kKindPairSize = 82;

constexpr std::size_t kMaxDeviceTypes = 500;
// Longer lines of the file are skipped whole.
constexpr std::size_t kMaxDevicesLine = 511;

// Reads one line (without its line end) into a zeroed entry; false when the
// line does not have all seven fields within their sizes.
bool bParseDeviceLine(const char* line, BYTE* entry);
// The table a sysObjectID text belongs to: 1 for the maker's and the named
// vendors' devices, else 2.
int iTableOfObjectId(const char* objectId);
// True when the answer's count sub-identifiers equal the first components of
// the dotted text (so the answer may be a prefix of it). Runs of dots count as
// one; a component outside 0-65535 never matches; an empty answer matches
// nothing.
bool bOidMatches(const char* objectId, const WORD* words, WORD count);

}  // namespace maplink
