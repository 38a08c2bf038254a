// Test helpers for the display backend: an Xvfb server of the test's own on
// a display number the server picks free (-displayfd), stopped by its process
// id; a window's picture read back from the X server (pixels at known places,
// a PNG to look at); and xdotool, run bounded, for real input through the server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::testing {

class Xvfb {
 public:
  // Null with the reason when Xvfb is missing or does not come up in time.
  static std::unique_ptr<Xvfb> Start(std::string* why);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& name() const { return name_; }  // ":N"
  pid_t pid() const { return pid_; }

 private:
  Xvfb(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_;
  std::string name_;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
  std::uint32_t At(int x, int y) const;
  bool WritePng(const std::string& path) const;
};
std::optional<Picture> Capture(const std::string& display, unsigned long window);

// A top-level X window with exactly this name (0 when none).
unsigned long FindXWindow(const std::string& display, const std::string& name);

// Runs xdotool with DISPLAY set; its exit status (-1 when it could not run or
// outlived its 10 seconds).
int Xdotool(const std::string& display, const std::vector<std::string>& args);

// Sends WM_DELETE_WINDOW to the window as a window manager's close does.
bool SendDeleteWindow(const std::string& display, unsigned long window);

bool HaveProgram(const std::string& name);

}  // namespace ui::testing
