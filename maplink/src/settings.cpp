// Side settings: the synchronisation's [MPLK] keys and the local subnet mask,
// maplink.ini in the suite folder, did.ini, and the ini utility class.
#include <cstring>
#include <string>

#include "bridge.h"
#include "corlan/corlan.h"
#include "maplink/inifile.h"
#include "win/module_file.h"
#include "win/profile.h"
#include "win/strings.h"

namespace maplink {

namespace {

// Returns an empty string when the suite directory can't be had, which callers can test. The name
// is appended with no separator, so the directory must already end in one.
std::string SuiteFile(const char* name) {
  char dir[256] = {};
  if (!corlan::GetSuiteDirectory(B().hInstance, dir, sizeof dir)) return {};
  return std::string(dir) + name;
}

}  // namespace

BOOL bReadSyncSettings() {
  BridgeState& b = B();
  std::string ini = SuiteFile("CORLAN.INI");
  if (ini.empty()) return FALSE;
  // A negative value in the file is raised to 0.
  b.debugDisplay = std::max(0, GetPrivateProfileInt("MPLK", "Show DbSync Debug", 0, ini.c_str()));
  b.arpGate = GetPrivateProfileInt("MPLK", "Run Arp Utility Always", 0, ini.c_str());
  // Both keys are stored by now, so a FALSE here speaks only of the subnet mask.
  return corlan::GetLocalSubnetMask(b.subnetMask.bytes.data());
}

// TRUE means the lookup was made, not that the key exists: a missing key leaves out as an empty
// string.
BOOL bReadMapLinkIni(UINT sectionId, const char* key, char* out, int size) {
  if (!sectionId || !key || !out || size <= 0) return FALSE;
  char section[80] = {}, file[80] = {};
  LoadString(B().hInstance, sectionId, section, sizeof section);
  LoadString(B().hInstance, IDS_MAPLINK_INI, file, sizeof file);
  std::string path = SuiteFile(file);
  if (path.empty() || path.size() >= 255) return FALSE;
  GetPrivateProfileString(section, key, "", out, size, path.c_str());
  return TRUE;
}

BOOL bIsBasicListed(const char* text) {
  if (!text) return FALSE;
  char value[128] = {};
  GetPrivateProfileString("52000", "52kBasicList", "NO", value, sizeof value, SuiteFile("did.ini").c_str());
  // The list is searched as plain text, so "5210" is found in "5210,5220". A missing key reads as
  // "NO", which lists nothing.
  return strcasecmp(value, "NO") != 0 && std::strstr(value, text) ? TRUE : FALSE;
}

}  // namespace maplink

namespace {

std::string ProgramDirectory() {
  char path[260] = {};
  GetModuleFileName(maplink::B().hInstance, path, sizeof path);
  std::string dir = path;
  std::size_t slash = dir.find_last_of('\\');
  // The backslash is kept so a file name can be appended directly: "C:\SUITE\A.EXE" gives
  // "C:\SUITE\".
  return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

}  // namespace

CIniFile::CIniFile() : m_strPath(ProgramDirectory()) {}

CIniFile::CIniFile(UINT nameId) {
  char name[80] = {};
  LoadString(maplink::B().hInstance, nameId, name, sizeof name);
  m_strPath = ProgramDirectory() + name;
}

CIniFile::CIniFile(const std::string& path) : m_strPath(path) {}

// Walks a section's key names, one for each call. Asking for a different section reloads the list
// and returns true at once, with key empty if the section has no keys. After the end, repeated
// calls for the same section keep returning false.
bool CIniFile::bNextKey(const std::string& section, std::string& key) {
  if (section != m_strSection) {
    m_strSection = section;
    std::memset(m_szKeys, 0, sizeof m_szKeys);
    // With a null key name the call returns all key names, each ended by a null, with one more
    // null after the last.
    GetPrivateProfileString(section.c_str(), nullptr, "", m_szKeys, sizeof m_szKeys, m_strPath.c_str());
    m_nCursor = 0;
    key = m_szKeys;
    return true;
  }
  if (m_szKeys[m_nCursor] == '\0') return false;
  // For "A\0BC\0\0" the cursor goes from 0 to 2, then finds the closing null at 5 and stops.
  std::size_t next = m_nCursor + std::strlen(m_szKeys + m_nCursor) + 1;
  if (next >= sizeof m_szKeys || m_szKeys[next] == '\0') {
    // Parks the cursor on a null, so the test above ends later calls as well.
    m_nCursor = next < sizeof m_szKeys ? next : sizeof m_szKeys - 1;
    return false;
  }
  m_nCursor = next;
  key = m_szKeys + m_nCursor;
  return true;
}
