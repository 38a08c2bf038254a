// Reading bootward.ini and win.ini [IMGSERV]. Numbers are decimal integers;
// a value that does not parse counts as 0 (so does a missing value of a
// row), counts are held to 0..1000, texts are cut to their fields. Table
// sections hold NoOfEntries and rows under "1".."n", each row a list of
// values separated by "," (at most 79 characters, default "0").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace bootward {

constexpr int kMaxTableCount = 1000;
constexpr std::size_t kWorkListMax = 1000;

// A decimal integer with blanks around it; 0 for anything else or a value outside 32 bits.
long lParseNumber(const std::string& text);
// An integer key of a profile file, parsed as above, `def` when the key is missing.
long lIniNumber(const char* section, const char* key, long def, const std::string& file);
// A count key held to 0..kMaxTableCount.
int iIniCount(const char* section, const char* key, const std::string& file);
// A text key cut to size - 1 characters.
std::string sIniText(const char* section, const char* key, const char* def, int size, const std::string& file);
// The rows "1".."NoOfEntries" of a table section, split at the commas.
std::vector<std::vector<std::string>> vIniRows(const char* section, const std::string& file);
// A row's field as a number (a missing field is 0).
long lRowNumber(const std::vector<std::string>& row, std::size_t index);

// The program-wide tables of bootward.ini.
struct AgcTypeRow {
  long a = 0, b = 0, c = 0;
};
struct SubAgentRow {
  long moduleId = 0, code = 0;
};
struct PruRow {
  std::string name;  // at most 9 characters
  long componentType = 0, moduleType = 0;
};
struct TwinBootRow {
  long moduleId = 0, major = 0, minor = 0;
};
std::vector<AgcTypeRow> vReadAgcTypes(const std::string& file, bool debug);
std::vector<SubAgentRow> vReadSubAgents(const std::string& file);
std::vector<PruRow> vReadPrus(const std::string& file);
std::vector<TwinBootRow> vReadTwinBoots(const std::string& file);
// [SkipCfg]: module IDs (each value at most 9 characters; a missing row is 0).
std::vector<std::int16_t> vReadSkipList(const std::string& file);

// [simulation]: the addresses of its keys in key order (key names of at
// most 15 characters, values that parse as addresses, each address once).
std::vector<std::array<std::uint8_t, 11>> vReadSimulation(const std::string& file);

// [ChassisGroup]: NoOfChasGroup (0..1000) and the name of group key k
// (k from 2), cut to size - 1 characters.
int iChassisGroupCount(const std::string& file);
std::string sChassisGroupName(int key, int size, const std::string& file);

// win.ini [IMGSERV] ROOTDIR (ending in a separator when not empty),
// BootpFile and ProfileDir, each at most 127 characters.
std::string sRootDir();
std::string sBootpFile();
std::string sProfileDir();

}  // namespace bootward
