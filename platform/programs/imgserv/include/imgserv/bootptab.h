// The image server's table conversion: the suite's BOOTP host table ('|'
// between tagged values, one host a line, as the assigner appends them) into
// the bootptab lines bootpd reads (':' between them). The table is a file
// other programs write, so every line is checked: a name or value holding
// ':', '\' or a control character, a tag other than ht, ha, ip, hd and bf,
// or a home folder outside the image server's root is skipped and reported.
// hd= becomes the folder's '/' path from the root, as the TFTP server that
// serves the root sees it, and td= names the root, so bootpd finds the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace imgserv {

struct BootptabConversion {
  std::string text;                   // the bootptab, one host a line
  std::vector<std::string> skipped;   // "line N: why"
  std::size_t hosts = 0;
};

// rootDir: win.ini [IMGSERV] ROOTDIR (a trailing '/' or not).
BootptabConversion ConvertHostTable(std::string_view table, std::string_view rootDir);

// The TFTP server serves the root as its '/', but configuration files name
// images by the root's full path ("<ROOTDIR><image>"): remap rules for
// in.tftpd's -m that strip the root (as written, and as resolved when that
// differs) from a requested name. Empty when a root holds a blank, '#', '\'
// or a control character, which the rules file cannot carry.
std::string TftpRootRules(std::string_view rootDir, std::string_view resolvedRoot);

}  // namespace imgserv
