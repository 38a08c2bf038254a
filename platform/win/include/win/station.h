// The station root and its folders. Everything a station keeps lies under one
// root (TESSARON_ROOT, default ~/.local/share/tessaron): windows/, suite/, bin/
// and spool/, created with their defaults on first use, never overwritten.
#pragma once

#include <filesystem>
#include <string_view>

namespace win {

std::filesystem::path StationRoot();
// "windows", "suite", "bin" or "spool"; created on first use.
std::filesystem::path StationFolder(std::string_view name);

// Maps a path a program built (backslashes, doubled separators, any case of the
// file names inside the station's folders) to the file it means on this system.
std::filesystem::path ResolvePath(std::string_view programPath);

}  // namespace win
