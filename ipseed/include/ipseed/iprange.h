// The reserved IP blocks IPSEED hands addresses out of, and their file
// ipseed.cfg. The model is a tree: classful networks (CIpClass), each with one
// subnet mask; their subnets (CIpSubnet); the blocks of each subnet (CIpRange),
// each with one map byte per address (0 free, 'U' handed out). An emptied
// subnet or network does not stay: deleting its last child deletes it.
//
// Blocks of one subnet never overlap: a span that touches several blocks
// merges them all into one. A block stays inside the 256 addresses of its
// start's first three bytes, since every per-address step works on the fourth
// byte. Every trace here goes to the debugger output, whatever the trace level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corlan/netaddr.h"
#include "farcoll/fararray.h"
#include "framework/object.h"
#include "win/types.h"

namespace ipseed {

// --- address operations on the 11 bytes of an IP NetAddr ---

// Address classes by the first byte (224 and above count as class C).
constexpr int kClassA = 1;
constexpr int kClassB = 2;
constexpr int kClassC = 3;
int iIpClass(const std::uint8_t* addr);

// Adds n to the fourth byte; fails (address unchanged, traced) when n is 256
// or more or the byte would reach 256.
BOOL bIncrementIp(std::uint8_t* addr, WORD n);
// Adds n, modulo 256, to the last byte of the class's network part; fails
// (traced) only for n of 256 or more or a null address.
BOOL bIncrementClassIp(std::uint8_t* addr, WORD n);
// Clears the host part by class, in place.
void vClassNetwork(std::uint8_t* addr);
// Address bytes AND the mask's bytes, in place.
void vMaskIp(std::uint8_t* addr, const std::uint8_t* mask);
// The class mask of addr with `bits` further one bits below the network
// bits, into mask; FALSE (mask untouched) above 23 (A), 15 (B) or 7 (C).
BOOL bMaskFromSubnetBits(const std::uint8_t* addr, WORD bits, std::uint8_t* mask);
// The one bits of mask after addr's class network bits.
WORD wSubnetBits(const std::uint8_t* addr, const std::uint8_t* mask);
// A cleared NetAddr of kind IP.
void vEmptyIp(std::uint8_t* addr);
DWORD dwIpNumber(const std::uint8_t* addr);
// Sets kind IP.
void vIpFromNumber(std::uint8_t* addr, DWORD number);
// Dotted decimal text of an address.
std::string IpText(const std::uint8_t* addr);

class CIpClassList;
class CIpClass;
class CIpSubnet;

// A span of addresses: a block's start and count, as reported when blocks
// are merged away.
struct IpSpan {
  corlan::NetAddr start;
  WORD wCount = 0;
};

// The free run list handed to the ping library: one 22-byte record per run of
// addresses that are not handed out, in address order, no header.
constexpr std::size_t kFreeRunSize = 22;
constexpr std::size_t kFreeRunFirst = 0;  // NetAddr, kind IP
constexpr std::size_t kFreeRunLast = 11;  // NetAddr, kind IP
static_assert(kFreeRunLast + corlan::kNetAddrSize == kFreeRunSize);
// Shareable, movable, zero-filled: the library keeps what it needs of it.
constexpr UINT kFreeRunListFlags = 0x2042;

// Map bytes.
constexpr BYTE kIpFree = 0;
constexpr BYTE kIpAssigned = 'U';

// The addresses read from '#' lines of the block file, in file order.
class CAssigned {
 public:
  // Returns the index of the new entry.
  DWORD dwAdd(const std::uint8_t* addr);
  DWORD dwCount() const { return DWORD(entries_.size()); }
  // FALSE (traced) when index is not below the count.
  BOOL bGetAt(DWORD index, std::uint8_t* out) const;
  void vRemoveAll() { entries_.clear(); }

 private:
  std::vector<corlan::NetAddr> entries_;
};

class CIpRange : public CObject {
 public:
  // A zero map; the caller adds the block to the subnet's list.
  CIpRange(CIpSubnet* pSubnet, const std::uint8_t* start, WORD count);
  // Takes the block out of its subnet, deleting a subnet left empty.
  ~CIpRange() override;

  const std::uint8_t* Start() const { return m_start.bytes.data(); }
  WORD wCount() const { return m_wCount; }
  // start + count - 1.
  corlan::NetAddr Last() const;
  CIpSubnet* Subnet() const { return m_pSubnet; }
  // The map byte of index i (0 past the end).
  BYTE bMapAt(WORD i) const { return m_map.GetAt(i); }

  BOOL bContains(const std::uint8_t* addr) const;
  // addr's number minus the start's.
  DWORD dwIndex(const std::uint8_t* addr) const { return dwIpNumber(addr) - dwIpNumber(Start()); }
  WORD wAssignedCount() const { return m_wAssigned; }
  // The address of the n-th 'U' byte, from 0; FALSE (traced) when there is none.
  BOOL bGetNthAssigned(WORD n, std::uint8_t* out) const;
  // Maximal runs of map bytes that are not 'U'.
  WORD wFreeRunCount() const;
  // The free run list (tracked global block); 0 with *pwRuns 0 when there is
  // no run or no memory. The caller frees it (CORLAN ordinal 41).
  HGLOBAL hFreeRunList(WORD* pwRuns) const;
  // FALSE (traced) outside the block; FALSE when the byte is not 0.
  BOOL bMarkIpAssigned(const std::uint8_t* addr);
  BOOL bIsFree(const std::uint8_t* addr) const;
  // The span overlaps the block or lies directly beside it within the same
  // 256 addresses.
  BOOL bTouches(const std::uint8_t* start, WORD count) const;
  // The span lies wholly within the block.
  BOOL bHolds(const std::uint8_t* start, WORD count) const;
  // The block becomes the union span; each mark stays at its address.
  void vMerge(const std::uint8_t* start, WORD count);
  // A new span inside the old one; marks inside stay at their addresses,
  // marks outside are dropped.
  void vSet(const std::uint8_t* start, WORD count);

 private:
  friend class CIpSubnet;
  friend class CIpClassList;
  // Rebuilds the map for a new span, keeping each mark inside it.
  void Respan(DWORD newStart, WORD newCount);
  // Map byte i becomes 'U'.
  void SetAssigned(int i);

  corlan::NetAddr m_start;
  WORD m_wCount;
  CIpSubnet* m_pSubnet;
  CFarByteArray m_map;
  WORD m_wAssigned = 0;      // 'U' bytes of the map
  bool m_bDetached = false;  // its subnet is deleting it
};

class CIpSubnet : public CObject {
 public:
  // Appends itself to the class's list.
  CIpSubnet(const std::uint8_t* subnet, CIpClass* pClass);
  // Leaves its class (deleting a class left empty), then deletes its blocks.
  ~CIpSubnet() override;

  const std::uint8_t* Address() const { return m_subnet.bytes.data(); }
  CIpClass* Class() const { return m_pClass; }
  int iRangeCount() const { return m_ranges.GetSize(); }
  CIpRange* RangeAt(int i) const { return static_cast<CIpRange*>(m_ranges.GetAt(i)); }

  // The first block in list order that contains addr; NULL (traced) when none.
  CIpRange* pGetRange(const std::uint8_t* addr) const;
  // Takes the block out of the list; FALSE (traced) when it is not there.
  BOOL bRemoveRange(CIpRange* pRange);
  // -1 when start is outside the subnet, 1 when the last address is, else 0.
  int iSubnetTest(const std::uint8_t* start, WORD count) const;
  // 0 a new block, 1 merged into the blocks the span touches, -1 error
  // (shown or traced). A merge keeps the first touched block and absorbs the
  // others; their spans are appended to *pAbsorbed when given.
  int iReserveRange(const std::uint8_t* start, WORD count, std::vector<IpSpan>* pAbsorbed = nullptr);

 private:
  friend class CIpRange;
  friend class CIpClass;
  corlan::NetAddr m_subnet;
  CIpClass* m_pClass;
  CFarObArray m_ranges;
  bool m_bDetached = false;
};

class CIpClass : public CObject {
 public:
  // Appends itself to the list.
  CIpClass(CIpClassList* pList, const std::uint8_t* network, const std::uint8_t* mask);
  // Leaves the list, then deletes its subnets.
  ~CIpClass() override;

  const std::uint8_t* Network() const { return m_network.bytes.data(); }
  const std::uint8_t* Mask() const { return m_mask.bytes.data(); }
  int iSubnetCount() const { return m_subnets.GetSize(); }
  CIpSubnet* SubnetAt(int i) const { return static_cast<CIpSubnet*>(m_subnets.GetAt(i)); }
  // The first subnet with that address, or NULL.
  CIpSubnet* pFindSubnet(const std::uint8_t* subnet) const;

 private:
  friend class CIpSubnet;
  friend class CIpClassList;
  CIpClassList* m_pList;
  corlan::NetAddr m_mask;
  CFarObArray m_subnets;
  corlan::NetAddr m_network;
  bool m_bDetached = false;
};

// The model: its elements are the CIpClass objects in creation order.
class CIpClassList : public CFarObArray {
 public:
  CIpClassList();
  ~CIpClassList() override;
  CIpClassList(const CIpClassList&) = delete;
  CIpClassList& operator=(const CIpClassList&) = delete;

  CIpClass* ClassAt(int i) const { return static_cast<CIpClass*>(GetAt(i)); }
  CAssigned& Assigned() { return *m_pAssigned; }
  const CAssigned& Assigned() const { return *m_pAssigned; }
  const std::string& Path() const { return m_strPath; }

  CIpClass* pFindClass(const std::uint8_t* addr) const;
  CIpSubnet* pFindSubnet(const std::uint8_t* addr) const;
  CIpRange* pFindRange(const std::uint8_t* addr) const;
  // Negative an error (shown or traced, model unchanged), 0 a new block,
  // positive merged; blocks merged away are reported as in iReserveRange.
  int iAddRange(const std::uint8_t* mask, const std::uint8_t* start, WORD count,
                std::vector<IpSpan>* pAbsorbed = nullptr);
  // The first block of the gateway's subnet with a free address, or NULL.
  CIpRange* pFindFreeRange(const std::uint8_t* gateway) const;
  // Marks the address in its block and, when that succeeded, saves the file.
  BOOL bMarkAssigned(const std::uint8_t* addr);
  // Loads the block file into the model (the path is recorded even when the
  // file does not open); TRUE when at least one block was added.
  BOOL bCreateFromFile(const char* path);
  // Empties the model (blocks and assigned list) and loads the recorded path
  // again, so a block is never merged with itself.
  BOOL bReload();
  // Writes the block file to the recorded path, atomically: on failure the
  // old file stays whole and the result is FALSE (traced).
  BOOL bSaveToFile() const;
  // The file's text as bSaveToFile writes it.
  std::string SaveText() const;
  // Deletes every class (and so every subnet and block).
  void vRemoveAll();

 private:
  friend class CIpClass;
  void ApplyAssigned();

  CAssigned* m_pAssigned;
  std::string m_strPath;
};

// suite directory + IPSEED.INI [Files] key (default given); "" without a
// suite directory.
std::string IpSeedFilePath(const char* key, const char* defaultName);
// The block file: [Files] Cfg, default "ipseed.cfg".
std::string BlockFilePath();

}  // namespace ipseed
