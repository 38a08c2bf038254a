// PINGER against the system's own ICMP: the test's network namespace holds
// the answering hosts as /32s on lo and routes the rest of 127/8 to lo, where
// nobody answers. A packet socket on lo counts the echoes PINGER sends.
// Clock: real (the kernel answers in real time). Root, else skipped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "peer/netns.h"
#include "ping_recorder.h"
#include "win/memory_ledger.h"
#include "win/testing.h"

namespace {

using pingtest::Ip;
using Clock = std::chrono::steady_clock;

// Echo requests on lo, by destination.
class EchoCounter {
 public:
  EchoCounter() {
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = int(if_nametoindex("lo"));
    if (fd_ >= 0) ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at);
  }
  ~EchoCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::map<std::uint32_t, int> Drain() {
    std::uint8_t buffer[2048];
    for (;;) {
      sockaddr_ll from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) break;
      if (n < 28) continue;  // lo shows each packet once
      const std::size_t ihl = std::size_t(buffer[0] & 0x0F) * 4;
      if (buffer[9] != 1 || std::size_t(n) < ihl + 8 || buffer[ihl] != 8) continue;
      ++counts_[(std::uint32_t(buffer[16]) << 24) | (std::uint32_t(buffer[17]) << 16) | (std::uint32_t(buffer[18]) << 8) |
                buffer[19]];
    }
    return counts_;
  }

 private:
  int fd_ = -1;
  std::map<std::uint32_t, int> counts_;
};

class PingerPeer : public ::testing::TestWithParam<pinger::detail::SocketKind> {
 protected:
  void SetUp() override {
    if (const std::string why = peer::NamespaceSkipReason(); !why.empty()) GTEST_SKIP() << why;
    ns_ = std::make_unique<peer::NetNamespace>("pinger");
    ASSERT_TRUE(ns_->ok()) << ns_->error();
    ASSERT_TRUE(ns_->SetLoopbackHosts({"127.0.0.2", "127.0.0.3", "127.0.0.5"})) << ns_->error();
    ASSERT_TRUE(ns_->SetPingGroups(GetParam() == pinger::detail::SocketKind::Datagram)) << ns_->error();
    ASSERT_TRUE(ns_->Enter()) << ns_->error();
    win::testing::ResetDesktop(win::ClockKind::Real);
    pingtest::Calls().clear();
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    pingtest::Calls().clear();
    ns_.reset();
  }
  std::unique_ptr<peer::NetNamespace> ns_;
};

TEST_P(PingerPeer, CountsOnlyItsOwnAnswersFromItsAddressesAndEchoesTheSilentFiveTimes) {
  EchoCounter echoes;
  ASSERT_TRUE(echoes.ok());
  const std::uint32_t a2 = Ip("127.0.0.2"), a3 = Ip("127.0.0.3"), a4 = Ip("127.0.0.4"), a5 = Ip("127.0.0.5"),
                      a6 = Ip("127.0.0.6");
  WORD wide = 0, narrow = 0;
  Clock::time_point started, wideEnded, narrowEnded;
  win::testing::RunInTask(
      [&] {
        HWND owner = pingtest::OwnerWindow();
        char reason[pinger::kReasonSize] = {};
        started = Clock::now();
        // Two runs at once over shared addresses: each counts its own replies
        // only. 10.9.9.9 has no route here: its sends fail, which is silence.
        wide = pingtest::Start(owner, {{a2, a4}, {a5, a6}, {Ip("10.9.9.9"), Ip("10.9.9.9")}}, reason);
        ASSERT_NE(wide, 0) << reason;
        narrow = pingtest::Start(owner, {{a3, a4}}, reason);
        ASSERT_NE(narrow, 0) << reason;
        EXPECT_EQ(pinger::detail::RunSocketKind(wide), GetParam());
        EXPECT_TRUE(pingtest::Calls().empty());
        ASSERT_TRUE(win::testing::PumpUntil(
            [&] {
              if (!wideEnded.time_since_epoch().count() && pingtest::LastCallOf(wide)) wideEnded = Clock::now();
              if (!narrowEnded.time_since_epoch().count() && pingtest::LastCallOf(narrow)) narrowEnded = Clock::now();
              return pingtest::LastCallOf(wide) && pingtest::LastCallOf(narrow);
            },
            std::chrono::seconds(20)));
      },
      std::chrono::seconds(30));
  std::vector<std::uint32_t> wideAnswers = pingtest::AnswersOf(wide);
  std::sort(wideAnswers.begin(), wideAnswers.end());
  EXPECT_EQ(wideAnswers, (std::vector<std::uint32_t>{a2, a3, a5}));
  EXPECT_EQ(pingtest::AnswersOf(narrow), std::vector<std::uint32_t>{a3});
  for (const pingtest::Call& c : pingtest::Calls()) EXPECT_FALSE(c.insidePingRuns);
  // Five echoes 200 ms apart, then a second: no run with a silent address
  // ends before 1.8 s (less a little: the desktop's timers count whole ms).
  EXPECT_GE(wideEnded - started, std::chrono::milliseconds(1790));
  EXPECT_GE(narrowEnded - started, std::chrono::milliseconds(1790));
  const std::map<std::uint32_t, int> sent = echoes.Drain();
  const std::map<std::uint32_t, int> expected = {{a2, 1}, {a3, 2}, {a4, 10}, {a5, 1}, {a6, 5}};
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(win::ledger::Faults().empty());
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
  EXPECT_EQ(pinger::detail::RunningCount(), 0u);
}

TEST_P(PingerPeer, ARunEndsWhenEveryAddressAnswered) {
  EchoCounter echoes;
  ASSERT_TRUE(echoes.ok());
  const std::uint32_t a2 = Ip("127.0.0.2"), a3 = Ip("127.0.0.3");
  WORD id = 0;
  win::testing::RunInTask(
      [&] {
        char reason[pinger::kReasonSize] = {};
        id = pingtest::Start(pingtest::OwnerWindow(), {{a2, a3}}, reason);
        ASSERT_NE(id, 0) << reason;
        ASSERT_TRUE(win::testing::PumpUntil([&] { return pingtest::LastCallOf(id) != nullptr; }, std::chrono::seconds(10)));
      },
      std::chrono::seconds(20));
  std::vector<std::uint32_t> answers = pingtest::AnswersOf(id);
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::uint32_t>{a2, a3}));
  // Everyone answered the first echo, so no second one went out.
  EXPECT_EQ(echoes.Drain(), (std::map<std::uint32_t, int>{{a2, 1}, {a3, 1}}));
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
}

INSTANTIATE_TEST_SUITE_P(Sockets, PingerPeer,
                         ::testing::Values(pinger::detail::SocketKind::Datagram, pinger::detail::SocketKind::Raw),
                         [](const auto& info) {
                           return info.param == pinger::detail::SocketKind::Datagram ? std::string("Datagram")
                                                                                     : std::string("Raw");
                         });

}  // namespace
