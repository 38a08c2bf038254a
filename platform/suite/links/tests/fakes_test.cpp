// The fake IPX stack and the fake asynchronous link, as the translator's IPX
// and asynchronous-link tests use them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "links/fake_ipx.h"
#include "links/fake_serlink.h"
#include "links/links.h"
#include "translator/hpd.h"
#include "translator/link_forms.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

namespace tl = translator::links;

// Calls the fake IPX stack and the fake asynchronous link through entry points fetched with
// LoadLibrary and GetProcAddress, then compares what the fakes recorded with what was asked of
// them. A test registers its fake first and then works inside a task, with a window whose
// procedure appends messages to the shared `got` list. Arrived pumps the desktop until that list
// holds the wanted message, and the test then reads the datagram or the block. The fixture empties
// the list before each test and registers the links again afterwards.
struct Got {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Got> got;

// Keeps messages from WM_USER up, which covers the link notices, and still hands each one to
// DefWindowProc.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_USER) got.push_back({m, w, l});
  return DefWindowProc(h, m, w, l);
}

HWND MakeWindow() {
  WNDCLASS wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "FakeLinkTest";
  RegisterClass(&wc);
  return CreateWindow("FakeLinkTest", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(),
                      nullptr);
}

// Searches everything kept since SetUp, not just new arrivals, so a message that came before the
// call satisfies it at once.
bool Arrived(UINT message) {
  return win::testing::PumpUntil([&] {
    for (const Got& g : got) {
      if (g.message == message) return true;
    }
    return false;
  });
}

// The cast is unchecked: the caller must name the function type that fits the entry point, and a
// name that is not found gives a null pointer.
template <class Fn>
Fn Proc(HINSTANCE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

class FakeLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    got.clear();
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    // The test bodies put fakes in place, so the links are registered again before another test
    // runs.
    links::RegisterLinks();
  }
};

TEST_F(FakeLinks, IpxSendsAreRecordedAndDeliveriesAnnouncedWithTheirSender) {
  links::fake_ipx::RegisterFakeIpx();
  const links::fake_ipx::IpxAddress agent = {0, 0, 0, 7, 1, 2, 3, 4, 5, 6};
  links::fake_ipx::SetLocalAddress({9, 9, 9, 9, 8, 8, 8, 8, 8, 8});
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    HINSTANCE m = LoadLibrary(tl::kIpxLink);
    // LoadLibrary reports failure with a value of 32 or less, so a usable module handle is above
    // that.
    ASSERT_GT(m.value(), 32);
    auto init = Proc<tl::InitProc>(m, tl::ipx::kInit);
    auto send = Proc<tl::IpxSendProc>(m, tl::ipx::kSend);
    auto read = Proc<tl::IpxReadProc>(m, tl::ipx::kRead);
    auto cancel = Proc<tl::CancelProc>(m, tl::ipx::kCancel);
    auto address = Proc<tl::IpxAddressProc>(m, tl::ipx::kAddress);
    auto release = Proc<tl::ReleaseProc>(m, tl::ipx::kRelease);
    // Mode 0 opens no trap socket, so the delivery to socket 2 further down has nowhere to go.
    ASSERT_EQ(init(0, w), 0);
    BYTE own[10] = {};
    address(own);
    EXPECT_EQ(own[0], 9);
    EXPECT_FALSE(links::fake_ipx::Deliver(HWND(), 2, agent, std::vector<BYTE>{1})) << "no trap socket";

    // Has to be in place before the send. It answers from the address the datagram went to, with
    // one byte added: {1, 2, 3} comes back as {1, 2, 3, 0xAA}, hence the length of 4 below.
    links::fake_ipx::SetResponder([&](const links::fake_ipx::Sent& s) {
      std::vector<BYTE> answer = s.bytes;
      answer.push_back(0xAA);
      links::fake_ipx::Deliver(s.window, 1, s.to, answer);
    });
    const BYTE datagram[] = {1, 2, 3};
    ASSERT_EQ(send(w, 41, agent.data(), datagram, 3), 0);
    ASSERT_TRUE(Arrived(WM_XLTR_IPX_READ));
    std::vector<BYTE> buffer(tl::kReceiveBufferSize);
    BYTE sender[10] = {};
    ASSERT_EQ(read(w, 1, buffer.data(), sender), 4);
    EXPECT_EQ(std::memcmp(sender, agent.data(), 10), 0);
    EXPECT_EQ(buffer[3], 0xAA);
    // The first read took the datagram off the queue, so a second one finds nothing and is
    // negative.
    EXPECT_LT(read(w, 1, buffer.data(), sender), 0);
    // The cancel is recorded although the answer has already been read.
    cancel(w, 41);
    auto sent = links::fake_ipx::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].requestId, 41u);
    EXPECT_EQ(sent[0].to, agent);
    EXPECT_EQ(links::fake_ipx::TakeCancelled(), std::vector<DWORD>{41});
    release(tl::kListenIpx);
    EXPECT_EQ(links::fake_ipx::TakeReleases(), std::vector<WORD>{tl::kListenIpx});
    EXPECT_EQ(links::fake_ipx::OpenSessions(), 0);
    FreeLibrary(m);
  });
}

TEST_F(FakeLinks, IpxTrapSocketInTrapModeAndOversizedDatagrams) {
  links::fake_ipx::RegisterFakeIpx();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    HINSTANCE m = LoadLibrary(tl::kIpxLink);
    ASSERT_EQ(Proc<tl::InitProc>(m, tl::ipx::kInit)(1, w), 0);
    auto read = Proc<tl::IpxReadProc>(m, tl::ipx::kRead);
    std::vector<BYTE> big(3000, 0x42);
    ASSERT_TRUE(links::fake_ipx::Deliver(w, 2, {1}, big));
    ASSERT_TRUE(Arrived(WM_XLTR_IPX_READ));
    // One byte more than the read may fill. It starts as 0 while the datagram is all 0x42, so a
    // write past the limit would show.
    std::vector<BYTE> buffer(tl::kReceiveBufferSize + 1, 0);
    BYTE sender[10];
    // Both sockets share one notice, so the socket number decides: socket 1 is empty and the
    // datagram waits on socket 2.
    EXPECT_LT(read(w, 1, buffer.data(), sender), 0);
    EXPECT_EQ(read(w, 2, buffer.data(), sender), 3000) << "the whole length, so the translator drops it";
    EXPECT_EQ(buffer[tl::kReceiveBufferSize], 0);
    EXPECT_EQ(sender[0], 1);
    FreeLibrary(m);
  });
  EXPECT_EQ(links::fake_ipx::OpenSessions(), 0) << "closed when the program ended";
}

TEST_F(FakeLinks, IpxInitFailureIsConfigurable) {
  links::fake_ipx::RegisterFakeIpx();
  links::fake_ipx::SetInitResult(-3);
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    HINSTANCE m = LoadLibrary(tl::kIpxLink);
    EXPECT_EQ(Proc<tl::InitProc>(m, tl::ipx::kInit)(0, w), -3);
    EXPECT_EQ(links::fake_ipx::OpenSessions(), 0);
    FreeLibrary(m);
  });
}

TEST_F(FakeLinks, AsynchronousLineAnswersInABlockAndNeverACancelledSend) {
  links::fake_serlink::RegisterFakeSerlink();
  // Decides by the first and the last address byte: {1, 10, 0, 0, 99} is out of band, {1, 10, 0,
  // 0, 1} is not.
  links::fake_serlink::SetOutOfBand([](const BYTE* a) { return a[0] == 1 && a[4] == 99; });
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    HINSTANCE m = LoadLibrary(tl::kSerLink);
    auto oob = Proc<tl::IsOutOfBandProc>(m, tl::ser::kIsOutOfBand);
    auto write = Proc<tl::AsyncSendProc>(m, tl::ser::kWriteTo);
    auto cancel = Proc<tl::CancelProc>(m, tl::ser::kCancel);
    const BYTE remote[11] = {1, 10, 0, 0, 99};
    const BYTE local[11] = {1, 10, 0, 0, 1};
    EXPECT_TRUE(oob(remote));
    EXPECT_FALSE(oob(local));
    const BYTE datagram[] = {5, 6};
    ASSERT_EQ(write(w, 10, datagram, 2), 0);
    ASSERT_EQ(write(w, 11, datagram, 2), 0);
    cancel(w, 11);
    // Answer refuses a cancelled id (11), an id never sent (12) and, further down, an id already
    // answered (10).
    EXPECT_FALSE(links::fake_serlink::Answer(11, std::vector<BYTE>{1}));
    EXPECT_FALSE(links::fake_serlink::Answer(12, std::vector<BYTE>{1}));
    ASSERT_TRUE(links::fake_serlink::Answer(10, std::vector<BYTE>{7, 8, 9}));
    EXPECT_FALSE(links::fake_serlink::Answer(10, std::vector<BYTE>{1})) << "answered once";
    ASSERT_TRUE(Arrived(WM_XLTR_ASYNC_PACKET));
    const Got& g = got.back();
    EXPECT_EQ(g.wParam, 3);
    // wParam carries the byte count and the low word of lParam a global memory handle. The
    // receiver owns that block and frees it after unlocking.
    HGLOBAL block(LOWORD(DWORD(g.lParam)));
    auto* p = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[2], 9);
    GlobalUnlock(block);
    GlobalFree(block);
    // A cancelled send still counts as sent, so both 10 and 11 are in the record.
    EXPECT_EQ(links::fake_serlink::TakeSent().size(), 2u);
    EXPECT_EQ(links::fake_serlink::TakeCancelled(), std::vector<DWORD>{11});
    // A write that fails is not recorded, which the empty list afterwards shows.
    links::fake_serlink::SetWriteResult(-1);
    EXPECT_LT(write(w, 13, datagram, 2), 0);
    EXPECT_TRUE(links::fake_serlink::TakeSent().empty());
    FreeLibrary(m);
  });
}

}  // namespace
