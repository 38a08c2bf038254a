// The product family's transport libraries, as in-process modules the
// translator loads by name: WSLINK.DLL, NMLINK.DLL and NWIPLINK.DLL are real
// non-blocking UDP over this system's sockets under their own entry points;
// NWXLINK.DLL reports that no IPX stack exists here (its init fails); SERLINK.DLL
// starts cleanly and never claims a destination. The calling forms are the
// translator's (translator/link_forms.h).
//
// An IP link keeps one session per task that called its init: socket 1 for
// requests and their responses, and in trap mode socket 2 bound to the trap
// port. NetAddr has no port, so requests go to corlan.ini [Transport]
// AgentPort (default 161), the trap socket listens on TrapPort (default 162) and
// a send-trap (window 0) goes to TrapPort of its destination. Socket readiness
// becomes the desktop's one-at-a-time notification, posted to the window given
// at init: WSLINK posts the registered "WM_XLTR_WS_PKTRCVD", NMLINK
// WM_XLTR_IP_DATA, NWIPLINK WM_XLTR_IP_READ. Socket 1 hands out only a datagram
// whose sender is the address and agent port of the send its request id names,
// while that send is not cancelled; anything else is dropped and counted here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "win/types.h"

namespace links {

// Registers the five real libraries by name (again after a module was
// replaced by a fake, this puts the real one back).
void RegisterLinks();

// What an IP link counted for the calling task's session.
struct LinkCounters {
  DWORD handedOut = 0;       // datagrams read by the translator (both sockets)
  DWORD foreignSender = 0;   // socket 1: not from the agent port of an outstanding send
  DWORD unknownRequest = 0;  // socket 1: from an agent, but no outstanding send of that id went there
};

// module: "WSLINK.DLL", "NMLINK.DLL" or "NWIPLINK.DLL". nullopt when the
// calling task holds no session of that link.
std::optional<LinkCounters> GetLinkCounters(const std::string& module);
// Sends of the calling task's session that are neither answered-and-cancelled
// nor cancelled; -1 without a session.
int OutstandingSends(const std::string& module);
// The local port of socket 1 (or 2) of the calling task's session; 0 without one.
WORD SessionPort(const std::string& module, WORD socket);

// The most sends one session keeps outstanding; a send past it is refused, so a
// caller that never cancels is seen at once instead of growing without end.
constexpr std::size_t kMaxOutstandingSends = 1024;

namespace detail {
// The request-id of a Get, GetNext, Response or Set message, read without
// decoding the rest; nullopt for a Trap or anything that does not start like
// an SNMPv1 message. Bounded by the bytes given.
std::optional<std::int32_t> PeekRequestId(std::span<const std::uint8_t> datagram);
}  // namespace detail

}  // namespace links
