/*
 * Reads symbol types and menu entries from INI files and turns them into menu items of the
 * platform. bBuildMenus drives the work: the symbol types are collected first, because
 * object-bound items are made by matching section keys against that list, and only then are the
 * menus added. A configured entry takes its id from the counter in m_list and stays recorded
 * there, so that strEntryKey can later turn a picked id back into the key that the launcher is
 * started with.
 */
#include "menus.h"

#include <cstdlib>
#include <string_view>

#include "bridge.h"
#include "openview/ov.h"
#include "win/profile.h"

namespace {

constexpr std::size_t kValueSize = 260;  // 259 characters are read
constexpr std::size_t kTextSize = 80;    // 79

// A section's keys in file order; each walk has a cursor of its own.
std::vector<std::string> Keys(const std::string& file, const std::string& section) {
  CIniFile ini(file);
  std::vector<std::string> keys;
  std::string key;
  // An empty key ends the walk just as the end of the section does, so callers never see an empty
  // name.
  for (bool more = ini.bNextKey(section, key); more && !key.empty(); more = ini.bNextKey(section, key))
    keys.push_back(key);
  return keys;
}

std::string Value(const std::string& file, const std::string& section, const std::string& key, std::size_t size) {
  std::vector<char> buffer(size, '\0');
  GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer.data(), int(size), file.c_str());
  return buffer.data();
}

// The blank-separated token number `index` (from 0), "" when there is none.
std::string Token(std::string_view text, int index) {
  // Leading blanks are skipped on each pass, so runs of blanks count as one separator. With "a  b
  // c" and index 2, "a" and "b" are cut off in turn and "c" is returned; its end is npos, which
  // substr takes as the rest of the text.
  for (int i = 0;; ++i) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    text.remove_prefix(start);
    std::size_t end = text.find(' ');
    if (i == index) return std::string(text.substr(0, end));
    if (end == std::string_view::npos) return "";
    text.remove_prefix(end);
  }
}

}  // namespace

CMenuEntryList::CMenuEntryList() : m_ini(maplink::IDS_MAPLINK_INI) {}

void CMenuManager::vReadSymbolTypes(const std::string& file) {
  for (const std::string& key : Keys(file, "OVSymbols")) {
    // The cast keeps the low 16 bits of the parsed key: "13A5" gives 5029.
    CSymbolType t;
    // A key that is not hexadecimal gives type 0, registered like any other.
    t.m_wType = WORD(std::strtoul(key.c_str(), nullptr, 16));
    // The third token is the name. A shorter value leaves it empty, and such a type is then
    // matched by ALLOBJ alone, since Keys returns no empty key.
    t.m_strName = Token(Value(file, "OVSymbols", key, kValueSize), 2);
    m_types.push_back(t);
  }
}

// NONOBJSPEC adds one item tied to no symbol type (-1), ALLOBJ one for each known type, and
// another key one for each type of that name. A key that matches no type adds nothing.
void CMenuManager::vAddSectionItems(short menu, const std::string& section, const std::string& text, WORD item,
                                    const std::string& status) {
  for (const std::string& key : Keys(m_list.m_ini.strPath(), section)) {
    if (key == m_strNonObjSpec) {
      openview::OVAddMenuItem(menu, text.c_str(), item, 2, -1, status.c_str());
    } else {
      for (const CSymbolType& t : m_types)
        if (key == m_strAllObj || t.m_strName == key)
          openview::OVAddMenuItem(menu, text.c_str(), item, 3, short(t.m_wType), status.c_str());
    }
  }
}

void CMenuManager::vBuildConfiguredMenu(const char* text, const char* status) {
  short menu = 0;
  if (openview::OVAddMenu(-1, text, status, &menu) != 0) return;
  const std::string& file = m_list.m_ini.strPath();
  for (const std::string& key : Keys(file, text)) {
    CMenuEntry e;
    // Ids start at 110, clear of the fixed 100 to 105, and run on across the configured menus.
    // Separators use one up too: keys A, SEP, B in the first menu get 110, 111 and 112.
    e.m_wId = m_list.m_wNextId++;
    e.m_strKey = key;
    e.m_strText = Value(file, text, key, kTextSize);
    e.m_strDescription = Value(file, m_list.m_strDescriptionSection, key, kTextSize);
    m_list.m_entries.push_back(e);
    if (key == "SEP") {
      openview::OVAddSeparator(menu);
    } else {
      vAddSectionItems(menu, key, e.m_strText, e.m_wId, e.m_strDescription);
    }
  }
}

BOOL CMenuManager::bBuildMenus(int userLevel) {
  vReadSymbolTypes(m_list.m_ini.strPath());
  char settings[260] = {};
  GetProfileString("OpenView", "OViniString", "", settings, sizeof settings);
  if (settings[0]) vReadSymbolTypes(settings);
  for (const CSymbolType& t : m_types) openview::OVRegisterSymbolType(t.m_wType);
  vBuildConfiguredMenu("&Fault", "Tessaron Fault Menu");
  vBuildConfiguredMenu("&Configure", "Tessaron Configure Menu");
  vBuildConfiguredMenu("&Tools", "Tessaron Tools Menu");

  short menu = 0;
  if (openview::OVAddMenu(-1, "&Security", "Tessaron Security Menu", &menu) == 0) {
    openview::OVAddMenuItem(menu, "&Change Password", 100, 2, -1, "Change Password for Tessaron Login Window");
    if (userLevel == 0) {
      openview::OVAddMenuItem(menu, "&Add User Name", 101, 2, -1, "Add User Name for Tessaron Login Window");
      openview::OVAddMenuItem(menu, "&Delete User Name", 102, 2, -1, "Delete User Name for Tessaron Login Window");
    }
    short found = 0;
    // Found by the name without its ampersand. If the menu could not be added earlier, the item is
    // left out.
    if (openview::OVFindMenu(-1, "Fault", &found) == 0)
      vAddSectionItems(found, "STATUS", "&Status", 104, "Run Tessaron Status Application");
    if (openview::OVFindMenu(-1, "Configure", &found) == 0)
      vAddSectionItems(found, "IDENTIFY", "&Identify", 103, "Run Tessaron Identify Application");
    if (openview::OVFindMenu(-1, "Tools", &found) == 0)
      openview::OVAddMenuItem(found, "&Find Node", 105, 2, -1, "Run Tessaron Find Node Application");
  }
  vBuildConfiguredMenu("&Applications", "Tessaron Application Menu");

  for (const CSymbolType& t : m_types) {
    // Both ends are excluded: 4898 and 4903 get the Describe items, 4899 to 4902 do not.
    if (t.m_wType >= 4899 && t.m_wType <= 4902) continue;
    openview::OVAddMenuItem(-8, "Describe", 37, 3, short(t.m_wType), "Describe Vantrel Object");
    openview::OVAddMenuItem(-2, "Describe", 38, 3, short(t.m_wType), "Describe Vantrel Object");
  }
  return TRUE;
}

std::string CMenuManager::strEntryKey(WORD item) const {
  for (const CMenuEntry& e : m_list.m_entries)
    if (e.m_wId == item) return e.m_strKey;
  return "";
}
