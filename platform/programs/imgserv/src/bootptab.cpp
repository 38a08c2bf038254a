/*
 * Turns the text of a host table into bootptab text, and a root folder into rewrite rules for the
 * TFTP server. ConvertHostTable takes the table line by line and builds each host's entry aside,
 * adding it to the result only after every check has passed, so a refused line leaves a report and
 * no partial entry. Home folders go through UnderRoot, which works on the text of the path alone
 * and never looks at the disk. Nothing is kept between calls.
 */
#include "imgserv/bootptab.h"

#include <set>

namespace imgserv {

namespace {

// Takes an unsigned char so that bytes from 0x80 up are not negative and do not count as control
// characters.
bool BadChar(unsigned char c) { return c < 0x20 || c == 0x7F || c == ':' || c == '\\'; }

// The folder as a '/' path from the root, or "" when it lies outside it.
std::string UnderRoot(std::string_view folder, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) return "";
  if (folder.substr(0, root.size()) != root) return "";
  std::string_view rest = folder.substr(root.size());
  if (!rest.empty() && rest.front() != '/') return "";  // /srv/tftpx is not under /srv/tftp
  std::string path;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t slash = rest.find('/', at);
    if (slash == std::string_view::npos) slash = rest.size();
    const std::string_view part = rest.substr(at, slash - at);
    // Refused rather than resolved, so even a/../b, which stays inside the root, is turned down.
    if (part == "..") return "";
    // Empty and "." parts are dropped: "//a/./b" becomes "/a/b".
    if (!part.empty() && part != ".") path += "/" + std::string(part);
    at = slash + 1;
  }
  return path.empty() ? "/" : path;
}

}  // namespace

BootptabConversion ConvertHostTable(std::string_view table, std::string_view rootDir) {
  static const std::set<std::string> kTags{"ht", "ha", "ip", "hd", "bf"};
  BootptabConversion out;
  // The root itself ends up in td=, so a bad one would spoil each entry that has a home folder.
  for (unsigned char c : rootDir)
    if (BadChar(c)) {
      out.skipped.push_back("ROOTDIR holds ':', '\\' or a control character: no host");
      return out;
    }
  std::size_t number = 0;
  while (!table.empty()) {
    std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // Counted before comments and blank lines are passed over, so reports carry the line's number
    // in the file.
    ++number;
    // Must come before the BadChar check, which would refuse the '\r' of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto skip = [&](const std::string& why) {
      out.skipped.push_back("line " + std::to_string(number) + ": " + why);
    };
    bool bad = false;
    for (unsigned char c : line) bad = bad || BadChar(c);
    if (bad) {
      skip("holds ':', '\\' or a control character");
      continue;
    }
    // A '|' at the end of a line yields a last empty field, which is then refused as an unknown
    // tag.
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      const std::size_t bar = line.find('|', at);
      fields.push_back(line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
      if (bar == std::string_view::npos) break;
      at = bar + 1;
    }
    if (fields[0].empty() || fields[0].find_first_of(" =") != std::string_view::npos) {
      skip("no host name");
      continue;
    }
    std::string entry(fields[0]);
    std::set<std::string> seen;
    for (std::size_t i = 1; i < fields.size() && !bad; ++i) {
      const std::size_t eq = fields[i].find('=');
      const std::string tag(fields[i].substr(0, eq));
      // The insert comes last, so only known tags enter seen; it fails when the tag is already
      // there. Tags are case-sensitive.
      if (eq == std::string_view::npos || !kTags.count(tag) || !seen.insert(tag).second) {
        skip(eq == std::string_view::npos || !kTags.count(tag) ? "unknown tag \"" + tag + "\""
                                                                 : "tag " + tag + " twice");
        bad = true;
        break;
      }
      std::string value(fields[i].substr(eq + 1));
      if (tag == "hd") {
        value = UnderRoot(value, rootDir);
        if (value.empty()) {
          skip("home folder outside ROOTDIR");
          bad = true;
          break;
        }
      }
      entry += ":" + tag + "=" + value;
    }
    if (bad) continue;
    // bootpd finds the boot file below the TFTP server's root, as the client will.
    if (seen.count("hd")) {
      std::string_view root = rootDir;
      while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
      entry += ":td=" + std::string(root);
    }
    if (!seen.count("ha") || !seen.count("ip") || !seen.count("ht")) {
      skip("no ht, ha or ip");
      continue;
    }
    out.text += entry + ":\n";
    ++out.hosts;
  }
  return out;
}

std::string TftpRootRules(std::string_view rootDir, std::string_view resolvedRoot) {
  std::string rules;
  for (std::string_view root : {rootDir, resolvedRoot}) {
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    if (root.empty()) continue;
    std::string pattern = "^";
    for (const char c : root) {
      // One root that cannot be written drops the other's rule as well.
      if (static_cast<unsigned char>(c) <= ' ' || c == '#' || c == '\\' || c == 0x7f) return {};
      if (std::string_view(".[]()*+?{}|^$").find(c) != std::string_view::npos) pattern += '\\';
      pattern += c;
    }
    // The pattern keeps the slash after the root, so "/srv/tftp/c1/a" becomes "/c1/a" and
    // "/srv/tftpx/a" does not match.
    const std::string rule = "rG " + pattern + "/ /\n";
    // Both spellings often trim to the same root, which then needs one rule.
    if (rules != rule) rules += rule;
  }
  return rules;
}

}  // namespace imgserv
