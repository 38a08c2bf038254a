// LAUNCHUI, the product family's popup launcher: for the record a program
// hands it, a window that names the application key (Status, Identify,
// Profile), the device's address and its object class. The window keeps the
// 20-byte block whose far pointer the record may carry and frees it when it
// is closed, or when its owner's windows are closed with ordinal 36. Windows
// are desktop-wide, as the library's data was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace launchui {

// The popup launcher record (zero-filled by the caller, then these fields).
constexpr std::size_t kPlOwner = 0;      // 16: owner window
constexpr std::size_t kPlAddress = 10;   // NetAddr
constexpr std::size_t kPlKey = 108;      // application key text
constexpr std::size_t kPlKeySize = 45;   // to the class field
constexpr std::size_t kPlClass = 153;    // 16: object class
constexpr std::size_t kPlText = 155;     // 52 bytes of text
constexpr std::size_t kPlTextSize = 52;
constexpr std::size_t kPlMarker = 207;   // 16: 0xFFFF
constexpr std::size_t kPlBlock = 301;    // 32: far pointer to the kept block, 0 when none
constexpr std::size_t kPlRecordSize = 305;
constexpr std::size_t kKeptBlockSize = 20;

inline constexpr const char* kWindowClass = "LaunchUiPopup";

// Ordinal 30: opens the popup launcher for the record (kPlRecordSize bytes);
// nonzero when its window was made. The window is owned by the record's
// owner window and takes over the block at kPlBlock, also when it fails.
BOOL OpenPopupLauncher(const std::uint8_t* record);
// Ordinal 36: closes the popup launchers of that owner.
void ClosePopupLaunchers(HWND owner);

}  // namespace launchui
