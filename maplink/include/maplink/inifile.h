// CIniFile: a settings file of the bridge, and the walk over a section's keys.
#pragma once

#include <cstddef>
#include <string>

#include "win/types.h"

class CIniFile {
 public:
  // The program's directory (its module's folder, ending in "\").
  CIniFile();
  // That directory followed by string nameId ("maplink.ini" for 1).
  explicit CIniFile(UINT nameId);
  explicit CIniFile(const std::string& path);

  const std::string& strPath() const { return m_strPath; }
  // A section other than the one listed last is listed afresh and its first
  // key given ("" when it has none); the same section gives the key after
  // the last, false after the last.
  bool bNextKey(const std::string& section, std::string& key);

 private:
  std::string m_strPath;
  std::string m_strSection;
  char m_szKeys[260] = {};
  std::size_t m_nCursor = 0;
};
