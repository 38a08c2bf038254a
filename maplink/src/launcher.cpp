// The launcher: the selection's address, launching by key with the SNMP gets
// some tools need, the command-line templates, the popup launcher, the
// object description dialog, and the bridge's message-box utilities.
#include "launcher.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "corlan/corlan.h"
#include "framework/app.h"
#include "labeldlg/labeldlg.h"
#include "launchui/launchui.h"
#include "maplink/maplink.h"
#include "nodebase/nodebase.h"
#include "noderec/noderec.h"
#include "notebase/notebase.h"
#include "openview/ov.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/xltr.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/tasks.h"
#include "win/tokens.h"
#include "win/window.h"

namespace maplink {

// Text beyond 511 characters is cut, and an id without a string gives "".
std::string strLoad(UINT id) {
  char text[512] = {};
  LoadString(B().hInstance, id, text, sizeof text);
  return text;
}

void vWarnText(const std::string& text) {
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBox(HWND(), text.c_str(), kAppName, MB_OK | MB_ICONEXCLAMATION);
}

// System modal, so the user must answer before going on with any program.
int iOutOfMemory() {
  MessageBeep(MB_ICONSTOP);
  return MessageBox(HWND(), "Out Of Memory!", kAppName, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
}

namespace {

constexpr char kModule[] = "LAUNCHER";
constexpr char kBusy[] = "Data synchronization is still in processing. Please wait";
constexpr char kNoAddress[] = "There is no network address specified for the selected object.";
constexpr char kTokenRingBridge[] = "Gauger does not support token ring bridge.";
constexpr std::size_t kTemplateSize = 260;   // 259 characters are read
// Limits only the command quoted in vSpawnError's box, not the one that is run.
constexpr std::size_t kShownCommand = 256;
constexpr WORD kDescribeNumber = 2001;

bool IsFlatNetwork(short type) { return type == 4898 || type == 8968 || type == 8970; }
bool IsSegment(short type) { return type == 8969 || type == 8971 || type == 8972; }
template <std::size_t N>
bool OneOf(short type, const short (&types)[N]) {
  for (short t : types)
    if (t == type) return true;
  return false;
}

struct MapObject {
  short type = 0;
  std::string name;
};

// Empty both for no selection and for an object the platform cannot describe, so callers need a
// single test.
std::optional<MapObject> ObjectOf(WORD selection) {
  if (selection == kNoSelection) return std::nullopt;
  MapObject o;
  char name[openview::kAddressText] = {};
  if (openview::MapObjectInfo(selection, &o.type, name) != 0) return std::nullopt;
  o.name = name;
  return o;
}

// The first network address of (type, name) as text, "" when it has none.
std::string FirstAddress(const MapObject& o) {
  WORD count = 0;
  HGLOBAL block;
  // The platform hands back the addresses in a global block that is freed below, whatever the
  // result was.
  int result = openview::MapAddresses(o.type, o.name.c_str(), &count, &block);
  std::string text;
  if (result == 0 && count > 0)
    if (auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
      char t[openview::kAddressText] = {};
      if (openview::OVNetAddrToString(p, t, sizeof t) == 0) text = t;
      GlobalUnlock(block);
    }
  if (block) GlobalFree(block);
  return text;
}

// Clears addr first, so an empty text leaves a cleared address and not the caller's old bytes.
bool Parse(const std::string& text, BYTE* addr) {
  corlan::ClearNetAddr(addr);
  return !text.empty() && corlan::TextToNetAddr(addr, text.c_str()) == 1;
}

std::string Text(const BYTE* addr) {
  char text[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(addr, text, sizeof text);
  return text;
}

// A flat network's address: its selection name when that parses, else its
// first network address.
bool NetworkAddress(const MapObject& o, BYTE* network) {
  return Parse(o.name, network) || Parse(FirstAddress(o), network);
}

// The selection's address text; the parts around a "-" become "[%s][%s]".
bool SelectionAddress(CLauncher& l, WORD selection, std::string* out) {
  std::optional<MapObject> o = ObjectOf(selection);
  if (!o) return false;
  std::string text;
  BYTE addr[corlan::kNetAddrSize] = {};
  // A tool needs a device to talk to, so a flat network is replaced by the first device the
  // database has in it. Without such a device the selection counts as having no address.
  if (IsFlatNetwork(o->type)) {
    BYTE network[corlan::kNetAddrSize] = {};
    if (!NetworkAddress(*o, network) || !l.m_finder.bFindInNetwork(network, addr)) return false;
    text = Text(addr);
  } else {
    text = FirstAddress(*o);
    // The map's own address comes first; the device database is asked by the object's name only
    // when the map has none.
    if (text.empty() && l.m_finder.bAddressOfName(o->name.c_str(), addr)) text = Text(addr);
  }
  if (text.empty()) return false;
  *out = strBracketedAddress(text);
  return true;
}

// Turns a map object type into the small class number used on command lines and in the popup
// record. Types in none of the lists give 0, flat network type 4898 among them.
WORD ObjectClass(short type, WORD media) {
  static constexpr short k5[] = {4922, 8976, 8977};
  static constexpr short k3[] = {8968, 8973, 8978, 8979, 8982, 8983, 8984, 8985, 8986, 8987, 8989, 8991};
  static constexpr short k7[] = {8970, 8971, 8972};
  static constexpr short k4[] = {8974, 8975};
  static constexpr short k14[] = {8992, 8997, 8998, 9025, 9026, 9040, 9042, 9043};
  if (OneOf(type, k5)) return 5;
  // The media decides for these types: 8973 is class 7 when the media is 3 and class 3 otherwise.
  // The result thus depends on what the last sysObjectID answer left in wMedia.
  if (OneOf(type, k3)) return media == 3 ? 7 : 3;
  if (OneOf(type, k7)) return 7;
  if (type == 8969) return 10;
  if (OneOf(type, k4)) return 4;
  if (type == 8980) return 6;
  if (OneOf(type, k14)) return 14;
  return 0;
}

// What a substituted value may not hold: WinExec splits at blanks and groups
// at double quotes, so such a value would start something else.
bool Unsafe(std::string_view value) {
  // Read as unsigned, so characters from 0x80 up are not mistaken for control characters.
  for (unsigned char c : value)
    if (c == ' ' || c == '\t' || c == '"' || c < 0x20 || c == 0x7F) return true;
  return false;
}

// One value through the token's first conversion of its kind ("%s" for a
// text, "%d" for a number, with flags and a width); every other "%" stays
// as it is written.
std::string FormatToken(std::string_view token, const win::FormatArg& value, bool* used) {
  // The kind of the value decides which conversion is looked for, "s" or "d". For a text, "-a%d%s"
  // keeps its "%d" as written and fills the "%s".
  const bool text = value.kind() == win::FormatArg::Kind::String;
  std::string out;
  bool done = false;
  for (std::size_t i = 0; i < token.size();) {
    if (token[i] == '%' && !done) {
      std::size_t j = i + 1;
      while (j < token.size() && std::strchr("-0# +", token[j]) && token[j]) ++j;
      while (j < token.size() && std::isdigit(static_cast<unsigned char>(token[j]))) ++j;
      // A number may also be written as "%ld".
      if (!text && j < token.size() && token[j] == 'l') ++j;
      if (j < token.size() && token[j] == (text ? 's' : 'd')) {
        const std::string spec(token.substr(i, j + 1 - i));
        char piece[win::kWsprintfLimit] = {};
        win::FormatInto(piece, sizeof piece, spec.c_str(), &value, 1);
        out += piece;
        done = true;
        i = j + 1;
        continue;
      }
    }
    out += token[i++];
  }
  // Tells the caller whether the value really went in; a token without a fitting conversion comes
  // back unchanged.
  if (used) *used = done;
  return out;
}

// Lives only during one BuildCommandLine call: its references point at that call's arguments and
// at the line being built there.
struct CommandContext {
  CLauncher& launcher;
  CMibGet& mib;
  WORD selection;
  const char* address;
  const std::string& key;
  CCommandLine& line;
};

// " " and the token with a value, on the started and on the shown line.
void AppendValue(CommandContext& c, std::string_view token, const win::FormatArg& value, bool secret = false) {
  bool used = false;
  c.line.strRun += " " + FormatToken(token, value, &used);
  // The shown line goes into error boxes, so a secret value appears there as "****" while the
  // started line carries the real one.
  c.line.strShown += " " + (secret ? FormatToken(token, win::FormatArg("****"), nullptr) : FormatToken(token, value, nullptr));
  // Only a text that was really inserted can refuse the line. The blanks and quotes of the
  // template itself are not tested.
  if (used && value.kind() == win::FormatArg::Kind::String && Unsafe(value.text())) c.line.bRefused = true;
}

void AppendPlain(CommandContext& c, std::string_view text) {
  c.line.strRun += text;
  c.line.strShown += text;
}

// Without an address, or with one that does not parse, the result is "" and the number 0.
std::string Community(const char* address, WORD kind, WORD* number) {
  BYTE addr[corlan::kNetAddrSize] = {};
  char community[notebase::kWriteCommunitySize] = {};
  WORD n = 0;
  if (address && Parse(address, addr)) notebase::GetCommandValues(addr, kind, community, &n);
  if (number) *number = n;
  std::string text(community);
  // Clears the local copy; the returned string is the caller's to wipe.
  std::memset(community, 0, sizeof community);
  return text;
}

// Appends one blank-free piece of the template. A token starting with "-" is told apart by its
// second character and takes its value from the selection, the database or the last SNMP answers;
// one starting with "~" is a value without its switch; other words are copied. A token whose value
// is not available is mostly dropped whole, so no bare switch is left behind.
void AppendToken(CommandContext& c, const std::string& token) {
  auto wipe = [](std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
  };
  if (token.size() >= 2 && token[0] == '-') {
    const std::string_view t(token);
    switch (token[1]) {
      case 'n':
        if (c.address) AppendValue(c, t, c.address);
        return;
      case 't': {
        WORD number = 0;
        // Only the number is wanted here, so the community that comes with it is wiped at once.
        std::string community = Community(c.address, notebase::kReadCommunity, &number);
        wipe(community);
        AppendValue(c, t, int(number));
        return;
      }
      case 'r':
      case 'w': {
        std::string community =
            Community(c.address, token[1] == 'r' ? notebase::kReadCommunity : notebase::kWriteCommunity, nullptr);
        // Marked secret, so the shown line gets asterisks, and the string is wiped as soon as it
        // has been copied into the line.
        AppendValue(c, t, community, true);
        wipe(community);
        return;
      }
      case 'd': {
        std::optional<MapObject> o = ObjectOf(c.selection);
        AppendValue(c, t, int(ObjectClass(o ? o->type : 0, c.mib.wMedia)));
        return;
      }
      case 'j': {
        // FRAMELENS gets no media switch, and m_strMedia keeps its earlier value.
        if (c.key == "FRAMELENS") return;
        std::optional<MapObject> o = ObjectOf(c.selection);
        const short type = o ? o->type : 0;
        // The media word is taken from the object's type alone, not from an SNMP answer. For other
        // types it is empty, and the switch is then written without a value.
        c.launcher.m_strMedia = type == 8968 || type == 8969                   ? "ethernet"
                                : type == 8970 || type == 8971 || type == 8972 ? "tokenring"
                                                                               : "";
        AppendValue(c, t, c.launcher.m_strMedia);
        return;
      }
      case 'g':
        AppendValue(c, t, 1);
        return;
      case 'x':
        // The ring speed has a meaning only for media 3; for other media the switch is left out.
        if (c.mib.wMedia == 3) AppendValue(c, t, int(c.mib.wRingSpeed));
        return;
      default:
        // An unknown switch with a conversion right after its letter has no value to take and is
        // dropped, as "-q%s" would be. One without it, such as "-quiet", is copied.
        if (token.size() >= 3 && token[2] == '%') return;
        AppendPlain(c, " " + token);
        return;
    }
  }
  if (!token.empty() && token[0] == '~') {
    // The first two characters are cut off, so "~n%s" gives the bare address. Without an address
    // the token vanishes.
    if (token.size() >= 2 && token[1] == 'n' && c.address) AppendValue(c, std::string_view(token).substr(2), c.address);
    return;
  }
  // A word after a value starts an argument of its own ("-n%s /Interfaces"
  // would otherwise read "-n10.1.2.3/Interfaces").
  if (!c.line.strRun.empty() && c.line.strRun.back() != ' ') AppendPlain(c, " ");
  // A plain word brings its own blank behind it, while a value brings one in front. "PING.EXE
  // -n%s" therefore runs with two blanks between the parts, which WinExec accepts.
  AppendPlain(c, token + " ");
}

// Builds the line for the key, starts it and reports a failure in a box. The started line can hold
// a community, so it is overwritten on both paths as soon as it is no longer needed; messages use
// the shown line.
BOOL bSpawnCommand(CLauncher& l, CMibGet& mib, WORD selection, const char* address, const std::string& key) {
  CCommandLine line = BuildCommandLine(l, mib, selection, address, key);
  const std::string shown = line.strShown;
  if (line.bRefused) {
    std::fill(line.strRun.begin(), line.strRun.end(), '\0');
    // An empty code: the box names only the command.
    vSpawnError(1, shown.c_str());
    return FALSE;
  }
  UINT result = WinExec(line.strRun.c_str(), SW_SHOWNORMAL);
  std::fill(line.strRun.begin(), line.strRun.end(), '\0');
  if (result < 32) {
    vSpawnError(result, shown.c_str());
    return FALSE;
  }
  return TRUE;
}

// Sends an SNMP get for one named object and returns without waiting. The answer reaches the
// bridge's client window later and is recognised by the tag kept in *slot. TRUE means only that
// the request was posted.
BOOL bRequest(const char* object, const BYTE* addr, WORD* slot) {
  char community[notebase::kReadCommunitySize] = {};
  WORD number = 0;
  notebase::GetCommunity(addr, 0, notebase::kReadCommunity, community, &number);
  LONG context = varsess::OpenContext();
  HGLOBAL names;
  // The name list is made within a context that is closed straight away; the list itself is used
  // further on.
  int made = context > 0 ? varsess::MakeNameList(context, 0, object, 0, 1, &names) : varsess::kErrNoSession;
  if (context > 0) varsess::CloseContext(context);
  BOOL sent = FALSE;
  if (made == 0) {
    HGLOBAL descriptor = varpack::MakeDescriptor(nullptr, names, -1, translator::kKindGet, 0);
    const WORD tag = corlan::NewRequestTag();
    HGLOBAL hpd = descriptor ? varpack::BuildHpd(nullptr, names, descriptor, HGLOBAL(), tag, B().hwndClient, 1, 1, 0,
                                                 addr, community, number)
                             : HGLOBAL();
    // Without an HPD the name list and the descriptor are still separate and are freed one by one.
    // Once it is built, a failed post frees the HPD instead.
    if (!hpd) {
      varsess::FreeNameList(names);
      if (descriptor) corlan::TrackedFree(descriptor, kModule, __LINE__);
    } else if (iPostXltrRequest(hpd) != 0) {
      varpack::FreeHpd(hpd);
    } else {
      *slot = tag;
      sent = TRUE;
    }
  }
  // Clears the community on every path, sent or not.
  std::memset(community, 0, sizeof community);
  return sent;
}

// A sysObjectID answer's media (CORLAN 50); false when it is not classified.
bool Classify(HGLOBAL result, CMibGet& mib) {
  // A block that cannot be locked leaves the old media as it was; from here on the media is set
  // anew.
  auto* p = static_cast<BYTE*>(GlobalLock(result));
  if (!p) return false;
  translator::HpdRef r(p, GlobalSize(result));
  HGLOBAL hd(r.Valid() ? r.hpd_descriptor() : 0);
  // The descriptor is a second global block whose handle is stored in the HPD, so both must be
  // locked while the value is read.
  auto* d = hd ? static_cast<BYTE*>(GlobalLock(hd)) : nullptr;
  LONG value = 0;
  const BYTE* at = nullptr;
  WORD type = 0, length = 0, media = 0;
  char name[48], text[48];
  bool classified = false;
  if (d && varpack::GetResultValue(p, d, &value, &at, &type, &length, name, text) == 0 && at && type == 8) {
    // The object id arrives as 16-bit little-endian parts, length of them, and is copied into an
    // array for the lookup.
    std::vector<WORD> ids(length);
    for (WORD i = 0; i < length; ++i) ids[i] = translator::ReadLe16(at + 2 * i);
    classified = corlan::MediaOfObjectId(length, ids.data(), &media) != 0;
  }
  if (d) GlobalUnlock(hd);
  GlobalUnlock(result);
  // An answer that cannot be classified sets the media to 0, so the media of an earlier device is
  // not used for this one.
  mib.wMedia = classified ? media : 0;
  return classified;
}

// The frame's checks after an answer the launcher took, by the pending key.
void vCompleteByKey(CLauncher& l, CMibGet& mib, const std::string& key) {
  // For GAUGER, media 2 starts the program on the first answer. Media 3 has no ring speed yet at
  // that point, so nothing happens until the second answer fills wRingSpeed. Class 4 with media 3
  // is turned down with a message.
  if (key == "GAUGER") {
    if (mib.wObjectClass == 4 && mib.wMedia == 3) {
      vWarnText(kTokenRingBridge);
    } else if (mib.wMedia == 2 || (mib.wMedia && mib.wRingSpeed)) {
      bCompleteGauger(l, mib);
      // Cleared whether or not the start succeeded, so the next launch waits for fresh answers.
      mib.wMedia = mib.wRingSpeed = 0;
    }
  } else if (key == "SPANWATCH") {
    // The ready flag is cleared only after a successful start.
    if (mib.bSpanWatchReady && bCompleteSpanWatch(l, mib)) mib.bSpanWatchReady = 0;
  } else if (key == "AUTOSELFRLN") {
    if (mib.bFrameLensReady && bCompleteFrameLens(l, mib)) mib.bFrameLensReady = 0;
  }
}

bool IsLaunchersTag(WORD tag, const CMibGet& mib) {
  // An empty slot names no request.
  return tag != 0 &&
         (tag == mib.wGaugerTag || tag == mib.wSpanWatchTag || tag == mib.wFrameLensTag || tag == mib.wRingSpeedTag);
}

// Shared by the three popup kinds: checks that the data processor is running, finds the address
// and fills the record for the popup launcher. key names the kind; keepsBlock adds a zeroed block
// whose token travels in the record.
BOOL bPopup(HWND owner, WORD selection, CLauncher& l, const char* key, bool keepsBlock) {
  if (!bIsMplkProcAlive()) {
    vWarnText(kBusy);
    return FALSE;
  }
  HGLOBAL block;
  if (keepsBlock) {
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, launchui::kKeptBlockSize);
    if (!block) return FALSE;
  }
  // Remembered so that the destructor can close the popups of this owner.
  l.m_hwndOwner = owner;
  std::string address;
  BYTE addr[corlan::kNetAddrSize] = {};
  if (!SelectionAddress(l, selection, &address)) {
    // The block was never handed on.
    if (block) GlobalFree(block);
    vWarnText(kNoAddress);
    return FALSE;
  }
  Parse(address, addr);
  std::optional<MapObject> o = ObjectOf(selection);
  // Without a frame there are no SNMP answers, and the class is worked out with media 0.
  const CMibGet* mib = nullptr;
  if (CBridgeFrame* frame = B().frame) mib = &FrameMibGet(frame);
  BYTE record[launchui::kPlRecordSize] = {};
  translator::WriteLe16(record + launchui::kPlOwner, owner.value());
  std::memcpy(record + launchui::kPlAddress, addr, corlan::kNetAddrSize);
  // The record starts zeroed and one byte is held back, so the key ends with a zero even when it
  // is cut.
  std::strncpy(reinterpret_cast<char*>(record + launchui::kPlKey), key, launchui::kPlKeySize - 1);
  translator::WriteLe16(record + launchui::kPlClass, ObjectClass(o ? o->type : 0, mib ? mib->wMedia : 0));
  translator::WriteLe16(record + launchui::kPlMarker, 0xFFFF);
  if (block) {
    void* kept = GlobalLock(block);
    // On success the block stays locked, because the token refers to its memory. If the lock
    // fails, the record carries 0 and the block is freed here.
    translator::WriteLe32(record + launchui::kPlBlock, kept ? win::MakeFarToken(kept, launchui::kKeptBlockSize) : 0);
    if (!kept) GlobalFree(block);
  }
  return launchui::OpenPopupLauncher(record);
}

}  // namespace

std::string strBracketedAddress(const std::string& text) {
  // Splits at the first dash only: "a-b" becomes "[a][b]" and "a-b-c" becomes "[a][b-c]".
  const std::size_t dash = text.find('-');
  return dash == std::string::npos ? text : win::Format("[%s][%s]", text.substr(0, dash), text.substr(dash + 1));
}

// --- device finder ---

CAddressFilter::CAddressFilter() : m_lDb(nodebase::OpenDeviceDb()) {
  // The local subnet mask is read once, when the filter is made, and used for every later search.
  corlan::GetLocalSubnetMask(m_mask.bytes.data());
}

CAddressFilter::~CAddressFilter() {
  if (m_lDb > 0) nodebase::CloseDeviceDb(m_lDb);
}

// Walks the device database under a read lock and copies the address of the first device in the
// network. device stays untouched when there is none. The lock and the record use are given back
// in reverse order.
BOOL CAddressFilter::bFindInNetwork(const BYTE* network, BYTE* device) {
  if (m_lDb <= 0 || !nodebase::ReadLockDeviceDb(m_lDb)) return FALSE;
  BOOL found = FALSE;
  if (noderec::BeginRecordUse(m_lDb)) {
    for (LONG r = noderec::FirstDevice(m_lDb); r && !found; r = noderec::NextDevice(m_lDb)) {
      BYTE a[corlan::kNetAddrSize] = {};
      // A device whose address is not read in full, or is of another kind than the network's, is
      // passed over.
      if (noderec::ReadAttribute(m_lDb, r, 25, a, sizeof a) != int(sizeof a) || a[0] != network[0]) continue;
      bool same = true;
      if (a[0] == 1) {
        for (int i = 1; i <= 4; ++i) same = same && (a[i] & m_mask.bytes[i]) == (network[i] & m_mask.bytes[i]);
      } else {
        // Other kinds have no mask and must agree in their first four bytes, which for IPX are the
        // network number.
        same = std::memcmp(a + 1, network + 1, 4) == 0;
      }
      if (same) {
        std::memcpy(device, a, sizeof a);
        found = TRUE;
      }
    }
    noderec::EndRecordUse(m_lDb);
  }
  nodebase::UnlockDeviceDb(m_lDb);
  return found;
}

// Uses the same lock order as bFindInNetwork. An empty name is refused, and TRUE needs the whole
// address to have been read.
BOOL CAddressFilter::bAddressOfName(const char* name, BYTE* device) {
  if (m_lDb <= 0 || !name || !*name || !nodebase::ReadLockDeviceDb(m_lDb)) return FALSE;
  BOOL found = FALSE;
  if (noderec::BeginRecordUse(m_lDb)) {
    if (LONG r = noderec::DeviceByName(m_lDb, name))
      found = noderec::ReadAttribute(m_lDb, r, 25, device, corlan::kNetAddrSize) == int(corlan::kNetAddrSize);
    noderec::EndRecordUse(m_lDb);
  }
  nodebase::UnlockDeviceDb(m_lDb);
  return found;
}

// --- launcher ---

CLauncher::CLauncher() : m_ini(CIniFile().strPath() + "corlan.ini") {}

CLauncher::~CLauncher() {
  // m_hwndOwner is set by bPopup, so a launcher that never tried a popup has nothing to close.
  if (m_hwndOwner) launchui::ClosePopupLaunchers(m_hwndOwner);
}

CCommandLine BuildCommandLine(CLauncher& launcher, CMibGet& mib, WORD selection, const char* address,
                              const std::string& key) {
  CCommandLine line;
  char text[kTemplateSize] = {};
  // The template is stored under the key in [Command Line]. A missing key gives an empty template
  // and so an empty line.
  GetPrivateProfileString("Command Line", key.c_str(), "", text, sizeof text, launcher.m_ini.strPath().c_str());
  CommandContext c{launcher, mib, selection, address, key, line};
  std::string_view rest(text);
  // Cuts the template at blanks. Two blanks in a row give an empty token, which is skipped, so
  // extra blanks in the setting do no harm.
  while (!rest.empty()) {
    std::size_t blank = rest.find(' ');
    std::string token(rest.substr(0, blank));
    if (!token.empty()) AppendToken(c, token);
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return line;
}

// Decides how a menu key is launched. Most keys go straight to their template, while GAUGER,
// AUTOSELFRLN and SPANWATCH first ask the device for its sysObjectID and are finished by
// vCompleteByKey when the answer comes. For those, TRUE means that the request was posted, not
// that a program was started.
BOOL bLaunchKey(CLauncher& l, CMibGet& mib, WORD selection, const std::string& key, HWND) {
  // With nothing selected the data processor need not be running, and tokens that need an address
  // are dropped from the template.
  if (selection == kNoSelection) {
    if (key == "MAPWALK") return bRunProgram(IDS_MAPWALK);
    return bSpawnCommand(l, mib, selection, nullptr, key);
  }
  if (!bIsMplkProcAlive()) {
    vWarnText(kBusy);
    return FALSE;
  }
  std::string address;
  if (!SelectionAddress(l, selection, &address)) {
    // PING and TELNET are of use without an address, so they are started bare; other keys get the
    // warning.
    if (key == "PING") return bRunProgram(IDS_PING);
    if (key == "TELNET") return bRunProgram(IDS_TELNET);
    vWarnText(kNoAddress);
    return FALSE;
  }
  std::string upper = key;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  const std::optional<MapObject> o = ObjectOf(selection);
  const short type = o ? o->type : 0;
  BYTE addr[corlan::kNetAddrSize] = {};
  if (upper == "GAUGER") {
    Parse(address, addr);
    // The selection and address are kept because the user may have selected something else by the
    // time the answer arrives.
    l.m_gauger = {selection, address};
    // For these types the program is started at once, without asking the device for its media.
    static constexpr short kAtOnce[] = {4922, 8976, 8977, 8980};
    if (OneOf(type, kAtOnce)) return bCompleteGauger(l, mib);
    mib.wObjectClass = ObjectClass(type, mib.wMedia);
    return bRequest("sysObjectID", addr, &mib.wGaugerTag);
  }
  if (upper == "AUTOSELFRLN") {
    Parse(address, addr);
    l.m_frameLens = {selection, address};
    // Objects outside types 8966 to 9041 are not asked; 9042, for instance, uses the FRAMELENS
    // template at once.
    if (type < 8966 || type > 9041) {
      upper = "FRAMELENS";
    } else {
      mib.wObjectClass = ObjectClass(type, mib.wMedia);
      return bRequest("sysObjectID", addr, &mib.wFrameLensTag);
    }
  } else if (upper == "SPANWATCH") {
    Parse(address, addr);
    l.m_spanWatch = {selection, address};
    return bRequest("sysObjectID", addr, &mib.wSpanWatchTag);
  } else if (upper == "VIEWTRAITS") {
    // Only class 7 objects have the LOOPTRAITS program; for others the profile popup opens
    // instead.
    if (ObjectClass(type, mib.wMedia) != 7) return bProfilePopup(openview::PlatformWindow(), selection, l);
    upper = "LOOPTRAITS";
  } else if (upper == "VLAN") {
    // One key serves two templates, chosen by the type of the selected object.
    upper = type == 8992 || type == 8997 ? "74KVLAN" : "52KVLAN";
  }
  return bSpawnCommand(l, mib, selection, address.c_str(), upper);
}

// Starts a program by its fixed name, without arguments. An id outside the four listed gives FALSE
// without a message.
BOOL bRunProgram(UINT stringId) {
  const char* name = stringId == IDS_MAPWALK ? "mapwalk.exe"
                     : stringId == IDS_PING  ? "PING.EXE"
                     : stringId == IDS_TELNET ? "TELNET.EXE"
                     : stringId == IDS_SEEKHOST ? "seekhost.exe"
                                                : nullptr;
  if (!name) return FALSE;
  UINT result = WinExec(name, SW_SHOWNORMAL);
  if (result < 32) {
    vSpawnError(result, name);
    return FALSE;
  }
  return TRUE;
}

// Status and Profile hand a kept block to the popup, Identify does not.
BOOL bStatusPopup(HWND owner, WORD selection, CLauncher& l) { return bPopup(owner, selection, l, "Status", true); }
BOOL bIdentifyPopup(HWND owner, WORD selection, CLauncher& l) { return bPopup(owner, selection, l, "Identify", false); }
BOOL bProfilePopup(HWND owner, WORD selection, CLauncher& l) { return bPopup(owner, selection, l, "Profile", true); }

// Picks a description key by object type, finds the address to describe and opens the dialog. The
// handle is kept in the launcher for hDescribeWindow.
BOOL bDescribe(HWND owner, HWND client, WORD selection, CLauncher& l) {
  if (!bIsMplkProcAlive()) {
    vWarnText(kBusy);
    return FALSE;
  }
  std::optional<MapObject> o = ObjectOf(selection);
  if (!o || o->name.empty()) return FALSE;
  static constexpr short kUnknown[] = {8966, 8980, 8981};
  static constexpr short kHubs[] = {8973, 8978, 8979, 8982, 8983, 8984, 8985, 8986, 8987, 8990};
  static constexpr short kBridges[] = {8974, 8975, 8988};
  static constexpr short k52k[] = {8989, 8991};
  static constexpr short kSwitches[] = {8992, 8997, 8998, 9025, 9026, 9042, 9043};
  BYTE addr[corlan::kNetAddrSize] = {};
  std::string name, key;
  if (IsFlatNetwork(o->type)) {
    key = "OV_FLATNET_DESC";
    BYTE network[corlan::kNetAddrSize] = {};
    if (!NetworkAddress(*o, network)) return FALSE;
    // When a device is found in the network, addr is that device's and the name stays empty.
    // Otherwise the dialog gets the network's own address and its name.
    if (!l.m_finder.bFindInNetwork(network, addr)) {
      std::memcpy(addr, network, sizeof addr);
      name = o->name;
    }
  } else if (IsSegment(o->type)) {
    key = "GENERIC_SEGMENT_DESC";
    if (!Parse(FirstAddress(*o), addr)) return FALSE;
  } else {
    // These four types have no description; the call ends without a message.
    if (o->type >= 4899 && o->type <= 4902) return FALSE;
    if (OneOf(o->type, kUnknown)) key = "GENERIC_UNKNOWN_DESC";
    else if (OneOf(o->type, kHubs)) key = "GENERIC_HUB_DESC";
    else if (OneOf(o->type, kBridges)) key = "GENERIC_BRIDGE_DESC";
    else if (OneOf(o->type, k52k)) key = "GENERIC_52KHUB_DESC";
    else if (OneOf(o->type, kSwitches)) key = "GENERIC_SWITCH_DESC";
    else {
      char configured[80] = {};
      // Types in none of the lists can be set up in the ini file under their number in lower-case
      // hex: 4922 is looked up as "133a". Without an entry, the device type tables decide between
      // the router and the unknown description.
      bReadMapLinkIni(IDS_DESCRIBE_SECTION, win::Format("%x", WORD(o->type)).c_str(), configured, sizeof configured);
      key = configured[0] ? configured : bIsRouterType(WORD(o->type)) ? "GENERIC_ROUTER_DESC" : "GENERIC_UNKNOWN_DESC";
    }
    std::string address;
    if (!SelectionAddress(l, selection, &address) || !Parse(address, addr)) {
      vWarnText(kNoAddress);
      return FALSE;
    }
  }
  l.m_hwndDescribe =
      labeldlg::UIDESCDIALOGBOXMPLK(selection, owner, client, key.c_str(), kDescribeNumber, addr, name.c_str(), 0, 0);
  return l.m_hwndDescribe ? TRUE : FALSE;
}

// The user may have closed the dialog since, so the kept handle is tested before it is given out.
HWND hDescribeWindow(CLauncher& l) { return IsWindow(l.m_hwndDescribe) ? l.m_hwndDescribe : HWND(); }

// An empty result means that the answer can be used; any other text is shown to the user by
// bOnMibReply.
std::string strReplyStatusText(BYTE status, bool replyWindowExists) {
  static constexpr const char* kFrom2[] = {
      "Bad service template", "Response time out", "Octet string overflow", "Object ID overflow",
      "Integer overflow", "Address overflow", "Bad data type", "Object ID mismatch", "Unmatched response",
      "Network TX failed", "Network RX failed", "PDU decode failed", "Service template mismatch",
      "Empty variable bind list", "Bad variable bind", "No response buffer", "No support", "PDU encode failed",
      "Network connect failed", "SNMP bind failed", "SNMP create failed", "Not octet string",
      "Data type mismatch", "Bad attribute", "Bad octet string length", "SNMP bind string failed",
      "Large object ID comp", "Bad instance type", "Bad Net address", "Bad OPAQUE",
      "Bad integer service template", "Short object ID", "Instance mismatch", "Duplicate request ID"};
  static constexpr const char* kFrom100[] = {
      "Translator request overflow", "Bad define trap template", "Bad trap template", "Bad trap instance",
      "Template overflow", "Bad global memory allocation", "Bad global lock memory"};
  static constexpr const char* kFrom200[] = {"Invalid FN number", "Invalid Segment number", "Invalid Net address",
                                             "Unknown device type", "No response from agent"};
  const char* text = nullptr;
  // Status 0 counts as success only while the reply window exists; otherwise the first text is
  // given with code 0.
  if (status == 0) {
    if (replyWindowExists) return "";
    text = kFrom2[0];
  } else if (status >= 2 && status <= 35) {
    // The first entry belongs to status 2, hence the offset: status 3 reads "Response time out.
    // Error code: 3".
    text = kFrom2[status - 2];
  } else if (status == 52) {
    return "No Such Name.";
  } else if (status >= 100 && status <= 106) {
    text = kFrom100[status - 100];
  } else if (status >= 200 && status <= 204) {
    text = kFrom200[status - 200];
  } else if (status == 205) {
    return "Transaction in progress";
  } else if (status == 206) {
    text = "File access error";
  } else if (status == 215) {
    text = "Cannot create topology handler";
  } else if (status == 216) {
    text = "Cannot create configuration handler";
  } else {
    return "Request response error.";
  }
  // The text becomes part of the format string, so the table entries must not contain a "%".
  return win::Format((std::string(text) + ". Error code: %d").c_str(), int(status));
}

// Takes one answer into mib and tells whether the pending launch may be checked. The slot that
// holds the tag says which request it answers. It does not free the block; bTakeLauncherResult
// does.
BOOL bOnMibReply(HGLOBAL result, CMibGet& mib) {
  auto* p = static_cast<BYTE*>(GlobalLock(result));
  if (!p) return FALSE;
  translator::HpdRef r(p, GlobalSize(result));
  if (!r.Valid() || r.hpd_dataLen() == 0 || r.hpd_hData()) {
    GlobalUnlock(result);
    return FALSE;
  }
  // The fields are copied out first, because the pointer is no longer valid once the block is
  // unlocked.
  const WORD tag = r.hpd_tag();
  const BYTE status = r.hpd_status();
  const HWND reply = r.hpd_hwndReply();
  BYTE dest[corlan::kNetAddrSize];
  std::memcpy(dest, p + translator::kHpdDest, sizeof dest);
  GlobalUnlock(result);
  if (!IsLaunchersTag(tag, mib)) return FALSE;
  if (std::string text = strReplyStatusText(status, IsWindow(reply)); !text.empty()) {
    vWarnText(text);
    return FALSE;
  }
  if (tag == mib.wGaugerTag) {
    if (!Classify(result, mib)) return FALSE;
    // A ring needs its speed as well, so a second get goes to the device that has just answered.
    // Class 4 is left out because vCompleteByKey turns it down.
    if (mib.wMedia == 3 && mib.wObjectClass != 4) bRequest("hqTrAgcRingSpeed", dest, &mib.wRingSpeedTag);
    return TRUE;
  }
  if (tag == mib.wRingSpeedTag) {
    HGLOBAL block;
    BYTE* value = nullptr;
    LONG speed = 0;
    if (bGetResultValue(result, &block, &value) && value) speed = LONG(translator::ReadLe32(value));
    // The value comes in a locked block of its own that is this function's to unlock and free.
    if (block) {
      corlan::TrackedUnlock(block, kModule, __LINE__);
      corlan::TrackedFree(block, kModule, __LINE__);
    }
    // The agent answers with a code: 3 stands for a speed of 4 and 4 for 16. Anything else gives
    // 0, which keeps the launch from going ahead.
    mib.wRingSpeed = speed == 3 ? 4 : speed == 4 ? 16 : 0;
    return mib.wRingSpeed ? TRUE : FALSE;
  }
  if (tag == mib.wSpanWatchTag) {
    // The result is not tested: an unclassified device has media 0 and is still launched, with the
    // SPANWATCH template.
    Classify(result, mib);
    mib.bSpanWatchReady = 1;
    return TRUE;
  }
  // IsLaunchersTag let only four tags through and three are dealt with above, so this is the frame
  // lens answer.
  Classify(result, mib);
  mib.bFrameLensReady = 1;
  return TRUE;
}

// The data processor is checked again here, since it may have ended between the request and the
// answer. The stored selection and address are used, not the current ones.
BOOL bCompleteGauger(CLauncher& l, CMibGet& mib) {
  if (!bIsMplkProcAlive()) {
    vWarnText(kBusy);
    return FALSE;
  }
  return bSpawnCommand(l, mib, l.m_gauger.wSelection, l.m_gauger.strAddress.c_str(), "GAUGER");
}

BOOL bCompleteSpanWatch(CLauncher& l, CMibGet& mib) {
  if (!bIsMplkProcAlive()) {
    vWarnText(kBusy);
    return FALSE;
  }
  // The media from the answer picks the template: 3 means RINGWATCH, anything else SPANWATCH.
  return bSpawnCommand(l, mib, l.m_spanWatch.wSelection, l.m_spanWatch.strAddress.c_str(),
                       mib.wMedia == 3 ? "RINGWATCH" : "SPANWATCH");
}

BOOL bCompleteFrameLens(CLauncher& l, CMibGet& mib) {
  if (!bIsMplkProcAlive()) {
    vWarnText(kBusy);
    return FALSE;
  }
  // The key is the one the user chose, so this template is separate from the FRAMELENS one used
  // for objects that are not asked.
  return bSpawnCommand(l, mib, l.m_frameLens.wSelection, l.m_frameLens.strAddress.c_str(), "AUTOSELFRLN");
}

// Codes without an entry, such as 1, add no reason, and the box then shows only the command.
// Callers pass the shown line, in which communities are already masked.
void vSpawnError(UINT code, const char* command) {
  static constexpr struct {
    UINT code;
    const char* text;
  } kTexts[] = {
      {0, "System was out of memory, executable file was corrupt, or relocations were invalid. "},
      {2, "File was not found. "},
      {3, "Path was not found. "},
      {5, "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error."},
      {6, "Library required separate data segments for each task. "},
      {8, "There was insufficient memory to start the application. "},
      {10, "Windows version was incorrect. "},
      {11, "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE "
           "image. "},
      {12, "Application was designed for a different operating system. "},
      {13, "Application was designed for MS-DOS 4.0. "},
      {14, "Type of executable file was unknown. "},
      {15, "Attempt was made to load a real-mode application (developed for an earlier version of Windows). "},
      {16, "Attempt was made to load a second instance of an executable file containing multiple data segments that "
           "were not marked read-only. "},
      {19, "Attempt was made to load a compressed executable file. The file must be decompressed before it can be "
           "loaded. "},
      {20, "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was "
           "corrupt. "},
      {21, "Application requires Microsoft Windows 32-bit extensions. "},
  };
  std::string text = "Application spawn failed - ";
  if (command) text += "\"" + std::string(command).substr(0, kShownCommand) + "\", ";
  if (code < 32)
    for (const auto& t : kTexts)
      if (t.code == code) text += t.text;
  MessageBox(HWND(), text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

// Offers an SNMP answer to the launcher. TRUE means that the block was the launcher's and has been
// freed, so the caller must not touch it again; FALSE leaves it untouched for other takers.
BOOL bTakeLauncherResult(HGLOBAL result) {
  CBridgeFrame* frame = B().frame;
  if (!frame) return FALSE;
  CLauncher& l = FrameLauncher(frame);
  CMibGet& mib = FrameMibGet(frame);
  auto* p = static_cast<BYTE*>(GlobalLock(result));
  if (!p) return FALSE;
  translator::HpdRef r(p, GlobalSize(result));
  // Ownership is settled by the tag before anything is shown or changed, so an answer to another
  // part of the bridge raises no message here.
  const bool mine = r.Valid() && r.hpd_dataLen() != 0 && !r.hpd_hData() && IsLaunchersTag(r.hpd_tag(), mib);
  GlobalUnlock(result);
  if (!mine) return FALSE;
  if (bOnMibReply(result, mib)) vCompleteByKey(l, mib, FramePendingKey(frame));
  // Freed even when the answer was an error or nothing could be started, because the launcher has
  // claimed it.
  varpack::FreeHpd(result);
  return TRUE;
}

}  // namespace maplink
