// The 52k chassis agent the VARPACK and CAgentSrv peer tests talk to: snmpd
// with the chassis sysObjectID, the agent's version and boot mode, and the
// chassis component table served by a pass_persist script. Tests add their own
// lines and subtrees to the config before starting it.
#pragma once

#include <string>
#include <vector>

#include "peer/snmpd_fixture.h"

namespace peer {

// hvChasComTable's base.
inline const std::string kComponentTable = ".1.3.6.1.4.1.63217.2.6";

struct ChassisComponent {
  int grp, com;
  const char* descr;
  int relPos;
};
// The table's rows in walk order.
inline constexpr ChassisComponent kChassisComponents[] = {
    {1, 1, "chassis-a", 10}, {1, 2, "chassis-b", 11}, {2, 1, "fan", 20}, {3, 5, "psu", 35}};

// sysObjectID .1.3.6.1.4.1.63217.3.33.1, hvAgInfoVer "5.10.3" (read-only),
// hvAgInfoBootMode 2 (writable) and the component table (group, component,
// description and relative position of each row).
SnmpdConfig ChassisAgentConfig();

// A value as snmpget -Oq prints a text, without its quotes.
std::string Unquoted(const std::string& s);

// What a walk of group, component and description gives, row after row, with
// the descriptions as `descr` (a walk of hvChasComDescr) prints them.
std::vector<std::string> ComponentRowTexts(const std::vector<WalkLine>& descr);

}  // namespace peer
