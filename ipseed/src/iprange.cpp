/*
 * Keeps blocks of IP addresses in a tree: the list holds class networks, these hold subnets, and
 * these hold ranges with a free or assigned mark per address. Block lines from a file go through
 * iAddRange, which finds or creates each level and lets iReserveRange merge blocks that touch; the
 * assigned addresses are marked once all blocks exist. Marking an address through the list writes
 * the tree back to the same file. Parents own their children: a child deleted by itself unlinks
 * from its parent, while a parent that deletes its children first sets m_bDetached so they leave
 * it alone. In an address, byte 0 is the kind and bytes 1 to 4 are the IP.
 */
#include "ipseed/iprange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "corlan/corlan.h"
#include "framework/app.h"
#include "framework/exceptions.h"
#include "iptrace.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/trace.h"

namespace ipseed {

namespace {

// A block never leaves the 256 addresses of its start's first three bytes.
constexpr DWORD kLastFourthByte = 255;
// Longest block file line read; a longer one is skipped whole.
constexpr std::size_t kMaxCfgLine = 255;

const std::uint8_t* Ip(const corlan::NetAddr& a) { return a.bytes.data(); }

corlan::NetAddr FromNumber(DWORD n) {
  corlan::NetAddr a;
  vIpFromNumber(a.bytes.data(), n);
  return a;
}

corlan::NetAddr Copy(const std::uint8_t* addr) {
  corlan::NetAddr a;
  std::memcpy(a.bytes.data(), addr, corlan::kNetAddrSize);
  return a;
}

// Compares only the four IP bytes; the kind byte and anything after the IP are ignored.
bool SameIp(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a + 1, b + 1, 4) == 0; }

void Box(const char* text) { AfxMessageBox(text, MB_OK); }

// Takes p out of the array; false when it is not there.
bool RemoveElement(CFarObArray& array, CObject* p) {
  for (int i = 0; i < array.GetSize(); ++i)
    if (array.GetAt(i) == p) {
      array.RemoveAt(i);
      return true;
    }
  return false;
}

}  // namespace

// --- address operations ---

int iIpClass(const std::uint8_t* addr) {
  const std::uint8_t first = addr[corlan::kNetAddrBytes];
  // The result also serves as the number of network bytes: 10.x gives 1, 172.x gives 2, 192.x
  // gives 3. First bytes of 224 and up count as class C too.
  return first < 128 ? kClassA : first < 192 ? kClassB : kClassC;
}

DWORD dwIpNumber(const std::uint8_t* addr) {
  return (DWORD(addr[1]) << 24) | (DWORD(addr[2]) << 16) | (DWORD(addr[3]) << 8) | DWORD(addr[4]);
}

void vIpFromNumber(std::uint8_t* addr, DWORD number) { corlan::NetAddrRef(addr).set_ip(number); }

std::string IpText(const std::uint8_t* addr) {
  char text[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(addr, text, sizeof text);
  return text;
}

BOOL bIncrementIp(std::uint8_t* addr, WORD n) {
  if (n >= 256 || unsigned(addr[4]) + n >= 256) {
    Tracef("bIncrementIp(%s, %u) invalid\n", IpText(addr).c_str(), unsigned(n));
    return FALSE;
  }
  addr[4] = std::uint8_t(addr[4] + n);
  return TRUE;
}

BOOL bIncrementClassIp(std::uint8_t* addr, WORD n) {
  if (addr == nullptr || n >= 256) {
    Tracef("bIncrementClassIp(%s, %u) invalid\n", addr ? IpText(addr).c_str() : "", unsigned(n));
    return FALSE;
  }
  std::uint8_t& last = addr[iIpClass(addr)];  // byte 1, 2 or 3
  last = std::uint8_t(last + n);
  return TRUE;
}

void vClassNetwork(std::uint8_t* addr) {
  for (int i = iIpClass(addr) + 1; i <= 4; ++i) addr[i] = 0;
}

void vMaskIp(std::uint8_t* addr, const std::uint8_t* mask) {
  for (int i = 1; i <= 4; ++i) addr[i] &= mask[i];
}

BOOL bMaskFromSubnetBits(const std::uint8_t* addr, WORD bits, std::uint8_t* mask) {
  const int cls = iIpClass(addr);
  const int networkBits = 8 * cls;
  // The limit leaves at least one host bit, and mask is not written when it is exceeded.
  if (bits > 31 - networkBits) return FALSE;  // 23, 15 or 7
  const DWORD ones = networkBits + bits;
  // The shift runs in 64 bits and the cast drops what passes bit 31, leaving the ones at the top.
  vIpFromNumber(mask, DWORD(0xFFFFFFFFull << (32 - ones)));
  return TRUE;
}

WORD wSubnetBits(const std::uint8_t* addr, const std::uint8_t* mask) {
  const DWORD below = DWORD(dwIpNumber(mask) << (8 * iIpClass(addr)));
  WORD bits = 0;
  for (DWORD m = below; m != 0; m <<= 1)
    if (m & 0x80000000u) ++bits;
  return bits;
}

void vEmptyIp(std::uint8_t* addr) {
  corlan::ClearNetAddr(addr);
  corlan::SetNetAddrKind(addr, corlan::kNetAddrIp);
}

// --- CAssigned ---

DWORD CAssigned::dwAdd(const std::uint8_t* addr) {
  // Duplicates are kept; marking the same address twice does no harm because SetAssigned ignores
  // the second call.
  entries_.push_back(Copy(addr));
  return DWORD(entries_.size() - 1);
}

// out must have room for kNetAddrSize bytes, and keeps its content when the index is out of range.
BOOL CAssigned::bGetAt(DWORD index, std::uint8_t* out) const {
  if (index >= entries_.size()) {
    Tracef("CAssigned::bGetAt(%lu) invalid\n", static_cast<unsigned long>(index));
    return FALSE;
  }
  std::memcpy(out, Ip(entries_[index]), corlan::kNetAddrSize);
  return TRUE;
}

// --- CIpRange ---

CIpRange::CIpRange(CIpSubnet* pSubnet, const std::uint8_t* start, WORD count)
    : m_start(Copy(start)), m_wCount(count), m_pSubnet(pSubnet) {
  m_map.SetSize(count);
}

CIpRange::~CIpRange() {
  // The parent, or a failed insertion, is already dealing with this block, so the subnet must not
  // be touched.
  if (m_bDetached) return;
  if (m_pSubnet == nullptr) {
    OutputDebugString("CIpRange object w/o parent CIpSubnet\n");
    return;
  }
  CIpSubnet* subnet = m_pSubnet;
  // Unlinking comes first: the subnet's destructor deletes every range still in its array, and
  // would otherwise delete this one again. Deleting the last range thus removes the subnet and, if
  // that was its last subnet, the class.
  subnet->bRemoveRange(this);
  if (subnet->iRangeCount() == 0) delete subnet;
}

corlan::NetAddr CIpRange::Last() const { return FromNumber(dwIpNumber(Start()) + m_wCount - 1); }

BOOL CIpRange::bContains(const std::uint8_t* addr) const {
  if (addr[0] != corlan::kNetAddrIp || m_wCount == 0) return FALSE;
  const DWORD n = dwIpNumber(addr), s = dwIpNumber(Start());
  // Compares the offset rather than computing the end, so a block at the very top of the address
  // space cannot overflow.
  return n >= s && n - s < m_wCount;
}

// The counter moves only when a mark changes, which keeps m_wAssigned equal to the number of
// assigned entries in the map. The caller must pass an index inside the block.
void CIpRange::SetAssigned(int i) {
  if (m_map.GetAt(i) == kIpAssigned) return;
  m_map.SetAt(i, kIpAssigned);
  ++m_wAssigned;
}

// n counts from zero: with offsets 2 and 5 assigned, n = 1 gives the start plus 5. out is written
// only on TRUE.
BOOL CIpRange::bGetNthAssigned(WORD n, std::uint8_t* out) const {
  WORD seen = 0;
  for (int i = 0; i < m_map.GetSize(); ++i) {
    if (m_map.GetAt(i) != kIpAssigned) continue;
    if (seen++ == n) {
      vIpFromNumber(out, dwIpNumber(Start()) + DWORD(i));
      return TRUE;
    }
  }
  Tracef("CIpRange()::bGetNthAssigned(%u)=FALSE\n", unsigned(n));
  return FALSE;
}

WORD CIpRange::wFreeRunCount() const {
  WORD runs = 0;
  bool inRun = false;
  for (int i = 0; i < m_map.GetSize(); ++i) {
    // Anything but kIpAssigned counts as free, and a run is counted at its first entry: assigned,
    // free, free, assigned, free makes 2 runs.
    const bool free = m_map.GetAt(i) != kIpAssigned;
    if (free && !inRun) ++runs;
    inRun = free;
  }
  return runs;
}

// Returns an unlocked memory block with one first and last address per free run, which then
// belongs to the caller. A null handle with zero runs means either that nothing is free or that
// the memory could not be had.
HGLOBAL CIpRange::hFreeRunList(WORD* pwRuns) const {
  *pwRuns = 0;
  const WORD runs = wFreeRunCount();
  if (runs == 0) return HGLOBAL();
  // The size comes from wFreeRunCount, so the loop below must keep the same test for free entries,
  // or it would write past the block.
  HGLOBAL h = corlan::TrackedAlloc(kFreeRunListFlags, DWORD(runs) * kFreeRunSize, __FILE__, __LINE__);
  if (!h) return HGLOBAL();
  auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(h, __FILE__, __LINE__));
  if (p == nullptr) {
    corlan::TrackedFree(h, __FILE__, __LINE__);
    return HGLOBAL();
  }
  const DWORD start = dwIpNumber(Start());
  std::uint8_t* record = p;
  for (int i = 0; i < m_map.GetSize();) {
    if (m_map.GetAt(i) == kIpAssigned) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < m_map.GetSize() && m_map.GetAt(j + 1) != kIpAssigned) ++j;
    vIpFromNumber(record + kFreeRunFirst, start + DWORD(i));
    vIpFromNumber(record + kFreeRunLast, start + DWORD(j));
    record += kFreeRunSize;
    i = j + 1;
  }
  corlan::TrackedUnlock(h, __FILE__, __LINE__);
  *pwRuns = runs;
  return h;
}

BOOL CIpRange::bMarkIpAssigned(const std::uint8_t* addr) {
  if (!bContains(addr)) {
    Tracef("bMarkIpAssigned(%s) invalid\n", IpText(addr).c_str());
    return FALSE;
  }
  const int i = int(dwIndex(addr));
  // FALSE also means the address was already taken, so a TRUE tells the caller that this call took
  // it.
  if (m_map.GetAt(i) != kIpFree) return FALSE;
  SetAssigned(i);
  return TRUE;
}

BOOL CIpRange::bIsFree(const std::uint8_t* addr) const {
  return bContains(addr) && m_map.GetAt(int(dwIndex(addr))) == kIpFree;
}

BOOL CIpRange::bTouches(const std::uint8_t* start, WORD count) const {
  // Both ends below are inclusive, so an empty span would get an end before its start.
  if (count == 0 || m_wCount == 0) return FALSE;
  const DWORD s = dwIpNumber(start), e = s + count - 1;
  const DWORD bs = dwIpNumber(Start()), be = bs + m_wCount - 1;
  if (s <= be && e >= bs) return TRUE;
  // Beside it, but never across a fourth byte of 255: a block keeps to the
  // 256 addresses of its first three bytes.
  if (e + 1 == bs && (bs & 0xFF) != 0) return TRUE;
  if (s == be + 1 && (s & 0xFF) != 0) return TRUE;
  return FALSE;
}

BOOL CIpRange::bHolds(const std::uint8_t* start, WORD count) const {
  if (count == 0) return FALSE;
  const DWORD s = dwIpNumber(start), bs = dwIpNumber(Start());
  return s >= bs && DWORD(s - bs) + count <= m_wCount;
}

// Moves the block to a new span and carries over the marks by address, not by index. Marks that
// fall outside the new span are dropped.
void CIpRange::Respan(DWORD newStart, WORD newCount) {
  std::vector<BYTE> map(newCount, kIpFree);
  const DWORD oldStart = dwIpNumber(Start());
  WORD assigned = 0;
  for (int i = 0; i < m_map.GetSize(); ++i) {
    if (m_map.GetAt(i) != kIpAssigned) continue;
    const DWORD addr = oldStart + DWORD(i);
    if (addr >= newStart && addr - newStart < newCount) {
      map[addr - newStart] = kIpAssigned;
      ++assigned;
    }
  }
  m_map.SetSize(newCount);  // may throw; the block is then as it was
  // An empty map has no element 0 to copy to.
  if (newCount > 0) std::memcpy(m_map.ElementAt(0), map.data(), newCount);
  vIpFromNumber(m_start.bytes.data(), newStart);
  m_wCount = newCount;
  m_wAssigned = assigned;
}

void CIpRange::vMerge(const std::uint8_t* start, WORD count) {
  const DWORD s = dwIpNumber(start), bs = dwIpNumber(Start());
  const DWORD first = std::min(s, bs);
  const DWORD last = std::max(s + count - 1, bs + m_wCount - 1);
  Respan(first, WORD(last - first + 1));
}

// Replaces the span outright; unlike vMerge this can shrink the block and lose marks.
void CIpRange::vSet(const std::uint8_t* start, WORD count) { Respan(dwIpNumber(start), count); }

// --- CIpSubnet ---

CIpSubnet::CIpSubnet(const std::uint8_t* subnet, CIpClass* pClass) : m_subnet(Copy(subnet)), m_pClass(pClass) {
  // The subnet enters itself in its class, so whoever creates it must not add it again.
  if (m_pClass) m_pClass->m_subnets.Add(this);
}

CIpSubnet::~CIpSubnet() {
  if (!m_bDetached) {
    if (m_pClass == nullptr) {
      OutputDebugString("CIpSubnet object w/o parent pClassObj\n");
    } else {
      // The subnet has to leave the array before the class is deleted, because the class's
      // destructor deletes every subnet still listed.
      RemoveElement(m_pClass->m_subnets, this);
      if (m_pClass->m_subnets.GetSize() == 0) delete m_pClass;
    }
  }
  for (int i = 0; i < m_ranges.GetSize(); ++i) {
    auto* r = static_cast<CIpRange*>(m_ranges.GetAt(i));
    // Without the flag each range would remove itself from m_ranges during this loop, and the last
    // one would delete this subnet a second time.
    r->m_bDetached = true;
    delete r;
  }
  m_ranges.RemoveAll();
}

CIpRange* CIpSubnet::pGetRange(const std::uint8_t* addr) const {
  // iReserveRange keeps blocks from sharing addresses, so the first match is the only one.
  for (int i = 0; i < m_ranges.GetSize(); ++i)
    if (RangeAt(i)->bContains(addr)) return RangeAt(i);
  Tracef("pGetRange(%s)=NULL\n", IpText(addr).c_str());
  return nullptr;
}

// Only unlinks the range; deleting it stays with the caller.
BOOL CIpSubnet::bRemoveRange(CIpRange* pRange) {
  if (RemoveElement(m_ranges, pRange)) return TRUE;
  Tracef("bRemoveRange(%s)=FALSE\n", pRange ? IpText(pRange->Start()).c_str() : "");
  return FALSE;
}

int CIpSubnet::iSubnetTest(const std::uint8_t* start, WORD count) const {
  const std::uint8_t* mask = m_pClass ? m_pClass->Mask() : Address();
  corlan::NetAddr first = Copy(start);
  vMaskIp(first.bytes.data(), mask);
  if (!SameIp(Ip(first), Address())) return -1;
  corlan::NetAddr last = FromNumber(dwIpNumber(start) + count - 1);
  vMaskIp(last.bytes.data(), mask);
  if (!SameIp(Ip(last), Address())) return 1;
  return 0;
}

// Returns 0 for a new block, 1 when the span was merged into an existing one and -1 when it was
// refused. Merging can delete other ranges of this subnet, so pointers to them must not be kept;
// pAbsorbed, if given, receives their spans.
int CIpSubnet::iReserveRange(const std::uint8_t* start, WORD count, std::vector<IpSpan>* pAbsorbed) {
  if (count == 0 || DWORD(start[4]) + count - 1 > kLastFourthByte) {
    Tracef("iReserveRange(%s, %u) invalid\n", IpText(start).c_str(), unsigned(count));
    return -1;
  }
  if (int test = iSubnetTest(start, count); test != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "New range (%s, %u) %s outside of current subnet\n", IpText(start).c_str(),
                  unsigned(count), test < 0 ? "starts" : "ends");
    Box(text);
    return -1;
  }
  CIpRange* kept = nullptr;
  for (int i = 0; i < m_ranges.GetSize() && kept == nullptr; ++i)
    if (RangeAt(i)->bTouches(start, count)) kept = RangeAt(i);
  if (kept == nullptr) {
    CIpRange* r = nullptr;
    try {
      r = new CIpRange(this, start, count);
      m_ranges.Add(r);
    } catch (CMemoryException&) {
      if (r) {
        // r is set here only if Add threw. It is not in the array, and without the flag its
        // destructor could find the subnet empty and delete it.
        r->m_bDetached = true;
        delete r;
      }
      Tracef("iReserveRange() failed to create CIpRange(%s, %u)\n", IpText(start).c_str(), unsigned(count));
      return -1;
    }
    return 0;
  }
  kept->vMerge(start, count);
  // The union may now touch further blocks: each joins the kept one with its
  // marks, until none is left beside it, so no address is in two blocks.
  for (bool absorbed = true; absorbed;) {
    // With blocks .10 to .19 and .25 to .29, adding .20 to .24 first grows the kept block to .10
    // to .24; this pass then finds .25 beside it and ends with .10 to .29.
    absorbed = false;
    for (int i = 0; i < m_ranges.GetSize(); ++i) {
      CIpRange* other = RangeAt(i);
      if (other == kept || !other->bTouches(kept->Start(), kept->wCount())) continue;
      // The merge comes before the marks are copied, since only then does the kept map have
      // entries for the other block's addresses.
      kept->vMerge(other->Start(), other->wCount());
      for (int j = 0; j < other->m_map.GetSize(); ++j)
        if (other->m_map.GetAt(j) == kIpAssigned)
          kept->SetAssigned(int(dwIpNumber(other->Start()) + DWORD(j) - dwIpNumber(kept->Start())));
      // The span must be recorded before the block is deleted.
      if (pAbsorbed) pAbsorbed->push_back(IpSpan{Copy(other->Start()), other->wCount()});
      m_ranges.RemoveAt(i);
      other->m_bDetached = true;
      delete other;
      absorbed = true;
      // The removal shifted the array and the kept block grew, so blocks already passed may touch
      // it now; the search starts over.
      break;
    }
  }
  return 1;
}

// --- CIpClass ---

CIpClass::CIpClass(CIpClassList* pList, const std::uint8_t* network, const std::uint8_t* mask)
    : m_pList(pList), m_mask(Copy(mask)), m_network(Copy(network)) {
  if (m_pList) m_pList->Add(this);
}

CIpClass::~CIpClass() {
  if (!m_bDetached) {
    if (m_pList == nullptr) {
      OutputDebugString("CIpClass object w/o parent\n");
    } else {
      // Unlike a subnet, a class does not delete its parent when it was the last child; the list
      // may be empty.
      RemoveElement(*m_pList, this);
    }
  }
  for (int i = 0; i < m_subnets.GetSize(); ++i) {
    auto* s = static_cast<CIpSubnet*>(m_subnets.GetAt(i));
    // Stops the subnets from unlinking themselves during the loop and from deleting this class
    // again.
    s->m_bDetached = true;
    delete s;
  }
  m_subnets.RemoveAll();
}

// Expects an address already masked to its subnet; a host address would normally find nothing.
CIpSubnet* CIpClass::pFindSubnet(const std::uint8_t* subnet) const {
  for (int i = 0; i < m_subnets.GetSize(); ++i)
    if (SameIp(SubnetAt(i)->Address(), subnet)) return SubnetAt(i);
  return nullptr;
}

// --- CIpClassList ---

CIpClassList::CIpClassList() : m_pAssigned(new CAssigned) {}

CIpClassList::~CIpClassList() {
  // The array holds plain pointers, so the classes have to be deleted before it goes away.
  vRemoveAll();
  delete m_pAssigned;
}

void CIpClassList::vRemoveAll() {
  for (int i = 0; i < GetSize(); ++i) {
    CIpClass* c = ClassAt(i);
    // A class that is not detached would take itself out of the list and shift the entries under
    // this loop.
    c->m_bDetached = true;
    delete c;
  }
  RemoveAll();
}

// Accepts any address of the network and reduces it to the class network first.
CIpClass* CIpClassList::pFindClass(const std::uint8_t* addr) const {
  corlan::NetAddr network = Copy(addr);
  vClassNetwork(network.bytes.data());
  for (int i = 0; i < GetSize(); ++i)
    if (SameIp(ClassAt(i)->Network(), Ip(network))) return ClassAt(i);
  return nullptr;
}

CIpSubnet* CIpClassList::pFindSubnet(const std::uint8_t* addr) const {
  CIpClass* c = pFindClass(addr);
  if (c == nullptr) return nullptr;
  corlan::NetAddr subnet = Copy(addr);
  // One mask holds for the whole class network, so the class alone decides which subnet an address
  // belongs to.
  vMaskIp(subnet.bytes.data(), c->Mask());
  return c->pFindSubnet(Ip(subnet));
}

CIpRange* CIpClassList::pFindRange(const std::uint8_t* addr) const {
  CIpSubnet* s = pFindSubnet(addr);
  return s ? s->pGetRange(addr) : nullptr;
}

// Adds a block, creating its class and subnet when needed, and passes on the result of
// iReserveRange. A failed call leaves no empty class or subnet behind.
int CIpClassList::iAddRange(const std::uint8_t* mask, const std::uint8_t* start, WORD count,
                            std::vector<IpSpan>* pAbsorbed) {
  CIpClass* c = pFindClass(start);
  bool madeClass = false;
  if (c == nullptr) {
    corlan::NetAddr network = Copy(start);
    vClassNetwork(network.bytes.data());
    try {
      c = new CIpClass(this, Ip(network), mask);
    } catch (CMemoryException&) {
      Tracef("iAddRange() failed to create CIpClass(%s)\n", IpText(Ip(network)).c_str());
      return -1;
    }
    // Remembered so that only a class created by this call is removed if its subnet cannot be
    // created.
    madeClass = true;
  } else if (!SameIp(c->Mask(), mask)) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "You have specified a subnet mask %s for %s\n\nIt is different from the subnet mask %s previously "
                  "specified for this network\n\nPlease use the correct subnet mask",
                  IpText(mask).c_str(), IpText(start).c_str(), IpText(c->Mask()).c_str());
    Box(text);
    return -1;
  }
  corlan::NetAddr subnetAddr = Copy(start);
  vMaskIp(subnetAddr.bytes.data(), mask);
  CIpSubnet* s = c->pFindSubnet(Ip(subnetAddr));
  bool madeSubnet = false;
  if (s == nullptr) {
    try {
      s = new CIpSubnet(Ip(subnetAddr), c);
    } catch (CMemoryException&) {
      Tracef("iAddRange() failed to create CIpSubnet(%s)\n", IpText(Ip(subnetAddr)).c_str());
      if (madeClass) delete c;
      return -1;
    }
    madeSubnet = true;
  }
  const int result = s->iReserveRange(start, count, pAbsorbed);
  if (result < 0 && madeSubnet) delete s;  // takes a class left empty with it
  return result;
}

// Gives the first block with a free address in the gateway's own subnet, or nullptr when that
// subnet is unknown or full.
CIpRange* CIpClassList::pFindFreeRange(const std::uint8_t* gateway) const {
  CIpSubnet* s = pFindSubnet(gateway);
  if (s == nullptr) return nullptr;
  for (int i = 0; i < s->iRangeCount(); ++i) {
    CIpRange* r = s->RangeAt(i);
    if (r->wAssignedCount() < r->wCount()) return r;
  }
  return nullptr;
}

BOOL CIpClassList::bMarkAssigned(const std::uint8_t* addr) {
  CIpRange* r = pFindRange(addr);
  if (r == nullptr || !r->bMarkIpAssigned(addr)) return FALSE;
  // The file is rewritten after each new mark; the result tells of the mark alone, not of the
  // save.
  bSaveToFile();
  return TRUE;
}

namespace {

// Maximal runs of characters other than ',' (a run of commas separates like one).
std::vector<std::string> CommaPieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ',') ++i;
    // Trailing commas end here without adding an empty piece. Since empty fields vanish, "a,,b"
    // gives two pieces and later fields move up.
    if (i >= text.size()) break;
    std::size_t end = text.find(',', i);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return pieces;
}

std::string Trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// An IP address text; a NUL inside never counts as the end of it.
bool ParseIp(const std::string& text, corlan::NetAddr* out) {
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  corlan::NetAddr a;
  // *out is assigned only after this check, so a failed parse leaves it alone.
  if (!corlan::TextToNetAddr(a.bytes.data(), text.c_str()) || a.kind() != corlan::kNetAddrIp) return false;
  *out = a;
  return true;
}

// A mask is one bits, then zero bits: with any other, a block's middle
// addresses could belong to another subnet's block.
bool ParseMask(const std::string& text, corlan::NetAddr* out) {
  if (!ParseIp(text, out)) return false;
  const DWORD inverted = ~dwIpNumber(out->bytes.data());
  return (inverted & (inverted + 1)) == 0;
}

// Decimal 1 to 255 (leading zeros allowed).
bool ParseCount(const std::string& text, WORD* out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  std::size_t digits = text.find_first_not_of('0');
  // At most three significant digits reach stoul, so it cannot throw for range: "0007" gives 7,
  // while "000" and "1000" are refused.
  if (digits == std::string::npos || text.size() - digits > 3) return false;
  const unsigned long v = std::stoul(text.substr(digits));
  if (v < 1 || v > 255) return false;
  *out = WORD(v);
  return true;
}

}  // namespace

// Adds the file's blocks to those already in the list and skips bad lines with a trace. TRUE means
// at least one line made a block of its own.
BOOL CIpClassList::bCreateFromFile(const char* path) {
  // The path is kept even if the file cannot be opened, because bReload and bSaveToFile use it.
  m_strPath = path ? path : "";
  std::ifstream in(win::ResolvePath(m_strPath), std::ios::binary);
  if (!in) return FALSE;
  int added = 0;
  std::string line;
  while (std::getline(in, line)) {
    // The stream is binary, so the CR of a CRLF line end is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxCfgLine) {
      Tracef("bCreateFromFile(): line of %lu characters skipped\n", static_cast<unsigned long>(line.size()));
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';') continue;
    if (line[0] == '#') {
      for (const std::string& piece : CommaPieces(std::string_view(line).substr(1))) {
        const std::string text = Trimmed(piece);
        corlan::NetAddr a;
        if (ParseIp(text, &a)) {
          // Only collected here: the block that holds the address may come later in the file.
          m_pAssigned->dwAdd(Ip(a));
        } else if (!text.empty()) {
          Tracef("bCreateFromFile(): bad assigned address \"%s\"\n", text.c_str());
        }
      }
      continue;
    }
    std::vector<std::string> fields = CommaPieces(line);
    // Fields 1, 2 and 4 are mask, start and count. SaveText also writes the subnet and the last
    // address, but they are not read because they follow from the others.
    if (fields.size() < 5) {
      Tracef("bCreateFromFile(): fewer than five fields in \"%s\"\n", line.c_str());
      continue;
    }
    for (auto& f : fields) f = Trimmed(f);
    corlan::NetAddr mask, start;
    WORD count = 0;
    if (!ParseMask(fields[1], &mask)) {
      Tracef("bCreateFromFile(): bad subnet mask \"%s\"\n", fields[1].c_str());
      continue;
    }
    if (!ParseIp(fields[2], &start)) {
      Tracef("bCreateFromFile(): bad start address \"%s\"\n", fields[2].c_str());
      continue;
    }
    if (!ParseCount(fields[4], &count)) {
      Tracef("bCreateFromFile(): bad address count \"%s\"\n", fields[4].c_str());
      continue;
    }
    if (DWORD(start.bytes[4]) + count - 1 > kLastFourthByte) {
      Tracef("bCreateFromFile(): block (%s, %u) passes %u.%u.%u.255\n", IpText(Ip(start)).c_str(), unsigned(count),
             unsigned(start.bytes[1]), unsigned(start.bytes[2]), unsigned(start.bytes[3]));
      continue;
    }
    const int result = iAddRange(Ip(mask), Ip(start), count);
    // A line merged into an earlier block gives 1: its addresses are in the tree, but it is traced
    // and not counted.
    if (result == 0) {
      ++added;
      continue;
    }
    Tracef("bCreateFromFile(): iAddRange(%s, %s, %u) %s", IpText(Ip(mask)).c_str(), IpText(Ip(start)).c_str(),
           unsigned(count), result < 0 ? "error\n" : "overlap some existing CIpRange\n");
  }
  if (added == 0) return FALSE;
  ApplyAssigned();
  return TRUE;
}

// Every assigned address some block contains becomes 'U' there. Blocks never
// share an address, so one sorted pass finds each one's block.
void CIpClassList::ApplyAssigned() {
  struct Span {
    DWORD first;
    CIpRange* range;
  };
  std::vector<Span> spans;
  for (int c = 0; c < GetSize(); ++c)
    for (int s = 0; s < ClassAt(c)->iSubnetCount(); ++s) {
      CIpSubnet* subnet = ClassAt(c)->SubnetAt(s);
      for (int r = 0; r < subnet->iRangeCount(); ++r)
        spans.push_back({dwIpNumber(subnet->RangeAt(r)->Start()), subnet->RangeAt(r)});
    }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  std::uint8_t addr[corlan::kNetAddrSize];
  for (DWORD i = 0; i < m_pAssigned->dwCount(); ++i) {
    m_pAssigned->bGetAt(i, addr);
    const DWORD n = dwIpNumber(addr);
    // Finds the first block starting after n, so the one before it is the only candidate. With
    // blocks from .10 and .50, address .30 leads to the block at .10, and bContains decides
    // whether it reaches that far.
    auto it = std::upper_bound(spans.begin(), spans.end(), n, [](DWORD v, const Span& s) { return v < s.first; });
    // The address lies before the first block, or there are no blocks.
    if (it == spans.begin()) continue;
    CIpRange* r = std::prev(it)->range;
    if (r->bContains(addr)) r->SetAssigned(int(r->dwIndex(addr)));
  }
}

// Discards the tree before reading, so pointers to its objects become invalid, and a file that
// cannot be read leaves the list empty.
BOOL CIpClassList::bReload() {
  vRemoveAll();
  m_pAssigned->vRemoveAll();
  // A copy, because bCreateFromFile assigns to m_strPath while still using its argument.
  const std::string path = m_strPath;
  return bCreateFromFile(path.c_str());
}

// Writes one line per block, followed by a '#' line for each assigned address in it. Assigned
// addresses that no block contains are not written.
std::string CIpClassList::SaveText() const {
  std::string out;
  std::uint8_t addr[corlan::kNetAddrSize];
  for (int c = 0; c < GetSize(); ++c) {
    const CIpClass* cls = ClassAt(c);
    const std::string mask = IpText(cls->Mask());
    for (int s = 0; s < cls->iSubnetCount(); ++s) {
      const CIpSubnet* subnet = cls->SubnetAt(s);
      const std::string subnetText = IpText(subnet->Address());
      for (int b = 0; b < subnet->iRangeCount(); ++b) {
        const CIpRange* r = subnet->RangeAt(b);
        const corlan::NetAddr last = r->Last();
        out += subnetText + ", " + mask + ", " + IpText(r->Start()) + ", " + IpText(Ip(last)) + ", " +
               std::to_string(int(r->wCount())) + "\r\n";
        const DWORD start = dwIpNumber(r->Start());
        for (int i = 0; i < r->m_map.GetSize(); ++i) {
          if (r->m_map.GetAt(i) != kIpAssigned) continue;
          vIpFromNumber(addr, start + DWORD(i));
          out += "# " + IpText(addr) + "\r\n";
        }
      }
    }
  }
  return out;
}

BOOL CIpClassList::bSaveToFile() const {
  // An empty path means no file was ever named, so nothing is written.
  if (m_strPath.empty() || !win::WriteFileAtomically(win::ResolvePath(m_strPath), SaveText())) {
    Tracef("bSaveToFile(%s) failed\n", m_strPath.c_str());
    return FALSE;
  }
  return TRUE;
}

// --- files ---

std::string IpSeedFilePath(const char* key, const char* defaultName) {
  char dir[256] = {};
  // Without a suite directory the result is an empty string, which callers have to check.
  if (corlan::GetSuiteDirectory(HINSTANCE(), dir, int(sizeof dir)) <= 0) return "";
  const std::string profile = std::string(dir) + "IPSEED.INI";
  char name[128] = {};
  // If the key is missing from the "Files" section, name receives defaultName.
  GetPrivateProfileString("Files", key, defaultName, name, int(sizeof name), profile.c_str());
  // Joined without a separator, so dir has to end with one.
  return std::string(dir) + name;
}

std::string BlockFilePath() { return IpSeedFilePath("Cfg", "ipseed.cfg"); }

}  // namespace ipseed
