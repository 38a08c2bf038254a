// Programs that are not tasks of the desktop start as real processes.
//
// The program is looked up only in the program folders: the station's bin/
// folder first, then each absolute folder listed in TESSARON_PATH (separated by
// ':'; empty and relative entries are ignored, so the current folder never
// counts). File names match case-insensitively, and a Win16 ".EXE" suffix may be
// given or left out ("ARP.EXE" finds "arp" or "arp.exe"). A name with a folder
// part is looked up below those folders and never leaves them: ".." may not climb
// out of a folder, and an absolute name must lie inside one.
//
// The argv vector goes to posix_spawn as it stands, never through a shell. The
// child is started from a short-lived intermediate process that we reap at once,
// so the program itself is adopted by init and no zombie stays with the desktop.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/desktop.h"
#include "win/station.h"

extern char** environ;

namespace win::detail {
namespace {

namespace fs = std::filesystem;

// WinExec's results.
constexpr UINT kStarted = 33;
constexpr UINT kOutOfMemoryOrBad = 0;
constexpr UINT kFileNotFound = 2;
constexpr UINT kPathNotFound = 3;
constexpr UINT kNoMemory = 8;
constexpr UINT kBadExe = 11;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool EndsWithExe(std::string_view name) {
  return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".exe");
}

std::vector<fs::path> ProgramFolders() {
  std::vector<fs::path> folders;
  try {
    folders.push_back(StationFolder("bin"));
  } catch (const std::exception&) {
    // An unusable station root leaves only the listed folders.
  }
  if (const char* list = std::getenv("TESSARON_PATH")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

// The name's folder components and file name, with "." dropped and ".." applied;
// nullopt when ".." would climb above the start.
std::optional<std::vector<std::string>> SplitConfined(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = slash + 1;
  }
  return parts;
}

// The entry of folder whose name matches one of the wanted names ignoring case
// and that passes the filter; an exact match wins over one that differs in case.
std::optional<fs::path> FindEntry(const fs::path& folder, const std::vector<std::string>& wanted,
                                  bool (*accept)(const fs::path&)) {
  for (const std::string& name : wanted) {
    fs::path exact = folder / name;
    if (accept(exact)) return exact;
  }
  std::error_code ec;
  std::optional<fs::path> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    for (const std::string& name : wanted) {
      if (EqualsIgnoringCase(entry, name) && accept(it->path()) && (!best || it->path() < *best)) best = it->path();
    }
  }
  return best;
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

struct Lookup {
  std::optional<fs::path> program;
  UINT failure = kFileNotFound;
};

// Looks the confined name up below one folder.
Lookup FindBelow(const fs::path& folder, const std::vector<std::string>& parts) {
  fs::path here = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<fs::path> next = FindEntry(here, {parts[i]}, IsFolder);
    if (!next) return {std::nullopt, kPathNotFound};
    here = *next;
  }
  const std::string& file = parts.back();
  std::vector<std::string> wanted{file};
  if (EndsWithExe(file)) {
    wanted.push_back(file.substr(0, file.size() - 4));
  } else {
    wanted.push_back(file + ".exe");
  }
  std::optional<fs::path> found = FindEntry(here, wanted, IsFile);
  if (!found) return {std::nullopt, kFileNotFound};
  return {found, kFileNotFound};
}

// argv[0] as a program path inside one of the folders, or the Win16 failure.
Lookup FindProgram(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  bool absolute = !name.empty() && name.front() == '/';
  // A drive letter names a folder of a machine we do not have.
  if (name.size() >= 2 && name[1] == ':') return {std::nullopt, kPathNotFound};

  std::vector<fs::path> folders = ProgramFolders();
  std::optional<std::vector<std::string>> parts;
  std::vector<fs::path> searched;
  if (absolute) {
    // Only a name that lies inside one of the folders, taken relative to it.
    std::optional<std::vector<std::string>> full = SplitConfined(name);
    if (!full) return {std::nullopt, kPathNotFound};
    for (const fs::path& folder : folders) {
      std::optional<std::vector<std::string>> base = SplitConfined(folder.lexically_normal().string());
      if (!base || base->size() >= full->size()) continue;
      if (!std::equal(base->begin(), base->end(), full->begin())) continue;
      parts.emplace(full->begin() + static_cast<std::ptrdiff_t>(base->size()), full->end());
      searched.push_back(folder);
      break;
    }
    if (!parts) return {std::nullopt, kPathNotFound};
  } else {
    parts = SplitConfined(name);
    if (!parts) return {std::nullopt, kPathNotFound};
    searched = folders;
  }
  if (parts->empty()) return {std::nullopt, kFileNotFound};

  UINT failure = parts->size() > 1 ? kPathNotFound : kFileNotFound;
  for (const fs::path& folder : searched) {
    Lookup found = FindBelow(folder, *parts);
    if (found.program) return found;
    // The folder part existed somewhere: the file is what is missing.
    if (found.failure == kFileNotFound) failure = kFileNotFound;
  }
  return {std::nullopt, failure};
}

UINT CodeForErrno(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return kNoMemory;
    case EACCES:
    case ENOEXEC:
    case EPERM:
    case ETXTBSY:
      return kBadExe;
    default:
      return kOutOfMemoryOrBad;
  }
}

}  // namespace

UINT SpawnExternal(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return kFileNotFound;
  for (const std::string& arg : argv) {
    // A NUL would cut the argument short without anyone noticing.
    if (arg.find('\0') != std::string::npos) return kFileNotFound;
  }
  Lookup lookup = FindProgram(argv[0]);
  if (!lookup.program) return lookup.failure;
  const std::string path = lookup.program->string();
  if (::access(path.c_str(), X_OK) != 0) return CodeForErrno(errno);

  // Everything the intermediate child needs is built before fork.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return kNoMemory;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t middle = ::fork();
  if (middle < 0) {
    int error = errno;
    posix_spawnattr_destroy(&attr);
    return CodeForErrno(error);
  }
  if (middle == 0) {
    pid_t program = 0;
    int rc = posix_spawn(&program, path.c_str(), nullptr, &attr, args.data(), environ);
    ::_exit(rc == 0 ? 0 : (rc & 0x7F) | 0x80);
  }
  posix_spawnattr_destroy(&attr);

  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return kOutOfMemoryOrBad;
  }
  if (!WIFEXITED(status)) return kOutOfMemoryOrBad;
  int code = WEXITSTATUS(status);
  if (code == 0) return kStarted;
  return CodeForErrno(code & 0x7F);
}

}  // namespace win::detail
