// GRIDPOP popups as a test sees them: commands started as from a shell, the
// wait until a popup's request is done, and the grid read back from its
// rendering. Header-only: only the tests that link gridpop and ui use it.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gridpop/gridpop.h"
#include "ui/headless.h"
#include "win/messages.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace peer {

using Rows = std::vector<std::vector<std::string>>;

// The grid of a rendering: its title row and its data rows, cells trimmed.
struct Sheet {
  std::vector<std::string> titles;
  Rows rows;
};
inline Sheet GridOf(const std::string& rendering) {
  Sheet sheet;
  std::istringstream in(rendering);
  std::string line;
  bool inGrid = false, title = false;
  while (std::getline(in, line)) {
    if (line.find("Spread1: ") != std::string::npos) {  // the table grid of a popup
      inGrid = title = true;
      continue;
    }
    if (!inGrid) continue;
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) break;
    std::vector<std::string> cells;
    std::size_t from = bar + 1;
    for (std::size_t next; (next = line.find('|', from)) != std::string::npos; from = next + 1) {
      std::string cell = line.substr(from, next - from);
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    if (title) {
      sheet.titles = cells;
      title = false;
    } else {
      sheet.rows.push_back(cells);
    }
  }
  return sheet;
}

// The data rows of the grid in a rendering.
inline Rows GridRows(const std::string& rendering) { return GridOf(rendering).rows; }

// The status box's colour in a rendering.
inline bool StatusGreen(const std::string& rendering) {
  return rendering.find("fill #00FF00 at 5,") != std::string::npos;
}
inline bool StatusRed(const std::string& rendering) {
  return rendering.find("fill #FF0000 at 5,") != std::string::npos;
}

// Starts "gridpop <args>" from a task, as a shell would.
inline void StartGridpop(const std::string& args) {
  const std::string line = "gridpop " + args;
  win::testing::StartTask([line] { WinExec(line.c_str(), SW_HIDE); });
}

// Waits (bounded) until the popup's status box turns green or red; its rendering.
inline std::string WaitPopupDone(const std::string& title, std::chrono::seconds limit) {
  std::string rendering;
  const bool done = win::testing::PumpUntil(
      [&] {
        HWND w = ui::FindTopWindow(title);
        if (!w) return false;
        rendering = ui::RenderWindow(w);
        return StatusGreen(rendering) || StatusRed(rendering);
      },
      limit);
  EXPECT_TRUE(done) << title << "\n" << rendering;
  return rendering;
}

// Ends GRIDPOP as the system's shutdown does, so it deletes its own objects.
inline void EndGridpop() {
  if (HWND server = ui::FindTopWindow(gridpop::kMainWindowTitle)) {
    win::testing::RunInTask([server] { SendMessage(server, RegisterWindowMessage(gridpop::kShutdownMessage), 0, 0); });
  }
  EXPECT_TRUE(win::testing::PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
}

}  // namespace peer
