// The files of a station for IPSEED as a program (win.ini [IMGSERV] with its
// folders and an empty host table, the module list with one template, a
// translator configuration with a default router), and its start and stop,
// without a test framework, so the benchmark sets a station up the same way.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ipseed/mainfrm.h"
#include "win/desktop.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace ipseedtest {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// win.ini with the given [IMGSERV] keys.
inline void WriteWinIni(const std::string& imgserv) {
  Write(win::StationFolder("windows") / "win.ini", "[windows]\r\n[IMGSERV]\r\n" + imgserv);
}

inline void WriteStationFiles(const win::testing::TempStation& station, const fs::path& tftp, const fs::path& profiles,
                              const std::string& router) {
  fs::create_directories(tftp);
  fs::create_directories(profiles);
  Write(tftp / "bootptab", "");
  WriteWinIni("ROOTDIR=" + tftp.string() + "/\r\nProfileDir=" + profiles.string() + "/\r\nBootpFile=" +
              (tftp / "bootptab").string() + "\r\n");
  station.WriteSuiteFile("corlan.ini",
                         "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\nDefaultRouter=" + router + "\r\n");
  station.WriteSuiteFile("modlist.txt", "258, hub46k.img, hub46k.cfg\r\n");
  Write(profiles / "hub46k.cfg", "hvAgMyIfImgFname.1 \"old.img\"\r\n");
}

inline HWND Frame() { return FindWindow(nullptr, ipseed::kFrameTitle); }

// Starts IPSEED and waits for its start-up to end (a frame, or the task gone).
inline HWND Start() {
  win::testing::RunInTask([] { WinExec("ipseed.exe", SW_SHOW); });
  win::testing::PumpUntil([] { return Frame() || GetNumTasks() == 0; }, std::chrono::seconds(10));
  return Frame();
}

// Ends IPSEED by the suite's stop and waits for its task to end.
inline bool Stop() {
  const int tasks = GetNumTasks();
  HWND frame = Frame();
  if (!frame) return false;
  win::testing::RunInTask([frame] { SendMessage(frame, RegisterWindowMessage(ipseed::kShutdownMessage), 0, 0); });
  return win::testing::PumpUntil([tasks] { return !Frame() && GetNumTasks() < tasks; }, std::chrono::seconds(20));
}

}  // namespace ipseedtest
