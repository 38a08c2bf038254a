/*
 * Turns a sheet of texts into tab-separated lines and puts the file in place in one step, so a
 * failed write leaves no half-written file.
 */
#include "grid/tabfile.h"

#include "win/station.h"

namespace grid {

std::string FormatTabFile(const std::vector<std::vector<std::string>>& sheet) {
  std::string out;
  for (const auto& row : sheet) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out += '\t';
      // One blank per character keeps cell text from adding columns or lines.
      for (char ch : row[c]) out += (ch == '\t' || ch == '\r' || ch == '\n') ? ' ' : ch;
    }
    out += "\r\n";
  }
  return out;
}

bool WriteTabFile(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& sheet) {
  if (file.empty() || !file.has_filename()) return false;
  return win::WriteFileAtomically(file, FormatTabFile(sheet));
}

}  // namespace grid
