// The sysObjectID media table (50), object identifier text (52) and the 52k
// family's device types (61). The maker's products identify themselves under
// 1.3.6.1.4.1.63217.3: .16 the 46k hubs, .33 the 52k hubs and 74k switches,
// each followed by a media arc (.1 Ethernet, .2 token ring).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "corlan/corlan.h"

namespace corlan {
namespace {

constexpr WORD k46kEthernet[] = {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1};
constexpr WORD k46kTokenRing[] = {1, 3, 6, 1, 4, 1, 63217, 3, 16, 2};
constexpr WORD k52kEthernet[] = {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1};
constexpr WORD k52kTokenRing[] = {1, 3, 6, 1, 4, 1, 63217, 3, 33, 2};

// The prefixes have equal length and differ from one another, so at most one rule can match and
// their order does not matter.
constexpr MediaRule kMediaRules[] = {
    {k46kEthernet, std::size(k46kEthernet), 2},
    {k46kTokenRing, std::size(k46kTokenRing), 3},
    {k52kEthernet, std::size(k52kEthernet), 2},
    {k52kTokenRing, std::size(k52kTokenRing), 3},
};

constexpr const char* k52kTypes[] = {"52000", "52100", "52200", "52400", "52800"};

// Trims spaces and tabs at both ends and upper-cases the rest, so typed names compare equal; a
// blank text becomes empty.
std::string Normal(const char* text) {
  std::string s(text);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  s.erase(0, start);
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The table is static, so the pointer stays valid; count may be null.
const MediaRule* MediaRules(std::size_t* count) {
  if (count) *count = std::size(kMediaRules);
  return kMediaRules;
}

const char* const* FamilyDeviceTypes52k(std::size_t* count) {
  if (count) *count = std::size(k52kTypes);
  return k52kTypes;
}

// Matches by prefix, so further sub-ids after the media arc are accepted. Without a match *media
// keeps its value.
BOOL MediaOfObjectId(WORD count, const WORD* subIds, WORD* media) {
  if (subIds == nullptr || media == nullptr) return 0;
  for (const auto& rule : kMediaRules) {
    // The length test must come first, or std::equal would read past a short id.
    if (count >= rule.length && std::equal(rule.prefix, rule.prefix + rule.length, subIds)) {
      *media = rule.media;
      return 1;
    }
  }
  return 0;
}

// Writes the whole text or none: a cut id would name another object. "1.3.6.1.4.1.63217.3.33.1"
// has 24 characters and so needs a size of at least 25; on refusal out holds an empty text.
BOOL ObjectIdToText(WORD count, const WORD* subIds, WORD size, char* out) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (subIds == nullptr || count == 0) return 0;
  std::string text;
  for (WORD i = 0; i < count; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(subIds[i]);
  }
  if (text.size() + 1 > size) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Only family "52000" has members here, and "52000" is also one of its own types. Both names go
// through Normal, so blanks around them do not matter.
BOOL IsFamilyDeviceType(const char* family, const char* deviceType) {
  if (family == nullptr || deviceType == nullptr || Normal(family) != "52000") return 0;
  const std::string type = Normal(deviceType);
  for (const char* known : k52kTypes)
    if (type == known) return 1;
  return 0;
}

}  // namespace corlan
