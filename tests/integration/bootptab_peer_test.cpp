// The image server's converted table as the BOOTP package's own reader,
// bootpef, reads it: every host read, no error, no duplicate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "peer/process.h"
#include "imgserv/bootptab.h"

namespace {

// Converts a generated host table and lets bootpef parse the result, so the judge of the syntax is
// the reader itself.
TEST(BootptabPeer, BootpefReadsTheConvertedTableWithoutErrors) {
  const auto bootpef = peer::FindProgram("bootpef");
  if (!bootpef) GTEST_SKIP() << "no bootpef (Debian package bootp)";
  std::string table;
  for (int i = 0; i < 12; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "iphub%.5d|ht=ethernet|ha=0a3fd60102%.2x|ip=198.18.0.%d%s\r\n", 78 + i, i,
                  10 + i, i % 2 ? "|hd=/srv/tftp/c6120000|bf=hub46k.cfg" : "");
    table += line;
  }
  // A colon separates fields in a bootptab, so this thirteenth host must be left out: the count
  // stays 12.
  table += "iphub00099|ht=ethernet|ha=0a3fd60102ff|ip=198.18.0.99|bf=bad:name\r\n";
  const imgserv::BootptabConversion conv = imgserv::ConvertHostTable(table, "/srv/tftp/");
  ASSERT_EQ(conv.hosts, 12u);
  const auto dir = std::filesystem::temp_directory_path() / ("bootptab_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "bootptab";
  std::ofstream(file) << conv.text;
  const peer::RunResult run = peer::RunProgram({*bootpef, "-d", "4", "-f", file.string()});
  // Removed before the checks, so a failing one leaves nothing behind.
  std::filesystem::remove_all(dir);
  const std::string out = run.output + run.errors;
  EXPECT_EQ(out.find("error("), std::string::npos) << out;
  EXPECT_EQ(out.find("duplicate"), std::string::npos) << out;
  // Without this, empty output would pass both checks above.
  EXPECT_NE(out.find("read 12 entries (12 hosts)"), std::string::npos) << out;
}

}  // namespace
