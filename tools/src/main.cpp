#include <iostream>

#include "tools/stationctl.h"

int main(int argc, char** argv) { return tools::StationCtl(argc, argv, std::cin, std::cout, std::cerr); }
