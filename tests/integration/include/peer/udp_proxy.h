// A loopback UDP proxy that loses or changes datagrams on purpose: it listens
// on one address and port, forwards every datagram from its client to the
// target and every answer back from its own port, and drops the ones a test
// names (the Nth request, counted from 1) or hands answers through a rewrite
// of the test's. It runs on a thread of its own until it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace peer {

class UdpProxy {
 public:
  // listenPort 0: a free one.
  UdpProxy(const std::string& listenAddress, std::uint16_t listenPort, const std::string& targetAddress,
           std::uint16_t targetPort);
  ~UdpProxy();
  UdpProxy(const UdpProxy&) = delete;
  UdpProxy& operator=(const UdpProxy&) = delete;

  bool ok() const { return listenFd_ >= 0 && upstreamFd_ >= 0; }
  std::uint16_t port() const { return port_; }

  // Requests (client to target) to drop, by their number from 1.
  void DropRequests(std::set<int> numbers);
  // Answers (target to client) to drop, by their number from 1.
  void DropAnswers(std::set<int> numbers);

  // Every answer passed on goes through `rewrite` first (on the proxy's thread).
  using Rewrite = std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>;
  void RewriteAnswers(Rewrite rewrite);

  int requests() const { return requests_; }  // seen, dropped ones included
  int answers() const { return answers_; }
  int dropped() const { return dropped_; }
  // Every request seen, as received.
  std::vector<std::vector<std::uint8_t>> RequestLog() const;

 private:
  void Loop();

  int listenFd_ = -1;
  int upstreamFd_ = -1;
  int stopFds_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::uint32_t targetAddress_ = 0;
  std::uint16_t targetPort_ = 0;
  mutable std::mutex mutex_;
  std::set<int> dropRequests_;
  std::set<int> dropAnswers_;
  Rewrite rewrite_;
  std::vector<std::vector<std::uint8_t>> log_;
  std::atomic<int> requests_{0};
  std::atomic<int> answers_{0};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

}  // namespace peer
