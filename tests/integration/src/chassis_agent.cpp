/*
 * Builds the configuration of an agent that plays a chassis, and the texts expected from its
 * component table. Both draw on kChassisComponents, whose order also pairs its entries with the
 * lines of a walk.
 */
#include "peer/chassis_agent.h"

#include <algorithm>
#include <iterator>

namespace peer {

SnmpdConfig ChassisAgentConfig() {
  SnmpdConfig config;
  config.sysObjectId = ".1.3.6.1.4.1.63217.3.33.1";
  config.lines.push_back("override .1.3.6.1.4.1.63217.2.1.1.0 octet_str \"5.10.3\"");
  config.lines.push_back("override -rw .1.3.6.1.4.1.63217.2.1.2.0 integer 2");
  std::vector<TableObject> rows;
  for (const auto& c : kChassisComponents) {
    // The index follows the column, so grp 2, com 1 has its description at .1.1.7.2.1.
    const std::string at = "." + std::to_string(c.grp) + "." + std::to_string(c.com);
    rows.push_back({".1.1.1" + at, "integer", std::to_string(c.grp)});
    rows.push_back({".1.1.2" + at, "integer", std::to_string(c.com)});
    rows.push_back({".1.1.7" + at, "string", c.descr});
    rows.push_back({".1.1.9" + at, "integer", std::to_string(c.relPos)});
  }
  config.passPersist.push_back(TableScript(kComponentTable, rows));
  return config;
}

std::string Unquoted(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// Expects a walk of the description column, in table order. The smaller of the two sizes bounds
// the loop, so a short walk gives fewer texts instead of reading past its end.
std::vector<std::string> ComponentRowTexts(const std::vector<WalkLine>& descr) {
  std::vector<std::string> texts;
  const std::size_t rows = std::min(descr.size(), std::size(kChassisComponents));
  for (std::size_t i = 0; i < rows; ++i) {
    texts.push_back(std::to_string(kChassisComponents[i].grp));
    texts.push_back(std::to_string(kChassisComponents[i].com));
    texts.push_back(Unquoted(descr[i].second));
  }
  return texts;
}

}  // namespace peer
