#!/usr/bin/env bash
# Builds the project with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh -DSPINDLE_WERROR=ON
cd build
ctest --output-on-failure --timeout 300 -j "$(nproc)"
