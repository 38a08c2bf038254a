// The upgrade's file edits over arbitrary file bytes: the first byte picks
// the edit (BOOTP line, 52k file, PRB row, 46k file), the second the
// interface or sub-index, the first line the agent's BOOTP address (and a
// key and line for the matches); the rest is the file. An edit that reports no change
// gives the file back byte for byte, one that does keeps every line end, and
// a second edit of its result changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bootward/imgedit.h"

namespace {

std::size_t Count(const std::string& text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

std::string Edit(int mode, int index, const std::string& addr, const std::string& text, int* result) {
  const std::string root = "/srv/tftp/";
  switch (mode) {
    case 0: return bootward::sBootpText(text, addr, root, "new.img", result);
    // A fixed address: one spelling a key would be read as that key next time.
    case 1: return bootward::s52kCfgText(text, index, root, "new.img", "/srv/tftp/hub.cfg", "10.1.1.5", result);
    case 2: return bootward::sPrbCfgText(text, index, root, "prb.img", result);
    default: return bootward::s46kCfgText(text, "new.img", result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int mode = data[0] & 3;
  const int index = data[1];
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t nl = rest.find('\n');
  const std::string first = rest.substr(0, nl);
  const std::string text = nl == std::string::npos ? std::string() : rest.substr(nl + 1);

  // The matches over raw lines: a match is always of the text asked for.
  const std::size_t blank = first.find(' ');
  const std::string key = first.substr(0, blank);
  const std::string line = blank == std::string::npos ? std::string() : first.substr(blank + 1);
  if (bootward::bLineHasKey(line, key) && line.find(key) == std::string::npos) std::abort();
  if (bootward::bLineHasIp(line, key) && line.find("ip=" + key) == std::string::npos) std::abort();
  if (!key.empty() && !bootward::bLineHasKey(key + " " + line, key)) std::abort();

  const std::string addr = key;
  int result = -1;
  const std::string out = Edit(mode, index, addr, text, &result);
  if (result < bootward::kEditWritten || result > bootward::kEditBadValue) std::abort();
  if (result != bootward::kEditWritten && out != text) std::abort();
  // Replacements stay on their lines: the line structure is the file's.
  for (char c : {'\r', '\n', '\x1a'})
    if (Count(out, c) != Count(text, c)) std::abort();
  if (result == bootward::kEditWritten) {
    int again = -1;
    if (Edit(mode, index, addr, out, &again) != out) std::abort();
  }
  return 0;
}
