// Which UI backend a program runs with.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/display.h"

namespace ui {

// Decides between the two backends from the setting, the display name and whether a script was
// given, and the start function below carries that decision out once per process, bringing up the
// display only when it was chosen and is not yet running.
std::optional<Backend> ChooseBackend(const char* setting, const char* display, bool scriptGiven, std::string* error) {
  const std::string value = setting ? setting : "";
  if (value == "display") return Backend::Display;
  if (value == "headless") return Backend::Headless;
  if (!value.empty()) {
    if (error) *error = "TESSARON_UI must be \"display\" or \"headless\", not \"" + value + "\"";
    return std::nullopt;
  }
  return (display && *display && !scriptGiven) ? Backend::Display : Backend::Headless;
}

bool StartBackendFromEnvironment(bool scriptGiven) {
  // The process's first program decides; later starts in the host share it.
  static bool chosen = false;
  if (chosen) return true;
  // Set before the outcome is known, so a later call returns true without choosing or starting
  // again.
  chosen = true;
  const char* setting = std::getenv("TESSARON_UI");
  const char* display = std::getenv("DISPLAY");
  std::string error;
  const std::optional<Backend> backend = ChooseBackend(setting, display, scriptGiven, &error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (*backend == Backend::Headless || DisplayRunning()) return true;
  if (StartDisplay(display ? display : "", &error)) return true;
  // Only a non-empty setting makes a failed display fatal; otherwise the program goes on headless.
  const bool asked = setting && *setting;
  std::fprintf(stderr, "%s%s\n", error.c_str(), asked ? "" : "; the windows stay headless");
  return !asked;
}

}  // namespace ui
