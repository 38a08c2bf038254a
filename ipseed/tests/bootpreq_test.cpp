// The BOOTP request block's fields and the parse of its vendor area, which a
// hub sends over the network.
#include "ipseed/bootpreq.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ipseed;

using Vendor = std::array<std::uint8_t, kVendorAreaSize>;

// The cookie, then the given bytes; the rest zero (pads).
Vendor Area(std::vector<std::uint8_t> options, bool cookie = true) {
  Vendor v{};
  if (cookie) {
    v[0] = 99, v[1] = 130, v[2] = 83, v[3] = 99;
  }
  // The options start at byte 4 even when the cookie is left out, so a case without it differs
  // from a valid area in the first four bytes alone. The copy stops at the area's end, and the
  // empty check keeps memcpy away from a data() that may be null.
  if (!options.empty()) std::memcpy(v.data() + 4, options.data(), std::min(options.size(), v.size() - 4));
  return v;
}

TEST(BootpRequest, FieldsSitAtTheirOffsets) {
  std::array<std::uint8_t, kBootpRequestSize> block{};
  auto req = BootpRequestRef::Open(block.data(), block.size());
  ASSERT_TRUE(req);
  req->set_hardware_type(1);
  // The value goes in low byte first: 0x1234 puts 0x34 at 523 and 0x12 at 524.
  req->set_handled_count(0x1234);
  std::memcpy(req->relay_address(), "\xC0\x01\x02\x01", 4);
  std::memcpy(req->hardware_address(), "\x0A\x3F\xD6\x01\x02\x03", 6);
  EXPECT_EQ(block[6], 1);
  EXPECT_EQ(block[523], 0x34);
  EXPECT_EQ(block[524], 0x12);
  EXPECT_EQ(block[655], 0xC0);
  EXPECT_EQ(block[658], 0x01);
  // The relay address takes bytes 655 to 658 and the vendor area follows at once. The returned
  // pointer leads into the block itself, so the block must outlive req.
  EXPECT_EQ(req->vendor_area(), block.data() + 659);
  EXPECT_EQ(std::memcmp(req->hardware_address(), kMakerPrefix, 3), 0);
  // Open refuses a block one byte short and a null pointer, so callers have to test its result
  // before they use it.
  EXPECT_FALSE(BootpRequestRef::Open(block.data(), kBootpRequestSize - 1));
  EXPECT_FALSE(BootpRequestRef::Open(nullptr, kBootpRequestSize));
}

TEST(BootpRequest, HardwareTypeNames) {
  // The index is the type number. The nullptr entries at 0 and 8 are the numbers just outside the
  // named ones, 1 to 7.
  const char* names[] = {nullptr, "ethernet", "ethernet3", "ax.25", "pronet", "chaos", "tr", "arcnet", nullptr};
  for (BYTE type = 0; type <= 8; ++type) {
    const char* name = pszHardwareTypeName(type);
    if (names[type] == nullptr) {
      // The cast to int prints the type as a number, because a BYTE would print as a character.
      EXPECT_EQ(name, nullptr) << int(type);
    } else {
      EXPECT_STREQ(name, names[type]);
    }
  }
  EXPECT_EQ(pszHardwareTypeName(255), nullptr);
}

TEST(BootpRequest, VendorAreaParse) {
  struct Case {
    const char* name;
    Vendor area;
    // TRUE means that option 43 was found with data in it, not that a field was filled:
    // "sub-option end" is found although all its fields stay zero.
    BOOL found;
    DWORD moduleType;
    BYTE interfaceIndex;
    std::array<BYTE, 3> version;
    std::string firmware;
  };
  // Option 43 holds 22 bytes: the code and length of sub-option 253 and its 20 letters, A to T.
  // The parse keeps the first 15, up to O, and a terminator.
  std::vector<std::uint8_t> longFirmware = {43, 22, 253, 20};
  for (char c = 'A'; c < 'A' + 20; ++c) longFirmware.push_back(std::uint8_t(c));
  // Option 43 with its code on the last byte: no length byte follows.
  Vendor lastByte = Area({});
  for (std::size_t i = 4; i < 63; ++i) lastByte[i] = 0;
  lastByte[63] = 43;
  // Sub-option 253 claiming 40 bytes that the area does not hold.
  Vendor cut = Area({});
  for (std::size_t i = 4; i < 50; ++i) cut[i] = 0;
  // These 11 bytes fill 53 to 63, the end of the area. Option 43 claims 60 bytes but 9 follow, and
  // after 253 and its length only the four of "v1.2" are left.
  const std::uint8_t cutBytes[] = {43, 60, 252, 1, 9, 253, 40, 'v', '1', '.', '2'};
  std::memcpy(cut.data() + 53, cutBytes, sizeof cutBytes);

  const Case cases[] = {
      {"every sub-option",
       Area({43, 19, 251, 1, 4, 252, 3, 2, 0, 7, 253, 4, 'v', '1', '.', '2', 254, 2, 0x01, 0x02, 255}),
       TRUE,
       258,
       4,
       {2, 0, 7},
       "v1.2"},
      {"no cookie", Area({43, 3, 251, 1, 4}, false), FALSE, 0, 0, {0, 0, 0}, ""},
      {"length 0", Area({43, 0}), FALSE, 0, 0, {0, 0, 0}, ""},
      {"after pads and another option",
       Area({0, 0, 1, 4, 255, 255, 255, 0, 43, 3, 251, 1, 9}),
       TRUE,
       0,
       9,
       {0, 0, 0},
       ""},
      {"end before 43", Area({255, 43, 3, 251, 1, 9}), FALSE, 0, 0, {0, 0, 0}, ""},
      {"firmware keeps 15", Area(longFirmware), TRUE, 0, 0, {0, 0, 0}, "ABCDEFGHIJKLMNO"},
      {"module type's last four bytes", Area({43, 7, 254, 5, 9, 1, 2, 3, 4}), TRUE, 0x01020304, 0, {0, 0, 0}, ""},
      {"sub-option end", Area({43, 8, 255, 251, 1, 5, 0, 0, 0, 0}), TRUE, 0, 0, {0, 0, 0}, ""},
      {"unknown sub-option skipped", Area({43, 6, 7, 1, 0xEE, 251, 1, 3}), TRUE, 0, 3, {0, 0, 0}, ""},
      {"interface index of length 0", Area({43, 4, 251, 0, 252, 0}), TRUE, 0, 0, {0, 0, 0}, ""},
      {"short version", Area({43, 4, 252, 2, 5, 6}), TRUE, 0, 0, {5, 6, 0}, ""},
      // The sub-option claims more than option 43 holds: only the bytes inside it count.
      {"sub-option past 43", Area({43, 4, 252, 3, 5, 6, 77}), TRUE, 0, 0, {5, 6, 0}, ""},
      {"43 on the last byte", lastByte, FALSE, 0, 0, {0, 0, 0}, ""},
      {"firmware cut by the area's end", cut, TRUE, 0, 0, {9, 0, 0}, "v1.2"},
  };
  for (const Case& c : cases) {
    AgentBootInfo info;
    // The 0xAA filling shows that the parse itself clears what it does not find: "length 0"
    // returns FALSE and still expects zeros and an empty text.
    info.dwModuleType = 0xAAAAAAAA;
    info.bInterfaceIndex = 0xAA;
    std::memset(info.abAgentVersion, 0xAA, sizeof info.abAgentVersion);
    std::memset(info.szFirmware, 0xAA, sizeof info.szFirmware - 1);
    const BOOL found = bParseVendorArea(c.area.data(), &info);
    EXPECT_EQ(found != 0, c.found != 0) << c.name;
    // Without the cookie only the return value is checked. The other cases that find nothing go on
    // to the field checks.
    if (!c.found && std::string(c.name) == "no cookie") continue;  // nothing is read
    EXPECT_EQ(info.dwModuleType, c.moduleType) << c.name;
    EXPECT_EQ(info.bInterfaceIndex, c.interfaceIndex) << c.name;
    EXPECT_EQ((std::array<BYTE, 3>{info.abAgentVersion[0], info.abAgentVersion[1], info.abAgentVersion[2]}), c.version)
        << c.name;
    EXPECT_EQ(std::string(info.szFirmware), c.firmware) << c.name;
  }
}

}  // namespace
