/*
 * Turns text tables of the suite folder into global blocks of packed, fixed-size records, and
 * answers questions about the [IMGSERV] section of win.ini. The table calls share one path:
 * ReadTable loads the file, ParseTable walks its lines, and a line parser given by the caller
 * checks the fields and fills one record. A block that is returned belongs to the caller. Calls of
 * the installation interface mostly just add a line to one process-wide State, which tests read
 * back and reset. Tables are read anew on each call, so no call has to come before another.
 */
#include "provkit/provkit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "provkit/records.h"
#include "win/memory.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/testing.h"
#include "win/trace.h"

namespace provkit {

namespace {

struct State {
  std::vector<std::string> calls;
  std::size_t filterCalls = 0;
};

// A static inside the function is built on first use, so the state is there even for a call made
// during static initialization.
State& S() {
  static State state;
  return state;
}

// The initializer runs at program start and registers the hook, so that resetting the desktop also
// empties the recorded calls. The bool only gives the lambda a place to run.
const bool kResetHook = [] {
  win::testing::AddResetHook([] { S() = State(); });
  return true;
}();

std::string Hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  // Text of blanks alone must stop here: substr with npos as its start would throw.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Empty fields are kept, so "7,,x" gives three and the parsers can count on positions. There is no
// quoting: a comma inside a show name makes a fifth field, and the line is refused.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(Trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::optional<std::int16_t> Number16(const std::string& text) {
  // Six characters are enough for the longest valid value, "-32768". Empty text must be refused
  // here because strtol would read it as a clean 0.
  if (text.empty() || text.size() > 6) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // *end refuses trailing text such as "12x". The range check is still needed, since six
  // characters can spell 999999.
  if (errno || *end || v < -32768 || v > 32767) return std::nullopt;
  return std::int16_t(v);
}

// An 8.3 name without folders.
bool Is83(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:*?\" ") != std::string::npos) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return name.size() <= 8;
  // For "AGENT.IMG" the dot is at 5 and 9 - 5 - 1 leaves 3, so it passes. A leading dot fails,
  // which also keeps out "." and "..". The longest name, 12 characters, just fits a 13-byte field
  // with its zero.
  return dot >= 1 && dot <= 8 && name.find('.', dot + 1) == std::string::npos && name.size() - dot - 1 <= 3;
}

void TraceLine(const std::string& file, int number, const char* why) {
  const std::string text = "PROVKIT: " + file + " line " + std::to_string(number) + " skipped: " + why + "\n";
  OutputDebugString(text.c_str());
}

// Parses each record line into `record` bytes; the table as one zero-filled block.
using LineParser = const char* (*)(const std::vector<std::string>& fields, std::uint8_t* record);

// The records of a table's text, one after another.
std::vector<std::uint8_t> ParseTable(const std::string& fileName, std::string_view content, std::size_t recordSize,
                                     LineParser parse) {
  std::vector<std::uint8_t> records;
  std::vector<std::uint8_t> record(recordSize);
  int number = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string line(content.substr(pos, end - pos));
    // After a last line without a newline this lands one past the end, which ends the loop.
    pos = end + 1;
    // Counted before blank lines and comments are skipped, so the number in a trace is the line's
    // number in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // The record buffer is reused for each line. Bytes a parser does not write, such as the
    // reserved ones of a module map entry, would otherwise keep what a refused or earlier line
    // left there.
    std::fill(record.begin(), record.end(), 0);
    if (const char* why = parse(Fields(trimmed), record.data())) {
      TraceLine(fileName, number, why);
      continue;
    }
    // Keeps the table within 65535 bytes of whole records: at 59 bytes each, 1110 fit (65490
    // bytes). The first good line beyond that is traced and the rest of the text is not looked at.
    if (records.size() / recordSize >= 0xFFFF / recordSize) {
      TraceLine(fileName, number, "table full");
      break;
    }
    records.insert(records.end(), record.begin(), record.end());
  }
  return records;
}

HGLOBAL ReadTable(const std::string& fileName, std::size_t recordSize, LineParser parse, WORD* count) {
  // Cleared first, so each failure below leaves a count of 0 beside the zero handle.
  if (count) *count = 0;
  const std::filesystem::path path = win::ResolvePath((win::StationFolder("suite") / fileName).string());
  std::error_code ec;
  std::string content;
  if (std::filesystem::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    if (!in || !(all << in.rdbuf()) || in.bad()) {
      OutputDebugString(("PROVKIT: cannot read " + fileName + "\n").c_str());
      return HGLOBAL();
    }
    content = all.str();
  }
  const std::vector<std::uint8_t> records = ParseTable(fileName, content, recordSize, parse);
  // An empty table is still a block, so a zero handle only means failure.
  const DWORD bytes = DWORD(records.empty() ? recordSize : records.size());
  // An empty table gets room for one zero-filled record. The caller must therefore go by the
  // count, not by the size of the block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return HGLOBAL();
  if (!records.empty()) {
    void* p = GlobalLock(block);
    if (!p) {
      GlobalFree(block);
      return HGLOBAL();
    }
    std::memcpy(p, records.data(), records.size());
    GlobalUnlock(block);
  }
  if (count) *count = WORD(records.size() / recordSize);
  return block;
}

// Gives null when the record is filled, or the reason for the trace. Names too long for their
// fields are cut, to 9 characters for the module name and 40 for the show name. The show name may
// be empty, the module name may not.
const char* ParseModule(const std::vector<std::string>& f, std::uint8_t* r) {
  if (f.size() != 4) return "not four fields";
  const auto id = Number16(f[0]);
  const auto type = Number16(f[1]);
  if (!id || !type) return "id or type is not a number";
  if (f[2].empty()) return "no module name";
  SetText(r + kMiModuleName, kMiModuleNameSize, f[2]);
  SetText(r + kMiShowName, kMiShowNameSize, f[3]);
  SetS16(r + kMiModuleId, *id);
  SetS16(r + kMiModuleType, *type);
  return nullptr;
}

const char* ParseImage(const std::vector<std::string>& f, std::uint8_t* r) {
  if (f.size() != 3) return "not three fields";
  const auto id = Number16(f[0]);
  if (!id) return "id is not a number";
  // A version is refused when it is too long, not cut as SetText would do: a cut version would
  // read as a different one.
  if (f[1].empty() || f[1].size() > kImVersionSize - 1) return "version is empty or longer than 9 characters";
  if (!Is83(f[2])) return "image is not an 8.3 file name";
  SetS16(r + kImModuleId, *id);
  SetText(r + kImVersion, kImVersionSize, f[1]);
  SetText(r + kImImageName, kImImageNameSize, f[2]);
  return nullptr;
}

// A key that is missing and one that is set to nothing both give "", and callers treat them alike.
std::string ImgservValue(const char* key) {
  char value[1024] = {};
  GetProfileString("IMGSERV", key, "", value, int(sizeof value));
  return value;
}

// A file the path names, once '\' and case are mapped.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(win::ResolvePath(path), ec);
}

// Besides the form of the line this checks the disk: an entry counts only while its configuration
// template exists in ProfileDir.
const char* ParseModuleListLine(const std::vector<std::string>& f, std::uint8_t* r) {
  if (f.size() != 3) return "not three fields";
  char* end = nullptr;
  errno = 0;
  const unsigned long type = f[0].empty() ? 0 : std::strtoul(f[0].c_str(), &end, 10);
  // The empty test must come first, since end is still null then and *end would crash. The minus
  // sign needs its own test because strtoul takes "-1" and wraps it to a huge value.
  if (f[0].empty() || f[0][0] == '-' || errno || *end || type > 0xFFFF) return "type is not a 16-bit number";
  if (!Is83(f[1]) || !Is83(f[2])) return "image or configuration is not an 8.3 file name";
  const std::string profileDir = ImgservValue("ProfileDir");
  // The two are joined without a separator, so ProfileDir has to end in one: "C:\CFG" with "A.CFG"
  // would look for "C:\CFGA.CFG".
  if (profileDir.empty() || !IsFile(profileDir + f[2])) return "no template in ProfileDir";
  // Types above 32767 keep their 16 bits through the signed setter: 40000 is stored as -25536, and
  // ModuleMapEntryRef reads it back as 40000.
  SetS16(r + kMmModuleType, std::int16_t(std::uint16_t(type)));
  SetText(r + kMmImageName, kMmNameSize, f[1]);
  SetText(r + kMmCfgName, kMmNameSize, f[2]);
  return nullptr;
}

BOOL ImgservPath(const char* key, char* buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  // Emptied before the lookup, so a caller that ignores the result finds an empty string and not
  // old bytes.
  buffer[0] = 0;
  const std::string value = ImgservValue(key);
  // The closing zero needs room too: a buffer of 260 takes at most 259 characters.
  if (value.empty() || value.size() + 1 > size) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace

void NewDeviceInstallation(HWND hwnd, WORD reserved1, WORD reserved2) {
  S().calls.push_back("NewDeviceInstallation(" + Hex(hwnd.value()) + "," + std::to_string(reserved1) + "," +
                      std::to_string(reserved2) + ")");
}

BOOL InitInstallLibrary() {
  S().calls.emplace_back("InitInstallLibrary()");
  const std::string root = ImgservValue("ROOTDIR");
  std::error_code ec;
  // The overload with an error code does not throw; a path that cannot be examined counts as no
  // folder.
  if (!root.empty() && !std::filesystem::is_directory(win::ResolvePath(root), ec)) {
    OutputDebugString(("PROVKIT: ROOTDIR " + root + " is no folder\n").c_str());
    return 0;
  }
  return 1;
}

void RegisterProgramWindow(HWND frame) { S().calls.push_back("RegisterProgramWindow(" + Hex(frame.value()) + ")"); }

void UnregisterProgramWindow(HWND frame) {
  S().calls.push_back("UnregisterProgramWindow(" + Hex(frame.value()) + ")");
}

HGLOBAL CreateModuleMap(WORD* count) {
  S().calls.emplace_back("CreateModuleMap()");
  WORD n = 0;
  HGLOBAL map = ReadTable(kModuleListFile, kModuleMapEntrySize, ParseModuleListLine, &n);
  // ReadTable gives a block even for an empty table, but here an empty map is reported as a zero
  // handle, so the block has to be freed first. The local n makes this work when the caller passes
  // no count.
  if (map && n == 0) {
    GlobalFree(map);
    map = HGLOBAL();
  }
  if (count) *count = map ? n : 0;
  return map;
}

BOOL GetProfileDir(char* buffer, WORD size) { return ImgservPath("ProfileDir", buffer, size); }
BOOL GetBootpFile(char* buffer, WORD size) { return ImgservPath("BootpFile", buffer, size); }
BOOL GetRootDir(char* buffer, WORD size) { return ImgservPath("ROOTDIR", buffer, size); }

HGLOBAL ReadImageTable(const char* fileName, WORD* count) {
  const std::string name = fileName ? fileName : "";
  // Recorded before the name is checked, so refused calls show up in Calls() too.
  S().calls.push_back("ReadImageTable(" + name + ")");
  // The table is a file of the suite folder, never a path elsewhere.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..") {
    if (count) *count = 0;
    return HGLOBAL();
  }
  return ReadTable(name, kModuleImageSize, ParseImage, count);
}

HGLOBAL ReadModuleTable(WORD* count) {
  S().calls.emplace_back("ReadModuleTable()");
  return ReadTable(kModuleTableFile, kModuleInfoSize, ParseModule, count);
}

void SetupDialog(HWND dialog) { S().calls.push_back("SetupDialog(" + Hex(dialog.value()) + ")"); }

void BeforeConfigEdit(const char* path, const char* attribute21, const char* attribute22, WORD reserved,
                      WORD is52k) {
  // Reads at most n characters, so text without a closing zero within its limit is cut there and
  // not read further. Null becomes an empty text.
  auto text = [](const char* p, std::size_t n) { return p ? std::string(p, strnlen(p, n)) : std::string(); };
  S().calls.push_back("BeforeConfigEdit(" + text(path, 260) + "," + text(attribute21, 31) + "," +
                      text(attribute22, 31) + "," + std::to_string(reserved) + "," + std::to_string(is52k) + ")");
}

void SetStationAddress(const std::uint8_t* netAddr) {
  std::string text = "SetStationAddress(";
  if (netAddr) {
    text += std::to_string(netAddr[0]) + ":";
    for (int i = 1; i <= 4; ++i) text += (i > 1 ? "." : "") + std::to_string(netAddr[i]);
  }
  S().calls.push_back(text + ")");
}

BOOL FilterMessage(const MSG*) {
  // Only counted, not added to the recorded calls, so Calls() does not show it.
  ++S().filterCalls;
  return 0;
}

BOOL AcceptHardwareAddress(const std::uint8_t* hwAddr) {
  if (!hwAddr) return 0;
  // Compares the first three of the six bytes; the other three are not looked at.
  return std::memcmp(hwAddr, kMakerPrefix, sizeof kMakerPrefix) == 0 ? 1 : 0;
}

BOOL AppendTrace(const char* path, const char* text) {
  if (!path || !*path || !text) return 0;
  const std::string file = win::ResolvePath(path).string();
  // O_APPEND puts each write at the current end of the file, even if another writer has added to
  // it. The mode matters only when the file is created; an existing one keeps its own.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const std::size_t n = std::strlen(text);
  std::size_t done = 0;
  while (done < n) {
    // write may take only part of the text, so the loop goes on from what is done. An interrupted
    // call is tried again; another failure ends the loop, and what was already written stays in
    // the file.
    const ssize_t w = ::write(fd, text + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += std::size_t(w);
  }
  ::close(fd);
  // Empty text writes nothing and counts as success, though the file is still created.
  return done == n ? 1 : 0;
}

namespace detail {
// Runs the same parser without a file or a global block. The table name serves only the trace
// lines.
std::vector<std::uint8_t> ParseModuleTableText(std::string_view text) {
  return ParseTable(kModuleTableFile, text, kModuleInfoSize, ParseModule);
}
std::vector<std::uint8_t> ParseImageTableText(std::string_view text) {
  return ParseTable("image table", text, kModuleImageSize, ParseImage);
}
}  // namespace detail

// Gives a copy, so a list taken by a test stays as it was when more calls or a reset follow.
std::vector<std::string> Calls() { return S().calls; }
std::size_t FilterCalls() { return S().filterCalls; }
void ResetForTests() { S() = State(); }

}  // namespace provkit
