/*
 * Runs the table window: it requests the objects of a described table, fills a spreadsheet grid
 * from the replies and shows the state in bands around it. Control moves by window messages: an
 * optional extra-info walk leads to a factor request, that to the first object list, and that,
 * once complete, to an optional second list merged into the rows. List replies are matched by
 * m_wTableId and m_wSecondId, and one that overflowed is reposted for the rest. m_wLastResult and
 * m_wFirstReply together decide the status box.
 */
#include "gridpop/tbldlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "agentsrv/agentsrv.h"
#include "corlan/corlan.h"
#include "framework/app.h"
#include "framework/filedialog.h"
#include "framework/vbctrl.h"
#include "gridpop/celldec.h"
#include "gridpop/gpmsg.h"
#include "gridpop/gridpop.h"
#include "gridpop/tagobj.h"
#include "gridpop/tblsvc.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "translator/hpd.h"
#include "translator/svctemplate.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/profile.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/window.h"

namespace gridpop {

namespace {

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kDarkBlue = 0x800000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0xC0C0C0;
constexpr int kBandHeight = 20;
constexpr UINT kSizeMinimized = 1;

WORD ReadLe16(const std::uint8_t* p) { return WORD(p[0] | (p[1] << 8)); }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// "N/A" for every column, joined by tabs: a new row's text until its cells come.
std::string RowTemplate(const TblDescriptionRef& d) {
  std::string text;
  for (WORD c = 1; c <= d.column_count(); ++c) {
    if (c > 1) text += '\t';
    text += "N/A";
  }
  if (text.size() > std::size_t(kRowTemplateMax)) text.resize(kRowTemplateMax);
  return text;
}

// The device database, open and read-locked, or 0.
LONG OpenReadLockedDeviceDb() {
  LONG db = nodebase::OpenDeviceDb();
  if (db > 0 && !nodebase::ReadLockDeviceDb(db)) {
    nodebase::CloseDeviceDb(db);
    db = 0;
  }
  return db;
}

void CloseDeviceDb(LONG db) {
  if (db <= 0) return;
  nodebase::UnlockDeviceDb(db);
  nodebase::CloseDeviceDb(db);
}

// The row being filled, for the function columns.
class GridRow final : public CellRow {
 public:
  GridRow(CSpreadSheet& grid, LONG row) : grid_(grid), row_(row) {}
  LONG ColumnCount() const override { return grid_.ColumnCount().GetNum(); }
  // Reads what the grid holds at this moment, so a function sees the values already written to the
  // row and the template text where none has come yet.
  std::string CellText(LONG column) const override {
    if (column < 1 || column > ColumnCount()) return "";
    LPSTR text = grid_.SpreadGetText(column, row_);
    return text ? std::string(text) : std::string();
  }

 private:
  CSpreadSheet& grid_;
  LONG row_;
};

}  // namespace

// Positions are in dialog units. The grid's 0, 40, 213, 96 is repeated in GridRect, so the two
// must be changed together. The buttons are owner-drawn because OnInitDialog calls AutoLoad on
// them, which in MFC finds the bitmaps by the button's caption.
void vRegisterTblDlgTemplate() {
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  t.caption = "Table Dialog";
  t.cx = 214;
  t.cy = 180;
  t.items = {
      {win::kVbxItemClass, IDC_SPREAD1, "SSPP20.VBX;SpreadSheet;Spread1", 0, 40, 213, 96,
       WS_VISIBLE | WS_BORDER | WS_TABSTOP, win::VbxFont{"Arial", -165, 400},
       {{12, 0}, {13, 17}, {35, 0}, {43, 10}, {44, 10}, {94, 0}, {98, 1}}},
      {"BUTTON", IDC_VALIDATE, "Validate", 2, 2, 16, 14, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW},
      {"BUTTON", IDC_PRINT, "Print", 18, 2, 16, 14, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW},
      {"BUTTON", IDC_SAVE, "Save", 34, 2, 16, 14, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_TBLDLG, t);
}

// Where start and end agree in a field, that field is opened to its whole range; where they
// differ, the range is kept. Slot 3 in both becomes 0 to 255, while slots 2 and 5 stay 2 to 5.
// Each field is judged alone, so the slot can be widened while the ports keep their range.
void vBuildRangeInstances(const std::uint8_t* start, const std::uint8_t* end, std::uint8_t* outStart,
                          std::uint8_t* outEnd, const DWORD* workTokens) {
  std::memcpy(outStart, start, agentsrv::kMibInstanceSize);
  std::memcpy(outEnd, end, agentsrv::kMibInstanceSize);
  agentsrv::MibInstanceRef s(outStart), e(outEnd);
  if (s.first_index() == e.first_index()) {
    s.set_first_index(0);
    e.set_first_index(0x7FFFFFFF);
  }
  if (s.index_byte() == e.index_byte()) {
    s.set_index_byte(0);
    e.set_index_byte(255);
  }
  if (s.slot() == e.slot()) {
    s.set_slot(0);
    e.set_slot(255);
  }
  if (s.port() == e.port()) {
    s.set_port(0);
    e.set_port(255);
  }
  // The buffer fields get limits too, with the first token pair as the low end and the second pair
  // as the high end.
  if (workTokens) {
    s.set_buffer1(workTokens[0]);
    s.set_buffer2(workTokens[1]);
    e.set_buffer1(workTokens[2]);
    e.set_buffer2(workTokens[3]);
  }
}

// Finds the rows of a short-form block, which follow the header and a fixed part of varying size.
// The row pointer lies inside hpd, so it holds only while that block stays locked. TRUE can still
// come with a count of 0.
BOOL bFindWalkRows(const std::uint8_t* hpd, DWORD hpdSize, const std::uint8_t* descriptor, WalkRows* rows) {
  *rows = WalkRows{};
  if (!hpd || !descriptor || hpdSize < translator::kHpdShortHeaderSize) return FALSE;
  if (hpd[translator::kHpdForm] != translator::kHpdShortForm) return FALSE;
  const DWORD fixed = ReadLe16(hpd + translator::kHpdFixedSize);
  const DWORD dataStart = translator::kHpdShortHeaderSize + fixed;
  if (fixed < 4 || dataStart > hpdSize) return FALSE;
  const WORD stride = varpack::RowStride(descriptor);
  if (stride == 0) return FALSE;
  WORD count = ReadLe16(hpd + 124 + fixed);
  // Rows the block does not hold are not read.
  const DWORD room = (hpdSize - dataStart) / stride;
  // For example, 100 bytes after dataStart with a stride of 30 give room for 3 rows, so a stated
  // count of 5 is cut to 3. The stride was tested against 0 before the division.
  if (count > room) count = WORD(room);
  rows->first = hpd + dataStart;
  rows->count = count;
  rows->stride = stride;
  return TRUE;
}

// INTEGER, Counter, Gauge and TimeTicks: cells that sort by their number.
static bool bIsNumberType(WORD type) {
  return type == translator::kTypeInteger || type == translator::kTypeCounter || type == translator::kTypeGauge ||
         type == translator::kTypeTimeTicks;
}

// Reads one row into one RowObject per descriptor entry. Each LocateValue call is handed the
// position of the value before, so entries are taken strictly in order and the first that fails
// ends the row. On FALSE, out may hold the objects read up to then, so callers must go by the
// result.
BOOL bReadRowObjects(const std::uint8_t* descriptor, const std::uint8_t* row, std::vector<RowObject>* out) {
  out->clear();
  const WORD count = ReadLe16(descriptor + varpack::kDescCount);
  const std::uint8_t* value = row;
  for (WORD i = 0; i < count; ++i) {
    const std::uint8_t* entry = nullptr;
    if (varpack::GetObjectEntry(descriptor, i, &entry) != 0 || !entry) return FALSE;
    RowObject o;
    const char* name = reinterpret_cast<const char*>(entry + varpack::kEntName);
    o.name.assign(name, strnlen(name, 41));
    o.type = ReadLe16(entry + varpack::kEntType);
    if (varpack::LocateValue(i, value, ReadLe16(entry + varpack::kEntLayout), o.type, 0, &value, nullptr) != 0)
      return FALSE;
    char* text = varpack::AllocValueText(entry, o.type, 0, nullptr, 0);
    if (!text) return FALSE;
    const std::uint8_t* v = value;
    if (varpack::ConvertValue(entry, o.type, 0, nullptr, &v, text) != 0) {
      varpack::FreeValueText(text);
      return FALSE;
    }
    o.text = text;
    if (v) {
      if (bIsNumberType(o.type)) {
        // The four bytes are little-endian: 01 02 00 00 gives 513. An unsigned value above
        // 2147483647 turns negative in integer, but the grid cell is written from text.
        o.integer = LONG(DWORD(v[0]) | (DWORD(v[1]) << 8) | (DWORD(v[2]) << 16) | (DWORD(v[3]) << 24));
        o.raw.assign(v, v + 4);
      } else if (o.type == 5) {
        o.raw.assign(v, v + corlan::kNetAddrSize);
      } else {
        // Address-like values are read in their field's width at most.
        const WORD field = ReadLe16(entry + varpack::kEntFieldSize);
        o.raw.assign(v, v + std::min<WORD>(field, 16));
      }
    }
    varpack::FreeValueText(text);
    out->push_back(std::move(o));
  }
  return TRUE;
}

BOOL bSameRow(const std::vector<RowObject>& a, const std::vector<RowObject>& b) {
  if (a.size() != b.size()) return FALSE;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type) return FALSE;
    // Counts and times move between two requests; the other values name the row.
    const WORD t = a[i].type;
    if (t == translator::kTypeCounter || t == translator::kTypeGauge || t == translator::kTypeTimeTicks) continue;
    if (a[i].text != b[i].text || a[i].raw != b[i].raw) return FALSE;
  }
  return TRUE;
}

// Builds one encode entry per row of the reply; the caller owns the returned handle. A null result
// with noMemory FALSE means there were no rows to build from.
HGLOBAL hEncodeTableFromReply(const std::uint8_t* hpd, DWORD hpdSize, const std::uint8_t* descriptor,
                              BOOL* noMemory) {
  if (noMemory) *noMemory = FALSE;
  WalkRows rows;
  if (!bFindWalkRows(hpd, hpdSize, descriptor, &rows) || rows.count == 0) return HGLOBAL();
  HGLOBAL table = hAllocEncodeTable(rows.count);
  if (!table) {
    if (noMemory) *noMemory = TRUE;
    return HGLOBAL();
  }
  std::vector<RowObject> objects;
  for (WORD r = 0; r < rows.count; ++r) {
    WORD group = 0, component = 0, relPos = 0;
    // A row that cannot be read still gets an entry of three zeros, so entry r always belongs to
    // row r.
    if (bReadRowObjects(descriptor, rows.first + DWORD(r) * rows.stride, &objects)) {
      for (const RowObject& o : objects) {
        if (Contains(o.name, "GrpIndx")) group = WORD(o.integer);
        else if (Contains(o.name, "ComIndx")) component = WORD(o.integer);
        else if (Contains(o.name, "RelPos")) relPos = WORD(o.integer);
      }
    }
    bSetEncodeEntry(table, r, group, component, relPos);
  }
  return table;
}

// Packs a failed send into the form of a reply's code, status in the high byte and agent code in
// the low one, so StatusText treats both alike. A result from 1 to 255 becomes the status itself;
// others, such as -1 or 300, become kStSendRefused. An unknown object is singled out first and
// gets status 52.
WORD wSendFailureCode(int result) {
  if (result == varsess::kErrUnknownObject) return WORD((52 << 8) | kAgentNoSuchName);
  const int status = result > 0 && result <= 0xFF ? result : translator::kStSendRefused;
  return WORD((status << 8) | kAgentXltrErr);
}

}  // namespace gridpop

using namespace gridpop;

IMPLEMENT_DYNAMIC(CTblDlg, CDialog)

BEGIN_MESSAGE_MAP(CTblDlg, CDialog)
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_CTLCOLOR()
  ON_VBXEVENT("DBLCLICK", IDC_SPREAD1, OnGridDblClick)
  ON_VBXEVENT("CUSTOMFUNCTION", IDC_SPREAD1, OnGridCustomFunction)
  ON_REGISTERED_MESSAGE(kValidateMessage, OnValidateReply)
  ON_REGISTERED_MESSAGE(kExtraInfoMessage, OnExtraInfoReply)
  ON_REGISTERED_MESSAGE(kExtraInfo2Message, OnExtraInfo2Reply)
  ON_BN_CLICKED(IDC_VALIDATE, OnValidate)
  ON_BN_CLICKED(IDC_PRINT, OnPrint)
  ON_BN_CLICKED(IDC_SAVE, OnSave)
END_MESSAGE_MAP()

CTblDlg::CTblDlg(CWnd*, CAgentSrv* pAgent, HGLOBAL hDescription, const char* lpszSection, const char* lpszPath)
    : m_pAgent(pAgent), m_hDescription(hDescription), m_path(lpszPath ? lpszPath : "") {
  std::snprintf(m_szSection, sizeof m_szSection, "%s", lpszSection ? lpszSection : "");
  m_wMatchAll = WORD(GetPrivateProfileInt(m_szSection, "MatchAll", 0, m_path.c_str()));
  m_lastUpdate = std::time(nullptr);
  m_hWork = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kWorkBlockSize, __FILE__, __LINE__);
  if (m_hWork) {
    // Locked for the dialog's life, so the tokens in its range instances hold.
    if (auto* w = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hWork, __FILE__, __LINE__))) {
      // The block is used as four quarters of 256 bytes: the first two stay zero, the last two
      // become 0xFF, and each gets a far token. vBuildRangeInstances gives the zero pair to the
      // start instance and the 0xFF pair to the end.
      std::memset(w + 512, 0xFF, 512);
      for (int i = 0; i < 4; ++i) m_workTokens[i] = win::MakeFarToken(w + 256 * i, 256);
    }
  }
  HDC screen = ::GetDC(HWND());
  const int lpy = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(HWND(), screen);
  // Eight points at the screen's resolution, with 36 added for rounding: at 96 dots per inch (768
  // + 36) / 72 is 11. The minus sign asks for character height, not cell height.
  m_hFont = CreateFont(-((8 * lpy + 36) / 72), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0x21, "Arial");
  // Create runs OnInitDialog before it returns, and that sends the first request, so the members
  // above have to be ready by now.
  Create(IDD_TBLDLG, nullptr);
}

// OnClose may have released the tokens and the work block already; it zeroes each one, so nothing
// is released twice here. The window goes first so that OnDestroy runs on a whole object.
CTblDlg::~CTblDlg() {
  if (::IsWindow(GetSafeHwnd())) DestroyWindow();
  for (DWORD& t : m_workTokens) {
    if (t) win::ReleaseFarToken(t);
    t = 0;
  }
  if (m_hWork) {
    corlan::TrackedUnlock(m_hWork, __FILE__, __LINE__);
    corlan::TrackedFree(m_hWork, __FILE__, __LINE__);
    m_hWork = HGLOBAL();
  }
  if (m_hFont) DeleteObject(HGDIOBJ(m_hFont.value()));
}

void CTblDlg::vFreeHpd(HGLOBAL hpd) {
  if (hpd) varpack::FreeHpd(hpd);
}

// The description block begins with the popup copy, so one pointer can be read through both
// PopupCopyRef and TblDescriptionRef. The target is set again before each new request.
void CTblDlg::vAssignTarget(const std::uint8_t* desc) {
  if (m_pAgent) vAssignPopupTarget(*m_pAgent, PopupCopyRef(const_cast<std::uint8_t*>(desc)));
}

// Asks for object list 1 or 2 over the popup's range; 0 means the request left. The agent is given
// the address of m_wTableId or m_wSecondId for the request id. OnValidateReply tells the two lists
// apart by these ids, since both answer with kValidateMessage.
int CTblDlg::iSendTableRequest(const std::uint8_t* desc, int list) {
  if (!m_pAgent) return -1;
  TblDescriptionRef d(const_cast<std::uint8_t*>(desc), GlobalSize(m_hDescription));
  vAssignTarget(desc);
  std::uint8_t start[agentsrv::kMibInstanceSize], end[agentsrv::kMibInstanceSize];
  vBuildRangeInstances(d.popup().start_instance().data(), d.popup().end_instance().data(), start, end,
                       m_hWork ? m_workTokens : nullptr);
  std::string names(list == 1 ? d.list1() : d.list2());
  WORD count = list == 1 ? d.list1_count() : d.list2_count();
  WORD* id = list == 1 ? &m_wTableId : &m_wSecondId;
  const int sent = m_pAgent->iSendRangeRequest(0, RegisterWindowMessage(kValidateMessage), names.c_str(), count,
                                               nullptr, 5, start, end, id, 1, 1, TRUE, GetSafeHwnd());
  if (sent == varsess::kErrUnknownObject) vReportUnknownObjects(names);
  return sent;
}

void CTblDlg::vReportUnknownObjects(const std::string& names) const {
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  std::size_t from = 0;
  while (from <= names.size()) {
    std::size_t end = names.find('\n', from);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(from, end - from);
    if (!name.empty() && (!mib || !mib->Find(name)))
      vReportDescriptionFault(m_path + ": section [" + m_szSection + "]: object \"" + name + "\" is not in " +
                              varsess::MibFilePath().string());
    from = end + 1;
  }
}

// Picks the start of the request chain. A popup whose extra-info mode has a request defined begins
// with that walk, and the table follows later; otherwise list 1 is asked for at once. The walk's
// id is not kept, as its reply comes by a message of its own.
int CTblDlg::iSendFirstRequest(const std::uint8_t* desc) {
  PopupCopyRef popup(const_cast<std::uint8_t*>(desc));
  const ExtraInfoRequest* extra = popup.extra_info_mode() ? pExtraInfoRequest(popup.extra_info_mode()) : nullptr;
  int result;
  if (extra && m_pAgent) {
    vAssignTarget(desc);
    WORD ignored = 0;
    result = m_pAgent->iSendRequest(0, RegisterWindowMessage(kExtraInfoMessage), extra->szObjects, extra->wCount,
                                    nullptr, 4, nullptr, &ignored, 1, 1, TRUE, GetSafeHwnd());
  } else {
    result = iSendTableRequest(desc, 1);
  }
  // A request that never left ends like a failed one: red, Validate enabled.
  if (result != 0) vEndFailed(wSendFailureCode(result));
  return result;
}

// Puts the dialog in its finished-with-error state. m_wFirstReply must become 1 even though no
// table reply came, or StatusText would go on showing Get... for a request that is over.
void CTblDlg::vEndFailed(WORD code) {
  m_wLastResult = code;
  m_wFirstReply = 1;
  m_lastUpdate = std::time(nullptr);
  m_validate.EnableWindow(TRUE);
  vRepaintBottom();
}

void CTblDlg::vSendFactorRequest() {
  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (!desc) {
    vEndFailed(wSendFailureCode(kAgentNotMade));
    return;
  }
  vAssignTarget(desc);
  corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
  instance[agentsrv::kMiGroup] = 3;
  WORD ignored = 0;
  int result = m_pAgent ? m_pAgent->iSendRequest(0, RegisterWindowMessage(kExtraInfo2Message),
                                                 "hvChasGrpEncodeFactor", 1, nullptr, 1, instance, &ignored, 1, 1,
                                                 TRUE, GetSafeHwnd())
                        : -1;
  if (result == 0) return;
  // Without the factor the table is still asked for (never the extra-info
  // walk again: a MIB without the factor would walk for ever).
  if ((desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__)))) {
    result = iSendTableRequest(desc, 1);
    corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  }
  // If the second lock failed, result still holds the code of the refused factor request, so that
  // case is reported too.
  if (result != 0) vEndFailed(wSendFailureCode(result));
}

void CTblDlg::vDeviceName(const std::uint8_t* desc, char* out, int size) {
  PopupCopyRef popup(const_cast<std::uint8_t*>(desc));
  char name[128] = {};
  if (notebase::GetDeviceName(popup.address_bytes(), name) <= 0 || !name[0])
    corlan::NetAddrToText(popup.address_bytes(), name, sizeof name);
  std::snprintf(out, std::size_t(size), "%s", name);
}

void CTblDlg::vBuildBand(const std::uint8_t* desc) {
  PopupCopyRef popup(const_cast<std::uint8_t*>(desc));
  char name[64];
  vDeviceName(desc, name, int(sizeof name));
  iBuildBandText(name, popup.start_instance().data(), popup.end_instance().data(), popup.encode_table(), m_szBand,
                 int(sizeof m_szBand));
}

BOOL CTblDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_validate.AutoLoad(IDC_VALIDATE, this);
  m_print.AutoLoad(IDC_PRINT, this);
  m_save.AutoLoad(IDC_SAVE, this);
  m_print.EnableWindow(FALSE);
  m_save.EnableWindow(FALSE);
  m_spread.pControl = static_cast<CVBControl*>(CWnd::FromHandlePermanent(::GetDlgItem(GetSafeHwnd(), IDC_SPREAD1)));
  CSpreadSheet& g = m_spread;
  g.Prop171().SetNum(0xFFFFFF);
  g.Prop62().SetNum(0x800000);
  g.RowSelectMode().SetNum(1);
  g.Prop97().SetNum(1);
  g.Prop103().SetNum(1);
  g.Prop117().SetNum(0);
  g.Prop98().SetNum(0);
  g.Prop204().SetNum(6);
  g.Prop205().SetNum(2);
  g.Prop204().SetNum(0);
  g.Prop205().SetNum(2);
  g.Prop26().SetNum(0);
  g.RowCount().SetNum(0);
  g.ActiveRow().SetNum(0);

  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (!desc) {
    DestroyWindow();
    return TRUE;
  }
  TblDescriptionRef d(desc, GlobalSize(m_hDescription));
  char name[64];
  vDeviceName(desc, name, int(sizeof name));
  std::string title(d.popup().title());
  char caption[160];
  std::snprintf(caption, sizeof caption, "%s - %s", title.c_str(), name);
  SetWindowText(caption);
  vBuildBand(desc);

  const WORD columns = d.column_count();
  g.ColumnCount().SetNum(columns);
  for (WORD i = 1; i <= columns; ++i) {
    TblColumnRef c = d.column(i);
    g.ActiveColumn().SetNum(i);
    // Row 0 is the heading row, so the text set here is the column's title. Hidden columns are
    // filled like the others, and function columns can read them.
    g.ActiveRow().SetNum(0);
    std::string t(c.title());
    g.CellText().SetText(t.c_str());
    g.ColumnHidden().SetNum(c.hidden() ? 1 : 0);
    if (c.function()) {
      std::string expr(c.object());
      char fn[kFunctionTextSize];
      int args = iParseExpression(expr.c_str(), fn, int(sizeof fn));
      if (fn[0]) g.SpreadAddCustomFunction(fn, WORD(args));
    }
  }
  g.Prop176().SetNum(0);
  iSendFirstRequest(desc);
  corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  // A first request that failed has already set m_wFirstReply to 1 through vEndFailed, so Validate
  // is left enabled for another try.
  if (m_wFirstReply == 0) m_validate.EnableWindow(FALSE);
  return TRUE;
}

// The high word of lParam is the handle of the data block, which this window must free, and the
// low word is the request id: 0x01230007 is block 0x0123 of request 7. The factor request follows
// whatever the outcome, so a failed walk still leads to a table.
LRESULT CTblDlg::OnExtraInfoReply(WPARAM wParam, LPARAM lParam) {
  m_wLastResult = WORD(wParam);
  HGLOBAL hpd{WORD(HIWORD(DWORD(lParam)))};
  if (wParam == 0 && hpd) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
    if (p) {
      translator::HpdRef r(p, GlobalSize(hpd));
      HGLOBAL hd(r.Valid() ? r.hpd_descriptor() : 0);
      auto* d = hd ? static_cast<std::uint8_t*>(GlobalLock(hd)) : nullptr;
      if (d) {
        BOOL noMemory = FALSE;
        HGLOBAL table = hEncodeTableFromReply(p, GlobalSize(hpd), d, &noMemory);
        GlobalUnlock(hd);
        if (table) {
          if (auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__))) {
            PopupCopyRef popup(desc);
            // A second reply replaces the table, never leaks it.
            if (popup.encode_table()) corlan::TrackedFree(popup.encode_table(), __FILE__, __LINE__);
            popup.set_encode_table(table);
            corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
          } else {
            corlan::TrackedFree(table, __FILE__, __LINE__);
          }
        } else if (noMemory) {
          MessageBox(GetSafeHwnd(), "Not enough memory.", kGridPopName, MB_OK);
        }
      }
      GlobalUnlock(hpd);
    }
  }
  vFreeHpd(hpd);
  vSendFactorRequest();
  return 0;
}

// Takes the factor from the first row only, then asks for the table, also when this reply failed.
// The band is rebuilt because the encode table it is made from may have changed.
LRESULT CTblDlg::OnExtraInfo2Reply(WPARAM wParam, LPARAM lParam) {
  m_wLastResult = WORD(wParam);
  HGLOBAL hpd{WORD(HIWORD(DWORD(lParam)))};
  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (wParam == 0 && hpd && desc) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
    if (p) {
      translator::HpdRef r(p, GlobalSize(hpd));
      HGLOBAL hd(r.Valid() ? r.hpd_descriptor() : 0);
      auto* d = hd ? static_cast<std::uint8_t*>(GlobalLock(hd)) : nullptr;
      WalkRows rows;
      std::vector<RowObject> objects;
      const std::uint8_t* row = nullptr;
      if (d && bFindWalkRows(p, GlobalSize(hpd), d, &rows)) row = rows.first;
      if (row && bReadRowObjects(d, row, &objects)) {
        for (const RowObject& o : objects)
          if (Contains(o.name, "Factor")) bSetEncodeFactor(PopupCopyRef(desc).encode_table(), WORD(o.integer));
      }
      if (d) GlobalUnlock(hd);
      GlobalUnlock(hpd);
    }
  }
  vFreeHpd(hpd);
  const int sent = desc ? iSendTableRequest(desc, 1) : kAgentNotMade;
  if (desc) {
    vBuildBand(desc);
    corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  }
  if (sent != 0) vEndFailed(wSendFailureCode(sent));
  Invalidate();
  return 0;
}

// ActiveColumn and ActiveRow choose the cell that the later properties act on, so they come first.
// The upper limit is the largest unsigned 32-bit value, which a signed LONG could not hold.
void CTblDlg::vWriteIntegerCell(LONG column, LONG row, const char* text) {
  CSpreadSheet& g = m_spread;
  g.ActiveColumn().SetNum(column);
  g.ActiveRow().SetNum(row);
  g.CellKind().SetNum(2);
  g.CellIntMin().SetText("0");
  g.CellIntMax().SetText("4294967295");
  g.Prop74().SetNum(0);
  g.Prop233().SetNum(1);
  g.CellFillColor().SetNum(kGrey);
  g.CellTextColor().SetNum(g.Prop62().GetNum());
  g.CellText().SetText(text);
}

void CTblDlg::vWriteTextCell(LONG column, LONG row, const char* text, bool coloured) {
  CSpreadSheet& g = m_spread;
  g.ActiveColumn().SetNum(column);
  g.ActiveRow().SetNum(row);
  if (coloured) {
    g.CellFillColor().SetNum(kGrey);
    g.CellTextColor().SetNum(g.Prop62().GetNum());
  }
  g.CellText().SetText(text);
}

// ApplyToBlock is turned off first so that the command acts on this row and not on a block set
// earlier.
void CTblDlg::vDeleteRow(LONG row) {
  CSpreadSheet& g = m_spread;
  g.ApplyToBlock().SetNum(0);
  g.ActiveRow().SetNum(row);
  g.GridCommand().SetNum(5);
  g.RowCount().SetNum(g.RowCount().GetNum() - 1);
}

// Handles one reply row in either of two ways. List 1 appends a grid row, fills its plain columns,
// then computes its function columns. List 2 adds no row: its first object is a key looked up in
// column 1, and the others go into the rows found. FALSE comes only from list 2 on an empty grid;
// a dropped or unmatched row still returns TRUE.
BOOL CTblDlg::bFillRow(const std::uint8_t* descBytes, const std::vector<RowObject>& objects, int list, LONG db,
                       const std::string& rowTemplate) {
  CSpreadSheet& g = m_spread;
  TblDescriptionRef d(const_cast<std::uint8_t*>(descBytes), GlobalSize(m_hDescription));
  PopupCopyRef popup = d.popup();
  std::vector<LONG> rowList;
  if (list == 1) {
    m_print.EnableWindow(TRUE);
    m_save.EnableWindow(TRUE);
    const LONG row = g.RowCount().GetNum() + 1;
    g.RowCount().SetNum(row);
    g.ActiveRow().SetNum(row);
    g.GridCommand().SetNum(7);
    g.ActiveColumn().SetNum(1);
    g.BlockEndColumn().SetNum(d.column_count());
    g.BlockEndRow().SetNum(row);
    g.BlockText().SetText(rowTemplate.c_str());
    // From here the properties act on the whole new row. The flag must be cleared again, or the
    // single-cell writes that follow would spread over the block.
    g.ApplyToBlock().SetNum(1);
    g.CellKind().SetNum(5);
    g.Prop222().SetNum(1);
    g.ApplyToBlock().SetNum(0);
    rowList.push_back(row);
  } else if (g.RowCount().GetNum() <= 0) {
    return FALSE;
  }
  enum { kNone, kIp, kIpx } addrType = kNone;
  bool drop = false;
  for (std::size_t i = 0; i < objects.size() && !drop; ++i) {
    const RowObject& o = objects[i];
    if (list == 1 && o.type == 1 &&
        bFilterDropsRow(o.name.c_str(), o.integer, popup.start_instance().data(), popup.end_instance().data())) {
      drop = true;
      break;
    }
    std::string text = o.text;
    if (o.type == 6 && db > 0 && o.raw.size() >= 6) {
      char hw[64] = {};
      nodebase::HardwareAddressText(db, o.raw.data(), hw);
      text = hw;
    }
    // Remembered for the NetAddr objects that follow in the same row, so AddrType has to stand
    // before NetAddr in the object list; without it the address keeps its converted text.
    if (Contains(o.name, "AddrType")) {
      if (o.text == "ipx") addrType = kIpx;
      else if (o.text == "ip") addrType = kIp;
    }
    // With MatchAll 0 the first row whose column 1 equals the key takes the values, otherwise all
    // such rows do. If rows 2 and 5 both show the key, MatchAll 1 fills both and 0 only row 2.
    if (list == 2 && i == 0) {
      const LONG rows = g.RowCount().GetNum();
      for (LONG r = 1; r <= rows; ++r) {
        LPSTR cell = g.SpreadGetText(1, r);
        if (cell && text == cell) {
          rowList.push_back(r);
          if (!m_wMatchAll) break;
        }
      }
      if (rowList.empty()) return TRUE;
      continue;
    }
    char buf[64];
    // The leading 1 is followed by the four address bytes: 1, 10, 0, 1, 5 becomes 010.000.001.005.
    // With three digits throughout, a sort by text gives the numeric order, as 009 comes before
    // 010.
    if (o.type == 5 && o.raw.size() >= 5 && o.raw[0] == 1) {
      std::snprintf(buf, sizeof buf, "%03d.%03d.%03d.%03d", o.raw[1], o.raw[2], o.raw[3], o.raw[4]);
      text = buf;
    } else if (!bIsNumberType(o.type) && !(o.type == 6 && db > 0) && o.type != 5 && Contains(o.name, "NetAddr")) {
      if (addrType == kIp && o.raw.size() >= 4) {
        std::snprintf(buf, sizeof buf, "%03d.%03d.%03d.%03d", o.raw[0], o.raw[1], o.raw[2], o.raw[3]);
        text = buf;
      } else if (addrType == kIpx && o.raw.size() >= 10) {
        // Four network bytes, a colon and six node bytes, such as 00000012:00001b0a0b0c.
        std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", o.raw[0], o.raw[1], o.raw[2],
                      o.raw[3], o.raw[4], o.raw[5], o.raw[6], o.raw[7], o.raw[8], o.raw[9]);
        text = buf;
      }
    }
    for (WORD c = 1; c <= d.column_count(); ++c) {
      TblColumnRef col = d.column(c);
      if (col.function() || col.object() != o.name) continue;
      for (LONG r : rowList) {
        if (bIsNumberType(o.type)) vWriteIntegerCell(c, r, o.text.c_str());
        else vWriteTextCell(c, r, text.c_str(), false);
      }
    }
  }
  // Function columns come after the plain ones because they read the row through cells. They run
  // from left to right, so a function can read the result of one further left. Columns that only
  // list 2 fills still hold N/A at this point.
  if (list == 1 && !drop) {
    const LONG row = rowList.front();
    GridRow cells(g, row);
    for (WORD c = 1; c <= d.column_count() && !drop; ++c) {
      TblColumnRef col = d.column(c);
      if (!col.function()) continue;
      std::string expr(col.object());
      char fn[kFunctionTextSize];
      int args = iParseExpression(expr.c_str(), fn, int(sizeof fn));
      char out[kFunctionTextSize] = {};
      if (bIsNumericFunction(fn)) {
        LONG v = lNumericFunction(fn, expr.c_str(), args, popup.extra_info_mode(), popup.encode_table(), cells);
        std::snprintf(out, sizeof out, "%ld", long(v));
        vWriteIntegerCell(c, row, out);
      } else if (std::strcmp(fn, "TlvType") == 0 || std::strcmp(fn, "TlvMember") == 0) {
        int kind = std::strcmp(fn, "TlvType") == 0 ? kTlvType : kTlvMember;
        // A failed Tlv function rejects the whole row, whereas a failed MapName just leaves the
        // cell at N/A. An empty result leaves N/A in both cases.
        if (!bTlvFunction(expr.c_str(), args, out, int(sizeof out), kind, cells, m_szSection, m_path.c_str())) {
          drop = true;
          break;
        }
        if (out[0]) vWriteTextCell(c, row, out, true);
      } else if (std::strcmp(fn, "MapName") == 0) {
        if (bMapName(expr.c_str(), args, out, int(sizeof out), cells, m_szSection, m_path.c_str()) && out[0])
          vWriteTextCell(c, row, out, true);
      }
    }
  }
  if (list == 1 && drop) vDeleteRow(rowList.front());
  return TRUE;
}

// Handles the replies of both object lists. The high byte of the code is the status;
// kStDataAreaFull there means that the block holds usable rows and that reposting it can bring
// more. The block is freed on every path but the repost, where the agent object takes it over.
// Fills happen with redrawing off, so the path through them must reach vResortFitAndRedraw.
LRESULT CTblDlg::OnValidateReply(WPARAM wParam, LPARAM lParam) {
  const WORD code = WORD(wParam);
  const WORD id = LOWORD(DWORD(lParam));
  HGLOBAL hpd{WORD(HIWORD(DWORD(lParam)))};
  // An id of 0 in the members means that no request is pending, so a reply with id 0 must never
  // match.
  const bool isTable = id != 0 && id == m_wTableId;
  const bool isSecond = id != 0 && id == m_wSecondId;
  // A reply of a request that Validate replaced, or of another request id, is
  // dropped before it can touch the status.
  if (!isTable && !isSecond) {
    vFreeHpd(hpd);
    return 0;
  }
  m_wLastResult = code;
  const bool overflow = hpd && HIBYTE(code) == translator::kStDataAreaFull;
  if ((code != 0 || !hpd) && !overflow) {
    if (isTable) m_wTableId = 0;
    else m_wSecondId = 0;
    vFreeHpd(hpd);
    if (isTable && m_bContinuing) {
      // The continuation failed: the row held back for it is all there is of it.
      m_bContinuing = false;
      vFillHeldRow();
    }
    vEndFailed(code);  // the box shows the failure, the first request's too
    return 0;
  }
  if (overflow) OutputDebugString("Table Overflow!\n");
  auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
  translator::HpdRef r(p, p ? GlobalSize(hpd) : 0);
  HGLOBAL hd(p && r.Valid() ? r.hpd_descriptor() : 0);
  if (!p || !hd) {
    if (p) GlobalUnlock(hpd);
    vFreeHpd(hpd);
    if (isTable) m_wTableId = 0;
    else m_wSecondId = 0;
    if (isTable && m_bContinuing) {
      m_bContinuing = false;
      vFillHeldRow();
    }
    // A reply nothing can read ends the request as the agent object ends one.
    vEndFailed(wSendFailureCode(kAgentNoMibService));
    return 0;
  }
  CSpreadSheet& g = m_spread;
  g.RedrawEnabled().SetNum(0);
  // The old rows stay on show until the first good reply and are cleared only then, so a failed
  // Validate leaves the last table readable. Setting m_wFirstReply makes a continuation append to
  // the rows instead of clearing them.
  if (isTable && m_wFirstReply == 0) {
    if (g.RowCount().GetNum() > 0) {
      g.ActiveColumn().SetNum(1);
      g.ActiveRow().SetNum(1);
      g.BlockEndColumn().SetNum(-1);
      g.BlockEndRow().SetNum(g.RowCount().GetNum());
      g.ApplyToBlock().SetNum(1);
      g.GridCommand().SetNum(5);
      g.ApplyToBlock().SetNum(0);
      g.RowCount().SetNum(0);
    }
    m_wFirstReply = 1;
    m_lastUpdate = std::time(nullptr);
  }
  auto* d = static_cast<std::uint8_t*>(GlobalLock(hd));
  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (d && desc) {
    TblDescriptionRef dr(desc, GlobalSize(m_hDescription));
    WalkRows rows;
    bFindWalkRows(p, GlobalSize(hpd), d, &rows);
    const std::string rowTemplate = isTable ? RowTemplate(dr) : std::string();
    g.Prop28().SetNum(0);
    const LONG db = rows.count > 0 || !m_heldRow.empty() ? OpenReadLockedDeviceDb() : 0;
    // The row held back from the reply before: a continuation that starts again
    // at it (a ranged walk) brings it anew and it is dropped; one that starts
    // after it (a walk of a table indexed by a tail) does not, and it is shown.
    std::vector<RowObject> held;
    if (isTable) {
      held = std::move(m_heldRow);
      m_heldRow.clear();
    }
    std::vector<RowObject> objects;
    for (WORD i = 0; i < rows.count; ++i) {
      if (!bReadRowObjects(d, rows.first + DWORD(i) * rows.stride, &objects)) continue;
      // The first readable row settles the held one. Say A, B, C overflow: A and B are shown and C
      // is held. If the next reply is C, D, the new C replaces the held one; if it is D, E, the
      // held C is written before D.
      if (!held.empty()) {
        if (!bSameRow(held, objects)) bFillRow(desc, held, 1, db, rowTemplate);
        held.clear();
      }
      // The walk goes on from the last row it holds; that row may come again.
      if (isTable && overflow && i + 1 == rows.count) {
        m_heldRow = std::move(objects);
        objects.clear();
        break;
      }
      if (!bFillRow(desc, objects, isTable ? 1 : 2, db, rowTemplate)) break;
    }
    if (!held.empty()) bFillRow(desc, held, 1, db, rowTemplate);  // nothing came after it
    CloseDeviceDb(db);
  }
  if (d) GlobalUnlock(hd);
  GlobalUnlock(hpd);
  int secondFailed = 0;
  // List 2 is asked for only when list 1 has come in full, as its values need rows to merge into.
  // An overflowing block is not freed here, because it is what the repost sends.
  if (!overflow) {
    vFreeHpd(hpd);
    if (desc && isTable && TblDescriptionRef(desc, GlobalSize(m_hDescription)).list2_count() > 0) {
      if ((secondFailed = iSendTableRequest(desc, 2)) != 0) m_wSecondId = 0;
    }
  }
  if (desc) corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  // Also turns redrawing back on, which was switched off before the rows were cleared and filled.
  vResortFitAndRedraw();
  if (overflow) {
    WORD* slot = isTable ? &m_wTableId : &m_wSecondId;
    m_bContinuing = isTable;
    // A failed repost has already freed the HPD in the agent server.
    if (!m_pAgent) vFreeHpd(hpd);
    const int reposted =
        m_pAgent ? m_pAgent->iRepostRequest(0, RegisterWindowMessage(kValidateMessage), hpd, slot, 5, GetSafeHwnd())
                 : kAgentNotMade;
    if (reposted != 0) {
      // Nothing is pending any more: the box must not say more is coming.
      *slot = 0;
      if (isTable) {
        m_bContinuing = false;
        vFillHeldRow();
      }
      vEndFailed(wSendFailureCode(reposted));
    }
  } else {
    if (isTable) {
      m_wTableId = 0;
      m_bContinuing = false;
    } else {
      m_wSecondId = 0;
    }
    // Validate can be used again while list 2 is still on its way: pressing it clears m_wSecondId,
    // and the late reply is then dropped by its id.
    m_validate.EnableWindow(TRUE);
    // The merged columns would stay "N/A" with the box green.
    if (secondFailed != 0) vEndFailed(wSendFailureCode(secondFailed));
  }
  return 1;
}

// Writes the held row when no continuation will come to settle it, as after a refused repost. The
// member is emptied first, so the row cannot be written a second time.
void CTblDlg::vFillHeldRow() {
  if (m_heldRow.empty()) return;
  std::vector<RowObject> objects = std::move(m_heldRow);
  m_heldRow.clear();
  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (!desc) return;
  CSpreadSheet& g = m_spread;
  g.RedrawEnabled().SetNum(0);
  const LONG db = OpenReadLockedDeviceDb();
  bFillRow(desc, objects, 1, db, RowTemplate(TblDescriptionRef(desc, GlobalSize(m_hDescription))));
  CloseDeviceDb(db);
  corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  vResortFitAndRedraw();
}

void CTblDlg::vResortFitAndRedraw() {
  // The kept column is cleared first, so the sort is redone with the new rows.
  const LONG keep = m_lSortColumn;
  m_lSortColumn = 0;
  SortByColumn(keep ? keep : 1);
  vFitAndShrink();
  m_spread.RedrawEnabled().SetNum(1);
  Invalidate();
}

// Does nothing for the column already sorted, so a double-click on it neither sorts again nor
// reverses the order. The block starts at row 1, which keeps the headings in row 0 out of the
// sort. Keys 2 and 3 are switched off.
void CTblDlg::SortByColumn(LONG column) {
  if (m_lSortColumn == column) return;
  m_lSortColumn = column;
  CSpreadSheet& g = m_spread;
  g.ActiveColumn().SetNum(1);
  g.ActiveRow().SetNum(1);
  g.BlockEndColumn().SetNum(-1);
  g.BlockEndRow().SetNum(-1);
  g.SortMode().SetNum(0);
  g.SortKeyColumn(1).SetNum(column);
  g.SortKeyDirection(1).SetNum(1);
  g.SortKeyDirection(2).SetNum(0);
  g.SortKeyDirection(3).SetNum(0);
  g.GridCommand().SetNum(25);
  const LONG columns = g.ColumnCount().GetNum();
  for (LONG c = 1; c <= columns; ++c) {
    g.ActiveColumn().SetNum(c);
    g.ActiveRow().SetNum(0);
    g.Prop5().SetNum(c == column ? 1 : 0);
  }
}

// Gives the grid's place in client pixels. Only the size is taken from the screen rectangle, as a
// difference, so no conversion to client coordinates is needed.
RECT CTblDlg::GridRect() const {
  // The grid keeps the top-left corner its template gave it.
  RECT r = win::DialogUnitsToPixels(0, 40, 213, 96);
  HWND grid = ::GetDlgItem(GetSafeHwnd(), IDC_SPREAD1);
  if (!grid) return r;
  RECT screen{};
  ::GetWindowRect(grid, &screen);
  return RECT{r.left, r.top, r.left + (screen.right - screen.left), r.top + (screen.bottom - screen.top)};
}

// Fits the visible columns to their contents, adds up the extent and takes surplus space off the
// dialog. It never enlarges: a spareW of 40 with a spareH of -10 narrows the window by 40 and
// leaves its height.
void CTblDlg::vFitAndShrink() {
  CSpreadSheet& g = m_spread;
  const LONG columns = g.ColumnCount().GetNum();
  LONG width = 0;
  for (LONG c = 1; c <= columns; ++c) {
    g.ActiveColumn().SetNum(c);
    if (g.ColumnHidden().GetNum() == 1) continue;
    const float w = g.ColumnContentWidth().GetFloat() + 1.5f;
    g.ColumnWidth().SetFloat(w);
    LONG twips = 0;
    g.SpreadColWidthToTwips(w, &twips);
    width += twips;
  }
  LONG height = 0;
  const LONG rows = g.RowCount().GetNum();
  // Starts at 0 so that the heading row counts towards the height.
  for (LONG r = 0; r <= rows; ++r) {
    g.ActiveRow().SetNum(r);
    LONG twips = 0;
    g.SpreadRowHeightToTwips(r, g.RowHeight().GetFloat(), &twips);
    height += twips;
  }
  HDC dc = ::GetDC(GetSafeHwnd());
  const int lpx = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  const int lpy = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ::ReleaseDC(GetSafeHwnd(), dc);
  // A twip is 1/1440 inch: 7200 twips at 96 dots per inch are 480 pixels. 9600 twips would be 640
  // and are held to 500, so a large table does not set the window's size.
  m_lContentWidth = std::clamp<LONG>(width * lpx / 1440, 0, 500);
  m_lContentHeight = std::clamp<LONG>(height * lpy / 1440, 0, 360);
  RECT client{};
  GetClientRect(&client);
  const RECT grid = GridRect();
  const LONG spareW = (client.right - client.left) - m_lContentWidth - grid.left - GetSystemMetrics(SM_CXVSCROLL);
  const LONG spareH = (client.bottom - client.top) - m_lContentHeight - grid.top - GetSystemMetrics(SM_CYHSCROLL) -
                      kBandHeight;
  if (spareW > 0 || spareH > 0) {
    RECT w{};
    GetWindowRect(&w);
    // Resizing the window brings on OnSize, which fits the grid into the new client area.
    MoveWindow(w.left, w.top, (w.right - w.left) - std::max<LONG>(spareW, 0),
               (w.bottom - w.top) - std::max<LONG>(spareH, 0), TRUE);
  }
}

// Stretches the grid to the right edge and leaves 19 pixels below it for the status band. A window
// lower than that gives height 0, not a negative one. Minimizing is skipped, so the grid keeps its
// size.
void CTblDlg::OnSize(UINT nType, int cx, int cy) {
  if (nType == kSizeMinimized) return;
  HWND grid = ::GetDlgItem(GetSafeHwnd(), IDC_SPREAD1);
  if (grid) {
    const RECT r = GridRect();
    ::MoveWindow(grid, r.left, r.top, cx - r.left, std::max(0, int(cy - r.top - 19)), TRUE);
  }
  Invalidate();
}

// The order of the tests matters: waiting comes first, so an old error does not show while a new
// request runs. A zero result is green without text, and what remains is red. colour may be null.
std::string CTblDlg::StatusText(COLORREF* colour) const {
  const BYTE status = HIBYTE(m_wLastResult);
  if (m_wFirstReply == 0 || status == translator::kStDataAreaFull) {
    if (colour) *colour = kBlue;
    return status == translator::kStDataAreaFull ? "Get more info..." : "  Get...";
  }
  if (m_wLastResult == 0) {
    if (colour) *colour = kGreen;
    return "";
  }
  if (colour) *colour = kRed;
  if (status == 52) return "Invalid objects";
  if (status == translator::kStTimeout) return "  Time out";
  // A failure of the agent object itself (its code without a record status,
  // such as 103 for a result nothing can read) shows its own code.
  const int shown = status != 0 ? status : LOBYTE(m_wLastResult);
  char text[32];
  std::snprintf(text, sizeof text, " Error(%d)", shown);
  return text;
}

// Shadow at the top and left with highlight at the bottom and right makes the box look pressed in.
// Empty text leaves just the filled box, which is how a good result appears as plain green.
void CTblDlg::vSunkenBox(HDC dc, RECT box, const char* text, COLORREF fill, COLORREF textColour, UINT align) {
  HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
  RECT top{box.left, box.top, box.right, box.top + 1}, left{box.left, box.top, box.left + 1, box.bottom};
  RECT bottom{box.left, box.bottom - 1, box.right, box.bottom}, right{box.right - 1, box.top, box.right, box.bottom};
  FillRect(dc, &top, shadow);
  FillRect(dc, &left, shadow);
  FillRect(dc, &bottom, light);
  FillRect(dc, &right, light);
  DeleteObject(HGDIOBJ(shadow.value()));
  DeleteObject(HGDIOBJ(light.value()));
  RECT inside{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  HBRUSH brush = CreateSolidBrush(fill);
  FillRect(dc, &inside, brush);
  DeleteObject(HGDIOBJ(brush.value()));
  if (text && *text) {
    RECT t{box.left + 2, box.top + 1, box.right - 2, box.bottom - 1};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColour);
    DrawText(dc, text, -1, &t, align | DT_BOTTOM | DT_SINGLELINE);
  }
}

void CTblDlg::vPaintBands(HDC dc) {
  // The old font is selected back at the end, because a font must not be deleted while it is
  // selected in a device context, and the destructor deletes m_hFont.
  HGDIOBJ oldFont = m_hFont ? SelectObject(dc, HGDIOBJ(m_hFont.value())) : HGDIOBJ();
  RECT client{};
  GetClientRect(&client);
  const RECT grid = GridRect();
  // Top band: a 3-D line, then the device and index in words.
  const int top = grid.top - 22;
  HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
  RECT l1{client.left, top, client.right, top + 1}, l2{client.left, top + 1, client.right, top + 2};
  FillRect(dc, &l1, shadow);
  FillRect(dc, &l2, light);
  DeleteObject(HGDIOBJ(shadow.value()));
  DeleteObject(HGDIOBJ(light.value()));
  RECT band{client.left, top, client.right, top + kBandHeight};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x000000);
  DrawText(dc, m_szBand, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Bottom band: status, total, last update.
  const int y = client.bottom - kBandHeight + 2;
  COLORREF colour = kBlue;
  std::string status = StatusText(&colour);
  vSunkenBox(dc, RECT{4, y, 80, y + 16}, status.c_str(), colour, kWhite, DT_LEFT);
  char total[32];
  std::snprintf(total, sizeof total, "Total: %ld", long(m_spread.RowCount().GetNum()));
  vSunkenBox(dc, RECT{84, y, 160, y + 16}, total, GetSysColor(COLOR_BTNFACE), kDarkBlue, DT_LEFT);
  char when[64] = {};
  std::tm local{};
  localtime_r(&m_lastUpdate, &local);
  std::strftime(when, sizeof when, "%x , %X ", &local);
  vSunkenBox(dc, RECT{164, y, 280, y + 16}, when, GetSysColor(COLOR_BTNFACE), 0x000000, DT_CENTER);
  if (oldFont) SelectObject(dc, oldFont);
}

// BeginPaint and EndPaint must pair even when nothing is drawn, since they mark the area as
// painted; otherwise WM_PAINT would keep coming.
void CTblDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(GetSafeHwnd(), &ps);
  if (dc) {
    if (IsIconic()) {
      RECT client{};
      GetClientRect(&client);
      HBRUSH desk = CreateSolidBrush(GetSysColor(COLOR_BACKGROUND));
      FillRect(dc, &client, desk);
      DeleteObject(HGDIOBJ(desk.value()));
      DrawIcon(dc, 0, 0, LoadIconId(AfxGetInstanceHandle(), 2));
    } else {
      vPaintBands(dc);
    }
  }
  EndPaint(GetSafeHwnd(), &ps);
}

void CTblDlg::vRepaintBottom() {
  RECT client{};
  GetClientRect(&client);
  RECT bottom{client.left, client.bottom - kBandHeight, client.right, client.bottom};
  InvalidateRect(&bottom);
}

HBRUSH CTblDlg::OnCtlColor(HDC hDC, CWnd* pWnd, UINT nCtlColor) {
  if (IsIconic()) return HBRUSH();
  return CDialog::OnCtlColor(hDC, pWnd, nCtlColor);
}

// Argument 0 is the row and 1 the column. Only a double-click in heading row 0, at column 1 or
// beyond, sorts; a missing argument is ignored.
void CTblDlg::OnGridDblClick(UINT, int, CWnd*, LPVOID lpParams) {
  auto* event = static_cast<const VBXEVENT*>(lpParams);
  const LONG* row = AfxVbxEventArg<LONG>(event, 0);
  const LONG* column = AfxVbxEventArg<LONG>(event, 1);
  if (!row || !column || *row != 0 || *column < 1) return;
  m_spread.RedrawEnabled().SetNum(0);
  SortByColumn(*column);
  vFitAndShrink();
  m_spread.RedrawEnabled().SetNum(1);
}

// Nothing is answered here, because bFillRow computes the function columns and writes the results
// into the cells itself.
void CTblDlg::OnGridCustomFunction(UINT, int, CWnd*, LPVOID) {}

// Starts the whole chain again, the extra-info walk included. With both ids at 0, list replies
// still under way from before no longer match and are dropped.
void CTblDlg::OnValidate() {
  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (!desc) return;
  vAssignTarget(desc);
  PopupCopyRef popup(desc);
  if ((popup.aid(1) == 0 || popup.aid(2) == 0 || popup.aid(3) == 0) && m_pAgent && m_pAgent->iIdentifyAgent() != 0) {
    corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
    return;
  }
  m_wTableId = 0;
  m_wSecondId = 0;
  m_bContinuing = false;
  m_heldRow.clear();
  // Set before the send: if that fails, vEndFailed puts m_wFirstReply back to 1 and enables
  // Validate again, and these two lines must not undo it.
  m_wFirstReply = 0;
  m_validate.EnableWindow(FALSE);
  iSendFirstRequest(desc);
  corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  vRepaintBottom();
}

// The title is copied out so that the description can be unlocked early. GridCommand 13 starts the
// printing with the properties as they stand, so it has to come last.
void CTblDlg::OnPrint() {
  auto* desc = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__));
  if (!desc) return;
  std::string title(PopupCopyRef(desc).title());
  corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
  char abort[128];
  std::snprintf(abort, sizeof abort, "Printing %s in progress...", title.c_str());
  char caption[160] = {};
  GetWindowText(caption, int(sizeof caption));
  CSpreadSheet& g = m_spread;
  g.PrintAbortMsg().SetText(abort);
  g.PrintHeader().SetText(caption);
  g.PrintFooter().SetText("");
  g.PrintJobName().SetText(caption);
  g.Prop135().SetNum(0);
  g.Prop137().SetNum(0);
  g.Prop136().SetNum(0);
  g.Prop138().SetNum(0);
  g.Prop129().SetNum(1);
  g.Prop130().SetNum(0);
  g.Prop126().SetNum(1);
  g.Prop152().SetNum(1);
  g.Prop128().SetNum(1);
  g.Prop134().SetNum(1);
  g.Prop133().SetNum(1);
  g.Prop127().SetNum(1);
  g.Prop131().SetNum(0);
  g.Prop132().SetNum(0);
  g.GridCommand().SetNum(13);
}

void CTblDlg::OnSave() {
  CFileDialog dlg(FALSE, "tab", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Tab Files (*.TAB)|*.tab||", this);
  dlg.m_ofn.lpstrTitle = "Save to Tab File";
  if (dlg.DoModal() != IDOK) return;
  CString path = dlg.GetPathName();
  OutputDebugString(static_cast<const char*>(path));
  OutputDebugString("\n");
  CSpreadSheet& g = m_spread;
  g.ActiveColumn().SetNum(1);
  g.ActiveRow().SetNum(1);
  g.BlockEndColumn().SetNum(-1);
  g.BlockEndRow().SetNum(-1);
  if (!g.SpreadSaveTabFile(static_cast<const char*>(path)))
    MessageBox(GetSafeHwnd(), "The tab file could not be written.", kGridPopName, MB_OK | MB_ICONEXCLAMATION);
}

// The dialog is modeless, so the EndDialog of the base class would only hide it; OnClose destroys
// the window.
void CTblDlg::OnCancel() { OnClose(); }

void CTblDlg::OnDestroy() {
  // Replies still queued for this window would be dropped with it, and the
  // HPDs they carry would never be freed.
  const UINT replies[] = {RegisterWindowMessage(kValidateMessage), RegisterWindowMessage(kExtraInfoMessage),
                          RegisterWindowMessage(kExtraInfo2Message)};
  for (UINT reply : replies) {
    MSG msg{};
    // A task being ended is handed a quit message instead: that ends the search.
    for (int guard = 0; guard < 0x10000 && ::PeekMessage(&msg, GetSafeHwnd(), reply, reply, PM_REMOVE | PM_NOYIELD) &&
                        msg.message == reply;
         ++guard)
      vFreeHpd(HGLOBAL{WORD(HIWORD(DWORD(msg.lParam)))});
  }
  CDialog::OnDestroy();
}

// Destroys the window but not this object: the owning CTagObject reports it gone through
// bDialogGone and deletes it later. The handles are zeroed because the destructor goes through the
// same releases.
void CTblDlg::OnClose() {
  for (DWORD& t : m_workTokens) {
    if (t) win::ReleaseFarToken(t);
    t = 0;
  }
  if (m_hWork) {
    corlan::TrackedUnlock(m_hWork, __FILE__, __LINE__);
    corlan::TrackedFree(m_hWork, __FILE__, __LINE__);
    m_hWork = HGLOBAL();
  }
  DestroyWindow();
}
