// The station's MIB file comes from outside the programs: any bytes must
// parse or be refused with a line number, never crash or overrun.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varsess/mib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varsess::Mib mib;
  varsess::MibError error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (varsess::Mib::Parse(text, mib, error)) {
    for (const auto& o : mib.objects()) {
      (void)mib.TableOf(o);
      (void)mib.FindByOid(o.oid);
    }
    for (const auto& p : mib.profiles()) (void)mib.MatchProfile(p.prefix, p.module);
  } else if (error.line < 0) {
    __builtin_trap();
  }
  return 0;
}
