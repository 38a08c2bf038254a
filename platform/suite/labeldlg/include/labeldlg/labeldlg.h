// LABELDLG, the product family's object description dialog as the bridge
// opens it for a map object: a modeless dialog that shows the description
// key, the object's address and its description (name and the two
// communities, the communities masked) and stores what the user saves
// through NOTEBASE, which announces the change. Dialogs are desktop-wide, as
// the library's data was.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace labeldlg {

inline constexpr const char* kCaption = "Object Description";
constexpr WORD kKeyText = 100;
constexpr WORD kAddressText = 101;
constexpr WORD kNameEdit = 102;
constexpr WORD kReadCommunityEdit = 103;   // masked
constexpr WORD kWriteCommunityEdit = 104;  // masked
constexpr WORD kSaveButton = 1;
constexpr WORD kCloseButton = 2;

// (selection value, owner window, client window, description key, number,
// far NetAddr, name, 0, 0) -> the modeless dialog, 0 when it cannot be made
// (or the address is missing). The name given is shown when not empty, else
// the stored description's. Save stores the description (its kind from the
// key: FLATNET 1, SEGMENT 2, BRIDGE 4, HUB and SWITCH 5, ROUTER 17, else 3)
// with the number as application number, and closes the dialog.
HWND UIDESCDIALOGBOXMPLK(WORD selection, HWND owner, HWND client, const char* key, WORD number,
                         const std::uint8_t* address, const char* name, WORD reserved1, WORD reserved2);

}  // namespace labeldlg
