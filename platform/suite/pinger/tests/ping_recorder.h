// A PINGER caller for tests: a callback that reads each answer block the way
// the suite's programs do (records, then their handles), frees it and keeps
// what every call carried, and a helper that builds a run list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corlan/corlan.h"
#include "pinger/pinger.h"
#include "win/memory.h"
#include "win/windows.h"

namespace pingtest {

struct Call {
  WORD status = 0;
  WORD id = 0;
  WORD count = 0;
  std::vector<std::uint32_t> answers;  // host order
  bool insidePingRuns = false;
};

inline std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
inline bool& InsidePingRuns() {
  static bool inside = false;
  return inside;
}

inline BOOL RecordingCallback(WORD wStatus, WORD wId, WORD wCount, HGLOBAL hResp) {
  Call call{wStatus, wId, wCount, {}, InsidePingRuns()};
  if (wCount && hResp) {
    const std::size_t size = GlobalSize(hResp);
    if (auto* p = static_cast<std::uint8_t*>(GlobalLock(hResp))) {
      std::size_t at = 0;
      for (WORD i = 0; i < wCount && at + pinger::kAnswerHandles <= size; ++i) {
        call.answers.push_back(corlan::NetAddrRef(p + at + pinger::kAnswerAddress).ip());
        const WORD n = pinger::GetWord(p + at + pinger::kAnswerHandleCount);
        for (WORD h = 0; h < n && at + pinger::AnswerRecordSize(h + 1) <= size; ++h)
          GlobalFree(HGLOBAL(pinger::GetWord(p + at + pinger::kAnswerHandles + 2 * h)));
        at += pinger::AnswerRecordSize(n);
      }
      GlobalUnlock(hResp);
    }
    GlobalFree(hResp);
  }
  Calls().push_back(std::move(call));
  return TRUE;
}

inline std::uint32_t Ip(const char* text) {
  std::uint8_t addr[corlan::kNetAddrSize] = {};
  corlan::TextToNetAddr(addr, text);
  return corlan::NetAddrRef(addr).ip();
}

// A shareable run list of [first, last] pairs, as the suite's programs make it.
inline HGLOBAL RunList(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, DWORD extraBytes = 0) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, DWORD(runs.size() * pinger::kRunRecordSize) + extraBytes);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  for (std::size_t i = 0; i < runs.size(); ++i) pinger::SetRun(p + i * pinger::kRunRecordSize, runs[i].first, runs[i].second);
  GlobalUnlock(h);
  return h;
}

// Starts a run the way a program does: list made, call, list freed at once.
inline WORD Start(HWND owner, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, char* reason,
                  WORD echoes = 5) {
  HGLOBAL list = RunList(runs);
  const PROCINSTANCE callback = MakeProcInstance(reinterpret_cast<FARPROC>(&RecordingCallback), win::CurrentInstance());
  InsidePingRuns() = true;
  const WORD id = pinger::PingRuns(owner, WORD(runs.size()), list, echoes, "", reason, callback);
  InsidePingRuns() = false;
  GlobalFree(list);
  return id;
}

inline const Call* LastCallOf(WORD id) {
  for (const Call& c : Calls())
    if (c.id == id && c.status == pinger::kStatusLast) return &c;
  return nullptr;
}

inline std::vector<std::uint32_t> AnswersOf(WORD id) {
  std::vector<std::uint32_t> all;
  for (const Call& c : Calls())
    if (c.id == id) all.insert(all.end(), c.answers.begin(), c.answers.end());
  return all;
}

// A plain top-level window of the calling task to own runs.
inline HWND OwnerWindow() {
  WNDCLASS existing;
  if (!GetClassInfo(win::CurrentInstance(), "PingOwner", &existing)) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "PingOwner";
    RegisterClass(&wc);
  }
  return CreateWindow("PingOwner", "owner", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(), nullptr);
}

}  // namespace pingtest
