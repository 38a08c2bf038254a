// Profile files. Several programs and processes share them, so a file is read
// again whenever its size or modification time changed; a parsed copy serves
// the reads in between, so a loop over many keys parses the file once. Every
// write rewrites the file atomically, under a lock on a companion file so
// that concurrent read-modify-writes of other processes lose no update.
#include "win/profile.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/station.h"
#include "win/trace.h"

namespace {
namespace fs = std::filesystem;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && Blank(s[a])) ++a;
  while (b > a && Blank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Parsed {
  Kind kind = Kind::Other;
  std::string name;   // section name or key
  std::string value;  // raw trimmed value
};

Parsed Classify(const std::string& line) {
  Parsed p;
  // A NUL byte ends the line's text as a C string would: no name or value
  // holds one, so a returned count never runs past the terminator. The line
  // itself is kept whole for the rewrite.
  std::string t = Trim(std::string_view(line).substr(0, line.find('\0')));
  if (t.empty()) {
    p.kind = Kind::Blank;
  } else if (t[0] == ';') {
    p.kind = Kind::Comment;
  } else if (t[0] == '[') {
    p.kind = Kind::Section;
    std::size_t close = t.find(']');
    p.name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else if (std::size_t eq = t.find('='); eq != std::string::npos && eq > 0) {
    p.kind = Kind::Key;
    p.name = Trim(std::string_view(t).substr(0, eq));
    p.value = Trim(std::string_view(t).substr(eq + 1));
    if (p.name.empty()) p.kind = Kind::Other;
  }
  return p;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct File {
  std::vector<std::string> lines;
  std::vector<Parsed> parsed;
  bool crlf = true;
  bool exists = false;

  // The first section of each name ([header, end) of its lines) and in it the
  // line of the first key of each name, so a lookup does not scan the file.
  struct SectionIndex {
    std::size_t begin = 0, end = 0;
    std::unordered_map<std::string, std::size_t> keys;
  };
  std::unordered_map<std::string, SectionIndex> index;

  std::optional<std::pair<std::size_t, std::size_t>> Section(std::string_view name) const {
    auto it = index.find(Lower(name));
    if (it == index.end()) return std::nullopt;
    return std::make_pair(it->second.begin, it->second.end);
  }

  // A key of the section `range` returned.
  std::optional<std::size_t> Key(std::pair<std::size_t, std::size_t> range, std::string_view key) const {
    auto it = index.find(Lower(parsed[range.first].name));
    if (it == index.end()) return std::nullopt;
    auto k = it->second.keys.find(Lower(key));
    if (k == it->second.keys.end()) return std::nullopt;
    return k->second;
  }

  void Reparse() {
    parsed.clear();
    index.clear();
    for (const auto& l : lines) parsed.push_back(Classify(l));
    SectionIndex* current = nullptr;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      if (parsed[i].kind == Kind::Section) {
        if (current) current->end = i;
        auto [it, fresh] = index.try_emplace(Lower(parsed[i].name));
        current = fresh ? &it->second : nullptr;
        if (current) current->begin = i;
      } else if (current && parsed[i].kind == Kind::Key) {
        current->keys.try_emplace(Lower(parsed[i].name), i);
      }
    }
    if (current) current->end = parsed.size();
  }

  std::string Text() const {
    std::string out;
    const char* eol = crlf ? "\r\n" : "\n";
    for (const auto& l : lines) out += l + eol;
    return out;
  }
};

std::optional<fs::path> PathOf(const char* file) {
  if (file == nullptr || file[0] == '\0') return std::nullopt;
  std::string_view name(file);
  if (name.find_first_of("\\/:") == std::string_view::npos)
    return win::ResolvePath((win::StationFolder("windows") / std::string(name)).string());
  return win::ResolvePath(name);
}

void Trace(const std::string& text) { OutputDebugString(("PROFILE: " + text + "\n").c_str()); }

File Parse(const std::string& text) {
  File f;
  f.exists = true;
  std::size_t firstLf = text.find('\n');
  f.crlf = firstLf == std::string::npos || (firstLf > 0 && text[firstLf - 1] == '\r');
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string::npos ? text.size() : end;
    std::size_t cut = stop;
    if (cut > start && text[cut - 1] == '\r') --cut;
    f.lines.push_back(text.substr(start, cut - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  f.Reparse();
  return f;
}

// A file that is no regular file of at most the bound reads as missing.
File LoadFresh(const fs::path& path) {
  std::string why;
  std::optional<std::string> text = win::ReadBoundedFile(path, &why);
  if (!text) {
    if (!why.empty()) Trace(path.string() + ": " + why + "; read as a missing file");
    return File{};
  }
  return Parse(*text);
}

// What identifies one version of a file on disk.
struct Version {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const Version& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct Cached {
  Version version;
  std::shared_ptr<const File> file;
};

// Desktop-wide, as the files are; never more than a few files at once.
constexpr std::size_t kMaxCachedFiles = 32;
// A file changed this recently may change again within the file system's
// clock tick, keeping its size and time: it is parsed again until it is older.
constexpr long kRacyNs = 50'000'000;

std::map<std::string, Cached>& Cache() {
  static std::map<std::string, Cached> cache;
  return cache;
}

bool Racy(const timespec& mtime) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long age = (now.tv_sec - mtime.tv_sec) * 1'000'000'000LL + (now.tv_nsec - mtime.tv_nsec);
  return age < kRacyNs;
}

std::shared_ptr<const File> Load(const fs::path& path) {
  struct stat st {};
  const std::string key = path.string();
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Cache().erase(key);
    return std::make_shared<const File>(LoadFresh(path));
  }
  const Version version{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  auto it = Cache().find(key);
  if (it != Cache().end() && it->second.version == version) return it->second.file;
  auto file = std::make_shared<const File>(LoadFresh(path));
  // The version read is the one stat saw only if nothing changed meanwhile;
  // a racy one is never kept.
  struct stat after {};
  if (::stat(path.c_str(), &after) == 0 && Version{after.st_dev, after.st_ino, after.st_size, after.st_mtim} == version &&
      !Racy(st.st_mtim)) {
    if (Cache().size() >= kMaxCachedFiles) Cache().clear();
    Cache()[key] = Cached{version, file};
  } else {
    Cache().erase(key);
  }
  return file;
}

int CopyValue(const std::string& value, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(value.size(), std::size_t(size - 1));
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return int(n);
}

int CopyList(const std::vector<std::string>& items, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t pos = 0;
  const std::size_t cap = std::size_t(size);
  for (const auto& item : items) {
    if (pos + item.size() + 1 <= cap - 1) {
      std::memcpy(buffer + pos, item.data(), item.size());
      buffer[pos + item.size()] = '\0';
      pos += item.size() + 1;
      continue;
    }
    // Cut: the last name is shortened and the list still ends with two zeros.
    const std::size_t at = std::min(pos, cap - 2);
    const std::size_t room = cap - 2 - at;
    const std::size_t n = std::min(room, item.size());
    std::memcpy(buffer + at, item.data(), n);
    buffer[at + n] = '\0';
    buffer[at + n + 1] = '\0';
    return size - 2;
  }
  buffer[pos] = '\0';
  if (pos == 0) buffer[1] = '\0';
  return int(pos);
}

std::optional<std::string> Lookup(const char* section, const char* key, const char* file) {
  auto path = PathOf(file);
  if (!path) return std::nullopt;
  auto f = Load(*path);
  auto range = f->Section(section);
  if (!range) return std::nullopt;
  auto line = f->Key(*range, key);
  if (!line) return std::nullopt;
  return Unquote(f->parsed[*line].value);
}

int ParseInt(const std::string& text, int defaultValue) {
  std::size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  if (i == text.size()) return defaultValue;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  WORD value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    value = WORD(value * 10 + (text[i++] - '0'));
  // The 16 bits Win16 returned: "-1" gives -1, "40000" gives 40000.
  return negative ? -int(value) : int(value);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* file) {
  if (section == nullptr || key == nullptr) {
    std::vector<std::string> names;
    auto path = PathOf(file);
    if (path) {
      const auto held = Load(*path);
      const File& f = *held;
      auto add = [&](const std::string& name) {
        for (const auto& n : names)
          if (EqualNoCase(n, name)) return;
        names.push_back(name);
      };
      if (section == nullptr) {
        for (const auto& p : f.parsed)
          if (p.kind == Kind::Section) add(p.name);
      } else if (auto range = f.Section(section)) {
        for (std::size_t i = range->first + 1; i < range->second; ++i)
          if (f.parsed[i].kind == Kind::Key) add(f.parsed[i].name);
      }
    }
    return CopyList(names, buffer, size);
  }
  if (auto value = Lookup(section, key, file)) return CopyValue(*value, buffer, size);
  std::string fallback = defaultValue ? defaultValue : "";
  while (!fallback.empty() && Blank(fallback.back())) fallback.pop_back();
  return CopyValue(fallback, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  if (section == nullptr || key == nullptr) return defaultValue;
  auto value = Lookup(section, key, file);
  return value ? ParseInt(*value, defaultValue) : defaultValue;
}

int GetPrivateProfileSection(const char* section, char* buffer, int size, const char* file) {
  std::vector<std::string> items;
  auto path = PathOf(file);
  if (path && section) {
    const auto held = Load(*path);
      const File& f = *held;
    if (auto range = f.Section(section))
      for (std::size_t i = range->first + 1; i < range->second; ++i)
        if (f.parsed[i].kind == Kind::Key) items.push_back(f.parsed[i].name + "=" + f.parsed[i].value);
  }
  return CopyList(items, buffer, size);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr) return (key == nullptr && value == nullptr) ? TRUE : FALSE;  // all null: flush
  auto path = PathOf(file);
  if (!path) return FALSE;
  const std::string sectionName = Trim(section);
  if (sectionName.empty() || HasLineBreak(sectionName) || sectionName.find(']') != std::string::npos) return FALSE;
  std::string keyName;
  if (key) {
    keyName = Trim(key);
    if (keyName.empty() || HasLineBreak(keyName) || keyName.find('=') != std::string::npos || keyName[0] == '[' ||
        keyName[0] == ';')
      return FALSE;
  }
  if (value && HasLineBreak(value)) return FALSE;

  // Read, change and write under the lock, from the file as it is now.
  std::optional<win::CompanionLock> lock = win::CompanionLock::Take(*path);
  if (!lock) {
    Trace(path->string() + ": cannot take its lock; not written");
    return FALSE;
  }
  Cache().clear();
  lock->RemoveLeftovers();
  const fs::path target = win::FollowLinks(*path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Trace(path->string() + ": not a regular file; not written");
    return FALSE;
  }
  File f = LoadFresh(target);
  bool changed = false;
  if (key == nullptr) {
    // Every section of that name goes, so no duplicate takes its place.
    for (auto range = f.Section(sectionName); range; range = f.Section(sectionName)) {
      f.lines.erase(f.lines.begin() + long(range->first), f.lines.begin() + long(range->second));
      f.Reparse();
      changed = true;
    }
  } else if (value == nullptr) {
    if (auto range = f.Section(sectionName)) {
      for (std::size_t i = range->second; i-- > range->first + 1;) {
        if (f.parsed[i].kind == Kind::Key && EqualNoCase(f.parsed[i].name, keyName)) {
          f.lines.erase(f.lines.begin() + long(i));
          changed = true;
        }
      }
    }
  } else {
    changed = true;
    auto range = f.Section(sectionName);
    if (!range) {
      if (!f.lines.empty() && f.parsed.back().kind != Kind::Blank) f.lines.push_back("");
      f.lines.push_back("[" + sectionName + "]");
      f.lines.push_back(keyName + "=" + value);
    } else if (auto line = f.Key(*range, keyName)) {
      f.lines[*line] = f.parsed[*line].name + "=" + value;
    } else {
      std::size_t at = range->second;
      while (at > range->first + 1 && f.parsed[at - 1].kind == Kind::Blank) --at;
      f.lines.insert(f.lines.begin() + long(at), keyName + "=" + value);
    }
  }
  if (!changed) return TRUE;
  const bool written = win::WriteFileAtomically(target, f.Text());
  Cache().clear();
  return written ? TRUE : FALSE;
}

int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, int size) {
  return GetPrivateProfileString(section, key, defaultValue, buffer, size, "win.ini");
}

int GetProfileInt(const char* section, const char* key, int defaultValue) {
  return GetPrivateProfileInt(section, key, defaultValue, "win.ini");
}

BOOL WriteProfileString(const char* section, const char* key, const char* value) {
  return WritePrivateProfileString(section, key, value, "win.ini");
}
