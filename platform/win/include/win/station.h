// The station root and its folders. Everything a station keeps lies under one
// root (TESSARON_ROOT, default ~/.local/share/tessaron): windows/, suite/, bin/
// and spool/, created with their defaults on first use, never overwritten.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace win {

std::filesystem::path StationRoot();
// "windows", "suite", "bin" or "spool"; created on first use.
std::filesystem::path StationFolder(std::string_view name);

// Maps a path a program built (backslashes, doubled separators, any case of the
// file names inside the station's folders) to the file it means on this system.
// Paths outside the station root keep their case; a relative path stays relative.
std::filesystem::path ResolvePath(std::string_view programPath);

// Replaces a file's whole content atomically: a temporary file in the same
// folder, flushed to disk, then renamed over the target. On failure returns
// false, leaves the old file as it was and removes the temporary file.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content);

// The temporary name WriteFileAtomically uses for a file (tests put a folder
// there to make a write fail).
std::filesystem::path AtomicTempPath(const std::filesystem::path& file);

namespace detail {
// For tests: when set, WriteFileAtomically calls it with the target before
// writing and fails when it returns false. Pass an empty function to clear.
void SetAtomicWriteHook(std::function<bool(const std::filesystem::path&)> hook);
}  // namespace detail

}  // namespace win
