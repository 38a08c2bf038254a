// The bridge's menus on the platform: the Fault, Configure, Tools, Security
// and Applications menus, whose configured entries come from maplink.ini,
// the Describe items of the object menus, and the symbol types the bridge
// registers. The dispatch of a picked item lives with the frame.
#pragma once

#include <string>
#include <vector>

#include "maplink/inifile.h"
#include "win/types.h"

class CSymbolType {
 public:
  WORD m_wType = 0;
  std::string m_strName;
};

class CMenuEntry {
 public:
  WORD m_wId = 0;
  std::string m_strKey;  // also its own section's name and the launcher key
  std::string m_strText;
  std::string m_strDescription;
};

class CMenuEntryList {
 public:
  CMenuEntryList();
  CIniFile m_ini;  // maplink.ini of the program's directory
  std::vector<CMenuEntry> m_entries;
  WORD m_wNextId = 110;
  std::string m_strDescriptionSection = "Description";
};

class CMenuManager {
 public:
  BOOL bBuildMenus(int userLevel);
  void vOnMenuItem(HWND window, WORD item, WORD selection);
  std::string strEntryKey(WORD item) const;

 private:
  void vReadSymbolTypes(const std::string& file);
  void vBuildConfiguredMenu(const char* text, const char* status);
  // Items by the keys of a section, for one item id.
  void vAddSectionItems(short menu, const std::string& section, const std::string& text, WORD item,
                        const std::string& status);
  CMenuEntryList m_list;
  std::vector<CSymbolType> m_types;
  std::string m_strNonObjSpec = "NONOBJSPEC", m_strAllObj = "ALLOBJ";
};
