# snmpd's pass_persist protocol: `loop` reads snmpd's commands from standard
# input until snmpd closes the pipe and answers each through a handler's
# get(oid), getnext(oid) (a (oid, type, value) row or None) and set(oid,
# value) (the protocol's answer word: "DONE", "not-writable", "wrong-type",
# ...). snmpd sends a set's value as "<type> <value>", strings quoted.
# `serve` answers from a fixed list of (oid, type, value) rows, read-only.
import bisect
import sys


def key(oid):
    return tuple(int(x) for x in oid.strip().strip(".").split(".") if x)


def loop(handler, stdin=sys.stdin, stdout=sys.stdout):
    def reply(text):
        stdout.write(text)
        stdout.flush()

    def answer(row):
        reply("NONE\n" if row is None else "%s\n%s\n%s\n" % row)

    while True:
        line = stdin.readline()
        if not line:
            break
        cmd = line.strip()
        if cmd == "PING":
            reply("PONG\n")
        elif cmd == "get":
            answer(handler.get(stdin.readline().strip()))
        elif cmd == "getnext":
            answer(handler.getnext(stdin.readline().strip()))
        elif cmd == "set":
            oid = stdin.readline().strip()
            value = stdin.readline().rstrip("\r\n")
            reply(handler.set(oid, value) + "\n")
        elif cmd:
            answer(None)


class Rows:
    """A sorted, read-only table of (oid, type, value) rows."""

    def __init__(self, rows):
        self.table = sorted((key(o), (o, t, v)) for (o, t, v) in rows)
        self.keys = [r[0] for r in self.table]

    def get(self, oid):
        k = key(oid)
        i = bisect.bisect_left(self.keys, k)
        return self.table[i][1] if i < len(self.keys) and self.keys[i] == k else None

    def getnext(self, oid):
        i = bisect.bisect_right(self.keys, key(oid))
        return self.table[i][1] if i < len(self.keys) else None

    def set(self, oid, value):
        return "not-writable"


def serve(rows):
    loop(Rows(rows))
