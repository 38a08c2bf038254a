#!/usr/bin/env python3
# The demo agent's private slot table (hqSlotTable of the suite MIB, served
# under 1.3.6.1.4.1.63217.1.3 through snmpd's pass_persist protocol): the
# module id and board hardware version of the four slots of a small hub.
from passpersist import serve

BASE = ".1.3.6.1.4.1.63217.1.3"
SLOTS = {1: (4601, 2), 2: (4610, 1), 3: (4622, 3), 4: (4610, 2)}
ROWS = []
for slot, (module, hardware) in SLOTS.items():
    ROWS.append((".1.1.2.%d" % slot, "integer", str(module)))
    ROWS.append((".1.1.3.%d" % slot, "integer", str(hardware)))


serve((BASE + s, t, v) for (s, t, v) in ROWS)
