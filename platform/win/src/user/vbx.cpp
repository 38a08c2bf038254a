/*
 * Keeps a registry of control factories and creates controls from it by module and class name.
 * Registering, looking up and creating all build their key in the same way, from the module's bare
 * file name and the class name in lower case, so paths and letter case make no difference. A
 * separate parser splits a control's text into module, class and name, the first two of which can
 * serve for the lookup.
 */
#include "win/vbx.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace win {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// "C:\\WINDOWS\\SYSTEM\\SSPP20.VBX" and "sspp20.vbx" name the same module.
std::string ModuleKey(std::string_view module) {
  // The colon counts as a separator too, so "C:SSPP20.VBX" loses its drive.
  auto slash = module.find_last_of("\\/:");
  if (slash != std::string_view::npos) module.remove_prefix(slash + 1);
  return Lower(module);
}

using ClassKey = std::pair<std::string, std::string>;

std::map<ClassKey, VbxFactory>& Registry() {
  static std::map<ClassKey, VbxFactory> registry;  // desktop-wide, as the module list is
  return registry;
}

ClassKey KeyOf(std::string_view module, std::string_view className) {
  return {ModuleKey(module), Lower(className)};
}

}  // namespace

void RegisterVbxClass(std::string_view module, std::string_view className, VbxFactory factory) {
  // An empty factory is ignored and leaves an earlier registration in place; a real one replaces
  // it.
  if (!factory) return;
  Registry()[KeyOf(module, className)] = std::move(factory);
}

void UnregisterVbxClass(std::string_view module, std::string_view className) {
  Registry().erase(KeyOf(module, className));
}

bool IsVbxClassRegistered(std::string_view module, std::string_view className) {
  return Registry().count(KeyOf(module, className)) != 0;
}

std::unique_ptr<VbxControl> CreateVbxControl(std::string_view module, std::string_view className,
                                             const VbxCreateInfo& info) {
  auto it = Registry().find(KeyOf(module, className));
  // An unregistered class gives a null pointer, not an exception.
  if (it == Registry().end()) return nullptr;
  // Copied, so a factory that re-registers its own class does not pull the rug.
  VbxFactory factory = it->second;
  return factory(info);
}

// Expects exactly three non-empty parts: "a.vbx;Button;Go" gives module a.vbx, class Button and
// name Go, while "a.vbx;;Go" and "a.vbx;Button" give nothing.
std::optional<VbxControlText> ParseVbxControlText(std::string_view text) {
  VbxControlText out;
  std::string* parts[] = {&out.module, &out.className, &out.name};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = (i < 2) ? text.find(';', start) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    *parts[i] = std::string(text.substr(start, end - start));
    if (parts[i]->empty()) return std::nullopt;
    start = end + 1;
  }
  // The last part takes all the remaining text, so a fourth field shows up as a semicolon in the
  // name and is refused here.
  if (out.name.find(';') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace win
