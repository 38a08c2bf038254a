#!/usr/bin/env bash
# The suite's main job: GRIDPOP showing a real agent's tables. Sets up a
# station in a temporary folder (suite MIB, TBLPOPUP.INI, the demo agent
# registered as a device with its community), starts net-snmp's snmpd on a
# free loopback port with the configuration in demo/ (interfaces and IP
# address tables, a private slot table, and a chassis port table with the
# tables that decode its slot numbers), and runs gridpop against it through
# the UI script demo/demo.ui, which waits until each table is filled, writes
# the popup's rendering to standard output and closes it. GRIDPOP ends by its
# idle exit; snmpd is stopped by its process id.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARON_TESTS=OFF -DTESSARON_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target gridpop_exe stationctl >/dev/null

work=$(mktemp -d /tmp/tessaron-demo.XXXXXX)
snmpd_pid=""
cleanup() {
  if [ -n "$snmpd_pid" ]; then kill "$snmpd_pid" 2>/dev/null || true; wait "$snmpd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
agent_port=$(free_udp_port)
trap_port=$(free_udp_port)
# The agent's read community: random, kept only in the station's device store
# and in snmpd's and snmpget's configuration files (mode 0600), never on a
# command line, so it does not show in the process list.
umask 077
community=$(python3 -c 'import secrets; print(secrets.token_hex(8))')

export TESSARON_ROOT="$work/station"
mkdir -p "$TESSARON_ROOT/suite"
printf '[Tessaron]\nProtocols=IP\nStacks=WINSOCK\n\n[Transport]\nAgentPort=%s\nTrapPort=%s\n' \
  "$agent_port" "$trap_port" >"$TESSARON_ROOT/suite/corlan.ini"
cp demo/TBLPOPUP.INI "$TESSARON_ROOT/suite/TBLPOPUP.INI"
stationctl=build/release/tools/stationctl
"$stationctl" install-mib >/dev/null
"$stationctl" add-device 127.0.0.1 --name demo-agent >/dev/null
printf '%s\n\n' "$community" | "$stationctl" describe 127.0.0.1 --name demo-agent --type 46 --communities-from-stdin >/dev/null

mkdir -p "$work/snmpd" "$work/client"
# Filled in by the shell itself (no sed or other program sees the community).
conf=$(<demo/snmpd.conf.in)
conf=${conf//@PORT@/$agent_port}
conf=${conf//@COMMUNITY@/$community}
conf=${conf//@DEMO@/$top/demo}
printf '%s\n' "$conf" >"$work/snmpd/snmpd.conf"
chmod 600 "$work/snmpd/snmpd.conf"
printf 'defCommunity %s\ndefVersion 1\n' "$community" >"$work/client/snmp.conf"
chmod 600 "$work/client/snmp.conf"
unset conf
SNMP_PERSISTENT_DIR="$work/snmpd/persist" MIBS= \
  /usr/sbin/snmpd -f -Lf "$work/snmpd/snmpd.log" -C -c "$work/snmpd/snmpd.conf" -p "$work/snmpd/snmpd.pid" &
snmpd_pid=$!
# Readiness: snmpget takes the community and version from its own client
# configuration (SNMPCONFPATH), not from its command line.
ready=0
for _ in $(seq 1 50); do
  if SNMPCONFPATH="$work/client" SNMP_PERSISTENT_DIR="$work/client/persist" MIBS= \
    snmpget -m "" -r 0 -t 1 "127.0.0.1:$agent_port" .1.3.6.1.2.1.1.2.0 >/dev/null 2>&1; then
    ready=1
    break
  fi
  if ! kill -0 "$snmpd_pid" 2>/dev/null; then break; fi
  sleep 0.2
done
if [ "$ready" -ne 1 ]; then
  echo "demo: FAILED (snmpd did not answer on 127.0.0.1:$agent_port)" >&2
  exit 1
fi

echo "demo: snmpd on 127.0.0.1:$agent_port; gridpop shows its tables" >&2
# gridpop exits non-zero when the script fails or is cut short, so a popup
# left unfilled is the demo's failure, not its success.
status=0
TESSARON_UI_SCRIPT="$top/demo/demo.ui" timeout 180 build/release/gridpop/gridpop -n127.0.0.1 /Interfaces || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: FAILED (gridpop or its UI script, exit status $status)" >&2
  exit "$status"
fi
echo "demo: gridpop ended by its idle exit" >&2
