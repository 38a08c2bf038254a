#!/usr/bin/env bash
# MAPLINK's part of the demo: four hub agents (net-snmp's snmpd on 127.0.0.x,
# one port free on all, sysObjectID of the 46k hub's Devices line) in two
# networks of a map; a station with an administrator and the hubs described
# with their read communities; the platform ("openview") starting MAPLINK.
# The UI script logs in, opens the map (the console's open, so MAPLINK
# synchronises with it), waits until the data processor's answers came back
# as the hubs' node symbols and types, raises an alarm (snmptrap, started by
# the script through the small sendtrap tool on TESSARON_PATH), picks a hub
# and the Tools entry whose template starts GRIDPOP's interface table, shows
# the map and the popup, and ends the suite. Every process is stopped by pid.
#   demo/maplink.sh BUILD_DIR WORK_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2
mkdir -p "$work"
# shellcheck source=demo/agents.sh
source "$top/demo/agents.sh"
need_tools MAPLINK /usr/sbin/snmpd snmptrap snmpgetnext python3
umask 077
secret() { python3 -c 'import secrets; print(secrets.token_hex(8))'; }

# Two networks of two hubs each: LAB-A 127.0.0.0 (.2, .3), LAB-B 127.0.0.128 (.130, .131).
addresses=(127.0.0.2 127.0.0.3 127.0.0.130 127.0.0.131)
names=(hub-a1 hub-a2 hub-b1 hub-b2)
hub_oid=.1.3.6.1.4.1.63217.3.16.1
port=$(common_udp_port "${addresses[@]}")
trap_port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The station: suite MIB and table popups, the hubs in the device store with
# their random read communities (given on standard input only).
export TESSARON_ROOT="$work/station"
suite="$TESSARON_ROOT/suite"
mkdir -p "$suite" "$TESSARON_ROOT/windows"
stationctl="$build/tools/stationctl"
"$stationctl" install-mib >/dev/null
cp "$top/demo/TBLPOPUP.INI" "$suite/TBLPOPUP.INI"
password=$(secret | cut -c1-12)
printf '%s\n' "$password" | "$stationctl" add-user admin --level 0 --password-from-stdin
printf '[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\nNetworkDefaultTimeout=2\r\n\r\n[MPLK]\r\nDEFAULT_BOX=HUB,230d\r\n\r\n[Transport]\r\nAgentPort=%s\r\n\r\n[Command Line]\r\nINTERFACES=gridpop.exe -n%%s /Interfaces\r\nPING=PING.EXE -n%%s\r\n' \
  "$port" >"$suite/corlan.ini"
# The Tools menu: its first entry (item 110) is the interface table's template.
printf '[&Tools]\r\nINTERFACES=&Interfaces\r\nPING=&Ping\r\n\r\n[INTERFACES]\r\nNONOBJSPEC=\r\n\r\n[PING]\r\nNONOBJSPEC=\r\n' \
  >"$suite/maplink.ini"

for i in 0 1 2 3; do
  a=${addresses[$i]}
  community="r$(secret)"
  "$stationctl" add-device "$a" --name "${names[$i]}" >/dev/null
  printf '%s\n%s\n' "$community" "w$(secret)" |
    "$stationctl" describe "$a" --name "${names[$i]}" --communities-from-stdin >/dev/null
  dir="$work/agents/${names[$i]}"
  mkdir -p "$dir"
  printf 'agentaddress udp:%s:%s\nrocommunity %s 127.0.0.0/8\nsysobjectid %s\nsysname %s\n' \
    "$a" "$port" "$community" "$hub_oid" "${names[$i]}" >"$dir/snmpd.conf"
  if ! start_agent "$dir" "$a" "$port" "$community" .1.3.6.1.2.1.1; then
    echo "demo: MAPLINK part FAILED (the agent ${names[$i]} on $a:$port did not answer)" >&2
    exit 1
  fi
done

# The platform: its folder and settings (MAPLINK its application, the trap
# port), the 46k hub's Devices line, and the map of the two networks.
ov="$work/openview"
mkdir -p "$ov/OVFiles"
printf '[windows]\r\n\r\n[OpenView]\r\nOVPath=%s\r\nOViniString=%s/ov.ini\r\n' "$ov" "$ov" >"$TESSARON_ROOT/windows/win.ini"
printf '[Applications]\r\nApp1=maplink\r\n\r\n[SNMP]\r\nTrapPort=%s\r\n' "$trap_port" >"$ov/ov.ini"
printf '"Tessaron 46k Hub" 1.3.6.1.4.1.63217.3.16.1 230d HUB 1\n' >"$ov/OVFiles/Devices"
cp "$top/demo/lab.map" "$ov/lab.map"

# The alarm: sendtrap (on TESSARON_PATH, so the UI script can start it)
# runs snmptrap with its community from a 0600 client configuration.
mkdir -p "$work/tools" "$work/trap"
printf 'defCommunity t%s\ndefVersion 1\n' "$(secret)" >"$work/trap/snmp.conf"
cat >"$work/tools/sendtrap" <<TOOL
#!/bin/sh
# A power fault (enterprise trap 3) from hub-b1.
SNMPCONFPATH='$work/trap' SNMP_PERSISTENT_DIR='$work/trap/persist' MIBS= exec snmptrap -m "" 127.0.0.1:$trap_port \\
  .1.3.6.1.4.1.63217.1 127.0.0.130 6 3 "" .1.3.6.1.2.1.1.5.0 s hub-b1 >'$work/trap/sendtrap.log' 2>&1
TOOL
chmod 700 "$work/tools/sendtrap"
export TESSARON_PATH="$work/tools"

# The UI script holds the administrator's password: filled in by the shell, mode 0600.
ui=$(<"$top/demo/maplink.ui")
ui=${ui//@PASSWORD@/$password}
printf '%s\n' "$ui" >"$work/maplink.ui"
chmod 600 "$work/maplink.ui"
unset ui password

echo "demo: MAPLINK synchronises a map of two networks with four hub agents (127.0.0.x:$port)" >&2
status=0
(cd "$work" && TESSARON_UI_SCRIPT="$work/maplink.ui" exec timeout 300 "$build/maplink/openview") >"$work/maplink.out" &
pids+=($!)
wait "${pids[-1]}" || status=$?
cat "$work/maplink.out"
if [ "$status" -ne 0 ]; then
  echo "demo: MAPLINK part FAILED (openview or its UI script, exit status $status)" >&2
  exit 1
fi
if ! grep -q 'Tessaron Power 127.0.0.130' "$work/maplink.out"; then
  echo "demo: MAPLINK part FAILED (no alarm shown)" >&2
  exit 1
fi
echo "demo: MAPLINK synchronised both networks, showed the alarm and opened GRIDPOP's interface table" >&2
