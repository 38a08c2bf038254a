// A loopback SNMP responder for the benchmarks: it answers every request as
// fast as it can, each varbind rewritten by the benchmark's own function, so
// a measurement sees the client's cost and not an agent's. By default a
// thread answers on 127.0.0.1 and a port of its own; a benchmark in a
// network namespace of its own may have it answer on every address of the
// namespace (each reply comes from the address asked, as a real agent's
// would) and serve it from its own loop through fd() and ServeWaiting().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "snmp/codec.h"

namespace bench {

class FastResponder {
 public:
  struct Options {
    bool everyAddress = false;  // bind the wildcard address, not 127.0.0.1
    bool thread = true;         // false: the owner calls ServeWaiting()
  };
  // Sees each request before it is answered: the address it was sent to
  // (network order) and the request.
  using Observer = std::function<void(std::uint32_t to, const snmp::Message& request)>;

  // Answers a varbind of a request sent to `to` (network order).
  using AddressedAnswer = std::function<void(std::uint32_t to, snmp::VarBind&)>;

  explicit FastResponder(std::function<void(snmp::VarBind&)> answer)
      : FastResponder([answer = std::move(answer)](std::uint32_t, snmp::VarBind& vb) { answer(vb); }, Options{}) {}
  FastResponder(AddressedAnswer answer, Options options) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Many clients may send at once: room for their requests, where root may give it.
    const int room = 4 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(options.everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    buffer_.resize(4096);
    if (options.thread) thread_ = std::thread([this] { Loop(); });
  }
  ~FastResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  FastResponder(const FastResponder&) = delete;
  FastResponder& operator=(const FastResponder&) = delete;
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  std::uint64_t answered() const { return answered_; }
  // Set before requests come (the thread reads it unguarded).
  void Observe(Observer observer) { observer_ = std::move(observer); }

  // Answers every request already waiting; never blocks.
  void ServeWaiting() {
    while (ServeOne()) {
    }
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) ServeWaiting();
    }
  }

  static msghdr Header(sockaddr_in* peer, iovec* data, char* control, std::size_t size) {
    msghdr h{};
    h.msg_name = peer;
    h.msg_namelen = sizeof *peer;
    h.msg_iov = data;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = size;
    return h;
  }

  // False when nothing was waiting.
  bool ServeOne() {
    sockaddr_in from{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec in{buffer_.data(), buffer_.size()};
    msghdr h = Header(&from, &in, control, sizeof control);
    const ssize_t n = ::recvmsg(fd_, &h, 0);
    if (n < 0) return false;
    in_pktinfo to{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) std::memcpy(&to, CMSG_DATA(c), sizeof to);
    if (n == 0 || snmp::Decode(std::span(buffer_.data(), std::size_t(n)), message_) != snmp::Error::Ok) return true;
    if (observer_) observer_(to.ipi_addr.s_addr, message_);
    message_.pduType = snmp::PduType::Response;
    for (snmp::VarBind& vb : message_.varbinds) answer_(to.ipi_addr.s_addr, vb);
    if (snmp::Encode(message_, out_) != snmp::Error::Ok) return true;
    // The reply leaves from the address the request came to.
    in_pktinfo from_here{};
    from_here.ipi_spec_dst = to.ipi_addr;
    std::memset(control, 0, sizeof control);
    iovec reply{out_.data(), out_.size()};
    msghdr r = Header(&from, &reply, control, sizeof control);
    cmsghdr* c = CMSG_FIRSTHDR(&r);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof from_here);
    std::memcpy(CMSG_DATA(c), &from_here, sizeof from_here);
    if (::sendmsg(fd_, &r, 0) >= 0) ++answered_;
    return true;
  }

  AddressedAnswer answer_;
  Observer observer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::uint8_t> buffer_, out_;
  snmp::Message message_;
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
