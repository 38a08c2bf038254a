// Station folders, the path mapping every file call goes through, and the
// atomic rewrite that every settings and data file uses, and the bounded
// read and companion lock that go with it.
#include "win/station.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// What only a station made now gets: IPSEED logs its problems only into a
// log that exists, and one removed later stays removed.
constexpr DefaultFile kNewStationFiles[] = {
    {"suite", "ipseed.log", ""},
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
  std::error_code suiteSeen;
  const bool fresh = !fs::exists(root / "suite", suiteSeen);
  for (const char* folder : kFolders) MakePrivateFolder(root / folder);
  for (const auto& d : kDefaults) WriteDefault(root / d.folder, d);
  if (fresh)
    for (const auto& d : kNewStationFiles) WriteDefault(root / d.folder, d);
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

namespace {

// A write's temporary file: ".<name>." and six characters mkostemp picks.
constexpr std::string_view kTemporarySuffix = "XXXXXX";
std::string TemporaryPrefix(const fs::path& file) { return "." + file.filename().string() + "."; }

}  // namespace

fs::path FollowLinks(const fs::path& file) {
  fs::path at = file;
  // As many links as the kernel itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    fs::path target = fs::read_symlink(at, ec);
    if (ec) return at;
    // Not normalised: ".." after a linked folder means that folder's parent,
    // which only the kernel's own walk gets right.
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
}

bool WriteFileAtomically(const fs::path& given, std::string_view content) {
  // A link stays a link: its target gets the new content.
  const fs::path file = FollowLinks(given);
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  // Only a regular file is replaced; a folder, a device or a FIFO stays.
  if (exists && !S_ISREG(st.st_mode)) return false;
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // A name of its own for each write, so two writers never share one.
  std::string temp = (dir / (TemporaryPrefix(file) + std::string(kTemporarySuffix))).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Keep the old file's permission bits (mkostemp makes it 0600).
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  bool ok = WriteAll(fd, content);
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && WriteHook() && !WriteHook()(file)) ok = false;
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> ReadBoundedFile(const fs::path& file, std::string* why, std::size_t limit) {
  why->clear();
  // Non-blocking, so a FIFO in the file's place does not wait for a writer.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) *why = std::strerror(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return std::nullopt;
  }
  if (std::uint64_t(st.st_size) > limit) {
    *why = "larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  std::string text;
  text.resize(std::size_t(st.st_size));
  std::size_t have = 0;
  // A file that grows meanwhile is read up to the bound and one byte more.
  for (;;) {
    if (have == text.size()) {
      if (text.size() > limit) break;
      text.resize(std::min(limit + 1, text.size() + 4096));
    }
    ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    have += std::size_t(n);
  }
  if (have > limit) {
    *why = "larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  text.resize(have);
  return text;
}

std::optional<CompanionLock> CompanionLock::Take(const fs::path& file, std::chrono::milliseconds wait) {
  const fs::path target = FollowLinks(file);
  const fs::path lock = target.parent_path() / (target.filename().string() + ".lock");
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Bounded: a writer that hangs while holding the lock costs a failed
  // write, never a frozen desktop.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::nullopt;
    }
    ::usleep(1000);
  }
  return CompanionLock(fd, target);
}

CompanionLock::CompanionLock(CompanionLock&& other) noexcept : fd_(other.fd_), target_(std::move(other.target_)) {
  other.fd_ = -1;
}

void CompanionLock::RemoveLeftovers() const {
  const fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  const std::string prefix = TemporaryPrefix(target_);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + kTemporarySuffix.size() && name.compare(0, prefix.size(), prefix) == 0)
      ::unlink(it->path().c_str());
  }
}

CompanionLock::~CompanionLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace detail {
void SetAtomicWriteHook(std::function<bool(const fs::path&)> hook) { WriteHook() = std::move(hook); }
}  // namespace detail

}  // namespace win
