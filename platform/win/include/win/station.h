// The station root and its folders. Everything a station keeps lies under one
// root (TESSARON_ROOT, default ~/.local/share/tessaron): windows/, suite/, bin/
// and spool/, created with their defaults on first use, never overwritten.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win {

std::filesystem::path StationRoot();
// "windows", "suite", "bin" or "spool"; created on first use.
std::filesystem::path StationFolder(std::string_view name);

// Maps a path a program built (backslashes, doubled separators, any case of the
// file names inside the station's folders) to the file it means on this system.
// Paths outside the station root keep their case; a relative path stays relative.
std::filesystem::path ResolvePath(std::string_view programPath);

// Replaces a file's whole content atomically: a temporary file of its own in
// the same folder, flushed to disk, then renamed over the target, so two
// writers never share a temporary file. A symbolic link keeps pointing where
// it did and its target gets the content. On failure (the target exists and is
// not a regular file, or the write fails) returns false, leaves the old file as
// it was and removes the temporary file.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content);

// The file a path names once every symbolic link on its last part is followed
// (the path itself when it is no link, or a link that cannot be read).
std::filesystem::path FollowLinks(const std::filesystem::path& file);

// Files read whole are bounded, so a device or a runaway file cannot fill memory.
inline constexpr std::size_t kMaxReadFileSize = 16u << 20;

// The whole content of a regular file of at most `limit` bytes. Null for a
// missing file (why empty) and for anything else that cannot be read whole:
// a FIFO, a device, a folder, a file above the bound (why says which).
std::optional<std::string> ReadBoundedFile(const std::filesystem::path& file, std::string* why,
                                           std::size_t limit = kMaxReadFileSize);

// An advisory lock (flock) on "<file>.lock" beside the file a path names
// (links followed), held for a whole read-modify-write of a file several
// processes rewrite: a lock on the file itself would be lost at each rename.
class CompanionLock {
 public:
  // Null when the lock file cannot be made or another holder keeps the lock
  // for longer than `wait`.
  static std::optional<CompanionLock> Take(const std::filesystem::path& file,
                                           std::chrono::milliseconds wait = std::chrono::seconds(5));
  CompanionLock(CompanionLock&& other) noexcept;
  CompanionLock& operator=(CompanionLock&&) = delete;
  ~CompanionLock();

  // Removes the temporary files WriteFileAtomically left beside the file when
  // a writer was killed mid-write. Sound only for a file whose every writer
  // takes this lock: no other write of it is under way.
  void RemoveLeftovers() const;

 private:
  CompanionLock(int fd, std::filesystem::path target) : fd_(fd), target_(std::move(target)) {}
  int fd_;
  std::filesystem::path target_;
};

namespace detail {
// For tests: when set, WriteFileAtomically calls it with the target once the
// temporary file is written and before it is renamed, and fails (removing the
// temporary file) when it returns false. Pass an empty function to clear.
void SetAtomicWriteHook(std::function<bool(const std::filesystem::path&)> hook);
}  // namespace detail

}  // namespace win
