// The upgrade writes of each family: the file edits, the boot sets and their
// read-back checks, the save, reset and download requests, the TwinBoot
// schedule, and the replies of the download polls and the verification.
// Every value an agent reads back is compared with the value that was sent.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "agentrec/mibinstance.h"
#include "agentsrv/agentsrv.h"
#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "bootward/imgedit.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/strings.h"
#include "win/timers.h"

namespace bootward {

namespace {

// kReplyMessages places of the upgrade pass's replies.
enum : int {
  // These numbers index kReplyMessages in iSendSet, so they must keep step with that table. Only
  // the first is given and the rest count up from it, which makes kMsgVerify 26; a value put in
  // the middle shifts every later one.
  kMsgSet46kBoot = 13,
  kMsgSet46kBoot2,
  kMsgSet46kBoot3,
  kMsg46kSaveEeprom,
  kMsg46kReset,
  kMsgSet52kBoot,
  kMsg52kSaveEeprom,
  kMsg52kReset,
  kMsgSet74kBoot,
  kMsg74kReset,
  kMsgSetTwinBoot,
  kMsgSetTwinBootSchedule,
  kMsgPrbDownload,
  kMsgVerify,
};

// The buffer is zeroed and one byte longer than kNetAddrTextMax, so a text of the full length
// still ends in a zero.
std::string AddressText(const std::uint8_t* addr) {
  char text[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(addr, text);
  return text;
}

// The record's texts are fixed-size arrays that may be filled to the last byte. strnlen stops at
// the array's size, so four characters in a four-byte array with no zero behind them still give a
// string of four.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::string Target(const DeviceRec& r) { return Field(r.szTargetVer, sizeof r.szTargetVer); }

// Empty lines are kept, because iSendSet pairs line i with name i. "a\n\nb" gives three entries
// with an empty middle one, a trailing newline gives an empty last entry, and an empty text gives
// one empty entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) return out;
    from = nl + 1;
  }
}

// The error_code overload keeps a bad path from throwing. An empty path, a directory and an error
// all count as no file.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(win::ResolvePath(path), ec);
}

}  // namespace

// Gives an empty string when there is no application object, and the callers then put an empty
// line in the place of the address.
std::string CUpgradeDlg::sStationAddress() const {
  CBootWardApp* app = pBootWardApp();
  return app ? AddressText(app->pOwnAddress()) : std::string();
}

// Clears the whole instance before filling it, so callers may pass an uninitialised buffer of
// kMibInstanceSize bytes.
void CUpgradeDlg::v52kInstance(const DeviceRec& rec, std::uint8_t* instance) const {
  std::memset(instance, 0, agentsrv::kMibInstanceSize);
  agentsrv::MibInstanceRef mi(instance);
  // Only the low byte of the interface index goes into the instance: 0x0103 becomes 3.
  mi.set_first_index(rec.nIfIndx & 0xFF);
  mi.set_group(BYTE(rec.nGrpIndx));
  mi.set_component(BYTE(rec.nComIndx));
}

void CUpgradeDlg::vTraceMibError(WORD wCode, const std::uint8_t* addr, const char* label) const {
  char text[160];
  vMibErrorText(wCode, addr, label, text, sizeof text);
  vTrace(text);
}

// Writes the status under the table lock and does nothing else. A record number outside the table
// is ignored.
void CUpgradeDlg::vSetStatusQuiet(int nRecord, std::int16_t nStatus) {
  if (DeviceRec* recs = pLockTable()) {
    if (nRecord >= 0 && nRecord < m_nDevices) recs[nRecord].nStatus = nStatus;
    vUnlockTable();
  }
}

// Returns 0 once the request is out, kAgentNotMade without an agent or with a bad record number,
// and otherwise the agent's own code. Only a 0 leaves an entry in m_pending, so after any other
// result no reply can be expected and the caller has to end the step itself. The names and the
// lines of values must agree in number and order.
int CUpgradeDlg::iSendSet(int nMessage, int nRecord, const std::vector<const char*>& names, const std::string& values,
                          const std::uint8_t* instance) {
  if (!m_pAgent) return kAgentNotMade;
  const std::vector<DeviceRec> table = vDevices();
  if (nRecord < 0 || nRecord >= int(table.size())) return kAgentNotMade;
  std::string list;
  // The separator goes before each name but the first, so two names give "a\nb" with no newline at
  // the end.
  for (const char* n : names) list += (list.empty() ? "" : "\n") + std::string(n);
  WORD id = 0;
  const int result = m_pAgent->iSendSetRequest(0, RegisterWindowMessage(kReplyMessages[nMessage]), list.c_str(),
                                               values.c_str(), WORD(names.size()), table[std::size_t(nRecord)].naAgent,
                                               instance, &id, 1, 1, 1, HWND());
  if (result != 0) return result;
  // What was sent is stored under the request's id. vUpgradeReply finds it again by that id, and
  // bCheckSent compares the reply with it.
  Pending p;
  p.nRecord = nRecord;
  p.nMessage = nMessage;
  for (const char* n : names) p.sent.names.emplace_back(n);
  p.sent.values = Lines(values);
  m_pending[id] = p;
  m_wSetId = id;
  return 0;
}

// Looks at the first row only and pairs columns with the sent names, so the agent may answer in
// any order. Columns that were not sent are skipped, and one differing value fails the whole set.
// A reply without rows fails too.
bool CUpgradeDlg::bCheckSent(const std::vector<ReplyRow>& rows, const SentSet& sent) const {
  if (rows.empty()) return false;
  std::vector<const char*> names;
  for (const std::string& n : sent.names) names.push_back(n.c_str());
  for (const ReplyValue& v : rows[0]) {
    const int which = iMatchName(v, names);
    if (which < 0) continue;
    // A name without a value line beside it counts as a mismatch, which also keeps the index
    // inside the values.
    if (std::size_t(which) >= sent.values.size() || !bValueIs(v, sent.values[std::size_t(which)])) return false;
  }
  return true;
}

// --- steps ---

int CUpgradeDlg::iStep46k(int nRecord, const DeviceRec& rec) {
  // Returns -1 when the step stops before anything is sent, otherwise the result of iSendSet. The
  // box appears only if the file is absent from m_rootDir too; the step ends with -1 in both
  // cases.
  const std::string cfg = Field(rec.szCfgFile, sizeof rec.szCfgFile);
  const std::string image = Field(rec.szImageFile, sizeof rec.szImageFile);
  const std::string address = AddressText(rec.naAgent);
  if (!FileExists(cfg)) {
    if (!FileExists(m_rootDir + sLeafName(cfg)))
      MessageBox(GetSafeHwnd(), sLoadText(IDS_UKP10).c_str(), kAppName, MB_OK | MB_ICONSTOP);
    return -1;
  }
  // The file is edited before the set that names it as boot file, so a failed edit leaves the
  // agent's settings untouched.
  if (!bCfgEditDone(iEdit46kCfg(cfg, image))) return -1;
  const std::string station = sStationAddress();
  // The value lines follow the order of the names: address, boot mode, load mode, boot file. If
  // the agent answers kAgentNoSuchName, vWriteReply goes on with kMsgSet46kBoot2 and then
  // kMsgSet46kBoot3.
  const int rc = iSendSet(kMsgSet46kBoot, nRecord,
                          {"hqAgentBootServerAddr", "hqAgentBootMode", "hqLocImageLoadMode", "hqAgentBootFile"},
                          win::Format("%s\neeprom\nlocalAsBackup\n%s", station.c_str(), cfg.c_str()), nullptr);
  // The traces are written whether or not the send worked; the rc in this first line tells which.
  vTrace(win::Format("Setting boot server for device %s to %s - rc %d\n", address.c_str(), station.c_str(), rc));
  vTrace(win::Format("Setting boot mode for device %s to eeprom\n", address.c_str()));
  vTrace(win::Format("Setting image load mode for device %s to localAsBackup\n", address.c_str()));
  vTrace(win::Format("Setting boot file for device %s to %s\n", address.c_str(), cfg.c_str()));
  return rc;
}

// Modules in the skip list boot from the net by a rewritten bootp line. The others get their
// configuration file edited and boot locally. Both ways send kMsgSet52kBoot, so the replies take
// the same path through vWriteReply.
int CUpgradeDlg::iStep52k(int nRecord, const DeviceRec& rec) {
  const std::string cfg = Field(rec.szCfgFile, sizeof rec.szCfgFile);
  const std::string image = Field(rec.szImageFile, sizeof rec.szImageFile);
  const std::string address = AddressText(rec.naAgent);
  const std::string station = sStationAddress();
  std::uint8_t instance[agentsrv::kMibInstanceSize];
  v52kInstance(rec, instance);
  if (bInSkipList(rec.nModuleId)) {
    if (!bBootpRewriteDone(iRewriteBootpLine(m_bootpFile, address, m_rootDir, image))) return -1;
    // The image name is joined straight onto m_rootDir, with no separator added. The directory
    // must therefore end in one: "/boot/" and "a.img" give "/boot/a.img".
    const int rc = iSendSet(kMsgSet52kBoot, nRecord,
                            {"hvAgMyIfLdSvrAddr", "hvAgInfoBootMode", "hvAgInfoImgLoadMode", "hvAgMyIfImgFname"},
                            win::Format("%s\nnet\nnet\n%s%s", station.c_str(), m_rootDir.c_str(), image.c_str()),
                            instance);
    vTrace(win::Format("Setting boot configuration to %s - rc %d\n", address.c_str(), rc));
    return rc;
  }
  if (!FileExists(cfg)) {
    if (!FileExists(m_rootDir + sLeafName(cfg)))
      MessageBox(GetSafeHwnd(), sLoadText(IDS_UKP10).c_str(), kAppName, MB_OK | MB_ICONSTOP);
    return -1;
  }
  std::error_code ec;
  // The size is only traced. With an error, file_size returns the largest value of its type, so 0
  // is written instead.
  const auto size = std::filesystem::file_size(win::ResolvePath(cfg), ec);
  vTrace(win::Format("File size for %s is %lu", cfg.c_str(), static_cast<unsigned long>(ec ? 0 : size)));
  if (!bCfgEditDone(iEdit52kCfg(cfg, rec.nIfIndx, m_rootDir, image, cfg, address))) return -1;
  if (rec.nSubRows) {
    // The chassis's sub-module rows that have an image for their target, from the table.
    std::vector<int> failed;
    // The rows are edited in place under the lock, while failed ones are only noted by number.
    // Their status is set after vUnlockTable, so vSetDeviceStatus does not run inside the locked
    // section.
    if (DeviceRec* recs = pLockTable()) {
      for (int i = 0; i < m_nDevices; ++i) {
        DeviceRec& r = recs[i];
        // Leaves out the chassis's own record, rows without a sub-module index, TwinBoot rows and
        // rows of other agents.
        if (i == nRecord || r.nSubIndx == 0 || r.bTwinBoot || !corlan::EqualNetAddr(r.naAgent, rec.naAgent)) continue;
        if (strcasecmp(Target(r).c_str(), "none") == 0) continue;
        char rowImage[sizeof r.szImageFile] = {};
        // The image is looked up into a local buffer, so a row for which none is found keeps the
        // name it had.
        if (bFindModuleImage(rowImage, r) <= 0) continue;
        std::memcpy(r.szImageFile, rowImage, sizeof r.szImageFile);
        // A failed edit marks this row and the loop goes on, so the chassis is still upgraded. A
        // row that had failed before and now succeeds goes back to kStatusNone; otherwise the
        // reset reply in vWriteReply would pass over it as failed.
        if (!bCfgEditDone(iEditPrbCfg(Field(r.szCfgFile, sizeof r.szCfgFile), r.nSubIndx, m_rootDir, rowImage)))
          failed.push_back(i);
        else if (r.nStatus == kStatusFailed)
          r.nStatus = kStatusNone;
      }
      vUnlockTable();
    }
    for (int i : failed) vSetDeviceStatus(i, kStatusFailed);
  }
  const int rc = iSendSet(kMsgSet52kBoot, nRecord,
                          {"hvAgMyIfLdSvrAddr", "hvAgInfoBootMode", "hvAgInfoImgLoadMode", "hvAgInfoCfgLoadMode",
                           "hvAgMyIfCfgFname"},
                          win::Format("%s\nlocal\nlocAsBk\nlocAsBk\n%s", station.c_str(), cfg.c_str()), instance);
  vTrace(win::Format("Setting boot configuration to %s - rc %d\n", address.c_str(), rc));
  return rc;
}

// The bootp line is rewritten first, because the set switches the agent to booting from the net.
// If the rewrite fails, nothing is sent and the result is -1.
int CUpgradeDlg::iStep74k(int nRecord, const DeviceRec& rec) {
  const std::string image = Field(rec.szImageFile, sizeof rec.szImageFile);
  const std::string address = AddressText(rec.naAgent);
  const std::string station = sStationAddress();
  if (!bBootpRewriteDone(iRewriteBootpLine(m_bootpFile, address, m_rootDir, image))) return -1;
  // Here the two modes come before the address and the file, unlike in the other steps, and the
  // value lines follow that order.
  const int rc = iSendSet(kMsgSet74kBoot, nRecord,
                          {"wxAgInfoBootMode", "wxAgInfoImgLoadMode", "wxAgMyIfLdSvrAddr", "wxAgMyIfImgFname"},
                          win::Format("net\nnet\n%s\n%s%s", station.c_str(), m_rootDir.c_str(), image.c_str()), nullptr);
  vTrace(win::Format("Setting boot server for device %s to %s\n", address.c_str(), station.c_str()));
  vTrace(win::Format("Setting boot mode for device %s to net\n", address.c_str()));
  vTrace(win::Format("Setting image load mode for device %s to net\n", address.c_str()));
  vTrace(win::Format("Setting boot file for device %s to %s%s\n", address.c_str(), m_rootDir.c_str(), image.c_str()));
  return rc;
}

// The download is requested in the same set as the server and the file. There is no save or reset
// in between: a good reply leads straight to polling.
int CUpgradeDlg::iStepTwinBoot(int nRecord, const DeviceRec& rec) {
  const std::string image = Field(rec.szImageFile, sizeof rec.szImageFile);
  const std::string address = AddressText(rec.naAgent);
  const std::string station = sStationAddress();
  if (!bBootpRewriteDone(iRewriteBootpLine(m_bootpFile, address, m_rootDir, image))) return -1;
  std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
  // Module type 5 takes the wx names and an instance of zeros; the other types take the hv names
  // with the instance built from their own record.
  const bool own = rec.nModuleType == 5;
  if (!own) v52kInstance(rec, instance);
  const int rc =
      iSendSet(kMsgSetTwinBoot, nRecord,
               {own ? "wxAgMyIfLdSvrAddr" : "hvAgMyIfLdSvrAddr", own ? "wxAgMyIfImgFname" : "hvAgMyIfImgFname",
                "wxAgInfoImgDownload"},
               win::Format("%s\n%s%s\ndownload", station.c_str(), m_rootDir.c_str(), image.c_str()), instance);
  vTrace(win::Format("Setting boot server for device %s to %s\n", address.c_str(), station.c_str()));
  vTrace(win::Format("Setting boot file for device %s to %s%s\nSetting ImgDownload mode to download\n",
                     address.c_str(), m_rootDir.c_str(), image.c_str()));
  return rc;
}

int CUpgradeDlg::iStepPrbDownload(int nRecord, const DeviceRec& rec) {
  const std::string image = Field(rec.szImageFile, sizeof rec.szImageFile);
  const std::string address = AddressText(rec.naAgent);
  const std::string station = sStationAddress();
  // The load server is a column of the chassis agent's own interface row.
  std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
  // The chassis is the first record of the same agent that has sub-rows but no sub-module index
  // itself. The sub-module's own group and component are not used, and without such a record the
  // instance stays zero.
  for (const DeviceRec& r : vDevices())
    if (r.nSubIndx == 0 && r.nSubRows != 0 && corlan::EqualNetAddr(r.naAgent, rec.naAgent)) {
      v52kInstance(r, instance);
      break;
    }
  const int rc = iSendSet(kMsgPrbDownload, nRecord,
                          {"hvAgMyIfLdSvrAddr", "wxPRBInfoImgLoadMode", "wxPRBInfoImgSaveMode", "wxPRBImgFname",
                           "wxPRBImgDownload"},
                          win::Format("%s\nlocAsBk\nwriteIfDiff\n%s%s\ndownload", station.c_str(), m_rootDir.c_str(),
                                      image.c_str()),
                          instance);
  vTrace(win::Format("Setting boot server for device %s to %s\n", address.c_str(), station.c_str()));
  vTrace(win::Format("Setting boot file for device %s to %s%s\nSetting ImgDownload mode to download\n",
                     address.c_str(), m_rootDir.c_str(), image.c_str()));
  return rc;
}

// Called from vPollReply once one of the two images matches the target. The agent is given a delay
// in minutes, not a time of day.
int CUpgradeDlg::iSendSchedule(int nRecord, bool bImage2) {
  const std::vector<DeviceRec> table = vDevices();
  if (nRecord < 0 || nRecord >= int(table.size())) return kAgentNotMade;
  const DeviceRec& rec = table[std::size_t(nRecord)];
  // Whole minutes, because m_lUpgradeMinute and nRebootMin are added up in minutes.
  const long now = long(win::DesktopWallTime() / 60);
  // With an upgrade minute of 1000, a reboot offset of 30 and a present minute of 1010, the device
  // is told to boot in 20 minutes.
  const long minutes = m_lUpgradeMinute + rec.nRebootMin - now;
  const char* which = bImage2 ? "image2" : "image1";
  const int rc = iSendSet(kMsgSetTwinBootSchedule, nRecord,
                          {"wxTwinBootNxtBootImage", "wxTwinBootScheduleBoot",
                           rec.nModuleType == 5 ? "wxAgInfoImgLoadMode" : "hvAgInfoImgLoadMode"},
                          win::Format("%s\n%d", which, int(minutes)) + "\nlocal", nullptr);
  vTrace(win::Format("Setting device %s to boot at %d with %s image\n", AddressText(rec.naAgent).c_str(), int(minutes),
                     which));
  return rc;
}

// True if either image matches the record's target. *pbImage2 is written only on a match, so the
// caller must give it a value first.
bool CUpgradeDlg::bImageCheck(int nRecord, const std::vector<ReplyRow>& rows, bool* pbImage2) {
  const std::vector<DeviceRec> table = vDevices();
  if (nRecord < 0 || nRecord >= int(table.size()) || rows.empty()) return false;
  const std::string target = Target(table[std::size_t(nRecord)]);
  bool matched = false;
  for (const ReplyValue& v : rows[0]) {
    // A later image that matches wins.
    const int which = iMatchName(v, {"wxTwinBootImage1VerDate", "wxTwinBootImage2VerDate"});
    if (which < 0 || !v.present || !bTwinBootImageIs(target, v.text)) continue;
    matched = true;
    *pbImage2 = which == 1;
  }
  return matched;
}

// Each store row goes to the first record with the same agent, sub-module index and module id, and
// only the version numbers are copied. With bRefreshRows the target versions are worked out again
// and the list is refilled; the verification passes false and does both for its own record later.
void CUpgradeDlg::vReadStoreRows(int nStart, const std::vector<ReplyRow>& rows, bool bRefreshRows) {
  // Fetched before the lock is taken, as in vVerifyReply, which keeps the locked section to work
  // on the records.
  const std::vector<ImageEntry> images = vImageEntries();
  if (DeviceRec* recs = pLockTable()) {
    if (nStart >= 0 && nStart < m_nDevices) {
      std::uint8_t agent[11];
      // The agent's address is copied once from the starting record and serves to compare every
      // row.
      std::memcpy(agent, recs[nStart].naAgent, sizeof agent);
      for (const ReplyRow& row : rows) {
        DeviceRec store{};
        if (!bReadStoreRow(row, m_prus, &store)) continue;
        // A poll starts at its own row; the verification at the first record of the chassis.
        for (int i = bRefreshRows ? nStart : 0; i < m_nDevices; ++i) {
          DeviceRec& r = recs[i];
          if (!corlan::EqualNetAddr(r.naAgent, agent) || r.nSubIndx != store.nSubIndx || r.nModuleId != store.nModuleId)
            continue;
          r.nMajorVer = store.nMajorVer;
          r.nMinorVer = store.nMinorVer;
          r.nMaintVer = store.nMaintVer;
          if (bRefreshRows) vTargetVersion(r, images);
          break;
        }
      }
    }
    vUnlockTable();
  }
  // The refill waits until the table is unlocked.
  if (bRefreshRows) vRefillDeviceList(TRUE);
}

// --- replies ---

void CUpgradeDlg::vUpgradeReply(int nMessage, WORD wCode, WORD wId, HGLOBAL hHpd) {
  // A reply whose id is not in m_pending leaves p as it was built, so the test on record and
  // message further down relies on the defaults of Pending. The entry is erased at once, so a
  // second reply with the same id finds nothing.
  Pending p;
  const auto found = m_pending.find(wId);
  if (found != m_pending.end()) {
    p = found->second;
    m_pending.erase(found);
  }
  // Each id is cleared only by its own reply; a late answer to an older request leaves the newer
  // one outstanding.
  if (wId == m_wPollId) m_wPollId = 0;
  if (wId == m_wSetId) m_wSetId = 0;
  std::vector<ReplyRow> rows;
  std::array<std::uint8_t, 11> dest{};
  bool read = false;
  // The reply is taken before any of the returns, so that its memory is dealt with even if nobody
  // wants the contents. A null handle leaves locked false.
  const bool locked = hHpd && bTakeReply(hHpd, &rows, &dest, &read);
  // A reply of nobody's request (a pass that ended meanwhile) is only freed.
  if (p.nRecord < 0 || p.nMessage != nMessage) return;
  // Polls and verification share this message, and the running pass decides which of them the
  // reply belongs to.
  if (nMessage == kMsgVerify) {
    if (!locked) return;
    // During the upgrade only the entry being worked on is polled. Past the end of the work list
    // the comparison uses -1, which cannot match, since p.nRecord is not negative here.
    if (m_nPass == kPassUpgrade && p.nRecord == (m_nWorkIndex < iWorkCount() ? int(m_workIndex[std::size_t(m_nWorkIndex)]) : -1))
      vPollReply(p, wCode, read, rows);
    else if (m_nPass == kPassVerify)
      vVerifyReply(p, wCode, read, rows);
    return;
  }
  if (m_nPass != kPassUpgrade) return;
  // Without its contents a write cannot be checked, so the entry ends as failed. A poll or
  // verification reply in the same state is merely dropped.
  if (!locked) {
    vEndUpgradeEntry(p.nRecord, kStatusFailed);
    return;
  }
  vWriteReply(p, wCode, read, rows, dest.data());
}

// Each reply sends the next request of its family. 46k and 52k go from boot set to save to reset,
// 74k from boot set to download. TwinBoot and sub-module downloads go over to polling, and a
// schedule reply closes the entry. A path that neither sends something nor starts polling has to
// call vEndUpgradeEntry, or the entry stays open.
void CUpgradeDlg::vWriteReply(const Pending& p, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows,
                              const std::uint8_t* dest) {
  const int index = p.nRecord;
  const std::vector<DeviceRec> table = vDevices();
  // The table may hold fewer records than when the request was sent; the entry is then closed
  // without a result.
  if (index >= int(table.size())) {
    vEndUpgradeEntry(index, kStatusNone);
    return;
  }
  const DeviceRec& rec = table[std::size_t(index)];
  const std::string address = AddressText(dest);
  const std::string cfg = Field(rec.szCfgFile, sizeof rec.szCfgFile);
  const std::string station = sStationAddress();
  // True only if the reply could be read and no returned value differs from the one sent.
  const bool checked = bRead && bCheckSent(rows, p.sent);
  // Ends the entry as failed. With a label the agent's error is traced first; nullptr is for cases
  // that have no agent error to report or have traced their own text.
  auto fail = [&](const char* label) {
    if (label) vTraceMibError(wCode, dest, label);
    vEndUpgradeEntry(index, kStatusFailed);
  };
  switch (p.nMessage) {
    case kMsgSet46kBoot:
    case kMsgSet46kBoot2:
    case kMsgSet46kBoot3: {
      const char* label = p.nMessage == kMsgSet46kBoot ? "OnSet46kBoot" : "OnSet46kBoot2";
      // The second try keeps all four names and changes the load mode to remoteBoot; the third
      // drops hqLocImageLoadMode. kAgentNoSuchName on the third falls through to the error test
      // below and ends the entry.
      if (wCode == kAgentNoSuchName && p.nMessage != kMsgSet46kBoot3) {
        // The agent lacks one of the objects: the next, smaller set.
        int rc;
        if (p.nMessage == kMsgSet46kBoot) {
          rc = iSendSet(kMsgSet46kBoot2, index,
                        {"hqAgentBootServerAddr", "hqAgentBootMode", "hqLocImageLoadMode", "hqAgentBootFile"},
                        win::Format("%s\neeprom\nremoteBoot\n%s", station.c_str(), cfg.c_str()), nullptr);
          vTrace(win::Format("Setting boot server for device %s to %s\n", address.c_str(), station.c_str()));
          vTrace(win::Format("Setting boot mode for device %s to eeprom\n", address.c_str()));
          vTrace(win::Format("Setting local image load mode for device %s to remoteBoot\n", address.c_str()));
        } else {
          rc = iSendSet(kMsgSet46kBoot3, index, {"hqAgentBootServerAddr", "hqAgentBootMode", "hqAgentBootFile"},
                        win::Format("%s\neeprom\n%s", station.c_str(), cfg.c_str()), nullptr);
          vTrace(win::Format("Setting boot server for device %s to %s\n", address.c_str(), station.c_str()));
          vTrace(win::Format("Setting boot mode for device %s to eeprom\n", address.c_str()));
        }
        vTrace(win::Format("Setting boot file for device %s to %s\n", address.c_str(), cfg.c_str()));
        // If the request went out, the entry stays open for its reply; only a failed send ends it
        // here.
        if (rc != 0) fail(nullptr);
        return;
      }
      // The error code is tested before the values, so an agent error is traced with its label,
      // while a plain mismatch fails without one.
      if (wCode != 0) return fail(label);
      if (!checked) return fail(nullptr);
      vTrace(win::Format("Save EEprom for device %s\n", address.c_str()));
      if (iSendSet(kMsg46kSaveEeprom, index, {"hqAgentWriteEeprom"}, "writeEeprom", nullptr) != 0) fail(nullptr);
      return;
    }
    case kMsg46kSaveEeprom:
      if (wCode != 0) return fail("On46kSaveEeprom");
      if (!checked) return fail(nullptr);
      // The reset is sent only after the save has read back correctly, since the device restarts
      // on what was saved. The status changes as soon as the request is out, ahead of the reply.
      if (iSendSet(kMsg46kReset, index, {"hqAgentReset"}, "reset", nullptr) != 0) return fail(nullptr);
      vSetDeviceStatus(index, kStatusInProgress);
      vTrace(win::Format("Resetting device %s\n", address.c_str()));
      return;
    case kMsg46kReset:
    case kMsg74kReset:
    case kMsg52kReset: {
      // The reset and download replies are judged by the values read back:
      // an agent may restart before it answers.
      const bool ok = p.nMessage == kMsg46kReset ? wCode == 0 && checked : checked;
      // For kMsg46kReset an error code fails the step even if the values match. The 74k and 52k
      // replies pass on matching values alone, so a nonzero code with the sent value read back
      // still counts as in progress.
      if (!ok) vTrace(win::Format("Reset Device %s Failed, error code=%d\n", address.c_str(), int(wCode)));
      const std::int16_t status = ok ? kStatusInProgress : kStatusFailed;
      if (ok && p.nMessage == kMsg74kReset)
        if (DeviceRec* recs = pLockTable()) {
          // The whole image field is copied and a zero placed right behind it, so a name that
          // fills the field is still terminated. This needs szCfgFile to be at least one byte
          // longer than szImageFile.
          std::memcpy(recs[index].szCfgFile, recs[index].szImageFile, sizeof recs[index].szImageFile);
          recs[index].szCfgFile[sizeof recs[index].szImageFile] = '\0';
          vUnlockTable();
        }
      if (p.nMessage == kMsg52kReset && rec.nSubRows) {
        // The sub-modules restart with their chassis and so take over its result, good or bad.
        // Rows with target "none" have nothing to load, and rows whose edit failed in iStep52k
        // keep that status.
        if (DeviceRec* recs = pLockTable()) {
          for (int i = 0; i < m_nDevices; ++i) {
            DeviceRec& r = recs[i];
            if (i == index || r.nSubIndx == 0 || !corlan::EqualNetAddr(r.naAgent, rec.naAgent)) continue;
            if (strcasecmp(Target(r).c_str(), "none") == 0 || r.nStatus == kStatusFailed) continue;
            r.nStatus = status;
          }
          vUnlockTable();
        }
      }
      vEndUpgradeEntry(index, status);
      return;
    }
    case kMsgSet52kBoot: {
      if (wCode != 0) return fail("OnSet52kBoot");
      if (!checked) return fail(nullptr);
      std::uint8_t instance[agentsrv::kMibInstanceSize];
      // The save goes to the same instance as the boot set, built afresh from the record; the
      // reset that follows takes none.
      v52kInstance(rec, instance);
      vTrace(win::Format("Save EEprom for device %s\n", address.c_str()));
      if (iSendSet(kMsg52kSaveEeprom, index, {"hvAgInfoWriteCfg"}, "write", instance) != 0) fail("OnSet52kBoot");
      return;
    }
    case kMsg52kSaveEeprom:
      if (wCode != 0) return fail("On52kSaveEeprom");
      if (!checked) return fail(nullptr);
      if (iSendSet(kMsg52kReset, index, {"hvAgInfoReBoot"}, "reset", nullptr) != 0) return fail("On52kSaveEeprom");
      vSetDeviceStatus(index, kStatusInProgress);
      vTrace(win::Format("Resetting device %s\n", address.c_str()));
      return;
    case kMsgSet74kBoot:
      if (wCode != 0) return fail("OnSet74kBoot");
      if (!checked) return fail(nullptr);
      vTrace(win::Format("Save EEprom for device %s\n", address.c_str()));
      // The 74k has no save request of its own. The download is sent straight away under
      // kMsg74kReset, and its reply is judged there like a reset.
      if (iSendSet(kMsg74kReset, index, {"wxAgInfoImgDownload"}, "download", nullptr) != 0) fail("OnSet74kBoot");
      return;
    case kMsgSetTwinBoot:
    case kMsgPrbDownload:
      // An error on the TwinBoot set is traced with its label and ends here; an error on a
      // sub-module download goes on to the next test and gets that trace text.
      if (wCode != 0 && p.nMessage == kMsgSetTwinBoot) return fail("OnSetTwinBoot");
      // A download that timed out was not accepted, whatever it reads back.
      if (wCode != 0 || !checked) {
        vTrace(win::Format(p.nMessage == kMsgSetTwinBoot ? "Download image to %s Failed, error code=%d\n"
                                                         : "Download PRB image to %s Failed, error code=%d\n",
                           address.c_str(), int(wCode)));
        return fail(nullptr);
      }
      // vPollReply ignores records that are not in kStatusDownload, so this status is what lets
      // the polls count. The entry stays open, and the tick count marks when polling began.
      vSetDeviceStatus(index, kStatusDownload);
      m_wStepState = kStepPolling;
      m_dwPollStart = GetTickCount();
      return;
    case kMsgSetTwinBootSchedule:
      if (wCode != 0 || !checked) {
        vTrace(win::Format("Reboot schedule to %s Failed, error code=%d\n", address.c_str(), int(wCode)));
        return fail(nullptr);
      }
      // The pass is done with the device once the schedule is accepted; the reboot itself comes
      // later.
      vEndUpgradeEntry(index, kStatusScheduled);
      return;
    default: return;
  }
}

// An error or an unreadable answer changes nothing here, so the entry simply stays in polling.
// Sub-modules are judged by the version in their store row, other records by their two image
// texts.
void CUpgradeDlg::vPollReply(const Pending& p, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows) {
  const std::vector<DeviceRec> table = vDevices();
  if (p.nRecord >= int(table.size()) || wCode != 0 || !bRead) return;
  const DeviceRec& rec = table[std::size_t(p.nRecord)];
  if (rec.nStatus != kStatusDownload) return;
  if (rec.nSubIndx != 0) {
    vReadStoreRows(p.nRecord, rows, true);
    // vReadStoreRows has changed the table, so the new version is read from a fresh copy. rec
    // still holds the target from before the refresh, which matters because vTargetVersion works
    // on the record in the table.
    const DeviceRec now = vDevices()[std::size_t(p.nRecord)];
    // Minor and maintenance version stand together behind the dot: 3, 1 and 5 give "3.15". The
    // width of 1 is only a minimum, so 10, 2 and 0 give "10.20".
    const std::string version = win::Format("%1d.%1d%1d", int(now.nMajorVer), int(now.nMinorVer), int(now.nMaintVer));
    // The sub-module loaded its image once its store reports the version it was given.
    if (strcasecmp(version.c_str(), Target(rec).c_str()) == 0) vEndUpgradeEntry(p.nRecord, kStatusSuccess);
    return;
  }
  bool image2 = false;
  // The entry is not closed here; the reply to the schedule does that in vWriteReply.
  if (bImageCheck(p.nRecord, rows, &image2)) iSendSchedule(p.nRecord, image2);
}

void CUpgradeDlg::vVerifyReply(const Pending& p, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows) {
  // Stores whatever version the reply carries in the record, then lets bVersionCheck decide.
  // Records that are not in progress are left alone, so a late reply cannot alter a finished
  // result.
  const std::vector<DeviceRec> table = vDevices();
  if (p.nRecord >= int(table.size())) return;
  const DeviceRec& rec = table[std::size_t(p.nRecord)];
  if (rec.nStatus != kStatusInProgress) return;
  if (wCode == kAgentNoSuchName && p.bMaint) {
    // A 46k agent without a maintenance version.
    if (DeviceRec* recs = pLockTable()) {
      // The absent object counts as maintenance version 0, and the version check below still runs.
      recs[p.nRecord].nMaintVer = 0;
      vUnlockTable();
    }
  } else if (wCode != 0 || !bRead || rows.empty()) {
    // An error reply carries no version.
    return;
  } else if (!rows[0].empty() && iMatchName(rows[0][0], {"hvChasStoreGrpIndx"}) == 0) {
    // A reply to the store walk is known by its first column. The versions go to the sub-module
    // rows, and the check below then looks at the chassis again.
    vReadStoreRows(p.nRecord, rows, false);
  } else {
    // Only noted while the table is locked; the request itself is sent after the unlock.
    bool storesWalk = false;
    if (DeviceRec* recs = pLockTable()) {
      DeviceRec& r = recs[p.nRecord];
      // One loop serves all families: the hq columns carry one number each, while the hv and wx
      // columns carry the whole version as text to be taken apart.
      for (const ReplyValue& v : rows[0]) {
        switch (iMatchName(v, {"hqAgentSwMajorVer", "hqAgentSwMinorVer", "hqAgentSwMaintVer", "hvAgInfoVer",
                               "wxAgInfoVer"})) {
          case 0: r.nMajorVer = std::int16_t(v.integer); break;
          case 1: r.nMinorVer = std::int16_t(v.integer); break;
          case 2: r.nMaintVer = std::int16_t(v.integer); break;
          case 3:
            vDottedVersion(v.text, r);
            storesWalk = r.nSubRows != 0;
            break;
          case 4: vDigitRunVersion(v.text, r); break;
          default: break;
        }
      }
      vUnlockTable();
    }
    // A chassis with sub-rows also needs their versions, so its stores are asked for. The 7 is the
    // number of names in the list, and the answer comes back here under kMsgVerify.
    if (storesWalk)
      iSendUpgradeGet(kMsgVerify, p.nRecord,
                      "hvChasStoreGrpIndx\nhvChasStoreComIndx\nhvChasStoreSubIndx\nhvChasStoreIndx\n"
                      "hvChasStoreType\nhvChasStoreCurSize\nhvChasStoreCntntVer",
                      7, 4, nullptr);
  }
  // As long as the check fails the record stays in progress, so a later reply can still complete
  // it.
  if (!bVersionCheck(p.nRecord)) return;
  std::vector<ImageEntry> images = vImageEntries();
  if (DeviceRec* recs = pLockTable()) {
    // The target is worked out anew from the version just confirmed, and the list is refilled only
    // after the unlock.
    vTargetVersion(recs[p.nRecord], images);
    recs[p.nRecord].nStatus = kStatusSuccess;
    vUnlockTable();
  }
  vRefillDeviceList(TRUE);
}

}  // namespace bootward
