// The "Reserve Blocks of IP Addresses" dialog: one IP block described by its
// start, its size (a count or the last address), an optional subnet mask as
// a number of subnet bits with the subnets to repeat the block in, and a
// repetition count at class level. Opened without a block it serves Add;
// with a block, Edit, and then only the start and the size can change. Each
// field is checked when it loses the focus and on OK; a bad value is
// reported through the dialog's registered message to itself.
#pragma once

#include <string>
#include <vector>

#include "corlan/netaddr.h"
#include "framework/dialog.h"
#include "win/types.h"

namespace ipseed {

class CIpRange;

constexpr WORD IDD_RESERVE_IP = 101;
constexpr WORD IDC_RS_START = 1008, IDC_RS_CLASS = 1000, IDC_RS_BY_COUNT = 1012, IDC_RS_COUNT = 1001,
               IDC_RS_BY_LAST = 1014, IDC_RS_LAST = 1009, IDC_RS_MULTI = 1004, IDC_RS_NOSUB = 1003,
               IDC_RS_BITS = 1005, IDC_RS_MASK_LABEL = 1007, IDC_RS_MASK = 1016, IDC_RS_SUBNETS = 1013,
               IDC_RS_ENTRIES = 1011, IDC_RS_CLASS_LEVEL = 1015, IDC_RS_REPEAT_LABEL = 168,
               IDC_RS_REPEAT_PROMPT = 1006, IDC_RS_REPEAT = 1017, IDC_RS_EXPLAIN1 = 1018, IDC_RS_EXPLAIN2 = 1019,
               IDC_RS_HELP = 170;
constexpr UINT IDS_CLASS_LEVEL_1 = 32774, IDS_CLASS_LEVEL_2 = 32775;

// Registers template 101 and its two strings for the program.
void vRegisterReserveTemplate();

class CReserveIpDlg : public CDialog {
 public:
  CReserveIpDlg(CIpRange* pRange, CWnd* pParent);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // What the caller reads after OK.
  CIpRange* m_pRange;
  corlan::NetAddr m_start, m_last, m_mask;
  WORD m_wCount = 1, m_wLastByte = 0, m_wSubnetBits = 0, m_wRepeat = 1;
  BOOL m_bMultiSubnet = FALSE;
  std::vector<corlan::NetAddr> m_subnets;  // the selected subnets, in list order
  int m_iClass = 0;                        // 0 none yet, 1 A, 2 B, 3 C

  void OnKillStart();
  void OnKillCount();
  void OnKillLast();
  void OnKillBits();
  void OnKillRepeat();
  void OnByCount();
  void OnByLast();
  void OnMulti();
  void OnNoSubnet();
  void OnClassLevel();
  void OnHelp();
  void OnParentNotify(UINT message, LPARAM lParam);
  LRESULT OnFieldError(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

 private:
  void ReadFields();
  // The check of one edit: TRUE when valid; otherwise the error is posted.
  BOOL bCheckField(WORD id, bool report);
  void Report(WORD id, const char* text);
  void RefreshSize();
  void SetSubnetControls();
  void FillSubnetList();
  void ShowClass();

  bool m_bValidating = false;
  bool m_bCancelPressed = false;
  std::string m_strStart, m_strCount, m_strLast, m_strBits, m_strRepeat;
  std::string m_strError;  // the text of the error posted last
};

}  // namespace ipseed
