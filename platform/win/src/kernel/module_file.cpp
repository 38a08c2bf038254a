/*
 * Builds an upper-case, backslashed path in the suite folder from the name behind an instance
 * handle, and answers handle-count requests with at most 255.
 */
#include "win/module_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "win/modules.h"
#include "win/station.h"

int GetModuleFileName(HINSTANCE instance, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  std::string name = win::detail::ModuleNameOf(instance);
  if (name.empty()) return 0;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  std::string path = (win::StationFolder("suite") / (name + ".EXE")).string();
  std::replace(path.begin(), path.end(), '/', '\\');
  // One byte is reserved for the terminator, so a size of 8 returns at most 7 characters.
  int n = std::min(int(path.size()), size - 1);
  std::memcpy(buffer, path.data(), std::size_t(n));
  buffer[n] = '\0';
  return n;
}

UINT SetHandleCount(UINT count) { return std::min<UINT>(count, 255); }
