// The problem log ipseed.log: one line per hub that could not be served,
// eight tab-separated fields ended by a line feed (date, time, hardware
// address, problem, relay address, module type, firmware, agent version).
// Problems are appended only while the file exists; IPSEED never creates it
// here. While the policy dialog is open, each line written is also queued for
// it and announced with "uiMainError from VTRL IpSeed", one message per line.
//
// The dialog's log grid shows one row per line, newest on top, and keeps the
// line each row came from, so writing the file back after rows were deleted
// leaves every other line exactly as it was read.
#pragma once

#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipseed/bootpreq.h"
#include "win/types.h"

class CSpreadSheet;

namespace ipseed {

constexpr const char* kProblemNoRange = "no IP range assigned";
constexpr const char* kProblemNoReserved = "No more reserved IP available";
constexpr const char* kProblemAllUnavailable = "All IP unavailable";

constexpr const char* kMainErrorMessageName = "uiMainError from VTRL IpSeed";

// suite directory + IPSEED.INI [Files] Log (default "ipseed.log").
std::string LogFilePath();

// Lines written while the policy dialog is open that it has not taken yet,
// oldest first.
class CLogQueue {
 public:
  void Push(std::string line) { lines_.push_back(std::move(line)); }
  // The oldest line; nothing when the queue is empty.
  std::optional<std::string> Take();
  std::vector<std::string> TakeAll();
  void Clear() { lines_.clear(); }
  std::size_t Size() const { return lines_.size(); }

 private:
  std::deque<std::string> lines_;
};

// The line for a request, line feed included, at local time `when`. Control
// characters and commas of the firmware (it comes from the network) become
// blanks, so the line always holds eight fields.
std::string ProblemLine(const char* text, const BootpRequestRef& request, std::time_t when);

// Appends the problem's line to the log when the file exists; then, when the
// policy dialog is open (hwndPolicyDlg not 0), queues the line and posts the
// dialog "uiMainError from VTRL IpSeed" (0, 0). Failures are silent.
void vLogProblem(const char* text, const BootpRequestRef& request, HWND hwndPolicyDlg, CLogQueue& queue);

// A log text split into its lines: at line feeds, each line whole at any
// length, without its line feed; a last line without one counts too.
std::vector<std::string> SplitLogLines(std::string_view text);
// A line's fields: split at tabs, empty fields kept, blanks stripped, a
// carriage return before the line feed dropped.
std::vector<std::string> LogFields(std::string_view line);
// A line's row text for a grid of `columns` columns: its first fields joined
// by tabs (fields past the last column are not shown); nothing for a ';' line.
std::optional<std::string> LogRowText(std::string_view line, long columns);

// Colours of log rows ([TableDisplay]).
struct LogRowColours {
  COLORREF background = 0xC0C0C0;
  COLORREF foreground = 0xFFFFFF;
  bool bColorEntireRow = true;  // the foreground is set only then
};

// The policy dialog's log grid and the lines behind its rows.
class CLogGrid {
 public:
  CLogGrid(CSpreadSheet& grid, LogRowColours colours) : grid_(grid), colours_(colours) {}

  // The row reader: a line becomes the new top row (a ';' line is kept for
  // the write-back but not shown).
  void vReadRow(std::string line);
  // At dialog open: the queue is emptied (its lines are in the file), then
  // every line of the file is read in order. A missing file shows nothing.
  void vLoad(const std::string& path, CLogQueue& queue);
  // On "uiMainError from VTRL IpSeed": the oldest queued line becomes a row.
  void vTakeQueued(CLogQueue& queue);
  // Deletes grid row `row` (1 the top) and its line.
  BOOL bDeleteRow(LONG row);
  // Takes the lines still queued, then rewrites the file atomically with
  // every line kept, oldest first, each exactly as read. FALSE (traced) when
  // the file could not be written; the old one then stays whole.
  BOOL bWriteBack(const std::string& path, CLogQueue& queue);
  // The lines in file order, as the write-back writes them.
  std::string FileText() const;

 private:
  struct Line {
    std::string text;
    bool shown;
  };
  CSpreadSheet& grid_;
  LogRowColours colours_;
  std::vector<Line> lines_;  // file order: the newest shown line is grid row 1
};

}  // namespace ipseed
