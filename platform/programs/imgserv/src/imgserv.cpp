#include "imgserv/imgserv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imgserv/bootptab.h"
#include "win/controls.h"
#include "win/desktop.h"
#include "win/fdwatch.h"
#include "win/messages.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/window.h"

extern char** environ;

namespace imgserv {

namespace {

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int RunLoop() {
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return int(msg.wParam);
}

// A server that only needs to exist until it is closed.
int IconicServer(HINSTANCE instance, const char* className, const char* title) {
  WNDCLASS wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  if (!RegisterClass(&wc)) return 1;
  if (!CreateWindow(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, CW_USEDEFAULT, CW_USEDEFAULT,
                    200, 100, HWND(), HMENU(), instance, nullptr))
    return 1;
  return RunLoop();
}

// --- the image server ---

bool g_runServers = false;
// Posted by the watch of a server's end: wParam its process descriptor.
constexpr UINT kServerEnded = WM_USER + 1;

struct Server {
  pid_t pid;
  int ended;  // its process descriptor (watched for its end); -1 when none
  std::string name;
};
void StopServers(std::vector<Server>& servers);

// The servers the image server started. Its close stops them; so does the
// end of its task any other way (the desktop's end), so that none outlives it.
struct Servers {
  std::vector<Server> list;
  Servers() = default;
  Servers(const Servers&) = delete;
  Servers& operator=(const Servers&) = delete;
  ~Servers() { StopServers(list); }
};
std::vector<Server>& Children() {
  static const win::TaskLocal<Servers> servers;
  return servers->list;
}

std::string ImgservValue(const char* key) {
  char value[512] = {};
  GetProfileString("IMGSERV", key, "", value, int(sizeof value));
  return value;
}

void Show(HWND window, const std::string& text) {
  OutputDebugString(("imgserv: " + text + "\n").c_str());
  HWND list = GetDlgItem(window, kImgservList);
  if (list) SendMessage(list, LB_ADDSTRING, 0, LPARAM(win::ScopedFarToken(text.c_str(), DWORD(text.size() + 1)).token()));
}

std::string FindExecutable(const char* name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Starts argv (never through a shell), its output to /dev/null; 0 on failure.
pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Whether the server ended within `ms` (reaped then), waiting on its process
// descriptor, so the wait ends as soon as it ends: every restart of the
// server waits here with the desktop stopped.
bool EndsWithin(const Server& server, int ms) {
  if (::waitpid(server.pid, nullptr, WNOHANG) == server.pid) return true;
  if (server.ended >= 0) {
    pollfd ended{server.ended, POLLIN, 0};
    while (::poll(&ended, 1, ms) < 0 && errno == EINTR) {
    }
    return ::waitpid(server.pid, nullptr, WNOHANG) == server.pid;
  }
  for (int waited = 0; waited < ms; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(server.pid, nullptr, WNOHANG) == server.pid) return true;
  }
  return false;
}

void ForgetEnd(Server& server) {
  if (server.ended < 0) return;
  UnwatchFd(server.ended);
  ::close(server.ended);
  server.ended = -1;
}

// SIGTERM, then at most 3 s for each to go, then SIGKILL.
void StopServers(std::vector<Server>& servers) {
  for (const Server& server : servers) {
    if (server.ended >= 0) UnwatchFd(server.ended);  // an end asked for is not reported
    ::kill(server.pid, SIGTERM);
  }
  for (Server& server : servers) {
    if (!EndsWithin(server, 3000)) {
      ::kill(server.pid, SIGKILL);
      ::waitpid(server.pid, nullptr, 0);
    }
    ForgetEnd(server);
  }
  servers.clear();
}

// A server that ends by itself (its port taken, the machine's name not
// resolving) is named in the window: hubs would otherwise go unanswered
// under "started".
void Started(HWND window, pid_t pid, const std::string& name) {
  if (!pid) {
    Show(window, name + " could not be started");
    return;
  }
  // Kept for the wait at the stop even when it cannot be watched.
  const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
  if (ended >= 0) WatchFd(ended, window, kServerEnded);
  Children().push_back({pid, ended, name});
  Show(window, name + " started");
}

void OnServerEnded(HWND window, int ended) {
  auto& servers = Children();
  auto it = std::find_if(servers.begin(), servers.end(), [ended](const Server& s) { return s.ended == ended; });
  if (it == servers.end()) return;
  int status = 0;
  if (::waitpid(it->pid, &status, WNOHANG) != it->pid) return;
  const std::string name = it->name;
  ForgetEnd(*it);
  servers.erase(it);
  if (WIFEXITED(status))
    Show(window, name + " ended with exit code " + std::to_string(WEXITSTATUS(status)));
  else
    Show(window, name + " ended by signal " + std::to_string(WTERMSIG(status)));
}

std::string ReadLocked(const std::string& path, bool* ok) {
  const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0)
    while (::flock(lock, LOCK_SH) != 0 && errno == EINTR) {
    }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  *ok = bool(in) && bool(all << in.rdbuf());
  if (lock >= 0) ::close(lock);
  return all.str();
}

bool WriteWhole(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

void StartServers(HWND window) {
  const std::string root = ImgservValue("ROOTDIR");
  const std::string table = ImgservValue("BootpFile");
  const std::string tftpAddress = ImgservValue("TftpAddress");
  if (root.empty() || table.empty()) {
    Show(window, "no ROOTDIR or BootpFile in win.ini [IMGSERV]: no server started");
    return;
  }
  bool read = false;
  const std::string text = ReadLocked(win::ResolvePath(table).string(), &read);
  if (!read) Show(window, "cannot read " + table + ": an empty table");
  const BootptabConversion conv = ConvertHostTable(read ? text : "", root);
  for (const std::string& why : conv.skipped) Show(window, "skipped " + why);
  const std::filesystem::path folder = win::StationFolder("suite");
  const std::filesystem::path tab = folder / "imgserv.tab";
  if (!WriteWhole(tab, conv.text)) {
    Show(window, "cannot write " + tab.string() + ": no server started");
    return;
  }
  Show(window, std::to_string(conv.hosts) + " hosts");
  const std::string bootpd = FindExecutable("bootpd");
  // Debug level 3 keeps bootpd in the foreground: below it bootpd forks into
  // the background, and the process started (and stopped) would not be the
  // server, which then outlived every restart and the image server itself.
  const pid_t bootp =
      bootpd.empty() ? 0 : Spawn({bootpd, "-d3", "-s", tab.string(), (folder / "imgserv.dump").string()});
  Started(window, bootp, "bootpd");
  if (tftpAddress.empty()) {
    Show(window, "no TftpAddress in win.ini [IMGSERV]: in.tftpd not started");
    return;
  }
  const std::string tftpd = FindExecutable("in.tftpd");
  std::vector<std::string> argv = {tftpd, "-L", "-s", win::ResolvePath(root).string(), "-a", tftpAddress};
  const std::filesystem::path map = folder / "imgserv.map";
  const std::string rules = TftpRootRules(root, win::ResolvePath(root).string());
  if (rules.empty())
    Show(window, "ROOTDIR holds a blank, '#' or '\\': files asked by their full path are not served");
  else if (!WriteWhole(map, rules))
    Show(window, "cannot write " + map.string() + ": files asked by their full path are not served");
  else
    argv.insert(argv.begin() + 1, {"-m", map.string()});
  Started(window, tftpd.empty() ? 0 : Spawn(argv), "in.tftpd");
}

LRESULT ImgservProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kServerEnded:
      OnServerEnded(hwnd, int(wParam));
      return 0;
    case WM_CLOSE:
      StopServers(Children());
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      StopServers(Children());
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

int ImgservEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  // One image server: a second start leaves the running one alone.
  if (FindWindow(kImgservClass, nullptr)) return 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = ImgservProc;
  wc.hInstance = instance;
  wc.lpszClassName = kImgservClass;
  if (!RegisterClass(&wc)) return 1;
  HWND main = CreateWindow(kImgservClass, kImgservTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE,
                           CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, HWND(), HMENU(), instance, nullptr);
  if (!main) return 1;
  CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 390, 270, main, HMENU(kImgservList), instance,
               nullptr);
  if (g_runServers) StartServers(main);
  return RunLoop();
}


int FeederEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  return IconicServer(instance, kFeederClass, kFeederTitle);
}

}  // namespace

void RegisterImgserv(bool runServers) {
  g_runServers = runServers;
  win::RegisterProgram(kImgservName, ImgservEntry);
}
void RegisterFeeder() { win::RegisterProgram(kFeederName, FeederEntry); }

}  // namespace imgserv
