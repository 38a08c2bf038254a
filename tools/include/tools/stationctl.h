// stationctl: sets up a station's device store so a station can be used and
// tests can make fixtures. It adds devices (address, host name, kind,
// hardware address, further attributes) and descriptions (name, device type,
// read and write community), removes devices, lists what is stored (never
// the communities) and installs the suite MIB file.
//
//   stationctl [--root DIR] add-device ADDR [--name TEXT] [--kind TEXT] [--hwaddr HH:HH:HH:HH:HH:HH] [--attr N=TEXT]...
//   stationctl [--root DIR] describe ADDR [--name TEXT] [--type N] [--communities-from-stdin]
//   stationctl [--root DIR] remove-device ADDR
//   stationctl [--root DIR] list
//   stationctl [--root DIR] install-mib
//   stationctl [--root DIR] hostdb < LINES
//   stationctl [--root DIR] add-user NAME --level N --password-from-stdin
//   stationctl [--root DIR] set-password NAME --password-from-stdin
//
// --root selects the station root (else TESSARON_ROOT). Communities are never
// taken from the command line, which other local users can read: with
// --communities-from-stdin they are two lines of standard input (read, then
// write). Removing a device removes its description with it. Users (LOGONDB)
// take their password only from one line of standard input; level 0 may
// administer users. hostdb writes suite/HOSTDB.NMS (the host database the
// bridge reads) from lines "TYPE ADDR NAME [deleted]" (1 flat network, 2
// segment, 3 device; names without blanks); a bad line writes nothing.
#pragma once

#include <iosfwd>

namespace tools {

// Exit status 0 on success, 1 for a failed store operation, 2 for a bad
// command line (with the usage on err).
int StationCtl(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tools
