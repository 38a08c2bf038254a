// Test fixture: an agent that never answers, on loopback ports picked free.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// An agent that never answers: a loopback UDP socket nobody reads but the
// test, which counts what arrived; and a second one holding the trap port.
class SilentAgent {
 public:
  SilentAgent() : fd_(Bind(&port_)), trapFd_(Bind(&trapPort_)) {}
  ~SilentAgent() {
    if (fd_ >= 0) ::close(fd_);
    if (trapFd_ >= 0) ::close(trapFd_);
  }
  SilentAgent(const SilentAgent&) = delete;
  SilentAgent& operator=(const SilentAgent&) = delete;
  bool ok() const { return fd_ >= 0 && trapFd_ >= 0; }
  std::uint16_t port() const { return port_; }
  std::uint16_t trapPort() const { return trapPort_; }
  // Datagrams received since the last call (at most 1000 read).
  int Datagrams() {
    char buffer[1500];
    int n = 0;
    while (n < 1000 && ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++n;
    return n;
  }

 private:
  static int Bind(std::uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      ::close(fd);
      return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
  }
  std::uint16_t port_ = 0, trapPort_ = 0;
  int fd_, trapFd_;
};
