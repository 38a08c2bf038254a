// The policy dialog, IPSEED's only visible window: the reserved IP blocks in
// a grid with Add, Edit, Delete, Print and Save and, beside it, the addresses
// handed out from the selected block; the problem log in a second grid with
// Delete and Print. Column order, titles and widths come from IPSEED.INI.
// Rows find their block by the Start column wherever the order puts it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/dialog.h"
#include "ipseed/iprange.h"
#include "ipseed/problog.h"
#include "spreadbind/spreadsheet.h"
#include "win/types.h"

class CMainFrame;

namespace ipseed {

constexpr WORD IDD_POLICY = 110;
constexpr WORD IDC_SS_IP = 1000, IDC_PL_ASSIGNED = 1013, IDC_SS_LOG = 160, IDC_PL_ADD = 161, IDC_PL_EDIT = 163,
               IDC_PL_DELETE = 162, IDC_PL_PRINT = 164, IDC_PL_SAVE = 165, IDC_PL_LOG_DELETE = 166,
               IDC_PL_LOG_PRINT = 167, IDC_PL_HELP = 169;

// Column kinds of the IP block grid.
enum BlockColumn { kColSubnet = 1, kColMask, kColStart, kColEnd, kColCount };

struct GridColumn {
  int kind = 0;  // block grid: BlockColumn; log grid: field position 1 to 8
  std::string title;
  long width = 10;
};

// The shown columns of a grid from IPSEED.INI: `section` "IP Block" or "Log".
std::vector<GridColumn> ReadColumns(const char* section, const std::vector<std::pair<std::string, std::string>>& known);
std::vector<GridColumn> ReadBlockColumns();
std::vector<GridColumn> ReadLogColumns();
LogRowColours ReadLogColours();

// A block's row text for the shown columns.
std::string BlockRowText(const CIpRange& range, const std::vector<GridColumn>& columns);

void vRegisterPolicyTemplate();

class CPolicyDlg : public CDialog {
 public:
  explicit CPolicyDlg(CMainFrame* pFrame);
  ~CPolicyDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  void OnGridClick(UINT nEvent, int nID, CWnd* pControl, LPVOID lpParams);
  void OnAdd();
  void OnEdit();
  void OnDeleteBlock();
  void OnSave();
  void OnPrintBlocks();
  void OnDeleteLog();
  void OnPrintLog();
  void OnHelp();
  LRESULT OnMainError(WPARAM wParam, LPARAM lParam);
  LRESULT OnInvitePolicy(WPARAM wParam, LPARAM lParam);

  bool bBlocksChanged() const { return m_bBlocksChanged; }

  DECLARE_MESSAGE_MAP()

 private:
  CIpClassList& Model();
  void AddRow(const CIpRange& range);
  void SortBlocks();
  // The 1-based column of the Start kind, 0 when it is not shown.
  long StartColumn() const;
  // The block of a row; null (traced) when it has none.
  CIpRange* RangeOfRow(LONG row, bool traceBad);
  // The first row whose Start lies in the block, 0 when none.
  LONG RowOfRange(const CIpRange& range);
  LONG RowStartingAt(const std::uint8_t* start);
  void RewriteRow(LONG row, const CIpRange& range);
  void DeleteRow(LONG row);
  void ShowAssigned(LONG row);
  void Print(CSpreadSheet& grid, const char* header);
  // After iAddRange: the receiving block's row added or rewritten, absorbed blocks' rows gone.
  void AfterAdd(int result, const std::uint8_t* address, const std::vector<IpSpan>& absorbed);

  CMainFrame* m_pFrame;
  CSpreadSheet m_ip;
  CSpreadSheet m_log;
  std::vector<GridColumn> m_ipColumns;
  std::vector<GridColumn> m_logColumns;
  CListBox m_assigned;
  std::unique_ptr<CLogGrid> m_logGrid;
  bool m_bBlocksChanged = false;
  bool m_bLogChanged = false;
  LogRowColours m_colours;
};

}  // namespace ipseed
