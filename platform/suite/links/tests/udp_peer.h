// A plain UDP socket on loopback for the link tests: plays the agent or the
// trap receiver the link talks to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/codec.h"

namespace linktest {

struct Datagram {
  std::vector<std::uint8_t> bytes;
  std::uint32_t fromAddress = 0;  // network order
  // Host order, unlike the address, so a test can hand it straight to SendTo to answer the sender.
  std::uint16_t fromPort = 0;
};

class UdpPeer {
 public:
  // port 0: a free one.
  explicit UdpPeer(const char* address = "127.0.0.1", std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    local.sin_port = htons(port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    // With port 0 the kernel picks the port during bind, so the number is read back from the
    // socket; the requested value would leave port() at 0.
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }

  // Sends from the peer's own bound socket, so the receiver sees port() as the source. True only
  // when the whole datagram was accepted.
  bool SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes, const char* address = "127.0.0.1") {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &to.sin_addr);
    to.sin_port = htons(port);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           ssize_t(bytes.size());
  }
  // Waits at most timeoutMs for one datagram.
  std::optional<Datagram> Receive(int timeoutMs = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram d;
    // More than the 65507 bytes a UDP payload over IPv4 can hold, so no datagram is cut short.
    d.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    // An empty datagram gives n == 0 and comes back as a Datagram without bytes; nullopt is left
    // for a timeout or an error.
    d.bytes.resize(std::size_t(n));
    d.fromAddress = from.sin_addr.s_addr;
    d.fromPort = ntohs(from.sin_port);
    return d;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

// A port nobody holds right now (bound and released at once).
inline std::uint16_t FreePort() {
  UdpPeer probe("0.0.0.0");
  return probe.port();
}

// A request with community "pub" for sysObjectID.0; only the type and the request id vary between
// calls.
inline std::vector<std::uint8_t> Encoded(snmp::PduType type, std::int32_t requestId) {
  const std::uint8_t community[] = {'p', 'u', 'b'};
  snmp::Message m = snmp::MakeRequest(type, community, requestId, 1);
  m.varbinds[0].oid = {1, 3, 6, 1, 2, 1, 1, 2, 0};
  std::vector<std::uint8_t> out;
  snmp::Encode(m, out);
  return out;
}

}  // namespace linktest
