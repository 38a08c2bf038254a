// The table dialog: one popup showing one SNMP table of one agent in a grid,
// as its table description says. It asks the shared agent object for the
// table (first the extra information that decodes index values, when the
// description asks for it), fills a grid row per table row, merges the rows
// of the second object list into them, computes function columns, sorts,
// fits the columns and shrinks to the table. Validate asks again, Print and
// Save hand the grid to the grid library; a double click on a column title
// sorts by it. Bands above and below the grid show the device and index, the
// request status, the row count and the time of the last update.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "framework/bitmapbutton.h"
#include "framework/dialog.h"
#include "spreadbind/spreadsheet.h"
#include "win/types.h"

class CAgentSrv;

namespace gridpop {

constexpr WORD IDD_TBLDLG = 101;
constexpr WORD IDC_SPREAD1 = 102;
constexpr WORD IDC_VALIDATE = 103;
constexpr WORD IDC_PRINT = 105;
constexpr WORD IDC_SAVE = 106;

constexpr char kValidateMessage[] = "TblDlg Validate";
constexpr char kExtraInfoMessage[] = "TblDlg ExtraInfo";
constexpr char kExtraInfo2Message[] = "TblDlg ExtraInfo2";

constexpr std::size_t kWorkBlockSize = 1024;
constexpr int kRowTemplateMax = 199;

// Template 101 under the program's name.
void vRegisterTblDlgTemplate();

// The range instances of a table request from the description's start and end
// instances: a field that holds the same value in both is opened to its whole
// range; with a work block (locked, 1024 bytes) the buffer tokens point into it.
// workTokens: far tokens of work-block bytes 0, 256, 512 and 768, or null.
void vBuildRangeInstances(const std::uint8_t* start, const std::uint8_t* end, std::uint8_t* outStart,
                          std::uint8_t* outEnd, const DWORD* workTokens);

// The rows of a walk reply: where the first row starts, how many there are and
// their stride. FALSE when the HPD is not a readable walk reply (the rows
// would not fit the block, or the descriptor is no descriptor).
struct WalkRows {
  const std::uint8_t* first = nullptr;
  WORD count = 0;
  WORD stride = 0;
};
BOOL bFindWalkRows(const std::uint8_t* hpd, DWORD hpdSize, const std::uint8_t* descriptor, WalkRows* rows);

// One object of a reply row, read through VARPACK.
struct RowObject {
  std::string name;
  WORD type = 0;
  LONG integer = 0;             // integer types
  std::vector<std::uint8_t> raw;  // the converted value's bytes (addresses)
  std::string text;
};
// The objects of a row in the descriptor's order; FALSE when one cannot be read.
BOOL bReadRowObjects(const std::uint8_t* descriptor, const std::uint8_t* row, std::vector<RowObject>* out);
// Whether two rows read so are the same table row: rows carry no index of their
// own, so every value but the counts and times (which move between two
// requests) must be equal.
BOOL bSameRow(const std::vector<RowObject>& a, const std::vector<RowObject>& b);

// The encode table from an extra-info walk reply; 0 when the reply has no rows
// (or no memory, with *noMemory set).
HGLOBAL hEncodeTableFromReply(const std::uint8_t* hpd, DWORD hpdSize, const std::uint8_t* descriptor,
                              BOOL* noMemory);

// The result code a request that never left is kept as, in the form of a
// reply (status in the high byte), so the status box names it: an object the
// MIB does not know is status 52 ("Invalid objects"), a request that could
// not be made at all status 11, any other code of the agent object or the MIB
// libraries that code itself.
WORD wSendFailureCode(int result);

}  // namespace gridpop

class CTblDlg : public CDialog {
  DECLARE_DYNAMIC(CTblDlg)
 public:
  CTblDlg(CWnd* pParent, CAgentSrv* pAgent, HGLOBAL hDescription, const char* lpszSection, const char* lpszPath);
  ~CTblDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}
  void OnClose();
  void OnDestroy();
  void OnSize(UINT nType, int cx, int cy);
  void OnPaint();
  HBRUSH OnCtlColor(HDC hDC, CWnd* pWnd, UINT nCtlColor);
  void OnGridDblClick(UINT nEvent, int nID, CWnd* pControl, LPVOID lpParams);
  void OnGridCustomFunction(UINT nEvent, int nID, CWnd* pControl, LPVOID lpParams);
  LRESULT OnValidateReply(WPARAM wParam, LPARAM lParam);
  LRESULT OnExtraInfoReply(WPARAM wParam, LPARAM lParam);
  LRESULT OnExtraInfo2Reply(WPARAM wParam, LPARAM lParam);
  void OnValidate();
  void OnPrint();
  void OnSave();

  void SortByColumn(LONG column);

  // For tests and diagnostics.
  WORD wLastResult() const { return m_wLastResult; }
  WORD wTableRequestId() const { return m_wTableId; }
  BOOL bFirstReply() const { return m_wFirstReply != 0; }
  const char* szBandText() const { return m_szBand; }
  HFONT hBandFont() const { return m_hFont; }
  // The status box's text and colour as the bottom band paints it.
  std::string StatusText(COLORREF* colour) const;

  DECLARE_MESSAGE_MAP()

 private:
  void vAssignTarget(const std::uint8_t* desc);
  int iSendTableRequest(const std::uint8_t* desc, int list);
  // Puts the objects of a list that the suite MIB does not know on the trace
  // and standard error, with the description file and section naming them.
  void vReportUnknownObjects(const std::string& names) const;
  int iSendFirstRequest(const std::uint8_t* desc);
  void vSendFactorRequest();
  // A table request that failed (never left, or an error reply): the status
  // box shows `code` in red, Validate is enabled again.
  void vEndFailed(WORD code);
  // Fills the row held back from an overflowed reply (see m_heldRow).
  void vFillHeldRow();
  void vResortFitAndRedraw();
  void vBuildBand(const std::uint8_t* desc);
  void vDeviceName(const std::uint8_t* desc, char* out, int size);
  // Fills one reply row; FALSE stops the reply.
  BOOL bFillRow(const std::uint8_t* desc, const std::vector<gridpop::RowObject>& objects, int list, LONG db,
                const std::string& rowTemplate);
  void vWriteIntegerCell(LONG column, LONG row, const char* text);
  void vWriteTextCell(LONG column, LONG row, const char* text, bool coloured);
  void vDeleteRow(LONG row);
  void vFitAndShrink();
  void vPaintBands(HDC dc);
  void vSunkenBox(HDC dc, RECT box, const char* text, COLORREF fill, COLORREF textColour, UINT align);
  RECT GridRect() const;
  void vFreeHpd(HGLOBAL hpd);
  void vRepaintBottom();

  CSpreadSheet m_spread;
  CAgentSrv* m_pAgent;
  HGLOBAL m_hDescription;
  WORD m_wFirstReply = 0;
  WORD m_wTableId = 0;
  WORD m_wSecondId = 0;
  LONG m_lSortColumn = 0;
  LONG m_lContentWidth = 0;
  LONG m_lContentHeight = 0;
  CBitmapButton m_validate, m_print, m_save;
  std::time_t m_lastUpdate = 0;
  WORD m_wLastResult = 0;
  HGLOBAL m_hWork;
  DWORD m_workTokens[4] = {};
  char m_szBand[80] = {};
  char m_szSection[40] = {};
  WORD m_wMatchAll = 0;
  std::string m_path;
  HFONT m_hFont;
  // The table walk is being continued after an overflow. The continuation
  // starts again from the last row the full reply held, so that row is held
  // back: the continuation brings it again with its current values (or no
  // longer has it), and it is shown from here only when the continuation fails.
  bool m_bContinuing = false;
  std::vector<gridpop::RowObject> m_heldRow;
};
