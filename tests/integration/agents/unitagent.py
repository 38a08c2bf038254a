#!/usr/bin/env python3
# A simulated hub agent of the maker's families (46k, 52k, 74k, TwinBoot),
# served behind snmpd through its pass_persist protocol at
# .1.3.6.1.4.1.63217. Objects, types and enumerations come from the suite
# MIB file (never a copy of it); the agent's values come from a JSON state.
#
#   unitagent.py SUITE_MIB STATE      serve (the pass_persist command)
#   unitagent.py --describe FLEET     one JSON line per fleet agent (all values
#                                     strings), then one per reserved address
#   unitagent.py --fetch HOST:PORT F  fetch F by TFTP to standard output
#
# A state is a JSON object:
#   fleet, name     take the agent "name" of that fleet file first
#   kind            "46k", "52k", "74k", "twinboot" or "other"
#   values          {object: {index: value}}: index "0" for a scalar, dotted
#                   sub-identifiers for a row; integers as numbers, addresses
#                   dotted, OIDs dotted, byte strings in hex; "@ADDRESS@" in a
#                   text stands for the agent's address
#   absent          objects the agent lacks (a get or set gives noSuchName)
#   readOnly        objects a set refuses (noSuchName in SNMPv1)
#   interface       the agent's own interface index (52k and TwinBoot)
#   prbSubs         sub-modules a PRB download loads (default: all)
#   rebootDelay     seconds from a reset or download to the new version
#   address, tftp   the agent's address; the TFTP server "host:port" it loads
#                   from (the load server the station names is only logged)
#   log             where each set, reboot, fetch and version change is
#                   appended as one JSON line
# A fleet file holds "kinds" (a state per kind that its agents start from),
# "agents" (states with name, kind, sysObjectID, mac, device kind, "agent":
# false for an address where nothing answers, "host" to pin the last address
# byte) and "reservedHosts" (last address bytes no agent may take).
#
# The reset, reboot and download commands make the agent load what it was
# pointed at: 46k its boot file and then the image named on its first line
# that is neither empty nor a comment; 52k its configuration file and then the
# images of its hvAgMyIfImgFname.N and hvPRBImgFname.M lines, or in boot mode
# net the image itself; 74k, TwinBoot and PRB downloads the image. An image is
# a text with a line "version=x.y.z" (and optionally "date=..."); after the
# reboot delay the version objects report it (TwinBoot: image 2's VerDate; a
# PRB sub-module: its stores' CntntVer), the command object reads idle again
# and "up" is logged. A failed load is logged and the version stays.
#
# snmpd gets each object of a set first (an absent one fails the whole request
# with noSuchName before anything is set) and then sets them one at a time, so
# a value refused for its type, size or enumeration leaves the request's
# earlier objects set.
import bisect
import json
import os
import socket
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "demo"))
from passpersist import key, loop  # noqa: E402

ARC = (1, 3, 6, 1, 4, 1, 63217)

# The protocol's type word for each suite MIB type, and the words a set may bring.
GET_TYPE = {"integer": "integer", "counter": "counter", "gauge": "gauge", "timeticks": "timeticks",
            "text": "string", "octets": "octet", "hwaddr": "octet", "ipaddr": "ipaddress", "oid": "objectid"}
SET_TYPES = {"integer": {"integer"}, "counter": {"counter"}, "gauge": {"gauge", "unsigned"},
             "timeticks": {"timeticks"}, "text": {"string", "octet"}, "octets": {"octet", "string"},
             "hwaddr": {"octet", "string"}, "ipaddr": {"ipaddress"}, "oid": {"objectid"}}
DEFAULT_SIZE = {"text": 128, "octets": 64, "hwaddr": 6}


class MibObject:
    def __init__(self, name, oid, kind, size, enum):
        self.name, self.oid, self.kind, self.size, self.enum = name, oid, kind, size, enum


def read_mib(path):
    objects = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) < 5 or words[0] != "object":
                continue
            name, oid, kind = words[1], key(words[2]), words[3]
            size, enum = DEFAULT_SIZE.get(kind), {}
            rest = words[5:]
            for i in range(0, len(rest) - 1, 2):
                if rest[i] == "size":
                    size = int(rest[i + 1])
                elif rest[i] == "enum":
                    enum = {label: int(n) for label, n in (p.split("=") for p in rest[i + 1].split(","))}
            objects[name] = MibObject(name, oid, kind, size, enum)
    return objects


# --- states and fleets ---

def merge(base, extra):
    out = dict(base)
    for k, v in extra.items():
        if k == "values":
            values = {name: dict(rows) for name, rows in out.get("values", {}).items()}
            for name, rows in v.items():
                values.setdefault(name, {}).update(rows)
            out["values"] = values
        elif k in ("absent", "readOnly"):
            out[k] = sorted(set(out.get(k, [])) | set(v))
        else:
            out[k] = v
    return out


def fleet_agents(path):
    with open(path, encoding="utf-8") as f:
        fleet = json.load(f)
    kinds = fleet.get("kinds", {})
    return [merge(kinds.get(a.get("kind"), {}), a) for a in fleet.get("agents", [])], fleet.get("reservedHosts", [])


def load_state(path):
    with open(path, encoding="utf-8") as f:
        own = json.load(f)
    state = {}
    if "fleet" in own:
        agents, _ = fleet_agents(own["fleet"])
        found = [a for a in agents if a.get("name") == own.get("name")]
        if not found:
            raise SystemExit("unitagent: no agent %r in %s" % (own.get("name"), own["fleet"]))
        state = found[0]
    return merge(state, own)


def describe(path):
    agents, reserved = fleet_agents(path)
    for a in agents:
        line = {"name": a.get("name", ""), "kind": a.get("kind", ""), "sysObjectID": a.get("sysObjectID", ""),
                "mac": a.get("mac", ""), "device": a.get("device", "box"),
                "agent": "1" if a.get("agent", True) else "0", "host": str(a.get("host", 0))}
        print(json.dumps(line, separators=(",", ":")))
    for r in reserved:
        print(json.dumps({"reserved": str(r)}, separators=(",", ":")))


# --- TFTP (RFC 1350 read, octet mode) ---

def tftp_read(endpoint, name, limit=1 << 20, timeout=1.0, tries=3):
    host, port = endpoint.rsplit(":", 1)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(timeout)
    try:
        packet = struct.pack(">H", 1) + name.encode("latin-1") + b"\0octet\0"
        dest, peer, expected, data = (host, int(port)), None, 1, b""
        while True:
            for _ in range(tries):
                s.sendto(packet, dest)
                try:
                    reply, sender = s.recvfrom(516)
                except socket.timeout:
                    continue
                if peer is None or sender == peer:
                    break
            else:
                raise OSError("no answer")
            if len(reply) < 4:
                raise OSError("short packet")
            op, number = struct.unpack(">HH", reply[:4])
            if op == 5:
                raise OSError(reply[4:].split(b"\0", 1)[0].decode("latin-1") or "error %d" % number)
            if op != 3:
                raise OSError("unexpected packet %d" % op)
            peer = dest = sender
            packet = struct.pack(">HH", 4, number)
            if number == expected & 0xFFFF:
                data += reply[4:]
                if len(data) > limit:
                    raise OSError("file too long")
                expected += 1
                if len(reply) < 516:
                    s.sendto(packet, dest)
                    return data
    finally:
        s.close()


# --- the agent ---

def image_version(data):
    version, date = None, None
    for line in data.decode("latin-1").splitlines():
        line = line.strip()
        if line.startswith("version="):
            version = line[8:].strip()
        elif line.startswith("date="):
            date = line[5:].strip()
    parts = version.split(".") if version else []
    if len(parts) != 3 or not all(p.isdigit() for p in parts):
        return None, None
    return version, date


def unquote(text):
    return text[1:-1] if len(text) >= 2 and text[0] == '"' and text[-1] == '"' else text


def config_lines(data, key_text):
    """Values of the lines `key value` (key ended by a blank), comments skipped."""
    found = []
    for line in data.decode("latin-1").splitlines():
        line = line.strip()
        if line.startswith("#"):
            continue
        words = line.split(None, 1)
        if len(words) == 2 and words[0] == key_text:
            found.append(unquote(words[1].strip()))
    return found


class Agent:
    def __init__(self, mib, state):
        self.mib = mib
        self.state = state
        self.kind = state.get("kind", "other")
        self.address = state.get("address", "")
        self.tftp = state.get("tftp", "")
        self.delay = float(state.get("rebootDelay", 1))
        self.interface = str(state.get("interface", 1))
        self.read_only = set(state.get("readOnly", []))
        self.lock = threading.Lock()
        self.log_file = open(state["log"], "a", encoding="utf-8") if state.get("log") else None
        self.values = {}  # oid key -> [object, index, value]
        self.serial = {}  # (object, index) -> number of its last set
        self.sets = 0
        absent = set(state.get("absent", []))
        for name, rows in state.get("values", {}).items():
            if name in absent:
                continue
            obj = mib.get(name)
            if obj is None:
                raise SystemExit("unitagent: %s is not in the suite MIB" % name)
            for index, value in rows.items():
                if isinstance(value, str):
                    value = value.replace("@ADDRESS@", self.address)
                self.values[obj.oid + key(index)] = [obj, index, value]
        self.keys = sorted(self.values)

    # logging
    def log(self, **fields):
        if self.log_file is None:
            return
        with self.lock:
            self.log_file.write(json.dumps({k: str(v) for k, v in fields.items()}, separators=(",", ":")) + "\n")
            self.log_file.flush()

    # reading
    def row(self, k):
        obj, index, value = self.values[k]
        oid = "." + ".".join(str(x) for x in k)
        if obj.kind in ("octets", "hwaddr"):
            text = str(value).replace(":", "").replace(" ", "")
            return oid, "octet", " ".join(text[i:i + 2] for i in range(0, len(text), 2))
        if obj.kind == "text":
            text = str(value)
            if any(ord(c) < 32 or ord(c) > 126 for c in text):
                return oid, "octet", " ".join("%02x" % b for b in text.encode("latin-1", "replace"))
            return oid, "string", text
        if obj.kind == "oid":
            return oid, "objectid", "." + str(value).strip(".")
        return oid, GET_TYPE[obj.kind], str(value)

    def get(self, oid):
        with self.lock:
            k = key(oid)
            return self.row(k) if k in self.values else None

    def getnext(self, oid):
        with self.lock:
            i = bisect.bisect_right(self.keys, key(oid))
            return self.row(self.keys[i]) if i < len(self.keys) else None

    def value(self, name, index="0"):
        obj = self.mib.get(name)
        if obj is None:
            return None
        entry = self.values.get(obj.oid + key(index))
        return entry[2] if entry else None

    def put(self, name, index, value):
        obj = self.mib[name]
        k = obj.oid + key(index)
        if k in self.values:
            self.values[k][2] = value

    # writing
    def decode(self, obj, value):
        """(stored value, None) or (None, the protocol's refusal)."""
        word, _, text = value.partition(" ")
        if word not in SET_TYPES[obj.kind]:
            return None, "wrong-type"
        text = text.strip()
        if word in ("string", "octet", "objectid"):
            text = unquote(text)
        if obj.kind in ("text", "octets", "hwaddr"):
            if word == "octet":
                try:
                    raw = bytes.fromhex(text)
                except ValueError:
                    return None, "wrong-value"
            else:
                raw = text.encode("latin-1", "replace")
            if obj.size is not None and len(raw) > obj.size:
                return None, "wrong-length"
            return (raw.decode("latin-1") if obj.kind == "text" else raw.hex().upper()), None
        if obj.kind == "integer":
            try:
                n = int(text)
            except ValueError:
                return None, "wrong-value"
            if not -2 ** 31 <= n < 2 ** 31 or (obj.enum and n not in obj.enum.values()):
                return None, "wrong-value"
            return n, None
        if obj.kind in ("counter", "gauge", "timeticks"):
            return (int(text), None) if text.isdigit() and int(text) < 2 ** 32 else (None, "wrong-value")
        if obj.kind == "ipaddr":
            parts = text.split(".")
            ok = len(parts) == 4 and all(p.isdigit() and int(p) < 256 for p in parts)
            return (text, None) if ok else (None, "wrong-value")
        return "." + text.strip("."), None

    def set(self, oid, value):
        k = key(oid)
        with self.lock:
            entry = self.values.get(k)
        if entry is None:
            return "not-writable"
        obj, index = entry[0], entry[1]
        if obj.name in self.read_only:
            result, stored = "not-writable", None
        else:
            stored, result = self.decode(obj, value)
        # What the agent now holds, or what it refused as it came.
        shown = stored if result is None else unquote(value.partition(" ")[2].strip())
        self.log(event="set", object=obj.name, index=index, value=shown, result=result or "ok")
        if result:
            return result
        with self.lock:
            entry[2] = stored
            self.sets += 1
            self.serial[(obj.name, index)] = self.sets
        self.command(obj.name, stored)
        return "DONE"

    # reset, reboot and download
    def newer(self, a, b):
        return self.serial.get(a, -1) > self.serial.get(b, -1)

    def command(self, name, value):
        n = self.interface
        plan = None
        if name == "hqAgentReset" and value == 2:
            plan = ("hqAgentBootServerAddr", "0", self.load_46k)
        elif name == "hvAgInfoReBoot" and value == 5:
            plan = ("hvAgMyIfLdSvrAddr", n, self.load_52k)
        elif name == "wxAgInfoImgDownload" and value == 3:
            if self.kind == "twinboot" and self.newer(("hvAgMyIfImgFname", n), ("wxAgMyIfImgFname", "0")):
                plan = ("hvAgMyIfLdSvrAddr", n, lambda: self.load_image(self.value("hvAgMyIfImgFname", n), "twin"))
            elif self.kind == "twinboot":
                plan = ("wxAgMyIfLdSvrAddr", "0", lambda: self.load_image(self.value("wxAgMyIfImgFname"), "twin"))
            else:
                plan = ("wxAgMyIfLdSvrAddr", "0", lambda: self.load_image(self.value("wxAgMyIfImgFname"), "74k"))
        elif name == "wxPRBImgDownload" and value == 3:
            plan = ("hvAgMyIfLdSvrAddr", n, lambda: self.load_image(self.value("wxPRBImgFname"), "prb", self.prb_subs()))
        if plan is None:
            return
        server_object, server_index, load = plan
        with self.lock:
            server = self.value(server_object, server_index)
        self.log(event="reboot", object=name, server=server if server is not None else "")
        due = time.monotonic() + self.delay
        threading.Thread(target=self.reboot, args=(name, load, due), daemon=True).start()

    def fetch(self, name):
        if not name:
            self.log(event="fetch", file="", result="error", error="no file named")
            return None
        try:
            data = tftp_read(self.tftp, name)
        except OSError as e:
            self.log(event="fetch", file=name, result="error", error=str(e) or type(e).__name__)
            return None
        self.log(event="fetch", file=name, result="ok", bytes=len(data))
        return data

    def load_image(self, name, target, subs=()):
        data = self.fetch(name)
        if data is None:
            return []
        version, date = image_version(data)
        if version is None:
            self.log(event="image", file=name, result="error", error="no version line")
            return []
        stamp = "V" + version + (" " + date if date else "")
        if target == "46k":
            return [(o, "0", int(p)) for o, p in zip(("hqAgentSwMajorVer", "hqAgentSwMinorVer",
                                                      "hqAgentSwMaintVer"), version.split("."))]
        if target == "52k":
            return [("hvAgInfoVer", "0", version)]
        if target == "74k":
            return [("wxAgInfoVer", "0", version)]
        if target == "twin":
            return [("wxTwinBootImage2VerDate", "0", stamp)]
        return [("hvChasStoreCntntVer", index, stamp) for index in self.store_rows() if self.store_sub(index) in subs]

    def prb_subs(self):
        subs = self.state.get("prbSubs")
        return [str(s) for s in subs] if subs is not None else sorted({self.store_sub(i) for i in self.store_rows()})

    def store_rows(self):
        obj = self.mib["hvChasStoreCntntVer"]
        return [e[1] for k, e in sorted(self.values.items()) if e[0] is obj]

    def store_sub(self, index):
        sub = self.value("hvChasStoreSubIndx", index)
        return str(sub) if sub is not None else (index.split(".") + ["", "", ""])[2]

    def load_46k(self):
        data = self.fetch(self.value("hqAgentBootFile"))
        if data is None:
            return []
        for line in data.decode("latin-1").splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                return self.load_image(line, "46k")
        self.log(event="image", file=self.value("hqAgentBootFile"), result="error", error="no image line")
        return []

    def load_52k(self):
        n = self.interface
        if self.value("hvAgInfoBootMode") == self.mib["hvAgInfoBootMode"].enum.get("net"):
            return self.load_image(self.value("hvAgMyIfImgFname", n), "52k")
        data = self.fetch(self.value("hvAgMyIfCfgFname", n))
        if data is None:
            return []
        updates = []
        for image in config_lines(data, "hvAgMyIfImgFname." + n):
            updates += self.load_image(image, "52k")
        for sub in sorted({self.store_sub(i) for i in self.store_rows()}):
            for image in config_lines(data, "hvPRBImgFname." + sub):
                updates += self.load_image(image, "prb", [sub])
        return updates

    def reboot(self, trigger, load, due):
        updates = load()
        time.sleep(max(0.0, due - time.monotonic()))
        with self.lock:
            for name, index, value in updates:
                self.put(name, index, value)
            self.put(trigger, "0", 1)
        for name, index, value in updates:
            self.log(event="version", object=name, index=index, value=value)
        self.log(event="up", object=trigger)


def main(argv):
    if len(argv) == 3 and argv[1] == "--describe":
        describe(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "--fetch":
        try:
            sys.stdout.buffer.write(tftp_read(argv[2], argv[3]))
        except OSError as e:
            print("unitagent: %s" % e, file=sys.stderr)
            return 1
        return 0
    if len(argv) != 3:
        print(__doc__ or "usage: unitagent.py SUITE_MIB STATE", file=sys.stderr)
        return 2
    loop(Agent(read_mib(argv[1]), load_state(argv[2])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
