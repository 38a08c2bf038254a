// OVLIB (default processing, address texts), OVADL (the address database).
#include <cstdio>
#include <cstring>

#include "model.h"
#include "openview/ov.h"
#include "openview/traprecord.h"
#include "win/window.h"

namespace openview {

namespace detail {
bool TakeDatagramNotice(HWND hwnd, UINT message);
}

using detail::Log;
using detail::M;

LRESULT OVDefProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (detail::TakeDatagramNotice(hwnd, message)) return 0;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int OVNetAddrToString(const BYTE* a, char* out, WORD size) {
  if (!a || !out || size == 0) return 1;
  char text[40];
  const BYTE* b = a + kOvAddrBytes;
  if (a[kOvAddrFamily] == 1) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  } else if (a[kOvAddrFamily] == 2) {
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5],
                  b[6], b[7], b[8], b[9]);
  } else {
    out[0] = '\0';
    return 2;
  }
  std::size_t n = std::min<std::size_t>(std::strlen(text), size - 1u);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n == std::strlen(text) ? 0 : 3;
}

int OVStringToNetAddr(const char* text, BYTE* a) {
  if (!text || !a) return 1;
  std::memset(a, 0, kOvAddressSize);
  unsigned v[10];
  char tail = 0;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) == 4 && v[0] < 256 && v[1] < 256 &&
      v[2] < 256 && v[3] < 256) {
    a[kOvAddrFamily] = 1;
    for (int i = 0; i < 4; ++i) a[kOvAddrBytes + i] = BYTE(v[i]);
    return 0;
  }
  if (std::strlen(text) == 21 && (text[8] == ':' || text[8] == '-') &&
      std::sscanf(text, "%2x%2x%2x%2x%*c%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                  &v[8], &v[9]) == 10) {
    a[kOvAddrFamily] = 2;
    for (int i = 0; i < 10; ++i) a[kOvAddrBytes + i] = BYTE(v[i]);
    return 0;
  }
  return 2;
}

int OVAdlRegister(HWND client, WORD flags) {
  if (std::optional<int> r = detail::Injected("OVADL 54")) return Log("OVADL 54", "injected", *r);
  return Log("OVADL 54", std::to_string(flags), IsWindow(client) ? 0 : 1);
}

int OVAdlAddress(const char* text, BYTE* out) {
  BYTE a[kOvAddressSize];
  if (!out || OVStringToNetAddr(text, a) != 0) return Log("OVADL 18", text ? text : "", 1);
  std::memcpy(out, a, 16);
  return Log("OVADL 18", text, 0);
}

int OVAdlFindNode(const BYTE* address, BYTE*, DWORD* node) {
  if (node) *node = 0;
  BYTE a[kOvAddressSize] = {};
  char text[40] = {};
  if (!address) return 1;
  std::memcpy(a, address, 16);
  if (OVNetAddrToString(a, text, sizeof text) != 0) return Log("OVADL 33", "", 1);
  for (const auto& o : M().objects)
    for (const auto& t : o.addresses)
      if (t == text) {
        if (node) *node = o.id;
        return Log("OVADL 33", text, 0);
      }
  return Log("OVADL 33", text, 2);
}

int OVAdlNodeType(DWORD node, short* type) {
  for (const auto& o : M().objects)
    if (o.id == node) {
      if (type) *type = o.type;
      return Log("OVADL 27", std::to_string(node), 0);
    }
  return Log("OVADL 27", std::to_string(node), 1);
}

}  // namespace openview

namespace openview {

int OVAdlAddressRecord(const char* text, BYTE* record) { return Log("OVADL 24", text ? text : "", record ? 1 : 1); }
int OVAdlRegisterName(const char* address, const char* name, short type) {
  return Log("OVADL 73", std::string(address ? address : "") + " " + (name ? name : "") + " " + std::to_string(type), 1);
}
int OVAdlNextEntry(DWORD* position, short*, char*, char*) {
  return Log("OVADL 75", std::to_string(position ? *position : 0), 1);
}

}  // namespace openview

namespace openview::testing {
std::vector<AdlEntry> AddressDatabase() { return {}; }
std::vector<NameEntry> Names() { return {}; }
std::string MapPath() { return M().mapName; }
WORD ToldValue() { return 0; }
std::vector<std::string> Rendering() { return {}; }
}  // namespace openview::testing
