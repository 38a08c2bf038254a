// ICMP echo messages: the request PINGER sends and the reply parser for what
// its socket reads, which comes from the network and may be any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pinger {

struct EchoReply {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  // Host-order source address; read from the IP header when there is one.
  std::optional<std::uint32_t> source;
};

// A datagram ICMP socket reads the ICMP message alone; a raw one reads the IP
// header first. Anything but a whole, correctly summed echo reply (type 0,
// code 0) of IPv4 protocol 1, not a fragment, gives nothing.
std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader);

// An echo request with its checksum set; payload bytes follow the header.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> payload);

// The Internet checksum (RFC 1071) of the bytes.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

}  // namespace pinger
