#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test:
# unit, peer (real snmpd, bootpd, tftpd on loopback), fuzz (clang tree, fixed
# seeds, bounded time) and a short benchmark pass.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh

jobs=$(nproc)
build=${TESSARON_BUILD_DIR:-build/ci}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARON_WERROR=ON -DTESSARON_SANITIZE=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 -LE 'bench|fuzz' || status=1

# Fuzz targets need clang's libFuzzer; they live in a tree of their own.
if [ -n "$(ls tests/fuzz/*.cpp 2>/dev/null)" ]; then
  fuzzbuild=${TESSARON_FUZZ_DIR:-build/fuzz}
  CC=clang CXX=clang++ cmake -S . -B "$fuzzbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARON_FUZZ=ON -DTESSARON_BENCH=OFF -DTESSARON_TESTS=OFF
  cmake --build "$fuzzbuild" -j "$jobs"
  ctest --test-dir "$fuzzbuild" -j "$jobs" --output-on-failure -L fuzz || status=1
fi

# Benchmarks mean something only in an optimised tree without sanitizers:
# build just their targets there and run them one at a time.
if [ -n "$(ls tests/bench/*.cpp 2>/dev/null)" ]; then
  benchbuild=${TESSARON_BENCH_DIR:-build/bench}
  cmake -S . -B "$benchbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  mapfile -t benches < <(ctest --test-dir "$benchbuild" -N -L bench | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ ${#benches[@]} -gt 0 ]; then
    cmake --build "$benchbuild" -j "$jobs" --target "${benches[@]}"
    ctest --test-dir "$benchbuild" -j 1 --output-on-failure -L bench || status=1
  fi
fi

exit $status
