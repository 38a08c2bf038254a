/*
 * Builds echo requests and checks incoming bytes before taking an echo reply from them. Both
 * directions rest on InternetChecksum: the builder stores its result in the message, and the
 * parser expects 0 when it sums a message that already holds its checksum. Numbers are put
 * together byte by byte in network order, so host byte order and alignment don't matter.
 */
#include "pinger/echo_reply.h"

namespace pinger {
namespace {

constexpr std::size_t kIcmpHeader = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kProtocolIcmp = 1;

std::uint16_t Get16Be(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

}  // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  // Comparing i + 1 with the size keeps empty input from wrapping around, as size - 1 would.
  for (; i + 1 < bytes.size(); i += 2) sum += Get16Be(bytes.data() + i);
  // An odd last byte counts as the high half of a word, so 0xAB adds 0xAB00.
  if (i < bytes.size()) sum += std::uint32_t(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader) {
  EchoReply reply;
  if (withIpHeader) {
    if (bytes.size() < 20) return std::nullopt;
    const std::uint8_t* ip = bytes.data();
    if ((ip[0] >> 4) != 4) return std::nullopt;
    // The low four bits count 4-byte words: 5 gives the minimum of 20 bytes.
    const std::size_t headerLength = std::size_t(ip[0] & 0x0F) * 4;
    if (headerLength < 20 || headerLength > bytes.size()) return std::nullopt;
    const std::size_t totalLength = Get16Be(ip + 2);
    if (totalLength < headerLength || totalLength > bytes.size()) return std::nullopt;
    // Offset or more-fragments set: not a whole message.
    if (Get16Be(ip + 6) & 0x3FFF) return std::nullopt;
    if (ip[9] != kProtocolIcmp) return std::nullopt;
    reply.source = (std::uint32_t(ip[12]) << 24) | (std::uint32_t(ip[13]) << 16) | (std::uint32_t(ip[14]) << 8) | ip[15];
    // Bytes past the stated total length are cut off and stay out of the checksum.
    bytes = bytes.subspan(headerLength, totalLength - headerLength);
  }
  if (bytes.size() < kIcmpHeader) return std::nullopt;
  if (bytes[0] != kEchoReply || bytes[1] != 0) return std::nullopt;
  if (InternetChecksum(bytes) != 0) return std::nullopt;
  reply.identifier = Get16Be(bytes.data() + 4);
  reply.sequence = Get16Be(bytes.data() + 6);
  return reply;
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> message(kIcmpHeader + payload.size(), 0);
  message[0] = kEchoRequest;
  message[4] = std::uint8_t(identifier >> 8);
  message[5] = std::uint8_t(identifier);
  message[6] = std::uint8_t(sequence >> 8);
  message[7] = std::uint8_t(sequence);
  for (std::size_t i = 0; i < payload.size(); ++i) message[kIcmpHeader + i] = payload[i];
  // Bytes 2 and 3 must still be zero here. Identifier 1, sequence 2 and no payload sum to 0x0803,
  // so 0xF7FC is stored.
  const std::uint16_t sum = InternetChecksum(message);
  message[2] = std::uint8_t(sum >> 8);
  message[3] = std::uint8_t(sum);
  return message;
}

}  // namespace pinger
