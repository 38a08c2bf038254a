// Transport binding: which link libraries the suite settings name, loading
// them by name, the calling forms of their entry points, the IP priority
// (Novell IP, then NetManage IP, then WinSock), reading what they announce,
// and the network information calls.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

namespace {

// GetProcAddress gives null for an export the library lacks, and the cast keeps it null, so a
// caller has to test an entry point before calling through it.
template <class T>
T Proc(HINSTANCE module, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(module, name));
}

// Without a suite directory the bare name is returned, and the profile calls then look for it in
// the Windows directory. The file name is appended as is: no separator is added between the two.
std::string SuiteSettingsFile(HINSTANCE instance) {
  char dir[261] = {};
  if (corlan::GetSuiteDirectory(instance, dir, sizeof dir) <= 0) return "corlan.ini";
  return std::string(dir) + "corlan.ini";
}

// The upper-cased, trimmed, non-empty words of a comma-separated list.
std::vector<std::string> Words(const char* list) {
  std::vector<std::string> out;
  std::string text(list);
  std::size_t at = 0;
  // The bound is inclusive so that text after the last comma is still taken; at then lands one
  // past the size and ends the loop. " ip, ,IPX" yields "IP" and "IPX", and an empty list yields
  // nothing.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string word = text.substr(at, comma - at);
    std::size_t b = word.find_first_not_of(" \t");
    std::size_t e = word.find_last_not_of(" \t");
    if (b != std::string::npos) {
      word = word.substr(b, e - b + 1);
      // toupper is undefined for negative values, which a plain char above 127 can be, hence the
      // unsigned cast.
      for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
      out.push_back(word);
    }
    at = comma + 1;
  }
  return out;
}

// The comparison is exact. Words has already upper-cased the list, so word must be given in upper
// case.
bool Listed(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// LoadLibrary reports failure as a value of 32 or less, so only larger handles are freed. Putting
// a fresh Link in place drops the entry points with the module; a pointer kept past FreeLibrary
// would lead into unloaded code.
void FreeLink(Link& link) {
  if (link.module.value() > 32) FreeLibrary(link.module);
  link = Link();
}

// Loads an IP library and takes its entry points; false when it does not load.
bool LoadIp(Link& link, const char* file, const char* init, const char* release, const char* send, const char* read,
            const char* cancel, const char* hostId, const char* hostByName, const char* echo,
            const char* selfIdentify, bool novell) {
  // Only a failed load gives false. A library that loads but lacks an export still gives true with
  // that pointer null, and the methods that use it test it then.
  HINSTANCE module = LoadLibrary(file);
  if (module.value() <= 32) return false;
  link.module = module;
  link.init = Proc<links::InitProc>(module, init);
  link.release = Proc<links::ReleaseProc>(module, release);
  link.send = Proc<links::IpSendProc>(module, send);
  // Novell's read and host lookup have other signatures than the common ones, so they go into
  // slots of their own. ReadIp and iGetHostAddress later pick the calling form by which slot is
  // filled, so only one of each pair may be set.
  if (novell) {
    link.nvRead = Proc<links::NvIpReadProc>(module, read);
    link.nvHostByName = Proc<links::NvIpHostByNameProc>(module, hostByName);
  } else {
    link.read = Proc<links::ReadProc>(module, read);
    link.hostByName = Proc<links::HostByNameProc>(module, hostByName);
  }
  link.cancel = Proc<links::CancelProc>(module, cancel);
  link.hostId = Proc<links::HostIdProc>(module, hostId);
  link.echo = Proc<links::EchoProc>(module, echo);
  if (selfIdentify) link.selfIdentify = Proc<links::SelfIdentifyProc>(module, selfIdentify);
  return true;
}

// A library without an init export counts as one that refused to start: both come back negative,
// which is the value BindTransports tests.
int InitLink(XltrState& s, Link& link) {
  if (!link.init) return -1;
  return link.init(s.trapMode ? 1 : 0, s.window);
}

// The Novell form takes one more argument. With neither form present the result is -1, which
// ReadTransport treats as nothing to read.
int ReadIp(XltrState& s, Link& link, WORD socket, std::uint8_t* buffer) {
  if (link.nvRead) return link.nvRead(s.window, socket, buffer, links::kReceiveBufferSize, 0);
  if (link.read) return link.read(s.window, socket, buffer, links::kReceiveBufferSize);
  return -1;
}

// A read result into the dispatcher; a datagram longer than the buffer
// cannot be whole, so it counts as undecodable.
void Deliver(XltrState& s, int n, const std::uint8_t* buffer, BYTE link, const BYTE* sender) {
  // n must not be negative here, since the cast to size_t would turn it into a huge length;
  // ReadTransport filters those results first. Zero is allowed and passes on an empty span.
  if (n > int(links::kReceiveBufferSize)) {
    ++s.undecodable;
    return;
  }
  DispatchDatagram(s, std::span<const std::uint8_t>(buffer, std::size_t(n)), link, sender);
}

}  // namespace

// A link counts only once its init has succeeded, because bound is set after that. The result
// points into s and is null when no IP stack is bound, so callers test it each time.
Link* IpByPriority(XltrState& s) {
  if (s.nvip.bound) return &s.nvip;
  if (s.nm.bound) return &s.nm;
  if (s.ws.bound) return &s.ws;
  return nullptr;
}

void ReadSettings(XltrState& s) {
  std::string file = SuiteSettingsFile(s.instance);
  int net = GetPrivateProfileInt("Tessaron", "NetworkDefaultTimeout", 0, file.c_str());
  int async = GetPrivateProfileInt("Tessaron", "AsyncDefaultTimeout", 0, file.c_str());
  // The settings are raised to a floor: a missing network value reads as 0 and becomes 2 ticks,
  // while 30 stays 30. The serial floor is 12.
  s.netTicks = WORD(std::max(net, 2));
  s.asyncTicks = WORD(std::max(async, 12));
}

// Returns 0 or kBindFailed. When IP is listed the result depends on the IP stacks alone; IPX
// decides it only when IP is not listed. Links bound before a failure stay bound until
// ReleaseTransports.
int BindTransports(XltrState& s) {
  std::string file = SuiteSettingsFile(s.instance);

  // The serial library is optional: a failed load shows a box but does not change the result. Its
  // pointers then stay as they were, and SendForRecord tests isOutOfBand before using it.
  HINSTANCE ser = LoadLibrary(links::kSerLink);
  if (ser.value() > 32) {
    s.ser.module = ser;
    s.ser.isOutOfBand = Proc<links::IsOutOfBandProc>(ser, links::ser::kIsOutOfBand);
    s.ser.writeTo = Proc<links::AsyncSendProc>(ser, links::ser::kWriteTo);
    s.ser.cancel = Proc<links::CancelProc>(ser, links::ser::kCancel);
  } else {
    ShowXltrBox("Unable to initialize SERLINK.DLL.");
  }

  s.ws.bound = s.nm.bound = s.nvip.bound = s.ipx.bound = false;
  char value[128] = {};
  GetPrivateProfileString("Tessaron", "Protocols", "", value, sizeof value, file.c_str());
  std::vector<std::string> protocols = Words(value);
  bool ip = Listed(protocols, "IP");
  bool ipx = Listed(protocols, "IPX");

  // One listed stack that fails to load or start clears this for good. With "WINSOCK,NOVELLIP" and
  // Novell missing, WinSock is bound and usable, yet the result is kBindFailed.
  bool allStacksBound = true;
  if (ip) {
    // The buffer can be reused because Words has already copied the protocol names out of it.
    GetPrivateProfileString("Tessaron", "Stacks", "", value, sizeof value, file.c_str());
    std::vector<std::string> stacks = Words(value);
    if (Listed(stacks, "WINSOCK")) {
      using namespace links::ws;
      if (LoadIp(s.ws, links::kWsLink, kInit, kRelease, kSend, kRead, kCancel, kHostId, kHostByName, kEcho, nullptr,
                 false)) {
        // A WinSock library that loads but does not start ends the binding at once, so the stacks
        // below and IPX are not tried. The other IP stacks only clear allStacksBound and let the
        // work go on.
        if (InitLink(s, s.ws) < 0) {
          ShowXltrBox(s.trapMode ? "Unable to initialize WinSock. Please check SNMP Settings for Trap "
                                   "Administration   (XL_005)"
                                 : "Unable to initialize WinSock.   (XL_001)");
          FreeLink(s.ws);
          return kBindFailed;
        }
        s.ws.bound = true;
        // The bit is recorded only for a link that started in trap mode. WinSock and NetManage
        // share one bit, so readers must also look at bound to tell them apart.
        if (s.trapMode) s.trapListen |= links::kListenWsNm;
      } else {
        allStacksBound = false;
      }
    }
    if (Listed(stacks, "NETMANAGEIP")) {
      using namespace links::nm;
      if (LoadIp(s.nm, links::kNmLink, kInit, kRelease, kSend, kRead, kCancel, kHostId, kHostByName, kEcho,
                 kSelfIdentify, false)) {
        if (InitLink(s, s.nm) < 0) {
          ShowXltrBox(s.trapMode ? "Unable to initialize NetManage IP stack. Please check NetManage SNMP Settings "
                                   "for Trap Administration   (XL_005)"
                                 : "Unable to initialize NetManage IP stack.   (XL_001)");
          FreeLink(s.nm);
          allStacksBound = false;
        } else {
          s.nm.bound = true;
          if (s.trapMode) s.trapListen |= links::kListenWsNm;
        }
      } else {
        allStacksBound = false;
      }
    }
    if (Listed(stacks, "NOVELLIP")) {
      using namespace links::nvip;
      // The last argument selects the Novell calling forms for read and host lookup.
      if (LoadIp(s.nvip, links::kNvIpLink, kInit, kRelease, kSend, kRead, kCancel, kHostId, kHostByName, kEcho,
                 kSelfIdentify, true)) {
        if (InitLink(s, s.nvip) < 0) {
          ShowXltrBox("Unable to initialize Novell IP stack   (XL_002)");
          FreeLink(s.nvip);
          allStacksBound = false;
        } else {
          s.nvip.bound = true;
          if (s.trapMode) s.trapListen |= links::kListenNvIp;
        }
      } else {
        allStacksBound = false;
      }
    }
  }
  if (ipx) {
    HINSTANCE module = LoadLibrary(links::kIpxLink);
    // An IPX library that does not load is passed over without a box; one that loads but does not
    // start gets the box and is freed. Either way bound stays false.
    if (module.value() > 32) {
      using namespace links::ipx;
      Link& l = s.ipx;
      l.module = module;
      l.init = Proc<links::InitProc>(module, kInit);
      l.release = Proc<links::ReleaseProc>(module, kRelease);
      l.ipxRead = Proc<links::IpxReadProc>(module, kRead);
      l.ipxSend = Proc<links::IpxSendProc>(module, kSend);
      l.ipxAddress = Proc<links::IpxAddressProc>(module, kAddress);
      l.cancel = Proc<links::CancelProc>(module, kCancel);
      l.echo = Proc<links::EchoProc>(module, kEcho);
      if (InitLink(s, l) >= 0) {
        l.bound = true;
        if (s.trapMode) s.trapListen |= links::kListenIpx;
      } else {
        ShowXltrBox("Unable to initialize IPX stack.   (XL_004)");
        FreeLink(l);
      }
    }
  }
  // With "IP,IPX" listed and only IPX failing this still returns 0; callers learn about IPX from
  // its bound flag, as iGetActiveStacks does.
  if (ip) return allStacksBound ? 0 : kBindFailed;
  if (ipx) return s.ipx.bound ? 0 : kBindFailed;
  return kBindFailed;
}

void ReleaseTransports(XltrState& s) {
  if (s.ser.module.value() > 32) FreeLibrary(s.ser.module);
  s.ser = SerLink();
  // The library's own release must run before FreeLibrary unloads its code, and only for links
  // whose init succeeded. The link is freed and reset in either case.
  auto release = [](Link& link, WORD bit) {
    if (link.bound && link.release) link.release(bit);
    FreeLink(link);
  };
  release(s.ws, links::kListenWsNm);
  release(s.nm, links::kListenWsNm);
  release(s.nvip, links::kListenNvIp);
  release(s.ipx, links::kListenIpx);
  s.trapListen = 0;
}

// Chooses the road in order: serial if the destination is out of band, then the bound IP link of
// highest priority or IPX by address kind. A negative result from a library and a missing entry
// point both become kStSendRefused.
int SendForRecord(XltrState& s, HpdRef& rec, DWORD requestId, std::span<const std::uint8_t> datagram, bool sendTrap,
                  bool& async) {
  async = false;
  // Tested before the size is narrowed to WORD, so an oversized datagram is refused rather than
  // sent with a cut length.
  if (datagram.size() > links::kReceiveBufferSize) return kStSendRefused;
  const WORD length = WORD(datagram.size());
  corlan::NetAddrRef dest = rec.hpd_dest();
  // Traps never take the serial road. Once a destination is out of band there is no falling back
  // to the network, even when writeTo is missing.
  if (!sendTrap && s.ser.isOutOfBand && s.ser.isOutOfBand(dest.data())) {
    rec.set_hpd_link(kHpdLinkAsync);
    // Set before the write, because the caller picks the timeout and the matching cancel from it.
    async = true;
    if (!s.ser.writeTo) return kStSendRefused;
    return s.ser.writeTo(s.window, requestId, datagram.data(), length) < 0 ? kStSendRefused : kStOk;
  }
  // A trap has no response to wait for, so it goes out with a null window and the fixed id 1 in
  // place of a pending request's id.
  HWND window = sendTrap ? HWND() : s.window;
  DWORD id = sendTrap ? 1 : requestId;
  if (dest.kind() == corlan::kNetAddrIp) {
    Link* ip = IpByPriority(s);
    if (!ip || !ip->send) return kStSendRefused;
    return ip->send(window, id, datagram.data(), length, dest.address()) < 0 ? kStSendRefused : kStOk;
  }
  if (dest.kind() == corlan::kNetAddrIpx) {
    if (!s.ipx.bound || !s.ipx.ipxSend) return kStSendRefused;
    return s.ipx.ipxSend(window, id, dest.address(), datagram.data(), length) < 0 ? kStSendRefused : kStOk;
  }
  return kStSendRefused;
}

void CancelForRecord(XltrState& s, const HpdRef& rec, DWORD requestId, bool async) {
  CancelSend(s, rec.hpd_dest().kind(), requestId, async);
}

// Takes the address kind rather than the record, so that a request can still be cancelled when its
// record no longer locks. async is tested first, as in SendForRecord, because a serial request may
// carry an IP or IPX address too.
void CancelSend(XltrState& s, BYTE kind, DWORD requestId, bool async) {
  if (async) {
    if (s.ser.cancel) s.ser.cancel(s.window, requestId);
    return;
  }
  if (kind == corlan::kNetAddrIp) {
    if (Link* ip = IpByPriority(s); ip && ip->cancel) ip->cancel(s.window, requestId);
  } else if (kind == corlan::kNetAddrIpx) {
    if (s.ipx.bound && s.ipx.cancel) s.ipx.cancel(s.window, requestId);
  }
}

// Reads at most one datagram and gives true if there was one, even if it was then counted as
// undecodable. False means there was nothing to read or no bound link.
bool ReadTransport(XltrState& s, bool ipx) {
  std::array<std::uint8_t, links::kReceiveBufferSize> buffer;
  std::array<BYTE, 10> sender{};
  if (!ipx) {
    Link* ip = IpByPriority(s);
    if (!ip) return false;
    // Responses come first: the trap socket is read only when the request socket has nothing.
    int n = ReadIp(s, *ip, links::kRequestSocket, buffer.data());
    if (n < 0 && s.trapMode) {
      // The bit shared by NetManage and WinSock does not say which of them listens, so each test
      // pairs it with that link's bound flag.
      Link* trap = (s.nvip.bound && (s.trapListen & links::kListenNvIp))  ? &s.nvip
                   : (s.nm.bound && (s.trapListen & links::kListenWsNm)) ? &s.nm
                   : (s.ws.bound && (s.trapListen & links::kListenWsNm)) ? &s.ws
                                                                          : nullptr;
      if (trap) n = ReadIp(s, *trap, links::kTrapSocket, buffer.data());
    }
    if (n < 0) return false;
    Deliver(s, n, buffer.data(), 1, nullptr);
    return true;
  }
  if (!s.ipx.bound || !s.ipx.ipxRead) return false;
  // Link 1 stands for the request socket and 2 for the IPX trap socket. TranslateTrap takes the
  // agent address from ipxSource when its link is 2.
  BYTE link = 1;
  int n = s.ipx.ipxRead(s.window, links::kRequestSocket, buffer.data(), sender.data());
  if (n < 0 && s.trapMode && (s.trapListen & links::kListenIpx)) {
    n = s.ipx.ipxRead(s.window, links::kTrapSocket, buffer.data(), sender.data());
    link = 2;
  }
  if (n < 0) return false;
  // Stored before the dispatch, because TranslateTrap reads s.ipxSource while the datagram is
  // handled; later would give it the previous sender.
  s.ipxSource = sender;
  Deliver(s, n, buffer.data(), link, s.ipxSource.data());
  return true;
}

}  // namespace translator

using namespace translator;

// The first byte is input: it names the address kind wanted. The address goes in from byte 1 on,
// and the block stays untouched when the matching link or entry point is missing.
void vGetLocalAddress(BYTE* lpNetAddr) {
  if (!lpNetAddr) return;
  XltrState& s = State();
  if (lpNetAddr[0] == corlan::kNetAddrIp) {
    Link* ip = IpByPriority(s);
    if (!ip || !ip->hostId) return;
    DWORD address = ip->hostId();
    std::memcpy(lpNetAddr + 1, &address, 4);  // as it lies in memory
  } else if (lpNetAddr[0] == corlan::kNetAddrIpx && s.ipx.bound && s.ipx.ipxAddress) {
    s.ipx.ipxAddress(lpNetAddr + 1);
  }
}

// Each kind needs a bound IP link, even those answered from the settings or by the suite, and 0
// means no answer. Fixed-size answers check wSize before they write.
int iGetNetworkInfo(HINSTANCE hInstance, int kind, BYTE* lpOut, WORD wSize) {
  XltrState& s = State();
  Link* ip = IpByPriority(s);
  if (!lpOut || wSize == 0 || !ip) return 0;
  const bool netManage = ip == &s.nm;
  const bool novell = ip == &s.nvip;
  switch (kind) {
    case 1:
      if (wSize < corlan::kNetAddrSize) return 0;
      // Reads the wanted kind from lpOut[0], so the caller must set that byte before asking.
      vGetLocalAddress(lpOut);
      return 1;
    // The router comes from the settings file, not from the stack. The result is 1 even when none
    // is set, so a caller recognises that case by the all-zero address.
    case 3: {
      if (wSize < corlan::kNetAddrSize) return 0;
      std::memset(lpOut, 0, corlan::kNetAddrSize);
      char dir[256] = {};
      if (corlan::GetSuiteDirectory(hInstance, dir, 255) <= 0) return 0;
      std::string file = std::string(dir) + "CORLAN.INI";
      char router[80] = {};
      GetPrivateProfileString("Tessaron", "DefaultRouter", "", router, sizeof router, file.c_str());
      // An empty or unreadable router is "no router": the address stays empty.
      if (!corlan::TextToNetAddr(lpOut, router)) std::memset(lpOut, 0, corlan::kNetAddrSize);
      return 1;
    }
    case 4:
      // NetManage's own library answers and is given wSize to respect; for the other stacks the
      // mask comes from the suite and needs room for a whole address.
      if (netManage) return ip->selfIdentify ? ip->selfIdentify(4, lpOut, wSize) : 0;
      if (wSize < corlan::kNetAddrSize) return 0;
      return corlan::GetLocalSubnetMask(lpOut);
    default:
      if ((netManage || novell) && ip->selfIdentify) return ip->selfIdentify(kind, lpOut, wSize);
      return 0;
  }
}

// Bit 0 is any bound IP stack and bit 1 is IPX, so both together give 3.
int iGetActiveStacks() {
  XltrState& s = State();
  return (IpByPriority(s) ? 0x1 : 0) | (s.ipx.bound ? 0x2 : 0);
}

// Only the first 19 characters of the name are looked up. The output is marked as an IP address
// before the lookup, so that mark is there even when 0 is returned.
int iGetHostAddress(const char* lpszHost, BYTE* lpNetAddr) {
  if (!lpszHost || !lpNetAddr) return 0;
  XltrState& s = State();
  corlan::ResetNetAddr(lpNetAddr, 0, 1);
  std::string name = std::string(lpszHost).substr(0, 19);
  Link* ip = IpByPriority(s);
  lpNetAddr[0] = corlan::kNetAddrIp;
  if (!ip) return 0;
  if (ip->nvHostByName) {
    // The Novell form writes the address through the pointer. The block it returns serves here
    // only as the sign of success and is freed at once.
    DWORD address = 0;
    HGLOBAL h = ip->nvHostByName(name.c_str(), &address);
    if (!h) return 0;
    GlobalFree(h);
    std::memcpy(lpNetAddr + 1, &address, 4);
    return 1;
  }
  if (ip->hostByName) {
    const links::HostEntry* entry = ip->hostByName(name.c_str());
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return 0;
    // Takes the first listed address, four bytes of IPv4. The entry is not freed here, unlike the
    // Novell block above.
    std::memcpy(lpNetAddr + 1, entry->h_addr_list[0], 4);
    return 1;
  }
  return 0;
}

// Any kind other than IPX is sent to the IP link. The library's nonzero answer is turned into 0
// for success, and -1 covers no link, no entry point and no echo.
int iEchoHost(const BYTE* lpNetAddr) {
  if (!lpNetAddr) return -1;
  XltrState& s = State();
  Link* link = nullptr;
  if (lpNetAddr[0] == corlan::kNetAddrIpx) {
    link = s.ipx.bound ? &s.ipx : nullptr;
  } else {
    link = IpByPriority(s);
  }
  if (!link || !link->echo) return -1;
  return link->echo(lpNetAddr + 1, 20) ? 0 : -1;
}
