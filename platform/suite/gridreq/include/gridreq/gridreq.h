// GRIDREQ, the table-popup client library. The popup server registers its
// hidden main window here (ordinal 1); any program then submits a popup
// request block (ordinal 2), which reaches that window as the registered
// message "iCreateTblPopup" with a global handle of a copy of the block in
// lParam's low word. The copy is shareable and posted, not sent, so a client
// that ends at once (a second server instance handing over its command line)
// neither waits for the popup nor takes the copy down with it; the server
// frees the copy. The library reads only the block's size, never its fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace gridreq {

// The popup request block's size; its layout belongs to the server.
constexpr std::size_t kTblPopupRequestSize = 245;

// Registered message names of the server's window.
constexpr char kCreateTblPopupMessage[] = "iCreateTblPopup";
constexpr char kDestroyTblPopupsMessage[] = "vDestroyTblPopups";

// Results of the client calls besides the server's own answers.
constexpr int kDelivered = 0;
constexpr int kNoServer = -10;     // no server registered, or its window is gone
constexpr int kNoBlock = -11;      // a null request
constexpr int kNoMemory = -12;     // the copy could not be allocated
constexpr int kNotDelivered = -13;  // the post failed (the server's queue is full)

// Ordinal 1: registers the server window; a null window unregisters. FALSE
// (nothing changes) for a handle that is not a window. The registration also
// ends when the registering task ends.
BOOL RegisterPopupServer(HWND server);

// Ordinal 2: posts a shareable copy of the kTblPopupRequestSize bytes at
// `request` to the registered server. kDelivered or one of the failures above;
// on a failure no copy is left behind.
int iCreateTblPopup(const std::uint8_t* request);

// Sends "vDestroyTblPopups" with the owner id to the registered server and
// returns its answer (0, or -1 when it has no popup list), or kNoServer.
LRESULT iDestroyTblPopups(WORD ownerId);

// The registered server window, null when none is registered or it is gone.
HWND PopupServerWindow();

}  // namespace gridreq
