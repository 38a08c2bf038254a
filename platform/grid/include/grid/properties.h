// Property, command and value numbers of the spreadsheet grid control. The
// programs address properties by these indexes through the VBX property calls;
// the names follow the binding's accessors. Properties not named here are kept
// as plain values that read back what was set.
#pragma once

#include "win/types.h"

namespace grid {

namespace prop {
constexpr WORD kOwner = 0;
constexpr WORD kTitleMark = 5;  // per cell; the sort mark on a title cell
constexpr WORD kFont = 7;
constexpr WORD kGridCommand = 21;
constexpr WORD kCellFillColor = 27;
constexpr WORD kCellKind = 29;
constexpr WORD kBlockText = 30;
constexpr WORD kActiveColumn = 31;
constexpr WORD kBlockEndColumn = 32;
constexpr WORD kColumnWidth = 33;  // array index: the column
constexpr WORD kCellTextColor = 38;
constexpr WORD kColumnCount = 43;
constexpr WORD kRowCount = 44;
constexpr WORD kRedrawEnabled = 47;
constexpr WORD kActiveRow = 50;
constexpr WORD kBlockEndRow = 51;
constexpr WORD kRowHeight = 52;  // array index: the row
constexpr WORD kIntegerTextColor = 62;
constexpr WORD kCellText = 63;
constexpr WORD kCell74 = 74;
constexpr WORD kCellIntMax = 75;
constexpr WORD kCellIntMin = 76;
constexpr WORD kApplyToBlock = 91;
constexpr WORD kCell105 = 105;
constexpr WORD kPrintJobName = 122;
constexpr WORD kPrintAbortMsg = 123;
constexpr WORD kPrintHeader = 124;
constexpr WORD kPrintFooter = 125;
constexpr WORD kFirstPrintSetting = 126;  // 126 to 138 and 152
constexpr WORD kLastPrintSetting = 138;
constexpr WORD kPrintSetting152 = 152;
constexpr WORD kRowSelectMode = 153;
constexpr WORD kColumnContentWidth = 163;  // array index: the column; read only
constexpr WORD kSortKeyDirection = 192;    // array index: key 1 to 3
constexpr WORD kSortKeyColumn = 193;       // array index: key 1 to 3
constexpr WORD kSortMode = 194;
constexpr WORD kColumnHidden = 200;
constexpr WORD kCell222 = 222;
constexpr WORD kCell233 = 233;
constexpr WORD kSelectedRow = 245;       // read only
constexpr WORD kSelectedRowCount = 246;  // read only
constexpr WORD kRowIsSelected = 247;

// The control's property list is 0 to 250; other indexes are not the grid's.
constexpr WORD kCount = 251;
}  // namespace prop

// Values of GridCommand.
namespace command {
constexpr LONG kClearBlock = 3;  // empties the block's cells and resets their formatting
constexpr LONG kDeleteRows = 5;  // row ActiveRow, or the block's rows while ApplyToBlock is on
constexpr LONG kInsertRow = 7;   // an empty row at ActiveRow
constexpr LONG kPrint = 13;
constexpr LONG kSort = 25;  // the block's rows by the sort keys
}  // namespace command

// Values of RowSelectMode. Any other value selects no rows.
namespace select_mode {
constexpr LONG kNone = 1;
constexpr LONG kSingleRow = 3;
constexpr LONG kMultipleRows = 4;
}  // namespace select_mode

// Values of CellKind the grid itself cares about; others are kept as given.
namespace cell_kind {
constexpr LONG kText = 0;
constexpr LONG kInteger = 2;  // sorts by number
}  // namespace cell_kind

// Values of SortKeyDirection: 0 leaves the key out.
namespace sort_direction {
constexpr LONG kUnused = 0;
constexpr LONG kAscending = 1;
constexpr LONG kDescending = 2;
}  // namespace sort_direction

// Bounds of the model. A count or index outside them is refused, a longer
// text is cut.
namespace limits {
constexpr LONG kMaxColumns = 255;
constexpr LONG kMaxRows = 32767;
constexpr std::size_t kMaxCellText = 2048;
constexpr std::size_t kMaxTextIn = 65535;  // longest text read from a caller's pointer
constexpr std::size_t kMaxPlainValues = 4096;
constexpr std::size_t kMaxCustomFunctions = 256;
constexpr std::size_t kMaxCustomFunctionName = 63;
}  // namespace limits

// Colours are COLORREF values 0x00BBGGRR.
constexpr COLORREF kDefaultFillColor = 0xFFFFFF;
constexpr COLORREF kDefaultTextColor = 0x000000;

}  // namespace grid
