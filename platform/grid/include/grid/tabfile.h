// Tab files, as _SpreadSaveTabFile writes them.
//
// Format: the whole sheet, whatever the block: the title row (row 0) first,
// then every data row from 1 to RowCount in the order the grid shows them.
// Each line holds every column from 1 to ColumnCount, hidden ones too, the
// cell texts joined by one tab (0x09) and no quoting; every line, the last
// one included, ends with CR LF. A cell text's own tabs, CRs and LFs are
// written as blanks, so a line always has ColumnCount cells. A sheet of no
// columns writes one empty line per row. The file is replaced atomically (a
// temporary file in the same folder, then a rename), so a failed save leaves
// the old file whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace grid {

std::string FormatTabFile(const std::vector<std::vector<std::string>>& sheet);
bool WriteTabFile(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& sheet);

}  // namespace grid
