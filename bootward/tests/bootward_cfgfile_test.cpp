#include <gtest/gtest.h>
TEST(BootwardCfgFile, Placeholder) {}
