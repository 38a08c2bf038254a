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
cmake --build build/release -j "$(nproc)" --target gridpop_exe stationctl bootward_exe openview_exe >/dev/null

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

# BOOTWARD finds four simulated hub agents on loopback and upgrades two of them.
bash demo/bootward.sh "$top/build/release" "$work/bootward"

# MAPLINK synchronises a map of two networks of hub agents with the platform,
# shows an alarm from snmptrap and opens GRIDPOP's interface table from a hub.
bash demo/maplink.sh "$top/build/release" "$work/maplink"

# IPSEED serves one hub. Needs root for two network namespaces of its own
# (the station and the hub, joined by a veth pair on 198.18.0.0/24, removed at
# the end); the hub (MAC 0a:3f:d6:01:02:03) asks with bootptest, IPSEED pings
# its block, writes the host line and the hub's configuration file and
# restarts the image server (bootpd, in.tftpd); the hub then takes its
# address, is answered by bootpd and fetches its file by TFTP with curl.
if [ "$(id -u)" -ne 0 ]; then
  echo "demo: IPSEED part skipped (needs root for its network namespaces)" >&2
  exit 0
fi
cmake --build build/release -j "$(nproc)" --target ipseed_exe >/dev/null
# The image server's files hold no secret and in.tftpd reads them as another
# user: the private umask of the parts above would refuse the hub its file.
umask 022
ns="ipseed-demo-$$"
hub="ipseed-hub-$$"
ipseed_pid=""
cleanup_ipseed() {
  # Everything started in the station's namespace (IPSEED's desktop host, bootpd, in.tftpd), by pid.
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  if [ -n "$ipseed_pid" ]; then wait "$ipseed_pid" 2>/dev/null || true; fi
  ip netns del "$hub" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  cleanup
}
trap cleanup_ipseed EXIT
ip netns add "$ns"
ip netns add "$hub"
ip -n "$ns" link set lo up
ip -n "$ns" link add va type veth peer name vb netns "$hub"
ip -n "$ns" addr add 198.18.0.1/24 dev va
ip -n "$ns" link set va up
ip -n "$hub" link set lo up
ip -n "$hub" link set vb address 0a:3f:d6:01:02:03
ip -n "$hub" addr add 198.18.0.2/24 dev vb
ip -n "$hub" link set vb up
ip netns exec "$ns" sysctl -q -w net.ipv4.ping_group_range="0 2147483647"

export TESSARON_ROOT="$work/ipseed"
tftp="$work/ipseed/tftp"
mkdir -p "$TESSARON_ROOT/suite" "$TESSARON_ROOT/windows" "$tftp" "$work/ipseed/profiles"
printf '[windows]\r\n[IMGSERV]\r\nROOTDIR=%s/\r\nProfileDir=%s/\r\nBootpFile=%s/bootptab\r\nTftpAddress=198.18.0.1:69\r\n' \
  "$tftp" "$work/ipseed/profiles" "$tftp" >"$TESSARON_ROOT/windows/win.ini"
printf '[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\nDefaultRouter=198.18.0.1\r\n' >"$TESSARON_ROOT/suite/corlan.ini"
printf '258, hub46k.img, hub46k.cfg\r\n' >"$TESSARON_ROOT/suite/modlist.txt"
printf '198.18.0.0, 255.255.255.0, 198.18.0.10, 198.18.0.20, 11\r\n' >"$TESSARON_ROOT/suite/ipseed.cfg"
: >"$TESSARON_ROOT/suite/ipseed.log"
: >"$tftp/bootptab"
printf '# hub agent configuration\r\nhvAgMyIfImgFname.1 "hub46k.img"\r\n' >"$work/ipseed/profiles/hub46k.cfg"
# The hub's vendor area: the cookie and option 43 (interface 2, version 2.0.7, firmware v1.2, module 258).
printf '\x63\x82\x53\x63\x2b\x12\xfb\x01\x02\xfc\x03\x02\x00\x07\xfd\x04v1.2\xfe\x02\x01\x02\xff' >"$work/vend"
head -c 39 /dev/zero >>"$work/vend"

TESSARON_UI_SCRIPT="$top/demo/ipseed.ui" ip netns exec "$ns" build/release/ipseed/ipseed >"$work/ipseed.out" &
ipseed_pid=$!
line=""
for _ in $(seq 1 60); do
  ip netns exec "$hub" timeout 3 bootptest -h 198.18.0.1 "$work/vend" >/dev/null 2>&1 || true
  line=$(cat "$tftp/bootptab")
  if [ -n "$line" ]; then break; fi
done
if [ -z "$line" ]; then
  echo "demo: FAILED (IPSEED wrote no host line for the hub)" >&2
  exit 1
fi
echo "demo: IPSEED's host line:" >&2
printf '%s\n' "$line"
address=$(printf '%s' "$line" | sed -n 's/.*|ip=\([0-9.]*\).*/\1/p')
file=$(printf '%s' "$line" | sed -n 's/.*|hd=[^|]*\/\([0-9a-f]*\)|bf=\([^|\r]*\).*/\1\/\2/p')
ip -n "$hub" addr add "$address/24" dev vb
answer=""
for _ in $(seq 1 10); do
  answer=$(ip netns exec "$hub" timeout 10 bootptest -h 198.18.0.1 "$work/vend" 2>&1 || true)
  if printf '%s' "$answer" | grep -q "Y:$address"; then break; fi
  sleep 1
done
if ! printf '%s' "$answer" | grep -q "Y:$address"; then
  echo "demo: FAILED (the hub got no BOOTP reply with its address $address)" >&2
  printf '%s\n' "$answer" >&2
  exit 1
fi
echo "demo: bootpd's reply to the hub:" >&2
printf '%s\n' "$answer" | grep -E "Y:|file:" || true
echo "demo: the hub's configuration file, fetched by TFTP:" >&2
ip netns exec "$hub" curl -s "tftp://198.18.0.1/$file"
# The UI script shows the policy dialog once the hub was served.
shown=0
for _ in $(seq 1 60); do
  if grep -q 'window "Vantrel IpSeed Policy"' "$work/ipseed.out" 2>/dev/null; then shown=1; break; fi
  if ! kill -0 "$ipseed_pid" 2>/dev/null; then break; fi
  sleep 0.5
done
if [ "$shown" -ne 1 ]; then
  echo "demo: FAILED (ipseed's UI script did not show the policy dialog)" >&2
  exit 1
fi
sleep 1
echo "demo: IPSEED's policy dialog:" >&2
cat "$work/ipseed.out"
echo "demo: IPSEED served the hub" >&2
