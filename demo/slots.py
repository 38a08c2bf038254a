#!/usr/bin/env python3
# The demo agent's private slot table (hqSlotTable of the suite MIB, served
# under 1.3.6.1.4.1.63217.1.3 through snmpd's pass_persist protocol): the
# module id and board hardware version of the four slots of a small hub.
import bisect
import sys

BASE = ".1.3.6.1.4.1.63217.1.3"
SLOTS = {1: (4601, 2), 2: (4610, 1), 3: (4622, 3), 4: (4610, 2)}
ROWS = []
for slot, (module, hardware) in SLOTS.items():
    ROWS.append((".1.1.2.%d" % slot, "integer", str(module)))
    ROWS.append((".1.1.3.%d" % slot, "integer", str(hardware)))


def key(oid):
    return tuple(int(x) for x in oid.strip().strip(".").split(".") if x)


TABLE = sorted((key(BASE + s), BASE + s, t, v) for (s, t, v) in ROWS)
KEYS = [r[0] for r in TABLE]


def answer(row):
    sys.stdout.write("NONE\n" if row is None else "%s\n%s\n%s\n" % (row[1], row[2], row[3]))
    sys.stdout.flush()


while True:
    line = sys.stdin.readline()
    if not line:
        break
    cmd = line.strip()
    if cmd == "PING":
        sys.stdout.write("PONG\n")
        sys.stdout.flush()
    elif cmd == "get":
        k = key(sys.stdin.readline())
        i = bisect.bisect_left(KEYS, k)
        answer(TABLE[i] if i < len(KEYS) and KEYS[i] == k else None)
    elif cmd == "getnext":
        k = key(sys.stdin.readline())
        i = bisect.bisect_right(KEYS, k)
        answer(TABLE[i] if i < len(KEYS) else None)
    elif cmd == "set":
        sys.stdin.readline()
        sys.stdin.readline()
        sys.stdout.write("not-writable\n")
        sys.stdout.flush()
    elif cmd:
        answer(None)
