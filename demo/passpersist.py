# snmpd's pass_persist protocol for the demo's tables: answers get and
# getnext from a fixed list of (oid, type, value) rows read-only, until
# snmpd closes the pipe.
import bisect
import sys


def key(oid):
    return tuple(int(x) for x in oid.strip().strip(".").split(".") if x)


def serve(rows):
    table = sorted((key(o), o, t, v) for (o, t, v) in rows)
    keys = [r[0] for r in table]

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
            i = bisect.bisect_left(keys, k)
            answer(table[i] if i < len(keys) and keys[i] == k else None)
        elif cmd == "getnext":
            k = key(sys.stdin.readline())
            i = bisect.bisect_right(keys, k)
            answer(table[i] if i < len(keys) else None)
        elif cmd == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            sys.stdout.write("not-writable\n")
            sys.stdout.flush()
        elif cmd:
            answer(None)
