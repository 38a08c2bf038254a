#include "ipseed/reservedlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corlan/corlan.h"
#include "ipseed/iprange.h"
#include "ipseed/mainfrm.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/tokens.h"
#include "win/window.h"
#include "win/winhelp.h"

namespace ipseed {

namespace {

constexpr DWORD kHelpContext = 6;

// A decimal number of 1 to maxDigits digits; -1 otherwise.
long Number(const std::string& text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return -1;
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

char ClassLetter(int c) { return c == kClassA ? 'A' : c == kClassB ? 'B' : 'C'; }

void ClassMask(const std::uint8_t* addr, std::uint8_t* mask) { bMaskFromSubnetBits(addr, 0, mask); }

}  // namespace

void vRegisterReserveTemplate() {
  win::DialogTemplate t;
  t.caption = "Reserve Blocks of IP Addresses";
  t.cx = 240;
  t.cy = 170;
  const DWORD edit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  const DWORD radio = WS_VISIBLE | WS_TABSTOP | BS_RADIOBUTTON;
  t.items = {
      {"STATIC", 0xFFFF, "Starting IP :", 6, 8, 50, 10, WS_VISIBLE},
      {"EDIT", IDC_RS_START, "0.0.0.0", 60, 6, 70, 12, edit},
      {"STATIC", IDC_RS_CLASS, "", 136, 8, 60, 10, WS_VISIBLE},
      {"BUTTON", IDC_RS_BY_COUNT, "Number of IP in block", 6, 26, 100, 12, radio},
      {"EDIT", IDC_RS_COUNT, "1", 110, 26, 30, 12, edit},
      {"BUTTON", IDC_RS_BY_LAST, "Last IP : ", 6, 42, 100, 12, radio},
      {"EDIT", IDC_RS_LAST, "0", 110, 42, 30, 12, edit},
      {"BUTTON", IDC_RS_MULTI, "Multiple Subnets", 6, 62, 80, 12, radio},
      {"BUTTON", IDC_RS_NOSUB, "No Subnetting", 90, 62, 80, 12, radio},
      {"EDIT", IDC_RS_BITS, "0", 6, 78, 20, 12, edit},
      {"STATIC", 0xFFFF, "bit subnet mask", 30, 80, 60, 10, WS_VISIBLE},
      {"STATIC", IDC_RS_MASK_LABEL, "Subnet Mask:", 96, 80, 50, 10, WS_VISIBLE},
      {"STATIC", IDC_RS_MASK, "", 148, 80, 70, 10, WS_VISIBLE},
      {"STATIC", 0xFFFF, "Select the subnets", 6, 96, 80, 10, WS_VISIBLE},
      {"LISTBOX", IDC_RS_SUBNETS, "", 6, 106, 120, 40, WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_MULTIPLESEL},
      {"STATIC", IDC_RS_ENTRIES, "0 Total/0 selected", 130, 106, 80, 10, WS_VISIBLE},
      {"BUTTON", IDC_RS_CLASS_LEVEL, "Class Level >>", 130, 130, 60, 14, WS_VISIBLE | WS_TABSTOP},
      {"STATIC", IDC_RS_REPEAT_LABEL, "Repeat the IP blocks at class address level", 6, 150, 200, 10, WS_VISIBLE},
      {"BUTTON", IDOK, "OK", 196, 6, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Cancel", 196, 24, 40, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", IDC_RS_HELP, "Help", 196, 42, 40, 14, WS_VISIBLE | WS_TABSTOP},
      // Below the first height: shown by "Class Level >>".
      {"STATIC", IDC_RS_REPEAT_PROMPT, "Enter the repetition count :", 6, 176, 100, 10, WS_VISIBLE | WS_DISABLED},
      {"EDIT", IDC_RS_REPEAT, "1", 110, 174, 20, 12, edit | WS_DISABLED},
      {"STATIC", IDC_RS_EXPLAIN1, "", 6, 192, 228, 20, WS_VISIBLE | WS_DISABLED},
      {"STATIC", IDC_RS_EXPLAIN2, "", 6, 214, 228, 20, WS_VISIBLE | WS_DISABLED},
  };
  win::RegisterDialogTemplate(kProgramName, IDD_RESERVE_IP, t);
  win::RegisterStringTable(
      kProgramName,
      {{IDS_CLASS_LEVEL_1,
        "You have entered a class %c address, you may specify a repetition count to automatically reserve IP blocks "
        "using the starting IP and the class level subsequent IPs."},
       {IDS_CLASS_LEVEL_2,
        "e.g. starting IP of %s and repetition count of %d means we'll be doing %s, ..., %s"}});
}

BEGIN_MESSAGE_MAP(CReserveIpDlg, CDialog)
  ON_EN_KILLFOCUS(IDC_RS_START, OnKillStart)
  ON_EN_KILLFOCUS(IDC_RS_COUNT, OnKillCount)
  ON_EN_KILLFOCUS(IDC_RS_LAST, OnKillLast)
  ON_EN_KILLFOCUS(IDC_RS_BITS, OnKillBits)
  ON_EN_KILLFOCUS(IDC_RS_REPEAT, OnKillRepeat)
  ON_BN_CLICKED(IDC_RS_BY_COUNT, OnByCount)
  ON_BN_CLICKED(IDC_RS_BY_LAST, OnByLast)
  ON_BN_CLICKED(IDC_RS_MULTI, OnMulti)
  ON_BN_CLICKED(IDC_RS_NOSUB, OnNoSubnet)
  ON_BN_CLICKED(IDC_RS_CLASS_LEVEL, OnClassLevel)
  ON_BN_CLICKED(IDC_RS_HELP, OnHelp)
  ON_WM_PARENTNOTIFY()
  ON_REGISTERED_MESSAGE(kReserveDlgMessage, OnFieldError)
END_MESSAGE_MAP()

CReserveIpDlg::CReserveIpDlg(CIpRange* pRange, CWnd* pParent) : CDialog(IDD_RESERVE_IP, pParent), m_pRange(pRange) {
  vEmptyIp(m_start.bytes.data());
  vEmptyIp(m_last.bytes.data());
  vEmptyIp(m_mask.bytes.data());
  m_strStart = "0.0.0.0";
  m_strCount = "1";
  m_strLast = "0";
  m_strBits = "0";
  m_strRepeat = "1";
  if (!pRange) return;
  m_start = corlan::NetAddr();
  std::memcpy(m_start.bytes.data(), pRange->Start(), corlan::kNetAddrSize);
  m_wCount = pRange->wCount();
  m_last = pRange->Last();
  m_wLastByte = m_last.bytes[4];
  std::memcpy(m_mask.bytes.data(), pRange->Subnet()->Class()->Mask(), corlan::kNetAddrSize);
  m_wSubnetBits = wSubnetBits(m_start.bytes.data(), m_mask.bytes.data());
  m_bMultiSubnet = m_wSubnetBits != 0;
  m_iClass = iIpClass(m_start.bytes.data());
  m_strStart = IpText(m_start.bytes.data());
  m_strCount = std::to_string(m_wCount);
  m_strLast = std::to_string(m_wLastByte);
  m_strBits = std::to_string(m_wSubnetBits);
}

void CReserveIpDlg::ShowClass() {
  char text[32];
  std::snprintf(text, sizeof text, "( Class %c )", ClassLetter(m_iClass));
  SetDlgItemText(IDC_RS_CLASS, m_iClass ? text : "");
}

BOOL CReserveIpDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CIpSeedApp* app = pIpSeedApp();
  if (!app || app->wContextHelp() == 0) ::ShowWindow(::GetDlgItem(m_hWnd, IDC_RS_HELP), SW_HIDE);
  SetDlgItemText(IDC_RS_START, m_strStart.c_str());
  SetDlgItemText(IDC_RS_BITS, m_strBits.c_str());
  if (m_pRange) {
    ShowClass();
    RefreshSize();
    SetSubnetControls();
    for (WORD id : {IDC_RS_MULTI, IDC_RS_NOSUB, IDC_RS_BITS, IDC_RS_MASK_LABEL, IDC_RS_MASK, IDC_RS_SUBNETS,
                    IDC_RS_CLASS_LEVEL, IDC_RS_REPEAT_LABEL})
      ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
    return TRUE;
  }
  RefreshSize();
  SetSubnetControls();
  HWND start = ::GetDlgItem(m_hWnd, IDC_RS_START);
  ::SetFocus(start);
  ::SendMessage(start, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  return FALSE;
}

void CReserveIpDlg::ReadFields() {
  auto read = [&](WORD id) {
    char text[64] = {};
    GetDlgItemText(id, text, int(sizeof text));
    return std::string(text);
  };
  m_strStart = read(IDC_RS_START);
  m_strCount = read(IDC_RS_COUNT);
  m_strLast = read(IDC_RS_LAST);
  m_strBits = read(IDC_RS_BITS);
  m_strRepeat = read(IDC_RS_REPEAT);
}

void CReserveIpDlg::Report(WORD id, const char* text) {
  m_bValidating = true;
  m_strError = text;
  const DWORD token = win::MakeFarToken(m_strError.data(), DWORD(m_strError.size() + 1));
  if (!::PostMessage(m_hWnd, RegisterWindowMessage(kReserveDlgMessage), id, LPARAM(token))) {
    win::ReleaseFarToken(token);
    m_bValidating = false;
  }
}

BOOL CReserveIpDlg::bCheckField(WORD id, bool report) {
  const char* error = nullptr;
  const BYTE startLast = m_start.bytes[4];
  switch (id) {
    case IDC_RS_START: {
      corlan::NetAddr a;
      const bool parsed = corlan::TextToNetAddr(a.bytes.data(), m_strStart.c_str()) != 0 &&
                          corlan::GetNetAddrKind(a.bytes.data()) == 1 && !corlan::bIsAddrNull(a.bytes.data());
      // 0.x.x.x names this network and 224 and up are no host addresses.
      if (!parsed || a.bytes[1] == 0 || a.bytes[1] >= 224) {
        error = "Please enter a valid starting IP address";
        break;
      }
      m_start = a;
      m_iClass = iIpClass(a.bytes.data());
      break;
    }
    case IDC_RS_COUNT: {
      const long v = Number(m_strCount, 3);
      if (v < 1 || startLast + v > 255) error = "Please enter a valid IP block count";
      else m_wCount = WORD(v);
      break;
    }
    case IDC_RS_LAST: {
      const long v = Number(m_strLast, 3);
      if (v < 1 || v > 254 || v < startLast) error = "Please enter a valid IP block end address";
      else m_wLastByte = WORD(v);
      break;
    }
    case IDC_RS_BITS: {
      const long v = Number(m_strBits, 2);
      if (v < 0 || (v == 0 && m_strBits != "0") || v > 10) error = "Please enter a number between 0 and 10";
      // A class C network has 8 host bits, so at most 7 make subnets.
      else if (m_iClass == kClassC && v > 7) error = "Please enter a number between 0 and 7";
      else m_wSubnetBits = WORD(v);
      break;
    }
    case IDC_RS_REPEAT: {
      const long v = Number(m_strRepeat, 2);
      if (v < 1 || v > 8) error = "Please enter a number between 1 and 8";
      else m_wRepeat = WORD(v);
      break;
    }
    default:
      break;
  }
  if (error && report) Report(id, error);
  return error ? FALSE : TRUE;
}

void CReserveIpDlg::OnKillStart() {
  if (m_bCancelPressed || m_bValidating) return;
  ReadFields();
  if (!bCheckField(IDC_RS_START, true)) return;
  ShowClass();
  RefreshSize();
}

void CReserveIpDlg::OnKillCount() {
  if (m_bCancelPressed || m_bValidating) return;
  ReadFields();
  if (!bCheckField(IDC_RS_COUNT, true)) return;
  vIpFromNumber(m_last.bytes.data(), dwIpNumber(m_start.bytes.data()) + m_wCount - 1);
  SetDlgItemText(IDC_RS_LAST, std::to_string(m_last.bytes[4]).c_str());
}

void CReserveIpDlg::OnKillLast() {
  if (m_bCancelPressed || m_bValidating) return;
  ReadFields();
  if (!bCheckField(IDC_RS_LAST, true)) return;
  m_wCount = WORD(m_wLastByte - m_start.bytes[4] + 1);
  vIpFromNumber(m_last.bytes.data(), dwIpNumber(m_start.bytes.data()) + m_wCount - 1);
  SetDlgItemText(IDC_RS_COUNT, std::to_string(m_wCount).c_str());
}

void CReserveIpDlg::OnKillBits() {
  if (m_bCancelPressed || m_bValidating) return;
  ReadFields();
  if (!bCheckField(IDC_RS_BITS, true)) return;
  m_bMultiSubnet = m_wSubnetBits != 0;
  SetSubnetControls();
}

void CReserveIpDlg::OnKillRepeat() {
  if (m_bCancelPressed || m_bValidating) return;
  ReadFields();
  bCheckField(IDC_RS_REPEAT, true);
}

LRESULT CReserveIpDlg::OnFieldError(WPARAM wParam, LPARAM lParam) {
  const char* text = win::ResolveFar<const char>(DWORD(lParam));
  const std::string shown = text ? text : m_strError;
  win::ReleaseFarToken(DWORD(lParam));
  AfxMessageBox(shown.c_str(), MB_OK);
  HWND field = ::GetDlgItem(m_hWnd, WORD(wParam));
  ::SetFocus(field);
  ::SendMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  m_bValidating = false;
  return 0;
}

void CReserveIpDlg::RefreshSize() {
  SetDlgItemText(IDC_RS_COUNT, std::to_string(m_wCount).c_str());
  CheckDlgButton(IDC_RS_BY_COUNT, 1);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RS_COUNT), TRUE);
  CheckDlgButton(IDC_RS_BY_LAST, 0);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RS_LAST), FALSE);
  const std::string start = IpText(m_start.bytes.data());
  SetDlgItemText(IDC_RS_BY_LAST, ("Last IP : " + start.substr(0, start.rfind('.') + 1)).c_str());
  SetDlgItemText(IDC_RS_LAST, std::to_string(m_start.bytes[4] + m_wCount - 1).c_str());
  vIpFromNumber(m_last.bytes.data(), dwIpNumber(m_start.bytes.data()) + m_wCount - 1);
}

void CReserveIpDlg::OnByCount() {
  if (m_bValidating) return;
  HWND count = ::GetDlgItem(m_hWnd, IDC_RS_COUNT);
  ::EnableWindow(count, TRUE);
  ::SetFocus(count);
  ::SendMessage(count, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RS_LAST), FALSE);
  CheckDlgButton(IDC_RS_BY_COUNT, 1);
  CheckDlgButton(IDC_RS_BY_LAST, 0);
}

void CReserveIpDlg::OnByLast() {
  if (m_bValidating) return;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RS_COUNT), FALSE);
  HWND last = ::GetDlgItem(m_hWnd, IDC_RS_LAST);
  ::EnableWindow(last, TRUE);
  ::SetFocus(last);
  CheckDlgButton(IDC_RS_BY_COUNT, 0);
  CheckDlgButton(IDC_RS_BY_LAST, 1);
}

void CReserveIpDlg::OnMulti() {
  if (m_bValidating) return;
  m_bMultiSubnet = TRUE;
  SetSubnetControls();
  HWND bits = ::GetDlgItem(m_hWnd, IDC_RS_BITS);
  ::SetFocus(bits);
  ::SendMessage(bits, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

void CReserveIpDlg::OnNoSubnet() {
  if (m_bValidating) return;
  m_bMultiSubnet = FALSE;
  SetSubnetControls();
}

void CReserveIpDlg::SetSubnetControls() {
  if (m_bMultiSubnet) FillSubnetList();
  for (WORD id : {IDC_RS_BITS, IDC_RS_MASK_LABEL, IDC_RS_MASK, IDC_RS_SUBNETS})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), m_bMultiSubnet);
  CheckDlgButton(IDC_RS_MULTI, m_bMultiSubnet ? 1 : 0);
  CheckDlgButton(IDC_RS_NOSUB, m_bMultiSubnet ? 0 : 1);
}

void CReserveIpDlg::FillSubnetList() {
  if (m_wSubnetBits == 0) return;
  corlan::NetAddr mask;
  if (!bMaskFromSubnetBits(m_start.bytes.data(), m_wSubnetBits, mask.bytes.data())) return;
  m_mask = mask;
  SetDlgItemText(IDC_RS_MASK, IpText(mask.bytes.data()).c_str());
  corlan::NetAddr own = m_start;
  vMaskIp(own.bytes.data(), mask.bytes.data());
  HWND list = ::GetDlgItem(m_hWnd, IDC_RS_SUBNETS);
  ::SendMessage(list, LB_RESETCONTENT, 0, 0);
  const unsigned subnets = 1u << m_wSubnetBits;
  char text[32];
  std::snprintf(text, sizeof text, "%u entries", subnets);
  SetDlgItemText(IDC_RS_ENTRIES, text);
  const int hostBits = (m_iClass == kClassA ? 24 : m_iClass == kClassB ? 16 : 8) - int(m_wSubnetBits);
  const DWORD step = DWORD(1) << hostBits;
  corlan::NetAddr net = m_start;
  vClassNetwork(net.bytes.data());
  DWORD address = dwIpNumber(net.bytes.data());
  for (unsigned i = 0; i < subnets; ++i, address += step) {
    corlan::NetAddr s;
    vIpFromNumber(s.bytes.data(), address);
    const std::string t = IpText(s.bytes.data());
    ::SendMessage(list, LB_ADDSTRING, 0, LPARAM(win::ScopedFarToken(t.c_str(), DWORD(t.size() + 1)).token()));
    if (address == dwIpNumber(own.bytes.data())) ::SendMessage(list, LB_SETSEL, 1, MAKELPARAM(WORD(i), 0));
  }
}

void CReserveIpDlg::OnClassLevel() {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RS_CLASS_LEVEL), FALSE);
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  for (int i = 0; i < 20; ++i)
    ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top + 5 * i, TRUE);
  char format[256] = {}, text[512];
  LoadString(AfxGetInstanceHandle(), IDS_CLASS_LEVEL_1, format, int(sizeof format));
  std::snprintf(text, sizeof text, format, ClassLetter(m_iClass));
  SetDlgItemText(IDC_RS_EXPLAIN1, text);
  corlan::NetAddr third = m_start;
  bIncrementClassIp(third.bytes.data(), 2);
  const std::string start = IpText(m_start.bytes.data());
  LoadString(AfxGetInstanceHandle(), IDS_CLASS_LEVEL_2, format, int(sizeof format));
  std::snprintf(text, sizeof text, format, start.c_str(), 3, start.c_str(), IpText(third.bytes.data()).c_str());
  SetDlgItemText(IDC_RS_EXPLAIN2, text);
  for (WORD id : {IDC_RS_EXPLAIN1, IDC_RS_EXPLAIN2, IDC_RS_REPEAT_PROMPT, IDC_RS_REPEAT})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  ::SetFocus(::GetDlgItem(m_hWnd, IDC_RS_REPEAT));
}

void CReserveIpDlg::OnHelp() { ::WinHelp(m_hWnd, AfxGetApp()->m_pszHelpFilePath, HELP_CONTEXT, kHelpContext); }

void CReserveIpDlg::OnParentNotify(UINT message, LPARAM lParam) {
  if (LOWORD(message) != WM_LBUTTONDOWN) return;
  POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
  if (::ChildWindowFromPoint(m_hWnd, pt) == ::GetDlgItem(m_hWnd, IDCANCEL)) m_bCancelPressed = true;
}

void CReserveIpDlg::OnOK() {
  if (m_bValidating) return;
  ReadFields();
  // Enter leaves no field, so every check runs here; the first failure is shown.
  const WORD fields[] = {IDC_RS_START, IDC_RS_COUNT, IDC_RS_LAST, IDC_RS_BITS, IDC_RS_REPEAT};
  for (WORD id : fields) {
    if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, id)) && id != IDC_RS_START) continue;
    if (!bCheckField(id, true)) return;
  }
  if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_RS_LAST))) m_wCount = WORD(m_wLastByte - m_start.bytes[4] + 1);
  vIpFromNumber(m_last.bytes.data(), dwIpNumber(m_start.bytes.data()) + m_wCount - 1);
  if (m_iClass == 0) return;
  if (m_bMultiSubnet && m_wSubnetBits == 0) return;
  if (!m_bMultiSubnet) {
    ClassMask(m_start.bytes.data(), m_mask.bytes.data());
  } else {
    HWND list = ::GetDlgItem(m_hWnd, IDC_RS_SUBNETS);
    const int selected = int(::SendMessage(list, LB_GETSELCOUNT, 0, 0));
    if (selected > 1024) {
      AfxMessageBox("Too many subnet selected", MB_OK);
      return;
    }
    m_subnets.clear();
    const int count = int(::SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      if (::SendMessage(list, LB_GETSEL, WPARAM(i), 0) <= 0) continue;
      char text[26] = {};
      ::SendMessage(list, LB_GETTEXT, WPARAM(i), LPARAM(win::ScopedFarToken(text, sizeof text).token()));
      corlan::NetAddr a;
      if (corlan::TextToNetAddr(a.bytes.data(), text)) m_subnets.push_back(a);
    }
  }
  CDialog::OnOK();
}

}  // namespace ipseed
