# Helpers for the demo parts that run several snmpd agents on loopback;
# sourced by demo/bootward.sh and demo/maplink.sh.

# Every process a part starts goes into `pids`; all are stopped when it ends.
pids=()
stop_pids() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_pids EXIT

# need_tools PART TOOL...: the part fails, naming the first tool missing.
need_tools() {
  local part=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "demo: $part part FAILED ($tool is not installed; run scripts/setup.sh)" >&2
      exit 1
    fi
  done
}

# A UDP port free on every address given.
common_udp_port() {
  python3 - "$@" <<'PY'
import socket, sys
for _ in range(50):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((sys.argv[1], 0))
    port = s.getsockname()[1]
    taken = [s]
    try:
        for a in sys.argv[2:]:
            t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            t.bind((a, port))
            taken.append(t)
    except OSError:
        continue
    finally:
        for t in taken:
            t.close()
    print(port)
    break
PY
}

# start_agent DIR ADDRESS PORT COMMUNITY OID: snmpd with DIR/snmpd.conf (its
# pid added to pids); the community goes only into DIR/snmp.conf for the
# readiness check (snmpgetnext of OID, bounded), which fails after 10 s.
start_agent() {
  local dir=$1 address=$2 port=$3 community=$4 oid=$5
  SNMP_PERSISTENT_DIR="$dir/persist" MIBS= /usr/sbin/snmpd -f -Lf "$dir/snmpd.log" -C -c "$dir/snmpd.conf" \
    -p "$dir/snmpd.pid" &
  pids+=($!)
  printf 'defCommunity %s\ndefVersion 1\n' "$community" >"$dir/snmp.conf"
  for _ in $(seq 1 50); do
    if SNMPCONFPATH="$dir" SNMP_PERSISTENT_DIR="$dir/client" MIBS= \
      snmpgetnext -m "" -r 0 -t 2 "$address:$port" "$oid" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}
