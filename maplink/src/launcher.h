// The launcher: the suite's tools started for the object selected on the
// map, by the key of a configured menu entry, the object's type and, for a
// few tools, the device's answers to two SNMP gets; the popup launcher and
// the object description dialog. The frame window owns one CLauncher and one
// CMibGet, and the pending launcher key of the entry picked last.
#pragma once

#include <string>

#include "corlan/netaddr.h"
#include "maplink/inifile.h"
#include "win/types.h"

class CBridgeFrame;

namespace maplink {

// The frame's state of the launcher's SNMP gets.
struct CMibGet {
  WORD wGaugerTag = 0;
  WORD wSpanWatchTag = 0;
  WORD wFrameLensTag = 0;
  WORD wRingSpeedTag = 0;
  WORD wMedia = 0;      // 2 Ethernet, 3 token ring, 0 unknown
  WORD wRingSpeed = 0;  // 4 or 16 (Mbit/s), 0 unknown
  WORD wObjectClass = 0;
  WORD bSpanWatchReady = 0;
  WORD bFrameLensReady = 0;
};

// The device finder: the device database's connection and the local subnet mask.
class CAddressFilter {
 public:
  CAddressFilter();
  ~CAddressFilter();
  CAddressFilter(const CAddressFilter&) = delete;
  CAddressFilter& operator=(const CAddressFilter&) = delete;
  // The first device (record order) whose address lies in the network.
  BOOL bFindInNetwork(const BYTE* network, BYTE* device);
  // Attribute 25 of the device record found by the name.
  BOOL bAddressOfName(const char* name, BYTE* device);

 private:
  LONG m_lDb = 0;
  corlan::NetAddr m_mask;
};

// A launch that waits for its answers.
struct CPendingLaunch {
  WORD wSelection = 0;
  std::string strAddress;
};

class CLauncher {
 public:
  CLauncher();
  // Closes the popup launchers of the recorded owner window.
  ~CLauncher();
  CLauncher(const CLauncher&) = delete;
  CLauncher& operator=(const CLauncher&) = delete;

  CIniFile m_ini;  // corlan.ini of the program's directory: [Command Line]
  CAddressFilter m_finder;
  HWND m_hwndOwner;
  HWND m_hwndDescribe;
  CPendingLaunch m_gauger, m_spanWatch, m_frameLens;
  std::string m_strMedia;  // the "-j" token's text
};

constexpr WORD kNoSelection = 0xFFFF;

BOOL bLaunchKey(CLauncher& launcher, CMibGet& mib, WORD selection, const std::string& key, HWND window);
BOOL bStatusPopup(HWND owner, WORD selection, CLauncher& launcher);
BOOL bIdentifyPopup(HWND owner, WORD selection, CLauncher& launcher);
BOOL bProfilePopup(HWND owner, WORD selection, CLauncher& launcher);
BOOL bDescribe(HWND owner, HWND client, WORD selection, CLauncher& launcher);
// String ids of the programs bRunProgram starts.
enum : UINT { IDS_MAPWALK = 3101, IDS_PING = 3102, IDS_TELNET = 3103, IDS_SEEKHOST = 3104 };
BOOL bRunProgram(UINT stringId);
// TRUE when the translator result belongs to the launcher.
BOOL bOnMibReply(HGLOBAL result, CMibGet& mib);
BOOL bCompleteGauger(CLauncher& launcher, CMibGet& mib);
BOOL bCompleteSpanWatch(CLauncher& launcher, CMibGet& mib);
BOOL bCompleteFrameLens(CLauncher& launcher, CMibGet& mib);
HWND hDescribeWindow(CLauncher& launcher);
void vSpawnError(UINT code, const char* command);
// An address text holding a "-" becomes "[%s][%s]" of the parts around the first.
std::string strBracketedAddress(const std::string& text);
// The text of a launcher answer's status byte ("" for success).
std::string strReplyStatusText(BYTE status, bool replyWindowExists);

// WM_USER+1 offered to the launcher first: a result whose tag is one of the
// launcher's is handled (its answer, then the pending key's completion) and
// freed; TRUE then. Any other result is left for the identification queue.
BOOL bTakeLauncherResult(HGLOBAL result);

// The command line a template gives, as started and as shown (the "-r" and
// "-w" values masked); empty `refused` when every value may stand on it.
struct CCommandLine {
  std::string strRun;
  std::string strShown;
  bool bRefused = false;
};
CCommandLine BuildCommandLine(CLauncher& launcher, CMibGet& mib, WORD selection, const char* address,
                              const std::string& key);

// The frame's launcher, its gets' state and the pending launcher key.
CLauncher& FrameLauncher(CBridgeFrame* frame);
CMibGet& FrameMibGet(CBridgeFrame* frame);
const std::string& FramePendingKey(CBridgeFrame* frame);

}  // namespace maplink
