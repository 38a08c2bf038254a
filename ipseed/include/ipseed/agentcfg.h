// A new hub's customised agent configuration file: a copy of its module
// type's template, written into a folder of its subnet under the image
// server's root, with the boot settings the hub needs appended (gateway,
// image, mask). Templates come in two forms told apart by their content:
// lines that set the maker's MIB objects, or keyword lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipseed/bootpreq.h"
#include "win/types.h"

namespace ipseed {

class CIpSubnet;

// Module map entry (38 bytes, the module map of PROVKIT ordinal 13).
constexpr std::size_t kModuleMapEntrySize = 38;
constexpr std::size_t kMapModuleType = 0;  // unsigned 16
constexpr std::size_t kMapImageName = 12;  // text, 13
constexpr std::size_t kMapCfgName = 25;    // text, 13
constexpr std::size_t kMapNameSize = 13;

// The longest path made here.
constexpr std::size_t kMaxCfgPath = 128;

// What bMakeCustomCfg reports; zero-filled by the caller.
struct CfgResult {
  char szAgentVersion[30];
  char szFirmware[30];
  char szHomeDir[129];  // the subnet's agent folder, empty when none was made
  char szBootFile[13];  // the configuration file name, empty without a file
};

// What the frame holds that the file needs.
struct CfgContext {
  const std::uint8_t* pDefaultRouter = nullptr;  // NetAddr
  const std::uint8_t* pModuleMap = nullptr;
  WORD wModuleCount = 0;
};

// 1 MIB-object form, 0 text form, -1 the template cannot be opened or read.
// A key is found wherever it lies, also across the 256-byte blocks read.
int iTemplateCfgKind(const char* path);

// Fills the result record for the hub of `request` in `pSubnet`'s subnet.
// The file is written through a temporary file; when it cannot be written
// whole the boot file stays empty, so no host line names a missing file.
void bMakeCustomCfg(const CIpSubnet* pSubnet, const BootpRequestRef& request, CfgResult* pResult,
                    const CfgContext& context);

}  // namespace ipseed
