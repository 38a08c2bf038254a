// OVLIB (default processing, address texts), OVADL (the address database).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "model.h"
#include "openview/ov.h"
#include "openview/traprecord.h"
#include "win/window.h"

namespace openview {

namespace detail {
// Answers the libraries' calls for address texts and the address database from the shared model,
// and passes unclaimed window messages to the default processing. Several calls first look for an
// injected result, then check their arguments and leave the conversion or search to the detail
// helpers. Log both records a call and hands back its result, with 0 for success. Only
// OVAdlRegisterName adds to the address database; the others read it or convert.
bool TakeDatagramNotice(HWND hwnd, UINT message);
}

using detail::Log;
using detail::M;

namespace {
// A result injected for a library call, logged as the call's.
std::optional<int> Forced(const char* call) {
  // The result is already logged here, so the caller returns it at once without a Log of its own.
  if (std::optional<int> r = detail::Injected(call)) return Log(call, "injected", *r);
  return std::nullopt;
}
}  // namespace

// A message that TakeDatagramNotice claims is answered with 0 and does not reach DefWindowProc.
LRESULT OVDefProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (detail::TakeDatagramNotice(hwnd, message)) return 0;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Returns 1 for a missing argument or a buffer of size 0, 2 with an empty text when the bytes are
// no address, and 3 when the text was cut to fit.
int OVNetAddrToString(const BYTE* a, char* out, WORD size) {
  if (!a || !out || size == 0) return 1;
  std::string text;
  if (!detail::AddressText(a, text)) {
    out[0] = '\0';
    return 2;
  }
  std::size_t n = std::min<std::size_t>(text.size(), size - 1u);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n == text.size() ? 0 : 3;
}

// Returns 1 for a null argument and 2 for a text that is no address; the buffer needs room for the
// full 35 bytes.
int OVStringToNetAddr(const char* text, BYTE* a) {
  if (std::optional<int> r = Forced("OVLIB 122")) return *r;
  if (!text || !a) return Log("OVLIB 122", "", 1);
  return Log("OVLIB 122", text, detail::ParseAddress(text, a) ? 0 : 2);
}

// The window is only tested for existence and the flags only logged; nothing is stored.
int OVAdlRegister(HWND client, WORD flags) {
  if (std::optional<int> r = Forced("OVADL 54")) return *r;
  return Log("OVADL 54", std::to_string(flags), IsWindow(client) ? 0 : 1);
}

int OVAdlAddress(const char* text, BYTE* out) {
  if (std::optional<int> r = Forced("OVADL 18")) return *r;
  // Parsed into a full-size buffer because the caller's holds only the first 16 bytes; on failure
  // it stays unchanged.
  BYTE a[kOvAddressSize];
  if (!out || !text || !detail::ParseAddress(text, a)) return Log("OVADL 18", text ? text : "", 1);
  std::memcpy(out, a, 16);
  return Log("OVADL 18", text, 0);
}

int OVAdlFindNode(const BYTE* address, BYTE*, DWORD* node) {
  // Cleared before the first return, so a failed search leaves 0.
  if (node) *node = 0;
  // The caller gives 16 bytes, while the text conversion takes the longer form; the rest stays
  // zero.
  BYTE a[kOvAddressSize] = {};
  char text[40] = {};
  if (!address) return 1;
  std::memcpy(a, address, 16);
  if (OVNetAddrToString(a, text, sizeof text) != 0) return Log("OVADL 33", "", 1);
  // Database nodes come first. Otherwise an entry with this address must lead to an object of the
  // same type and selection name; entries without one are passed over.
  if (std::optional<DWORD> id = detail::AdlNodeOf(text)) {
    if (node) *node = *id;
    return Log("OVADL 33", text, 0);
  }
  for (const auto& e : detail::AddressEntries(M()))
    if (e.address == text)
      for (const auto& o : M().objects)
        if (o.type == e.type && o.selection == e.name) {
          if (node) *node = o.id;
          return Log("OVADL 33", text, 0);
        }
  return Log("OVADL 33", text, 2);
}

// Looks in the same order as OVAdlFindNode, so a node's type wins over that of an object with the
// same number.
int OVAdlNodeType(DWORD node, short* type) {
  if (std::optional<short> t = detail::AdlNodeType(node)) {
    if (type) *type = *t;
    return Log("OVADL 27", std::to_string(node), 0);
  }
  for (const auto& o : M().objects)
    if (o.id == node) {
      if (type) *type = o.type;
      return Log("OVADL 27", std::to_string(node), 0);
    }
  return Log("OVADL 27", std::to_string(node), 1);
}

}  // namespace openview

namespace openview {

int OVAdlAddressRecord(const char* text, BYTE* record) {
  if (std::optional<int> r = Forced("OVADL 24")) return *r;
  // A null text counts as an empty one and fails like any other that is no address.
  std::string canonical = detail::CanonicalAddress(text ? text : "");
  if (!record || canonical.empty()) return Log("OVADL 24", text ? text : "", 1);
  detail::PutField(record, kAdlRecordSize, canonical);
  return Log("OVADL 24", text, 0);
}

int OVAdlRegisterName(const char* address, const char* name, short type) {
  if (std::optional<int> r = Forced("OVADL 73")) return *r;
  std::string args = std::string(address ? address : "") + " " + (name ? name : "") + " " + std::to_string(type);
  // A null name or address becomes empty here and is refused by the next test.
  testing::AdlEntry e{type, name ? name : "", detail::CanonicalAddress(address ? address : ""), "ordinal 73"};
  if (e.address.empty() || e.name.empty() || e.name.size() >= kAddressText) return Log("OVADL 73", args, 1);
  auto& adl = M().adl;
  // The same type, name and address are kept once; registering them again still returns 0.
  if (std::none_of(adl.begin(), adl.end(), [&](const auto& x) {
        return x.type == e.type && x.name == e.name && x.address == e.address;
      }))
    adl.push_back(e);
  detail::Refresh();
  return Log("OVADL 73", args, 0);
}

// Start with position 0 and repeat until the result is 1. The list is built anew at each call, so
// a change in between can shift the entries. Both text buffers need kAddressText bytes.
int OVAdlNextEntry(DWORD* position, short* type, char* address, char* name) {
  if (std::optional<int> r = Forced("OVADL 75")) return *r;
  if (!position) return Log("OVADL 75", "", 1);
  std::vector<testing::AdlEntry> all = detail::AddressEntries(M());
  const std::string args = std::to_string(*position);
  if (*position >= all.size()) return Log("OVADL 75", args, 1);
  const testing::AdlEntry& e = all[*position];
  if (type) *type = e.type;
  if (address) detail::PutField(reinterpret_cast<BYTE*>(address), kAddressText, e.address);
  if (name) detail::PutField(reinterpret_cast<BYTE*>(name), kAddressText, e.name);
  // Moved on only after success; args was taken before, so the log shows the position asked for.
  ++*position;
  return Log("OVADL 75", args, 0);
}

}  // namespace openview
