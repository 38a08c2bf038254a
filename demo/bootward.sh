#!/usr/bin/env bash
# BOOTWARD's part of the demo: four simulated hub agents (a 46k agent, a 52k
# chassis with two sub-modules, a 74k switch and a TwinBoot agent; one snmpd
# each on its own loopback address, served by tests/integration/agents/
# unitagent.py from the suite MIB) and tftpd-hpa serving ROOTDIR. BOOTWARD
# finds the agents, the 46k agent and the switch are upgraded (configuration
# file or BOOTP line, boot sets, reset or download; the agents fetch their
# new images by TFTP) until both rows read "Success", and the device report
# device.txt is saved and shown. Every process is stopped by its pid.
#   demo/bootward.sh BUILD_DIR WORK_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2
mkdir -p "$work"
# shellcheck source=demo/agents.sh
source "$top/demo/agents.sh"
need_tools BOOTWARD /usr/sbin/snmpd /usr/sbin/in.tftpd python3
agents="$top/tests/integration/agents"
mib="$top/platform/suite/varsess/suite.mib"
umask 077

# Four free loopback addresses (not .1) and one UDP port free on all of them.
read -r -a hosts <<<"$(python3 -c 'import random; print(*random.sample(range(2, 250), 4))')"
names=(hub46k-one chas52k-prb sw74k twin52k)
kinds=(box box switch box)
macs=(0A:3F:D6:46:00:01 0A:3F:D6:52:00:01 0A:3F:D6:74:00:01 0A:3F:D6:52:00:05)
objects=(.1.3.6.1.4.1.63217.3.16.1.1 .1.3.6.1.4.1.63217.3.33.1 .1.3.6.1.4.1.63217.3.74.1 .1.3.6.1.4.1.63217.3.33.1)
addresses=()
for h in "${hosts[@]}"; do addresses+=("127.0.0.$h"); done
port=$(common_udp_port "${addresses[@]}")
tftp_port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
trap_port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# tftpd-hpa: agents ask by ROOTDIR's absolute path; bare names are mapped into it.
root="$work/tftp/"
mkdir -p "$root"
printf 'r ^([^/]) %s\\1\n' "$root" >"$work/tftpd.map"
/usr/sbin/in.tftpd -L -p -u "$(id -un)" -m "$work/tftpd.map" -a "127.0.0.1:$tftp_port" "$root" \
  >"$work/tftpd.log" 2>&1 &
pids+=($!)

# The station: its device store holds the agents with their communities.
export TESSARON_ROOT="$work/station"
mkdir -p "$TESSARON_ROOT/suite" "$TESSARON_ROOT/windows"
printf '[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=%s\r\nTrapPort=%s\r\n' \
  "$port" "$trap_port" >"$TESSARON_ROOT/suite/corlan.ini"
stationctl="$build/tools/stationctl"
"$stationctl" install-mib >/dev/null
for i in 0 1 2 3; do
  a=${addresses[$i]}
  n=${names[$i]}
  read_community="r$(python3 -c 'import secrets; print(secrets.token_hex(8))')"
  write_community="w$(python3 -c 'import secrets; print(secrets.token_hex(8))')"
  "$stationctl" add-device "$a" --name "$n" --kind "${kinds[$i]}" --hwaddr "${macs[$i]}" >/dev/null
  printf '%s\n%s\n' "$read_community" "$write_community" |
    "$stationctl" describe "$a" --name "$n" --communities-from-stdin >/dev/null
  dir="$work/agents/$n"
  mkdir -p "$dir"
  printf '{"fleet": "%s", "name": "%s", "address": "%s", "tftp": "127.0.0.1:%s", "log": "%s"}\n' \
    "$agents/fleet.json" "$n" "$a" "$tftp_port" "$dir/agent.log" >"$dir/state.json"
  {
    printf 'agentaddress udp:%s:%s\n' "$a" "$port"
    printf 'rocommunity %s 127.0.0.0/8\nrwcommunity %s 127.0.0.0/8\n' "$read_community" "$write_community"
    printf 'sysobjectid %s\n' "${objects[$i]}"
    printf 'pass_persist .1.3.6.1.4.1.63217 %s %s %s %s\n' "$(command -v python3)" "$agents/unitagent.py" "$mib" \
      "$dir/state.json"
  } >"$dir/snmpd.conf"
  if ! start_agent "$dir" "$a" "$port" "$read_community" .1.3.6.1.4.1.63217; then
    echo "demo: BOOTWARD part FAILED (the agent $n on $a:$port did not answer)" >&2
    exit 1
  fi
done

printf '[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=%s\r\nBootpFile=%sbootptab\r\n' "$root" "$root" \
  >"$TESSARON_ROOT/windows/win.ini"
printf '[Preference]\r\ndebug=1\r\nTimeout=2\r\n\r\n[AGC Type]\r\nNoOfEntries=2\r\n1=33,0,1\r\n2=74,0,3\r\n\r\n[Sub Agent]\r\nNoOfEntries=1\r\n1=5201,1\r\n\r\n[PRU]\r\nNoOfEntries=1\r\n1=PRB21,21,4\r\n\r\n[TwinBoot]\r\nNoOfEntries=1\r\n1=5205,5,2\r\n' \
  >"$TESSARON_ROOT/suite/bootward.ini"
printf '4601, 2, HUB46A, 46k Hub One\r\n5201, 3, HUB52K, 52k Hub Agent\r\n5205, 3, TWIN52, 52k TwinBoot\r\n7401, 4, SW74K, 74k Switch\r\n' \
  >"$TESSARON_ROOT/suite/modinfo.txt"
printf '4601, 5.20, hub520.img\r\n21, 2.20, prb22.img\r\n7401, 7.20, sw720.img\r\n5205, 5.30, twin530.img\r\n' \
  >"$TESSARON_ROOT/suite/module.txt"
printf '# hub one\r\nhub510.img\r\n' >"$root/hub46a.cfg"
printf 'hvAgMyIfImgFname.2 "old52.img"\r\n' >"$root/hub52.cfg"
for image in hub520.img:5.2.0 prb22.img:2.2.0 sw720.img:7.2.0 twin530.img:5.3.0; do
  printf 'version=%s\ndate=2026-06-01\n' "${image#*:}" >"$root/${image%%:*}"
done
printf '# hosts\r\nsw74k|ht=ethernet|ha=0a3fd6740001|ip=%s|hd=%s|bf=sw74old.img\r\n' "${addresses[2]}" "$root" \
  >"$root/bootptab"

# The person's part: wait for the list, choose the 46k agent and the switch,
# Upgrade, wait for both to succeed, save the device report.
# In the script's texts \t is a tab (of a list item), \\t the backslash and t a rendering shows for one.
one="${addresses[0]}\\\\tHUB46A\\\\t Rev D"
switch="${addresses[2]}\\\\tSW74K\\\\t Rev A"
cat >"$work/bootward.ui" <<UI
wait text "Image Upgrade" "Total Device = 6" 120
choose "Image Upgrade" 120 "${addresses[0]}\\tHUB46A\\t Rev D\\t5.10\\t\\thub46a.cfg\\t5.20\\t" add
choose "Image Upgrade" 120 "${addresses[2]}\\tSW74K\\t Rev A\\t7.10\\t\\tsw74old.img\\t7.20\\t" add
click "Image Upgrade" 1
wait text "Image Upgrade" "$one\\\\t5.20\\\\t\\\\thub46a.cfg\\\\tnone\\\\tSuccess" 180
wait text "Image Upgrade" "$switch\\\\t7.20\\\\t\\\\tsw720.img\\\\tnone\\\\tSuccess" 180
render "Image Upgrade"
click "Image Upgrade" 172
answer box No
close "Image Upgrade"
UI
echo "demo: BOOTWARD finds four agents (127.0.0.x:$port) and upgrades two of them" >&2
status=0
(cd "$work" && TESSARON_UI_SCRIPT="$work/bootward.ui" timeout 400 "$build/bootward/bootward") >"$work/bootward.out" || status=$?
cat "$work/bootward.out"
if [ "$status" -ne 0 ]; then
  echo "demo: BOOTWARD part FAILED (bootward or its UI script, exit status $status)" >&2
  tail -20 "$TESSARON_ROOT/suite/bootward.log" >&2 || true
  exit 1
fi
echo "demo: BOOTWARD's device report (device.txt):" >&2
cat "$TESSARON_ROOT/suite/device.txt"
echo "demo: the switch's BOOTP line now:" >&2
grep '^sw74k' "$root/bootptab"
echo "demo: BOOTWARD upgraded the 46k agent and the switch" >&2
