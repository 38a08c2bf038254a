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

// +260
constexpr std::size_t kLblId = 0, kLblText = 2, kLblWord = 2 + kNameText, kLblRecord = 4 + kNameText;
// +274
constexpr std::size_t kSubKind = 0, kSubId = 2, kSubName = 4, kSubCount = 4 + kAddressText,
                      kSubIds = 6 + kAddressText, kSubRecord = kSubIds + 2 * kMaxListIds;
// +241
constexpr std::size_t kDropName = 0, kDropId = kAddressText, kDropType = kAddressText + 2,
                      kDropText = kAddressText + 4, kDropRecord = 2 * kAddressText + 4;
// +257
constexpr std::size_t kOtType = 0, kOtText = 2, kOtCursor = 2 + kAddressText, kOtId = 6 + kAddressText,
                      kOtName = 8 + kAddressText, kOtRecord = 8 + 2 * kAddressText;
// +222
constexpr std::size_t kTextId = 0, kTextText = 2, kTextRecord = 2 + kAddressText;
// +224, +293 and the map interface's label
constexpr std::size_t kLabelId = 0, kLabelText = 2, kLabelRecord = 2 + kNameText;
// +297
constexpr std::size_t kPosId = 0, kPosValues = 2, kPosRecord = 10;
// +294
constexpr std::size_t kCrSubmap = 0, kCrType = kAddressText, kCrPos = kAddressText + 2, kCrKind = kAddressText + 10,
                      kCrAddr = kAddressText + 12, kCrLabel = 2 * kAddressText + 12,
                      kCrId = 2 * kAddressText + 12 + kNameText, kCrRecord = kCrId + 2;
// +239
constexpr std::size_t kNetName = 0, kNetType = kNetworkNameText, kNetRecord = kNetworkNameText + 2;
// +286
constexpr std::size_t kIconId = 0, kIconPath = 2, kIconRecord = 2 + kIconPathText;

// The map interface.
// next object
constexpr std::size_t kMnId = 0, kMnRecord = 4;
// type and selection name
constexpr std::size_t kInfoId = 0, kInfoType = 2, kInfoName = 4, kInfoRecord = 4 + kAddressText;
// addresses of (type, name); and of a name in the address database (type unused)
constexpr std::size_t kAddrType = 0, kAddrName = 2, kAddrCount = 2 + kAddressText, kAddrList = 4 + kAddressText,
                      kAddrEach = 35, kAddrRecord = kAddrList + kAddrEach * kMaxAddresses;
// children, objects with an address: an id or type, a text, the ids
constexpr std::size_t kIdsKey = 0, kIdsText = 2, kIdsCount = 2 + kAddressText, kIdsList = 4 + kAddressText,
                      kIdsRecord = kIdsList + 2 * kMaxListIds;
// object of a name
constexpr std::size_t kOnName = 0, kOnId = kAddressText, kOnRecord = kAddressText + 2;
// change selection name
constexpr std::size_t kRnId = 0, kRnName = 2, kRnFlag = 2 + kAddressText, kRnRecord = 4 + kAddressText;
// bind, address-database registration
constexpr std::size_t kBindAddr = 0, kBindType = kAdlAddressSize, kBindName = kAdlAddressSize + 2,
                      kBindFlag = kAdlAddressSize + 2 + kAddressText, kBindRecord = kBindFlag + 2;
// create symbol
constexpr std::size_t kSymParent = 0, kSymType = 2, kSymPos = 4, kSymKind = 12, kSymLabel = 14,
                      kSymName = 14 + kNameText, kSymId = 14 + kNameText + kAddressText, kSymRecord = kSymId + 2;
// change symbol type
constexpr std::size_t kStId = 0, kStType = 2, kStRecord = 4;
// register a name
constexpr std::size_t kRegName = 0, kRegType = kAddressText, kRegRecord = kAddressText + 2;

}  // namespace openview::rec
