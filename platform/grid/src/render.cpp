// The sheet as text: the headless backend's rendering and the printed pages.
#include <algorithm>
#include <cstdio>

#include "grid/spreadsheet.h"

namespace grid {
namespace {

// A COLORREF keeps red in its lowest byte, so 0x0000FF gives #FF0000. The buffer just holds the
// sign, six digits and the closing NUL.
std::string Rgb(COLORREF colour) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", unsigned(colour & 0xFF), unsigned((colour >> 8) & 0xFF),
                unsigned((colour >> 16) & 0xFF));
  return buffer;
}

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// An empty result means both colours are the defaults, which RenderText relies on to leave out
// notes. The mask drops the top byte before comparing.
std::string ColourText(COLORREF fill, COLORREF text) {
  std::string out;
  if ((fill & 0xFFFFFF) != kDefaultFillColor) out = "fill " + Rgb(fill);
  if ((text & 0xFFFFFF) != kDefaultTextColor) out += (out.empty() ? "" : ", ") + std::string("text ") + Rgb(text);
  return out;
}

void TrimRight(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace

std::string SpreadSheet::RenderText() const {
  std::vector<LONG> visible;
  LONG hidden = 0;
  for (LONG c = 1; c <= ColumnCount(); ++c) {
    if (columns_[std::size_t(c)].hidden)
      ++hidden;
    else
      visible.push_back(c);
  }
  // A marked title gets a caret, "Name ^" or a bare "^". The widths below are measured with it, or
  // the column's lines would not match up.
  auto title = [&](LONG c) {
    const Cell* cell = FindCell(c, 0);
    std::string text = cell ? cell->text : std::string();
    if (cell && cell->titleMark) text += text.empty() ? "^" : " ^";
    return text;
  };
  std::vector<std::size_t> widths;
  for (LONG c : visible) {
    std::size_t w = std::max<std::size_t>(title(c).size(), 1);
    for (LONG r = 1; r <= RowCount(); ++r) w = std::max(w, CellTextAt(c, r).size());
    widths.push_back(w);
  }
  // Row numbers are right-aligned to the longest: with 120 rows, row 7 gets two blanks in front.
  const std::size_t numberWidth = std::to_string(RowCount()).size();

  std::string out = name_ + ": " + std::to_string(RowCount()) + " rows, " + std::to_string(ColumnCount()) +
                    " columns" + (hidden ? ", " + std::to_string(hidden) + " hidden" : std::string()) + "\n";
  for (LONG r = 0; r <= RowCount(); ++r) {
    std::string line;
    if (r == 0)
      line = std::string(numberWidth + 1, ' ');
    else
      line = std::string(numberWidth - std::to_string(r).size(), ' ') + std::to_string(r) +
             (rows_[std::size_t(r)].selected ? "*" : " ");
    // Colours: one note for the row when its cells agree, else one per cell.
    std::vector<std::pair<LONG, std::string>> colours;
    for (std::size_t i = 0; i < visible.size(); ++i) {
      LONG c = visible[i];
      line += "| " + Pad(r == 0 ? title(c) : CellTextAt(c, r), widths[i]) + " ";
      const Cell* cell = FindCell(c, r);
      // Unwritten cells count as default-coloured, so a single coloured cell beside them gets a
      // note of its own, such as "c3 fill #FF0000", instead of one for the row.
      colours.emplace_back(c, cell ? ColourText(cell->fill, cell->textColor) : std::string());
    }
    line += "|";
    bool same = !colours.empty() && std::all_of(colours.begin(), colours.end(),
                                                [&](const auto& e) { return e.second == colours[0].second; });
    if (same && !colours[0].second.empty()) {
      line += "  [" + colours[0].second + "]";
    } else if (!same) {
      std::string notes;
      for (const auto& [c, text] : colours) {
        if (text.empty()) continue;
        notes += (notes.empty() ? "" : "; ") + std::string("c") + std::to_string(c) + " " + text;
      }
      if (!notes.empty()) line += "  [" + notes + "]";
    }
    out += line + "\n";
  }
  return out;
}

// Collects settings and finished page lines into a job that stands on its own, so the sink can
// print it without the control. Hidden columns are left out.
PrintJob SpreadSheet::BuildPrintJob() const {
  PrintJob job;
  job.jobName = GetStrProperty(prop::kPrintJobName, 0);
  job.abortMessage = GetStrProperty(prop::kPrintAbortMsg, 0);
  job.header = GetStrProperty(prop::kPrintHeader, 0);
  job.footer = GetStrProperty(prop::kPrintFooter, 0);
  // Just the settings that were given a value go in, so the sink can tell an unset one from a
  // zero.
  for (WORD p = prop::kFirstPrintSetting; p <= prop::kLastPrintSetting; ++p)
    if (plain_.count({p, 0})) job.settings[p] = GetNumProperty(p, 0);
  if (plain_.count({prop::kPrintSetting152, 0}))
    job.settings[prop::kPrintSetting152] = GetNumProperty(prop::kPrintSetting152, 0);

  std::vector<LONG> visible;
  for (LONG c = 1; c <= ColumnCount(); ++c)
    if (!columns_[std::size_t(c)].hidden) visible.push_back(c);
  std::vector<std::size_t> widths;
  // Widths come from the whole sheet, title row included, so columns line up from page to page.
  for (LONG c : visible) {
    std::size_t w = 1;
    for (LONG r = 0; r <= RowCount(); ++r) w = std::max(w, CellTextAt(c, r).size());
    widths.push_back(w);
  }
  auto lineOf = [&](LONG r) {
    std::string line;
    for (std::size_t i = 0; i < visible.size(); ++i) {
      if (i) line += "  ";
      line += Pad(CellTextAt(visible[i], r), widths[i]);
    }
    TrimRight(line);
    return line;
  };
  const std::string titles = lineOf(0);
  LONG r = 1;
  // The body runs at least once: a sheet with no data rows still gives a page with its titles.
  // Each page repeats them, and they don't count towards kPrintRowsPerPage.
  do {
    PrintPage page;
    page.number = int(job.pages.size()) + 1;
    page.lines.push_back(titles);
    for (int n = 0; n < kPrintRowsPerPage && r <= RowCount(); ++n, ++r) page.lines.push_back(lineOf(r));
    job.pages.push_back(std::move(page));
  } while (r <= RowCount());
  return job;
}

}  // namespace grid
