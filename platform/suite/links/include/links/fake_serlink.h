// A test asynchronous (serial) link: registered under "SERLINK.DLL" in place of
// the real library, it claims the destinations a test names as out of band,
// records what the translator writes to them, and brings answers back as the
// line would: a global block holding the datagram, posted as
// WM_XLTR_ASYNC_PACKET (wParam = length, lParam low word = block) to the
// window given with the send. A cancelled send is never answered.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "win/types.h"

namespace links::fake_serlink {

struct Sent {
  HWND window;
  DWORD requestId = 0;
  std::vector<BYTE> bytes;
};

// Replaces SERLINK.DLL (links::RegisterLinks puts the real one back) and
// clears everything below.
void RegisterFakeSerlink();

// bIsOutOfBand answers with this (given the destination's 11 NetAddr bytes);
// none: no destination is out of band.
void SetOutOfBand(std::function<bool(const BYTE* netAddr)> isOutOfBand);
// What async_writeto returns (0 by default; negative refuses the send, which is
// then not recorded).
void SetWriteResult(int result);
// Called after each send is recorded, inside the sender's call.
void SetResponder(std::function<void(const Sent&)> responder);

std::vector<Sent> TakeSent();
std::vector<DWORD> TakeCancelled();

// Answers the send of `requestId`: false when no such send was made, when it
// was cancelled, or when the post failed (the block is then freed here).
bool Answer(DWORD requestId, std::span<const BYTE> bytes);
// Posts any datagram (a trap the line carries) to `window` the same way; the
// length travels in wParam as given, so a test can post an oversized one.
bool Post(HWND window, std::span<const BYTE> bytes);

}  // namespace links::fake_serlink
