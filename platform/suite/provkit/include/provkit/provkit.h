// PROVKIT, the product family's installation library: the module and image
// tables, the hardware-address check of the maker's devices, the trace file
// and the new-device installation interface. Its tables are plain text files
// in the suite folder, one record a line, fields separated by ","; a missing
// file is an empty table, a malformed line is skipped and traced. Calls that
// belong to the installation interface only record that they were made. Each
// call carries its ordinal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/messages.h"
#include "win/types.h"

namespace provkit {

// The module table's file in the suite folder: "id, type, name, show name".
constexpr char kModuleTableFile[] = "modinfo.txt";
// The maker's prefix of hardware addresses.
constexpr std::uint8_t kMakerPrefix[3] = {0x0A, 0x3F, 0xD6};

// Ordinal 1 (window, 0, 0): the new-device installation interface.
void NewDeviceInstallation(HWND hwnd, WORD reserved1, WORD reserved2);
// Ordinal 2: scans the agent images; 0 when win.ini [IMGSERV] ROOTDIR is set
// but names no folder, else 1. An empty ROOTDIR is left to the caller's own
// check of its settings.
BOOL InitInstallLibrary();
// Ordinal 3: the image table read from suite/<fileName> ("id, version, image"
// a line) as ModuleImage records; its count into *count. 0 when the file
// cannot be read or the block cannot be had; a missing file is an empty table.
HGLOBAL ReadImageTable(const char* fileName, WORD* count);
// Ordinal 4: the module table (kModuleTableFile) as ModuleInfo records, as ordinal 3.
HGLOBAL ReadModuleTable(WORD* count);
// Ordinal 5 (frame window) at the end of a program's start-up, ordinal 6
// (frame window) when it closes: recorded only.
void RegisterProgramWindow(HWND frame);
void UnregisterProgramWindow(HWND frame);
// Ordinal 11: the library's set-up of a program's dialog.
void SetupDialog(HWND dialog);
// Ordinal 12 (path, attribute 21, attribute 22, 0, 52k flag): before a
// device's configuration file is edited.
void BeforeConfigEdit(const char* path, const char* attribute21, const char* attribute22, WORD reserved,
                      WORD is52k);
// The module list's file in the suite folder: "type, image, configuration"
// a line, both names plain 8.3 file names.
constexpr char kModuleListFile[] = "modlist.txt";
// Ordinal 13 (hCreateModuleMap): the module list as 38-byte module map
// entries (records.h), only those whose configuration template lies in
// ProfileDir; the count into *count. 0 when no entry is left or the block
// cannot be had.
HGLOBAL CreateModuleMap(WORD* count);
// Ordinals 14, 15, 17: win.ini [IMGSERV] ProfileDir, BootpFile and ROOTDIR
// into the buffer; nonzero when set. A value that does not fit the buffer
// whole gives 0 and an empty buffer, never a cut path.
BOOL GetProfileDir(char* buffer, WORD size);
BOOL GetBootpFile(char* buffer, WORD size);
BOOL GetRootDir(char* buffer, WORD size);
// Ordinal 16: this station's own address (an 11-byte NetAddr).
void SetStationAddress(const std::uint8_t* netAddr);
// Ordinal 18: the message filter; 0 (never consumes).
BOOL FilterMessage(const MSG* msg);
// Ordinal 19: nonzero when the 6-byte hardware address carries the maker's prefix.
BOOL AcceptHardwareAddress(const std::uint8_t* hwAddr);
// Ordinal 20: appends the text to the file (created mode 0600); nonzero when written whole.
BOOL AppendTrace(const char* path, const char* text);

// For tests: every call but 18 as "NewDeviceInstallation(<hwnd>,0,0)",
// "SetupDialog(<hwnd>)", ... in order; how often 18 was called.
std::vector<std::string> Calls();
std::size_t FilterCalls();
void ResetForTests();

namespace detail {
// The records a table's text gives (the fuzz target's entry).
std::vector<std::uint8_t> ParseModuleTableText(std::string_view text);
std::vector<std::uint8_t> ParseImageTableText(std::string_view text);
}  // namespace detail

}  // namespace provkit
