// String tables keyed by program or module name.
#include "win/strings.h"

#include <cctype>
#include <cstring>
#include <map>

#include "win/modules.h"

namespace win {
namespace {

std::string TableKey(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/:");
  // The last backslash, slash or colon ends the path, so "C:\APPS\Clock.exe" and "clock" both give
  // the key "CLOCK".
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  // A dot in first place is kept, since cutting there would leave an empty key.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string key(name);
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::map<std::string, std::map<UINT, std::string>>& Tables() {
  static std::map<std::string, std::map<UINT, std::string>> tables;
  return tables;
}

}  // namespace

// Registering a name again replaces its whole table rather than merging. When an id occurs twice
// in entries, the first text stays, because emplace does not overwrite.
void RegisterStringTable(const std::string& name, std::vector<std::pair<UINT, std::string>> entries) {
  auto& table = Tables()[TableKey(name)];
  table.clear();
  for (auto& [id, text] : entries) table.emplace(id, std::move(text));
}

void UnregisterStringTable(const std::string& name) { Tables().erase(TableKey(name)); }

}  // namespace win

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  const std::string name = win::detail::ModuleNameOf(instance);
  if (name.empty()) return 0;
  auto table = win::Tables().find(win::TableKey(name));
  if (table == win::Tables().end()) return 0;
  auto it = table->second.find(id);
  if (it == table->second.end()) return 0;
  // One byte is held back for the terminator: with size 4, "Hello" is stored as "Hel" and 3 is
  // returned.
  const std::size_t n = std::min(it->second.size(), std::size_t(size - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return int(n);
}
