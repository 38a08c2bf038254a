/*
 * Turns the sections of an INI file, and a few IMGSERV keys of the Windows profile, into typed
 * values and tables. lIniNumber, iIniCount and sIniText read single values; vIniRows builds on
 * them to split numbered lines into fields, which the table readers convert to records. Bad or
 * absent input becomes 0, a default or empty text instead of an error, and counts and text lengths
 * are capped. Nothing is kept between calls.
 */
#include "bootward/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "corlan/corlan.h"
#include "win/profile.h"
#include "win/trace.h"
#include "win/strings.h"

namespace bootward {

namespace {

constexpr std::size_t kRowText = 80;

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string Cut(std::string text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace

// Blanks around the number are allowed, but a trailing character or a value outside the signed
// 32-bit range gives 0: " 12 " is 12, while "12a" and "3000000000" are 0. Callers can't tell these
// from a real 0.
long lParseNumber(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno || *end || v < -2147483647LL - 1 || v > 2147483647LL) return 0;
  return long(v);
}

// def stands in for a missing key only. A key with empty or malformed text goes through
// lParseNumber and gives 0, whatever def is.
long lIniNumber(const char* section, const char* key, long def, const std::string& file) {
  char text[64] = {};
  // A marker no number can be tells a missing key from an empty one.
  GetPrivateProfileString(section, key, "\x01", text, int(sizeof text), file.c_str());
  if (std::strcmp(text, "\x01") == 0) return def;
  return lParseNumber(text);
}

// The clamp to 0..kMaxTableCount bounds the loops that read one key per entry, however large the
// count in the file is.
int iIniCount(const char* section, const char* key, const std::string& file) {
  const long n = lIniNumber(section, key, 0, file);
  return n < 0 ? 0 : n > kMaxTableCount ? kMaxTableCount : int(n);
}

std::string sIniText(const char* section, const char* key, const char* def, int size, const std::string& file) {
  std::vector<char> text(std::size_t(size) + 1, '\0');
  GetPrivateProfileString(section, key, def, text.data(), size, file.c_str());
  // size counts the terminator, so size 10 gives at most 9 characters. It must be at least 1, or
  // size - 1 turns into a huge limit.
  return Cut(text.data(), std::size_t(size - 1));
}

// Row i comes from key "i", counted from 1. A missing key reads as "0" and still adds a row, so
// positions keep matching key numbers. "3, 10,,5" splits into "3", "10", "" and "5".
std::vector<std::vector<std::string>> vIniRows(const char* section, const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  const int count = iIniCount(section, "NoOfEntries", file);
  for (int i = 1; i <= count; ++i) {
    const std::string text = sIniText(section, std::to_string(i).c_str(), "0", int(kRowText), file);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      fields.push_back(Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// Rows may be shorter than their reader expects; the absent fields count as 0.
long lRowNumber(const std::vector<std::string>& row, std::size_t index) {
  return index < row.size() ? lParseNumber(row[index]) : 0;
}

std::vector<AgcTypeRow> vReadAgcTypes(const std::string& file, bool debug) {
  std::vector<AgcTypeRow> out;
  int number = 0;
  for (const auto& row : vIniRows("AGC Type", file)) {
    AgcTypeRow r{lRowNumber(row, 0), lRowNumber(row, 1), lRowNumber(row, 2)};
    ++number;
    if (debug) {
      char text[128];
      wsprintf(text, "AgcType for %d is %d,", number, int(r.a));
      OutputDebugString(text);
      wsprintf(text, ",%d,", int(r.b));
      OutputDebugString(text);
      wsprintf(text, "%d\n", int(r.c));
      OutputDebugString(text);
    }
    out.push_back(r);
  }
  return out;
}

std::vector<SubAgentRow> vReadSubAgents(const std::string& file) {
  std::vector<SubAgentRow> out;
  for (const auto& row : vIniRows("Sub Agent", file)) out.push_back({lRowNumber(row, 0), lRowNumber(row, 1)});
  return out;
}

std::vector<PruRow> vReadPrus(const std::string& file) {
  std::vector<PruRow> out;
  for (const auto& row : vIniRows("PRU", file))
    out.push_back({Cut(row.empty() ? std::string() : row[0], 9), lRowNumber(row, 1), lRowNumber(row, 2)});
  return out;
}

std::vector<TwinBootRow> vReadTwinBoots(const std::string& file) {
  std::vector<TwinBootRow> out;
  for (const auto& row : vIniRows("TwinBoot", file))
    out.push_back({lRowNumber(row, 0), lRowNumber(row, 1), lRowNumber(row, 2)});
  return out;
}

std::vector<std::int16_t> vReadSkipList(const std::string& file) {
  std::vector<std::int16_t> out;
  const int count = iIniCount("SkipCfg", "NoOfEntries", file);
  for (int i = 1; i <= count; ++i) {
    const long id = lParseNumber(sIniText("SkipCfg", std::to_string(i).c_str(), "0", 10, file));
    // Module IDs are 16-bit: a larger value names no module.
    out.push_back(id < -32768 || id > 32767 ? std::int16_t(0) : std::int16_t(id));
  }
  return out;
}

std::vector<std::array<std::uint8_t, 11>> vReadSimulation(const std::string& file) {
  std::vector<std::array<std::uint8_t, 11>> out;
  char keys[257] = {};
  // With a null key name the call returns the section's key names, one after another, each ended
  // by a zero and the list by an empty name. The array is one byte longer than the size passed, so
  // the walk below ends on a zero.
  GetPrivateProfileString("simulation", nullptr, "", keys, 256, file.c_str());
  for (const char* key = keys; *key && key < keys + 256; key += std::strlen(key) + 1) {
    if (std::strlen(key) > 15 || out.size() >= kWorkListMax) continue;
    const std::string value = sIniText("simulation", key, "", 128, file);
    std::array<std::uint8_t, 11> addr{};
    if (!corlan::TextToNetAddr(addr.data(), value.c_str())) continue;
    bool twice = false;
    // The same address under two keys is kept once, at its first place.
    for (const auto& have : out) twice = twice || corlan::EqualNetAddr(have.data(), addr.data());
    if (!twice) out.push_back(addr);
  }
  return out;
}

int iChassisGroupCount(const std::string& file) { return iIniCount("ChassisGroup", "NoOfChasGroup", file); }

std::string sChassisGroupName(int key, int size, const std::string& file) {
  return sIniText("ChassisGroup", std::to_string(key).c_str(), "", size, file);
}

namespace {
std::string ImgservKey(const char* key) {
  char text[129] = {};
  GetProfileString("IMGSERV", key, "", text, 128);
  return Trim(text);
}
}  // namespace

// The added separator follows the style of the path: "C:\boot" gets a backslash, "srv/boot" a
// slash. An empty setting stays empty, so a caller can still see that it isn't set.
std::string sRootDir() {
  std::string dir = ImgservKey("ROOTDIR");
  // File names are appended to it directly.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
    dir += dir.find('\\') != std::string::npos ? '\\' : '/';
  return dir;
}

std::string sBootpFile() { return ImgservKey("BootpFile"); }
std::string sProfileDir() { return ImgservKey("ProfileDir"); }

}  // namespace bootward
