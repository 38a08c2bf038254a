// The BOOTP host line IPSEED appends to the image server's host table for
// each address it hands out: '|'-separated tagged values, bf= last, ended by
// CR LF. The table is shared with BOOTWARD (rewrites) and the image server
// (reads): each holds an flock on "<table>.lock" for its whole access.
#pragma once

#include <cstdint>
#include <string>

#include "ipseed/bootpreq.h"
#include "win/types.h"

namespace ipseed {

// "iphub%.5u|ht=%s|ha=%.2x...|ip=%s" [+ "|hd=%s|bf=%s"] + "\r\n". hd= and
// bf= come only with a boot file, and are left out when either holds '|',
// CR or LF (such a line would not read back as one host).
std::string HostLine(unsigned seq, const BootpRequestRef& request, const std::uint8_t* ip, const char* homeDir,
                     const char* bootFile);

// Appends the line to an existing table under the lock, first ending an
// unterminated last line; TRUE when written whole. A missing table gets nothing.
BOOL bAppendHostLine(const std::string& table, const std::string& line);

// Whether a line of the table names the hardware address as "ha=" (read
// under the lock); FALSE for a missing or unreadable table.
BOOL bHostTableHasHardwareAddress(const std::string& table, const std::uint8_t* hwAddr);

}  // namespace ipseed
