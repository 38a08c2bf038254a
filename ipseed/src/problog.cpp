#include "ipseed/problog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ipseed/iprange.h"
#include "iptrace.h"
#include "spreadbind/spreadsheet.h"
#include "win/messages.h"
#include "win/station.h"

namespace ipseed {

std::string LogFilePath() { return IpSeedFilePath("Log", "ipseed.log"); }

std::optional<std::string> CLogQueue::Take() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::vector<std::string> CLogQueue::TakeAll() {
  std::vector<std::string> all(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return all;
}

namespace {

// The firmware text as one field: the network may send any byte.
std::string FirmwareField(const char* firmware) {
  std::string text(firmware);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ',') c = ' ';
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Appends to an existing file only; a last line left without its line feed
// is ended first, so the new line never joins it.
bool AppendToExisting(const std::string& path, const std::string& line) {
  const std::string file = win::ResolvePath(path).string();
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') ok = WriteAll(fd, "\n");
  }
  ok = ok && WriteAll(fd, line);
  ::close(fd);
  return ok;
}

}  // namespace

std::string ProblemLine(const char* text, const BootpRequestRef& request, std::time_t when) {
  AgentBootInfo info;
  bParseVendorArea(request.vendor_area(), &info);
  std::tm local{};
  localtime_r(&when, &local);
  char date[16] = {}, time[16] = {};
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  const std::uint8_t* ha = request.hardware_address();
  const std::uint8_t* gw = request.relay_address();
  char mac[13], relay[16], version[12];
  std::snprintf(mac, sizeof mac, "%.2x%.2x%.2x%.2x%.2x%.2x", ha[0], ha[1], ha[2], ha[3], ha[4], ha[5]);
  std::snprintf(relay, sizeof relay, "%.3u.%.3u.%.3u.%.3u", gw[0], gw[1], gw[2], gw[3]);
  std::snprintf(version, sizeof version, "%.1u.%.1u.%.1u", info.abAgentVersion[0], info.abAgentVersion[1],
                info.abAgentVersion[2]);
  return std::string(date) + "\t" + time + "\t" + mac + "\t" + (text ? text : "") + "\t" + relay + "\t" +
         std::to_string(unsigned(info.dwModuleType & 0xFFFF)) + "\t" + FirmwareField(info.szFirmware) + "\t" + version +
         "\n";
}

void vLogProblem(const char* text, const BootpRequestRef& request, HWND hwndPolicyDlg, CLogQueue& queue) {
  const std::string line = ProblemLine(text, request, std::time(nullptr));
  const std::string path = LogFilePath();
  if (path.empty() || !AppendToExisting(path, line)) return;
  if (!hwndPolicyDlg) return;
  // A posted message is handled only after this handler returns.
  if (PostMessage(hwndPolicyDlg, RegisterWindowMessage(kMainErrorMessageName), 0, 0))
    queue.Push(line.substr(0, line.size() - 1));
}

std::vector<std::string> SplitLogLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::vector<std::string> LogFields(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    std::string_view field = line.substr(0, tab);
    const std::size_t b = field.find_first_not_of(' ');
    field = b == std::string_view::npos ? std::string_view() : field.substr(b, field.find_last_not_of(' ') - b + 1);
    fields.emplace_back(field);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

std::optional<std::string> LogRowText(std::string_view line, long columns) {
  if (!line.empty() && line[0] == ';') return std::nullopt;
  std::vector<std::string> fields = LogFields(line);
  std::string row;
  for (long c = 0; c < columns && c < long(fields.size()); ++c) {
    if (c > 0) row += '\t';
    row += fields[std::size_t(c)];
  }
  return row;
}

void CLogGrid::vReadRow(std::string line) {
  std::optional<std::string> row = LogRowText(line, grid_.ColumnCount().GetNum());
  bool shown = false;
  if (row) {
    const LONG rows = grid_.RowCount().GetNum();
    grid_.ActiveColumn().SetNum(1);
    grid_.BlockEndColumn().SetNum(grid_.ColumnCount().GetNum());
    grid_.RowCount().SetNum(rows + 1);
    // A grid already at its last row keeps the line for the write-back only.
    shown = grid_.RowCount().GetNum() == rows + 1;
    if (shown) {
      grid_.ActiveRow().SetNum(1);
      grid_.BlockEndRow().SetNum(1);
      grid_.GridCommand().SetNum(7);
      grid_.BlockText().SetText(row->c_str());
      grid_.ApplyToBlock().SetNum(1);
      grid_.CellFillColor().SetNum(LONG(colours_.background));
      grid_.CellKind().SetNum(5);
      if (colours_.bColorEntireRow) grid_.CellTextColor().SetNum(LONG(colours_.foreground));
      grid_.ApplyToBlock().SetNum(0);
    }
  }
  lines_.push_back(Line{std::move(line), shown});
}

void CLogGrid::vLoad(const std::string& path, CLogQueue& queue) {
  queue.Clear();
  std::ifstream in(win::ResolvePath(path), std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  for (std::string& line : SplitLogLines(text.str())) vReadRow(std::move(line));
}

void CLogGrid::vTakeQueued(CLogQueue& queue) {
  if (std::optional<std::string> line = queue.Take()) vReadRow(std::move(*line));
}

BOOL CLogGrid::bDeleteRow(LONG row) {
  if (row < 1 || row > grid_.RowCount().GetNum()) return FALSE;
  LONG seen = 0;
  for (std::size_t i = lines_.size(); i-- > 0;) {
    if (!lines_[i].shown || ++seen != row) continue;
    grid_.ActiveRow().SetNum(row);
    grid_.GridCommand().SetNum(5);
    grid_.RowCount().SetNum(grid_.RowCount().GetNum() - 1);
    lines_.erase(lines_.begin() + std::ptrdiff_t(i));
    return TRUE;
  }
  return FALSE;
}

std::string CLogGrid::FileText() const {
  std::string text;
  for (const Line& line : lines_) text += line.text + "\n";
  return text;
}

BOOL CLogGrid::bWriteBack(const std::string& path, CLogQueue& queue) {
  for (std::string& line : queue.TakeAll()) vReadRow(std::move(line));
  if (path.empty() || !win::WriteFileAtomically(win::ResolvePath(path), FileText())) {
    Tracef("IPSEED: unable to write back %s\n", path.c_str());
    return FALSE;
  }
  return TRUE;
}

}  // namespace ipseed
