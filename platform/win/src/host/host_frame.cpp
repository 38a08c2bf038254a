// The two frames of a hand-over. Every length is read from a peer, so each is
// checked against its field's limit before a byte of the field is kept.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "win/host.h"

namespace win::host {
namespace {

// Turns start requests and replies into bytes and back. A request is a header followed by the
// kFields values, each behind a four-byte length; a reply is a header, a status byte, a code and a
// message behind a two-byte length. Both decoders cope with input that arrives in pieces:
// StartRequestReader gathers bytes in Feed and parses them again in Check, while DecodeStartReply
// is called again with a longer string.
constexpr std::string_view kRequestMagic = "TSQ1";
constexpr std::string_view kReplyMagic = "TSP1";
constexpr std::size_t kLengthBytes = 4;

// Lowest byte first: 300, or 0x12C, is written as 2C 01 00 00.
void PutLength(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetLength(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Without the cast through unsigned char, a byte such as 0xFF could be sign-extended and set the
  // higher bits too. The caller makes sure four bytes are there.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

void PutWord(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

std::uint16_t GetWord(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

struct Field {
  const char* name;
  std::size_t limit;
  std::string StartRequest::*member;
};
// The order here is the order on the wire, for encoder and reader alike. A new entry also changes
// the count of 3 in Feed's kLongest.
constexpr Field kFields[] = {
    {"program name", kMaxProgramName, &StartRequest::program},
    {"command line", kMaxCmdTail, &StartRequest::cmdTail},
    {"working folder", kMaxWorkDir, &StartRequest::workDir},
};

}  // namespace

// Limits are not applied here; a value over its limit is rejected by the reader at the other end.
std::string EncodeStartRequest(const StartRequest& request) {
  std::string out(kRequestMagic);
  for (const Field& field : kFields) {
    const std::string& value = request.*field.member;
    PutLength(out, static_cast<std::uint32_t>(value.size()));
    out += value;
  }
  return out;
}

// Final: Feed and Finish leave a malformed reader as it is.
StartRequestReader::State StartRequestReader::Fail(std::string why) {
  error_ = std::move(why);
  buffer_.clear();
  return state_ = State::kMalformed;
}

StartRequestReader::State StartRequestReader::Feed(std::string_view bytes) {
  if (state_ != State::kNeedMore) return state_;
  // No request is longer than this, so bytes past it are never needed.
  constexpr std::size_t kLongest =
      kRequestMagic.size() + 3 * kLengthBytes + kMaxProgramName + kMaxCmdTail + kMaxWorkDir;
  // The buffer never grows past kLongest, so the subtraction cannot wrap below zero.
  buffer_.append(bytes.substr(0, kLongest - buffer_.size()));
  return Check();
}

// Starts from the first byte on each call and returns the unchanged state while something is
// missing. Values go into a local request, so request_ is set only once everything has passed.
StartRequestReader::State StartRequestReader::Check() {
  std::string_view data(buffer_);
  std::size_t magic = std::min(data.size(), kRequestMagic.size());
  // Compares what has arrived so far: "TS" waits for more, "TX" fails at once.
  if (data.substr(0, magic) != kRequestMagic.substr(0, magic)) return Fail("not a start request (bad header)");
  if (data.size() < kRequestMagic.size()) return state_;
  std::size_t at = kRequestMagic.size();
  StartRequest parsed;
  for (const Field& field : kFields) {
    if (data.size() < at + kLengthBytes) return state_;
    std::uint32_t length = GetLength(data, at);
    // Tested before waiting for the value, so an excessive length fails as soon as its four bytes
    // are in.
    if (length > field.limit) {
      return Fail(std::string(field.name) + " longer than " + std::to_string(field.limit) + " bytes");
    }
    at += kLengthBytes;
    if (data.size() < at + length) return state_;
    std::string_view value = data.substr(at, length);
    if (value.find('\0') != std::string_view::npos) return Fail(std::string(field.name) + " holds a NUL byte");
    parsed.*field.member = std::string(value);
    at += length;
  }
  if (parsed.program.empty()) return Fail("empty program name");
  if (parsed.workDir.empty() || parsed.workDir.front() != '/') return Fail("working folder is not an absolute path");
  request_ = std::move(parsed);
  buffer_.clear();
  return state_ = State::kDone;
}

// The end of the stream is an error unless the request was already whole.
StartRequestReader::State StartRequestReader::Finish() {
  if (state_ != State::kNeedMore) return state_;
  return Fail(buffer_.empty() ? "connection closed before a request" : "request cut short");
}

std::string EncodeStartReply(const StartReply& reply) {
  std::string out(kReplyMagic);
  out.push_back(static_cast<char>(reply.status));
  PutWord(out, reply.code);
  std::string_view message(reply.message);
  // Cut to the limit that DecodeStartReply enforces, so a long message is shortened, not rejected.
  message = message.substr(0, kMaxReplyMessage);
  PutWord(out, static_cast<std::uint16_t>(message.size()));
  out += message;
  return out;
}

// nullopt with an empty *error means the reply is still incomplete; with a message it can never
// become valid.
std::optional<StartReply> DecodeStartReply(std::string_view bytes, std::string* error) {
  error->clear();
  std::size_t magic = std::min(bytes.size(), kReplyMagic.size());
  if (bytes.substr(0, magic) != kReplyMagic.substr(0, magic)) {
    *error = "the desktop host sent something that is not a reply";
    return std::nullopt;
  }
  constexpr std::size_t kHead = kReplyMagic.size() + 1 + 2 + 2;
  if (bytes.size() < kHead) return std::nullopt;
  auto status = static_cast<unsigned char>(bytes[kReplyMagic.size()]);
  // Relies on kRefused being the highest status; one added after it would be rejected here.
  if (status > static_cast<unsigned char>(ReplyStatus::kRefused)) {
    *error = "the desktop host sent a reply of unknown kind";
    return std::nullopt;
  }
  // After the four header bytes, status is at 4, code at 5, length at 7 and the message at 9.
  std::size_t length = GetWord(bytes, kReplyMagic.size() + 3);
  if (length > kMaxReplyMessage) {
    *error = "the desktop host sent an overlong reply";
    return std::nullopt;
  }
  if (bytes.size() < kHead + length) return std::nullopt;
  StartReply reply;
  reply.status = static_cast<ReplyStatus>(status);
  reply.code = GetWord(bytes, kReplyMagic.size() + 1);
  reply.message = std::string(bytes.substr(kHead, length));
  return reply;
}

}  // namespace win::host
