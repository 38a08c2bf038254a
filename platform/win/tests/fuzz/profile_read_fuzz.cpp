// Profile files are written by people and other programs: any bytes must read
// as sections, keys and values cut to the caller's buffers, and a write into
// such a file must read back.
#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "win/profile.h"

namespace {

namespace fs = std::filesystem;

// The run's own folder, removed when the fuzzer exits (a plain array, so it
// outlives every static object the exit handler might otherwise see gone).
char folderName[] = "/tmp/tessaron-profile-fuzzXXXXXX";

const fs::path& Folder() {
  static const fs::path folder = [] {
    if (::mkdtemp(folderName) == nullptr) __builtin_trap();
    ::setenv("TESSARON_ROOT", (fs::path(folderName) / "station").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(folderName, ignored);
    });
    return fs::path(folderName);
  }();
  return folder;
}

// Walks a double-zero-terminated list of n characters.
template <class Visit>
void EachName(const char* list, int n, Visit visit) {
  for (int at = 0; at < n;) {
    const std::size_t length = std::strlen(list + at);
    visit(list + at);
    at += int(length) + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = (Folder() / "fuzz.ini").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  char sections[512];
  const int n = GetPrivateProfileString(nullptr, nullptr, "", sections, sizeof sections, file.c_str());
  if (n < 0 || n > int(sizeof sections) - 2 || sections[n] != '\0') __builtin_trap();
  EachName(sections, n, [&](const char* section) {
    char keys[512];
    const int k = GetPrivateProfileString(section, nullptr, "", keys, sizeof keys, file.c_str());
    if (k < 0 || k > int(sizeof keys) - 2 || keys[k] != '\0') __builtin_trap();
    EachName(keys, k, [&](const char* key) {
      char value[16];
      const int v = GetPrivateProfileString(section, key, "", value, sizeof value, file.c_str());
      if (v < 0 || v >= int(sizeof value) || std::strlen(value) != std::size_t(v)) __builtin_trap();
      (void)GetPrivateProfileInt(section, key, -1, file.c_str());
    });
    char lines[256];
    const int s = GetPrivateProfileSection(section, lines, sizeof lines, file.c_str());
    if (s < 0 || s > int(sizeof lines) - 2) __builtin_trap();
  });
  if (WritePrivateProfileString("Fuzz", "Key", "Value", file.c_str())) {
    char back[16];
    GetPrivateProfileString("Fuzz", "Key", "", back, sizeof back, file.c_str());
    if (std::strcmp(back, "Value") != 0) __builtin_trap();
  }
  return 0;
}
