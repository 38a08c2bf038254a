// PINGER, the product family's ping library. A caller hands it runs of IP
// addresses; it pings every address of them over one ICMP socket (a datagram
// ICMP socket where the system allows one, else a raw one), each silent
// address up to the asked number of times 200 ms apart, and reports who
// answered through the caller's callback. The callback is always made from
// PINGER's hidden window in the caller's own task, while that task serves
// its messages, never inside the call that started the run; the last call of
// a run carries status 256. A task's end ends its runs without calls.
#pragma once

#include <cstddef>
#include <optional>

#include "pinger/records.h"
#include "win/tasks.h"
#include "win/types.h"

namespace pinger {

// wStatus of a call: answers so far, or the run's last call.
constexpr WORD kStatusAnswers = 1;
constexpr WORD kStatusLast = 256;
// The reason buffer callers give.
constexpr std::size_t kReasonSize = 64;
// Time between two echoes to a silent address, and the wait after the last.
constexpr UINT kEchoIntervalMs = 200;
constexpr UINT kLastWaitMs = 1000;
// The most addresses one run may hold.
constexpr std::size_t kMaxAddresses = 65535;

// The callback: answer count records in hResp when count is nonzero. Nonzero
// takes the block (the callback frees it and its handles); 0 leaves it to
// PINGER, which frees it.
using PingCallback = BOOL (*)(WORD wStatus, WORD wId, WORD wCount, HGLOBAL hResp);

// Ordinal 3: pings the runCount records of the run list `runs` (copied before
// the call returns, so the caller may free it at once), `echoes` times at
// most per address. `text` is not used. Returns the run's id, never 0; on
// failure 0 with the reason, cut to 63 characters, in `reason` (64 bytes).
WORD PingRuns(HWND owner, WORD runCount, HGLOBAL runs, WORD echoes, const char* text, char* reason,
              PROCINSTANCE callback);

namespace detail {
enum class SocketKind { Datagram, Raw };
// The socket kind of a run still going, for tests.
std::optional<SocketKind> RunSocketKind(WORD id);
// Runs still going.
std::size_t RunningCount();
// Sets the id the next run's id follows (wrap-around tests).
void SetLastId(WORD id);
}  // namespace detail

}  // namespace pinger
