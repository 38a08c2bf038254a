// Station folders, the path mapping every file call goes through, and the
// atomic rewrite that every settings and data file uses.
#include "win/station.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace win {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolders[] = {"windows", "suite", "bin", "spool"};

struct DefaultFile {
  const char* folder;
  const char* name;
  const char* content;
};

// What a new station needs to run; written only where no file of that name
// (in any case) exists yet.
constexpr DefaultFile kDefaults[] = {
    {"suite", "corlan.ini",
     "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=161\r\nTrapPort=162\r\n"},
    {"windows", "win.ini", "[windows]\r\n"},
    {"windows", "CORLAN.INI", ""},
};

std::set<std::string>& PreparedRoots() {
  static std::set<std::string> roots;
  return roots;
}

std::function<bool(const fs::path&)>& WriteHook() {
  static std::function<bool(const fs::path&)> hook;
  return hook;
}

void MakePrivateFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Only a folder we just made, or our own, is narrowed to the owner.
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
    ::chmod(dir.c_str(), 0700);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The entry of dir whose name matches name in any case: the exact name first,
// else the first match in sorted order; empty when none matches.
std::string FindNoCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) return name;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualNoCase(entry, name)) matches.push_back(entry);
  }
  if (matches.empty()) return {};
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

// Writes all of `content`, again after a signal; false on any failure.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(std::size_t(n));
  }
  return true;
}

void WriteDefault(const fs::path& dir, const DefaultFile& d) {
  if (!FindNoCase(dir, d.name).empty()) return;
  const fs::path file = dir / d.name;
  // O_EXCL: a file made meanwhile by another process is never overwritten.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool ok = WriteAll(fd, d.content);
  if (ok) ::fsync(fd);
  ::close(fd);
  if (!ok) ::unlink(file.c_str());
}

fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0]) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path RootPath() {
  if (const char* root = std::getenv("TESSARON_ROOT"); root && root[0]) return fs::path(root).lexically_normal();
  return (HomeFolder() / ".local" / "share" / "tessaron").lexically_normal();
}

void Prepare(const fs::path& root) {
  const std::string key = root.string();
  std::error_code exists;
  if (PreparedRoots().count(key) && fs::is_directory(root, exists)) return;
  MakePrivateFolder(root);
  for (const char* folder : kFolders) MakePrivateFolder(root / folder);
  for (const auto& d : kDefaults) WriteDefault(root / d.folder, d);
  std::error_code ec;
  if (fs::is_directory(root, ec)) PreparedRoots().insert(key);
}

std::string StripTrailing(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

fs::path StationRoot() {
  fs::path root = RootPath();
  Prepare(root);
  return root;
}

fs::path StationFolder(std::string_view name) {
  fs::path root = StationRoot();
  fs::path dir = root / std::string(name);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) MakePrivateFolder(dir);
  return dir;
}

fs::path ResolvePath(std::string_view programPath) {
  std::string path(programPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) path.erase(0, 2);
  std::string collapsed;
  for (char c : path)
    if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
  if (collapsed.empty()) return fs::path();

  const std::string root = StripTrailing(StationRoot().string());
  const bool inside = collapsed.compare(0, root.size(), root) == 0 &&
                      (collapsed.size() == root.size() || collapsed[root.size()] == '/');
  if (!inside) return fs::path(collapsed);

  // Below the root, each existing component is looked up in any case; from the
  // first one that does not exist, the given case is kept.
  fs::path resolved(root);
  std::string rest = collapsed.substr(root.size());
  std::size_t pos = 0;
  bool exists = true;
  while (pos < rest.size()) {
    if (rest[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t end = rest.find('/', pos);
    std::string part = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? rest.size() : end;
    if (exists && part != "." && part != "..") {
      std::string found = FindNoCase(resolved, part);
      if (found.empty())
        exists = false;
      else
        part = found;
    }
    resolved /= part;
  }
  if (!collapsed.empty() && collapsed.back() == '/' && resolved.has_filename()) resolved /= "";
  return resolved;
}

fs::path AtomicTempPath(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".tmp");
}

bool WriteFileAtomically(const fs::path& file, std::string_view content) {
  if (WriteHook() && !WriteHook()(file)) return false;
  std::error_code ec;
  if (fs::is_directory(file, ec)) return false;
  const fs::path temp = AtomicTempPath(file);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Keep the old file's permission bits.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = WriteAll(fd, content);
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

namespace detail {
void SetAtomicWriteHook(std::function<bool(const fs::path&)> hook) { WriteHook() = std::move(hook); }
}  // namespace detail

}  // namespace win
