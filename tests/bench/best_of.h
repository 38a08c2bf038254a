// Each measurement of a ratio benchmark is the best of a few runs: the
// machine is shared, and the best run is the one least disturbed.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace bench {

// TESSARON_BENCH_TRIES runs, 3 by default.
inline int Tries() {
  const char* n = std::getenv("TESSARON_BENCH_TRIES");
  return n ? std::max(1, std::atoi(n)) : 3;
}

// The shortest of Tries() runs of `run` in seconds, or 0 when any run failed.
template <class Fn>
double Best(Fn run) {
  double best = 0;
  for (int i = 0; i < Tries(); ++i) {
    double seconds = run();
    if (seconds <= 0) return 0;
    if (best == 0 || seconds < best) best = seconds;
  }
  return best;
}

}  // namespace bench
