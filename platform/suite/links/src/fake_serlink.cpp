// The test asynchronous link.
#include "links/fake_serlink.h"

#include <cstring>
#include <map>
#include <utility>

#include "translator/hpd.h"
#include "translator/link_forms.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"

namespace links::fake_serlink {
namespace {

namespace tl = translator::links;

struct State {
  std::function<bool(const BYTE*)> isOutOfBand;
  int writeResult = 0;
  std::function<void(const Sent&)> responder;
  std::vector<Sent> sent;
  std::vector<DWORD> cancelled;
  // Kept apart from the list of sends, so a test can call TakeSent and still answer afterwards. A
  // repeated id replaces the earlier window.
  std::map<DWORD, HWND> answerable;  // request id -> window, until answered or cancelled
};

State& S() {
  static State state;
  return state;
}

BOOL bIsOutOfBand(const BYTE* netAddr) {
  // With no test function set, or a null address, the answer is FALSE.
  auto& test = S().isOutOfBand;
  return (netAddr && test && test(netAddr)) ? TRUE : FALSE;
}

int async_writeto(HWND window, DWORD id, const BYTE* datagram, WORD length) {
  State& s = S();
  // A negative result set by the test is passed on unchanged, and a null datagram gives -1. Either
  // way nothing is recorded and the id can't be answered.
  if (s.writeResult < 0 || !datagram) return s.writeResult < 0 ? s.writeResult : -1;
  Sent sent;
  sent.window = window;
  sent.requestId = id;
  sent.bytes.assign(datagram, datagram + length);
  s.sent.push_back(sent);
  // Entered before the responder runs, so the responder may call Answer for this very send.
  s.answerable[id] = window;
  if (auto responder = s.responder) responder(sent);
  // Read after the responder, so a result it sets already applies to this send.
  return s.writeResult;
}

void vCancelAsyncSendReq(HWND, DWORD id) {
  // Noted even when the id is unknown or already answered.
  S().cancelled.push_back(id);
  S().answerable.erase(id);
}

static_assert(std::is_same_v<decltype(&bIsOutOfBand), tl::IsOutOfBandProc>);
static_assert(std::is_same_v<decltype(&async_writeto), tl::AsyncSendProc>);
static_assert(std::is_same_v<decltype(&vCancelAsyncSendReq), tl::CancelProc>);

}  // namespace

void RegisterFakeSerlink() {
  State& s = S();
  // Replacing the whole state also drops old responders and unanswered ids, so no send from an
  // earlier test can be answered.
  s = State();
  win::ModuleDefinition d;
  d.exportsByName[tl::ser::kIsOutOfBand] = reinterpret_cast<FARPROC>(&bIsOutOfBand);
  d.exportsByName[tl::ser::kWriteTo] = reinterpret_cast<FARPROC>(&async_writeto);
  d.exportsByName[tl::ser::kCancel] = reinterpret_cast<FARPROC>(&vCancelAsyncSendReq);
  win::RegisterModule(tl::kSerLink, std::move(d));
}

void SetOutOfBand(std::function<bool(const BYTE*)> isOutOfBand) { S().isOutOfBand = std::move(isOutOfBand); }
void SetWriteResult(int result) { S().writeResult = result; }
void SetResponder(std::function<void(const Sent&)> responder) { S().responder = std::move(responder); }
std::vector<Sent> TakeSent() { return std::exchange(S().sent, {}); }
std::vector<DWORD> TakeCancelled() { return std::exchange(S().cancelled, {}); }

// Copies the bytes into a global block and posts its handle. An empty datagram still gets a block
// of 1 byte, because a movable allocation of size 0 has no memory to lock; wParam says 0 all the
// same.
bool Post(HWND window, std::span<const BYTE> bytes) {
  // Shareable: the line's block outlives whichever task made it, and the
  // translator frees it.
  HGLOBAL block = GlobalAlloc(GHND | GMEM_SHARE, DWORD(std::max<std::size_t>(bytes.size(), 1)));
  if (!block) return false;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return false;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  // Unlocked before posting, so the receiver gets the block without a lock left over from here.
  GlobalUnlock(block);
  // A successful post hands the block to the receiver; only a failed one leaves it to be freed
  // here.
  if (!PostMessage(window, WM_XLTR_ASYNC_PACKET, WPARAM(bytes.size()), MAKELPARAM(block.value(), 0))) {
    GlobalFree(block);
    return false;
  }
  return true;
}

bool Answer(DWORD requestId, std::span<const BYTE> bytes) {
  auto it = S().answerable.find(requestId);
  if (it == S().answerable.end()) return false;
  HWND window = it->second;
  // Removed before posting, so a send is answered at most once, even when the post fails. The
  // window is copied first because the erase invalidates the iterator.
  S().answerable.erase(it);
  return Post(window, bytes);
}

}  // namespace links::fake_serlink
