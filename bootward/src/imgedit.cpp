#include "bootward/imgedit.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bootward/cfgfile.h"
#include "win/station.h"

namespace bootward {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsComment(const std::string& line) { return !line.empty() && line[0] == '#'; }

// A value written into a line must stay on it and in its field: no control
// character (a line break would start a line of its own, a Ctrl-Z would end
// the file for the reader) and none of `delimiters`.
bool FitsLine(const std::string& value, const char* delimiters) {
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    for (const char* d = delimiters; *d; ++d)
      if (c == *d) return false;
  }
  return true;
}

std::string Key(const char* name, int n) { return std::string(name) + "." + std::to_string(n); }

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// Where a tagged field of a host line begins: the tag follows the field
// separator of either table form ('|' or ':'), or a blank of a continued line.
bool StartsField(const std::string& line, std::size_t at) {
  return at > 0 && (line[at - 1] == '|' || line[at - 1] == ':' || IsBlank(line[at - 1]));
}

std::size_t FindField(const std::string& line, const std::string& tag) {
  for (std::size_t at = line.find(tag); at != std::string::npos; at = line.find(tag, at + 1))
    if (StartsField(line, at)) return at;
  return std::string::npos;
}

using KeyedValues = std::vector<std::pair<std::string, std::string>>;

// Every line (not a comment) keyed by imageKey becomes the key and the quoted
// image path; any other line keyed by one of `others` (the first that holds)
// becomes that key, a blank and its value. Unchanged unless an image line was.
std::string KeyedEdit(const std::string& text, const std::string& imageKey, const std::string& imagePath,
                      const KeyedValues& others, int* pnResult) {
  *pnResult = kEditNoLine;
  bool imageEdited = false;
  std::string out = sEditLines(text, [&](const std::string& line) -> std::optional<std::string> {
    if (IsComment(line)) return std::nullopt;
    if (bLineHasKey(line, imageKey)) {
      imageEdited = true;
      return imageKey + " " + Quoted(imagePath);
    }
    for (const auto& [key, value] : others)
      if (bLineHasKey(line, key)) return key + " " + value;
    return std::nullopt;
  });
  if (!imageEdited) return text;
  *pnResult = kEditWritten;
  return out;
}

using TextEdit = std::function<std::string(const std::string& text, int* pnResult)>;

// Reads, edits and writes back one file under its companion lock; nothing is
// written unless the edit changed a line.
int EditFile(const std::string& programPath, std::chrono::milliseconds wait, const TextEdit& edit) {
  if (programPath.empty()) return kEditUnreadable;
  const fs::path path = win::ResolvePath(programPath);
  std::error_code ec;
  // A missing file (or a folder in its place) gets no lock file beside it either.
  if (!fs::is_regular_file(path, ec)) return kEditUnreadable;
  std::optional<win::CompanionLock> lock = win::CompanionLock::Take(path, wait);
  if (!lock) return kEditLocked;
  std::string why;
  const std::optional<std::string> text = win::ReadBoundedFile(path, &why);
  if (!text) return kEditUnreadable;
  int result = kEditNoLine;
  const std::string edited = edit(*text, &result);
  if (result != kEditWritten) return result;
  return win::WriteFileAtomically(path, edited) ? kEditWritten : kEditUnwritable;
}

}  // namespace

bool bLineHasKey(const std::string& line, const std::string& key) {
  if (key.empty()) return false;
  for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    const std::size_t end = at + key.size();
    const bool starts = at == 0 || IsBlank(line[at - 1]);
    const bool ends = end == line.size() || IsBlank(line[end]) || line[end] == '\r' || line[end] == '\n';
    if (starts && ends) return true;
  }
  return false;
}

bool bLineHasIp(const std::string& line, const std::string& addrText) {
  if (addrText.empty()) return false;
  const std::string tag = "ip=";
  for (std::size_t at = line.find(tag); at != std::string::npos; at = line.find(tag, at + 1)) {
    if (!StartsField(line, at)) continue;
    const std::size_t value = at + tag.size();
    const std::size_t end = line.find_first_of("|: \t\\\r\n", value);
    if (line.compare(value, (end == std::string::npos ? line.size() : end) - value, addrText) == 0) return true;
  }
  return false;
}

std::string s46kCfgText(const std::string& text, const std::string& image, int* pnResult) {
  *pnResult = kEditNoLine;
  if (image.empty() || !FitsLine(image, "")) {
    *pnResult = kEditBadValue;
    return text;
  }
  bool done = false;
  std::string out = sEditLines(text, [&](const std::string& line) -> std::optional<std::string> {
    if (done || IsComment(line)) return std::nullopt;
    done = true;
    return image;
  });
  if (done) *pnResult = kEditWritten;
  return out;
}

std::string s52kCfgText(const std::string& text, int nIfIndx, const std::string& rootDir, const std::string& image,
                        const std::string& cfgFile, const std::string& addrText, int* pnResult) {
  const std::string imagePath = rootDir + image;
  if (image.empty() || !FitsLine(imagePath, "\"") || !FitsLine(cfgFile, "\"") || !FitsLine(addrText, "")) {
    *pnResult = kEditBadValue;
    return text;
  }
  return KeyedEdit(text, Key("hvAgMyIfImgFname", nIfIndx), imagePath,
                   {{Key("hvAgMyIfCfgFname", nIfIndx), Quoted(cfgFile)},
                    {Key("hvAgMyIfNxtBootIpAddr", nIfIndx), addrText}},
                   pnResult);
}

std::string sPrbCfgText(const std::string& text, int nSubIndx, const std::string& rootDir, const std::string& image,
                        int* pnResult) {
  const std::string imagePath = rootDir + image;
  if (image.empty() || !FitsLine(imagePath, "\"")) {
    *pnResult = kEditBadValue;
    return text;
  }
  return KeyedEdit(text, Key("hvPRBImgFname", nSubIndx), imagePath,
                   {{Key("hvPRBInfoImgSaveMode", nSubIndx), "writeIfDiff"}}, pnResult);
}

std::string sBootpText(const std::string& text, const std::string& addrText, const std::string& rootDir,
                       const std::string& image, int* pnResult) {
  *pnResult = kEditNoLine;
  const std::string bootFile = rootDir + image;
  // '|' would end bf= early and read as a tag of its own.
  if (image.empty() || addrText.empty() || !FitsLine(bootFile, "|")) {
    *pnResult = kEditBadValue;
    return text;
  }
  bool found = false;
  std::string out = sEditLines(text, [&](const std::string& line) -> std::optional<std::string> {
    if (found || IsComment(line) || !bLineHasIp(line, addrText)) return std::nullopt;
    found = true;
    const std::size_t bf = FindField(line, "bf=");
    if (bf == std::string::npos) {
      *pnResult = kEditNoBootFile;
      return std::nullopt;
    }
    *pnResult = kEditWritten;
    // Only bf='s own value goes: a tag behind it (ip= among them) stays, so
    // the line keeps naming its host.
    const std::size_t next = line.find('|', bf + 3);
    return line.substr(0, bf + 3) + bootFile + (next == std::string::npos ? "" : line.substr(next));
  });
  return out;
}

int iEdit46kCfg(const std::string& cfgPath, const std::string& image, std::chrono::milliseconds wait) {
  return EditFile(cfgPath, wait, [&](const std::string& text, int* r) { return s46kCfgText(text, image, r); });
}

int iEdit52kCfg(const std::string& cfgPath, int nIfIndx, const std::string& rootDir, const std::string& image,
                const std::string& cfgFile, const std::string& addrText, std::chrono::milliseconds wait) {
  return EditFile(cfgPath, wait, [&](const std::string& text, int* r) {
    return s52kCfgText(text, nIfIndx, rootDir, image, cfgFile, addrText, r);
  });
}

int iEditPrbCfg(const std::string& cfgPath, int nSubIndx, const std::string& rootDir, const std::string& image,
                std::chrono::milliseconds wait) {
  return EditFile(cfgPath, wait,
                  [&](const std::string& text, int* r) { return sPrbCfgText(text, nSubIndx, rootDir, image, r); });
}

int iRewriteBootpLine(const std::string& table, const std::string& addrText, const std::string& rootDir,
                      const std::string& image, std::chrono::milliseconds wait) {
  return EditFile(table, wait,
                  [&](const std::string& text, int* r) { return sBootpText(text, addrText, rootDir, image, r); });
}

}  // namespace bootward
