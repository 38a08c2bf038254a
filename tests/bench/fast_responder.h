// A loopback SNMP responder for the benchmarks: a thread that answers every
// request as fast as it can, each varbind rewritten by the benchmark's own
// function, so a measurement sees the client's cost and not an agent's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "snmp/codec.h"

namespace bench {

class FastResponder {
 public:
  explicit FastResponder(std::function<void(snmp::VarBind&)> answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~FastResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FastResponder(const FastResponder&) = delete;
  FastResponder& operator=(const FastResponder&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  void Loop() {
    std::vector<std::uint8_t> buffer(4096), out;
    snmp::Message m;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0 || snmp::Decode(std::span(buffer.data(), std::size_t(n)), m) != snmp::Error::Ok) continue;
      m.pduType = snmp::PduType::Response;
      for (snmp::VarBind& vb : m.varbinds) answer_(vb);
      if (snmp::Encode(m, out) != snmp::Error::Ok) continue;
      ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  std::function<void(snmp::VarBind&)> answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
