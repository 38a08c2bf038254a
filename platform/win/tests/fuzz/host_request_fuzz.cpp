// A start request comes from another process and a reply from the host: any
// bytes, in any pieces, make a request, a wait for more, or a refusal with a
// reason, and what decodes encodes back to the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "win/host.h"

namespace {

using win::host::StartRequestReader;

StartRequestReader::State ReadInPieces(std::string_view bytes, std::size_t piece, StartRequestReader& reader) {
  for (std::size_t at = 0; at < bytes.size() && reader.state() == StartRequestReader::State::kNeedMore; at += piece)
    reader.Feed(bytes.substr(at, piece));
  return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;  // the first byte picks how the bytes arrive
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  StartRequestReader reader;
  switch (ReadInPieces(bytes, piece, reader)) {
    case StartRequestReader::State::kDone: {
      StartRequestReader again;
      const std::string encoded = win::host::EncodeStartRequest(reader.request());
      if (ReadInPieces(encoded, encoded.size(), again) != StartRequestReader::State::kDone) __builtin_trap();
      const auto& a = reader.request();
      const auto& b = again.request();
      if (a.program != b.program || a.cmdTail != b.cmdTail || a.workDir != b.workDir) __builtin_trap();
      break;
    }
    case StartRequestReader::State::kMalformed:
      if (reader.error().empty()) __builtin_trap();
      break;
    case StartRequestReader::State::kNeedMore:
      __builtin_trap();  // Finish always decides
  }

  std::string error;
  if (auto reply = win::host::DecodeStartReply(bytes, &error)) {
    std::string again;
    auto back = win::host::DecodeStartReply(win::host::EncodeStartReply(*reply), &again);
    if (!back || back->status != reply->status || back->code != reply->code || back->message != reply->message)
      __builtin_trap();
  }
  return 0;
}
