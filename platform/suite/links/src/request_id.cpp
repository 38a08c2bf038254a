// Just enough BER to find the request-id of an SNMPv1 message:
// SEQUENCE { INTEGER version, OCTET STRING community, PDU { INTEGER request-id, ... } }.
#include <cstddef>

#include "links/links.h"

namespace links::detail {
namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  // Tag and length of the next element; its content starts at `at` afterwards.
  // The content is not required to be present in full (only what is read is).
  bool Header(std::uint8_t& tag, std::size_t& length) {
    if (at + 2 > bytes.size()) return false;
    tag = bytes[at++];
    std::uint8_t first = bytes[at++];
    if (first < 0x80) {
      length = first;
      return true;
    }
    std::size_t count = first & 0x7F;
    if (count == 0 || count > 4 || at + count > bytes.size()) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[at++];
    return true;
  }
  bool Skip(std::size_t length) {
    if (length > bytes.size() - at) return false;
    at += length;
    return true;
  }
};

}  // namespace

std::optional<std::int32_t> PeekRequestId(std::span<const std::uint8_t> datagram) {
  Reader r{datagram};
  std::uint8_t tag = 0;
  std::size_t length = 0;
  if (!r.Header(tag, length) || tag != 0x30) return std::nullopt;
  if (!r.Header(tag, length) || tag != 0x02 || !r.Skip(length)) return std::nullopt;
  if (!r.Header(tag, length) || tag != 0x04 || !r.Skip(length)) return std::nullopt;
  if (!r.Header(tag, length) || tag < 0xA0 || tag > 0xA3) return std::nullopt;
  if (!r.Header(tag, length) || tag != 0x02 || length == 0 || length > 4 || length > datagram.size() - r.at) {
    return std::nullopt;
  }
  std::uint32_t value = (datagram[r.at] & 0x80) ? 0xFFFFFFFFu : 0u;
  for (std::size_t i = 0; i < length; ++i) value = (value << 8) | datagram[r.at + i];
  return std::int32_t(value);
}

}  // namespace links::detail
