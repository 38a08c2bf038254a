/*
 * Lays host records out in one zero-filled buffer and, as a separate step, writes a buffer to
 * disk, so a caller can change the bytes in between. Every field is written at its offset from the
 * record's start.
 */
#include "tools/hostdb.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "translator/bytes.h"

namespace tools {

namespace {

// Writes no zero itself: the terminator and padding are the zeros already in the buffer, so p must
// point into zeroed memory.
void PutText(std::uint8_t* p, std::size_t width, const std::string& text, bool terminated = true) {
  std::size_t n = std::min(text.size(), terminated ? width - 1 : width);
  std::memcpy(p, text.data(), n);
}

}  // namespace

std::uint32_t HostNameHash(const char* name) {
  std::uint32_t h = 0;
  for (int i = 0; i < 20 && name[i] != 0; ++i)
    h = h * 3 + std::uint32_t(std::int32_t(static_cast<signed char>(name[i])));
  return h;
}

std::vector<std::uint8_t> HostDbBytes(const std::vector<HostRecord>& records, std::uint32_t firstRecord) {
  // A firstRecord below 16 goes into the header as given, but the records still start at 16, clear
  // of the header.
  std::size_t start = std::max<std::size_t>(firstRecord, kHostDbHeaderSize);
  std::vector<std::uint8_t> bytes(start + records.size() * kHostDbRecordSize, 0);
  translator::WriteLe32(bytes.data() + kHostDbCount, std::uint32_t(records.size()));
  translator::WriteLe32(bytes.data() + kHostDbFirstRecord, firstRecord);
  std::uint8_t* r = bytes.data() + start;
  for (const HostRecord& h : records) {
    std::memcpy(r + kHostAddr, h.addr.bytes.data(), corlan::kNetAddrSize);
    translator::WriteLe16(r + kHostType, h.type);
    // 66 X characters fill offsets 17 to 82, so no zero ends the name; h.name is then ignored.
    std::string name = h.unterminatedName ? std::string(kHostNameSize, 'X') : h.name;
    PutText(r + kHostName, kHostNameSize, name, !h.unterminatedName);
    // A given hash wins, even one that does not match the name.
    translator::WriteLe32(r + kHostHash, h.hash ? *h.hash : HostNameHash(std::string(name, 0, kHostNameSize).c_str()));
    r[kHostByte83] = h.byte83;
    translator::WriteLe16(r + kHostWord84, h.word84);
    translator::WriteLe16(r + kHostWord86, h.word86);
    PutText(r + kHostText97, kHostText97Size, h.text97);
    PutText(r + kHostText178, kHostText178Size, h.text178);
    PutText(r + kHostText421, kHostText421Size, h.text421);
    translator::WriteLe16(r + kHostFlags, h.deleted ? 1 : 0);
    r += kHostDbRecordSize;
  }
  return bytes;
}

bool WriteHostDb(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // The flush comes before the test because a buffered write may fail only then; a failed open
  // shows here too.
  return bool(out.flush());
}

}  // namespace tools
