// The spreadsheet grid control ("SpreadSheet" of SSPP20.VBX) as a model that a
// UI backend draws. Row 0 holds the column titles, rows 1 to RowCount the data;
// columns are 1 to ColumnCount (column 0 is the row header and holds no cells).
//
// Cell properties (text, kind, colours and the other per-cell values) address
// the active cell (ActiveColumn, ActiveRow), or the block from there to
// (BlockEndColumn, BlockEndRow) while ApplyToBlock is on; -1 as an edge means
// every column or every data row. Commands act at once when GridCommand is
// set; inserting and deleting shift rows within RowCount without changing it,
// so a caller raises RowCount before an insert and lowers it after a delete.
// A row's cells, their formatting and its selection move with it.
//
// A person's click selects rows as RowSelectMode says (3: that row alone, 4:
// the row toggles, otherwise none) and raises CLICK; it leaves the active cell
// and the block alone, since the programs set those before every use.
//
// Events are raised synchronously through the host; a handler may destroy the
// control, which the control notices before it touches itself again.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "grid/metrics.h"
#include "grid/print.h"
#include "grid/properties.h"
#include "win/vbx.h"

namespace grid {

class SpreadSheet final : public win::VbxControl {
 public:
  explicit SpreadSheet(const win::VbxCreateInfo& info);
  ~SpreadSheet() override;
  SpreadSheet(const SpreadSheet&) = delete;
  SpreadSheet& operator=(const SpreadSheet&) = delete;

  // VbxControl
  const char* ClassName() const override;
  const std::string& Name() const override { return name_; }
  HWND Window() const override { return window_; }
  void SetWindow(HWND window) override;
  void SetHost(win::VbxHost* host) override { host_ = host; }
  void SetFont(const win::VbxFont& font) override;
  win::VbxFont Font() const override { return font_; }
  void SetNumProperty(WORD property, short index, LONG value) override;
  void SetFloatProperty(WORD property, short index, float value) override;
  void SetStrProperty(WORD property, short index, const char* value) override;
  LONG GetNumProperty(WORD property, short index) const override;
  float GetFloatProperty(WORD property, short index) const override;
  std::string GetStrProperty(WORD property, short index) const override;
  std::optional<WORD> EventNumber(std::string_view name) const override;
  const char* EventName(WORD eventNumber) const override;
  void ClickCell(LONG column, LONG row) override;
  void DoubleClickCell(LONG column, LONG row) override;
  std::string RenderText() const override;

  // Direct cell access, as the exported functions use it. Out of the sheet:
  // "" and FALSE.
  std::string CellTextAt(LONG column, LONG row) const;
  BOOL SetCellTextAt(LONG column, LONG row, std::string_view text);

  LONG ColumnCount() const { return LONG(columns_.size()) - 1; }
  LONG RowCount() const { return LONG(rows_.size()) - 1; }
  metrics::FontMetric FontMetric() const { return metrics::MeasureFont(font_); }

  // The whole sheet, title row first, every column (hidden ones too).
  std::vector<std::vector<std::string>> SheetTexts() const;
  // The print job that GridCommand 13 would hand to the printing layer now.
  PrintJob BuildPrintJob() const;
  const std::optional<PrintJob>& LastPrintJob() const { return lastPrintJob_; }

  // What a display draws: a cell's look, and the sheet's sizes in pixels
  // (hidden columns are 0 wide). Out of the sheet: an empty default cell.
  struct CellLook {
    std::string text;
    COLORREF fill = kDefaultFillColor;
    COLORREF textColor = kDefaultTextColor;
    bool titleMark = false;
  };
  CellLook LookAt(LONG column, LONG row) const;
  int ColumnWidthPx(LONG column) const;
  int RowHeightPx(LONG row) const;
  bool RowSelected(LONG row) const;
  bool RedrawEnabled() const { return redrawEnabled_ != 0; }

  // Function names made known to cell formulas, with their parameter counts.
  BOOL AddCustomFunction(std::string_view name, WORD parameterCount);
  const std::map<std::string, WORD>& CustomFunctions() const { return customFunctions_; }

  using Value = std::variant<LONG, float, std::string>;

 private:
  struct Cell {
    std::string text;
    LONG kind = cell_kind::kText;
    COLORREF fill = kDefaultFillColor;
    COLORREF textColor = kDefaultTextColor;
    LONG titleMark = 0;
    LONG value74 = 0;
    LONG value222 = 0;
    LONG value233 = 0;
    std::string intMin;
    std::string intMax;
    std::string text105;
  };
  struct Row {
    std::vector<Cell> cells;  // cells[c - 1] for column c, grown on demand
    bool selected = false;
    std::optional<float> height;
  };
  struct Column {
    float width = metrics::kDefaultColumnWidth;
    bool hidden = false;
  };
  struct Range {
    LONG first = 0;
    LONG last = -1;
    bool empty() const { return first > last; }
  };

  void SetProperty(WORD property, short index, Value value);
  Value GetProperty(WORD property, short index) const;
  static bool IsCellProperty(WORD property);
  void SetCellProperty(WORD property, const Value& value);
  Value GetCellProperty(WORD property) const;
  static void ApplyToCell(Cell& cell, WORD property, const Value& value);
  static Value ReadCell(const Cell& cell, WORD property);

  Range ColumnsOf(LONG a, LONG b) const;
  Range RowsOf(LONG a, LONG b, LONG firstRow) const;
  Range TargetColumns() const;
  Range TargetRows() const;
  Range BlockColumns() const;
  Range BlockRows(LONG firstRow) const;
  const Cell* FindCell(LONG column, LONG row) const;
  Cell& CellAt(LONG column, LONG row);

  void SetColumnCount(LONG count);
  void SetRowCount(LONG count);
  void SetBlockText(std::string_view text);
  std::string BlockText() const;
  void SetSelectMode(LONG mode);
  void SelectRow(LONG row, bool selected);
  LONG SelectedRow() const;
  LONG SelectedRowCount() const;
  LONG PlainNum(WORD property, short index, LONG fallback) const;

  void RunCommand(LONG command);
  void ClearBlock();
  void DeleteRows();
  void InsertRow();
  void SortBlock();
  void Print();

  void RaiseCellEvent(WORD eventNumber, LONG column, LONG row);
  void Invalidate();

  std::string name_;
  HWND window_;
  win::VbxHost* host_ = nullptr;
  win::VbxFont font_;
  std::vector<Column> columns_;  // [0] is the row header
  std::vector<Row> rows_;        // [0] is the title row
  LONG activeColumn_ = 1;
  LONG activeRow_ = 1;
  LONG blockEndColumn_ = 1;
  LONG blockEndRow_ = 1;
  LONG applyToBlock_ = 0;
  LONG redrawEnabled_ = 1;
  LONG selectMode_ = 0;
  LONG lastCommand_ = 0;
  std::map<std::pair<WORD, short>, Value> plain_;  // every other property
  std::map<std::string, WORD> customFunctions_;
  std::optional<PrintJob> lastPrintJob_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The factory the class registry calls for "SpreadSheet".
std::unique_ptr<win::VbxControl> CreateSpreadSheet(const win::VbxCreateInfo& info);

// The control whose window this is, or null (exports find their control so).
SpreadSheet* FindSpreadSheet(HWND window);

}  // namespace grid
