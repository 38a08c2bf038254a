// The calling forms of the transport libraries the translator loads by name
// (SERLINK.DLL, WSLINK.DLL, NMLINK.DLL, NWIPLINK.DLL, NWXLINK.DLL). The
// translator reaches them only through LoadLibrary and GetProcAddress with the
// export names below and calls each export as the matching function type; a
// library is free to work inside as it likes. "address" is the bytes after a
// NetAddr's kind byte (4 for IP, 10 for IPX), datagrams are at most 2048 bytes.
//
// Rules every link keeps:
// - A datagram that arrives is announced by posting one of the read messages
//   (hpd.h: WM_XLTR_WS_PKTRCVD, WM_XLTR_IP_DATA, WM_XLTR_IP_READ,
//   WM_XLTR_IPX_READ, WM_XLTR_ASYNC_PACKET) to the window it was given at init
//   (the asynchronous link: with each send); the translator then calls read.
// - The IP read form cannot report the sender, so each IP link hands out on
//   socket 1 only datagrams from the address and agent port of a send it has
//   not been told to cancel; others are dropped and counted in the link. The
//   translator cancels every send once its response is matched, on timeout and
//   at stop; a cancelled send is never reported.
// - read returns the number of bytes placed in the buffer (0 or more), or a
//   negative value when nothing waits. A datagram longer than the buffer is
//   reported with its full length and only the buffer's worth copied; the
//   translator counts it as undecodable.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace translator::links {

constexpr char kSerLink[] = "SERLINK.DLL";
constexpr char kWsLink[] = "WSLINK.DLL";
constexpr char kNmLink[] = "NMLINK.DLL";
constexpr char kNvIpLink[] = "NWIPLINK.DLL";
constexpr char kIpxLink[] = "NWXLINK.DLL";

constexpr WORD kRequestSocket = 1;  // requests and their responses
constexpr WORD kTrapSocket = 2;     // traps (trap mode only)
constexpr WORD kReceiveBufferSize = 2048;

// Trap-listen bits, also the flag each release gets.
constexpr WORD kListenWsNm = 0x1;
constexpr WORD kListenIpx = 0x2;
constexpr WORD kListenNvIp = 0x4;

// The host entry a WinSock or NetManage lookup returns; the translator takes
// the first address of h_addr_list (4 bytes in network order).
struct HostEntry {
  const char* h_name;
  const char* const* h_aliases;
  std::int16_t h_addrtype;
  std::int16_t h_length;
  const char* const* h_addr_list;
};

// init: (trap-mode flag, window) -> negative = failure.
using InitProc = int (*)(int trapMode, HWND window);
// release: (trap-listen flag).
using ReleaseProc = void (*)(WORD trapListen);
// IP send: (window, request id, datagram, length, address) -> negative = failure.
using IpSendProc = int (*)(HWND window, DWORD requestId, const BYTE* datagram, WORD length, const BYTE* address);
// IPX send: (window, request id, 10-byte address, datagram, length).
using IpxSendProc = int (*)(HWND window, DWORD requestId, const BYTE* address, const BYTE* datagram, WORD length);
// asynchronous send: (window, request id, datagram, length).
using AsyncSendProc = int (*)(HWND window, DWORD requestId, const BYTE* datagram, WORD length);
// out-of-band test: (destination NetAddr, all 11 bytes) -> nonzero = over the asynchronous link.
using IsOutOfBandProc = BOOL (*)(const BYTE* netAddr);
// read (WinSock, NetManage): (window, socket, buffer, buffer size).
using ReadProc = int (*)(HWND window, WORD socket, BYTE* buffer, WORD size);
// read (Novell IP): (window, socket, buffer, buffer size, 0).
using NvIpReadProc = int (*)(HWND window, DWORD socket, BYTE* buffer, WORD size, DWORD reserved);
// read (IPX): (window, socket, 2048-byte buffer, 10 bytes that receive the sender).
using IpxReadProc = int (*)(HWND window, WORD socket, BYTE* buffer, BYTE* sender);
// cancel: (window, request id).
using CancelProc = void (*)(HWND window, DWORD requestId);
// local address: the 32-bit IP address as it lies in memory (network order bytes).
using HostIdProc = DWORD (*)();
// IPX address: fills 10 bytes.
using IpxAddressProc = void (*)(BYTE* address);
// host lookup (WinSock, NetManage): null = unknown.
using HostByNameProc = const HostEntry* (*)(const char* name);
// host lookup (Novell IP): (name, out address) -> a global block the caller frees, 0 = unknown.
using NvIpHostByNameProc = HGLOBAL (*)(const char* name, DWORD* address);
// echo: (address, 20) -> nonzero = answered.
using EchoProc = BOOL (*)(const BYTE* address, int wait);
// self-identify: (information kind, out buffer, its size) -> passed through.
using SelfIdentifyProc = int (*)(int kind, void* out, WORD size);

// Export names.
namespace ser {
constexpr char kIsOutOfBand[] = "bIsOutOfBand";
constexpr char kWriteTo[] = "async_writeto";
constexpr char kCancel[] = "vCancelAsyncSendReq";
}  // namespace ser
namespace ws {
constexpr char kInit[] = "iInitWinSockDll";
constexpr char kRelease[] = "vDeInitWinSockDll";
constexpr char kSend[] = "iSendWinSockData";
constexpr char kRead[] = "iReadWinSockData";
constexpr char kCancel[] = "vCancelWSSendReq";
constexpr char kHostId[] = "WSGetHostId";
constexpr char kHostByName[] = "WSGetHostByName";
constexpr char kEcho[] = "WS_Echo";
}  // namespace ws
namespace nm {
constexpr char kInit[] = "iInitNetmngIpDLL";
constexpr char kRelease[] = "vDeInitNetmngIPDLL";
constexpr char kSend[] = "iSendNetmngIPData";
constexpr char kRead[] = "iReadNetmngIPData";
constexpr char kCancel[] = "vCancelNMIPSendReq";
constexpr char kHostId[] = "NMIPGetHostId";
constexpr char kHostByName[] = "NMIPGetHostByName";
constexpr char kEcho[] = "NMIP_Echo";
constexpr char kSelfIdentify[] = "NMIP_Self_Identify";
}  // namespace nm
namespace nvip {
constexpr char kInit[] = "iInitNovellIPDLL";
constexpr char kRelease[] = "vDeInitNovellIPDLL";
constexpr char kSend[] = "iSendNovellIPData";
constexpr char kRead[] = "iRecvNovellIPData";
constexpr char kCancel[] = "vCancelNVIPSendReq";
constexpr char kHostId[] = "NVIPGetHostId";
constexpr char kHostByName[] = "NVIPGetHostByName";
constexpr char kEcho[] = "NVIP_Echo";
constexpr char kSelfIdentify[] = "NVIP_Self_Identify";
}  // namespace nvip
namespace ipx {
constexpr char kInit[] = "iInitializeIPX";
constexpr char kRelease[] = "vDeinitIPX";
constexpr char kRead[] = "iRecvIPXData";
constexpr char kSend[] = "iSendIPXData";
constexpr char kAddress[] = "OurIPXGetInternetworkAddress";
constexpr char kCancel[] = "vCancelIPXSendReq";
constexpr char kEcho[] = "NVIPX_Echo";
}  // namespace ipx

// The registered message an IP link may post instead of WM_XLTR_IP_DATA.
constexpr char kPacketReceivedMessage[] = "WM_XLTR_WS_PKTRCVD";

}  // namespace translator::links
