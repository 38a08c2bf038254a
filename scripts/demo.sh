#!/usr/bin/env bash
# The suite's main job. No program of the suite is built yet, so for now this
# sets up the machine, builds the platform layer and says so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARON_TESTS=OFF -DTESSARON_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
echo "demo: the platform layer is built; no suite program is built yet, so nothing more runs."
