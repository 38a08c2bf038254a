// Argument records of the client calls, shared by the client and the
// platform window: little-endian fields at fixed offsets.
#pragma once

#include <cstddef>

#include "openview/ov.h"

namespace openview::rec {

// +219
constexpr std::size_t kMapNameHandle = 0, kMapPathHandle = 2, kMapNameRecord = 4;
// +275
constexpr std::size_t kCurSubKind = 0, kCurValue = 2, kCurRecord = 4;
// +234
constexpr std::size_t kOfAddrText = 0, kOfAddrType = kAddressText, kOfAddrRecord = kAddressText + 2;
// +256
constexpr std::size_t kNextCursor = 0, kNextId = 4, kNextType = 6, kNextName = 8, kNextRecord = 8 + kAddressText;
// +271
constexpr std::size_t kSrcName = 0, kSrcFlags = 10, kSrcA = 12, kSrcB = 22, kSrcHelp = 32, kSrcId = 112,
                      kSrcRecord = 114;
// +272
constexpr std::size_t kCatSource = 0, kCatIndex = 2, kCatName = 4, kCatFlags = 84, kCatValue = 86, kCatId = 90,
                      kCatRecord = 92;
// +287
constexpr std::size_t kEvType = 0, kEvAddr = 2, kEvSeverity = 68, kEvA = 70, kEvB = 72, kEvCategory = 74,
                      kEvValue = 76, kEvFlag = 80, kEvInstance = 82, kEvRecord = 84;
// +284
constexpr std::size_t kCritType = 0, kCritAddr = 2, kCritA = 68, kCritB = 70, kCritAlarm = 72,
                      kCritRecord = 72 + kAlarmRecordSize;
// +280 (a 10-byte block)
constexpr std::size_t kDelMode = 0, kDelWhat = 2, kDelRecord = 10;
// +262, +263
constexpr std::size_t kMenuParent = 0, kMenuText = 2, kMenuStatus = 82, kMenuId = 162, kMenuRecord = 164;
// +264
constexpr std::size_t kItemMenu = 0, kItemText = 2, kItemId = 82, kItemKind = 84, kItemSymbol = 86,
                      kItemStatus = 88, kItemRecord = 168;

}  // namespace openview::rec
