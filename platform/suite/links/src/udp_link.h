// One IP link over UDP: the sessions of every task that started it, their two
// sockets and the sends each is waiting to hear back from. The three IP
// libraries are this class under their own names and notification messages.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>

#include "links/links.h"
#include "win/types.h"

namespace links::detail {

enum class Notice { PacketReceived, IpData, IpRead };

class UdpLink {
 public:
  UdpLink(std::string module, Notice notice) : module_(std::move(module)), notice_(notice) {}
  UdpLink(const UdpLink&) = delete;
  UdpLink& operator=(const UdpLink&) = delete;

  int Init(int trapMode, HWND window);
  void Release(WORD trapListen);
  int Send(HWND window, DWORD requestId, const BYTE* datagram, WORD length, const BYTE* address);
  int Read(HWND window, DWORD socket, BYTE* buffer, WORD size);
  void Cancel(HWND window, DWORD requestId);

  std::optional<LinkCounters> Counters() const;
  int Outstanding() const;
  WORD Port(WORD socket) const;

  // A task ended or the desktop was reset.
  void CloseTask(WORD task);
  void CloseAll();

  const std::string& module() const { return module_; }

 private:
  struct Session {
    HWND window;
    UINT message = 0;
    bool trapMode = false;
    bool watching = false;  // socket 1 is watched from the first send on
    int requestFd = -1;
    int trapFd = -1;
    WORD agentPort = 161;
    WORD trapPort = 162;
    std::unordered_map<DWORD, std::uint32_t> outstanding;  // request id -> agent address (network order)
    // Datagrams of socket 1 taken off the socket and accepted, not yet read:
    // the bytes kept (at most a receive buffer) and the datagram's length.
    struct Held {
      std::vector<BYTE> bytes;
      std::size_t length;
    };
    std::deque<Held> held;
    LinkCounters counters;
  };

  Session* Current();
  const Session* Current() const;
  void Close(Session& session);
  // Takes every datagram waiting on socket 1 off it, keeping the accepted ones.
  void Drain(Session& session);
  bool Accepted(Session& session, const sockaddr_in& from, const BYTE* bytes, std::size_t held);
  void Trace(const std::string& text) const;

  std::string module_;
  Notice notice_;
  std::map<WORD, Session> sessions_;  // by task handle
};

UdpLink& WsLink();
UdpLink& NmLink();
UdpLink& NvIpLink();

// corlan.ini [Transport] of the suite folder.
struct Ports {
  WORD agent = 161;
  WORD trap = 162;
};
// False (with the reason in `error`) when a port there is not a number from 1 to 65535.
bool ReadPorts(Ports& ports, std::string& error);

// The station's own IPv4 address in network order: the interface of the
// default route, else the first one up that is not loopback, else 127.0.0.1.
std::uint32_t LocalAddress();
// Dotted decimal or a name the resolver knows (IPv4 only); nullopt if unknown.
std::optional<std::uint32_t> LookupHost(const char* name);
// An ICMP echo to `address` (network order) answered within wait × 50 ms.
bool Echo(std::uint32_t address, int wait);
// Self-identify kinds: 1 this station's address, 4 its subnet mask, each as an
// IP NetAddr (11 bytes); anything else 0.
int SelfIdentify(int kind, void* out, WORD size);

}  // namespace links::detail
