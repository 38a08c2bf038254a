/*
 * Prepares what a hub needs to boot: it takes the relay address and vendor area of a BOOTP
 * request, finds the module type in the module map, and makes sure a configuration file exists in
 * a directory named after the hub's subnet. A file already there is kept; otherwise one is built
 * from a template of the same name, whose syntax is detected first and decides how the boot lines
 * are added. The outcome goes back only through the result's text fields, which are filled stage
 * by stage, so a failure leaves the later ones as the caller set them.
 */
#include "ipseed/agentcfg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "corlan/corlan.h"
#include "ipseed/iprange.h"
#include "iptrace.h"
#include "provkit/provkit.h"
#include "win/station.h"

namespace ipseed {

namespace {

// Kept in upper case because the scan upper-cases the file's text before searching; one key found
// is enough.
constexpr const char* kKeys[] = {"HVAGMYIFIMGFNAME", "HVAGINFONXTBOOTDFLTGWADDR", "HVAGMYIFNXTBOOTNETMASK"};
constexpr std::size_t kReadBlock = 256;

// File system calls need the resolved path, while traces keep the program's own form.
std::string Local(const std::string& path) { return win::ResolvePath(path).string(); }

// A plain 8.3 file name, no folder.
bool Is83(const std::string& name) {
  // Refusing separators and the colon keeps a map name from leading out of the directory it is
  // appended to.
  if (name.empty() || name.find_first_of("\\/:*?\"<>| ") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x21 || c > 0x7E) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return name.size() <= 8;
  // "hub.cfg" passes with 3 and 3 characters; ".cfg" fails because the dot is at 0, and "a.b.c"
  // because of its second dot.
  return dot >= 1 && dot <= 8 && name.find('.', dot + 1) == std::string::npos && name.size() - dot - 1 <= 3;
}

std::string MapText(const std::uint8_t* entry, std::size_t offset) {
  const char* p = reinterpret_cast<const char*>(entry + offset);
  // The field may be filled to its last byte without a terminator, so the length is bounded by the
  // field size.
  return std::string(p, strnlen(p, kMapNameSize));
}

bool ReadWhole(const std::string& path, std::string& out) {
  const int fd = ::open(Local(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, std::size_t(n));
  }
  ::close(fd);
  return true;
}

// Writes the file whole through a temporary file beside it.
bool WriteThroughTemp(const std::string& path, const std::string& text) {
  const std::string target = Local(path);
  // Being in the target's directory keeps the rename within one file system, so it replaces the
  // target in one step.
  const std::string temp = target + ".~new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (w <= 0) {
      ok = false;
      break;
    }
    done += std::size_t(w);
  }
  // A write error may surface only at close, so this must come before the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The four address bytes are at index 1 to 4 of a NetAddr.
std::string Dotted(const std::uint8_t* addr) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", addr[1], addr[2], addr[3], addr[4]);
  return text;
}

// The template with the boot lines: true when the file was written whole.
bool MakeCustomFile(const std::string& templatePath, const std::string& customPath, const std::string& imagePath,
                    const AgentBootInfo& info, const std::string& gateway, const std::string& mask) {
  TraceOnf("checking template CFG type:%s\n", templatePath.c_str());
  const int kind = iTemplateCfgKind(templatePath.c_str());
  if (kind < 0) return false;
  std::string body;
  if (!ReadWhole(templatePath, body)) {
    Tracef("IPSEED: failed to open template CFG file %s\n", templatePath.c_str());
    return false;
  }
  // Appended lines start on a line of their own.
  if (!body.empty() && body.back() != '\n') body += "\r\n";
  char line[512];
  std::string text;
  // Kind 1 takes variable assignments, two of them indexed by the hub's interface; the other kind
  // needs the image path as its first line and the router and mask as commands at the end.
  if (kind == 1) {
    text = body;
    std::snprintf(line, sizeof line, "hvAgInfoNxtBootDfltGwAddr.0 %s\r\n", gateway.c_str());
    text += line;
    std::snprintf(line, sizeof line, "hvAgMyIfImgFname.%u \"%s\"\r\n", unsigned(info.bInterfaceIndex),
                  imagePath.c_str());
    text += line;
    std::snprintf(line, sizeof line, "hvAgMyIfNxtBootNetMask.%u %s\r\n", unsigned(info.bInterfaceIndex),
                  mask.c_str());
    text += line;
  } else {
    text = imagePath + "\r\n" + body;
    text += "default-router " + gateway + "\r\n";
    text += "netmask " + mask + "\r\n";
  }
  if (!WriteThroughTemp(customPath, text)) {
    Tracef("IPSEED: failed to create customized CFG file %s\n", customPath.c_str());
    return false;
  }
  return true;
}

void CopyText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // At most size - 1 bytes are copied, so the last zero from the memset stays as terminator;
  // longer text is cut.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// Returns 1 as soon as one key is seen, 0 when the end is reached without one, and -1 for a null
// path or a file that can't be opened or read.
int iTemplateCfgKind(const char* path) {
  const int fd = path ? ::open(Local(path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    Tracef("Failed to open CFG file %s\n", path ? path : "");
    return -1;
  }
  // The tail of the previous block stays in front, so a key split by a block
  // boundary is still seen.
  std::size_t longest = 0;
  for (const char* key : kKeys) longest = std::max(longest, std::strlen(key));
  std::string window;
  char block[kReadBlock];
  int result = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Tracef("Failed reading CFG file %s\n", path);
      result = -1;
      break;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) window += char(std::toupper(static_cast<unsigned char>(block[i])));
    bool found = false;
    for (const char* key : kKeys) found = found || window.find(key) != std::string::npos;
    if (found) {
      result = 1;
      break;
    }
    // The longest key has 25 characters, so 24 are kept: a key cut by the boundary has at most 24
    // in the earlier part, and a whole one would already have been found.
    if (window.size() > longest) window.erase(0, window.size() - (longest - 1));
  }
  ::close(fd);
  return result;
}

void bMakeCustomCfg(const CIpSubnet* pSubnet, const BootpRequestRef& request, CfgResult* pResult,
                    const CfgContext& context) {
  if (!pResult || !pSubnet) return;
  std::uint8_t gateway[corlan::kNetAddrSize] = {};
  vEmptyIp(gateway);
  std::memcpy(gateway + 1, request.relay_address(), 4);
  // A request that came without a relay address gets the default router as gateway, if the caller
  // has one.
  if (corlan::bIsAddrNull(gateway) && context.pDefaultRouter) corlan::CopyNetAddr(gateway, context.pDefaultRouter);

  AgentBootInfo info;
  if (!bParseVendorArea(request.vendor_area(), &info)) return;
  std::snprintf(pResult->szAgentVersion, sizeof pResult->szAgentVersion, "%.1u.%.1u.%.1u",
                unsigned(info.abAgentVersion[0]), unsigned(info.abAgentVersion[1]), unsigned(info.abAgentVersion[2]));
  CopyText(pResult->szFirmware, sizeof pResult->szFirmware, info.szFirmware);

  // Map entries hold 16-bit types, so only the low word is compared.
  const WORD type = WORD(info.dwModuleType & 0xFFFF);
  const std::uint8_t* entry = nullptr;
  for (WORD i = 0; context.pModuleMap && i < context.wModuleCount && !entry; ++i) {
    const std::uint8_t* e = context.pModuleMap + std::size_t(i) * kModuleMapEntrySize;
    // The type is stored low byte first: 0x34 0x12 reads as 0x1234. The first matching entry wins.
    if (WORD(e[kMapModuleType] | (e[kMapModuleType + 1] << 8)) == type) entry = e;
  }
  if (!entry) {
    Tracef("IPSEED: module type %x not supported\n", unsigned(type));
    return;
  }
  const std::string image = MapText(entry, kMapImageName);
  const std::string cfg = MapText(entry, kMapCfgName);
  if (!Is83(image) || !Is83(cfg)) {
    Tracef("IPSEED: module type %x names no plain 8.3 image and configuration file\n", unsigned(type));
    return;
  }

  char root[kMaxCfgPath + 1] = {};
  char profiles[kMaxCfgPath + 1] = {};
  if (!provkit::GetRootDir(root, WORD(sizeof root)) || !provkit::GetProfileDir(profiles, WORD(sizeof profiles))) {
    Tracef("IPSEED: no ROOTDIR or ProfileDir for customized CFG file\n");
    return;
  }
  const std::uint8_t* subnet = pSubnet->Address();
  char hex[16];
  std::snprintf(hex, sizeof hex, "%.2x%.2x%.2x%.2x", subnet[1], subnet[2], subnet[3], subnet[4]);
  // Nothing is inserted after the root or profile directory, so both must end with their
  // separator.
  const std::string imagePath = std::string(root) + image;
  const std::string agentDir = std::string(root) + hex;
  const std::string customPath = agentDir + "\\" + cfg;
  const std::string templatePath = std::string(profiles) + cfg;
  // Checked before anything is created, so an overlong path leaves no directory behind.
  for (const std::string* path : {&imagePath, &customPath, &templatePath}) {
    if (path->size() > kMaxCfgPath) {
      Tracef("IPSEED: path %s longer than %u characters\n", path->c_str(), unsigned(kMaxCfgPath));
      return;
    }
  }

  std::error_code ec;
  std::filesystem::create_directory(Local(agentDir), ec);
  // An existing directory is no error for create_directory; the second test catches another kind
  // of file under that name.
  if (ec || !std::filesystem::is_directory(Local(agentDir), ec)) {
    Tracef("IPSEED: failed to create dir %s for customized CFG file\n", agentDir.c_str());
    return;
  }
  CopyText(pResult->szHomeDir, sizeof pResult->szHomeDir, agentDir);

  struct stat st {};
  // Only a missing file is built. Hubs of one subnet with the same configuration name therefore
  // share the first one's file, including its gateway and interface index.
  if (::stat(Local(customPath).c_str(), &st) != 0) {
    if (errno != ENOENT) {
      Tracef("IPSEED: error (_stat()=%d) access new CFG file %s\n", errno, customPath.c_str());
      return;
    }
    const std::string gatewayText = Dotted(gateway);
    const std::string maskText = Dotted(pSubnet->Class()->Mask());
    if (!MakeCustomFile(templatePath, customPath, imagePath, info, gatewayText, maskText)) return;
  }
  // Set last, so a boot file name is reported only once the file exists; it is the bare name, to
  // be read together with the home directory.
  CopyText(pResult->szBootFile, sizeof pResult->szBootFile, cfg);
  TraceOnf("Module=%u, Agent Ver=%s, Firmware Ver=%s, CFG=%s, IMG=%s\n", unsigned(type), pResult->szAgentVersion,
           pResult->szFirmware, customPath.c_str(), imagePath.c_str());
}

}  // namespace ipseed
