// A station with MAPLINK registered, and a body run as a MAPLINK task: what
// the tests of MAPLINK's own pieces (no platform, no login) share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "../src/bridge.h"
#include "maplink/maplink.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace bridgetest {

class BridgeTask : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    maplink::vRegisterMapLinkProgram();
  }
  void TearDown() override { win::testing::ResetDesktop(); }
  // Runs body as a MAPLINK task.
  void AsBridge(const std::function<void()>& body) {
    win::testing::RunInTask(
        [&] {
          maplink::B().hInstance = win::CurrentInstance();
          body();
        },
        std::chrono::seconds(20), maplink::kProgramName);
  }
  win::testing::TempStation station_;
};

}  // namespace bridgetest
