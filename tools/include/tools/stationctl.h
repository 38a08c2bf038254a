// stationctl: sets up a station's device store so a station can be used and
// tests can make fixtures. It adds devices (address, host name, kind,
// hardware address, further attributes) and descriptions (name, device type,
// read and write community), removes devices, lists what is stored (never
// the communities) and installs the suite MIB file.
//
//   stationctl [--root DIR] add-device ADDR [--name TEXT] [--kind TEXT] [--hwaddr HH:HH:HH:HH:HH:HH] [--attr N=TEXT]...
//   stationctl [--root DIR] describe ADDR [--name TEXT] [--type N] [--read C] [--write C] [--communities-from-stdin]
//   stationctl [--root DIR] remove-device ADDR
//   stationctl [--root DIR] list
//   stationctl [--root DIR] install-mib
//   stationctl [--root DIR] add-user NAME --level N --password-from-stdin
//   stationctl [--root DIR] set-password NAME --password-from-stdin
//
// --root selects the station root (else TESSARON_ROOT). Communities given on
// the command line are overwritten in argv as soon as they are read, so they
// do not stay in the process list; --communities-from-stdin reads them from
// two lines of standard input instead (read, then write). Users (LOGONDB)
// take their password only from one line of standard input; level 0 may
// administer users.
#pragma once

#include <iosfwd>

namespace tools {

// Exit status 0 on success, 1 for a failed store operation, 2 for a bad
// command line (with the usage on err).
int StationCtl(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tools
