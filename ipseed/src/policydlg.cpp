/*
 * Shows the reserved IP blocks, the addresses handed out from them and the log of failed
 * assignments, and lets the user edit them. The grid keeps text alone: a row is tied to its range
 * by parsing the Range Start cell and asking the frame's model, so that column must be displayed
 * for editing to work. Handlers change the model first, then the rows, and set a changed flag.
 * Blocks reach the file through Save or a confirmed Done, log deletions through Done. Sorting
 * follows row changes, so row numbers do not stay valid.
 */
#include "ipseed/policydlg.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "corlan/corlan.h"
#include "framework/app.h"
#include "framework/vbctrl.h"
#include "ipseed/mainfrm.h"
#include "ipseed/reservedlg.h"
#include "iptrace.h"
#include "provkit/provkit.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/tokens.h"
#include "win/window.h"
#include "win/winhelp.h"

namespace ipseed {

namespace {

constexpr DWORD kHelpContext = 7;

// Pairs of profile key and default title. The position plus one becomes the column kind that
// BlockRowText switches on, so the order here must follow the kCol constants.
const std::vector<std::pair<std::string, std::string>>& BlockNames() {
  static const std::vector<std::pair<std::string, std::string>> names{{"Subnet", "Subnet IP"},
                                                                      {"Mask", "Subnet Mask"},
                                                                      {"Start", "Range Start"},
                                                                      {"End", "Range End"},
                                                                      {"Count", "Number of IP"}};
  return names;
}

// As with the blocks, position decides the kind: Date is 1 and Agent is 8. Moving an entry changes
// what its kind means.
const std::vector<std::pair<std::string, std::string>>& LogNames() {
  static const std::vector<std::pair<std::string, std::string>> names{
      {"Date", "Date"},          {"Time", "Time"},           {"Mac", "MAC address"},
      {"Reason", "Failure Reason"}, {"Subnet", "Subnet Mask"}, {"Module", "Module Type"},
      {"Firmware", "Firmware Version"}, {"Agent", "Agent Version"}};
  return names;
}

std::string Profile(const char* section, const char* key, const char* fallback) {
  // The returned CString is a temporary, so its text is copied before it goes away.
  return std::string(static_cast<const char*>(AfxGetApp()->GetProfileString(section, key, fallback)));
}

COLORREF Colour(const std::string& text, COLORREF fallback) {
  int r = 0, g = 0, b = 0;
  // Three decimal numbers are needed, otherwise the fallback holds. "255 128 0" gives 0x000080FF,
  // red being the lowest byte; a number above 255 keeps its low eight bits.
  if (std::sscanf(text.c_str(), "%d %d %d", &r, &g, &b) != 3) return fallback;
  return COLORREF(BYTE(r)) | (COLORREF(BYTE(g)) << 8) | (COLORREF(BYTE(b)) << 16);
}

}  // namespace

// Builds the displayed columns from the user's DisplayOrder. Unknown and repeated names are passed
// over: "Start,Foo,Start End" for the blocks gives two columns of kinds 3 and 4. Titles and widths
// fall back to the known title and 10.
std::vector<GridColumn> ReadColumns(const char* section, const std::vector<std::pair<std::string, std::string>>& known) {
  const std::string header = std::string(section) + " ColumnHeader";
  const std::string widths = std::string(section) + " ColumnWidth";
  std::string defaultOrder;
  for (const auto& k : known) defaultOrder += (defaultOrder.empty() ? "" : ",") + k.first;
  std::string order = Profile(header.c_str(), "DisplayOrder", "");
  // An order that is empty or holds just separators means the default one, with the known columns
  // in their listed order.
  if (order.find_first_not_of(" ,") == std::string::npos) order = defaultOrder;
  std::vector<GridColumn> columns;
  std::vector<bool> used(known.size(), false);
  std::size_t at = 0;
  while (at < order.size()) {
    const std::size_t start = order.find_first_not_of(" ,", at);
    if (start == std::string::npos) break;
    const std::size_t end = order.find_first_of(" ,", start);
    const std::string name = order.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Moves past the name just read; without a further separator it goes to the end of the text,
    // which ends the loop.
    at = end == std::string::npos ? order.size() : end;
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (known[i].first != name || used[i]) continue;
      used[i] = true;
      GridColumn c;
      c.kind = int(i) + 1;
      c.title = Profile(header.c_str(), name.c_str(), known[i].second.c_str());
      c.width = long(AfxGetApp()->GetProfileInt(widths.c_str(), name.c_str(), 10));
      columns.push_back(c);
    }
  }
  return columns;
}

std::vector<GridColumn> ReadBlockColumns() { return ReadColumns("IP Block", BlockNames()); }
std::vector<GridColumn> ReadLogColumns() { return ReadColumns("Log", LogNames()); }

LogRowColours ReadLogColours() {
  LogRowColours c;
  c.background = Colour(Profile("TableDisplay", "Background", "192 192 192"), c.background);
  c.foreground = Colour(Profile("TableDisplay", "Foreground", "255 255 255"), c.foreground);
  const std::string entire = Profile("TableDisplay", "ColorEntireRow", "");
  // The probe is a value not expected in the profile. Getting it back shows that ColorCols is
  // absent, while a key that is present but empty still counts as present.
  const std::string probe = "\x01";
  const bool colorCols = Profile("TableDisplay", "ColorCols", probe.c_str()) != probe;
  // Whole-row colouring is turned off when ColorCols exists and ColorEntireRow starts with N;
  // otherwise the default stays.
  if (colorCols && !entire.empty() && (entire[0] == 'N' || entire[0] == 'n')) c.bColorEntireRow = false;
  return c;
}

// Gives one row as tab-separated text in the order of the displayed columns. The tab is added
// before the kind is looked at, so an unknown kind leaves an empty cell and later values keep
// their place.
std::string BlockRowText(const CIpRange& range, const std::vector<GridColumn>& columns) {
  std::string row;
  const std::uint8_t* mask = range.Subnet()->Class()->Mask();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) row += '\t';
    switch (columns[i].kind) {
      case kColSubnet: {
        corlan::NetAddr s;
        std::memcpy(s.bytes.data(), range.Start(), corlan::kNetAddrSize);
        vMaskIp(s.bytes.data(), mask);
        row += IpText(s.bytes.data());
        break;
      }
      case kColMask:
        row += IpText(mask);
        break;
      case kColStart:
        row += IpText(range.Start());
        break;
      case kColEnd: {
        // Last() returns a value, so it is kept in a local while its bytes are read.
        const corlan::NetAddr last = range.Last();
        row += IpText(last.bytes.data());
        break;
      }
      case kColCount:
        row += std::to_string(unsigned(range.wCount()));
        break;
      default:
        break;
    }
  }
  return row;
}

void vRegisterPolicyTemplate() {
  win::DialogTemplate t;
  t.caption = "Vantrel IpSeed Policy";
  t.cx = 330;
  t.cy = 250;
  const DWORD button = WS_VISIBLE | WS_TABSTOP;
  t.items = {
      {"BUTTON", 0xFFFF, "IP Blocks Reserved", 4, 2, 322, 118, WS_VISIBLE | BS_GROUPBOX},
      {win::kVbxItemClass, IDC_SS_IP, "SSPP20.VBX;SpreadSheet;IDC_SS_IP", 8, 12, 220, 84,
       WS_VISIBLE | WS_BORDER | WS_TABSTOP},
      {"STATIC", 0xFFFF, "Assigned IP", 234, 12, 80, 10, WS_VISIBLE},
      {"LISTBOX", IDC_PL_ASSIGNED, "", 234, 22, 86, 74, WS_VISIBLE | WS_BORDER | WS_VSCROLL},
      {"BUTTON", IDC_PL_ADD, "Add", 8, 100, 40, 14, button},
      {"BUTTON", IDC_PL_EDIT, "Edit", 52, 100, 40, 14, button},
      {"BUTTON", IDC_PL_DELETE, "Delete", 96, 100, 40, 14, button},
      {"BUTTON", IDC_PL_PRINT, "Print", 140, 100, 40, 14, button},
      {"BUTTON", IDC_PL_SAVE, "Save", 184, 100, 40, 14, button},
      {"BUTTON", 0xFFFF, "IP Assignment Problem Log", 4, 122, 322, 106, WS_VISIBLE | BS_GROUPBOX},
      {win::kVbxItemClass, IDC_SS_LOG, "SSPP20.VBX;SpreadSheet;IDC_SS_LOG", 8, 132, 312, 72,
       WS_VISIBLE | WS_BORDER | WS_TABSTOP},
      {"BUTTON", IDC_PL_LOG_DELETE, "Delete", 8, 208, 40, 14, button},
      {"BUTTON", IDC_PL_LOG_PRINT, "Print", 52, 208, 40, 14, button},
      {"BUTTON", IDC_PL_HELP, "Help", 240, 232, 40, 14, button},
      {"BUTTON", IDOK, "Done", 284, 232, 40, 14, button | BS_DEFPUSHBUTTON},
  };
  // The template is filed under the program name and IDD_POLICY, the id the dialog's constructor
  // asks for. Done carries IDOK, so the Enter key also ends in OnOK.
  win::RegisterDialogTemplate(kProgramName, IDD_POLICY, t);
}

BEGIN_MESSAGE_MAP(CPolicyDlg, CDialog)
  ON_VBXEVENT("CLICK", IDC_SS_IP, OnGridClick)
  ON_BN_CLICKED(IDC_PL_ADD, OnAdd)
  ON_BN_CLICKED(IDC_PL_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_PL_DELETE, OnDeleteBlock)
  ON_BN_CLICKED(IDC_PL_SAVE, OnSave)
  ON_BN_CLICKED(IDC_PL_PRINT, OnPrintBlocks)
  ON_BN_CLICKED(IDC_PL_LOG_DELETE, OnDeleteLog)
  ON_BN_CLICKED(IDC_PL_LOG_PRINT, OnPrintLog)
  ON_BN_CLICKED(IDC_PL_HELP, OnHelp)
  ON_REGISTERED_MESSAGE(kMainErrorMessageName, OnMainError)
  ON_REGISTERED_MESSAGE(kInvitePolicyMessage, OnInvitePolicy)
END_MESSAGE_MAP()

CPolicyDlg::CPolicyDlg(CMainFrame* pFrame) : CDialog(IDD_POLICY, pFrame), m_pFrame(pFrame) {}

CPolicyDlg::~CPolicyDlg() = default;

// The model belongs to the frame and is shared with its ping handling, so it can change whenever
// messages are dispatched, such as during a nested dialog.
CIpClassList& CPolicyDlg::Model() { return m_pFrame->Model(); }

BOOL CPolicyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CIpSeedApp* app = pIpSeedApp();
  if (!app || app->wContextHelp() == 0) ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PL_HELP), SW_HIDE);
  // From here on a restore request brings this window forward, and the frame can reach it about
  // new log entries.
  m_pFrame->vSetPolicyDlg(m_hWnd);
  provkit::SetupDialog(m_hWnd);
  m_ip.pControl = static_cast<CVBControl*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IDC_SS_IP)));
  m_log.pControl = static_cast<CVBControl*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IDC_SS_LOG)));
  m_assigned.Attach(::GetDlgItem(m_hWnd, IDC_PL_ASSIGNED));

  m_ipColumns = ReadBlockColumns();
  m_ip.ColumnCount().SetNum(LONG(m_ipColumns.size()));
  m_ip.Prop176().SetNum(2);
  m_ip.RowSelectMode().SetNum(3);
  // Row 0 holds the titles and data rows start at 1. Columns count from 1 as well, hence the i + 1
  // below.
  m_ip.ActiveRow().SetNum(0);
  for (std::size_t i = 0; i < m_ipColumns.size(); ++i) {
    m_ip.ActiveColumn().SetNum(LONG(i + 1));
    m_ip.ColumnWidth().SetNum(m_ipColumns[i].width);
    m_ip.CellText().SetText(m_ipColumns[i].title.c_str());
  }
  bool anyRow = false;
  CIpClassList& model = Model();
  for (int c = 0; c < model.GetSize(); ++c)
    for (int s = 0; s < model.ClassAt(c)->iSubnetCount(); ++s)
      for (int r = 0; r < model.ClassAt(c)->SubnetAt(s)->iRangeCount(); ++r) {
        AddRow(*model.ClassAt(c)->SubnetAt(s)->RangeAt(r));
        anyRow = true;
      }
  // Until a block is clicked the list shows the assigned addresses of the whole model;
  // ShowAssigned then replaces them with those of one block.
  for (DWORD i = 0; i < model.Assigned().dwCount(); ++i) {
    corlan::NetAddr a;
    if (model.Assigned().bGetAt(i, a.bytes.data())) m_assigned.AddString(IpText(a.bytes.data()).c_str());
  }

  m_logColumns = ReadLogColumns();
  m_colours = ReadLogColours();
  m_log.ColumnCount().SetNum(LONG(m_logColumns.size()));
  m_log.RowSelectMode().SetNum(4);
  m_log.ActiveRow().SetNum(0);
  for (std::size_t i = 0; i < m_logColumns.size(); ++i) {
    m_log.ActiveColumn().SetNum(LONG(i + 1));
    m_log.ColumnWidth().SetNum(m_logColumns[i].width);
    m_log.CellText().SetText(m_logColumns[i].title.c_str());
  }
  m_logGrid = std::make_unique<CLogGrid>(m_log, m_colours);
  // Problems logged while no dialog was open wait in the queue, so it is passed along with the log
  // file.
  m_logGrid->vLoad(LogFilePath(), State().logQueue);
  // Posted rather than called, so the message box appears after initialization has finished.
  if (!anyRow) ::PostMessage(m_hWnd, State().uInvitePolicy, 0, 0);
  return TRUE;
}

// Selects the data area from row 1, column 1 to the last cell and sorts it by column 1, whichever
// field the user placed there. Rows may move, so a row number found earlier must be looked up
// again.
void CPolicyDlg::SortBlocks() {
  m_ip.RedrawEnabled().SetNum(0);
  m_ip.ActiveColumn().SetNum(1);
  m_ip.ActiveRow().SetNum(1);
  m_ip.BlockEndColumn().SetNum(m_ip.ColumnCount().GetNum());
  m_ip.BlockEndRow().SetNum(m_ip.RowCount().GetNum());
  m_ip.SortMode().SetNum(0);
  m_ip.SortKeyColumn(1).SetNum(1);
  m_ip.SortKeyDirection(1).SetNum(1);
  m_ip.GridCommand().SetNum(25);
  m_ip.RedrawEnabled().SetNum(1);
}

void CPolicyDlg::AddRow(const CIpRange& range) {
  m_ip.ActiveColumn().SetNum(1);
  m_ip.BlockEndColumn().SetNum(m_ip.ColumnCount().GetNum());
  // The count is raised before the new row is made, so there is room for it. It is filled at row 1
  // and then moved to its place by the sort.
  m_ip.RowCount().SetNum(m_ip.RowCount().GetNum() + 1);
  m_ip.ActiveRow().SetNum(1);
  m_ip.BlockEndRow().SetNum(1);
  m_ip.GridCommand().SetNum(7);
  m_ip.BlockText().SetText(BlockRowText(range, m_ipColumns).c_str());
  // Block mode is on for the colour and cell kind so that they reach the whole row, and off again
  // afterwards for the single-cell accesses elsewhere.
  m_ip.ApplyToBlock().SetNum(1);
  m_ip.CellFillColor().SetNum(LONG(m_colours.background));
  m_ip.CellKind().SetNum(5);
  m_ip.ApplyToBlock().SetNum(0);
  SortBlocks();
}

// Gives the 1-based grid column of Range Start, or 0 when the display order leaves it out. With
// Start as the third displayed column it returns 3.
long CPolicyDlg::StartColumn() const {
  for (std::size_t i = 0; i < m_ipColumns.size(); ++i)
    if (m_ipColumns[i].kind == kColStart) return long(i + 1);
  return 0;
}

// Finds the range behind a row from its start address. The result is null without a Range Start
// column, with unreadable text or when no range holds the address. It also moves the grid's active
// cell.
CIpRange* CPolicyDlg::RangeOfRow(LONG row, bool traceBad) {
  const long column = StartColumn();
  if (column == 0) {
    Tracef("IPSEED: no Range Start column to find the row's IP range\n");
    return nullptr;
  }
  m_ip.ActiveColumn().SetNum(column);
  m_ip.ActiveRow().SetNum(row);
  const CString text = m_ip.CellText().GetText();
  corlan::NetAddr a;
  if (!corlan::TextToNetAddr(a.bytes.data(), static_cast<const char*>(text))) {
    if (traceBad) Tracef("IPSEED: bad IP addr in row !\n");
    return nullptr;
  }
  return Model().pFindRange(a.bytes.data());
}

LONG CPolicyDlg::RowOfRange(const CIpRange& range) {
  const long column = StartColumn();
  if (column == 0) return 0;
  const LONG rows = m_ip.RowCount().GetNum();
  for (LONG r = 1; r <= rows; ++r) {
    m_ip.ActiveColumn().SetNum(column);
    m_ip.ActiveRow().SetNum(r);
    const CString text = m_ip.CellText().GetText();
    corlan::NetAddr a;
    if (!corlan::TextToNetAddr(a.bytes.data(), static_cast<const char*>(text))) {
      Tracef("IPSEED: bad IP addr in row !\n");
      return 0;
    }
    if (range.bContains(a.bytes.data())) return r;
  }
  return 0;
}

// Finds a row by exact start, for ranges that may no longer exist as objects. Unreadable rows are
// skipped, and 0 means no such row or no Range Start column.
LONG CPolicyDlg::RowStartingAt(const std::uint8_t* start) {
  const long column = StartColumn();
  const LONG rows = m_ip.RowCount().GetNum();
  for (LONG r = 1; column && r <= rows; ++r) {
    m_ip.ActiveColumn().SetNum(column);
    m_ip.ActiveRow().SetNum(r);
    corlan::NetAddr a;
    if (corlan::TextToNetAddr(a.bytes.data(), static_cast<const char*>(m_ip.CellText().GetText())) &&
        dwIpNumber(a.bytes.data()) == dwIpNumber(start))
      return r;
  }
  return 0;
}

// The row still shows the old text at this point. It is replaced as a whole and the grid sorted,
// after which the given row number may belong to another range.
void CPolicyDlg::RewriteRow(LONG row, const CIpRange& range) {
  if (row <= 0) {
    Tracef("IPSEED: unable to find existing IP range to update !\n");
    return;
  }
  m_ip.ActiveColumn().SetNum(1);
  m_ip.BlockEndColumn().SetNum(m_ip.ColumnCount().GetNum());
  m_ip.ActiveRow().SetNum(row);
  m_ip.BlockEndRow().SetNum(row);
  m_ip.BlockText().SetText(BlockRowText(range, m_ipColumns).c_str());
  SortBlocks();
}

void CPolicyDlg::DeleteRow(LONG row) {
  // Row 0 is what the searches return for not found, so their result can be passed in directly.
  if (row <= 0) return;
  m_ip.ActiveRow().SetNum(row);
  m_ip.GridCommand().SetNum(5);
  // The delete command is followed by lowering the count by one, which keeps later loops up to
  // RowCount on real rows.
  m_ip.RowCount().SetNum(m_ip.RowCount().GetNum() - 1);
}

void CPolicyDlg::ShowAssigned(LONG row) {
  // The list is emptied first, so a missing selection or a failed lookup leaves it blank instead
  // of showing another block's addresses.
  m_assigned.ResetContent();
  if (row <= 0) {
    Tracef("No CurSel !!!\n");
    return;
  }
  const long column = StartColumn();
  if (column == 0) {
    Tracef("bad IP addr in row !!!\n");
    return;
  }
  m_ip.ActiveColumn().SetNum(column);
  m_ip.ActiveRow().SetNum(row);
  const CString text = m_ip.CellText().GetText();
  corlan::NetAddr a;
  if (!corlan::TextToNetAddr(a.bytes.data(), static_cast<const char*>(text))) {
    Tracef("bad IP addr in row !!!\n");
    return;
  }
  CIpRange* range = Model().pFindRange(a.bytes.data());
  if (!range) {
    Tracef("no IP range for %s\n", IpText(a.bytes.data()).c_str());
    return;
  }
  for (WORD n = 0; n < range->wAssignedCount(); ++n) {
    corlan::NetAddr u;
    if (range->bGetNthAssigned(n, u.bytes.data())) m_assigned.AddString(IpText(u.bytes.data()).c_str());
  }
  m_ip.ActiveRow().SetNum(row);
}

void CPolicyDlg::OnGridClick(UINT, int, CWnd*, LPVOID lpParams) {
  const LONG* row = AfxVbxEventArg<LONG>(static_cast<const VBXEVENT*>(lpParams), 0);
  // Clicks on the title row (0) or beyond the last row are ignored.
  if (!row || *row < 1 || *row > m_ip.RowCount().GetNum()) return;
  ShowAssigned(*row);
}

void CPolicyDlg::AfterAdd(int result, const std::uint8_t* address, const std::vector<IpSpan>& absorbed) {
  // Rows of merged blocks go first: their starts lie inside the merged range, so RowOfRange could
  // otherwise pick one of them.
  for (const IpSpan& s : absorbed) DeleteRow(RowStartingAt(s.start.bytes.data()));
  CIpRange* range = Model().pFindRange(address);
  if (!range) return;
  // Result 0 stands for a new range and gets a new row; a positive one means an existing range
  // took the addresses, so its row is rewritten.
  if (result == 0) AddRow(*range);
  else RewriteRow(RowOfRange(*range), *range);
  m_bBlocksChanged = true;
}

void CPolicyDlg::OnAdd() {
  CReserveIpDlg dlg(nullptr, this);
  if (dlg.DoModal() != IDOK) return;
  const WORD count = WORD(dwIpNumber(dlg.m_last.bytes.data()) - dwIpNumber(dlg.m_start.bytes.data()) + 1);
  const DWORD hostOffset = dwIpNumber(dlg.m_start.bytes.data()) & ~dwIpNumber(dlg.m_mask.bytes.data());
  m_ip.RedrawEnabled().SetNum(0);
  for (WORD r = 0; r < dlg.m_wRepeat; ++r) {
    std::vector<corlan::NetAddr> starts;
    if (dlg.m_bMultiSubnet) {
      for (const corlan::NetAddr& s : dlg.m_subnets) {
        corlan::NetAddr a;
        vIpFromNumber(a.bytes.data(), dwIpNumber(s.bytes.data()) + hostOffset);
        starts.push_back(a);
      }
    } else {
      starts.push_back(dlg.m_start);
    }
    for (corlan::NetAddr& a : starts) {
      bIncrementClassIp(a.bytes.data(), r);
      std::vector<IpSpan> absorbed;
      const int result = Model().iAddRange(dlg.m_mask.bytes.data(), a.bytes.data(), count, &absorbed);
      // A negative result leaves the grid as it is, and the remaining subnets and repeats are
      // still tried.
      if (result >= 0) AfterAdd(result, a.bytes.data(), absorbed);
    }
  }
  m_ip.RedrawEnabled().SetNum(1);
}

void CPolicyDlg::OnEdit() {
  const LONG row = m_ip.SelectedRow().GetNum();
  if (row <= 0) {
    Tracef("IPSEED: No selection (CurSel=0)\n");
    return;
  }
  CIpRange* range = RangeOfRow(row, true);
  if (!range) return;
  CReserveIpDlg dlg(range, this);
  if (dlg.DoModal() != IDOK) return;
  // The dialog ran modally: the block may have gone meanwhile.
  range = RangeOfRow(row, true);
  if (!range) return;
  const std::uint8_t* start = dlg.m_start.bytes.data();
  const WORD count = dlg.m_wCount;
  // If the block can take the new bounds itself, it is changed in place and keeps its row; no
  // merge is needed.
  if (range->bHolds(start, count)) {
    range->vSet(start, count);
    RewriteRow(row, *range);
    m_bBlocksChanged = true;
    return;
  }
  // Negative means the new range starts outside the subnet, positive that it ends outside, and 0
  // that it fits.
  const int outside = range->Subnet()->iSubnetTest(start, count);
  if (outside != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "New range (%s, %u) %s outside of current subnet\n", IpText(start).c_str(),
                  unsigned(count), outside < 0 ? "starts" : "ends");
    AfxMessageBox(text);
    return;
  }
  corlan::NetAddr mask;
  // Copied, because iAddRange may merge the edited block away; the mask, its marks and its old
  // start are therefore taken beforehand.
  std::memcpy(mask.bytes.data(), range->Subnet()->Class()->Mask(), corlan::kNetAddrSize);
  // The edited block's handed-out addresses, so they stay handed out in
  // whichever block receives them.
  std::vector<corlan::NetAddr> marks;
  for (WORD n = 0; n < range->wAssignedCount(); ++n) {
    corlan::NetAddr u;
    if (range->bGetNthAssigned(n, u.bytes.data())) marks.push_back(u);
  }
  const corlan::NetAddr oldStart = [&] {
    corlan::NetAddr s;
    std::memcpy(s.bytes.data(), range->Start(), corlan::kNetAddrSize);
    return s;
  }();
  std::vector<IpSpan> absorbed;
  const int result = Model().iAddRange(mask.bytes.data(), start, count, &absorbed);
  if (result < 0) return;
  CIpRange* receiving = Model().pFindRange(start);
  bool editedAbsorbed = false;
  for (const IpSpan& s : absorbed)
    editedAbsorbed = editedAbsorbed || dwIpNumber(s.start.bytes.data()) == dwIpNumber(oldStart.bytes.data());
  // An absorbed block no longer exists, and looking up its old start would find the block that
  // swallowed it, so the lookup is skipped then.
  CIpRange* edited = editedAbsorbed ? nullptr : Model().pFindRange(oldStart.bytes.data());
  // The edited block itself received the new addresses, so its row just needs new text.
  if (receiving && edited == receiving) {
    RewriteRow(row, *receiving);
  } else {
    // Blocks merged away lose their rows (the edited one too, when it was).
    for (const IpSpan& s : absorbed) DeleteRow(RowStartingAt(s.start.bytes.data()));
    // The edited block still exists beside the one that took its new bounds. It is replaced by
    // that one, so its row and the object both go.
    if (edited) {
      DeleteRow(RowStartingAt(oldStart.bytes.data()));
      delete edited;
    }
    if (receiving) {
      for (const corlan::NetAddr& u : marks)
        if (receiving->bContains(u.bytes.data())) receiving->bMarkIpAssigned(u.bytes.data());
      if (result == 0) AddRow(*receiving);
      else RewriteRow(RowOfRange(*receiving), *receiving);
    }
    ShowAssigned(m_ip.SelectedRow().GetNum());
  }
  m_bBlocksChanged = true;
}

void CPolicyDlg::OnDeleteBlock() {
  if (AfxMessageBox("Deleting the selected range of IP address", MB_OKCANCEL) != IDOK) return;
  const LONG row = m_ip.SelectedRow().GetNum();
  if (row <= 0) return;
  CIpRange* range = RangeOfRow(row, true);
  if (!range) return;
  // Deleting the object is the whole removal on the model side. The row is addressed by number
  // from here on, as the range may not be read again.
  delete range;
  m_bBlocksChanged = true;
  DeleteRow(row);
  ShowAssigned(m_ip.SelectedRow().GetNum());
}

void CPolicyDlg::OnSave() {
  // A save that fails keeps the flag, so Done still asks.
  if (m_bBlocksChanged && Model().bSaveToFile()) m_bBlocksChanged = false;
}

// Shared by both grids, so the two printouts have the same layout and differ in their header. The
// settings must be in place before the last command, which starts the job.
void CPolicyDlg::Print(CSpreadSheet& g, const char* header) {
  g.PrintAbortMsg().SetText("Aborting print operation ...");
  g.PrintHeader().SetText(header);
  g.PrintFooter().SetText("Footer");
  g.PrintJobName().SetText("Hub IpSeed print job");
  g.Prop135().SetNum(1);
  g.Prop137().SetNum(2);
  g.Prop136().SetNum(3);
  g.Prop138().SetNum(4);
  g.Prop129().SetNum(1);
  g.Prop130().SetNum(0);
  g.Prop126().SetNum(1);
  g.Prop152().SetNum(0);
  g.Prop128().SetNum(0);
  g.Prop134().SetNum(4);
  g.Prop133().SetNum(2);
  g.Prop127().SetNum(1);
  g.Prop131().SetNum(1);
  g.Prop132().SetNum(3);
  g.GridCommand().SetNum(13);
}

void CPolicyDlg::OnPrintBlocks() { Print(m_ip, "Hub IpSeed - Reserved IP Blocks"); }
void CPolicyDlg::OnPrintLog() { Print(m_log, "Hub IpSeed - IP Assignment Problem Log"); }

void CPolicyDlg::OnDeleteLog() {
  if (m_log.SelectedRowCount().GetNum() <= 0) return;
  // Runs from the bottom because a deleted row moves the ones below it up. With rows 3 and 4
  // selected, deleting 3 first would turn 4 into 3 and the loop would miss it.
  for (LONG r = m_log.RowCount().GetNum(); r >= 1; --r) {
    m_log.ActiveRow().SetNum(r);
    if (m_log.RowIsSelected().GetNum() && m_logGrid->bDeleteRow(r)) m_bLogChanged = true;
  }
}

void CPolicyDlg::OnHelp() {
  ::WinHelp(m_hWnd, AfxGetApp()->m_pszHelpFilePath, HELP_CONTEXT, kHelpContext);
}

LRESULT CPolicyDlg::OnMainError(WPARAM, LPARAM) {
  // The frame knows this window before the log grid is built, so a message may come too early; its
  // entry then stays in the queue.
  if (m_logGrid) m_logGrid->vTakeQueued(State().logQueue);
  return 0;
}

LRESULT CPolicyDlg::OnInvitePolicy(WPARAM, LPARAM) {
  AfxMessageBox("Please specify your hub IP address assignment policy\n\nPress the Help button for more hints");
  return 0;
}

void CPolicyDlg::OnOK() {
  if (m_bBlocksChanged) {
    const int answer = AfxMessageBox("IP Blocks changed, do you want to save before exit ?", MB_YESNOCANCEL);
    // Cancel returns to the dialog. No closes it without writing, but the changed blocks stay in
    // the frame's model and remain in use.
    if (answer == IDCANCEL) return;
    if (answer == IDYES) OnSave();
  }
  // The log file is rewritten when rows were deleted; the queue goes along with it. This comes
  // before the base call that ends the dialog.
  if (m_bLogChanged && m_logGrid) m_logGrid->bWriteBack(LogFilePath(), State().logQueue);
  CDialog::OnOK();
}

}  // namespace ipseed
