// The exports of the five link libraries and their registration by name.
#include "links/links.h"

#include <array>
#include <cstring>
#include <mutex>

#include "translator/link_forms.h"
#include "udp_link.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/task_hooks.h"
#include "win/testing.h"
#include "win/trace.h"

namespace links {
namespace {

namespace tl = translator::links;
using detail::UdpLink;

// The host entry a lookup hands out stays valid until the next lookup through
// the same library, as a WinSock host entry did.
struct HostSlot {
  // The entry's h_name-style pointer leads into this string, and the address list leads into the
  // array below, so a filled slot must stay where it is: a copy would still point into the
  // original.
  std::string name;
  std::array<char, 4> address{};
  // The one address found, then the null that ends the list.
  std::array<const char*, 2> addresses{};
  // Holds only the terminating null, so a caller walking the aliases finds an empty list, not a
  // null pointer.
  std::array<const char*, 1> aliases{};
  tl::HostEntry entry{};
};

// Fills the slot and returns a pointer into it, which the caller must not free. A failed lookup
// returns before the slot is touched, so the entry handed out earlier stays intact.
const tl::HostEntry* Lookup(HostSlot& slot, const char* name) {
  std::optional<std::uint32_t> found = detail::LookupHost(name);
  if (!found) return nullptr;
  slot.name = name;
  // The address is already in network order, so its bytes are copied as they lie in memory.
  std::memcpy(slot.address.data(), &*found, 4);
  slot.addresses = {slot.address.data(), nullptr};
  slot.aliases = {nullptr};
  // Rebuilt at each successful lookup, because assigning the name may have moved the string's
  // storage. The 4 is the address length in bytes.
  slot.entry = tl::HostEntry{slot.name.c_str(), slot.aliases.data(), 2 /* AF_INET */, 4, slot.addresses.data()};
  return &slot.entry;
}

// The address is four bytes in network order. It is copied rather than read through a cast
// pointer, since a byte pointer promises no alignment.
BOOL EchoAddress(const BYTE* address, int wait) {
  if (!address) return FALSE;
  std::uint32_t ip = 0;
  std::memcpy(&ip, address, 4);
  return detail::Echo(ip, wait) ? TRUE : FALSE;
}

// --- WSLINK.DLL ---
namespace ws {
// Starts a session for the calling task and returns 0, or -1 on failure. A second start by the
// same task is refused until it releases the first. Only trapMode 1 opens the trap socket.
int iInitWinSockDll(int trapMode, HWND window) { return detail::WsLink().Init(trapMode, window); }
// The session to close is found by the calling task; trapListen has no influence on it.
void vDeInitWinSockDll(WORD trapListen) { detail::WsLink().Release(trapListen); }
// Returns 0 once the datagram is sent, else -1. A null window marks a trap, which goes to the trap
// port and is not recorded as outstanding; any other send is recorded under its id so that the
// answer can be matched.
int iSendWinSockData(HWND window, DWORD id, const BYTE* datagram, WORD length, const BYTE* address) {
  return detail::WsLink().Send(window, id, datagram, length, address);
}
// Returns the datagram's whole length, which can exceed size when the copy was cut short, so the
// caller must compare the two before using the buffer. With nothing to read it returns -1.
int iReadWinSockData(HWND window, WORD socket, BYTE* buffer, WORD size) {
  return detail::WsLink().Read(window, socket, buffer, size);
}
// Reading an answer does not retire its id: the entry counts against the limit on outstanding
// sends until it is cancelled here or the session closes. Answers arriving after the cancel no
// longer match this id.
void vCancelWSSendReq(HWND window, DWORD id) { detail::WsLink().Cancel(window, id); }
DWORD WSGetHostId() { return detail::LocalAddress(); }
const tl::HostEntry* WSGetHostByName(const char* name) {
  // One slot per library: a lookup through NMLINK.DLL leaves the entry handed out here untouched.
  static HostSlot slot;
  return Lookup(slot, name);
}
BOOL WS_Echo(const BYTE* address, int wait) { return EchoAddress(address, wait); }
}  // namespace ws

// --- NMLINK.DLL ---
namespace nm {
// Same class as the WSLINK.DLL functions but a separate UdpLink object, so one task can hold a
// session in each library, with its own sockets and counters.
int iInitNetmngIpDLL(int trapMode, HWND window) { return detail::NmLink().Init(trapMode, window); }
void vDeInitNetmngIPDLL(WORD trapListen) { detail::NmLink().Release(trapListen); }
int iSendNetmngIPData(HWND window, DWORD id, const BYTE* datagram, WORD length, const BYTE* address) {
  return detail::NmLink().Send(window, id, datagram, length, address);
}
int iReadNetmngIPData(HWND window, WORD socket, BYTE* buffer, WORD size) {
  return detail::NmLink().Read(window, socket, buffer, size);
}
void vCancelNMIPSendReq(HWND window, DWORD id) { detail::NmLink().Cancel(window, id); }
DWORD NMIPGetHostId() { return detail::LocalAddress(); }
const tl::HostEntry* NMIPGetHostByName(const char* name) {
  // Separate from the WSLINK.DLL slot, and overwritten by the next successful lookup through this
  // library.
  static HostSlot slot;
  return Lookup(slot, name);
}
BOOL NMIP_Echo(const BYTE* address, int wait) { return EchoAddress(address, wait); }
int NMIP_Self_Identify(int kind, void* out, WORD size) { return detail::SelfIdentify(kind, out, size); }
}  // namespace nm

// --- NWIPLINK.DLL ---
namespace nvip {
int iInitNovellIPDLL(int trapMode, HWND window) { return detail::NvIpLink().Init(trapMode, window); }
void vDeInitNovellIPDLL(WORD trapListen) { detail::NvIpLink().Release(trapListen); }
int iSendNovellIPData(HWND window, DWORD id, const BYTE* datagram, WORD length, const BYTE* address) {
  return detail::NvIpLink().Send(window, id, datagram, length, address);
}
// Differs from the other two read calls: the socket is a DWORD and a fifth argument is accepted
// but ignored. That is why it has its own form in the assertions below.
int iRecvNovellIPData(HWND window, DWORD socket, BYTE* buffer, WORD size, DWORD) {
  return detail::NvIpLink().Read(window, socket, buffer, size);
}
void vCancelNVIPSendReq(HWND window, DWORD id) { detail::NvIpLink().Cancel(window, id); }
DWORD NVIPGetHostId() { return detail::LocalAddress(); }
// The block holds the 4 address bytes; the caller frees it.
HGLOBAL NVIPGetHostByName(const char* name, DWORD* address) {
  // Unlike the other two libraries, the result goes into a block of its own, so a later lookup
  // does not overwrite it.
  std::optional<std::uint32_t> found = detail::LookupHost(name);
  if (!found) return HGLOBAL();
  HGLOBAL block = GlobalAlloc(GHND | GMEM_SHARE, 4);
  if (!block) return HGLOBAL();
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, &*found, 4);
    GlobalUnlock(block);
  }
  // The out parameter is optional and is written only on success; after a failed lookup it keeps
  // the caller's value.
  if (address) *address = *found;
  return block;
}
BOOL NVIP_Echo(const BYTE* address, int wait) { return EchoAddress(address, wait); }
int NVIP_Self_Identify(int kind, void* out, WORD size) { return detail::SelfIdentify(kind, out, size); }
}  // namespace nvip

// --- NWXLINK.DLL: this system has no IPX stack ---
namespace ipx {
// Always refuses, so a caller learns at start that this link is unusable. The remaining functions
// still answer in a defined way if called.
int iInitializeIPX(int, HWND) {
  OutputDebugString("NWXLINK.DLL: this system has no IPX stack\n");
  return -1;
}
void vDeinitIPX(WORD) {}
int iRecvIPXData(HWND, WORD, BYTE*, BYTE*) { return -1; }
int iSendIPXData(HWND, DWORD, const BYTE*, const BYTE*, WORD) { return -1; }
// The caller's buffer must have room for 10 bytes, the size of an IPX network number (4) plus node
// number (6). All zeros is the answer here.
void OurIPXGetInternetworkAddress(BYTE* address) {
  if (address) std::memset(address, 0, 10);
}
void vCancelIPXSendReq(HWND, DWORD) {}
BOOL NVIPX_Echo(const BYTE*, int) { return FALSE; }
}  // namespace ipx

// --- SERLINK.DLL: no asynchronous line is attached, so no destination is out of band ---
namespace ser {
BOOL bIsOutOfBand(const BYTE*) { return FALSE; }
// Refuses every send, in keeping with bIsOutOfBand, which claims no destination for this line.
int async_writeto(HWND, DWORD, const BYTE*, WORD) { return -1; }
void vCancelAsyncSendReq(HWND, DWORD) {}
}  // namespace ser

// The cast discards the signature, so the compiler cannot check a call made through the table. The
// caller must cast back to the exact function type, which is why the forms are asserted below.
template <class Fn>
FARPROC Export(Fn* fn) {
  return reinterpret_cast<FARPROC>(fn);
}

// The exports keep the translator's calling forms exactly.
static_assert(std::is_same_v<decltype(&ws::iInitWinSockDll), tl::InitProc>);
// The ws functions also stand for their nm and nvip twins, which are not asserted one by one. When
// a shared form changes, change the twins along with it.
static_assert(std::is_same_v<decltype(&ws::vDeInitWinSockDll), tl::ReleaseProc>);
static_assert(std::is_same_v<decltype(&ws::iSendWinSockData), tl::IpSendProc>);
static_assert(std::is_same_v<decltype(&ws::iReadWinSockData), tl::ReadProc>);
static_assert(std::is_same_v<decltype(&ws::vCancelWSSendReq), tl::CancelProc>);
static_assert(std::is_same_v<decltype(&ws::WSGetHostId), tl::HostIdProc>);
static_assert(std::is_same_v<decltype(&ws::WSGetHostByName), tl::HostByNameProc>);
static_assert(std::is_same_v<decltype(&ws::WS_Echo), tl::EchoProc>);
static_assert(std::is_same_v<decltype(&nm::NMIP_Self_Identify), tl::SelfIdentifyProc>);
static_assert(std::is_same_v<decltype(&nvip::iRecvNovellIPData), tl::NvIpReadProc>);
static_assert(std::is_same_v<decltype(&nvip::NVIPGetHostByName), tl::NvIpHostByNameProc>);
static_assert(std::is_same_v<decltype(&ipx::iRecvIPXData), tl::IpxReadProc>);
static_assert(std::is_same_v<decltype(&ipx::iSendIPXData), tl::IpxSendProc>);
static_assert(std::is_same_v<decltype(&ipx::OurIPXGetInternetworkAddress), tl::IpxAddressProc>);
static_assert(std::is_same_v<decltype(&ser::bIsOutOfBand), tl::IsOutOfBandProc>);
static_assert(std::is_same_v<decltype(&ser::async_writeto), tl::AsyncSendProc>);

// Ignores case in the module name. Only the three UDP links are searched, so the IPX and serial
// libraries give nullptr just as an unknown name does.
UdpLink* LinkByName(const std::string& module) {
  for (UdpLink* link : {&detail::WsLink(), &detail::NmLink(), &detail::NvIpLink()}) {
    if (strcasecmp(link->module().c_str(), module.c_str()) == 0) return link;
  }
  return nullptr;
}

void InstallHooks() {
  // Registration may run more than once, but the hooks must be added a single time.
  static std::once_flag once;
  std::call_once(once, [] {
    // A task that ends without releasing its links would leave sockets open and a session under
    // its handle. All three links are visited because a task may have started several; CloseTask
    // does nothing where it has no session.
    win::detail::AddTaskExitHook([](HTASK task) {
      for (UdpLink* link : {&detail::WsLink(), &detail::NmLink(), &detail::NvIpLink()}) link->CloseTask(task.value());
    });
    // A reset drops the sessions of every task, so sockets and counters do not carry over.
    win::testing::AddResetHook([] {
      for (UdpLink* link : {&detail::WsLink(), &detail::NmLink(), &detail::NvIpLink()}) link->CloseAll();
    });
  });
}

}  // namespace

void RegisterLinks() {
  // The hooks go in before the libraries can be found by name, so no session started through them
  // can miss its cleanup.
  InstallHooks();
  {
    win::ModuleDefinition d;
    // The key is the name the translator looks up, taken from its own header, so the two sides
    // cannot drift apart in spelling.
    d.exportsByName[tl::ws::kInit] = Export(&ws::iInitWinSockDll);
    d.exportsByName[tl::ws::kRelease] = Export(&ws::vDeInitWinSockDll);
    d.exportsByName[tl::ws::kSend] = Export(&ws::iSendWinSockData);
    d.exportsByName[tl::ws::kRead] = Export(&ws::iReadWinSockData);
    d.exportsByName[tl::ws::kCancel] = Export(&ws::vCancelWSSendReq);
    d.exportsByName[tl::ws::kHostId] = Export(&ws::WSGetHostId);
    d.exportsByName[tl::ws::kHostByName] = Export(&ws::WSGetHostByName);
    d.exportsByName[tl::ws::kEcho] = Export(&ws::WS_Echo);
    win::RegisterModule(tl::kWsLink, std::move(d));
  }
  {
    win::ModuleDefinition d;
    d.exportsByName[tl::nm::kInit] = Export(&nm::iInitNetmngIpDLL);
    d.exportsByName[tl::nm::kRelease] = Export(&nm::vDeInitNetmngIPDLL);
    d.exportsByName[tl::nm::kSend] = Export(&nm::iSendNetmngIPData);
    d.exportsByName[tl::nm::kRead] = Export(&nm::iReadNetmngIPData);
    d.exportsByName[tl::nm::kCancel] = Export(&nm::vCancelNMIPSendReq);
    d.exportsByName[tl::nm::kHostId] = Export(&nm::NMIPGetHostId);
    d.exportsByName[tl::nm::kHostByName] = Export(&nm::NMIPGetHostByName);
    d.exportsByName[tl::nm::kEcho] = Export(&nm::NMIP_Echo);
    // WSLINK.DLL has no such entry; self-identify is exported here and by NWIPLINK.DLL only.
    d.exportsByName[tl::nm::kSelfIdentify] = Export(&nm::NMIP_Self_Identify);
    win::RegisterModule(tl::kNmLink, std::move(d));
  }
  {
    win::ModuleDefinition d;
    d.exportsByName[tl::nvip::kInit] = Export(&nvip::iInitNovellIPDLL);
    d.exportsByName[tl::nvip::kRelease] = Export(&nvip::vDeInitNovellIPDLL);
    d.exportsByName[tl::nvip::kSend] = Export(&nvip::iSendNovellIPData);
    // Must be fetched as NvIpReadProc, not ReadProc, because of the extra argument.
    d.exportsByName[tl::nvip::kRead] = Export(&nvip::iRecvNovellIPData);
    d.exportsByName[tl::nvip::kCancel] = Export(&nvip::vCancelNVIPSendReq);
    d.exportsByName[tl::nvip::kHostId] = Export(&nvip::NVIPGetHostId);
    d.exportsByName[tl::nvip::kHostByName] = Export(&nvip::NVIPGetHostByName);
    d.exportsByName[tl::nvip::kEcho] = Export(&nvip::NVIP_Echo);
    d.exportsByName[tl::nvip::kSelfIdentify] = Export(&nvip::NVIP_Self_Identify);
    win::RegisterModule(tl::kNvIpLink, std::move(d));
  }
  {
    // Registered even though it cannot work: the library and its entries are found, and the start
    // call reports the refusal.
    win::ModuleDefinition d;
    d.exportsByName[tl::ipx::kInit] = Export(&ipx::iInitializeIPX);
    d.exportsByName[tl::ipx::kRelease] = Export(&ipx::vDeinitIPX);
    d.exportsByName[tl::ipx::kRead] = Export(&ipx::iRecvIPXData);
    d.exportsByName[tl::ipx::kSend] = Export(&ipx::iSendIPXData);
    d.exportsByName[tl::ipx::kAddress] = Export(&ipx::OurIPXGetInternetworkAddress);
    d.exportsByName[tl::ipx::kCancel] = Export(&ipx::vCancelIPXSendReq);
    d.exportsByName[tl::ipx::kEcho] = Export(&ipx::NVIPX_Echo);
    win::RegisterModule(tl::kIpxLink, std::move(d));
  }
  {
    // Three entries only: this library has no start, release or read call.
    win::ModuleDefinition d;
    d.exportsByName[tl::ser::kIsOutOfBand] = Export(&ser::bIsOutOfBand);
    d.exportsByName[tl::ser::kWriteTo] = Export(&ser::async_writeto);
    d.exportsByName[tl::ser::kCancel] = Export(&ser::vCancelAsyncSendReq);
    win::RegisterModule(tl::kSerLink, std::move(d));
  }
}

// Works on the calling task's session, so nullopt means either an unknown module or a link this
// task has not started.
std::optional<LinkCounters> GetLinkCounters(const std::string& module) {
  UdpLink* link = LinkByName(module);
  return link ? link->Counters() : std::nullopt;
}

// Here -1 means no such link or no session, while 0 means a session with nothing outstanding.
int OutstandingSends(const std::string& module) {
  UdpLink* link = LinkByName(module);
  return link ? link->Outstanding() : -1;
}

// The local port, in host order, of the calling task's socket. The trap socket number selects the
// trap socket and any other number the request socket, whose port the system picks at start. The
// result is 0 without a link, a session or an open socket.
WORD SessionPort(const std::string& module, WORD socket) {
  UdpLink* link = LinkByName(module);
  return link ? link->Port(socket) : 0;
}

}  // namespace links
