// The Upgrade button, the upgrade pass's tick and the verification: which
// records a pass takes, the step state that keeps one request chain out at a
// time, the download polls and the round robin of version requests.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "agentrec/mibinstance.h"
#include "agentsrv/agentsrv.h"
#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "ticksvc/ticksvc.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/timers.h"
#include "win/trace.h"
#include "win/window.h"

namespace bootward {

namespace {

// Each tick asks up to m_wPerTick records, so 20 records in progress at 5 a tick take four ticks,
// or 20 seconds, for one round.
constexpr UINT kVerifyMs = 5000;
// kReplyMessages places of the replies this file sends.
constexpr int kMsgVerify = 26;
constexpr int kMsgStores = 26;

// bVersionCheck and bSubModulesDone compare this text with szTargetVer, so its form must stay that
// of the target: 3, 1 and 0 give "3.10".
std::string VersionText(const DeviceRec& r) {
  return win::Format("%1d.%1d%1d", int(r.nMajorVer), int(r.nMinorVer), int(r.nMaintVer));
}

std::string Target(const DeviceRec& r) { return std::string(r.szTargetVer, strnlen(r.szTargetVer, sizeof r.szTargetVer)); }

void Enable(HWND dialog, int id, bool on) { ::EnableWindow(::GetDlgItem(dialog, id), on ? TRUE : FALSE); }

}  // namespace

// The search is told the buffer has the size of szImageFile, so lpszImage must be at least that
// large. OnOK treats a result of 0 or less as no image.
int CUpgradeDlg::bFindModuleImage(char* lpszImage, const DeviceRec& rec) const {
  return iFindModuleImage(lpszImage, sizeof rec.szImageFile, rec, vImageEntries());
}

// Builds the work list from the selected rows and starts the timer whose ticks work through it.
// The list and step state must be complete before the timer is set, since vUpgradeTick reads both.
void CUpgradeDlg::OnOK() {
  if (bPassRunning()) return;
  m_lUpgradeMinute = 0;
  const std::vector<int> rows = vSelectedRows();
  if (rows.empty()) return;
  m_lUpgradeMinute = long(win::DesktopWallTime() / 60);
  const std::vector<DeviceRec> table = vDevices();

  // The pass's lists grow as records are taken, so there is no fixed-size
  // allocation here that could fail and call for the low-memory box.
  // Pass 1: a PRB row that loads nothing itself is preceded by its chassis agent once.
  std::vector<int> order;
  // Agent addresses already dealt with, so that several rows of one chassis look up their agent
  // once.
  std::vector<std::array<std::uint8_t, 11>> collected;
  auto append = [&](int i) {
    // A chassis selected after its own rows is upgraded once.
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  };
  auto isCollected = [&](const std::uint8_t* a) {
    for (const auto& c : collected)
      if (corlan::EqualNetAddr(c.data(), a)) return true;
    return false;
  };
  auto collect = [&](const std::uint8_t* a) {
    std::array<std::uint8_t, 11> c{};
    std::memcpy(c.data(), a, c.size());
    collected.push_back(c);
  };
  for (int row : rows) {
    const int i = iRowRecord(row);
    if (i < 0 || i >= int(table.size())) continue;
    const DeviceRec& r = table[std::size_t(i)];
    // With chassis record 4 and its sub rows 5 and 6, selecting 5 and 6 gives the order 4, 5, 6:
    // row 5 brings in the chassis, and row 6 finds its address already collected.
    if (r.nSubIndx != 0 && !r.bTwinBoot) {
      if (!isCollected(r.naAgent)) {
        for (int a = 0; a < int(table.size()); ++a) {
          if (!corlan::EqualNetAddr(table[std::size_t(a)].naAgent, r.naAgent) || table[std::size_t(a)].nSubRows == 0)
            continue;
          collect(r.naAgent);
          append(a);
          break;
        }
      }
      append(i);
    } else {
      collect(r.naAgent);
      append(i);
    }
  }

  // Pass 2: records that load an image of their own and have one to load.
  char minutes[16] = {};
  GetDlgItemText(IDC_REBOOT_MINUTES, minutes, int(sizeof minutes));
  std::vector<int> kept;
  // Changes go into the locked table itself, as the copy taken above would lose them. Sub rows
  // that load nothing themselves drop out here, so the order 4, 5, 6 leaves 4 alone. If the lock
  // fails, nothing is kept and no pass starts.
  if (DeviceRec* recs = pLockTable()) {
    for (int i : order) {
      DeviceRec& r = recs[i];
      if (r.nSubIndx != 0 && !r.bTwinBoot) continue;
      char image[sizeof r.szImageFile] = {};
      if (bFindModuleImage(image, r) <= 0) continue;
      // A twin-boot chassis needs a reboot time, so an empty minutes box leaves it out. The number
      // is clamped to what the 16-bit field holds: 40000 becomes 32767.
      if (r.bTwinBoot && r.nSubIndx == 0) {
        if (!*minutes) continue;
        r.nRebootMin = std::int16_t(std::clamp(lParseNumber(minutes), -32768L, 32767L));
      }
      std::memcpy(r.szImageFile, image, sizeof r.szImageFile);
      r.nStatus = kStatusNone;
      kept.push_back(i);
    }
    vUnlockTable();
  }
  // m_work and m_workIndex run in parallel, the agent address and the record index of the same
  // entry.
  m_work.clear();
  m_workIndex.clear();
  for (int i : kept) {
    std::array<std::uint8_t, 11> a{};
    std::memcpy(a.data(), table[std::size_t(i)].naAgent, a.size());
    m_work.push_back(a);
    m_workIndex.push_back(WORD(i));
  }
  m_nWorkIndex = 0;
  m_wStepState = kStepReady;
  if (kept.empty()) return;
  m_nPass = kPassUpgrade;
  m_pending.clear();
  m_wPollId = m_wSetId = 0;
  // The download polls are held to the verification's limit.
  long minutesLimit = std::clamp(lIniNumber("Preference", "Timeout", 5, m_ini), 2L, 60L);
  // The default of 5 minutes gives 300000 ms.
  m_dwVerifyLimit = DWORD(minutesLimit) * 60000;
  const HWND self = GetSafeHwnd();
  Enable(self, IDOK, false);
  Enable(self, IDC_SORT_BY, false);
  vRefillDeviceList(TRUE);
  m_wTimerId = WORD(TICKSETTIMER(self, IDT_UPGRADE, kStepMs, 0, 0));
}

// Closes the current entry and lets the next tick start the following one; kStatusNone moves on
// without touching the record's status. Outside the upgrade pass only the status is stored,
// because the verification uses m_nWorkIndex as its own position in the device table.
void CUpgradeDlg::vEndUpgradeEntry(int nRecord, std::int16_t nStatus) {
  if (nStatus != kStatusNone) vSetDeviceStatus(nRecord, nStatus);
  if (m_nPass != kPassUpgrade) return;
  m_wStepState = kStepReady;
  ++m_nWorkIndex;
  m_wPollId = m_wSetId = 0;
}

// Runs one step of the current entry. While the state is kStepRequestOut the tick does nothing; in
// kStepPolling it may send another poll; otherwise it starts the entry. When the list is used up,
// the upgrade timer is stopped before vStartVerify, which stores its own timer in m_wTimerId.
void CUpgradeDlg::vUpgradeTick() {
  if (m_wStepState == kStepRequestOut) return;
  if (m_nWorkIndex >= iWorkCount()) {
    if (m_wTimerId) TICKKILLTIMER(GetSafeHwnd(), m_wTimerId);
    m_wTimerId = 0;
    m_work.clear();
    m_workIndex.clear();
    vStartVerify();
    return;
  }
  // Marked before anything is sent, so the next tick does not start the same entry again.
  if (m_wStepState != kStepPolling) m_wStepState = kStepRequestOut;
  const int index = m_workIndex[std::size_t(m_nWorkIndex)];
  const std::vector<DeviceRec> table = vDevices();
  if (index >= int(table.size())) {
    vEndUpgradeEntry(index, kStatusNone);
    return;
  }
  const DeviceRec& rec = table[std::size_t(index)];
  int sent = 0;
  if (rec.bTwinBoot) {
    if (m_wStepState == kStepRequestOut) {
      sent = rec.nSubIndx == 0 ? iStepTwinBoot(index, rec) : iStepPrbDownload(index, rec);
    } else {
      // One poll (or schedule) out at a time, and no longer than the limit.
      if (m_wPollId || m_wSetId) return;
      // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFF00 and a
      // present value of 0x100 give 512 ms.
      if (GetTickCount() - m_dwPollStart > m_dwVerifyLimit) {
        vEndUpgradeEntry(index, kStatusTimeout);
        return;
      }
      sent = iSendPoll(index, rec);
    }
  } else {
    switch (rec.nFamily) {
      case kFamily46k: sent = iStep46k(index, rec); break;
      case kFamily52k: sent = iStep52k(index, rec); break;
      case kFamily74k: sent = iStep74k(index, rec); break;
      default: sent = -1; break;
    }
  }
  // An entry that sent nothing has failed; its status says so.
  if (sent != 0) vEndUpgradeEntry(index, kStatusFailed);
}

int CUpgradeDlg::iSendPoll(int nRecord, const DeviceRec& rec) {
  std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
  int result = kAgentNotMade;
  if (rec.nSubIndx == 0) {
    result = iSendUpgradeGet(kMsgVerify, nRecord, "wxTwinBootImage1VerDate\nwxTwinBootImage2VerDate", 2, 1, instance);
  } else {
    // The count must match the names in the list, seven here, so a name added or removed changes
    // both.
    result = iSendUpgradeGet(kMsgStores, nRecord,
                             "hvChasStoreGrpIndx\nhvChasStoreComIndx\nhvChasStoreSubIndx\nhvChasStoreIndx\n"
                             "hvChasStoreType\nhvChasStoreCurSize\nhvChasStoreCntntVer",
                             7, 4, nullptr);
    if (result != 0) vTraceMibError(WORD(result), rec.naAgent, "OnGet52kStoreTable");
    char address[corlan::kNetAddrTextMax + 1] = {};
    corlan::NetAddrToText(rec.naAgent, address);
    vTrace(win::Format("Retrieved Sub-Component info for %s\n", address));
  }
  return result;
}

// Sends a request to the record's agent and files what it was for in m_pending under the id the
// agent service hands back. Returns 0 once sent; on a failure nothing is filed, so no record is
// left waiting for an answer to it.
int CUpgradeDlg::iSendUpgradeGet(int nMessage, int nRecord, const char* names, WORD count, WORD kind,
                                 const std::uint8_t* instance, bool bMaint) {
  if (!m_pAgent) return kAgentNotMade;
  const std::vector<DeviceRec> table = vDevices();
  if (nRecord < 0 || nRecord >= int(table.size())) return kAgentNotMade;
  WORD id = 0;
  const int result = m_pAgent->iSendRequest(0, RegisterWindowMessage(kReplyMessages[nMessage]), names, count,
                                            table[std::size_t(nRecord)].naAgent, kind, instance, &id, 1, 1, 1, HWND());
  if (result != 0) return result;
  Pending p;
  p.nRecord = nRecord;
  p.nMessage = nMessage;
  p.bMaint = bMaint;
  m_pending[id] = p;
  // This id holds back the next poll in vUpgradeTick; the verification looks through m_pending
  // instead.
  if (m_nPass == kPassUpgrade) m_wPollId = id;
  return 0;
}

// From here m_nWorkIndex counts positions in the whole device table, not entries of the work list,
// and so starts again at 0.
void CUpgradeDlg::vStartVerify() {
  m_nWorkIndex = 0;
  m_nPass = kPassVerify;
  m_wPollId = m_wSetId = 0;
  const long minutes = std::clamp(lIniNumber("Preference", "Timeout", 5, m_ini), 2L, 60L);
  m_dwVerifyLimit = DWORD(minutes) * 60000;
  m_dwVerifyStart = GetTickCount();
  m_wPerTick = WORD(std::clamp(lIniNumber("Preference", "NumberOfRequest", 5, m_ini), 1L, 5L));
  vTrace(win::Format("Start Upgrade Verify. timeout value is %d minutes.\n", int(minutes)));
  vRefillDeviceList(TRUE);
  m_wTimerId = WORD(TICKSETTIMER(GetSafeHwnd(), IDT_VERIFY, kVerifyMs, 0, 0));
}

int CUpgradeDlg::iVerifyCount() const {
  int n = 0;
  for (const DeviceRec& r : vDevices()) n += r.nStatus == kStatusInProgress || r.nStatus == kStatusDownload;
  return n;
}

// Common ending of a pass: stops the timer, resets the step state and gives the sort control back.
// It leaves m_pending alone; vVerifyTick empties that before each of its calls.
void CUpgradeDlg::vEndPass(bool bTraceStop) {
  const HWND self = GetSafeHwnd();
  if (m_wTimerId) {
    const BOOL stopped = TICKKILLTIMER(self, m_wTimerId);
    if (bTraceStop) vTrace(win::Format("KillTimer %s.\n", stopped ? "Success" : "Failed"));
  }
  m_wTimerId = 0;
  m_nPass = kPassNone;
  m_nWorkIndex = 0;
  m_wStepState = kStepReady;
  Enable(self, IDC_SORT_BY, true);
  vRefillDeviceList(TRUE);
  vApplySelectionRules();
}

void CUpgradeDlg::vVerifyTick() {
  const DWORD elapsed = GetTickCount() - m_dwVerifyStart;
  std::vector<DeviceRec> table = vDevices();
  // Past the limit, records in progress become timed out, while those in the download state keep
  // their status.
  if (elapsed > m_dwVerifyLimit) {
    vTrace("Verify Timeout.\r\n");
    if (DeviceRec* recs = pLockTable()) {
      for (int i = 0; i < m_nDevices; ++i)
        if (recs[i].nStatus == kStatusInProgress) recs[i].nStatus = kStatusTimeout;
      vUnlockTable();
    }
    m_pending.clear();
    vEndPass();
    return;
  }
  // The pass ends once nothing is left in progress, counted afresh each tick.
  int inProgress = 0;
  // Records in the download state are still asked below, but they do not keep the pass alive by
  // themselves.
  for (const DeviceRec& r : table) inProgress += r.nStatus == kStatusInProgress;
  if (inProgress == 0) {
    vTrace("End Upgrade Verify.\r\n");
    m_pending.clear();
    vEndPass(true);
    return;
  }
  const int n = int(table.size());
  int taken = 0, last = -1;
  auto out = [&](int i) {
    for (const auto& [id, p] : m_pending)
      if (p.nRecord == i) return true;
    return false;
  };
  // Starts where the last tick left off and wraps round: with 8 records and m_nWorkIndex at 6 it
  // visits 6, 7, 0, 1 and so on. The count in progress is above 0 here, so n cannot be 0.
  for (int j = 0; j < n && taken < m_wPerTick; ++j) {
    const int i = (m_nWorkIndex + j) % n;
    const DeviceRec& r = table[std::size_t(i)];
    if (r.nStatus != kStatusInProgress && r.nStatus != kStatusDownload) continue;
    // A record whose last request has not come back is not asked again.
    if (out(i)) continue;
    ++taken;
    last = i;
    if (r.bTwinBoot) continue;
    std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
    switch (r.nFamily) {
      case kFamily52k:
        v52kInstance(r, instance);
        iSendUpgradeGet(kMsgVerify, i, "hvAgInfoVer", 1, 1, instance);
        break;
      case kFamily46k:
        vTrace(win::Format("Sending request, m_nTotal= %d\n", inProgress));
        // This family's version takes two requests, the second marked bMaint and sent only if the
        // first went out. Both are filed under the record, so it is not asked again until neither
        // is pending.
        if (iSendUpgradeGet(kMsgVerify, i, "hqAgentSwMajorVer\nhqAgentSwMinorVer", 2, 1, nullptr) == 0)
          iSendUpgradeGet(kMsgVerify, i, "hqAgentSwMaintVer", 1, 1, nullptr, true);
        break;
      case kFamily74k:
        vTrace(win::Format("Sending request, m_nTotal= %d\n", inProgress));
        iSendUpgradeGet(kMsgVerify, i, "wxAgInfoVer", 1, 1, nullptr);
        break;
      default: break;
    }
  }
  // A full tick resumes after the last record taken: with 8 records and last at 7, it goes on at
  // 0. A tick that took fewer has already walked the whole table, so it starts over.
  m_nWorkIndex = taken >= m_wPerTick && last >= 0 ? (last + 1) % n : 0;
}

// Tells whether the agent's sub rows have all reached their target, leaving out those with target
// "none" or a failed status. Rows that match are marked as succeeded even when others still lag
// and the result is false.
bool CUpgradeDlg::bSubModulesDone(int nAgent) {
  const std::vector<ImageEntry> images = vImageEntries();
  bool done = true;
  if (DeviceRec* recs = pLockTable()) {
    if (nAgent >= 0 && nAgent < m_nDevices) {
      const DeviceRec& agent = recs[nAgent];
      for (int i = 0; i < m_nDevices; ++i) {
        DeviceRec& r = recs[i];
        if (!corlan::EqualNetAddr(r.naAgent, agent.naAgent) || r.nSubIndx == 0) continue;
        // A row whose edit failed was not part of the upgrade.
        if (strcasecmp(Target(r).c_str(), "none") == 0 || r.nStatus == kStatusFailed) continue;
        if (strcasecmp(VersionText(r).c_str(), Target(r).c_str()) != 0) {
          done = false;
          continue;
        }
        vTargetVersion(r, images);
        r.nStatus = kStatusSuccess;
      }
    }
    vUnlockTable();
  }
  return done;
}

bool CUpgradeDlg::bVersionCheck(int nRecord) {
  const std::vector<DeviceRec> table = vDevices();
  if (nRecord < 0 || nRecord >= int(table.size())) return false;
  const DeviceRec& r = table[std::size_t(nRecord)];
  const std::string target = Target(r);
  // A chassis with sub rows and target "none" skips its own version, and its sub rows alone
  // decide. Without sub rows its own text must match: target "3.10" and version 3, 1, 0 give true.
  // With both, the chassis must match first, and then bSubModulesDone has the last word.
  if (target != "none" || r.nSubRows == 0) {
    if (target != VersionText(r)) return false;
    if (r.nSubRows == 0) return true;
  }
  return bSubModulesDone(nRecord);
}

}  // namespace bootward
