// Xvfb, pictures and xdotool for the display tests.
#include "ui/display_testing.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Runs a virtual X server and xdotool as child processes, and reads or signals windows through
// short-lived X connections. A test starts the server first and passes its display name to the
// other helpers; destroying the server object ends the process. Each helper that talks to X opens
// its own connection and closes it before returning, so the helpers share no X state. Waits for
// children and for the server's first output are bounded, so a hung program fails the test instead
// of blocking it.
extern char** environ;

namespace ui::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of args, which must outlive the result and stay unchanged
// until the spawn call is done. The closing null marks the end of the array for posix_spawnp, for
// arguments and environment alike.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Waits for the child at most `limit`; kills it past that. Its status, or -1.
int WaitBounded(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal has no exit status and counts as -1, like a timeout.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> EnvWith(const std::string& name, const std::string& value) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // The equals sign is part of the comparison, so replacing DISPLAY leaves a variable such as
    // DISPLAY_MODE in place. The old entry is dropped because duplicates would leave it open which
    // one the child reads.
    if (std::strncmp(*e, (name + "=").c_str(), name.size() + 1) != 0) env.emplace_back(*e);
  }
  env.push_back(name + "=" + value);
  return env;
}

Display* Open(const std::string& display) { return XOpenDisplay(display.c_str()); }

}  // namespace

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // Tests for execute permission, so a plain file of that name does not count.
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::unique_ptr<Xvfb> Xvfb::Start(std::string* why) {
  if (!HaveProgram("Xvfb")) {
    *why = "Xvfb is not installed (scripts/setup.sh installs it)";
    return nullptr;
  }
  int pipeFds[2];
  // Close-on-exec keeps the pipe's original descriptors out of the server; the copy made on
  // descriptor 3 loses that flag and stays open there.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server writes its display number to descriptor 3.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  std::vector<char*> argv = Argv(args);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, the read below sees end of file if the server exits early.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    *why = "Xvfb did not start";
    return nullptr;
  }
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The number may arrive in pieces, so only the newline proves it complete: "1" could still
  // become "12". Polling in steps of 100 ms lets the deadline be checked while nothing arrives.
  while (Clock::now() < deadline && (number.empty() || number.back() != '\n')) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, std::size_t(n));
  }
  close(pipeFds[0]);
  if (number.empty() || number.back() != '\n') {
    kill(pid, SIGTERM);
    WaitBounded(pid, std::chrono::seconds(5));
    *why = "Xvfb did not report its display in time";
    return nullptr;
  }
  // Drops the newline: "99" and a line end become the display name ":99".
  number.pop_back();
  return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() {
  kill(pid_, SIGTERM);
  WaitBounded(pid_, std::chrono::seconds(5));
}

std::uint32_t Picture::At(int x, int y) const {
  // No captured pixel can equal this value, because Capture masks each one to 24 bits.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
  return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
}

bool Picture::WritePng(const std::string& path) const {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    // Copied row by row because cairo's stride may be larger than width times four bytes.
    std::memcpy(data + y * stride, &pixels[std::size_t(y) * std::size_t(width)], std::size_t(width) * 4);
  }
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

std::optional<Picture> Capture(const std::string& display, unsigned long window) {
  Display* dpy = Open(display);
  if (!dpy) return std::nullopt;
  std::optional<Picture> out;
  XWindowAttributes a{};
  // XGetImage needs a viewable window; an unmapped one yields nullopt.
  if (window && XGetWindowAttributes(dpy, window, &a) && a.map_state == IsViewable) {
    if (XImage* image = XGetImage(dpy, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
      Picture p;
      p.width = a.width;
      p.height = a.height;
      p.pixels.resize(std::size_t(a.width) * std::size_t(a.height));
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          p.pixels[std::size_t(y) * std::size_t(a.width) + std::size_t(x)] = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
      XDestroyImage(image);
      out = std::move(p);
    }
  }
  XCloseDisplay(dpy);
  return out;
}

unsigned long FindXWindow(const std::string& display, const std::string& name) {
  Display* dpy = Open(display);
  if (!dpy) return 0;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    // Only direct children of the root are searched, so a window that a window manager put inside
    // a frame is not found. The title must match exactly, and the first match wins.
    for (unsigned i = 0; i < count && !found; ++i) {
      char* title = nullptr;
      if (XFetchName(dpy, children[i], &title) && title) {
        if (name == title) found = children[i];
        XFree(title);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return found;
}

int Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(all);
  std::vector<std::string> env = EnvWith("DISPLAY", display);
  std::vector<char*> envp = Argv(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // Gives xdotool's exit status, with -1 for a failed start, a signal or a timeout.
  return WaitBounded(pid, std::chrono::seconds(10));
}

bool SendDeleteWindow(const std::string& display, unsigned long window) {
  Display* dpy = Open(display);
  if (!dpy) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib read the data as longs, which is why the atom and the time go into
  // data.l.
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool ok = XSendEvent(dpy, window, False, NoEventMask, &ev) != 0;
  // Waits until the server has processed the request; the result tells only that the event was
  // sent, not that the program acted on it.
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace ui::testing
