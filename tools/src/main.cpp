#include <iostream>

#include "tools/stationctl.h"
#include "win/host.h"

int main(int argc, char** argv) {
  // Communities pass through its memory.
  win::KeepSecretsOutOfCoreFiles();
  return tools::StationCtl(argc, argv, std::cin, std::cout, std::cerr);
}
