#!/usr/bin/env python3
# The demo agent's private port table (hqPortTable of the suite MIB, indexed
# by slot and port, under 1.3.6.1.4.1.63217.1.5) and the chassis tables that
# decode its slot numbers (hvChasGrpEncodeFactor of group 3 and
# hvChasComTable under 1.3.6.1.4.1.63217.2), served through snmpd's
# pass_persist protocol; the subtree to serve is the first argument ("ports"
# or "chassis"). Slots are encoded as unit x 16 + slot: 17 is unit 1 slot 1,
# 35 unit 2 slot 3. Each port's configuration is a TLV value: table 0x0010,
# records 1 (speed, 32-bit), 2 (duplex, 16-bit) and 3 (hardware address).
import struct
import sys

from passpersist import serve

FACTOR = 16


def tlv(table, records):
    body = b"".join(struct.pack(">HI", t, len(v)) + v for (t, v) in records)
    return struct.pack(">HI", table, len(body)) + body


def port_config(speed, duplex, mac):
    return tlv(0x10, [(1, struct.pack(">I", speed)), (2, struct.pack(">H", duplex)), (3, bytes(mac))])


# slot, port, status (1 up, 2 down, 3 testing), module code, configuration
PORTS = [
    (17, 1, 1, 17, port_config(100000, 1, [0x00, 0x40, 0x1c, 0x11, 0x00, 0x01])),
    (17, 2, 2, 17, port_config(10000, 2, [0x00, 0x40, 0x1c, 0x11, 0x00, 0x02])),
    (35, 1, 1, 35, port_config(100000, 1, [0x00, 0x40, 0x1c, 0x23, 0x00, 0x01])),
    (35, 2, 1, 35, port_config(100000, 1, [0x00, 0x40, 0x1c, 0x23, 0x00, 0x02])),
    (35, 3, 3, 36, port_config(10000, 2, [0x00, 0x40, 0x1c, 0x23, 0x00, 0x03])),
    (35, 4, 2, 36, tlv(0x10, [(1, struct.pack(">I", 1000))])),
]
# group, component, relative position
COMPONENTS = [(3, 17, 1), (3, 35, 2), (3, 36, 3)]


def rows(which):
    if which == "ports":
        base = ".1.3.6.1.4.1.63217.1.5"
        for (slot, port, status, module, config) in PORTS:
            index = ".%d.%d" % (slot, port)
            yield base + ".1.1.1" + index, "integer", str(slot)
            yield base + ".1.1.2" + index, "integer", str(port)
            yield base + ".1.1.3" + index, "integer", str(status)
            yield base + ".1.1.4" + index, "integer", str(module)
            yield base + ".1.1.5" + index, "octet", " ".join("%02x" % b for b in config)
    else:
        base = ".1.3.6.1.4.1.63217.2"
        yield base + ".5.1.1.2.3", "integer", str(FACTOR)
        for (group, component, position) in COMPONENTS:
            index = ".%d.%d" % (group, component)
            yield base + ".6.1.1.1" + index, "integer", str(group)
            yield base + ".6.1.1.2" + index, "integer", str(component)
            yield base + ".6.1.1.9" + index, "integer", str(position)


serve(rows(sys.argv[1] if len(sys.argv) > 1 else "ports"))
